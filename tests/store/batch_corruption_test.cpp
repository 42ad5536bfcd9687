// A whole batch, document table and page-image store, damaged the ways a
// disk or a transfer damages files: cut short anywhere, or one byte changed
// in its headers, indexes and page heads (and in a sample of its record and
// page bodies). Whatever the damage, opening it through BatchStreamSet and
// reading every document back must either fail or hand out documents that
// only point inside themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/mtb_test_util.h"
#include "store/zbm_test_helpers.h"
#include "store/zndvr_infomine.h"
#include "zandavor/batchset.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/image.h"

using mtbtest::Field;
using mtbtest::Page;
using mtbtest::Word;
using QkZandavor::BatchStreamSet;
using QkZandavor::Bitmap;

namespace {

// ---- the batch ---------------------------------------------------------------------

struct Batch {
    std::string mtb;
    std::string zbm;
};

struct SourceDocument {
    DocumentAdapter doc;
    std::vector<Bitmap> pages;
};

Page pageOf(const Bitmap& b) {
    return Page{0, 0, static_cast<int16_t>(b.get_width() - 1),
                static_cast<int16_t>(b.get_height() - 1), 0.0f, 255};
}

// Three documents: two pages with a split amount and a month-name date (so
// that both merges have work) and all three fields; one page with the two
// required ones; one page without fields.
std::vector<SourceDocument> sourceDocuments() {
    std::vector<SourceDocument> docs(3);
    docs[0].pages = {zbm_test::makePage(48, 32, 1), zbm_test::makePage(40, 24, 2)};
    docs[0].doc = mtbtest::makeDocument(
        {pageOf(docs[0].pages[0]), pageOf(docs[0].pages[1])},
        {Word{0, 2, 2, 20, 8, "Invoice", 7}, Word{0, 24, 2, 40, 8, "4711", 7},
         Word{0, 2, 12, 6, 18, "12"}, Word{0, 8, 12, 24, 18, "March"}, Word{0, 26, 12, 40, 18, "2019"},
         Word{1, 2, 2, 14, 8, "Total"}, Word{1, 20, 2, 22, 8, "1"}, Word{1, 23, 2, 30, 8, "234"},
         Word{1, 31, 2, 38, 8, ",56"}},
        {Field{"Vendor", "17", 0, 24, 2, 40, 8, 1}, Field{"Total", "1234,56", 1, 20, 2, 38, 8, 2},
         Field{"Date", "12 March 2019", 0, 2, 12, 40, 18, 3}},
        "scans/first.tif");
    docs[1].pages = {zbm_test::makePage(32, 16, 3)};
    docs[1].doc = mtbtest::makeDocument(
        {pageOf(docs[1].pages[0])}, {Word{0, 2, 2, 14, 8, "Sum"}, Word{0, 16, 2, 28, 8, "9.99"}},
        {Field{"Vendor", "4", 0, 2, 2, 14, 8, 1}, Field{"Total", "9.99", 0, 16, 2, 28, 8, 2}},
        "second");
    docs[2].pages = {zbm_test::makePage(24, 12, 4)};
    docs[2].doc = mtbtest::makeDocument({pageOf(docs[2].pages[0])},
                                        {Word{0, 1, 1, 20, 10, "letter"}});
    return docs;
}

QkZandavor::FieldDeclaration declaration() {
    QkZandavor::FieldDeclaration d;
    d.declare_field(1, "Vendor", "int", "", "COMPANY", true);
    d.declare_field(2, "Total", "amount", "", "", true);
    d.declare_field(3, "Date", "date", "", "", false);
    return d;
}

const Batch& validBatch() {
    static const Batch batch = [] {
        zbm_test::MemStore mtb, zbm;
        BatchStreamSet set;
        EXPECT_TRUE(set.DeclareFields(declaration()));
        EXPECT_TRUE(set.Create(&mtb.stream, &zbm.stream));
        std::vector<SourceDocument> docs = sourceDocuments();
        for (SourceDocument& d : docs) EXPECT_TRUE(set.AddDocument(&d.doc, d.pages, nullptr));
        EXPECT_TRUE(set.Close());
        return Batch{mtb.bytes(), zbm.bytes()};
    }();
    return batch;
}

const Batch& swappedBatch() {
    static const Batch batch{mtbtest::toOtherByteOrder(validBatch().mtb),
                             zbm_test::otherByteOrder(validBatch().zbm)};
    return batch;
}

// ---- reading it back ------------------------------------------------------------------

bool inText(int32_t offset, const std::string& text) {
    return offset >= 0 && static_cast<size_t>(offset) <= text.size();
}

// What a client indexes with: page, line and word numbers among the
// adapter's own, every text offset inside its text, every page image whole.
testing::AssertionResult selfConsistent(const DocumentAdapter& doc, const std::vector<Bitmap>& pages) {
    const std::string& text = doc.GetDocumentText();
    const int64_t pageCount = static_cast<int64_t>(doc.GetDocumentPages().size());
    const int64_t wordCount = static_cast<int64_t>(doc.GetDocumentWords().size());
    const int64_t lineCount = static_cast<int64_t>(doc.GetDocumentLines().size());
    for (const PageInfo& page : doc.GetDocumentPages())
        if (page.GetWordOffset() < 0 || page.GetWordOffset() > wordCount)
            return testing::AssertionFailure() << "page word offset " << page.GetWordOffset();
    for (const WordInfo& word : doc.GetDocumentWords()) {
        if (word.GetPageNumber() < 0 || word.GetPageNumber() >= pageCount)
            return testing::AssertionFailure() << "word on page " << word.GetPageNumber();
        if (word.GetLineNumber() < 0 || word.GetLineNumber() >= lineCount)
            return testing::AssertionFailure() << "word in line " << word.GetLineNumber();
        if (!inText(word.GetTextOffset(), text))
            return testing::AssertionFailure() << "word text at " << word.GetTextOffset()
                                               << " of " << text.size();
    }
    for (const LineInfo& line : doc.GetDocumentLines()) {
        if (line.GetPageNumber() < -1 || line.GetPageNumber() >= pageCount)
            return testing::AssertionFailure() << "line on page " << line.GetPageNumber();
        for (const int32_t id : line.GetWordIds())
            if (id < 0 || id >= wordCount) return testing::AssertionFailure() << "line word " << id;
    }
    for (const FieldInfo& field : doc.GetDocumentFields())
        if (!inText(field.GetFieldOffset(), text) || !inText(field.GetTextOffset(), text))
            return testing::AssertionFailure() << "field text outside the text";
    if (static_cast<int64_t>(pages.size()) > pageCount)
        return testing::AssertionFailure() << pages.size() << " images for " << pageCount << " pages";
    for (const Bitmap& page : pages) {
        const uint64_t width = page.get_width(), height = page.get_height();
        if (width == 0 || height == 0 || page.get_data_size() != height * ((width + 7) / 8))
            return testing::AssertionFailure() << "page image " << width << "x" << height << " of "
                                               << page.get_data_size() << " bytes";
    }
    return testing::AssertionSuccess();
}

struct Readback {
    bool opened = false;
    // Per pass (merges off, on) and document: the adapter, null where the
    // document could not be read.
    std::vector<std::unique_ptr<DocumentAdapter>> documents[2];
    std::vector<std::vector<Bitmap>> pages[2];
};

// Opens the batch on memory streams and reads every document, with the
// merges as a batch has them and then with them on; every adapter handed
// out is checked as it comes.
Readback readBack(const std::string& mtbBytes, const std::string& zbmBytes) {
    Readback r;
    zbm_test::MemStore mtb(mtbBytes), zbm(zbmBytes);
    BatchStreamSet set;
    r.opened = set.Open(&mtb.stream, &zbm.stream, false);
    if (!r.opened) return r;
    const uint32_t count = set.GetTermDocumentNumber();
    EXPECT_GT(count, 0u);
    for (int pass = 0; pass < 2; ++pass) {
        set.GetInfoMine()->mtb().setMergeOption(static_cast<uint8_t>(pass));
        for (uint32_t n = 0; n < count; ++n) {
            std::vector<Bitmap> pages;
            std::unique_ptr<DocumentAdapter> doc = set.GetDocumentAdapter(n, pages);
            if (doc != nullptr)
                EXPECT_TRUE(selfConsistent(*doc, pages)) << "document " << n << " pass " << pass;
            else
                EXPECT_TRUE(pages.empty()) << "document " << n;
            r.documents[pass].push_back(std::move(doc));
            r.pages[pass].push_back(std::move(pages));
        }
        std::vector<Bitmap> none;
        EXPECT_EQ(set.GetDocumentAdapter(count, none), nullptr);
    }
    // Nothing was added: closing writes nothing.
    EXPECT_TRUE(set.Close());
    EXPECT_EQ(mtb.bytes(), mtbBytes);
    EXPECT_EQ(zbm.bytes(), zbmBytes);
    return r;
}

std::string wordText(const DocumentAdapter& doc, const WordInfo& word) {
    return doc.GetDocumentText().c_str() + word.GetTextOffset();
}

std::vector<std::string> wordTexts(const DocumentAdapter& doc) {
    std::vector<std::string> texts;
    for (const WordInfo& w : doc.GetDocumentWords()) texts.push_back(wordText(doc, w));
    return texts;
}

// The batch read back exactly as stored: every page image, and the words
// in stored order (unmerged) or with the split amount and the date joined.
void expectAsStored(const Readback& r) {
    ASSERT_TRUE(r.opened);
    const std::vector<SourceDocument> sources = sourceDocuments();
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(r.documents[pass].size(), sources.size());
        for (size_t n = 0; n < sources.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "document " << n << " pass " << pass);
            ASSERT_NE(r.documents[pass][n], nullptr);
            const std::vector<Bitmap>& pages = r.pages[pass][n];
            ASSERT_EQ(pages.size(), sources[n].pages.size());
            for (size_t p = 0; p < pages.size(); ++p)
                EXPECT_TRUE(zbm_test::samePage(pages[p], sources[n].pages[p])) << "page " << p;
        }
    }
    const std::vector<std::string> unmerged = wordTexts(*r.documents[0][0]);
    EXPECT_EQ(unmerged.size(), 9u);
    const std::vector<std::string> merged = wordTexts(*r.documents[1][0]);
    EXPECT_LT(merged.size(), unmerged.size());
    EXPECT_NE(std::find(merged.begin(), merged.end(), "12 March 2019"), merged.end());
    EXPECT_EQ(wordTexts(*r.documents[0][2]), std::vector<std::string>{"letter"});
}

