// The facade example of README.md ("Learning and extracting"), which quotes
// the lines between the two markers below word for word: it is built and
// run here on the synthetic invoices, and the last test fails when the
// README's copy differs.

// README facade example begin
#include <zandavor/zandavor.h>

#include <cstdio>
#include <iostream>
#include <vector>

// Learns an extractor from labelled documents held in memory (one vector of
// page bitmaps per document) into `extractor`, then extracts `unseen` with
// it and prints its vendor and every field's best value.
bool learnAndExtract(const QkZandavor::FieldDeclaration& fields,
                     const std::vector<DocumentAdapter*>& labelled,
                     std::vector<std::vector<QkZandavor::Bitmap>>& pages,
                     DocumentAdapter& unseen, std::vector<QkZandavor::Bitmap>& unseenPages,
                     std::iostream& extractor) {
    {
        QkZandavor::FieldExtractor learner;
        learner.DeclareFields(fields);  // one field has the constant "COMPANY"
        // Builds a store in memory, learns every vendor, finalises.
        if (learner.Learn(labelled, pages, &extractor, false) <= 0) return false;
    }  // the learner lets go of the stream here

    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(fields);  // the records carry these field ids
    const ExtractedData* records = fx.Extract(&unseen, unseenPages, &extractor);
    if (records == nullptr) return false;
    for (int i = 0; i < fx.GetExtractedDataCount(); ++i) {
        const ExtractedData& r = records[i];
        if (r.getFieldId() == fields.get_company_field_id()) {
            // The class record: its cells are the best vendors, best first.
            std::printf("vendor %d (score %.2f)\n", r.getClass(), r.getConfidence());
            continue;
        }
        const DataCell& best = r.getData(0);  // the best of up to 5 candidates
        std::printf("%s: %.*s (confidence %.2f, page %d)\n", r.getIdentifier().c_str(),
                    best.getContentSize(), reinterpret_cast<const char*>(best.getContent()),
                    best.getConfidence(), r.getPage(0));
    }
    return true;
}
// README facade example end

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/synthetic_invoices.h"
#include "readme_quote.h"
#include "test_support.h"

namespace {

TEST(FacadeReadmeExample, LearnsAndPrintsTheUnseenInvoice) {
    const auto invoices = synthetic::generateInvoices();
    synthetic::DocumentCopies labelled = synthetic::copyDocuments(synthetic::learningDocuments(invoices));
    const synthetic::SyntheticDocument& unseen = *synthetic::unseenDocuments(invoices)[9];
    DocumentAdapter doc = unseen.document;
    std::vector<QkZandavor::Bitmap> pages = unseen.pages;
    std::stringstream extractor(std::ios::in | std::ios::out | std::ios::binary);
    testing::internal::CaptureStdout();
    const bool ok = learnAndExtract(synthetic::invoiceDeclaration(), labelled.pointers,
                                    labelled.pages, doc, pages, extractor);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
    EXPECT_TRUE(test_support::contains(out, "vendor " + std::to_string(unseen.vendorId) + " ("))
        << out;
    for (const char* name : {"InvoiceNumber", "InvoiceDate", "Net", "Vat", "Total"}) {
        const synthetic::FieldTruth* t = unseen.field(name);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(test_support::contains(out, std::string(name) + ": " + t->printed + " ("))
            << out;
    }
}

TEST(FacadeReadmeExample, ReadmeQuotesThisExample) {
    readme_quote::expectQuoted(__FILE__, "facade example");
}

}  // namespace
