/*
 * Checks an engine that turns words into patterns of character classes, keeps a set of them and
 * scores other words by edit distance to the nearest one. The tests move from single strings to
 * whole pages scored into a matrix row, then to learning from stored documents with the help of a
 * detector, and last to the binary stream. Order matters throughout: the mode is set before
 * patterns are added, and an engine is connected to its matrix before the page is prepared and
 * scored. Apart from the constant alphabet table, the tests share no state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "learn/hand_page.h"
#include "learn/learn_store_fixture.h"
#include "learn/zndvr_formatEngine.h"
#include "learn/zndvr_target_detector.h"
#include "learn/zndvr_word_score_matrix.h"
#include "model/zndvr_alphatable.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_view.h"
#include "test_support.h"

namespace {

using test_support::contains;
using test_support::LogCapture;

// Engines and detectors receive the address of this table, so it has static storage and outlives
// each of them.
const AlphaTable kTable;

using hand_page::HandPage;

std::string repeat(char c, size_t n) { return std::string(n, c); }

// The mode has to be set before the loop, because it decides the pattern a word is turned into:
// "12.50" becomes "##.##" in mode 1, while mode 4 keeps characters and only lowers their case.
void learn(ZNDVR_FormatEngine& e, int32_t mode, const std::vector<std::string>& words) {
    e.setAlphaTable(&kTable);
    e.setMode(mode);
    for (const std::string& w : words) e.addPattern(w);
}

// EXPECT_TRUE is used because the ASSERT macros return without a value and so cannot stand in a
// function returning a string. After a failed save the caller still gets whatever was written.
std::string saved(const ZNDVR_FormatEngine& e) {
    std::ostringstream out;
    EXPECT_TRUE(e.save(out));
    return out.str();
}

// Counts in 4-byte words, not bytes, and reads in the machine's own byte order. memcpy avoids an
// unaligned or wrongly typed read; the caller must make sure that 4 * w + 4 bytes exist.
uint32_t headWord(const std::string& bytes, size_t w) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + 4 * w, 4);
    return v;
}
void setHeadWord(std::string& bytes, size_t w, uint32_t v) { std::memcpy(bytes.data() + 4 * w, &v, 4); }

// Reverses the four bytes of each head word by swapping 0 with 3 and 1 with 2. The pattern text
// after the head is left alone, since single characters have no byte order. The argument is taken
// by value, so the caller's stream stays as it was.
std::string otherByteOrder(std::string bytes) {
    for (size_t w = 0; w < ZNDVR_FormatEngine::kHeadWords; ++w)
        for (size_t i = 0; i < 2; ++i) std::swap(bytes[4 * w + i], bytes[4 * w + 3 - i]);
    return bytes;
}

bool load(ZNDVR_FormatEngine& e, const std::string& bytes) {
    std::istringstream in(bytes);
    return e.load(in);
}

// ---- patterns and scores ------------------------------------------------------------

TEST(FormatEnginePattern, EachModeMapsCharactersItsOwnWay) {
    struct Case {
        int32_t mode;
        std::string word;
        std::string pattern;
    };
    // The literal "A\x01" "B\tc\n" is split because a hex escape takes every hex digit that
    // follows, and "\x01B" would be read as one character.
    const Case cases[] = {
        {1, "12.50", "##.##"},
        {1, "1.234,50", "#.###.##"},
        {1, "-1O'5 S", "+##.#_#"},       // O and S read as digits, '-' as a sign
        {2, "12:3l", "##.##"},
        {0, "Total 12", "CCCCC_##"},
        {0, "\xC9t\xE9@#", "CCCC."},      // Latin-1 letters; '@' counts as a letter
        {-1, "ab1", "CC#"},               // a mode outside 0..4 uses the string map
        {7, "ab1", "CC#"},
        {3, "12-Mar/20", "##.MAR.##"},
        {3, "Pp\xE9\xDF", ".PES"},       // only the capital P is a separator
        {4, "ACME Corp", "acme_corp"},
        {4, "A\x01" "B\tc\n", "ab_c"},    // control characters dropped
        {4, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // No alphabet table is set here: turning a word into its pattern needs only the mode.
        ZNDVR_FormatEngine e;
        e.setMode(c.mode);
        EXPECT_EQ(e.toPattern(c.word), c.pattern);
    }
}

// A score is 1 minus the distance divided by the length of the scored word, not of the learned
// pattern. "Tota" against "Total" is one edit over 4 characters, giving 0.75, and "1.234,5" is one
// edit over 7, giving 6/7.
TEST(FormatEngineScore, WordsScoreByTheNearestLearnedPattern) {
    // These build patterns that differ from 40 digits by a chosen amount. With 15 letters and 30
    // digits, 5 characters are removed and 10 replaced, so the distance is 15 and the score 25/40.
    // A sixteenth letter raises the distance to 16 and the search gives up.
    const std::string letters16 = "abcdefghijklmnop";
    const std::string digits30 = repeat('7', 30);
    struct Case {
        const char* name;
        int32_t mode;
        bool utf8;
        std::vector<std::string> learned;
        std::string word;
        double score;
    };
    // The pairs sit on both sides of each limit. A length gap of 15 still scores 1 - 15/17, while
    // a gap of 16 scores 0. A word of 200 characters is too long for the distance search, yet
    // scores 1 if its pattern was learned exactly. In modes 1 and 2 a word without a digit scores
    // 0 even against its own pattern, unless UTF-8 is on.
    const Case cases[] = {
        {"learned amount", 1, false, {"1.234,50"}, "1.234,50", 1.0},
        {"one insertion", 1, false, {"1.234,50"}, "12.345,00", 8.0 / 9},
        {"nearest of several", 1, false, {"12", "1.234,50", "99.99"}, "1.234,5", 6.0 / 7},
        {"no digit in an amount", 1, false, {"Total"}, "Total", 0.0},
        {"no digit in an integer", 2, false, {"Total"}, "Total", 0.0},
        {"no digit, UTF-8 mode", 1, true, {"Total"}, "Total", 1.0},
        {"string needs no digit", 0, false, {"Total"}, "Tota", 0.75},
        {"empty word", 0, false, {"Total"}, "", 0.0},
        {"nothing learned", 0, false, {}, "Total", 0.0},
        {"length gap 15", 0, false, {"12"}, repeat('1', 17), 2.0 / 17},
        {"length gap 16 gives up", 0, false, {"12"}, repeat('1', 18), 0.0},
        {"length gap 16 the other way", 0, false, {repeat('1', 18)}, "12", 0.0},
        {"199 characters", 0, false, {repeat('1', 195)}, repeat('1', 199), 195.0 / 199},
        {"200 characters give up", 0, false, {repeat('1', 196)}, repeat('1', 200), 0.0},
        {"200 characters, learned", 0, false, {repeat('1', 200)}, repeat('2', 200), 1.0},
        {"column best 15 goes on", 0, false, {letters16.substr(1) + digits30}, repeat('1', 40), 25.0 / 40},
        {"column best 16 gives up", 0, false, {letters16 + digits30}, repeat('1', 40), 0.0},
        {"phrase", 4, false, {"ACME"}, "acme", 1.0},
        {"date", 3, false, {"12.03.2020"}, "31/12/2019", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZNDVR_FormatEngine e;
        learn(e, c.mode, c.learned);
        // Set after learning, so the flag can only influence the scoring here.
        e.setUtf8(c.utf8);
        EXPECT_NEAR(e.scoreWord(c.word), c.score, 1e-12);
    }
}

// Giving up is reported as the length of the first string, not as an error. Callers cannot tell it
// from a real distance: 10 against 26 equal letters returns 10, though the true distance is 16.
TEST(FormatEngineScore, EditDistanceIsTheClassicOneWithinItsBounds) {
    struct Case {
        std::string a, b;
        uint64_t distance;
    };
    const Case cases[] = {
        {"kitten", "sitting", 3},
        {"", "abc", 3},
        {"abc", "", 3},
        {"abc", "abc", 0},
        {repeat('a', 20), repeat('b', 20), 20},    // 16 columns of best 16: gives up with la
        {repeat('a', 10), repeat('a', 26), 10},    // 16 apart: la at once
        {repeat('a', 199), repeat('a', 198), 1},
        {repeat('a', 199), repeat('a', 200), 199},  // 200 + 1 cells do not fit
    };
    // One engine serves all pairs, so a result must not depend on what an earlier call left
    // behind.
    ZNDVR_FormatEngine e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(e.bounded_edit_distance(c.a, c.b), c.distance);
    }
}

// Adding a known pattern still returns true; only the empty word is refused. The return value
// therefore means that the word was usable, not that the set grew.
TEST(FormatEnginePattern, LearningAPatternTwiceKeepsOneCopy) {
    ZNDVR_FormatEngine e;
    e.setMode(1);
    EXPECT_TRUE(e.addPattern("12.50"));
    EXPECT_TRUE(e.addPattern("99,00"));  // same pattern
    EXPECT_TRUE(e.addPattern("1.000,00"));
    EXPECT_FALSE(e.addPattern(""));
    EXPECT_EQ(e.patterns().size(), 2u);
    // The total counts pattern characters once per distinct pattern: "##.##" has 5 and "#.###.##"
    // has 8. The duplicate must not add another 5.
    EXPECT_EQ(e.totalLength(), 5u + 8u);
    e.reset();
    EXPECT_TRUE(e.patterns().empty());
    EXPECT_EQ(e.totalLength(), 0u);
}

TEST(FormatEngineBoxes, OverlapNeedsContainmentOrAThirdOfTheSmallerBox) {
    struct Case {
        const char* name;
        FormatBox a, b;
        bool overlap;
    };
    // The four numbers are left, right, top and bottom. In the 40 of 100 case the shared part runs
    // from 6 to 10 across and 0 to 10 down. The last case has areas of 3,600,000,000, beyond a
    // signed 32-bit integer; the shared 50000 by 50000 is well over a third.
    const Case cases[] = {
        {"inside", {10, 20, 10, 20}, {0, 100, 0, 100}, true},
        {"around", {0, 100, 0, 100}, {10, 20, 10, 20}, true},
        {"same", {5, 9, 5, 9}, {5, 9, 5, 9}, true},
        {"a third of the smaller", {0, 10, 0, 10}, {6, 100, 0, 10}, true},   // 40 of 100
        {"less than a third", {0, 10, 0, 10}, {7, 100, 0, 10}, false},       // 30 of 100
        {"apart", {0, 10, 0, 10}, {20, 30, 0, 10}, false},
        {"touching", {0, 10, 0, 10}, {10, 20, 0, 10}, false},
        {"empty box inside is still inside", {5, 5, 5, 5}, {0, 10, 0, 10}, true},
        {"empty box across", {5, 5, -5, 5}, {0, 10, 0, 10}, false},
        {"areas past 32 bits", {0, 60000, 0, 60000}, {10000, 70000, 10000, 70000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boxesOverlap(c.a, c.b), c.overlap);
    }
}

// ---- scoring pages --------------------------------------------------------------------

TEST(FormatEngineWords, ScoresEveryWordOfThePageIntoItsOwnRow) {
    ZNDVR_InfoMine store;
    WordScoreMatrix matrix;
    ZNDVR_FormatEngine other, engine, unconnected;
    // Rows are connected before the matrix is prepared for the page, and the engine under test
    // takes row 1, so that a write to the wrong row would show up in row 0.
    other.connect(&matrix, 0);
    engine.connect(&matrix, 1);
    EXPECT_EQ(other.rowIndex(), 0);
    EXPECT_EQ(engine.rowIndex(), 1);
    EXPECT_EQ(unconnected.rowIndex(), -1);
    EXPECT_EQ(matrix.row(1)->kind, ZNDVR_FormatEngine::kKind);
    EXPECT_EQ(matrix.row(1)->field, 1);
    // The unconnected engine gets a store and patterns too, which leaves the absent row as the
    // only reason for its failure below.
    for (ZNDVR_FormatEngine* e : {&other, &engine, &unconnected}) {
        e->setStore(&store);
        learn(*e, 1, {"1.234,50"});
    }

    HandPage page;
    page.add("Total", 100, 200);
    page.add("1.234,50", 300, 400);
    page.add("12.345,00", 500, 600);
    InfoMineView* view = page.view();
    // Must succeed before any scoring or reading of rows; the row pointers used below are taken
    // only after it.
    ASSERT_EQ(matrix.prepareForDocument(view), 0);

    EXPECT_EQ(engine.scoreWords(view), 0);
    const float* row = matrix.rowScores(1);
    EXPECT_FLOAT_EQ(row[0], 0.0f);
    EXPECT_FLOAT_EQ(row[1], 1.0f);
    EXPECT_FLOAT_EQ(row[2], 8.0f / 9);

    // An engine without a row writes nowhere, not into another's row.
    EXPECT_EQ(unconnected.scoreWords(view), -2);
    for (int32_t w = 0; w < 3; ++w) EXPECT_EQ(matrix.rowScores(0)[w], 0.0f);
    EXPECT_EQ(engine.scoreWords(nullptr), -1);
    // This engine has a row but no store, and reports -1 like a null view. The code -2 is kept for
    // an engine without a row.
    ZNDVR_FormatEngine storeless;
    storeless.connect(&matrix, 2);
    EXPECT_EQ(storeless.scoreWords(view), -1);
}

// In phrase mode a word starts a run that goes on while the next right edge stays within the mean
// width of its own left edge. A run of two or more replaces the first word's score by the mean of
// the squared scores; a word alone keeps its own score.
TEST(FormatEngineWords, PhraseScoresAreSmoothedAlongRuns) {
    struct Case {
        int32_t widthMean;
        // With a mean width of 300 the limit is 100 + 300 = 400, so the run holds the edges 180
        // and 330 and the score is (1 + 0.75 * 0.75) / 2. With 400 the limit is 500, which the
        // third word just meets.
        double first;   // score of the run's first word
        // This run starts at 190. A width of 300 allows edges up to 490, so the word ending at 500
        // stays out and 0.75 is kept unsquared. A width of 400 lets it in.
        double second;
    };
    // Own scores: 1 ("acme"), 0.75 ("acmx"), 0 ("zzzz").
    const Case cases[] = {
        {300, (1 + 0.5625) / 2, 0.75},       // runs 180, 330 (500 > 400 ends it)
        {400, (1 + 0.5625 + 0) / 3, 0.5625 / 2},  // the zero still counts in the divisor
        {50, 1.0, 0.75},                     // no run of two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widthMean);
        ZNDVR_InfoMine store;
        WordScoreMatrix matrix;
        ZNDVR_FormatEngine e;
        e.connect(&matrix, 0);
        e.setStore(&store);
        learn(e, 4, {"acme"});
        e.setWidthStatistics(2, c.widthMean, 0, 2 * c.widthMean, 0);
        HandPage page;
        page.add("acme", 100, 180);
        page.add("acmx", 190, 330);
        page.add("zzzz", 340, 500);
        page.add("acme", 100, 120, 200, 240);  // next line: the right edge falls back
        InfoMineView* view = page.view();
        ASSERT_EQ(matrix.prepareForDocument(view), 0);
        ASSERT_EQ(e.scoreWords(view), 0);
        const float* row = matrix.rowScores(0);
        EXPECT_NEAR(row[0], c.first, 1e-6);
        EXPECT_NEAR(row[1], c.second, 1e-6);
        // A word that scores 0 and starts no longer run stays at 0.
        EXPECT_FLOAT_EQ(row[2], 0.0f);
        EXPECT_FLOAT_EQ(row[3], 1.0f);
    }
}

// ---- learning from a store -------------------------------------------------------------

using learn_fixture::Doc;
using learn_fixture::LearnStore;
using learn_fixture::Word;

// Wires a detector and an engine to the same store and alphabet table, with the field chosen by
// name. No mode is set here: learning has to find it from the field's type.
struct StoreEngine {
    explicit StoreEngine(LearnStore& s, const std::string& field) {
        detector.setAlphaTable(&kTable);
        detector.setStore(s.store());
        detector.setFieldIndex(s.requiredIndex(field));
        engine.setStore(s.store());
        engine.setDetector(&detector);
        engine.setAlphaTable(&kTable);
    }
    // Declared before the engine because the engine is given its address; members are destroyed in
    // reverse order, so the detector goes last. A copy of this struct would still point at the
    // first one's detector.
    ZNDVR_TargetDetector detector;
    ZNDVR_FormatEngine engine;
};

// A stored box takes precedence over the labelled text: the pattern learned is that of the word
// inside the box, and "7,00" leaves no trace.
TEST(FormatEngineLearn, TakesTheWordsAtAStoredPosition) {
    // The stored box covers "1.234,50", though the labelled value is another.
    Doc d{"a.tif", 1, {learn_fixture::row({"Total", "1.234,50", "7,00"})},
          {{"Total", "7,00", 0, BoundingBox(220, 100, 320, 140)}}};
    LearnStore s({{2, "Total", "amount"}}, {d});
    ASSERT_TRUE(s.ok());
    StoreEngine se(s, "Total");
    InfoMineView* view = s.store()->getPage(0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(se.engine.learn_Main(view), 1);
    // The mode was 1 for the "amount" type, taken over during learning.
    EXPECT_EQ(se.engine.mode(), 1);
    EXPECT_EQ(se.engine.patterns(), (std::set<std::string>{"#.###.##"}));
}

// The box from 220 to 440 spans the empty word and "12,00". The empty one is logged and passed
// over, and learning still succeeds with the other.
TEST(FormatEngineLearn, AnEmptyWordAtTheStoredPositionIsSkipped) {
    Doc d{"a.tif", 1, {learn_fixture::row({"Total", "", "12,00"})},
          {{"Total", "12,00", 0, BoundingBox(220, 100, 440, 140)}}};
    LearnStore s({{2, "Total", "amount"}}, {d});
    ASSERT_TRUE(s.ok());
    StoreEngine se(s, "Total");
    InfoMineView* view = s.store()->getPage(0);
    ASSERT_NE(view, nullptr);
    LogCapture log;
    EXPECT_EQ(se.engine.learn_Main(view), 1);
    EXPECT_TRUE(contains(log.take(), "Found target, but not the string. Is it empty ???\n"));
    EXPECT_EQ(se.engine.patterns(), (std::set<std::string>{"##.##"}));
}

// The box spans the first two words, which are joined for the log as one phrase but learned as
// separate patterns, one per word. "Invoice" lies outside and is not learned.
TEST(FormatEngineLearn, JoinsThePhraseAtAStoredPosition) {
    Doc d{"a.tif", 1, {learn_fixture::row({"ACME", "Corp", "Invoice"})},
          {{"Name", "whatever", 0, BoundingBox(100, 100, 320, 140)}}};
    LearnStore s({{2, "Name", "phrase"}}, {d});
    ASSERT_TRUE(s.ok());
    StoreEngine se(s, "Name");
    InfoMineView* view = s.store()->getPage(0);
    ASSERT_NE(view, nullptr);
    LogCapture log(true);
    EXPECT_EQ(se.engine.learn_Main(view), 1);
    const std::string text = log.take();
    EXPECT_TRUE(contains(text, "MULTI HIT WORD [000](f#")) << text;
    EXPECT_TRUE(contains(text, "ACME Corp  -> 2 particles")) << text;
    EXPECT_EQ(se.engine.patterns(), (std::set<std::string>{"acme", "corp"}));
}

// Without a box the words must match the labelled value. Amounts match by value, so "1.234,50" and
// "1234.50" are both learned from one label. If nothing matches, the result is -1 and the set
// stays empty.
TEST(FormatEngineLearn, AskTheDetectorWithoutAStoredPosition) {
    struct Case {
        const char* type;
        std::vector<std::string> words;
        std::string value;
        int32_t result;
        std::set<std::string> patterns;
    };
    // The first case learns two patterns and still returns 1, so the result is not a count of
    // patterns or words.
    const Case cases[] = {
        {"amount", {"Total", "1.234,50", "x", "1234.50"}, "1234.50", 1, {"#.###.##", "####.##"}},
        {"amount", {"Total", "99,00"}, "1234.50", -1, {}},
        {"phrase", {"Bill", "to", "ACME", "Corp", "Ltd"}, "ACME Corp", 1, {"acme", "corp"}},
        {"string", {"Ref", "AB-12"}, "AB-12", 1, {"CC.##"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Doc d{"a.tif", 1, {learn_fixture::row(c.words)}, {{"F", c.value}}};
        LearnStore s({{2, "F", c.type}}, {d});
        ASSERT_TRUE(s.ok());
        StoreEngine se(s, "F");
        InfoMineView* view = s.store()->getPage(0);
        ASSERT_NE(view, nullptr);
        LogCapture log(true);
        EXPECT_EQ(se.engine.learn_Main(view), c.result);
        log.take();
        EXPECT_EQ(se.engine.patterns(), c.patterns);
    }
}

// ---- stream --------------------------------------------------------------------------------

void learnedEngine(ZNDVR_FormatEngine& e) {
    learn(e, 1, {"1.234,50", "12,00", "7"});
    // The numbers agree with each other: 450 / 3 = 150 is the mean, and loading must work out the
    // mean and deviation again from the count and the two sums.
    e.setWidthStatistics(3, 150, 50, 450, 75000);
}

TEST(FormatEngineStream, SavesAndLoadsInEitherByteOrder) {
    ZNDVR_FormatEngine e;
    learnedEngine(e);
    const std::string bytes = saved(e);
    // Each of the 3 patterns takes one closing zero byte besides its characters, 14 in all.
    ASSERT_EQ(bytes.size(), ZNDVR_FormatEngine::kHeadBytes + 3 + (8 + 5 + 1));
    EXPECT_EQ(headWord(bytes, 0), ZNDVR_FormatEngine::kMagic);
    EXPECT_EQ(headWord(bytes, 2), 3u);
    EXPECT_EQ(headWord(bytes, 3), 14u);
    EXPECT_EQ(headWord(bytes, 7), 0u);  // a square sum within 32 bits leaves the reserved word 0
    // Patterns are written in set order, where '#' sorts before '.', so "##.##" precedes
    // "#.###.##". The explicit length 17 is needed because a plain literal would end at its first
    // zero byte.
    EXPECT_EQ(bytes.substr(32), std::string("#\0##.##\0#.###.##\0", 17));

    const std::string swapped = otherByteOrder(bytes);
    // The same checks run on both streams; only the two log messages may differ.
    for (const std::string* stream : {&bytes, &swapped}) {
        ZNDVR_FormatEngine back;
        LogCapture log;
        ASSERT_TRUE(load(back, *stream));
        const std::string text = log.take();
        const bool other = stream == &swapped;
        EXPECT_EQ(contains(text, "Format stream possibly has head with different endian.\n"), other);
        EXPECT_EQ(contains(text, "Format stream needs endian swap.\n"), other);
        EXPECT_EQ(back.mode(), 1);
        EXPECT_EQ(back.patterns(), e.patterns());
        EXPECT_EQ(back.totalLength(), 14u);
        EXPECT_EQ(back.widthCount(), 3);
        EXPECT_EQ(back.widthMean(), 150);
        EXPECT_EQ(back.widthDeviation(), 50);  // 75000 / 3 - 150^2 = 2500
        // Saving uses the machine's own byte order, so even the swapped stream comes back as the
        // original bytes.
        EXPECT_EQ(saved(back), bytes);
    }
}

// Guards the split of the square sum over two head words. 70,000 * 90,000 is 6,300,000,000, above
// the 4,294,967,295 that one word can hold, so losing the high word would spoil the deviation.
TEST(FormatEngineStream, SquareSumsPast32BitsComeBack) {
    ZNDVR_FormatEngine e;
    learn(e, 0, {"x"});
    // 70,000 boxes 300 wide: the square sum needs 33 bits.
    e.setWidthStatistics(70000, 300, 0, 21000000, int64_t{70000} * 90000);
    ZNDVR_FormatEngine back;
    ASSERT_TRUE(load(back, saved(e)));
    // The factor is widened to 64 bits before multiplying, since the product would overflow a
    // 32-bit int.
    EXPECT_EQ(back.widthSquareSum(), int64_t{70000} * 90000);
    EXPECT_EQ(back.widthMean(), 300);
    EXPECT_EQ(back.widthDeviation(), 0);
}

// Builds bare heads without patterns, to show that extreme values neither overflow the results nor
// make loading fail.
TEST(FormatEngineStream, WidthStatisticsOfAnyHeadStayInRange) {
    struct Case {
        uint32_t count, sum, low, high;
        int32_t mean, deviation;
    };
    // The first head holds the square sum 2^63 - 1, whose root is about 3,037,000,500 and is
    // capped at the largest 32-bit integer. A negative variance gives deviation 0. In the third
    // case the sum is read as -2147483648 and halved to the mean.
    const Case cases[] = {
        {1, 0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0, 0x7FFFFFFF},  // variance past 62 bits
        {1, 0, 0, 0x80000000u, 0, 0},                      // a negative square sum
        {2, 0x80000000u, 0, 0, -1073741824, 0},            // negative mean: variance below 0
        {0xFFFFFFFFu, 100, 100, 0, 0, 0},                  // a negative count computes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.high);
        std::string bytes(32, '\0');
        setHeadWord(bytes, 0, ZNDVR_FormatEngine::kMagic);
        setHeadWord(bytes, 4, c.count);
        setHeadWord(bytes, 5, c.sum);
        setHeadWord(bytes, 6, c.low);
        setHeadWord(bytes, 7, c.high);
        ZNDVR_FormatEngine e;
        ASSERT_TRUE(load(e, bytes));
        EXPECT_EQ(e.widthMean(), c.mean);
        EXPECT_EQ(e.widthDeviation(), c.deviation);
        // The odd values must survive unchanged: only the derived mean and deviation are limited,
        // not the stored count and sums.
        EXPECT_EQ(saved(e), bytes);
    }
}

TEST(FormatEngineStream, DamagedStreamsFailAndLeaveTheEngineEmpty) {
    ZNDVR_FormatEngine e;
    learnedEngine(e);
    const std::string good = saved(e);

    using Edit = std::function<void(std::string&)>;
    struct Case {
        const char* name;
        Edit edit;
    };
    // Counts are tried at their extremes because adding them in 32 bits would wrap: 4,294,967,295
    // patterns plus 14 characters would come to 13, which the 17 bytes after the head could seem
    // to satisfy.
    const Case cases[] = {
        {"wrong magic", [](std::string& b) { setHeadWord(b, 0, 0x12345678u); }},
        {"2^32-1 patterns", [](std::string& b) { setHeadWord(b, 2, 0xFFFFFFFFu); }},
        {"total length past the stream", [](std::string& b) { setHeadWord(b, 3, 15); }},
        {"both at their largest",
         [](std::string& b) { setHeadWord(b, 2, 0xFFFFFFFFu), setHeadWord(b, 3, 0xFFFFFFFFu); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        c.edit(bad);
        ZNDVR_FormatEngine back;
        // The target is filled first, so the checks prove that a failed load clears old patterns
        // and statistics instead of keeping them.
        learnedEngine(back);
        LogCapture log;
        EXPECT_FALSE(load(back, bad));
        EXPECT_TRUE(back.patterns().empty());
        EXPECT_EQ(back.totalLength(), 0u);
        EXPECT_EQ(back.widthCount(), 0);
    }
    // Tries every shorter length, from nothing at all through a cut head to a stream that lacks
    // only the last closing zero byte.
    for (size_t n = 0; n < good.size(); ++n) {
        ZNDVR_FormatEngine back;
        LogCapture log;
        EXPECT_FALSE(load(back, good.substr(0, n))) << n;
        EXPECT_TRUE(back.patterns().empty()) << n;
    }
}

// Duplicates and empty patterns are accepted on loading but not kept, so the counts written later
// come from the set and not from the head that was read.
TEST(FormatEngineStream, HeadAfterLoadingTellsTheSetsOwnCounts) {
    // Five declared patterns, two of them the same and one empty.
    std::string bytes(32, '\0');
    setHeadWord(bytes, 0, ZNDVR_FormatEngine::kMagic);
    setHeadWord(bytes, 1, 0);
    setHeadWord(bytes, 2, 5);
    setHeadWord(bytes, 3, 7);
    // The 12 bytes are 7 characters and 5 closing zeros, matching the declared head. The two zeros
    // in a row form the empty pattern.
    bytes += std::string("ab\0ab\0\0c\0de\0", 12);
    ZNDVR_FormatEngine e;
    ASSERT_TRUE(load(e, bytes));
    EXPECT_EQ(e.patterns(), (std::set<std::string>{"ab", "c", "de"}));
    // Only "ab", "c" and "de" remain, so the new head tells 3 patterns and 2 + 1 + 2 = 5
    // characters.
    const std::string again = saved(e);
    EXPECT_EQ(headWord(again, 2), 3u);
    EXPECT_EQ(headWord(again, 3), 5u);
    EXPECT_EQ(again.size(), 32u + 3 + 5);
}

TEST(FormatEngineStream, SaveReportsAFailedStream) {
    ZNDVR_FormatEngine e;
    learnedEngine(e);
    std::ostringstream out;
    // Sets the stream to failed before anything is written, so save has to notice the stream's
    // state and return false.
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(e.save(out));
}

}  // namespace