// ---- where the structure lies -------------------------------------------------------

struct Range {
    size_t begin;
    size_t end;
};

// Header, index and name area of the table; the records of every block
// (pages, lines, words, fields) and their texts.
struct TableLayout {
    std::vector<Range> structure;
    std::vector<Range> records;
    std::vector<Range> texts;
};

TableLayout tableLayout(const std::string& mtb) {
    TableLayout l;
    TabGlobal h;
    std::memcpy(&h, mtb.data(), sizeof h);
    const size_t index = static_cast<size_t>(h.indexOffset);
    l.structure.push_back({0, sizeof(TabGlobal)});
    l.structure.push_back({index, mtb.size()});
    for (int32_t i = 0; i < h.docCount; ++i) {
        TabDocs e;
        std::memcpy(&e, mtb.data() + index + sizeof(TabDocs) * static_cast<size_t>(i), sizeof e);
        size_t records = sizeof(TabPage) * static_cast<size_t>(e.pages) +
                         sizeof(TabLine) * static_cast<size_t>(e.lines) +
                         sizeof(TabWord) * static_cast<size_t>(e.words);
        if (e.fields > 0)
            records += sizeof(TabField) * e.fields +
                       sizeof(TabField_PageInfo) * static_cast<size_t>(e.pages);
        const size_t block = static_cast<size_t>(e.blockOffset);
        l.records.push_back({block, block + records});
        l.texts.push_back({block + records, block + records + static_cast<size_t>(e.textLength)});
    }
    return l;
}

