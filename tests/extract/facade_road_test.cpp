// The public road on the generator's invoices: learn (from a batch, or from
// documents in memory), finalise, extract unseen documents, and score what a
// user reads against the printed truth.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "extract/facade_test_support.h"
#include "support/synthetic_invoices.h"
#include "zandavor/zandavor.h"

namespace {

using facade_test::Score;
using synthetic::invoice_field::Vendor;

constexpr double kClassBar = 100.0;
constexpr double kFieldBar = 95.0;

using FacadeRoad = facade_test::InvoiceSuite;

TEST_F(FacadeRoad, InMemoryLearningExtractsUnseenInvoices) {
    const QkZandavor::FieldDeclaration decl = synthetic::invoiceDeclaration();
    std::stringstream xtr = facade_test::newStream();
    {
        QkZandavor::FieldExtractor fx;
        EXPECT_EQ(facade_test::learnInMemory(fx, synthetic::learningDocuments(docs()), xtr, decl), 6);
        std::map<short, unsigned> trained;
        EXPECT_TRUE(fx.IsClassComplete(trained));
        // Every declared field but the class field, each learned on at least
        // two documents of every vendor (of its five).
        for (int16_t id = 2; id <= 6; ++id) {
            EXPECT_GE(trained[id], 12u) << "field " << id;
            EXPECT_LE(trained[id], 30u) << "field " << id;
        }
        EXPECT_EQ(trained.count(Vendor), 0u);
        EXPECT_EQ(fx.GetLastLearnSet().size(), 6u);
    }
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl);
    const Score unseen = facade_test::extractInMemory(fx, synthetic::unseenDocuments(docs()), &xtr,
                                                      Vendor);
    unseen.print("in-memory learning, unseen invoices");
    EXPECT_GE(unseen.classAccuracy(), kClassBar);
    EXPECT_GE(unseen.fieldAccuracy(), kFieldBar);
}

TEST_F(FacadeRoad, BatchLearningExtractsUnseenInvoicesByIndex) {
    const QkZandavor::FieldDeclaration decl = synthetic::invoiceDeclaration();
    std::stringstream xtr = facade_test::newStream();
    {
        synthetic::MemoryBatch batch;
        ASSERT_TRUE(batch.write(decl, synthetic::learningDocuments(docs())));
        batch.set().SetStreamXTR(&xtr);
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(decl);
        ASSERT_TRUE(fx.Connect(&batch.set()));
        EXPECT_EQ(fx.Learn(false), 6);
        // After learning from a store: every learned field but the class
        // field learned on at least two documents of the last vendor.
        std::map<short, unsigned> trained;
        EXPECT_TRUE(fx.IsClassComplete(trained));
        EXPECT_EQ(trained.size(), 5u);
        EXPECT_EQ(trained.count(Vendor), 0u);
        for (const auto& [id, count] : trained) EXPECT_GE(count, 2u) << "field " << id;
        EXPECT_EQ(fx.GetLastLearnSet().size(), 6u);
        EXPECT_TRUE(fx.Finalize());
        // The facade can extract right away from what it finalised.
        EXPECT_NE(fx.Extract(0), nullptr);
        fx.Disconnect(false);
    }
    const std::vector<const synthetic::SyntheticDocument*> unseen =
        synthetic::unseenDocuments(docs());
    synthetic::MemoryBatch batch;
    ASSERT_TRUE(batch.write(decl, unseen));
    batch.set().SetStreamXTR(&xtr);
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl);
    ASSERT_TRUE(fx.Connect(&batch.set()));
    Score score;
    for (size_t i = 0; i < unseen.size(); ++i) {
        const ExtractedData* first = fx.Extract(static_cast<int>(i));
        score.add(*unseen[i], facade_test::read(first, fx.GetExtractedDataCount(), Vendor), Vendor);
        // The store keeps the name without its extension.
        const std::string& name = unseen[i]->document.GetDocumentFileName();
        EXPECT_EQ(fx.GetExtractedFileName(), name.substr(0, name.rfind('.')));
    }
    fx.Disconnect(false);
    score.print("batch learning, unseen invoices by index");
    EXPECT_GE(score.classAccuracy(), kClassBar);
    EXPECT_GE(score.fieldAccuracy(), kFieldBar);
}

}  // namespace
