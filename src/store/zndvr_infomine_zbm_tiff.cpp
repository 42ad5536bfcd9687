/*
 * Writes and reads one-bit page images at the current position of a larger stream, either as a
 * Group 4 TIFF through libtiff or as raw packed rows. For TIFF, a TiffStreamWindow on the caller's
 * stack maps libtiff's offsets, which begin at 0, onto the stream from a start position. The
 * callbacks share its pos and size and leave failures in streamFailed and errors, which libtiff's
 * return values alone may not show. Both read functions decode into a bitmap of their own and swap
 * it into the caller's page only on success. The caller positions the stream before each call.
 */
#include "store/zndvr_infomine_zbm_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <limits>
#include <ostream>

#include "model/zndvr_io.h"
#include "model/zndvr_log.h"

namespace {

// Range checks subtract from this limit instead of adding to a position, so the check itself
// cannot overflow.
constexpr int64_t kMaxPosition = std::numeric_limits<int64_t>::max();

// Rows are padded to whole bytes: a width of 13 gives (13 + 7) / 8 = 2. Widening before the
// addition keeps widths near 2^32 from wrapping to 0.
uint64_t rowBytes(uint32_t width) { return (static_cast<uint64_t>(width) + 7) / 8; }

TiffStreamWindow* windowOf(thandle_t handle) { return static_cast<TiffStreamWindow*>(handle); }

// libtiff's own reports go to the logger, per TIFF handle, so that a corrupt
// page neither writes to standard error nor touches the process-wide
// handlers a host application may have installed.
__attribute__((format(printf, 4, 0))) int tiffError(TIFF*, void* user, const char* module,
                                                     const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // The count lets the page functions fail a page even when the libtiff calls themselves
    // reported success.
    if (user != nullptr) ++static_cast<TiffStreamWindow*>(user)->errors;
    ZNDVR_LOG("zndvr_infomine_zbm::tiffError", "TIFF error in %s: %s\n",
              module != nullptr ? module : "?", text);
    return 1;  // handled: the global handler stays silent
}

// Warnings are logged but not counted, so a page that only draws warnings is still accepted.
__attribute__((format(printf, 4, 0))) int tiffWarning(TIFF*, void*, const char* module,
                                                       const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    ZNDVR_DEBUG("zndvr_infomine_zbm::tiffWarning", "TIFF warning in %s: %s\n",
                module != nullptr ? module : "?", text);
    return 1;
}

// Reads only inside the window: a request that reaches beyond it reads
// nothing, so libtiff never sees the next page's bytes.
tmsize_t tiff_read_stream(thandle_t handle, void* buffer, tmsize_t n) {
    TiffStreamWindow* w = windowOf(handle);
    if (w->in == nullptr || n <= 0) return 0;
    // The position is tested before the subtraction, so the remainder is never negative. With size
    // 100 and pos 90, a request for 10 bytes is served and one for 20 gets nothing.
    if (w->pos < 0 || w->pos > w->size || n > w->size - w->pos) return 0;
    std::istream& in = *w->in;
    std::streamsize got = 0;
    // The stream must be positioned on every read, because tiff_seek_stream changes only pos.
    if (in.seekg(std::streamoff(w->start + w->pos))) {
        in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
        got = in.gcount();
    }
    // A read cut short by the end of the stream sets the fail state and lands here too. The bytes
    // that did arrive still count and move pos.
    if (!in) {
        w->streamFailed = true;
        std::fputs("Ohoh...stream not good in tiff_read_stream!\n", stderr);  // straight to stderr, as every stream-window report
    }
    w->pos += got;
    return static_cast<tmsize_t>(got);
}

tmsize_t tiff_refuse_stream(thandle_t, void*, tmsize_t) { return 0; }

// Writes at libtiff's position. A position behind the window's end (libtiff
// aligns its directory to an even offset) is reached by writing zeros, as
// not every stream can seek past its end.
tmsize_t tiff_write_stream(thandle_t handle, void* buffer, tmsize_t n) {
    TiffStreamWindow* w = windowOf(handle);
    if (w->out == nullptr || n <= 0) return 0;
    // Keeps start + pos + n representable; pos is never negative, as tiff_seek_stream refuses such
    // targets.
    if (n > kMaxPosition - w->start - w->pos) return 0;
    std::ostream& out = *w->out;
    // With size 101 and pos 102, one zero byte goes to window offset 101 and the data follow it.
    // After the loop the stream already stands at pos, so this branch needs no second seek.
    if (w->pos > w->size) {
        static const char zeros[64] = {};
        out.seekp(std::streamoff(w->start + w->size));
        for (int64_t gap = w->pos - w->size; gap > 0 && out;) {
            const int64_t chunk = std::min<int64_t>(gap, sizeof zeros);
            out.write(zeros, static_cast<std::streamsize>(chunk));
            gap -= chunk;
        }
    } else {
        out.seekp(std::streamoff(w->start + w->pos));
    }
    if (out) out.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(n));
    if (!out) {
        w->streamFailed = true;
        std::fputs("Ohoh...stream not good in tiff_write_stream!\n", stderr);  // straight to stderr, as every stream-window report
        return 0;
    }
    w->pos += n;
    // libtiff also goes back to patch bytes it has already written; such a write must not shrink
    // the window.
    w->size = std::max(w->size, w->pos);
    return n;
}

