// Connecting sets and extractor streams: empty batches, streams without a
// finished extractor, sets that cannot learn, the remembered stream, and a
// stream that fails while the extractor is written.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "extract/facade_test_support.h"
#include "extract/zndvr_apiengine.h"
#include "store/zdi_streambuf.h"
#include "support/synthetic_invoices.h"
#include "test_support.h"
#include "zandavor/zandavor.h"

namespace {

using facade_test::newStream;
using synthetic::invoice_field::Vendor;

class EngineConnect : public facade_test::InvoiceSuite {
protected:
    // A finished extractor of all six vendors.
    static std::string learnedExtractor() {
        std::stringstream xtr = newStream();
        QkZandavor::FieldExtractor fx;
        facade_test::learnInMemory(fx, synthetic::learningDocuments(docs()), xtr, decl());
        return xtr.str();
    }
    static QkZandavor::FieldDeclaration decl() { return synthetic::invoiceDeclaration(); }
};

// The vendor the facade finds for one document in memory (-1: none).
int32_t vendorOf(QkZandavor::FieldExtractor& fx, const synthetic::SyntheticDocument& d,
                 std::iostream* xtr) {
    DocumentAdapter doc = d.document;
    std::vector<QkZandavor::Bitmap> pages = d.pages;
    const ExtractedData* first = fx.Extract(&doc, pages, xtr);
    return facade_test::read(first, fx.GetExtractedDataCount(), Vendor).vendor;
}

TEST_F(EngineConnect, BatchWithoutDocumentsIsRefused) {
    QkZandavor::rangebuf mtbBuf, zbmBuf;
    std::iostream mtb(&mtbBuf), zbm(&zbmBuf);
    QkZandavor::BatchStreamSet set;
    set.DeclareFields(decl());
    ASSERT_TRUE(set.Create(&mtb, &zbm));
    ASSERT_TRUE(set.Close());
    mtb.seekg(0);
    zbm.seekg(0);
    set.Open(&mtb, &zbm, false);
    std::stringstream xtr = newStream();
    set.SetStreamXTR(&xtr);
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl());
    test_support::LogCapture log;
    EXPECT_FALSE(fx.Connect(&set));
    EXPECT_EQ(fx.Learn(false), 0);
    EXPECT_FALSE(fx.Finalize());
    EXPECT_TRUE(test_support::contains(
        log.take(), "This set contains no documents. We thus refuse to connect!"));
    EXPECT_TRUE(xtr.str().empty());
}

// A stream that is empty, or holds an extractor whose learning was never
// finished (placeholder magic), connects without an extractor; learning
// then writes a fresh one into it.
TEST_F(EngineConnect, StreamWithoutFinishedExtractorIsNotReadyAndLearnsAfresh) {
    std::string placeholder = learnedExtractor();
    const uint32_t magic = 0xBADE6603u;
    std::memcpy(placeholder.data(), &magic, sizeof magic);
    for (const std::string& content : {std::string(), placeholder}) {
        SCOPED_TRACE(content.empty() ? "empty stream" : "placeholder header");
        synthetic::MemoryBatch batch;
        ASSERT_TRUE(batch.write(decl(), synthetic::learningDocuments(docs())));
        std::stringstream xtr = newStream();
        xtr.str(content);
        batch.set().SetStreamXTR(&xtr);
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(decl());
        ASSERT_TRUE(fx.Connect(&batch.set()));
        {
            test_support::LogCapture log;
            EXPECT_EQ(fx.Extract(0), nullptr);
            EXPECT_TRUE(test_support::contains(log.take(), "We have no extractor, sorry.\n"));
        }
        EXPECT_EQ(fx.Learn(false), 6);
        EXPECT_TRUE(fx.Finalize());
        const ExtractedData* first = fx.Extract(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(facade_test::read(first, fx.GetExtractedDataCount(), Vendor).vendor,
                  docs()[0].vendorId);
        fx.Disconnect(false);
        uint32_t written = 0;
        std::memcpy(&written, xtr.str().data(), sizeof written);
        EXPECT_EQ(written, 0x20100302u);
    }
}

// A single-document set extracts but cannot learn.
TEST_F(EngineConnect, SingleDocumentSetExtractsButCannotLearn) {
    std::stringstream xtr = newStream();
    xtr.str(learnedExtractor());
    const std::string before = xtr.str();
    const synthetic::SyntheticDocument& d = *synthetic::unseenDocuments(docs())[7];
    DocumentAdapter doc = d.document;
    std::vector<QkZandavor::Bitmap> pages = d.pages;
    QkZandavor::SingleDocStreamSet set;
    ASSERT_TRUE(set.SetDocument(&doc, pages, nullptr));
    ASSERT_TRUE(set.Open());
    set.SetStreamXTR(&xtr);
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl());
    ASSERT_TRUE(fx.Connect(&set));
    EXPECT_EQ(fx.Learn(false), 0);
    EXPECT_FALSE(fx.Finalize());
    const ExtractedData* first = fx.Extract(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(facade_test::read(first, fx.GetExtractedDataCount(), Vendor).vendor, d.vendorId);
    fx.Disconnect(false);
    EXPECT_EQ(xtr.str(), before);
}

// Connecting the same stream again keeps the extractor read the first time.
TEST_F(EngineConnect, SameStreamTwiceReadsOneHeader) {
    std::stringstream xtr = newStream();
    xtr.str(learnedExtractor());
    synthetic::MemoryBatch batch;
    ASSERT_TRUE(batch.write(decl(), synthetic::unseenDocuments(docs())));
    batch.set().SetStreamXTR(&xtr);
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl());
    std::string first, second;
    {
        test_support::LogCapture log;
        ASSERT_TRUE(fx.Connect(&batch.set()));
        first = log.take();
    }
    {
        test_support::LogCapture log;
        ASSERT_TRUE(fx.Connect(&batch.set()));
        second = log.take();
    }
    EXPECT_TRUE(test_support::contains(first, "rhg 0"));
    EXPECT_FALSE(test_support::contains(second, "rhg "));
    EXPECT_TRUE(test_support::contains(second, "Keeping previous extractor connected!"));
    EXPECT_NE(fx.Extract(3), nullptr);
}

