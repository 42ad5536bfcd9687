#ifndef ZNDVR_INFOMINE_ZBM_H
#define ZNDVR_INFOMINE_ZBM_H

// The page-image store (ZBM): the one-bit page images of the documents of a
// document table, page after page in one stream, with a seek table that
// finds each page and marks where each document begins.
//
// Stream: a 32-byte header, the pages (each an 8-byte head and its data: a
// Group 4 TIFF or the raw rows), a seek table of pages + 1 offsets (bit 31
// marks a document's first page; the last entry is the end of the last
// page) and a trailer (u32 n, then n zero bytes). V01, for one document of
// known page count, keeps the table right behind the header; V02 grows and
// puts the table behind the last page. Everything is in the writer's byte
// order; a reader that finds the magic reversed converts as it reads.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "model/zndvr_endian.h"
#include "zandavor/image.h"

// ---- stored records (members in stored order) ------------------------------

constexpr uint32_t ZBM_MAGIC_V01 = 0xFF271009u;
constexpr uint32_t ZBM_MAGIC_V02 = 0xFF210611u;
constexpr uint32_t ZBM_FORMAT_TIFF = 1;  // Group 4 TIFF pages
constexpr uint32_t ZBM_FORMAT_FAST = 2;  // raw rows
constexpr uint32_t ZBM_FIRST_PAGE = 0x80000000u;  // seek entry: first page of a document
constexpr uint32_t ZBM_OFFSET_MASK = 0x7FFFFFFFu;  // seek entry: the offset

struct zbm_header_t {
    uint32_t magic;       // ZBM_MAGIC_V01 or ZBM_MAGIC_V02; 0 while a V02 store is written
    uint32_t documents;
    uint32_t pages;
    uint32_t variant;     // 2 or more: the store takes and hands out no pages
    uint32_t format;      // ZBM_FORMAT_TIFF or ZBM_FORMAT_FAST (low 4 bits)
    uint32_t seekOffset;  // V02: offset of the seek table; V01: 0 (the table is at 32)
    uint32_t reserved0;
    uint32_t reserved1;
};
static_assert(sizeof(zbm_header_t) == 32);
static_assert(offsetof(zbm_header_t, documents) == 4);
static_assert(offsetof(zbm_header_t, pages) == 8);
static_assert(offsetof(zbm_header_t, variant) == 12);
static_assert(offsetof(zbm_header_t, format) == 16);
static_assert(offsetof(zbm_header_t, seekOffset) == 20);
static_assert(offsetof(zbm_header_t, reserved1) == 28);

inline void ZNDVR_SwapRecord(zbm_header_t& r) {
    using zndvr_endian::convert;
    convert(r.magic); convert(r.documents); convert(r.pages); convert(r.variant);
    convert(r.format); convert(r.seekOffset); convert(r.reserved0); convert(r.reserved1);
}

struct zbm_page_head_t {
    uint16_t width;
    uint16_t height;
    uint16_t kind;      // always 3
    uint16_t reserved;  // always 0
};
static_assert(sizeof(zbm_page_head_t) == 8);
static_assert(offsetof(zbm_page_head_t, height) == 2);
static_assert(offsetof(zbm_page_head_t, kind) == 4);
static_assert(offsetof(zbm_page_head_t, reserved) == 6);

inline void ZNDVR_SwapRecord(zbm_page_head_t& r) {
    using zndvr_endian::convert;
    convert(r.width); convert(r.height); convert(r.kind); convert(r.reserved);
}

// ---- the store ---------------------------------------------------------------

// A request of ReadPages: pages firstPage + pageOffset ... + pageCount - 1.
struct PageRun {
    int32_t firstPage = 0;
    int32_t pageOffset = 0;
    int32_t pageCount = 0;
    std::vector<QkZandavor::Bitmap> bitmaps;
};

// Writing: Open, WriteHeader, AppendPage per page (the first page of each
// document flagged), Close. Reading: Open, Load, then ReadPage, ReadPages or
// getDocumentPage in any order, Close. A loaded V02 store takes further
// pages; they go behind everything stored, and the table, trailer and
// header are written again only at Close, so a store whose append is cut
// short still reads as it was.
class ZNDVR_InfoMine_ZBM {
public:
    ZNDVR_InfoMine_ZBM() = default;
    ~ZNDVR_InfoMine_ZBM();
    ZNDVR_InfoMine_ZBM(const ZNDVR_InfoMine_ZBM&) = delete;
    ZNDVR_InfoMine_ZBM& operator=(const ZNDVR_InfoMine_ZBM&) = delete;