// Moves only libtiff's position; the stream follows at the next read or
// write. The end is the window's end, never the stream's: the stream may
// hold more behind this page.
toff_t tiff_seek_stream(thandle_t handle, toff_t offset, int whence) {
    TiffStreamWindow* w = windowOf(handle);
    const toff_t invalid = static_cast<toff_t>(-1);
    int64_t target = 0;
    if (whence == SEEK_SET) {
        if (offset > static_cast<toff_t>(kMaxPosition)) return invalid;
        target = static_cast<int64_t>(offset);
    } else {
        // An unknown whence yields -1 and is refused. For SEEK_CUR at pos 100, an offset of 2^64 -
        // 8 becomes -8 and the target is 92.
        const int64_t origin = whence == SEEK_CUR ? w->pos : whence == SEEK_END ? w->size : -1;
        if (origin < 0) return invalid;
        // A relative offset arrives as the two's complement of a negative one.
        if (__builtin_add_overflow(origin, static_cast<int64_t>(offset), &target)) return invalid;
    }
    // A target behind the window's end is allowed: a write there fills the gap, a read there
    // returns nothing. The upper limit keeps start + pos representable for the callbacks.
    if (target < 0 || target > kMaxPosition - w->start) return invalid;
    w->pos = target;
    return static_cast<toff_t>(target);
}

int tiff_close_write(thandle_t handle) {
    TiffStreamWindow* w = windowOf(handle);
    // Flushing brings out failures of buffered writes. The result travels through streamFailed,
    // which tiff_write_page tests after TIFFClose.
    if (w->out != nullptr && !w->out->flush()) {
        w->streamFailed = true;
        std::fputs("Ohoh...stream not good in tiff_write_stream!\n", stderr);  // straight to stderr, as every stream-window report
    }
    return 0;
}

// The stream belongs to the caller, so closing the TIFF leaves it open.
int tiff_close_read(thandle_t) { return 0; }

toff_t tiff_size_stream(thandle_t handle) { return static_cast<toff_t>(windowOf(handle)->size); }

// Returning 0 tells libtiff that no mapping exists, so it uses the read callback.
int tiff_map_stream(thandle_t, void**, toff_t*) { return 0; }

void tiff_unmap_stream(thandle_t, void*, toff_t) {}

// The window serves both as client handle and as user data of the error handlers, so it must
// outlive the returned TIFF. The options are needed only during the open call and are freed
// whether or not it succeeds.
TIFF* openWindow(const char* name, const char* mode, TiffStreamWindow* w,
                 TIFFReadWriteProc readProc, TIFFReadWriteProc writeProc, TIFFCloseProc closeProc) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, w);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, w);
    TIFF* tif = TIFFClientOpenExt(name, mode, w, readProc, writeProc, tiff_seek_stream, closeProc,
                                  tiff_size_stream, tiff_map_stream, tiff_unmap_stream, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

}  // namespace

