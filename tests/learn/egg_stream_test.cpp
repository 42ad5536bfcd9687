// The extractor stream: header, field information and classifier section
// read and written, block placement of relearnable records, and damaged
// streams refused or read self-consistently.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "learn/egg_names.h"
#include "learn/learn_cycle_driver.h"
#include "learn/learn_store_fixture.h"
#include "learn/zndvr_1config.h"
#include "learn/zndvr_classifier.h"
#include "model/zndvr_endian.h"
#include "store/zndvr_infomine.h"
#include "test_support.h"

namespace {

using learn_fixture::Doc;
using learn_fixture::FieldDecl;
using learn_fixture::LearnStore;
using learn_fixture::row;
using test_support::LogCapture;

// ---- a small learned extractor ---------------------------------------------------

// Two vendors of three one-page documents with their own words; Total is
// found by its value on the page.
std::vector<Doc> smallDocs() {
    // Documents 0 to 2 belong to vendor 7 and 3 to 5 to vendor 9, which gives two classes. The
    // second vendor prints Sum instead of Total, so nothing but the labelled amount ties its pages
    // to the field.
    std::vector<Doc> docs;
    const char* totals[] = {"12.50", "7.25", "310.00", "48.10", "5.05", "99.99"};
    for (int i = 0; i < 6; ++i) {
        const bool acme = i < 3;
        Doc d;
        d.name = "doc" + std::to_string(i) + ".tif";
        d.vendor = acme ? 7 : 9;
        std::vector<learn_fixture::Word> words =
            acme ? row({"ACME", "Industries", "Invoice"}, 100) : row({"Globex", "Billing", "Note"}, 300);
        for (const auto& w : row({acme ? "Total" : "Sum", totals[i]}, acme ? 600 : 900, acme ? 200 : 700))
            words.push_back(w);
        d.pages = {words};
        d.labels = {{"Total", totals[i], 0}};
        docs.push_back(d);
    }
    return docs;
}

// Declares one field, yet the extractor stream holds two, because Vendor is stored as a field as
// well.
const std::vector<FieldDecl> kFields = {{2, "Total", "amount"}};

// A finalised extractor of the small store.
std::string learnSmall(LearnStore& s, bool relearnable) {
    // The calls depend on their order: connect ties the configuration to the store and stream,
    // learn writes the classes and returns their number, and finalize replaces the placeholder
    // header by the real one. A stream taken before finalize reads as no extractor.
    std::stringstream egg = cycle::newStream();
    ZNDVR_1_Configuration config;
    cycle::connect(config, s.store(), egg);
    EXPECT_EQ(cycle::learn(config, s.store(), egg, relearnable), 2);
    EXPECT_EQ(cycle::finalize(config, egg), 0);
    return egg.str();
}

std::stringstream streamOf(const std::string& bytes) {
    std::stringstream s = cycle::newStream();
    s.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Reading has to start at the header, whatever the writes above did to the stream's position.
    s.seekg(0);
    return s;
}

// Copies the bytes instead of casting the pointer, so the alignment of the string's buffer does
// not matter. The string must hold at least a whole header, and the fields come out in the byte
// order in which they were stored.
egg_header_t headerOf(const std::string& bytes) {
    egg_header_t h{};
    std::memcpy(&h, bytes.data(), sizeof h);
    return h;
}

void putHeader(std::string& bytes, const egg_header_t& h) { std::memcpy(bytes.data(), &h, sizeof h); }

// ---- field information -----------------------------------------------------------

TEST(EggFieldInformation, NamesFollowEachOtherWithTheirNul) {
    ZNDVR_InfoMine store;
    store.requiredFields() = {{4, 1, "Total", ""}, {6, 3, "Date", ""}};
    ZNDVR_1_Configuration config;
    config.ConnectInfoMine(&store);
    config.createFieldInformation();
    // The length is given explicitly because a plain C string would end at the first NUL. Total
    // and its NUL take 6 bytes, Date and its NUL 5, hence 11 in all and the offset 6 for Date.
    EXPECT_EQ(config.nameText(), std::string("Total\0Date\0", 11));
    ASSERT_EQ(config.fieldInformation().size(), 2u);
    EXPECT_EQ(config.fieldInformation()[0].nameOffset, 0u);
    EXPECT_EQ(config.fieldInformation()[1].nameOffset, 6u);
    EXPECT_EQ(config.fieldInformation()[0].fieldNumber, 4);
    EXPECT_EQ(config.fieldInformation()[1].type, 3);
    EXPECT_STREQ(config.getFieldName(1), "Date");
    // With two fields the valid indexes are 0 and 1. An index outside them, on either side, gives
    // a null pointer, so callers have to check before using the name as text.
    EXPECT_EQ(config.getFieldName(2), nullptr);
    EXPECT_EQ(config.getFieldName(-1), nullptr);
}

// ---- header ------------------------------------------------------------------------

TEST(EggHeader, RealHeaderDescribesTheStreamItEnds) {
    // Compares the header with the actual size of the stream, once with block tables and once
    // without. The sums would fail if a table were written without being counted or counted
    // without being written.
    LearnStore s(kFields, smallDocs());
    ASSERT_TRUE(s.ok());
    const std::string bytes = learnSmall(s, true);
    const egg_header_t h = headerOf(bytes);
    EXPECT_EQ(h.magic, ZNDVR_1_Configuration::kMagic);
    EXPECT_EQ(h.configurationId, 1u);
    EXPECT_EQ(h.classes, 2u);
    EXPECT_EQ(h.fields, 2u);  // Vendor and Total
    EXPECT_EQ(h.relearnable, 1u);
    // A relearnable extractor has one block entry per class; readers refuse a header in which the
    // two counts differ.
    EXPECT_EQ(h.classBlocks, 2u);
    EXPECT_EQ(h.endOffset, bytes.size());
    // Class seeks, vendor ids, blocks and free list end the section.
    EXPECT_EQ(h.classSeeksOffset + 8u * h.classes + 8u * (h.classBlocks + h.freeListEntries),
              h.endOffset);
    for (uint32_t r : h.reserved) EXPECT_EQ(r, 0u);

    // Without block tables only the class seeks and vendor ids remain behind classSeeksOffset, 4
    // bytes each, so two classes take 16 bytes up to the end.
    const std::string plain = learnSmall(s, false);
    const egg_header_t p = headerOf(plain);
    EXPECT_EQ(p.relearnable, 0u);
    EXPECT_EQ(p.classSeeksOffset + 8u * p.classes, p.endOffset);
    EXPECT_EQ(p.endOffset, plain.size());
}

// What a reader refuses, with its code, and that a refusal leaves no
// extractor behind (a later learning writes a whole new one).
TEST(EggHeader, DamagedHeadersAreRefusedAndLeaveNoExtractor) {
    LearnStore s(kFields, smallDocs());
    ASSERT_TRUE(s.ok());
    const std::string good = learnSmall(s, true);
    const egg_header_t h = headerOf(good);

    struct Case {
        const char* what;
        void (*change)(egg_header_t&, const egg_header_t&);
        int32_t code;
        const char* logged = nullptr;  // a line the refusal writes
    };
    const Case cases[] = {
        {"placeholder magic", [](egg_header_t& x, const egg_header_t&) { x.magic = 0xBADE6601u; }, -1},
        // Logged as the stream holds it (0x20100303 is no byte reversal of
        // the own 0x20100302), not byte-reversed.
        {"near magic", [](egg_header_t& x, const egg_header_t&) { x.magic = 0x20100303u; }, -1,
         "Wrong magic number 20100303 != 20100302.\n"},
        {"foreign magic", [](egg_header_t& x, const egg_header_t&) { x.magic = 0x12345678u; }, -1},
        {"other configuration", [](egg_header_t& x, const egg_header_t&) { x.configurationId = 3; }, -2},
        {"fields beyond the stream", [](egg_header_t& x, const egg_header_t&) { x.fields = 0x40000000u; }, -3},
        {"names beyond the stream", [](egg_header_t& x, const egg_header_t&) { x.nameTextLength = 0xFFFFFF00u; }, -3},
        {"classifier inside the names", [](egg_header_t& x, const egg_header_t&) { x.classifierSeek = 70; }, -3},
        {"classes beyond the stream", [](egg_header_t& x, const egg_header_t&) { x.classes = 0x20000000u; }, -3},
        {"blocks differ from classes", [](egg_header_t& x, const egg_header_t&) { x.classBlocks = 1; }, -3},
        {"free list beyond the stream", [](egg_header_t& x, const egg_header_t&) { x.freeListEntries = 0x10000000u; }, -3},
        {"end offset beyond the stream", [](egg_header_t& x, const egg_header_t& o) { x.endOffset = o.endOffset + 1; }, -3},
        {"end offset inside the tables", [](egg_header_t& x, const egg_header_t& o) { x.endOffset = o.endOffset - 4; }, -3},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        egg_header_t x = h;
        c.change(x, h);
        putHeader(bytes, x);
        std::stringstream in = streamOf(bytes);
        ZNDVR_1_Configuration config;
        LogCapture log;
        EXPECT_EQ(config.readHeaderGlobal(in), c.code) << c.what;
        if (c.logged != nullptr) {
            EXPECT_NE(log.take().find(c.logged), std::string::npos) << c.what;
        }
        EXPECT_EQ(config.classCount(), 0u) << c.what;
        EXPECT_TRUE(config.vendorIds().empty()) << c.what;
        EXPECT_EQ(config.classifierSeek(), 0u) << c.what;
        EXPECT_EQ(config.endOffset(), 0u) << c.what;
    }

    // A name offset outside the names, or a name without its NUL.
    for (uint32_t offset : {uint32_t{h.nameTextLength}, uint32_t{0xFFFFFFF0u}}) {
        std::string bytes = good;
        uint32_t stored = offset;
        std::memcpy(bytes.data() + 64 + 8 + 4, &stored, 4);  // field 1's name offset
        std::stringstream in = streamOf(bytes);
        ZNDVR_1_Configuration config;
        LogCapture log;
        EXPECT_EQ(config.readHeaderGlobal(in), -3) << offset;
    }
    {
        std::string bytes = good;
        bytes[64 + 16 + h.nameTextLength - 1] = 'x';  // the last name's NUL
        std::stringstream in = streamOf(bytes);
        ZNDVR_1_Configuration config;
        LogCapture log;
        EXPECT_EQ(config.readHeaderGlobal(in), -3);
    }

    // After a refused stream, learning into an empty one writes a whole
    // extractor that reads back.
    ZNDVR_1_Configuration config;
    {
        std::string bytes = good;
        egg_header_t x = h;
        x.classes = 0x20000000u;
        putHeader(bytes, x);
        std::stringstream in = streamOf(bytes);
        LogCapture log;
        ASSERT_EQ(config.readHeaderGlobal(in), -3);
    }
    std::stringstream fresh = cycle::newStream();
    config.ConnectInfoMine(s.store());
    ASSERT_EQ(cycle::learn(config, s.store(), fresh, true), 2);
    ASSERT_EQ(cycle::finalize(config, fresh), 0);
    ZNDVR_1_Configuration reader;
    EXPECT_TRUE(cycle::connect(reader, s.store(), fresh));
    EXPECT_EQ(reader.classCount(), 2u);
}

// Names are read back by their offsets and kept in field order; each
// offset then points at its name there. Rewriting the header of a stream
// written here gives its bytes back.
TEST(EggHeader, NamesStoredInAnyOrderKeepTheirFields) {
    LearnStore s(kFields, smallDocs());
    ASSERT_TRUE(s.ok());
    const std::string good = learnSmall(s, true);
    const egg_header_t h = headerOf(good);
    ASSERT_EQ(h.fields, 2u);
    const std::string reversed = egg_names::namesReversed(good);
    ASSERT_NE(reversed, good);

    ZNDVR_1_Configuration native;
    std::stringstream in = streamOf(good);
    ASSERT_EQ(native.readHeaderGlobal(in), 0);
    ASSERT_STREQ(native.getFieldName(0), "Vendor");
    ASSERT_STREQ(native.getFieldName(1), "Total");

    for (const std::string* bytes : {&good, &reversed}) {
        SCOPED_TRACE(bytes == &good ? "as written" : "names reversed");
        std::stringstream egg = streamOf(*bytes);
        ZNDVR_1_Configuration config;
        ASSERT_EQ(config.readHeaderGlobal(egg), 0);
        EXPECT_STREQ(config.getFieldName(0), "Vendor");
        EXPECT_STREQ(config.getFieldName(1), "Total");
        EXPECT_EQ(config.nameText(), native.nameText());
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(config.fieldInformation()[i].fieldNumber, native.fieldInformation()[i].fieldNumber);
            EXPECT_EQ(config.fieldInformation()[i].type, native.fieldInformation()[i].type);
            EXPECT_EQ(config.fieldInformation()[i].nameOffset, native.fieldInformation()[i].nameOffset);
        }
        // The header rewritten at the end of the stream, as finalising does.
        egg.clear();
        egg.seekp(h.endOffset);
        ASSERT_EQ(config.writeHeaderGlobal(egg), 0);
        EXPECT_EQ(egg.str(), good);
    }

