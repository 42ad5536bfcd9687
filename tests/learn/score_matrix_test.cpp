#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <math.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "learn/zndvr_word_score_matrix.h"
#include "store/zndvr_infomine_view.h"
#include "test_support.h"

namespace {

// A view of a document with `words` words, all the matrix reads.
struct DocView {
    // The view points into this same object, so a DocView has to stay where it was built: the view
    // of a copy would still point at the original's doc.
    TabDocs doc{};
    InfoMineView view;
    explicit DocView(int32_t words) {
        doc.words = words;
        view.document = &doc;
    }
};

// Writes the scores from the start of the row without checking the matrix's word count, so there
// may be at most words() of them. When the row has no storage, ASSERT_NE leaves only this helper:
// the failure is recorded, but the calling test runs on.
void fill(WordScoreMatrix& m, int32_t row, const std::vector<float>& scores) {
    float* s = m.rowScores(row);
    ASSERT_NE(s, nullptr);
    for (size_t j = 0; j < scores.size(); ++j) s[j] = scores[j];
}

// Takes one matrix through its stages: no rows, rows without a document, prepared, prepared for a
// shorter document, reset, and a row with no document. Each block relies on the state the one
// before it left.
TEST(WordScoreMatrix, RowsScoresAndPreparation) {
    WordScoreMatrix m;
    DocView doc(3);
    // Without rows nothing is prepared and the word count stays.
    EXPECT_EQ(m.prepareForDocument(&doc.view), 0);
    EXPECT_EQ(m.words(), 0);
    // The 0 returned above is therefore no proof of readiness; ready() has to be asked separately.
    EXPECT_FALSE(m.ready());

    // Indices count up from 0 across all kinds. The two rule rows of field 1, at 2 and 3, are the
    // duplicate that rowsOfKind() meets further down.
    EXPECT_EQ(m.addRow(WordScoreMatrix::kKindFormat, 0), 0);
    EXPECT_EQ(m.addRow(WordScoreMatrix::kKindDvn, 0), 1);
    EXPECT_EQ(m.addRow(WordScoreMatrix::kKindRule, 1), 2);
    EXPECT_EQ(m.addRow(WordScoreMatrix::kKindRule, 1), 3);
    // A new format row weighs 1.0 like the others; the 0.5 for that kind appears only once a mixer
    // works on the matrix.
    EXPECT_EQ(m.row(0)->weight, 1.0f);
    EXPECT_EQ(m.rowScores(0), nullptr) << "scores before the first document";

    ASSERT_EQ(m.prepareForDocument(&doc.view), 0);
    EXPECT_TRUE(m.ready());
    EXPECT_EQ(m.words(), 3);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(m.rowScores(r)[j], 0.0f);
    // Rows are disjoint slices: writing one leaves the others.
    fill(m, 1, {0.5f, 0.6f, 0.7f});
    // The end of row 0 and the start of row 2 lie next to row 1, so a wrong row offset would show
    // up here first.
    EXPECT_EQ(m.rowScores(0)[2], 0.0f);
    EXPECT_EQ(m.rowScores(2)[0], 0.0f);
    EXPECT_EQ(m.rowScores(-1), nullptr);
    EXPECT_EQ(m.rowScores(4), nullptr);

    // The first row of a field wins.
    std::map<int32_t, int32_t> rules{{9, 9}};
    // The leftover entry {9, 9} shows that the map is emptied first. Rows 2 and 3 both belong to
    // field 1, so the result is the single pair field 1 to row 2, and the count is 1 field, not 2
    // rows.
    EXPECT_EQ(m.rowsOfKind(WordScoreMatrix::kKindRule, rules), 1);
    EXPECT_EQ(rules, (std::map<int32_t, int32_t>{{1, 2}}));

    // The next document starts from zero.
    DocView next(2);
    ASSERT_EQ(m.prepareForDocument(&next.view), 0);
    EXPECT_EQ(m.words(), 2);
    // Under the previous document row 1 held 0.5 for this word.
    EXPECT_EQ(m.rowScores(1)[0], 0.0f);

    // reset() drops the rows and the readiness but keeps the last document's word count, so
    // words() alone does not tell whether there are scores.
    m.reset();
    EXPECT_FALSE(m.ready());
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.words(), 2);
    EXPECT_EQ(m.rowScores(0), nullptr);

