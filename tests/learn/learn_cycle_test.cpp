// Learning an extractor from a store of generated vendor documents and
// extracting the unseen documents with it, read back in a fresh
// configuration the way the engine's connect reads it. The class and the
// per-field top-1 accuracy are printed and must reach their bars.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "learn/learn_cycle_accuracy.h"
#include "learn/zndvr_1config.h"
#include "learn/zndvr_formatEngine.h"
#include "learn/zndvr_target_detector.h"
#include "store/zndvr_infomine.h"
#include "support/synthetic_invoices.h"
#include "test_support.h"
#include "zandavor/infomineset.h"

namespace {

using synthetic::SyntheticDocument;

constexpr double kClassBar = 1.0;
constexpr double kFieldBar = 0.9;

const std::vector<SyntheticDocument>& documents() {
    static const std::vector<SyntheticDocument> docs = synthetic::generateLearningCycle();
    return docs;
}

// Learns from `store` into `egg` and finalises.
void learnInto(ZNDVR_InfoMine* store, std::iostream& egg, bool relearnable,
               int32_t* learned = nullptr) {
    ZNDVR_1_Configuration config;
    cycle::connect(config, store, egg);
    const int32_t n = cycle::learn(config, store, egg, relearnable);
    if (learned) *learned = n;
    ASSERT_GT(n, 0);
    ASSERT_EQ(cycle::finalize(config, egg), 0);
}

// Reads the extractor in a fresh configuration and extracts the unseen
// documents from their own store.
cycle::Accuracy extractUnseen(std::iostream& egg, const char* title, bool swapped = false) {
    const std::vector<const SyntheticDocument*> unseen = synthetic::unseenDocuments(documents());
    cycle::Store target(synthetic::learningCycleDeclaration(), unseen);
    EXPECT_TRUE(target.ok());
    ZNDVR_1_Configuration reader;
    EXPECT_TRUE(cycle::connect(reader, target.store(), egg));
    EXPECT_EQ(reader.byteSwapped(), swapped);
    const cycle::Accuracy a = cycle::measure(reader, target.store(), egg, unseen);
    cycle::print(title, reader, a);
    for (const std::string& m : a.misses) std::cout << "    miss " << m << "\n";
    return a;
}

struct CycleCase {
    const char* name;
    bool relearnable;
    bool swapped;  // read back as written by a machine of the other byte order
};

class LearnCycle : public testing::TestWithParam<CycleCase> {};

TEST_P(LearnCycle, UnseenDocumentsAreClassifiedAndExtracted) {
    const std::vector<const SyntheticDocument*> learning = synthetic::learningDocuments(documents());
    cycle::Store source(synthetic::learningCycleDeclaration(), learning);
    ASSERT_TRUE(source.ok());
    std::stringstream egg = cycle::newStream();
    int32_t learned = 0;
    learnInto(source.store(), egg, GetParam().relearnable, &learned);
    EXPECT_EQ(learned, 8);
    if (GetParam().swapped) {
        const std::string swapped = cycle::byteSwapped(egg.str());
        ASSERT_EQ(swapped.size(), egg.str().size());
        ASSERT_NE(swapped, egg.str());
        egg = cycle::newStream();
        egg.write(swapped.data(), static_cast<std::streamsize>(swapped.size()));
    }

    const cycle::Accuracy a = extractUnseen(egg, GetParam().name, GetParam().swapped);
    EXPECT_EQ(a.documents, 32);
    EXPECT_GE(a.classAccuracy(), kClassBar);
    EXPECT_GE(a.fieldAccuracy(), kFieldBar);
}

INSTANTIATE_TEST_SUITE_P(Modes, LearnCycle,
                         testing::Values(CycleCase{"relearnable", true, false},
                                         CycleCase{"not_relearnable", false, false},
                                         CycleCase{"relearnable_swapped", true, true},
                                         CycleCase{"not_relearnable_swapped", false, true}),
                         [](const testing::TestParamInfo<CycleCase>& i) { return i.param.name; });

// The stream read back gives the classes and vendors learned, and every
// learned field's name and type in the store's order.
TEST(LearnCycleStream, ReadsBackClassesVendorsAndFields) {
    const std::vector<const SyntheticDocument*> learning = synthetic::learningDocuments(documents());
    cycle::Store source(synthetic::learningCycleDeclaration(), learning);
    ASSERT_TRUE(source.ok());
    std::stringstream egg = cycle::newStream();
    ZNDVR_1_Configuration writer;
    cycle::connect(writer, source.store(), egg);
    ASSERT_EQ(cycle::learn(writer, source.store(), egg, true), 8);
    ASSERT_EQ(cycle::finalize(writer, egg), 0);

    ZNDVR_1_Configuration reader;
    ASSERT_TRUE(cycle::connect(reader, source.store(), egg));
    EXPECT_EQ(reader.classCount(), 8u);
    EXPECT_EQ(reader.vendorIds(), writer.vendorIds());
    EXPECT_EQ(reader.classSeeks(), writer.classSeeks());
    EXPECT_TRUE(reader.relearnable());
    ASSERT_EQ(reader.fieldCount(), writer.fieldCount());
    const auto& required = source.store()->requiredFields();
    ASSERT_EQ(static_cast<size_t>(reader.fieldCount()), required.size());
    for (size_t i = 0; i < required.size(); ++i) {
        ASSERT_NE(reader.getFieldName(static_cast<int32_t>(i)), nullptr);
        EXPECT_EQ(reader.getFieldName(static_cast<int32_t>(i)), required[i].name);
        EXPECT_EQ(reader.fieldInformation()[i].type, required[i].type);
    }
    // Every vendor of the store is a class, each once.
    std::vector<uint32_t> vendors = reader.vendorIds();
    std::sort(vendors.begin(), vendors.end());
    EXPECT_EQ(std::unique(vendors.begin(), vendors.end()), vendors.end());
    EXPECT_EQ(reader.endOffset(), static_cast<uint32_t>(egg.str().size()));
}

// The store on disk, built from two batches as an InfoMine stream set
// builds it, learns the same extractor quality.
TEST(LearnCycleDisk, StoreFromTwoBatches) {
    test_support::TestDir dir;
    const std::vector<const SyntheticDocument*> learning = synthetic::learningDocuments(documents());
    const size_t half = learning.size() / 2;
    const std::vector<const SyntheticDocument*> first(learning.begin(), learning.begin() + half);
    const std::vector<const SyntheticDocument*> second(learning.begin() + half, learning.end());
    const QkZandavor::FieldDeclaration declaration = synthetic::learningCycleDeclaration();
    ASSERT_TRUE(synthetic::writeBatchFiles(dir / "b1", declaration, first));
    ASSERT_TRUE(synthetic::writeBatchFiles(dir / "b2", declaration, second));
    {
        QkZandavor::InfoMineStreamSet builder;
        builder.DeclareFields(declaration);
        builder.SetBaseName(dir / "store");
        ASSERT_TRUE(builder.Create());
        ASSERT_TRUE(builder.AddBatches({dir / "b1", dir / "b2"}));
        builder.Close();
    }
    QkZandavor::InfoMineStreamSet set;
    set.DeclareFields(declaration);
    set.SetConfigFileName(dir / "store.zcf");
    ASSERT_TRUE(set.Open());
    ZNDVR_InfoMine* store = set.GetInfoMine();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->documentCount(), static_cast<int32_t>(learning.size()));