    // Two entries on one name would lay out a longer text than the stream
    // holds for the names; rewritten in place, it would run into the first
    // class record.
    {
        std::string bytes = good;
        const uint32_t offset = 0;
        std::memcpy(bytes.data() + 64 + 8 + 4, &offset, 4);  // field 1 named "Vendor" too
        std::stringstream egg = streamOf(bytes);
        ZNDVR_1_Configuration config;
        LogCapture log;
        EXPECT_EQ(config.readHeaderGlobal(egg), -3);
        EXPECT_TRUE(test_support::contains(
            log.take(), "Field names need more than the 13 bytes of the name text."));
        EXPECT_EQ(config.classCount(), 0u);
    }
}

// A header written in the other byte order: every word and the field
// information's numbers are reversed, the type byte is not.
TEST(EggHeader, OtherByteOrderHeaderReadsTheSame) {
    LearnStore s(kFields, smallDocs());
    ASSERT_TRUE(s.ok());
    const std::string good = learnSmall(s, true);
    ZNDVR_1_Configuration native;
    std::stringstream in = streamOf(good);
    ASSERT_EQ(native.readHeaderGlobal(in), 0);
    EXPECT_FALSE(native.byteSwapped());

    std::string bytes = good;
    egg_header_t h = headerOf(bytes);
    // Kept in native order before the swap: afterwards h.fields holds the reversed number and
    // could not bound the loop.
    const uint32_t fields = h.fields;
    ZNDVR_Endian<egg_header_t>.swap(h);
    putHeader(bytes, h);
    // Each entry is copied out, swapped and copied back, because the entries sit in a byte string
    // and can't be swapped in place as structs.
    for (uint32_t i = 0; i < fields; ++i) {
        egg_field_storage_t f{};
        std::memcpy(&f, bytes.data() + 64 + 8 * i, 8);
        ZNDVR_Endian<egg_field_storage_t>.swap(f);
        std::memcpy(bytes.data() + 64 + 8 * i, &f, 8);
    }
    ZNDVR_1_Configuration foreign;
    std::stringstream swapped = streamOf(bytes);
    ASSERT_EQ(foreign.readHeaderGlobal(swapped), 0);
    EXPECT_TRUE(foreign.byteSwapped());
    // Only the header and the field entries were reversed; everything behind them is still in
    // native order. The comparison therefore stops at header values, names and field entries.
    EXPECT_EQ(foreign.classCount(), native.classCount());
    EXPECT_EQ(foreign.classifierSeek(), native.classifierSeek());
    EXPECT_EQ(foreign.classSeeksOffset(), native.classSeeksOffset());
    EXPECT_EQ(foreign.endOffset(), native.endOffset());
    EXPECT_EQ(foreign.nameText(), native.nameText());
    ASSERT_EQ(foreign.fieldInformation().size(), native.fieldInformation().size());
    for (size_t i = 0; i < fields; ++i) {
        EXPECT_EQ(foreign.fieldInformation()[i].fieldNumber, native.fieldInformation()[i].fieldNumber);
        EXPECT_EQ(foreign.fieldInformation()[i].type, native.fieldInformation()[i].type);
        EXPECT_EQ(foreign.fieldInformation()[i].nameOffset, native.fieldInformation()[i].nameOffset);
    }
}

