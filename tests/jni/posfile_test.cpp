// The POS file reader: word and field lines, pages, the class field it adds,
// failures, and a loaded document stored by a batch.

#include <gtest/gtest.h>
#include <zandavor/zandavor.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zndvr_posfile.h"

namespace {

using QkZandavor::FieldDeclaration;

// Vendor (class field), InvoiceNumber, Total.
FieldDeclaration declaration() {
    // The ids 1 to 3 are what later tests compare with GetFieldId(). Vendor alone has a non-empty
    // fifth argument; a declaration that holds just Total makes Load return false.
    FieldDeclaration d;
    d.declare_field(1, "Vendor", "int", "", "COMPANY", true);
    d.declare_field(2, "InvoiceNumber", "integer", "", "", true);
    d.declare_field(3, "Total", "amount", "", "", true);
    return d;
}

// Reads one string out of the shared document text. Building the result from c_str() stops at the
// first NUL, so with the text "Invoice\0" "4711\0" the offset 8 gives "4711" and not the rest. An
// offset that is negative or past the end gives a marker text, so a wrong offset shows up as a
// failed comparison and not as a read outside the text.
std::string at(const DocumentAdapter& d, int32_t offset) {
    const std::string& text = d.GetDocumentText();
    if (offset < 0 || static_cast<size_t>(offset) >= text.size()) return "<out of text>";
    return std::string(text.c_str() + offset);
}

// The checked at() of the vector throws for an index past the last word, which gtest reports as a
// failure of the test.
std::string wordText(const DocumentAdapter& d, size_t i) {
    return at(d, d.GetDocumentWords().at(i).GetTextOffset());
}

// Holds edges, not a size: the numbers 100 200 50 20 in a word line become {100, 200, 150, 220}.
struct Box {
    int left, top, right, bottom;
};

// EXPECT and not ASSERT, so one call reports all four edges that differ; `what` names the case in
// the message.
void expectBox(const BoundingBox& b, Box want, const std::string& what) {
    EXPECT_EQ(b.GetLeftEdge(), want.left) << what;
    EXPECT_EQ(b.GetTopEdge(), want.top) << what;
    EXPECT_EQ(b.GetRightEdge(), want.right) << what;
    EXPECT_EQ(b.GetBottomEdge(), want.bottom) << what;
}

// Loads `text` through the stream form; the warnings go to `warnings`.
bool load(PosFileAdapter& doc, const std::string& text, std::string* warnings = nullptr,
          const FieldDeclaration& decl = declaration()) {
    std::istringstream in(text);
    // gtest allows one stderr capture at a time, so the capture is ended here before the result is
    // handed back. A test that captures for itself must not call this helper while its own capture
    // runs.
    testing::internal::CaptureStderr();
    const bool ok = doc.Load(in, "doc.pos", decl);
    const std::string err = testing::internal::GetCapturedStderr();
    if (warnings != nullptr) *warnings = err;
    return ok;
}

// The six numbers are a leading number the test does not check, then page, left, top, width and
// height. One separator character follows, and the rest up to a tab, CR or NUL is the text.
// parseWordLine already returns right and bottom edges, so the boxes here are left + width and top
// + height.
TEST(PosWordLine, NumbersBoxesAndTexts) {
    struct Case {
        const char* name;
        // A std::string and not a C string, because one row carries a NUL inside the line.
        std::string line;
        bool valid;
        uint64_t page;
        Box box;
        std::string text;
    };
    // Put together from pieces, since a single literal would be cut at its NUL when turned into a
    // std::string.
    const std::string nul = std::string("12 1 100 200 50 20 To") + '\0' + "tal";
    // The largest edge accepted is 32767: 32700 + 67 reaches it, 32700 + 68 = 32768 is refused,
    // and so is the bottom 32000 + 768 = 32768. Numbers too long for 64 bits saturate, which is
    // harmless for a page (UINT64_MAX is accepted) but puts a width past the edge limit. A line
    // must have at least one character of text after the separator to be valid.
    const Case cases[] = {
        {"plain", "12 1 100 200 50 20 Total", true, 1, {100, 200, 150, 220}, "Total"},
        {"minus signs are skipped", "-3 -1 -100 200 50 20 Total", true, 1, {100, 200, 150, 220}, "Total"},
        {"tabs between the numbers", "3\t2\t10\t20\t30\t40\tx", true, 2, {10, 20, 40, 60}, "x"},
        {"a tab ends the text", "12 1 100 200 50 20 a b\tmore", true, 1, {100, 200, 150, 220}, "a b"},
        {"CR ends the text", "12 1 100 200 50 20 Total\r", true, 1, {100, 200, 150, 220}, "Total"},
        {"NUL ends the text", nul, true, 1, {100, 200, 150, 220}, "To"},
        {"any one separator", "12 1 100 200 50 20xTotal", true, 1, {100, 200, 150, 220}, "Total"},
        {"25 digits saturate", "1234567890123456789012345 99999999999999999999999 1 2 3 4 w", true,
         UINT64_MAX, {1, 2, 4, 6}, "w"},
        {"edge exactly 32767", "1 1 32700 0 67 32767 w", true, 1, {32700, 0, 32767, 32767}, "w"},
        {"right past 32767", "1 1 32700 0 68 10 w", false, 0, {}, ""},
        {"bottom past 32767", "1 1 0 32000 1 768 w", false, 0, {}, ""},
        {"25-digit width", "1 1 0 0 1234567890123456789012345 10 w", false, 0, {}, ""},
        {"five numbers", "12 1 100 200 50 Total", false, 0, {}, ""},
        {"ends after the sixth number", "12 1 100 200 50 20", false, 0, {}, ""},
        {"only the separator", "12 1 100 200 50 20 ", false, 0, {}, ""},
        {"empty text before a tab", "12 1 100 200 50 20 \tTotal", false, 0, {}, ""},
        {"CRLF without text", "12 1 100 200 50 20\r", false, 0, {}, ""},
        {"no digits", "Total", false, 0, {}, ""},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so no row can pass on values that an earlier row left behind.
        PosFileAdapter::WordLine w;
        ASSERT_EQ(PosFileAdapter::parseWordLine(c.line, w), c.valid) << c.name;
        // After a refused line the content of `w` is not checked; the zero page and empty box in
        // those rows are only fillers.
        if (!c.valid) continue;
        EXPECT_EQ(w.page, c.page) << c.name;
        expectBox(BoundingBox(w.left, w.top, w.right, w.bottom), c.box, c.name);
        EXPECT_EQ(std::string(w.text), c.text) << c.name;
    }
}

// The file's page 1 becomes page 0 of the document. A page's box is spanned by its words, so with
// a single word both boxes are equal.
TEST(PosWordLine, TotalLandsOnPageZeroWithItsBox) {
    PosFileAdapter doc;
    ASSERT_TRUE(load(doc, "12 1 100 200 50 20 Total\n"));
    ASSERT_EQ(doc.GetDocumentWords().size(), 1u);
    const WordInfo& w = doc.GetDocumentWords()[0];
    EXPECT_EQ(w.GetPageNumber(), 0);
    EXPECT_EQ(wordText(doc, 0), "Total");
    expectBox(w.GetBoundingBox(), {100, 200, 150, 220}, "word");
    ASSERT_EQ(doc.GetDocumentPages().size(), 1u);
    EXPECT_EQ(doc.GetDocumentPages()[0].GetWordOffset(), 0);
    expectBox(doc.GetDocumentPages()[0].GetBoundingBox(), {100, 200, 150, 220}, "page");
    EXPECT_EQ(doc.GetDocumentFileName(), "doc.pos");
}

// The reader takes its input in blocks of 1 MiB: lines that span a block's
// end, and a last line without LF, read as any other.
TEST(PosLoad, LinesAcrossReadBlocksAndALastLineWithoutLf) {
    // More than a hundred thousand lines, over 3 MiB together. The word's text repeats its index,
    // so a line that was lost, doubled or cut at a block's end shows at the index where it
    // happened.
    std::string text;
    size_t n = 0;
    while (text.size() < (size_t{3} << 20)) {
        text += std::to_string(n) + " 1 10 20 30 40 w" + std::to_string(n) + "\n";
        ++n;
    }
    text += "0 1 1 1 1 1 last";
    // A pipe-like input that cannot seek, and a seekable one.
    struct NoSeek : std::streambuf {
        // Only the get area is set. The base class then answers a seek with failure and reports
        // the end once the area is used up, so the reader cannot ask this input for its size. The
        // buffer points into `s`, which must outlive it and stay unchanged.
        explicit NoSeek(std::string& s) { setg(s.data(), s.data(), s.data() + s.size()); }
    };
    NoSeek pipe(text);
    std::istringstream seekable(text);
    std::istream noSeek(&pipe);
    // The casts give both elements one pointer type, which the braced list needs to deduce its
    // own. Both inputs must give the same words.
    for (std::istream* in : {static_cast<std::istream*>(&noSeek), static_cast<std::istream*>(&seekable)}) {
        PosFileAdapter doc;
        ASSERT_TRUE(doc.Load(*in, "big.pos", declaration()));
        ASSERT_EQ(doc.GetDocumentWords().size(), n + 1);
        // ASSERT ends the test at the first wrong word; otherwise one shifted line would print a
        // failure for all words after it.
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(wordText(doc, i), "w" + std::to_string(i)) << i;
        EXPECT_EQ(wordText(doc, n), "last");
    }
}

// A field line is '#', optional blanks, the name, blanks, then the value up to a tab, CR or NUL.
// Blanks inside or after the value belong to it, so "12.50  " keeps its two spaces.
TEST(PosFieldLine, NamesAndValues) {
    struct Case {
        const char* name;
        std::string line;
        bool valid;
        std::string field, value;
    };
    const Case cases[] = {
        {"inner spaces kept", "#Terms   net 30 days", true, "Terms", "net 30 days"},
        {"blanks before the name", "#  \tTotal 12.50", true, "Total", "12.50"},
        {"CRLF", "#Total 12.50\r", true, "Total", "12.50"},
        {"a tab ends the value", "#Total 12.50\tmore", true, "Total", "12.50"},
        {"a NUL ends the value", std::string("#Total 12") + '\0' + "50", true, "Total", "12"},
        {"trailing spaces are the value's", "#Total 12.50  ", true, "Total", "12.50  "},
        {"no value", "#Total", false, "Total", ""},
        {"only blanks after the name", "#Total   \r", false, "Total", ""},
        {"no name", "#", false, "", ""},
    };
    // Unlike the word lines, refused lines are compared too: "#Total" returns false but still
    // hands out the name, with an empty value.
    for (const Case& c : cases) {
        std::string_view name, value;
        EXPECT_EQ(PosFileAdapter::splitFieldLine(c.line, name, value), c.valid) << c.name;
        EXPECT_EQ(std::string(name), c.field) << c.name;
        EXPECT_EQ(std::string(value), c.value) << c.name;
    }
}

TEST(PosFields, UselessAndUnknownLinesAreReportedAndUnknownNamesKept) {
    PosFileAdapter doc;
    std::string warnings;
    ASSERT_TRUE(load(doc, "#Total\n#Vendor 7\n#Rebate 3.00\n#Total 12.50\r\n", &warnings));
    // The whole text is compared, so the order of the warnings matters and a further message would
    // fail the test. The bare "#Total" gives the first one, Rebate the second.
    EXPECT_EQ(warnings,
              "Skipping useless field line.\n"
              "Warning for file <doc.pos>: Found an unknown field: Rebate; learnDocuments will leave "
              "the document out\n");
    const std::vector<FieldInfo>& f = doc.GetDocumentFields();
    ASSERT_EQ(f.size(), 3u) << "the file has the class field: nothing is added";
    // Fields stay in file order, not in order of their ids. An undeclared name gets the id -1 and
    // keeps both its name and its value. The bare "#Total" leaves no entry, while the later
    // "#Total 12.50" does.
    const struct {
        int32_t id;
        const char* name;
        const char* value;
    } want[] = {{1, "Vendor", "7"}, {-1, "Rebate", "3.00"}, {3, "Total", "12.50"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f[i].GetFieldId(), want[i].id) << i;
        EXPECT_EQ(at(doc, f[i].GetFieldOffset()), want[i].name) << i;
        EXPECT_EQ(at(doc, f[i].GetTextOffset()), want[i].value) << i;
        EXPECT_EQ(f[i].GetPageNumber(), -1) << "fields carry no position";
        expectBox(f[i].GetBoundingBox(), {-1, -1, -1, -1}, "field box");
    }
}

TEST(PosFields, ClassFieldFortyTwoComesLastWithEveryOffsetOnItsString) {
    PosFileAdapter doc;
    ASSERT_TRUE(load(doc,
                     "1 1 10 10 30 12 Invoice\n"
                     "2 1 50 10 30 12 4711\n"
                     "#InvoiceNumber 4711\n"
                     "#Total 99.00\n"));
    // The file has no Vendor line, so Load adds the class field itself with the value "42", behind
    // the two fields that were read.
    ASSERT_EQ(doc.GetDocumentWords().size(), 2u);
    EXPECT_EQ(wordText(doc, 0), "Invoice");
    EXPECT_EQ(wordText(doc, 1), "4711");
    const std::vector<FieldInfo>& f = doc.GetDocumentFields();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].GetFieldId(), 2);
    EXPECT_EQ(at(doc, f[0].GetFieldOffset()), "InvoiceNumber");
    EXPECT_EQ(at(doc, f[0].GetTextOffset()), "4711");
    EXPECT_EQ(f[1].GetFieldId(), 3);
    EXPECT_EQ(at(doc, f[1].GetFieldOffset()), "Total");
    EXPECT_EQ(at(doc, f[1].GetTextOffset()), "99.00");
    EXPECT_EQ(f[2].GetFieldId(), 1);
    EXPECT_EQ(at(doc, f[2].GetFieldOffset()), "Vendor");
    EXPECT_EQ(at(doc, f[2].GetTextOffset()), "42");
    EXPECT_EQ(f[2].GetPageNumber(), -1);
    // The added field's texts close the document text.
    const std::string& text = doc.GetDocumentText();
    EXPECT_GT(f[2].GetFieldOffset(), f[1].GetTextOffset());
    // The 3 is "42" with its NUL: no byte follows the added value.
    EXPECT_EQ(static_cast<size_t>(f[2].GetTextOffset()) + 3, text.size());
    // The length is passed because the text holds NULs; it adds up the strings with one NUL each,
    // 54 bytes, and leaves out the literal's own closing NUL. The pieces must stay split after
    // "\0": joined to "4711" it would read as the octal escape \047.
    EXPECT_EQ(text, std::string("Invoice\0" "4711\0" "InvoiceNumber\0" "4711\0" "Total\0" "99.00\0"
                                "Vendor\0" "42\0",
                                8 + 5 + 14 + 5 + 6 + 6 + 7 + 3));
}

