/*
 * Tests how ZNDVR_TargetDetector turns a document's labelled field value into target boxes on its
 * pages, and what it records about them. Most tests build a small LearnStore from words and
 * labels, wrap it in a Detector and call learn(), which runs prepare_learnset for one vendor class
 * and field and returns the number of pages with hits. They then read the boxes, page lists and
 * width statistics that the call left in the detector. The page tests skip the learn pass: they
 * set a field index by hand and call the search methods on a single page view. The store must
 * outlive the detector, which keeps using it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "learn/zndvr_target_detector.h"
#include "learn_store_fixture.h"
#include "model/zndvr_alphatable.h"
#include "test_support.h"

namespace {

using learn_fixture::Doc;
using learn_fixture::Label;
using learn_fixture::LearnStore;
using learn_fixture::row;
using learn_fixture::Word;

// One field per value type, since words are compared differently for amounts, integers, dates,
// strings and phrases. Tests look fields up by name and pass on the index that the store returns.
const std::vector<learn_fixture::FieldDecl> kFields = {
    {2, "Total", "amount"}, {3, "Number", "integer"}, {4, "Date", "date"},
    {5, "Name", "string"},  {6, "Phrase", "phrase"},
};

// A detector connected to the store, for one field.
struct Detector {
    LearnStore& store;
    ZNDVR_TargetDetector td;
    int32_t field;
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function and so
    // cannot be used in a constructor. An unknown name is reported here and the test runs on with
    // a negative index.
    Detector(LearnStore& s, const std::string& name) : store(s), field(s.requiredIndex(name)) {
        td.setAlphaTable(&ZNDVR_AlphaTable_Default);
        td.setStore(s.store());
        EXPECT_GE(field, 0) << name;
    }
    int32_t learn(int32_t vendor = 1) { return td.prepare_learnset(vendor, field); }
};

// Builds a label that carries a stored position. Labels written with just a name and a value have
// none, so their value must be searched for in the page words.
Label at(const std::string& name, const std::string& value, int32_t page, BoundingBox box) {
    return Label{name, value, page, box};
}

TEST(TargetDetectorLearnSet, EveryTypeFindsItsValue) {
    struct Case {
        const char* field;
        const char* value;
        std::vector<std::string> words;
        size_t boxes;
    };
    // The near misses matter as much as the hits. 1250 is not 12,50; 1.234 is not 234, though
    // Nr.234/5 and A-0234 both contain it; 15.03.2021 is a year off; ACMEX is longer than ACME,
    // while (acme) matches despite its case and brackets. Corp. with its full stop still ends a
    // phrase.
    const std::vector<Case> cases = {
        {"Total", "12,50", {"Total", "12.50", "EUR", "1250"}, 1},
        {"Number", "234", {"Nr.234/5", "a", "1.234", "b", "A-0234"}, 2},
        {"Date", "20200315", {"15.03.2020", "15.03.2021", "2020-03-15"}, 2},
        {"Name", "ACME", {"(acme)", "ACMEX", "ACME"}, 2},
        {"Phrase", "Acme Corp", {"Acme", "Corp", "and", "Acme", "Corp."}, 2},
    };
    for (const Case& c : cases) {
        LearnStore s(kFields, {Doc{"d1", 1, {row(c.words)}, {Label{c.field, c.value}}}});
        ASSERT_TRUE(s.ok());
        Detector d(s, c.field);
        // The result counts pages, not boxes: a page with two matching words still gives 1.
        EXPECT_EQ(d.learn(), 1) << c.field;
        EXPECT_EQ(d.td.boxes().size(), c.boxes) << c.field;
        ASSERT_EQ(d.td.hitPages().size(), 1u) << c.field;
        EXPECT_EQ(d.td.hitPages()[0].boxes, c.boxes) << c.field;
    }
}

TEST(TargetDetectorLearnSet, StoredPositionIsUsedOnlyOnItsPage) {
    const BoundingBox box(300, 400, 420, 440);
    // All three pages hold the amount, so a search would give three hits. The stored box on page 1
    // replaces that search and leaves one.
    Doc doc{"d1", 1, {row({"12.50"}), row({"12.50"}), row({"12.50"})}, {at("Total", "12.50", 1, box)}};
    LearnStore s(kFields, {doc});
    ASSERT_TRUE(s.ok());
    Detector d(s, "Total");
    EXPECT_EQ(d.learn(), 1);
    ASSERT_EQ(d.td.boxes().size(), 1u);
    const TargetBox& b = d.td.boxes()[0];
    EXPECT_EQ(b.page, 1);
    EXPECT_EQ(b.match, 1);
    EXPECT_EQ(b.learnStamp, 1);
    EXPECT_EQ(b.left, 300);
    EXPECT_EQ(b.right, 420);
    EXPECT_EQ(b.top, 400);
    EXPECT_EQ(b.bottom, 440);
    ASSERT_EQ(d.td.hitPages().size(), 1u);
    EXPECT_EQ(d.td.hitPages()[0].page, 1);
    EXPECT_EQ(d.td.documentsSeen(), 1);
    // The width comes from the stored box, 420 - 300 = 120, not from the printed word, which row()
    // makes 100 wide.
    EXPECT_EQ(d.td.widths(), std::vector<int32_t>{120});
}

TEST(TargetDetectorLearnSet, StoredPositionWithEmptyValueKeepsEarlierBoxes) {
    const BoundingBox box(300, 400, 420, 440);
    LearnStore s(kFields, {Doc{"d1", 1, {row({"ACME"})}, {at("Name", "ACME", 0, box)}},
                           Doc{"d2", 1, {row({"ACME"})}, {at("Name", "", 0, box)}}});
    ASSERT_TRUE(s.ok());
    Detector d(s, "Name");
    // Both labels carry a position, yet only document 0 yields a target. The second document must
    // neither add a box nor drop the one already collected, and it still counts as seen.
    EXPECT_EQ(d.learn(), 1);
    ASSERT_EQ(d.td.boxes().size(), 1u);
    EXPECT_EQ(d.td.boxes()[0].page, 0);
    EXPECT_EQ(d.td.boxes()[0].left, 300);
    EXPECT_EQ(d.td.documentsSeen(), 2);
    EXPECT_EQ(d.td.documentsWithHits(), std::vector<int32_t>{0});
}

// A field given a page but no box is searched for on every page.
TEST(TargetDetectorLearnSet, PageWithoutBoxIsSearched) {
    Doc doc{"d1", 1, {row({"x", "ACME"}), row({"ACME"})}, {at("Name", "ACME", 0, BoundingBox())}};
    LearnStore s(kFields, {doc});
    ASSERT_TRUE(s.ok());
    Detector d(s, "Name");
    EXPECT_EQ(d.learn(), 2);
    ASSERT_EQ(d.td.boxes().size(), 2u);
    // row() places words 120 apart starting at 100, so the second word begins at 220.
    EXPECT_EQ(d.td.boxes()[0].left, 220) << "the word's box, not the label's";
    EXPECT_EQ(d.td.boxes()[1].page, 1);
}

TEST(TargetDetectorLearnSet, SixPagesFourLearnPages) {
    std::vector<Doc> docs;
    // Both pages of these documents hold the amount, once with a point and once with a comma,
    // which gives six hit pages for class 1. The document of class 2 comes last and so gets page
    // 6.
    for (int i = 0; i < 3; ++i)
        docs.push_back(Doc{"d" + std::to_string(i), 1, {row({"12.50"}), row({"a", "12,50"})},
                           {Label{"Total", "12.50"}}});
    docs.push_back(Doc{"other", 2, {row({"12.50"})}, {Label{"Total", "12.50"}}});
    LearnStore s(kFields, docs);
    ASSERT_TRUE(s.ok());
    Detector d(s, "Total");
    EXPECT_EQ(d.learn(), 6);
    ASSERT_EQ(d.td.learnPages().size(), 4u);
    ASSERT_EQ(d.td.hitPages().size(), 6u);
    ASSERT_EQ(d.td.boxes().size(), 6u);
    // A box is stamped with the number of learn pages at the time it is stored. The learn pages
    // stop at four while hit pages and boxes go on, so the boxes of pages 3, 4 and 5 all carry a
    // 4.
    const uint16_t stamps[] = {1, 2, 3, 4, 4, 4};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(d.td.boxes()[i].learnStamp, stamps[i]) << i;
        EXPECT_EQ(d.td.hitPages()[i].page, static_cast<int32_t>(i));
        EXPECT_EQ(d.td.hitPages()[i].firstBox, static_cast<int32_t>(i));
    }
    EXPECT_EQ(d.td.documentsSeen(), 3);
    EXPECT_EQ(d.td.documentsWithHits(), (std::vector<int32_t>{0, 1, 2}));

    int32_t count = 0;
    // The index counts learn pages, not store pages. Four entries make 0 to 3 valid; anything
    // outside gives a null pointer.
    const TargetBox* first = d.td.get_learn_target_boxes(3, count);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first->page, 3);
    EXPECT_EQ(d.td.get_learn_target_boxes(4, count), nullptr);
    EXPECT_EQ(d.td.get_learn_target_boxes(-1, count), nullptr);

    // A learn page appended by the spatial model that names the wrong box.
    d.td.appendLearnPage(TargetPageEntry{5, 2, 1, 0, 0});
    // Index 4 is now in range, so the null result has a different cause: the entry is for page 5
    // but points at box 2, which lies on page 2. The capture has to exist before the call to
    // receive the message.
    test_support::LogCapture log;
    EXPECT_EQ(d.td.get_learn_target_boxes(4, count), nullptr);
    EXPECT_TRUE(test_support::contains(log.take(), "!!!get_learn_target_boxes-mismatch!!! 5 2\n"));

    // The next class rebuilds everything.
    EXPECT_EQ(d.learn(2), 1);
    EXPECT_EQ(d.td.boxes().size(), 1u);
    EXPECT_EQ(d.td.boxes()[0].page, 6);
    EXPECT_EQ(d.td.learnPages().size(), 1u);
}

TEST(TargetDetectorLearnSet, TwoAmountWordsOnOnePage) {
    LearnStore s(kFields, {Doc{"d1", 1, {row({"12.50", "x", "12,50"})}, {Label{"Total", "12.50"}}}});
    ASSERT_TRUE(s.ok());
    Detector d(s, "Total");
    // The epic-debug line names the query and the result.
    QkZandavor::Logger::GetInstance(false, false, true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(d.learn(), 1);
    const std::string epic = testing::internal::GetCapturedStderr();
    QkZandavor::Logger::GetInstance(false, false, false);
    EXPECT_TRUE(test_support::contains(
        epic, "TARGET! search page 0 for " + std::to_string(d.field) + " query <12.500000> (multi = 2, results 2)\n"))
        << epic;
    ASSERT_EQ(d.td.boxes().size(), 2u);
    // Word matches are numbered from 1 within their page; the two hits are the first and third
    // word, at 100 and 340.
    EXPECT_EQ(d.td.boxes()[0].match, 1);
    EXPECT_EQ(d.td.boxes()[1].match, 2);
    EXPECT_EQ(d.td.boxes()[0].left, 100);
    EXPECT_EQ(d.td.boxes()[1].left, 340);
    EXPECT_EQ(d.td.hitPages()[0].boxes, 2);
}

// A credit note's total is labelled with its minus; the words are read
// without one, whichever side the minus is printed on.
TEST(TargetDetectorLearnSet, NegativeAmountIsFoundByItsMagnitude) {
    const std::vector<std::string> words = {"Credit", "note", "Total", "-12.50", "12.50-", "EUR"};
    // All three spellings must give the same two boxes, so neither the sign nor the decimal
    // separator of the label may affect the search.
    for (const char* label : {"-12.50", "-12,50", "12.50"}) {
        SCOPED_TRACE(label);
        LearnStore s(kFields, {Doc{"d1", 1, {row(words)}, {Label{"Total", label}}}});
        ASSERT_TRUE(s.ok());
        Detector d(s, "Total");
        EXPECT_EQ(d.learn(), 1);
        ASSERT_EQ(d.td.boxes().size(), 2u);
        EXPECT_EQ(d.td.boxes()[0].left, 460);  // "-12.50"
        EXPECT_EQ(d.td.boxes()[1].left, 580);  // "12.50-"
        ASSERT_EQ(d.td.hitPages().size(), 1u);
        EXPECT_EQ(d.td.hitPages()[0].boxes, 2);
    }
}

TEST(TargetDetectorLearnSet, PhraseBoxSpansItsWords) {
    Doc doc{"d1", 1, {row({"Invoice", "Acme", "Corp", "Ltd"})}, {Label{"Phrase", "Acme Corp"}}};
    LearnStore s(kFields, {doc});
    ASSERT_TRUE(s.ok());
    Detector d(s, "Phrase");
    const InfoMineView* view = s.store()->getPage(0);
    ASSERT_NE(view, nullptr);
    // prepare_learnset sets the field itself; a direct call to a search method needs it set first.
    d.td.setFieldIndex(d.field);
    std::vector<TargetBox> boxes;
    // The old entry must be gone afterwards: find_phrase_targets replaces the contents of the text
    // list.
    std::vector<std::string> texts{"stale"};
    EXPECT_EQ(d.td.find_phrase_targets(view, boxes, &texts), 1);
    ASSERT_EQ(boxes.size(), 1u);
    // A phrase box has match 0, unlike word boxes, which count from 1.
    EXPECT_EQ(boxes[0].match, 0);
    EXPECT_EQ(boxes[0].left, 220);
    // The box runs from the left edge of Acme at 220 to the right edge of Corp, 340 + 100 = 440.
    // The matched text below keeps a blank after its last word too.
    EXPECT_EQ(boxes[0].right, 440);
    EXPECT_EQ(texts, std::vector<std::string>{"Acme Corp "});
    EXPECT_EQ(d.td.page_contains_phrase(view), 1);
    EXPECT_EQ(d.td.contains_target(view), 1);

    const std::vector<std::string> pieces = d.td.split_at_ignorable(" Acme \t Corp ");
    EXPECT_EQ(pieces, (std::vector<std::string>{"Acme", "Corp"}));
    // The result is the number of page words that the phrase covers from the given start word, or
    // -1 if it does not begin there. Starting at Invoice therefore fails, even though the phrase
    // follows right after it.
    EXPECT_EQ(d.td.phrase_word_count(view, view->firstWord + 1, pieces), 2);
    EXPECT_EQ(d.td.phrase_word_count(view, view->firstWord, pieces), -1);
    // White space is skipped on either side: blanks need not meet word breaks.
    EXPECT_EQ(d.td.phrase_word_count(view, view->firstWord + 2, {"CorpLtd"}), 2);
    // The length check passes here: the pattern "Ac me Corp " has 11 characters and the page text
    // "Acme Corp Ltd " has 14. In the next case it is 10 against 9.
    EXPECT_EQ(d.td.phrase_word_count(view, view->firstWord + 1, {"Ac", "me", "Corp"}), 2);
    // The pieces start here, but the page text from here ("Corp Ltd ") is
    // shorter than the pattern ("Co rp Ltd ").
    EXPECT_EQ(d.td.phrase_word_count(view, view->firstWord + 2, {"Co", "rp", "Ltd"}), -1);
    std::vector<ZNDVR_PhraseMatch> matches;
    // A phrase without pieces must match nowhere, not at every word.
    EXPECT_EQ(d.td.find_phrase(view, view->firstWord, true, {}, matches, false), 0);

    EXPECT_EQ(d.learn(), 1);
    ASSERT_EQ(d.td.boxes().size(), 1u);
    EXPECT_EQ(d.td.widths(), std::vector<int32_t>{220});
}

// Empty words start no match of their own (the white space skip would
// carry each into the phrase after it), and a label of blanks is no phrase.
TEST(TargetDetectorLearnSet, EmptyWordsAndBlankLabelsGiveNoExtraPhraseBoxes) {
    struct Case {
        std::vector<std::string> words;
        const char* label;
        int32_t pages;
        size_t boxes;
    };
    const Case cases[] = {
        {{"", "", "Acme", "Corp"}, "Acme Corp", 1, 1},
        {{"", " ", "Acme", "Corp", "", "Acme", "Corp"}, "Acme Corp", 1, 2},
        {{"Invoice", "Acme", "Corp"}, " ", 0, 0},
        {{"Invoice", "Acme", "Corp"}, "\t", 0, 0},
        {{"Invoice", "", "Corp"}, " \t ", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("<") + c.label + "> over " + std::to_string(c.words.size()) + " words");
        LearnStore s(kFields, {Doc{"d1", 1, {row(c.words)}, {Label{"Phrase", c.label}}}});
        ASSERT_TRUE(s.ok());
        Detector d(s, "Phrase");
        // A blank label leaves nothing to look for, so no page counts as a hit, even where the
        // page itself has an empty word.
        EXPECT_EQ(d.learn(), c.pages);
        EXPECT_EQ(d.td.boxes().size(), c.boxes);
        // The size check above does not stop the test when it fails, so this guards the access to
        // the first box.
        if (c.boxes > 0 && !d.td.boxes().empty()) {
            // Two words of 100 and the gap of 20 between them make 220. A match begun at a
            // preceding empty word would stretch the box to the left.
            EXPECT_EQ(d.td.boxes()[0].right - d.td.boxes()[0].left, 220) << "just 'Acme Corp'";
        }
        const InfoMineView* view = s.store()->getPage(0);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(d.td.contains_target(view), c.boxes > 0 ? 1 : 0);
    }
}

TEST(TargetDetectorLearnSet, WidthStatisticsAndHistograms) {
    std::vector<Word> words = {{"ACME", 100, 100, 200, 140}, {"ACME", 300, 200, 500, 240}};
    LearnStore s(kFields, {Doc{"d1", 1, {words}, {Label{"Name", "ACME"}}}});
    ASSERT_TRUE(s.ok());
    Detector d(s, "Name");
    // No histogram exists until a learn pass has run.
    EXPECT_EQ(d.td.xHistogram(), nullptr);
    EXPECT_EQ(d.learn(), 1);
    EXPECT_EQ(d.td.widthCount(), 2);
    EXPECT_EQ(d.td.widthMean(), 150);
    EXPECT_EQ(d.td.widthSum(), 300);
    EXPECT_EQ(d.td.widthSquareSum(), 50000);
    // The deviation divides by the count, not by the count less one: 50000 / 2 - 150 * 150 = 2500,
    // whose root is 50.
    EXPECT_EQ(d.td.widthDeviation(), 50);
    ASSERT_NE(d.td.xHistogram(), nullptr);
    // A bin is chosen by the sum of the two opposite edges, without halving it: 100 + 200 = 300
    // falls in bin 4 and 300 + 500 = 800 in bin 12. Vertically, 100 + 140 = 240 gives bin 3 and
    // 200 + 240 = 440 gives bin 6.
    EXPECT_EQ(d.td.xHistogram()[300 / 64], 1);
    EXPECT_EQ(d.td.xHistogram()[800 / 64], 1);
    EXPECT_EQ(d.td.yHistogram()[240 / 64], 1);
    EXPECT_EQ(d.td.yHistogram()[440 / 64], 1);
}

TEST(TargetDetectorLearnSet, BoxOutsideTheHistogramIsLoggedAndKept) {
    // 6300 + 6500 = 12800, and 12800 / 64 = 200 is past the last x bin. Only the x count is
    // skipped; the y count, the box and its width are still recorded.
    std::vector<Word> words = {{"ACME", 6300, 100, 6500, 140}};
    LearnStore s(kFields, {Doc{"d1", 1, {words}, {Label{"Name", "ACME"}}}});
    ASSERT_TRUE(s.ok());
    Detector d(s, "Name");
    test_support::LogCapture log;
    EXPECT_EQ(d.learn(), 1);
    EXPECT_TRUE(test_support::contains(log.take(), "Target box x coordinates out of bounds. Doc 0.\n"));
    const int32_t* x = d.td.xHistogram();
    EXPECT_EQ(std::accumulate(x, x + ZNDVR_TargetDetector::kHistogramBins, 0), 0);
    EXPECT_EQ(d.td.yHistogram()[240 / 64], 1);
    EXPECT_EQ(d.td.boxes().size(), 1u);
    EXPECT_EQ(d.td.widths(), std::vector<int32_t>{200});
}

// Five boxes 32000 wide: the square sum passes 32 bits.
TEST(TargetDetectorLearnSet, WidthSumsDoNotOverflow) {
    std::vector<Word> words;
    for (int16_t k = 0; k < 5; ++k)
        words.push_back({"ACME", 0, static_cast<int16_t>(100 + 100 * k), 32000, static_cast<int16_t>(140 + 100 * k)});
    LearnStore s(kFields, {Doc{"d1", 1, {words}, {Label{"Name", "ACME"}}}});
    ASSERT_TRUE(s.ok());
    Detector d(s, "Name");
    test_support::LogCapture log;  // the boxes are beyond the histogram
    EXPECT_EQ(d.learn(), 1);
    EXPECT_EQ(d.td.widthCount(), 5);
    EXPECT_EQ(d.td.widthSum(), 160000);
    // The total is 5,120,000,000, above even the unsigned 32-bit limit of 4,294,967,295. The
    // int64_t factor comes first so that the expected value is computed in 64 bits as well.
    EXPECT_EQ(d.td.widthSquareSum(), int64_t{5} * 32000 * 32000);
    EXPECT_EQ(d.td.widthMean(), 32000);
    EXPECT_EQ(d.td.widthDeviation(), 0);
}

TEST(TargetDetectorPage, ContainsAndCollect) {
    LearnStore s(kFields, {Doc{"d1", 1, {row({"Nr.234/5", "1.234", "15.03.2020"})},
                               {Label{"Number", "234"}, Label{"Date", "20200315"}, Label{"Total", "0,00"}}}});
    ASSERT_TRUE(s.ok());
    const InfoMineView* view = s.store()->getPage(0);
    ASSERT_NE(view, nullptr);
    Detector number(s, "Number");
    number.td.setFieldIndex(number.field);
    // contains_target gives 1 for a hit, -1 when it looked and found nothing, and 0 when there is
    // no target to look for.
    EXPECT_EQ(number.td.contains_target(view), 1);
    std::vector<std::string> texts{"kept"};
    // Matches are appended to the caller's list. Just one word is added, as 1.234 is not 234, so
    // the 2 equals the list's size with the earlier entry included.
    EXPECT_EQ(number.td.collect_matching_words(view, texts), 2);
    EXPECT_EQ(texts, (std::vector<std::string>{"kept", "Nr.234/5"}));
    EXPECT_EQ(number.td.integerTarget(), 234);
    EXPECT_EQ(number.td.type(), 2);
    EXPECT_EQ(number.td.fieldNumber(), number.field);

    Detector date(s, "Date");
    date.td.setFieldIndex(date.field);
    EXPECT_EQ(date.td.contains_target(view), 1);
    // Read as a string, the date text is in no word.
    EXPECT_EQ(date.td.contains_target(view, 0), -1);

    // A zero amount is no target for the search, but a declared one.
    Detector total(s, "Total");
    total.td.setFieldIndex(total.field);
    EXPECT_FALSE(total.td.load_target());
    EXPECT_EQ(total.td.contains_target(view), 0);
    std::vector<TargetBox> boxes;
    // -2 means that no target could be loaded, as distinct from a search that finds no word.
    EXPECT_EQ(total.td.find_word_targets(view, boxes), -2);
    EXPECT_EQ(total.td.collect_matching_words(view, texts), -2);
    EXPECT_TRUE(total.td.load_declared_target());
    // The declared amount comes back with a decimal point although the label was written with a
    // comma.
    EXPECT_EQ(total.td.targetText(), "0.00");
}

// The field database keeps amounts with two decimals, so a target small
// enough for an all-zero word to match comes only from a plain batch, which
// hands out the document's own field texts by position.
TEST(TargetDetectorPage, AllZeroAmountKeepsOnlyTheLowestBox) {
    // Words of 0,00 and 0.00 match a target of 0.004 and trigger the rule that only one box
    // remains. Tops grow downwards, so the last 0,004 at 300 wins over those at 100, 150 and 200.
    // The 12 at 500 is lower still but does not match.
    const std::vector<Word> words = {{"0,004", 100, 100, 200, 140}, {"a", 400, 100, 450, 140},
                                     {"0,00", 100, 200, 200, 240},  {"b", 400, 200, 450, 240},
                                     {"0.00", 100, 150, 200, 190},  {"c", 400, 300, 450, 340},
                                     {"0,004", 100, 300, 200, 340}, {"12", 600, 500, 650, 540}};
    const std::vector<learn_fixture::FieldDecl> fields = {{2, "A", "amount"}, {3, "B", "amount"}};
    LearnStore s(fields, {Doc{"d1", 1, {words}, {Label{"A", "0,004"}, Label{"B", "0,004"}}}});
    ASSERT_TRUE(s.ok());
    ZNDVR_InfoMine* store = s.store();
    const InfoMineView* view = store->getPage(0);
    ASSERT_NE(view, nullptr);
    store->setAccessMode(ZNDVR_InfoMine::kPlainBatch);
    int32_t field = -1;
    // Both fields are amounts with the same text, so it does not matter which one the loop ends
    // on. If neither reports type 1, field stays -1 and the assertion stops the test.
    for (int32_t i = 1; i <= 2; ++i)
        if (store->getFieldType(i) == 1) field = i;
    ASSERT_GE(field, 1);

    ZNDVR_TargetDetector td;
    td.setAlphaTable(&ZNDVR_AlphaTable_Default);
    td.setStore(store);
    td.setFieldIndex(field);
    std::vector<TargetBox> boxes = {TargetBox{99, 0, 7, 1, 2, 3, 4}};
    // The result counts the boxes this call leaves, not the one that was in the list before.
    EXPECT_EQ(td.find_word_targets(view, boxes), 1);
    EXPECT_DOUBLE_EQ(td.amountTarget(), 0.004);
    ASSERT_EQ(boxes.size(), 2u) << "the caller's earlier box stays, this call's normal boxes go";
    EXPECT_EQ(boxes[0].page, 99);
    EXPECT_EQ(boxes[1].match, 1);
    EXPECT_EQ(boxes[1].top, 300) << "the lowest matching word holds the box";
}

TEST(TargetDetectorPage, MissingStoreTableOrField) {
    LearnStore s(kFields, {Doc{"d1", 1, {row({"ACME"})}, {Label{"Name", "ACME"}}}});
    ASSERT_TRUE(s.ok());
    const InfoMineView* view = s.store()->getPage(0);
    ASSERT_NE(view, nullptr);
    const int32_t name = s.requiredIndex("Name");
    // Shared by all the failing calls below and checked at the end: a search that gives an error
    // code must not add boxes.
    std::vector<TargetBox> boxes;

    ZNDVR_TargetDetector noStore;
    noStore.setAlphaTable(&ZNDVR_AlphaTable_Default);
    noStore.setFieldIndex(name);
    EXPECT_FALSE(noStore.load_target());
    // -1 reports a detector that is not set up, here for want of a store and further down for want
    // of an alpha table.
    EXPECT_EQ(noStore.find_word_targets(view, boxes), -1);
    EXPECT_EQ(noStore.contains_target(view), 0);
    EXPECT_EQ(noStore.prepare_learnset(1, name), 0);

    ZNDVR_TargetDetector noTable;
    noTable.setStore(s.store());
    noTable.setFieldIndex(name);
    // Loading a target needs the store and field alone; the table comes into play when words are
    // compared. That is why contains_target gives -1 here, but 0 without a store.
    EXPECT_TRUE(noTable.load_target());
    EXPECT_EQ(noTable.contains_target(view), -1);
    {
        test_support::LogCapture log;
        EXPECT_EQ(noTable.find_word_targets(view, boxes), -1);
        EXPECT_EQ(noTable.find_phrase_targets(view, boxes, nullptr), -1);
        EXPECT_TRUE(test_support::contains(log.take(), "No AlphaTable?\n"));
    }
    EXPECT_EQ(noTable.prepare_learnset(1, name), 0);
    EXPECT_TRUE(noTable.hitPages().empty());

    ZNDVR_TargetDetector noField;
    noField.setAlphaTable(&ZNDVR_AlphaTable_Default);
    noField.setStore(s.store());
    // Store and table are present but no field was chosen, so the code changes from -1 to -2.
    EXPECT_EQ(noField.find_word_targets(view, boxes), -2);
    EXPECT_EQ(noField.find_phrase_targets(view, boxes, nullptr), -2);
    EXPECT_EQ(noField.contains_target(view), 0);
    EXPECT_EQ(noField.prepare_learnset(1, -1), 0);
    // 99 is beyond the five declared fields; it gives 0 just as a negative index does.
    EXPECT_EQ(noField.prepare_learnset(1, 99), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(noField.contains_target(nullptr), 0);
}

TEST(TargetDetectorPage, Utf8EmptyWordNeverBecomesATarget) {
    LearnStore s(kFields, {Doc{"d1", 1, {row({"Acme", "", "Corp"})}, {Label{"Name", "Acme Corp"}}}});
    ASSERT_TRUE(s.ok());
    Detector d(s, "Name");
    d.td.setUtf8(true);
    // For a string field a word counts when it lies within the label's text, so one label of two
    // words gives two boxes on a single page.
    EXPECT_EQ(d.learn(), 1);
    // 'Acme' and 'Corp' lie inside the target; an empty word (if the store
    // keeps one) does not count.
    for (const TargetBox& b : d.td.boxes()) EXPECT_GT(b.right, b.left);
    EXPECT_EQ(d.td.boxes().size(), 2u);
}

}  // namespace