// Header, seek table and trailer of the page store, every page's head, and
// the pages' data.
struct StoreLayout {
    std::vector<Range> structure;
    std::vector<Range> data;
    size_t tableEnd = 0;
};

StoreLayout storeLayout(const std::string& zbm) {
    StoreLayout l;
    const uint32_t pages = zbm_test::get32(zbm, 8);
    const size_t table = zbm_test::get32(zbm, 20);
    l.structure.push_back({0, 32});
    l.tableEnd = table + 4 * (static_cast<size_t>(pages) + 1);
    l.structure.push_back({table, zbm.size()});
    for (uint32_t i = 0; i < pages; ++i) {
        const size_t at = zbm_test::get32(zbm, table + 4 * i) & ~zbm_test::kMark;
        const size_t next = zbm_test::get32(zbm, table + 4 * (i + 1)) & ~zbm_test::kMark;
        l.structure.push_back({at, at + 8});
        l.data.push_back({at + 8, next});
    }
    return l;
}

// The changes tried at every byte: both extremes, the sign bit, one up.
std::vector<uint8_t> changesOf(uint8_t original) {
    std::vector<uint8_t> values;
    for (const uint8_t v : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80},
                            static_cast<uint8_t>(original + 1)})
        if (v != original && std::find(values.begin(), values.end(), v) == values.end())
            values.push_back(v);
    return values;
}