    // A view without a document prepares nothing.
    m.addRow(WordScoreMatrix::kKindDvn, 0);
    InfoMineView empty;
    // A row exists again, so the -1 comes from the missing document. With no rows at all, the call
    // at the top of the test returned 0.
    EXPECT_EQ(m.prepareForDocument(&empty), -1);
    EXPECT_EQ(m.prepareForDocument(nullptr), -1);
    EXPECT_FALSE(m.ready());
    m.clear();
    EXPECT_EQ(m.rowCount(), 0);
}

// The row's maximum is the divisor: 0.8 / 0.8 = 1.0 and 0.4 / 0.8 = 0.5, while 0.05 is not above
// 0.1 and stays as it is.
TEST(WordScoreMatrix, NormalizeRowDividesOnlyScoresAboveOneTenth) {
    WordScoreMatrix m;
    m.addRow(WordScoreMatrix::kKindDvn, 0);
    m.addRow(WordScoreMatrix::kKindDvn, 1);
    DocView doc(3);
    ASSERT_EQ(m.prepareForDocument(&doc.view), 0);
    fill(m, 0, {0.8f, 0.05f, 0.4f});
    m.normalizeRow(0);
    EXPECT_FLOAT_EQ(m.rowScores(0)[0], 1.0f);
    EXPECT_FLOAT_EQ(m.rowScores(0)[1], 0.05f);
    EXPECT_FLOAT_EQ(m.rowScores(0)[2], 0.5f);
    // All at or below 0.1: unchanged.
    fill(m, 1, {0.1f, 0.05f, 0.0f});
    // The comparison is strict: 0.1f does not pass it, so even this row's largest score is not
    // raised to 1.0.
    m.normalizeRow(1);
    EXPECT_FLOAT_EQ(m.rowScores(1)[0], 0.1f);
    EXPECT_FLOAT_EQ(m.rowScores(1)[1], 0.05f);
    m.normalizeRow(7);  // no such row: nothing happens
}

// A matrix with one DVN row and one format row for field 0, and a rule row
// for field 1.
struct Mix {
    WordScoreMatrix m;
    DocView doc;
    // Connected to field 0 only. Tests that need the rule row connect a second mixer to field 1 of
    // the same matrix.
    ZNDVR_FieldScoreMixer mixer;
    explicit Mix(int32_t words) : doc(words) {
        // The calls fix the row numbers the tests use: DVN 0, format 1, rule 2. They come before
        // connect() because the mixer keeps the row indices it finds.
        m.addRow(WordScoreMatrix::kKindDvn, 0);
        m.addRow(WordScoreMatrix::kKindFormat, 0);
        m.addRow(WordScoreMatrix::kKindRule, 1);
        // EXPECT, not ASSERT: the ASSERT macros return from the function, which gtest does not
        // allow in a constructor.
        EXPECT_EQ(m.prepareForDocument(&doc.view), 0);
        EXPECT_EQ(mixer.connect(&m, 0), 0);
    }
};

