/*
 * Checks how ZNDVR_WordMerger joins neighbouring words in place. A test lays out words with
 * makeDoc as text boxes on pages and lines, runs merge() on the arrays and compares the texts that
 * remain, the page and line counters or the confidence bits. The gap allowed between two words
 * depends on s, the sum of their average character widths: below s / 6 for plain text, below s / 2
 * where digits or number separators meet. The boxes are placed around these two limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "store/merge_test_doc.h"
#include "store/zndvr_infomine_extras.h"
#include "store/zndvr_infomine_mtb.h"

namespace {

using merge_test::at;
using merge_test::Doc;
using merge_test::makeDoc;

// The merger works directly on the arrays of d, so the caller finds the merged counts, words and
// texts there. A non-zero result fails the test but, with EXPECT, still lets it go on to its own
// comparisons.
void merge(Doc& d) {
    ZNDVR_WordMerger merger;
    EXPECT_EQ(0, merger.mergeWords(d.entry, d.pages.data(), d.lines.data(), d.words.data(), d.text.data()));
}

// ---- joining ---------------------------------------------------------------------

TEST(WordMerge, SplitAmountBecomesOneWordWithUnionBox) {
    // The three pieces have 10 px a character, so s is 20 and the digit limit 10; the gaps of 4
    // and 2 px pass.
    Doc d = makeDoc(1, {
        {0, 0, 10, 100, 20, 120, "1"},
        {0, 0, 24, 98, 54, 118, "234"},
        {0, 0, 56, 101, 86, 122, ",56"},
        at(1, 10, "EUR"),
    });
    merge(d);
    ASSERT_EQ(2, d.entry.words);
    EXPECT_EQ((std::vector<std::string>{"1 234 ,56", "EUR"}), d.texts());
    // The box takes the extreme of each side: left 10 from the first piece, top 98 from the
    // second, right 86 and bottom 122 from the third.
    const TabWord& w = d.words[0];
    EXPECT_EQ(10, w.left);
    EXPECT_EQ(98, w.top);
    EXPECT_EQ(86, w.right);
    EXPECT_EQ(122, w.bottom);
    EXPECT_EQ(0, w.line);
    EXPECT_EQ(2, d.pages[0].words);
    EXPECT_EQ(0, d.pages[0].firstWord);
    EXPECT_EQ(0, d.lines[0].firstWord);
    EXPECT_EQ(1, d.lines[0].words);
    EXPECT_EQ(1, d.lines[1].firstWord);
    EXPECT_EQ(1, d.lines[1].words);
}

struct PairCase {
    const char* left;
    const char* right;
    int gap;
    bool joined;
};

// gtest picks this operator up to print a failing parameter; otherwise it would show the raw bytes
// of the struct.
std::ostream& operator<<(std::ostream& os, const PairCase& c) {
    return os << '"' << c.left << "\" + \"" << c.right << "\" gap " << c.gap;
}

class WordMergePair : public ::testing::TestWithParam<PairCase> {};

// Two-character words 20 px wide: character widths 10 + 10, so s / 6 = 3
// and s / 2 = 10.
TEST_P(WordMergePair, JoinsByGapAndCharacterPair) {
    const PairCase& c = GetParam();
    // The left box ends at 30, so c.gap is the exact distance: gap 3 puts the right box at 33. Its
    // width of 10 px a character keeps s at 20 for any text.
    const int rightLeft = 30 + c.gap;
    Doc d = makeDoc(1, {
        {0, 0, 10, 100, 30, 120, c.left},
        {0, 0, rightLeft, 100, rightLeft + 10 * static_cast<int>(std::string(c.right).size()), 120, c.right},
    });
    merge(d);
    if (c.joined) {
        // The joined text keeps a space between the pieces, so "12" and "34" give "12 34".
        EXPECT_EQ((std::vector<std::string>{std::string(c.left) + " " + c.right}), d.texts());
    } else {
        EXPECT_EQ((std::vector<std::string>{c.left, c.right}), d.texts());
    }
}

// Both limits are exclusive: 20 / 6 is 3 in integers, so letters join at gap 2 and not at 3,
// digits at 9 and not at 10. The colon pairs have gap 0, which leaves the time rule alone to keep
// them apart.
INSTANTIATE_TEST_SUITE_P(Cases, WordMergePair, ::testing::Values(
    PairCase{"AB", "CD", 2, true},     // letters: only a gap below s / 6
    PairCase{"AB", "CD", 3, false},
    PairCase{"AB", "CD", 5, false},    // between s / 6 and s / 2
    PairCase{"12", "34", 5, true},     // digits: a gap below s / 2 will do
    PairCase{"12", "34", 9, true},
    PairCase{"12", "34", 10, false},
    PairCase{"12", "/3", 8, true},     // separators next to digits
    PairCase{"12", ".5", 8, true},
    PairCase{"1-", "34", 8, true},
    PairCase{"12", ":3", 0, false},    // times never join
    PairCase{"1:", "30", 0, false},
    PairCase{"AB", "12", 2, true},     // no digit context: the narrow rule
    PairCase{"AB", "12", 4, false}));

TEST(WordMerge, TimeIsNeverJoinedHoweverClose) {
    // The second box starts 5 px before the first one ends, so the gap is -5, below both limits.
    Doc d = makeDoc(1, {
        {0, 0, 10, 100, 30, 120, "12"},
        {0, 0, 25, 100, 55, 120, ":30"},  // overlapping boxes
    });
    merge(d);
    EXPECT_EQ((std::vector<std::string>{"12", ":30"}), d.texts());
}

// A whole time word is joined to no neighbour, though the digit rule would
// join it to a number close before or after it; split numbers and dates
// around it still merge.
TEST(WordMerge, TimeWordIsNeverJoinedToANeighbour) {
    // The strictest case is "at9:05" before "12": 50 / 6 = 8 and 10 px a character make s = 18,
    // and the gap of 2 is below even the narrow limit of 3.
    Doc d = makeDoc(1, {
        {0, 0, 1117, 500, 1179, 530, "2018"},   // 15 px a character
        {0, 0, 1190, 500, 1259, 530, "18:43"},  // gap 11 below (15 + 13) / 2
        {0, 0, 1268, 500, 1298, 530, "15"},
        {0, 1, 100, 600, 110, 630, "1"},
        {0, 1, 115, 600, 175, 630, "356.36"},
        {0, 2, 100, 700, 120, 730, "12"},
        {0, 2, 124, 700, 154, 730, "/05"},
        {0, 2, 158, 700, 208, 730, "/2019"},
        {0, 3, 100, 800, 150, 830, "at9:05"},
        {0, 3, 152, 800, 172, 830, "12"},
        {0, 4, 100, 900, 120, 930, "12"},
        {0, 4, 122, 900, 142, 930, "34"},  // no time: still joined
    });
    merge(d);
    EXPECT_EQ((std::vector<std::string>{"2018", "18:43", "15", "1 356.36", "12 /05 /2019", "at9:05", "12",
                                        "12 34"}),
              d.texts());
}

// The limit counts the characters of the pieces, not the spaces between them: three pieces make 63
// although the joined text is 65 long. The fourth would make 84, so it starts a new word at its
// own left edge.
TEST(WordMerge, RunStopsAtSixtyThreeCharacters) {
    const std::string piece(21, '7');
    Doc d = makeDoc(1, {
        at(0, 0, piece), at(0, 212, piece), at(0, 424, piece), at(0, 636, piece),
    });
    merge(d);
    EXPECT_EQ((std::vector<std::string>{piece + " " + piece + " " + piece, piece}), d.texts());
    EXPECT_EQ(636, d.words[1].left);
    EXPECT_EQ(2, d.lines[0].words);
}

TEST(WordMerge, WordsOnDifferentLinesNeverJoin) {
    Doc d = makeDoc(1, {
        {0, 0, 10, 100, 30, 120, "12"},
        {0, 1, 30, 100, 50, 120, "34"},  // touching, same height, next line
    });
    merge(d);
    EXPECT_EQ((std::vector<std::string>{"12", "34"}), d.texts());
    EXPECT_EQ(1, d.lines[0].words);
    EXPECT_EQ(1, d.lines[1].firstWord);
    EXPECT_EQ(1, d.lines[1].words);
}

TEST(WordMerge, SingleLineCountsItsMergedWords) {
    Doc d = makeDoc(1, {
        at(0, 0, "1"), at(0, 14, "234"), at(0, 46, ",56"), at(0, 200, "EUR"),
        at(0, 300, "12"), at(0, 325, "00"),
    });
    merge(d);
    EXPECT_EQ((std::vector<std::string>{"1 234 ,56", "EUR", "12 00"}), d.texts());
    EXPECT_EQ(3, d.entry.words);
    EXPECT_EQ(0, d.lines[0].firstWord);
    EXPECT_EQ(3, d.lines[0].words);
    EXPECT_EQ(3, d.pages[0].words);
}

// ---- stray characters --------------------------------------------------------------

TEST(WordMerge, StrayPointFromLineBelowJoinsThePair) {
    Doc d = makeDoc(1, {
        {0, 0, 100, 100, 130, 120, "123"},
        {0, 0, 138, 100, 158, 120, "45"},
        {0, 1, 131, 110, 135, 120, "."},
        {0, 1, 300, 110, 340, 120, "TEXT"},
    });
    merge(d);
    EXPECT_EQ((std::vector<std::string>{"123.45", " ", "TEXT"}), d.texts());
    EXPECT_EQ(0, d.lines[0].firstWord);
    EXPECT_EQ(1, d.lines[0].words);
    EXPECT_EQ(1, d.lines[1].firstWord);
    EXPECT_EQ(2, d.lines[1].words);
}

TEST(WordMerge, StrayCommaFromLineAboveJoinsThePair) {
    // The stray comes before the pair in reading order here, so the blanked word stays at index 0
    // and the joined pair follows it.
    Doc d = makeDoc(1, {
        {0, 0, 131, 100, 135, 118, ","},
        {0, 1, 100, 98, 130, 120, "123"},
        {0, 1, 138, 98, 158, 120, "45"},
    });
    merge(d);
    EXPECT_EQ((std::vector<std::string>{" ", "123,45"}), d.texts());
}

TEST(WordMerge, StrayOutsideTheGapIsLeftAlone) {
    // The pair still joins by the digit rule, gap 8 below limit 10, but with a space, as neither
    // point fits: 128 is left of 130, and 125 is below 120.
    Doc d = makeDoc(1, {
        {0, 0, 128, 105, 133, 115, "."},   // starts left of the first word's right
        {0, 1, 100, 100, 130, 120, "123"},
        {0, 1, 138, 100, 158, 120, "45"},
        {0, 2, 131, 110, 135, 125, "."},   // reaches below both words
    });
    merge(d);
    EXPECT_EQ((std::vector<std::string>{".", "123 45", "."}), d.texts());
}

// ---- bookkeeping -------------------------------------------------------------------

TEST(WordMerge, BlankPageStartsAtTheRunningPosition) {
    Doc d = makeDoc(3, {
        {0, 0, 10, 100, 20, 120, "1"},
        {0, 0, 24, 100, 54, 120, "234"},
        {2, 1, 10, 100, 50, 120, "TEXT"},
    });
    // Guards the premise: the blank page starts at 2, the number of words before it, so the 1
    // expected after the merge is a real change.
    ASSERT_EQ(2, d.pages[1].firstWord);
    merge(d);
    EXPECT_EQ((std::vector<std::string>{"1 234", "TEXT"}), d.texts());
    EXPECT_EQ(0, d.pages[0].firstWord);
    EXPECT_EQ(1, d.pages[0].words);
    EXPECT_EQ(1, d.pages[1].firstWord);
    EXPECT_EQ(0, d.pages[1].words);
    EXPECT_EQ(1, d.pages[2].firstWord);
    EXPECT_EQ(1, d.pages[2].words);
    EXPECT_EQ(2, d.entry.words);
}

TEST(WordMerge, ConfidenceBitsMoveToCharacterPositions) {
    // Bit i belongs to character i, so a piece's bits move up by the place of its first character,
    // spaces counted: 1 + 20 + 192 = 213.
    Doc d = makeDoc(1, {
        {0, 0, 10, 100, 20, 120, "1", 0b1},
        {0, 0, 24, 100, 54, 120, "234", 0b101},
        {0, 0, 56, 100, 86, 120, ",56", 0b11},
    });
    merge(d);
    ASSERT_EQ(1, d.entry.words);
    // Positions 0, 2 and 6 in "1 234 ,56".
    EXPECT_EQ(0b1 | (0b101 << 2) | (0b11 << 6), d.words[0].confidence);
}

// The nines fill positions 0 to 28 and a space takes 29. Shifting 0xF by 30 leaves bits 30 and 31.
// The -1 has all bits set, so a shift by 32 that wrapped round would show in the low bits.
TEST(WordMerge, ConfidenceBitsBeyondThirtyTwoFallOff) {
    const std::string head(29, '9');
    Doc d = makeDoc(1, {
        at(0, 0, head, 0x1),
        at(0, 292, "5", 0xF),          // position 30: the top two bits remain
        at(0, 304, "6", -1),           // position 32: dropped
    });
    merge(d);
    ASSERT_EQ(1, d.entry.words);
    EXPECT_EQ(static_cast<int32_t>(0xC0000001u), d.words[0].confidence);
}

TEST(WordMerge, WordWithStringsOutOfOrderStaysAlone) {
    Doc d = makeDoc(1, {at(0, 0, "12"), at(0, 22, "34")});
    // The first word's text now starts behind the second's, so the distance to the next text is no
    // usable length.
    std::swap(d.words[0].textOffset, d.words[1].textOffset);  // "34" "12"
    testing::internal::CaptureStderr();
    merge(d);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ("BUGGER OFF 1!!!! <34> pg 0 pc 1 wrd 0 wc 2\n", err);
    // "34" cannot tell its length: it stays alone, and so does its neighbour.
    EXPECT_EQ((std::vector<std::string>{"34", "12"}), d.texts());
    EXPECT_EQ(2, d.lines[0].words);
}

}  // namespace
