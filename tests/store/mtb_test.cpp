/*
 * Exercises ZNDVR_InfoMine_MTB, a table of converted documents kept in one stream, by writing
 * tables, reading them back and comparing snapshots, header fields and raw bytes. Writing runs
 * from an open call through Workdoc2Database and then appendDocument for each document, to
 * Close_MoravinDatabase or the destructor, which puts the index, the names and a valid header in
 * place. Reading runs from Open_MoravinDatabase through Load_Document to accessors such as words()
 * and lines(). Those accessors show one set of working arrays, shared by converted and loaded
 * documents. Word and date merging are on by default and alter the loaded view, so tests that
 * compare with the stored form switch both off first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "mtb_test_util.h"
#include "store/zndvr_infomine_mtb.h"
#include "support/synthetic_invoices.h"
#include "test_support.h"
#include "zandavor/document.h"

using mtbtest::Field;
using mtbtest::Page;
using mtbtest::Snapshot;
using mtbtest::Word;

namespace {

// Tables are read and written through the same stream, hence both directions. Binary mode matters
// for real files: newline translation would shift the byte offsets that the header and the index
// hold.
constexpr auto kMode = std::ios::in | std::ios::out | std::ios::binary;

// Two pages, two labelled fields, words given out of their reading order.
DocumentAdapter invoiceDocument() {
    // Each Word is page, left, top, right, bottom, text and confidence. "4711" is listed first but
    // stands third in its line, so the order of the list and the reading order differ. Pages still
    // rise through the list, because a conversion refuses words whose pages go back.
    return mtbtest::makeDocument(
        {Page{0, 0, 2480, 3508, 0.5f, 0}, Page{0, 0, 2480, 3508, -90.0f, 255}},
        {
            Word{0, 400, 100, 480, 130, "4711", 7},
            Word{0, 100, 100, 250, 130, "Invoice", 1},
            Word{0, 270, 100, 330, 130, "No.", 2},
            Word{0, 100, 200, 200, 230, "Date:", 3},
            Word{0, 220, 200, 420, 230, "12.03.2019", 4},
            Word{1, 300, 500, 460, 530, "1,234.56", 5},
            Word{1, 100, 500, 200, 530, "Total", 6},
        },
        {Field{"InvoiceNo", "4711", 0, 400, 100, 480, 130, 1},
         Field{"Total", "1,234.56", 1, 300, 500, 460, 530, 2}},
        "invoice.tif");
}

DocumentAdapter letterDocument() {
    return mtbtest::makeDocument({Page{}}, {
                                               Word{0, 100, 300, 200, 330, "Dear"},
                                               Word{0, 220, 300, 330, 330, "Sir,"},
                                               Word{0, 350, 300, 500, 330, "hello"},
                                           });
}

DocumentAdapter reportDocument() {
    // The first page has words at two heights and the second page one word, so this gives three
    // lines on two pages.
    return mtbtest::makeDocument({Page{}, Page{}},
                                 {
                                     Word{0, 100, 100, 300, 140, "Report"},
                                     Word{0, 100, 200, 300, 240, "Summary"},
                                     Word{1, 100, 100, 300, 140, "Appendix"},
                                 },
                                 {Field{"Title", "Report", 0, 100, 100, 300, 140, 3}});
}

// Converts and appends one document; returns the stored form.
Snapshot addDocument(ZNDVR_InfoMine_MTB& mtb, DocumentAdapter doc, const char* name,
                     const std::vector<uint8_t>* types = nullptr) {
    // Starts as true so that the false expected below proves the call sets it. The number returned
    // is the index the document will take, which equals the count before the append, since
    // documentCount() rises only with appendDocument. The adapter comes by value because the
    // conversion writes the lines it builds back into it.
    bool overflow = true;
    const int32_t number = mtb.Workdoc2Database(&doc, types, overflow);
    EXPECT_EQ(number, mtb.documentCount());
    EXPECT_FALSE(overflow);
    EXPECT_EQ(mtb.appendDocument(name), 0);
    return mtbtest::snapshot(mtb);
}

// Opens `bytes` without merges and loads every document.
std::vector<Snapshot> loadAll(const std::string& bytes, int32_t expectedCount) {
    // Both switches are off because the snapshots taken when storing hold unmerged words; with
    // merging on, a split amount or date would load with fewer words and the comparison would
    // fail.
    std::stringstream ss(bytes, kMode);
    ZNDVR_InfoMine_MTB mtb;
    mtb.setWordMerging(false);
    mtb.setDateMerging(false);
    EXPECT_EQ(mtb.Open_MoravinDatabase(&ss), expectedCount);
    std::vector<Snapshot> out;
    for (int32_t i = 0; i < expectedCount; ++i) {
        EXPECT_NE(mtb.Load_Document(i), nullptr) << "document " << i;
        out.push_back(mtbtest::snapshot(mtb));
    }
    return out;
}

// Copies the header out of the raw bytes without using the reader, so what the writer stored can
// be examined on its own. Input shorter than a header gives all zeros, and thus version 0, the
// same version as a table that was not closed.
TabGlobal headerOf(const std::string& bytes) {
    TabGlobal h{};
    if (bytes.size() >= sizeof h) std::memcpy(&h, bytes.data(), sizeof h);
    return h;
}

}  // namespace

// ---- round trips --------------------------------------------------------------

TEST(MtbRoundTrip, TwoPagesWithFieldsLoadBackAsStored) {
    std::stringstream ss(kMode);
    ZNDVR_InfoMine_MTB mtb;
    ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
    EXPECT_EQ(mtb.currentDocument(), -1);

    DocumentAdapter doc = invoiceDocument();
    const std::string text = doc.GetDocumentText();
    const std::vector<uint8_t> types = {ZNDVR_FIELD_INTEGER, ZNDVR_FIELD_AMOUNT};
    // The opposite of the expected result, so a call that left the flag alone would be noticed.
    bool overflow = true;
    ASSERT_EQ(mtb.Workdoc2Database(&doc, &types, overflow), 0);
    EXPECT_FALSE(overflow);
    // The converted document is already current before it is appended; the append only puts it
    // into the stream and the index.
    EXPECT_EQ(mtb.currentDocument(), 0);
    ASSERT_EQ(mtb.appendDocument("invoices/scan.001.tif"), 0);
    // Taken before the close, as the reference for what a second table object must load from the
    // bytes.
    const Snapshot stored = mtbtest::snapshot(mtb);
    ASSERT_EQ(mtb.Close_MoravinDatabase(), 0);

    // The adapter got the built lines, with its own word indices.
    const std::vector<LineInfo>& lines = doc.GetDocumentLines();
    ASSERT_EQ(lines.size(), 3u);
    // Indices refer to the adapter's own list: "Invoice" is 1, "No." is 2 and "4711" is 0. The
    // stored table numbers the same words 0, 1 and 2, because it keeps them in reading order.
    EXPECT_EQ(lines[0].GetWordIds(), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(lines[1].GetWordIds(), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(lines[2].GetWordIds(), (std::vector<int32_t>{6, 5}));
    EXPECT_EQ(lines[2].GetPageNumber(), 1);
    EXPECT_EQ(lines[0].GetWordOffset(), -1);

    const std::string bytes = ss.str();
    const TabGlobal h = headerOf(bytes);
    // Size of one document block: 32 bytes for each of 2 pages and 3 lines, 20 for each of 7
    // words, and 32 plus 16 for each of 2 fields. That is 64 + 96 + 140 + 64 + 32 = 396 bytes,
    // followed by the text.
    const int64_t block = 32 * 2 + 32 * 3 + 20 * 7 + 32 * 2 + 16 * 2 + int64_t(text.size());
    EXPECT_EQ(h.version, TAB_DATABASE_VERSION);
    EXPECT_EQ(h.docCount, 1);
    // The parts follow each other without gaps: 80 bytes of header, the block, one index entry of
    // 40 bytes, then the names. Each name counts with its terminating zero, hence the + 1 below.
    EXPECT_EQ(h.indexOffset, 80 + block);
    EXPECT_EQ(h.namesLength, int32_t(std::strlen("invoices/scan.001") + 1));
    EXPECT_EQ(bytes.size(), size_t(80 + block + 40 + h.namesLength));
    EXPECT_EQ(h.totalPages, 2);
    EXPECT_EQ(h.totalLines, 3);
    EXPECT_EQ(h.totalWords, 7);
    EXPECT_EQ(h.totalFields, 2);
    EXPECT_EQ(h.totalText, int32_t(text.size()));
    // The max values are the largest of any single document, so with one document they equal the
    // totals. They part once there are more: the next test has 13 words in total and a maximum of
    // 7.
    EXPECT_EQ(h.maxPages, 2);
    EXPECT_EQ(h.maxLines, 3);
    EXPECT_EQ(h.maxWords, 7);
    EXPECT_EQ(h.maxFields, 2);
    EXPECT_EQ(h.maxText, int32_t(text.size()));
    EXPECT_EQ(h.scrambled, 0);
    // The box spans the words of the whole table, not of one page: right 480 comes from "4711" on
    // the first page, bottom 530 from the total line on the second.
    EXPECT_EQ(h.pageLeft, 100);
    EXPECT_EQ(h.pageTop, 100);
    EXPECT_EQ(h.pageRight, 480);
    EXPECT_EQ(h.pageBottom, 530);

    std::stringstream in(bytes, kMode);
    ZNDVR_InfoMine_MTB reader;
    reader.setWordMerging(false);
    reader.setDateMerging(false);
    ASSERT_EQ(reader.Open_MoravinDatabase(&in), 1);
    // Opening must hand back the header byte for byte, without recounting or adjusting anything.
    EXPECT_EQ(std::memcmp(&reader.header(), &h, sizeof h), 0);
    ASSERT_NE(reader.Load_Document(0), nullptr);
    EXPECT_TRUE(mtbtest::sameDocument(stored, mtbtest::snapshot(reader)));
    EXPECT_STREQ(reader.documentName(0), "invoices/scan.001");
    EXPECT_EQ(reader.currentPage(), 0);

    // The stored form itself: reading order, table-wide numbers, geometry.
    const char* expected[] = {"Invoice", "No.", "4711", "Date:", "12.03.2019", "Total", "1,234.56"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(mtbtest::wordText(reader, i), expected[i]);
    // The confidence has to travel with its word: 7 belongs to "4711", which was word 0 in the
    // adapter and is word 2 here.
    EXPECT_EQ(reader.words()[2].confidence, 7);
    EXPECT_EQ(reader.words()[5].page, 1);
    EXPECT_EQ(reader.words()[5].line, 2);
    const TabPage* pages = reader.pages();
    EXPECT_EQ(pages[0].words, 5);
    EXPECT_EQ(pages[0].lines, 2);
    // A degree is stored as 180 units: 0.5 degrees gives 90. The second page has -90, which is
    // first brought to 270 and so gives 270 * 180 = 48600.
    EXPECT_EQ(pages[0].angle, 90);
    EXPECT_EQ(pages[0].origin, 0);
    EXPECT_EQ(pages[1].firstWord, 5);
    EXPECT_EQ(pages[1].firstLine, 2);
    EXPECT_EQ(pages[1].number, 1);
    EXPECT_EQ(pages[1].angle, 48600);
    EXPECT_EQ(pages[1].origin, 255);
    // The page box is drawn around its words, 100 to 460, and not taken from the page size of 2480
    // by 3508 given to the adapter.
    EXPECT_EQ(pages[1].left, 100);
    EXPECT_EQ(pages[1].right, 460);
    const TabLine& line0 = reader.lines()[0];
    EXPECT_EQ(line0.words, 3);
    EXPECT_EQ(line0.left, 100);
    EXPECT_EQ(line0.right, 480);
    EXPECT_EQ(line0.top, 100);
    EXPECT_EQ(line0.bottom, 130);
    EXPECT_EQ(reader.lines()[2].number, 2);
    EXPECT_EQ(reader.lines()[2].firstWord, 5);
    const TabField* fields = reader.fields();
    EXPECT_EQ(fields[0].type, ZNDVR_FIELD_INTEGER);
    EXPECT_EQ(fields[1].type, ZNDVR_FIELD_AMOUNT);
    EXPECT_EQ(fields[1].page, 1);
    EXPECT_EQ(fields[1].fieldId, 2);
    // Fields store width and height instead of right and bottom: 460 - 300 = 160 and 530 - 500 =
    // 30.
    EXPECT_EQ(fields[1].width, 160);
    EXPECT_EQ(fields[1].height, 30);
    // Names and values of fields lie in the document's text area as zero-terminated strings, so an
    // offset added to text() can be used as a C string.
    EXPECT_STREQ(reader.text() + fields[0].nameOffset, "InvoiceNo");
    EXPECT_STREQ(reader.text() + fields[1].valueOffset, "1,234.56");
    EXPECT_EQ(reader.Close_MoravinDatabase(), 0);
    EXPECT_EQ(in.str(), bytes);  // reading writes nothing
}

// Page and line numbers run on through the whole table, while array positions start again with
// each document. The three documents have 2, 1 and 2 pages and 3, 1 and 3 lines.
TEST(MtbRoundTrip, SeveralDocumentsKeepTableWideNumbers) {
    std::stringstream ss(kMode);
    std::vector<Snapshot> stored;
    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        stored.push_back(addDocument(mtb, invoiceDocument(), "a.tif"));
        stored.push_back(addDocument(mtb, letterDocument(), nullptr));
        stored.push_back(addDocument(mtb, reportDocument(), "dir.v2/report"));
        // Closed by the destructor.
    }
    // Read only after the scope above has ended, since the index and the valid header reach the
    // stream when the table is closed.
    const std::string bytes = ss.str();
    const TabGlobal h = headerOf(bytes);
    EXPECT_EQ(h.docCount, 3);
    EXPECT_EQ(h.totalPages, 5);
    EXPECT_EQ(h.totalLines, 3 + 1 + 3);
    EXPECT_EQ(h.totalWords, 7 + 3 + 3);
    EXPECT_EQ(h.totalFields, 3);
    EXPECT_EQ(h.maxWords, 7);

    std::stringstream in(bytes, kMode);
    ZNDVR_InfoMine_MTB reader;
    reader.setWordMerging(false);
    reader.setDateMerging(false);
    ASSERT_EQ(reader.Open_MoravinDatabase(&in), 3);
    const TabDocs* e = reader.entries();
    // These entries carry the running sums that make the numbers table-wide: the second document
    // has 2 pages and 3 lines before it, the third has 2 + 1 = 3 pages and 3 + 1 = 4 lines.
    EXPECT_EQ(e[1].pagesBefore, 2);
    EXPECT_EQ(e[1].linesBefore, 3);
    EXPECT_EQ(e[2].pagesBefore, 3);
    EXPECT_EQ(e[2].linesBefore, 4);
    EXPECT_EQ(e[1].fields, 0);
    EXPECT_EQ(e[1].blockOffset, e[0].blockOffset + 32 * 2 + 32 * 3 + 20 * 7 + 32 * 2 + 16 * 2 +
                                    e[0].textLength);
    // No field records in a block without fields.
    EXPECT_EQ(e[2].blockOffset, e[1].blockOffset + 32 + 32 + 20 * 3 + e[1].textLength);
    EXPECT_STREQ(reader.documentName(0), "a");
    EXPECT_STREQ(reader.documentName(1), "");
    EXPECT_STREQ(reader.documentName(2), "dir.v2/report");
    // An index past the last document gives an empty string, not null, so callers can't tell it
    // from a document stored without a name, such as document 1.
    EXPECT_STREQ(reader.documentName(3), "");

    // Out of order on purpose: a load has to find its block through the index and may not rely on
    // the document read before it.
    for (int32_t i : {2, 0, 1}) {
        ASSERT_NE(reader.Load_Document(i), nullptr);
        EXPECT_TRUE(mtbtest::sameDocument(stored[static_cast<size_t>(i)], mtbtest::snapshot(reader)))
            << "document " << i;
    }
    ASSERT_NE(reader.Load_Document(2), nullptr);
    // The second page of the third document has 3 pages of other documents before it, so its
    // number is 3 + 1 = 4. The third line likewise gets 4 + 2 = 6.
    EXPECT_EQ(reader.pages()[1].number, 4);
    EXPECT_EQ(reader.lines()[2].number, 6);
}

TEST(MtbRoundTrip, FileStreamInTestDirectory) {
    const std::string path = test_support::tempPath("mtb_roundtrip") + ".mtb";
    Snapshot stored;
    {
        // trunc is needed because opening with in and out alone fails when the file doesn't exist
        // yet. The table is declared after the stream and so destroyed before it, which matters
        // because its destructor may still write.
        std::fstream file(path, kMode | std::ios::trunc);
        ASSERT_TRUE(file.is_open());
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&file), 0);
        stored = addDocument(mtb, invoiceDocument(), "x/doc17");
        ASSERT_EQ(mtb.Close_MoravinDatabase(), 0);
    }
    // Opened for input only: reading and closing a table must succeed on a stream that can't be
    // written.
    std::fstream file(path, std::ios::in | std::ios::binary);
    ZNDVR_InfoMine_MTB reader;
    reader.setWordMerging(false);
    reader.setDateMerging(false);
    ASSERT_EQ(reader.Open_MoravinDatabase(&file), 1);
    ASSERT_NE(reader.Load_Document(0), nullptr);
    EXPECT_TRUE(mtbtest::sameDocument(stored, mtbtest::snapshot(reader)));
    EXPECT_STREQ(reader.documentName(0), "x/doc17");
    EXPECT_EQ(reader.Close_MoravinDatabase(), 0);
    std::remove(path.c_str());
}

TEST(MtbRoundTrip, EmptyTableOpensWithNoDocuments) {
    std::stringstream ss(kMode);
    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        EXPECT_EQ(mtb.Close_MoravinDatabase(), 0);
    }
    const std::string bytes = ss.str();
    // Without documents there is neither index nor name area, just the 80 bytes of header, and
    // indexOffset points right behind it.
    ASSERT_EQ(bytes.size(), 80u);
    const TabGlobal h = headerOf(bytes);
    EXPECT_EQ(h.version, TAB_DATABASE_VERSION);
    EXPECT_EQ(h.docCount, 0);
    EXPECT_EQ(h.indexOffset, 80);
    EXPECT_EQ(h.namesLength, 0);
    // Starting values for a minimum and a maximum: left and top begin at the largest 16-bit number
    // and right at 0, so the first word stored replaces them. A left greater than right therefore
    // means that no word has been counted.
    EXPECT_EQ(h.pageLeft, 0xFFFF);
    EXPECT_EQ(h.pageTop, 0xFFFF);
    EXPECT_EQ(h.pageRight, 0);

    std::stringstream in(bytes, kMode);
    ZNDVR_InfoMine_MTB reader;
    // 0 is the number of documents and means success; failures are negative. isOpen() on the next
    // line tells the two apart for callers that only look for a positive count.
    EXPECT_EQ(reader.Open_MoravinDatabase(&in), 0);
    EXPECT_TRUE(reader.isOpen());
    EXPECT_EQ(reader.Load_Document(0), nullptr);
    EXPECT_STREQ(reader.nameArea(), "");
}

// Opening a new table writes a placeholder header with version 0, and the real version follows at
// the close. A table whose writer stopped halfway is thus recognised by its header alone and
// refused as a whole.
TEST(MtbRoundTrip, NeverClosedTableIsRejected) {
    std::stringstream ss(kMode);
    ZNDVR_InfoMine_MTB mtb;
    ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
    addDocument(mtb, letterDocument(), "a");
    const std::string bytes = ss.str();  // the writer is still open
    EXPECT_EQ(headerOf(bytes).version, 0u);

    std::stringstream in(bytes, kMode);
    ZNDVR_InfoMine_MTB reader;
    EXPECT_EQ(reader.Open_MoravinDatabase(&in), -2);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.Load_Document(0), nullptr);
}

// A table of another program logs its magic as the file holds it, the value
// a reader finds there, not its byte reversal.
TEST(MtbRoundTrip, ForeignMagicIsLoggedAsStored) {
    std::stringstream ss(kMode);
    ZNDVR_InfoMine_MTB mtb;
    ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
    addDocument(mtb, letterDocument(), "a");
    ASSERT_EQ(mtb.Close_MoravinDatabase(), 0);
    std::string bytes = ss.str();
    // The version is the first field of the header, so overwriting the first four bytes is enough.
    // The log must show 12345678; a reader that swapped the bytes before reporting would print
    // 78563412. The result is -2, as for a table that was not closed.
    const uint32_t foreign = 0x12345678u;
    std::memcpy(bytes.data(), &foreign, sizeof foreign);

    std::stringstream in(bytes, kMode);
    ZNDVR_InfoMine_MTB reader;
    test_support::LogCapture log;
    EXPECT_EQ(reader.Open_MoravinDatabase(&in), -2);
    EXPECT_NE(log.take().find("VERSION Conflict! m_tabGlobal->version = 12345678 "
                              "TAB_DATABASE_VERSION = d0cface1\n"),
              std::string::npos);
}

TEST(MtbRoundTrip, MissingStreamIsRefused) {
    // Calls on a table without a stream return codes and don't crash: -1 from both opens and from
    // the close, -2 from an append with no converted document, and null from a load.
    ZNDVR_InfoMine_MTB mtb;
    EXPECT_EQ(mtb.OpenNewDatabase(nullptr), -1);
    EXPECT_EQ(mtb.Open_MoravinDatabase(nullptr), -1);
    EXPECT_EQ(mtb.Close_MoravinDatabase(), -1);
    EXPECT_EQ(mtb.appendDocument("x"), -2);
    EXPECT_EQ(mtb.Load_Document(0), nullptr);
}

// ---- conversion ---------------------------------------------------------------

TEST(MtbConvert, RefusesDocumentsItCannotStore) {
    // Each case pairs a document with the exact code expected. Empty input gives -2, a structure
    // the table can't express gives kBadDocument, and text offsets that run backwards give -1, so
    // a change of the order of the tests in the conversion can show up here.
    struct Case {
        const char* what;
        DocumentAdapter doc;
        int32_t code;
    };
    std::vector<Case> cases;
    cases.push_back({"no pages", mtbtest::makeDocument({}, {Word{0, 1, 1, 9, 9, "a"}}), -2});
    cases.push_back({"no words", mtbtest::makeDocument({Page{}}, {}), -2});
    {
        DocumentAdapter d = letterDocument();
        d.SetDocumentText("");
        cases.push_back({"empty text", d, -2});
    }
    cases.push_back({"page beyond the document",
                     mtbtest::makeDocument({Page{}}, {Word{0, 1, 1, 9, 9, "a"}, Word{1, 1, 1, 9, 9, "b"}}),
                     ZNDVR_InfoMine_MTB::kBadDocument});
    // Word pages have to lie between 0 and the page count minus 1, and this is the lower end; the
    // case before it covers the upper end.
    cases.push_back({"negative page", mtbtest::makeDocument({Page{}}, {Word{-1, 1, 1, 9, 9, "a"}}),
                     ZNDVR_InfoMine_MTB::kBadDocument});
    cases.push_back({"pages not ascending",
                     mtbtest::makeDocument({Page{}, Page{}},
                                           {Word{1, 1, 1, 9, 9, "a"}, Word{0, 1, 1, 9, 9, "b"}}),
                     ZNDVR_InfoMine_MTB::kBadDocument});
    {
        std::vector<Field> many;
        // 256 is one more than the largest field count an entry can hold. It has to be refused,
        // not cut down; the next test covers the 255 that still pass.
        for (int i = 0; i < 256; ++i) many.push_back(Field{"f", "v", 0, 1, 1, 5, 5, i});
        cases.push_back({"256 fields", mtbtest::makeDocument({Page{}}, {Word{0, 1, 1, 9, 9, "a"}}, many),
                         ZNDVR_InfoMine_MTB::kBadDocument});
    }
    {
        DocumentAdapter d = letterDocument();
        std::vector<WordInfo> words = d.GetDocumentWords();
        std::swap(words[0], words[2]);  // text offsets now run backwards
        d.SetDocumentWords(words);
        cases.push_back({"text offsets decreasing", d, -1});
    }

    for (Case& c : cases) {
        // A new table for each case, so that the state left by one refusal can't decide the next.
        std::stringstream ss(kMode);
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        bool overflow = false;
        EXPECT_EQ(mtb.Workdoc2Database(&c.doc, nullptr, overflow), c.code) << c.what;
        // A refused document must leave nothing behind: no current document, therefore nothing to
        // append (-2), and an unchanged count.
        EXPECT_EQ(mtb.currentDocument(), -1) << c.what;
        EXPECT_EQ(mtb.appendDocument("x"), -2) << c.what;
        EXPECT_EQ(mtb.documentCount(), 0) << c.what;
    }
}

TEST(MtbConvert, AtMost255FieldsAreStoredWithTheirRealCount) {
    std::vector<Field> many;
    for (int i = 0; i < 255; ++i) many.push_back(Field{"f", "v", 0, 1, 1, 5, 5, i});
    DocumentAdapter doc = mtbtest::makeDocument({Page{}}, {Word{0, 1, 1, 9, 9, "a"}}, many);
    std::stringstream ss(kMode);
    ZNDVR_InfoMine_MTB mtb;
    ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
    bool overflow = false;
    ASSERT_EQ(mtb.Workdoc2Database(&doc, nullptr, overflow), 0);
    EXPECT_EQ(mtb.currentEntry()->fields, 255);
    EXPECT_EQ(mtb.fields()[254].fieldId, 254);
    // Without a list of types every field here is stored as untyped; the null pointer is a valid
    // argument.
    EXPECT_EQ(mtb.fields()[254].type, ZNDVR_FIELD_UNTYPED);
}

// Conversion fills the same working arrays as loading. When it stops halfway, the arrays no longer
// hold document 0, so the table has to forget that it was current and read it again on the next
// load.
TEST(MtbConvert, FailedConversionLeavesNoCachedDocument) {
    std::stringstream ss(kMode);
    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        addDocument(mtb, letterDocument(), "a");
    }
    const Snapshot stored = loadAll(ss.str(), 1)[0];

    ZNDVR_InfoMine_MTB mtb;
    mtb.setWordMerging(false);
    mtb.setDateMerging(false);
    ASSERT_EQ(mtb.Open_MoravinDatabase(&ss), 1);
    ASSERT_NE(mtb.Load_Document(0), nullptr);
    DocumentAdapter bad = invoiceDocument();
    std::vector<WordInfo> words = bad.GetDocumentWords();
    // Exchanging the first two words makes their text offsets run backwards, which the conversion
    // refuses with -1.
    std::swap(words[0], words[1]);
    bad.SetDocumentWords(words);
    bool overflow = false;
    EXPECT_EQ(mtb.Workdoc2Database(&bad, nullptr, overflow), -1);
    // Must be -1 although document 0 was current before; otherwise the load below would hand out
    // the remains of the failed conversion as document 0.
    EXPECT_EQ(mtb.currentDocument(), -1);
    ASSERT_NE(mtb.Load_Document(0), nullptr);
    EXPECT_TRUE(mtbtest::sameDocument(stored, mtbtest::snapshot(mtb)));
}

// Angles are stored in 16 bits at 180 units a degree, so a full turn would be 64800 and has to
// become 0. Example: 359.99 * 180 = 64798.2, stored as 64798. NaN and the infinities give 0. The
// tiny negative value is an edge case of its own: adding 360 to it rounds to exactly 360, which
// must again end as 0.
TEST(MtbConvert, AnglesAreReducedToOneTurn) {
    struct Case {
        float degrees;
        uint16_t stored;
    } cases[] = {
        {0.0f, 0},       {90.0f, 16200},  {-90.0f, 48600},
        {359.99f, 64798}, {720.0f, 0},    {-720.0f, 0},
        {std::nanf(""), 0}, {std::numeric_limits<float>::infinity(), 0},
        {-std::numeric_limits<float>::infinity(), 0}, {-1e-30f, 0},
    };
    for (const Case& c : cases) {
        DocumentAdapter doc = mtbtest::makeDocument({Page{0, 0, 100, 100, c.degrees, 3}},
                                                    {Word{0, 1, 1, 9, 9, "a"}});
        std::stringstream ss(kMode);
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        bool overflow = false;
        ASSERT_EQ(mtb.Workdoc2Database(&doc, nullptr, overflow), 0);
        EXPECT_EQ(mtb.pages()[0].angle, c.stored) << c.degrees;
        EXPECT_EQ(mtb.pages()[0].origin, 3);
    }
}

TEST(MtbConvert, FieldsKeepTheirBoxAndTypes) {
    // Unlike words, fields may name a page the document doesn't have: 65500 is kept as given in a
    // document of one page. The third field uses -1 throughout, which comes back as 65535 from the
    // unsigned 16-bit page and id.
    DocumentAdapter doc = mtbtest::makeDocument(
        {Page{}}, {Word{0, 1, 1, 9, 9, "a"}},
        {Field{"Unplaced", "x", 65500, 10, 20, 30, 60, 4}, Field{"Short", "y", 0, 1, 2, 3, 4, 5},
         Field{"Typed", "z", -1, -1, -1, -1, -1, -1}});
    // A field whose offsets lie outside the text is stored as "no text".
    std::vector<FieldInfo> fields = doc.GetDocumentFields();
    // 100000 lies beyond the end of the text and -7 before its start; both become -1, the mark for
    // no text.
    fields[2].SetTextOffset(100000);
    fields[2].SetFieldOffset(-7);
    doc.SetDocumentFields(fields);
    const std::vector<uint8_t> types = {ZNDVR_FIELD_DATE};  // shorter than the field list
    std::stringstream ss(kMode);
    ZNDVR_InfoMine_MTB mtb;
    ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
    bool overflow = false;
    ASSERT_EQ(mtb.Workdoc2Database(&doc, &types, overflow), 0);
    const TabField* f = mtb.fields();
    EXPECT_EQ(f[0].page, 65500);
    EXPECT_EQ(f[0].left, 10);
    EXPECT_EQ(f[0].top, 20);
    EXPECT_EQ(f[0].width, 20);
    EXPECT_EQ(f[0].height, 40);
    EXPECT_EQ(f[0].type, ZNDVR_FIELD_DATE);
    // Fields past the end of the type list are untyped; the short list is neither an error nor
    // read beyond its end.
    EXPECT_EQ(f[1].type, ZNDVR_FIELD_UNTYPED);
    EXPECT_EQ(f[2].page, 65535);
    EXPECT_EQ(f[2].fieldId, 65535);
    EXPECT_EQ(f[2].valueOffset, -1);
    EXPECT_EQ(f[2].nameOffset, -1);
    ASSERT_EQ(mtb.appendDocument("f"), 0);
    ASSERT_EQ(mtb.Close_MoravinDatabase(), 0);
    // The -1 has to survive writing and reading too, so that a reader doesn't take it for a
    // position in the text.
    const Snapshot loaded = loadAll(ss.str(), 1)[0];
    ASSERT_EQ(loaded.fields.size(), 3u);
    EXPECT_EQ(loaded.fields[2].valueOffset, -1);
}

// ---- names --------------------------------------------------------------------

TEST(MtbNames, NameIsCutAtTheLastDotOfItsLastComponent) {
    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {
        {"scan.001.tif", "scan.001"},
        {"../x/doc17", "../x/doc17"},
        {"doc", "doc"},
        {"", ""},
        {nullptr, ""},
        {"a.b/c", "a.b/c"},
        {"dir\\page.TIF", "dir\\page"},
        {"x.y\\z", "x.y\\z"},
        {"dir/.hidden", "dir/"},
        {"trailing.", "trailing"},
    };
    std::stringstream ss(kMode);
    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        for (const Case& c : cases) addDocument(mtb, letterDocument(), c.given);
        ASSERT_EQ(mtb.Close_MoravinDatabase(), 0);
    }
    std::stringstream in(ss.str(), kMode);
    ZNDVR_InfoMine_MTB reader;
    const int32_t n = reader.Open_MoravinDatabase(&in);
    ASSERT_EQ(n, int32_t(std::size(cases)));
    for (int32_t i = 0; i < n; ++i)
        EXPECT_STREQ(reader.documentName(i), cases[i].stored) << (cases[i].given ? cases[i].given : "null");
}

TEST(MtbNames, LongNamesGrowTheNameArea) {
    // The name takes 20001 bytes with its terminating zero. The second, short name shows that the
    // position of later names is still right after such a long one.
    const std::string longName(20000, 'n');
    std::stringstream ss(kMode);
    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        addDocument(mtb, letterDocument(), longName.c_str());
        addDocument(mtb, letterDocument(), "second.tif");
    }
    std::stringstream in(ss.str(), kMode);
    ZNDVR_InfoMine_MTB reader;
    ASSERT_EQ(reader.Open_MoravinDatabase(&in), 2);
    EXPECT_EQ(reader.documentName(0), longName);
    EXPECT_STREQ(reader.documentName(1), "second");
}

// ---- loading ------------------------------------------------------------------

TEST(MtbLoad, CurrentDocumentIsServedWithoutReadingUntilReloadIsForced) {
    std::stringstream ss(kMode);
    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        addDocument(mtb, letterDocument(), "a");
    }
    ZNDVR_InfoMine_MTB mtb;
    mtb.setWordMerging(false);
    mtb.setDateMerging(false);
    ASSERT_EQ(mtb.Open_MoravinDatabase(&ss), 1);
    const TabDocs* e = mtb.Load_Document(0);
    ASSERT_NE(e, nullptr);
    // A completed load clears the flag, so a repeated load of the same document can be answered
    // from memory.
    EXPECT_FALSE(mtb.reloadForced());
    EXPECT_EQ(mtbtest::wordText(mtb, 0), "Dear");

    // Change the stored text behind the table's back.
    ss.seekp(e->blockOffset + 32 + 32 + 20 * 3);
    // The text begins behind one page, one line and three words, 32 + 32 + 60 = 124 bytes into the
    // block. "Fear" is as long as "Dear", so offsets and sizes stay valid and only the content
    // tells whether the stream was read again.
    ss.write("Fear", 4);
    ss.flush();
    EXPECT_EQ(mtb.Load_Document(0), e);
    EXPECT_EQ(mtbtest::wordText(mtb, 0), "Dear");
    mtb.setReloadForced(true);
    ASSERT_EQ(mtb.Load_Document(0), e);
    EXPECT_EQ(mtbtest::wordText(mtb, 0), "Fear");

    // Switching a merge forces a reload as well.
    mtb.setWordMerging(true);
    // The words in memory belong to the view without merging and can't serve the new setting, even
    // though the document number is the same.
    EXPECT_TRUE(mtb.reloadForced());
}

// Coming back to a document gives what a fresh table's load gives (the
// merged view, byte for byte): also when the caller changed the working
// arrays in between (the rotation repair shifts words in place), and once
// the merges are switched off.
TEST(MtbLoad, DocumentVisitedAgainIsWhatAFreshLoadGives) {
    const std::vector<synthetic::SyntheticDocument> docs = synthetic::generateLearningCycle();
    synthetic::MemoryBatch batch;
    ASSERT_TRUE(batch.write(synthetic::learningCycleDeclaration(), synthetic::allDocuments(docs), false));
    const std::string bytes(batch.mtbBuffer().data(), batch.mtbBuffer().size());
    // Builds the reference from a new table and stream each time, so nothing kept from an earlier
    // load can influence it. The merging switches are set before the open.
    auto fresh = [&bytes](int32_t i, bool merging) {
        std::stringstream in(bytes, kMode);
        ZNDVR_InfoMine_MTB table;
        table.setWordMerging(merging);
        table.setDateMerging(merging);
        EXPECT_GT(table.Open_MoravinDatabase(&in), i);
        EXPECT_NE(table.Load_Document(i), nullptr);
        return mtbtest::snapshot(table);
    };

    // Three documents whose words merge and one whose do not.
    std::vector<int32_t> pick;
    int32_t plain = -1;
    for (int32_t i = 0; i < static_cast<int32_t>(docs.size()) && (pick.size() < 3 || plain < 0); ++i) {
        // A merge joins several words into one, so a lower word count than in the unmerged load
        // shows that something in this document was merged.
        const bool merges = fresh(i, true).entry.words < fresh(i, false).entry.words;
        if (merges && pick.size() < 3) pick.push_back(i);
        if (!merges && plain < 0) plain = i;
    }
    ASSERT_EQ(pick.size(), 3u);
    ASSERT_GE(plain, 0);
    const int32_t a = pick[0], b = pick[1], c = pick[2];

    std::stringstream ss(bytes, kMode);
    ZNDVR_InfoMine_MTB mtb;
    ASSERT_GT(mtb.Open_MoravinDatabase(&ss), c);
    // No document follows itself, so each step is a real change of document and not a repeat
    // answered from the current arrays. The returns come after one or more other documents, and
    // "plain" brings in a document that merging leaves alone.
    for (int32_t i : {a, b, c, a, c, b, a, plain, a, plain}) {
        ASSERT_NE(mtb.Load_Document(i), nullptr) << i;
        const mtbtest::Snapshot got = mtbtest::snapshot(mtb);
        EXPECT_TRUE(mtbtest::sameDocument(got, fresh(i, true))) << "document " << i;
        // Done after the comparison, to spoil the working arrays on purpose. If a later visit
        // reused them, its words would stand 7 too far to the right.
        for (int32_t w = 0; w < got.entry.words; ++w) mtb.words()[w].left += 7;
    }
    // From here the merged results gathered above must no longer be used: the same documents have
    // to come back with their stored words.
    mtb.setWordMerging(false);
    mtb.setDateMerging(false);
    for (int32_t i : {b, a, b}) {
        ASSERT_NE(mtb.Load_Document(i), nullptr) << i;
        EXPECT_TRUE(mtbtest::sameDocument(mtbtest::snapshot(mtb), fresh(i, false))) << "unmerged " << i;
    }
}

TEST(MtbLoad, RemovedDocumentCannotBeLoaded) {
    std::stringstream ss(kMode);
    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        addDocument(mtb, letterDocument(), "a");
        addDocument(mtb, letterDocument(), "b");
    }
    std::string bytes = ss.str();
    const TabGlobal h = headerOf(bytes);
    const int32_t removed = -1;
    // Index entries are 40 bytes, so this is the start of the second entry, and -1 in its first
    // four bytes marks the document as removed. The entry keeps its place: the table still opens
    // with 2 documents and the numbers of the others don't move.
    std::memcpy(bytes.data() + h.indexOffset + 40, &removed, 4);
    std::stringstream in(bytes, kMode);
    ZNDVR_InfoMine_MTB mtb;
    ASSERT_EQ(mtb.Open_MoravinDatabase(&in), 2);
    EXPECT_NE(mtb.Load_Document(0), nullptr);
    EXPECT_EQ(mtb.Load_Document(1), nullptr);
    // 2 is one past the last document and -1 lies below the first; both give null, as the removed
    // document does.
    EXPECT_EQ(mtb.Load_Document(2), nullptr);
    EXPECT_EQ(mtb.Load_Document(-1), nullptr);
}

TEST(MtbLoad, OtherByteOrderLoadsIdenticallyAndRefusesWriting) {
    std::stringstream ss(kMode);
    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        const std::vector<uint8_t> types = {ZNDVR_FIELD_INTEGER, ZNDVR_FIELD_AMOUNT};
        addDocument(mtb, invoiceDocument(), "inv.tif", &types);
        addDocument(mtb, letterDocument(), "letter");
        addDocument(mtb, reportDocument(), "report");
    }
    const std::string native = ss.str();
    const std::string foreign = mtbtest::toOtherByteOrder(native);
    // These two lines test the helper itself: it has to change the bytes, and applied twice it has
    // to give back the original. Otherwise the comparisons below would prove nothing.
    ASSERT_NE(foreign, native);
    ASSERT_EQ(mtbtest::toOtherByteOrder(foreign), native);
    const std::vector<Snapshot> expected = loadAll(native, 3);

    std::stringstream in(foreign, kMode);
    ZNDVR_InfoMine_MTB mtb;
    mtb.setWordMerging(false);
    mtb.setDateMerging(false);
    ASSERT_EQ(mtb.Open_MoravinDatabase(&in), 3);
    EXPECT_TRUE(mtb.isForeignByteOrder());
    // The header is turned into the machine's own byte order when the table is opened, so callers
    // read the same values as from the native table.
    EXPECT_EQ(std::memcmp(&mtb.header(), native.data(), sizeof(TabGlobal)), 0);
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_NE(mtb.Load_Document(i), nullptr);
        EXPECT_TRUE(mtbtest::sameDocument(expected[static_cast<size_t>(i)], mtbtest::snapshot(mtb)))
            << "document " << i;
    }
    EXPECT_STREQ(mtb.documentName(2), "report");

    DocumentAdapter doc = letterDocument();
    bool overflow = false;
    // Such a table can be read but not extended, as new blocks would mix two byte orders in one
    // stream. Conversion and append both answer -8, and the close succeeds without touching the
    // bytes.
    EXPECT_EQ(mtb.Workdoc2Database(&doc, nullptr, overflow), -8);
    EXPECT_EQ(mtb.appendDocument("x"), -8);
    EXPECT_EQ(mtb.Close_MoravinDatabase(), 0);
    EXPECT_EQ(in.str(), foreign);
}

// ---- appending to a stored table ------------------------------------------------

TEST(MtbAppend, AppendAfterOpenContinuesTheTable) {
    std::stringstream ss(kMode);
    std::vector<Snapshot> stored;
    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        stored.push_back(addDocument(mtb, invoiceDocument(), "one.tif"));
        stored.push_back(addDocument(mtb, letterDocument(), "two.tif"));
    }
    const std::string before = ss.str();
    const TabGlobal old = headerOf(before);

    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.Open_MoravinDatabase(&ss), 2);
        // Loading a stored document before appending makes sure that the conversion doesn't mix
        // its arrays or counts with those of the new document.
        ASSERT_NE(mtb.Load_Document(1), nullptr);
        stored.push_back(addDocument(mtb, reportDocument(), "three.tif"));
        const TabDocs* e = mtb.entry(2);
        // Behind the old name area, so the old index stays intact.
        EXPECT_EQ(e->blockOffset, old.indexOffset + 2 * 40 + old.namesLength);
        // The new document continues the stored sums: 3 pages and 4 lines came before it, so its
        // first page has number 3 and its first line number 4.
        EXPECT_EQ(e->pagesBefore, old.totalPages);
        EXPECT_EQ(e->linesBefore, old.totalLines);
        EXPECT_EQ(mtb.pages()[0].number, old.totalPages);
        EXPECT_EQ(mtb.lines()[0].number, old.totalLines);
        EXPECT_EQ(mtb.Close_MoravinDatabase(), 0);
    }
    const std::string after = ss.str();
    const TabGlobal h = headerOf(after);
    EXPECT_EQ(h.docCount, 3);
    EXPECT_EQ(h.totalPages, old.totalPages + 2);
    // The new index lies behind the new block; the header written at the close is what makes
    // readers use it instead of the old one.
    EXPECT_GT(h.indexOffset, old.indexOffset);
    // The old blocks are untouched.
    EXPECT_EQ(after.compare(80, size_t(old.indexOffset - 80), before, 80, size_t(old.indexOffset - 80)), 0);

    // All three are loaded through the new index, so this covers the two old entries being carried
    // over as well as the new one.
    const std::vector<Snapshot> loaded = loadAll(after, 3);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(mtbtest::sameDocument(stored[i], loaded[i])) << "document " << i;
    std::stringstream in(after, kMode);
    ZNDVR_InfoMine_MTB reader;
    ASSERT_EQ(reader.Open_MoravinDatabase(&in), 3);
    EXPECT_STREQ(reader.documentName(0), "one");
    EXPECT_STREQ(reader.documentName(2), "three");
}

// Until the close, the header at the start of the stream still describes the old index and the old
// count. Blocks added behind them are unknown to a reader, so an interrupted append costs the new
// documents but not the old ones.
TEST(MtbAppend, AppendCutShortLeavesTheOldTable) {
    std::stringstream ss(kMode);
    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        addDocument(mtb, invoiceDocument(), "one");
        addDocument(mtb, letterDocument(), "two");
    }
    const std::vector<Snapshot> original = loadAll(ss.str(), 2);

    std::string interrupted;
    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.Open_MoravinDatabase(&ss), 2);
        addDocument(mtb, reportDocument(), "three");
        addDocument(mtb, invoiceDocument(), "four");
        interrupted = ss.str();  // as the stream stands when the process dies here
    }
    EXPECT_GT(interrupted.size(), 0u);
    // Two documents are expected, not four: "three" and "four" are in the stream, but no index
    // refers to them yet.
    const std::vector<Snapshot> loaded = loadAll(interrupted, 2);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(mtbtest::sameDocument(original[i], loaded[i])) << "document " << i;
    std::stringstream in(interrupted, kMode);
    ZNDVR_InfoMine_MTB reader;
    ASSERT_EQ(reader.Open_MoravinDatabase(&in), 2);
    EXPECT_STREQ(reader.documentName(1), "two");
}

TEST(MtbAppend, TableStaysBelowTwoGigabytes) {
    // A stream whose put position starts near 2 GiB and keeps nothing.
    mtbtest::TestBuf huge(std::numeric_limits<int64_t>::max(), /*discard=*/true);
    std::iostream stream(&huge);
    // Offsets are signed 32-bit numbers. From this position the 80 bytes of header would end at
    // 2147483647 - 79 + 80 = 2147483648, one past the largest value, so even an empty table is
    // refused.
    stream.seekp(std::numeric_limits<int32_t>::max() - 79);
    ZNDVR_InfoMine_MTB mtb;
    EXPECT_EQ(mtb.OpenNewDatabase(&stream), -1);

    // clear() comes first because seekp does nothing on a stream whose fail flag is set.
    stream.clear();
    // 400 bytes remain, and 320 after the header. The invoice needs 396 bytes plus its text and is
    // refused with -3, although its conversion succeeds.
    stream.seekp(std::numeric_limits<int32_t>::max() - 400);
    ASSERT_EQ(mtb.OpenNewDatabase(&stream), 0);
    DocumentAdapter doc = invoiceDocument();
    bool overflow = false;
    ASSERT_EQ(mtb.Workdoc2Database(&doc, nullptr, overflow), 0);
    EXPECT_EQ(mtb.appendDocument("big"), -3);
    // A refused append must take back or leave out every count it would have raised, the name area
    // included; otherwise the index written later would describe a document that isn't there.
    EXPECT_EQ(mtb.documentCount(), 0);
    EXPECT_EQ(mtb.header().totalWords, 0);
    EXPECT_EQ(mtb.header().namesLength, 0);

    // A small document still fits.
    DocumentAdapter small = mtbtest::makeDocument({Page{}}, {Word{0, 1, 1, 9, 9, "a"}});
    ASSERT_EQ(mtb.Workdoc2Database(&small, nullptr, overflow), 0);
    EXPECT_EQ(mtb.appendDocument("s"), 0);
    EXPECT_EQ(mtb.documentCount(), 1);
}

