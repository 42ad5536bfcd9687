/*
 * Feeds damaged tables to ZNDVR_InfoMine_MTB and checks that damage ends in a refused Open, a
 * refused Load_Document or a document whose arrays still hold together. validTable builds one good
 * table in memory, and the tests work on copies of its bytes, cut short or patched at fixed
 * offsets. Header counts and offsets that cannot fit the stream make Open fail, while damage
 * inside one document shows at its Load_Document and leaves the others loadable. headerOf and
 * entryOf supply the offsets, so they must run before a patch changes the header or index.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "mtb_test_util.h"
#include "store/zndvr_infomine_mtb.h"
#include "zandavor/document.h"

using mtbtest::Field;
using mtbtest::Page;
using mtbtest::Word;

namespace {

constexpr auto kMode = std::ios::in | std::ios::out | std::ios::binary;

// Three documents: two pages with fields, one with a split amount (so the
// word merge has work), one small one.
const std::string& validTable() {
    // Built on first use and then shared, so a test that needs damage makes a copy. Each document
    // goes through Workdoc2Database and then appendDocument, and the bytes are taken only after
    // Close_MoravinDatabase has returned 0.
    static const std::string bytes = [] {
        std::stringstream ss(kMode);
        ZNDVR_InfoMine_MTB mtb;
        EXPECT_EQ(mtb.OpenNewDatabase(&ss), 0);
        std::vector<DocumentAdapter> docs;
        docs.push_back(mtbtest::makeDocument(
            {Page{}, Page{}},
            {Word{0, 100, 100, 250, 130, "Invoice"}, Word{0, 270, 100, 330, 130, "No."},
             Word{0, 400, 100, 480, 130, "4711"}, Word{1, 100, 500, 200, 530, "12"},
             Word{1, 210, 500, 330, 530, "March"}, Word{1, 340, 500, 420, 530, "2019"}},
            {Field{"InvoiceNo", "4711", 0, 400, 100, 480, 130, 1},
             Field{"Date", "12 March 2019", 1, 100, 500, 420, 530, 2}}));
        // The amount is cut into three words with gaps of 5 px (210 to 215 and 245 to 250), while
        // "Sum" ends 40 px before it.
        docs.push_back(mtbtest::makeDocument({Page{}}, {Word{0, 100, 100, 160, 120, "Sum"},
                                                        Word{0, 200, 100, 210, 120, "1"},
                                                        Word{0, 215, 100, 245, 120, "234"},
                                                        Word{0, 250, 100, 280, 120, ",56"}}));
        docs.push_back(mtbtest::makeDocument({Page{}}, {Word{0, 10, 10, 50, 30, "end"}}));
        const char* names[] = {"first.tif", "second", "third.x"};
        for (size_t i = 0; i < docs.size(); ++i) {
            bool overflow = false;
            EXPECT_EQ(mtb.Workdoc2Database(&docs[i], nullptr, overflow), int32_t(i));
            EXPECT_EQ(mtb.appendDocument(names[i]), 0);
        }
        EXPECT_EQ(mtb.Close_MoravinDatabase(), 0);
        return ss.str();
    }();
    return bytes;
}

TabGlobal headerOf(const std::string& bytes) {
    TabGlobal h;
    std::memcpy(&h, bytes.data(), sizeof h);
    return h;
}

// Index entries are 40 bytes apart, so entry 2 starts 80 bytes past indexOffset. i must name one
// of the table's documents, since the copy itself checks no bounds.
TabDocs entryOf(const std::string& bytes, int i) {
    TabDocs e;
    std::memcpy(&e, bytes.data() + headerOf(bytes).indexOffset + 40 * i, sizeof e);
    return e;
}

// The type of value sets how many bytes are overwritten. A 2-byte field needs a uint16_t; a plain
// int would also overwrite what follows it.
template <typename T>
void patch(std::string& bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Opens the bytes and loads every document; every load either fails or
// gives a document that is safe to use. Returns the open result.
int32_t openAndLoadAll(const std::string& bytes, bool merges) {
    std::stringstream ss(bytes, kMode);
    ZNDVR_InfoMine_MTB mtb;
    mtb.setWordMerging(merges);
    mtb.setDateMerging(merges);
    const int32_t n = mtb.Open_MoravinDatabase(&ss);
    for (int32_t i = 0; i < n; ++i) {
        (void)std::strlen(mtb.documentName(i));
        // Remembered because a refused load has two permitted outcomes: currentDocument is -1, or
        // it is still the earlier one and its arrays must still be valid.
        const int32_t before = mtb.currentDocument();
        if (mtb.Load_Document(i) != nullptr) {
            EXPECT_TRUE(mtbtest::loadedDocumentIsValid(mtb)) << "document " << i;
        } else if (mtb.currentDocument() != -1) {
            // Refused before the working arrays were touched.
            EXPECT_EQ(mtb.currentDocument(), before);
            EXPECT_TRUE(mtbtest::loadedDocumentIsValid(mtb)) << "document " << before;
        }
    }
    return n;
}

}  // namespace

TEST(MtbCorruption, ValidTableLoadsCompletely) {
    for (bool merges : {false, true}) EXPECT_EQ(openAndLoadAll(validTable(), merges), 3);
}

TEST(MtbCorruption, EveryPrefixIsRejected) {
    const std::string& full = validTable();
    // Runs from the empty stream up to all bytes but the last, so the loss of a single byte must
    // already be noticed at Open.
    for (size_t len = 0; len < full.size(); ++len) {
        std::stringstream ss(full.substr(0, len), kMode);
        ZNDVR_InfoMine_MTB mtb;
        EXPECT_LT(mtb.Open_MoravinDatabase(&ss), 0) << "prefix of " << len << " bytes";
        EXPECT_FALSE(mtb.isOpen());
        EXPECT_EQ(mtb.Load_Document(0), nullptr);
    }
}

TEST(MtbCorruption, FlippedBytesGiveFailureOrValidData) {
    const std::string& full = validTable();
    int opened = 0;
    for (size_t at = 0; at < full.size(); ++at) {
        const uint8_t original = static_cast<uint8_t>(full[at]);
        // Zero, all bits set, the sign bit alone, the largest positive byte and two single-bit
        // flips. A value equal to the original is skipped below because it changes nothing.
        const uint8_t values[] = {0x00, 0xFF, 0x80, 0x7F, static_cast<uint8_t>(original ^ 0x01),
                                  static_cast<uint8_t>(original ^ 0x10)};
        for (uint8_t v : values) {
            if (v == original) continue;
            std::string bytes = full;
            bytes[at] = static_cast<char>(v);
            for (bool merges : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "byte " << at << " := " << int(v)
                                                  << (merges ? " merged" : ""));
                if (openAndLoadAll(bytes, merges) >= 0) ++opened;
            }
        }
    }
    // Without this the test would also pass if every damaged table were refused at Open and no
    // load were ever tried.
    EXPECT_GT(opened, 0);
}

// Each case overwrites one 4-byte header value. The index offset, for example, is tried at 10,
// which lies inside the header, at -1, and so near the int32 limit that adding the size of three
// entries (120) would overflow.
TEST(MtbCorruption, HeaderCountsAndOffsetsMustFitTheStream) {
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
    } cases[] = {
        {"huge document count", 28, 0x7FFFFFFF},
        {"negative document count", 28, -1},
        {"huge word maximum", 8, 0x7FFFFFFF},
        {"huge line maximum", 12, 0x40000000},
        {"huge page maximum", 16, 0x7FFFFFFF},
        {"huge text maximum", 20, 0x7FFFFFFF},
        {"negative text maximum", 20, -5},
        {"index before the blocks", 48, 10},
        {"negative index offset", 48, -1},
        {"index past the end", 48, 0x7FFFFFF0},
        {"huge name area", 52, 0x7FFFFFFF},
        {"negative name area", 52, -2},
        {"more than 255 fields", 56, 256},
        {"negative line total", 36, -1},
    };
    for (const Case& c : cases) {
        std::string bytes = validTable();
        patch(bytes, c.offset, c.value);
        std::stringstream ss(bytes, kMode);
        ZNDVR_InfoMine_MTB mtb;
        EXPECT_EQ(mtb.Open_MoravinDatabase(&ss), ZNDVR_InfoMine_MTB::kBadTable) << c.what;
        EXPECT_EQ(mtb.documentCount(), 0) << c.what;
    }
}

TEST(MtbCorruption, BadDocumentIsRefusedAndOthersStillLoad) {
    const std::string& full = validTable();
    const int32_t index = headerOf(full).indexOffset;
    const TabDocs e0 = entryOf(full, 0);
    const size_t block0 = static_cast<size_t>(e0.blockOffset);
    // A block holds pages of 32 bytes, then lines of 32, then words of 20. Document 0 has two
    // pages, so its lines start at block0 + 64.
    const size_t words0 = block0 + 32 * size_t(e0.pages) + 32 * size_t(e0.lines);
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
        int size;
    } cases[] = {
        {"word count beyond the largest", size_t(index) + 16, 1000, 4},
        {"negative page count", size_t(index) + 8, -1, 4},
        {"text longer than the largest", size_t(index) + 20, 100000, 4},
        {"block outside the stream", size_t(index) + 24, 0x7FFF0000, 4},
        {"block inside the header", size_t(index) + 24, 8, 4},
        {"page's first word beyond the words", block0 + 24, 50, 4},
        {"page's first line negative", block0 + 28, -3, 4},
        {"page word count too large", block0 + 2, 40, 2},
        {"line's first word beyond", block0 + 64 + 16, 7, 4},
        {"word's line beyond the lines", words0 + 0, 9, 2},
        {"word's page beyond the pages", words0 + 2, 2, 2},
        {"word text offset negative", words0 + 12, -4, 4},
        {"word text offset beyond the text", words0 + 12, 5000, 4},
    };
    for (const Case& c : cases) {
        std::string bytes = full;
        if (c.size == 2)
            patch(bytes, c.offset, static_cast<uint16_t>(c.value));
        else
            patch(bytes, c.offset, c.value);
        std::stringstream ss(bytes, kMode);
        ZNDVR_InfoMine_MTB mtb;
        mtb.setWordMerging(false);
        mtb.setDateMerging(false);
        // Open still succeeds with three documents, because this damage is found only when the
        // document is loaded. Document 2 is loaded first so that the refusal of document 0 has a
        // current document it could harm.
        ASSERT_EQ(mtb.Open_MoravinDatabase(&ss), 3) << c.what;
        ASSERT_NE(mtb.Load_Document(2), nullptr) << c.what;
        EXPECT_EQ(mtb.Load_Document(0), nullptr) << c.what;
        // Either nothing is current or the document before, untouched.
        if (mtb.currentDocument() != -1) {
            EXPECT_EQ(mtb.currentDocument(), 2) << c.what;
            EXPECT_EQ(mtbtest::wordText(mtb, 0), "end") << c.what;
        }
        ASSERT_NE(mtb.Load_Document(1), nullptr) << c.what;
        EXPECT_TRUE(mtbtest::loadedDocumentIsValid(mtb)) << c.what;
    }
}

TEST(MtbCorruption, FieldOffsetsMustLieInTheText) {
    const std::string& full = validTable();
    const TabDocs e0 = entryOf(full, 0);
    // Fields follow the words and take 32 bytes each, so fields0 + 12 is an offset in the first
    // field and fields0 + 32 + 16 one in the second.
    const size_t fields0 = static_cast<size_t>(e0.blockOffset) + 32 * size_t(e0.pages) +
                           32 * size_t(e0.lines) + 20 * size_t(e0.words);
    for (int32_t bad : {-2, e0.textLength + 1, 0x7FFFFFFF}) {
        for (size_t at : {fields0 + 12, fields0 + 32 + 16}) {
            std::string bytes = full;
            patch(bytes, at, bad);
            std::stringstream ss(bytes, kMode);
            ZNDVR_InfoMine_MTB mtb;
            ASSERT_EQ(mtb.Open_MoravinDatabase(&ss), 3);
            EXPECT_EQ(mtb.Load_Document(0), nullptr) << bad;
        }
    }
}

TEST(MtbCorruption, NamesAreBoundedByTheNameArea) {
    std::string bytes = validTable();
    const TabGlobal h = headerOf(bytes);
    // The last name loses its terminator; name offsets point outside.
    bytes.back() = 'X';
    patch(bytes, size_t(h.indexOffset) + 36, int32_t{-5});
    // An offset equal to namesLength is the first one outside the area and, like the negative one,
    // yields an empty name. The name area ends the file, so the byte overwritten above was the
    // terminator of "third", and the reader has to end that name itself.
    patch(bytes, size_t(h.indexOffset) + 40 + 36, h.namesLength);
    std::stringstream ss(bytes, kMode);
    ZNDVR_InfoMine_MTB mtb;
    ASSERT_EQ(mtb.Open_MoravinDatabase(&ss), 3);
    EXPECT_STREQ(mtb.documentName(0), "");
    EXPECT_STREQ(mtb.documentName(1), "");
    EXPECT_STREQ(mtb.documentName(2), "thirdX");
    EXPECT_STREQ(mtb.nameArea(), "first");
}

TEST(MtbCorruption, ScrambledTextIsDescrambled) {
    // A table that says its text is scrambled: the key stream is applied to
    // the text as read; applying it to a scrambled copy gives back the text.
    std::string bytes = validTable();
    const TabDocs e = entryOf(bytes, 2);
    // Document 2 has one page, one line, one word and no fields, so its text starts 84 bytes into
    // the block.
    const size_t text = static_cast<size_t>(e.blockOffset) + 32 + 32 + 20;
    // The key starts at 0x5A for this text and grows by 0x3B a byte, wrapping at 256: 0x5A, 0x95,
    // 0xD0, 0x0B. XOR undoes itself, so "e" (0x65) is stored as 0x3F and the same key turns it
    // back into 0x65.
    uint8_t key = 0x5A;
    for (int32_t i = 0; i < e.textLength; ++i) {
        bytes[text + size_t(i)] = static_cast<char>(static_cast<uint8_t>(bytes[text + size_t(i)]) ^ key);
        key = static_cast<uint8_t>(key + 0x3B);
    }
    bytes[71] = 1;
    std::stringstream ss(bytes, kMode);
    ZNDVR_InfoMine_MTB mtb;
    ASSERT_EQ(mtb.Open_MoravinDatabase(&ss), 3);
    ASSERT_NE(mtb.Load_Document(2), nullptr);
    EXPECT_EQ(mtbtest::wordText(mtb, 0), "end");
}
