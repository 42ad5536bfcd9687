#include "zandavor/image.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <exception>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(ZNDVR_IMAGE_NO_SIMD)
#include <immintrin.h>
#endif

#include "model/zndvr_bits.h"
#include "model/zndvr_log.h"

namespace QkZandavor {

namespace {

uint64_t ceilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Bytes of a bitmap row; (width + 7) / 8 would wrap for the largest widths.
uint64_t rowBytes(uint64_t width) { return ceilDiv(width, 8); }

// Quarter turns clockwise, 0..3; negative n turns the other way.
int quarterTurns(int n) { return ((n % 4) + 4) % 4; }

// Mask of the bits of a row's last byte that hold pixels.
uint8_t lastByteMask(uint64_t width) {
    const unsigned used = static_cast<unsigned>(width % 8);
    return used == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(0xFF00u >> used);
}

std::vector<uint64_t> rowStarts(uint64_t height, uint64_t rowLength) {
    std::vector<uint64_t> starts(height);
    for (uint64_t y = 0; y < height; ++y) starts[y] = y * rowLength;
    return starts;
}

// Sizes the members of a raster for width x height with rows of rowLength
// elements. Nothing changes unless every allocation succeeds.
template <class E>
bool initRaster(const char* where, uint64_t width, uint64_t height, uint64_t rowLength,
                uint64_t& mWidth, uint64_t& mHeight, std::vector<uint64_t>& rowStart,
                std::vector<E>& data) {
    uint64_t size = 0;
    if (__builtin_mul_overflow(height, rowLength, &size)) {
        ZNDVR_LOG(where, "Image size %lux%lu overflows.\n", static_cast<unsigned long>(width),
                  static_cast<unsigned long>(height));
        return false;
    }
    if (size == 0) return false;
    try {
        std::vector<uint64_t> starts = rowStarts(height, rowLength);
        data.resize(size);  // strong guarantee: unchanged if it throws
        rowStart.swap(starts);
    } catch (const std::exception&) {  // bad_alloc, or length_error past max_size
        ZNDVR_LOG(where, "Cannot allocate an image of %lux%lu.\n", static_cast<unsigned long>(width),
                  static_cast<unsigned long>(height));
        return false;
    }
    mWidth = width;
    mHeight = height;
    return true;
}

// Whether the members agree with the size, which callers can break through
// the mutable get_data.
template <class E>
bool rasterFits(uint64_t rowLength, uint64_t height, const std::vector<uint64_t>& rowStart,
                const std::vector<E>& data) {
    return rowStart.size() == height && data.size() == height * rowLength;
}

template <class E>
bool setRasterData(const char* where, std::vector<E>& data, const std::vector<E>& newData) {
    if (newData.size() != data.size()) {
        ZNDVR_LOG(where, "Data of %lu elements given for an image of %lu.\n",
                  static_cast<unsigned long>(newData.size()), static_cast<unsigned long>(data.size()));
        return false;
    }
    std::copy(newData.begin(), newData.end(), data.begin());
    return true;
}

// Turns a raster of one element per pixel; n is already 1..3.
template <class E>
void rotateElements(int n, uint64_t& width, uint64_t& height, std::vector<uint64_t>& rowStart,
                    std::vector<E>& data) {
    const uint64_t w = width;
    const uint64_t h = height;
    std::vector<E> turned(data.size());
    const E* src = data.data();
    E* dst = turned.data();
    for (uint64_t y = 0; y < h; ++y) {
        const E* row = src + y * w;
        for (uint64_t x = 0; x < w; ++x) {
            switch (n) {
                case 1: dst[x * h + (h - 1 - y)] = row[x]; break;
                case 2: dst[(h - 1 - y) * w + (w - 1 - x)] = row[x]; break;
                default: dst[(w - 1 - x) * h + y] = row[x]; break;
            }
        }
    }
    const uint64_t newWidth = (n % 2 == 1) ? h : w;
    const uint64_t newHeight = (n % 2 == 1) ? w : h;
    std::vector<uint64_t> starts = rowStarts(newHeight, newWidth);
    data.swap(turned);
    rowStart.swap(starts);
    width = newWidth;
    height = newHeight;
}

// Block mean of a raster of one element per pixel: each output pixel is the
// integer sum of its n x n source pixels divided by n * n, truncated, so a
// uniform image stays uniform. Sums is one accumulator per output column.
template <class E>
void blockElements(unsigned int n, uint64_t width, uint64_t height, const std::vector<E>& data,
                   uint64_t outWidth, std::vector<E>& out, std::vector<uint64_t>& sums) {
    const uint64_t area = static_cast<uint64_t>(n) * n;
    for (uint64_t r = 0; r * n < height; ++r) {
        std::fill(sums.begin(), sums.end(), uint64_t{0});
        const uint64_t yEnd = std::min<uint64_t>(height, r * n + n);
        for (uint64_t y = r * n; y < yEnd; ++y) {
            const E* row = data.data() + y * width;
            uint64_t x = 0;
            for (uint64_t c = 0; c < outWidth; ++c) {
                const uint64_t xEnd = std::min<uint64_t>(width, x + n);
                uint64_t s = 0;
                for (; x < xEnd; ++x) s += row[x];
                sums[c] += s;
            }
        }
        E* outRow = out.data() + r * outWidth;
        for (uint64_t c = 0; c < outWidth; ++c) outRow[c] = static_cast<E>(sums[c] / area);
    }
}

// ---- fast bit paths of Bitmap::rotate ----------------------------------
//
// No path lets the pad bits of a row's last byte into a pixel, and none
// writes past a row. The portable paths work on 64-bit words; on x86-64
// the half turn uses SSSE3 and the quarter turns AVX-512 (with GFNI and
// VBMI) or AVX2 when the processor has them (ZNDVR_IMAGE_NO_SIMD keeps to
// the portable paths, ZNDVR_IMAGE_NO_AVX512 to AVX2).

// 64 pixels of a row as a number, the first pixel in the top bit.
inline uint64_t loadPixels64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// The same for the last `bytes` (< 8) bytes of a row; the rest reads clear.
inline uint64_t loadPixelsPartial(const uint8_t* p, uint64_t bytes) {
    uint8_t buffer[8] = {};
    std::memcpy(buffer, p, bytes);
    return loadPixels64(buffer);
}

// Stores the first `bytes` (1..8) bytes of 64 pixels, first pixel on top.
inline void storePixels(uint8_t* p, uint64_t v, uint64_t bytes) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    if (bytes == 8)
        std::memcpy(p, &v, 8);
    else
        std::memcpy(p, &v, bytes);
}

// Reverses all 64 bits: the bits in each byte, then the bytes.
inline uint64_t reverseBits64(uint64_t v) {
    v = ((v >> 1) & 0x5555555555555555ULL) | ((v & 0x5555555555555555ULL) << 1);
    v = ((v >> 2) & 0x3333333333333333ULL) | ((v & 0x3333333333333333ULL) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((v & 0x0F0F0F0F0F0F0F0FULL) << 4);
    return __builtin_bswap64(v);
}

// Writes the pixels of `row` backwards into `out`. The row is copied into
// `scratch` between 8 clear bytes on either side (len + 16 bytes), so that
// every 64-pixel window can be read whole, also where a partly used last
// byte shifts it; no window reaches the pad bits.
void reverseRowPortable(const uint8_t* row, uint8_t* out, uint64_t width, uint8_t* scratch) {
    const uint64_t len = rowBytes(width);
    const unsigned r = static_cast<unsigned>(width % 8);
    uint8_t* frame = scratch;
    std::memset(frame, 0, 8);
    std::memcpy(frame + 8, row, len);
    std::memset(frame + 8 + len, 0, 8);
    // Output pixels 64k .. 64k+63 are source pixels width-64-64k ..
    // width-1-64k backwards; in the frame that window starts at bit r of
    // byte width/8 - 8k.
    for (uint64_t k = 0, q = width / 8; k * 8 < len; ++k, q -= 8) {
        uint64_t w = loadPixels64(frame + q);
        if (r != 0) w = (w << r) | (frame[q + 8] >> (8 - r));
        storePixels(out + k * 8, reverseBits64(w), std::min<uint64_t>(8, len - k * 8));
    }
}

// Quarter turn in tiles of 64 x 64 pixels: 64 source rows, each read 64
// pixels at a time, become once transposed 64 output rows of 64 pixels.
// Source rows past the image read as clear; output rows past the turned
// image (the source's pad bits) are not written. One tile: source bytes
// c .. c + 7 of the rows that become output bytes bx .. bx + 7.
void rotateTilePortable(const uint8_t* src, uint64_t width, uint64_t height, uint8_t* dst,
                        bool clockwise, uint64_t c, uint64_t bx) {
    const uint64_t len = rowBytes(width);
    const uint64_t outLen = rowBytes(height);
    const uint64_t inBytes = std::min<uint64_t>(8, len - c);
    const unsigned cols = static_cast<unsigned>(std::min<uint64_t>(64, width - c * 8));
    const uint64_t rowsHere = std::min<uint64_t>(64, height - bx * 8);
    uint64_t tile[64];
    uint64_t any = 0;
    for (unsigned i = 0; i < 64; ++i) {
        const uint64_t outX = bx * 8 + i;
        if (i >= rowsHere) {
            tile[i] = 0;
            continue;
        }
        const uint8_t* p = src + (clockwise ? height - 1 - outX : outX) * len + c;
        any |= tile[i] = inBytes == 8 ? loadPixels64(p) : loadPixelsPartial(p, inBytes);
    }
    if (any == 0) return;  // the fresh image is already clear
    zndvr_bits::transpose64(tile);
    const uint64_t outBytes = std::min<uint64_t>(8, outLen - bx);
    for (unsigned j = 0; j < cols; ++j) {
        const uint64_t outY = clockwise ? c * 8 + j : width - 1 - (c * 8 + j);
        storePixels(dst + outY * outLen + bx, tile[j], outBytes);
    }
}

void rotateBitsQuarterPortable(const uint8_t* src, uint64_t width, uint64_t height, uint8_t* dst,
                               bool clockwise) {
    const uint64_t len = rowBytes(width);
    const uint64_t outLen = rowBytes(height);
    for (uint64_t c = 0; c < len; c += 8)
        for (uint64_t bx = 0; bx < outLen; bx += 8)
            rotateTilePortable(src, width, height, dst, clockwise, c, bx);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(ZNDVR_IMAGE_NO_SIMD)
#define ZNDVR_IMAGE_X86 1

bool hasSsse3() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

bool hasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

#define ZNDVR_SSSE3 __attribute__((target("ssse3")))
#define ZNDVR_AVX2 __attribute__((target("avx2")))

// Bit-reversed nibbles: in the high half of a byte, and in the low half.
alignas(16) constexpr uint8_t kReversedToHigh[16] = {0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0,
                                                      0x60, 0xE0, 0x10, 0x90, 0x50, 0xD0,
                                                      0x30, 0xB0, 0x70, 0xF0};
alignas(16) constexpr uint8_t kReversedToLow[16] = {0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE,
                                                     0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF};
alignas(16) constexpr uint8_t kBackwards[16] = {15, 14, 13, 12, 11, 10, 9, 8,
                                                7,  6,  5,  4,  3,  2,  1, 0};

ZNDVR_SSSE3 inline __m128i load16(const uint8_t* table) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table));
}