// The file's pages 2 and 5 become 0 and 1, so gaps in the numbering vanish. Page 0 spans its two
// words: left and top are the smaller 100 and 100, right is max(150, 320) = 320 and bottom
// max(110, 410) = 410.
TEST(PosPages, FilePagesBecomeConsecutivePagesEachWithItsOwnBox) {
    PosFileAdapter doc;
    ASSERT_TRUE(load(doc,
                     "1 2 100 100 50 10 a\n"
                     "2 2 300 400 20 10 b\n"
                     "3 5 10 20 5 5 c\n"));
    const std::vector<PageInfo>& pages = doc.GetDocumentPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].GetWordOffset(), 0);
    expectBox(pages[0].GetBoundingBox(), {100, 100, 320, 410}, "page 0");
    EXPECT_EQ(pages[1].GetWordOffset(), 2);
    expectBox(pages[1].GetBoundingBox(), {10, 20, 15, 25}, "page 1");
    const std::vector<WordInfo>& w = doc.GetDocumentWords();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].GetPageNumber(), 0);
    EXPECT_EQ(w[1].GetPageNumber(), 0);
    EXPECT_EQ(w[2].GetPageNumber(), 1);
}

// The file pages come as 5, 2, 5, 2. The words are grouped by ascending page, and within a page
// they keep the order of the file, so the sort has to be stable.
TEST(PosPages, WordsOutOfPageOrderComeOutGroupedInFileOrder) {
    PosFileAdapter doc;
    ASSERT_TRUE(load(doc,
                     "1 5 1 1 1 1 five-a\n"
                     "2 2 2 2 1 1 two-a\n"
                     "3 5 3 3 1 1 five-b\n"
                     "4 2 4 4 1 1 two-b\n"
                     "#Total 1.00\n"));
    const std::vector<WordInfo>& w = doc.GetDocumentWords();
    ASSERT_EQ(w.size(), 4u);
    const char* order[] = {"two-a", "two-b", "five-a", "five-b"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(wordText(doc, i), order[i]) << i;
        EXPECT_EQ(w[i].GetPageNumber(), i < 2 ? 0 : 1) << i;
    }
    expectBox(w[0].GetBoundingBox(), {2, 2, 3, 3}, "two-a keeps its box");
    ASSERT_EQ(doc.GetDocumentPages().size(), 2u);
    // The word offset is the index of the page's first word after grouping, not its place in the
    // file.
    EXPECT_EQ(doc.GetDocumentPages()[1].GetWordOffset(), 2);
    // The fields still point at their own strings after the words moved.
    EXPECT_EQ(at(doc, doc.GetDocumentFields()[0].GetTextOffset()), "1.00");
}

