#ifndef ZBM_TEST_HELPERS_H
#define ZBM_TEST_HELPERS_H

// Fixtures for the page-image store tests: pages with ink, stores built
// byte by byte, a byte-order flip by the stored layout, TIFF files from
// libtiff itself, and a memory stream that can be made to fail.

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "store/zdi_streambuf.h"
#include "test_support.h"
#include "zandavor/image.h"

namespace zbm_test {

constexpr uint32_t kV01 = 0xFF271009u;
constexpr uint32_t kV02 = 0xFF210611u;
constexpr uint32_t kMark = 0x80000000u;

inline uint64_t rowBytes(uint64_t width) { return (width + 7) / 8; }

// Text-like ink: short bars in lines of rectangles, plus scattered dots, so
// that rows differ and the last byte of a row is used too. Pad bits clear.
inline QkZandavor::Bitmap makePage(uint32_t width, uint32_t height, uint32_t seed) {
    QkZandavor::Bitmap page;
    if (!page.init(width, height)) return page;
    uint32_t s = seed * 2654435761u + 1;
    auto next = [&s] {
        s = s * 1103515245u + 12345u;
        return s >> 8;
    };
    for (uint32_t y = 0; y < height; ++y) {
        const bool inLine = (y / 3) % 2 == 0;
        for (uint32_t x = 0; x < width; ++x) {
            const bool bar = inLine && ((x + seed) / 4) % 3 != 0;
            if (bar || next() % 11 == 0) page.set_pixel(x, y, true);
        }
    }
    return page;
}

inline bool samePage(const QkZandavor::Bitmap& a, const QkZandavor::Bitmap& b) {
    return test_support::sameBitmap(a, b);
}

inline uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
inline void put32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }
inline void append32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
inline void append16(std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); }
inline void reverseAt(std::string& s, size_t at, size_t n) {
    std::reverse(s.begin() + static_cast<std::ptrdiff_t>(at),
                 s.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// The same store as written on a machine of the other byte order: header
// words, seek entries, page heads and the trailer's count reversed, the
// page data (TIFF or rows, byte-order free) left alone. Works both ways.
inline std::string otherByteOrder(const std::string& in) {
    std::string s = in;
    const bool reversed = get32(in, 0) == __builtin_bswap32(kV01) || get32(in, 0) == __builtin_bswap32(kV02);
    auto word = [&](size_t at) { return reversed ? __builtin_bswap32(get32(in, at)) : get32(in, at); };
    const bool v01 = word(0) == kV01;
    const uint32_t pages = word(8);
    const size_t table = v01 ? 32 : word(20);
    for (size_t at = 0; at < 32; at += 4) reverseAt(s, at, 4);
    for (uint32_t i = 0; i <= pages; ++i) {
        const uint32_t entry = word(table + 4 * i);
        reverseAt(s, table + 4 * i, 4);
        if (i < pages) {
            const size_t page = entry & ~kMark;
            for (size_t k = 0; k < 4; ++k) reverseAt(s, page + 2 * k, 2);
        }
    }
    const size_t trailer = v01 ? (word(table + 4 * pages) & ~kMark) : table + 4 * (pages + 1);
    reverseAt(s, trailer, 4);
    return s;
}

struct RawPage {
    uint16_t width;
    uint16_t height;
    std::string data;  // TIFF file or rows
    bool first;
};

// A V02 store put together byte by byte in native order.
inline std::string buildV02(const std::vector<RawPage>& pages, uint32_t documents, uint32_t format,
                            uint32_t variant = 0) {
    std::string s(32, '\0');
    std::vector<uint32_t> seeks;
    uint32_t begun = 0;
    for (const RawPage& p : pages) {
        seeks.push_back(static_cast<uint32_t>(s.size()) | (p.first ? kMark : 0));
        append16(s, p.width);
        append16(s, p.height);
        append16(s, 3);
        append16(s, 0);
        s += p.data;
        begun += p.first ? 1 : 0;
    }
    const uint32_t table = static_cast<uint32_t>(s.size());
    seeks.push_back(table);
    for (uint32_t e : seeks) append32(s, e);
    append32(s, begun);
    s.append(begun, '\0');
    const uint32_t header[8] = {kV02, documents, static_cast<uint32_t>(pages.size()), variant,
                                format, table, 0, 0};
    std::memcpy(&s[0], header, sizeof header);
    return s;
}

inline std::string rows(const QkZandavor::Bitmap& page) {
    return std::string(page.get_data().begin(), page.get_data().end());
}

// ---- TIFF files written by libtiff itself, as another writer would ---------

struct MemFile {
    std::string bytes;
    uint64_t pos = 0;
};

inline tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
    MemFile* f = static_cast<MemFile*>(h);
    const uint64_t left = f->pos < f->bytes.size() ? f->bytes.size() - f->pos : 0;
    const uint64_t count = std::min<uint64_t>(left, static_cast<uint64_t>(n));
    std::memcpy(buf, f->bytes.data() + f->pos, count);
    f->pos += count;
    return static_cast<tmsize_t>(count);
}
inline tmsize_t memWrite(thandle_t h, void* buf, tmsize_t n) {
    MemFile* f = static_cast<MemFile*>(h);
    const uint64_t end = f->pos + static_cast<uint64_t>(n);
    if (end > f->bytes.size()) f->bytes.resize(end);
    std::memcpy(&f->bytes[f->pos], buf, static_cast<size_t>(n));
    f->pos = end;
    return n;
}
inline toff_t memSeek(thandle_t h, toff_t off, int whence) {
    MemFile* f = static_cast<MemFile*>(h);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(f->pos)
                                                               : static_cast<int64_t>(f->bytes.size());
    const int64_t target = base + static_cast<int64_t>(off);
    if (target < 0) return static_cast<toff_t>(-1);
    f->pos = static_cast<uint64_t>(target);
    return f->pos;
}
inline int memClose(thandle_t) { return 0; }
inline toff_t memSize(thandle_t h) { return static_cast<MemFile*>(h)->bytes.size(); }
inline int memMap(thandle_t, void**, toff_t*) { return 0; }
inline void memUnmap(thandle_t, void*, toff_t) {}

struct TiffSpec {
    uint32_t width;
    uint32_t height;
    uint16_t bitsPerSample = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t compression = COMPRESSION_CCITTFAX4;
    uint32_t rowsPerStrip = 0;  // 0: one strip
};

// A TIFF of the given layout holding `data`, rows one after another.
inline std::string writeTiff(const TiffSpec& spec, const std::string& data) {
    MemFile f;
    TIFF* tif = TIFFClientOpen("other", "wm", &f, memRead, memWrite, memSeek, memClose, memSize,
                               memMap, memUnmap);
    if (tif == nullptr) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const uint32_t perStrip = spec.rowsPerStrip == 0 ? spec.height : spec.rowsPerStrip;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, perStrip);
    const uint64_t row = (static_cast<uint64_t>(spec.width) * spec.bitsPerSample + 7) / 8;
    std::string copy = data;
    for (uint32_t y = 0, strip = 0; y < spec.height; y += perStrip, ++strip) {
        const uint32_t n = std::min(perStrip, spec.height - y);
        TIFFWriteEncodedStrip(tif, strip, &copy[y * row], static_cast<tmsize_t>(n * row));
    }
    TIFFClose(tif);
    return f.bytes;
}

