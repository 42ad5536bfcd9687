// What a user sees when a facade meets a second extractor stream or a
// connected set during an in-memory call, and what learning again on a
// stream that already holds an extractor does to its vendors.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "extract/facade_test_support.h"
#include "support/synthetic_invoices.h"
#include "test_support.h"
#include "zandavor/zandavor.h"

namespace {

using facade_test::newStream;
using synthetic::SyntheticDocument;
using synthetic::invoice_field::Vendor;

class FacadeStreams : public facade_test::InvoiceSuite {
protected:
    static QkZandavor::FieldDeclaration decl() { return synthetic::invoiceDeclaration(); }
};

std::string pointerText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// The records of one document extracted in memory, as the user reads them.
facade_test::Outcome extract(QkZandavor::FieldExtractor& fx, const SyntheticDocument& d,
                             std::iostream* xtr) {
    DocumentAdapter doc = d.document;
    std::vector<QkZandavor::Bitmap> pages = d.pages;
    const ExtractedData* first = fx.Extract(&doc, pages, xtr);
    return facade_test::read(first, fx.GetExtractedDataCount(), Vendor);
}

// The vendors the class record offers (every class of the extractor).
std::multiset<std::string> classCells(const facade_test::Outcome& o) {
    std::multiset<std::string> out;
    const auto it = o.records.find(Vendor);
    if (it == o.records.end()) return out;
    for (int i = 0; i < it->second->getCount(); ++i)
        out.insert(facade_test::cellText(it->second->getData(i)));
    return out;
}

// A stream handed to a later call is not used while the facade remembers
// the first one; the log names both, so the user can tell. After
// Disconnect(false) the new stream is used and nothing is logged.
TEST_F(FacadeStreams, ALaterStreamIsNotUsedAndTheLogSaysWhichIs) {
    std::stringstream a = newStream(), b = newStream();
    QkZandavor::FieldExtractor fx;
    ASSERT_EQ(facade_test::learnInMemory(fx, of({0, 1}, true), a, decl()), 2);
    const std::string line = "Using the extractor stream " + pointerText(&a) +
                             " used before, not the stream " + pointerText(&b) + " handed in";
    {
        test_support::LogCapture log;
        EXPECT_EQ(facade_test::learnInMemory(fx, of({2, 3}, true), b, decl()), 2);
        EXPECT_TRUE(test_support::contains(log.take(), line));
        EXPECT_TRUE(b.str().empty());
    }
    {
        test_support::LogCapture log;
        // Extracted with A, which now knows vendors 2 and 3.
        const SyntheticDocument& d = *of({3}, false)[0];
        EXPECT_EQ(extract(fx, d, &b).vendor, d.vendorId);
        EXPECT_TRUE(test_support::contains(log.take(), line));
    }
    {
        test_support::LogCapture log;
        ASSERT_EQ(facade_test::learnInMemory(fx, of({2, 3}, true), a, decl()), 2);
        EXPECT_FALSE(test_support::contains(log.take(), "Using the extractor stream"));
    }
    fx.Disconnect(false);
    test_support::LogCapture log;
    EXPECT_FALSE(extract(fx, *of({3}, false)[0], &b).extracted);  // B holds no extractor
    EXPECT_FALSE(test_support::contains(log.take(), "Using the extractor stream"));
}

// An in-memory call connects its own temporary store, so a set connected
// before is disconnected: Extract(i) then has no extractor until the set is
// connected again.
TEST_F(FacadeStreams, InMemoryCallLeavesAConnectedSetDisconnected) {
    std::stringstream xtr = newStream();
    {
        QkZandavor::FieldExtractor learner;
        ASSERT_EQ(facade_test::learnInMemory(learner, of({0, 1}, true), xtr, decl()), 2);
    }
    const std::vector<const SyntheticDocument*> unseen = of({0, 1}, false);
    synthetic::MemoryBatch batch;
    ASSERT_TRUE(batch.write(decl(), unseen));
    batch.set().SetStreamXTR(&xtr);
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl());
    ASSERT_TRUE(fx.Connect(&batch.set()));
    ASSERT_NE(fx.Extract(0), nullptr);
    EXPECT_TRUE(extract(fx, *unseen[1], &xtr).extracted);
    EXPECT_EQ(fx.Extract(0), nullptr);
    ASSERT_TRUE(fx.Connect(&batch.set()));
    EXPECT_NE(fx.Extract(0), nullptr);
}