// Reverses the order of all 128 bits: each byte through the nibble tables,
// then the bytes.
ZNDVR_SSSE3 inline __m128i reverseBits128(__m128i x) {
    const __m128i nibbles = _mm_set1_epi8(0x0F);
    const __m128i low = _mm_and_si128(x, nibbles);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), nibbles);
    const __m128i bits = _mm_or_si128(_mm_shuffle_epi8(load16(kReversedToHigh), low),
                                      _mm_shuffle_epi8(load16(kReversedToLow), high));
    return _mm_shuffle_epi8(bits, load16(kBackwards));
}

// Stores the first `bytes` (1..16) bytes of the vector.
ZNDVR_SSSE3 inline void storePart(uint8_t* p, __m128i v, uint64_t bytes) {
    if (bytes >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    } else {
        alignas(16) uint8_t buffer[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(buffer), v);
        std::memcpy(p, buffer, bytes);
    }
}

// reverseRowPortable 128 pixels at a time from the row's end; `out` is
// another row. When the width is not a multiple of 8 the reversed row
// starts with the s pad bits, so it is built in `scratch` (len + 32 bytes)
// and shifted left by s while stored, which drops them.
ZNDVR_SSSE3 void reverseRowSsse3(const uint8_t* row, uint8_t* out, uint64_t width,
                                 uint8_t* scratch) {
    const uint64_t len = rowBytes(width);
    const unsigned s = static_cast<unsigned>((8 - width % 8) % 8);
    uint8_t* reversed = s == 0 ? out : scratch;
    // Output bytes j .. j+15 are source bytes len-16-j .. len-1-j reversed.
    for (uint64_t j = 0; j < len; j += 16) {
        __m128i x;
        if (len - j >= 16) {
            x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + len - j - 16));
        } else {
            alignas(16) uint8_t buffer[16] = {};
            std::memcpy(buffer + 16 - (len - j), row, len - j);
            x = _mm_load_si128(reinterpret_cast<const __m128i*>(buffer));
        }
        const __m128i r = reverseBits128(x);
        if (s == 0)
            storePart(reversed + j, r, len - j);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(reversed + j), r);
    }
    if (s == 0) return;

    const __m128i keepHigh = _mm_set1_epi8(static_cast<char>(0xFFu << s));
    const __m128i keepLow = _mm_set1_epi8(static_cast<char>(0xFFu >> (8 - s)));
    const __m128i shiftUp = _mm_cvtsi32_si128(static_cast<int>(s));
    const __m128i shiftDown = _mm_cvtsi32_si128(static_cast<int>(8 - s));
    // From byte len on the scratch is clear (reversed zero padding, or
    // never written), so byte len may be read as the next byte.
    for (uint64_t j = 0; j < len; j += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scratch + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scratch + j + 1));
        const __m128i v = _mm_or_si128(_mm_and_si128(_mm_sll_epi16(a, shiftUp), keepHigh),
                                       _mm_and_si128(_mm_srl_epi16(b, shiftDown), keepLow));
        storePart(out + j, v, len - j);
    }
}

