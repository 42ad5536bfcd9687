// The numeric rule on a page: the number scan of word texts, the order of
// the candidates, the score rows a rule gets in the word score matrix and
// the cells its tuples raise.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "extract/numrules_view_fixture.h"
#include "extract/zndvr_numrules.h"
#include "learn/zndvr_word_score_matrix.h"
#include "test_support.h"

namespace {

using numrules_fixture::ViewFixture;
using test_support::contains;

// ---- the number scan ------------------------------------------------------------------

TEST(NumRuleScan, WordTextsReadAsTheirValues) {
    struct Case {
        std::string text;
        bool candidate;
        double value;  // when a candidate
    };
    // A single mark is read as the decimal mark, so 1,234 is 1.234 and not a thousand. Letters,
    // signs and other characters are passed over and the digits on both sides join up, as in
    // 20190042. Only a value above zero makes a candidate. 0.111... would itself fit a double, but
    // the scan works with the digits as one number and a divisor, and 400 digits are too many for
    // that.
    const std::vector<Case> cases = {
        {"1.234,56", true, 1234.56},
        {"1,234", true, 1.234},
        {"3^50", true, 3.50},
        {"12/31/2019", true, 12312019.0},  // no mark: the digits in order
        {"INV-2019-0042", true, 20190042.0},
        {"-17", true, 17.0},
        {"EUR12", true, 12.0},
        {"12,50EUR", true, 12.5},
        {"1.000.000,00", true, 1000000.0},  // only the last mark counts
        {"007", true, 7.0},
        {"0x5", true, 5.0},
        {"\xA3"
         "12",
         true, 12.0},  // bytes above 0x7F are skipped
        {"0.00", false, 0.0},
        {"0", false, 0.0},
        {"x0", false, 0.0},
        {"00", false, 0.0},
        {"", false, 0.0},
        {"Total", false, 0.0},
        {std::string(400, '9'), false, 0.0},  // does not fit a double
        {"0." + std::string(400, '1'), false, 0.0},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters to keep the texts of 400 digits out of the failure message.
        SCOPED_TRACE(c.text.substr(0, 40));
        const WordNumberScan s = ZNDVR_ScanWordNumber(c.text.c_str());
        EXPECT_EQ(s.candidate(), c.candidate);
        if (c.candidate) {
            // The tolerance grows with the value, since the candidates range from about 1 to 20
            // million. It cannot be zero, as candidates are positive.
            EXPECT_NEAR(s.value, c.value, 1e-9 * c.value);
        }
    }
}

// What the scan takes up is logged; a word of zeros with a mark is taken
// up and logged as invalid, other non-numbers pass without a line.
TEST(NumRuleScan, TakenWordsAreLoggedAndZerosAreInvalid) {
    // The numbers at the start of the expected lines are the word indexes, 0 to 3, in this order.
    ViewFixture page({"x0", "0.00", "0", "42,50"});
    ZNDVR_FastNumEval rule;
    rule.setRule(ZNDVR_FastNumEval::kTypeRange, {0}, {0.0, 100.0});
    test_support::LogCapture log(true);
    EXPECT_EQ(rule.ExtractTargets(page.view()), 0);
    const std::string out = log.take();
    EXPECT_TRUE(contains(out, "Checking word 0...4!\n")) << out;
    EXPECT_TRUE(contains(out, "1: <0.00>...invalid (0.000000)!\n")) << out;
    // The line shows how the value comes about: the digits 4250 divided by 100 give 42.5.
    EXPECT_TRUE(contains(out, "3: <42,50>...ret 0 => 4 1 4250 42.500000 100.000000\n")) << out;
    EXPECT_FALSE(contains(out, "<x0>..."));
    EXPECT_FALSE(contains(out, "2: <0>..."));
    ASSERT_EQ(rule.results().size(), 1u);  // 42.50 alone lies in (0, 100)
}

// ---- slots in the matrix --------------------------------------------------------------

TEST(NumRuleSlots, SumRulesShareAFieldRowRangeRulesAppendTheirOwn) {
    WordScoreMatrix matrix;
    // The row has the same field number as the rules' first field but another kind, so a lookup by
    // field alone would wrongly take row 0.
    matrix.addRow(WordScoreMatrix::kKindDvn, 0);  // another scorer's row is never taken
    ZNDVR_FastNumEval bnms5, bnms, range, twice;
    bnms5.setRule(ZNDVR_FastNumEval::kTypeBnms5, {0, 1, 2, 3, 4}, {0.19, 0.07});
    bnms.setRule(ZNDVR_FastNumEval::kTypeBnms, {0, 1, 5}, {1.19});
    range.setRule(ZNDVR_FastNumEval::kTypeRange, {0}, {0.0, 100.0});
    // Field 6 is named twice within one rule, which must not give it two rows.
    twice.setRule(ZNDVR_FastNumEval::kTypeBnms, {6, 7, 6}, {1.5});

    test_support::LogCapture log;
    // The order of these calls fixes the row numbers checked below, because new rows go to the end
    // of the matrix.
    EXPECT_EQ(bnms5.AssignScoreSlots(&matrix), 0);
    EXPECT_EQ(bnms.AssignScoreSlots(&matrix), 0);
    EXPECT_EQ(range.AssignScoreSlots(&matrix), 0);
    EXPECT_EQ(twice.AssignScoreSlots(&matrix), 0);
    const std::string out = log.take();

    // Row 0 is the other scorer's. Fields 0 to 4 take rows 1 to 5, field 5 takes row 6, the range
    // rule row 7, and fields 6 and 7 rows 8 and 9, which makes ten rows.
    EXPECT_EQ(bnms5.slots(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(bnms.slots(), (std::vector<int32_t>{1, 2, 6}));   // Total and Net reused
    EXPECT_EQ(range.slots(), (std::vector<int32_t>{7}));        // its own row
    EXPECT_EQ(twice.slots(), (std::vector<int32_t>{8, 9, 8}));  // one row per field
    EXPECT_EQ(matrix.rowCount(), 10);
    // Starts at 1 to pass over the row that belongs to the other scorer.
    for (int32_t r = 1; r < matrix.rowCount(); ++r) {
        EXPECT_EQ(matrix.row(r)->kind, WordScoreMatrix::kKindRule);
        EXPECT_FLOAT_EQ(matrix.row(r)->weight, 1.0f);
    }
    // Field 0 now has two rows, 1 and 7: the sum rules share the first and the range rule has the
    // second to itself.
    EXPECT_EQ(matrix.row(7)->field, 0);
    EXPECT_EQ(bnms5.dimension(), 5u);
    EXPECT_EQ(range.dimension(), 1u);
    EXPECT_TRUE(contains(out, "Field 0 has score matrix slot 1.\n"));
    EXPECT_TRUE(contains(out, "Field 0 has score matrix slot 7.\n"));
    EXPECT_TRUE(contains(out, "FastNumEval dimension is 5.\n"));
}

// Every extraction initialisation empties the matrix and assigns again:
// the rows are made anew, they do not pile up.
TEST(NumRuleSlots, AssigningAgainAfterAResetGivesTheSameRows) {
    WordScoreMatrix matrix;
    std::vector<ZNDVR_FastNumEval> rules(2);
    rules[0].setRule(ZNDVR_FastNumEval::kTypeBnms, {0, 1, 2}, {1.19});
    rules[1].setRule(ZNDVR_FastNumEval::kTypeRange, {0}, {0.0, 100.0});
    for (ZNDVR_FastNumEval& r : rules) r.AssignScoreSlots(&matrix);
    const int32_t rows = matrix.rowCount();
    // A copy, since the next assignment writes the rule's slots anew.
    const std::vector<int32_t> slots0 = rules[0].slots();
    for (int round = 0; round < 2; ++round) {
        // Without the reset the range rule would append a further row in each round, as it never
        // reuses one.
        matrix.reset();
        for (ZNDVR_FastNumEval& r : rules) r.AssignScoreSlots(&matrix);
        EXPECT_EQ(matrix.rowCount(), rows);
        EXPECT_EQ(rules[0].slots(), slots0);
    }
}

// ---- raising cells --------------------------------------------------------------------

struct RuleOnPage {
    // Members are destroyed in reverse order, so the rule goes before the matrix it points to.
    ViewFixture page;
    WordScoreMatrix matrix;
    // Holds the address of the matrix member above. A copy of the whole object would still raise
    // cells in the original's matrix.
    ZNDVR_FastNumEval rule;

    // The order matters: setRule names the fields, AssignScoreSlots makes a row for each, and
    // prepareForDocument then readies the rows for the words of all the pages.
    RuleOnPage(const std::vector<std::vector<std::string>>& pages, int32_t type,
               const std::vector<int32_t>& fields, const std::vector<double>& constants)
        : page(pages) {
        rule.setRule(type, fields, constants);
        rule.AssignScoreSlots(&matrix);
        // ASSERT_EQ cannot be used in a constructor, because on failure it returns from the
        // function.
        EXPECT_EQ(matrix.prepareForDocument(page.view()), 0);
    }
    // k is the field's place within the rule, not its field number, and word counts through the
    // whole document, not from the start of a page.
    float cell(uint64_t k, int32_t word) const { return matrix.rowScores(rule.slots()[k])[word]; }
};

TEST(NumRuleRaise, ASumRaisesTheCellsOfItsWordsInItsFieldsRows) {
    // Total 119.00 = Net 100.00 + Vat 19.00 and Total = Net x 1.19, among
    // look-alikes.
    RuleOnPage r({{"Invoice", "4711", "100,00", "19,00", "7.50", "119,00", "2019"}},
                 ZNDVR_FastNumEval::kTypeBnms, {0, 1, 2}, {1.19});
    EXPECT_EQ(r.rule.ExtractTargets(r.page.view()), 0);
    // The look-alikes 4711, 2019 and 7.50 are candidates too, but no other triple fits both the
    // ratio and the sum.
    ASSERT_EQ(r.rule.results().size(), 1u);
    EXPECT_FLOAT_EQ(r.rule.results()[0].score, 1.0f);
    EXPECT_FLOAT_EQ(r.cell(0, 5), 1.0f);  // Total row: 119,00
    EXPECT_FLOAT_EQ(r.cell(1, 2), 1.0f);  // Net row: 100,00
    EXPECT_FLOAT_EQ(r.cell(2, 3), 1.0f);  // Vat row: 19,00
    // Each word may be raised only in the row of its own field. The total 119,00, for instance,
    // must stay at zero in the Net and Vat rows.
    for (int32_t w = 0; w < r.page.wordCount(); ++w) {
        if (w != 5) {
            EXPECT_EQ(r.cell(0, w), 0.0f) << "Total row, word " << w;
        }
        if (w != 2) {
            EXPECT_EQ(r.cell(1, w), 0.0f) << "Net row, word " << w;
        }
        if (w != 3) {
            EXPECT_EQ(r.cell(2, w), 0.0f) << "Vat row, word " << w;
        }
    }
}

// Equal values: the one nearer the start of the page comes first.
TEST(NumRuleRaise, EqualValuesKeepPageOrder) {
    RuleOnPage r({{"5.00", "7", "5.00", "300"}}, ZNDVR_FastNumEval::kTypeRange, {0}, {0.0, 100.0});
    test_support::LogCapture log;
    r.rule.ExtractTargets(r.page.view());
    const std::string out = log.take();
    // One unbroken text, so the order of the lines is checked as well. The number in brackets is
    // the word index: 7 comes first as the largest value inside the range, then the two 5.00 as
    // words 0 and 2. 300 lies outside and gets no line.
    EXPECT_TRUE(contains(out,
                         "+ZZZ    0: 1.000000 <7> (   1)\n"
                         "+ZZZ    1: 1.000000 <5.00> (   0)\n"
                         "+ZZZ    2: 1.000000 <5.00> (   2)\n"))
        << out;
}

TEST(NumRuleRaise, OnlyTuplesAboveAQuarterRaiseAndCellsNeverFall) {
    ViewFixture page({"10", "20", "30"});
    WordScoreMatrix matrix;
    ZNDVR_FastNumEval rule;
    rule.setRule(ZNDVR_FastNumEval::kTypeRange, {0}, {0.0, 100.0});
    rule.AssignScoreSlots(&matrix);
    ASSERT_EQ(matrix.prepareForDocument(page.view()), 0);
    float* row = matrix.rowScores(rule.slots()[0]);
    // Stands for a score that is already in the row when the rule runs.
    row[1] = 0.9f;

    // Candidate list of the page: 30 (offset 2), 20 (offset 1), 10 (offset 0).
    const std::vector<uint64_t> list{2, 1, 0};
    struct Step {
        // An index into the list, so position 2 leads to offset 0 and raises word 0.
        uint64_t position;
        float score;
        int32_t word;
        float cellAfter;
        bool kept;
    };
    // The steps build on each other because the row is not cleared between them: word 1 goes from
    // 0.9 to 0.9 to 0.95.
    const Step steps[] = {
        {2, 0.25f, 0, 0.0f, false},  // exactly a quarter: nothing
        {2, 0.26f, 0, 0.26f, true},
        {1, 0.6f, 1, 0.9f, true},  // a lower score leaves the higher cell
        {1, 0.95f, 1, 0.95f, true},
        {0, 0.0f, 2, 0.0f, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.score);
        ScoreTuple t;
        t.positions = {s.position};
        t.score = s.score;
        rule.raiseScores({t}, list, *page.view(), 0);
        EXPECT_FLOAT_EQ(row[s.word], s.cellAfter);
        // At most one, so each call replaces the results of the one before. A tuple above a
        // quarter is kept even when the cell already holds more, as in the step with 0.6.
        EXPECT_EQ(rule.results().size(), s.kept ? 1u : 0u);
    }
}

TEST(NumRuleRaise, TupleLinesTellTheirKindAndQuality) {
    ViewFixture page({"5", "4", "3", "2", "1"});
    WordScoreMatrix matrix;
    ZNDVR_FastNumEval rule;
    rule.setRule(ZNDVR_FastNumEval::kTypeBnms5, {0, 1, 2, 3, 4}, {0.5, 0.5});
    rule.AssignScoreSlots(&matrix);
    ASSERT_EQ(matrix.prepareForDocument(page.view()), 0);
    const std::vector<uint64_t> list{0, 1, 2, 3, 4};
    struct Case {
        std::vector<uint64_t> positions;
        float score;
        const char* line;
    };
    // The letters follow the number of positions in the tuple, not the type of the rule: five give
    // RRR, three rrr and one ZZZ. For five positions 0.96 earns the plus and 0.95 does not, while
    // a single position has its plus at 0.5 already.
    const Case cases[] = {
        {{0, 1, 2, 3, 4}, 0.96f, "+RRR    0: 0.960000 <5> (   0) <4> (   1)"},
        {{0, 1, 2, 3, 4}, 0.95f, "-RRR    0: 0.950000"},
        {{0, 1, 2}, 0.96f, "+rrr    0: 0.960000"},
        {{0, 1, 2}, 0.5f, "-rrr    0: 0.500000"},
        {{0}, 0.5f, "+ZZZ    0: 0.500000 <5> (   0)\n"},
    };
    for (const Case& c : cases) {
        ScoreTuple t;
        for (const uint64_t p : c.positions) t.positions.push_back(p);
        t.score = c.score;
        test_support::LogCapture log;
        rule.raiseScores({t}, list, *page.view(), 0);
        const std::string out = log.take();
        EXPECT_TRUE(contains(out, c.line)) << out;
    }
}

// Two rules that share a row leave the higher of their scores, whichever runs first.
TEST(NumRuleRaise, RulesSharingARowKeepTheHigherScore) {
    // Both orders are needed: with the high score first a plain overwrite would leave 0.4, and
    // with the low score first a rule that wrote only into empty cells would leave it there.
    for (const bool highFirst : {true, false}) {
        ViewFixture page({"110", "100", "10"});
        WordScoreMatrix matrix;
        std::vector<ZNDVR_FastNumEval> rules(2);
        rules[0].setRule(ZNDVR_FastNumEval::kTypeBnms, {0, 1, 2}, {1.1});
        rules[1].setRule(ZNDVR_FastNumEval::kTypeBnms5, {0, 1, 2, 3, 4}, {0.5, 0.5});
        for (ZNDVR_FastNumEval& r : rules) r.AssignScoreSlots(&matrix);
        // The test means something only if both rules write to the same row for field 0.
        ASSERT_EQ(rules[0].slots()[0], rules[1].slots()[0]);
        ASSERT_EQ(matrix.prepareForDocument(page.view()), 0);
        const std::vector<uint64_t> list{0, 1, 2};
        ScoreTuple high, low;
        high.positions = {0, 1, 2};
        high.score = 0.9f;
        // Only three candidates exist, so positions 1 and 2 are named twice to fill the five
        // fields. raiseScores takes the tuple as it is and does not check the sum.
        low.positions = {0, 1, 2, 1, 2};
        // Above a quarter, so this tuple does raise the cell to 0.4 when it comes first.
        low.score = 0.4f;
        if (highFirst) {
            rules[0].raiseScores({high}, list, *page.view(), 0);
            rules[1].raiseScores({low}, list, *page.view(), 0);
        } else {
            rules[1].raiseScores({low}, list, *page.view(), 0);
            rules[0].raiseScores({high}, list, *page.view(), 0);
        }
        EXPECT_FLOAT_EQ(matrix.rowScores(rules[0].slots()[0])[0], 0.9f) << highFirst;
    }
}

// On the second page of a document the tuples name that page's words.
TEST(NumRuleRaise, APageRangeRaisesOnlyItsOwnWords) {
    RuleOnPage r({{"119.00", "100.00", "19.00"}, {"Total", "238.00", "200.00", "38.00"}},
                 ZNDVR_FastNumEval::kTypeBnms, {0, 1, 2}, {1.19});
    // Pages count from zero, so this is the second one, which holds words 3 to 6.
    r.page.setPage(1);
    r.rule.ExtractTargets(r.page.view());
    // The first page has a valid triple of its own, 119 = 100 + 19, so its cells would show at
    // once if the search went beyond the chosen page.
    for (int32_t w = 0; w < 3; ++w) {
        for (uint64_t k = 0; k < 3; ++k) EXPECT_EQ(r.cell(k, w), 0.0f) << "page 1 word " << w;
    }
    // Word 3 is the text Total, so 238.00 = 200.00 + 38.00 sits in words 4, 5 and 6.
    EXPECT_FLOAT_EQ(r.cell(0, 4), 1.0f);
    EXPECT_FLOAT_EQ(r.cell(1, 5), 1.0f);
    EXPECT_FLOAT_EQ(r.cell(2, 6), 1.0f);
}

TEST(NumRuleRaise, RangesAndRowsOutsideTheDocumentRaiseNothing) {
    RuleOnPage r({{"50", "60"}}, ZNDVR_FastNumEval::kTypeRange, {0}, {0.0, 100.0});
    // A missing view is an error with its own return code, whereas the empty ranges below return
    // 0.
    EXPECT_EQ(r.rule.ExtractTargets(nullptr), -2);

    // A range past the document's words is cut to them.
    struct Range {
        int32_t first, end;
        uint64_t found;
    };
    // The end is exclusive. -5 to 1000 is cut to words 0 and 1, and 1 to 1000 leaves word 1 alone.
    // A reversed range, or one wholly outside the document, is simply empty.
    const Range ranges[] = {{-5, 1000, 2}, {1, 1000, 1}, {2, 1, 0}, {1000, 2000, 0}, {-9, -1, 0}};
    for (const Range& range : ranges) {
        r.page.setRange(range.first, range.end);
        EXPECT_EQ(r.rule.ExtractTargets(r.page.view()), 0);
        EXPECT_EQ(r.rule.results().size(), range.found) << range.first << ".." << range.end;
    }
    // The last ranges found nothing, yet the cells raised by the earlier ones remain: a run never
    // lowers or clears them.
    EXPECT_FLOAT_EQ(r.cell(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(r.cell(0, 1), 1.0f);

    // Rows gone (the matrix was emptied): the rule still runs, writes nothing.
    r.matrix.reset();
    // Brings back the whole page after the last range, which was empty.
    r.page.setPage(0);
    EXPECT_EQ(r.rule.ExtractTargets(r.page.view()), 0);
    EXPECT_EQ(r.rule.results().size(), 2u);

    // Without a matrix at all.
    ZNDVR_FastNumEval lone;
    lone.setRule(ZNDVR_FastNumEval::kTypeRange, {0}, {0.0, 100.0});
    lone.AssignScoreSlots(nullptr);
    // -1 marks a field that has no row. The search runs all the same, and its results are kept.
    EXPECT_EQ(lone.slots(), (std::vector<int32_t>{-1}));
    EXPECT_EQ(lone.ExtractTargets(r.page.view()), 0);
    EXPECT_EQ(lone.results().size(), 2u);
}

// A matrix prepared for a smaller document is never written past its words.
TEST(NumRuleRaise, AMatrixOfFewerWordsIsNotOverrun) {
    ViewFixture small({"1"});
    ViewFixture page({"1", "2", "50", "60"});
    WordScoreMatrix matrix;
    ZNDVR_FastNumEval rule;
    rule.setRule(ZNDVR_FastNumEval::kTypeRange, {0}, {10.0, 100.0});
    rule.AssignScoreSlots(&matrix);
    // Gives the row a single cell, while the matches 50 and 60 are words 2 and 3 of the larger
    // page.
    ASSERT_EQ(matrix.prepareForDocument(small.view()), 0);
    EXPECT_EQ(rule.ExtractTargets(page.view()), 0);
    // Both tuples stay in the results although neither has a cell to raise.
    EXPECT_EQ(rule.results().size(), 2u);
    EXPECT_EQ(matrix.rowScores(rule.slots()[0])[0], 0.0f);
}

TEST(NumRuleRaise, ARuleWithoutAKnownTypeFindsNothing) {
    // The words and the constant would satisfy a sum rule, 110 = 100 x 1.1 = 100 + 10, so the
    // empty result is due to the type alone.
    RuleOnPage r({{"110", "100", "10"}}, ZNDVR_FastNumEval::kTypeNone, {0, 1, 2}, {1.1});
    EXPECT_EQ(r.rule.ExtractTargets(r.page.view()), 0);
    EXPECT_TRUE(r.rule.results().empty());
    // Before setRule a rule already reports a dimension of three, and it has no matrix until
    // AssignScoreSlots gives it one.
    ZNDVR_FastNumEval fresh;
    EXPECT_EQ(fresh.kind(), 5);
    EXPECT_EQ(fresh.dimension(), 3u);
    EXPECT_EQ(fresh.type(), 0);
    EXPECT_EQ(fresh.matrix(), nullptr);
}

}  // namespace