    std::stringstream egg = cycle::newStream();
    int32_t learned = 0;
    learnInto(store, egg, false, &learned);
    EXPECT_EQ(learned, 8);
    const cycle::Accuracy a = extractUnseen(egg, "disk store");
    EXPECT_GE(a.classAccuracy(), kClassBar);
    EXPECT_GE(a.fieldAccuracy(), kFieldBar);
    set.Close();
}

// ---- the learn road and the extraction core on their own ----------------------

// Per class: the trained documents of a field count documents, not pages
// (one vendor prints its totals on a second page), and a class whose
// record cannot be written is taken back out of the vendors and the
// classifier.
TEST(LearnRoad, TrainedDocumentsAndAbandonedClass) {
    const std::vector<const SyntheticDocument*> learning = synthetic::learningDocuments(documents());
    cycle::Store source(synthetic::learningCycleDeclaration(), learning);
    ASSERT_TRUE(source.ok());
    ZNDVR_InfoMine* store = source.store();
    std::stringstream egg = cycle::newStream();
    ZNDVR_1_Configuration config;
    cycle::connect(config, store, egg);
    config.setRelearnable(false);
    test_support::LogCapture log;
    const auto& classes = store->classList();
    for (size_t r = 0; r < classes.size(); ++r) {
        const int32_t c = config.fu(&egg, static_cast<uint32_t>(classes[r].vendorId), false);
        ASSERT_TRUE(config.InitLearn());
        std::vector<int32_t> docs;
        const int32_t d = config.LearnCore(c, static_cast<int32_t>(r), docs);
        ASSERT_EQ(d, 6) << r;
        EXPECT_EQ(docs.size(), 6u);
        ASSERT_EQ(config.trainedDocumentsPerField().size(), static_cast<size_t>(config.fieldCount()));
        for (uint32_t t : config.trainedDocumentsPerField()) EXPECT_LE(t, 6u) << r;
        if (r + 1 < classes.size()) {
            ASSERT_EQ(config.writeClass(egg), 0);
            continue;
        }
        // The last class's record is not written: it goes again.
        EXPECT_EQ(config.vendorIds().size(), classes.size());
        EXPECT_EQ(config.classifier().classes(), classes.size());
        config.abandonClass(c);
        EXPECT_EQ(config.vendorIds().size(), classes.size() - 1);
        EXPECT_EQ(config.classifier().classes(), classes.size() - 1);
        EXPECT_EQ(config.classCount(), classes.size() - 1);
    }
    ASSERT_EQ(cycle::finalize(config, egg), 0);
    ZNDVR_1_Configuration reader;
    ASSERT_TRUE(cycle::connect(reader, store, egg));
    EXPECT_EQ(reader.classCount(), classes.size() - 1);
    EXPECT_EQ(reader.vendorIds(), config.vendorIds());
}