// Encodes the page as a single strip at the put position and leaves that position right behind the
// TIFF, so the caller can derive the stored length. Returns 0; -1 for missing arguments or an
// empty page; -2 for an unusable stream; -3 if the TIFF cannot be opened; -4 if encoding or
// writing failed.
int tiff_write_page(const uint8_t* data, uint32_t width, uint32_t height, std::ostream* stream) {
    if (data == nullptr || stream == nullptr || width == 0 || height == 0) return -1;
    const std::streampos here = stream->tellp();
    if (!*stream || here == std::streampos(-1)) {
        ZNDVR_LOG("zndvr_infomine_zbm::tiff_write_page", "Stream not good for writing a page.\n");
        return -2;
    }
    TiffStreamWindow w;
    w.out = stream;
    w.start = static_cast<int64_t>(here);

    TIFF* tif = openWindow("rosebudw", "wm", &w, tiff_refuse_stream, tiff_write_stream,
                           tiff_close_write);
    if (tif == nullptr) {
        ZNDVR_LOG("zndvr_infomine_zbm::tiff_write_page", "Cannot open a TIFF for writing.\n");
        return -3;
    }
    // The size is computed in 64 bits: 1700 x 2200 pixels take 213 * 2200 = 468600 bytes.
    const uint64_t bytes = rowBytes(width) * height;
    // The tags must be set before the strip is written, since they select the coder and its
    // layout. One strip covers all rows, and MINISWHITE makes a set bit black.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) == 1 &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) == 1 &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1) == 1 &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height) == 1 &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) == 1 &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1 &&
              TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) == 1 &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
              TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1 &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1;
    // The Group 4 coder of one-bit rows in MSB-first order only reads the
    // rows; libtiff's interface merely lacks the const.
    ok = ok && TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(data),
                                     static_cast<tmsize_t>(bytes)) >= 0;
    // Writes out the directory while a failure can still be seen; TIFFClose returns nothing.
    ok = ok && TIFFFlush(tif) == 1;
    TIFFClose(tif);
    // Tested only after TIFFClose, because closing can still write and flush through the window.
    if (!ok || w.streamFailed || w.errors > 0) {
        ZNDVR_LOG("zndvr_infomine_zbm::tiff_write_page", "Writing a %ux%u TIFF page failed.\n",
                  width, height);
        return -4;
    }
    // libtiff's last write may have been a patch near the start of the TIFF, so the put position
    // is moved to the window's end.
    if (!stream->seekp(std::streamoff(w.start + w.size))) return -4;
    return 0;
}

// Decodes the TIFF held in the next `length` bytes and leaves `page` untouched on failure. Returns
// 0; -1 no stream; -2 stream or length unusable; -3 TIFF not opened or no bitmap; -4 size differs
// from the given one; -5 not one bit per pixel in rows; -6 decoding failed.
int tiff_read_page(QkZandavor::Bitmap& page, uint32_t width, uint32_t height, uint64_t length,
                   std::istream* stream) {
    if (stream == nullptr) return -1;
    const std::streampos here = *stream ? stream->tellg() : std::streampos(-1);
    if (!*stream || here == std::streampos(-1) ||
        length > static_cast<uint64_t>(kMaxPosition - static_cast<int64_t>(here))) {
        ZNDVR_LOG("zndvr_infomine_zbm::tiff_read_page", "Stream not good for reading a page.\n");
        return -2;
    }
    TiffStreamWindow w;
    w.in = stream;
    w.start = static_cast<int64_t>(here);
    w.size = static_cast<int64_t>(length);

    TIFF* tif = openWindow("rosebudr", "rm", &w, tiff_read_stream, tiff_refuse_stream,
                           tiff_close_read);
    if (tif == nullptr) {
        ZNDVR_LOG("zndvr_infomine_zbm::tiff_read_page", "Cannot open the TIFF page.\n");
        return -3;
    }
    int result = 0;
    uint32_t tiffWidth = 0;
    uint32_t tiffHeight = 0;
    uint16_t bits = 0;
    uint16_t samples = 0;
    uint16_t planes = 0;
    // The size must match before the bitmap is allocated. The scanline check in the next branch
    // then ensures that each decoded row fills exactly rowBytes(width) bytes. Absent layout tags
    // take the TIFF defaults.
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &tiffWidth) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &tiffHeight) != 1 || tiffWidth != width ||
        tiffHeight != height) {
        ZNDVR_LOG("zndvr_infomine_zbm::tiff_read_page", "TIFF page is %ux%u, record says %ux%u.\n",
                  tiffWidth, tiffHeight, width, height);
        result = -4;
    } else if (TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) != 1 ||
               TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) != 1 ||
               TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planes) != 1 || bits != 1 ||
               samples != 1 || planes != PLANARCONFIG_CONTIG || TIFFIsTiled(tif) ||
               TIFFScanlineSize64(tif) != rowBytes(width)) {
        ZNDVR_LOG("zndvr_infomine_zbm::tiff_read_page",
                  "TIFF page is not one bit per pixel in rows (bits %u, samples %u, planes %u, "
                  "tiled %d).\n",
                  bits, samples, planes, TIFFIsTiled(tif));
        result = -5;
    }
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    if (result == 0 && TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
        photometric = PHOTOMETRIC_MINISWHITE;
    }
    QkZandavor::Bitmap decoded;
    if (result == 0 && !decoded.init(width, height)) {
        ZNDVR_LOG("zndvr_infomine_zbm::tiff_read_page", "No memory for a %ux%u page.\n", width,
                  height);
        result = -3;
    }
    if (result == 0) {
        const uint64_t row = rowBytes(width);
        // Pad bits carry no pixels; keep them clear whatever the file held.
        const uint8_t lastMask =
            width % 8 == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(0xFFu << (8 - width % 8));
        // Pages are handed out with set bits black, as tiff_write_page stores them, so the
        // opposite convention is flipped.
        const bool invert = photometric == PHOTOMETRIC_MINISBLACK;
        uint8_t* line = decoded.get_data_pointer();
        for (uint32_t y = 0; y < height; ++y, line += row) {
            // Rows are read strictly in order, because Group 4 codes each row against the one
            // above it.
            if (TIFFReadScanline(tif, line, y, 0) < 0) {
                ZNDVR_LOG("zndvr_infomine_zbm::tiff_read_page", "Cannot decode row %u of %u.\n",
                          y, height);
                result = -6;
                break;
            }
            if (invert) {
                for (uint64_t i = 0; i < row; ++i) line[i] = static_cast<uint8_t>(~line[i]);
            }
            // Masking follows the inversion, which would turn clear pad bits into set ones. For
            // width 13 the mask is 0xFF << 3 = 0xF8, which keeps the five pixels of the last byte.
            line[row - 1] &= lastMask;
        }
        if (result == 0 && w.errors > 0) {
            // libtiff's decoders go on past a bad code word; the page is not
            // what was stored all the same.
            ZNDVR_LOG("zndvr_infomine_zbm::tiff_read_page", "TIFF page decoded with errors.\n");
            result = -6;
        }
    }
    // Every path after a successful open comes through here, while the window still exists.
    TIFFClose(tif);
    if (result == 0) page.swap(decoded);
    return result;
}

