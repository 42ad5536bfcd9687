/*
 * Documents are built in memory together with the words and pages expected back, written through a
 * BatchStreamSet, and compared after the batch has been closed and reopened. makeDocument prepares
 * both sides of that comparison, and expectWords and storedFields read the stored side. Storage
 * lets the same steps run on files or on string streams, and LimitedBuf lets a write run out of
 * room at a chosen position. The usual order is declare, create, add, close, open and read; the
 * state tests leave that order on purpose. Storage and page sources are declared ahead of what
 * uses them, because sets and documents keep pointers to them.
 */
#include "zandavor/batchset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "store/rotation_test_pages.h"
#include "store/zbm_test_helpers.h"
#include "store/zndvr_filelocks.h"
#include "store/zndvr_infomine.h"
#include "test_support.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/image.h"
#include "zandavor/infomineset.h"

using QkZandavor::BatchStreamSet;
using QkZandavor::Bitmap;
using QkZandavor::FieldDeclaration;
using rotation_test::Box;
using rotation_test::TextPage;

namespace {

using namespace test_support;

// ---- fixtures ---------------------------------------------------------------------

void removeBatch(const std::string& base) {
    // The error_code overloads do not throw, so this can run before a test to clear leftovers as
    // well as after it, whether or not the two files exist. The code itself is ignored.
    std::error_code ec;
    std::filesystem::remove(base + ".mtb", ec);
    std::filesystem::remove(base + ".zbm", ec);
}

// Vendor is the class field; Total is required; Date is optional.
constexpr int16_t kVendor = 1;
// The ids also appear in the log texts the tests look for: "Required field 2" is about this field.
constexpr int16_t kTotal = 2;
constexpr int16_t kDate = 3;

// The Vendor entry, with COMPANY as its fifth argument, makes the declaration acceptable to
// DeclareFields; a declaration of Total alone makes it return false. The required flags decide
// which absences are reported: a document without Date draws no message, one without Total does.
FieldDeclaration declaration() {
    FieldDeclaration d;
    d.declare_field(kVendor, "Vendor", "int", "", "COMPANY", true);
    d.declare_field(kTotal, "Total", "amount", "", "", true);
    d.declare_field(kDate, "Date", "date", "", "", false);
    return d;
}

// Word texts of letters only, so that no merge of split numbers or dates
// joins them when the document is read back.
std::string wordText(size_t i) {
    // The index is written as three base-26 digits, lowest first, behind a fixed w. Index 0 gives
    // "waaa"; index 1000 has the digits 12, 12 and 1 and gives "wmmb". Texts repeat only after
    // 17576 indexes, far above the starting numbers used here, so a text identifies its word.
    std::string text = "w";
    text.push_back(static_cast<char>('a' + i % 26));
    text.push_back(static_cast<char>('a' + (i / 26) % 26));
    text.push_back(static_cast<char>('a' + (i / 676) % 26));
    return text;
}

// One scanned page: its upright content with the word boxes, the rotation
// origin the caller gives, and how far the scan itself is turned
// (clockwise quarter turns).
struct SourcePage {
    TextPage upright;
    // 255 has the page stored exactly as given. The other value used here, 0, lets the set pad the
    // page and turn it to match its words, which is also why expectWords then allows a few pixels.
    uint8_t origin = 255;
    // Applied to a copy of the bitmap only. The word boxes stay in upright coordinates, so a value
    // other than 0 makes image and boxes disagree until the set turns the page back.
    int turns = 0;
};

SourcePage textPage(int64_t width, int64_t height, uint32_t seed, uint8_t origin, int turns = 0) {
    return {rotation_test::makeTextPage(width, height, seed), origin, turns};
}

struct FieldValue {
    // Wider than the 16-bit constants above so that a test can pass 65536 + kTotal = 65538, whose
    // low sixteen bits alone would look like the valid id 2.
    int32_t id;  // as the caller gives it
    std::string name;
    std::string value;
};

// One value for each declared field, in declaration order; the stored type codes are compared in
// this same order. The vendor is written as decimal digits because a class value that is no number
// gets the whole document refused.
std::vector<FieldValue> goodFields(int vendor) {
    return {{kVendor, "Vendor", std::to_string(vendor)},
            {kTotal, "Total", "12.50"},
            {kDate, "Date", "20240101"}};
}

// Page index and box of one word in the upright page, which is the frame the words have to come
// back in even when the scan was handed over turned.
struct Expected {
    int32_t page;
    Box box;
};

// A document as an OCR step would hand it over: words in reading order,
// boxes in the upright page, and the page images as scanned.
struct TestDocument {
    DocumentAdapter doc;
    // AddDocument works on these in place: after a successful call a page of origin 0 may be
    // padded and turned. Tests that need the page as it was sent keep a copy or compare with the
    // source page.
    std::vector<Bitmap> bitmaps;
    // The text is the key, so two words of one document must not share a text; a repeated one
    // would overwrite the first and make the counts in expectWords disagree.
    std::map<std::string, Expected> words;  // by text
    // Borrowed pointers, one for each page. The SourcePage objects must outlive this document
    // because expectWords reads their origin when it picks its tolerance.
    std::vector<const SourcePage*> sources;
};

// Builds the adapter and the expectations in one pass, so that both come from the same boxes.
// firstWord shifts the word numbering: documents started at 0, 1000 and 2000 carry different
// texts, and reading back the wrong document shows up as unknown words instead of passing
// unnoticed.
TestDocument makeDocument(const std::vector<const SourcePage*>& pages,
                          const std::vector<FieldValue>& fields, const std::string& name,
                          size_t firstWord = 0) {
    TestDocument t;
    std::string text;
    std::vector<WordInfo> words;
    std::vector<PageInfo> infos;
    size_t index = firstWord;
    for (size_t p = 0; p < pages.size(); ++p) {
        const SourcePage& source = *pages[p];
        PageInfo info;
        // Taken before the page's own words are appended, so it is the index of the page's first
        // word. If page 0 has 30 words, page 1 gets the offset 30.
        info.SetWordOffset(static_cast<int32_t>(words.size()));
        // Edges are inclusive, hence the minus one: a page of 400 by 304 pixels gets the box 0, 0,
        // 399, 303.
        info.SetBoundingBox(BoundingBox(
            0, 0, static_cast<int16_t>(source.upright.bitmap.get_width() - 1),
            static_cast<int16_t>(source.upright.bitmap.get_height() - 1)));
        info.SetRotationOrigin(source.origin);
        infos.push_back(info);
        for (const Box& b : source.upright.words) {
            // The counter runs on across pages and is not reset for each page, which keeps the
            // texts unique within the document.
            const std::string word = wordText(index++);
            WordInfo w;
            w.SetPageNumber(static_cast<int32_t>(p));
            w.SetTextOffset(appendText(text, word));
            w.SetConfidenceBits(7);
            w.SetBoundingBox(BoundingBox(static_cast<int16_t>(b.left), static_cast<int16_t>(b.top),
                                         static_cast<int16_t>(b.right),
                                         static_cast<int16_t>(b.bottom)));
            t.words[word] = {static_cast<int32_t>(p), b};
            words.push_back(w);
        }
        // A copy is turned, not the source, because several documents may share one SourcePage and
        // the tests later compare against its upright bitmap.
        Bitmap scan = source.upright.bitmap;
        if (source.turns != 0) scan.rotate(source.turns);
        t.bitmaps.push_back(scan);
        t.sources.push_back(&source);
    }
    std::vector<FieldInfo> fieldInfos;
    for (const FieldValue& f : fields)
        fieldInfos.push_back(
            labelledField(text, 0, f.id, f.name, f.value, BoundingBox(100, 200, 180, 230)));
    // Set only after the field loop: labelledField is handed the same text as the words, and the
    // document must receive it in its final state for the offsets of words and fields to hold.
    t.doc.SetDocumentText(text);
    t.doc.SetDocumentWords(words);
    t.doc.SetDocumentPages(infos);
    t.doc.SetDocumentFields(fieldInfos);
    t.doc.SetDocumentFileName(name);
    return t;
}

// Rounds both sides up to the next multiple of step and keeps the content at the upper left. For
// 1275 by 1651, step 8 gives 1280 by 1656 and step 16 gives 1280 by 1664. A side that is already a
// multiple stays as it is.
Bitmap padded(const Bitmap& b, uint64_t step) {
    Bitmap out;
    out.init((b.get_width() + step - 1) / step * step, (b.get_height() + step - 1) / step * step);
    for (uint64_t y = 0; y < b.get_height(); ++y)
        for (uint64_t x = 0; x < b.get_width(); ++x)
            if (b.get_pixel(x, y)) out.set_pixel(x, y, true);
    return out;
}

// The words read back: every text once, on its page, at its box (exactly
// on pages stored as given; within a few pixels where the page was brought
// upright, which may move words by the small skew it finds).
void expectWords(const DocumentAdapter& back, const TestDocument& sent) {
    const std::vector<WordInfo>& words = back.GetDocumentWords();
    // Equal counts, no unknown text and no text seen twice together prove that each word sent came
    // back once. A failing ASSERT leaves only this helper, so the calling test goes on with its
    // next statement.
    ASSERT_EQ(words.size(), sent.words.size());
    std::map<std::string, int> seen;
    for (const WordInfo& w : words) {
        // The document text holds its strings one after another, each closed by a NUL, so building
        // a string from the offset stops at the end of this word.
        const std::string text(back.GetDocumentText().c_str() + w.GetTextOffset());
        ++seen[text];
        const auto it = sent.words.find(text);
        // Must be fatal: the next line dereferences the iterator, which is the end iterator for an
        // unknown text.
        ASSERT_NE(it, sent.words.end()) << text;
        const Expected& e = it->second;
        EXPECT_EQ(w.GetPageNumber(), e.page) << text;
        // 7 is the confidence makeDocument gives to every word; it has to survive storing
        // unchanged.
        EXPECT_EQ(w.GetConfidenceBits(), 7);
        const int tolerance = sent.sources[static_cast<size_t>(e.page)]->origin == 255 ? 0 : 3;
        const BoundingBox& b = w.GetBoundingBox();
        EXPECT_NEAR(b.GetLeftEdge(), e.box.left, tolerance) << text;
        EXPECT_NEAR(b.GetTopEdge(), e.box.top, tolerance) << text;
        EXPECT_NEAR(b.GetRightEdge(), e.box.right, tolerance) << text;
        EXPECT_NEAR(b.GetBottomEdge(), e.box.bottom, tolerance) << text;
    }
    for (const auto& [text, count] : seen) EXPECT_EQ(count, 1) << text;
    EXPECT_FALSE(back.GetDocumentLines().empty());
}

// Stored field records of document `n` of the set's table.
std::vector<TabField> storedFields(BatchStreamSet& set, int32_t n) {
    // Loading makes document n the current one, and fields() then points into the table's own
    // records. The result is a copy, so it stays usable after the next load or a close. A document
    // that cannot be loaded yields an empty list, which the callers notice as a wrong size or
    // wrong types.
    ZNDVR_InfoMine_MTB& mtb = set.GetInfoMine()->mtb();
    const TabDocs* e = mtb.Load_Document(n);
    if (e == nullptr) return {};
    return std::vector<TabField>(mtb.fields(), mtb.fields() + e->fields);
}

// A stream buffer over a string that takes no byte beyond `limit`, for
// streams that fail in the middle of a write.
class LimitedBuf : public std::streambuf {
public:
    // The limit is an absolute position in the data, not a number of new bytes. With 5000 bytes of
    // initial data and a limit of 7000, overwriting the old bytes always works, and writing can
    // extend the data by 2000 bytes.
    LimitedBuf(std::string data, size_t limit) : m_data(std::move(data)), m_limit(limit) {}
    const std::string& data() const { return m_data; }

protected:
    // No put area is ever set up, so single characters written to the stream arrive here and go
    // through xsputn, which keeps the limit in one place. An eof argument carries no character and
    // is answered with success.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    // Stores as much as fits and returns that count, as a disk does when it fills up. At position
    // 1990 with a limit of 2000, a write of 16 bytes keeps 10 and returns 10; the short count
    // makes the ostream set its badbit. The kept part stays in the data.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const size_t room = m_put < m_limit ? m_limit - m_put : 0;
        const size_t k = std::min(room, static_cast<size_t>(n));
        // Grows the string only when writing past its end; overwriting earlier bytes keeps the
        // length. A gap left by seeking beyond the end is filled with zero bytes.
        if (m_data.size() < m_put + k) m_data.resize(m_put + k);
        std::memcpy(&m_data[m_put], s, k);
        m_put += k;
        return static_cast<std::streamsize>(k);
    }
    // Looks at the next byte without consuming it. to_int_type maps the byte 0xFF to 255, so it is
    // not mistaken for the end of the data.
    int_type underflow() override {
        return m_get < m_data.size() ? traits_type::to_int_type(m_data[m_get]) : traits_type::eof();
    }
    // The inherited version advances a get area, which this buffer does not have, so the step over
    // the byte is done here on m_get.
    int_type uflow() override {
        const int_type c = underflow();
        if (!traits_type::eq_int_type(c, traits_type::eof())) ++m_get;
        return c;
    }
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        const size_t left = m_get < m_data.size() ? m_data.size() - m_get : 0;
        const size_t k = std::min(left, static_cast<size_t>(n));
        std::memcpy(s, m_data.data() + m_get, k);
        m_get += k;
        return static_cast<std::streamsize>(k);
    }
    // Reading and writing have separate positions, and which says which of them move. A relative
    // seek that includes out starts from the write position: with m_put at 40 and m_get at 10,
    // moving 5 with both flags sets both to 45. Only negative targets are refused; positions past
    // the end are accepted.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        off_type base = 0;
        if (dir == std::ios_base::cur)
            base = static_cast<off_type>((which & std::ios_base::out) ? m_put : m_get);
        else if (dir == std::ios_base::end)
            base = static_cast<off_type>(m_data.size());
        const off_type pos = base + off;
        if (pos < 0) return pos_type(off_type(-1));
        if (which & std::ios_base::in) m_get = static_cast<size_t>(pos);
        if (which & std::ios_base::out) m_put = static_cast<size_t>(pos);
        return pos_type(pos);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    std::string m_data;
    // Fixed for the life of the buffer, so once the write position has reached it every further
    // write stores nothing until a seek moves back below it.
    size_t m_limit;
    size_t m_put = 0;
    size_t m_get = 0;
};