// A header saying "not relearnable" empties the block table and free list
// that the configuration held.
TEST(EggHeader, NotRelearnableHeaderEmptiesTheBlockTables) {
    LearnStore s(kFields, smallDocs());
    ASSERT_TRUE(s.ok());
    std::stringstream relearnable = streamOf(learnSmall(s, true));
    std::stringstream plain = streamOf(learnSmall(s, false));
    ZNDVR_1_Configuration config;
    ASSERT_TRUE(cycle::connect(config, s.store(), relearnable));
    // Shows that the tables were really filled first. Without this, the empty tables after the
    // second connect would prove nothing.
    EXPECT_EQ(config.classBlocks().size(), 2u);
    ASSERT_TRUE(cycle::connect(config, s.store(), plain));
    EXPECT_TRUE(config.classBlocks().empty());
    EXPECT_TRUE(config.freeList().empty());
    EXPECT_FALSE(config.relearnable());
}

// writeClassifier without classes writes nothing; a placeholder stream
// (learning not finalised) reads as no extractor.
TEST(EggHeader, UnfinishedStreamsHoldNoExtractor) {
    LearnStore s(kFields, smallDocs());
    ASSERT_TRUE(s.ok());
    // There is no class to describe, so the call fails before it touches the stream and the stream
    // stays empty.
    ZNDVR_1_Configuration empty;
    std::stringstream nothing = cycle::newStream();
    EXPECT_EQ(empty.writeClassifier(nothing), -1);
    EXPECT_TRUE(nothing.str().empty());

    std::stringstream egg = cycle::newStream();
    ZNDVR_1_Configuration config;
    cycle::connect(config, s.store(), egg);
    // Learns without the finalize step, which is the state a stream is left in when learning is
    // interrupted between the last class and the final header.
    ASSERT_EQ(cycle::learn(config, s.store(), egg, false), 2);
    const egg_header_t h = headerOf(egg.str());
    EXPECT_EQ(h.magic, ZNDVR_1_Configuration::kPlaceholderMagic | 1u);
    // An end offset of zero marks that no extractor has been committed, in addition to the
    // placeholder magic.
    EXPECT_EQ(h.endOffset, 0u);
    ZNDVR_1_Configuration reader;
    LogCapture log;
    EXPECT_FALSE(cycle::connect(reader, s.store(), egg));
    EXPECT_EQ(reader.classCount(), 0u);
}

