// Learning again over a stored extractor: relearning keeps its classes,
// vendors and accuracy without letting the stream grow without bound; an
// interrupted pass leaves the old extractor exactly as it read before; a
// class whose old record cannot be read is left alone; and the learning
// runs choose relearn, append or rebuild as the stored extractor allows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "learn/learn_cycle_accuracy.h"
#include "learn/zndvr_1config.h"
#include "support/synthetic_invoices.h"
#include "test_support.h"

namespace {

using synthetic::SyntheticDocument;
using test_support::LogCapture;

const std::vector<SyntheticDocument>& documents() {
    static const std::vector<SyntheticDocument> docs = synthetic::generateLearningCycle();
    return docs;
}

std::vector<const SyntheticDocument*> ofVendors(const std::vector<const SyntheticDocument*>& docs,
                                                int32_t first, int32_t end) {
    std::vector<const SyntheticDocument*> out;
    for (const SyntheticDocument* d : docs)
        if (d->vendorIndex >= first && d->vendorIndex < end) out.push_back(d);
    return out;
}

// A stream over a copy of some bytes that accepts writes of `budget` bytes
// in all; the write that would go past it is refused whole, as are all
// later ones (the device is gone). Reads see what was written.
class LimitedBuf : public std::streambuf {
public:
    LimitedBuf(std::string bytes, uint64_t budget) : m_data(std::move(bytes)), m_budget(budget) {
        resetGet(0);
    }
    const std::string& bytes() const { return m_data; }
    uint64_t written() const { return m_written; }
    bool dead() const { return m_dead; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n <= 0) return 0;
        if (m_dead || static_cast<uint64_t>(n) > m_budget) {
            m_dead = true;
            return 0;
        }
        const size_t g = static_cast<size_t>(gptr() - eback());
        if (m_put + static_cast<size_t>(n) > m_data.size()) m_data.resize(m_put + static_cast<size_t>(n), '\0');
        std::memcpy(&m_data[m_put], s, static_cast<size_t>(n));
        m_put += static_cast<size_t>(n);
        m_budget -= static_cast<uint64_t>(n);
        m_written += static_cast<uint64_t>(n);
        resetGet(g);
        return n;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        off_type base = 0;
        if (dir == std::ios_base::end) base = static_cast<off_type>(m_data.size());
        else if (dir == std::ios_base::cur)
            base = (which & std::ios_base::out) ? static_cast<off_type>(m_put)
                                                : static_cast<off_type>(gptr() - eback());
        const off_type pos = base + off;
        if (pos < 0) return pos_type(off_type(-1));
        if (which & std::ios_base::in) {
            if (pos > static_cast<off_type>(m_data.size())) return pos_type(off_type(-1));
            resetGet(static_cast<size_t>(pos));
        }
        if (which & std::ios_base::out) m_put = static_cast<size_t>(pos);
        return pos_type(pos);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
    int sync() override { return m_dead ? -1 : 0; }

private:
    void resetGet(size_t at) {
        char* b = m_data.data();
        setg(b, b + std::min(at, m_data.size()), b + m_data.size());
    }
    std::string m_data;
    uint64_t m_budget;
    uint64_t m_written = 0;
    size_t m_put = 0;
    bool m_dead = false;
};

// What an extractor gives for every document of a store: the class and
// every result.
struct Outcome {
    std::vector<int32_t> vendors;
    std::vector<std::vector<ExtractionResult>> results;
    bool read = false;
};

bool sameResults(const std::vector<ExtractionResult>& a, const std::vector<ExtractionResult>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].field != b[i].field || a[i].firstWord != b[i].firstWord ||
            a[i].endWord != b[i].endWord || a[i].score != b[i].score)
            return false;
    return true;
}

Outcome outcomeOf(const std::string& bytes, ZNDVR_InfoMine* store) {
    Outcome o;
    std::stringstream egg = cycle::newStream();
    egg.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ZNDVR_1_Configuration config;
    o.read = cycle::connect(config, store, egg);
    if (!o.read) return o;
    for (int32_t d = 0; d < store->documentCount(); ++d) {
        const cycle::Extraction e = cycle::extract(config, store, d, egg);
        o.vendors.push_back(e.vendor);
        o.results.push_back(e.results);
    }
    return o;
}