// Learning into A, forgetting it, then learning into B: A stays as it was
// and B knows its own vendors. Without forgetting, the second call learns
// into the remembered A, as the facade documents.
TEST_F(EngineConnect, SecondStreamLearnsOnlyAfterDisconnectFalse) {
    const auto firstVendors = of({0, 1, 2}, true);
    const auto secondVendors = of({3, 4, 5}, true);
    for (bool forget : {true, false}) {
        SCOPED_TRACE(forget ? "Disconnect(false) between" : "no Disconnect(false)");
        std::stringstream a = newStream(), b = newStream();
        QkZandavor::FieldExtractor fx;
        ASSERT_EQ(facade_test::learnInMemory(fx, firstVendors, a, decl()), 3);
        const std::string aBefore = a.str();
        if (forget) fx.Disconnect(false);
        ASSERT_EQ(facade_test::learnInMemory(fx, secondVendors, b, decl()), 3);
        if (forget) {
            EXPECT_EQ(a.str(), aBefore);
            fx.Disconnect(false);
            QkZandavor::FieldExtractor reader;
            reader.DeclareFields(decl());
            for (const synthetic::SyntheticDocument* d : of({3, 4, 5}, false))
                EXPECT_EQ(vendorOf(reader, *d, &b), d->vendorId) << d->document.GetDocumentFileName();
        } else {
            EXPECT_NE(a.str(), aBefore);
            EXPECT_TRUE(b.str().empty());
        }
    }
}

// Relearning on: a second pass over a store that holds a known vendor and
// a new one rewrites the first and appends the second; the extractor then
// knows all four vendors.
TEST_F(EngineConnect, RelearningRewritesKnownVendorsAndAppendsNewOnes) {
    std::stringstream xtr = newStream();
    auto pass = [&](std::vector<int> vendors) {
        synthetic::MemoryBatch batch;
        EXPECT_TRUE(batch.write(decl(), of(vendors, true)));
        batch.set().SetStreamXTR(&xtr);
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(decl());
        EXPECT_TRUE(fx.Connect(&batch.set()));
        const int learned = fx.Learn(true);
        EXPECT_TRUE(fx.Finalize());
        fx.Disconnect(false);
        return learned;
    };
    EXPECT_EQ(pass({0, 1, 2}), 3);
    {
        ZNDVR_ApiEngine engine;
        engine.DeclareFields(decl());
        synthetic::MemoryBatch batch;
        ASSERT_TRUE(batch.write(decl(), of({2, 3}, true)));
        batch.set().SetStreamXTR(&xtr);
        ASSERT_TRUE(engine.Connect(&batch.set()));
        ASSERT_EQ(engine.configuration()->classCount(), 3u);
        EXPECT_EQ(engine.Learn(true, false), 2);
        EXPECT_EQ(engine.configuration()->classCount(), 4u);
        EXPECT_TRUE(engine.Finalize());
    }
    QkZandavor::FieldExtractor reader;
    reader.DeclareFields(decl());
    for (const synthetic::SyntheticDocument* d : of({0, 1, 2, 3}, false))
        EXPECT_EQ(vendorOf(reader, *d, &xtr), d->vendorId) << d->document.GetDocumentFileName();
}