    // Attaches the caller's stream (not owned) at position 0 with its state
    // cleared. -1 when the stream is missing or failed.
    int Open(std::iostream* stream);
    // Opens the file read-only as an owned stream, then as above.
    int Open(const std::string& fileName);

    // Starts a store: V01 when documents or pages is not 0, V02 otherwise.
    // 0; -1 format not 1 or 2, no stream, or a V01 table too large; -2 the
    // stream failed.
    int WriteHeader(uint32_t documents, uint32_t pages, uint32_t format);

    // Appends one page (the first of a document when `first`). 0; -1 no store
    // begun or format unsupported; -2 the bitmap is larger than 65535 in a
    // side or its data do not match its size; -3 a V01 store already holds its
    // declared pages; -4 encoding or the stream failed; -5 the page would end
    // beyond offset 2^31 - 1. On failure the store is as it was.
    int AppendPage(const QkZandavor::Bitmap& page, bool first);

    // Writes table, trailer and (V02) header; called by Close. The table's
    // size in bytes, or -1 when the stream is missing or failed.
    int64_t WriteSeeksAndHeader();

    // Writes what was appended, detaches and forgets everything. 0; -1 the
    // last writes failed; -2 a V01 store got fewer pages than it declared.
    int Close();
    // Detaches and forgets everything without writing (a store that could
    // not be begun).
    void detach();

    // Reads header and seek table. 0; -1 no stream; -2 V01 with a table
    // offset; -3 format above 2; -4 first-page marks differ from the document
    // count; -5 unknown magic; -6 header or table do not fit the stream, or
    // the table's offsets do not ascend inside it.
    int Load();

    // Reads page `index` into the current page. 0; -1 no stream or no such
    // page; -2 unsupported format or stream failed; -3 TIFF not readable, or
    // a page of no size or no memory; -4 the data do not match the page head;
    // -5 not a one-bit page; -6 decoding or reading the data failed. A failed
    // read leaves the current page as it was.
    int ReadPage(int64_t index);

    // Reads the run's pages; its bitmaps are replaced only when all are read.
    // 0; -1 no run; -2 a count below 1, or a page outside the store or failed.
    int ReadPages(PageRun* run);

    // A copy of page `page` of document `document`, or none when the store
    // hands out no pages (variant 2 or more), there is no such page, or it
    // cannot be read.
    std::unique_ptr<QkZandavor::Bitmap> getDocumentPage(int64_t document, int64_t page);

    // Where appending stands, so that a caller can take back the pages of a
    // document it could not finish (V02 stores only: V01 fixes its table).
    struct AppendMark {
        size_t seeks = 0;
        size_t documentFirsts = 0;
        uint64_t nextPage = 0;
        uint32_t pagesAppended = 0;
        uint32_t pages = 0;
        uint32_t documents = 0;
        uint32_t documentsBegun = 0;
        bool dirty = false;
    };
    AppendMark markAppend() const;
    // Forgets the pages appended since `mark`; their bytes stay in the
    // stream and are overwritten by the next append. False (nothing
    // changed) for a V01 store or a mark that is not behind the present.
    bool rollbackAppend(const AppendMark& mark);

    const QkZandavor::Bitmap& currentPage() const { return m_page; }
    uint32_t getMagic() const { return m_magic; }
    uint32_t getVariant() const { return m_variant; }
    uint32_t getDocumentCount() const { return m_documents; }
    uint32_t getPageCount() const { return m_pages; }
    uint32_t getFormat() const { return m_format; }
    bool isForeign() const { return m_foreign; }

private:
    bool isV01() const { return m_magic == ZBM_MAGIC_V01; }
    // Values go out in the store's byte order.
    uint32_t stored(uint32_t value) const;
    bool writeHeaderRecord(uint32_t magic, uint32_t seekOffset);
    bool writeTrailer();
    void reset();

    std::iostream* m_stream = nullptr;
    std::unique_ptr<std::fstream> m_ownedStream;
    std::vector<uint32_t> m_seeks;     // pages appended + 1 entries in use (V01: pages + 1)
    uint64_t m_nextPage = 0;           // where the next page goes
    uint32_t m_pagesAppended = 0;      // pages in the table
    uint32_t m_pages = 0;
    uint32_t m_documents = 0;
    uint32_t m_variant = 0;
    uint32_t m_magic = 0;
    uint32_t m_format = 0;
    std::vector<uint32_t> m_docFirst;  // first page of each document, in order
    QkZandavor::Bitmap m_page;         // the page read last
    uint32_t m_documentsBegun = 0;     // trailer length: documents begun since created or opened
    bool m_dirty = false;
    bool m_foreign = false;
};

#endif