// ---- damaged streams ------------------------------------------------------------

// Reads the stream as the engine does and, when it reads, extracts every
// document of the store: whatever was read must hang together.
void readAndUse(const std::string& bytes, LearnStore& s) {
    std::stringstream in = streamOf(bytes);
    ZNDVR_1_Configuration config;
    // A refusal is a valid outcome, but it has to be complete: no class may remain in the
    // configuration.
    if (!cycle::connect(config, s.store(), in)) {
        EXPECT_EQ(config.classCount(), 0u);
        return;
    }
    // A failed ASSERT leaves only this function, and the caller then goes on with its next damaged
    // stream. It has to stop here because the loop below indexes the seeks by the class count.
    ASSERT_EQ(config.classSeeks().size(), config.classCount());
    ASSERT_EQ(config.vendorIds().size(), config.classCount());
    for (uint32_t c = 0; c < config.classCount(); ++c) EXPECT_LE(config.classSeeks()[c], bytes.size());
    for (int32_t d = 0; d < s.store()->documentCount(); ++d) {
        // Extraction follows the class seeks into the stream, so it reaches records that
        // connecting alone need not have looked at.
        const cycle::Extraction e = cycle::extract(config, s.store(), d, in);
        // Only the upper bound is checked, because a document that matches no class may have a
        // negative index.
        EXPECT_LT(e.classIndex, static_cast<int32_t>(config.classCount()));
        for (const ExtractionResult& r : e.results) {
            EXPECT_GE(r.field, 0);
            EXPECT_LT(r.field, config.fieldCount());
            // A result has to cover at least one word; an empty or reversed range would break code
            // that walks from firstWord to endWord.
            EXPECT_LT(r.firstWord, r.endWord);
        }
    }
    std::vector<int32_t> ids;
    std::vector<float> scores;
    config.getClassCandidates(ids, scores, -1);
    EXPECT_EQ(ids.size(), scores.size());
}

TEST(EggDamage, EveryPrefixFailsCleanly) {
    LearnStore s(kFields, smallDocs());
    ASSERT_TRUE(s.ok());
    for (bool relearnable : {true, false}) {
        const std::string good = learnSmall(s, relearnable);
        LogCapture log;
        // Cuts at every length up to 255, which covers the header and the start of what follows,
        // and then at every 61st, so that a long stream does not need as many reads as it has
        // bytes.
        for (size_t n = 0; n < good.size(); n += (n < 256 ? 1 : 61)) {
            std::stringstream in = streamOf(good.substr(0, n));
            ZNDVR_1_Configuration config;
            config.ConnectInfoMine(s.store());
            // The classifier is read only when the header was accepted, which is the order the
            // reader needs. Either step may be the one that refuses the cut stream.
            const bool read = config.readHeaderGlobal(in) == 0 && config.readClassifier(in) == 0;
            EXPECT_FALSE(read) << n;
            EXPECT_EQ(config.classCount(), 0u) << n;
        }
    }
}