// The batch's two streams, on files or in memory.
struct Storage {
    // Virtual because storage() returns the base type and FileStorage deletes its files in its own
    // destructor.
    virtual ~Storage() = default;
    virtual bool create(BatchStreamSet& set) = 0;
    virtual bool open(BatchStreamSet& set, bool writable) = 0;
};

// Keeps the batch under one temporary base name, so that different sets can create and reopen it.
// Declare it before the sets that use it: they are then destroyed first and have finished with the
// files when these are removed.
struct FileStorage : Storage {
    explicit FileStorage(const std::string& tag) : base(tempPath("batch_" + tag)) {}
    ~FileStorage() override { removeBatch(base); }
    bool create(BatchStreamSet& set) override {
        // The name is given on every call because the set passed in may be a new one that has none
        // yet.
        set.SetBaseName(base);
        return set.Create();
    }
    bool open(BatchStreamSet& set, bool writable) override {
        set.SetBaseName(base);
        return set.Open(writable);
    }
    std::string base;
};

// The two streams belong to this object and the set only receives their addresses. They keep their
// bytes when a set closes, which is what makes reopening possible, and they must outlive the set,
// whose destructor can still write.
struct MemoryStorage : Storage {
    bool create(BatchStreamSet& set) override { return set.Create(&mtb, &zbm); }
    bool open(BatchStreamSet& set, bool writable) override { return set.Open(&mtb, &zbm, writable); }
    std::stringstream mtb{std::ios::in | std::ios::out | std::ios::binary};
    std::stringstream zbm{std::ios::in | std::ios::out | std::ios::binary};
};

// The tag matters only for files, where it keeps the batches of different tests apart.
std::unique_ptr<Storage> storage(bool files, const std::string& tag) {
    if (files) return std::make_unique<FileStorage>(tag);
    return std::make_unique<MemoryStorage>();
}

// ---- the whole road ---------------------------------------------------------------

class BatchRoadTest : public testing::TestWithParam<bool> {};