TEST(FieldScoreMixer, ArithmeticMeanWithStoredWeights) {
    Mix mix(2);
    EXPECT_EQ(mix.mixer.rows(), (std::vector<int32_t>{0, 1}));
    fill(mix.m, 0, {1.0f, 0.0f});
    fill(mix.m, 1, {0.4f, 0.0f});
    test_support::LogCapture log(true);
    EXPECT_EQ(mix.mixer.combine(), 0);
    const std::string lines = log.take();
    // The log shows the weights before they are divided by their sum 1.5; afterwards the rows hold
    // 1.0 / 1.5 and 0.5 / 1.5.
    EXPECT_TRUE(test_support::contains(lines, "Field score index 0 -> 0 weight 1.0!\n"));
    EXPECT_TRUE(test_support::contains(lines, "Field score index 1 -> 1 weight 0.5!\n"));
    // The format row was normalised (0.4 is its maximum) before mixing:
    // 2/3 x 1.0 + 1/3 x 1.0.
    EXPECT_FLOAT_EQ(mix.m.row(0)->weight, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(mix.m.row(1)->weight, 1.0f / 3.0f);
    // Word 1 is zero in both rows and so is no candidate.
    ASSERT_EQ(mix.mixer.candidates().size(), 1u);
    EXPECT_NEAR(mix.mixer.candidates()[0].score, 1.0f, 1e-6);
}

// The Part's figures need rows whose maxima are 1 so normalisation keeps
// them: DVN 1.0 and format 0.4 beside a format 1.0 elsewhere.
TEST(FieldScoreMixer, ArithmeticAndGeometricFigures) {
    for (bool geometric : {false, true}) {
        Mix mix(2);
        // Word 1 holds 1.0 in both rows, which makes it the best word and both maxima 1.0. Word 0
        // comes second, so its score is read from candidates()[1].
        fill(mix.m, 0, {1.0f, 1.0f});
        fill(mix.m, 1, {0.4f, 1.0f});
        mix.mixer.setGeometric(geometric);
        EXPECT_EQ(mix.mixer.combine(), 1) << geometric;
        ASSERT_EQ(mix.mixer.candidates().size(), 2u);
        EXPECT_EQ(mix.mixer.candidates()[1].id, 0);
        // Arithmetic: (1.0 x 1.0 + 0.5 x 0.4) / 1.5 = 0.8. Geometric: 1.0 x 0.4^0.5 = 0.632, and
        // 0.632^(1 / 1.5) = 0.737.
        const double expected = geometric ? std::pow(1.0 * std::sqrt(0.4), 1.0 / 1.5) : 0.8;
        EXPECT_NEAR(mix.mixer.candidates()[1].score, expected, 1e-6) << geometric;
        if (geometric) {
            EXPECT_NEAR(mix.mixer.candidates()[1].score, 0.737, 5e-4);
            // The geometric mean leaves the weights undivided.
            EXPECT_FLOAT_EQ(mix.m.row(1)->weight, 0.5f);
        }
    }
}

// Each word is zero in one of the two rows, so both products are 0, and a best word needs a score
// above 0. The arithmetic mean would have kept them with 2/3 and 1/3.
TEST(FieldScoreMixer, ZeroInAnyRowKillsGeometricScore) {
    Mix mix(2);
    fill(mix.m, 0, {1.0f, 0.0f});
    fill(mix.m, 1, {0.0f, 1.0f});
    mix.mixer.setGeometric(true);
    EXPECT_EQ(mix.mixer.combine(), -1);
    EXPECT_TRUE(mix.mixer.candidates().empty());
}

// A mixer over rows of field 0 of the given kinds and scores, combined.
struct RowsMix {
    WordScoreMatrix m;
    DocView doc;
    ZNDVR_FieldScoreMixer mixer;
    int32_t best = -1;
    RowsMix(const std::vector<int32_t>& kinds, const std::vector<std::vector<float>>& rows,
            bool geometric, int32_t words)
        : doc(words) {
        for (int32_t kind : kinds) m.addRow(kind, 0);
        EXPECT_EQ(m.prepareForDocument(&doc.view), 0);
        for (size_t r = 0; r < rows.size(); ++r) fill(m, static_cast<int32_t>(r), rows[r]);
        mixer.connect(&m, 0);
        mixer.setGeometric(geometric);
        best = mixer.combine();
    }
    double score(int32_t word) const {
        for (const ZNDVR_ScoredId& s : mixer.candidates())
            if (s.id == word) return s.score;
        return 0.0;
    }
};

// A numeric rule that finds nothing on the document (its row all 0), or
// finds only a word that the field's other scorers rule out, must not zero
// the field's geometric mean; where it agrees with them it counts, and in
// the arithmetic mean it always counts.
TEST(FieldScoreMixer, RuleRowThatCannotAgreeStaysOutOfTheGeometricMean) {
    constexpr int32_t kDvn = WordScoreMatrix::kKindDvn, kFormat = WordScoreMatrix::kKindFormat,
                      kRule = WordScoreMatrix::kKindRule;
    struct Case {
        const char* what;
        bool geometric;
        std::vector<float> rule;
        double word0;  // combined score of word 0 (DVN 1.0, format 0.4)
    };
    const double twoRows = std::pow(1.0 * std::sqrt(0.4), 1.0 / 1.5);
    const Case cases[] = {
        {"geometric, rule silent", true, {0.0f, 0.0f, 0.0f}, twoRows},
        {"geometric, rule finds only a word the DVN rules out", true, {0.0f, 0.0f, 0.5f}, twoRows},
        {"geometric, rule agrees elsewhere", true, {0.0f, 0.5f, 0.0f}, 0.0},
        {"geometric, rule agrees here", true, {0.5f, 0.0f, 0.0f},
         std::pow(std::sqrt(0.4) * 0.5, 1.0 / 2.5)},
        {"arithmetic, rule silent", false, {0.0f, 0.0f, 0.0f}, 0.4 * 1.0 + 0.2 * 0.4},
    };
    for (const Case& c : cases) {
        const RowsMix mix({kDvn, kFormat, kRule}, {{1.0f, 1.0f, 0.0f}, {0.4f, 1.0f, 0.3f}, c.rule},
                          c.geometric, 3);
        EXPECT_NEAR(mix.score(0), c.word0, 1e-6) << c.what;
    }

    // Of two rule rows that agree with the other scorers on different
    // words, the first counts: the second would leave no word.
    const RowsMix two({kDvn, kRule, kRule}, {{1.0f, 0.5f}, {0.0f, 0.8f}, {0.9f, 0.0f}}, true, 2);
    EXPECT_EQ(two.best, 1);
    ASSERT_EQ(two.mixer.candidates().size(), 1u);
    EXPECT_NEAR(two.score(1), std::sqrt(0.5 * 0.8), 1e-6);

    // Nothing but rule rows that find nothing: nothing is found.
    const RowsMix silent({kRule}, {{0.0f, 0.0f, 0.0f}}, true, 3);
    EXPECT_EQ(silent.best, -1);
    EXPECT_TRUE(silent.mixer.candidates().empty());
}

TEST(FieldScoreMixer, TiesThresholdAndOrder) {
    Mix mix(5);
    // A rule row mixes unchanged: words 1 and 3 tie for the best, word 4
    // holds 0.01 (kept only above it), word 2 just above.
    ZNDVR_FieldScoreMixer rules;
    rules.connect(&mix.m, 1);
    // 0.01f widened to double is slightly less than 0.01, so word 4 fails the strict comparison
    // while 0.0101 passes.
    fill(mix.m, 2, {0.0f, 1.0f, 0.0101f, 1.0f, 0.01f});
    // Of the tied words 1 and 3 the earlier is returned: a later word has to beat the best score,
    // not just equal it.
    EXPECT_EQ(rules.combine(), 1);
    const auto& c = rules.candidates();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].id, 1);
    EXPECT_EQ(c[1].id, 3);
    EXPECT_EQ(c[2].id, 2);
}