TEST(EggDamage, SingleByteChangesFailOrReadSelfConsistent) {
    LearnStore s(kFields, smallDocs());
    ASSERT_TRUE(s.ok());
    for (bool relearnable : {true, false}) {
        const std::string good = learnSmall(s, relearnable);
        const egg_header_t h = headerOf(good);
        std::vector<size_t> places;
        // The end of the names: the 64-byte header, 8 bytes per field entry and the names
        // themselves. Changing one of these bytes alters what the reader believes about all later
        // parts.
        const size_t names = 64 + 8 * h.fields + h.nameTextLength;
        for (size_t i = 0; i < names; ++i) places.push_back(i);
        // The second region holds the class seeks and vendor ids and, for a relearnable stream,
        // the block table and free list.
        for (size_t i = h.classSeeksOffset; i < h.endOffset; ++i) places.push_back(i);
        std::stringstream in = streamOf(good);
        ZNDVR_1_Configuration config;
        ASSERT_TRUE(cycle::connect(config, s.store(), in));
        // Adds the first 64 bytes of each class record, its head. The seeks are taken from a
        // configuration that read the good stream.
        for (uint32_t seek : config.classSeeks())
            for (size_t i = seek; i < seek + 64; ++i) places.push_back(i);
        LogCapture log;
        for (size_t at : places) {
            // Flips the lowest bit, the highest bit and then all bits of the byte. In a number
            // this gives a near miss, a very large change and a wholly different value.
            for (uint8_t x : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
                std::string bytes = good;
                bytes[at] = static_cast<char>(bytes[at] ^ x);
                SCOPED_TRACE(testing::Message() << "byte " << at << " ^ " << int{x});
                readAndUse(bytes, s);
            }
        }
    }
}

// ---- block placement ---------------------------------------------------------------

// A stream of relearnable classes with no fields, made by hand: each class
// record is its head and `frequencies` class doc frequencies, placed in a
// block of its own; free blocks lie between them. The classifier section is
// an empty classifier's stream.
struct HandClass {
    // The record takes 64 + 8 * frequencies bytes and has to fit into blockSize. With 20
    // frequencies it uses 224 bytes, which leaves 76 spare in a block of 300.
    uint32_t seek;
    uint32_t blockSize;
    uint32_t frequencies;
    uint32_t vendor;
};

std::string handStream(const std::vector<HandClass>& classes, const std::vector<free_list_t>& freeList,
                       uint32_t classifierSeek) {
    // Everything before the classifier section starts as zero, so the frequencies and the padding
    // need no writing; only the class heads are copied in. Each block must end at or before
    // classifierSeek, and the free list is stored in the order given, so callers pass it with
    // sizes ascending.
    std::string bytes(classifierSeek, '\0');
    for (size_t c = 0; c < classes.size(); ++c) {
        egg_class_head_t head{};
        head.magic = ZNDVR_1_Configuration::kClassMagic;
        head.classIndex = static_cast<uint32_t>(c);
        head.frequencies = classes[c].frequencies;
        std::memcpy(bytes.data() + classes[c].seek, &head, sizeof head);
    }
    std::stringstream section = cycle::newStream();
    ZNDVR_Classifier classifier;
    // Set to match the header, which declares the extractor relearnable.
    classifier.setRelearnable(true);
    EXPECT_EQ(classifier.Save(section), 0);
    std::string tail = section.str();
    // Has to be computed before the first put(), because from then on `tail` also contains the
    // tables and its size no longer marks their start.
    const uint32_t classSeeksOffset = classifierSeek + static_cast<uint32_t>(tail.size());
    auto put = [&](uint32_t v) { tail.append(reinterpret_cast<const char*>(&v), 4); };
    for (const HandClass& c : classes) put(c.seek);
    for (const HandClass& c : classes) put(c.vendor);
    for (const HandClass& c : classes) {
        put(c.blockSize);
        // The second word of a block entry is the number of bytes in use: the 64-byte head and 8
        // bytes per frequency.
        put(64 + 8 * c.frequencies);
    }
    for (const free_list_t& f : freeList) {
        put(f.size);
        put(f.seek);
    }
    bytes += tail;
    // Built last because the end offset is the size of the finished stream. The header's field
    // count stays zero, so no field entries or names are expected behind it.
    egg_header_t h{};
    h.magic = ZNDVR_1_Configuration::kMagic;
    h.configurationId = 1;
    h.classifierSeek = classifierSeek;
    h.classes = static_cast<uint32_t>(classes.size());
    h.classSeeksOffset = classSeeksOffset;
    h.relearnable = 1;
    h.classBlocks = h.classes;
    h.freeListEntries = static_cast<uint32_t>(freeList.size());
    h.endOffset = static_cast<uint32_t>(bytes.size());
    putHeader(bytes, h);
    return bytes;
}

// The content is of no interest to the placement tests. Only the number of entries matters, since
// it sets the size of the record.
std::vector<wrd_frq_t> frequencies(uint32_t n) { return std::vector<wrd_frq_t>(n, wrd_frq_t{0, 1}); }

// An extractor whose classifier holds no classes yet (its classes are
// written, its model not built) knows no class: the class candidates of the
// extractor read before it do not reappear under its vendors.
TEST(EggClassifier, NoCandidatesFromTheExtractorReadBefore) {
    LearnStore s(kFields, smallDocs());
    ASSERT_TRUE(s.ok());
    std::stringstream good = streamOf(learnSmall(s, false));
    ZNDVR_1_Configuration config;
    ASSERT_TRUE(cycle::connect(config, s.store(), good));
    EXPECT_EQ(cycle::extract(config, s.store(), 0, good).vendor, 7);
    std::vector<int32_t> ids;
    std::vector<float> scores;
    config.getClassCandidates(ids, scores, -1);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids[0], 7);

    std::stringstream unbuilt = streamOf(handStream({{64, 200, 10, 9}, {264, 200, 10, 7}}, {}, 464));
    ASSERT_TRUE(cycle::connect(config, s.store(), unbuilt));
    EXPECT_EQ(config.vendorIds(), (std::vector<uint32_t>{9, 7}));
    std::vector<int32_t> idsNow;
    std::vector<float> scoresNow;
    config.getClassCandidates(idsNow, scoresNow, -1);
    EXPECT_TRUE(idsNow.empty());
    EXPECT_TRUE(scoresNow.empty());
}