// Blank lines are passed over. A document without words still has page 0, whose box stays at -1 on
// all sides because no word spans it.
TEST(PosPages, AFileWithoutWordsKeepsOneEmptyPage) {
    PosFileAdapter doc;
    ASSERT_TRUE(load(doc, "\n#Vendor 3\n\n"));
    EXPECT_TRUE(doc.GetDocumentWords().empty());
    ASSERT_EQ(doc.GetDocumentPages().size(), 1u);
    EXPECT_EQ(doc.GetDocumentPages()[0].GetWordOffset(), 0);
    expectBox(doc.GetDocumentPages()[0].GetBoundingBox(), {-1, -1, -1, -1}, "empty page");
}

TEST(PosLoad, FailuresLeaveTheDocumentAsItWas) {
    PosFileAdapter doc;
    ASSERT_TRUE(load(doc, "1 1 1 1 1 1 kept\n"));
    // Declares Total under the same id as the usual declaration but no class field, so the
    // declaration alone makes this load fail.
    FieldDeclaration noClass;
    noClass.declare_field(3, "Total", "amount", "", "", true);
    EXPECT_FALSE(load(doc, "1 1 1 1 1 1 other\n", nullptr, noClass)) << "no class field declared";
    EXPECT_FALSE(doc.Load("/nonexistent/dir/doc.pos", declaration())) << "no file";
    std::istringstream broken("1 1 1 1 1 1 other\n");
    // The stream is bad before the first read although its buffer holds a valid line; an empty
    // result must not be taken for an empty file.
    broken.setstate(std::ios_base::badbit);
    EXPECT_FALSE(doc.Load(broken, "broken", declaration())) << "a stream that cannot be read";
    // Words, text and file name are all still those of the first load, so a failed Load must not
    // write to the document before it is sure to succeed.
    ASSERT_EQ(doc.GetDocumentWords().size(), 1u);
    EXPECT_EQ(wordText(doc, 0), "kept");
    EXPECT_EQ(doc.GetDocumentFileName(), "doc.pos");
}