// Parts created by learning take the client's UTF-8 setting; without a
// successful InitLearn nothing is learned.
TEST(LearnRoad, SettingsReachNewPartsAndLearningNeedsInitLearn) {
    ZNDVR_InfoMine store;
    store.requiredFields() = {{1, 2, "Vendor", ""}, {2, 1, "Total", ""}};
    ZNDVR_1_Configuration config;
    config.SetUseUTF8(true);
    config.ConnectInfoMine(&store);
    std::vector<int32_t> docs;
    test_support::LogCapture log;
    EXPECT_EQ(config.LearnCore(0, 0, docs), 0);
    ASSERT_TRUE(config.InitLearn());
    ASSERT_EQ(config.targetDetectors().size(), 2u);
    for (const ZNDVR_TargetDetector* d : config.targetDetectors()) EXPECT_TRUE(d->utf8());
    for (const ZNDVR_FormatEngine* f : config.formatParts()) EXPECT_TRUE(f->utf8());
}

// A phrase candidate runs over the following words of its line while their
// right edges grow and stay within the learned width (mean + 2 deviations
// from its left edge); it always covers its first word.
TEST(ExtractionCore, PhraseEnds) {
    ZNDVR_InfoMine store;
    store.requiredFields() = {{1, 4, "Terms", ""}};
    ZNDVR_1_Configuration config;
    config.ConnectInfoMine(&store);
    ASSERT_TRUE(config.InitLearn());
    config.formatParts()[0]->setWidthStatistics(4, 260, 20, 1040, 272000);  // limit: left + 300

    struct Case {
        const char* what;
        std::vector<TabWord> words;  // line, page, left, right, top, bottom, text, confidence
        int32_t end;
    };
    auto w = [](uint16_t left, uint16_t right, uint16_t top) {
        return TabWord{0, 0, left, right, top, static_cast<uint16_t>(top + 30), 0, 0};
    };
    const Case cases[] = {
        {"two words fit, the third passes the width", {w(100, 180, 100), w(190, 330, 102), w(340, 500, 100)}, 2},
        {"all fit", {w(100, 180, 100), w(190, 330, 102), w(340, 400, 100)}, 3},
        {"the next word starts a new line", {w(100, 180, 100), w(190, 330, 200)}, 1},
        {"the next word's right edge goes back", {w(100, 180, 100), w(20, 90, 100)}, 1},
        {"the first word is wider than the width", {w(100, 450, 100), w(460, 480, 100)}, 1},
    };
    for (const Case& c : cases) {
        std::vector<TabWord> words = c.words;
        TabDocs doc{};
        doc.pages = 1;
        doc.words = static_cast<int32_t>(words.size());
        const int32_t table[2] = {0, doc.words};
        const char text[1] = {'\0'};
        InfoMineView v;
        v.words = words.data();
        v.document = &doc;
        v.text = text;
        v.pageWordTable = table;
        v.endWord = doc.words;
        EXPECT_EQ(config.extendPhrase(&v, 0, 0), c.end) << c.what;
    }
}