// Writes the rows as they are, with no size or header of their own, so the reader must be given
// width and height. A page without area writes nothing and succeeds, unlike in tiff_write_page.
int fast_write_page(const uint8_t* data, uint32_t width, uint32_t height, std::ostream* stream) {
    if (data == nullptr || stream == nullptr) return -1;
    if (width == 0 || height == 0) return 0;
    const uint64_t bytes = rowBytes(width) * height;
    if (!stream->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(bytes))) {
        ZNDVR_LOG("zndvr_infomine_zbm::fast_write_page", "Writing a %ux%u page failed.\n", width,
                  height);
        return -4;
    }
    return 0;
}

int fast_read_page(QkZandavor::Bitmap& page, uint32_t width, uint32_t height, uint64_t length,
                   std::istream* stream) {
    if (stream == nullptr) return -1;
    if (!*stream) return -2;
    const uint64_t bytes = rowBytes(width) * height;
    // Compared before memory is taken: a 13 x 10 page needs 2 * 10 = 20 bytes. A longer record is
    // accepted and the surplus left unread.
    if (length < bytes) {
        ZNDVR_LOG("zndvr_infomine_zbm::fast_read_page",
                  "Page of %ux%u needs %lu bytes, %lu stored.\n", width, height,
                  static_cast<unsigned long>(bytes), static_cast<unsigned long>(length));
        return -4;
    }
    QkZandavor::Bitmap decoded;
    if (!decoded.init(width, height)) {
        ZNDVR_LOG("zndvr_infomine_zbm::fast_read_page", "No memory for a %ux%u page.\n", width,
                  height);
        return -3;
    }
    // Reads straight into the new bitmap, pad bits included as stored; a failure returns before
    // the swap.
    if (!zndvr_io::readExact(*stream, decoded.get_data_pointer(), static_cast<size_t>(bytes))) {
        ZNDVR_LOG("zndvr_infomine_zbm::fast_read_page", "Short read of a %ux%u page.\n", width,
                  height);
        return -6;
    }
    page.swap(decoded);
    return 0;
}