TEST(MtbAppend, FailedWritesAreReported) {
    // Room for the header placeholder and a little more.
    mtbtest::TestBuf limited(200);
    std::iostream stream(&limited);
    ZNDVR_InfoMine_MTB mtb;
    ASSERT_EQ(mtb.OpenNewDatabase(&stream), 0);
    DocumentAdapter doc = invoiceDocument();
    bool overflow = false;
    ASSERT_EQ(mtb.Workdoc2Database(&doc, nullptr, overflow), 0);
    // After the header 120 of the 200 bytes are free, too few for a block of 396 bytes plus text.
    // -4 reports a failed write, in contrast to -3 for the size limit, and the counts again stay
    // at zero.
    EXPECT_EQ(mtb.appendDocument("a"), -4);
    EXPECT_EQ(mtb.documentCount(), 0);
    EXPECT_EQ(mtb.header().namesLength, 0);

    DocumentAdapter small = mtbtest::makeDocument({Page{}}, {Word{0, 1, 1, 9, 9, "a"}});
    // The table has to remain usable after the failed write. The block of this document takes 32 +
    // 32 + 20 = 84 bytes plus a short text and fits into the 120.
    ASSERT_EQ(mtb.Workdoc2Database(&small, nullptr, overflow), 0);
    ASSERT_EQ(mtb.appendDocument("s"), 0);
    // The index no longer fits: the close fails and the header stays a
    // placeholder, so the table is rejected rather than half-read.
    EXPECT_EQ(mtb.Close_MoravinDatabase(), -1);
    // Header and small block fill at least 164 bytes, so the index entry of 40 can't fit into 200.
    // The version is still 0, which readers refuse.
    EXPECT_EQ(headerOf(limited.bytes).version, 0u);
}

