#ifndef ZNDVR_INK_COUNTER_H
#define ZNDVR_INK_COUNTER_H

// Counting ink (set pixels) of a 1-bit page along rows and columns, for the
// rotation repair. Pixels outside the bitmap count as clear, so no caller
// can read beyond a row or the image, nor the pad bits at the end of a row.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/zndvr_bits.h"

#include "zandavor/image.h"

class ZNDVR_InkCounter {
public:
    explicit ZNDVR_InkCounter(const QkZandavor::Bitmap& bitmap);

    int64_t width() const { return m_width; }
    int64_t height() const { return m_height; }

    // Columns x0..x1 of row y, both inclusive. (Popcount: see zndvr_bits.)
    template <class Popcount = zndvr_bits::Popcount>
    int64_t row(int64_t y, int64_t x0, int64_t x1, Popcount popcount = {}) const;

    // Rows y0..y1 (both inclusive) of columns x0 and x1 in one pass over
    // the rows.
    void columns(int64_t x0, int64_t x1, int64_t y0, int64_t y1, int64_t& count0,
                 int64_t& count1) const;

    // Rows y0..y1 of column x, both inclusive.
    int64_t column(int64_t x, int64_t y0, int64_t y1) const;

    // The 64 pixels of row y from column x on, pixel x in the top bit.
    uint64_t pixels64(int64_t y, int64_t x) const;

private:
    int64_t m_width;
    int64_t m_height;
    uint64_t m_rowLength;
    const uint8_t* m_data;
};

// A rectangle of a page with its columns turned into lines of bits: the
// ink of one of its columns over a run of rows is then a popcount or two
// from a small copy instead of a read per row spread over the page. Built
// once, a strip serves every count inside it; the storage is kept from one
// build to the next.
class ZNDVR_InkStrip {
public:
    // Columns x0 .. x0 + columns - 1 and rows y0 .. y0 + rows - 1 of the
    // counter's bitmap; empty when either count is not positive.
    void buildColumns(const ZNDVR_InkCounter& ink, int64_t x0, int64_t columns, int64_t y0,
                      int64_t rows);
    void clear() { m_lines = m_length = 0; }

    // True when column x and rows y0..y1 lie inside the strip (an empty
    // run, y1 < y0, lies inside for any column of the strip).
    bool coversColumn(int64_t x, int64_t y0, int64_t y1) const {
        return inside(x - m_x0, y0 - m_y0, y1 - m_y0);
    }
    // The ink of column x over rows y0..y1, for what coversColumn accepts.
    template <class Popcount = zndvr_bits::Popcount>
    __attribute__((always_inline)) int64_t column(int64_t x, int64_t y0, int64_t y1,
                                                  Popcount popcount = {}) const {
        return count(x - m_x0, y0 - m_y0, y1 - m_y0, popcount);
    }

private:
    bool inside(int64_t line, int64_t first, int64_t last) const {
        return line >= 0 && line < m_lines && (last < first || (first >= 0 && last < m_length));
    }
    // Bits first..last of a line, both inclusive.
    template <class Popcount>
    int64_t count(int64_t line, int64_t first, int64_t last, Popcount popcount) const;

    int64_t m_x0 = 0;
    int64_t m_y0 = 0;
    int64_t m_lines = 0;           // columns
    int64_t m_length = 0;          // rows
    int64_t m_words = 0;           // 64-bit words per column
    std::vector<uint64_t> m_bits;  // line by line, a line's first pixel in the top bit
};

namespace zndvr_ink {

// Set pixels per byte value, for the bytes at a run's ends.
inline constexpr std::array<uint8_t, 256> kBitsSet = [] {
    std::array<uint8_t, 256> bits{};
    for (unsigned v = 0; v < 256; ++v) bits[v] = static_cast<uint8_t>(std::popcount(v));
    return bits;
}();

// Bits first..last (inclusive, 0 the top bit) of a word.
inline uint64_t bitRange(int64_t first, int64_t last) {
    return (~uint64_t{0} >> first) & (~uint64_t{0} << (63 - last));
}

}  // namespace zndvr_ink

// The two counts every skew step makes are inline, also into code built
// for the popcount instruction: they run tens of thousands of times a page.

template <class Popcount>
__attribute__((always_inline)) inline int64_t ZNDVR_InkCounter::row(int64_t y, int64_t x0, int64_t x1, Popcount popcount) const {
    if (m_data == nullptr || y < 0 || y >= m_height) return 0;
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, m_width - 1);
    if (x0 > x1) return 0;
    const uint8_t* bytes = m_data + static_cast<uint64_t>(y) * m_rowLength;
    const int64_t first = x0 >> 3;
    const int64_t last = x1 >> 3;
    const unsigned firstMask = 0xFFu >> (x0 & 7);
    const unsigned lastMask = (0xFFu << (7 - (x1 & 7))) & 0xFFu;
    if (first == last) return zndvr_ink::kBitsSet[bytes[first] & firstMask & lastMask];
    int64_t count = zndvr_ink::kBitsSet[bytes[first] & firstMask] + zndvr_ink::kBitsSet[bytes[last] & lastMask];
    int64_t b = first + 1;
    for (; b + 8 <= last; b += 8) {
        uint64_t v;
        std::memcpy(&v, bytes + b, 8);
        count += popcount(v);
    }
    for (; b < last; ++b) count += zndvr_ink::kBitsSet[bytes[b]];
    return count;
}

template <class Popcount>
__attribute__((always_inline)) inline int64_t ZNDVR_InkStrip::count(int64_t line, int64_t first, int64_t last, Popcount popcount) const {
    if (last < first) return 0;
    const uint64_t* bits = m_bits.data() + line * m_words;
    const int64_t wFirst = first >> 6;
    const int64_t wLast = last >> 6;
    if (wFirst == wLast) return popcount(bits[wFirst] & zndvr_ink::bitRange(first & 63, last & 63));
    int64_t n = popcount(bits[wFirst] & zndvr_ink::bitRange(first & 63, 63)) +
                popcount(bits[wLast] & zndvr_ink::bitRange(0, last & 63));
    for (int64_t w = wFirst + 1; w < wLast; ++w) n += popcount(bits[w]);
    return n;
}

#endif
