/*
 * Counts set pixels of a 1-bit bitmap down its columns, and cuts 64-pixel windows out of rows so
 * that a rectangle can be transposed into one run of words per column. The counter keeps a bare
 * pointer to the bitmap's bytes, which must stay valid as long as it counts. A null pointer stands
 * for a page without ink, and the counts here test for it before reading. The strip builder reads
 * the page through pixels64 alone, so its rectangle may reach over the image's edges.
 */
#include "store/zndvr_ink_counter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "model/zndvr_bits.h"

ZNDVR_InkCounter::ZNDVR_InkCounter(const QkZandavor::Bitmap& bitmap)
    : m_width(static_cast<int64_t>(bitmap.get_width())),
      m_height(static_cast<int64_t>(bitmap.get_height())),
      m_rowLength((bitmap.get_width() + 7) / 8),
      m_data(bitmap.get_data_pointer()) {
    // The zero row length is tested before the division. Dividing instead of multiplying cannot
    // overflow: a width of 10 needs 2 bytes per row, so 9 bytes hold 4 rows and a height of 5 is
    // rejected.
    if (m_data == nullptr || m_rowLength == 0 || bitmap.get_data_size() / m_rowLength < bitmap.get_height())
        m_data = nullptr;
}

// A set pixel adds its bit's value to its column's sum, which is divided by
// that value at the end; two sums per column let the additions of
// neighbouring rows overlap.
void ZNDVR_InkCounter::columns(int64_t x0, int64_t x1, int64_t y0, int64_t y1, int64_t& count0,
                               int64_t& count1) const {
    // With one column outside the image, the other still gets its real count.
    if (m_data == nullptr || x0 < 0 || x0 >= m_width || x1 < 0 || x1 >= m_width) {
        count0 = column(x0, y0, y1);
        count1 = column(x1, y0, y1);
        return;
    }
    y0 = std::max<int64_t>(y0, 0);
    y1 = std::min<int64_t>(y1, m_height - 1);
    const uint64_t byte0 = static_cast<uint64_t>(x0 >> 3);
    const uint64_t byte1 = static_cast<uint64_t>(x1 >> 3);
    // The leftmost pixel is the top bit of its byte: x = 10 lies in byte 1 with shift 5, mask
    // 0x20.
    const unsigned shift0 = 7 - static_cast<unsigned>(x0 & 7);
    const unsigned shift1 = 7 - static_cast<unsigned>(x1 & 7);
    const unsigned mask0 = 1u << shift0;
    const unsigned mask1 = 1u << shift1;
    uint64_t even0 = 0, odd0 = 0, even1 = 0, odd1 = 0;
    int64_t y = y0;
    const uint8_t* row = m_data + static_cast<uint64_t>(std::min(y0, m_height - 1)) * m_rowLength;
    for (; y + 1 <= y1; y += 2, row += 2 * m_rowLength) {
        even0 += row[byte0] & mask0;
        even1 += row[byte1] & mask1;
        odd0 += row[m_rowLength + byte0] & mask0;
        odd1 += row[m_rowLength + byte1] & mask1;
    }
    if (y <= y1) {
        even0 += row[byte0] & mask0;
        even1 += row[byte1] & mask1;
    }
    // Three set pixels at shift 5 sum to 96, and 96 >> 5 gives 3.
    count0 = static_cast<int64_t>((even0 + odd0) >> shift0);
    count1 = static_cast<int64_t>((even1 + odd1) >> shift1);
}

int64_t ZNDVR_InkCounter::column(int64_t x, int64_t y0, int64_t y1) const {
    if (m_data == nullptr || x < 0 || x >= m_width) return 0;
    y0 = std::max<int64_t>(y0, 0);
    y1 = std::min<int64_t>(y1, m_height - 1);
    const uint64_t byte = static_cast<uint64_t>(x >> 3);
    const unsigned shift = 7 - static_cast<unsigned>(x & 7);
    int64_t count = 0;
    for (int64_t y = y0; y <= y1; ++y)
        count += (m_data[static_cast<uint64_t>(y) * m_rowLength + byte] >> shift) & 1u;
    return count;
}

uint64_t ZNDVR_InkCounter::pixels64(int64_t y, int64_t x) const {
    // Refusing x <= -64 also keeps the first valid offset below at 63 or less, a legal shift for
    // bitRange.
    if (m_data == nullptr || y < 0 || y >= m_height || x >= m_width || x <= -64) return 0;
    // Bytes floor(x / 8) .. floor(x / 8) + 8, those outside the row clear,
    // shifted so that pixel x comes first; then everything outside the
    // image (left of 0, pad bits, right of the row) cleared.
    const uint8_t* row = m_data + static_cast<uint64_t>(y) * m_rowLength;
    const int64_t firstByte = x >> 3;  // arithmetic: rounds down
    const int64_t next = firstByte + 8;
    uint64_t high = 0;
    // The eight-byte copy is taken only when it stays within the row; the byte swap puts the first
    // pixel in the top bit.
    if (firstByte >= 0 && static_cast<uint64_t>(next) <= m_rowLength) {
        std::memcpy(&high, row + firstByte, 8);
        if constexpr (std::endian::native == std::endian::little) high = __builtin_bswap64(high);
    } else {
        for (int64_t b = firstByte; b < next; ++b)
            high = high << 8 | (b >= 0 && static_cast<uint64_t>(b) < m_rowLength ? row[b] : 0u);
    }
    const unsigned low = next >= 0 && static_cast<uint64_t>(next) < m_rowLength ? row[next] : 0u;
    const unsigned s = static_cast<unsigned>(x & 7);
    uint64_t v = s == 0 ? high : (high << s) | (low >> (8 - s));
    // For x = -3 offsets 0..2 are cleared; for x = 60 in a width of 100 the last valid offset is
    // 39.
    const int64_t validFirst = std::max<int64_t>(0, -x);                // pixel offsets inside
    const int64_t validLast = std::min<int64_t>(63, m_width - 1 - x);
    return v & zndvr_ink::bitRange(validFirst, validLast);
}

// 64 x 64 tiles of the rectangle, transposed.
void ZNDVR_InkStrip::buildColumns(const ZNDVR_InkCounter& ink, int64_t x0, int64_t columns,
                                  int64_t y0, int64_t rows) {
    clear();
    if (columns <= 0 || rows <= 0) return;
    m_x0 = x0;
    m_y0 = y0;
    m_words = (rows + 63) / 64;
    m_bits.resize(static_cast<size_t>(columns * m_words));
    uint64_t tile[64];
    for (int64_t c = 0; c < columns; c += 64) {
        const int64_t tileColumns = std::min<int64_t>(64, columns - c);
        for (int64_t w = 0; w < m_words; ++w) {
            const int64_t tileRows = std::min<int64_t>(64, rows - 64 * w);
            for (int64_t i = 0; i < 64; ++i)
                tile[i] = i < tileRows ? ink.pixels64(y0 + 64 * w + i, x0 + c) : 0;
            zndvr_bits::transpose64(tile);
            // A column's words are adjacent: with 70 rows m_words is 2, so row 66 of column 5 is
            // bit 2 from the top of word 11.
            for (int64_t j = 0; j < tileColumns; ++j)
                m_bits[static_cast<size_t>((c + j) * m_words + w)] = tile[j];
        }
    }
    // Set last, after every word has been overwritten; an empty rectangle returns earlier and
    // covers nothing.
    m_lines = columns;
    m_length = rows;
}
