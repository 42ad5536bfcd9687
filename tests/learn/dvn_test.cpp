/*
 * Drives a ZNDVR_Dvn locator from learned pages to word scores and through its saved stream. Two
 * routes lead to a model: Learning wires a detector, matrix and locator over a store and learns
 * page by page, while Locator loads a stream that craftedStream assembles from cells chosen by
 * hand. In both, the score matrix has to be prepared for a page before the locator scores it, and
 * the scores are then read from the locator's own matrix row. The vote tests place words at exact
 * pixels so that the expected scores follow from arithmetic. The stream tests edit bytes at
 * offsets computed from the learned model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "learn/hand_page.h"
#include "learn/learn_store_fixture.h"
#include "learn/zndvr_dictionary.h"
#include "learn/zndvr_dvn.h"
#include "learn/zndvr_dvn_core.h"
#include "learn/zndvr_target_detector.h"
#include "learn/zndvr_word_score_matrix.h"
#include "model/zndvr_alphatable.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_view.h"
#include "test_support.h"

namespace {

using learn_fixture::Doc;
using learn_fixture::LearnStore;
using learn_fixture::Word;
using test_support::contains;
using test_support::LogCapture;

// ---- hand-made pages and models ----------------------------------------------------------

using hand_page::HandPage;

// Gives a model cell its place. The row and column must lie inside the rows and columns of the
// Crafted that holds it, because craftedStream writes through the pointer the core returns for
// that place.
struct CellAt {
    int32_t row;
    int32_t column;
    t_varStruct cell;
};

// A model cell: count, mean dx, dx deviation, mean dy, dy deviation, anchor.
t_varStruct cellOf(uint32_t count, float dx, float sx, float dy, float sy, uint16_t ax = 0,
                   uint16_t ay = 0) {
    return t_varStruct{count, dx, sx, dy, sy, ax, ay};
}

// Describes a model by its parts. `map` is indexed by dictionary id and holds the column of that
// word, so words = {"Total"} with map = {0} sends Total to column 0. The defaults give a core of
// one row and one column in mode 1.
struct Crafted {
    std::vector<std::string> words;  // dictionary words, ids in order
    int32_t rows = 1;
    int32_t columns = 1;
    std::vector<CellAt> cells;
    std::vector<uint16_t> map;
    int32_t mode = 1;
};

// A DVN stream with a model made by hand.
std::string craftedStream(const Crafted& c) {
    // Writes the parts in the order load() reads them: dictionary, core, an eight-word head, then
    // the word map. The words are added in list order, which is what makes their ids equal to
    // their positions in `words`.
    AlphaTable plain;
    plain.resetPlain();
    ZNDVR_Dictionary dict;
    dict.setAlphaTable(&plain);
    for (const std::string& w : c.words) dict.add(w.c_str());
    Dyn_VAR_Net core;
    // Rows reserved here count as used once the stream is loaded: a model crafted with 40,000 rows
    // reports 40,000 used rows, although a test may fill only one cell.
    core.reserve(c.rows, c.columns, true);
    for (const CellAt& at : c.cells) *core.cell(at.row, at.column) = at.cell;
    std::ostringstream out;
    EXPECT_EQ(dict.save(out), 0);
    EXPECT_EQ(core.save(out), 0);
    // The second head word is the number of map entries that follow the head, so it has to come
    // from the same vector that is written below. The zero words include the two halves of the
    // width square sum, at byte offsets 20 and 24.
    const uint32_t head[8] = {ZNDVR_Dvn::kMagic, static_cast<uint32_t>(c.map.size()),
                              static_cast<uint32_t>(c.mode), 0, 0, 0, 0, 0};
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    // Two bytes per entry, because the map holds uint16_t column numbers.
    out.write(reinterpret_cast<const char*>(c.map.data()),
              static_cast<std::streamsize>(2 * c.map.size()));
    return out.str();
}

// A locator wired to its own table and matrix.
struct Locator {
    // The row a locator writes to is assigned by connect() and read back through rowIndex(). Its
    // second argument is not that row.
    Locator() {
        dvn.setAlphaTable(&table);
        dvn.connect(&matrix, 0);
    }
    int32_t load(const std::string& bytes) {
        std::istringstream in(bytes);
        return dvn.load(in);
    }
    // The order matters: scoreWords() returns -2 while the matrix has not been prepared. The
    // result has one score per word of the document, in the order the words were added to the
    // page, so got[0] belongs to the first word.
    std::vector<float> scores(InfoMineView* view) {
        EXPECT_EQ(matrix.prepareForDocument(view), 0);
        EXPECT_EQ(dvn.scoreWords(view), 0);
        const float* row = matrix.rowScores(dvn.rowIndex());
        return std::vector<float>(row, row + view->document->words);
    }
    // `dvn` is declared last and so destroyed first, while the table and matrix whose addresses it
    // was given still exist.
    AlphaTable table;
    WordScoreMatrix matrix;
    ZNDVR_Dvn dvn;
};

// ---- stores of one layout ------------------------------------------------------------------

// One invoice page: the total's label and value, a currency after the
// value, a few fixed words around them. The label stands on the value's
// line and the currency follows the value unless placed elsewhere.
Doc invoice(int32_t i, int16_t valueLeft, int16_t valueTop, int16_t labelTop = -1,
            int16_t eurLeft = -1, int16_t eurTop = -1) {
    // The page and the label spell the same amount differently: for i = 0 the page shows 1.200,50
    // and the label says 1200.50. The detector therefore has to match them as amounts and not as
    // equal text.
    char value[32];
    std::snprintf(value, sizeof value, "1.%03d,50", 200 + i);
    char label[32];
    std::snprintf(label, sizeof label, "1%03d.50", 200 + i);
    // Negative arguments mean "use the default place". The default currency starts 220 px right of
    // the value's left edge, which leaves a gap of 60 px behind the 160 px wide value.
    const int16_t lt = labelTop < 0 ? valueTop : labelTop;
    const int16_t el = eurLeft < 0 ? static_cast<int16_t>(valueLeft + 220) : eurLeft;
    const int16_t et = eurTop < 0 ? valueTop : eurTop;
    std::vector<Word> words = {
        {"Invoice", 100, 100, 300, 140},
        {"Date", 100, 200, 200, 240},
        {"12.03.2020", 300, 200, 500, 240},
        {"Total", 100, lt, 200, static_cast<int16_t>(lt + 40)},
        {value, valueLeft, valueTop, static_cast<int16_t>(valueLeft + 160),
         static_cast<int16_t>(valueTop + 40)},
        {"EUR", el, et, static_cast<int16_t>(el + 80), static_cast<int16_t>(et + 40)},
        {"Thank", 100, 3000, 200, 3040},
    };
    return Doc{"inv" + std::to_string(i) + ".tif", 1, {words}, {{"Total", label}}};
}

// Shifts the value by a few pixels so that the pages differ but still form one layout. The left
// edge runs through 400, 405, 410, 415 and the top through 1000, 1007, 1014; page 5, for example,
// has its value at (405, 1014).
std::vector<Doc> oneLayout(int32_t n) {
    std::vector<Doc> docs;
    for (int32_t i = 0; i < n; ++i)
        docs.push_back(invoice(i, static_cast<int16_t>(400 + 5 * (i % 4)),
                               static_cast<int16_t>(1000 + 7 * (i % 3))));
    return docs;
}

// The engine's wiring of one field over a store.
struct Learning {
    // The detector gets its table and store before prepare_learnset() searches the pages, and its
    // result is the number of pages with hits. reset() comes last and starts the class with an
    // empty dictionary and accumulator.
    Learning(LearnStore& s, const std::string& field) : store(s.store()) {
        detector.setAlphaTable(&detectorTable);
        detector.setStore(store);
        fieldIndex = s.requiredIndex(field);
        dvn.setAlphaTable(&table);
        dvn.setStore(store);
        dvn.setDetector(&detector);
        dvn.connect(&matrix, fieldIndex);
        pages = detector.prepare_learnset(1, fieldIndex);
        dvn.reset();
    }
    // The learn road's call for the k-th page with hits.
    int32_t learn(int32_t k) {
        // `k` counts pages with hits, not pages of the store; the entry supplies the store page.
        // The same k goes to learn_Main(), which refuses a page that does not belong to that
        // entry. at() throws when k is past the hit list.
        const TargetPageEntry& e = detector.hitPages().at(static_cast<size_t>(k));
        InfoMineView* view = store->getPage(e.page);
        EXPECT_NE(view, nullptr);
        return dvn.learn_Main(view, k);
    }
    // The text of the best-scored word on a page, and its score.
    std::string best(int32_t page, float* score = nullptr) {
        // Scores one page and takes the highest word in [firstWord, endWord). A page without words
        // gives an empty text and score 0. A page that can't be fetched returns early and leaves
        // *score as the caller set it.
        InfoMineView* view = store->getPage(page);
        EXPECT_NE(view, nullptr);
        if (view == nullptr) return "";
        EXPECT_EQ(matrix.prepareForDocument(view), 0);
        EXPECT_EQ(dvn.scoreWords(view), 0);
        const float* row = matrix.rowScores(dvn.rowIndex());
        int32_t top = -1;
        // The comparison is strict, so among equal scores the earliest word wins. On a page
        // without any votes this is the page's first word, with score 0.
        for (int32_t w = view->firstWord; w < view->endWord; ++w)
            if (top < 0 || row[w] > row[top]) top = w;
        if (score != nullptr) *score = top < 0 ? 0 : row[top];
        return top < 0 ? "" : view->text + view->words[top].textOffset;
    }
    ZNDVR_InfoMine* store;
    AlphaTable detectorTable;
    AlphaTable table;
    ZNDVR_TargetDetector detector;
    WordScoreMatrix matrix;
    ZNDVR_Dvn dvn;
    int32_t fieldIndex = -1;
    int32_t pages = 0;
};

// Has to use the same format as the value in invoice(), since the tests compare this text with the
// word found on page i.
std::string valueText(int32_t i) {
    char value[32];
    std::snprintf(value, sizeof value, "1.%03d,50", 200 + i);
    return value;
}

// ---- learning and finding ----------------------------------------------------------------------

TEST(DvnLocate, FourLearnedPagesFindTheValueOnNewOnes) {
    LearnStore s({{2, "Total", "amount"}}, oneLayout(9));
    ASSERT_TRUE(s.ok());
    Learning l(s, "Total");
    ASSERT_EQ(l.pages, 9);
    // The detector lists nine pages with hits but picks only four for learning at first. Pages 4
    // to 8 stay unseen and serve as the held-out set.
    ASSERT_EQ(l.detector.learnPages().size(), 4u);
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(l.learn(k), 1) << k;
    EXPECT_EQ(l.dvn.learnedPages(), 4);
    // Learning only gathers rows. The model is built by learn_Post(), or earlier when a further
    // page has to be judged.
    EXPECT_FALSE(l.dvn.isFinal());
    EXPECT_EQ(l.dvn.learn_Post(), 0);
    EXPECT_TRUE(l.dvn.isFinal());
    EXPECT_EQ(l.dvn.model().rowsUsed(), 1);  // one group of consistent pages
    EXPECT_EQ(l.dvn.mode(), 1);
    // The width statistics of the found values are the detector's and must arrive in the locator
    // unchanged, because they are saved with its stream.
    EXPECT_EQ(l.dvn.widthCount(), l.detector.widthCount());
    EXPECT_EQ(l.dvn.widthSum(), l.detector.widthSum());

    int32_t first = 0;
    // Nine documents less the four learned ones.
    const int32_t heldOut = 5;
    for (int32_t page = 4; page < 4 + heldOut; ++page) {
        float score = 0;
        const std::string top = l.best(page, &score);
        EXPECT_EQ(top, valueText(page)) << "page " << page;
        EXPECT_GT(score, 0.0f);
        if (top == valueText(page)) ++first;
    }
    std::printf("DVN: value ranked first on %d of %d held-out pages\n", first, heldOut);
}

TEST(DvnLocate, ExtraPageIsLearnedOnlyWhenTheModelMissesIt) {
    // The sixth page keeps Total at y 1000 and EUR at (620, 1000), as on page 0, and moves only
    // the value to (1500, 2400). The learned votes then fall on the usual place, where this page
    // has no value.
    std::vector<Doc> docs = oneLayout(5);
    docs.push_back(invoice(5, 1500, 2400, 1000, 620, 1000));  // the value far from its usual place
    LearnStore s({{2, "Total", "amount"}}, docs);
    ASSERT_TRUE(s.ok());
    Learning l(s, "Total");
    ASSERT_EQ(l.pages, 6);
    for (int32_t k = 0; k < 4; ++k) ASSERT_EQ(l.learn(k), 1);

    // Page 4: the model built so far finds its value, so it is not learned.
    EXPECT_EQ(l.learn(4), 0);
    // Judging page 4 needs a model, so learn_Main() finalises the one from the four learned pages
    // without a call to learn_Post().
    EXPECT_TRUE(l.dvn.isFinal());  // the model was built to judge it
    EXPECT_EQ(l.dvn.learnedPages(), 4);
    EXPECT_EQ(l.detector.learnPages().size(), 4u);
    // The same threshold decides in learn_Main(): a page whose value reaches kKnownPage adds
    // nothing new and is skipped.
    EXPECT_GE(l.dvn.bestWordScore(s.store()->getPage(4)), ZNDVR_Dvn::kKnownPage);

    // Page 5: its value gets no vote; the page is learned, its hit entry added.
    EXPECT_LT(l.dvn.bestWordScore(s.store()->getPage(5)), ZNDVR_Dvn::kKnownPage);
    EXPECT_EQ(l.learn(5), 1);
    EXPECT_EQ(l.dvn.learnedPages(), 5);
    ASSERT_EQ(l.detector.learnPages().size(), 5u);
    // The two lists drift apart here. Hit page 4 was skipped, so the fifth learn entry (index 4)
    // comes from the sixth hit page (index 5).
    EXPECT_EQ(l.detector.learnPages()[4].page, l.detector.hitPages()[5].page);
    // Each learned page closes one accumulator row, and the skipped page must not leave a row
    // behind: five rows for six offered pages.
    EXPECT_EQ(l.dvn.accumulator().closedRows(), 5);
}

TEST(DvnLocate, LearningStopsAfterTwelvePages) {
    // The value moves 220 px down from page to page: no model finds it.
    std::vector<Doc> docs;
    // The value's top goes from 300 on page 0 to 3160 on page 13, while the label stays at y 250
    // and EUR at (1500, 3200). No offset from a fixed word to the value repeats, so every page up
    // to the limit counts as unknown.
    for (int32_t i = 0; i < 14; ++i)
        docs.push_back(invoice(i, 400, static_cast<int16_t>(300 + 220 * i), 250, 1500, 3200));
    LearnStore s({{2, "Total", "amount"}}, docs);
    ASSERT_TRUE(s.ok());
    Learning l(s, "Total");
    ASSERT_EQ(l.pages, 14);
    for (int32_t k = 0; k < 12; ++k) EXPECT_EQ(l.learn(k), 1) << k;
    // Taken after the twelfth page, so the checks below show that the refused pages add neither a
    // row nor a word.
    const int32_t rows = l.dvn.accumulator().rowsUsed();
    const uint32_t words = l.dvn.dictionary().words();
    for (int32_t k = 12; k < 14; ++k) EXPECT_EQ(l.learn(k), 0) << k;
    EXPECT_EQ(l.dvn.learnedPages(), 12);
    EXPECT_EQ(l.dvn.accumulator().rowsUsed(), rows);
    EXPECT_EQ(l.dvn.dictionary().words(), words);
    EXPECT_EQ(l.detector.learnPages().size(), 12u);
}

// With row()'s spacing, Sum spans 100..200, the second word 220..320 and the third 340..440. An
// amount is aimed at by its centre, a phrase by the left edge of its first word, so a phrase of
// any length has the same target.
TEST(DvnLocate, TargetXIsTheLeftEdgeOnlyForPhrases) {
    struct Case {
        const char* type;
        std::string value;
        std::vector<std::string> words;
        int32_t targetXSum;  // what dx is measured from
    };
    // row(): words 100 wide from x 100 with gaps of 20.
    const Case cases[] = {
        {"amount", "12.50", {"Sum", "12.50"}, 220 + 320},
        {"phrase", "ACME Corp", {"Sum", "ACME", "Corp"}, 2 * 220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Doc d{"a.tif", 1, {learn_fixture::row(c.words)}, {{"F", c.value}}};
        LearnStore s({{2, "F", c.type}}, {d});
        ASSERT_TRUE(s.ok());
        Learning l(s, "F");
        ASSERT_EQ(l.pages, 1);
        ASSERT_EQ(l.learn(0), 1);
        const uint32_t sum = l.dvn.dictionary().lookup("Sum");
        ASSERT_NE(sum, ZNDVR_Dictionary::kNoWord);
        // In the accumulator the dictionary id itself is the column, and row 0 belongs to the
        // first learned page. The word map matters only for a finished model.
        const t_varStruct* cell = l.dvn.accumulator().cell(0, static_cast<int32_t>(sum));
        ASSERT_NE(cell, nullptr);
        // dx is kept as a difference of left + right sums, twice the pixel distance, so no half
        // pixels arise. For the amount it is 540 - 300 = 240. For the phrase the left edge counts
        // twice: 440 - 300 = 140.
        EXPECT_FLOAT_EQ(cell->dx, static_cast<float>(c.targetXSum - (100 + 200)));
        EXPECT_FLOAT_EQ(cell->dy, 0.0f);
        // The anchor, unlike dx, is in plain pixels: the centre of Sum, (100 + 200) / 2.
        EXPECT_EQ(cell->anchorX, 150);
    }
}

TEST(DvnLocate, LearnIndexOutOfStepWithItsPageIsAMismatch) {
    LearnStore s({{2, "Total", "amount"}}, oneLayout(3));
    ASSERT_TRUE(s.ok());
    Learning l(s, "Total");
    ASSERT_EQ(l.pages, 3);

    // Entry 0 belongs to page 0; page 1's words must not be learned with it.
    InfoMineView* page1 = s.store()->getPage(1);
    ASSERT_NE(page1, nullptr);
    LogCapture log;
    // The page check comes before any word is entered, which is why the dictionary is still empty
    // afterwards. The log line names the entry first and the offered page second.
    EXPECT_EQ(l.dvn.learn_Main(page1, 0), -1);
    EXPECT_TRUE(contains(log.take(), "!!!get_learn_target_boxes-mismatch!!! 0 1\n"));
    EXPECT_EQ(l.dvn.learnedPages(), 0);
    EXPECT_EQ(l.dvn.dictionary().words(), 0u);

    LogCapture quiet;
    EXPECT_EQ(l.dvn.learn_Main(page1, -1), -1);
    EXPECT_EQ(l.dvn.learn_Main(page1, 7), -1);  // past the pages with hits
    // No page is not an error but simply nothing learned, so the result is 0 and not -1.
    EXPECT_EQ(l.dvn.learn_Main(nullptr, 0), 0);
    EXPECT_EQ(l.dvn.learnedPages(), 0);
    EXPECT_EQ(l.detector.learnPages().size(), 3u);
}

TEST(DvnLocate, ResetStartsAClassButKeepsTheModel) {
    LearnStore s({{2, "Total", "amount"}}, oneLayout(5));
    ASSERT_TRUE(s.ok());
    Learning l(s, "Total");
    for (int32_t k = 0; k < 4; ++k) ASSERT_EQ(l.learn(k), 1);
    l.dvn.learn_Post();
    const int32_t modelRows = l.dvn.model().rowsUsed();
    // Keeps the comparison after reset() meaningful: two equal counts of zero would prove nothing.
    ASSERT_GT(modelRows, 0);
    l.dvn.reset();
    EXPECT_EQ(l.dvn.learnedPages(), 0);
    EXPECT_EQ(l.dvn.dictionary().words(), 0u);
    EXPECT_EQ(l.dvn.accumulator().rowsUsed(), 0);
    EXPECT_EQ(l.dvn.model().rowsUsed(), modelRows);
    EXPECT_EQ(l.dvn.mode(), 1);
    // With the class's empty dictionary no word finds a column: no votes.
    float score = 1;
    // The score starts at 1, so the zero below has to come from scoring and cannot be a value left
    // over from before the call.
    l.best(4, &score);
    EXPECT_EQ(score, 0.0f);
}

// ---- the vote grid -------------------------------------------------------------------------------

TEST(DvnVotes, PhraseWordsReadTheCellsAboveAndBelowTheirCentre) {
    // "Name" at x 1000..1100, y 1000..1040 votes one pixel at x 100 and at
    // y 15, 40 or 70 (grid rows 0, 1, 2).
    const int32_t sums[] = {10, 30, 60, 100, 140};  // probe top + bottom
    // One row of expectations per voted grid row, with one flag per probe in the order of `sums`:
    // `phrase` for mode 4, `other` for mode 1.
    struct Case {
        int32_t gridRow;
        bool phrase[5];
        bool other[5];
    };
    // The probes have their centres at y 5, 15, 30, 50 and 70. With cells 32 px high, mode 1 reads
    // rows 0, 0, 0, 1 and 2, one cell each. Mode 4 can read two cells: the last probe is expected
    // to see a vote in row 1 as well as one in row 2.
    const Case cases[] = {
        {0, {true, false, false, false, false}, {true, true, true, false, false}},
        {1, {false, false, true, true, true}, {false, false, false, true, false}},
        {2, {false, false, false, false, true}, {false, false, false, false, true}},
    };
    const float cy[] = {15, 40, 70};
    for (const Case& c : cases) {
        for (int32_t mode : {4, 1}) {
            SCOPED_TRACE(testing::Message() << "grid row " << c.gridRow << " mode " << mode);
            Crafted m;
            m.words = {"Name"};
            m.map = {0};
            m.mode = mode;
            // Offsets are in doubled pixels. Name has the sums 2100 across and 2040 down, so
            // adding 200 - 2100 and 2 * cy - 2040 and halving gives the pixel (100, cy). Zero
            // spread keeps the whole vote on that pixel.
            m.cells = {{0, 0, cellOf(2, 200 - 2100, 0, 2 * cy[c.gridRow] - 2040, 0)}};
            Locator loc;
            ASSERT_EQ(loc.load(craftedStream(m)), 0);
            HandPage page;
            page.add("Name", 1000, 1100, 1000, 1040);
            // The probes span x 70..90, so their left edge and their centre both fall into grid
            // column 1 (x 64..127), where the vote at x 100 lies. Only the vertical reading
            // differs between the modes.
            for (int32_t s : sums) page.add("x", 70, 90, 0, static_cast<uint16_t>(s));
            const std::vector<float> got = loc.scores(page.view());
            for (size_t k = 0; k < 5; ++k) {
                const bool expected = mode == 4 ? c.phrase[k] : c.other[k];
                // The weight falls with the distance in y, but not below 1000. A dy near -2000 is
                // far beyond that point, so a cell holding the vote reads exactly 1000.
                EXPECT_EQ(got[k + 1], expected ? 1000.0f : 0.0f) << "top + bottom " << sums[k];
            }
        }
    }
}

TEST(DvnVotes, ACellAtTheGridsFarCornerStaysInsideIt) {
    // The vote's centre at 4,479 px both ways, spread 140 across and 70 down:
    // the rectangle runs past the grid's right and bottom edges.
    Crafted m;
    m.words = {"Total"};
    m.map = {0};
    // Total has the sums 8890 and 8920; adding 68 and 38 gives 8958 both ways, so the centre is
    // 4479, the last pixel of the grid. The anchor is Total's own centre (4445, 4460), and 140 and
    // 70 are the largest spreads that still vote.
    m.cells = {{0, 0, cellOf(2, 68, 140, 38, 70, 4445, 4460)}};
    Locator loc;
    ASSERT_EQ(loc.load(craftedStream(m)), 0);
    HandPage page;
    page.add("Total", 4420, 4470, 4450, 4470);   // grid cell (69, 139)
    // The rectangle starts in grid row 137. A write past column 69 would land in column 0 of the
    // next row, which is what the probes in rows 138 and 139 would show.
    page.add("probe", 10, 50, 4420, 4430);       // grid cell (0, 138)
    page.add("probe", 10, 50, 4460, 4470);       // grid cell (0, 139)
    page.add("probe", 4290, 4340, 4450, 4470);   // grid cell (67, 139)
    const std::vector<float> got = loc.scores(page.view());

    // The weight is 10000 per count, damped by exp(-dy / 150): trunc(0.7762 * 20000) = 15524. It
    // is spread evenly over the whole 281 x 141 rectangle, including the part outside the grid, so
    // clipping does not raise the share of the pixels inside.
    const double weight = std::trunc(std::exp(-38.0 / 150) * 2 * 10000);
    const double area = (4619.0 - 4339 + 1) * (4549.0 - 4409 + 1);
    // Grid cell (69, 139) lies wholly inside the rectangle, so all its 64 x 32 pixels count: 2048
    // * 15524 / 39621 is 802.4, cut to 802.
    EXPECT_FLOAT_EQ(got[0], static_cast<float>(std::trunc(64 * 32 * weight / area)));
    EXPECT_EQ(got[1], 0.0f);  // nothing wrapped into the next grid row
    EXPECT_EQ(got[2], 0.0f);
    // Cell 67 holds x 4339..4351 of the rectangle: 13 columns of pixels.
    EXPECT_FLOAT_EQ(got[3], static_cast<float>(std::trunc(13 * 32 * weight / area)));
}

TEST(DvnVotes, DamagedCellsNeverVote) {
    // Comparisons with a NaN are false, so a range check has to be written such that a NaN fails
    // it. Converting a float as large as 1e30 to an int is undefined in C++, so the range has to
    // be tested before any conversion.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each case changes one property of the sound cell. Spreads of 141 and 71 are one past the
    // largest accepted ones, and the capped weight 16777216 is 2^24, up to which a float holds
    // every whole number.
    struct Case {
        const char* name;
        t_varStruct cell;
        float score;
    };
    // A sound cell of count 2 votes 2 x 10000 for the word's own place.
    const Case cases[] = {
        {"sound", cellOf(2, 0, 0, 0, 0), 20000},
        {"count 1", cellOf(1, 0, 0, 0, 0), 0},
        {"dx not a number", cellOf(2, nan, 0, 0, 0), 0},
        {"dy infinite", cellOf(2, 0, 0, inf, 0), 0},
        {"spread not a number", cellOf(2, 0, nan, 0, 0), 0},
        {"mean far off", cellOf(2, 300000, 0, 0, 0), 0},
        {"mean far off the other way", cellOf(2, 0, 0, -1e30f, 0), 0},
        {"negative spread", cellOf(2, 0, -5, 0, 0), 0},
        {"spread far below zero", cellOf(2, 0, -1e30f, 0, 0), 0},
        {"dy spread far below zero", cellOf(2, 0, 0, 0, -1e30f), 0},
        {"spread 141", cellOf(2, 0, 141, 0, 0), 0},
        {"spread 71 down", cellOf(2, 0, 0, 0, 71), 0},
        {"huge count: capped weight", cellOf(0xFFFFFFFFu, 0, 0, 0, 0), 16777216.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Crafted m;
        m.words = {"Total"};
        m.map = {0};
        m.cells = {{0, 0, c.cell}};
        Locator loc;
        ASSERT_EQ(loc.load(craftedStream(m)), 0);
        HandPage page;
        page.add("Total", 1000, 1100, 1000, 1040);
        // With zero offset and spread the vote falls on Total's own centre (1050, 1020), and the
        // word reads the full weight from the grid cell around it.
        EXPECT_EQ(loc.scores(page.view())[0], c.score);
    }
}

// Keeps a word that occurs often from outvoting the others. Three copies get trunc(20000 / 3) =
// 6666 each; thirty would get 666 each and are raised to the floor of 1000, which makes 30000 in
// total.
TEST(DvnVotes, RepeatedWordsShareTheirWeight) {
    struct Case {
        int32_t copies;
        float score;  // of the place all copies vote for
    };
    // Weight 2 x 10000 / copies at dy 0, never below 1000; each copy adds it.
    const Case cases[] = {{1, 20000}, {3, 3 * 6666}, {30, 30 * 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copies);
        Crafted m;
        m.words = {"Total"};
        m.map = {0};
        m.cells = {{0, 0, cellOf(2, 0, 0, 0, 0)}};
        Locator loc;
        ASSERT_EQ(loc.load(craftedStream(m)), 0);
        HandPage page;
        // Every copy has its centre in the same grid cell (x 1024.., y 1024..).
        for (int32_t k = 0; k < c.copies; ++k)
            page.add("Total", static_cast<uint16_t>(1030 + k), static_cast<uint16_t>(1040 + k), 1030, 1040);
        // The centres run from x 1035 to 1064, all within the grid cell 1024..1087. The first copy
        // therefore reads the votes of all copies and not only its own.
        EXPECT_EQ(loc.scores(page.view())[0], c.score);
    }
}

TEST(DvnVotes, AWideDyCellVotesOnlyNearItsAnchor) {
    struct Case {
        uint16_t anchorX;
        float dySpread;
        bool votes;
    };
    // Total's centre is x 1050, so anchors up to 100 px away still vote and 101 px is too far. The
    // last case is 1950 px away but has a dy spread of 30, which is narrow enough for the anchor
    // not to matter.
    const Case cases[] = {{1050, 40, true}, {1150, 40, true}, {1151, 40, false}, {3000, 30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchorX);
        Crafted m;
        m.words = {"Total"};
        m.map = {0};
        m.cells = {{0, 0, cellOf(2, 0, 0, 0, c.dySpread, c.anchorX, 0)}};
        Locator loc;
        ASSERT_EQ(loc.load(craftedStream(m)), 0);
        HandPage page;
        page.add("Total", 1000, 1100, 1000, 1040);  // centre x 1050
        EXPECT_EQ(loc.scores(page.view())[0] > 0, c.votes);
    }
}

TEST(DvnVotes, WordsOffTheGridAreLoggedAndGetNoScore) {
    struct Case {
        int32_t mode;
        uint16_t left, right, top, bottom;
        const char* message;
    };
    // The grid ends at pixel 4479 both ways. Mode 1 tests the centre of the word; in mode 4 the
    // left edge at 4480 is enough. The message carries the page number given to view() and the
    // word's index on the page.
    const Case cases[] = {
        {1, 4480, 4480, 100, 140, "!!! bad x-Value in MTB (page=7 word=1) (left=4480 right=4480) <far> !!! \n"},
        {4, 4480, 4500, 100, 140, "!!! bad x-Value in MTB (page=7 word=1) (left=4480 right=4500) <far> !!! \n"},
        {1, 100, 140, 4480, 4480, "!!! bad y-Value in MTB (page=7 word=1) (top=4480 bot=4480) <far> !!! \n"},
        {4, 100, 140, 4480, 4520, "!!! bad y-Value in MTB (page=7 word=1) (top=4480 bot=4520) <far> !!! \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Crafted m;
        m.words = {"Total"};
        m.map = {0};
        // For mode 4 the vote is moved by -100 in doubled pixels, from Total's centre at x 1050 to
        // its left edge at x 1000. Those are different grid columns (16 and 15), so without the
        // shift Total would read an empty cell.
        m.mode = c.mode;
        // A phrase word is read at its left edge: the vote goes there.
        m.cells = {{0, 0, cellOf(2, c.mode == 4 ? -100 : 0, 0, 0, 0)}};
        Locator loc;
        ASSERT_EQ(loc.load(craftedStream(m)), 0);
        HandPage page;
        page.add("Total", 1000, 1100, 1000, 1040);
        page.add("far", c.left, c.right, c.top, c.bottom);
        LogCapture log;
        const std::vector<float> got = loc.scores(page.view(7));
        const std::string text = log.take();
        EXPECT_TRUE(contains(text, c.message)) << text;
        EXPECT_EQ(got[1], 0.0f);
        EXPECT_GT(got[0], 0.0f);  // the rest of the page is still scored
    }
}

TEST(DvnVotes, AWordMapShorterThanTheDictionaryLeavesTheRestWithoutColumn) {
    Crafted m;
    m.words = {"Alpha", "Beta"};
    m.columns = 2;
    m.map = {0};  // Beta (id 1) is past the map
    // Both cells are sound and would vote. Beta's zero can therefore only come from the missing
    // map entry, not from its cell.
    m.cells = {{0, 0, cellOf(2, 0, 0, 0, 0)}, {0, 1, cellOf(2, 0, 0, 0, 0)}};
    Locator loc;
    ASSERT_EQ(loc.load(craftedStream(m)), 0);
    HandPage page;
    page.add("Alpha", 1000, 1100, 1000, 1040);
    page.add("Beta", 2000, 2100, 2000, 2040);
    const std::vector<float> got = loc.scores(page.view());
    EXPECT_GT(got[0], 0.0f);
    EXPECT_EQ(got[1], 0.0f);
}

TEST(DvnVotes, ManyStoredRowsScoreInOneGrid) {
    // 40,000 rows of one column: a megabyte of stream, scored row by row.
    Crafted m;
    m.words = {"Total"};
    m.map = {0};
    m.rows = 40000;
    // Only the last row holds a filled cell. The score must equal that of a one-row model, which
    // shows both that the last row is reached and that the empty rows add nothing. At 24 bytes a
    // cell the core takes 960,000 bytes.
    m.cells = {{39999, 0, cellOf(2, 0, 0, 0, 0)}};
    Locator loc;
    ASSERT_EQ(loc.load(craftedStream(m)), 0);
    EXPECT_EQ(loc.dvn.model().rowsUsed(), 40000);
    HandPage page;
    page.add("Total", 1000, 1100, 1000, 1040);
    EXPECT_EQ(loc.scores(page.view())[0], 20000.0f);
}

TEST(DvnVotes, ScoringNeedsAPageAndARow) {
    ZNDVR_Dvn dvn;
    HandPage page;
    page.add("Total", 1000, 1100, 1000, 1040);
    EXPECT_EQ(dvn.scoreWords(nullptr), -1);
    // No matrix is connected yet. The same code is returned further down for a matrix that is
    // connected but not prepared for a document.
    EXPECT_EQ(dvn.scoreWords(page.view()), -2);
    WordScoreMatrix matrix;
    dvn.connect(&matrix, 3);
    // The 3 is the field index. The row comes from the matrix, which hands out row 0 because
    // nothing else is connected to it.
    EXPECT_EQ(dvn.rowIndex(), 0);
    EXPECT_EQ(matrix.row(0)->kind, ZNDVR_Dvn::kKind);
    EXPECT_EQ(dvn.scoreWords(page.view()), -2);  // the matrix is not prepared
    // Being negative, the failure value can't be taken for the score of a page without votes,
    // which is 0.
    EXPECT_EQ(dvn.bestWordScore(page.view()), -1.0);
    EXPECT_EQ(dvn.setAlphaTable(nullptr), -1);
}

// ---- stream ---------------------------------------------------------------------------------------

template <typename T>
void reverseAt(std::string& bytes, size_t at) {
    // Exchanges bytes from the outside in: two exchanges for a 4-byte number, one for a 2-byte
    // number. Applying it twice restores the original.
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[at + i], bytes[at + sizeof(T) - 1 - i]);
}

// Where the three parts of a DVN stream lie.
struct Layout {
    // Byte offsets into the saved stream. The dictionary starts at 0, and `end` must equal the
    // size of the stream.
    size_t coreAt;
    size_t headAt;
    size_t end;
};

// Derives the offsets from the model's counts and not from the bytes, so they stay valid for a
// copy whose bytes are already swapped or damaged.
Layout layoutOf(const ZNDVR_Dvn& dvn) {
    const ZNDVR_Dictionary& d = dvn.dictionary();
    const size_t coreAt = ZNDVR_Dictionary::kHeaderBytes + d.textBytes() + 4 * size_t{d.words()};
    const Dyn_VAR_Net& core = dvn.model();
    // The core is saved with its full capacity, so used rows and columns would give too small a
    // size. A cell takes 24 bytes: five 4-byte numbers and two 2-byte anchors.
    const size_t headAt = coreAt + Dyn_VAR_Net::kHeadBytes +
                          24 * size_t(core.rowCapacity()) * size_t(core.columnCapacity());
    return {coreAt, headAt, headAt + ZNDVR_Dvn::kHeadBytes + 2 * core.wordMap().size()};
}

// Reverses the 32 header words and the 4-byte count of each word. The text between them consists
// of single bytes and has no byte order.
void swapDictionary(std::string& b, const ZNDVR_Dvn& dvn) {
    for (size_t w = 0; w < 32; ++w) reverseAt<uint32_t>(b, 4 * w);
    const size_t counts = ZNDVR_Dictionary::kHeaderBytes + dvn.dictionary().textBytes();
    for (size_t k = 0; k < dvn.dictionary().words(); ++k) reverseAt<uint32_t>(b, counts + 4 * k);
}
void swapCore(std::string& b, const Layout& l) {
    for (size_t w = 0; w < 12; ++w) reverseAt<uint32_t>(b, l.coreAt + 4 * w);
    // Steps over the 48 bytes of the core's head and then cell by cell. Each member is reversed by
    // its own width; reversing the anchors as one 4-byte number would also exchange x and y.
    for (size_t at = l.coreAt + 48; at < l.headAt; at += 24) {
        for (size_t f = 0; f < 5; ++f) reverseAt<uint32_t>(b, at + 4 * f);
        reverseAt<uint16_t>(b, at + 20);
        reverseAt<uint16_t>(b, at + 22);
    }
}
void swapHead(std::string& b, const Layout& l) {
    for (size_t w = 0; w < 8; ++w) reverseAt<uint32_t>(b, l.headAt + 4 * w);
    for (size_t at = l.headAt + 32; at < l.end; at += 2) reverseAt<uint16_t>(b, at);
}

// Learns four pages of one layout, saves the locator and keeps the score it gives on page 4, which
// was not learned. The tests load edited copies of the saved bytes and compare against these
// results.
class DvnStream : public testing::Test {
protected:
    void SetUp() override {
        m_store = std::make_unique<LearnStore>(std::vector<learn_fixture::FieldDecl>{{2, "Total", "amount"}},
                                               oneLayout(5));
        ASSERT_TRUE(m_store->ok());
        m_learning = std::make_unique<Learning>(*m_store, "Total");
        for (int32_t k = 0; k < 4; ++k) ASSERT_EQ(m_learning->learn(k), 1);
        m_learning->dvn.learn_Post();
        std::ostringstream out;
        ASSERT_EQ(m_learning->dvn.save(out), 0);
        m_bytes = out.str();
        m_layout = layoutOf(m_learning->dvn);
        // Every edit in the tests relies on these offsets, so a change of the stream format stops
        // the fixture here instead of damaging the wrong bytes later.
        ASSERT_EQ(m_layout.end, m_bytes.size());
        m_learning->best(4, &m_score);
        ASSERT_GT(m_score, 0.0f);
    }
    // The best score on page 4 of a locator loaded from `bytes`, or -1.
    float scoreAfterLoading(const std::string& bytes, int32_t* result = nullptr) {
        // A fresh locator over the same store that learns nothing itself, so its score comes from
        // the loaded model alone.
        Learning other(*m_store, "Total");
        std::istringstream in(bytes);
        const int32_t r = other.dvn.load(in);
        if (result != nullptr) *result = r;
        if (r != 0) return -1;
        float score = 0;
        other.best(4, &score);
        // Saving again shows whether the loaded model is complete. A failed load returns before
        // this point and leaves m_resaved as it was.
        std::ostringstream again;
        EXPECT_EQ(other.dvn.save(again), 0);
        m_resaved = again.str();
        return score;
    }
    // The store is declared before the learning that keeps a pointer to it, so it is destroyed
    // after it.
    std::unique_ptr<LearnStore> m_store;
    std::unique_ptr<Learning> m_learning;
    std::string m_bytes;
    std::string m_resaved;
    Layout m_layout{};
    float m_score = 0;
};

TEST_F(DvnStream, LoadsInEitherByteOrderAndScoresTheSame) {
    std::string swapped = m_bytes;
    swapDictionary(swapped, m_learning->dvn);
    swapCore(swapped, m_layout);
    swapHead(swapped, m_layout);
    for (const std::string* stream : {&m_bytes, &swapped}) {
        LogCapture log;
        // Exact equality is intended: loading restores the same bits, and the same votes are then
        // computed from them.
        EXPECT_EQ(scoreAfterLoading(*stream), m_score);
        const std::string text = log.take();
        const bool other = stream == &swapped;
        EXPECT_EQ(contains(text, "DVN stream needs endian swap.\n"), other) << text;
        EXPECT_EQ(contains(text, "DVN core stream needs endian swap.\n"), other) << text;
        EXPECT_EQ(m_resaved, m_bytes);  // what is read is what was written, natively
    }
}

TEST_F(DvnStream, HeadAndCoreMustAgreeOnByteOrder) {
    // The dictionary stays native in both streams. Only the head and core disagree, so the refusal
    // comes from comparing these two parts and not from either part being unreadable.
    std::string headOnly = m_bytes;
    swapHead(headOnly, m_layout);
    std::string coreOnly = m_bytes;
    swapCore(coreOnly, m_layout);
    for (const std::string* stream : {&headOnly, &coreOnly}) {
        LogCapture log;
        int32_t result = 0;
        EXPECT_EQ(scoreAfterLoading(*stream, &result), -1);
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(contains(log.take(), "FOOOOOD fight. Please contact QZ and XW. Have a nice day. "
                                         "The Joinsmith.\n"));
    }
}

TEST_F(DvnStream, DamagedStreamsFailAndLeaveNoModel) {
    using Edit = std::function<void(std::string&)>;
    const Layout l = m_layout;
    // The edit captures the offset and value by copy because it runs long after this call has
    // returned.
    auto setWord = [](size_t at, uint32_t v) -> Edit {
        return [at, v](std::string& b) { std::memcpy(b.data() + at, &v, 4); };
    };
    struct Case {
        const char* name;
        Edit edit;
        const char* message;
    };
    // Covers the parts in stream order. The map case claims 0x7FFFFFFF entries, almost 4 GiB,
    // which must be refused from the bytes at hand.
    const Case cases[] = {
        {"dictionary magic", setWord(0, 0x12345678u), "Invalid dictionary stream.\n"},
        {"core version", setWord(l.coreAt + 44, 0x12345678u), "Invalid DVN core stream.\n"},
        {"core rows used past capacity", setWord(l.coreAt + 8, 1000), "Invalid DVN core stream.\n"},
        {"head magic", setWord(l.headAt, 0x12345678u), "Invalid DVN stream.\n"},
        {"word map past the stream", setWord(l.headAt + 4, 0x7FFFFFFFu), "DVN stream too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = m_bytes;
        c.edit(bad);
        Learning other(*m_store, "Total");
        std::istringstream in(bad);
        LogCapture log;
        EXPECT_EQ(other.dvn.load(in), -1);
        EXPECT_TRUE(contains(log.take(), c.message));
        // Some of these failures come after the dictionary or core has been read without
        // complaint, so load() must not keep the parts it already has.
        EXPECT_EQ(other.dvn.model().rowsUsed(), 0);
        EXPECT_TRUE(other.dvn.model().wordMap().empty());
    }
    // Cuts at single-byte steps near the start and end and at steps of 97 between them, which
    // keeps the number of loads small. The full length is left out because it is the one that
    // loads.
    for (size_t n = 0; n < m_bytes.size(); n += (n < 200 || n + 200 > m_bytes.size()) ? 1 : 97) {
        Learning other(*m_store, "Total");
        std::istringstream in(m_bytes.substr(0, n));
        LogCapture log;
        EXPECT_EQ(other.dvn.load(in), -1) << n;
        EXPECT_EQ(other.dvn.model().rowsUsed(), 0) << n;
    }
}

TEST_F(DvnStream, SquareSumsPast32BitsAndFailedWritesAreReported) {
    // The width statistics travel in the head; a square sum beyond 32 bits
    // keeps its high word in the head's reserved word.
    std::string big = m_bytes;
    // The low word has its top bit set, so widening it as a signed number would spoil the high
    // half. The expected sum is 3 * 2^32 + 2309737967 = 15194639855.
    const uint32_t low = 0x89ABCDEFu, high = 3;
    std::memcpy(big.data() + m_layout.headAt + 20, &low, 4);
    std::memcpy(big.data() + m_layout.headAt + 24, &high, 4);
    Learning other(*m_store, "Total");
    std::istringstream in(big);
    ASSERT_EQ(other.dvn.load(in), 0);
    EXPECT_EQ(other.dvn.widthSquareSum(), (int64_t{3} << 32) | 0x89ABCDEFu);
    std::ostringstream out;
    ASSERT_EQ(other.dvn.save(out), 0);
    // The untouched remainder of the stream and both halves of the sum must come out byte for byte
    // as they went in.
    EXPECT_EQ(out.str(), big);

    std::ostringstream failed;
    // With badbit set beforehand, no byte can be written, and save() has to report this through
    // its result.
    failed.setstate(std::ios::badbit);
    LogCapture log;
    EXPECT_EQ(m_learning->dvn.save(failed), -1);
}

}  // namespace
