// Pages past the position grid: learning and extraction say so once per
// document, and the README's way of scaling a 600-dpi page down to 300 dpi
// (compiled and run here) brings the fields back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "extract/facade_test_support.h"
#include "readme_quote.h"
#include "support/synthetic_invoices.h"
#include "test_support.h"

// README scaling begin
#include <zandavor/zandavor.h>

#include <cstdint>
#include <vector>

// Scales a document and its page images down by a whole factor (2 for a
// page scanned at 600 dpi), so that its boxes stay within the 4478 pixels
// where positions are scored: every box edge is divided by the factor (an
// unset edge, -1, stays unset), and every factor x factor block of a page
// image becomes one pixel, set when at least a quarter of its pixels are
// (a factor up to 15: the counts stop at 255).
void scaleDown(DocumentAdapter& document, std::vector<QkZandavor::Bitmap>& pages,
               unsigned factor) {
    const int f = static_cast<int>(factor);
    auto scale = [f](const BoundingBox& b) {
        auto edge = [f](int16_t e) { return static_cast<int16_t>(e < 0 ? e : e / f); };
        return BoundingBox(edge(b.GetLeftEdge()), edge(b.GetTopEdge()), edge(b.GetRightEdge()),
                           edge(b.GetBottomEdge()));
    };
    for (WordInfo& w : document.GetDocumentWords()) w.SetBoundingBox(scale(w.GetBoundingBox()));
    for (PageInfo& p : document.GetDocumentPages()) p.SetBoundingBox(scale(p.GetBoundingBox()));
    for (FieldInfo& l : document.GetDocumentFields()) l.SetBoundingBox(scale(l.GetBoundingBox()));
    for (CharInfo& c : document.GetDocumentChars()) c.SetBoundingBox(scale(c.GetBoundingBox()));

    const unsigned quarter = (factor * factor + 3) / 4;
    for (QkZandavor::Bitmap& page : pages) {
        // Set pixels per block: an 8-bit image, 1/factor of the size.
        const QkZandavor::Image counts = page.block(factor, 0);
        QkZandavor::Bitmap small;
        small.init(counts.get_width(), counts.get_height());
        for (uint64_t y = 0; y < counts.get_height(); ++y)
            for (uint64_t x = 0; x < counts.get_width(); ++x)
                small.set_pixel(x, y, counts.get_pixel(x, y) >= quarter);
        page.swap(small);
    }
}
// README scaling end