// Exchanges the bit groups that one round of a bit-matrix transpose moves
// between two vectors of 64-bit rows: the bits of `lo` at (mask << J) with
// those of `hi` at mask or, Flipped, those of `lo` at mask with those of
// `hi` at (mask << J).
template <unsigned J, bool Flipped>
ZNDVR_AVX2 inline void swapBits(__m256i& lo, __m256i& hi, __m256i mask) {
    if constexpr (Flipped) {
        const __m256i t = _mm256_and_si256(_mm256_xor_si256(lo, _mm256_srli_epi64(hi, J)), mask);
        lo = _mm256_xor_si256(lo, t);
        hi = _mm256_xor_si256(hi, _mm256_slli_epi64(t, J));
    } else {
        const __m256i t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(lo, J), hi), mask);
        hi = _mm256_xor_si256(hi, t);
        lo = _mm256_xor_si256(lo, _mm256_slli_epi64(t, J));
    }
}

// Rounds 32 and 16 of the transpose for rows r0..r3 (the low 64 bits of
// each): their 16-bit words exchanged as a 4 x 4 transpose, row k of the
// result in 64-bit lane k.
ZNDVR_AVX2 inline __m256i gatherWords(__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
    const __m128i u = _mm_unpacklo_epi16(r0, r1);
    const __m128i v = _mm_unpacklo_epi16(r2, r3);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi32(u, v)),
                                   _mm_unpackhi_epi32(u, v), 1);
}

// A tile with 64 source rows of 8 bytes that all hold pixels, and 8 bytes
// of 64 output rows.
bool wholeTile(uint64_t width, uint64_t height, uint64_t c, uint64_t bx) {
    return c + 8 <= rowBytes(width) && width - c * 8 >= 64 && height - bx * 8 >= 64 &&
           rowBytes(height) - bx >= 8;
}

// rotateBitsQuarterPortable with the tile in 16 vectors: vector i holds
// rows i, i + 16, i + 32 and i + 48. The six rounds of the transpose
// commute and are grouped to stay in registers. The rows are kept in
// memory byte order, so within a 64-bit row the byte index (column bits
// 3..5) counts upwards with the bit position while the pixel within a
// byte (bits 0..2) counts downwards, which `Flipped` accounts for.
ZNDVR_AVX2 void rotateBitsQuarterAvx2(const uint8_t* src, uint64_t width, uint64_t height,
                                      uint8_t* dst, bool clockwise, bool edgesOnly = false) {
    const uint64_t len = rowBytes(width);
    const uint64_t outLen = rowBytes(height);
    const __m256i m8 = _mm256_set1_epi64x(0x00FF00FF00FF00FFLL);
    const __m256i m4 = _mm256_set1_epi8(0x0F);
    const __m256i m2 = _mm256_set1_epi8(0x33);
    const __m256i m1 = _mm256_set1_epi8(0x55);
    const int64_t inStep = clockwise ? -static_cast<int64_t>(len) : static_cast<int64_t>(len);
    const int64_t outStep = clockwise ? static_cast<int64_t>(outLen) : -static_cast<int64_t>(outLen);
    __m256i tile[16];
    // Tiles go in groups that share whole cache lines: the 8 tiles of one
    // line of 64 source rows, then the next 64 source rows, whose output
    // lands in the same output lines.
    for (uint64_t group = 0; group < len; group += 64)
    for (uint64_t bx = 0; bx < outLen; bx += 8)
    for (uint64_t c = group; c < std::min<uint64_t>(group + 64, len); c += 8) {
        const uint64_t inBytes = std::min<uint64_t>(8, len - c);
        const uint64_t rowsHere = std::min<uint64_t>(64, height - bx * 8);
        if (edgesOnly && wholeTile(width, height, c, bx)) continue;
        // Source row of output column 8 bx + i is first + i * inStep.
        const uint8_t* first = src + (clockwise ? height - 1 - bx * 8 : bx * 8) * len + c;
        auto load = [&](unsigned i) {
            const uint8_t* p = first + static_cast<int64_t>(i) * inStep;
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        };
        // At the image's right and bottom edges: partial bytes, clear rows.
        auto loadEdge = [&](unsigned i) {
            if (i >= rowsHere) return _mm_setzero_si128();
            if (inBytes == 8) return load(i);  // the bottom edge: whole rows
            uint64_t part = 0;
            std::memcpy(&part, first + static_cast<int64_t>(i) * inStep, inBytes);
            return _mm_cvtsi64_si128(static_cast<long long>(part));
        };
        // Rounds 32 and 16 on rows i, i + 16, i + 32, i + 48.
        const bool whole = rowsHere == 64 && inBytes == 8;
        __m256i any = _mm256_setzero_si256();
        for (unsigned i = 0; i < 16; ++i) {
            tile[i] = whole ? gatherWords(load(i), load(i + 16), load(i + 32), load(i + 48))
                            : gatherWords(loadEdge(i), loadEdge(i + 16), loadEdge(i + 32),
                                          loadEdge(i + 48));
            any = _mm256_or_si256(any, tile[i]);
        }
        if (_mm256_testz_si256(any, any)) continue;  // the fresh image is already clear
        // Rounds 8 and 4 on the vectors i, i + 4, i + 8, i + 12.
        for (unsigned i = 0; i < 4; ++i) {
            __m256i a0 = tile[i], a1 = tile[i + 4], a2 = tile[i + 8], a3 = tile[i + 12];
            swapBits<8, false>(a0, a2, m8);
            swapBits<8, false>(a1, a3, m8);
            swapBits<4, true>(a0, a1, m4);
            swapBits<4, true>(a2, a3, m4);
            tile[i] = a0;
            tile[i + 4] = a1;
            tile[i + 8] = a2;
            tile[i + 12] = a3;
        }
        // Rounds 2 and 1 within 4 consecutive vectors; vector k is then
        // output rows k, k + 16, k + 32 and k + 48 of the tile.
        const uint64_t cols = std::min<uint64_t>(64, width - c * 8);
        const uint64_t outBytes = std::min<uint64_t>(8, outLen - bx);
        uint8_t* outFirst = dst + (clockwise ? c * 8 : width - 1 - c * 8) * outLen + bx;
        auto store = [&](uint64_t row, __m128i v) {
            if (row >= cols) return;
            uint8_t* p = outFirst + static_cast<int64_t>(row) * outStep;
            if (outBytes == 8) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
            } else {
                const uint64_t bits = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
                std::memcpy(p, &bits, outBytes);
            }
        };
        for (unsigned g = 0; g < 4; ++g) {
            __m256i* b = tile + 4 * g;
            swapBits<2, true>(b[0], b[2], m2);
            swapBits<2, true>(b[1], b[3], m2);
            swapBits<1, true>(b[0], b[1], m1);
            swapBits<1, true>(b[2], b[3], m1);
            for (unsigned k = 0; k < 4; ++k) {
                const uint64_t row = 4 * g + k;
                const __m128i low = _mm256_castsi256_si128(b[k]);
                const __m128i high = _mm256_extracti128_si256(b[k], 1);
                store(row, low);
                store(row + 16, _mm_unpackhi_epi64(low, low));
                store(row + 32, high);
                store(row + 48, _mm_unpackhi_epi64(high, high));
            }
        }
    }
}