enum class Part { kTable, kStore };

// Changes every `step`-th byte of the ranges of one file of the batch, reads
// each result back and returns how many of them still opened.
int changeBytes(const Batch& batch, Part part, const std::vector<Range>& ranges, size_t step) {
    int opened = 0;
    const std::string& original = part == Part::kTable ? batch.mtb : batch.zbm;
    for (const Range& range : ranges) {
        for (size_t at = range.begin; at < range.end; at += step) {
            for (const uint8_t v : changesOf(static_cast<uint8_t>(original[at]))) {
                std::string changed = original;
                changed[at] = static_cast<char>(v);
                SCOPED_TRACE(testing::Message() << (part == Part::kTable ? "table" : "page store")
                                                << " byte " << at << " := " << int{v});
                const Readback r = part == Part::kTable ? readBack(changed, batch.zbm)
                                                        : readBack(batch.mtb, changed);
                if (r.opened) ++opened;
                if (testing::Test::HasFailure()) return opened;
            }
        }
    }
    return opened;
}

class BatchCorruptionTest : public testing::TestWithParam<bool> {
protected:
    const Batch& batch() const { return GetParam() ? swappedBatch() : validBatch(); }
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, BatchCorruptionTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Swapped" : "Native");
                         });

}  // namespace

TEST_P(BatchCorruptionTest, IntactBatchReadsBackAsStored) {
    expectAsStored(readBack(batch().mtb, batch().zbm));
}

// The table names its full length in its header, so no part of it opens.
TEST_P(BatchCorruptionTest, EveryPrefixOfTheTableFails) {
    const Batch& b = batch();
    for (size_t length = 0; length < b.mtb.size(); ++length) {
        const Readback r = readBack(b.mtb.substr(0, length), b.zbm);
        EXPECT_FALSE(r.opened) << "table cut to " << length << " bytes";
        if (HasFailure()) return;
    }
}

// The page store's seek table lies at its end; cut before the table's end
// it fails, cut in the trailer behind it every page still reads back.
TEST_P(BatchCorruptionTest, EveryPrefixOfThePageStoreFailsOrReadsBackAsStored) {
    const Batch& b = batch();
    const size_t tableEnd = storeLayout(validBatch().zbm).tableEnd;
    for (size_t length = 0; length < b.zbm.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "page store cut to " << length << " bytes");
        const Readback r = readBack(b.mtb, b.zbm.substr(0, length));
        if (length < tableEnd)
            EXPECT_FALSE(r.opened);
        else
            expectAsStored(r);
        if (HasFailure()) return;
    }
}