// Declare, create, add documents with upright and turned pages, close,
// reopen, and read every document back as a client would.
TEST_P(BatchRoadTest, DocumentsComeBackAsTheyWereStored) {
    const std::unique_ptr<Storage> where = storage(GetParam(), "road");
    // 803 and 1100 are no multiples of 8, so any padding would change this page. The pages of
    // origin 0 measure 800 by 1096, both multiples of 8, so padding adds nothing and they can be
    // compared with their upright bitmaps pixel for pixel.
    const SourcePage asGiven = textPage(803, 1100, 1, 255);     // stored untouched
    const SourcePage upright = textPage(800, 1096, 2, 0);       // already upright
    const SourcePage turned = textPage(800, 1096, 3, 0, 1);     // scanned a quarter turn off
    const SourcePage second = textPage(808, 1104, 4, 255);

    std::vector<TestDocument> docs;
    docs.push_back(makeDocument({&asGiven}, goodFields(7), "scans/first.tif", 0));
    docs.push_back(makeDocument({&upright, &turned}, goodFields(8), "second.tif", 1000));
    docs.push_back(makeDocument({&second}, goodFields(7), "", 2000));

    {
        BatchStreamSet set;
        EXPECT_TRUE(set.DeclareFields(declaration()));
        ASSERT_TRUE(where->create(set));
        for (TestDocument& t : docs) {
            // Starts as true so that the check below shows that AddDocument really sets the flag.
            bool overflow = true;
            ASSERT_TRUE(set.AddDocument(&t.doc, t.bitmaps, &overflow));
            EXPECT_FALSE(overflow);
        }
        EXPECT_EQ(set.GetTermDocumentNumber(), 3u);
        EXPECT_TRUE(set.Close());
        EXPECT_EQ(set.GetTermDocumentNumber(), 0u);
    }

    // The caller's pages: the page of origin 255 untouched, the others
    // padded and turned into the orientation of their words.
    EXPECT_TRUE(sameBitmap(docs[0].bitmaps[0], asGiven.upright.bitmap));
    // The second page of this document went in as a scan of 1096 by 800, one quarter turn off, and
    // the caller's own bitmap is now 800 by 1096 again.
    EXPECT_TRUE(sameBitmap(docs[1].bitmaps[0], upright.upright.bitmap));
    EXPECT_TRUE(sameBitmap(docs[1].bitmaps[1], turned.upright.bitmap));

    BatchStreamSet set;
    set.DeclareFields(declaration());
    ASSERT_TRUE(where->open(set, false));
    ASSERT_EQ(set.GetTermDocumentNumber(), 3u);
    // The stored name drops the directory and replaces the extension: "scans/first.tif" becomes
    // "first.f". An empty name still gets the extension and becomes ".f".
    const char* names[] = {"first.f", "second.f", ".f"};
    for (uint32_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const TestDocument& sent = docs[n];
        // Handed in with two bitmaps already in it. The size check for the one-page documents
        // therefore also shows that old content is replaced, not kept or appended to.
        std::vector<Bitmap> pages(2);
        const std::unique_ptr<DocumentAdapter> back = set.GetDocumentAdapter(n, pages);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetDocumentFileName(), names[n]);
        expectWords(*back, sent);
        ASSERT_EQ(back->GetDocumentPages().size(), sent.bitmaps.size());
        ASSERT_EQ(pages.size(), sent.bitmaps.size());
        for (size_t p = 0; p < pages.size(); ++p) {
            EXPECT_TRUE(sameBitmap(pages[p], sent.bitmaps[p])) << p;
            // Every stored page is marked upright.
            EXPECT_EQ(back->GetDocumentPages()[p].GetRotationOrigin(), 255);
            EXPECT_EQ(back->GetDocumentPages()[p].GetRotationAngle(), 0.0f);
        }

        // The fields are stored with the codes of their declared types.
        const std::vector<TabField> fields = storedFields(set, static_cast<int32_t>(n));
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(fields[0].type, ZNDVR_FIELD_INTEGER);
        EXPECT_EQ(fields[1].type, ZNDVR_FIELD_AMOUNT);
        EXPECT_EQ(fields[2].type, ZNDVR_FIELD_DATE);
    }
    // Index 3 is one past the last of three documents. The answer is a null adapter and no pages,
    // not a failure of the set.
    std::vector<Bitmap> none;
    EXPECT_EQ(set.GetDocumentAdapter(3, none), nullptr);
    EXPECT_TRUE(none.empty());
}

INSTANTIATE_TEST_SUITE_P(Streams, BatchRoadTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Files" : "Memory");
                         });

// The store built from batches gives the documents back with their field
// values, the way learning reads them.
TEST(BatchRoad, FieldValuesComeBackThroughAStore) {
    const std::string base = tempPath("batch_store");
    // The batch name extends the store's name, so one comparison of prefixes at the end removes
    // the files of both.
    const std::string batch = base + "_batch";
    const SourcePage page = textPage(800, 1096, 6, 255);
    std::vector<TestDocument> docs;
    // Both documents use the same page and the same word numbers, so their words are identical;
    // only the vendor value, 7 or 9, tells which of them came back.
    docs.push_back(makeDocument({&page}, goodFields(7), "a.tif"));
    docs.push_back(makeDocument({&page}, goodFields(9), "b.tif"));
    {
        BatchStreamSet set;
        set.DeclareFields(declaration());
        set.SetBaseName(batch);
        ASSERT_TRUE(set.Create());
        for (TestDocument& t : docs) ASSERT_TRUE(set.AddDocument(&t.doc, t.bitmaps, nullptr));
        ASSERT_TRUE(set.Close());
    }
    {
        QkZandavor::InfoMineStreamSet store;
        store.DeclareFields(declaration());
        store.SetBaseName(base);
        ASSERT_TRUE(store.Create());
        ASSERT_TRUE(store.AddBatches({batch}));
        store.Close();
    }
    // A second store object opens the result through the .zcf file, after the first one was closed
    // and destroyed. What is checked below therefore comes from disk and not from memory the first
    // store still held.
    QkZandavor::InfoMineStreamSet store;
    store.DeclareFields(declaration());
    store.SetConfigFileName(base + ".zcf");
    ASSERT_TRUE(store.Open());
    ASSERT_EQ(store.GetTermDocumentNumber(), 2u);
    for (uint32_t n = 0; n < 2; ++n) {
        std::vector<Bitmap> pages;
        const std::unique_ptr<DocumentAdapter> back = store.GetDocumentAdapter(n, pages);
        ASSERT_NE(back, nullptr);
        expectWords(*back, docs[n]);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_TRUE(sameBitmap(pages[0], page.upright.bitmap));
        std::map<std::string, std::string> values;
        for (const FieldInfo& f : back->GetDocumentFields())
            values[back->GetDocumentText().c_str() + f.GetFieldOffset()] =
                back->GetDocumentText().c_str() + f.GetTextOffset();
        EXPECT_EQ(values["Vendor"], n == 0 ? "7" : "9");
        EXPECT_EQ(values["Total"], "12.50");
    }
    std::error_code ec;
    // rfind with position 0 matches only at the start of the path, so other tests' files in the
    // same temporary directory stay.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(base).parent_path()))
        if (entry.path().string().rfind(base, 0) == 0) std::filesystem::remove(entry.path(), ec);
}

// ---- page preparation -----------------------------------------------------------

struct PaddingCase {
    const char* name;
    // Chooses the AddDocument overload, and with it the rounding: bitmaps are padded to multiples
    // of 8, records to multiples of 16.
    bool records;  // the BITMAP form
    int64_t width;
    int64_t height;
    // Counts only for bitmaps, where 255 suppresses the padding. A record is padded whatever its
    // origin, which one of the cases below pins down.
    uint8_t origin;
    uint64_t storedWidth;
    uint64_t storedHeight;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const PaddingCase& c, std::ostream* os) { *os << c.name; }

class PaddingTest : public testing::TestWithParam<PaddingCase> {};