// Long candidate lists are ranked by another path than short ones: both
// must give ScoredIdLess order, ties by the smaller word.
TEST(FieldScoreMixer, ManyCandidatesKeepTheRankingOrder) {
    for (int32_t words : {40, 3000}) {
        Mix mix(words);
        ZNDVR_FieldScoreMixer rules;
        rules.connect(&mix.m, 1);
        std::vector<ZNDVR_ScoredId> expected;
        std::vector<float> scores(static_cast<size_t>(words));
        uint32_t seed = 11;
        for (int32_t j = 0; j < words; ++j) {
            // A fixed seed and unsigned wraparound make the scores repeatable. They take at most
            // 40 values, 0/37 to 39/37, and only 0 is below the cut since 1/37 is about 0.027.
            // With 3000 words, some 75 share each value and are ordered by word alone.
            seed = seed * 1103515245u + 12345u;
            // Few distinct values, so many ties; some words below the cut.
            const float v = static_cast<float>((seed >> 16) % 40) / 37.0f;
            scores[static_cast<size_t>(j)] = v;
            if (static_cast<double>(v) > 0.01) expected.push_back({j, v});
        }
        fill(mix.m, 2, scores);
        std::sort(expected.begin(), expected.end(), ScoredIdLess{});
        EXPECT_EQ(rules.combine(), expected.front().id) << words;
        const auto& c = rules.candidates();
        ASSERT_EQ(c.size(), expected.size()) << words;
        for (size_t i = 0; i < c.size(); ++i) {
            ASSERT_EQ(c[i].id, expected[i].id) << words << " at " << i;
            // Exact equality can be asked for because a lone rule row of weight 1 passes its
            // scores through unchanged.
            ASSERT_EQ(c[i].score, expected[i].score) << words << " at " << i;
        }
    }
}