void expectSame(const Outcome& got, const Outcome& want, const std::string& what) {
    ASSERT_EQ(got.read, want.read) << what;
    ASSERT_EQ(got.vendors, want.vendors) << what;
    ASSERT_EQ(got.results.size(), want.results.size()) << what;
    for (size_t d = 0; d < got.results.size(); ++d)
        EXPECT_TRUE(sameResults(got.results[d], want.results[d])) << what << " document " << d;
}

// One learning pass over the stored extractor in `egg`, as the engine's
// connect, learn and finalise run it. The classes learned, -1 when the
// finalisation failed.
int32_t pass(std::iostream& egg, ZNDVR_InfoMine* store, bool relearnable) {
    ZNDVR_1_Configuration config;
    cycle::connect(config, store, egg);
    const int32_t n = cycle::learn(config, store, egg, relearnable);
    if (n <= 0) return n;
    return cycle::finalize(config, egg) == 0 ? n : -1;
}

class Relearn : public testing::Test {
protected:
    void SetUp() override {
        learning = synthetic::learningDocuments(documents());
        unseen = synthetic::unseenDocuments(documents());
        source = std::make_unique<cycle::Store>(synthetic::learningCycleDeclaration(), learning);
        target = std::make_unique<cycle::Store>(synthetic::learningCycleDeclaration(), unseen);
        ASSERT_TRUE(source->ok());
        ASSERT_TRUE(target->ok());
    }
    std::string learnFresh(bool relearnable) {
        std::stringstream egg = cycle::newStream();
        LogCapture log;
        EXPECT_EQ(pass(egg, source->store(), relearnable), 8);
        return egg.str();
    }
    cycle::Accuracy accuracy(const std::string& bytes) {
        std::stringstream egg = cycle::newStream();
        egg.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ZNDVR_1_Configuration reader;
        EXPECT_TRUE(cycle::connect(reader, target->store(), egg));
        return cycle::measure(reader, target->store(), egg, unseen);
    }

    std::vector<const SyntheticDocument*> learning;
    std::vector<const SyntheticDocument*> unseen;
    std::unique_ptr<cycle::Store> source;
    std::unique_ptr<cycle::Store> target;
};

TEST_F(Relearn, FiveRelearnsKeepClassesVendorsAndAccuracy) {
    std::stringstream egg = cycle::newStream();
    std::string first = learnFresh(true);
    egg.write(first.data(), static_cast<std::streamsize>(first.size()));
    ZNDVR_1_Configuration initial;
    ASSERT_TRUE(cycle::connect(initial, source->store(), egg));
    const std::vector<uint32_t> vendors = initial.vendorIds();
    const cycle::Accuracy base = accuracy(first);
    std::cout << "initial learning: " << first.size() << " bytes, class " << base.classAccuracy()
              << ", fields " << base.fieldAccuracy() << "\n";
    size_t afterFirst = 0;
    for (int round = 1; round <= 5; ++round) {
        {
            LogCapture log;
            ASSERT_EQ(pass(egg, source->store(), true), 8) << round;
        }
        const std::string bytes = egg.str();
        if (round == 1) afterFirst = bytes.size();
        ZNDVR_1_Configuration reader;
        ASSERT_TRUE(cycle::connect(reader, source->store(), egg)) << round;
        EXPECT_EQ(reader.classCount(), 8u) << round;
        EXPECT_EQ(reader.vendorIds(), vendors) << round;
        const cycle::Accuracy a = accuracy(bytes);
        std::cout << "relearn " << round << ": " << bytes.size() << " bytes (end offset "
                  << reader.endOffset() << "), class " << a.classAccuracy() << ", fields "
                  << a.fieldAccuracy() << "\n";
        EXPECT_EQ(a.classAccuracy(), base.classAccuracy()) << round;
        EXPECT_GE(a.fieldAccuracy(), base.fieldAccuracy()) << round;
        EXPECT_LE(bytes.size(), 3 * afterFirst) << round;
    }
}