TEST_P(PaddingTest, StoredSize) {
    const PaddingCase c = GetParam();
    const SourcePage source = textPage(c.width, c.height, 11, c.origin);
    TestDocument t = makeDocument({&source}, goodFields(7), "pad.tif");
    // Ink the caller left in the unused bits of every row: it must never
    // become part of the page.
    Bitmap dirty = t.bitmaps[0];
    const uint64_t rowLength = (dirty.get_width() + 7) / 8;
    // For a width of 1275 a row takes 160 bytes, or 1280 bits, and the lowest bit of its last byte
    // is one of five unused ones. The 800-wide case has no unused bits, but it takes the record
    // branch, which copies from the source page and not from this bitmap.
    for (uint64_t y = 0; y < dirty.get_height(); ++y) dirty.get_data()[y * rowLength + rowLength - 1] |= 0x01;
    t.bitmaps[0] = dirty;

    MemoryStorage where;
    BatchStreamSet set;
    set.DeclareFields(declaration());
    ASSERT_TRUE(where.create(set));
    // Declared outside the branch because record.bits points into it and the bytes must stay in
    // place until AddDocument has read them.
    std::vector<uint8_t> rows;
    QkZandavor::BITMAP record;
    if (c.records) {
        // Word-aligned rows with their padding full of ink.
        record.width = static_cast<int32_t>(c.width);
        record.height = static_cast<int32_t>(c.height);
        // Bytes of a row rounded up to whole 16-bit words: (1275 + 15) / 16 = 80 words, or 160
        // bytes. A width of 800 gives 50 words, or 100 bytes.
        record.widthBytes = static_cast<int32_t>((c.width + 15) / 16 * 2);
        rows.assign(static_cast<size_t>(record.widthBytes * record.height), 0xFF);
        for (int64_t y = 0; y < c.height; ++y)
            std::memcpy(&rows[static_cast<size_t>(y * record.widthBytes)],
                        &source.upright.bitmap.get_data()[static_cast<size_t>(y) * rowLength],
                        rowLength - 1);
        for (int64_t y = 0; y < c.height; ++y) {
            // The last used byte: its pixels as drawn, its unused bits set.
            const uint8_t used = source.upright.bitmap.get_data()[static_cast<size_t>(y) * rowLength + rowLength - 1];
            // The shift leaves exactly the unused low bits set. 1275 % 8 is 3, so 0xFF >> 3 = 0x1F
            // marks five bits. For a width of 800 the remainder is 0, and the shift by 8 gives 0,
            // so no real pixel is changed.
            rows[static_cast<size_t>(y * record.widthBytes) + rowLength - 1] =
                static_cast<uint8_t>(used | (0xFF >> (c.width % 8 == 0 ? 8 : c.width % 8)));
        }
        record.bits = rows.data();
        ASSERT_TRUE(set.AddDocument(&t.doc, std::vector<const QkZandavor::BITMAP*>{&record}, nullptr));
    } else {
        ASSERT_TRUE(set.AddDocument(&t.doc, t.bitmaps, nullptr));
    }
    ASSERT_TRUE(set.Close());
    ASSERT_TRUE(where.open(set, false));
    std::vector<Bitmap> pages;
    ASSERT_NE(set.GetDocumentAdapter(0, pages), nullptr);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].get_width(), c.storedWidth);
    EXPECT_EQ(pages[0].get_height(), c.storedHeight);
    if (c.origin == 255 && !c.records) {
        // As given; the unused bits carry no pixel and come back clear.
        EXPECT_TRUE(sameBitmap(pages[0], source.upright.bitmap));
        EXPECT_TRUE(sameBitmap(t.bitmaps[0], dirty));
    } else {
        // The expected page is built from the clean source. If the ink in the unused bits had been
        // taken over, it would appear as black pixels in the padded columns and this comparison
        // would fail.
        const uint64_t step = c.records ? 16 : 8;
        EXPECT_TRUE(sameBitmap(pages[0], padded(source.upright.bitmap, step)));
        if (!c.records) {
            // Padding is done on the caller's own bitmap, so after the call it must equal the
            // stored page, including the new size.
            EXPECT_TRUE(sameBitmap(t.bitmaps[0], pages[0]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PaddingTest,
    testing::Values(PaddingCase{"Bitmap", false, 1275, 1651, 0, 1280, 1656},
                    PaddingCase{"BitmapAsGiven", false, 1275, 1651, 255, 1275, 1651},
                    PaddingCase{"Records", true, 1275, 1651, 0, 1280, 1664},
                    PaddingCase{"RecordsWhateverTheOrigin", true, 1275, 1651, 255, 1280, 1664},
                    PaddingCase{"RecordsOfWholeWords", true, 800, 1104, 0, 800, 1104}),
    [](const testing::TestParamInfo<PaddingCase>& info) { return std::string(info.param.name); });

// A scan handed over as word-aligned records that is a quarter turn off
// is turned back to its words.
TEST(BatchPages, TurnedRecordIsBroughtUpright) {
    // Both sides are multiples of 16, 50 and 69 words, so the record form adds no padding and the
    // page can be compared exactly after turning. Three clockwise quarter turns make the scan 1104
    // by 800; one more brings it back.
    const SourcePage source = textPage(800, 1104, 12, 0, 3);
    TestDocument t = makeDocument({&source}, goodFields(7), "turned.tif");
    const Bitmap& scan = t.bitmaps[0];  // 1104 x 800, rows of 138 bytes: already word-aligned
    QkZandavor::BITMAP record;
    record.width = static_cast<int32_t>(scan.get_width());
    record.height = static_cast<int32_t>(scan.get_height());
    record.widthBytes = static_cast<int32_t>((scan.get_width() + 15) / 16 * 2);
    std::vector<uint8_t> rows(static_cast<size_t>(record.widthBytes * record.height), 0);
    const uint64_t rowLength = (scan.get_width() + 7) / 8;
    for (uint64_t y = 0; y < scan.get_height(); ++y)
        std::memcpy(&rows[y * static_cast<uint64_t>(record.widthBytes)], &scan.get_data()[y * rowLength], rowLength);
    record.bits = rows.data();

    MemoryStorage where;
    BatchStreamSet set;
    set.DeclareFields(declaration());
    ASSERT_TRUE(where.create(set));
    LogCapture log;
    ASSERT_TRUE(set.AddDocument(&t.doc, std::vector<const QkZandavor::BITMAP*>{&record}, nullptr));
    const std::string out = log.take();
    EXPECT_TRUE(contains(out, "Unrotating for n=1 (1104x800) -> (800x1104)...\n")) << out;
    EXPECT_TRUE(contains(out, "rot angle 90.")) << out;
    ASSERT_TRUE(set.Close());
    ASSERT_TRUE(where.open(set, false));
    std::vector<Bitmap> pages;
    const std::unique_ptr<DocumentAdapter> back = set.GetDocumentAdapter(0, pages);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(sameBitmap(pages[0], source.upright.bitmap));
    expectWords(*back, t);
}

// ---- refused documents --------------------------------------------------------------

struct RefusalCase {
    const char* name;
    // A plain function pointer, which lambdas without captures convert to. It may change the
    // document, the records or both; the records flag decides which of them is handed to
    // AddDocument.
    void (*spoil)(TestDocument& t, std::vector<QkZandavor::BITMAP>& records);
    bool records;
    // Looked for as a part of the log output, so a case may leave out a beginning that it does not
    // want to depend on.
    const char* message;
};

// Copies the bitmap into word-aligned rows and points the record at them, so rows must outlive the
// record and must not be resized. At 400 pixels, both row lengths are 50 bytes. Planes and bits
// per pixel keep their defaults, which the messages show as 1 and 1.
QkZandavor::BITMAP recordOf(const Bitmap& b, std::vector<uint8_t>& rows) {
    QkZandavor::BITMAP r;
    r.width = static_cast<int32_t>(b.get_width());
    r.height = static_cast<int32_t>(b.get_height());
    r.widthBytes = static_cast<int32_t>((b.get_width() + 15) / 16 * 2);
    rows.assign(static_cast<size_t>(r.widthBytes * r.height), 0);
    const uint64_t rowLength = (b.get_width() + 7) / 8;
    for (uint64_t y = 0; y < b.get_height(); ++y)
        std::memcpy(&rows[y * static_cast<uint64_t>(r.widthBytes)], &b.get_data()[y * rowLength], rowLength);
    r.bits = rows.data();
    return r;
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

// A refused document leaves no trace: the batch holds exactly the good
// documents, in both stores.
TEST_P(RefusalTest, LeavesNoTrace) {
    const RefusalCase c = GetParam();
    const SourcePage good = textPage(400, 304, 21, 0);
    const SourcePage other = textPage(400, 304, 22, 0);
    TestDocument first = makeDocument({&good}, goodFields(7), "good1.tif", 0);
    // Two pages, of which most cases spoil the second. A set that stored page 0 before looking at
    // page 1 would leave an extra page behind, and the page count after reopening would show it.
    TestDocument bad = makeDocument({&other, &good}, goodFields(7), "bad.tif", 500);
    TestDocument last = makeDocument({&good}, goodFields(7), "good2.tif", 1000);

    std::vector<uint8_t> rows0, rows1;
    std::vector<QkZandavor::BITMAP> records{recordOf(bad.bitmaps[0], rows0),
                                            recordOf(bad.bitmaps[1], rows1)};
    c.spoil(bad, records);
    std::vector<const QkZandavor::BITMAP*> pointers;
    for (const QkZandavor::BITMAP& r : records) pointers.push_back(&r);
    // A null entry cannot be made by spoil, which sees the records and not the pointers, so this
    // case is recognised by its name. The pointers stay valid because the records vector is not
    // changed after they were taken.
    if (std::string(c.name) == "NullRecord") pointers[1] = nullptr;
    // Copied after spoiling, so it holds what is really offered; the good pages in it have origin
    // 0 and could have been altered in place by an accepted document.
    const std::vector<Bitmap> before = bad.bitmaps;

    MemoryStorage where;
    BatchStreamSet set;
    set.DeclareFields(declaration());
    ASSERT_TRUE(where.create(set));
    ASSERT_TRUE(set.AddDocument(&first.doc, first.bitmaps, nullptr));
    {
        LogCapture log;
        EXPECT_FALSE(c.records ? set.AddDocument(&bad.doc, pointers, nullptr)
                               : set.AddDocument(&bad.doc, bad.bitmaps, nullptr));
        const std::string out = log.take();
        EXPECT_TRUE(contains(out, c.message)) << out;
    }
    // The caller's pages are left as they came.
    ASSERT_EQ(bad.bitmaps.size(), before.size());
    for (size_t p = 0; p < before.size(); ++p) EXPECT_TRUE(sameBitmap(bad.bitmaps[p], before[p]));
    EXPECT_EQ(set.GetTermDocumentNumber(), 1u);
    ASSERT_TRUE(set.AddDocument(&last.doc, last.bitmaps, nullptr));
    ASSERT_TRUE(set.Close());

    ASSERT_TRUE(where.open(set, false));
    EXPECT_EQ(set.GetTermDocumentNumber(), 2u);
    EXPECT_EQ(set.GetInfoMine()->zbm().getDocumentCount(), 2u);
    // One page each from the first and the last document. The count in the page store is checked
    // separately because the document table alone would not reveal pages left without a document.
    EXPECT_EQ(set.GetInfoMine()->zbm().getPageCount(), 2u);
    for (uint32_t n = 0; n < 2; ++n) {
        std::vector<Bitmap> pages;
        const std::unique_ptr<DocumentAdapter> back = set.GetDocumentAdapter(n, pages);
        ASSERT_NE(back, nullptr);
        expectWords(*back, n == 0 ? first : last);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_TRUE(sameBitmap(pages[0], (n == 0 ? first : last).bitmaps[0]));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusalTest,
    testing::Values(
        RefusalCase{"MorePagesThanBitmaps",
                    [](TestDocument& t, std::vector<QkZandavor::BITMAP>&) {
                        // A third page entry for two bitmaps gives the "2 != 3" of the message:
                        // bitmaps first, document pages second.
                        t.doc.GetDocumentPages().push_back(t.doc.GetDocumentPages()[0]);
                    },
                    false, "Mismatch between document page count and number of bitmaps: 2 != 3.\n"},
        RefusalCase{"EmptyBitmap",
                    [](TestDocument& t, std::vector<QkZandavor::BITMAP>&) { t.bitmaps[1] = Bitmap(); },
                    false, "Invalid bitmap page 1: 0x0.\n"},
        RefusalCase{"ShortData",
                    [](TestDocument& t, std::vector<QkZandavor::BITMAP>&) {
                        // A page of 400 by 304 needs 50 * 304 = 15200 bytes, so removing one
                        // leaves the 15199 that the message reports.
                        t.bitmaps[1].get_data().resize(t.bitmaps[1].get_data().size() - 1);
                    },
                    false, "Invalid bitmap page 1: 400x304 holds 15199 bytes.\n"},
        RefusalCase{"TooWideOncePadded",
                    [](TestDocument& t, std::vector<QkZandavor::BITMAP>&) {
                        // 65535 itself fits sixteen bits, but this page has origin 0 and would be
                        // padded to the next multiple of 8, which is 65536. The size has to be
                        // judged after padding.
                        t.bitmaps[1].init(65535, 8);
                    },
                    false, "Invalid bitmap page 1: 65535x8 is larger than a stored page.\n"},
        RefusalCase{"WordOnMissingPage",
                    [](TestDocument& t, std::vector<QkZandavor::BITMAP>&) {
                        // The pages are numbered 0 and 1, so 2 is the first number without a page.
                        t.doc.GetDocumentWords().back().SetPageNumber(2);
                    },
                    false, "is on page 2; the document has 2 pages.\n"},
        RefusalCase{"WordOnNegativePage",
                    [](TestDocument& t, std::vector<QkZandavor::BITMAP>&) {
                        t.doc.GetDocumentWords()[0].SetPageNumber(-1);
                    },
                    false, "Word 0 is on page -1; the document has 2 pages.\n"},
        RefusalCase{"NoWords",
                    [](TestDocument& t, std::vector<QkZandavor::BITMAP>&) {
                        t.doc.GetDocumentWords().clear();
                    },
                    false, "No Words in Document! Discarding.\n"},
        RefusalCase{"NoText",
                    [](TestDocument& t, std::vector<QkZandavor::BITMAP>&) {
                        t.doc.SetDocumentText("");
                    },
                    false, "No Text in Document! Discarding.\n"},
        RefusalCase{"NullRecord", [](TestDocument&, std::vector<QkZandavor::BITMAP>&) {}, true,
                    "Invalid bitmap page 1: (nil) bits (nil)\n"},
        RefusalCase{"NoBits",
                    [](TestDocument&, std::vector<QkZandavor::BITMAP>& r) { r[1].bits = nullptr; },
                    true, " bits (nil)\n"},
        RefusalCase{"NegativeHeight",
                    [](TestDocument&, std::vector<QkZandavor::BITMAP>& r) { r[1].height = -304; },
                    true, "Invalid bitmap page 1: 400x-304 planes 1 bpp 1.\n"},
        RefusalCase{"ZeroWidth",
                    [](TestDocument&, std::vector<QkZandavor::BITMAP>& r) { r[0].width = 0; },
                    true, "Invalid bitmap page 0: 0x304 planes 1 bpp 1.\n"},
        RefusalCase{"TwoPlanes",
                    [](TestDocument&, std::vector<QkZandavor::BITMAP>& r) { r[1].planes = 2; },
                    true, "Invalid bitmap page 1: 400x304 planes 2 bpp 1.\n"},
        RefusalCase{"EightBits",
                    [](TestDocument&, std::vector<QkZandavor::BITMAP>& r) { r[1].bitsPerPixel = 8; },
                    true, "Invalid bitmap page 1: 400x304 planes 1 bpp 8.\n"},
        RefusalCase{"RowsLongerThanAWordAligned",
                    [](TestDocument&, std::vector<QkZandavor::BITMAP>& r) { r[1].widthBytes = 52; },
                    true, "Invalid bitmap page 1: 400x304 rows of 52 bytes, not the word-aligned 50.\n"},
        RefusalCase{"RowsTooShort",
                    [](TestDocument&, std::vector<QkZandavor::BITMAP>& r) { r[1].widthBytes = 49; },
                    true, "rows of 49 bytes, not the word-aligned 50.\n"},
        RefusalCase{"RecordTooLarge",
                    [](TestDocument&, std::vector<QkZandavor::BITMAP>& r) {
                        // Rounded up to a multiple of 16 this becomes 65536. The row length is set
                        // to match, (65521 + 15) / 16 * 2 = 8192, so that the size is what gets
                        // refused and not the rows.
                        r[1].width = 65521;
                        r[1].widthBytes = 8192;
                    },
                    true, "Invalid bitmap page 1: 65521x304 is larger than a stored page.\n"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---- field types ------------------------------------------------------------------

struct FieldCase {
    const char* name;
    std::vector<FieldValue> fields;
    // As many entries as fields, because a mismatch changes the types of the whole document and
    // not only that of the field concerned.
    std::vector<uint8_t> types;  // stored, in the document's order
    const char* message;         // written when not empty
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class FieldTypeTest : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldTypeTest, StoredTypes) {
    const FieldCase c = GetParam();
    const SourcePage page = textPage(400, 304, 31, 255);
    TestDocument t = makeDocument({&page}, c.fields, "fields.tif");
    MemoryStorage where;
    BatchStreamSet set;
    set.DeclareFields(declaration());
    ASSERT_TRUE(where.create(set));
    {
        LogCapture log;
        // A mismatch is reported and the document stored all the same.
        EXPECT_TRUE(set.AddDocument(&t.doc, t.bitmaps, nullptr));
        const std::string out = log.take();
        if (std::strlen(c.message) > 0) {
            EXPECT_TRUE(contains(out, c.message)) << out;
        } else {
            // Cases without a message must also be quiet: an id found by name, or one beyond
            // sixteen bits, is resolved without being reported.
            EXPECT_FALSE(contains(out, "Inconsistent") || contains(out, "Required field")) << out;
        }
    }
    ASSERT_TRUE(set.Close());
    ASSERT_TRUE(where.open(set, false));
    std::vector<uint8_t> types;
    for (const TabField& f : storedFields(set, 0)) types.push_back(f.type);
    EXPECT_EQ(types, c.types);
}

// Stored for every field as soon as one field does not match the declaration, so the cases below
// show either all declared types or a row of this value.
constexpr uint8_t U = ZNDVR_FIELD_UNTYPED;

// The codes follow the declared types: 2 for the integer Vendor, 1 for the amount Total and 3 for
// Date. An id of -1, or 65538, is replaced by the one declared for the field's name. A valid id is
// not overruled by its name: id 2 with the name Date is reported as inconsistent.
INSTANTIATE_TEST_SUITE_P(
    Fields, FieldTypeTest,
    testing::Values(
        FieldCase{"Declared", goodFields(7), {2, 1, 3}, ""},
        FieldCase{"IdFoundByName",
                  {{-1, "Vendor", "7"}, {kTotal, "Total", "1.00"}}, {2, 1}, ""},
        FieldCase{"IdBeyondSixteenBitsFoundByName",
                  {{kVendor, "Vendor", "7"}, {65536 + kTotal, "Total", "1.00"}}, {2, 1}, ""},
        FieldCase{"RequiredMissing",
                  {{kVendor, "Vendor", "7"}, {kDate, "Date", "20240101"}}, {U, U},
                  "Required field 2 not present!\n"},
        FieldCase{"RequiredTwice",
                  {{kVendor, "Vendor", "7"}, {kTotal, "Total", "1.00"}, {kTotal, "Total", "2.00"}},
                  {U, U, U}, "Required field 2 occurs more than once?\n"},
        FieldCase{"NameOfAnotherId",
                  {{kVendor, "Vendor", "7"}, {kTotal, "Date", "1.00"}}, {U, U},
                  "Inconsistent field 2: <Date> vs. declared <Total>.\n"},
        FieldCase{"UndeclaredId",
                  {{kVendor, "Vendor", "7"}, {kTotal, "Total", "1.00"}, {9, "Other", "x"}},
                  {U, U, U}, "Inconsistent field 9: <Other> vs. declared <DOES NOT EXIST!>.\n"},
        FieldCase{"UnknownName",
                  {{kVendor, "Vendor", "7"}, {kTotal, "Total", "1.00"}, {-1, "Other", "x"}},
                  {U, U, U}, "Inconsistent field -1: <Other> vs. declared <DOES NOT EXIST!>.\n"}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// A field whose name offset lies outside the text has no name.
TEST(BatchFields, NameOutsideTheTextIsEmpty) {
    const SourcePage page = textPage(400, 304, 32, 255);
    // One offset before the text and one, 1048576, far behind its end. Both must be caught before
    // the offset is used to read a name.
    for (const int32_t offset : {-5, 1 << 20}) {
        SCOPED_TRACE(offset);
        // Built anew in each round because the next line overwrites an offset in it. Index 1 is
        // Total, which is why the message speaks of field 2.
        TestDocument t = makeDocument({&page}, goodFields(7), "fields.tif");
        t.doc.GetDocumentFields()[1].SetFieldOffset(offset);
        MemoryStorage where;
        BatchStreamSet set;
        set.DeclareFields(declaration());
        ASSERT_TRUE(where.create(set));
        LogCapture log;
        EXPECT_TRUE(set.AddDocument(&t.doc, t.bitmaps, nullptr));
        const std::string out = log.take();
        EXPECT_TRUE(contains(out, "Inconsistent field 2: <EMPTY!> vs. declared <Total>.\n")) << out;
    }
}

TEST(BatchFields, WithoutClassFieldEveryFieldIsUntyped) {
    const SourcePage page = textPage(400, 304, 33, 255);
    TestDocument t = makeDocument({&page}, goodFields(7), "fields.tif");
    FieldDeclaration plain;
    plain.declare_field(kTotal, "Total", "amount", "", "", true);
    MemoryStorage where;
    BatchStreamSet set;
    // The refusal leaves the set without field types but still usable: Create and AddDocument
    // work, and the log line below counts 0 types for 3 fields.
    EXPECT_FALSE(set.DeclareFields(plain));
    ASSERT_TRUE(where.create(set));
    LogCapture log;
    ASSERT_TRUE(set.AddDocument(&t.doc, t.bitmaps, nullptr));
    EXPECT_TRUE(contains(log.take(), "Set document fields.tif with ID 0 (0 field types for 3 fields)\n"));
    ASSERT_TRUE(set.Close());
    ASSERT_TRUE(where.open(set, false));
    std::vector<uint8_t> types;
    for (const TabField& f : storedFields(set, 0)) types.push_back(f.type);
    EXPECT_EQ(types, (std::vector<uint8_t>{U, U, U}));
}

// ---- states -------------------------------------------------------------------------

TEST(BatchStates, CountsFollowCreateCloseAndOpen) {
    const SourcePage page = textPage(400, 304, 41, 255);
    std::vector<TestDocument> docs;
    for (int i = 0; i < 4; ++i) docs.push_back(makeDocument({&page}, goodFields(7), "d.tif", 100 * static_cast<size_t>(i)));
    MemoryStorage where;
    BatchStreamSet set;
    set.DeclareFields(declaration());
    ASSERT_TRUE(where.create(set));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(set.AddDocument(&docs[static_cast<size_t>(i)].doc, docs[static_cast<size_t>(i)].bitmaps, nullptr));
    EXPECT_EQ(set.GetTermDocumentNumber(), 3u);
    {
        LogCapture log;
        // Both calls are refused while a batch is open and must not disturb it; the Close that
        // follows still succeeds, and the reopened batch has all three documents.
        EXPECT_FALSE(where.create(set));
        EXPECT_FALSE(where.open(set, false));
        EXPECT_TRUE(contains(log.take(), "Call Close first.\n"));
    }
    EXPECT_TRUE(set.Close());
    EXPECT_EQ(set.GetTermDocumentNumber(), 0u);
    EXPECT_EQ(set.GetStreamMTB(), nullptr);
    EXPECT_EQ(set.GetStreamZBM(), nullptr);

    // Read only: no document can be added.
    ASSERT_TRUE(where.open(set, false));
    EXPECT_EQ(set.GetTermDocumentNumber(), 3u);
    // The set reports the very streams it was given, and null for both after a Close, so a caller
    // can tell when it no longer refers to them.
    EXPECT_EQ(set.GetStreamMTB(), &where.mtb);
    EXPECT_EQ(set.GetStreamZBM(), &where.zbm);
    {
        LogCapture log;
        EXPECT_FALSE(set.AddDocument(&docs[3].doc, docs[3].bitmaps, nullptr));
        EXPECT_TRUE(contains(log.take(), "Database not opened in create mode. Cannot add document.\n"));
    }
    EXPECT_TRUE(set.Close());

    // Writable: documents go behind the stored ones.
    ASSERT_TRUE(where.open(set, true));
    ASSERT_TRUE(set.AddDocument(&docs[3].doc, docs[3].bitmaps, nullptr));
    EXPECT_EQ(set.GetTermDocumentNumber(), 4u);
    EXPECT_TRUE(set.Close());
    ASSERT_TRUE(where.open(set, false));
    EXPECT_EQ(set.GetTermDocumentNumber(), 4u);
    // Appending has to extend both stores by the same step, since a document number is used for
    // its table entry and its pages alike.
    EXPECT_EQ(set.GetInfoMine()->zbm().getDocumentCount(), 4u);
    std::vector<Bitmap> pages;
    const std::unique_ptr<DocumentAdapter> back = set.GetDocumentAdapter(3, pages);
    ASSERT_NE(back, nullptr);
    expectWords(*back, docs[3]);
}

TEST(BatchStates, NullArguments) {
    BatchStreamSet set;
    std::stringstream s;
    LogCapture log;
    EXPECT_FALSE(set.Create(nullptr, &s));
    EXPECT_FALSE(set.Open(nullptr, &s, false));
    std::vector<Bitmap> none;
    // The set is not in create mode here, and that is what gets reported; the null document is
    // tried again below on a set that is.
    EXPECT_FALSE(set.AddDocument(nullptr, none, nullptr));
    const std::string out = log.take();
    EXPECT_TRUE(contains(out, "Bad MTB stream!\n")) << out;
    EXPECT_TRUE(contains(out, "Database not opened in create mode. Cannot add document.\n")) << out;

    MemoryStorage where;
    ASSERT_TRUE(where.create(set));
    EXPECT_FALSE(set.AddDocument(nullptr, none, nullptr));
    EXPECT_TRUE(set.Close());
    BatchStreamSet other;
    LogCapture log2;
    std::stringstream mtb(std::ios::in | std::ios::out | std::ios::binary);
    EXPECT_FALSE(other.Create(&mtb, nullptr));
    EXPECT_TRUE(contains(log2.take(), "Bad ZBM database stream!\n"));
    // Closing a set with nothing open counts as success, also after a Create that failed.
    EXPECT_TRUE(other.Close());
}

// A Create that fails on the page-store stream lets go of the table stream
// too: the caller may free it at once, and neither Close nor the set's end
// writes into it.
TEST(BatchStates, FailedCreateLeavesBothStreamsAlone) {
    struct Case {
        const char* label;
        bool zbmFailed;  // stream already failed, or refusing every write
    };
    for (const Case c : {Case{"failed page-store stream", true}, Case{"unwritable page store", false}}) {
        SCOPED_TRACE(c.label);
        zbm_test::LimitedBuf zbmBuf;
        // With no room at all, the first byte written to the page store fails. In the other case
        // the stream has already failed before Create sees it.
        zbmBuf.limit = 0;
        std::iostream zbm(&zbmBuf);
        if (c.zbmFailed) zbm.setstate(std::ios::failbit);

        // Freed right after the failure: the sanitizers see any later use.
        auto mtb = std::make_unique<zbm_test::MemStore>();
        BatchStreamSet freed;
        EXPECT_FALSE(freed.Create(&mtb->stream, &zbm));
        // The set is still alive while its table stream is freed. Close and the later destructor
        // must both work without touching that memory.
        mtb.reset();
        EXPECT_TRUE(freed.Close());

        // Here the stream is kept, so its bytes can be compared before and after Close. The freed
        // stream above shows use after release, this one shows unwanted writes.
        zbm_test::MemStore kept;
        {
            BatchStreamSet set;
            EXPECT_FALSE(set.Create(&kept.stream, &zbm));
            const std::string afterCreate = kept.bytes();
            // A failed stream is refused before anything is written; a
            // failing write leaves at most the table's placeholder, which
            // no reader takes for a batch.
            if (c.zbmFailed) {
                EXPECT_EQ(afterCreate, "");
            }
            EXPECT_TRUE(set.Close());
            EXPECT_EQ(kept.bytes(), afterCreate) << "Close wrote into a stream it never held";
        }
        EXPECT_LE(kept.bytes().size(), sizeof(TabGlobal));
        zbm_test::MemStore pages;
        BatchStreamSet reader;
        // Whatever the failed Create left behind, at most one header in size, must not open as a
        // batch.
        EXPECT_FALSE(reader.Open(&kept.stream, &pages.stream, false));
        EXPECT_EQ(zbmBuf.size(), 0u);
    }
}

// A class value that is no vendor number is refused before anything is
// stored: it would silently become vendor 0 and merge vendors.
TEST(BatchStates, ClassValueThatIsNoNumberIsRefused) {
    const SourcePage page = textPage(400, 304, 43, 255);
    std::vector<FieldValue> named = goodFields(7);
    named[0].value = "ACME";
    TestDocument refused = makeDocument({&page}, named, "acme.tif");
    TestDocument good = makeDocument({&page}, goodFields(17), "good.tif");
    MemoryStorage where;
    BatchStreamSet set;
    set.DeclareFields(declaration());
    ASSERT_TRUE(where.create(set));
    LogCapture log;
    EXPECT_FALSE(set.AddDocument(&refused.doc, refused.bitmaps, nullptr));
    EXPECT_TRUE(contains(log.take(), "Class field <Vendor> holds <ACME>, which is no vendor number"));
    // The refusal concerns only that document: the set stays in create mode, and the next document
    // becomes number 0.
    EXPECT_TRUE(set.AddDocument(&good.doc, good.bitmaps, nullptr));
    EXPECT_EQ(set.GetTermDocumentNumber(), 1u);
    ASSERT_TRUE(set.Close());
    ASSERT_TRUE(where.open(set, false));
    EXPECT_EQ(set.GetTermDocumentNumber(), 1u);
    std::vector<Bitmap> pages;
    const std::unique_ptr<DocumentAdapter> back = set.GetDocumentAdapter(0, pages);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetDocumentFileName(), "good.f");
    EXPECT_TRUE(set.Close());
}

// Log lines name the library's source files relative to its source tree,
// so they do not carry the build machine's directories.
TEST(BatchStates, LogLinesNameSourcesRelativeToTheTree) {
    // Three steps up from this source file, over tests/store and tests, lead to the root of the
    // tree.
    const std::string tree = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
    BatchStreamSet set;
    std::stringstream s;
    LogCapture log;
    EXPECT_FALSE(set.Create(nullptr, &s));
    const std::string out = log.take();
    // rfind limited to position 0 tests for a prefix, so the log line has to begin with the
    // relative path.
    EXPECT_EQ(out.rfind("src/store/zdi_batchset.cpp::QkZandavor::BatchStreamSet::Create:", 0), 0u) << out;
    EXPECT_EQ(out.find(tree + "/"), std::string::npos) << out;
}

TEST(BatchStates, OpenOfAnEmptyBatchFails) {
    MemoryStorage where;
    BatchStreamSet set;
    ASSERT_TRUE(where.create(set));
    ASSERT_TRUE(set.Close());
    LogCapture log;
    // Creating and closing without a document succeeds, yet the result does not open: the message
    // gives 0 as what the table returned. Opening therefore needs at least one stored document.
    EXPECT_FALSE(where.open(set, false));
    EXPECT_TRUE(contains(log.take(), "Failed to open MTB stream (returned 0).\n"));
    EXPECT_EQ(set.GetTermDocumentNumber(), 0u);
    EXPECT_TRUE(set.Close());
}

// A batch whose page store cannot be read is not open, and counts nothing.
TEST(BatchStates, OpenWithABadPageStoreFails) {
    const SourcePage page = textPage(400, 304, 42, 255);
    TestDocument t = makeDocument({&page}, goodFields(7), "t.tif");
    MemoryStorage where;
    {
        BatchStreamSet set;
        set.DeclareFields(declaration());
        ASSERT_TRUE(where.create(set));
        ASSERT_TRUE(set.AddDocument(&t.doc, t.bitmaps, nullptr));
        ASSERT_TRUE(set.Close());
    }
    // Eight zero bytes in place of a page store, next to a valid table. The table opens first, so
    // the failure comes when the set already holds one of its two streams.
    std::stringstream noPages(std::string(8, '\0'), std::ios::in | std::ios::out | std::ios::binary);
    BatchStreamSet set;
    LogCapture log;
    EXPECT_FALSE(set.Open(&where.mtb, &noPages, false));
    EXPECT_TRUE(contains(log.take(), "Failed to open ZBM stream")) << "the page store is refused";
    EXPECT_EQ(set.GetTermDocumentNumber(), 0u);
    std::vector<Bitmap> pages;
    EXPECT_EQ(set.GetDocumentAdapter(0, pages), nullptr);
    // The table was let go: the same set opens the intact batch.
    ASSERT_TRUE(where.open(set, false));
    EXPECT_EQ(set.GetTermDocumentNumber(), 1u);
    EXPECT_TRUE(set.Close());
}

TEST(BatchStates, DestructorFinishesTheBatch) {
    const SourcePage page = textPage(400, 304, 42, 255);
    TestDocument t = makeDocument({&page}, goodFields(7), "kept.tif");
    // On files, so that the result is read from disk by a second set after the first has gone out
    // of scope without a Close.
    FileStorage where("dtor");
    {
        BatchStreamSet set;
        set.DeclareFields(declaration());
        ASSERT_TRUE(where.create(set));
        ASSERT_TRUE(set.AddDocument(&t.doc, t.bitmaps, nullptr));
    }
    BatchStreamSet set;
    ASSERT_TRUE(where.open(set, false));
    EXPECT_EQ(set.GetTermDocumentNumber(), 1u);
}

// ---- files ----------------------------------------------------------------------------

TEST(BatchFiles, MissingDirectory) {
    BatchStreamSet set;
    set.SetBaseName(tempPath("batch_none") + "_dir/batch");
    LogCapture log;
    EXPECT_FALSE(set.Create());
    // The failed Create leaves the set closed, so Open is tried on its own path and is not refused
    // for a batch still being open.
    EXPECT_FALSE(set.Open(false));
    EXPECT_TRUE(contains(log.take(), "Bad MTB database stream!\n"));
}

// A page file that does not open leaves no table file open behind it:
// the set works again once the path is free.
TEST(BatchFiles, ZbmFailureClosesTheTableFile) {
    const std::string base = tempPath("batch_zbmdir");
    removeBatch(base);
    // A directory under the page file's name lets the table file open and the page file fail,
    // which is the order this test needs.
    std::filesystem::create_directory(base + ".zbm");
    BatchStreamSet set;
    set.SetBaseName(base);
    {
        LogCapture log;
        EXPECT_FALSE(set.Create());
        EXPECT_TRUE(contains(log.take(), "Bad ZBM database stream!\n"));
    }
    std::filesystem::remove(base + ".zbm");
    // The same set is used again on purpose: it succeeds only if the failed attempt let go of the
    // table file and left no state behind.
    EXPECT_TRUE(set.Create());
    EXPECT_TRUE(set.Close());
    removeBatch(base);
}

// A directory where a batch file should be is read as a failure, for
// reading as for writing, and never escapes as an exception.
TEST(BatchFiles, DirectoryInPlaceOfTheTable) {
    const std::string base = tempPath("batch_mtbdir");
    removeBatch(base);
    std::filesystem::create_directory(base + ".mtb");
    {
        // An empty page file, so that it exists and the table is the first thing to fail.
        std::ofstream zbm(base + ".zbm", std::ios::binary);
    }
    for (const bool writable : {false, true}) {
        SCOPED_TRACE(writable);
        BatchStreamSet set;
        set.SetBaseName(base);
        LogCapture log;
        EXPECT_FALSE(set.Open(writable));
        const std::string text = log.take();
        // On Linux a directory can be opened for reading and fails only at the first read, so the
        // table reports it; opening it for writing fails at once. Hence the two different
        // messages.
        EXPECT_TRUE(contains(text, writable ? "Bad MTB database stream!\n"
                                            : "Failed to open MTB stream (returned"))
            << text;
    }
    std::filesystem::remove(base + ".mtb");
    removeBatch(base);
}

// ---- one writer per batch ------------------------------------------------------------

// Writes a batch of the one document on `where` and closes it.
void storeBatch(Storage& where, TestDocument& t) {
    // The set lives only in this function, so no lock or open file is left for the caller. A
    // failed ASSERT returns from here and marks the test as failed, but does not stop it.
    BatchStreamSet set;
    set.DeclareFields(declaration());
    ASSERT_TRUE(where.create(set));
    ASSERT_TRUE(set.AddDocument(&t.doc, t.bitmaps, nullptr));
    ASSERT_TRUE(set.Close());
}

// A batch of one document on files of the test's own, stored and closed.
class StoredBatch : public testing::Test {
protected:
    void SetUp() override { storeBatch(where, t); }
    SourcePage page = textPage(400, 304, 44, 255);
    // Keeps a pointer to page, so page has to be the earlier member: members are initialised in
    // the order of their declaration.
    TestDocument t = makeDocument({&page}, goodFields(7), "p.tif");
    // Named after the running test, so that tests sharing this fixture do not meet on the same
    // files, even when run side by side.
    FileStorage where{testing::UnitTest::GetInstance()->current_test_info()->name()};
};

// Two sets writing one batch would each write their own index over the
// other's, losing documents: the second writer is refused, and the first
// one's documents all come back.
TEST(BatchLocks, SecondWriterIsRefusedAndNoDocumentIsLost) {
    const SourcePage page = textPage(400, 304, 43, 255);
    std::vector<TestDocument> docs;
    for (size_t i = 0; i < 3; ++i) docs.push_back(makeDocument({&page}, goodFields(7), "l.tif", 100 * i));
    FileStorage where("locks");
    storeBatch(where, docs[0]);
    BatchStreamSet first, second, reader;
    first.DeclareFields(declaration());
    second.DeclareFields(declaration());
    ASSERT_TRUE(where.open(first, true));
    {
        LogCapture log;
        EXPECT_FALSE(where.open(second, true));
        // A Create would truncate the batch: it is refused before that.
        EXPECT_FALSE(where.create(second));
        const std::string text = log.take();
        EXPECT_TRUE(contains(text, "<" + where.base + ".mtb> is open for writing elsewhere")) << text;
    }
    // After two refusals the second set has nothing open, so it has no batch that a document could
    // go to.
    EXPECT_FALSE(second.AddDocument(&docs[2].doc, docs[2].bitmaps, nullptr));
    // Reading takes no lock.
    ASSERT_TRUE(where.open(reader, false));
    EXPECT_EQ(reader.GetTermDocumentNumber(), 1u);
    EXPECT_TRUE(reader.Close());

    // Adding and closing after the refused attempts shows that they neither truncated the files
    // nor took away the first set's lock.
    ASSERT_TRUE(first.AddDocument(&docs[1].doc, docs[1].bitmaps, nullptr));
    ASSERT_TRUE(first.Close());
    // Closed, the batch takes the next writer.
    ASSERT_TRUE(where.open(second, false));
    EXPECT_EQ(second.GetTermDocumentNumber(), 2u);
    std::vector<Bitmap> pages;
    for (uint32_t d = 0; d < 2; ++d) {
        const std::unique_ptr<DocumentAdapter> back = second.GetDocumentAdapter(d, pages);
        ASSERT_NE(back, nullptr) << d;
        expectWords(*back, docs[d]);
    }
    EXPECT_TRUE(second.Close());
    // Opened for writing this time: the lock went with the first set's Close, not with its
    // destruction, since that set still exists.
    ASSERT_TRUE(where.open(second, true));
    EXPECT_TRUE(second.Close());
}

// Another process is refused the same way (the lock is the file's, not
// the process's), and a set opened for reading never holds it back.
TEST_F(StoredBatch, AnotherProcessIsRefusedWhileASetWrites) {
    BatchStreamSet set;
    ASSERT_TRUE(where.open(set, true));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto tryToWrite = [this] {
        BatchStreamSet other;
        QkZandavor::Logger::GetInstance(true, false, false);
        // Reports the outcome as the exit code, 1 for opened and 0 for refused. _Exit runs no
        // destructors, so this process neither closes the set nor lets the fixture delete the
        // batch files.
        std::_Exit(where.open(other, true) ? 1 : 0);
    };
    EXPECT_EXIT(tryToWrite(), ::testing::ExitedWithCode(0), "is open for writing elsewhere");
    ASSERT_TRUE(set.Close());

    ASSERT_TRUE(where.open(set, false));
    // With the set only reading, the writer gets through and exits with 1. The empty pattern puts
    // no condition on the error output.
    EXPECT_EXIT(tryToWrite(), ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(set.Close());
}

// Where the file system takes no locks, writing goes on as it did before
// locks existed (unguarded), and the log says so: nothing is refused.
TEST_F(StoredBatch, FileSystemWithoutLocksRefusesNothing) {
    // Static because the lambda below is passed without captures and can reach only variables of
    // static storage.
    static int s_error;
    for (const int error : {ENOLCK, EOPNOTSUPP}) {
        SCOPED_TRACE(error);
        s_error = error;
        ZNDVR_FileLocks::setLockCall([](int, int) {
            errno = s_error;
            return -1;
        });
        BatchStreamSet first, second;
        LogCapture log;
        // The results are kept and checked later, so that the failing lock call is taken out again
        // before any check runs and cannot affect other tests.
        const bool firstOpened = where.open(first, true);
        const bool secondOpened = where.open(second, true);
        ZNDVR_FileLocks::setLockCall(nullptr);
        const std::string text = log.take();
        EXPECT_TRUE(firstOpened);
        EXPECT_TRUE(secondOpened);
        EXPECT_TRUE(contains(text, "Cannot lock <" + where.base + ".mtb> (")) << text;
        EXPECT_TRUE(contains(text, "Opening it without a lock.\n")) << text;
        EXPECT_TRUE(first.Close());
        EXPECT_TRUE(second.Close());
    }
}

// ---- failures while writing -------------------------------------------------------

// A page store whose stream gives out in the middle of a document never
// counts the document: its pages are taken back and the stored batch keeps
// the documents it had.
TEST(BatchWriteFailures, PageStoreFailingMidDocument) {
    const SourcePage tiny = textPage(64, 64, 51, 255);
    // The document that fails starts with a small page and ends with a large one, so one page is
    // already stored when the stream runs out and has to be taken back.
    const SourcePage big = textPage(800, 1096, 52, 255);
    TestDocument first = makeDocument({&big}, goodFields(7), "first.tif");
    TestDocument second = makeDocument({&tiny, &big}, goodFields(7), "second.tif", 5000);

    MemoryStorage where;
    {
        BatchStreamSet set;
        set.DeclareFields(declaration());
        ASSERT_TRUE(where.create(set));
        ASSERT_TRUE(set.AddDocument(&first.doc, first.bitmaps, nullptr));
        ASSERT_TRUE(set.Close());
    }
    // Read after the set has closed, so it is a complete page store. The buffer starts with these
    // bytes and can still overwrite them; only growth beyond 2000 bytes fails.
    const std::string stored = where.zbm.str();
    // Room for the small first page of the next document, not for its second.
    LimitedBuf limited(stored, stored.size() + 2000);
    std::iostream zbm(&limited);
    BatchStreamSet set;
    set.DeclareFields(declaration());
    ASSERT_TRUE(set.Open(&where.mtb, &zbm, true));
    {
        LogCapture log;
        EXPECT_FALSE(set.AddDocument(&second.doc, second.bitmaps, nullptr));
        // The set does not recover within the session: a document that was accepted before the
        // failure is now refused too.
        EXPECT_FALSE(set.AddDocument(&first.doc, first.bitmaps, nullptr));
        // The partial document's pages were taken back, so the set still
        // closes into a valid batch of the documents it had.
        EXPECT_TRUE(set.Close());
        const std::string out = log.take();
        EXPECT_TRUE(contains(out, "Failed to store page 1 of document 1")) << out;
        EXPECT_TRUE(contains(out, "Took back the pages from 1 on.\n")) << out;
    }
    // Reopening reads what actually reached the limited stream, through an ordinary stream, so the
    // check covers the bytes and not the set's own idea of them.
    std::stringstream copy(limited.data(), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(set.Open(&where.mtb, &copy, false));
    EXPECT_EQ(set.GetTermDocumentNumber(), 1u);
    EXPECT_EQ(set.GetInfoMine()->zbm().getDocumentCount(), 1u);
    EXPECT_EQ(set.GetInfoMine()->zbm().getPageCount(), 1u);
    std::vector<Bitmap> pages;
    ASSERT_NE(set.GetDocumentAdapter(0, pages), nullptr);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(sameBitmap(pages[0], big.upright.bitmap));
}

// A table that cannot write its index at close is reported by Close.
TEST(BatchWriteFailures, CloseReportsAnUnwrittenTable) {
    const SourcePage page = textPage(400, 304, 53, 255);
    TestDocument t = makeDocument({&page}, goodFields(7), "t.tif");
    size_t written = 0;
    {
        MemoryStorage where;
        BatchStreamSet set;
        set.DeclareFields(declaration());
        ASSERT_TRUE(where.create(set));
        ASSERT_TRUE(set.AddDocument(&t.doc, t.bitmaps, nullptr));
        // Measured before Close, this is the length up to which everything fits. The second run
        // adds the same document, whose page of origin 255 was left unchanged, so its table stops
        // having room exactly where the closing data would begin.
        written = where.mtb.str().size();  // header placeholder and the block
        ASSERT_TRUE(set.Close());
    }
    LimitedBuf limited("", written);
    std::iostream mtb(&limited);
    std::stringstream zbm(std::ios::in | std::ios::out | std::ios::binary);
    BatchStreamSet set;
    set.DeclareFields(declaration());
    ASSERT_TRUE(set.Create(&mtb, &zbm));
    ASSERT_TRUE(set.AddDocument(&t.doc, t.bitmaps, nullptr));
    LogCapture log;
    EXPECT_FALSE(set.Close());
    EXPECT_TRUE(contains(log.take(), "Failed to finish the MTB database (returned -1).\n"));
    // Closed all the same: a new batch can be started.
    std::stringstream mtb2(std::ios::in | std::ios::out | std::ios::binary);
    // Started on a fresh table stream, because the old one has failed. The set itself carries
    // nothing over from the Close that returned false.
    EXPECT_TRUE(set.Create(&mtb2, &zbm));
    EXPECT_TRUE(set.Close());
}

// A table that cannot take the document's block refuses it after its pages
// went to the page store; the page store must then not count them either.
TEST(BatchWriteFailures, TableFailingAfterThePages) {
    const SourcePage page = textPage(400, 304, 54, 255);
    TestDocument t = makeDocument({&page}, goodFields(7), "t.tif");
    // Room for the header that Create writes and 16 bytes of the document's block. Create
    // therefore succeeds and the failure falls into AddDocument, behind the pages.
    LimitedBuf limited("", sizeof(TabGlobal) + 16);
    std::iostream mtb(&limited);
    std::stringstream zbm(std::ios::in | std::ios::out | std::ios::binary);
    BatchStreamSet set;
    set.DeclareFields(declaration());
    ASSERT_TRUE(set.Create(&mtb, &zbm));
    LogCapture log;
    EXPECT_FALSE(set.AddDocument(&t.doc, t.bitmaps, nullptr));
    // Nothing of the refused document is left to write: both stores close.
    EXPECT_TRUE(set.Close());
    const std::string out = log.take();
    EXPECT_TRUE(contains(out, "Failed to append document 0 to the MTB database (returned -4).\n")) << out;
    EXPECT_TRUE(contains(out, "Took back the pages from 0 on.\n")) << out;
    // The page store took the pages back: it closes without counting them.
    std::stringstream pages(zbm.str(), std::ios::in | std::ios::out | std::ios::binary);
    // The page store is read by itself, since the table holds no document and the pair would not
    // open as a batch.
    ZNDVR_InfoMine_ZBM reader;
    ASSERT_EQ(reader.Open(&pages), 0);
    // Open and Load both return 0 on success. They are fatal checks because the counts below mean
    // nothing unless the store was loaded.
    ASSERT_EQ(reader.Load(), 0);
    EXPECT_EQ(reader.getDocumentCount(), 0u);
    EXPECT_EQ(reader.getPageCount(), 0u);
}

}  // namespace
