/*
 * Checks ZNDVR_InkCounter and ZNDVR_InkStrip against slow pixel-by-pixel counts on pages of seeded
 * random ink. CasePage builds a page and its counter from a PageCase, and Pick draws the query
 * coordinates, so a run repeats exactly. The parameterised tests add up mismatches in `wrong` and
 * assert once at the end, which keeps thousands of queries down to one failure message. A strip is
 * built from a counter, so the strip test also depends on the counter reading the page correctly.
 * The last two tests cover an empty bitmap and the popcount.
 */
#include "store/zndvr_ink_counter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "model/zndvr_bits.h"
#include "zandavor/image.h"

namespace {

// Random ink, with every pad bit at the rows' ends set as well: no count may
// take one of them for a pixel.
QkZandavor::Bitmap noisyPage(uint64_t width, uint64_t height, uint32_t seed, unsigned inkPercent) {
    QkZandavor::Bitmap page;
    page.init(width, height);
    std::mt19937 rng(seed);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x)
            if (rng() % 100 < inkPercent) page.set_pixel(x, y, true);
    // Rows are padded to whole bytes. A width of 333 takes 42 bytes and leaves used = 5, so 0xFF
    // >> 5 = 0x07 sets the three bits after the last pixel.
    const uint64_t rowLength = (width + 7) / 8;
    const unsigned used = static_cast<unsigned>(width % 8);
    if (used != 0)
        for (uint64_t y = 0; y < height; ++y)
            page.get_data()[y * rowLength + rowLength - 1] |= static_cast<uint8_t>(0xFFu >> used);
    return page;
}

// Pixel by pixel; outside the page everything is clear.
int64_t inkAt(const QkZandavor::Bitmap& page, int64_t x, int64_t y) {
    // The sign tests must come before the casts, because -1 as uint64_t would turn into a huge
    // coordinate.
    return x >= 0 && y >= 0 && page.get_pixel(static_cast<uint64_t>(x), static_cast<uint64_t>(y)) ? 1 : 0;
}
// Both ends are inclusive, and x1 < x0 counts nothing.
int64_t referenceRow(const QkZandavor::Bitmap& page, int64_t y, int64_t x0, int64_t x1) {
    int64_t n = 0;
    for (int64_t x = x0; x <= x1; ++x) n += inkAt(page, x, y);
    return n;
}
int64_t referenceColumn(const QkZandavor::Bitmap& page, int64_t x, int64_t y0, int64_t y1) {
    int64_t n = 0;
    for (int64_t y = y0; y <= y1; ++y) n += inkAt(page, x, y);
    return n;
}

struct PageCase {
    uint64_t width, height;
    unsigned inkPercent;
};

// Uniform in [lo, hi] from a seeded source.
class Pick {
public:
    explicit Pick(uint32_t seed) : m_rng(seed) {}
    int64_t operator()(int64_t lo, int64_t hi) {
        // Needs hi >= lo: with hi = lo - 1 the modulus would be zero.
        return lo + static_cast<int64_t>(m_rng() % static_cast<uint32_t>(hi - lo + 1));
    }

private:
    std::mt19937 m_rng;
};

// A noisy page of the case and its counter.
struct CasePage {
    CasePage(const PageCase& c, uint32_t seed)
        : page(noisyPage(c.width, c.height, seed, c.inkPercent)), ink(page),
          w(static_cast<int64_t>(c.width)), h(static_cast<int64_t>(c.height)) {}
    // Members are initialised in declaration order, so page has to stay ahead of ink, which is
    // built from it.
    const QkZandavor::Bitmap page;
    const ZNDVR_InkCounter ink;
    const int64_t w, h;
};

class InkCounterTest : public testing::TestWithParam<PageCase> {};