TEST_P(BatchCorruptionTest, ChangedTableHeaderIndexAndNamesGiveFailureOrConsistentDocuments) {
    const TableLayout layout = tableLayout(validBatch().mtb);
    EXPECT_GT(changeBytes(batch(), Part::kTable, layout.structure, 1), 0);
}

TEST_P(BatchCorruptionTest, ChangedTableRecordsGiveFailureOrConsistentDocuments) {
    const TableLayout layout = tableLayout(validBatch().mtb);
    EXPECT_GT(changeBytes(batch(), Part::kTable, layout.records, 1), 0);
    // Texts are bytes to the reader: a sample does.
    EXPECT_GT(changeBytes(batch(), Part::kTable, layout.texts, 7), 0);
}

TEST_P(BatchCorruptionTest, ChangedPageStoreHeadsAndTablesGiveFailureOrConsistentPages) {
    const StoreLayout layout = storeLayout(validBatch().zbm);
    EXPECT_GT(changeBytes(batch(), Part::kStore, layout.structure, 1), 0);
}

TEST_P(BatchCorruptionTest, ChangedPageDataGiveFailureOrConsistentPages) {
    const StoreLayout layout = storeLayout(validBatch().zbm);
    EXPECT_GT(changeBytes(batch(), Part::kStore, layout.data, 5), 0);
}

// A table whose first field text starts before the end of its word texts:
// the adapter keeps the whole text, so every word still finds its own.
TEST(BatchCorruption, FieldTextsInsideTheWordTextsKeepTheWholeText) {
    std::string mtb = validBatch().mtb;
    const TabDocs e = [&] {
        TabGlobal h;
        std::memcpy(&h, mtb.data(), sizeof h);
        TabDocs first;
        std::memcpy(&first, mtb.data() + h.indexOffset, sizeof first);
        return first;
    }();
    ASSERT_GT(e.fields, 0);
    const size_t fieldAt = static_cast<size_t>(e.blockOffset) +
                           sizeof(TabPage) * static_cast<size_t>(e.pages) +
                           sizeof(TabLine) * static_cast<size_t>(e.lines) +
                           sizeof(TabWord) * static_cast<size_t>(e.words);
    // Field 0's name now starts at the text's first byte.
    const int32_t nameOffset = 0;
    std::memcpy(&mtb[fieldAt + offsetof(TabField, nameOffset)], &nameOffset, sizeof nameOffset);

    const Readback r = readBack(mtb, validBatch().zbm);
    ASSERT_TRUE(r.opened);
    ASSERT_NE(r.documents[0][0], nullptr);
    const std::vector<std::string> texts = wordTexts(*r.documents[0][0]);
    EXPECT_EQ(texts, (std::vector<std::string>{"Invoice", "4711", "12", "March", "2019", "Total",
                                               "1", "234", ",56"}));
}

// From valid batches whose field texts do not all lie behind the word
// texts (the text may hold its strings in any order): the table rewrites the
// word texts in line order, yet every word and every field name and value
// reads back as the client gave it.
struct FieldTextCase {
    const char* label;
    std::string text;
    std::vector<std::pair<int32_t, int32_t>> fields;  // name and value offsets
    std::vector<std::pair<int32_t, int16_t>> words;   // text offset and left edge
    std::vector<std::string> storedWords;             // in line order
};

