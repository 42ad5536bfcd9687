// How the facade's field scoring settings reach the extraction: geometric
// field scoring switched on and off on a connected extractor, and numeric
// validators under it that find nothing on some vendors' invoices.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "extract/facade_test_support.h"
#include "support/synthetic_invoices.h"
#include "zandavor/zandavor.h"

namespace {

using facade_test::newStream;
using namespace synthetic::invoice_field;

class FacadeScoring : public facade_test::LearnedInvoiceSuite {
protected:
    // The first unseen invoice of every vendor.
    static std::vector<const synthetic::SyntheticDocument*> onePerVendor() {
        std::vector<const synthetic::SyntheticDocument*> out;
        for (const synthetic::SyntheticDocument* d : synthetic::unseenDocuments(docs()))
            if (out.empty() || out.back()->vendorIndex != d->vendorIndex) out.push_back(d);
        return out;
    }

    // A facade connected to a batch of the documents and the learned
    // extractor, with the validators declared first.
    struct Connected {
        synthetic::MemoryBatch batch;
        std::stringstream xtr = newStream();
        QkZandavor::FieldExtractor fx;
        Connected(const std::vector<const synthetic::SyntheticDocument*>& documents,
                  const std::vector<std::string>& validators = {}) {
            EXPECT_TRUE(batch.write(synthetic::invoiceDeclaration(), documents));
            xtr.str(*s_extractor);
            batch.set().SetStreamXTR(&xtr);
            fx.DeclareFields(synthetic::invoiceDeclaration());
            QkZandavor::ValidatorDeclaration declaration;
            for (size_t i = 0; i < validators.size(); ++i)
                declaration.declare_validator(static_cast<int16_t>(i + 1), validators[i]);
            fx.DeclareValidators(declaration);
            EXPECT_TRUE(fx.Connect(&batch.set()));
        }
    };
};

// Every cell of every record of one extraction: field id -> confidences.
std::map<int16_t, std::vector<float>> confidences(QkZandavor::FieldExtractor& fx, int document) {
    std::map<int16_t, std::vector<float>> out;
    const ExtractedData* first = fx.Extract(document);
    EXPECT_NE(first, nullptr);
    if (first == nullptr) return out;
    for (int i = 0; i < fx.GetExtractedDataCount(); ++i) {
        const ExtractedData& r = first[i];
        if (r.getFieldId() == Vendor) continue;
        for (int32_t c = 0; c < r.getCount(); ++c) out[r.getFieldId()].push_back(r.getData(c).getConfidence());
    }
    return out;
}

size_t cells(const std::map<int16_t, std::vector<float>>& m) {
    size_t n = 0;
    for (const auto& [id, c] : m) n += c.size();
    return n;
}

// The geometric mean keeps only words that every scorer of the field
// supports, so it finds fewer candidates, scored otherwise; switched off
// again, extraction is as before.
TEST_F(FacadeScoring, GeometricScoringReachesTheConnectedScorers) {
    const std::vector<const synthetic::SyntheticDocument*> unseen = onePerVendor();
    Connected connected(unseen);
    QkZandavor::FieldExtractor& fx = connected.fx;
    fx.SetNumberOfExtractedFieldResults(-1);
    for (int d = 0; d < static_cast<int>(unseen.size()); ++d) {
        SCOPED_TRACE(unseen[static_cast<size_t>(d)]->document.GetDocumentFileName());
        fx.SetUseGeometricFieldScoring(false);
        const auto arithmetic = confidences(fx, d);
        fx.SetUseGeometricFieldScoring(true);
        const auto geometric = confidences(fx, d);
        fx.SetUseGeometricFieldScoring(false);
        EXPECT_EQ(confidences(fx, d), arithmetic);
        EXPECT_LT(cells(geometric), cells(arithmetic));
        EXPECT_EQ(geometric.size(), 5u) << "every field keeps candidates";
    }
}

// The validator's ratio 1.19 holds only on the vendors that charge 19 %:
// on the others the rule finds nothing, and with geometric scoring the
// fields must still come back with their values.
TEST_F(FacadeScoring, GeometricScoringWithAValidatorThatFindsNothingKeepsTheAmounts) {
    const std::vector<const synthetic::SyntheticDocument*> unseen = onePerVendor();
    ASSERT_EQ(unseen.size(), 6u);
    Connected connected(unseen, {"Total=Net+Vat&&Total=Net*1.19"});
    QkZandavor::FieldExtractor& fx = connected.fx;
    fx.SetUseGeometricFieldScoring(true);
    int otherRates = 0;
    for (size_t d = 0; d < unseen.size(); ++d) {
        const synthetic::SyntheticDocument& doc = *unseen[d];
        SCOPED_TRACE(doc.document.GetDocumentFileName() + ", VAT " +
                     std::to_string(doc.vatPermille) + " permille");
        otherRates += doc.vatPermille != 190;
        const ExtractedData* first = fx.Extract(static_cast<int>(d));
        ASSERT_NE(first, nullptr);
        const facade_test::Outcome o = facade_test::read(first, fx.GetExtractedDataCount(), Vendor);
        EXPECT_EQ(fx.GetExtractedDataCount(), 6);
        EXPECT_EQ(o.vendor, doc.vendorId);
        for (int16_t id : {Net, Vat, Total}) {
            if (o.best.count(id) == 0) {
                ADD_FAILURE() << "field " << id << " lost";
                continue;
            }
            EXPECT_EQ(facade_test::withoutBlanks(o.best.at(id)),
                      facade_test::withoutBlanks(doc.field(id)->printed))
                << "field " << id;
        }
    }
    EXPECT_EQ(otherRates, 5) << "vendors on which the rule finds nothing";
}

}  // namespace