TEST_F(EngineConnect, NullStreams) {
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl());
    synthetic::DocumentCopies copies = synthetic::copyDocuments(synthetic::learningDocuments(docs()));
    {
        test_support::LogCapture log;
        EXPECT_EQ(fx.Learn(copies.pointers, copies.pages, nullptr, false), -1);
        EXPECT_TRUE(test_support::contains(log.take(), "Failed: number of docs 30, number of bitmaps 30"));
    }
    copies.pages.pop_back();
    std::stringstream xtr = newStream();
    EXPECT_EQ(fx.Learn(copies.pointers, copies.pages, &xtr, false), -1);
    EXPECT_EQ(fx.Learn({}, copies.pages, &xtr, false), -1);
    EXPECT_TRUE(xtr.str().empty());

    // Extraction with a null stream works only while a stream is attached.
    xtr.str(learnedExtractor());
    const synthetic::SyntheticDocument& d = *synthetic::unseenDocuments(docs())[12];
    EXPECT_EQ(vendorOf(fx, d, nullptr), -1);
    synthetic::MemoryBatch batch;
    ASSERT_TRUE(batch.write(decl(), synthetic::unseenDocuments(docs())));
    batch.set().SetStreamXTR(&xtr);
    ASSERT_TRUE(fx.Connect(&batch.set()));
    EXPECT_EQ(vendorOf(fx, d, nullptr), d.vendorId);
}

// Accepts `limit` bytes and fails every write beyond them.
class LimitedBuf : public QkZandavor::rangebuf {
public:
    explicit LimitedBuf(uint64_t limit) : m_limit(limit) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const uint64_t at = position();
        if (at >= m_limit) return 0;
        const std::streamsize room = static_cast<std::streamsize>(m_limit - at);
        return rangebuf::xsputn(s, n < room ? n : room);
    }
    int_type overflow(int_type c) override {
        if (position() >= m_limit) return traits_type::eof();
        return rangebuf::overflow(c);
    }

private:
    uint64_t position() {
        return static_cast<uint64_t>(seekoff(0, std::ios_base::cur, std::ios_base::out));
    }
    uint64_t m_limit;
};

TEST_F(EngineConnect, StreamFailingWhileWritingLeavesNoExtractor) {
    const uint64_t full = learnedExtractor().size();
    LimitedBuf buf(full / 2);
    std::iostream xtr(&buf);
    synthetic::MemoryBatch batch;
    ASSERT_TRUE(batch.write(decl(), synthetic::learningDocuments(docs())));
    batch.set().SetStreamXTR(&xtr);
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl());
    ASSERT_TRUE(fx.Connect(&batch.set()));
    const int learned = fx.Learn(false);
    // Only the classes whose records fit are counted.
    EXPECT_GT(learned, 0);
    EXPECT_LT(learned, 6);
    EXPECT_FALSE(fx.Finalize());
    EXPECT_EQ(fx.Extract(0), nullptr);
    EXPECT_LE(buf.size(), full / 2);
}

// Disconnecting after learning without finalising saves the extractor as it
// stands; a save that fails is logged.
TEST_F(EngineConnect, DisconnectSavesAModifiedExtractor) {
    // Learns without finalising and disconnects; the bytes saved.
    auto learnAndLeave = [&](uint64_t limit, bool saved) {
        LimitedBuf buf(limit);
        std::iostream xtr(&buf);
        synthetic::MemoryBatch batch;
        EXPECT_TRUE(batch.write(decl(), synthetic::learningDocuments(docs())));
        batch.set().SetStreamXTR(&xtr);
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(decl());
        EXPECT_TRUE(fx.Connect(&batch.set()));
        EXPECT_EQ(fx.Learn(false), 6);
        test_support::LogCapture log;
        fx.Disconnect(false);
        const std::string logged = log.take();
        EXPECT_TRUE(test_support::contains(logged, "Saving modified extractor to stream."));
        EXPECT_EQ(test_support::contains(logged, "Failed to save the modified extractor"), !saved);
        uint32_t magic = 0;
        std::memcpy(&magic, buf.data(), sizeof magic);
        EXPECT_EQ(magic == 0x20100302u, saved);
        return buf.size();
    };
    const uint64_t size = learnAndLeave(uint64_t{1} << 30, true);
    // Every class record fits, the classifier section does not.
    learnAndLeave(size - 16, false);
}

}  // namespace
