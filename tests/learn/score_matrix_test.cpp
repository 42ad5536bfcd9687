#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "learn/zndvr_word_score_matrix.h"
#include "store/zndvr_infomine_view.h"
#include "test_support.h"

namespace {

// A view of a document with `words` words, all the matrix reads.
struct DocView {
    TabDocs doc{};
    InfoMineView view;
    explicit DocView(int32_t words) {
        doc.words = words;
        view.document = &doc;
    }
};

void fill(WordScoreMatrix& m, int32_t row, const std::vector<float>& scores) {
    float* s = m.rowScores(row);
    ASSERT_NE(s, nullptr);
    for (size_t j = 0; j < scores.size(); ++j) s[j] = scores[j];
}

TEST(WordScoreMatrix, RowsScoresAndPreparation) {
    WordScoreMatrix m;
    DocView doc(3);
    // Without rows nothing is prepared and the word count stays.
    EXPECT_EQ(m.prepareForDocument(&doc.view), 0);
    EXPECT_EQ(m.words(), 0);
    EXPECT_FALSE(m.ready());

    EXPECT_EQ(m.addRow(WordScoreMatrix::kKindFormat, 0), 0);
    EXPECT_EQ(m.addRow(WordScoreMatrix::kKindDvn, 0), 1);
    EXPECT_EQ(m.addRow(WordScoreMatrix::kKindRule, 1), 2);
    EXPECT_EQ(m.addRow(WordScoreMatrix::kKindRule, 1), 3);
    EXPECT_EQ(m.row(0)->weight, 1.0f);
    EXPECT_EQ(m.rowScores(0), nullptr) << "scores before the first document";

    ASSERT_EQ(m.prepareForDocument(&doc.view), 0);
    EXPECT_TRUE(m.ready());
    EXPECT_EQ(m.words(), 3);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(m.rowScores(r)[j], 0.0f);
    // Rows are disjoint slices: writing one leaves the others.
    fill(m, 1, {0.5f, 0.6f, 0.7f});
    EXPECT_EQ(m.rowScores(0)[2], 0.0f);
    EXPECT_EQ(m.rowScores(2)[0], 0.0f);
    EXPECT_EQ(m.rowScores(-1), nullptr);
    EXPECT_EQ(m.rowScores(4), nullptr);

    // The first row of a field wins.
    std::map<int32_t, int32_t> rules{{9, 9}};
    EXPECT_EQ(m.rowsOfKind(WordScoreMatrix::kKindRule, rules), 1);
    EXPECT_EQ(rules, (std::map<int32_t, int32_t>{{1, 2}}));

    // The next document starts from zero.
    DocView next(2);
    ASSERT_EQ(m.prepareForDocument(&next.view), 0);
    EXPECT_EQ(m.words(), 2);
    EXPECT_EQ(m.rowScores(1)[0], 0.0f);

    m.reset();
    EXPECT_FALSE(m.ready());
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.words(), 2);
    EXPECT_EQ(m.rowScores(0), nullptr);

    // A view without a document prepares nothing.
    m.addRow(WordScoreMatrix::kKindDvn, 0);
    InfoMineView empty;
    EXPECT_EQ(m.prepareForDocument(&empty), -1);
    EXPECT_EQ(m.prepareForDocument(nullptr), -1);
    EXPECT_FALSE(m.ready());
    m.clear();
    EXPECT_EQ(m.rowCount(), 0);
}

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
    ZNDVR_FieldScoreMixer mixer;
    explicit Mix(int32_t words) : doc(words) {
        m.addRow(WordScoreMatrix::kKindDvn, 0);
        m.addRow(WordScoreMatrix::kKindFormat, 0);
        m.addRow(WordScoreMatrix::kKindRule, 1);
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
    EXPECT_TRUE(test_support::contains(lines, "Field score index 0 -> 0 weight 1.0!\n"));
    EXPECT_TRUE(test_support::contains(lines, "Field score index 1 -> 1 weight 0.5!\n"));
    // The format row was normalised (0.4 is its maximum) before mixing:
    // 2/3 x 1.0 + 1/3 x 1.0.
    EXPECT_FLOAT_EQ(mix.m.row(0)->weight, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(mix.m.row(1)->weight, 1.0f / 3.0f);
    ASSERT_EQ(mix.mixer.candidates().size(), 1u);
    EXPECT_NEAR(mix.mixer.candidates()[0].score, 1.0f, 1e-6);
}

// The Part's figures need rows whose maxima are 1 so normalisation keeps
// them: DVN 1.0 and format 0.4 beside a format 1.0 elsewhere.
TEST(FieldScoreMixer, ArithmeticAndGeometricFigures) {
    for (bool geometric : {false, true}) {
        Mix mix(2);
        fill(mix.m, 0, {1.0f, 1.0f});
        fill(mix.m, 1, {0.4f, 1.0f});
        mix.mixer.setGeometric(geometric);
        EXPECT_EQ(mix.mixer.combine(), 1) << geometric;
        ASSERT_EQ(mix.mixer.candidates().size(), 2u);
        EXPECT_EQ(mix.mixer.candidates()[1].id, 0);
        const double expected = geometric ? std::pow(1.0 * std::sqrt(0.4), 1.0 / 1.5) : 0.8;
        EXPECT_NEAR(mix.mixer.candidates()[1].score, expected, 1e-6) << geometric;
        if (geometric) {
            EXPECT_NEAR(mix.mixer.candidates()[1].score, 0.737, 5e-4);
            // The geometric mean leaves the weights undivided.
            EXPECT_FLOAT_EQ(mix.m.row(1)->weight, 0.5f);
        }
    }
}

TEST(FieldScoreMixer, ZeroInAnyRowKillsGeometricScore) {
    Mix mix(2);
    fill(mix.m, 0, {1.0f, 0.0f});
    fill(mix.m, 1, {0.0f, 1.0f});
    mix.mixer.setGeometric(true);
    EXPECT_EQ(mix.mixer.combine(), -1);
    EXPECT_TRUE(mix.mixer.candidates().empty());
}

TEST(FieldScoreMixer, TiesThresholdAndOrder) {
    Mix mix(5);
    // A rule row mixes unchanged: words 1 and 3 tie for the best, word 4
    // holds 0.01 (kept only above it), word 2 just above.
    ZNDVR_FieldScoreMixer rules;
    rules.connect(&mix.m, 1);
    fill(mix.m, 2, {0.0f, 1.0f, 0.0101f, 1.0f, 0.01f});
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
            ASSERT_EQ(c[i].score, expected[i].score) << words << " at " << i;
        }
    }
}

TEST(FieldScoreMixer, AllZeroGivesNoCandidate) {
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
    EXPECT_EQ(mix.m.rowScores(2)[0], 0.5f) << "a rule row keeps its scores";
    EXPECT_EQ(mix.m.row(2)->weight, 1.0f);
    ASSERT_EQ(rules.candidates().size(), 2u);
    EXPECT_FLOAT_EQ(rules.candidates()[0].score, 0.5f);
}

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

}  // namespace