// ---- merge switches -------------------------------------------------------------

namespace {

// "1" "234" ",56" close together on one line: one amount for the merge.
DocumentAdapter splitAmountDocument() {
    // The pieces of the amount are 5 apart (210 to 215, 245 to 250), while "Amount" ends 40 before
    // the "1".
    return mtbtest::makeDocument({Page{}}, {
                                               Word{0, 100, 100, 160, 120, "Amount"},
                                               Word{0, 200, 100, 210, 120, "1"},
                                               Word{0, 215, 100, 245, 120, "234"},
                                               Word{0, 250, 100, 280, 120, ",56"},
                                           });
}

DocumentAdapter splitDateDocument() {
    // Three words on one line with gaps of 10. The month is a word, so the parts form a date but
    // not a number split into pieces.
    return mtbtest::makeDocument({Page{}}, {
                                               Word{0, 100, 100, 130, 120, "12"},
                                               Word{0, 140, 100, 260, 120, "January"},
                                               Word{0, 270, 100, 330, 120, "2019"},
                                           });
}

}  // namespace

TEST(MtbMerge, WordMergeLowersTheCountAndTheStoredCountIsKept) {
    std::stringstream ss(kMode);
    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        addDocument(mtb, splitAmountDocument(), "amount");
    }
    {
        ZNDVR_InfoMine_MTB mtb;
        mtb.setDateMerging(false);
        ASSERT_EQ(mtb.Open_MoravinDatabase(&ss), 1);
        // The entry returned shows the merged word count in place of the stored 4. The table must
        // therefore keep the stored count apart, both for reading the block again and for writing
        // the index.
        const TabDocs* e = mtb.Load_Document(0);
        ASSERT_NE(e, nullptr);
        EXPECT_LT(e->words, 4);  // merged view
        EXPECT_TRUE(mtbtest::loadedDocumentIsValid(mtb));

        addDocument(mtb, letterDocument(), "letter");
        mtb.setWordMerging(false);
        e = mtb.Load_Document(0);
        ASSERT_NE(e, nullptr);
        // The text lies behind the word records, so reading the block with the lower merged count
        // would look for it 20 bytes too early for each word missing.
        EXPECT_EQ(e->words, 4);  // read with the stored count
        mtb.setWordMerging(true);
        // Loaded once more with merging on, so that the entry holds the merged count at the moment
        // the close writes the index; the stored counts have to be written all the same.
        ASSERT_NE(mtb.Load_Document(0), nullptr);
        EXPECT_EQ(mtb.Close_MoravinDatabase(), 0);
    }
    std::stringstream in(ss.str(), kMode);
    ZNDVR_InfoMine_MTB reader;
    ASSERT_EQ(reader.Open_MoravinDatabase(&in), 2);
    // Looked at before any load, because loading with the default switches would lower the count
    // in the entry.
    EXPECT_EQ(reader.entries()[0].words, 4);  // the written index holds stored counts
    EXPECT_EQ(reader.entries()[1].words, 3);
}

