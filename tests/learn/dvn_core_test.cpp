/*
 * Checks the core that learns where a value stands relative to the words around it. An accumulator
 * has rows for the occurrences of the value and columns for dictionary ids, and its cells sum the
 * offsets. Closing a page makes the next one start on fresh rows; building a model then groups
 * rows whose offsets agree and merges them into means and deviations, or keeps the rows apart when
 * no group forms. The Learned helper runs that sequence in order: ids, observations, page close,
 * build. The stream tests load a saved model whole, byte-swapped, edited or cut.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "learn/zndvr_dictionary.h"
#include "learn/zndvr_dvn_core.h"
#include "model/zndvr_alphatable.h"
#include "test_support.h"

namespace {

using test_support::contains;
using test_support::LogCapture;

// One anchor word of a learned page: its text, its centre and, per
// occurrence of the value on the page (accumulator row), the offset.
struct Seen {
    const char* text;
    uint16_t ax;
    uint16_t ay;
    // Positive dx means that the anchor stands left of the value, positive dy that it stands
    // above. The position in the vector is the row within the page.
    std::vector<std::pair<float, float>> offsets;  // (dx, dy) per row
};

// An accumulator and its dictionary, filled page by page the way the field
// locator fills them.
class Learned {
public:
    Learned() { dict.setAlphaTable(&table); }

    // Feeds one page: a word's dictionary id becomes the column and the index of each offset the
    // row. Listing a word twice starts at row 0 again and so aims at the same cell. A failed
    // ASSERT returns before the page is closed.
    void page(int32_t number, const std::vector<Seen>& words) {
        for (const Seen& w : words) {
            const uint32_t id = dict.add(w.text);
            ASSERT_NE(id, ZNDVR_Dictionary::kNoWord);
            for (size_t j = 0; j < w.offsets.size(); ++j)
                ASSERT_EQ(acc.addObservation(static_cast<int32_t>(j), static_cast<int32_t>(id),
                                             w.offsets[j].first, w.offsets[j].second, w.ax, w.ay),
                          0);
        }
        acc.closePage(number);
        ++pages;
    }

    // Gives 1 when rows were grouped and 0 when the model holds ungrouped rows or nothing at all.
    int32_t build() { return model.buildModel(acc, dict, pages); }
    int32_t column(const char* word) const {
        const uint32_t id = dict.lookup(word);
        return id == ZNDVR_Dictionary::kNoWord ? -1 : static_cast<int32_t>(id);
    }
    // For an unknown word column gives -1, which is huge as a size_t, so at() throws instead of
    // reading outside the map.
    uint16_t mapped(const char* word) const {
        return model.wordMap().at(static_cast<size_t>(column(word)));
    }

    // Declared before dict, so it is built earlier and outlives the dictionary that was given its
    // address.
    AlphaTable table;
    ZNDVR_Dictionary dict;
    Dyn_VAR_Net acc;
    Dyn_VAR_Net model;
    int32_t pages = 0;
};

std::string saved(const Dyn_VAR_Net& core) {
    std::ostringstream out;
    EXPECT_EQ(core.save(out), 0);
    return out.str();
}

// Reverses the bytes of one T in place. T serves for its size only, and the caller must keep at +
// sizeof(T) within the string.
template <typename T>
void reverseAt(std::string& bytes, size_t at) {
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[at + i], bytes[at + sizeof(T) - 1 - i]);
}

// The same core stream as a writer of the other byte order makes it.
std::string otherByteOrder(std::string bytes) {
    for (size_t w = 0; w < Dyn_VAR_Net::kHeadWords; ++w) reverseAt<uint32_t>(bytes, 4 * w);
    for (size_t at = Dyn_VAR_Net::kHeadBytes; at + sizeof(t_varStruct) <= bytes.size();
         at += sizeof(t_varStruct)) {
        // A cell is five 4-byte fields and two 2-byte anchors at 20 and 22. The floats are turned
        // as raw bytes, so no swapped value is ever loaded as a float.
        for (size_t f = 0; f < 5; ++f) reverseAt<uint32_t>(bytes, at + 4 * f);
        reverseAt<uint16_t>(bytes, at + 20);
        reverseAt<uint16_t>(bytes, at + 22);
    }
    return bytes;
}

uint32_t headWord(const std::string& bytes, size_t w) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + 4 * w, 4);
    return v;
}
void setHeadWord(std::string& bytes, size_t w, uint32_t v) { std::memcpy(bytes.data() + 4 * w, &v, 4); }

int32_t load(Dyn_VAR_Net& core, const std::string& bytes) {
    std::istringstream in(bytes);
    return core.Load(in);
}

// A grouped model over three pages: "Total" always 20 to 40 (doubled px)
// above the value and 100 to 120 left of it, "Date" far off to the side.
void threePageModel(Learned& l) {
    // Neighbouring dy values of "Total" lie 10 apart, close enough to form one group of three
    // rows; those of "Date" lie 350 apart and form none.
    l.page(10, {{"Total", 400, 300, {{100, 20}}}, {"Date", 1500, 100, {{-900, 250}}}});
    l.page(11, {{"Total", 410, 310, {{110, 30}}}, {"Date", 1500, 100, {{-900, 600}}}});
    l.page(12, {{"Total", 420, 320, {{120, 40}}}, {"Date", 1500, 100, {{-900, 950}}}});
}

// ---- accumulation ----------------------------------------------------------------------

TEST(DvnCoreAccumulate, RepeatedWordCountsOnlyNearItsFirstOccurrence) {
    struct Case {
        uint16_t secondX;
        uint32_t count;
        float dxSum;
        float dx2Sum;
    };
    // Offsets 10 and 20 give the sum 30 and the sum of squares 100 + 400 = 500. When the second
    // sighting is ignored, 10 and 100 remain.
    const Case cases[] = {
        {1100, 2, 30, 500},   // 100 px across: the same anchor word
        {1000, 2, 30, 500},   // at the very place
        {1150, 1, 10, 100},   // 150 px to the side: another occurrence, ignored
        {850, 1, 10, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondX);
        Dyn_VAR_Net acc;
        ASSERT_EQ(acc.addObservation(0, 3, 10, -4, 1000, 200), 0);
        ASSERT_EQ(acc.addObservation(0, 3, 20, 6, c.secondX, 210), 0);
        acc.closePage(7);
        const t_varStruct* cell = acc.cell(0, 3);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->count, c.count);
        EXPECT_FLOAT_EQ(cell->dx, c.dxSum);
        // Until the cell is normalised, dxSpread holds the sum of squares, not a deviation.
        EXPECT_FLOAT_EQ(cell->dxSpread, c.dx2Sum);
        EXPECT_EQ(cell->anchorX, 1000);  // the first occurrence's centre stays
        EXPECT_EQ(cell->anchorY, 200);
    }
}

TEST(DvnCoreAccumulate, PagesAreClosedRowByRowWithSlack) {
    Dyn_VAR_Net acc;
    ASSERT_EQ(acc.addObservation(0, 4, 1, 1, 10, 10), 0);
    // Row 1 gets no observation but still counts, so this page takes rows 0 to 2, and row 0 of the
    // next page becomes row 3.
    ASSERT_EQ(acc.addObservation(2, 1, 1, 1, 10, 10), 0);  // third occurrence on the page
    acc.closePage(5);
    ASSERT_EQ(acc.addObservation(0, 2, 1, 1, 10, 10), 0);
    acc.closePage(9);

    EXPECT_EQ(acc.rowsUsed(), 4);
    EXPECT_EQ(acc.closedRows(), 4);
    EXPECT_EQ(acc.rowsAtLastClose(), 4);
    EXPECT_EQ(acc.largestPage(), 3);
    EXPECT_EQ(acc.columnsUsed(), 5);
    // The accumulator grows in steps so that one observation rarely moves it.
    EXPECT_EQ(acc.rowCapacity(), 11);
    // The capacities equal what the first observation needs plus slack: 1 row and 10 more, 5
    // columns and 1000 more. The later observations still fit.
    EXPECT_EQ(acc.columnCapacity(), 1005);
    const std::vector<DvnRowInfo>& info = acc.rowInfo();
    EXPECT_EQ(info[0].page, 5);
    EXPECT_EQ(info[2].page, 5);
    EXPECT_EQ(info[3].page, 9);
    // Cells never observed exist and are empty; outside the used area none.
    ASSERT_NE(acc.cell(1, 4), nullptr);
    EXPECT_EQ(acc.cell(1, 4)->count, 0u);
    // The limit is the used area, not the capacity: row 4 would fit into the 11 rows, yet it gives
    // null.
    EXPECT_EQ(acc.cell(4, 0), nullptr);
    EXPECT_EQ(acc.cell(0, 5), nullptr);

    EXPECT_EQ(acc.addObservation(-1, 0, 1, 1, 0, 0), -1);
    EXPECT_EQ(acc.addObservation(0, -1, 1, 1, 0, 0), -1);
    // A NaN added to a cell would turn its sums into NaN for good.
    EXPECT_EQ(acc.addObservation(0, 0, std::numeric_limits<float>::quiet_NaN(), 1, 0, 0), -1);
}

// ---- clustering -----------------------------------------------------------------------

TEST(DvnCoreCluster, DyGapDecidesWhetherTwoPagesShareAGroup) {
    struct Case {
        float dy2;
        bool oneGroup;
    };
    const Case cases[] = {
        {40, true},    // 25 and 40: gap 15
        {55, true},    // gap 30 is not above 30
        {56, false},   // gap 31 with spread 0
        {-100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dy2);
        Learned l;
        l.page(1, {{"Total", 500, 300, {{80, 25}}}});
        l.page(2, {{"Total", 500, 300, {{80, c.dy2}}}});
        const int32_t path = l.build();
        if (c.oneGroup) {
            EXPECT_EQ(path, 1);
            EXPECT_EQ(l.acc.groups(), 1);
            ASSERT_EQ(l.model.rowsUsed(), 1);
            EXPECT_EQ(l.mapped("Total"), 0);
            const t_varStruct* cell = l.model.cell(0, 0);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->count, 2u);
            EXPECT_FLOAT_EQ(cell->dy, (25 + c.dy2) / 2);
            EXPECT_EQ(l.model.normalized(), 1);
        } else {
            // Two singletons: no group, so the single-page form over both rows.
            EXPECT_EQ(path, 0);
            EXPECT_EQ(l.acc.groups(), 0);
            EXPECT_EQ(l.model.rowsUsed(), 2);
            EXPECT_EQ(l.model.normalized(), 0);
        }
    }
}

TEST(DvnCoreCluster, DxJumpOver100SplitsADyGroup) {
    struct Case {
        float dx2;
        bool oneGroup;
    };
    // From 80 to 180 is a jump of 100 and still joins; 181 makes it 101 and leaves two single
    // rows, so no group.
    const Case cases[] = {{180, true}, {181, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx2);
        Learned l;
        l.page(1, {{"Net", 500, 300, {{80, 25}}}});
        l.page(2, {{"Net", 500, 300, {{c.dx2, 25}}}});
        EXPECT_EQ(l.build(), c.oneGroup ? 1 : 0);
    }
}

TEST(DvnCoreCluster, OnlyAWordLeftOfOrAboveTheValueGroupsRows) {
    struct Case {
        float dx, dy;
        bool grouped;
    };
    const Case cases[] = {
        {50, 40, true},     // left of and above the value
        {-50, 40, true},    // right of it, above
        {50, -40, true},    // left of it, below
        {-50, -40, false},  // right of and below: never
        {0, 0, false},      // the value's own place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        Learned l;
        // Both pages are identical, so the gaps are 0 and only the anchor's place can decide.
        l.page(1, {{"Anchor", 500, 300, {{c.dx, c.dy}}}});
        l.page(2, {{"Anchor", 500, 300, {{c.dx, c.dy}}}});
        EXPECT_EQ(l.build(), c.grouped ? 1 : 0);
        EXPECT_EQ(l.acc.groups(), c.grouped ? 1 : 0);
        // Group numbers start at 1; 0 marks a row without a group.
        EXPECT_EQ(l.acc.rowInfo()[0].group, c.grouped ? 1 : 0);
        EXPECT_EQ(l.acc.rowInfo()[1].group, c.grouped ? 1 : 0);
    }
}

TEST(DvnCoreCluster, ColumnGroupingTwoRowsOfOnePageIsDropped) {
    Learned l;
    // The value occurs twice on page 1, both times about 40 below "Total";
    // "Vendor" separates the two occurrences.
    l.page(1, {{"Total", 500, 300, {{60, 40}, {60, 45}}}, {"Vendor", 200, 100, {{300, 400}, {300, 800}}}});
    l.page(2, {{"Total", 500, 300, {{60, 42}}}, {"Vendor", 200, 100, {{300, 410}}}});
    EXPECT_EQ(l.build(), 1);

    // "Total" would put both rows of page 1 into one group: not kept, no map
    // entry; "Vendor" groups page 1's first row with page 2's.
    ASSERT_EQ(l.acc.keptColumns().size(), 1u);
    EXPECT_EQ(l.acc.keptColumns()[0].column, l.column("Vendor"));
    EXPECT_EQ(l.mapped("Total"), Dyn_VAR_Net::kNoColumn);
    EXPECT_EQ(l.mapped("Vendor"), 0);
    EXPECT_EQ(l.acc.groups(), 1);
    EXPECT_EQ(l.acc.rowInfo()[0].group, 1);
    EXPECT_EQ(l.acc.rowInfo()[1].group, 0);
    EXPECT_EQ(l.acc.rowInfo()[2].group, 1);
    ASSERT_EQ(l.model.rowsUsed(), 1);
    ASSERT_EQ(l.model.columnsUsed(), 1);
    // The mean of 400 and 410 from rows 0 and 2; row 1 with its 800 is left out.
    EXPECT_FLOAT_EQ(l.model.cell(0, 0)->dy, 405);
}

TEST(DvnCoreCluster, GroupedRowsContributeEveryKeptColumn) {
    Learned l;
    threePageModel(l);
    ASSERT_EQ(l.build(), 1);
    // "Date" is kept too (its pages fall into three singletons, no same-page
    // clash) and its cells in the grouped rows are merged.
    ASSERT_EQ(l.acc.keptColumns().size(), 2u);
    EXPECT_EQ(l.acc.keptColumns()[0].column, l.column("Total"));  // lower measure first
    EXPECT_LT(l.acc.keptColumns()[0].measure, l.acc.keptColumns()[1].measure);
    const t_varStruct* date = l.model.cell(0, l.mapped("Date"));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->count, 3u);
    // "Total" grouped all three rows, so "Date" brings in 250, 600 and 950, mean 600, although it
    // groups nothing itself.
    EXPECT_FLOAT_EQ(date->dy, 600);
}

TEST(DvnCoreCluster, TwoPagesWithoutARepeatedWordFallBackToEveryRow) {
    Learned l;
    l.page(1, {{"Alpha", 500, 300, {{80, 25}}}});
    l.page(2, {{"Beta", 900, 300, {{70, 30}, {-20, 600}}}});
    EXPECT_EQ(l.build(), 0);
    EXPECT_EQ(l.model.rowsUsed(), 3);
    // "Alpha" was seen once, yet the ungrouped form gives its cell count 2; a cell without an
    // observation stays at 0.
    EXPECT_EQ(l.model.cell(0, l.mapped("Alpha"))->count, 2u);
    EXPECT_EQ(l.model.cell(2, l.mapped("Beta"))->count, 2u);
    EXPECT_FLOAT_EQ(l.model.cell(2, l.mapped("Beta"))->dy, 600);
    EXPECT_EQ(l.model.cell(0, l.mapped("Beta"))->count, 0u);
}

// ---- model ----------------------------------------------------------------------------------

TEST(DvnCoreModel, OnePageGivesFixedDeviationsAndKeepsItsAnchors) {
    Learned l;
    // "Due" seen twice near itself: two observations in one cell.
    l.dict.add("Noise");  // a word without observations
    // "Due" is listed at x 700 and 760, 60 px apart and both in row 0, so the two sightings share
    // a cell.
    l.page(3, {{"Due", 700, 220, {{40, 10}}}, {"Due", 760, 220, {{-20, 10}}}, {"Sum", 100, 900, {{500, -60}}}});
    EXPECT_EQ(l.build(), 0);
    EXPECT_EQ(l.model.normalized(), 0);
    EXPECT_EQ(l.model.rowCapacity(), l.model.rowsUsed());  // sized exactly
    EXPECT_EQ(l.model.columnCapacity(), l.model.columnsUsed());

    const t_varStruct* due = l.model.cell(0, l.mapped("Due"));
    ASSERT_NE(due, nullptr);
    EXPECT_EQ(due->count, 2u);
    EXPECT_FLOAT_EQ(due->dx, 10);  // mean of 40 and -20
    // Without groups the deviations are the constants 56 and 28, not measured from the offsets: dy
    // is 10 both times and still gets 28.
    EXPECT_FLOAT_EQ(due->dxSpread, 56);
    EXPECT_FLOAT_EQ(due->dy, 10);
    EXPECT_FLOAT_EQ(due->dySpread, 28);
    EXPECT_EQ(due->anchorX, 700);  // the word's place, not halved
    EXPECT_EQ(due->anchorY, 220);
    EXPECT_EQ(l.model.cell(0, l.column("Noise"))->count, 0u);
    // In the ungrouped form the model keeps the dictionary ids as its columns, even for a word
    // without data.
    EXPECT_EQ(l.mapped("Noise"), l.column("Noise"));
}

TEST(DvnCoreModel, NoLearnedPageLeavesTheModelEmpty) {
    Learned l;
    l.model.reserve(3, 3, true);
    // 0 is also the result for an ungrouped model, so the missing rows and the empty map have to
    // tell the two apart.
    EXPECT_EQ(l.model.buildModel(l.acc, l.dict, 0), 0);
    EXPECT_EQ(l.model.rowsUsed(), 0);
    EXPECT_TRUE(l.model.wordMap().empty());
}

TEST(DvnCoreModel, NormalisationGivesMeansAndScaledDeviationsOnce) {
    Learned l;
    threePageModel(l);
    ASSERT_EQ(l.build(), 1);
    const t_varStruct* total = l.model.cell(0, l.mapped("Total"));
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->count, 3u);
    EXPECT_FLOAT_EQ(total->dx, 110);
    EXPECT_FLOAT_EQ(total->dy, 30);
    // sqrt(mean square - mean^2) x n / (n - 1)
    const double dev = std::sqrt((400.0 + 900 + 1600) / 3 - 900) * 3 / 2;
    // dev is sqrt(966.67 - 900) = 8.165 times 3/2, about 12.25. It serves for dx as well, since
    // 100, 110 and 120 are spread just like 20, 30 and 40.
    EXPECT_NEAR(total->dySpread, dev, 1e-3);
    EXPECT_NEAR(total->dxSpread, dev, 2e-2);  // f32 sums of squares near 12,000
    EXPECT_EQ(total->anchorX, 410);
    EXPECT_EQ(total->anchorY, 310);

    // A second pass must not divide the means by the count again, so the call reports 1 and leaves
    // the cell's bytes alone.
    const t_varStruct before = *total;
    EXPECT_EQ(l.model.normalize(), 1);
    EXPECT_EQ(std::memcmp(&before, total, sizeof before), 0);
}

TEST(DvnCoreModel, AnchorMeanSurvivesSumsBeyond16Bits) {
    Learned l;
    // The centres sum to 30 * 3000 = 90000 and 30 * 2500 = 75000, both above 65535, so the sums do
    // not fit the 16-bit anchor fields. dy runs through 20, 21 and 22, which keeps all pages in
    // one group.
    for (int32_t p = 0; p < 30; ++p) l.page(p, {{"Total", 3000, 2500, {{100, 20 + (p % 3)}}}});
    ASSERT_EQ(l.build(), 1);
    const t_varStruct* total = l.model.cell(0, 0);
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->count, 30u);
    EXPECT_EQ(total->anchorX, 3000);
    EXPECT_EQ(total->anchorY, 2500);
}

TEST(DvnCoreModel, RebuildingOverAGrowingAccumulatorIsConsistent) {
    Learned l;
    threePageModel(l);
    ASSERT_EQ(l.build(), 1);
    const std::string first = saved(l.model);
    ASSERT_EQ(l.build(), 1);  // clustering resets groups, kept columns and map
    EXPECT_EQ(saved(l.model), first);
    EXPECT_EQ(l.acc.closedRows(), 3);  // the merge hands the accumulator back intact
    // Its dy of 30 lies among 20, 30 and 40, so the row joins their group and the count goes from
    // 3 to 4.
    l.page(13, {{"Total", 400, 300, {{100, 30}}}});
    ASSERT_EQ(l.build(), 1);
    EXPECT_EQ(l.model.cell(0, l.mapped("Total"))->count, 4u);
}

// ---- stream --------------------------------------------------------------------------------

TEST(DvnCoreStream, SavesAndLoadsInEitherByteOrder) {
    Learned l;
    threePageModel(l);
    ASSERT_EQ(l.build(), 1);
    const std::string bytes = saved(l.model);
    ASSERT_EQ(bytes.size(), Dyn_VAR_Net::kHeadBytes + 24u * l.model.rowCapacity() *
                                                         l.model.columnCapacity());
    EXPECT_EQ(headWord(bytes, 11), Dyn_VAR_Net::kVersion);

    struct Case {
        const char* name;
        std::string stream;
        bool swapped;
        const char* message;
    };
    // A version word of 0 marks the old layout: the loader logs that and reads the stream without
    // swapping.
    std::string old = bytes;
    setHeadWord(old, 11, 0);
    const Case cases[] = {
        {"native", bytes, false, nullptr},
        {"other order", otherByteOrder(bytes), true, "DVN core stream needs endian swap.\n"},
        {"old layout", old, false, "Old DVN core stream, treating as native endian.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dyn_VAR_Net back;
        LogCapture log;
        ASSERT_EQ(load(back, c.stream), Dyn_VAR_Net::kLoaded);
        const std::string text = log.take();
        if (c.message != nullptr) {
            EXPECT_TRUE(contains(text, c.message)) << text;
        }
        EXPECT_EQ(back.swapped(), c.swapped);
        EXPECT_EQ(back.rowsUsed(), l.model.rowsUsed());
        EXPECT_EQ(back.columnsUsed(), l.model.columnsUsed());
        EXPECT_EQ(back.normalized(), 1);
        const t_varStruct* a = l.model.cell(0, 0);
        const t_varStruct* b = back.cell(0, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->count, a->count);
        EXPECT_FLOAT_EQ(b->dx, a->dx);
        EXPECT_FLOAT_EQ(b->dySpread, a->dySpread);
        EXPECT_EQ(b->anchorX, a->anchorX);
        // For the old layout this also shows that save writes the current version, not the 0 that
        // was read.
        EXPECT_EQ(saved(back), bytes);  // what is read is what was written, natively
    }
}

TEST(DvnCoreStream, EmptyCoreRoundTrips) {
    Dyn_VAR_Net empty;
    const std::string bytes = saved(empty);
    EXPECT_EQ(bytes.size(), Dyn_VAR_Net::kHeadBytes);
    Dyn_VAR_Net back;
    EXPECT_EQ(load(back, bytes), Dyn_VAR_Net::kLoaded);
    EXPECT_EQ(back.rowsUsed(), 0);
}

TEST(DvnCoreStream, RefusesHeadsThatBreakTheirLimitsBeforeAllocating) {
    Learned l;
    threePageModel(l);
    ASSERT_EQ(l.build(), 1);
    const std::string good = saved(l.model);
    // Head word 1 is the row capacity and word 0 the column capacity. One more than the capacity
    // is enough to break the limits on the used rows and columns below.
    const uint32_t rows = headWord(good, 1);
    const uint32_t columns = headWord(good, 0);
    ASSERT_GE(rows, 1u);

    using Edit = std::function<void(std::string&)>;
    // Captures w and v by value, as the edit runs long after word has returned. Because of the
    // captures, Edit has to be a std::function and not a plain function pointer.
    auto word = [](size_t w, uint32_t v) -> Edit {
        return [w, v](std::string& b) { setHeadWord(b, w, v); };
    };
    struct Case {
        const char* name;
        Edit edit;
        int32_t result;
    };
    // 40000 rows need 960000 bytes for each column, far more than the stream holds. 0x7FFFFFFF
    // squared is just under 2^62, and times 24 bytes it passes 2^64, so a wrapped product could
    // look small. Rows with zero columns break no limit and are refused at the allocation instead,
    // hence -3 and the other message.
    const Case cases[] = {
        {"rows used beyond capacity", word(2, rows + 1), -1},
        {"columns used beyond capacity", word(5, columns + 1), -1},
        {"open rows beyond rows used", word(3, rows + 1), -1},
        {"largest page beyond rows used", word(4, rows + 1), -1},
        {"rows at last close beyond rows used", word(8, rows + 1), -1},
        {"closed rows beyond rows used", word(9, rows + 1), -1},
        {"more cells than the stream holds", word(1, 40000), -1},
        {"rows times columns beyond 64 bits",
         [](std::string& b) { setHeadWord(b, 0, 0x7FFFFFFFu), setHeadWord(b, 1, 0x7FFFFFFFu); }, -1},
        {"capacity beyond the signed range", word(0, 0x80000000u), -1},
        {"rows without cells", [](std::string& b) { setHeadWord(b, 0, 0), setHeadWord(b, 5, 0); }, -3},
        {"wrong version in both orders", word(11, 0x12345678u), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        c.edit(bad);
        Dyn_VAR_Net back;
        LogCapture log;
        EXPECT_EQ(load(back, bad), c.result);
        const std::string text = log.take();
        EXPECT_TRUE(contains(text, c.result == -3 ? "Failed to allocate memory for DVN.\n"
                                                  : "Invalid DVN core stream.\n"))
            << text;
        EXPECT_EQ(back.rowsUsed(), 0);
        EXPECT_EQ(back.cell(0, 0), nullptr);
    }

    // The stored cell byte count is not trusted: a wrong one still loads.
    std::string wrongCount = good;
    setHeadWord(wrongCount, 7, 3);
    Dyn_VAR_Net back;
    EXPECT_EQ(load(back, wrongCount), Dyn_VAR_Net::kLoaded);
    // The size comes from rows times columns; the 3 in the stream is ignored.
    EXPECT_EQ(back.cellBytes(), 24 * int64_t{rows} * columns);
}

TEST(DvnCoreStream, EveryPrefixOfAValidStreamFailsCleanly) {
    Learned l;
    threePageModel(l);
    ASSERT_EQ(l.build(), 1);
    const std::string good = saved(l.model);
    // The cuts fall inside the head, right behind it and inside the cells. Each must give
    // kInvalid, and no row may remain from a partly read stream.
    for (size_t n = 0; n < good.size(); ++n) {
        Dyn_VAR_Net back;
        LogCapture log;
        EXPECT_EQ(load(back, good.substr(0, n)), Dyn_VAR_Net::kInvalid) << n;
        EXPECT_EQ(back.rowsUsed(), 0) << n;
    }
}

TEST(DvnCoreStream, SaveReportsAFailedStream) {
    Learned l;
    threePageModel(l);
    ASSERT_EQ(l.build(), 1);
    std::ostringstream out;
    // With the stream broken from the outset nothing can be written, and save has to report that
    // as -1.
    out.setstate(std::ios::badbit);
    EXPECT_EQ(l.model.save(out), -1);
}

}  // namespace