// Rows, columns and 64-pixel words anywhere on and around the page, also
// reaching past every edge, against the pixels one by one.
TEST_P(InkCounterTest, CountsEqualThePixelsOneByOne) {
    const CasePage p(GetParam(), 7);
    const QkZandavor::Bitmap& page = p.page;
    const ZNDVR_InkCounter& ink = p.ink;
    const int64_t w = p.w, h = p.h;
    Pick pick(11);
    int wrong = 0;
    for (int i = 0; i < 3000; ++i) {
        const int64_t y = pick(-3, h + 2), x = pick(-70, w + 2);
        // b can fall up to two below a, which makes an empty range that must count 0.
        const int64_t a = pick(-70, w + 70), b = a + pick(-2, 300);
        wrong += ink.row(y, a, b) != referenceRow(page, y, a, b);
        const int64_t ya = pick(-5, h + 5), yb = ya + pick(-2, 200);
        wrong += ink.column(x, ya, yb) != referenceColumn(page, x, ya, yb);
        // No count can be -1, so a result that columns() leaves unwritten shows up as a mismatch.
        int64_t c0 = -1, c1 = -1;
        const int64_t x1 = x + pick(0, 150);
        ink.columns(x, x1, ya, yb, c0, c1);
        wrong += c0 != referenceColumn(page, x, ya, yb) || c1 != referenceColumn(page, x1, ya, yb);
        uint64_t want = 0;
        // The pixel at x ends up in the most significant bit and the one at x + 63 in the least.
        for (int64_t k = 0; k < 64; ++k) want = want << 1 | static_cast<uint64_t>(inkAt(page, x + k, y));
        wrong += ink.pixels64(y, x) != want;
    }
    EXPECT_EQ(wrong, 0);
}

// A strip answers every count inside it as the page does, by either
// popcount; what lies outside it, it refuses.
TEST_P(InkCounterTest, ColumnStripCountsWhatThePageHolds) {
    const CasePage p(GetParam(), 3);
    const QkZandavor::Bitmap& page = p.page;
    const int64_t w = p.w, h = p.h;
    Pick pick(5);
    ZNDVR_InkStrip strip;  // rebuilt each time, as the skew search reuses it
    int wrong = 0, checked = 0;
    for (int i = 0; i < 200; ++i) {
        const int64_t x0 = pick(0, w), y0 = pick(0, h - 1);
        const int64_t columns = pick(1, 140), rows = pick(1, 200);
        strip.buildColumns(p.ink, x0, columns, y0, rows);
        for (int q = 0; q < 40; ++q) {
            const int64_t x = pick(x0 - 2, x0 + columns + 1);
            const int64_t ya = pick(y0 - 2, y0 + rows), yb = ya + pick(-1, rows);
            // An empty row range is covered wherever it lies, but its column must still belong to
            // the strip.
            const bool inside = x >= x0 && x < x0 + columns && (yb < ya || (ya >= y0 && yb < y0 + rows));
            wrong += strip.coversColumn(x, ya, yb) != inside;
            if (!inside) continue;
            ++checked;
            const int64_t want = referenceColumn(page, x, ya, yb);
            wrong += strip.column(x, ya, yb) != want;
            wrong += strip.column(x, ya, yb, zndvr_bits::HardwarePopcount{}) != want;
        }
    }
    EXPECT_EQ(wrong, 0);
    // Keeps the test from passing with hardly any of its 8000 queries falling inside a strip.
    EXPECT_GT(checked, 1000);
}

// The widths cover a single pixel, exactly one 64-bit word, and rows ending partway through a
// word; 517x129 is solid ink.
INSTANTIATE_TEST_SUITE_P(Pages, InkCounterTest,
                         testing::Values(PageCase{333, 251, 50}, PageCase{64, 130, 90},
                                         PageCase{1, 70, 50}, PageCase{200, 3, 10},
                                         PageCase{517, 129, 100}),
                         [](const testing::TestParamInfo<PageCase>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height) + "_" +
                                    std::to_string(info.param.inkPercent);
                         });

TEST(InkCounter, EmptyBitmapReadsClear) {
    const QkZandavor::Bitmap empty;
    const ZNDVR_InkCounter ink(empty);
    int64_t a = -1, b = -1;
    ink.columns(0, 1, 0, 5, a, b);
    // a and b start at -1, so the sum reaches 0 only if columns() has overwritten them.
    EXPECT_EQ(ink.row(0, 0, 10) + ink.column(0, 0, 10) + a + b, 0);
    EXPECT_EQ(ink.pixels64(0, 0), 0u);
    ZNDVR_InkStrip strip;
    strip.buildColumns(ink, 0, 4, 0, 4);
    EXPECT_EQ(strip.column(1, 0, 3), 0);
}

TEST(Bits, PopcountsAgree) {
    std::mt19937_64 rng(1);
    for (int i = 0; i < 10000; ++i) {
        const uint64_t v = rng() & rng();  // sparse and dense words alike
        ASSERT_EQ(zndvr_bits::popcount64(v), __builtin_popcountll(v)) << v;
    }
    // Random words are very unlikely to hit the two extremes, so they are checked by hand.
    EXPECT_EQ(zndvr_bits::popcount64(~uint64_t{0}), 64);
    EXPECT_EQ(zndvr_bits::popcount64(0), 0);
}

}  // namespace
