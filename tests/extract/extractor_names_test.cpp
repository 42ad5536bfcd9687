// The field names of an extractor stream as a user meets them: every
// result record carries the declared id of its learned field, found by
// name, however the stream lays its names out.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "extract/facade_test_support.h"
#include "learn/egg_names.h"
#include "support/synthetic_invoices.h"
#include "zandavor/zandavor.h"

namespace {

using facade_test::LearnedInvoiceSuite;
using synthetic::invoice_field::Vendor;

class ExtractorNames : public LearnedInvoiceSuite {};

// The best text per declared field id of each unseen invoice.
std::map<std::string, std::map<int16_t, std::string>> extractAll(
    const std::vector<synthetic::SyntheticDocument>& docs, const std::string& extractor) {
    std::map<std::string, std::map<int16_t, std::string>> out;
    std::stringstream xtr = facade_test::newStream();
    xtr.write(extractor.data(), static_cast<std::streamsize>(extractor.size()));
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(synthetic::invoiceDeclaration());
    for (const synthetic::SyntheticDocument* d : synthetic::unseenDocuments(docs)) {
        DocumentAdapter doc = d->document;
        std::vector<QkZandavor::Bitmap> pages = d->pages;
        const ExtractedData* first = fx.Extract(&doc, pages, &xtr);
        out[d->document.GetDocumentFileName()] =
            facade_test::read(first, fx.GetExtractedDataCount(), Vendor).best;
    }
    return out;
}

// With its names stored in reverse order, the extractor answers every
// field as before: the totals stay under Total, the dates under the date.
TEST_F(ExtractorNames, NamesStoredInAnyOrderAnswerTheirOwnFields) {
    const std::string reversed = egg_names::namesReversed(*s_extractor);
    ASSERT_NE(reversed, *s_extractor);
    const auto expected = extractAll(docs(), *s_extractor);
    ASSERT_FALSE(expected.empty());
    size_t answered = 0;
    for (const auto& [name, best] : expected) answered += best.size();
    EXPECT_GT(answered, 4 * expected.size());  // most fields found, for the comparison to mean something
    EXPECT_EQ(extractAll(docs(), reversed), expected);
}

}  // namespace
