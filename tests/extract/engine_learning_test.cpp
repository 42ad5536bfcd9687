// Learning from a store through the engine: the parts are wired once per
// learning run, however many classes and connects follow, so extraction
// between a learning pass and Finalize reads live score rows only; and
// what the engine reports about the last class learned.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "extract/facade_test_support.h"
#include "extract/zndvr_apiengine.h"
#include "learn/zndvr_dvn.h"
#include "learn/zndvr_formatEngine.h"
#include "support/synthetic_invoices.h"
#include "zandavor/zandavor.h"

namespace {

using facade_test::newStream;

QkZandavor::FieldDeclaration decl() { return synthetic::invoiceDeclaration(); }

// Kinds of the matrix rows by field, in row order.
std::map<int32_t, std::vector<int32_t>> rowKindsByField(ZNDVR_3_Configuration& config) {
    std::map<int32_t, std::vector<int32_t>> out;
    const WordScoreMatrix& m = config.scoreMatrix();
    for (int32_t r = 0; r < m.rowCount(); ++r) out[m.row(r)->field].push_back(m.row(r)->kind);
    return out;
}

// Every learned field has its format row and its DVN row, nothing more,
// and each part scores into its own row.
void expectTwoRowsPerField(ZNDVR_3_Configuration& config, const char* when) {
    SCOPED_TRACE(when);
    const int32_t n = config.fieldCount();
    ASSERT_GT(n, 0);
    EXPECT_EQ(config.scoreMatrix().rowCount(), 2 * n);
    const std::map<int32_t, std::vector<int32_t>> kinds = rowKindsByField(config);
    for (int32_t i = 0; i < n; ++i) {
        const auto it = kinds.find(i);
        ASSERT_NE(it, kinds.end()) << "field " << i;
        EXPECT_EQ(it->second, (std::vector<int32_t>{WordScoreMatrix::kKindFormat,
                                                    WordScoreMatrix::kKindDvn}))
            << "field " << i;
        const ScoreSourceRow* format = config.scoreMatrix().row(config.formatParts()[i]->rowIndex());
        const ScoreSourceRow* dvn = config.scoreMatrix().row(config.dvnParts()[i]->rowIndex());
        ASSERT_NE(format, nullptr);
        ASSERT_NE(dvn, nullptr);
        EXPECT_EQ(format->field, i);
        EXPECT_EQ(dvn->field, i);
    }
}

// A batch of the documents with an extractor stream attached.
struct Batch {
    synthetic::MemoryBatch batch;
    std::stringstream xtr = newStream();
    Batch(const std::vector<const synthetic::SyntheticDocument*>& docs, const std::string& egg = {}) {
        EXPECT_TRUE(batch.write(decl(), docs));
        xtr.str(egg);
        batch.set().SetStreamXTR(&xtr);
    }
};

// 50 vendors, one learning run: the rows a connect makes serve every class;
// connecting again (a stream without an extractor, then the extractor
// written) makes no further ones.
TEST(EngineLearningWiring, FiftyClassesAndAnotherConnectKeepTwoRowsPerField) {
    synthetic::GeneratorOptions options;
    options.vendors = 50;
    options.learningPerVendor = 2;
    options.unseenPerVendor = 0;
    const std::vector<synthetic::SyntheticDocument> docs = synthetic::generateInvoices(options);
    Batch first(synthetic::allDocuments(docs));
    ZNDVR_ApiEngine engine;
    engine.DeclareFields(decl());
    ASSERT_TRUE(engine.Connect(&first.batch.set()));
    ASSERT_EQ(engine.Learn(false, false), 50);
    expectTwoRowsPerField(*engine.configuration(), "after 50 classes");
    ASSERT_TRUE(engine.Finalize());
    expectTwoRowsPerField(*engine.configuration(), "after Finalize");
    engine.Disconnect(false);

    Batch second(synthetic::allDocuments(docs));
    ASSERT_TRUE(engine.Connect(&second.batch.set()));
    EXPECT_FALSE(engine.ready());
    expectTwoRowsPerField(*engine.configuration(), "after a connect without an extractor");
    ASSERT_EQ(engine.Learn(false, false), 50);
    expectTwoRowsPerField(*engine.configuration(), "after a second run");
    engine.Disconnect(false);

    Batch third(synthetic::allDocuments(docs), first.xtr.str());
    ASSERT_TRUE(engine.Connect(&third.batch.set()));
    EXPECT_TRUE(engine.ready());
    expectTwoRowsPerField(*engine.configuration(), "after a connect with the extractor");
}

// What extraction of the stored documents finds: per document the
// candidates (field, words, score).
using Candidates = std::vector<std::vector<ExtractionResult>>;

Candidates extractAll(ZNDVR_ApiEngine& engine, size_t documents) {
    Candidates out;
    for (size_t d = 0; d < documents; ++d) {
        EXPECT_NE(engine.Extract(static_cast<int32_t>(d)), nullptr) << "document " << d;
        out.push_back(engine.configuration()->results());
    }
    return out;
}

bool operator==(const ExtractionResult& a, const ExtractionResult& b) {
    return a.field == b.field && a.firstWord == b.firstWord && a.endWord == b.endWord &&
           a.score == b.score;
}

// Relearning the same documents rewrites every class as it was: what the
// extractor finds between that pass and Finalize is what it found before.
TEST(EngineLearningWiring, RelearningTheSameDocumentsKeepsTheCandidatesBeforeFinalize) {
    const std::vector<synthetic::SyntheticDocument> docs = synthetic::generateInvoices();
    const std::vector<const synthetic::SyntheticDocument*> learning = synthetic::learningDocuments(docs);
    for (bool geometric : {false, true}) {
        SCOPED_TRACE(geometric ? "geometric" : "arithmetic");
        Batch batch(learning);
        ZNDVR_ApiEngine engine;
        engine.DeclareFields(decl());
        ASSERT_TRUE(engine.Connect(&batch.batch.set()));
        ASSERT_EQ(engine.Learn(true, false), 6);
        ASSERT_TRUE(engine.Finalize());
        engine.SetUseGeometricFieldScoring(geometric);
        const Candidates before = extractAll(engine, learning.size());
        size_t found = 0;
        for (const auto& c : before) found += c.size();
        ASSERT_GT(found, 5 * learning.size()) << "candidates for every field";

        ASSERT_EQ(engine.Learn(true, false), 6);
        const Candidates after = extractAll(engine, learning.size());
        ASSERT_EQ(after.size(), before.size());
        for (size_t d = 0; d < before.size(); ++d) {
            ASSERT_EQ(after[d].size(), before[d].size()) << "document " << d;
            for (size_t k = 0; k < before[d].size(); ++k)
                EXPECT_TRUE(after[d][k] == before[d][k])
                    << "document " << d << " candidate " << k << ": field " << after[d][k].field
                    << " score " << after[d][k].score << ", before " << before[d][k].score;
        }
    }
}

uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The extractors learned from a store, byte for byte as the engine wrote
// them before the parts were wired once per run (checksums of those
// streams): wiring changes which rows the mixers read, never what is
// learned. A checksum changes only with a deliberate change of learning.
TEST(EngineLearningWiring, StoreLearningWritesTheSameExtractor) {
    struct Case {
        const char* what;
        synthetic::Profile profile;
        bool relearnable;
        int passes;
        size_t size;
        uint64_t checksum;
    };
    const Case cases[] = {
        {"invoices", synthetic::Profile::Invoice, false, 1, 238588, 0x63d719ebf55bb12bull},
        {"invoices, relearnable", synthetic::Profile::Invoice, true, 1, 427359, 0xf6b6bcdae627e87bull},
        {"learning cycle, relearnable", synthetic::Profile::LearningCycle, true, 1, 373996,
         0x466d983f70a3103full},
        {"learning cycle, relearned in a second pass", synthetic::Profile::LearningCycle, true, 2,
         373996, 0x71edbd053f6ed1f3ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<synthetic::SyntheticDocument> docs = synthetic::generate(c.profile);
        const QkZandavor::FieldDeclaration fields = synthetic::declarationFor(c.profile);
        const std::vector<const synthetic::SyntheticDocument*> learning =
            synthetic::learningDocuments(docs);
        synthetic::MemoryBatch batch;
        ASSERT_TRUE(batch.write(fields, learning));
        std::stringstream xtr = newStream();
        batch.set().SetStreamXTR(&xtr);
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(fields);
        ASSERT_TRUE(fx.Connect(&batch.set()));
        const int vendors = c.profile == synthetic::Profile::Invoice ? 6 : 8;
        for (int p = 0; p < c.passes; ++p) ASSERT_EQ(fx.Learn(c.relearnable), vendors);
        ASSERT_TRUE(fx.Finalize());
        fx.Disconnect(false);
        EXPECT_EQ(xtr.str().size(), c.size);
        EXPECT_EQ(fnv1a(xtr.str()), c.checksum);
    }
}

// ---- what IsClassComplete reports ----------------------------------------------------

using trained_t = std::map<short, unsigned>;

// After store learning, before and after Finalize alike: the counts of the
// last class learned.
TEST(EngineLearningComplete, StoreLearningReportsTheLastClassAfterFinalize) {
    const std::vector<synthetic::SyntheticDocument> docs = synthetic::generateInvoices();
    Batch batch(synthetic::learningDocuments(docs));
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl());
    ASSERT_TRUE(fx.Connect(&batch.batch.set()));
    ASSERT_EQ(fx.Learn(false), 6);
    const trained_t expected{{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}};
    trained_t trained{{9, 9}};
    EXPECT_TRUE(fx.IsClassComplete(trained));
    EXPECT_EQ(trained, expected) << "before Finalize";
    ASSERT_TRUE(fx.Finalize());
    trained.clear();
    EXPECT_TRUE(fx.IsClassComplete(trained));
    EXPECT_EQ(trained, expected) << "after Finalize";
    fx.Disconnect(false);

    // A new connection in which nothing is learned: nothing to report.
    Batch again(synthetic::learningDocuments(docs), batch.xtr.str());
    ASSERT_TRUE(fx.Connect(&again.batch.set()));
    trained = {{9, 9}};
    EXPECT_FALSE(fx.IsClassComplete(trained));
    EXPECT_TRUE(trained.empty());
}

// A class counts as complete when each field was learned on at least two
// of its documents: one vendor learned from one document, then from two.
TEST(EngineLearningComplete, OneTrainedDocumentInAFieldIsNotComplete) {
    const std::vector<synthetic::SyntheticDocument> docs = synthetic::generateInvoices();
    struct Case {
        size_t documents;
        bool complete;
    };
    for (const Case c : {Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.documents);
        std::vector<const synthetic::SyntheticDocument*> learning;
        for (const synthetic::SyntheticDocument& d : docs)
            if (d.vendorIndex == 0 && d.learning && learning.size() < c.documents)
                learning.push_back(&d);
        Batch batch(learning);
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(decl());
        ASSERT_TRUE(fx.Connect(&batch.batch.set()));
        ASSERT_EQ(fx.Learn(false), 1);
        ASSERT_TRUE(fx.Finalize());
        trained_t trained;
        EXPECT_EQ(fx.IsClassComplete(trained), c.complete);
        const unsigned n = static_cast<unsigned>(c.documents);
        EXPECT_EQ(trained, (trained_t{{2, n}, {3, n}, {4, n}, {5, n}, {6, n}}));
    }
}

}  // namespace