// Writes stopped at any point of a relearn pass leave the old extractor
// reading back exactly as before; only a pass that finished reads new.
TEST_F(Relearn, InterruptedPassLeavesTheOldExtractor) {
    for (bool relearnable : {true, false}) {
        SCOPED_TRACE(relearnable ? "relearnable" : "not relearnable");
        const std::string old = learnFresh(relearnable);
        const Outcome before = outcomeOf(old, target->store());
        ASSERT_TRUE(before.read);
        // The bytes a whole pass writes.
        uint64_t total = 0;
        {
            LimitedBuf buf(old, UINT64_MAX);
            std::iostream egg(&buf);
            LogCapture log;
            ASSERT_EQ(pass(egg, source->store(), relearnable), 8);
            total = buf.written();
        }
        ASSERT_GT(total, 0u);
        std::vector<uint64_t> cuts = {0, 1, 63, 64, 65, total - 65, total - 64, total - 1};
        for (uint64_t n = 97; n < total; n += total / 29 + 1) cuts.push_back(n);
        for (uint64_t n : cuts) {
            if (n >= total) continue;
            LimitedBuf buf(old, n);
            std::iostream egg(&buf);
            {
                LogCapture log;
                pass(egg, source->store(), relearnable);
            }
            const Outcome after = outcomeOf(buf.bytes(), target->store());
            if (relearnable) {
                expectSame(after, before, "cut at " + std::to_string(n));
            } else {
                // Without relearning data the run rebuilds: an interrupted
                // rebuild reads as no extractor, or as the old one when not
                // a byte of it was written.
                if (after.read) expectSame(after, before, "cut at " + std::to_string(n));
            }
        }
    }
}

// A class whose old record cannot be read is not relearned; every other
// class is, and keeps its own record.
TEST_F(Relearn, FailedPreloadLeavesOtherRecordsTheirOwn) {
    std::string bytes = learnFresh(true);
    std::stringstream egg = cycle::newStream();
    egg.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ZNDVR_1_Configuration stored;
    ASSERT_TRUE(cycle::connect(stored, source->store(), egg));
    const uint32_t broken = 3;
    const uint32_t seek = stored.classSeeks()[broken];
    bytes[seek] = static_cast<char>(bytes[seek] ^ 0x5A);  // its head's magic
    const std::string damagedRecord = bytes.substr(seek, stored.classBlocks()[broken].used);

    std::stringstream relearn = cycle::newStream();
    relearn.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    {
        LogCapture log;
        EXPECT_EQ(pass(relearn, source->store(), true), 7);
    }
    ZNDVR_1_Configuration after;
    ASSERT_TRUE(cycle::connect(after, source->store(), relearn));
    EXPECT_EQ(after.classCount(), 8u);
    EXPECT_EQ(after.vendorIds(), stored.vendorIds());
    EXPECT_EQ(after.classSeeks()[broken], seek);
    EXPECT_EQ(relearn.str().substr(seek, damagedRecord.size()), damagedRecord);
    for (uint32_t c = 0; c < 8; ++c) {
        if (c == broken) continue;
        EXPECT_NE(after.classSeeks()[c], seek) << c;
        EXPECT_EQ(after.readClass(relearn, static_cast<int32_t>(c)), 0) << c;
    }
    LogCapture log;
    EXPECT_LT(after.readClass(relearn, static_cast<int32_t>(broken)), 0);
}