// Word boxes as a common OCR engine gives them: the time stands a little
// closer to the year than usual, and must not become part of the date.
TEST(MtbMerge, TimeAfterADateStaysAWordOfItsOwn) {
    // The gap between "2018" and "18:43" is 11 and the gaps inside the date are 12, so distance
    // alone would pull the time into the date. The other two lines show merges that must still
    // happen: an amount with a gap of 5 and a date with gaps of 4.
    std::stringstream ss(kMode);
    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        addDocument(mtb,
                    mtbtest::makeDocument({Page{}}, {
                                                        Word{0, 1010, 500, 1040, 530, "15"},
                                                        Word{0, 1052, 500, 1105, 530, "May"},
                                                        Word{0, 1117, 500, 1179, 530, "2018"},
                                                        Word{0, 1190, 500, 1259, 530, "18:43"},
                                                        Word{0, 100, 700, 110, 730, "1"},
                                                        Word{0, 115, 700, 175, 730, "356.36"},
                                                        Word{0, 100, 900, 120, 930, "12"},
                                                        Word{0, 124, 900, 154, 930, "/05"},
                                                        Word{0, 158, 900, 208, 930, "/2019"},
                                                    }),
                    "time");
    }
    std::stringstream in(ss.str(), kMode);
    ZNDVR_InfoMine_MTB mtb;
    ASSERT_EQ(mtb.Open_MoravinDatabase(&in), 1);
    const TabDocs* e = mtb.Load_Document(0);
    ASSERT_NE(e, nullptr);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < e->words; ++i) texts.push_back(mtbtest::wordText(mtb, i));
    // Nine stored words become four. The pieces are joined with a blank between them, which is why
    // the amount reads "1 356.36" and the last date "12 /05 /2019".
    EXPECT_EQ(texts, (std::vector<std::string>{"15 May 2018", "18:43", "1 356.36", "12 /05 /2019"}));
    EXPECT_TRUE(mtbtest::loadedDocumentIsValid(mtb));
}

