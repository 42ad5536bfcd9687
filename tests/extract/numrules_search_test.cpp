// The searches of the numeric rules over hand-made candidate lists, and
// the rule's dispatch by type and constants; the hostile page of thousands
// of equal amounts.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extract/numrules_view_fixture.h"
#include "extract/zndvr_numrules.h"
#include "learn/zndvr_word_score_matrix.h"
#include "test_support.h"

namespace {

using test_support::contains;

// Candidate values in page order and the list sorted as the rule sorts it.
struct Candidates {
    // A value's index here is its offset, the number the list holds in place of the value itself.
    std::vector<double> values;
    // Offsets into values, largest value first. Tuple positions index this list and not values, so
    // reading a result takes two steps: position to offset, then offset to value.
    std::vector<uint64_t> list;

    // Values of zero or below get no entry, so the list can be shorter than values. For {119,
    // 4711, 100, 2019, 19, 7.5, 12.5} it becomes {1, 3, 0, 2, 4, 6, 5}, which puts 119 at position
    // 2, 100 at 3 and 19 at 4.
    explicit Candidates(std::vector<double> v) : values(std::move(v)) {
        for (uint64_t i = 0; i < values.size(); ++i) {
            if (values[i] > 0.0) list.push_back(i);
        }
        // The comparator reads through a raw pointer into values, so values has to be complete
        // before the sort and must not change during it.
        std::sort(list.begin(), list.end(), IndexByValueGreater{values.data()});
    }
};

using Positions = std::vector<std::vector<uint64_t>>;

// Leaves the scores out and keeps the order of the tuples, so a comparison with the result fails
// on a wrong order as well as on a wrong tuple.
Positions positionsOf(const std::vector<ScoreTuple>& tuples) {
    Positions out;
    for (const ScoreTuple& t : tuples) out.emplace_back(t.positions.begin(), t.positions.end());
    return out;
}

// Positions are taken unchecked, which lets a test build tuples that name no candidate.
ScoreTuple tuple(std::initializer_list<uint64_t> positions, float score) {
    ScoreTuple t;
    t.positions = positions;
    t.score = score;
    return t;
}

// Runs setRule and evaluate without a matrix or slots, so what comes back is the tuples of the
// search before any cell is raised.
std::vector<ScoreTuple> evaluateRule(int32_t type, const std::vector<int32_t>& fields,
                                     const std::vector<double>& constants, const Candidates& c) {
    ZNDVR_FastNumEval rule;
    rule.setRule(type, fields, constants);
    return rule.evaluate(c.values, c.list);
}

// ---- RANGE ----------------------------------------------------------------------------

TEST(RangeSearch, FindsValuesStrictlyInsideInDescendingOrder) {
    struct Case {
        double lower, upper;
        std::vector<double> values;
        Positions found;
    };
    // The values are already descending, so positions equal offsets here. Both bounds are
    // exclusive: with 12 and 100 the candidates 12 and 100 drop out and only 99.99 at position 2
    // stays.
    const Case cases[] = {
        {0, 100, {250, 100, 99.99, 12, 0.5}, {{2}, {3}, {4}}},
        {12, 100, {250, 100, 99.99, 12, 0.5}, {{2}}},
        {100, 100, {250, 100, 99.99}, {}},
        {200, 100, {250, 150, 99.99}, {}},
        {0, 1000, {}, {}},
        {0, 1000, {5}, {{0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lower) + " " + std::to_string(c.upper));
        const Candidates cand(c.values);
        RangeSearch search;
        search.lower = c.lower;
        search.upper = c.upper;
        std::vector<ScoreTuple> out{tuple({9}, 0.5f)};  // replaced, not appended to
        search.findInside(cand.list, cand.values, out);
        EXPECT_EQ(positionsOf(out), c.found);
        // A value is either inside or not; there is no partial score for lying close to a bound.
        for (const ScoreTuple& t : out) EXPECT_FLOAT_EQ(t.score, 1.0f);
    }
}

// Besides finding nothing, equal bounds must leave a log line that gives both of them with two
// decimals.
TEST(RangeSearch, EqualBoundsAreLoggedAsInvalid) {
    const Candidates cand({250, 100, 99.99});
    RangeSearch search;
    search.lower = 100;
    search.upper = 100;
    std::vector<ScoreTuple> out;
    test_support::LogCapture log;
    search.findInside(cand.list, cand.values, out);
    EXPECT_TRUE(contains(log.take(), "Invalid range boundaries (100.00,100.00)!\n"));
    EXPECT_TRUE(out.empty());
}

// Constants are read two by two as lower and upper bound, and the tuples follow the order of the
// pairs, not of the values. The pair 0 and 100 gives 99 and 12 (positions 3, 4), then 200 and 300
// gives 250 and 210 (positions 1, 2); 350 lies in neither. With an odd count even the complete
// first pair is not searched.
TEST(RangeSearch, EveryConstantPairInTurnAndOddConstantsNothing) {
    const Candidates cand({350, 250, 99, 12, 210});
    // Offsets by value: 350 (0), 250 (1), 210 (4), 99 (2), 12 (3).
    EXPECT_EQ(
        positionsOf(evaluateRule(ZNDVR_FastNumEval::kTypeRange, {0}, {0, 100, 200, 300}, cand)),
        (Positions{{3}, {4}, {1}, {2}}));
    EXPECT_TRUE(evaluateRule(ZNDVR_FastNumEval::kTypeRange, {0}, {0, 100, 200}, cand).empty());
    EXPECT_TRUE(evaluateRule(ZNDVR_FastNumEval::kTypeRange, {0}, {}, cand).empty());
}

// ---- ratio pairs ----------------------------------------------------------------------

TEST(RatioPairSearch, PairsInTheRatioAndTheirScores) {
    struct Case {
        double z;
        std::vector<double> values;
        Positions pairs;
        std::vector<float> scores;
    };
    // The larger value's position comes first whichever side of one z lies on: 119 = 100 x 1.19,
    // but 1.00 = 2.00 x 0.5. An inexact hit inside the window costs a good part of the score:
    // 200.015 is 0.015 away from 200, and 200 / 200.015 x 0.6 is just under 0.6.
    const Case cases[] = {
        {1.19, {119.00, 100.00}, {{0, 1}}, {1.0f}},
        {1.19, {119.50, 100.00}, {}, {}},  // outside the window
        {2.0, {200.015, 100.00}, {{0, 1}}, {static_cast<float>(200.0 / 200.015 * 0.6)}},
        {0.5, {2.00, 1.00}, {{0, 1}}, {1.0f}},
        {0.5, {1.00, 0.50}, {}, {}},  // larger value below 1.01
        {1.19, {119.00}, {}, {}},
        {1.19, {}, {}, {}},
        // Equal scores keep the order found: p ascending, then q ascending.
        {2.0, {4, 4, 2, 2}, {{0, 2}, {0, 3}, {1, 2}, {1, 3}}, {1.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        const Candidates cand(c.values);
        RatioPairSearch search;
        search.z = c.z;
        // The tuple put in beforehand has to be gone afterwards, also in the cases that find no
        // pair.
        std::vector<ScoreTuple> out{tuple({0, 0}, 1.0f)};
        search.findPairs(cand.list, cand.values, out);
        EXPECT_EQ(positionsOf(out), c.pairs);
        // Both sizes bound the loop, so a wrong number of pairs is reported by the comparison
        // above and not by reading past the end of either vector.
        for (size_t i = 0; i < out.size() && i < c.scores.size(); ++i) {
            EXPECT_FLOAT_EQ(out[i].score, c.scores[i]) << "pair " << i;
        }
    }
}

TEST(RatioPairSearch, SummaryIsWrittenEvenWithoutPairs) {
    struct Case {
        std::vector<double> values;
        const char* summary;
    };
    // With no candidates the share is printed as 0.000, where a plain 0 / 0 would give a nan. In
    // the last case 119 and 100 are the one pair evaluated, and being exact it is also the one
    // perfect hit.
    const Case cases[] = {
        {{},
         "eee 0 evaluations in total (of ~0 possible (0,3) => 0.000). best score is 0.000000. 0 "
         "perfect hits.\n"},
        {{5}, "eee 0 evaluations in total (of ~0 possible (1,3) => 0.000)."},
        {{119, 100, 3},
         "eee 1 evaluations in total (of ~1 possible (3,3) => 1.000). best score is 1.000000. 1 "
         "perfect hits.\n"},
    };
    for (const Case& c : cases) {
        const Candidates cand(c.values);
        RatioPairSearch search;
        search.z = 1.19;
        std::vector<ScoreTuple> out;
        test_support::LogCapture log;
        search.findPairs(cand.list, cand.values, out);
        const std::string text = log.take();
        EXPECT_TRUE(contains(text, c.summary)) << text;
    }
}

// ---- sums -----------------------------------------------------------------------------

TEST(SumCheck, ScoresTheFirstValueAgainstTheSumOfTheOthers) {
    struct Case {
        std::vector<double> values;  // in tuple order, descending
        // Expected twice over: as the return value and as the score left in the tuple.
        float scoreAfter;
    };
    // Each value is rounded to cents before the sum is taken. The two 5.004 count as 5.00 each and
    // give 10.00; adding first would give 10.008, which rounds to 10.01. A difference of 0.10, as
    // in 10.00 against 9.90, brings the score down to 0.6. The number of values is free: one,
    // three and five are tried.
    const Case cases[] = {
        {{0.004}, 0.0f},  // 0.00 in cents: below the minimum
        {{0.004, 0.002, 0.002}, 0.0f},
        {{10.006, 5.004, 5.004}, 1.0f},  // 10.01 against 10.00: within the tolerance
        {{10.00, 4.90, 5.00}, 0.6f},     // 10.00 against 9.90
        {{110.00, 100.00, 10.00}, 1.0f},
        {{172.5, 100, 50, 19, 3.5}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values[0]);
        const Candidates cand(c.values);
        ScoreTuple t;
        // All values are positive, so the list is as long as values and the positions 0 to size -
        // 1 name every candidate.
        for (uint64_t p = 0; p < c.values.size(); ++p) t.positions.push_back(p);
        // Starting from 1.0 makes it visible that the check overwrites the score, as three of the
        // cases end lower.
        t.score = 1.0f;
        SumCheck check;
        EXPECT_FLOAT_EQ(static_cast<float>(check.scoreSum(t, cand.list, cand.values)),
                        c.scoreAfter);
        EXPECT_FLOAT_EQ(t.score, c.scoreAfter);
    }
    // A position outside the candidates scores nothing.
    const Candidates cand({10, 5});
    // Only positions 0 and 1 exist. The first position being valid does not save the tuple.
    ScoreTuple bad = tuple({0, 7}, 1.0f);
    EXPECT_EQ(SumCheck().scoreSum(bad, cand.list, cand.values), 0.0);
}

TEST(BnmsRule, FindsTheConsistentTripleOnly) {
    struct Case {
        std::vector<double> values;
        std::vector<double> ratios;
        Positions found;
    };
    // A triple needs the total to be the second value times the ratio and also the sum of the
    // second and third. In the last case 4711 and 2019 take positions 0 and 1, and 119 = 100 x
    // 1.19 = 100 + 19 is found behind them. With 200, 100, 100 the total pairs with either 100,
    // but nothing follows the one at position 2, so the triple comes out once.
    const Case cases[] = {
        {{110.00, 100.00, 10.00}, {1.1}, {{0, 1, 2}}},
        {{110.02, 100.00, 10.00}, {1.1}, {}},   // 100 outside 110.02 / 1.1 +- 0.01
        {{100.5, 100.00, 0.50}, {1.005}, {}},   // parses, never searched
        {{250.00, 100.00, 150.00}, {2.5}, {}},  // the third value would exceed the second
        {{200.00, 100.00, 100.00}, {2.0}, {{0, 1, 2}}},
        {{}, {1.1}, {}},
        {{110.00}, {1.1}, {}},
        {{110.00, 100.00}, {1.1}, {}},
        // Look-alikes around the triple.
        {{119.00, 4711, 100.00, 2019, 19.00, 7.5, 12.5}, {1.19}, {{2, 3, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratios[0]);
        const Candidates cand(c.values);
        const std::vector<ScoreTuple> out =
            evaluateRule(ZNDVR_FastNumEval::kTypeBnms, {0, 1, 2}, c.ratios, cand);
        EXPECT_EQ(positionsOf(out), c.found);
        for (const ScoreTuple& t : out) EXPECT_FLOAT_EQ(t.score, 1.0f);
    }
}

// The best pair ends at the last candidate, where no third value can
// follow; the pairs after it still give their triples.
TEST(SumCheck, APairEndingAtTheLastCandidateDoesNotStopTheOthers) {
    const Candidates cand({110.00, 100.00, 10.00, 1.00});
    // The pair ending at position 3 stands first, so a search that gave up there would never reach
    // the pair 0, 1 and its triple 110 = 100 + 10.
    const std::vector<ScoreTuple> pairs{tuple({0, 3}, 1.0f), tuple({0, 1}, 0.9f)};
    std::vector<ScoreTuple> out;
    SumCheck().findTriples(pairs, cand.list, cand.values, out);
    EXPECT_EQ(positionsOf(out), (Positions{{0, 1, 2}}));
}

TEST(SumCheck, PairsNamingNoCandidateAreSkipped) {
    const Candidates cand({110.00, 100.00, 10.00});
    // One pair points past the three candidates and one has a single position. Both stand before
    // the good pair, which must still give its triple.
    const std::vector<ScoreTuple> pairs{tuple({0, 9}, 1.0f), tuple({0}, 1.0f), tuple({0, 1}, 1.0f)};
    std::vector<ScoreTuple> out;
    SumCheck().findTriples(pairs, cand.list, cand.values, out);
    EXPECT_EQ(positionsOf(out), (Positions{{0, 1, 2}}));
    // The triple found above is still in out, so the empty result also shows that this search
    // replaces its output.
    SumCheck().findQuintuples(pairs, 2, cand.list, cand.values, out);
    EXPECT_TRUE(out.empty());

    // A list naming an offset outside the values is refused whole.
    const std::vector<uint64_t> badList{0, 5};
    RatioPairSearch ratio;
    ratio.z = 1.1;
    test_support::LogCapture log;
    ratio.findPairs(badList, cand.values, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(contains(log.take(), "Candidate offset 5 outside the 3 values"));
}

// ---- five fields ----------------------------------------------------------------------

TEST(Bnms5Rule, EachConstantPairContributesItsTuplesOnce) {
    // Total 172.50 = Net 100 + Vat 19 + Net2 50 + Vat2 3.50; Vat = Net x 0.19,
    // Vat2 = Net2 x 0.07.
    const Candidates cand({172.50, 100.00, 50.00, 19.00, 3.50, 4711});
    // Positions: 4711 0, 172.5 1, 100 2, 50 3, 19 4, 3.5 5.
    struct Case {
        std::vector<double> constants;
        Positions found;
    };
    // Tuples read Total, Net, Vat, Net2, Vat2. The first constant of a pair belongs to Net and the
    // second to Net2, so swapping them swaps the halves of the tuple. A pair given twice gives its
    // tuple twice, as nothing removes duplicates across pairs. In the last case 50 = 100 x 0.5
    // does hold, but 100 + 19 + 100 + 50 = 269 is no candidate.
    const Case cases[] = {
        {{0.19, 0.07}, {{1, 2, 4, 3, 5}}},
        {{0.19, 0.07, 0.07, 0.19}, {{1, 2, 4, 3, 5}, {1, 3, 5, 2, 4}}},
        {{0.19, 0.07, 0.19, 0.07}, {{1, 2, 4, 3, 5}, {1, 2, 4, 3, 5}}},
        {{0.005, 0.07}, {}},  // parses, never searched
        {{0.19}, {}},
        {{0.19, 0.5}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.constants.size());
        const std::vector<ScoreTuple> out =
            evaluateRule(ZNDVR_FastNumEval::kTypeBnms5, {0, 1, 2, 3, 4}, c.constants, cand);
        EXPECT_EQ(positionsOf(out), c.found);
        for (const ScoreTuple& t : out) EXPECT_FLOAT_EQ(t.score, 1.0f);
    }
}

TEST(Bnms5Rule, FewCandidatesGiveNothing) {
    for (const std::vector<double>& values :
         {std::vector<double>{}, std::vector<double>{5}, std::vector<double>{2, 1}}) {
        const Candidates cand(values);
        EXPECT_TRUE(
            evaluateRule(ZNDVR_FastNumEval::kTypeBnms5, {0, 1, 2, 3, 4}, {0.5, 0.5}, cand).empty())
            << values.size();
    }
}

// Net, Vat, Net2 and Vat2 are four different words. With equal ratios one
// Net/Vat line would otherwise stand for both halves of the sum; with two
// ratios, two pairs would share a Net. On a page of two equal lines every
// tuple holds both lines; the lines may take either half, and either 19.00
// may go with either 100.00.
TEST(Bnms5Rule, EachOfTheFourAmountsIsAWordOfItsOwn) {
    struct Case {
        const char* what;
        std::vector<std::string> words;
        std::vector<double> constants;
        Positions found;
        std::vector<std::vector<int32_t>> raised;  // per field row, the words it raises
    };
    const Case cases[] = {
        {"one line for both halves", {"Goods", "100.00", "VAT", "19.00", "Balance", "238.00"},
         {0.19, 0.19}, {}, {{}, {}, {}, {}, {}}},
        {"two ratios sharing the Net", {"Goods", "100.00", "VAT", "19.00", "7.00", "Sum", "226.00"},
         {0.19, 0.07}, {}, {{}, {}, {}, {}, {}}},
        {"two lines",
         {"Goods", "100.00", "VAT", "19.00", "Goods", "100.00", "VAT", "19.00", "Balance", "238.00"},
         {0.19, 0.19},
         // Positions: 238 0, the 100.00s 1 and 2, the 19.00s 3 and 4.
         {{0, 1, 3, 2, 4}, {0, 1, 4, 2, 3}, {0, 2, 3, 1, 4}, {0, 2, 4, 1, 3}},
         {{9}, {1, 5}, {3, 7}, {1, 5}, {3, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        numrules_fixture::ViewFixture page(c.words);
        WordScoreMatrix matrix;
        ZNDVR_FastNumEval rule;
        rule.setRule(ZNDVR_FastNumEval::kTypeBnms5, {0, 1, 2, 3, 4}, c.constants);
        rule.AssignScoreSlots(&matrix);
        ASSERT_EQ(matrix.prepareForDocument(page.view()), 0);
        EXPECT_EQ(rule.ExtractTargets(page.view()), 0);
        EXPECT_EQ(positionsOf(rule.results()), c.found);
        for (const ScoreTuple& t : rule.results()) EXPECT_FLOAT_EQ(t.score, 1.0f);
        ASSERT_EQ(rule.slots().size(), 5u);
        for (size_t k = 0; k < 5; ++k) {
            std::vector<int32_t> raised;
            const float* row = matrix.rowScores(rule.slots()[k]);
            for (int32_t w = 0; w < page.wordCount(); ++w)
                if (row[w] > 0.0f) raised.push_back(w);
            EXPECT_EQ(raised, c.raised[k]) << "field " << k;
        }
    }
}

// ---- the hostile page -----------------------------------------------------------------

// The bar holds for optimised builds; instrumented ones (sanitizers, no
// optimisation) run these loops about ten times slower.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr double kHostileSeconds = 10.0;
#else
constexpr double kHostileSeconds = 1.0;
#endif

// While recording, keeps the messages whose format holds `needle` and drops
// the rest unformatted (a hostile page makes millions of lines); otherwise
// it writes as the default logger does.
class FilterLogger : public QkZandavor::Logger {
public:
    // Each call makes a new logger and hands it to setPointer. The test uses the reference only
    // within the case that installed it.
    static FilterLogger& install() {
        auto* logger = new FilterLogger();
        setPointer(logger);
        return *logger;
    }
    // Stores the pointer and not a copy, so the needle must outlive the recording; a string
    // literal does. Lines kept by an earlier recording are dropped.
    void record(const char* needle) {
        m_needle = needle;
        m_kept.clear();
    }
    // The kept text stays, so it can be read after recording has ended.
    void stop() { m_needle = nullptr; }
    const std::string& kept() const { return m_kept; }

    // The needle is looked for in the format string, not in the finished line. It therefore has to
    // be part of the fixed text; a number filled in by an argument would not be found.
    void WriteMessage(const char* format, ...) override {
        // Returning here, before va_start, leaves no argument list open.
        if (!m_logMessages) return;
        va_list args;
        va_start(args, format);
        if (m_needle == nullptr) {
            std::vfprintf(stderr, format, args);
        } else if (std::strstr(format, m_needle) != nullptr) {
            // A longer message is cut to 511 characters by vsnprintf, which still ends it with a
            // zero byte.
            char line[512];
            std::vsnprintf(line, sizeof line, format, args);
            m_kept += line;
        }
        va_end(args);
    }

private:
    // Null means not recording, and messages then go to stderr.
    const char* m_needle = nullptr;
    std::string m_kept;
};

// 3,000 amounts of 2.00 and 3,000 of 1.00: every 2.00 pairs with every 1.00
// at ratio 2 (or 0.5). The searches stop at their step bound, say so, and
// keep what they found.
TEST(HostilePage, ThousandsOfEqualAmountsFinishQuicklyAndLogTheStop) {
    // Words 0 to 2999 read 2.00 and words 3000 to 5999 read 1.00. That makes 3,000 x 3,000 =
    // 9,000,000 pairs in the ratio, far beyond the 1,048,576 steps at which a search stops.
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) words.push_back("2.00");
    for (int i = 0; i < 3000; ++i) words.push_back("1.00");
    numrules_fixture::ViewFixture page(words);

    struct Case {
        int32_t type;
        std::vector<int32_t> fields;
        std::vector<double> constants;
        // Null where the search is expected to run to its end.
        const char* stop;
    };
    const Case cases[] = {
        {ZNDVR_FastNumEval::kTypeBnms, {0, 1, 2}, {2.0}, "SumCheck::findTriples"},
        {ZNDVR_FastNumEval::kTypeBnms5, {0, 1, 2, 3, 4}, {0.5, 0.5}, "SumCheck::findQuintuples"},
        {ZNDVR_FastNumEval::kTypeRange, {0}, {0.5, 3.0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        WordScoreMatrix matrix;
        ZNDVR_FastNumEval rule;
        rule.setRule(c.type, c.fields, c.constants);
        // This adds the rule's rows to the matrix, so it comes before prepareForDocument, after
        // which the rows are read by word index.
        rule.AssignScoreSlots(&matrix);
        ASSERT_EQ(matrix.prepareForDocument(page.view()), 0);

        // Timed as extraction runs, without logging.
        QkZandavor::Logger::GetInstance(false, false, false);
        // The steady clock never jumps back, so a change of the system time cannot falsify the
        // measurement.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rule.ExtractTargets(page.view()), 0);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("hostile page, rule type %d: %.3f s, %zu tuples kept\n",
                    static_cast<int>(c.type), seconds, rule.results().size());
        EXPECT_LT(seconds, kHostileSeconds);

        // Again with messages on: the stop is logged.
        FilterLogger& logger = FilterLogger::install();
        // Recording needs this switch as well, since WriteMessage returns at once while messages
        // are off.
        logger.SetLogMessages(true);
        logger.record("Search stopped");
        EXPECT_EQ(rule.ExtractTargets(page.view()), 0);
        logger.stop();
        logger.SetLogMessages(false);
        if (c.stop != nullptr) {
            EXPECT_TRUE(contains(logger.kept(), "Search stopped after 1048576 steps"))
                << logger.kept();
        } else {
            EXPECT_TRUE(logger.kept().empty()) << logger.kept();
        }
        if (c.type == ZNDVR_FastNumEval::kTypeBnms) {
            // The triples found are real ones: 2.00 = 1.00 + 1.00.
            ASSERT_FALSE(rule.results().empty());
            // Equal values keep page order, so the first total tried is word 0 and its first
            // partner is word 3000. Word 3000 stays at zero in the Total row, because no two
            // amounts on the page add up to 1.00.
            EXPECT_FLOAT_EQ(matrix.rowScores(rule.slots()[0])[0], 1.0f);
            EXPECT_FLOAT_EQ(matrix.rowScores(rule.slots()[1])[3000], 1.0f);
            EXPECT_EQ(matrix.rowScores(rule.slots()[0])[3000], 0.0f);
        }
        if (c.type == ZNDVR_FastNumEval::kTypeRange) {
            // All 6,000 amounts lie between 0.5 and 3.0. The rule has run twice by now, so the
            // count also shows that each run starts its results anew.
            EXPECT_EQ(rule.results().size(), 6000u);
        }
    }
}

}  // namespace
