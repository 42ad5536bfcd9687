/*
 * Tests the classifier along its whole path: counting the words of learnt pages, building weights
 * from the counts, scoring unseen pages, and saving and loading the result. Most tests call wire()
 * first, then learnClass() once per class, which opens the class, feeds its pages and closes it,
 * and then learn_Post_global(), without which there are no weights to classify with. Relearning
 * needs one thing more, the word and count pairs that the class left behind when it was closed.
 * Classification and stream tests also use models and damaged streams put together byte by byte,
 * so they depend on the stream's exact layout.
 */
#include "learn/zndvr_classifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "learn/classifier_pages.h"
#include "model/zndvr_alphatable.h"
#include "store/zndvr_infomine.h"
#include "test_support.h"

namespace {

using clsf_test::Pages;
constexpr uint32_t kNo = ZNDVR_Dictionary::kNoWord;

// Call this before learning or loading: the relearnable setting decides whether Save writes the
// learning data, whether Load expects it, and whether Classify applies thresholds. A failing
// ASSERT in here leaves only this helper, not the test that called it.
void wire(ZNDVR_Classifier& c, bool relearnable = false, uint32_t raw = 0) {
    ASSERT_EQ(c.setAlphaTable(&ZNDVR_AlphaTable_Default), 0);
    c.setRawMode(raw);
    c.setRelearnable(relearnable);
}

// A new class starts without relearning pairs, as the configuration
// empties them before appending a class.
void learnClass(ZNDVR_Classifier& c, int32_t cls, std::vector<Pages>& pages) {
    // A number equal to classes() appends a class. For a smaller number the pairs set by the
    // caller stay in place, because closing the class has to take its old counts away first.
    if (static_cast<uint32_t>(cls) == c.classes()) c.setClassWordFrequencies({});
    c.beginClass();
    // The page's index serves as its document number and ends up in the `doc` member of the word
    // records. The counting per page relies on it.
    for (size_t k = 0; k < pages.size(); ++k) ASSERT_EQ(c.learn_Main(pages[k].view(), static_cast<int32_t>(k)), 0);
    ASSERT_EQ(c.learn_Post(cls), 0);
}

// Gives a zeroed entry for a word without statistics; the value lookup returns for an unknown word
// fails the same range check. The zero entry is static so that a reference to it stays valid. A
// reference to a real entry points into the classifier's vector, so ask again after more learning.
const entro_t& stat(const ZNDVR_Classifier& c, const char* word) {
    static const entro_t none{};
    const uint32_t id = c.learningDictionary().lookup(word);
    return id < c.wordStatistics().size() ? c.wordStatistics()[id] : none;
}

// Bit for bit, so that a float that only prints the same does not pass.
template <typename T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    // The test for empty comes first because data() of an empty vector may be null, which memcmp
    // must not be given. Padding bytes would be compared as well, so this suits types without any.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Word ids depend on the order of learning, so tests that compare two dictionaries go through this
// text and not through the ids.
std::string key(const ZNDVR_Dictionary& d, uint32_t id) { return std::string(d.word(id), d.wordLength(id)); }

using clsf_test::vendorPage;
using clsf_test::vendorPages;

// A failing Save is reported but does not end the test; the caller then gets whatever was written
// so far.
std::string saved(const ZNDVR_Classifier& c) {
    std::stringstream out;
    EXPECT_EQ(c.Save(out), 0);
    return out.str();
}

int32_t loadInto(ZNDVR_Classifier& c, const std::string& bytes) {
    std::stringstream in(bytes);
    return c.Load(in);
}

// ---- learning accumulation ------------------------------------------------

TEST(ClassifierLearnTest, CountsOccurrencesPerPageAndPagesPerWord) {
    // "Total", "TOTAL" and "total" fold to one word. The first page holds it three times and the
    // second once, so it has four occurrence records but a page count of 2.
    ZNDVR_Classifier c;
    wire(c);
    Pages first, second, blank;
    first.add("Total", 100, 100).add("Total", 300, 100).add("TOTAL", 500, 100).add("Net", 4200, 100);
    second.add("total", 100, 700);
    // These words leave nothing after folding, so learn_Main succeeds but the page counts for
    // nothing.
    blank.add("--", 100, 100).add("..", 200, 100);
    c.beginClass();
    ASSERT_EQ(c.learn_Main(first.view(), 0), 0);
    ASSERT_EQ(c.learn_Main(second.view(), 1), 0);
    {
        test_support::LogCapture log;
        ASSERT_EQ(c.learn_Main(blank.view(), 2), 0);
        EXPECT_NE(log.take().find("LP count 2 map size 2 wid cnt 0 twv 5"), std::string::npos);
    }

    const uint32_t total = c.learningDictionary().lookup("total");
    const uint32_t net = c.learningDictionary().lookup("net");
    ASSERT_NE(total, kNo);
    // One record per occurrence: four from the first page and one from the second.
    EXPECT_EQ(c.classWordInfos().size(), 5u);
    EXPECT_EQ(c.classWordPages(total), 2);  // three times on one page counts once
    EXPECT_EQ(c.classWordPages(net), 1);
    EXPECT_EQ(c.currentPages(), 2);          // the blank page does not count
    // Records are in the order the words were added, so index 3 is "Net", the fourth word of the
    // first page, and index 4 belongs to the second page. Places are kept in one byte per axis in
    // steps of 16 pixels, which is why a far right position wraps.
    const cls_wrd_info_t& n = c.classWordInfos()[3];
    EXPECT_EQ(n.word, net);
    EXPECT_EQ(n.x, 6);  // 4200 >> 4 = 262 wraps to 6
    EXPECT_EQ(n.y, 7);  // bottom 120 >> 4
    EXPECT_EQ(c.classWordInfos()[4].doc, 1);

    ASSERT_EQ(c.learn_Post(0), 0);
    const entro_t& t = stat(c, "total");
    EXPECT_EQ(t.N, 2);
    // S is n ln n for n pages of the class with the word: 2 ln 2 for "total", and 1 ln 1 = 0 for
    // "net".
    EXPECT_FLOAT_EQ(t.S, static_cast<float>(2 * std::log(2.0)));
    EXPECT_EQ(t.classCount, 1);
    EXPECT_EQ(stat(c, "net").N, 1);
    EXPECT_FLOAT_EQ(stat(c, "net").S, 0.0f);
    EXPECT_EQ(c.classes(), 1u);
    ASSERT_EQ(c.pagesPerClass().size(), 1u);
    EXPECT_EQ(c.pagesPerClass()[0], 2);
}

TEST(ClassifierLearnTest, ClassSlotsHoldTheFirstThreeClasses) {
    ZNDVR_Classifier c;
    wire(c, true);
    std::vector<std::vector<wrd_frq_t>> pairs;
    for (int cls = 0; cls < 4; ++cls) {
        std::vector<Pages> pages(1);
        pages[0].add("Common", 100, 100);
        // "Pair" stays below the three slots of an entry and "Common" goes beyond them, so both
        // ways of counting classes are covered.
        if (cls < 2) pages[0].add("Pair", 200, 100);
        c.setClassWordFrequencies({});
        learnClass(c, cls, pages);
        // The pairs are only at hand right after the class is closed; the next class replaces
        // them. They are what a later relearning needs.
        pairs.push_back(c.classWordFrequencies());
    }
    const entro_t& common = stat(c, "common");
    EXPECT_EQ(common.classCount, 4);
    EXPECT_EQ(common.cls[0], 0);
    EXPECT_EQ(common.cls[1], 1);
    EXPECT_EQ(common.cls[2], 2);
    EXPECT_EQ(common.N, 4);

    // Relearning class 1: beyond three the count grows with every closed
    // class, while a class already in the slots is not entered again.
    std::vector<Pages> again(1);
    again[0].add("Common", 100, 100).add("Pair", 200, 100);
    c.setClassWordFrequencies(pairs[1]);
    learnClass(c, 1, again);
    // The page count stays right at 4 - 1 + 1 = 4 while the class count goes from 4 to 5. "Pair"
    // has class 1 in a slot, so its class count stays 2.
    EXPECT_EQ(stat(c, "common").classCount, 5);
    EXPECT_EQ(stat(c, "common").N, 4);
    EXPECT_EQ(stat(c, "pair").classCount, 2);
    EXPECT_EQ(stat(c, "pair").N, 2);
    EXPECT_EQ(c.classes(), 4u);
}

TEST(ClassifierLearnTest, PositionalKeysCarryTheWordsPlace) {
    ZNDVR_Classifier c;
    // Raw mode 1 keeps the capital letter: the keys begin with "Total", not "total".
    wire(c, false, 1);
    c.setUsePositionalInformation(true);
    std::vector<Pages> pages(1);
    pages[0].add("Total", 100, 50).add("Total", 200, 50).add("Total", 300, 1000);
    learnClass(c, 0, pages);
    const ZNDVR_Dictionary& d = c.learningDictionary();
    // The same word in three places makes three dictionary entries. The key is the word, "__" and
    // the two cell numbers with three digits each. Cells of 128 pixels fit all of them: 100, 200
    // and 300 give 0, 1 and 2, and 1000 gives 7.
    ASSERT_EQ(d.words(), 3u);
    EXPECT_EQ(key(d, 0), "Total__000_000");
    EXPECT_EQ(key(d, 1), "Total__001_000");
    EXPECT_EQ(key(d, 2), "Total__002_007");
}

TEST(ClassifierLearnTest, PositionalSettingWarnsOnlyWhenItChanges) {
    ZNDVR_Classifier c;
    test_support::LogCapture log;
    // The setting is false from the start, so this call changes nothing and must stay silent; the
    // next one is the single change.
    c.setUsePositionalInformation(false);
    c.setUsePositionalInformation(true);
    const std::string text = log.take();
    size_t warnings = 0;
    for (size_t at = text.find("MIGHT have Changed"); at != std::string::npos; at = text.find("MIGHT have Changed", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u);
    EXPECT_TRUE(c.usePositionalInformation());
}

// Relearning a class subtracts its old page counts first, so every word's
// statistics end as if the class had been learned once, with its new pages.
TEST(ClassifierLearnTest, RelearningAClassEqualsAFreshLearning) {
    // A function and not a shared vector, so both classifiers learn from equal but separate pages.
    // V2NEWWORD is on two of the three pages and on none of the class's earlier ones, so it must
    // enter the statistics through relearning.
    auto newPages = [] {
        std::vector<Pages> p = vendorPages(2, 10, 3);
        p[0].add("V2NEWWORD", 900, 900);
        p[1].add("V2NEWWORD", 900, 900);
        return p;
    };
    ZNDVR_Classifier relearned;
    wire(relearned, true);
    std::vector<std::vector<wrd_frq_t>> pairs;
    for (int v = 0; v < 5; ++v) {
        // Class 2 first gets four pages and later three, so leftovers of the old pages would show
        // in the page counts too.
        std::vector<Pages> pages = vendorPages(v, 0, v == 2 ? 4 : 3);
        relearned.setClassWordFrequencies({});
        learnClass(relearned, v, pages);
        pairs.push_back(relearned.classWordFrequencies());
    }
    // Without the pairs of its first learning the old counts of class 2 would stay in the
    // statistics and the new ones would be added on top.
    relearned.setClassWordFrequencies(pairs[2]);
    std::vector<Pages> again = newPages();
    learnClass(relearned, 2, again);

    ZNDVR_Classifier fresh;
    wire(fresh, true);
    for (int v = 0; v < 5; ++v) {
        std::vector<Pages> pages = v == 2 ? newPages() : vendorPages(v, 0, 3);
        fresh.setClassWordFrequencies({});
        learnClass(fresh, v, pages);
    }

    ASSERT_EQ(relearned.classes(), 5u);
    EXPECT_EQ(relearned.pagesPerClass(), fresh.pagesPerClass());
    const ZNDVR_Dictionary& rd = relearned.learningDictionary();
    const ZNDVR_Dictionary& fd = fresh.learningDictionary();
    for (uint32_t id = 0; id < rd.words(); ++id) {
        const entro_t& r = relearned.wordStatistics()[id];
        // The relearned dictionary still knows words that were only on the old pages of class 2.
        // The fresh one does not, so for them an entry of zeros is expected: taking the counts
        // away must bring N back to 0.
        const uint32_t f = fd.lookupKey(rd.word(id), rd.wordLength(id));
        const entro_t expected = f < fresh.wordStatistics().size() ? fresh.wordStatistics()[f] : entro_t{};
        EXPECT_EQ(r.N, expected.N) << key(rd, id);
        // Adding and then subtracting floats leaves rounding errors, so S is compared with a
        // tolerance while N must be exact.
        EXPECT_NEAR(r.S, expected.S, 1e-4) << key(rd, id);
    }
    for (size_t k = 0; k < 5; ++k) {
        ASSERT_EQ(relearned.wordInfosPerClass()[k].size(), fresh.wordInfosPerClass()[k].size());
        for (size_t i = 0; i < fresh.wordInfosPerClass()[k].size(); ++i) {
            const cls_wrd_info_t& a = relearned.wordInfosPerClass()[k][i];
            const cls_wrd_info_t& b = fresh.wordInfosPerClass()[k][i];
            EXPECT_EQ(key(rd, a.word), key(fd, b.word));
            EXPECT_EQ(std::tie(a.doc, a.x, a.y), std::tie(b.doc, b.x, b.y));
        }
    }

    relearned.learn_Post_global();
    fresh.learn_Post_global();
    // Word ids and the order of weights differ between the two histories, so the weights are
    // compared as a set that names the word by its text. Code and position must still agree
    // exactly.
    auto weightSet = [](const ZNDVR_Classifier& c) {
        std::set<std::tuple<int32_t, std::string, uint16_t, uint8_t, uint8_t>> s;
        for (const clsf_weight_t& w : c.weights())
            s.emplace(w.cls, key(c.finalDictionary(), static_cast<uint32_t>(w.word)), w.code, w.x, w.y);
        return s;
    };
    EXPECT_EQ(weightSet(relearned), weightSet(fresh));
    for (size_t k = 0; k < 5; ++k) EXPECT_NEAR(relearned.classAverages()[k], fresh.classAverages()[k], 1e-6);
    Pages unseen = vendorPage(2, 20);
    unseen.add("V2NEWWORD", 900, 900);
    EXPECT_EQ(relearned.Classify(unseen.view()), 2);
}

TEST(ClassifierLearnTest, ClosingRefusesWhatWouldCorruptTheStatistics) {
    ZNDVR_Classifier c;
    wire(c);
    std::vector<Pages> pages = vendorPages(0, 0, 2);
    learnClass(c, 0, pages);
    // Reuses the vector: the pages of class 0 are no longer needed once learn_Main has counted
    // them.
    pages = vendorPages(1, 0, 2);
    c.beginClass();
    ASSERT_EQ(c.learn_Main(pages[0].view(), 0), 0);
    // Class numbers have no gaps: with one class closed, only 0 and 1 can be closed next. A
    // refused number leaves the class count and page counts untouched.
    EXPECT_EQ(c.learn_Post(2), -2);  // the next new class is 1
    EXPECT_EQ(c.learn_Post(-1), -2);
    EXPECT_EQ(c.classes(), 1u);
    EXPECT_EQ(c.pagesPerClass().size(), 1u);

    // Statistics dropped under an open class: its word ids are outside them.
    c.resetModel();
    {
        test_support::LogCapture log;
        EXPECT_EQ(c.learn_Post(0), -1);
        EXPECT_NE(log.take().find("bugger "), std::string::npos);
    }
    // After this failure the classifier is empty, not half updated: classes, page counts and
    // statistics agree on nothing learnt.
    EXPECT_EQ(c.classes(), 0u);
    EXPECT_TRUE(c.pagesPerClass().empty());
    EXPECT_TRUE(c.wordStatistics().empty());
}

TEST(ClassifierLearnTest, ViewsWithoutWordsAreRefused) {
    ZNDVR_Classifier c;
    wire(c);
    InfoMineView empty{};
    EXPECT_EQ(c.learn_Main(nullptr, 0), -1);
    EXPECT_EQ(c.learn_Main(&empty, 0), -1);
    Pages p;
    p.add("Total", 10, 10);
    // A copy of the view, so its range can be bent while the records still belong to `p`, which
    // has to stay alive and unchanged. The range -5 to 1000 is cut to the one word there is.
    InfoMineView outOfRange = *p.view();
    outOfRange.firstWord = -5;
    outOfRange.endWord = 1000;  // clamped to the document's words
    c.beginClass();
    EXPECT_EQ(c.learn_Main(&outOfRange, 0), 0);
    EXPECT_EQ(c.classWordInfos().size(), 1u);
}

TEST(ClassifierLearnTest, SetInfoMineAsksForClassPages) {
    ZNDVR_Classifier c;
    ZNDVR_InfoMine store;
    // Turned off first, so that the later check can only pass if setInfoMine turned it on.
    store.setBuildClassPages(false);
    EXPECT_EQ(c.setInfoMine(nullptr), -1);
    EXPECT_EQ(c.setInfoMine(&store), 0);
    EXPECT_TRUE(store.buildClassPages());
    EXPECT_EQ(c.setAlphaTable(nullptr), -1);
}

// ---- model building ----------------------------------------------------------

TEST(ClassifierModelTest, WeightCodes) {
    // The code is -ln(1 - w) x 10000, cut to a whole number and capped at 65535. For 0.5 that is
    // 6931.47, so 6931; for 0.985 it is -ln(0.015) x 10000 = 41997. The cap is met between 0.99857
    // (65500) and 0.9986 (about 65713), and it also takes 1.0, whose logarithm is infinite. Very
    // small weights become 0.
    const std::pair<double, uint16_t> cases[] = {
        {0.5, 6931}, {0.9, 23025}, {0.4, 5108}, {0.99857, 65500}, {0.9986, 65535}, {1e-8, 0}, {0.0, 0}, {1.0, 65535},
        {static_cast<double>(static_cast<float>(0.985)), 41997},  // the f32 path of a template weight
        {static_cast<double>(static_cast<float>(0.9925)), 48928},
    };
    for (const auto& [w, code] : cases) EXPECT_EQ(ZNDVR_Classifier::weightCode(w), code) << w;
}

// Null means the class has no weight for the word. The pointer goes into the classifier's weight
// list and must not be used after the model is built again or reset.
const clsf_weight_t* weightOf(const ZNDVR_Classifier& c, int32_t cls, const char* word) {
    const uint32_t f = c.finalDictionary().lookup(word);
    for (const clsf_weight_t& w : c.weights())
        if (w.cls == cls && static_cast<uint32_t>(w.word) == f) return &w;
    return nullptr;
}

TEST(ClassifierModelTest, OnePageClass) {
    ZNDVR_Classifier c;
    wire(c);
    std::vector<Pages> a(1), b(1);
    // "Beta" is twice on the page and so has no single place; "Gamma" is in both classes, which
    // halves its weight.
    a[0].add("Alpha", 320, 100).add("Beta", 100, 300).add("Beta", 700, 300).add("Gamma", 100, 500);
    b[0].add("Delta", 100, 100).add("Gamma", 100, 500);
    learnClass(c, 0, a);
    learnClass(c, 1, b);
    ASSERT_EQ(c.learn_Post_global(), 0);

    const clsf_weight_t* alpha = weightOf(c, 0, "alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->code, 41997);  // (1 - 0.015) / 1
    EXPECT_EQ(alpha->x, 20);        // 320 >> 4
    EXPECT_EQ(alpha->y, 7);         // bottom 120 >> 4
    const clsf_weight_t* beta = weightOf(c, 0, "beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->code, 41997);
    EXPECT_EQ(std::make_pair(beta->x, beta->y), std::make_pair(uint8_t{0}, uint8_t{0}));  // twice on the page
    const clsf_weight_t* gamma = weightOf(c, 0, "gamma");
    ASSERT_NE(gamma, nullptr);
    // 0.985 / 2 = 0.4925 gives the code 6782, far below the 41997 of a word that belongs to one
    // class.
    EXPECT_EQ(gamma->code, ZNDVR_Classifier::weightCode(static_cast<float>(0.985 / 2)));
    // With one page, the average is the sum of the class's codes, since that page contains all of
    // them: 2 x 41997 + 6782 = 90776. The threshold is a quarter of it, 22694.
    const double avg = 41997.0 * 2 + gamma->code;
    EXPECT_DOUBLE_EQ(c.classAverages()[0], avg);
    EXPECT_DOUBLE_EQ(c.classThresholds()[0], 0.25 * avg);
    EXPECT_EQ(c.wordTotals()[c.learningDictionary().lookup("gamma")], 2);
}

TEST(ClassifierModelTest, ManyPageClassNeedsTwoPages) {
    ZNDVR_Classifier c;
    wire(c);
    std::vector<Pages> pages(4);
    for (int k = 0; k < 4; ++k) pages[k].add("Always", 100, 100);
    pages[2].add("Once", 300, 300);
    learnClass(c, 0, pages);
    c.learn_Post_global();
    // "Always" is on all four pages and "Once" on a single one. In a class of several pages one
    // appearance is taken as chance, so "Once" gets no weight and does not enter the final
    // dictionary either.
    ASSERT_EQ(c.weights().size(), 1u);
    EXPECT_EQ(c.weights()[0].code, ZNDVR_Classifier::weightCode(static_cast<float>(0.9925)));
    EXPECT_EQ(c.finalDictionary().lookup("once"), kNo);
    // The seek list has one entry more than there are words; the last one is the number of weights
    // and closes the range of the last word.
    ASSERT_EQ(c.wordWeightSeeks().size(), 2u);
    EXPECT_EQ(c.wordWeightSeeks()[1], 1u);
}

TEST(ClassifierModelTest, TemplateListLimits) {
    {
        ZNDVR_Classifier c;
        wire(c);
        std::vector<Pages> pages(1);
        // All 300 words weigh the same, so only the length limit of the list can cut them, at 251.
        for (int i = 0; i < 300; ++i) pages[0].add("Word" + std::to_string(i), 100, 100);
        learnClass(c, 0, pages);
        c.learn_Post_global();
        EXPECT_EQ(c.weights().size(), 251u);
    }
    {
        // Words printed by three one-page classes weigh 0.985 / 3 < 0.4:
        // the first eleven are kept, the twelfth ends the list.
        ZNDVR_Classifier c;
        wire(c);
        for (int cls = 0; cls < 3; ++cls) {
            std::vector<Pages> pages(1);
            for (int i = 0; i < 15; ++i) pages[0].add("Shared" + std::to_string(i), 100, 100);
            learnClass(c, cls, pages);
        }
        {
            test_support::LogCapture log;
            c.learn_Post_global();
            EXPECT_NE(log.take().find("Stopping at wgt 11 of 15!"), std::string::npos);
        }
        // The limit works per class: all three keep eleven weights, although the same fifteen
        // words were offered to them.
        for (int cls = 0; cls < 3; ++cls)
            EXPECT_EQ(std::count_if(c.weights().begin(), c.weights().end(),
                                    [&](const clsf_weight_t& w) { return w.cls == cls; }),
                      11);
    }
}

TEST(ClassifierModelTest, StablePlacesBecomePositions) {
    ZNDVR_Classifier c;
    wire(c);
    std::vector<Pages> pages(3);
    const uint16_t xs[] = {160, 176, 192};    // x 10, 11, 12
    const uint16_t steady[] = {620, 940, 780};  // bottoms 640, 960, 800: y 40, 60, 50
    const uint16_t drift[] = {620, 940, 1260};  // y 40, 60, 80
    for (int k = 0; k < 3; ++k) {
        // Both words get the same x on each page, so only the height tells them apart.
        pages[k].add("Steady", xs[k], steady[k]);
        pages[k].add("Drift", xs[k], drift[k]);
    }
    learnClass(c, 0, pages);
    c.learn_Post_global();
    const clsf_weight_t* s = weightOf(c, 0, "steady");
    const clsf_weight_t* d = weightOf(c, 0, "drift");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(d, nullptr);
    // "Steady" varies by 20 steps in height and gets the means: x (10 + 11 + 12) / 3 = 11 and y
    // (40 + 60 + 50) / 3 = 50. "Drift" varies by 40, which is too much for a place, and gets 0, 0,
    // the same pair as a word found twice on one page.
    EXPECT_EQ(std::make_pair(s->x, s->y), std::make_pair(uint8_t{11}, uint8_t{50}));
    EXPECT_EQ(std::make_pair(d->x, d->y), std::make_pair(uint8_t{0}, uint8_t{0}));
}

// Classes a and b (five pages each) share `shared` words on every page.
void learnSharing(ZNDVR_Classifier& c, int classes, const std::vector<std::tuple<int, int, int>>& sharing) {
    // A shared word carries both class numbers in its name, as S0X3W7, so different pairs never
    // share by accident. All words are on all five pages, which makes them frequent in their
    // class.
    for (int cls = 0; cls < classes; ++cls) {
        std::vector<Pages> pages(5);
        for (int k = 0; k < 5; ++k) {
            pages[k].add("Own" + std::to_string(cls), 100, 100);
            for (const auto& [a, b, shared] : sharing)
                if (cls == a || cls == b)
                    for (int i = 0; i < shared; ++i)
                        pages[k].add("S" + std::to_string(a) + "X" + std::to_string(b) + "W" + std::to_string(i), 100, 200);
        }
        learnClass(c, cls, pages);
    }
    c.learn_Post_global();
}

TEST(ClassifierModelTest, ClassesSharingFrequentWordsCollide) {
    {
        ZNDVR_Classifier c;
        wire(c);
        // Class 0 shares ten words with 1 and ten with 3. Classes 1 and 3 have none in common, yet
        // they end in one group through class 0.
        learnSharing(c, 4, {{0, 1, 10}, {0, 3, 10}, {1, 2, 3}});
        const std::map<int32_t, int32_t> expected = {{0, 1}, {1, 1}, {3, 1}};
        EXPECT_EQ(c.collisionMap(), expected);  // 3 joins 0's group, 2 shares too few words
        EXPECT_EQ(c.collisionGroups(), 1u);
    }
    {
        ZNDVR_Classifier c;
        wire(c);
        // Four shared words are still too few, even though class 1 shares that many with both
        // neighbours.
        learnSharing(c, 3, {{0, 1, 4}, {1, 2, 4}});
        EXPECT_TRUE(c.collisionMap().empty());
    }
}

TEST(ClassifierModelTest, MergingClassesJoinsGroups) {
    ZNDVR_Classifier c;
    // No class has been learnt: merging works on the bare numbers. {5, 6} becomes group 1 and {7,
    // 8} group 2; 9 then joins 2, and the link from 8 to 6 renames all of group 2 to 1.
    c.mergeClasses(5, 6);
    c.mergeClasses(7, 8);
    EXPECT_EQ(c.collisionGroups(), 2u);
    c.mergeClasses(9, 8);
    c.mergeClasses(8, 6);  // two groups meet: the smaller number stays
    c.mergeClasses(5, 9);  // already one group
    const std::map<int32_t, int32_t> expected = {{5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}};
    EXPECT_EQ(c.collisionMap(), expected);
}

TEST(ClassifierModelTest, ClassWithoutPagesHasNoTemplate) {
    ZNDVR_Classifier c;
    wire(c);
    // A class closed without any page succeeds and takes number 0. Its average and threshold are
    // 0, with no division by its page count, and the next class still gets number 1.
    c.beginClass();
    ASSERT_EQ(c.learn_Post(0), 0);
    std::vector<Pages> pages = vendorPages(1, 0, 2);
    learnClass(c, 1, pages);
    c.learn_Post_global();
    ASSERT_EQ(c.classes(), 2u);
    EXPECT_EQ(c.classAverages()[0], 0.0);
    EXPECT_EQ(c.classThresholds()[0], 0.0);
    EXPECT_GT(c.classAverages()[1], 0.0);
    Pages unseen = vendorPage(1, 5);
    EXPECT_EQ(c.Classify(unseen.view()), 1);
}

TEST(ClassifierModelTest, NoClassesGiveAnEmptyModel) {
    ZNDVR_Classifier c;
    wire(c);
    c.learn_Post_global();
    // The seek list keeps its closing entry even with no words, so it is never empty.
    EXPECT_EQ(c.wordWeightSeeks(), std::vector<uint32_t>{0});
    EXPECT_EQ(c.finalDictionary().words(), 0u);
    Pages p = vendorPage(0, 0);
    EXPECT_EQ(c.Classify(p.view()), -1);
}

TEST(ClassifierModelTest, TwoLearningPassesEqualOne) {
    for (bool relearnable : {false, true}) {
        SCOPED_TRACE(relearnable);
        ZNDVR_Classifier twice, once;
        wire(twice, relearnable);
        wire(once, relearnable);
        for (int v = 0; v < 5; ++v) {
            std::vector<Pages> pages = vendorPages(v, 0, 3);
            learnClass(twice, v, pages);
            // The one difference between the two: a model is built in the middle of learning.
            // Building must only read the accumulated counts, or the streams compared below would
            // differ.
            if (v == 2) twice.learn_Post_global();
            learnClass(once, v, pages);
        }
        twice.learn_Post_global();
        once.learn_Post_global();
        // In the relearnable round the stream also holds the learning data, so this covers the
        // accumulation as well as the model.
        EXPECT_EQ(saved(twice), saved(once));
        EXPECT_EQ(twice.weights().size(), once.weights().size());
        Pages unseen = vendorPage(1, 9);
        EXPECT_EQ(twice.Classify(unseen.view()), 1);
    }
}

TEST(ClassifierModelTest, DroppingTheLastClassUndoesIt) {
    ZNDVR_Classifier c, reference;
    wire(c);
    wire(reference);
    for (int v = 0; v < 3; ++v) {
        std::vector<Pages> pages = vendorPages(v, 0, 3);
        learnClass(c, v, pages);
        learnClass(reference, v, pages);
    }
    c.beginClass();
    // Opening a class gives up the chance to drop the one before it, even if the new class never
    // gets a page.
    EXPECT_EQ(c.dropLastClass(), -1) << "a new class was begun, none closed since";
    std::vector<Pages> pages = vendorPages(3, 0, 3);
    // Adds words of the earlier classes to the new one, so that dropping it has to take counts out
    // of entries that remain in use and not only out of entries of its own.
    pages[0].line("INVOICE V0CORP V1CORP", 100, 100);
    learnClass(c, 3, pages);
    ASSERT_EQ(c.classes(), 4u);
    ASSERT_EQ(c.dropLastClass(), 0);
    // Only one step can be undone.
    EXPECT_EQ(c.dropLastClass(), -1);
    EXPECT_EQ(c.classes(), 3u);
    EXPECT_EQ(c.pagesPerClass(), reference.pagesPerClass());
    EXPECT_EQ(c.wordInfosPerClass().size(), 3u);
    const entro_t& invoice = stat(c, "invoice");
    EXPECT_EQ(invoice.N, stat(reference, "invoice").N);
    EXPECT_EQ(invoice.classCount, 3);
    // The class slot that class 3 took in an earlier class's word is given back as well.
    EXPECT_EQ(stat(c, "v0corp").classCount, 1);
    c.learn_Post_global();
    reference.learn_Post_global();
    // Both are wired as plain, so the comparison covers the built model, not the learning data.
    EXPECT_EQ(saved(c), saved(reference));
}

// ---- classification ------------------------------------------------------------

// A hand-made model: per final word (in folded form) its weights.
struct Model {
    // For each word its list of (class, code). The position of a word in this list becomes its id
    // in the final dictionary, so the words must differ.
    std::vector<std::pair<std::string, std::vector<std::pair<int32_t, uint16_t>>>> words;
    std::vector<double> averages, thresholds;
    std::vector<int32_t> pages;
    // Decides both whether the stream gets a learning part and how the reading classifier is set
    // up; the two have to agree.
    bool relearnable = true;
};

// Appends the value's bytes in the machine's own order, as Save does, and without padding between
// values.
template <typename T>
void put(std::string& s, const T& v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Writes the sections in the order Load reads them: 32 header words, seeks, weights, averages,
// thresholds, final dictionary, collision values and, for a relearnable model, the learning part.
// A changed stream layout has to be followed here and in layoutOf.
std::string modelStream(const Model& m) {
    ZNDVR_Dictionary dict;
    // Raw mode stores the words exactly as given, which is why the models spell them in folded
    // form.
    dict.setRawMode(1);
    std::vector<uint32_t> seeks;
    std::vector<clsf_weight_t> weights;
    for (const auto& [word, list] : m.words) {
        const uint32_t f = dict.add(word.c_str());
        // Taken before the word's weights are added, so entry f is the index of its first weight.
        // With two words of one and two weights the list is 0, 1, 3.
        seeks.push_back(static_cast<uint32_t>(weights.size()));
        for (const auto& [cls, code] : list) weights.push_back({cls, static_cast<int32_t>(f), code, 0, 0});
    }
    seeks.push_back(static_cast<uint32_t>(weights.size()));
    const auto classes = static_cast<uint32_t>(m.averages.size());
    uint32_t h[32] = {};
    h[0] = ZNDVR_Classifier::kMagic;
    h[1] = static_cast<uint32_t>(seeks.size());
    h[2] = static_cast<uint32_t>(weights.size());
    h[3] = classes;
    h[4] = classes;
    // h[6] stays 0: the learning part has page counts and an empty record list per class, but no
    // word statistics.
    if (m.relearnable) h[5] = h[7] = classes;
    std::string s;
    for (uint32_t w : h) put(s, w);
    if (seeks.size() > 1)
        for (uint32_t v : seeks) put(s, v);
    for (const clsf_weight_t& w : weights) put(s, w);
    for (double a : m.averages) put(s, a);
    for (double t : m.thresholds) put(s, t);
    std::stringstream d;
    dict.save(d);
    s += d.str();
    // No collision values: the section is just its count.
    put(s, uint32_t{0});
    if (m.relearnable) {
        // These page counts choose the threshold rule in Classify, so the cases depend on them.
        for (int32_t p : m.pages) put(s, p);
        for (uint32_t k = 0; k < classes; ++k) put(s, uint32_t{0});
        std::stringstream empty;
        ZNDVR_Dictionary().save(empty);
        s += empty.str();
    }
    return s;
}

struct ClassifyCase {
    const char* name;
    Model model;
    // Pages are numbered from 0 within the document; the view always claims a document of one
    // page.
    std::vector<std::tuple<std::string, uint16_t>> page;  // word, page number
    int32_t expected;
    std::vector<ZNDVR_ScoredId> scores;
};

TEST(ClassifierClassifyTest, ScoresThresholdsAndTies) {
    // With up to three pages a class must reach 0.25 of its average: of 1000 that is 250, so 240
    // fails and 260 passes. From four pages on it must reach average minus threshold, 1000 - 300 =
    // 700, so 690 fails and 710 passes. In "zeroed winner" class 0 leads with 300 but misses its
    // 500. The answer is then unknown; class 1 does not move up, although its 200 is above its own
    // limit of 25.
    const ClassifyCase cases[] = {
        {"no template word", {{{"ALPHA", {{0, 100}}}}, {0, 0}, {0, 0}, {1, 1}}, {{"Other", 0}}, -1, {}},
        {"tie: the lower class wins", {{{"SHARED", {{0, 500}, {1, 500}}}}, {0, 0}, {0, 0}, {1, 1}},
         {{"Shared", 0}}, 0, {{0, 0.5f}, {1, 0.5f}}},
        {"3 pages: 240 < 0.25 x 1000", {{{"ALPHA", {{0, 240}}}}, {1000}, {300}, {3}}, {{"Alpha", 0}}, -1, {}},
        {"3 pages: 260 kept", {{{"ALPHA", {{0, 260}}}}, {1000}, {300}, {3}}, {{"Alpha", 0}}, 0, {{0, 1.0f}}},
        {"4 pages: 690 < 1000 - 300", {{{"ALPHA", {{0, 690}}}}, {1000}, {300}, {4}}, {{"Alpha", 0}}, -1, {}},
        {"4 pages: 710 kept", {{{"ALPHA", {{0, 710}}}}, {1000}, {300}, {4}}, {{"Alpha", 0}}, 0, {{0, 1.0f}}},
        {"zeroed winner", {{{"ALPHA", {{0, 300}}}, {"BETA", {{1, 200}}}}, {2000, 100}, {0, 0}, {3, 3}},
         {{"Alpha", 0}, {"Beta", 0}}, -1, {}},
        {"not relearnable: no thresholds", {{{"ALPHA", {{0, 240}}}}, {1000}, {300}, {3}, false}, {{"Alpha", 0}}, 0,
         {{0, 1.0f}}},
        {"five times counts once",
         {{{"ALPHA", {{0, 100}}}, {"BETA", {{1, 300}}}}, {0, 0}, {0, 0}, {1, 1}},
         {{"Alpha", 0}, {"alpha", 0}, {"ALPHA", 0}, {"Alpha", 0}, {"Alpha", 0}, {"Beta", 0}}, 1,
         {{1, 0.75f}, {0, 0.25f}}},
        {"the second page is never read",
         {{{"ALPHA", {{0, 1000}}}, {"BETA", {{1, 300}}}}, {0, 0}, {0, 0}, {1, 1}},
         {{"Beta", 0}, {"Alpha", 1}, {"Beta", 0}}, 1, {{1, 1.0f}, {0, 0.0f}}},
    };
    // Listed scores are shares of the sum, best first: 100 and 300 give 0.25 and 0.75. In "five
    // times counts once" a count per occurrence would give class 0 a score of 500 and the win. An
    // unknown result leaves the list empty.
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZNDVR_Classifier clsf;
        // Must match the model: a plain classifier applies no thresholds, which is why 240 against
        // an average of 1000 is accepted in that case.
        wire(clsf, c.model.relearnable);
        ASSERT_EQ(loadInto(clsf, modelStream(c.model)), 0);
        Pages p;
        for (const auto& [word, page] : c.page) p.add(word, 100, 100, page);
        test_support::LogCapture log;
        EXPECT_EQ(clsf.Classify(p.view()), c.expected);
        const std::string text = log.take();
        // The message must appear for unknown results and for no others, so both directions are
        // checked at once.
        EXPECT_EQ(c.expected < 0, text.find("Treating class as unknown") != std::string::npos);
        ASSERT_EQ(clsf.lastScores().size(), c.scores.size());
        for (size_t i = 0; i < c.scores.size(); ++i) {
            EXPECT_EQ(clsf.lastScores()[i].id, c.scores[i].id) << i;
            EXPECT_FLOAT_EQ(clsf.lastScores()[i].score, c.scores[i].score) << i;
        }
    }
}

TEST(ClassifierClassifyTest, WithoutClassesNothingIsKnown) {
    ZNDVR_Classifier c;
    wire(c);
    Pages p = vendorPage(0, 0);
    test_support::LogCapture log;
    EXPECT_EQ(c.Classify(p.view()), -1);
    // Classify returns before it starts scoring, so not even the first scoring message is logged.
    EXPECT_EQ(log.take().find("Calculating scores"), std::string::npos);
}

// ---- stream ----------------------------------------------------------------------

void learnVendors(ZNDVR_Classifier& c, int vendors, int pages) {
    // Learns the pages numbered 0 to pages - 1. The tests classify higher numbers, whose printed
    // figures differ while the vendor's words stay.
    for (int v = 0; v < vendors; ++v) {
        std::vector<Pages> p = vendorPages(v, 0, pages);
        c.setClassWordFrequencies({});
        learnClass(c, v, p);
    }
    c.learn_Post_global();
}

void expectSameModel(const ZNDVR_Classifier& a, const ZNDVR_Classifier& b) {
    EXPECT_EQ(a.classes(), b.classes());
    EXPECT_EQ(a.wordWeightSeeks(), b.wordWeightSeeks());
    // Compared by bytes, since the stream must bring back the weights unchanged and not merely
    // close to them.
    EXPECT_TRUE(sameBytes(a.weights(), b.weights()));
    EXPECT_EQ(a.classAverages(), b.classAverages());
    EXPECT_EQ(a.classThresholds(), b.classThresholds());
    EXPECT_EQ(a.collisionMap(), b.collisionMap());
    EXPECT_EQ(a.usePositionalInformation(), b.usePositionalInformation());
    // The sizes are asserted first so that the loop cannot ask for an id that `b` does not have.
    // Ids must agree here, unlike after relearning, because the weights refer to them.
    ASSERT_EQ(a.finalDictionary().words(), b.finalDictionary().words());
    for (uint32_t id = 0; id < a.finalDictionary().words(); ++id)
        EXPECT_EQ(key(a.finalDictionary(), id), key(b.finalDictionary(), id));
}

void expectSameScores(ZNDVR_Classifier& a, ZNDVR_Classifier& b, int vendors) {
    // Runs one vendor further than were learnt, so a page of an unknown vendor has to give the
    // same answer in both as well.
    for (int v = 0; v < vendors + 1; ++v) {
        Pages p = vendorPage(v, 7);
        EXPECT_EQ(a.Classify(p.view()), b.Classify(p.view())) << v;
        EXPECT_TRUE(sameBytes(a.lastScores(), b.lastScores())) << v;
    }
}

TEST(ClassifierStreamTest, RoundTripsInBothByteOrders) {
    for (bool relearnable : {false, true}) {
        for (bool positional : {false, true}) {
            SCOPED_TRACE(std::string(relearnable ? "relearnable" : "plain") + (positional ? ", positional" : ""));
            ZNDVR_Classifier c;
            wire(c, relearnable);
            // Set before learning, because it changes the keys under which words are counted. The
            // reader below is not told: it has to take the setting from the stream.
            c.setUsePositionalInformation(positional);
            learnVendors(c, 5, 3);
            c.mergeClasses(1, 3);  // so the collision values are written too
            const std::string s = saved(c);
            const std::string swapped = clsf_test::swapClassifierStream(s, relearnable);
            // The converter returns an empty string when its walk leaves the stream, so this also
            // checks that it and Save agree on the layout.
            ASSERT_FALSE(swapped.empty());
            ASSERT_NE(swapped, s);
            for (const std::string* stream : {&s, &swapped}) {
                ZNDVR_Classifier back;
                wire(back, relearnable);
                ASSERT_EQ(loadInto(back, *stream), 0);
                EXPECT_EQ(back.swapped(), stream == &swapped);
                expectSameModel(c, back);
                if (relearnable) {
                    EXPECT_EQ(back.pagesPerClass(), c.pagesPerClass());
                    EXPECT_TRUE(sameBytes(back.wordStatistics(), c.wordStatistics()));
                    EXPECT_EQ(back.learningDictionary().words(), c.learningDictionary().words());
                    for (size_t k = 0; k < 5; ++k)
                        EXPECT_EQ(back.wordInfosPerClass()[k].size(), c.wordInfosPerClass()[k].size());
                }
                expectSameScores(c, back, 5);
                // Save writes the machine's own order again, whichever order was loaded, so both
                // streams lead back to the same bytes.
                EXPECT_EQ(saved(back), s);
            }
        }
    }
}

TEST(ClassifierStreamTest, RelearnableStreamReadByAPlainReaderStopsBeforeTheTail) {
    ZNDVR_Classifier c;
    wire(c, true);
    learnVendors(c, 3, 3);
    const std::string full = saved(c);
    ZNDVR_Classifier plainWriter;
    wire(plainWriter, false);
    learnVendors(plainWriter, 3, 3);
    // The same learning saved without its learning data. Its length marks where the relearnable
    // stream's learning part begins.
    const std::string head = saved(plainWriter);

    ZNDVR_Classifier plain;
    wire(plain, false);
    std::stringstream in(full);
    ASSERT_EQ(plain.Load(in), 0);
    EXPECT_EQ(static_cast<size_t>(in.tellg()), head.size());  // the tail is left unread
    expectSameModel(c, plain);
    EXPECT_TRUE(plain.wordStatistics().empty());

    // A relearnable reader finds no relearning data in a plain stream.
    ZNDVR_Classifier relearnable;
    wire(relearnable, true);
    // The load fails as a whole: the model part was readable, but without the learning data
    // nothing of it is kept.
    EXPECT_EQ(loadInto(relearnable, head), ZNDVR_Classifier::kInconsistent);
    EXPECT_EQ(relearnable.classes(), 0u);
    Pages p = vendorPage(0, 5);
    EXPECT_EQ(relearnable.Classify(p.view()), -1);
}

TEST(ClassifierStreamTest, LearningGoesOnAfterARelearnableLoad) {
    ZNDVR_Classifier c;
    wire(c, true);
    learnVendors(c, 4, 3);
    ZNDVR_Classifier back;
    wire(back, true);
    ASSERT_EQ(loadInto(back, saved(c)), 0);
    // Both continue with the same new class. The restored one has only the stream to go on, so
    // page counts, statistics, records and learning dictionary must all have come back.
    for (ZNDVR_Classifier* k : {&c, &back}) {
        std::vector<Pages> pages = vendorPages(4, 0, 3);
        k->setClassWordFrequencies({});
        learnClass(*k, 4, pages);
        k->learn_Post_global();
    }
    expectSameModel(c, back);
    for (int v = 0; v < 5; ++v) {
        Pages p = vendorPage(v, 8);
        EXPECT_EQ(back.Classify(p.view()), v);
    }
}

// Section offsets of a saved stream (native order).
struct Layout {
    uint32_t h[32];
    size_t seeks, weights, averages, thresholds, dictionary, collisions, tail;
};

// Adds up the section sizes of a valid stream in native order; nothing is range checked. The seeks
// are left out of the stream when there is just the closing one. A weight takes 12 bytes and an
// average or threshold 8. The dictionary has a 128 byte header of its own, whose words 1 and 2
// give its text bytes and its number of 4 byte entries.
Layout layoutOf(const std::string& s) {
    Layout l{};
    std::memcpy(l.h, s.data(), sizeof l.h);
    l.seeks = 128;
    l.weights = l.seeks + (l.h[1] > 1 ? 4 * size_t{l.h[1]} : 0);
    l.averages = l.weights + 12 * size_t{l.h[2]};
    l.thresholds = l.averages + 8 * size_t{l.h[4]};
    l.dictionary = l.thresholds + 8 * size_t{l.h[4]};
    uint32_t dh[32];
    std::memcpy(dh, s.data() + l.dictionary, sizeof dh);
    l.collisions = l.dictionary + 128 + dh[1] + 4 * size_t{dh[2]};
    uint32_t n = 0;
    std::memcpy(&n, s.data() + l.collisions, 4);
    // The collision section is a count followed by that many 4 byte values; the learning part
    // starts right behind it.
    l.tail = l.collisions + 4 + 4 * size_t{n};
    return l;
}

// Overwrites in place, so all section offsets stay valid. The caller must keep the position inside
// the string.
template <typename T>
void poke(std::string& s, size_t at, T v) {
    std::memcpy(s.data() + at, &v, sizeof v);
}

struct DamageCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; that is why the layout
    // is handed in.
    void (*damage)(std::string&, const Layout&);
    int32_t code;
};

TEST(ClassifierStreamTest, DamagedStreamsLeaveNoModel) {
    ZNDVR_Classifier writer;
    wire(writer, true);
    learnVendors(writer, 3, 3);
    // Makes the collision section non-empty, so that there are values behind the count that the
    // cases damage.
    writer.mergeClasses(0, 2);
    const std::string good = saved(writer);
    const Layout lay = layoutOf(good);
    ASSERT_EQ(lay.h[3], 3u);
    // The codes follow the kind of damage: -2 for values that contradict each other, -3 for data
    // that would run past the end, -4 for a dictionary that cannot be read. Small fixed offsets
    // are header words: byte 4 is the seek count, 8 the weights, 12 the classes, 16 the averages,
    // and 20, 24 and 28 describe the learning part.
    const DamageCase cases[] = {
        {"short header", [](std::string& s, const Layout&) { s.resize(60); }, -3},
        {"more classes than averages", [](std::string& s, const Layout&) { poke<uint32_t>(s, 12, 9); }, -2},
        {"no seek entries", [](std::string& s, const Layout&) { poke<uint32_t>(s, 4, 0); }, -2},
        {"weights beyond the data", [](std::string& s, const Layout&) { poke<uint32_t>(s, 8, 0x20000000u); }, -3},
        {"averages beyond the data", [](std::string& s, const Layout&) {
             // Both counts are raised together; changing one alone would be refused with -2 before
             // the size is looked at.
             poke<uint32_t>(s, 12, 0x10000000u); poke<uint32_t>(s, 16, 0x10000000u); }, -3},
        {"descending seeks", [](std::string& s, const Layout& l) { poke<uint32_t>(s, l.seeks + 4, 0xFFFFu); }, -2},
        {"seeks end before the weights", [](std::string& s, const Layout& l) {
             // The last seek has to equal the number of weights.
             poke<uint32_t>(s, l.weights - 4, l.h[2] - 1); }, -2},
        {"weight of an unknown class", [](std::string& s, const Layout& l) { poke<int32_t>(s, l.weights, 3); }, -2},
        {"weight of a negative class", [](std::string& s, const Layout& l) { poke<int32_t>(s, l.weights, -1); }, -2},
        {"weight of an unknown word", [](std::string& s, const Layout& l) {
             // The seek count less one is the number of words, so this is the first id past the
             // last word.
             poke<int32_t>(s, l.weights + 4, static_cast<int32_t>(l.h[1] - 1)); }, -2},
        {"final dictionary damaged", [](std::string& s, const Layout& l) { poke<uint32_t>(s, l.dictionary, 1); }, -4},
        {"final dictionary of another size", [](std::string& s, const Layout& l) {
             poke<uint32_t>(s, 4, l.h[1] + 1); }, -2},
        {"odd collision values", [](std::string& s, const Layout& l) { poke<uint32_t>(s, l.collisions, 3); }, -2},
        {"collision values beyond the data", [](std::string& s, const Layout& l) {
             // An even number, so that it gets past the check for odd counts and reaches the one
             // for size.
             poke<uint32_t>(s, l.collisions, 0x7FFFFFFEu); }, -3},
        {"class counts for other classes", [](std::string& s, const Layout&) { poke<uint32_t>(s, 20, 2); }, -2},
        {"word info vectors for other classes", [](std::string& s, const Layout&) { poke<uint32_t>(s, 28, 4); }, -2},
        {"word statistics beyond the data", [](std::string& s, const Layout&) { poke<uint32_t>(s, 24, 0x0FFFFFFFu); }, -3},
        {"statistics name an unknown class", [](std::string& s, const Layout& l) {
             // First statistics entry: class count 1, slot 0 = class 7.
             const size_t e = l.tail + 4 * size_t{l.h[5]};
             // In a statistics entry the class count is at byte 8 and the first class slot at byte
             // 10; only classes 0 to 2 exist.
             poke<uint16_t>(s, e + 8, 1); poke<uint16_t>(s, e + 10, 7); }, -2},
        {"word info of an unknown word", [](std::string& s, const Layout& l) {
             // Statistics entries take 20 bytes. Behind them each class has a record count and
             // then its records, so the first word id is 4 bytes further on.
             const size_t infos = l.tail + 4 * size_t{l.h[5]} + 20 * size_t{l.h[6]};
             poke<uint32_t>(s, infos + 4, l.h[6]); }, -2},
        {"word infos beyond the data", [](std::string& s, const Layout& l) {
             const size_t infos = l.tail + 4 * size_t{l.h[5]} + 20 * size_t{l.h[6]};
             poke<uint32_t>(s, infos, 0x3FFFFFFFu); }, -3},
        {"learning dictionary cut", [](std::string& s, const Layout&) { s.resize(s.size() - 2); }, -4},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        c.damage(bad, lay);
        ZNDVR_Classifier reader;
        wire(reader, true);
        // A good model is loaded first, so the checks below show that a failed load clears it and
        // does not leave the old or a mixed one.
        ASSERT_EQ(loadInto(reader, good), 0);
        ASSERT_EQ(loadInto(reader, bad), c.code);
        EXPECT_EQ(reader.classes(), 0u);
        EXPECT_TRUE(reader.weights().empty());
        Pages p = vendorPage(1, 5);
        EXPECT_EQ(reader.Classify(p.view()), -1);
        // A valid stream loads again afterwards.
        ASSERT_EQ(loadInto(reader, good), 0);
        EXPECT_EQ(reader.Classify(p.view()), 1);
    }
}

TEST(ClassifierStreamTest, BadMagicChangesNothing) {
    ZNDVR_Classifier c;
    wire(c);
    learnVendors(c, 2, 3);
    const std::string good = saved(c);
    std::string bad = good;
    // The one failure that keeps the current model: a stream with a wrong first word is refused
    // before anything is cleared.
    poke<uint32_t>(bad, 0, 0xC0B0BAD0u);
    {
        test_support::LogCapture log;
        EXPECT_EQ(loadInto(c, bad), ZNDVR_Classifier::kBadMagic);
        EXPECT_NE(log.take().find("Invalid classifier stream."), std::string::npos);
    }
    EXPECT_EQ(c.classes(), 2u);
    EXPECT_EQ(saved(c), good);
}

TEST(ClassifierStreamTest, SaveReportsFailures) {
    ZNDVR_Classifier c;
    wire(c, true);
    learnVendors(c, 2, 3);
    std::stringstream broken;
    broken.setstate(std::ios::badbit);
    // Only the sign is checked, since which write notices the bad stream first does not matter.
    EXPECT_LT(c.Save(broken), 0);
    // An accumulation whose model was dropped would write a stream that
    // does not load: refused.
    c.resetModel();
    std::stringstream out;
    // The pages per class are gone with the model, so the counts in the header would contradict
    // each other on loading.
    EXPECT_EQ(c.Save(out), ZNDVR_Classifier::kInconsistent);
}

TEST(ClassifierStreamTest, FreshClassifierRoundTrips) {
    for (bool relearnable : {false, true}) {
        ZNDVR_Classifier c;
        wire(c, relearnable);
        // A classifier that has learnt nothing still writes a complete stream, with empty sections
        // that Load has to accept in both settings.
        const std::string s = saved(c);
        ZNDVR_Classifier back;
        wire(back, relearnable);
        ASSERT_EQ(loadInto(back, s), 0);
        EXPECT_EQ(back.classes(), 0u);
        EXPECT_EQ(saved(back), s);
    }
}

// The last scores are what the engine lists as class candidates: after a
// model without classes is loaded, or a new learning has emptied the model,
// the scores of the earlier model must not stand for the next document.
TEST(ClassifierClassifyTest, ScoresOfAnEarlierModelAreNotKept) {
    ZNDVR_Classifier empty;
    wire(empty);
    const std::string noClasses = saved(empty);
    ZNDVR_Classifier other;
    wire(other);
    learnVendors(other, 2, 3);
    const std::string twoClasses = saved(other);

    // Once the next model cannot score at all, and once it could but has not yet. In both cases
    // the three old scores must be gone as soon as Load returns.
    for (const std::string* next : {&noClasses, &twoClasses}) {
        SCOPED_TRACE(next == &noClasses ? "no classes" : "two classes");
        ZNDVR_Classifier c;
        wire(c);
        learnVendors(c, 3, 3);
        Pages page = vendorPage(2, 7);
        ASSERT_EQ(c.Classify(page.view()), 2);
        ASSERT_EQ(c.lastScores().size(), 3u);
        ASSERT_EQ(loadInto(c, *next), 0);
        EXPECT_TRUE(c.lastScores().empty());
        // Only here is the page classified again: without classes the call returns early, and that
        // path must leave the list empty too.
        if (next == &noClasses) {
            EXPECT_EQ(c.Classify(page.view()), -1);
            EXPECT_TRUE(c.lastScores().empty());
        }
    }

    // A new learning run empties the model; until it is built, nothing is
    // known.
    ZNDVR_Classifier c;
    wire(c);
    learnVendors(c, 3, 3);
    Pages page = vendorPage(1, 7);
    ASSERT_EQ(c.Classify(page.view()), 1);
    ASSERT_FALSE(c.lastScores().empty());
    c.resetModel();
    test_support::LogCapture log;
    EXPECT_EQ(c.Classify(page.view()), -1);
    EXPECT_TRUE(c.lastScores().empty());
    EXPECT_TRUE(log.take().empty());  // at once, as without classes
}

// ---- learn, then classify unseen documents ------------------------------------

TEST(ClassifierEndToEndTest, FiveVendorsAndAStranger) {
    for (bool relearnable : {false, true}) {
        SCOPED_TRACE(relearnable);
        ZNDVR_Classifier c;
        wire(c, relearnable);
        learnVendors(c, 5, 4);
        int right = 0;
        for (int v = 0; v < 5; ++v) {
            // Page 11 was not learnt: its figures are new, and the vendor's fixed words have to
            // decide.
            Pages unseen = vendorPage(v, 11);
            const int32_t got = c.Classify(unseen.view());
            EXPECT_EQ(got, v);
            right += got == v;
            ASSERT_FALSE(c.lastScores().empty());
            // The first entry of the list has to be the class that was returned, since the list is
            // sorted best first.
            EXPECT_EQ(c.lastScores()[0].id, v);
        }
        std::printf("classifier end to end (%s): %d of 5 unseen pages right (%.0f%%)\n",
                    relearnable ? "relearnable" : "plain", right, 100.0 * right / 5);
        // Checked for the relearnable setting only, as the plain one applies no thresholds and the
        // shared words alone could carry a class.
        if (relearnable) {
            // Only the words every vendor prints: too weak for any class.
            Pages stranger = vendorPage(5, 0);
            EXPECT_EQ(c.Classify(stranger.view()), -1);
            EXPECT_TRUE(c.lastScores().empty());
        }
    }
}

TEST(ClassifierEndToEndTest, SelfTestRunsWithDebugOutput) {
    // The argument turns debug output on, and it has to be on before learning starts, or the lines
    // looked for below are not written.
    test_support::LogCapture log(true);
    {
        ZNDVR_Classifier c;
        wire(c, true);
        learnVendors(c, 3, 3);
    }
    const std::string text = log.take();
    // The first and the last of the three classes are looked up, so the self test has to run
    // through to the end.
    EXPECT_NE(text.find("+++ 0: In-class"), std::string::npos);
    EXPECT_NE(text.find("+++ 2: In-class"), std::string::npos);
}

}  // namespace