TEST(PosLoad, ReadsAFileByPathAndReplacesAnEarlierContent) {
    const std::string path = testing::TempDir() + "/posfile_test.pos";
    {
        // Binary mode keeps the CR LF pairs as written on every platform. The block closes the
        // file, and so flushes it, before Load opens it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "7 1 10 10 20 10 first\r\n7 1 40 10 20 10 second\r\n#InvoiceNumber 815\r\n";
    }
    PosFileAdapter doc;
    ASSERT_TRUE(load(doc, "1 1 1 1 1 1 a\n2 1 1 1 1 1 b\n3 1 1 1 1 1 c\n"));
    std::vector<LineInfo> lines(1);
    // The line refers to word ids 0 to 2, but the new file has two words. Load therefore has to
    // drop the lines, while the document id, which no POS line carries, stays at 9.
    lines[0].SetWordIds({0, 1, 2});
    doc.SetDocumentLines(lines);
    doc.SetDocumentId(9);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(doc.Load(path, declaration()));
    // Neither the CRs nor the added class field cause a warning.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(doc.GetDocumentFileName(), path);
    ASSERT_EQ(doc.GetDocumentWords().size(), 2u);
    EXPECT_EQ(wordText(doc, 1), "second");
    EXPECT_TRUE(doc.GetDocumentLines().empty()) << "lines of the old words would name words that are gone";
    EXPECT_EQ(doc.GetDocumentId(), 9);
    EXPECT_EQ(at(doc, doc.GetDocumentFields()[0].GetTextOffset()), "815");
    std::remove(path.c_str());
}