TEST(MtbMerge, SwitchesChooseWhichMergesRun) {
    std::stringstream ss(kMode);
    {
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(mtb.OpenNewDatabase(&ss), 0);
        addDocument(mtb, splitDateDocument(), "date");
    }
    // All four settings of the two switches. The date is joined exactly when date merging is on:
    // word merging alone leaves its three words as they are.
    struct Case {
        bool word, date;
        bool merged;
    } cases[] = {{false, false, false}, {true, false, false}, {false, true, true}, {true, true, true}};
    for (const Case& c : cases) {
        std::stringstream in(ss.str(), kMode);
        ZNDVR_InfoMine_MTB mtb;
        // The defaults are looked at before the switches are set, since tests that leave the
        // switches alone rely on both merges being on.
        EXPECT_TRUE(mtb.wordMerging());
        EXPECT_TRUE(mtb.dateMerging());
        EXPECT_EQ(mtb.mergeOption(), 0);
        mtb.setWordMerging(c.word);
        mtb.setDateMerging(c.date);
        ASSERT_EQ(mtb.Open_MoravinDatabase(&in), 1);
        const TabDocs* e = mtb.Load_Document(0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->words, c.merged ? 1 : 3) << c.word << c.date;
        EXPECT_TRUE(mtbtest::loadedDocumentIsValid(mtb));
    }
}