// A record of `need` bytes: the head and (need - 64) / 8 frequencies.
uint32_t entriesFor(uint32_t need) { return (need - 64) / 8; }

TEST(EggBlocks, InitialRelearnableRecordGetsAPaddedBlock) {
    ZNDVR_1_Configuration config;
    config.setRelearnable(true);
    std::stringstream egg = cycle::newStream();
    // Vendor 7 becomes class 0 of an extractor that doesn't exist yet, which is what selects the
    // initial mode and returns index 0.
    ASSERT_EQ(config.fu(&egg, 7, false), 0);
    EXPECT_EQ(config.writeMode(), ZNDVR_1_Configuration::kInitialMode);
    // A record of 1000 bytes needs (1000 - 64) / 8 = 117 entries. The block is a fifth larger,
    // 1200 bytes, so that the class can grow a little when it is learned again.
    config.classifier().setClassWordFrequencies(frequencies(entriesFor(1000)));
    LogCapture log;
    ASSERT_EQ(config.writeClass(egg), 0);
    ASSERT_EQ(config.classBlocks().size(), 1u);
    EXPECT_EQ(config.classBlocks()[0].size, 1200u);
    EXPECT_EQ(config.classBlocks()[0].used, 1000u);
    EXPECT_EQ(config.classSeeks()[0], 64u);
    // The section follows the whole block and not just its used part, so the padding still belongs
    // to the class: 64 + 1200 = 1264.
    EXPECT_EQ(config.classifierSeek(), 64u + 1200u);
    EXPECT_EQ(egg.str().size(), 64u + 1200u);
    // The padding is zero.
    EXPECT_EQ(egg.str().find_first_not_of('\0', 64 + 1000), std::string::npos);
}

// Which free block a new record takes: the first entry not smaller than
// the request, and only when it is below 1.2 times the request; an exactly
// fitting block is taken too.
TEST(EggBlocks, FreeBlockChoice) {
    struct Case {
        const char* what;
        std::vector<uint32_t> freeSizes;  // ascending
        uint32_t need;                    // record bytes; the request is trunc(need x 1.2)
        int32_t taken;                    // index into freeSizes, -1 for a new block
    };
    // Each record needs 1000 bytes and so asks for 1200; a block is taken from 1200 up to but not
    // including 1440. With {1100, 1500, 1600} the search stops at 1500, the first one large
    // enough, finds it too large and looks no further.
    const Case cases[] = {
        {"exact fit", {1200}, 1000, 0},
        {"one byte more", {1201}, 1000, 0},
        {"too large", {1440}, 1000, -1},
        {"smaller only", {1000}, 1000, -1},
        {"first not smaller is too large", {1100, 1500, 1600}, 1000, -1},
        {"smaller ones skipped", {100, 600, 1300}, 1000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One class at 64, its block 200; the free blocks behind it.
        std::vector<free_list_t> freeList;
        // The free blocks lie back to back behind the first class. For sizes 100, 600 and 1300
        // they start at 264, 364 and 964, and the classifier section follows at 2264.
        uint32_t at = 64 + 200;
        for (uint32_t size : c.freeSizes) {
            freeList.push_back({size, at});
            at += size;
        }
        std::vector<free_list_t> sorted = freeList;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const free_list_t& a, const free_list_t& b) { return a.size < b.size; });
        const std::string bytes = handStream({{64, 200, 10, 7}}, freeList, at);
        std::stringstream egg = streamOf(bytes);
        ZNDVR_1_Configuration config;
        ZNDVR_InfoMine store;
        ASSERT_TRUE(cycle::connect(config, &store, egg));
        config.setRelearnable(true);
        // Vendor 9 is not in the extractor, so it gets the next index, 1 behind the single class
        // 0, and the configuration switches to append mode.
        ASSERT_EQ(config.fu(&egg, 9, true), 1);
        EXPECT_EQ(config.writeMode(), ZNDVR_1_Configuration::kAppendMode);
        config.classifier().setClassWordFrequencies(frequencies(entriesFor(c.need)));
        LogCapture log;
        ASSERT_EQ(config.writeClass(egg), 0);
        ASSERT_EQ(config.classSeeks().size(), 2u);
        if (c.taken >= 0) {
            const free_list_t& want = freeList[static_cast<size_t>(c.taken)];
            EXPECT_EQ(config.classSeeks()[1], want.seek);
            // The block is taken whole: a block of 1201 bytes keeps that size for a request of
            // 1200, and no remainder of one byte goes back to the free list.
            EXPECT_EQ(config.classBlocks()[1].size, want.size);
            EXPECT_EQ(config.freeList().size(), sorted.size() - 1);
        } else {
            // Behind the committed extractor: its classifier section stays.
            EXPECT_EQ(config.classSeeks()[1], bytes.size());
            // A new block gets the padded size, trunc(1000 * 1.2), and the free list keeps all its
            // entries.
            EXPECT_EQ(config.classBlocks()[1].size, 1200u);
            EXPECT_EQ(config.freeList().size(), sorted.size());
        }
        EXPECT_EQ(config.classBlocks()[1].used, c.need);
    }
}

