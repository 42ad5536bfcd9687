/*
 * Takes a store that holds one document at a time through a round trip: build a document in
 * memory, hand it over with SetDocument, Open the set, then read words and page bitmaps back with
 * GetDocumentAdapter and compare. makeDocument builds the input from generated text pages; wordsOf
 * and sorted bring both sides into the same order for comparison. Open has to follow a successful
 * SetDocument, since a set without a document fails to open. Other tests cover which input is
 * refused, what a refusal leaves in place, and how pages given as BITMAP records come back.
 */
#include "zandavor/singledocset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/rotation_test_pages.h"
#include "store/zndvr_infomine.h"
#include "test_support.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/image.h"

using QkZandavor::Bitmap;
using QkZandavor::SingleDocStreamSet;
using rotation_test::Box;
using rotation_test::TextPage;

namespace {

using namespace test_support;

// One document over the given pages: words named `tag` + index, and two
// fields behind them.
struct TestDocument {
    DocumentAdapter doc;
    // One bitmap per page, kept beside the adapter because SetDocument takes them as a separate
    // argument.
    std::vector<Bitmap> bitmaps;
    // The expected words in the order they were added; compare them through sorted, since wordsOf
    // returns its list sorted.
    std::vector<std::string> words;
};

TestDocument makeDocument(const std::vector<const TextPage*>& pages, const std::string& tag,
                          uint8_t origin = 0) {
    TestDocument t;
    std::string text;
    std::vector<WordInfo> words;
    std::vector<PageInfo> infos;
    for (size_t p = 0; p < pages.size(); ++p) {
        PageInfo info;
        // The index of the page's first word in the document-wide list: with 10 words on page 0,
        // page 1 starts at 10.
        info.SetWordOffset(static_cast<int32_t>(words.size()));
        info.SetRotationOrigin(origin);
        infos.push_back(info);
        for (const Box& b : pages[p]->words) {
            std::string word = tag;
            // Spells the word's index in base 26, lowest digit first: 0 gives a, 25 gives z, 26
            // gives ab. The size test forces one pass for index 0, which would otherwise add no
            // letter. The index runs on across pages, so words stay distinct even when the same
            // page is used twice.
            for (size_t k = words.size(); k > 0 || word.size() == tag.size(); k /= 26)
                word.push_back(static_cast<char>('a' + k % 26));
            WordInfo w;
            w.SetPageNumber(static_cast<int32_t>(p));
            w.SetTextOffset(appendText(text, word));
            w.SetBoundingBox(BoundingBox(static_cast<int16_t>(b.left), static_cast<int16_t>(b.top),
                                         static_cast<int16_t>(b.right),
                                         static_cast<int16_t>(b.bottom)));
            t.words.push_back(word);
            words.push_back(w);
        }
        t.bitmaps.push_back(pages[p]->bitmap);
    }
    // Built before SetDocumentText, so that the text stored is the one the fields were made
    // against.
    const std::vector<FieldInfo> fields = {labelledField(text, 0, -1, "Vendor", "7"),
                                           labelledField(text, 0, -1, "Total", "1.00")};
    t.doc.SetDocumentText(text);
    t.doc.SetDocumentWords(words);
    t.doc.SetDocumentPages(infos);
    t.doc.SetDocumentFields(fields);
    t.doc.SetDocumentFileName("single.tif");
    return t;
}

// Each word is read from its offset up to the next NUL, so the text has to hold a terminator
// behind every word. Sorting drops the stored order, so a comparison through this function does
// not notice words that come back rearranged.
std::vector<std::string> wordsOf(const DocumentAdapter& doc) {
    std::vector<std::string> out;
    for (const WordInfo& w : doc.GetDocumentWords())
        out.emplace_back(doc.GetDocumentText().c_str() + w.GetTextOffset());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// bits points into rows, so a Record must not be copied: the copy's bits would still refer to the
// original's buffer. Later writes into rows are seen through bits as long as rows does not
// reallocate.
struct Record {
    QkZandavor::BITMAP bitmap;
    std::vector<uint8_t> rows;
};

std::unique_ptr<Record> recordOf(const Bitmap& b) {
    auto r = std::make_unique<Record>();
    r->bitmap.width = static_cast<int32_t>(b.get_width());
    r->bitmap.height = static_cast<int32_t>(b.get_height());
    // Rows are rounded up to whole 16-bit units. Width 600 gives 615 / 16 = 38 units, or 76 bytes,
    // while the packed row in the Bitmap has 75.
    r->bitmap.widthBytes = static_cast<int32_t>((b.get_width() + 15) / 16 * 2);
    r->rows.assign(static_cast<size_t>(r->bitmap.widthBytes * r->bitmap.height), 0);
    const uint64_t rowLength = (b.get_width() + 7) / 8;
    // The two row lengths can differ by one byte, so the rows are copied one at a time; a spare
    // byte keeps the zero it got from assign.
    for (uint64_t y = 0; y < b.get_height(); ++y)
        std::memcpy(&r->rows[y * static_cast<uint64_t>(r->bitmap.widthBytes)],
                    &b.get_data()[y * rowLength], rowLength);
    r->bitmap.bits = r->rows.data();
    return r;
}

// ---- tests --------------------------------------------------------------------------

TEST(SingleDoc, SecondDocumentReplacesTheFirst) {
    const TextPage a = rotation_test::makeTextPage(600, 400, 1);
    const TextPage b = rotation_test::makeTextPage(600, 400, 2);
    TestDocument first = makeDocument({&a}, "fa");
    // More pages and another tag than the first document, so anything left over from that one
    // would show in the words or the page count.
    TestDocument second = makeDocument({&b, &a}, "sb");
    SingleDocStreamSet set;
    ASSERT_TRUE(set.SetDocument(&first.doc, first.bitmaps, nullptr));
    // Starts as true so that the check below proves SetDocument wrote to it.
    bool overflow = true;
    ASSERT_TRUE(set.SetDocument(&second.doc, second.bitmaps, &overflow));
    EXPECT_FALSE(overflow);
    ASSERT_TRUE(set.Open());
    EXPECT_EQ(set.GetTermDocumentNumber(), 1u);
    std::vector<Bitmap> pages;
    const std::unique_ptr<DocumentAdapter> back = set.GetDocumentAdapter(0, pages);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(wordsOf(*back), sorted(second.words));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(sameBitmap(pages[0], b.bitmap));
    EXPECT_TRUE(sameBitmap(pages[1], a.bitmap));
    // makeDocument set the name single.tif; the store gives it back with a shorter ending.
    EXPECT_EQ(back->GetDocumentFileName(), "single.f");
}

class CompressionTest : public testing::TestWithParam<bool> {};

// Pages are stored exactly as given, whatever their width and rotation
// origin, coded or not.
TEST_P(CompressionTest, PagesComeBackIdentical) {
    // 1001 pixels take 126 bytes a row with 7 bits unused in the last one, so a width that is no
    // multiple of 8 goes through both codings.
    const TextPage page = rotation_test::makeTextPage(1001, 333, 3);
    TestDocument t = makeDocument({&page}, "cp");
    SingleDocStreamSet set;
    set.SetCompression(GetParam());
    EXPECT_EQ(set.GetCompression(), GetParam());
    ASSERT_TRUE(set.SetDocument(&t.doc, t.bitmaps, nullptr));
    // Storing must leave the caller's bitmap untouched.
    EXPECT_TRUE(sameBitmap(t.bitmaps[0], page.bitmap));
    ASSERT_TRUE(set.Open());
    EXPECT_EQ(set.GetInfoMine()->zbm().getFormat(), GetParam() ? ZBM_FORMAT_TIFF : ZBM_FORMAT_FAST);
    std::vector<Bitmap> pages;
    ASSERT_NE(set.GetDocumentAdapter(0, pages), nullptr);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(sameBitmap(pages[0], page.bitmap));
}

INSTANTIATE_TEST_SUITE_P(Coding, CompressionTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Tiff" : "Fast");
                         });

TEST(SingleDoc, RecordPageIsPaddedToWords) {
    const TextPage page = rotation_test::makeTextPage(1275, 1651, 4);
    TestDocument t = makeDocument({&page}, "rp");
    const std::unique_ptr<Record> record = recordOf(page.bitmap);
    // Ink in the padding of every row (the last 5 bits of its 160 bytes)
    // must not become part of the page.
    ASSERT_EQ(record->bitmap.widthBytes, 160);
    for (int32_t y = 0; y < record->bitmap.height; ++y)
        record->rows[static_cast<size_t>(y * 160 + 159)] |= 0x1F;
    SingleDocStreamSet set;
    ASSERT_TRUE(set.SetDocument(&t.doc, std::vector<const QkZandavor::BITMAP*>{&record->bitmap},
                                nullptr));
    ASSERT_TRUE(set.Open());
    std::vector<Bitmap> pages;
    const std::unique_ptr<DocumentAdapter> back = set.GetDocumentAdapter(0, pages);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(pages.size(), 1u);
    // The page comes back larger than the record: 1275 grows by 5 to 1280 and 1651 by 13 to 1664,
    // both multiples of 16.
    EXPECT_EQ(pages[0].get_width(), 1280u);
    EXPECT_EQ(pages[0].get_height(), 1664u);
    // Beyond 1275 by 1651 the expected pixel is 0, and the && stops before get_pixel is asked for
    // a point the source does not have. ASSERT ends the test at the first wrong pixel; EXPECT
    // could report about two million.
    for (uint64_t y = 0; y < 1664; ++y)
        for (uint64_t x = 0; x < 1280; ++x)
            ASSERT_EQ(pages[0].get_pixel(x, y), x < 1275 && y < 1651 && page.bitmap.get_pixel(x, y))
                << x << "," << y;
    // The document went in with origin 0 from makeDocument; given as BITMAP records, its page
    // comes back with 255.
    EXPECT_EQ(back->GetDocumentPages()[0].GetRotationOrigin(), 255);
}

// A single document is only extracted from: its fields stay untyped even
// with a class field declared.
TEST(SingleDoc, FieldsAreUntyped) {
    const TextPage page = rotation_test::makeTextPage(400, 300, 5);
    TestDocument t = makeDocument({&page}, "ft");
    SingleDocStreamSet set;
    QkZandavor::FieldDeclaration d;
    d.declare_field(1, "Vendor", "int", "", "COMPANY", true);
    d.declare_field(2, "Total", "amount", "", "", true);
    // Declared before SetDocument, so the types are already known when the fields are stored.
    // Vendor carries 7, a value the class field accepts.
    ASSERT_TRUE(set.DeclareFields(d));
    ASSERT_TRUE(set.SetDocument(&t.doc, t.bitmaps, nullptr));
    ASSERT_TRUE(set.Open());
    ZNDVR_InfoMine_MTB& mtb = set.GetInfoMine()->mtb();
    const TabDocs* e = mtb.Load_Document(0);
    ASSERT_NE(e, nullptr);
    // Asserted first, so that both indexes read below exist.
    ASSERT_EQ(e->fields, 2);
    EXPECT_EQ(mtb.fields()[0].type, ZNDVR_FIELD_UNTYPED);
    EXPECT_EQ(mtb.fields()[1].type, ZNDVR_FIELD_UNTYPED);
}

TEST(SingleDoc, OpenBeforeAnyDocumentFails) {
    SingleDocStreamSet set;
    LogCapture log;
    EXPECT_FALSE(set.Open());
    EXPECT_TRUE(contains(log.take(), "Failed to open MTB stream (returned "));
    EXPECT_EQ(set.GetTermDocumentNumber(), 0u);
}

// A document refused for its input leaves the one before in place.
TEST(SingleDoc, RefusedDocumentKeepsThePreviousOne) {
    const TextPage page = rotation_test::makeTextPage(400, 300, 6);
    TestDocument good = makeDocument({&page}, "gd");
    TestDocument bad = makeDocument({&page, &page}, "bd");
    SingleDocStreamSet set;
    // The valid document goes in first, so each refusal below meets a set that has something to
    // lose.
    ASSERT_TRUE(set.SetDocument(&good.doc, good.bitmaps, nullptr));
    {
        LogCapture log;
        std::vector<Bitmap> one{page.bitmap};
        EXPECT_FALSE(set.SetDocument(&bad.doc, one, nullptr));
        // 400 by 300 pixels need 50 bytes a row, 15000 in all; dropping one leaves the 14999 of
        // the message.
        bad.bitmaps[1].get_data().pop_back();
        EXPECT_FALSE(set.SetDocument(&bad.doc, bad.bitmaps, nullptr));
        EXPECT_FALSE(set.SetDocument(&bad.doc, std::vector<const QkZandavor::BITMAP*>{nullptr, nullptr},
                                     nullptr));
        bad.doc.GetDocumentWords()[0].SetPageNumber(7);
        // bad.bitmaps still holds the shortened page, so fresh bitmaps leave the page number as
        // the one thing wrong.
        std::vector<Bitmap> two{page.bitmap, page.bitmap};
        EXPECT_FALSE(set.SetDocument(&bad.doc, two, nullptr));
        EXPECT_FALSE(set.SetDocument(nullptr, one, nullptr));
        // Refused only by the table conversion: words out of page order, and
        // a word whose text starts before that of the word before it.
        TestDocument late = makeDocument({&page, &page}, "lt");
        late.doc.GetDocumentWords()[0].SetPageNumber(1);
        EXPECT_FALSE(set.SetDocument(&late.doc, late.bitmaps, nullptr));
        TestDocument back = makeDocument({&page}, "bk");
        std::vector<WordInfo>& words = back.doc.GetDocumentWords();
        ASSERT_GE(words.size(), 2u);
        // Kept aside because the next line overwrites it; the swap leaves both offsets valid and
        // only their order wrong.
        const int32_t first = words[0].GetTextOffset();
        words[0].SetTextOffset(words[1].GetTextOffset());
        words[1].SetTextOffset(first);
        EXPECT_FALSE(set.SetDocument(&back.doc, back.bitmaps, nullptr));
        const std::string out = log.take();
        EXPECT_TRUE(contains(out, "Mismatch between document page count and number of bitmaps: 1 != 2.\n")) << out;
        EXPECT_TRUE(contains(out, "Invalid bitmap page 1: 400x300 holds 14999 bytes.\n")) << out;
        // (nil) is how glibc prints a null pointer, so this text depends on the C library.
        EXPECT_TRUE(contains(out, "Invalid bitmap page 0: (nil) bits (nil)\n")) << out;
        EXPECT_TRUE(contains(out, "Word 0 is on page 7; the document has 2 pages.\n")) << out;
    }
    ASSERT_TRUE(set.Open());
    std::vector<Bitmap> pages;
    const std::unique_ptr<DocumentAdapter> back = set.GetDocumentAdapter(0, pages);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(wordsOf(*back), sorted(good.words));
}

// With a class field declared, a class value that is no vendor number is
// refused (it would be read as vendor 0); numbers and an empty value pass.
TEST(SingleDoc, ClassValueMustBeAVendorNumber) {
    const TextPage page = rotation_test::makeTextPage(400, 300, 8);
    QkZandavor::FieldDeclaration declaration;
    declaration.declare_field(1, "Vendor", "int", "", "COMPANY", true);
    declaration.declare_field(2, "Total", "amount", "", "", true);
    struct Case {
        const char* value;
        bool stored;
    };
    // Leading zeros and an empty value pass; letters and a decimal point do not.
    for (const Case c : {Case{"7", true}, Case{"0042", true}, Case{"", true}, Case{"ACME", false},
                         Case{"12a", false}, Case{"1.5", false}}) {
        SCOPED_TRACE(c.value);
        TestDocument t = makeDocument({&page}, "cv");
        // Starts from the document's own text so that the word offsets keep their meaning; the two
        // new fields then replace those from makeDocument.
        std::string text = t.doc.GetDocumentText();
        std::vector<FieldInfo> fields = {labelledField(text, 0, -1, "Vendor", c.value),
                                         labelledField(text, 0, -1, "Total", "1.00")};
        t.doc.SetDocumentText(text);
        t.doc.SetDocumentFields(fields);
        SingleDocStreamSet set;
        set.DeclareFields(declaration);
        LogCapture log;
        EXPECT_EQ(set.SetDocument(&t.doc, t.bitmaps, nullptr), c.stored);
        const std::string out = log.take();
        EXPECT_EQ(contains(out, "which is no vendor number"), !c.stored) << out;
        // Each case uses a new set, so a refused document leaves nothing to open and Open fails
        // exactly when storing did.
        EXPECT_EQ(set.Open(), c.stored);

        // Without a class field nothing is asked of the value.
        SingleDocStreamSet plain;
        EXPECT_TRUE(plain.SetDocument(&t.doc, t.bitmaps, nullptr));
    }
}

// A set may be dropped while its store still reads from its buffers.
TEST(SingleDoc, DestroyedWhileOpen) {
    const TextPage page = rotation_test::makeTextPage(400, 300, 7);
    TestDocument t = makeDocument({&page}, "dw");
    // Held by pointer so that reset runs the destructor at a chosen moment, with no Close before
    // it. Nothing is checked afterwards: the test passes if destruction does not crash.
    auto set = std::make_unique<SingleDocStreamSet>();
    ASSERT_TRUE(set->SetDocument(&t.doc, t.bitmaps, nullptr));
    ASSERT_TRUE(set->Open());
    EXPECT_NE(set->GetStreamMTB(), nullptr);
    EXPECT_NE(set->GetStreamZBM(), nullptr);
    set.reset();
}

}  // namespace