std::vector<FieldTextCase> fieldTextCases() {
    return {
        {"fields first", std::string("Vendor\0" "17\0" "Total\0" "1.5\0" "alpha\0" "beta\0", 31),
         {{0, 7}, {10, 16}}, {{20, 2}, {26, 18}}, {"alpha", "beta"}},
        {"fields first, two words", std::string("Vendor\0" "17\0" "alpha\0" "beta\0", 21),
         {{0, 7}}, {{10, 2}, {16, 18}}, {"alpha", "beta"}},
        // The value is the string of the word "12.50", which the line order
        // puts behind "Total".
        {"value shares a word's string",
         std::string("Total\0" "12.50\0" "Vendor\0" "17\0" "Total\0", 28),
         {{12, 19}, {22, 6}}, {{0, 20}, {6, 2}}, {"12.50", "Total"}},
        // Name and value both before the words, the name shared by two fields.
        {"fields before and behind",
         std::string("Total\0" "9\0" "one\0" "two\0" "Vendor\0" "4\0", 24),
         {{15, 22}, {0, 6}}, {{8, 18}, {12, 2}}, {"two", "one"}},
    };
}

DocumentAdapter fieldTextDocument(const FieldTextCase& c) {
    DocumentAdapter doc;
    doc.SetDocumentText(c.text);
    std::vector<FieldInfo> fields(c.fields.size());
    for (size_t k = 0; k < fields.size(); ++k) {
        fields[k].SetFieldId(static_cast<int32_t>(k) + 1);
        fields[k].SetFieldOffset(c.fields[k].first);
        fields[k].SetTextOffset(c.fields[k].second);
    }
    doc.SetDocumentFields(fields);
    std::vector<WordInfo> words(c.words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        words[i].SetPageNumber(0);
        words[i].SetTextOffset(c.words[i].first);
        const int16_t left = c.words[i].second;
        words[i].SetBoundingBox(BoundingBox(left, 2, static_cast<int16_t>(left + 10), 8));
    }
    doc.SetDocumentWords(words);
    doc.SetDocumentPages({PageInfo()});
    doc.GetDocumentPages()[0].SetBoundingBox(BoundingBox(0, 0, 31, 15));
    doc.GetDocumentPages()[0].SetRotationOrigin(255);
    return doc;
}

TEST(BatchCorruption, FieldTextsOutsideTheirPlaceReadBackAsGiven) {
    for (const FieldTextCase& c : fieldTextCases()) {
        SCOPED_TRACE(c.label);
        DocumentAdapter doc = fieldTextDocument(c);
        std::vector<Bitmap> pages = {zbm_test::makePage(32, 16, 5)};
        zbm_test::MemStore mtb, zbm;
        {
            BatchStreamSet set;
            ASSERT_TRUE(set.DeclareFields(declaration()));
            ASSERT_TRUE(set.Create(&mtb.stream, &zbm.stream));
            ASSERT_TRUE(set.AddDocument(&doc, pages, nullptr));
            ASSERT_TRUE(set.Close());
        }
        const Readback r = readBack(mtb.bytes(), zbm.bytes());
        ASSERT_TRUE(r.opened);
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_NE(r.documents[pass][0], nullptr);
            EXPECT_EQ(wordTexts(*r.documents[pass][0]), c.storedWords);
        }

        zbm_test::MemStore mtbIn(mtb.bytes()), zbmIn(zbm.bytes());
        BatchStreamSet set;
        ASSERT_TRUE(set.Open(&mtbIn.stream, &zbmIn.stream, false));
        ZNDVR_InfoMine_MTB& table = set.GetInfoMine()->mtb();
        for (uint8_t merges = 0; merges < 2; ++merges) {
            table.setMergeOption(merges);
            const TabDocs* e = table.Load_Document(0);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(e->fields, c.fields.size());
            for (size_t k = 0; k < c.fields.size(); ++k) {
                const TabField& f = table.fields()[k];
                ASSERT_TRUE(f.nameOffset >= 0 && f.nameOffset < e->textLength) << k;
                ASSERT_TRUE(f.valueOffset >= 0 && f.valueOffset < e->textLength) << k;
                EXPECT_STREQ(table.text() + f.nameOffset, c.text.c_str() + c.fields[k].first)
                    << "name of field " << k;
                EXPECT_STREQ(table.text() + f.valueOffset, c.text.c_str() + c.fields[k].second)
                    << "value of field " << k;
            }
        }
        EXPECT_TRUE(set.Close());
    }
}