// The TIFF with the first value of one tag of its first directory replaced
// (a little-endian classic TIFF with the tag's value held in the entry).
inline std::string withTag(const std::string& tiff, uint16_t tag, uint32_t value) {
    std::string s = tiff;
    if (s.size() < 8 || s[0] != 'I') return s;
    const uint32_t ifd = get32(s, 4);
    uint16_t count = 0;
    std::memcpy(&count, s.data() + ifd, 2);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        uint16_t t = 0, type = 0;
        std::memcpy(&t, s.data() + entry, 2);
        std::memcpy(&type, s.data() + entry + 2, 2);
        if (t != tag) continue;
        if (type == TIFF_SHORT) {
            const uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(&s[entry + 8], &v, 2);
        } else {
            put32(s, entry + 8, value);
        }
    }
    return s;
}

// ---- streams ------------------------------------------------------------------

// A memory stream whose writes fail once they would reach `limit` bytes.
class LimitedBuf : public QkZandavor::rangebuf {
public:
    uint64_t limit = UINT64_MAX;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (writeAt() + static_cast<uint64_t>(n) > limit) return 0;
        return rangebuf::xsputn(s, n);
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof()) && writeAt() + 1 > limit) {
            return traits_type::eof();
        }
        return rangebuf::overflow(c);
    }

private:
    uint64_t writeAt() const { return static_cast<uint64_t>(pptr() - data()); }
};

inline std::string contents(const QkZandavor::rangebuf& buf) {
    return std::string(buf.data(), buf.data() + buf.size());
}

// A memory stream holding `bytes`.
struct MemStore {
    QkZandavor::rangebuf buf{0};
    std::iostream stream{&buf};
    explicit MemStore(const std::string& bytes = {}) {
        if (!bytes.empty()) stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        stream.flush();
        stream.clear();
    }
    std::string bytes() const { return contents(buf); }
};

using test_support::tempPath;

}  // namespace zbm_test

#endif
