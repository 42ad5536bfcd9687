// The page images of the in-memory extraction and learning: upright pages
// (rotation origin 255) give the same answers and the same extractor with
// their bitmaps as with 1x1 placeholders and come back untouched; a page
// whose orientation is to be found still has its bitmap read, padded and
// turned, and the caller gets it back that way.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "extract/facade_test_support.h"
#include "support/synthetic_invoices.h"
#include "zandavor/zandavor.h"

namespace {

using facade_test::cellText;
using facade_test::newStream;

constexpr uint64_t kWidth = 2480;   // A4 at 300 dpi
constexpr uint64_t kHeight = 3508;

// A page of the document's size with ink under its words.
QkZandavor::Bitmap inkedPage(const DocumentAdapter& document, int32_t page, uint64_t width = kWidth,
                             uint64_t height = kHeight) {
    QkZandavor::Bitmap bitmap;
    bitmap.init(width, height);
    uint32_t s = static_cast<uint32_t>(page) * 2654435761u + 17;
    for (const WordInfo& w : document.GetDocumentWords()) {
        if (w.GetPageNumber() != page) continue;
        const BoundingBox& b = w.GetBoundingBox();
        for (int32_t y = b.GetTopEdge(); y <= b.GetBottomEdge(); ++y)
            for (int32_t x = b.GetLeftEdge(); x <= b.GetRightEdge(); ++x) {
                s = s * 1103515245u + 12345u;
                if (x >= 0 && y >= 0 && (s >> 16) % 3 == 0)
                    bitmap.set_pixel(static_cast<uint64_t>(x), static_cast<uint64_t>(y), true);
            }
    }
    return bitmap;
}

// Everything a user can read of an extraction's records.
std::string recordsText(const ExtractedData* first, int count) {
    if (first == nullptr) return "none";
    std::string out;
    char line[256];
    for (int r = 0; r < count; ++r) {
        const ExtractedData& d = first[r];
        std::snprintf(line, sizeof line, "field %d class %d conf %.9g %s cells %d\n", d.getFieldId(),
                      d.getClass(), d.getConfidence(), d.getIdentifier().c_str(), d.getCount());
        out += line;
        for (int c = 0; c < d.getCount(); ++c) {
            const DataCell& cell = d.getData(c);
            const BoundingBox& b = cell.getBoundingBox();
            std::snprintf(line, sizeof line, "  page %d word %lu conf %.9g box %d %d %d %d <", d.getPage(c),
                          static_cast<unsigned long>(cell.getWordIndex()), cell.getConfidence(),
                          b.GetLeftEdge(), b.GetTopEdge(), b.GetRightEdge(), b.GetBottomEdge());
            out += line + cellText(cell) + ">\n";
        }
    }
    return out;
}

bool sameBitmaps(const std::vector<QkZandavor::Bitmap>& a, const std::vector<QkZandavor::Bitmap>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].get_width() != b[i].get_width() || a[i].get_height() != b[i].get_height() ||
            a[i].get_data() != b[i].get_data())
            return false;
    return true;
}

class EnginePages : public facade_test::LearnedInvoiceSuite {
protected:
    // Extracts a copy of `d` in memory with `pages`; the records as text.
    std::string extract(const synthetic::SyntheticDocument& d, std::vector<QkZandavor::Bitmap>& pages,
                        DocumentAdapter* document = nullptr) {
        std::stringstream xtr = newStream();
        xtr.str(*s_extractor);
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(synthetic::invoiceDeclaration());
        fx.SetNumberOfExtractedFieldResults(-1);
        DocumentAdapter copy = d.document;
        DocumentAdapter* doc = document != nullptr ? document : &copy;
        return recordsText(fx.Extract(doc, pages, &xtr), fx.GetExtractedDataCount());
    }
};

TEST_F(EnginePages, UprightBitmapsGiveThePlaceholdersAnswersAndStayAsTheyAre) {
    const auto unseen = synthetic::unseenDocuments(docs());
    for (size_t i = 0; i < unseen.size(); i += 4) {
        const synthetic::SyntheticDocument& d = *unseen[i];
        std::vector<QkZandavor::Bitmap> placeholders = d.pages;
        const std::string expected = extract(d, placeholders);
        ASSERT_NE(expected, "none");

        std::vector<QkZandavor::Bitmap> pages;
        for (size_t p = 0; p < d.pages.size(); ++p) pages.push_back(inkedPage(d.document, static_cast<int32_t>(p)));
        const std::vector<QkZandavor::Bitmap> given = pages;
        EXPECT_EQ(extract(d, pages), expected) << "document " << i;
        EXPECT_TRUE(sameBitmaps(pages, given)) << "document " << i;
    }
}

TEST_F(EnginePages, UprightBitmapsLearnTheSameExtractorAndStayAsTheyAre) {
    std::vector<const synthetic::SyntheticDocument*> learning;
    for (const synthetic::SyntheticDocument* d : synthetic::learningDocuments(docs()))
        if (d->vendorIndex < 2) learning.push_back(d);
    auto learn = [&](bool inked, std::vector<std::vector<QkZandavor::Bitmap>>* back) {
        synthetic::DocumentCopies copies = synthetic::copyDocuments(learning);
        if (inked)
            for (size_t i = 0; i < copies.pages.size(); ++i)
                for (size_t p = 0; p < copies.pages[i].size(); ++p)
                    copies.pages[i][p] = inkedPage(copies.documents[i], static_cast<int32_t>(p));
        const std::vector<std::vector<QkZandavor::Bitmap>> given = copies.pages;
        std::stringstream xtr = newStream();
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(synthetic::invoiceDeclaration());
        EXPECT_EQ(fx.Learn(copies.pointers, copies.pages, &xtr, false), 2);
        for (size_t i = 0; i < given.size(); ++i) EXPECT_TRUE(sameBitmaps(copies.pages[i], given[i])) << i;
        if (back != nullptr) *back = copies.pages;
        return xtr.str();
    };
    const std::string withPlaceholders = learn(false, nullptr);
    ASSERT_FALSE(withPlaceholders.empty());
    EXPECT_TRUE(learn(true, nullptr) == withPlaceholders);
}

// A page to be repaired lends its bitmap to the store: the caller's page
// comes back padded to whole bytes (and would come back turned, had the
// repair turned it), and the answers are those of the page as given.
TEST_F(EnginePages, PageToRepairIsReadAndComesBackRepaired) {
    const synthetic::SyntheticDocument& d = *synthetic::unseenDocuments(docs())[1];
    ASSERT_EQ(d.pages.size(), 1u);
    std::vector<QkZandavor::Bitmap> upright = d.pages;
    const std::string expected = extract(d, upright);

    DocumentAdapter document = d.document;
    std::vector<PageInfo> info = document.GetDocumentPages();
    info[0].SetRotationOrigin(0);
    document.SetDocumentPages(info);
    const QkZandavor::Bitmap page = inkedPage(d.document, 0, kWidth - 3, kHeight - 5);
    std::vector<QkZandavor::Bitmap> pages = {page};
    EXPECT_EQ(extract(d, pages, &document), expected);

    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].get_width(), kWidth);  // padded to whole bytes
    EXPECT_EQ(pages[0].get_height(), kHeight - 5 + 1);
    for (uint64_t y = 0; y < page.get_height(); y += 7)
        for (uint64_t x = 0; x < page.get_width(); x += 5)
            ASSERT_EQ(pages[0].get_pixel(x, y), page.get_pixel(x, y)) << x << "," << y;
}

}  // namespace