#if !defined(ZNDVR_IMAGE_NO_AVX512)
#define ZNDVR_IMAGE_AVX512 1

bool hasAvx512Gfni() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
               __builtin_cpu_supports("avx512vbmi") != 0 && __builtin_cpu_supports("gfni") != 0;
    }();
    return has;
}

#define ZNDVR_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni")))

// Byte 8k + i takes byte 8i + k: the 8 x 8 byte blocks of a vector
// transposed.
constexpr std::array<uint8_t, 64> kByteTranspose = [] {
    std::array<uint8_t, 64> index{};
    for (unsigned k = 0; k < 8; ++k)
        for (unsigned i = 0; i < 8; ++i) index[8 * k + i] = static_cast<uint8_t>(8 * i + k);
    return index;
}();

// The masked forms of these intrinsics: the plain ones start from an
// undefined vector, which GCC's warnings take for an uninitialised one.
ZNDVR_AVX512 inline __m512i permuteBytes(__m512i index, __m512i v) {
    return _mm512_maskz_permutexvar_epi8(~0ULL, index, v);
}
ZNDVR_AVX512 inline __m512i lo64(__m512i a, __m512i b) { return _mm512_maskz_unpacklo_epi64(0xFF, a, b); }
ZNDVR_AVX512 inline __m512i hi64(__m512i a, __m512i b) { return _mm512_maskz_unpackhi_epi64(0xFF, a, b); }

// Eight 8-byte rows, `step` bytes apart, as the lanes of a vector (a
// gather would be slower).
ZNDVR_AVX512 inline __m128i loadTwoRows(const uint8_t* p, int64_t step) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + step)));
}
ZNDVR_AVX512 inline __m512i loadEightRows(const uint8_t* p, int64_t step) {
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(loadTwoRows(p, step)),
                                                loadTwoRows(p + 2 * step, step), 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(loadTwoRows(p + 4 * step, step)),
                                                 loadTwoRows(p + 6 * step, step), 1);
    const __m512i zero = _mm512_setzero_si512();
    return _mm512_mask_inserti64x4(zero, 0xFF, _mm512_mask_inserti64x4(zero, 0xFF, zero, low, 0), high, 1);
}

// The two 8-byte rows of a vector's quarter, the second `step` bytes on.
ZNDVR_AVX512 inline void storeTwoRows(uint8_t* out, int64_t step, __m128i two) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), two);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + step), _mm_unpackhi_epi64(two, two));
}

// Lane l of the result: lane idx[l] of a (below 8) or of b.
ZNDVR_AVX512 inline __m512i pick(__m512i a, __m512i b, long long i0, long long i1, long long i2,
                                long long i3, long long i4, long long i5, long long i6,
                                long long i7) {
    return _mm512_permutex2var_epi64(a, _mm512_set_epi64(i7, i6, i5, i4, i3, i2, i1, i0), b);
}

