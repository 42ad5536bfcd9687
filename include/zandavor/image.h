#ifndef ZANDAVOR_IMAGE_H
#define ZANDAVOR_IMAGE_H

#include <cstdint>
#include <vector>

#include "zandavor/export.h"

namespace QkZandavor {

class Image;

// 1-bit page image. Rows follow each other without gaps from the top down;
// a row is ceil(width / 8) bytes and the leftmost pixel of each byte sits in
// its most significant bit. The unused low bits of a row's last byte carry
// no pixel and are never read.
class ZANDAVOR_API Bitmap {
public:
    Bitmap() = default;
    Bitmap(const Bitmap&) = default;
    Bitmap& operator=(const Bitmap&) = default;
    ~Bitmap() = default;

    uint64_t get_width() const { return m_width; }
    uint64_t get_height() const { return m_height; }

    // False (and nothing changed) when height * row length is 0, overflows
    // or cannot be allocated. Existing data bytes are kept, new ones are 0.
    bool init(uint64_t width, uint64_t height);

    const std::vector<uint8_t>& get_data() const { return m_data; }
    std::vector<uint8_t>& get_data() { return m_data; }
    uint64_t get_data_size() const { return m_data.size(); }
    const uint8_t* get_data_pointer() const { return m_data.empty() ? nullptr : m_data.data(); }
    uint8_t* get_data_pointer() { return m_data.empty() ? nullptr : m_data.data(); }

    // False (and nothing changed) unless `data` has exactly as many bytes.
    bool set_data(const std::vector<uint8_t>& data);
    void clear(uint8_t value);

    // Clockwise by n quarter turns (n modulo 4, so -1 is three turns).
    // False only when the turned image cannot be built; it is then unchanged.
    bool rotate(int n);

    // False outside the image; writes outside are ignored.
    bool get_pixel(uint64_t x, uint64_t y) const;
    void set_pixel(uint64_t x, uint64_t y, bool value);

    // Counts of set pixels per n x n block (0/1 pixels for n of 0 or 1).
    // A non-zero maxValue rescales the counts so the largest becomes
    // maxValue; counts are otherwise capped at 255.
    Image block(unsigned int n, uint8_t maxValue) const;

    void swap(Bitmap& other) noexcept;

private:
    friend class Image;
    friend class ColorImage;

    uint64_t rowLength() const { return m_width / 8 + (m_width % 8 != 0 ? 1 : 0); }
    bool isConsistent() const;

    uint64_t m_width = 0;
    uint64_t m_height = 0;
    std::vector<uint64_t> m_rowStart;
    std::vector<uint8_t> m_data;
};

// 8-bit image, one byte per pixel, rows without gaps. init, set_data,
// rotate and pixel access behave as those of Bitmap.
class ZANDAVOR_API Image {
public:
    Image() = default;
    Image(const Image&) = default;
    Image& operator=(const Image&) = default;
    ~Image() = default;

    // Same size as the bitmap; a set pixel becomes 1, a clear one 0. An
    // empty bitmap leaves the target as it was.
    Image(const Bitmap& bitmap);
    Image& operator=(const Bitmap& bitmap);

    uint64_t get_width() const { return m_width; }
    uint64_t get_height() const { return m_height; }

    bool init(uint64_t width, uint64_t height);

    const std::vector<uint8_t>& get_data() const { return m_data; }
    std::vector<uint8_t>& get_data() { return m_data; }
    uint64_t get_data_size() const { return m_data.size(); }
    const uint8_t* get_data_pointer() const { return m_data.empty() ? nullptr : m_data.data(); }
    uint8_t* get_data_pointer() { return m_data.empty() ? nullptr : m_data.data(); }

    bool set_data(const std::vector<uint8_t>& data);
    void clear(uint8_t value);

    bool rotate(int n);

    // 0 outside the image; writes outside are ignored.
    uint8_t get_pixel(uint64_t x, uint64_t y) const;
    void set_pixel(uint64_t x, uint64_t y, uint8_t value);

    // Mean of every n x n block (pixels outside count as 0), truncated; a
    // copy for n of 0 or 1.
    Image block(unsigned int n) const;

    void swap(Image& other) noexcept;

private:
    bool isConsistent() const;
    bool convertFrom(const Bitmap& bitmap);

    uint64_t m_width = 0;
    uint64_t m_height = 0;
    std::vector<uint64_t> m_rowStart;
    std::vector<uint8_t> m_data;
};

// 32-bit image, one value per pixel, rows without gaps; otherwise as Image.
class ZANDAVOR_API ColorImage {
public:
    ColorImage() = default;
    ColorImage(const ColorImage&) = default;
    ColorImage& operator=(const ColorImage&) = default;
    ~ColorImage() = default;

    // Same size as the bitmap; a set pixel becomes 0xFFFFFF, a clear one 0.
    // An empty bitmap leaves the target as it was.
    ColorImage(const Bitmap& bitmap);
    ColorImage& operator=(const Bitmap& bitmap);

    uint64_t get_width() const { return m_width; }
    uint64_t get_height() const { return m_height; }

    bool init(uint64_t width, uint64_t height);

    const std::vector<uint32_t>& get_data() const { return m_data; }
    std::vector<uint32_t>& get_data() { return m_data; }
    uint64_t get_data_size() const { return m_data.size(); }
    const uint32_t* get_data_pointer() const { return m_data.empty() ? nullptr : m_data.data(); }
    uint32_t* get_data_pointer() { return m_data.empty() ? nullptr : m_data.data(); }

    bool set_data(const std::vector<uint32_t>& data);
    void clear(uint32_t value);

    bool rotate(int n);

    uint32_t get_pixel(uint64_t x, uint64_t y) const;
    void set_pixel(uint64_t x, uint64_t y, uint32_t value);

    // Mean of every n x n block, each 32-bit value taken as one number.
    ColorImage block(unsigned int n) const;

    void swap(ColorImage& other) noexcept;

private:
    bool isConsistent() const;
    bool convertFrom(const Bitmap& bitmap);

    uint64_t m_width = 0;
    uint64_t m_height = 0;
    std::vector<uint64_t> m_rowStart;
    std::vector<uint32_t> m_data;
};

// Rectangles are [x0, x1) x [y0, y1) in the source; source pixels outside
// the source read as 0. All three return false without touching the
// destination when an image is missing, the rectangle is empty or the
// source is smaller than the rectangle.

// Blends the rectangle into `dst`, which must be exactly its size:
// dst = dst * (1 - w) + src * w, truncated and held to 0..255.
ZANDAVOR_API bool add_subimage(double w, Image* dst, const Image* src, uint64_t x0, uint64_t y0,
                               uint64_t x1, uint64_t y1);

// Copies the rectangle into the middle of `dst`, which must be at least its
// size; the other pixels of `dst` are untouched.
ZANDAVOR_API bool copy_center_subimage(Image* dst, const Image* src, uint64_t x0, uint64_t y0,
                                       uint64_t x1, uint64_t y1);

// Makes `dst` a copy of the rectangle, block-reduced by `blockFactor` when
// that exceeds 1.
ZANDAVOR_API bool copy_subimage(Image* dst, const Image* src, uint64_t x0, uint64_t y0,
                                uint64_t x1, uint64_t y1, unsigned int blockFactor);

}  // namespace QkZandavor

#endif
