/*
 * Tests how ZNDVR_InfoMine_MTB groups a document's words into lines and stores words, lines and
 * pages in reading order. The helper tests call the static steps directly: punctuation check,
 * index sort, line score and adding a word to a LineAccumulator. The building tests go through
 * Converted, which opens a new table on a string stream and runs Workdoc2Database; they then read
 * the table's working arrays and the line list written back to the document. Page boxes and
 * centres are read only after appendDocument. The last part compares digests of generated pages
 * with recorded values and feeds a line inverted boxes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "mtb_test_util.h"
#include "store/zndvr_infomine_mtb.h"
#include "zandavor/document.h"

using mtbtest::Page;
using mtbtest::Word;
using Line = ZNDVR_InfoMine_MTB::LineAccumulator;

namespace {

constexpr auto kMode = std::ios::in | std::ios::out | std::ios::binary;

// Nothing here requires left <= right, so a caller can build an inverted box; values outside 0 to
// 65535 wrap in the casts.
TabWord box(int l, int t, int r, int b) {
    TabWord w{};
    w.left = static_cast<uint16_t>(l);
    w.top = static_cast<uint16_t>(t);
    w.right = static_cast<uint16_t>(r);
    w.bottom = static_cast<uint16_t>(b);
    return w;
}

// The accumulator must start zeroed. The word takes slot 0, so words added afterwards get
// identifiers from 1 up or any other distinct number.
Line lineOf(int l, int t, int r, int b) {
    Line line{};
    ZNDVR_InfoMine_MTB::addWordToLine(line, 0, box(l, t, r, b));
    return line;
}

// A table with one converted (not yet appended) document.
struct Converted {
    // Declared before mtb so that it is destroyed after it, since mtb is handed its address in the
    // constructor.
    std::stringstream stream{kMode};
    ZNDVR_InfoMine_MTB mtb;
    DocumentAdapter doc;
    bool overflow = false;
    // Starts at a value that no test expects, so it can't pass for a real result.
    int32_t result = -100;

    // Uses EXPECT because ASSERT returns from the function, which a constructor does not allow.
    // The document is held as a member because the conversion writes its line list into it, and
    // tests read that list later.
    explicit Converted(DocumentAdapter d) : doc(std::move(d)) {
        EXPECT_EQ(mtb.OpenNewDatabase(&stream), 0);
        result = mtb.Workdoc2Database(&doc, nullptr, overflow);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < mtb.currentEntry()->words; ++i)
            out.push_back(mtbtest::wordText(mtb, i));
        return out;
    }
};

}  // namespace

// ---- helpers ------------------------------------------------------------------

TEST(MtbLineHelpers, PunctuationOnly) {
    // An empty string counts as punctuation, while one other character is enough to make the
    // answer false, as in ".a". The question mark, slash, apostrophe and space are not in the set.
    // "\x95" is a byte above 0x7F, which is negative where char is signed.
    struct Case {
        const char* text;
        bool punctuation;
    } cases[] = {
        {"", true},     {".", true},    {",-", true},  {"\x95", true}, {"!\"", true},
        {"=`;:", true}, {"a", false},   {"1", false},  {".a", false},  {"?", false},
        {"/", false},   {" ", false},   {"'", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZNDVR_InfoMine_MTB::isPunctuationOnly(c.text), c.punctuation) << c.text;
}

TEST(MtbLineHelpers, HeapSortGivesDescendingKeysAndItsOwnTieOrder) {
    // Only the indices move; the keys stay in place. Descending keys 9, 7, 5, 3, 1 sit at
    // positions 2, 4, 0, 1, 3.
    const int32_t keys[] = {5, 3, 9, 1, 7};
    int32_t idx[] = {0, 1, 2, 3, 4};
    ZNDVR_InfoMine_MTB::heapSortIndices(idx, keys, 5);
    EXPECT_EQ(std::vector<int32_t>(idx, idx + 5), (std::vector<int32_t>{2, 4, 0, 1, 3}));

    // Equal keys: the stored line and word order depends on this exact order.
    const int32_t same[] = {4, 4, 4, 4};
    // With equal keys the first index ends up last. Replacing this with a stable sort would give
    // 0, 1, 2 and change the stored order of lines that tie.
    int32_t three[] = {0, 1, 2};
    ZNDVR_InfoMine_MTB::heapSortIndices(three, same, 3);
    EXPECT_EQ(std::vector<int32_t>(three, three + 3), (std::vector<int32_t>{1, 2, 0}));
    int32_t four[] = {0, 1, 2, 3};
    ZNDVR_InfoMine_MTB::heapSortIndices(four, same, 4);
    EXPECT_EQ(std::vector<int32_t>(four, four + 4), (std::vector<int32_t>{1, 2, 3, 0}));

    int32_t one[] = {3};
    ZNDVR_InfoMine_MTB::heapSortIndices(one, keys, 1);
    EXPECT_EQ(one[0], 3);
}

TEST(MtbLineHelpers, LineScore) {
    // The nonzero scores are the vertical overlap divided by L: a word at 107 to 127 shares 107 to
    // 120 with the line, giving 13 / 21. A word whose horizontal centre lies outside the line's
    // extent keeps 0.8 of that, as with centre 210 against a right edge of 200. Overlapping
    // punctuation gets a full 1.0 despite its small height.
    const Line line = lineOf(100, 100, 200, 120);  // T 100, B 120: L 21, half 10
    struct Case {
        const char* what;
        TabWord word;
        const char* text;
        double score;
    } cases[] = {
        {"same box", box(120, 100, 180, 120), "w", 20.0 / 21.0},
        {"below the line", box(120, 122, 180, 140), "w", 0.0},
        {"above the line", box(120, 80, 180, 98), "w", 0.0},
        {"touching below", box(120, 121, 180, 141), "w", 0.0},
        {"punctuation overlapping", box(120, 118, 130, 121), ".", 1.0},
        {"word no taller than half the line", box(120, 112, 130, 120), "x", 0.0},
        {"shifted down", box(120, 107, 180, 127), "w", 13.0 / 21.0},
        {"centre right of the line", box(190, 100, 230, 120), "w", 0.8 * 20.0 / 21.0},
        {"centre left of the line", box(40, 100, 80, 120), "w", 0.8 * 20.0 / 21.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ZNDVR_InfoMine_MTB::lineScore(line, c.word, c.text), c.score) << c.what;

    // A centre offset beyond min(half, h / 2) scores 0.
    EXPECT_EQ(ZNDVR_InfoMine_MTB::lineScore(line, box(120, 112, 180, 132), "w"), 0.0);
}

TEST(MtbLineHelpers, AddWordWeighsTopAndBottomByArea) {
    Line line = lineOf(0, 100, 100, 120);
    EXPECT_EQ(line.count, 1);
    EXPECT_EQ(line.top, 100);
    EXPECT_EQ(line.bottom, 120);
    // The line weighs 100 x 20 = 2000 and the word 50 x 30 = 1500. The division truncates: 104.28
    // becomes 104 and 128.57 becomes 128. The min and max fields are not weighted and simply
    // follow the outermost edges.
    ZNDVR_InfoMine_MTB::addWordToLine(line, 7, box(100, 110, 150, 140));
    EXPECT_EQ(line.count, 2);
    EXPECT_EQ(line.slots[1], 7);
    EXPECT_EQ(line.top, 104);     // (1500 * 110 + 100 * 2000) / 3500
    EXPECT_EQ(line.bottom, 128);  // (120 * 2000 + 1500 * 140) / 3500
    EXPECT_EQ(line.totalWidth, 150);
    EXPECT_EQ(line.minLeft, 0);
    EXPECT_EQ(line.maxRight, 150);
    EXPECT_EQ(line.minTop, 100);
    EXPECT_EQ(line.maxBottom, 140);

    // Large boxes do not wrap the area sums.
    Line big = lineOf(0, 0, 65000, 60000);
    // Each area is 3.9 billion, already past a signed 32-bit integer, and it is multiplied by an
    // edge on top of that. Averaging two equal boxes must leave the estimates unchanged.
    ZNDVR_InfoMine_MTB::addWordToLine(big, 1, box(0, 0, 65000, 60000));
    EXPECT_EQ(big.top, 0);
    EXPECT_EQ(big.bottom, 60000);
}

// ---- building -----------------------------------------------------------------

TEST(MtbLines, WordsGivenOutOfOrderAreStoredInReadingOrder) {
    // The position in this list is the caller's word id, so "row" is 0 and "Hello" is 2.
    Converted c(mtbtest::makeDocument({Page{}}, {
                                                    Word{0, 220, 200, 270, 220, "row"},
                                                    Word{0, 260, 100, 340, 120, "world"},
                                                    Word{0, 100, 100, 180, 120, "Hello"},
                                                    Word{0, 100, 200, 200, 220, "second"},
                                                    Word{0, 200, 100, 240, 120, "big"},
                                                }));
    ASSERT_EQ(c.result, 0);
    const ZNDVR_InfoMine_MTB& mtb = c.mtb;
    EXPECT_EQ(mtb.currentEntry()->lines, 2);
    EXPECT_EQ(c.texts(), (std::vector<std::string>{"Hello", "big", "world", "second", "row"}));
    // The explicit length of 27 is needed because the text contains terminators, at which a plain
    // C string comparison would stop.
    EXPECT_EQ(std::string(mtb.text(), 27), std::string("Hello\0big\0world\0second\0row\0", 27));

    const TabLine* lines = mtb.lines();
    EXPECT_EQ(lines[0].words, 3);
    EXPECT_EQ(lines[0].firstWord, 0);
    EXPECT_EQ(lines[0].left, 100);
    EXPECT_EQ(lines[0].right, 340);
    EXPECT_EQ(lines[0].top, 100);
    EXPECT_EQ(lines[0].bottom, 120);
    // Each word adds left + right times its width, and the sum is divided by twice the total
    // width: 88000 / 400 = 220. The second line gives 54500 / 300, truncated to 181.
    EXPECT_EQ(lines[0].center, 220);  // (280*80 + 440*40 + 600*80) / (2 * 200)
    EXPECT_EQ(lines[1].words, 2);
    EXPECT_EQ(lines[1].firstWord, 3);
    EXPECT_EQ(lines[1].number, 1);
    EXPECT_EQ(lines[1].center, 181);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(mtb.words()[i].line, i < 3 ? 0 : 1);

    const std::vector<LineInfo>& info = c.doc.GetDocumentLines();
    ASSERT_EQ(info.size(), 2u);
    // These ids are positions in the caller's word list, not in the stored one: the first stored
    // word, "Hello", is the caller's word 2.
    EXPECT_EQ(info[0].GetWordIds(), (std::vector<int32_t>{2, 4, 1}));
    EXPECT_EQ(info[1].GetWordIds(), (std::vector<int32_t>{3, 0}));
    EXPECT_EQ(info[1].GetPageNumber(), 0);

    const TabPage& page = mtb.pages()[0];
    EXPECT_EQ(page.words, 5);
    EXPECT_EQ(page.lines, 2);
    EXPECT_EQ(page.firstWord, 0);
    EXPECT_EQ(page.firstLine, 0);

    // The page statistics are taken when the document is appended.
    ASSERT_EQ(c.mtb.appendDocument("p"), 0);
    EXPECT_EQ(mtb.pages()[0].center, 203);  // (88000 + 54500) / (2 * 350)
    EXPECT_EQ(mtb.pages()[0].left, 100);
    EXPECT_EQ(mtb.pages()[0].top, 100);
    EXPECT_EQ(mtb.pages()[0].right, 340);
    EXPECT_EQ(mtb.pages()[0].bottom, 220);
}

TEST(MtbLines, BlankFirstPageAndTrailingBlankPage) {
    // Page 0 has no words before it and page 3 none of its own. A blank page's firstWord and
    // firstLine are the number of words and lines stored before it, so page 3 starts at 3 and the
    // ranges stay contiguous.
    Converted c(mtbtest::makeDocument({Page{}, Page{}, Page{}, Page{}},
                                      {
                                          Word{1, 100, 100, 200, 120, "one"},
                                          Word{1, 100, 200, 200, 220, "two"},
                                          Word{2, 100, 100, 200, 120, "three"},
                                      }));
    ASSERT_EQ(c.result, 0);
    const std::vector<LineInfo>& info = c.doc.GetDocumentLines();
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0].GetPageNumber(), 1);
    EXPECT_EQ(info[2].GetPageNumber(), 2);
    ASSERT_EQ(c.mtb.appendDocument("blank"), 0);

    const TabPage* pages = c.mtb.pages();
    EXPECT_EQ(pages[0].words, 0);
    EXPECT_EQ(pages[0].lines, 0);
    EXPECT_EQ(pages[0].firstWord, 0);
    EXPECT_EQ(pages[0].firstLine, 0);
    EXPECT_EQ(pages[1].firstLine, 0);
    EXPECT_EQ(pages[1].lines, 2);
    EXPECT_EQ(pages[2].firstWord, 2);
    EXPECT_EQ(pages[2].firstLine, 2);
    EXPECT_EQ(pages[3].words, 0);
    EXPECT_EQ(pages[3].lines, 0);
    EXPECT_EQ(pages[3].firstWord, 3);
    EXPECT_EQ(pages[3].firstLine, 3);
    // A page without words has an inverted box, so code reading these edges has to look at the
    // word count first.
    EXPECT_EQ(pages[3].left, 50000);
    EXPECT_EQ(pages[3].top, 50000);
    EXPECT_EQ(pages[3].right, 0);
    EXPECT_EQ(pages[3].bottom, 0);
    EXPECT_EQ(pages[3].center, 0);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(pages[p].number, p);
}

TEST(MtbLines, BlankPageBetweenPagesWithWords) {
    Converted c(mtbtest::makeDocument({Page{}, Page{}, Page{}}, {
                                                                  Word{0, 100, 100, 200, 120, "a"},
                                                                  Word{2, 100, 100, 200, 120, "b"},
                                                              }));
    ASSERT_EQ(c.result, 0);
    const TabPage* pages = c.mtb.pages();
    EXPECT_EQ(pages[1].words, 0);
    EXPECT_EQ(pages[1].firstWord, 1);
    EXPECT_EQ(pages[1].firstLine, 1);
    // The blank page takes up nothing, so the page after it starts at the same word and line.
    // These ranges are already right before appendDocument is called.
    EXPECT_EQ(pages[2].firstWord, 1);
    EXPECT_EQ(pages[2].firstLine, 1);
}

TEST(MtbLines, PunctuationJoinsALineASmallWordDoesNot) {
    // The "." and the "x" have boxes of the same size, 8 high next to words 30 high. That is under
    // half the line's height, so "x" scores 0 and opens its own line, while "." is let in as
    // punctuation.
    Converted c(mtbtest::makeDocument({Page{}}, {
                                                    Word{0, 100, 100, 200, 130, "Total"},
                                                    Word{0, 202, 122, 208, 130, "."},
                                                    Word{0, 300, 100, 400, 130, "Sum"},
                                                    Word{0, 402, 122, 408, 130, "x"},
                                                }));
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.mtb.currentEntry()->lines, 2);
    EXPECT_EQ(c.texts(), (std::vector<std::string>{"Total", ".", "Sum", "x"}));
    EXPECT_EQ(c.mtb.lines()[0].words, 3);
    EXPECT_EQ(c.mtb.lines()[1].words, 1);  // "x" lies lower: its line comes second
}

TEST(MtbLines, TooManyOpenLinesEndsTheStoredDocument) {
    std::vector<Word> words;
    // The rows are 8 high and 10 apart, so no word fits another's line and each needs its own. The
    // 513th finds all 512 open lines taken.
    for (int i = 0; i < 513; ++i)
        words.push_back(Word{0, 100, static_cast<int16_t>(10 * i), 140, static_cast<int16_t>(10 * i + 8),
                             "w" + std::to_string(i)});
    words.push_back(Word{1, 100, 100, 140, 108, "later"});
    Converted c(mtbtest::makeDocument({Page{}, Page{}}, words));
    // Running out of lines is reported through the overflow flag and not as an error: the
    // conversion returns 0 and keeps what it has placed so far. The word on the second page is
    // dropped too, and that page becomes an empty range starting at 512.
    ASSERT_EQ(c.result, 0);
    EXPECT_TRUE(c.overflow);
    const TabDocs* e = c.mtb.currentEntry();
    EXPECT_EQ(e->words, 512);
    EXPECT_EQ(e->lines, 512);
    EXPECT_EQ(c.doc.GetDocumentLines().size(), 512u);
    EXPECT_EQ(c.mtb.pages()[0].words, 512);
    EXPECT_EQ(c.mtb.pages()[1].words, 0);
    EXPECT_EQ(c.mtb.pages()[1].lines, 0);
    EXPECT_EQ(c.mtb.pages()[1].firstWord, 512);
    // Stored top to bottom, each word's own string.
    for (int32_t i = 0; i < 512; ++i) {
        const TabWord& w = c.mtb.words()[i];
        if (i > 0) {
            EXPECT_GT(w.top, c.mtb.words()[i - 1].top);
        }
        // The expected text is worked out from the box, for example top 1230 belongs to "w123".
        // The check therefore does not depend on which of the 513 words was left out.
        EXPECT_EQ(mtbtest::wordText(c.mtb, i), "w" + std::to_string(w.top / 10));
    }
    ASSERT_EQ(c.mtb.appendDocument("many"), 0);
    ASSERT_EQ(c.mtb.Close_MoravinDatabase(), 0);

    // The bytes are copied after the close, so the reader gets the table as closing left it.
    std::stringstream in(c.stream.str(), kMode);
    ZNDVR_InfoMine_MTB reader;
    // Merging may join words while a document loads, and the word count below must be the stored
    // one.
    reader.setWordMerging(false);
    reader.setDateMerging(false);
    ASSERT_EQ(reader.Open_MoravinDatabase(&in), 1);
    // Load_Document must succeed before the validity check and currentEntry() can be used, hence
    // the ASSERT.
    ASSERT_NE(reader.Load_Document(0), nullptr);
    EXPECT_TRUE(mtbtest::loadedDocumentIsValid(reader));
    EXPECT_EQ(reader.currentEntry()->words, 512);
}

TEST(MtbLines, FullLineStartsANewOne) {
    std::vector<Word> words;
    // All words share one row, so only the 512 slots of a line keep them apart. The last one opens
    // a second line, which is not an overflow because plenty of lines remain.
    for (int i = 0; i < 513; ++i)
        words.push_back(Word{0, static_cast<int16_t>(10 * i), 100, static_cast<int16_t>(10 * i + 8), 120, "w"});
    Converted c(mtbtest::makeDocument({Page{}}, words));
    ASSERT_EQ(c.result, 0);
    EXPECT_FALSE(c.overflow);
    ASSERT_EQ(c.mtb.currentEntry()->lines, 2);
    std::vector<int> counts = {c.mtb.lines()[0].words, c.mtb.lines()[1].words};
    // Both lines have the same top and bottom, so which comes first is decided by the tie order.
    // Sorting the counts keeps that out of this test.
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<int>{1, 512}));
    EXPECT_EQ(c.mtb.currentEntry()->words, 513);
}

TEST(MtbLines, TextOffsetsMustNotRunBackwards) {
    DocumentAdapter doc = mtbtest::makeDocument({Page{}}, {
                                                              Word{0, 100, 100, 200, 120, "a"},
                                                              Word{0, 300, 100, 400, 120, "b"},
                                                          });
    std::vector<WordInfo> words = doc.GetDocumentWords();
    // The text offsets are 0 for "a" and 2 for "b"; swapping them makes the second word start
    // before the first. A word's string runs up to the next word's offset, so such a document is
    // refused with -1 and leaves no current document.
    words[1].SetTextOffset(0);
    words[0].SetTextOffset(2);
    doc.SetDocumentWords(words);
    Converted c(doc);
    EXPECT_EQ(c.result, -1);
    EXPECT_EQ(c.mtb.currentDocument(), -1);
}

TEST(MtbLines, WordWithoutTextIsStoredEmpty) {
    DocumentAdapter doc = mtbtest::makeDocument({Page{}}, {
                                                              Word{0, 100, 100, 200, 120, "alpha"},
                                                              Word{0, 300, 100, 400, 120, "lost"},
                                                              Word{0, 500, 100, 600, 120, "omega"},
                                                          });
    std::vector<WordInfo> words = doc.GetDocumentWords();
    // A negative offset marks a word without text. The word keeps its box and its place in the
    // line; only its string is empty. The list is a copy, so it has to be set back on the
    // document.
    words[1].SetTextOffset(-1);
    doc.SetDocumentWords(words);
    Converted c(doc);
    ASSERT_EQ(c.result, 0);
    // "alpha" runs up to "omega"'s offset, which takes in the unused string.
    EXPECT_EQ(c.texts(), (std::vector<std::string>{"alpha", "", "omega"}));
}

TEST(MtbLines, WordStringsEndBeforeTheFieldStrings) {
    // "one" is given last, so no next word's offset marks the end of its string; it must still
    // stop ahead of "Name". It is also stored first, so the strings are reordered while the field
    // offsets must stay correct.
    Converted c(mtbtest::makeDocument({Page{}},
                                      {
                                          Word{0, 300, 100, 400, 120, "two"},
                                          Word{0, 100, 100, 200, 120, "one"},
                                      },
                                      {mtbtest::Field{"Name", "value", 0, 1, 1, 5, 5, 1}}));
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.texts(), (std::vector<std::string>{"one", "two"}));
    EXPECT_STREQ(c.mtb.text() + c.mtb.fields()[0].nameOffset, "Name");
    EXPECT_STREQ(c.mtb.text() + c.mtb.fields()[0].valueOffset, "value");
}

TEST(MtbLines, EqualLineKeysComeOutInHeapOrder) {
    // A tall word and a short one centred on the same middle do not fit
    // each other, and their lines have equal top + bottom.
    Converted c(mtbtest::makeDocument({Page{}}, {
                                                    Word{0, 100, 100, 200, 160, "tall"},
                                                    Word{0, 300, 120, 360, 140, "mid"},
                                                }));
    ASSERT_EQ(c.result, 0);
    ASSERT_EQ(c.mtb.currentEntry()->lines, 2);
    // Keys -(260) for both: the heap order of two equal keys is [1, 0]
    // over the lines in the order they were opened (widest word first).
    EXPECT_EQ(c.texts(), (std::vector<std::string>{"mid", "tall"}));
}

// ---- area sums on every box -----------------------------------------------------

namespace {

// Deterministic on every platform (the standard distributions are not).
struct SplitMix {
    uint64_t state;
    uint64_t next() {
        // The state moves on by a fixed step before it is mixed, so a seed of 0 works as well.
        // Unsigned arithmetic wraps by definition, which the multiplications rely on.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Each call uses up exactly one number and needs hi >= lo. The recorded digests therefore
    // depend on how many calls are made and in which order.
    int32_t in(int32_t lo, int32_t hi) {  // [lo, hi]
        return lo + static_cast<int32_t>(next() % static_cast<uint64_t>(hi - lo + 1));
    }
};

// Jitter can push an edge below 0 and scaling can push it past 32767. Clamping keeps the order of
// two edges, so an upright box stays upright, though it may lose its width or height.
int16_t edge(int32_t v) { return static_cast<int16_t>(std::clamp(v, 0, 32767)); }

// A page set as OCR gives it: rows of words with jittered edges, tall and
// short words, punctuation, words of no width or height, unset boxes (-1),
// rows crowded past a line's 512 slots, and pages scaled up to the largest
// edges a box holds. Every box is upright (left <= right, top <= bottom).
DocumentAdapter ordinaryPages(uint64_t seed) {
    // The recorded digests rest on this exact sequence of draws. Adding, removing or reordering
    // one, including those made only under a condition, changes everything generated after it.
    SplitMix rng{seed};
    const int32_t pageCount = rng.in(1, 3);
    std::vector<Page> pages(static_cast<size_t>(pageCount));
    std::vector<Word> words;
    for (int32_t p = 0; p < pageCount; ++p) {
        const int32_t scale = rng.in(0, 3) == 0 ? rng.in(4, 12) : 1;
        const int32_t rows = rng.in(3, 40);
        int32_t y = rng.in(0, 80);
        for (int32_t row = 0; row < rows; ++row) {
            const int32_t height = rng.in(12, 60);
            // About one row in 31 gets 500 to 600 words, which can exceed a line's slots. Such
            // rows use widths of 0 to 3.
            const int32_t perRow = rng.in(0, 30) == 0 ? rng.in(500, 600) : rng.in(1, 14);
            int32_t x = rng.in(0, 200);
            for (int32_t k = 0; k < perRow; ++k) {
                const int32_t kind = rng.in(0, 19);
                const int32_t width = perRow > 100 ? rng.in(0, 3) : rng.in(8, 220);
                int32_t t = y + rng.in(-height / 4, height / 4);
                int32_t b = t + height + rng.in(-height / 4, height / 4);
                std::string text = "w" + std::to_string(k);
                int32_t r = x + width;
                if (kind == 0) text = rng.in(0, 1) == 0 ? "." : ",";
                if (kind == 1) b = t + height / 3;  // small word
                if (kind == 2) r = x;               // no width
                if (kind == 3) b = t;               // no height
                // Reaches from one height above the row to one below it, so the word can overlap
                // neighbouring rows.
                if (kind == 4) t = y - height, b = y + 2 * height;  // tall
                Word w{p, edge(x * scale), edge(t * scale), edge(r * scale), edge(b * scale), text};
                // The second draw happens only for kind 5, because && stops early.
                if (kind == 5 && rng.in(0, 3) == 0) w.left = w.top = w.right = w.bottom = -1;
                words.push_back(w);
                x = r + rng.in(2, 30);
            }
            // The step lies between about two thirds of the height and twice the height, so
            // neighbouring rows may overlap or leave a gap.
            y += height + rng.in(-height / 3, height);
        }
    }
    // The caller's order is not reading order: shuffle within each page.
    for (size_t begin = 0; begin < words.size();) {
        size_t end = begin;
        while (end < words.size() && words[end].page == words[begin].page) ++end;
        // Each page has at least one word, so end - 1 cannot drop below begin. Swaps stay inside
        // the page's own range, which keeps the words grouped by page.
        for (size_t i = end - 1; i > begin; --i)
            std::swap(words[i], words[begin + rng.next() % (i - begin + 1)]);
        begin = end;
    }
    return mtbtest::makeDocument(pages, words);
}

// FNV-1a over everything the line builder decides: the stored lines, the
// words in stored order with their line indices, the pages' word and line
// ranges, and the caller's new line list.
uint64_t lineDigest(const Converted& c) {
    uint64_t h = 0xCBF29CE484222325ull;
    auto mix = [&h](int64_t v) {
        // Values are widened to 64 bits and fed in low byte first by shifting, so neither a
        // field's width nor the machine's byte order affects the digest.
        for (int i = 0; i < 8; ++i) {
            h ^= static_cast<uint64_t>(v >> (8 * i)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    };
    const TabDocs& e = *c.mtb.currentEntry();
    mix(e.lines);
    mix(e.words);
    for (int32_t i = 0; i < e.lines; ++i) {
        const TabLine& l = c.mtb.lines()[i];
        for (int64_t v : {int64_t{l.words}, int64_t{l.center}, int64_t{l.left}, int64_t{l.right},
                          int64_t{l.top}, int64_t{l.bottom}, int64_t{l.number},
                          int64_t{l.firstWord}})
            mix(v);
    }
    for (int32_t i = 0; i < e.words; ++i) {
        const TabWord& w = c.mtb.words()[i];
        for (int64_t v : {int64_t{w.line}, int64_t{w.page}, int64_t{w.left}, int64_t{w.top},
                          int64_t{w.textOffset}})
            mix(v);
    }
    for (int32_t i = 0; i < e.pages; ++i) {
        const TabPage& p = c.mtb.pages()[i];
        for (int64_t v : {int64_t{p.lines}, int64_t{p.words}, int64_t{p.firstWord},
                          int64_t{p.firstLine}})
            mix(v);
    }
    for (const LineInfo& line : c.doc.GetDocumentLines()) {
        mix(line.GetPageNumber());
        for (int32_t id : line.GetWordIds()) mix(id);
    }
    return h;
}

}  // namespace

// The lines of ordinary pages are the ones the builder has always made:
// digests recorded from it before inverted boxes were held in range.
TEST(MtbLines, OrdinaryPagesKeepTheirLines) {
    // The line count is kept next to the digest so that a failure shows whether the number of
    // lines changed or only their contents. An intended change to the builder or to ordinaryPages
    // needs new values here.
    struct Case {
        uint64_t seed;
        int32_t lines;
        uint64_t digest;
    } cases[] = {
        {1, 156, 0xd68194164c1c44dbull},  {2, 306, 0x3f4422112582b02bull},
        {3, 42, 0x2b99d8ede3c6689dull},   {4, 89, 0x3814952fb4c3e3baull},
        {5, 192, 0x3842ad6324f23327ull},  {6, 175, 0xde5f7fa75896cd51ull},
        {7, 29, 0x7355c1a19e76077full},   {8, 75, 0x8cdc5675d2bd5138ull},
        {9, 49, 0xb69131535d27fb7eull},   {10, 190, 0xa91c18fc70d624f3ull},
        {11, 110, 0x10bc5eb1b17e6ca2ull}, {12, 51, 0xc80e2ea5997406e8ull},
        {13, 154, 0x7042065596b3c861ull}, {14, 193, 0x32cc42b9a820aa1dull},
        {15, 191, 0xb7c0efb624b3e9d3ull}, {16, 262, 0xad5d9be6ee6aea8dull},
        {17, 12, 0xb3f27524a3fa5e1bull},  {18, 166, 0x147d2969777817b5ull},
        {19, 49, 0x1afb0f4a715f4d0eull},  {20, 15, 0x67d831c2e7fa5d00ull},
        {21, 151, 0x89ab744be905f11full}, {22, 509, 0x520788787fc7cd91ull},
        {23, 92, 0x0852d48e6764a761ull},  {24, 77, 0xa41405cf61e2d31full},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.seed);
        Converted c(ordinaryPages(k.seed));
        ASSERT_EQ(c.result, 0);
        EXPECT_EQ(c.mtb.currentEntry()->lines, k.lines);
        EXPECT_EQ(lineDigest(c), k.digest);
    }
}

// Inverted boxes weigh negatively: each word below is chosen so that the
// weights nearly cancel, which used to drive the line's estimates out of
// any page (and its 64-bit products past their range) within a few words.
TEST(MtbLineHelpers, InvertedBoxesKeepTheLineOnThePage) {
    Line line = lineOf(0, 0, 100, 10);
    // Slot 0 is already taken by lineOf, so starting at 1 fills the line exactly to its limit.
    for (int32_t k = 1; k < ZNDVR_InfoMine_MTB::kMaxLineWords; ++k) {
        SCOPED_TRACE(k);
        // Word weight W = width x height aimed at 1 - A, the line's weight.
        const int64_t A = int64_t{line.totalWidth} * (int64_t{line.bottom} - line.top);
        // In the first round A is 100 x 10 = 1000 and the word gets weight -999, leaving a total
        // of 1. With the word's top at 37, a plain weighted average would put the line's top at
        // -999 x 37 = -36963.
        const int64_t want = 1 - A;
        // Rounds up to the smallest height whose width still fits 16 bits: a weight of 100000
        // needs height 2 and width 50000. The lower bound of 1 also keeps the next division from
        // dividing by zero.
        const int64_t height = std::clamp<int64_t>((std::abs(want) + 65534) / 65535, 1, 65535);
        const int64_t width = std::clamp<int64_t>(want / height, -65535, 65535);
        // Edges are unsigned, so a negative width is made by swapping them: -999 becomes left 999
        // and right 0.
        const int32_t left = width < 0 ? static_cast<int32_t>(-width) : 0;
        const int32_t right = width < 0 ? 0 : static_cast<int32_t>(width);
        const int32_t top = (k * 37) % 1000;
        ZNDVR_InfoMine_MTB::addWordToLine(line, k,
                                          box(left, top, right, top + static_cast<int32_t>(height)));
        // Each round builds on the estimates of the one before, so the test stops at the first
        // value out of range.
        ASSERT_GE(line.top, 0);
        ASSERT_LE(line.top, 0xFFFF + ZNDVR_InfoMine_MTB::kMaxLineWords);
        ASSERT_GE(line.bottom, 0);
        ASSERT_LE(line.bottom, 0xFFFF + ZNDVR_InfoMine_MTB::kMaxLineWords + 1);
        // The line still scores words like any other: no overflow there.
        EXPECT_GE(ZNDVR_InfoMine_MTB::lineScore(line, box(0, 0, 10, 10), "w"), 0.0);
    }
}