TEST(FieldScoreMixer, AllZeroGivesNoCandidate) {
    // No fill() is needed, as preparation already zeroed the rows.
    Mix mix(3);
    EXPECT_EQ(mix.mixer.combine(), -1);
    EXPECT_TRUE(mix.mixer.candidates().empty());
}

TEST(FieldScoreMixer, RuleRowIsNotNormalisedAndWeighsOne) {
    Mix mix(2);
    ZNDVR_FieldScoreMixer rules;
    rules.connect(&mix.m, 1);
    fill(mix.m, 2, {0.5f, 0.2f});
    EXPECT_EQ(rules.combine(), 0);
    // Normalising would have turned 0.5 into 1.0 and 0.2 into 0.4.
    EXPECT_EQ(mix.m.rowScores(2)[0], 0.5f) << "a rule row keeps its scores";
    EXPECT_EQ(mix.m.row(2)->weight, 1.0f);
    ASSERT_EQ(rules.candidates().size(), 2u);
    EXPECT_FLOAT_EQ(rules.candidates()[0].score, 0.5f);
}

// No row belongs to field 7. The arithmetic sum is then 0 for each word and nothing qualifies. The
// geometric product keeps its starting value 1, all words tie, and the first one, 0, is returned.
TEST(FieldScoreMixer, WithoutRows) {
    for (bool geometric : {false, true}) {
        Mix mix(3);
        ZNDVR_FieldScoreMixer none;
        none.connect(&mix.m, 7);
        none.setGeometric(geometric);
        if (!geometric) {
            EXPECT_EQ(none.combine(), -1);
            EXPECT_TRUE(none.candidates().empty());
        } else {
            // Every word scores pow(1, inf) = 1.
            EXPECT_EQ(none.combine(), 0);
            ASSERT_EQ(none.candidates().size(), 3u);
            for (const ZNDVR_ScoredId& c : none.candidates()) EXPECT_EQ(c.score, 1.0f);
        }
    }
}

// The mixer holds row indices, so the matrix can change underneath it. combine() must check that
// they still exist and must drop the candidates of its previous call even when it refuses to mix.
TEST(FieldScoreMixer, StaleOrUnpreparedMatrixGivesNothing) {
    Mix mix(2);
    fill(mix.m, 0, {1.0f, 0.5f});
    ASSERT_EQ(mix.mixer.combine(), 0);
    ASSERT_FALSE(mix.mixer.candidates().empty());

    // After reset the kept indices name no rows; the old candidates go.
    mix.m.reset();
    {
        test_support::LogCapture log;
        EXPECT_EQ(mix.mixer.combine(), -1);
        EXPECT_TRUE(test_support::contains(log.take(), "Score matrix not prepared.\n"));
    }
    EXPECT_TRUE(mix.mixer.candidates().empty());

    // Rows again but only one of the two old indices: still refused.
    mix.m.addRow(WordScoreMatrix::kKindDvn, 0);
    ASSERT_EQ(mix.m.prepareForDocument(&mix.doc.view), 0);
    {
        test_support::LogCapture log;
        EXPECT_EQ(mix.mixer.combine(), -1);
        EXPECT_TRUE(test_support::contains(log.take(), "Score row 1 is gone.\n"));
    }
    EXPECT_EQ(mix.m.rowScores(0)[0], 0.0f) << "no row was touched";

    ZNDVR_FieldScoreMixer unconnected;
    EXPECT_EQ(unconnected.combine(), -1);
}

