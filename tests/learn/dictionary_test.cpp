/*
 * Checks the word dictionary, which turns texts into consecutive ids, from adding and looking up
 * words to saving and reloading them. A word becomes a key, either folded through an alphabet
 * table or kept as raw bytes; the key goes into a binary tree, and ids count up from 0 in order of
 * insertion. The helpers save a dictionary to a byte string, read or overwrite header words in it
 * and load it into a second dictionary. The damage test alters such strings and expects a
 * particular error code for each change.
 */
#include "learn/zndvr_dictionary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "learn/classifier_pages.h"
#include "model/zndvr_alphatable.h"
#include "model/zndvr_scramble.h"
#include "test_support.h"

namespace {

// Stands both for a text that gives no key and for an empty child link in a tree node.
constexpr uint32_t kNo = ZNDVR_Dictionary::kNoWord;

// Folding is the default mode and needs a table. A failed ASSERT leaves just this helper, so the
// calling test would run on.
void setFolded(ZNDVR_Dictionary& d) { ASSERT_EQ(d.setAlphaTable(&ZNDVR_AlphaTable_Default), 0); }

std::string saved(const ZNDVR_Dictionary& d) {
    std::stringstream out;
    EXPECT_EQ(d.save(out), 0);
    return out.str();
}

// Copies the four bytes in the machine's own order, whatever their alignment. There is no bounds
// check: s must hold at least 4 * i + 4 bytes.
uint32_t headerWord(const std::string& s, int i) {
    uint32_t v = 0;
    std::memcpy(&v, s.data() + 4 * i, 4);
    return v;
}
void setHeaderWord(std::string& s, int i, uint32_t v) { std::memcpy(s.data() + 4 * i, &v, 4); }

int32_t loadInto(ZNDVR_Dictionary& d, const std::string& bytes) {
    std::stringstream in(bytes);
    return d.load(in);
}

// Everything a user of the ids relies on.
void expectSameWords(const ZNDVR_Dictionary& a, const ZNDVR_Dictionary& b) {
    ASSERT_EQ(a.words(), b.words());
    EXPECT_EQ(a.textBytes(), b.textBytes());
    EXPECT_EQ(a.storedSize(), b.storedSize());
    for (uint32_t id = 0; id < a.words(); ++id) {
        EXPECT_EQ(std::string(a.word(id), a.wordLength(id)), std::string(b.word(id), b.wordLength(id)));
        EXPECT_EQ(a.count(id), b.count(id)) << id;
        // Looks up the stored bytes as they are, without folding, so it also works when b is a
        // folding dictionary loaded from raw keys.
        EXPECT_EQ(b.lookupKey(a.word(id), a.wordLength(id)), id);
        EXPECT_EQ(a.node(id).left, b.node(id).left);
        EXPECT_EQ(a.node(id).right, b.node(id).right);
    }
}

// One run of adds. ids runs parallel to words, while keys and counts are indexed by id and so are
// shorter when words merge or give no key.
struct AddCase {
    const char* name;
    uint32_t rawMode;
    std::vector<std::string> words;
    std::vector<uint32_t> ids;   // what add returns for each word
    std::vector<std::string> keys;  // stored keys in id order
    std::vector<uint32_t> counts;
};

TEST(DictionaryTest, AddsWordsAsKeys) {
    const std::string longWord(70000, 'q');
    // In "fold merges" the first three spellings fold to INVOICE, the hyphen being dropped, so
    // they share id 0 with count 3; the Latin-1 word folds to ETE and gets id 1. A text that folds
    // to nothing uses up no id.
    const std::vector<AddCase> cases = {
        {"folds to nothing", 0, {"--", ".,;"}, {kNo, kNo}, {}, {}},
        {"twice", 0, {"Total", "Total"}, {0, 0}, {"TOTAL"}, {2}},
        {"fold merges", 0, {"Invoice", "INVOICE", "invo-ice", "\xC9t\xE9"}, {0, 0, 0, 1}, {"INVOICE", "ETE"}, {3, 1}},
        {"raw keeps bytes", 1, {"\xC3\xA9t\xC3\xA9", "Total", "total"}, {0, 1, 2},
         {"\xC3\xA9t\xC3\xA9", "Total", "total"}, {1, 1, 1}},
        {"long word cut", 1, {longWord}, {0}, {std::string(65535, 'q')}, {1}},
        {"long word cut folded", 0, {longWord}, {0}, {std::string(65535, 'Q')}, {1}},
        {"empty raw", 1, {""}, {kNo}, {}, {}},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZNDVR_Dictionary d;
        setFolded(d);
        d.setRawMode(c.rawMode);
        uint32_t textBytes = 0;
        for (size_t i = 0; i < c.words.size(); ++i) {
            EXPECT_EQ(d.add(c.words[i].c_str()), c.ids[i]) << i;
            // lookup leaves the counts alone: "Total" is added twice and looked up twice, yet its
            // count must be 2.
            EXPECT_EQ(d.lookup(c.words[i].c_str()), c.ids[i]) << i;
        }
        ASSERT_EQ(d.words(), c.keys.size());
        for (uint32_t id = 0; id < d.words(); ++id) {
            EXPECT_EQ(std::string(d.word(id), d.wordLength(id)), c.keys[id]);
            EXPECT_EQ(d.count(id), c.counts[id]);
            // One extra byte for the NUL after each key: INVOICE and ETE take 8 + 4 = 12 bytes,
            // and with two 4-byte counts the stored size is 20.
            textBytes += static_cast<uint32_t>(c.keys[id].size() + 1);
        }
        EXPECT_EQ(d.textBytes(), textBytes);
        EXPECT_EQ(d.storedSize(), uint64_t{textBytes} + 4 * d.words());
    }
}

TEST(DictionaryTest, FoldedModeWithoutTableFindsNothing) {
    ZNDVR_Dictionary d;
    EXPECT_EQ(d.add("Total"), kNo);
    EXPECT_EQ(d.lookup("Total"), kNo);
    EXPECT_EQ(d.words(), 0u);
    EXPECT_EQ(d.setAlphaTable(nullptr), -1);
    d.setRawMode(1);
    EXPECT_EQ(d.add("Total"), 0u);
}

TEST(DictionaryTest, KeyOrderComparesFromTheEndByGrayCode) {
    auto cmp = [](const char* a, const char* b) {
        return ZNDVR_Dictionary::compareKeys(reinterpret_cast<const uint8_t*>(a), static_cast<uint32_t>(strlen(a)),
                                             reinterpret_cast<const uint8_t*>(b), static_cast<uint32_t>(strlen(b)));
    };
    EXPECT_EQ(cmp("B", "AB"), -1);   // a suffix first
    EXPECT_EQ(cmp("AB", "B"), 1);
    EXPECT_EQ(cmp("AB", "CB"), -1);  // Gray codes 0x61 and 0x62
    EXPECT_EQ(cmp("CB", "AB"), 1);
    EXPECT_EQ(cmp("AB", "AB"), 0);
    // The Gray code is v ^ (v >> 1): 0x43 ^ 0x21 gives 0x62, and 0xFF ^ 0x7F gives 0x80.
    EXPECT_EQ(ZNDVR_Dictionary::grayCode(0x41), 0x61);
    EXPECT_EQ(ZNDVR_Dictionary::grayCode(0x43), 0x62);
    EXPECT_EQ(ZNDVR_Dictionary::grayCode(0xFF), 0x80);
}

TEST(DictionaryTest, TreeFollowsInsertionOrder) {
    ZNDVR_Dictionary d;
    d.setRawMode(1);
    ASSERT_EQ(d.add("AB"), 0u);
    ASSERT_EQ(d.add("B"), 1u);   // before AB: left of the root
    ASSERT_EQ(d.add("CB"), 2u);  // after AB: right of the root
    // The search goes right at AB and right again at CB, because D has Gray code 0x66, above the
    // 0x62 of C.
    ASSERT_EQ(d.add("DB"), 3u);  // after CB
    EXPECT_EQ(d.node(0).left, 1u);
    EXPECT_EQ(d.node(0).right, 2u);
    EXPECT_EQ(d.node(2).right, 3u);
    EXPECT_EQ(d.node(1).left, kNo);
    // Id 0 is a real word, so an empty link has to be kNoWord, and 0 may not turn up as a child.
    for (uint32_t id = 0; id < d.words(); ++id) {
        EXPECT_NE(d.node(id).left, 0u);  // the root hangs from nothing
        EXPECT_NE(d.node(id).right, 0u);
    }
}

TEST(DictionaryTest, GrowsPastItsFirstTables) {
    ZNDVR_Dictionary d;
    d.setRawMode(1);
    const uint32_t n = 3 * ZNDVR_Dictionary::kNodeStep + 7;
    // 7919 is odd, so multiplying by it modulo 2^32 never gives the same number twice, and each
    // word must get a new id.
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(d.add(("w" + std::to_string(i * 7919u)).c_str()), i);
    for (uint32_t i = 0; i < n; i += 97) {
        EXPECT_EQ(d.lookup(("w" + std::to_string(i * 7919u)).c_str()), i);
        EXPECT_EQ(d.add(("w" + std::to_string(i * 7919u)).c_str()), i);
        EXPECT_EQ(d.count(i), 2u);
    }
    EXPECT_EQ(d.nodeCapacity() % ZNDVR_Dictionary::kNodeStep, 0u);
    EXPECT_EQ(d.countEntries(), d.nodeCapacity());
}

TEST(DictionaryTest, EmptyDictionaryStream) {
    ZNDVR_Dictionary d;
    const std::string s = saved(d);
    ASSERT_EQ(s.size(), ZNDVR_Dictionary::kHeaderBytes);
    EXPECT_EQ(headerWord(s, 0), ZNDVR_Dictionary::kMagic);
    for (int i = 1; i < 32; ++i) EXPECT_EQ(headerWord(s, i), 0u) << i;
    ZNDVR_Dictionary back;
    EXPECT_EQ(loadInto(back, s), 0);
    EXPECT_EQ(back.words(), 0u);
}

// A folded dictionary with repeated words and a few thousand ids.
void fill(ZNDVR_Dictionary& d) {
    // 37 shares no factor with 4500, so the first 4500 turns make each number once and the last
    // 500 repeat earlier ones, which leaves words with count 2.
    for (int i = 0; i < 5000; ++i) d.add(("Item" + std::to_string((i * 37) % 4500)).c_str());
    d.add("Total");
    d.add("total");
    d.add("Grand-Total");
}

TEST(DictionaryTest, RoundTripsInBothByteOrders) {
    ZNDVR_Dictionary d;
    setFolded(d);
    fill(d);
    const std::string s = saved(d);
    // Header words 1 to 5 are the text bytes, the word count, the text buffer's size and the two
    // table capacities, which must agree.
    EXPECT_EQ(headerWord(s, 1), d.textBytes());
    EXPECT_EQ(headerWord(s, 2), d.words());
    EXPECT_EQ(headerWord(s, 3) % ZNDVR_Dictionary::kTextStep, 0u);
    EXPECT_GE(headerWord(s, 3), d.textBytes());
    EXPECT_EQ(headerWord(s, 4), headerWord(s, 5));
    EXPECT_EQ(headerWord(s, 4) % ZNDVR_Dictionary::kNodeStep, 0u);
    // The stored size is text plus counts. The tree nodes take no space in the stream, so loading
    // has to rebuild them.
    EXPECT_EQ(s.size(), ZNDVR_Dictionary::kHeaderBytes + d.storedSize());
    // The text is not stored in the clear.
    EXPECT_EQ(s.find("TOTAL"), std::string::npos);

    const std::string swapped = clsf_test::swapDictionaryStream(s);
    ASSERT_FALSE(swapped.empty());
    ASSERT_NE(swapped, s);
    for (const std::string* stream : {&s, &swapped}) {
        ZNDVR_Dictionary back;
        setFolded(back);
        test_support::LogCapture log;
        ASSERT_EQ(loadInto(back, *stream), 0);
        const std::string text = log.take();
        // The swap message must appear for the swapped stream and must be missing for the native
        // one.
        EXPECT_EQ(stream == &swapped, text.find("Dictionary stream needs endian swap.") != std::string::npos);
        expectSameWords(d, back);
        EXPECT_EQ(back.lookup("grand total"), d.lookup("GRANDTOTAL"));
        EXPECT_EQ(saved(back), s);  // and it saves in the reader's order
    }
}

TEST(DictionaryTest, RawStreamReloadedByFoldedOwnerKeepsIds) {
    ZNDVR_Dictionary raw;
    raw.setRawMode(1);
    for (const char* w : {"total", "Total", "TOTAL", "net-amount", "\xC3\xA9t\xC3\xA9"}) raw.add(w);
    // Raises id 1 to count 2; the three spellings hold ids 0, 1 and 2 in the order they were
    // added.
    raw.add("Total");
    ZNDVR_Dictionary folded;
    setFolded(folded);
    ASSERT_EQ(loadInto(folded, saved(raw)), 0);
    // Re-folding would have merged the three spellings and shifted the ids.
    expectSameWords(raw, folded);
    EXPECT_EQ(folded.count(1), 2u);
}

struct DamageCase {
    const char* name;
    void (*damage)(std::string&);
    int32_t code;
};

TEST(DictionaryTest, DamagedStreamsAreRefused) {
    ZNDVR_Dictionary d;
    d.setRawMode(1);
    for (const char* w : {"alpha", "bravo", "gamma"}) d.add(w);
    const std::string good = saved(d);
    // The good stream has a 128-byte header, then the 18 scrambled bytes of alpha, bravo and gamma
    // with their NULs, then three 4-byte counts. Offset 128 + 6 is the start of bravo, 128 + 17
    // the last NUL. Scrambling is an XOR, so flipping a stored bit flips the decoded one, and
    // storing the key byte itself decodes to 0.
    const DamageCase cases[] = {
        {"placeholder magic", [](std::string& s) { setHeaderWord(s, 0, ZNDVR_Dictionary::kIncompleteMagic); }, -56},
        {"nodes differ from counts", [](std::string& s) { setHeaderWord(s, 5, 8192); }, -2},
        {"text beyond its buffer", [](std::string& s) { setHeaderWord(s, 3, 8); }, -7},
        {"words beyond the counts", [](std::string& s) { setHeaderWord(s, 4, 2); setHeaderWord(s, 5, 2); }, -7},
        {"text beyond the data", [](std::string& s) { setHeaderWord(s, 1, 60000); }, -7},
        {"huge counts", [](std::string& s) {
             // 0x40000000 counts of 4 bytes make 2^32, which is 0 in 32 bits, so a size computed
             // that narrowly would seem to fit the stream.
             setHeaderWord(s, 2, 0x40000000u); setHeaderWord(s, 4, 0xFFFFF000u); setHeaderWord(s, 5, 0xFFFFF000u); }, -7},
        {"cut inside the counts", [](std::string& s) { s.resize(s.size() - 3); }, -7},
        {"cut inside the header", [](std::string& s) { s.resize(100); }, -7},
        {"last text byte not a NUL", [](std::string& s) { s[128 + 17] ^= 0x01; }, -7},
        {"empty stored key", [](std::string& s) { s[128 + 6] = static_cast<char>(zndvr_scramble::keyAt(6)); }, -3},
        {"repeated key", [](std::string& s) {
             // Unscrambles the text, turns bravo into alpha and scrambles it again with the same
             // call. The equal length keeps the NULs in place, so the duplicate is the one thing
             // wrong.
             std::string text = s.substr(128, 18);
             zndvr_scramble::apply(text.data(), text.size());
             text.replace(6, 5, "alpha");
             zndvr_scramble::apply(text.data(), text.size());
             s.replace(128, 18, text); }, -5},
        {"more node entries than needed", [](std::string& s) { setHeaderWord(s, 4, 8192); setHeaderWord(s, 5, 8192); }, -4},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        c.damage(bad);
        ZNDVR_Dictionary back;
        back.setRawMode(1);
        ASSERT_EQ(loadInto(back, bad), c.code);
        // Whatever was re-added stays usable: a new word gets the next id.
        const uint32_t before = back.words();
        EXPECT_EQ(back.add("delta-new"), before);
        EXPECT_EQ(back.count(before), 1u);
        EXPECT_EQ(back.lookup("delta-new"), before);
        // An id indexes both tables, so they must have equal size even after a refused load.
        EXPECT_EQ(back.countEntries(), back.nodeCapacity());
    }
}

TEST(DictionaryTest, RefusedStreamsAreLogged) {
    std::string s = saved(ZNDVR_Dictionary());
    // Not a magic in either byte order, so both messages are expected: the suspicion of a foreign
    // order and the refusal.
    setHeaderWord(s, 0, 0x12345678u);
    ZNDVR_Dictionary back;
    test_support::LogCapture log;
    EXPECT_EQ(loadInto(back, s), -56);
    const std::string text = log.take();
    EXPECT_NE(text.find("Dictionary stream possibly has header with different endian."), std::string::npos);
    EXPECT_NE(text.find("Invalid dictionary stream."), std::string::npos);
}

TEST(DictionaryTest, SaveReportsAFailedStream) {
    ZNDVR_Dictionary d;
    d.setRawMode(1);
    d.add("alpha");
    std::stringstream out;
    // The stream is broken before the first write. The test fixes just the sign of the result, not
    // the code.
    out.setstate(std::ios::badbit);
    EXPECT_LT(d.save(out), 0);
}

TEST(DictionaryTest, ScrambleKeyStream) {
    EXPECT_EQ(zndvr_scramble::keyAt(0), 0x5A);
    EXPECT_EQ(zndvr_scramble::keyAt(1), 0x95);
    EXPECT_EQ(zndvr_scramble::keyAt(256), 0x5A);
    std::string text = "Invoice total";
    std::string chunked = text;
    zndvr_scramble::apply(text.data(), text.size());
    zndvr_scramble::apply(chunked.data(), 5, 0);
    // The last argument is the position in the key stream; without the 5 the second piece would be
    // keyed as if it stood at the start of the text.
    zndvr_scramble::apply(chunked.data() + 5, chunked.size() - 5, 5);
    EXPECT_EQ(text, chunked);
    zndvr_scramble::apply(text.data(), text.size());
    EXPECT_EQ(text, "Invoice total");
}

}  // namespace
