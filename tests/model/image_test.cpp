/*
 * Tests the rasters Bitmap, Image and ColorImage, and the free functions that blend or copy
 * rectangles between images. Expected results come from small hand-worked tables and from slow
 * pixel-by-pixel versions of rotation and block reduction, which go through get_pixel and
 * set_pixel and so depend on those two being right. Bitmap rows are packed into whole bytes, and
 * many tests fill the unused pad bits on purpose to show that they neither leak into results nor
 * get counted. Refused calls return false and have to leave the destination as it was. Rectangles
 * are given as x0, y0, x1, y1 with the end values excluded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "zandavor/image.h"

using QkZandavor::Bitmap;
using QkZandavor::ColorImage;
using QkZandavor::Image;

namespace {

// ---- helpers -------------------------------------------------------------

// Rows of '#' (set) and '.' (clear), all the same length.
Bitmap bitmapFrom(const std::vector<std::string>& rows) {
    Bitmap b;
    // The first row sets the width, and at(0) throws if there are no rows. In a longer later row
    // the extra characters would be dropped, because set_pixel ignores columns outside the bitmap.
    EXPECT_TRUE(b.init(rows.at(0).size(), rows.size()));
    for (uint64_t y = 0; y < rows.size(); ++y)
        for (uint64_t x = 0; x < rows[y].size(); ++x) b.set_pixel(x, y, rows[y][x] == '#');
    return b;
}

// Random bytes everywhere, pad bits of each row's last byte included, so
// every check on such a bitmap also shows the pad bits are never read.
Bitmap randomBitmap(uint64_t w, uint64_t h, uint32_t seed, int percentSet = 50) {
    Bitmap b;
    EXPECT_TRUE(b.init(w, h));
    // The generator is seeded explicitly and its sequence is fixed by the standard, so a failing
    // bitmap can be produced again from the same size, seed and percentage.
    std::mt19937 rng(seed);
    for (uint8_t& byte : b.get_data()) {
        unsigned v = 0;
        // Each bit gets its own draw, which makes percentSet the chance for a single pixel.
        // Filling whole bytes at once would tie the density to one half.
        for (int bit = 0; bit < 8; ++bit)
            v = (v << 1) | (static_cast<int>(rng() % 100) < percentSet ? 1u : 0u);
        byte = static_cast<uint8_t>(v);
    }
    return b;
}

// Pixel-by-pixel quarter turns, straight from the placement formulas.
Bitmap referenceRotate(const Bitmap& src, int n) {
    // The remainder takes the sign of n in C++, so 4 is added before the second remainder: -5
    // gives -1, then 3, which is three clockwise turns.
    const int t = ((n % 4) + 4) % 4;
    const uint64_t w = src.get_width();
    const uint64_t h = src.get_height();
    Bitmap out;
    // An odd number of quarter turns swaps width and height. init leaves the new bytes at zero,
    // and set_pixel writes inside the width alone, so the pad bits of the reference stay clear.
    EXPECT_TRUE(t % 2 == 1 ? out.init(h, w) : out.init(w, h));
    for (uint64_t y = 0; y < h; ++y) {
        for (uint64_t x = 0; x < w; ++x) {
            const bool v = src.get_pixel(x, y);
            // For one turn, the old row decides the new column counted from the right. In a bitmap
            // 2 rows high, pixel (0, 0) goes to (1, 0), the top right corner.
            switch (t) {
                case 0: out.set_pixel(x, y, v); break;
                case 1: out.set_pixel(h - 1 - y, x, v); break;
                case 2: out.set_pixel(w - 1 - x, h - 1 - y, v); break;
                default: out.set_pixel(y, w - 1 - x, v); break;
            }
        }
    }
    return out;
}

// Reads through get_pixel, so pad bits do not appear in the text, and a failed comparison prints
// both pictures.
std::string describe(const Bitmap& b) {
    std::string s;
    for (uint64_t y = 0; y < b.get_height(); ++y) {
        for (uint64_t x = 0; x < b.get_width(); ++x) s += b.get_pixel(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

// Compares pixels (not raw bytes: the source may carry pad bits).
void expectSamePixels(const Bitmap& expected, const Bitmap& actual) {
    // A size mismatch ends the helper before the pictures are compared, but ASSERT does not end
    // the calling test.
    ASSERT_EQ(expected.get_width(), actual.get_width());
    ASSERT_EQ(expected.get_height(), actual.get_height());
    EXPECT_EQ(describe(expected), describe(actual));
}

// Block counts from the pixel accessor, capped at 255 or rescaled exactly.
std::vector<uint8_t> referenceBlock(const Bitmap& b, unsigned n, uint8_t maxValue) {
    // Rounds up so that a partial block at the edge gets its own output pixel: width 10 with n = 2
    // gives 5, height 3 gives 2. n must not be 0 here.
    const uint64_t ow = (b.get_width() + n - 1) / n;
    const uint64_t oh = (b.get_height() + n - 1) / n;
    std::vector<uint64_t> counts(ow * oh, 0);
    for (uint64_t y = 0; y < b.get_height(); ++y)
        for (uint64_t x = 0; x < b.get_width(); ++x)
            if (b.get_pixel(x, y)) ++counts[(y / n) * ow + x / n];
    // max_element must not be dereferenced on an empty range, so this helper needs a bitmap with
    // at least one pixel.
    const uint64_t largest = *std::max_element(counts.begin(), counts.end());
    std::vector<uint8_t> out;
    for (uint64_t c : counts) {
        // A maximum of 0 means plain counts. The guard on largest avoids dividing by zero for a
        // blank bitmap. The product is formed in 64 bits before the division, so with a maximum of
        // 255 and a largest count of 8, a count of 3 becomes 765 / 8 = 95.
        if (maxValue != 0 && largest != 0 && largest != maxValue)
            out.push_back(static_cast<uint8_t>(maxValue * c / largest));
        else
            out.push_back(static_cast<uint8_t>(std::min<uint64_t>(c, 255)));
    }
    return out;
}

// set_data accepts just the exact number of values, so a list that does not match w times h is
// reported here and not as a puzzling failure later.
Image imageFrom(uint64_t w, uint64_t h, const std::vector<uint8_t>& values) {
    Image img;
    EXPECT_TRUE(img.init(w, h));
    EXPECT_TRUE(img.set_data(values));
    return img;
}

// 0, 1, 2, ... row by row.
Image rampImage(uint64_t w, uint64_t h) {
    Image img;
    EXPECT_TRUE(img.init(w, h));
    // Values wrap to 0 after 255. The images built in these tests are smaller than that, so pixel
    // (x, y) has the value y * width + x.
    for (uint64_t i = 0; i < img.get_data_size(); ++i) img.get_data()[i] = static_cast<uint8_t>(i);
    return img;
}

// ---- layout, init, data --------------------------------------------------

TEST(BitmapLayout, RowsAreWholeBytesWithTheLeftmostPixelOnTop) {
    Bitmap b;
    // Ten pixels need two bytes per row, so three rows take six.
    ASSERT_TRUE(b.init(10, 3));
    EXPECT_EQ(b.get_width(), 10u);
    EXPECT_EQ(b.get_height(), 3u);
    EXPECT_EQ(b.get_data_size(), 6u);

    // Column 9 is the second pixel of byte 1. The leftmost pixel is the top bit, 128, so this one
    // is 64. Pixel (0, 2) starts the third row at byte 4 and sets 128.
    b.set_pixel(9, 0, true);
    EXPECT_EQ(b.get_data()[1], 64);
    b.set_pixel(0, 2, true);
    EXPECT_EQ(b.get_data()[4], 128);
    EXPECT_TRUE(b.get_pixel(9, 0));
    b.set_pixel(9, 0, false);
    EXPECT_EQ(b.get_data()[1], 0);
}

TEST(BitmapLayout, AccessOutsideReadsClearAndWritesNothing) {
    Bitmap b;
    ASSERT_TRUE(b.init(10, 2));
    b.clear(0xFF);
    // Column 10 lies in the pad bits of byte 1, which must stay unread.
    EXPECT_FALSE(b.get_pixel(10, 0));
    EXPECT_FALSE(b.get_pixel(0, 2));
    EXPECT_FALSE(b.get_pixel(std::numeric_limits<uint64_t>::max(), 0));

    b.clear(0);
    b.set_pixel(10, 0, true);
    // Column 15 still falls inside the last byte of the row, so a check against the byte count
    // instead of the width would let this write through.
    b.set_pixel(15, 1, true);
    b.set_pixel(0, 2, true);
    EXPECT_EQ(b.get_data(), std::vector<uint8_t>(4, 0));

    Bitmap empty;
    EXPECT_FALSE(empty.get_pixel(0, 0));
    EXPECT_EQ(empty.get_data_pointer(), nullptr);
}

// One refused size, with a reason that is shown as the trace when the case fails.
struct InitCase {
    uint64_t w, h;
    const char* why;
};

// Refused sizes leave the image as it was (here 2 x 2) and throw nothing.
template <class Raster>
void expectInitRefused(const std::vector<InitCase>& cases) {
    // Every size is tried twice: on a new raster, which must stay empty, and on a 2 x 2 one, which
    // must keep its width, height and data size.
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.why);
        Raster r;
        EXPECT_FALSE(r.init(c.w, c.h));
        EXPECT_EQ(r.get_width(), 0u);
        EXPECT_EQ(r.get_data_size(), 0u);
        ASSERT_TRUE(r.init(2, 2));
        const uint64_t size = r.get_data_size();
        EXPECT_FALSE(r.init(c.w, c.h));
        EXPECT_EQ(r.get_width(), 2u);
        EXPECT_EQ(r.get_height(), 2u);
        EXPECT_EQ(r.get_data_size(), size);
    }
}

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The Bitmap sizes hit separate limits. kMax pixels need 2^61 bytes per row, and 16 such rows
// exceed 64 bits. Five rows of kMax - 7 pixels do fit in 64 bits but are more than a byte vector
// can hold. The last case needs just 2^62 bytes, and it is the table of rows that becomes too
// large.
TEST(RasterInit, RefusesEmptyOverflowingAndUnallocatableSizes) {
    // Sizes past what a vector can hold are refused before any allocation.
    expectInitRefused<Bitmap>({{0, 5, "zero width"},
                               {5, 0, "zero height"},
                               {kMax, 16, "row bytes times height overflows"},
                               {kMax - 7, 5, "more bytes than a vector holds"},
                               {8, uint64_t{1} << 62, "more rows than the row table holds"}});
    expectInitRefused<Image>({{0, 5, "zero width"},
                              {kMax, 2, "width times height overflows"},
                              {(uint64_t{1} << 63) + 1, 1, "more bytes than a vector holds"},
                              {1, uint64_t{1} << 62, "more rows than the row table holds"}});
    // 2^33 times 2^31 is 2^64, which wraps to exactly 0 in 64 bits, so looking for an implausibly
    // large product would miss it. In the last case the number of values fits, but at four bytes
    // each they do not.
    expectInitRefused<ColorImage>({{5, 0, "zero height"},
                                   {uint64_t{1} << 33, uint64_t{1} << 31, "overflows"},
                                   {uint64_t{1} << 62, 1, "more values than a vector holds"}});
}

// Growing keeps the elements in their linear order, not at their coordinates. With the width going
// from 2 to 3, the rows become 1 2 3 and 4 0 0, so pixel (0, 1) changes from 3 to 4.
TEST(RasterInit, KeepsExistingElementsAndZeroesNewOnes) {
    Image img = imageFrom(2, 2, {1, 2, 3, 4});
    ASSERT_TRUE(img.init(3, 2));
    EXPECT_EQ(img.get_data(), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(img.get_pixel(0, 1), 4);
}

TEST(RasterData, SetDataNeedsTheExactLength) {
    Bitmap b;
    // Two bytes per row and two rows need exactly four values. Three are refused, and the zeros
    // from init remain.
    ASSERT_TRUE(b.init(10, 2));
    EXPECT_FALSE(b.set_data({1, 2, 3}));
    EXPECT_EQ(b.get_data(), std::vector<uint8_t>(4, 0));
    EXPECT_TRUE(b.set_data({1, 2, 3, 4}));
    EXPECT_EQ(b.get_data(), (std::vector<uint8_t>{1, 2, 3, 4}));

    Image img;
    EXPECT_FALSE(img.set_data({1}));  // nothing to fill yet
    ASSERT_TRUE(img.init(2, 1));
    EXPECT_FALSE(img.set_data({1, 2, 3}));
    EXPECT_TRUE(img.set_data({7, 8}));

    ColorImage col;
    ASSERT_TRUE(col.init(1, 2));
    EXPECT_FALSE(col.set_data({1}));
    // A colour pixel is one 32-bit value, so the length is counted in pixels and not in bytes, and
    // the top bits have to survive.
    EXPECT_TRUE(col.set_data({0xDEADBEEFu, 2}));
    EXPECT_EQ(col.get_pixel(0, 0), 0xDEADBEEFu);
    col.clear(9);
    EXPECT_EQ(col.get_data(), (std::vector<uint32_t>{9, 9}));
}

// The two bitmaps differ in both dimensions, so a swap or an assignment that moved the data but
// not the sizes, or the other way round, would fail.
TEST(RasterData, CopyAndSwapCarryEverything) {
    Bitmap a = bitmapFrom({"#..", ".#."});
    Bitmap b = bitmapFrom({"##", "..", "#."});
    Bitmap copy(a);
    a.swap(b);
    EXPECT_EQ(a.get_width(), 2u);
    EXPECT_EQ(a.get_height(), 3u);
    expectSamePixels(copy, b);
    b = a;
    expectSamePixels(a, b);
}

// A caller may reshape the data vector through get_data(); operations on
// the then inconsistent image must neither overrun nor pretend success.
TEST(RasterData, ReshapedDataIsNotTrusted) {
    Bitmap b;
    ASSERT_TRUE(b.init(16, 4));
    // A 16 x 4 bitmap needs 8 bytes. With 3 left, row 3 would start at byte 6, so the data length
    // has to be checked in addition to the width and height.
    b.get_data().resize(3);
    EXPECT_FALSE(b.get_pixel(0, 3));
    b.set_pixel(0, 3, true);
    EXPECT_FALSE(b.rotate(1));
    // Operations that return an image report the mismatch with an empty result, while rotate,
    // which works in place, returns false.
    EXPECT_EQ(b.block(2, 0).get_data_size(), 0u);
    EXPECT_EQ(Image(b).get_data_size(), 0u);

    Image img;
    ASSERT_TRUE(img.init(4, 4));
    // The width and height stay 4 here with no data behind them, so a test for a zero size would
    // not catch it.
    img.get_data().clear();
    EXPECT_EQ(img.get_pixel(1, 1), 0);
    EXPECT_FALSE(img.rotate(2));
    EXPECT_EQ(img.block(2).get_data_size(), 0u);
}

// ---- Bitmap rotation -----------------------------------------------------

const std::vector<std::string> kPattern = {
    "##.#...#..#",
    "#.....##...",
    "..#.#.....#",
};

// The parameter is the number of quarter turns.
class BitmapRotatePattern : public ::testing::TestWithParam<int> {};

TEST_P(BitmapRotatePattern, MatchesThePlacementFormulas) {
    const int n = GetParam();
    const Bitmap src = bitmapFrom(kPattern);
    Bitmap turned = src;
    ASSERT_TRUE(turned.rotate(n));
    const Bitmap expected = referenceRotate(src, n);
    expectSamePixels(expected, turned);
    // Pad bits of the turned image are clear, so whole rows compare.
    EXPECT_EQ(expected.get_data(), turned.get_data());
}

// Values outside 0 to 3 have to reduce to the same four positions: 4 acts as 0, -3 as 1, and -1,
// -5 and 7 as 3.
INSTANTIATE_TEST_SUITE_P(QuarterTurns, BitmapRotatePattern,
                         ::testing::Values(0, 1, 2, 3, 4, -1, -3, -5, 7));

TEST(BitmapRotate, OneTurnOfThreeByTwoAndFourTurnsBack) {
    const Bitmap src = bitmapFrom({"#..", "..#"});
    Bitmap b = src;
    ASSERT_TRUE(b.rotate(1));
    EXPECT_EQ(describe(b), ".#\n..\n#.\n");  // old top-left now top-right
    // Together with the turn above this makes four, which must give back the same bytes and not
    // just the same pixels.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(b.rotate(1));
    EXPECT_EQ(b.get_data(), src.get_data());
}

// One turn back must equal three turns forward, and one turn forward must undo it. Raw bytes can
// be compared because bitmapFrom leaves the pad bits clear.
TEST(BitmapRotate, NegativeTurnsGoAnticlockwise) {
    const Bitmap src = bitmapFrom(kPattern);
    Bitmap a = src;
    Bitmap b = src;
    ASSERT_TRUE(a.rotate(-1));
    ASSERT_TRUE(b.rotate(3));
    EXPECT_EQ(a.get_data(), b.get_data());
    ASSERT_TRUE(a.rotate(1));
    EXPECT_EQ(a.get_data(), src.get_data());
}

struct RandomCase {
    uint64_t w, h;
};

// The parameter is the size of the source bitmap. The test body goes through the three real turns
// itself.
class BitmapRotateRandom : public ::testing::TestWithParam<RandomCase> {};

// The block and byte paths against the per-pixel reference, over widths and
// heights on and off multiples of 8, with random pad bits in the source.
TEST_P(BitmapRotateRandom, FastPathsMatchTheReference) {
    const RandomCase c = GetParam();
    // The seed comes from the size, 37029 for 37 x 29, so different sizes get different patterns
    // and a given size repeats its own.
    const Bitmap src = randomBitmap(c.w, c.h, static_cast<uint32_t>(c.w * 1000 + c.h));
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        Bitmap turned = src;
        ASSERT_TRUE(turned.rotate(n));
        const Bitmap expected = referenceRotate(src, n);
        ASSERT_EQ(expected.get_width(), turned.get_width());
        ASSERT_EQ(expected.get_height(), turned.get_height());
        // Comparing bytes is stricter than comparing pixels: it also fails if random pad bits of
        // the source end up in the padding of the result.
        EXPECT_EQ(expected.get_data(), turned.get_data());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BitmapRotateRandom,
                         ::testing::Values(RandomCase{37, 29}, RandomCase{64, 64},
                                           RandomCase{70, 9}, RandomCase{1, 1},
                                           RandomCase{8, 1}, RandomCase{1, 8},
                                           RandomCase{9, 17}, RandomCase{16, 3},
                                           RandomCase{3, 16}, RandomCase{129, 66},
                                           RandomCase{256, 40}, RandomCase{300, 70},
                                           RandomCase{203, 129}),
                         [](const ::testing::TestParamInfo<RandomCase>& info) {
                             // Names the cases by size, such as 37x29. The test framework accepts
                             // letters, digits and underscores in such names, and they must be
                             // unique.
                             return std::to_string(info.param.w) + "x" +
                                    std::to_string(info.param.h);
                         });

// Blank 64 x 64 tiles are skipped; lone pixels in corners, on tile edges
// and in the last partial tile must still arrive.
TEST(BitmapRotate, SparseBitmapKeepsLonePixels) {
    Bitmap src;
    ASSERT_TRUE(src.init(300, 200));
    // The bitmap is 300 x 200, so the last tile column starts at 256 and the last tile row at 192,
    // both partial. The spots cover the four corners, both sides of the 64 boundary, and places
    // such as (257, 5) and (150, 199) inside the partial tiles.
    const uint64_t spots[][2] = {{0, 0}, {299, 0}, {0, 199}, {299, 199}, {63, 64},
                                 {64, 63}, {128, 130}, {257, 5}, {150, 199}};
    for (const auto& p : spots) src.set_pixel(p[0], p[1], true);
    for (int n : {1, 2, 3}) {
        Bitmap turned = src;
        ASSERT_TRUE(turned.rotate(n));
        EXPECT_EQ(referenceRotate(src, n).get_data(), turned.get_data()) << "n = " << n;
    }
}

TEST(BitmapRotate, PadBitsDoNotLeakIntoTheTurnedImage) {
    Bitmap clean = bitmapFrom({"#.#.#.#.##", ".#.#.#.#.#", "##......##"});
    Bitmap dirty = clean;
    // With width 10 a row takes two bytes, and the second one uses its top two bits. 0x3F sets the
    // other six, which lie outside the picture.
    for (uint64_t y = 0; y < 3; ++y) dirty.get_data()[y * 2 + 1] |= 0x3F;  // pad bits
    for (int n : {1, 2, 3}) {
        Bitmap a = clean;
        Bitmap b = dirty;
        ASSERT_TRUE(a.rotate(n));
        ASSERT_TRUE(b.rotate(n));
        EXPECT_EQ(a.get_data(), b.get_data()) << "n = " << n;
    }
}

// Turning nothing counts as success, unlike a bitmap whose data does not match its size.
TEST(BitmapRotate, EmptyBitmapTurnsToEmpty) {
    Bitmap b;
    EXPECT_TRUE(b.rotate(1));
    EXPECT_EQ(b.get_width(), 0u);
    EXPECT_EQ(b.get_data_size(), 0u);
}

// ---- Image and ColorImage rotation ---------------------------------------

TEST(ImageRotate, MatchesThePlacementFormulas) {
    const Image src = rampImage(3, 2);  // 0 1 2 / 3 4 5
    struct Case {
        int n;
        uint64_t w, h;
        std::vector<uint8_t> data;
    };
    // One turn puts the old bottom row first in each new row: pixel (0, 0) with value 0 goes to
    // (1, 0) and the 3 below it goes to (0, 0), so the data begins 3, 0. The cases -1 and 4 repeat
    // the results of 3 and 0.
    const Case cases[] = {
        {1, 2, 3, {3, 0, 4, 1, 5, 2}},
        {2, 3, 2, {5, 4, 3, 2, 1, 0}},
        {3, 2, 3, {2, 5, 1, 4, 0, 3}},
        {-1, 2, 3, {2, 5, 1, 4, 0, 3}},
        {4, 3, 2, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        Image img = src;
        ASSERT_TRUE(img.rotate(c.n));
        EXPECT_EQ(img.get_width(), c.w);
        EXPECT_EQ(img.get_height(), c.h);
        EXPECT_EQ(img.get_data(), c.data);

        ColorImage col;
        ASSERT_TRUE(col.init(3, 2));
        // The index sits in the top byte and a constant 7 in the lowest, so a rotation that
        // handled pixels as single bytes would lose the index. The byte table can then serve for
        // both image types.
        for (uint32_t i = 0; i < 6; ++i) col.get_data()[i] = 0x01000000u * i + 7;
        ASSERT_TRUE(col.rotate(c.n));
        EXPECT_EQ(col.get_width(), c.w);
        EXPECT_EQ(col.get_height(), c.h);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(col.get_data()[i], 0x01000000u * c.data[i] + 7);
    }
}

// Guards the row lookup after a turn that changes the width. If the old width of 5 were still in
// use, (2, 0) would be taken as inside and would read 6 from the next row instead of 0.
TEST(ImageRotate, RowsFollowTheNewWidth) {
    Image img = rampImage(5, 2);
    ASSERT_TRUE(img.rotate(1));
    // After the turn the image is 2 wide; pixel (1, 4) is old (4, 0).
    EXPECT_EQ(img.get_pixel(1, 4), 4);
    EXPECT_EQ(img.get_pixel(0, 4), 9);
    EXPECT_EQ(img.get_pixel(2, 0), 0);
}

// ---- block reduction -----------------------------------------------------

TEST(BitmapBlock, CountsIncludeThePartlyUsedLastByte) {
    Bitmap b;
    ASSERT_TRUE(b.init(10, 3));
    // The pixels at (8, 0) and (9, 1) fall into the last block of the first output row and give 2.
    // The pixel at (9, 2) lies in the half-filled bottom row of blocks and gives 1.
    b.set_pixel(8, 0, true);
    b.set_pixel(9, 1, true);
    b.set_pixel(9, 2, true);
    b.set_pixel(0, 0, true);
    const Image out = b.block(2, 0);
    ASSERT_EQ(out.get_width(), 5u);
    ASSERT_EQ(out.get_height(), 2u);
    EXPECT_EQ(out.get_data(), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0, 1}));
}

TEST(BitmapBlock, PadBitsAreNotCounted) {
    Bitmap b;
    ASSERT_TRUE(b.init(10, 2));
    b.get_data() = {0x00, 0x3F, 0x00, 0x3F};  // only pad bits set
    // The factors include ones that divide a byte evenly and 3, which does not, so blocks that
    // start in the middle of a byte are covered as well.
    for (unsigned n : {2u, 3u, 8u, 16u}) {
        const Image out = b.block(n, 0);
        EXPECT_TRUE(std::all_of(out.get_data().begin(), out.get_data().end(),
                                [](uint8_t v) { return v == 0; }))
            << "n = " << n;
    }
    const Image ones = b.block(1, 0);
    EXPECT_EQ(ones.get_data(), std::vector<uint8_t>(20, 0));
}

// Without reduction the pixels come back as 0 and 1, and the maximum of 255 is not applied. This
// differs from referenceBlock, which would rescale for n = 1, so the two must not be compared for
// that factor.
TEST(BitmapBlock, FactorsZeroAndOneGiveThePixels) {
    const Bitmap b = bitmapFrom({"#.#", "..#"});
    for (unsigned n : {0u, 1u}) {
        const Image out = b.block(n, 255);
        EXPECT_EQ(out.get_width(), 3u);
        EXPECT_EQ(out.get_data(), (std::vector<uint8_t>{1, 0, 1, 0, 0, 1}));
    }
}

TEST(BitmapBlock, RescalesExactlySoTheLargestBecomesTheMaximum) {
    Bitmap b;
    ASSERT_TRUE(b.init(8, 4));
    for (uint64_t y = 0; y < 2; ++y)
        for (uint64_t x = 4; x < 8; ++x) b.set_pixel(x, y, true);  // right block: 8
    b.set_pixel(0, 0, true);
    b.set_pixel(1, 1, true);
    b.set_pixel(2, 3, true);  // left block: 3
    // The largest count, 8, becomes 255 and the other becomes 255 * 3 / 8 = 95, rounded down. With
    // a maximum of 2 the smaller count falls to 6 / 8, which is 0.
    EXPECT_EQ(b.block(4, 255).get_data(), (std::vector<uint8_t>{95, 255}));
    EXPECT_EQ(b.block(4, 0).get_data(), (std::vector<uint8_t>{3, 8}));
    EXPECT_EQ(b.block(4, 8).get_data(), (std::vector<uint8_t>{3, 8}));  // already at max
    EXPECT_EQ(b.block(4, 2).get_data(), (std::vector<uint8_t>{0, 2}));  // scaled down

    // A blank bitmap has a largest count of 0, so rescaling must be skipped to avoid dividing by
    // zero.
    Bitmap blank;
    ASSERT_TRUE(blank.init(8, 8));
    EXPECT_EQ(blank.block(4, 255).get_data(), std::vector<uint8_t>(4, 0));
}

// A full 16 x 16 block counts 256, which would wrap to 0 in a byte. Rescaling has to use the true
// count: 255 * 128 / 256 gives 127, whereas dividing by the capped 255 would give 128.
TEST(BitmapBlock, CountsAbove255DoNotWrap) {
    Bitmap b;
    ASSERT_TRUE(b.init(32, 16));
    b.clear(0xFF);
    for (uint64_t y = 0; y < 16; ++y)
        for (uint64_t x = 16; x < 24; ++x) b.set_pixel(x, y, false);  // right block: 128
    EXPECT_EQ(b.block(16, 0).get_data(), (std::vector<uint8_t>{255, 128}));  // 256 capped
    EXPECT_EQ(b.block(16, 255).get_data(), (std::vector<uint8_t>{255, 127}));
    EXPECT_EQ(b.block(16, 100).get_data(), (std::vector<uint8_t>{100, 50}));
}

TEST(BitmapBlock, MatchesReferenceCountsForManyFactors) {
    const Bitmap b = randomBitmap(77, 45, 4242, 60);
    // The size 77 x 45 is not a multiple of the listed factors except 7 across and 3 and 5 down,
    // so partial blocks are common. Factor 100 exceeds both sides and leaves a single block, and a
    // block of 24 can hold up to 576 pixels, which is more than a byte.
    for (unsigned n : {2u, 3u, 4u, 5u, 7u, 8u, 16u, 24u, 100u}) {
        for (uint8_t maxValue : {uint8_t{0}, uint8_t{200}, uint8_t{255}}) {
            SCOPED_TRACE("n = " + std::to_string(n) + ", max = " + std::to_string(maxValue));
            const Image out = b.block(n, maxValue);
            EXPECT_EQ(out.get_width(), (77 + n - 1) / n);
            EXPECT_EQ(out.get_height(), (45 + n - 1) / n);
            EXPECT_EQ(out.get_data(), referenceBlock(b, n, maxValue));
        }
    }
}

TEST(ImageBlock, UniformImageStaysUniform) {
    for (uint8_t v : {uint8_t{1}, uint8_t{3}, uint8_t{200}, uint8_t{255}}) {
        for (unsigned n : {2u, 3u, 7u}) {
            Image img;
            // The sides are multiples of n, so no block reaches outside the image and the average
            // has to come out exactly. The sums need more than a byte: 49 pixels of 255 make
            // 12495.
            ASSERT_TRUE(img.init(n * 4, n * 3));
            img.clear(v);
            const Image out = img.block(n);
            EXPECT_EQ(out.get_width(), 4u);
            EXPECT_EQ(out.get_height(), 3u);
            EXPECT_EQ(out.get_data(), std::vector<uint8_t>(12, v)) << "n = " << n;
        }
    }
}

TEST(ImageBlock, OutsidePixelsCountAsZero) {
    Image img;
    ASSERT_TRUE(img.init(5, 5));
    img.clear(100);
    const Image out = img.block(2);
    ASSERT_EQ(out.get_width(), 3u);
    ASSERT_EQ(out.get_height(), 3u);
    // The divisor is n * n even where a block hangs over the edge. At the right and bottom two of
    // four pixels exist, giving 200 / 4 = 50, and in the corner one does, giving 25.
    EXPECT_EQ(out.get_data(), (std::vector<uint8_t>{100, 100, 50, 100, 100, 50, 50, 50, 25}));

    const Image mixed = imageFrom(2, 2, {1, 2, 3, 5});
    EXPECT_EQ(mixed.block(2).get_data(), (std::vector<uint8_t>{2}));  // 11 / 4 truncated
    EXPECT_EQ(mixed.block(0).get_data(), mixed.get_data());
    EXPECT_EQ(mixed.block(1).get_data(), mixed.get_data());
}

TEST(ColorImageBlock, LargeValuesAverageWithoutOverflow) {
    ColorImage col;
    ASSERT_TRUE(col.init(4, 2));
    ASSERT_TRUE(col.set_data({0xFFFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu,
                              0xFFFFFFFFu, 0x80000003u, 0x80000000u}));
    const ColorImage out = col.block(2);
    ASSERT_EQ(out.get_width(), 2u);
    ASSERT_EQ(out.get_height(), 1u);
    // Four values of 0xFFFFFFFF add up to more than 32 bits, so the sum must be wider than a
    // pixel. In the second block the parts above 0x80000000 are 0, 1, 3 and 0, which average to 1.
    EXPECT_EQ(out.get_data(), (std::vector<uint32_t>{0xFFFFFFFFu, 0x80000001u}));

    ColorImage uniform;
    ASSERT_TRUE(uniform.init(9, 9));
    uniform.clear(0xFEDCBA98u);
    EXPECT_EQ(uniform.block(3).get_data(), std::vector<uint32_t>(9, 0xFEDCBA98u));
}

// ---- conversions ---------------------------------------------------------

TEST(BitmapConversion, ToImageAndColorImage) {
    Bitmap b = bitmapFrom({"#.........", ".........#"});
    b.get_data()[1] |= 0x3F;  // pad bits stay out
    const Image img(b);
    ASSERT_EQ(img.get_width(), 10u);
    ASSERT_EQ(img.get_height(), 2u);
    // Pixel (9, 1) is element 1 * 10 + 9 = 19, because the image stores one byte per pixel and has
    // no padding.
    std::vector<uint8_t> expected(20, 0);
    expected[0] = 1;
    expected[19] = 1;
    EXPECT_EQ(img.get_data(), expected);

    const ColorImage col(b);
    ASSERT_EQ(col.get_width(), 10u);
    // A set pixel becomes 1 in an Image but 0xFFFFFF in a ColorImage, with the top byte left at 0.
    EXPECT_EQ(col.get_pixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(col.get_pixel(9, 1), 0xFFFFFFu);
    EXPECT_EQ(col.get_pixel(9, 0), 0u);
}

// The target already has the right size and init keeps existing elements, so without clearing
// first the 9s would survive wherever the bitmap has no set pixel. An empty bitmap leaves the
// target's contents alone.
TEST(BitmapConversion, AssignmentClearsFirstAndEmptyBitmapLeavesTarget) {
    Image img = imageFrom(2, 2, {9, 9, 9, 9});
    img = bitmapFrom({"#.", ".."});
    EXPECT_EQ(img.get_data(), (std::vector<uint8_t>{1, 0, 0, 0}));

    const Bitmap empty;
    img = empty;
    EXPECT_EQ(img.get_data(), (std::vector<uint8_t>{1, 0, 0, 0}));

    ColorImage col;
    ASSERT_TRUE(col.init(1, 1));
    col.clear(5);
    col = empty;
    EXPECT_EQ(col.get_data(), (std::vector<uint32_t>{5}));
    // The target grows from 1 x 1 to 2 x 2, and its old value 5 must be gone from the first pixel.
    col = bitmapFrom({"..", ".#"});
    EXPECT_EQ(col.get_data(), (std::vector<uint32_t>{0, 0, 0, 0xFFFFFFu}));
}

// ---- subimages -----------------------------------------------------------

TEST(AddSubimage, WeightZeroKeepsAndWeightOneCopies) {
    const Image src = rampImage(5, 4);
    // The destination is 2 x 2 because the rectangle spans columns 1 to 2 and rows 2 to 3. In a
    // ramp of width 5 its first pixel is 2 * 5 + 1 = 11.
    Image dst = imageFrom(2, 2, {10, 20, 30, 40});
    ASSERT_TRUE(QkZandavor::add_subimage(0.0, &dst, &src, 1, 2, 3, 4));
    EXPECT_EQ(dst.get_data(), (std::vector<uint8_t>{10, 20, 30, 40}));
    ASSERT_TRUE(QkZandavor::add_subimage(1.0, &dst, &src, 1, 2, 3, 4));
    EXPECT_EQ(dst.get_data(), (std::vector<uint8_t>{11, 12, 16, 17}));
}

TEST(AddSubimage, BlendsTruncatesAndHoldsTheByteRange) {
    const Image src = imageFrom(2, 1, {255, 3});
    Image dst = imageFrom(2, 1, {0, 0});
    // The result is the source times the weight plus the destination times one minus the weight,
    // cut to a whole number: 127.5 becomes 127 and 1.5 becomes 1.
    ASSERT_TRUE(QkZandavor::add_subimage(0.5, &dst, &src, 0, 0, 2, 1));
    EXPECT_EQ(dst.get_data(), (std::vector<uint8_t>{127, 1}));

    // A rectangle may run past the source, whose missing pixels read 0.
    Image edge = imageFrom(2, 1, {50, 50});
    ASSERT_TRUE(QkZandavor::add_subimage(1.0, &edge, &src, 1, 0, 3, 1));
    EXPECT_EQ(edge.get_data(), (std::vector<uint8_t>{3, 0}));

    Image over = imageFrom(2, 1, {10, 10});
    // With weight 2 the old value counts as -1 times itself: 2 * 255 - 10 = 500 and 2 * 3 - 10 =
    // -4. Both are held to 0 to 255, since a plain cast would not give usable values.
    ASSERT_TRUE(QkZandavor::add_subimage(2.0, &over, &src, 0, 0, 2, 1));
    EXPECT_EQ(over.get_data(), (std::vector<uint8_t>{255, 0}));  // 500 and -4 held
}

TEST(Subimage, BadArgumentsLeaveTheDestinationAlone) {
    const Image src = rampImage(4, 3);
    const Image before = imageFrom(2, 2, {1, 2, 3, 4});
    struct Case {
        const char* why;
        bool nullDst, nullSrc;
        uint64_t x0, y0, x1, y1;
    };
    // The source check compares the size of the rectangle, not its end position. Here 5 columns do
    // not fit a source 4 wide, while a rectangle that is small enough may still start late and run
    // over the edge. In the reversed case, an unsigned 1 - 3 would wrap to a huge width, so the
    // order has to be checked before subtracting.
    const Case cases[] = {
        {"missing destination", true, false, 0, 0, 2, 2},
        {"missing source", false, true, 0, 0, 2, 2},
        {"empty width", false, false, 2, 0, 2, 2},
        {"reversed width", false, false, 3, 0, 1, 2},
        {"empty height", false, false, 0, 1, 2, 1},
        {"source too narrow", false, false, 0, 0, 5, 2},
        {"source too low", false, false, 0, 0, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new copy for each case, so one case that wrongly wrote to it could not affect the
        // next.
        Image dst = before;
        Image* d = c.nullDst ? nullptr : &dst;
        const Image* s = c.nullSrc ? nullptr : &src;
        EXPECT_FALSE(QkZandavor::add_subimage(0.5, d, s, c.x0, c.y0, c.x1, c.y1));
        EXPECT_FALSE(QkZandavor::copy_center_subimage(d, s, c.x0, c.y0, c.x1, c.y1));
        EXPECT_FALSE(QkZandavor::copy_subimage(d, s, c.x0, c.y0, c.x1, c.y1, 1));
        EXPECT_EQ(dst.get_data(), before.get_data());
        EXPECT_EQ(dst.get_width(), 2u);
    }

    // Destination sizes: exact for add, at least for the centred copy.
    Image small = before;
    EXPECT_FALSE(QkZandavor::add_subimage(0.5, &small, &src, 0, 0, 3, 2));
    EXPECT_FALSE(QkZandavor::copy_center_subimage(&small, &src, 0, 0, 3, 2));
    // A destination larger than the rectangle is an error for add_subimage, whereas the centred
    // copy accepts it and leaves a border.
    Image large = rampImage(3, 3);
    EXPECT_FALSE(QkZandavor::add_subimage(0.5, &large, &src, 0, 0, 2, 2));
    EXPECT_EQ(small.get_data(), before.get_data());
    EXPECT_EQ(large.get_data(), rampImage(3, 3).get_data());
}

TEST(CopyCenterSubimage, CopiesIntoTheMiddleAndLeavesTheRest) {
    const Image src = rampImage(6, 5);
    struct Case {
        uint64_t dw, dh, offX, offY;
    };
    // A 3 x 2 rectangle from (2, 1): offsets are the rounded-down halves.
    const Case cases[] = {{3, 2, 0, 0}, {7, 6, 2, 2}, {4, 3, 0, 0}, {8, 5, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dw) + "x" + std::to_string(c.dh));
        Image dst;
        ASSERT_TRUE(dst.init(c.dw, c.dh));
        // The source holds the values 0 to 29, so 200 marks pixels that the copy did not touch.
        dst.clear(200);
        ASSERT_TRUE(QkZandavor::copy_center_subimage(&dst, &src, 2, 1, 5, 3));
        for (uint64_t y = 0; y < c.dh; ++y) {
            for (uint64_t x = 0; x < c.dw; ++x) {
                const bool inside = x >= c.offX && x < c.offX + 3 && y >= c.offY && y < c.offY + 2;
                const uint8_t want =
                    inside ? src.get_pixel(2 + x - c.offX, 1 + y - c.offY) : uint8_t{200};
                EXPECT_EQ(dst.get_pixel(x, y), want) << x << "," << y;
            }
        }
    }
}

// The rectangle and its target overlap at (1, 1). A plain in-place copy would overwrite the 5
// there with 0 before reading it for (2, 2), so the source values have to be secured first.
TEST(CopyCenterSubimage, SameImageAsSourceAndDestination) {
    Image img = rampImage(4, 4);
    ASSERT_TRUE(QkZandavor::copy_center_subimage(&img, &img, 0, 0, 2, 2));
    // The 2x2 corner (0 1 / 4 5) lands at (1, 1) read from the original.
    EXPECT_EQ(img.get_pixel(1, 1), 0);
    EXPECT_EQ(img.get_pixel(2, 1), 1);
    EXPECT_EQ(img.get_pixel(1, 2), 4);
    EXPECT_EQ(img.get_pixel(2, 2), 5);
}

TEST(CopySubimage, CopiesAndBlockReduces) {
    const Image src = rampImage(7, 6);
    // The destination starts as 1 x 1 and must take the size of the result, unlike the other two
    // functions, which need a destination of suitable size.
    Image dst = imageFrom(1, 1, {99});
    ASSERT_TRUE(QkZandavor::copy_subimage(&dst, &src, 1, 1, 4, 3, 1));
    EXPECT_EQ(dst.get_width(), 3u);
    EXPECT_EQ(dst.get_height(), 2u);
    EXPECT_EQ(dst.get_data(), (std::vector<uint8_t>{8, 9, 10, 15, 16, 17}));

    Image flat;
    ASSERT_TRUE(flat.init(5, 5));
    flat.clear(40);
    // Five by five at factor 2 gives 3 x 3, and pixels beyond the rectangle count as 0, so the
    // edges fall to 20 and the corner to 10.
    ASSERT_TRUE(QkZandavor::copy_subimage(&dst, &flat, 0, 0, 5, 5, 2));
    EXPECT_EQ(dst.get_width(), 3u);
    EXPECT_EQ(dst.get_height(), 3u);
    EXPECT_EQ(dst.get_data(), (std::vector<uint8_t>{40, 40, 20, 40, 40, 20, 20, 20, 10}));

    // The destination is also the source and shrinks from 4 x 4 to 2 x 2, so the pixels must be
    // read before it is resized. Factor 0 acts as no reduction, like 1.
    Image self = rampImage(4, 4);
    ASSERT_TRUE(QkZandavor::copy_subimage(&self, &self, 1, 1, 3, 3, 0));
    EXPECT_EQ(self.get_data(), (std::vector<uint8_t>{5, 6, 9, 10}));
}

}  // namespace