// The run's mode follows from what the stream holds and what the engine
// keeps in memory.
TEST_F(Relearn, LearningRunsChooseTheirMode) {
    // A stored extractor without relearning data is rebuilt whole, not
    // added to: the classes stay eight.
    {
        std::stringstream egg = cycle::newStream();
        const std::string plain = learnFresh(false);
        egg.write(plain.data(), static_cast<std::streamsize>(plain.size()));
        LogCapture log;
        ASSERT_EQ(pass(egg, source->store(), true), 8);
        ZNDVR_1_Configuration reader;
        ASSERT_TRUE(cycle::connect(reader, source->store(), egg));
        EXPECT_EQ(reader.classCount(), 8u);
        EXPECT_TRUE(reader.relearnable());
        const cycle::Accuracy a = accuracy(egg.str());
        EXPECT_EQ(a.classAccuracy(), 1.0);
    }
    // A stored relearnable extractor is relearned in place of its classes.
    {
        std::stringstream egg = cycle::newStream();
        const std::string relearnable = learnFresh(true);
        egg.write(relearnable.data(), static_cast<std::streamsize>(relearnable.size()));
        ZNDVR_1_Configuration config;
        cycle::connect(config, source->store(), egg);
        config.setRelearnable(true);
        const int32_t c = config.fu(&egg, static_cast<uint32_t>(source->store()->classList()[0].vendorId), true);
        EXPECT_EQ(config.writeMode(), ZNDVR_1_Configuration::kRelearnMode);
        EXPECT_EQ(config.vendorIds()[static_cast<size_t>(c)],
                  static_cast<uint32_t>(source->store()->classList()[0].vendorId));
    }
    // Within one engine a later pass appends: half the vendors, finalised,
    // then the other half.
    {
        cycle::Store firstHalf(synthetic::learningCycleDeclaration(), ofVendors(learning, 0, 4));
        cycle::Store secondHalf(synthetic::learningCycleDeclaration(), ofVendors(learning, 4, 8));
        ASSERT_TRUE(firstHalf.ok());
        ASSERT_TRUE(secondHalf.ok());
        std::stringstream egg = cycle::newStream();
        ZNDVR_1_Configuration config;
        LogCapture log;
        cycle::connect(config, firstHalf.store(), egg);
        ASSERT_EQ(cycle::learn(config, firstHalf.store(), egg, false), 4);
        ASSERT_EQ(cycle::finalize(config, egg), 0);
        config.ConnectInfoMine(secondHalf.store());
        ASSERT_EQ(cycle::learn(config, secondHalf.store(), egg, false), 4);
        EXPECT_EQ(config.writeMode(), ZNDVR_1_Configuration::kAppendMode);
        ASSERT_EQ(cycle::finalize(config, egg), 0);
        const cycle::Accuracy a = accuracy(egg.str());
        EXPECT_EQ(a.classAccuracy(), 1.0);
        EXPECT_GE(a.fieldAccuracy(), 0.9);
    }
}

// A store whose learned fields differ from the stored extractor's is not
// learned into it: the stream stays as it was.
TEST_F(Relearn, StoreWithOtherFieldsIsRefused) {
    const std::string bytes = learnFresh(true);
    QkZandavor::FieldDeclaration fewer;
    fewer.declare_field(synthetic::cycle_field::Vendor, "Vendor", "int", "", "COMPANY", true);
    fewer.declare_field(synthetic::cycle_field::Total, "Total", "amount", "", "", true);
    cycle::Store other(fewer, learning);
    ASSERT_TRUE(other.ok());
    std::stringstream egg = cycle::newStream();
    egg.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    LogCapture log;
    EXPECT_EQ(pass(egg, other.store(), true), 0);
    EXPECT_EQ(egg.str(), bytes);
}

// An extractor written in the other byte order is read but never written
// into: a relearn pass learns nothing and leaves it as it was; one without
// relearning data is rebuilt in this machine's order.
TEST_F(Relearn, OtherByteOrderExtractorIsOnlyRead) {
    const std::string swapped = cycle::byteSwapped(learnFresh(true));
    ASSERT_FALSE(swapped.empty());
    std::stringstream egg = cycle::newStream();
    egg.write(swapped.data(), static_cast<std::streamsize>(swapped.size()));
    {
        LogCapture log;
        EXPECT_EQ(pass(egg, source->store(), true), 0);
    }
    EXPECT_EQ(egg.str(), swapped);
    EXPECT_EQ(accuracy(egg.str()).classAccuracy(), 1.0);

    const std::string plain = cycle::byteSwapped(learnFresh(false));
    std::stringstream rebuilt = cycle::newStream();
    rebuilt.write(plain.data(), static_cast<std::streamsize>(plain.size()));
    {
        LogCapture log;
        EXPECT_EQ(pass(rebuilt, source->store(), true), 8);
    }
    ZNDVR_1_Configuration reader;
    ASSERT_TRUE(cycle::connect(reader, source->store(), rebuilt));
    EXPECT_FALSE(reader.byteSwapped());
    EXPECT_EQ(reader.classCount(), 8u);
    EXPECT_EQ(accuracy(rebuilt.str()).classAccuracy(), 1.0);
}