// A file counted from page 1 is stored with its words on pages 0 and 1 and
// its fields; read back from the batch, the words are where the file put
// them.
TEST(PosLoad, AOneBasedTwoPageFileIsStoredByABatch) {
    PosFileAdapter doc;
    ASSERT_TRUE(load(doc,
                     "1 1 100 100 80 20 Invoice\n"
                     "2 1 300 100 60 20 4711\n"
                     "3 2 100 900 60 20 Total\n"
                     "4 2 300 900 60 20 99.00\n"
                     "#Vendor 5\n#InvoiceNumber 4711\n#Total 99.00\n"));
    // Both sets work on these two streams, so the streams are declared outside the block and
    // outlive the first set.
    std::stringstream mtb(std::ios::in | std::ios::out | std::ios::binary);
    std::stringstream zbm(std::ios::in | std::ios::out | std::ios::binary);
    {
        // The first set is closed and destroyed at the end of the block, before the second one
        // opens the same streams.
        QkZandavor::BatchStreamSet set;
        ASSERT_TRUE(set.DeclareFields(declaration()));
        ASSERT_TRUE(set.Create(&mtb, &zbm));
        // One bitmap of 1 x 1 for each page of the document; the test cares about the words, not
        // the images.
        std::vector<QkZandavor::Bitmap> pages(doc.GetDocumentPages().size());
        for (QkZandavor::Bitmap& p : pages) ASSERT_TRUE(p.init(1, 1));
        ASSERT_TRUE(set.AddDocument(&doc, pages, nullptr));
        ASSERT_TRUE(set.Close());
    }
    QkZandavor::BatchStreamSet set;
    // The fields are declared again: the second set is a new object and is opened with the same
    // declaration as the first.
    ASSERT_TRUE(set.DeclareFields(declaration()));
    ASSERT_TRUE(set.Open(&mtb, &zbm, false));
    ASSERT_EQ(set.GetTermDocumentNumber(), 1u);
    std::vector<QkZandavor::Bitmap> pages;
    const std::unique_ptr<DocumentAdapter> back = set.GetDocumentAdapter(0, pages);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(pages.size(), 2u);
    ASSERT_EQ(back->GetDocumentWords().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // The first two lines are on file page 1, the last two on page 2, which makes batch pages
        // 0 and 1. The texts are compared with the document that was stored, not with literals.
        EXPECT_EQ(back->GetDocumentWords()[i].GetPageNumber(), i < 2 ? 0 : 1) << i;
        EXPECT_EQ(wordText(*back, i), wordText(doc, i)) << i;
    }
}

}  // namespace