// Finishes a whole tile held as 8 vectors (vector g, lane i: the source row
// of output column 8 bx + 8 g + i) in three steps of 8 x 8 blocks: the
// bytes of every 8 x 8 byte block are transposed, then the bits of every
// byte block (GF2P8AFFINEQB with the data as the matrix), then the lanes
// across the 8 vectors and the bytes once more, which leaves one output row
// of 8 bytes per lane. `out` is the tile's first output row.
ZNDVR_AVX512 inline void finishTile(__m512i v[8], uint8_t* out, int64_t outStep) {
    const __m512i bytes = _mm512_loadu_si512(kByteTranspose.data());
    // Output bit i of byte p is bit 7 - p of matrix byte 7 - i: row i of the
    // block lands in bit 7 - i (first pixel on top), pixel p in byte p.
    const __m512i bits = _mm512_set1_epi64(0x0102040810204080LL);
    // Lane k, byte p: output row 8 k + p (of this tile), output byte g.
    for (int g = 0; g < 8; ++g) v[g] = _mm512_gf2p8affine_epi64_epi8(bits, permuteBytes(bytes, v[g]), 0);
    // Lanes across the vectors: vector k, lane g.
    const __m512i t0 = lo64(v[0], v[1]), t1 = hi64(v[0], v[1]);
    const __m512i t2 = lo64(v[2], v[3]), t3 = hi64(v[2], v[3]);
    const __m512i t4 = lo64(v[4], v[5]), t5 = hi64(v[4], v[5]);
    const __m512i t6 = lo64(v[6], v[7]), t7 = hi64(v[6], v[7]);
    const __m512i u0 = pick(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13), u1 = pick(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
    const __m512i u2 = pick(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13), u3 = pick(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    const __m512i u4 = pick(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13), u5 = pick(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
    const __m512i u6 = pick(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13), u7 = pick(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
    __m512i o[8];
    o[0] = pick(u0, u4, 0, 1, 2, 3, 8, 9, 10, 11);
    o[4] = pick(u0, u4, 4, 5, 6, 7, 12, 13, 14, 15);
    o[2] = pick(u1, u5, 0, 1, 2, 3, 8, 9, 10, 11);
    o[6] = pick(u1, u5, 4, 5, 6, 7, 12, 13, 14, 15);
    o[1] = pick(u2, u6, 0, 1, 2, 3, 8, 9, 10, 11);
    o[5] = pick(u2, u6, 4, 5, 6, 7, 12, 13, 14, 15);
    o[3] = pick(u3, u7, 0, 1, 2, 3, 8, 9, 10, 11);
    o[7] = pick(u3, u7, 4, 5, 6, 7, 12, 13, 14, 15);
    // Vector k, lane p: output row 8 k + p, its bytes in order.
    for (int k = 0; k < 8; ++k) {
        const __m512i r = permuteBytes(bytes, o[k]);
        uint8_t* row = out + static_cast<int64_t>(8 * k) * outStep;
        storeTwoRows(row, outStep, _mm512_maskz_extracti32x4_epi32(0xF, r, 0));
        storeTwoRows(row + 2 * outStep, outStep, _mm512_maskz_extracti32x4_epi32(0xF, r, 1));
        storeTwoRows(row + 4 * outStep, outStep, _mm512_maskz_extracti32x4_epi32(0xF, r, 2));
        storeTwoRows(row + 6 * outStep, outStep, _mm512_maskz_extracti32x4_epi32(0xF, r, 3));
    }
}

// Four whole tiles side by side (source bytes c .. c + 31 of the rows from
// `first` on, `step` bytes apart), read 32 bytes a row: v[t] as finishTile
// takes it for tile t.
ZNDVR_AVX512 inline bool loadFourTiles(const uint8_t* first, int64_t step, __m512i v[4][8]) {
    __m512i any = _mm512_setzero_si512();
    for (int g = 0; g < 8; ++g) {
        // Two rows a vector: lanes 0-3 row 2m, lanes 4-7 row 2m + 1, lane t of each row tile t.
        __m512i pair[4];
        for (int m = 0; m < 4; ++m) {
            const uint8_t* p = first + static_cast<int64_t>(8 * g + 2 * m) * step;
            pair[m] = _mm512_mask_loadu_epi64(_mm512_maskz_loadu_epi64(0x0F, p), 0xF0, p + step - 32);
        }
        for (int t = 0; t < 4; ++t) {
            const long long r0 = t, r1 = 4 + t, r2 = 8 + t, r3 = 12 + t;
            const __m512i low = pick(pair[0], pair[1], r0, r1, r2, r3, r0, r1, r2, r3);
            const __m512i high = pick(pair[2], pair[3], r0, r1, r2, r3, r0, r1, r2, r3);
            v[t][g] = _mm512_mask_blend_epi64(0xF0, low, high);
            any = _mm512_or_si512(any, v[t][g]);
        }
    }
    return _mm512_test_epi64_mask(any, any) != 0;
}

// rotateTilePortable for the whole tiles, four side by side where they can,
// with finishTile; the edge tiles go the AVX2 way afterwards.
ZNDVR_AVX512 void rotateBitsQuarterAvx512(const uint8_t* src, uint64_t width, uint64_t height,
                                         uint8_t* dst, bool clockwise) {
    const uint64_t len = rowBytes(width);
    const uint64_t outLen = rowBytes(height);
    const int64_t inStep = clockwise ? -static_cast<int64_t>(len) : static_cast<int64_t>(len);
    const int64_t outStep = clockwise ? static_cast<int64_t>(outLen) : -static_cast<int64_t>(outLen);
    for (uint64_t group = 0; group < len; group += 64)
    for (uint64_t bx = 0; bx < outLen; bx += 8)
    for (uint64_t c = group; c < std::min<uint64_t>(group + 64, len);) {
        // Source row of output column 8 bx + i is first + i * inStep.
        const uint8_t* first = src + (clockwise ? height - 1 - bx * 8 : bx * 8) * len + c;
        auto outFirst = [&](uint64_t at) {
            return dst + (clockwise ? at * 8 : width - 1 - at * 8) * outLen + bx;
        };
        if (c + 32 <= std::min<uint64_t>(group + 64, len) && wholeTile(width, height, c + 24, bx)) {
            __m512i v[4][8];
            if (loadFourTiles(first, inStep, v))
                for (int t = 0; t < 4; ++t) finishTile(v[t], outFirst(c + 8 * t), outStep);
            c += 32;
            continue;
        }
        if (wholeTile(width, height, c, bx)) {
            __m512i v[8];
            __m512i any = _mm512_setzero_si512();
            for (int g = 0; g < 8; ++g) {
                v[g] = loadEightRows(first + 8 * g * inStep, inStep);
                any = _mm512_or_si512(any, v[g]);
            }
            if (_mm512_test_epi64_mask(any, any) != 0) finishTile(v, outFirst(c), outStep);
        }
        c += 8;
    }
    rotateBitsQuarterAvx2(src, width, height, dst, clockwise, true);
}

#endif

#endif

void reverseRow(const uint8_t* row, uint8_t* out, uint64_t width, uint8_t* scratch) {
#ifdef ZNDVR_IMAGE_X86
    if (hasSsse3()) return reverseRowSsse3(row, out, width, scratch);
#endif
    reverseRowPortable(row, out, width, scratch);
}

void rotateBitsQuarter(const uint8_t* src, uint64_t width, uint64_t height, uint8_t* dst,
                       bool clockwise) {
#ifdef ZNDVR_IMAGE_AVX512
    if (hasAvx512Gfni()) return rotateBitsQuarterAvx512(src, width, height, dst, clockwise);
#endif
#ifdef ZNDVR_IMAGE_X86
    if (hasAvx2()) return rotateBitsQuarterAvx2(src, width, height, dst, clockwise);
#endif
    rotateBitsQuarterPortable(src, width, height, dst, clockwise);
}

// Half turn in place: rows y and height-1-y change places, each read
// backwards. `scratch` holds len + 32 clear bytes for reverseRow and len
// bytes more for the saved row.
void rotateBitsHalf(uint8_t* data, uint64_t width, uint64_t height, uint8_t* scratch) {
    const uint64_t len = rowBytes(width);
    uint8_t* saved = scratch + len + 32;
    for (uint64_t y = 0; y < (height + 1) / 2; ++y) {
        const uint64_t z = height - 1 - y;
        uint8_t* top = data + y * len;
        uint8_t* bottom = data + z * len;
        std::memcpy(saved, top, len);
        if (y != z) reverseRow(bottom, top, width, scratch);
        reverseRow(saved, bottom, width, scratch);
    }
}

}  // namespace

// ---- Bitmap --------------------------------------------------------------

bool Bitmap::isConsistent() const { return rasterFits(rowLength(), m_height, m_rowStart, m_data); }

bool Bitmap::init(uint64_t width, uint64_t height) {
    return initRaster("QkZandavor::Bitmap::init", width, height, rowBytes(width), m_width, m_height,
                      m_rowStart, m_data);
}

bool Bitmap::set_data(const std::vector<uint8_t>& data) {
    return setRasterData("QkZandavor::Bitmap::set_data", m_data, data);
}

void Bitmap::clear(uint8_t value) { std::fill(m_data.begin(), m_data.end(), value); }

bool Bitmap::get_pixel(uint64_t x, uint64_t y) const {
    if (x >= m_width || y >= m_height) return false;
    const uint64_t index = y * rowLength() + x / 8;
    if (index >= m_data.size()) return false;
    return (m_data[index] & (0x80u >> (x % 8))) != 0;
}

void Bitmap::set_pixel(uint64_t x, uint64_t y, bool value) {
    if (x >= m_width || y >= m_height) return;
    const uint64_t index = y * rowLength() + x / 8;
    if (index >= m_data.size()) return;
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
    if (value)
        m_data[index] |= bit;
    else
        m_data[index] &= static_cast<uint8_t>(~bit);
}

bool Bitmap::rotate(int n) {
    const int turns = quarterTurns(n);
    if (turns == 0) return true;
    if (!isConsistent()) {
        ZNDVR_LOG("QkZandavor::Bitmap::rotate", "Data of %lu bytes does not fit %lux%lu.\n",
                  static_cast<unsigned long>(m_data.size()), static_cast<unsigned long>(m_width),
                  static_cast<unsigned long>(m_height));
        return false;
    }
    if (m_data.empty()) {
        if (turns % 2 == 1) std::swap(m_width, m_height);
        return true;
    }
    const uint64_t newWidth = (turns % 2 == 1) ? m_height : m_width;
    const uint64_t newHeight = (turns % 2 == 1) ? m_width : m_height;
    try {
        if (turns == 2) {
            // Same size: the rows change places in place, which needs
            // neither a second page nor clearing one.
            std::vector<uint8_t> scratch(2 * rowLength() + 32);
            rotateBitsHalf(m_data.data(), m_width, m_height, scratch.data());
            return true;
        }
        Bitmap turned;
        if (!turned.init(newWidth, newHeight)) return false;
        rotateBitsQuarter(m_data.data(), m_width, m_height, turned.m_data.data(), turns == 1);
        swap(turned);
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG("QkZandavor::Bitmap::rotate", "Cannot allocate the turned image of %lux%lu.\n",
                  static_cast<unsigned long>(newWidth), static_cast<unsigned long>(newHeight));
        return false;
    }
    return true;
}

Image Bitmap::block(unsigned int n, uint8_t maxValue) const {
    if (!isConsistent()) {
        ZNDVR_LOG("QkZandavor::Bitmap::block", "Data of %lu bytes does not fit %lux%lu.\n",
                  static_cast<unsigned long>(m_data.size()), static_cast<unsigned long>(m_width),
                  static_cast<unsigned long>(m_height));
        return Image();
    }
    if (n <= 1) return Image(*this);

    const uint64_t outWidth = ceilDiv(m_width, n);
    const uint64_t outHeight = ceilDiv(m_height, n);
    Image out;
    if (!out.init(outWidth, outHeight)) return Image();
    std::vector<uint64_t> counts;
    try {
        counts.resize(outWidth);
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG("QkZandavor::Bitmap::block", "Cannot allocate %lu block counters.\n",
                  static_cast<unsigned long>(outWidth));
        return Image();
    }

    const uint64_t len = rowLength();
    const uint8_t mask = lastByteMask(m_width);
    const bool byteBlocks = n % 8 == 0;  // a whole byte falls in one block
    const bool powerOfTwo = std::has_single_bit(n);
    const int shift = std::countr_zero(n);

    // Counts of output row r, one per output column, in `counts`.
    auto countRow = [&](uint64_t r) {
        std::fill(counts.begin(), counts.end(), uint64_t{0});
        const uint64_t yEnd = std::min<uint64_t>(m_height, r * n + n);
        for (uint64_t y = r * n; y < yEnd; ++y) {
            const uint8_t* row = m_data.data() + y * len;
            for (uint64_t k = 0; k < len; ++k) {
                unsigned b = row[k];
                if (k + 1 == len) b &= mask;
                if (b == 0) continue;
                if (byteBlocks) {
                    counts[k * 8 / n] += static_cast<unsigned>(std::popcount(b));
                    continue;
                }
                while (b != 0) {
                    const unsigned pos = static_cast<unsigned>(std::countl_zero(b)) - 24u;
                    const uint64_t x = k * 8 + pos;
                    ++counts[powerOfTwo ? x >> shift : x / n];
                    b &= ~(0x80u >> pos);
                }
            }
        }
    };

    std::vector<uint8_t>& pixels = out.get_data();
    uint64_t largest = 0;
    for (uint64_t r = 0; r < outHeight; ++r) {
        countRow(r);
        uint8_t* outRow = pixels.data() + r * outWidth;
        for (uint64_t c = 0; c < outWidth; ++c) {
            largest = std::max(largest, counts[c]);
            outRow[c] = static_cast<uint8_t>(std::min<uint64_t>(counts[c], 255));
        }
    }
    if (maxValue == 0 || largest == 0 || largest == maxValue) return out;

    // Counts above 255 did not fit the bytes, so the rescale counts again.
    for (uint64_t r = 0; r < outHeight; ++r) {
        countRow(r);
        uint8_t* outRow = pixels.data() + r * outWidth;
        for (uint64_t c = 0; c < outWidth; ++c)
            outRow[c] = static_cast<uint8_t>(maxValue * counts[c] / largest);
    }
    return out;
}

void Bitmap::swap(Bitmap& other) noexcept {
    std::swap(m_width, other.m_width);
    std::swap(m_height, other.m_height);
    m_rowStart.swap(other.m_rowStart);
    m_data.swap(other.m_data);
}

// ---- Image and ColorImage ------------------------------------------------
//
// The two differ only in the element type, so the work of both is done
// once here; `unit` names an element in messages.

namespace {

// Writes `on` for every set pixel of the bitmap and 0 for every clear one
// into a raster of the same size.
template <class E>
void expandBitmap(const std::vector<uint8_t>& bits, uint64_t width, uint64_t height, E on,
                  std::vector<E>& out) {
    const uint64_t len = rowBytes(width);
    for (uint64_t y = 0; y < height; ++y) {
        const uint8_t* row = bits.data() + y * len;
        E* outRow = out.data() + y * width;
        for (uint64_t x = 0; x < width; ++x)
            outRow[x] = (row[x / 8] & (0x80u >> (x % 8))) != 0 ? on : E{0};
    }
}

// Makes `image` the bitmap with `on` for set pixels; false (and `image`
// unchanged) for an empty or inconsistent bitmap.
template <class T, class E>
bool convertBitmap(T& image, const Bitmap& bitmap, bool bitmapFits, E on) {
    if (!bitmapFits || bitmap.get_data_size() == 0) return false;
    if (!image.init(bitmap.get_width(), bitmap.get_height())) return false;
    expandBitmap<E>(bitmap.get_data(), image.get_width(), image.get_height(), on, image.get_data());
    return true;
}

// The element at (x, y), or null outside the image or its data.
template <class V>
auto rasterPixel(uint64_t width, uint64_t height, V& data, uint64_t x, uint64_t y)
    -> decltype(data.data()) {
    if (x >= width || y >= height) return nullptr;
    const uint64_t index = y * width + x;
    return index < data.size() ? &data[index] : nullptr;
}

template <class E>
bool rotateRaster(const char* where, const char* unit, int n, uint64_t& width, uint64_t& height,
                  std::vector<uint64_t>& rowStart, std::vector<E>& data) {
    const int turns = quarterTurns(n);
    if (turns == 0) return true;
    if (!rasterFits(width, height, rowStart, data)) {
        ZNDVR_LOG(where, "Data of %lu %s does not fit %lux%lu.\n",
                  static_cast<unsigned long>(data.size()), unit, static_cast<unsigned long>(width),
                  static_cast<unsigned long>(height));
        return false;
    }
    try {
        rotateElements(turns, width, height, rowStart, data);
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG(where, "Cannot allocate the turned image of %lux%lu.\n",
                  static_cast<unsigned long>(height), static_cast<unsigned long>(width));
        return false;
    }
    return true;
}

// Block means of `image` (a copy for n of 0 or 1); an empty image on failure.
template <class T>
T blockRaster(const char* where, const char* unit, const T& image, bool fits, unsigned int n) {
    if (n <= 1) {
        T copy;
        try {
            copy = image;
        } catch (const std::bad_alloc&) {
            ZNDVR_LOG(where, "Cannot copy an image of %lux%lu.\n",
                      static_cast<unsigned long>(image.get_width()),
                      static_cast<unsigned long>(image.get_height()));
        }
        return copy;
    }
    if (!fits) {
        ZNDVR_LOG(where, "Data of %lu %s does not fit %lux%lu.\n",
                  static_cast<unsigned long>(image.get_data_size()), unit,
                  static_cast<unsigned long>(image.get_width()),
                  static_cast<unsigned long>(image.get_height()));
        return T();
    }
    const uint64_t outWidth = ceilDiv(image.get_width(), n);
    T out;
    if (!out.init(outWidth, ceilDiv(image.get_height(), n))) return T();
    try {
        std::vector<uint64_t> sums(outWidth);
        blockElements(n, image.get_width(), image.get_height(), image.get_data(), outWidth,
                      out.get_data(), sums);
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG(where, "Cannot allocate %lu block sums.\n", static_cast<unsigned long>(outWidth));
        return T();
    }
    return out;
}

}  // namespace

Image::Image(const Bitmap& bitmap) { convertFrom(bitmap); }

Image& Image::operator=(const Bitmap& bitmap) {
    convertFrom(bitmap);
    return *this;
}

bool Image::convertFrom(const Bitmap& bitmap) {
    return convertBitmap<Image, uint8_t>(*this, bitmap, bitmap.isConsistent(), 1);
}

bool Image::isConsistent() const { return rasterFits(m_width, m_height, m_rowStart, m_data); }

bool Image::init(uint64_t width, uint64_t height) {
    return initRaster("QkZandavor::Image::init", width, height, width, m_width, m_height, m_rowStart,
                      m_data);
}

bool Image::set_data(const std::vector<uint8_t>& data) {
    return setRasterData("QkZandavor::Image::set_data", m_data, data);
}

void Image::clear(uint8_t value) { std::fill(m_data.begin(), m_data.end(), value); }

uint8_t Image::get_pixel(uint64_t x, uint64_t y) const {
    const uint8_t* p = rasterPixel(m_width, m_height, m_data, x, y);
    return p != nullptr ? *p : uint8_t{0};
}

void Image::set_pixel(uint64_t x, uint64_t y, uint8_t value) {
    if (uint8_t* p = rasterPixel(m_width, m_height, m_data, x, y)) *p = value;
}

bool Image::rotate(int n) {
    return rotateRaster("QkZandavor::Image::rotate", "bytes", n, m_width, m_height, m_rowStart,
                        m_data);
}

Image Image::block(unsigned int n) const {
    return blockRaster("QkZandavor::Image::block", "bytes", *this, isConsistent(), n);
}

void Image::swap(Image& other) noexcept {
    std::swap(m_width, other.m_width);
    std::swap(m_height, other.m_height);
    m_rowStart.swap(other.m_rowStart);
    m_data.swap(other.m_data);
}

ColorImage::ColorImage(const Bitmap& bitmap) { convertFrom(bitmap); }

ColorImage& ColorImage::operator=(const Bitmap& bitmap) {
    convertFrom(bitmap);
    return *this;
}

bool ColorImage::convertFrom(const Bitmap& bitmap) {
    return convertBitmap<ColorImage, uint32_t>(*this, bitmap, bitmap.isConsistent(), 0xFFFFFFu);
}

bool ColorImage::isConsistent() const { return rasterFits(m_width, m_height, m_rowStart, m_data); }

bool ColorImage::init(uint64_t width, uint64_t height) {
    return initRaster("QkZandavor::ColorImage::init", width, height, width, m_width, m_height,
                      m_rowStart, m_data);
}

bool ColorImage::set_data(const std::vector<uint32_t>& data) {
    return setRasterData("QkZandavor::ColorImage::set_data", m_data, data);
}

void ColorImage::clear(uint32_t value) { std::fill(m_data.begin(), m_data.end(), value); }

uint32_t ColorImage::get_pixel(uint64_t x, uint64_t y) const {
    const uint32_t* p = rasterPixel(m_width, m_height, m_data, x, y);
    return p != nullptr ? *p : uint32_t{0};
}

void ColorImage::set_pixel(uint64_t x, uint64_t y, uint32_t value) {
    if (uint32_t* p = rasterPixel(m_width, m_height, m_data, x, y)) *p = value;
}

bool ColorImage::rotate(int n) {
    return rotateRaster("QkZandavor::ColorImage::rotate", "values", n, m_width, m_height,
                        m_rowStart, m_data);
}

ColorImage ColorImage::block(unsigned int n) const {
    return blockRaster("QkZandavor::ColorImage::block", "values", *this, isConsistent(), n);
}

void ColorImage::swap(ColorImage& other) noexcept {
    std::swap(m_width, other.m_width);
    std::swap(m_height, other.m_height);
    m_rowStart.swap(other.m_rowStart);
    m_data.swap(other.m_data);
}

// ---- subimages -----------------------------------------------------------

namespace {

// The checks shared by the subimage functions: both images present, a
// non-empty rectangle and a source at least as large as the rectangle.
bool checkSubimage(const char* where, const Image* dst, const Image* src, uint64_t x0, uint64_t y0,
                   uint64_t x1, uint64_t y1) {
    if (dst == nullptr || src == nullptr) {
        ZNDVR_LOG(where, "Missing %s image.\n", dst == nullptr ? "destination" : "source");
        return false;
    }
    if (x0 >= x1 || y0 >= y1) {
        ZNDVR_LOG(where, "Empty rectangle (%lu,%lu)-(%lu,%lu).\n", static_cast<unsigned long>(x0),
                  static_cast<unsigned long>(y0), static_cast<unsigned long>(x1),
                  static_cast<unsigned long>(y1));
        return false;
    }
    if (src->get_width() < x1 - x0 || src->get_height() < y1 - y0) {
        ZNDVR_LOG(where, "Source of %lux%lu is smaller than the rectangle of %lux%lu.\n",
                  static_cast<unsigned long>(src->get_width()),
                  static_cast<unsigned long>(src->get_height()),
                  static_cast<unsigned long>(x1 - x0), static_cast<unsigned long>(y1 - y0));
        return false;
    }
    return true;
}

}  // namespace

bool add_subimage(double w, Image* dst, const Image* src, uint64_t x0, uint64_t y0, uint64_t x1,
                  uint64_t y1) {
    const char* where = "QkZandavor::add_subimage";
    if (!checkSubimage(where, dst, src, x0, y0, x1, y1)) return false;
    const uint64_t cols = x1 - x0;
    const uint64_t rows = y1 - y0;
    if (dst->get_width() != cols || dst->get_height() != rows) {
        ZNDVR_LOG(where, "Destination of %lux%lu is not the rectangle's %lux%lu.\n",
                  static_cast<unsigned long>(dst->get_width()),
                  static_cast<unsigned long>(dst->get_height()), static_cast<unsigned long>(cols),
                  static_cast<unsigned long>(rows));
        return false;
    }
    // Reads stay at or ahead of the pixel written, so dst == src is safe.
    for (uint64_t j = 0; j < rows; ++j) {
        for (uint64_t i = 0; i < cols; ++i) {
            double v = dst->get_pixel(i, j) * (1.0 - w) + src->get_pixel(x0 + i, y0 + j) * w;
            // A weight outside 0..1 must not wrap the byte.
            if (!(v > 0.0)) v = 0.0;
            if (v > 255.0) v = 255.0;
            dst->set_pixel(i, j, static_cast<uint8_t>(v));
        }
    }
    return true;
}

bool copy_center_subimage(Image* dst, const Image* src, uint64_t x0, uint64_t y0, uint64_t x1,
                          uint64_t y1) {
    const char* where = "QkZandavor::copy_center_subimage";
    if (!checkSubimage(where, dst, src, x0, y0, x1, y1)) return false;
    const uint64_t cols = x1 - x0;
    const uint64_t rows = y1 - y0;
    if (dst->get_width() < cols || dst->get_height() < rows) {
        ZNDVR_LOG(where, "Destination of %lux%lu is smaller than the rectangle of %lux%lu.\n",
                  static_cast<unsigned long>(dst->get_width()),
                  static_cast<unsigned long>(dst->get_height()), static_cast<unsigned long>(cols),
                  static_cast<unsigned long>(rows));
        return false;
    }
    // Copying within one image would read pixels already overwritten.
    Image snapshot;
    if (dst == src) {
        try {
            snapshot = *src;
        } catch (const std::bad_alloc&) {
            ZNDVR_LOG(where, "Cannot copy the source image.\n");
            return false;
        }
        src = &snapshot;
    }
    const uint64_t offX = (dst->get_width() - cols) / 2;
    const uint64_t offY = (dst->get_height() - rows) / 2;
    for (uint64_t j = 0; j < rows; ++j)
        for (uint64_t i = 0; i < cols; ++i)
            dst->set_pixel(offX + i, offY + j, src->get_pixel(x0 + i, y0 + j));
    return true;
}

bool copy_subimage(Image* dst, const Image* src, uint64_t x0, uint64_t y0, uint64_t x1,
                   uint64_t y1, unsigned int blockFactor) {
    const char* where = "QkZandavor::copy_subimage";
    if (!checkSubimage(where, dst, src, x0, y0, x1, y1)) return false;
    const uint64_t cols = x1 - x0;
    const uint64_t rows = y1 - y0;
    // Built aside, so a source that is also the destination stays intact.
    Image copy;
    if (!copy.init(cols, rows)) return false;
    for (uint64_t j = 0; j < rows; ++j)
        for (uint64_t i = 0; i < cols; ++i) copy.set_pixel(i, j, src->get_pixel(x0 + i, y0 + j));
    if (blockFactor > 1) {
        Image reduced = copy.block(blockFactor);
        if (reduced.get_data_size() == 0) return false;
        copy.swap(reduced);
    }
    dst->swap(copy);
    return true;
}

}  // namespace QkZandavor