// Saving a connected extractor again (as a disconnect of a modified one
// does) writes its classifier section elsewhere: stopped anywhere before
// its header, the stream still reads as it did; once the header is in, it
// reads as saved.
TEST_F(Relearn, SavingAgainNeverWritesOverTheLiveSection) {
    for (bool relearnable : {true, false}) {
        const std::string old = learnFresh(relearnable);
        const Outcome before = outcomeOf(old, target->store());
        uint64_t total = 0;
        uint64_t committedAt = 0;
        Outcome saved;
        {
            LimitedBuf buf(old, UINT64_MAX);
            std::iostream egg(&buf);
            ZNDVR_1_Configuration config;
            ASSERT_TRUE(cycle::connect(config, source->store(), egg));
            // A changed setting makes the new section differ from the old.
            config.SetUsePositionalInformation(true);
            ASSERT_EQ(config.writeClassifier(egg), 0);
            total = buf.written();
            ZNDVR_1_Configuration reader;
            std::stringstream copy = cycle::newStream();
            copy.write(buf.bytes().data(), static_cast<std::streamsize>(buf.bytes().size()));
            ASSERT_TRUE(cycle::connect(reader, source->store(), copy));
            EXPECT_TRUE(reader.GetUsePositionalInformation());
            saved = outcomeOf(buf.bytes(), target->store());
            // The header, field information and names are written last;
            // the header is the commit.
            committedAt = total - (sizeof(egg_header_t) + 8 * static_cast<uint64_t>(reader.fieldCount()) +
                                   reader.nameText().size()) +
                          sizeof(egg_header_t);
        }
        std::vector<uint64_t> cuts;
        for (uint64_t n = 0; n < total; n += total / 23 + 1) cuts.push_back(n);
        // The tables and the header come last.
        for (uint64_t back = 1; back < 700 && back <= total; back += 13) cuts.push_back(total - back);
        for (uint64_t n : cuts) {
            LimitedBuf buf(old, n);
            std::iostream egg(&buf);
            ZNDVR_1_Configuration config;
            LogCapture log;
            ASSERT_TRUE(cycle::connect(config, source->store(), egg));
            config.SetUsePositionalInformation(true);
            EXPECT_NE(config.writeClassifier(egg), 0);
            expectSame(outcomeOf(buf.bytes(), target->store()), n < committedAt ? before : saved,
                       "cut at " + std::to_string(n));
        }
    }
}

// Relearning within one engine before the extractor is finalised (no real
// header yet): records that still fit stay in their blocks, the last class
// is appended again at its own place, and the classes keep their indexes.
TEST_F(Relearn, BeforeFinalisingRecordsStayInTheirBlocks) {
    std::stringstream egg = cycle::newStream();
    ZNDVR_1_Configuration config;
    LogCapture log;
    cycle::connect(config, source->store(), egg);
    ASSERT_EQ(cycle::learn(config, source->store(), egg, true), 8);
    const std::vector<uint32_t> seeks = config.classSeeks();
    const std::vector<uint32_t> vendors = config.vendorIds();
    const uint32_t classifierSeek = config.classifierSeek();
    ASSERT_EQ(cycle::learn(config, source->store(), egg, true), 8);
    EXPECT_EQ(config.classCount(), 8u);
    EXPECT_EQ(config.classSeeks(), seeks);
    EXPECT_EQ(config.vendorIds(), vendors);
    EXPECT_EQ(config.classifierSeek(), classifierSeek);
    EXPECT_TRUE(config.freeList().empty());
    ASSERT_EQ(cycle::finalize(config, egg), 0);
    const cycle::Accuracy a = accuracy(egg.str());
    EXPECT_EQ(a.classAccuracy(), 1.0);
    EXPECT_GE(a.fieldAccuracy(), 0.9);
}

}  // namespace