// The core's refusals: no pages, and parts that extraction has not set up.
TEST(ExtractionCore, Refusals) {
    ZNDVR_InfoMine store;
    store.requiredFields() = {{1, 2, "Vendor", ""}};
    ZNDVR_1_Configuration config;
    config.ConnectInfoMine(&store);
    ASSERT_TRUE(config.InitLearn());  // format and DVN parts, no mixers
    std::stringstream egg = cycle::newStream();
    test_support::LogCapture log;
    EXPECT_EQ(config.ExtractCore(nullptr, egg), -1);
    TabDocs doc{};
    TabWord word{};
    const int32_t table[1] = {0};
    InfoMineView v;
    v.words = &word;
    v.document = &doc;
    v.pageWordTable = table;
    EXPECT_EQ(config.ExtractCore(&v, egg), -1);  // no pages
    doc.pages = 1;
    doc.words = 1;
    const int32_t one[2] = {0, 1};
    v.pageWordTable = one;
    EXPECT_EQ(config.ExtractCore(&v, egg), -2);  // no mixers
    EXPECT_TRUE(config.results().empty());
}

// The learning documents learned into an extractor, which a fresh
// configuration has read.
struct LearnedReader {
    cycle::Store source{synthetic::learningCycleDeclaration(), synthetic::learningDocuments(documents())};
    std::stringstream egg = cycle::newStream();
    ZNDVR_1_Configuration reader;
    bool connected = false;

    LearnedReader() {
        if (!source.ok()) return;
        learnInto(source.store(), egg, false);
        connected = cycle::connect(reader, source.store(), egg);
    }
};

// A candidate limit keeps the best few of every field: the first of each
// field's whole ranking, fields in order, nothing else changed.
TEST(ExtractionCore, CandidateLimitKeepsTheFirstOfEveryField) {
    LearnedReader learned;
    ASSERT_TRUE(learned.connected);
    ZNDVR_1_Configuration& reader = learned.reader;
    cycle::Store& source = learned.source;
    std::stringstream& egg = learned.egg;
    for (int32_t document : {0, 7, 20}) {
        reader.setCandidateLimit(-1);
        const cycle::Extraction all = cycle::extract(reader, source.store(), document, egg);
        ASSERT_GE(all.classIndex, 0);
        for (int32_t limit : {0, 1, 3}) {
            reader.setCandidateLimit(limit);
            const cycle::Extraction some = cycle::extract(reader, source.store(), document, egg);
            EXPECT_EQ(some.classIndex, all.classIndex);
            std::vector<ExtractionResult> want;
            std::map<int32_t, int32_t> perField;
            for (const ExtractionResult& r : all.results)
                if (perField[r.field]++ < limit) want.push_back(r);
            ASSERT_EQ(some.results.size(), want.size()) << document << " limit " << limit;
            EXPECT_LT(want.size(), all.results.size()) << "the limit cuts something";
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(some.results[i].field, want[i].field);
                EXPECT_EQ(some.results[i].firstWord, want[i].firstWord);
                EXPECT_EQ(some.results[i].endWord, want[i].endWord);
                EXPECT_EQ(some.results[i].score, want[i].score);
            }
        }
    }
}

// Class candidates: the best first, at most N (all for N < 0), and the
// caller's lists untouched when there was no classification.
TEST(ExtractionCore, ClassCandidates) {
    ZNDVR_1_Configuration fresh;
    std::vector<int32_t> ids = {42};
    std::vector<float> scores = {0.5f};
    EXPECT_EQ(fresh.getClassCandidates(ids, scores, 5), 0);
    EXPECT_EQ(ids, std::vector<int32_t>{42});

    LearnedReader learned;
    ASSERT_TRUE(learned.connected);
    ZNDVR_1_Configuration& reader = learned.reader;
    std::stringstream& egg = learned.egg;
    const cycle::Extraction e = cycle::extract(reader, learned.source.store(), 0, egg);
    ASSERT_GE(e.classIndex, 0);
    for (int32_t n : {-1, 3, 20}) {
        ASSERT_EQ(reader.getClassCandidates(ids, scores, n), 0);
        EXPECT_EQ(ids.size(), n == 3 ? 3u : 8u) << n;
        ASSERT_EQ(ids.size(), scores.size());
        EXPECT_EQ(ids[0], e.vendor);
        for (size_t i = 1; i < scores.size(); ++i) EXPECT_GE(scores[i - 1], scores[i]);
    }
    // The class already loaded is not read again: a stream without it serves.
    std::stringstream nothing = cycle::newStream();
    EXPECT_EQ(reader.readClass(nothing, e.classIndex), 0);
}

}  // namespace