// The mixer against a plain word-by-word rendering of its formula, on
// random matrices: any row count and kind, word counts around the vector
// width, zeros, scores at and below the normalisation cut, negatives and
// ties. Every candidate, its score bit for bit, the order, the result, the
// rows' scores and weights must be the same; a second combine (rows then
// already normalised) too.
struct ReferenceMix {
    // Stays -1 when no word scores above 0.
    int32_t best = -1;
    std::vector<ZNDVR_ScoredId> candidates;
    std::vector<std::vector<float>> rows;  // scores after the combine
    std::vector<float> weights;
};

ReferenceMix referenceCombine(std::vector<std::vector<float>> rows, const std::vector<int32_t>& kinds,
                              bool geometric, size_t words) {
    ReferenceMix out;
    double weightSum = 0.0;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (kinds[r] != WordScoreMatrix::kKindRule) {
            double m = 0.0;
            for (float v : rows[r]) m = std::max(m, static_cast<double>(v));
            for (float& v : rows[r])
                if (v > 0.1f) v = static_cast<float>(static_cast<double>(v) / m);
        }
        out.weights.push_back(kinds[r] == WordScoreMatrix::kKindFormat ? 0.5f : 1.0f);
        weightSum += out.weights.back();
    }
    if (!geometric)
        for (float& w : out.weights) w = static_cast<float>(w / weightSum);
    // Geometric: the rows other than rule rows, then each rule row that
    // scores above 0 a word every row taken so far scores above 0.
    std::vector<bool> takesPart(rows.size(), true);
    if (geometric && !rows.empty()) {
        std::vector<bool> alive(words, true);
        for (size_t r = 0; r < rows.size(); ++r) {
            takesPart[r] = kinds[r] != WordScoreMatrix::kKindRule;
            if (takesPart[r])
                for (size_t j = 0; j < words; ++j) alive[j] = alive[j] && rows[r][j] > 0.0f;
        }
        for (size_t r = 0; r < rows.size(); ++r) {
            if (kinds[r] != WordScoreMatrix::kKindRule) continue;
            for (size_t j = 0; j < words; ++j)
                if (alive[j] && rows[r][j] > 0.0f) takesPart[r] = true;
            if (takesPart[r])
                for (size_t j = 0; j < words; ++j) alive[j] = alive[j] && rows[r][j] > 0.0f;
        }
        weightSum = 0.0;
        bool any = false;
        for (size_t r = 0; r < rows.size(); ++r) {
            if (!takesPart[r]) continue;
            any = true;
            weightSum += out.weights[r];
        }
        if (!any) {  // only rule rows, none finding anything: nothing found
            out.rows = std::move(rows);
            return out;
        }
    }
    double bestScore = 0.0;
    for (size_t j = 0; j < words; ++j) {
        double c = geometric ? 1.0 : 0.0;
        for (size_t r = 0; r < rows.size(); ++r) {
            if (!takesPart[r]) continue;
            if (geometric)
                c *= static_cast<double>(powf(rows[r][j], out.weights[r]));
            else
                c += static_cast<double>(rows[r][j] * out.weights[r]);
        }
        if (geometric) c = std::pow(c, 1.0 / weightSum);
        if (c > bestScore) {
            bestScore = c;
            out.best = static_cast<int32_t>(j);
        }
        if (c > 0.01) out.candidates.push_back({static_cast<int32_t>(j), static_cast<float>(c)});
    }
    std::sort(out.candidates.begin(), out.candidates.end(), ScoredIdLess{});
    out.rows = std::move(rows);
    return out;
}