// Relearning a class over a committed extractor places it like a new one:
// its old block and the old classifier section become free only in the
// section the pass writes, and the class keeps its index and vendor.
TEST(EggBlocks, RelearnOverCommittedExtractorNeverWritesLiveBlocks) {
    // The two blocks fill 64..363 and 364..663 and the classifier section starts at 664, so there
    // is no free block and the relearned class has to go to the end.
    const std::vector<HandClass> classes = {{64, 300, 20, 7}, {364, 300, 20, 9}};
    const std::string bytes = handStream(classes, {}, 664);
    std::stringstream egg = streamOf(bytes);
    ZNDVR_1_Configuration config;
    ZNDVR_InfoMine store;
    ASSERT_TRUE(cycle::connect(config, &store, egg));
    config.setRelearnable(true);
    // Vendor 7 is already known, so its existing index 0 is returned and the relearn mode is set.
    ASSERT_EQ(config.fu(&egg, 7, true), 0);
    EXPECT_EQ(config.writeMode(), ZNDVR_1_Configuration::kRelearnMode);
    config.classifier().setClassWordFrequencies(frequencies(20));  // same size: 224 bytes
    LogCapture log;
    ASSERT_EQ(config.writeClass(egg), 0);
    // The new record would fit into the class's old block at 64, but the header in the stream
    // still points there. Overwriting it would damage the only complete extractor if the pass
    // stopped now.
    EXPECT_EQ(config.classSeeks()[0], bytes.size());
    EXPECT_EQ(config.classSeeks()[1], 364u);
    EXPECT_EQ(config.classCount(), 2u);
    EXPECT_TRUE(config.freeList().empty());
    // The live extractor is untouched so far.
    EXPECT_EQ(egg.str().substr(0, bytes.size()), bytes);
    ZNDVR_1_Configuration before;
    {
        // Reads the stream as it stands between the two writes. A reader must still get the old
        // extractor with both old seeks, because the header has not changed yet.
        std::stringstream copy = streamOf(egg.str());
        ASSERT_TRUE(cycle::connect(before, &store, copy));
        EXPECT_EQ(before.classSeeks(), (std::vector<uint32_t>{64, 364}));
    }
    // This is the step that commits: only the newly written section refers to the new record and
    // lists the old places as free.
    ASSERT_EQ(config.writeClassifier(egg), 0);
    // Now the old block and the old section are free, ordered by size.
    ZNDVR_1_Configuration after;
    std::stringstream copy = streamOf(egg.str());
    ASSERT_TRUE(cycle::connect(after, &store, copy));
    EXPECT_EQ(after.classSeeks()[0], bytes.size());
    EXPECT_EQ(after.vendorIds(), (std::vector<uint32_t>{7, 9}));
    ASSERT_EQ(after.freeList().size(), 2u);
    // The old section runs from 664 to the end of the original stream and includes the class
    // tables behind the classifier.
    const uint32_t sectionSize = static_cast<uint32_t>(bytes.size()) - 664;
    std::vector<free_list_t> want = {{300, 64}, {sectionSize, 664}};
    // The free list is ordered by size, and the section's size depends on what the classifier
    // saves, so the expected order is worked out here.
    if (sectionSize < 300) std::swap(want[0], want[1]);
    EXPECT_EQ(after.freeList()[0].seek, want[0].seek);
    EXPECT_EQ(after.freeList()[1].seek, want[1].seek);
    EXPECT_EQ(after.freeList()[0].size, want[0].size);

    // A second relearn of the same size goes back into the freed block.
    ASSERT_EQ(after.fu(&copy, 7, true), 0);
    // The record again takes 224 bytes and asks for trunc(268.8) = 268. The freed block of 300 is
    // large enough and lies below the limit of 1.2 * 268 = 321.6.
    after.classifier().setClassWordFrequencies(frequencies(20));
    after.setRelearnable(true);
    ASSERT_EQ(after.writeClass(copy), 0);
    EXPECT_EQ(after.classSeeks()[0], 64u);
}

// A failed write changes no table, count or seek.
TEST(EggBlocks, FailedWriteChangesNothing) {
    const std::vector<HandClass> classes = {{64, 300, 20, 7}};
    // Includes a free block of 300 bytes that fits the new record, which asks for 268. A write
    // that took the block out of the list before failing would be noticed by the count of free
    // entries.
    const std::string bytes = handStream(classes, {{300, 364}}, 664);
    std::stringstream egg = streamOf(bytes);
    ZNDVR_1_Configuration config;
    ZNDVR_InfoMine store;
    ASSERT_TRUE(cycle::connect(config, &store, egg));
    config.setRelearnable(true);
    ASSERT_EQ(config.fu(&egg, 9, true), 1);
    config.classifier().setClassWordFrequencies(frequencies(20));
    const auto seeks = config.classSeeks();
    const auto blocks = config.classBlocks();
    const uint32_t seek = config.classifierSeek();
    const size_t freeEntries = config.freeList().size();
    // A stream that refuses every write.
    struct Refuse : std::streambuf {
        // Both ways of writing fail, single characters and blocks, while the seeks below succeed.
        // The failure therefore arises at the write itself and not while the position is being
        // set.
        int_type overflow(int_type) override { return traits_type::eof(); }
        std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
        pos_type seekoff(off_type o, std::ios_base::seekdir, std::ios_base::openmode) override {
            return pos_type(o);
        }
        pos_type seekpos(pos_type p, std::ios_base::openmode) override { return p; }
    } refuse;
    std::ostream dead(&refuse);
    LogCapture log;
    // The class must not appear in any table until its bytes are written. Otherwise a later
    // section would list a seek at which no record stands.
    EXPECT_EQ(config.writeClass(dead), -6);
    EXPECT_EQ(config.classSeeks(), seeks);
    EXPECT_EQ(config.classBlocks().size(), blocks.size());
    EXPECT_EQ(config.classifierSeek(), seek);
    EXPECT_EQ(config.freeList().size(), freeEntries);
    EXPECT_EQ(config.classCount(), 1u);
    // The section can't be written either, and the class that was already there has to survive
    // this failure as well.
    EXPECT_EQ(config.writeClassifier(dead), -6);
    EXPECT_EQ(config.classCount(), 1u);
}

