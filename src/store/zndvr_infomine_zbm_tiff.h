#ifndef ZNDVR_INFOMINE_ZBM_TIFF_H
#define ZNDVR_INFOMINE_ZBM_TIFF_H

// Page codecs of the page-image store: a page as a small single-strip TIFF
// (CCITT Group 4, written and read by libtiff over a window of the caller's
// stream) or as its raw rows (FAST). Every function works at the stream's
// current position: writers at the put position, readers at the get
// position, and leave that position just behind the page.

#include <cstdint>
#include <iosfwd>

#include "zandavor/image.h"

// The client data of the libtiff stream procedures: the TIFF file is the
// bytes [start, start + size) of the stream. libtiff's position is kept
// here and the stream is moved to it before every read or write, so the
// window works alike on streams with one shared position (files) and with
// separate get and put positions (string and memory buffers).
struct TiffStreamWindow {
    std::istream* in = nullptr;   // set for a window being read
    std::ostream* out = nullptr;  // set for a window being written
    int64_t start = 0;            // stream position of the TIFF's first byte
    int64_t size = 0;             // bytes in the window (grows while writing)
    int64_t pos = 0;              // libtiff's position, relative to start
    bool streamFailed = false;    // a read, write or flush of the stream failed
    int errors = 0;               // errors libtiff reported on this window
};

// Encodes `height` rows of (width + 7) / 8 bytes as a Group 4 TIFF at the
// put position. 0; -1 no data or stream; -2 stream bad or without position;
// -3 libtiff could not open the window; -4 encoding or writing failed.
int tiff_write_page(const uint8_t* data, uint32_t width, uint32_t height, std::ostream* stream);

// Decodes the TIFF of `length` bytes at the get position into `page` (set
// only on success, min-is-white: a set bit is ink, pad bits clear).
// 0; -1 no stream; -2 stream bad or without position; -3 libtiff could not
// open the window, or no memory for the page; -4 the TIFF's size differs
// from width x height; -5 not one bit per pixel in contiguous rows (bits or
// samples per pixel, planes, tiles, scanline size); -6 a row could not be
// decoded or libtiff reported an error while decoding.
int tiff_read_page(QkZandavor::Bitmap& page, uint32_t width, uint32_t height, uint64_t length,
                   std::istream* stream);

// Writes the rows as they are. 0; -1 no data or stream; -4 the write failed.
int fast_write_page(const uint8_t* data, uint32_t width, uint32_t height, std::ostream* stream);

// Reads height x (width + 7) / 8 bytes from the `length` stored bytes into
// `page` (set only on success). 0; -1 no stream; -2 stream bad; -3 no memory
// for the page; -4 fewer stored bytes than rows need; -6 the read came up short.
int fast_read_page(QkZandavor::Bitmap& page, uint32_t width, uint32_t height, uint64_t length,
                   std::istream* stream);

#endif