TEST(FieldScoreMixer, MatchesThePlainFormulaOnRandomMatrices) {
    const float kTies[] = {0.0f, 0.05f, 0.1f, 0.25f, 0.5f, 1.0f, 0.75f};
    uint32_t seed = 2024;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    int cases = 0;
    for (size_t words : {0u, 1u, 3u, 4u, 7u, 9u, 64u, 301u, 1000u, 2003u}) {
        for (int trial = 0; trial < 12; ++trial) {
            const size_t rowCount = next(5);  // 0 .. 4 rows
            const uint32_t density = 1 + next(60);  // one word in `density` scores
            WordScoreMatrix m;
            std::vector<int32_t> kinds;
            for (size_t r = 0; r < rowCount; ++r) {
                const int32_t kinds3[] = {WordScoreMatrix::kKindDvn, WordScoreMatrix::kKindFormat,
                                          WordScoreMatrix::kKindRule};
                kinds.push_back(kinds3[next(3)]);
                m.addRow(kinds.back(), 0);
            }
            m.addRow(WordScoreMatrix::kKindDvn, 1);  // another field's row, left alone
            DocView doc(static_cast<int32_t>(words));
            ASSERT_EQ(m.prepareForDocument(&doc.view), 0);
            std::vector<std::vector<float>> rows(rowCount, std::vector<float>(words));
            for (size_t r = 0; r < rowCount; ++r) {
                for (size_t j = 0; j < words; ++j) {
                    float v = 0.0f;
                    if (next(density) == 0) {
                        const uint32_t pick = next(10);
                        if (pick < 4)
                            v = kTies[next(7)];
                        else if (pick < 5)
                            v = -static_cast<float>(next(100)) / 400.0f;
                        else
                            v = static_cast<float>(next(1u << 20)) / static_cast<float>(1u << 19);
                    }
                    rows[r][j] = v;
                }
                fill(m, static_cast<int32_t>(r), rows[r]);
            }
            fill(m, static_cast<int32_t>(rowCount), std::vector<float>(words, 0.7f));
            for (bool geometric : {false, true}) {
                ZNDVR_FieldScoreMixer mixer;
                mixer.connect(&m, 0);
                mixer.setGeometric(geometric);
                for (int round = 0; round < 2; ++round) {
                    // Each round starts from the scores the matrix holds now.
                    std::vector<std::vector<float>> now(rowCount);
                    for (size_t r = 0; r < rowCount; ++r)
                        now[r].assign(m.rowScores(static_cast<int32_t>(r)),
                                      m.rowScores(static_cast<int32_t>(r)) + words);
                    const ReferenceMix want = referenceCombine(now, kinds, geometric, words);
                    const std::string where = "words " + std::to_string(words) + " rows " +
                                              std::to_string(rowCount) + " trial " + std::to_string(trial) +
                                              (geometric ? " geometric" : " arithmetic") + " round " +
                                              std::to_string(round);
                    // Some rounds keep only the best few: the first of the whole ranking.
                    const int32_t limits[] = {-1, 0, 1, 5, 300};
                    const int32_t limit = limits[(trial + 2 * round + (geometric ? 1 : 0)) % 5];
                    ASSERT_EQ(mixer.combine(limit), want.best) << where;
                    const auto& got = mixer.candidates();
                    const size_t kept = limit < 0 ? want.candidates.size()
                                                  : std::min(want.candidates.size(), static_cast<size_t>(limit));
                    ASSERT_EQ(got.size(), kept) << where << " limit " << limit;
                    for (size_t i = 0; i < got.size(); ++i) {
                        ASSERT_EQ(got[i].id, want.candidates[i].id) << where << " at " << i;
                        ASSERT_EQ(std::memcmp(&got[i].score, &want.candidates[i].score, sizeof(float)), 0)
                            << where << " at " << i;
                    }
                    for (size_t r = 0; r < rowCount; ++r) {
                        const float* have = m.rowScores(static_cast<int32_t>(r));
                        for (size_t j = 0; j < words; ++j)
                            ASSERT_EQ(std::memcmp(have + j, &want.rows[r][j], sizeof(float)), 0)
                                << where << " row " << r << " word " << j;
                        ASSERT_EQ(m.row(static_cast<int32_t>(r))->weight, want.weights[r]) << where;
                    }
                    ++cases;
                }
            }
            if (words > 0) {
                EXPECT_EQ(m.rowScores(static_cast<int32_t>(rowCount))[words - 1], 0.7f) << "another field's row";
            }
        }
    }
    std::printf("mixer against the plain formula: %d combines identical\n", cases);
}

}  // namespace