// A stream of 4 GiB whose bytes are zero but for two pieces, low and high,
// held in memory: for an extractor whose classifier lies near the 4 GiB
// limit of the stored offsets.
class SparseBuf : public std::streambuf {
public:
    SparseBuf(std::string low, uint64_t highAt, std::string high)
        : m_low(std::move(low)), m_highAt(highAt), m_high(std::move(high)) {}
    // One past the largest offset that fits the stream's 32-bit fields.
    static constexpr uint64_t kSize = 0x100000000ull;

protected:
    // Maps an offset to its byte: the low piece starts at 0, the high piece at m_highAt, and
    // everything between and behind them reads as zero. The detour through unsigned char keeps a
    // byte of 0xFF apart from the end-of-file value.
    int get(uint64_t at) const {
        if (at < m_low.size()) return static_cast<unsigned char>(m_low[at]);
        if (at >= m_highAt && at - m_highAt < m_high.size())
            return static_cast<unsigned char>(m_high[at - m_highAt]);
        return 0;
    }
    // Reads stop at kSize, so a request that crosses the end returns fewer bytes and the stream
    // reports the end as a real file would.
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        std::streamsize k = 0;
        for (; k < n && m_get < kSize; ++k) s[k] = static_cast<char>(get(m_get++));
        return k;
    }
    // No get area is ever set up, so each single-character read comes through here. underflow()
    // looks without moving, and uflow() also advances; mixing the two up would skip or repeat
    // bytes.
    int_type underflow() override { return m_get < kSize ? get(m_get) : traits_type::eof(); }
    int_type uflow() override { return m_get < kSize ? get(m_get++) : traits_type::eof(); }
    // Writes are accepted and dropped, and they don't move m_put. Reading later still gives the
    // original two pieces, so tests may check the configuration's state after a write but not the
    // stream's content.
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        // Seeks from the current position start at the read position when reading is among the
        // requested modes, and otherwise at the write position.
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::end ? static_cast<off_type>(kSize)
                              : static_cast<off_type>((which & std::ios_base::in) ? m_get : m_put);
        const off_type pos = base + off;
        // The position equal to kSize is allowed, since seeking to the end is how a reader learns
        // the size of the stream. Anything beyond it, or below zero, fails without moving either
        // position.
        if (pos < 0 || pos > static_cast<off_type>(kSize)) return pos_type(off_type(-1));
        if (which & std::ios_base::in) m_get = static_cast<uint64_t>(pos);
        if (which & std::ios_base::out) m_put = static_cast<uint64_t>(pos);
        return pos_type(pos);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    // The two pieces and the two positions. Reading and writing keep separate places, as they do
    // in a string stream.
    std::string m_low;
    uint64_t m_highAt;
    std::string m_high;
    uint64_t m_get = 0;
    uint64_t m_put = 0;
};

// A record that would end beyond 4 GiB is refused (-7) and changes nothing.
TEST(EggBlocks, NothingBeyondFourGiB) {
    // 8192 bytes below 4 GiB. The section stored here leaves fewer than that for a new record.
    const uint32_t classifierSeek = 0xFFFFE000u;
    const std::string small = handStream({{64, 300, 20, 7}}, {}, 364);
    // The same extractor with its classifier section moved near the limit.
    std::string low = small.substr(0, 364);
    const std::string section = small.substr(364);
    egg_header_t h = headerOf(low);
    // Has to come before classifierSeek is replaced below, because the distance from the
    // classifier to the class seeks is taken from the old value: the tables move together with the
    // section.
    h.classSeeksOffset = classifierSeek + (h.classSeeksOffset - h.classifierSeek);
    h.endOffset = classifierSeek + static_cast<uint32_t>(section.size());
    h.classifierSeek = classifierSeek;
    putHeader(low, h);
    // The low piece carries the changed header and the class block, the high piece the unchanged
    // section. Class seeks stay valid because the block has not moved.
    SparseBuf buf(low, classifierSeek, section);
    std::iostream egg(&buf);
    ZNDVR_1_Configuration config;
    ZNDVR_InfoMine store;
    ASSERT_TRUE(cycle::connect(config, &store, egg));
    EXPECT_EQ(config.endOffset(), h.endOffset);
    config.setRelearnable(true);
    ASSERT_EQ(config.fu(&egg, 9, true), 1);
    // 8,064 bytes, padded to 9,676: behind the end offset that passes 4 GiB.
    config.classifier().setClassWordFrequencies(frequencies(1000));
    LogCapture log;
    // The check has to use more than 32 bits: the sum of the end offset and 9676 wraps around in
    // 32 bits to a small number that would look acceptable.
    EXPECT_EQ(config.writeClass(egg), -7);
    EXPECT_EQ(config.classCount(), 1u);
    // The refused class must leave the seek of the first class as the only entry, so the
    // configuration can go on to the smaller record below.
    EXPECT_EQ(config.classSeeks(), std::vector<uint32_t>{64});
    EXPECT_EQ(config.classBlocks().size(), 1u);
    EXPECT_EQ(config.classifierSeek(), classifierSeek);
    // A small one still fits.
    config.classifier().setClassWordFrequencies(frequencies(20));
    // 224 bytes padded to 268 end below the limit. It also shows that the refusal did not leave
    // the configuration or the stream in a failed state.
    EXPECT_EQ(config.writeClass(egg), 0);
    EXPECT_EQ(config.classCount(), 2u);
}

}  // namespace