namespace {

using synthetic::SyntheticDocument;
using synthetic::invoice_field::Vendor;

TEST(ReadmeScaling, QuotedInReadme) { readme_quote::expectQuoted(__FILE__, "scaling"); }

// A 6 x 4 page at "600 dpi" becomes 3 x 2: a 2 x 2 block with one set pixel
// of four is ink, an empty one is not; boxes halve, unset edges stay.
TEST(ReadmeScaling, HalvesBoxesAndKeepsInkOfEveryBlock) {
    QkZandavor::Bitmap page;
    ASSERT_TRUE(page.init(6, 4));
    page.set_pixel(1, 0, true);  // block (0, 0): one pixel of four
    page.set_pixel(4, 2, true);  // block (2, 1): all four
    page.set_pixel(5, 2, true);
    page.set_pixel(4, 3, true);
    page.set_pixel(5, 3, true);
    std::vector<QkZandavor::Bitmap> pages{page};
    DocumentAdapter doc;
    std::vector<WordInfo> words(1);
    words[0].SetBoundingBox(BoundingBox(200, 400, 359, 459));
    doc.SetDocumentWords(words);
    std::vector<FieldInfo> fields(2);
    fields[0].SetBoundingBox(BoundingBox(200, 400, 359, 459));  // a boxed label
    doc.SetDocumentFields(fields);                                 // and one without a box
    PageInfo info;
    info.SetBoundingBox(BoundingBox(0, 0, 4959, 7015));
    doc.SetDocumentPages({info});

    scaleDown(doc, pages, 2);

    ASSERT_EQ(pages[0].get_width(), 3u);
    ASSERT_EQ(pages[0].get_height(), 2u);
    const bool expected[2][3] = {{true, false, false}, {false, false, true}};
    for (uint64_t y = 0; y < 2; ++y)
        for (uint64_t x = 0; x < 3; ++x)
            EXPECT_EQ(pages[0].get_pixel(x, y), expected[y][x]) << x << "," << y;
    const BoundingBox& w = doc.GetDocumentWords()[0].GetBoundingBox();
    EXPECT_EQ(w.GetLeftEdge(), 100);
    EXPECT_EQ(w.GetTopEdge(), 200);
    EXPECT_EQ(w.GetRightEdge(), 179);
    EXPECT_EQ(w.GetBottomEdge(), 229);
    EXPECT_EQ(doc.GetDocumentFields()[0].GetBoundingBox().GetRightEdge(), 179);
    EXPECT_EQ(doc.GetDocumentFields()[1].GetBoundingBox().GetLeftEdge(), -1);
    EXPECT_EQ(doc.GetDocumentPages()[0].GetBoundingBox().GetBottomEdge(), 3507);
}

// The invoices as a 600-dpi scan gives them: every box doubled, so the
// lower part of each page lies past 4478 pixels.
void doubleBoxes(DocumentAdapter& d) {
    auto twice = [](const BoundingBox& b) {
        auto edge = [](int16_t e) { return static_cast<int16_t>(e < 0 ? e : 2 * e); };
        return BoundingBox(edge(b.GetLeftEdge()), edge(b.GetTopEdge()), edge(b.GetRightEdge()),
                           edge(b.GetBottomEdge()));
    };
    for (WordInfo& w : d.GetDocumentWords()) w.SetBoundingBox(twice(w.GetBoundingBox()));
    for (PageInfo& p : d.GetDocumentPages()) p.SetBoundingBox(twice(p.GetBoundingBox()));
    for (FieldInfo& f : d.GetDocumentFields()) f.SetBoundingBox(twice(f.GetBoundingBox()));
}

// Whether a word box edge lies past 4478 pixels.
bool pastGrid(const DocumentAdapter& d) {
    for (const WordInfo& w : d.GetDocumentWords()) {
        const BoundingBox& b = w.GetBoundingBox();
        if (std::max({b.GetLeftEdge(), b.GetTopEdge(), b.GetRightEdge(), b.GetBottomEdge()}) > 4478)
            return true;
    }
    return false;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

using PageBound = facade_test::InvoiceSuite;

// Learned and extracted at 600 dpi, the fields printed low on the page are
// lost, and one line per document tells why; scaled down by the README's
// function, every field is found again and nothing is logged.
TEST_F(PageBound, LogsEveryDocumentPastTheGridAndScalingDownMendsIt) {
    const QkZandavor::FieldDeclaration decl = synthetic::invoiceDeclaration();
    const std::vector<const SyntheticDocument*> learning = synthetic::learningDocuments(docs());
    const std::vector<const SyntheticDocument*> unseen = synthetic::unseenDocuments(docs());
    for (const bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled down to 300 dpi" : "600 dpi");
        synthetic::DocumentCopies copies = synthetic::copyDocuments(learning);
        size_t past = 0;
        for (size_t i = 0; i < copies.documents.size(); ++i) {
            doubleBoxes(copies.documents[i]);
            if (scaled) scaleDown(copies.documents[i], copies.pages[i], 2);
            if (pastGrid(copies.documents[i])) ++past;
        }
        // Most of the invoices reach below 4478 pixels at 600 dpi.
        EXPECT_GE(past, scaled ? 0u : learning.size() * 3 / 4);
        EXPECT_EQ(past == 0, scaled);
        std::stringstream xtr = facade_test::newStream();
        std::string learnLog;
        {
            QkZandavor::FieldExtractor fx;
            fx.DeclareFields(decl);
            test_support::LogCapture log;
            ASSERT_EQ(fx.Learn(copies.pointers, copies.pages, &xtr, false), 6);
            learnLog = log.take();
        }
        EXPECT_EQ(count(learnLog, "pixels and get no position score"), past);
        EXPECT_TRUE(scaled || test_support::contains(learnLog, "Learning document <invoice_v00_l00>: "));

        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(decl);
        facade_test::Score score;
        size_t lines = 0;
        size_t unseenPast = 0;
        for (const SyntheticDocument* d : unseen) {
            DocumentAdapter doc = d->document;
            std::vector<QkZandavor::Bitmap> pages = d->pages;
            doubleBoxes(doc);
            if (scaled) scaleDown(doc, pages, 2);
            if (pastGrid(doc)) ++unseenPast;
            test_support::LogCapture log;
            const ExtractedData* first = fx.Extract(&doc, pages, &xtr);
            const std::string text = log.take();
            lines += count(text, "pixels and get no position score");
            score.add(*d, facade_test::read(first, fx.GetExtractedDataCount(), Vendor), Vendor);
        }
        score.print(scaled ? "600-dpi invoices scaled down" : "600-dpi invoices as scanned");
        EXPECT_EQ(lines, unseenPast);
        EXPECT_EQ(unseenPast == 0, scaled);
        if (scaled) {
            EXPECT_EQ(score.fieldAccuracy(), 100.0);
        } else {
            EXPECT_LT(score.fieldAccuracy(), 90.0);
        }
    }
}

}  // namespace