// Learning again, from a new facade, on a stream that holds an extractor of
// vendors 0-2, with the documents of vendors 2-5: a plain extractor (learned
// without relearnable) is rebuilt whichever flag the new call has, and so is
// a relearnable one learned again without relearnable, so vendors 0 and 1 are
// gone and 2 is held once; a relearnable one learned again with relearnable
// keeps 0 and 1, corrects 2 and adds 3-5, each vendor once.
TEST_F(FacadeStreams, LearningAgainRebuildsAPlainExtractorAndExtendsARelearnableOne) {
    struct Case {
        bool firstRelearnable;
        bool secondRelearnable;
        std::vector<int> known;  // vendors (0-based) the extractor holds afterwards
    };
    const Case cases[] = {
        {false, false, {2, 3, 4, 5}},
        {false, true, {2, 3, 4, 5}},
        {true, false, {2, 3, 4, 5}},
        {true, true, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("first relearnable ") + (c.firstRelearnable ? "yes" : "no") +
                     ", second " + (c.secondRelearnable ? "yes" : "no"));
        std::stringstream xtr = newStream();
        {
            QkZandavor::FieldExtractor fx;
            ASSERT_EQ(facade_test::learnInMemory(fx, of({0, 1, 2}, true), xtr, decl(),
                                                 c.firstRelearnable),
                      3);
        }
        {
            QkZandavor::FieldExtractor fx;
            ASSERT_EQ(facade_test::learnInMemory(fx, of({2, 3, 4, 5}, true), xtr, decl(),
                                                 c.secondRelearnable),
                      4);
        }
        std::multiset<std::string> expected;
        for (int v : c.known) expected.insert(std::to_string(201 + v));
        QkZandavor::FieldExtractor reader;
        reader.DeclareFields(decl());
        reader.SetNumberOfExtractedClassificationResults(-1);
        for (int v : c.known) {
            const SyntheticDocument& d = *of({v}, false)[0];
            const facade_test::Outcome o = extract(reader, d, &xtr);
            EXPECT_EQ(o.vendor, d.vendorId) << d.document.GetDocumentFileName();
            EXPECT_EQ(classCells(o), expected) << d.document.GetDocumentFileName();
        }
    }
}

// What relearnable costs, measured on the six vendors' 30 learning invoices:
// the extractor's size, the learning time, and relearning one vendor.
TEST_F(FacadeStreams, WhatRelearnableCosts) {
    struct Run {
        size_t bytes = 0;
        double learnMs = 1e30;
        double extractMs = 1e30;
        double relearnMs = 1e30;
        size_t bytesAfterRelearn = 0;
        double fieldAccuracy = 0.0;
    };
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    Run runs[2];
    for (int round = 0; round < 3; ++round) {
        for (int r = 0; r < 2; ++r) {
            std::stringstream xtr = newStream();
            const Clock::time_point t0 = Clock::now();
            {
                QkZandavor::FieldExtractor fx;
                ASSERT_EQ(facade_test::learnInMemory(fx, synthetic::learningDocuments(docs()), xtr,
                                                     decl(), r == 1),
                          6);
            }
            const Clock::time_point t1 = Clock::now();
            runs[r].bytes = xtr.str().size();
            runs[r].learnMs = std::min(runs[r].learnMs, ms(t0, t1));
            {
                QkZandavor::FieldExtractor reader;
                reader.DeclareFields(decl());
                const Clock::time_point e0 = Clock::now();
                const facade_test::Score all = facade_test::extractInMemory(
                    reader, synthetic::unseenDocuments(docs()), &xtr, Vendor);
                runs[r].extractMs = std::min(runs[r].extractMs, ms(e0, Clock::now()));
                EXPECT_EQ(all.fieldAccuracy(), 100.0);
            }
            const Clock::time_point t2 = Clock::now();
            {
                QkZandavor::FieldExtractor fx;
                ASSERT_EQ(facade_test::learnInMemory(fx, of({5}, true), xtr, decl(), r == 1), 1);
            }
            runs[r].relearnMs = std::min(runs[r].relearnMs, ms(t2, Clock::now()));
            runs[r].bytesAfterRelearn = xtr.str().size();
            QkZandavor::FieldExtractor reader;
            reader.DeclareFields(decl());
            runs[r].fieldAccuracy =
                facade_test::extractInMemory(reader, of({5}, false), &xtr, Vendor).fieldAccuracy();
        }
    }
    for (int r = 0; r < 2; ++r)
        std::printf("%s: extractor %zu bytes, learning 30 invoices %.1f ms, extracting 30 "
                    "%.1f ms, then learning vendor 206 again %.1f ms (extractor %zu bytes), its "
                    "unseen fields %.0f %%\n",
                    r == 1 ? "relearnable" : "plain", runs[r].bytes, runs[r].learnMs,
                    runs[r].extractMs, runs[r].relearnMs, runs[r].bytesAfterRelearn,
                    runs[r].fieldAccuracy);
    std::printf("relearnable over plain: size %.2fx, learning time %.2fx, extraction time %.2fx\n",
                static_cast<double>(runs[1].bytes) / static_cast<double>(runs[0].bytes),
                runs[1].learnMs / runs[0].learnMs, runs[1].extractMs / runs[0].extractMs);
    // The relearning data (the classifier's counts per class, room for
    // records to grow) is what makes the extractor larger.
    EXPECT_GT(runs[1].bytes, runs[0].bytes);
    EXPECT_EQ(runs[0].fieldAccuracy, 100.0);
    EXPECT_EQ(runs[1].fieldAccuracy, 100.0);
}

}  // namespace
