/*
 * Keeps page bitmaps in one stream, found through a seek table with one entry more than there are
 * pages; the extra entry marks the end of the last page. A new store goes through WriteHeader,
 * AppendPage and Close, a stored one through Open, Load and the read methods. V01 fixes its page
 * count at the start and puts the table before the pages, while V02 grows and puts it behind them.
 * Reads decode into m_page, from which ReadPages and getDocumentPage take their result. Appending
 * sets m_dirty, which makes Close write the table.
 */
#include "store/zndvr_infomine_zbm.h"

#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <ios>
#include <istream>
#include <new>
#include <ostream>
#include <utility>

#include "model/zndvr_endian.h"
#include "model/zndvr_io.h"
#include "model/zndvr_log.h"
#include "store/zndvr_infomine_zbm_tiff.h"

namespace {

constexpr uint32_t kHeaderSize = sizeof(zbm_header_t);
constexpr uint32_t kPageHeadSize = sizeof(zbm_page_head_t);
// Bit 31 of a seek entry is the first-page mark, so no offset may pass this.
constexpr uint64_t kMaxOffset = ZBM_OFFSET_MASK;
// Page heads hold 16-bit sizes.
constexpr uint64_t kMaxSide = 0xFFFF;

// An entry packs two things: 0x80000400 is a page at offset 1024 that begins a document. Comparing
// or seeking with an unmasked entry would go wrong for such pages.
uint32_t offsetOf(uint32_t entry) { return entry & ZBM_OFFSET_MASK; }
bool isFirst(uint32_t entry) { return (entry & ZBM_FIRST_PAGE) != 0; }

// A new operation starts from a clean state unless the stream is broken.
bool ready(std::ios& stream) {
    if (stream.bad()) return false;
    stream.clear();
    return true;
}

}  // namespace

// The result of Close is lost here, so a caller who must know whether the table was written has to
// call Close itself.
ZNDVR_InfoMine_ZBM::~ZNDVR_InfoMine_ZBM() { Close(); }

// Turns a single number into the store's byte order before it is written; records and tables are
// swapped separately.
uint32_t ZNDVR_InfoMine_ZBM::stored(uint32_t value) const {
    if (m_foreign) zndvr_endian::convert(value);
    return value;
}

// Forgets the store but leaves the stream attached and m_variant unchanged. Whatever was not yet
// written to the table is lost, so Close calls this only after writing.
void ZNDVR_InfoMine_ZBM::reset() {
    m_seeks.clear();
    m_seeks.shrink_to_fit();
    m_docFirst.clear();
    m_docFirst.shrink_to_fit();
    m_page = QkZandavor::Bitmap();
    m_nextPage = 0;
    m_pagesAppended = 0;
    m_pages = 0;
    m_documents = 0;
    m_format = 0;
    m_magic = 0;
    m_documentsBegun = 0;
    m_dirty = false;
    m_foreign = false;
}

// The caller keeps ownership of the stream and must keep it alive until Close or detach. Nothing
// pending for a store already in progress is written here, so that store has to be closed first.
int ZNDVR_InfoMine_ZBM::Open(std::iostream* stream) {
    if (stream == nullptr || stream->fail()) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Open", "Stream %p no good!\n", static_cast<void*>(stream));
        // Reached when the overload below could not open its file: the failed stream is dropped
        // and not left attached.
        if (m_ownedStream && m_ownedStream.get() == stream) {
            m_ownedStream.reset();
            m_stream = nullptr;
        }
        return -1;
    }
    // The stream passed in may be the owned one itself, as with the overload below; only a
    // different one may be released.
    if (m_ownedStream && m_ownedStream.get() != stream) m_ownedStream.reset();
    m_stream = stream;
    m_stream->clear();
    m_stream->seekg(0);
    m_stream->seekp(0);
    // A seek that fails would leave the failbit set and make later operations do nothing, so the
    // state is cleared again.
    m_stream->clear();
    return 0;
}

// Opens for reading only, which suits Load and the read methods; a store to be written needs a
// stream supplied by the caller. A missing file does not throw, it sets the failbit that the other
// overload tests.
int ZNDVR_InfoMine_ZBM::Open(const std::string& fileName) {
    m_ownedStream.reset();
    m_stream = nullptr;
    try {
        m_ownedStream = std::make_unique<std::fstream>(fileName, std::ios::in | std::ios::binary);
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Open", "Stream %p no good!\n", static_cast<void*>(nullptr));
        return -1;
    }
    return Open(m_ownedStream.get());
}

// The record is swapped as a whole for a foreign store, so the arguments are given in native
// order. Afterwards the write position is just behind the header, where the V01 table follows.
bool ZNDVR_InfoMine_ZBM::writeHeaderRecord(uint32_t magic, uint32_t seekOffset) {
    zbm_header_t header{magic, m_documents, m_pages, m_variant, m_format, seekOffset, 0, 0};
    if (m_foreign) ZNDVR_SwapRecord(header);
    m_stream->seekp(0);
    return zndvr_io::writeRecord(*m_stream, header);
}

// Any nonzero count chooses V01 and both zero choose V02. Refusals with -1 come before reset, so
// they leave the current state alone; -2 means that the new store was set up but writing failed.
int ZNDVR_InfoMine_ZBM::WriteHeader(uint32_t documents, uint32_t pages, uint32_t format) {
    const bool v01 = documents != 0 || pages != 0;
    if (format == ZBM_FORMAT_TIFF) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::WriteHeader", "use TIFF-Format...\n");
    } else if (format == ZBM_FORMAT_FAST) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::WriteHeader", "use FAST-Format...\n");
    } else {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::WriteHeader", "Page format %u not supported.\n", format);
        return -1;
    }
    if (m_stream == nullptr) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::WriteHeader", "Error: No stream attached!\n");
        return -1;
    }
    // A V01 table lies before the pages, so it must leave room for them
    // below the offset limit.
    const uint64_t tableBytes = 4 * (static_cast<uint64_t>(pages) + 1);
    // For 3 pages the V01 table has 4 entries of 4 bytes, so the first page begins at kHeaderSize
    // + 16. In V02 it begins right behind the header.
    const uint64_t firstPage = v01 ? kHeaderSize + tableBytes : kHeaderSize;
    if (firstPage > kMaxOffset) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::WriteHeader", "Too many pages for one store: %u.\n", pages);
        return -1;
    }
    // Allocated before reset, so running out of memory does not cost the state already held.
    std::vector<uint32_t> seeks;
    if (!zndvr_io::tryResize(seeks, static_cast<size_t>(pages) + 1)) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::WriteHeader", "No memory for a table of %u pages.\n", pages);
        return -1;
    }
    const uint32_t variant = m_variant;
    reset();
    m_variant = variant;
    m_magic = v01 ? ZBM_MAGIC_V01 : ZBM_MAGIC_V02;
    m_documents = documents;
    m_pages = pages;
    m_format = format;
    m_seeks.swap(seeks);
    m_nextPage = firstPage;
    m_dirty = true;

    if (!ready(*m_stream)) return -2;
    // A V02 store gets its real magic only when Close has written its
    // table, so a store cut short is refused by Load.
    bool ok = writeHeaderRecord(v01 ? m_magic : 0, 0);
    // Reserves the table's room with zero entries. Load demands offsets behind the table, so a V01
    // store that never reaches Close is refused as well.
    if (v01) ok = ok && zndvr_io::writeArray(*m_stream, m_seeks);
    // The last entry in use is where the next page will begin. For an empty V02 store that is also
    // where Close puts the table.
    m_seeks[0] = static_cast<uint32_t>(m_nextPage);
    if (!ok) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::WriteHeader", "Writing the header failed.\n");
        return -2;
    }
    return 0;
}

// Adds the page behind the last one and, with first set, begins a new document. Returns -1 without
// a usable store, -2 for an unfit bitmap, -3 when the page count does not allow it, -4 for memory
// or stream trouble and -5 at the offset limit. After a failure the table and counters are as
// before, and the next append writes over any bytes left behind.
int ZNDVR_InfoMine_ZBM::AppendPage(const QkZandavor::Bitmap& page, bool first) {
    if (m_stream == nullptr || m_seeks.empty()) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::AppendPage", "Error: no store begun or loaded.\n");
        return -1;
    }
    if (m_format != ZBM_FORMAT_TIFF && m_format != ZBM_FORMAT_FAST) {
        std::fprintf(stderr, "Error: ZBM AppendPage image format %d not supported.\n",
                     static_cast<int>(m_format));
        return -1;
    }
    const uint64_t width = page.get_width();
    const uint64_t height = page.get_height();
    if (width > kMaxSide || height > kMaxSide) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::AppendPage",
                  "Page of %lux%lu refused: a stored page is at most 65535 pixels a side.\n",
                  static_cast<unsigned long>(width), static_cast<unsigned long>(height));
        return -2;
    }
    const bool hasData = page.get_data_size() > 0;
    // Rows hold one bit per pixel, padded to whole bytes: 10 x 3 pixels need 3 * 2 = 6 bytes. A
    // bitmap without data passes and is stored as a bare head.
    if (hasData && page.get_data_size() != height * ((width + 7) / 8)) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::AppendPage", "Page of %lux%lu holds %lu bytes.\n",
                  static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                  static_cast<unsigned long>(page.get_data_size()));
        return -2;
    }
    const uint32_t index = m_pagesAppended;
    // V01 can take no more pages than WriteHeader announced. V02 must hold exactly one entry
    // beyond the pages so far, which becomes this page's entry.
    if (isV01() ? index >= m_pages : m_seeks.size() != static_cast<size_t>(index) + 1) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::AppendPage", "Invalid page %lu >= %lu\n",
                  static_cast<unsigned long>(index), static_cast<unsigned long>(m_seeks.size() - 1));
        return -3;
    }
    // Room for the new entries first, so nothing below can fail halfway.
    const size_t seeksBefore = m_seeks.size();
    const size_t docsBefore = m_docFirst.size();
    if ((!isV01() && !zndvr_io::tryResize(m_seeks, seeksBefore + 1)) ||
        (first && !zndvr_io::tryResize(m_docFirst, docsBefore + 1))) {
        // The seek table may already have grown when the document list could not.
        m_seeks.resize(seeksBefore);
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::AppendPage", "No memory for page %u.\n", index);
        return -4;
    }
    // Only the two tables need shrinking, as the counters and m_nextPage change after the last
    // possible failure.
    auto undo = [&](int code) {
        m_seeks.resize(seeksBefore);
        m_docFirst.resize(docsBefore);
        return code;
    };

    // Checks the start and the head alone, since the encoded size is not known yet; the true end
    // is tested after writing.
    if (m_nextPage + kPageHeadSize > kMaxOffset) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::AppendPage",
                  "Page %u would begin at %lu, beyond the store's offset limit.\n", index,
                  static_cast<unsigned long>(m_nextPage));
        return undo(-5);
    }
    const uint32_t offset = static_cast<uint32_t>(m_nextPage);
    if (!ready(*m_stream)) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::AppendPage", "Stream failed before page %u.\n", index);
        return undo(-4);
    }
    zbm_page_head_t head{static_cast<uint16_t>(width), static_cast<uint16_t>(height), 3, 0};
    if (m_foreign) ZNDVR_SwapRecord(head);
    // Reading a page in between may have moved the stream, so the position is set and not assumed.
    m_stream->seekp(offset);
    if (!zndvr_io::writeRecord(*m_stream, head)) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::AppendPage", "Writing page %u failed.\n", index);
        return undo(-4);
    }
    if (hasData && width > 0 && height > 0) {
        const uint32_t w = static_cast<uint32_t>(width);
        const uint32_t h = static_cast<uint32_t>(height);
        const int r = m_format == ZBM_FORMAT_TIFF
                          ? tiff_write_page(page.get_data_pointer(), w, h, m_stream)
                          : fast_write_page(page.get_data_pointer(), w, h, m_stream);
        if (r < 0) {
            ZNDVR_LOG("ZNDVR_InfoMine_ZBM::AppendPage", "Encoding page %u failed (code %d).\n",
                      index, r);
            return undo(-4);
        }
    }
    // The encoder reports no size, so the write position it leaves is taken as the end of the
    // page.
    const std::streampos behind = m_stream->tellp();
    if (!*m_stream || behind == std::streampos(-1)) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::AppendPage", "Writing page %u failed.\n", index);
        return undo(-4);
    }
    if (static_cast<uint64_t>(behind) > kMaxOffset) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::AppendPage",
                  "Page %u would end at %lu, beyond the store's offset limit.\n", index,
                  static_cast<unsigned long>(behind));
        return undo(-5);
    }
    const uint32_t next = static_cast<uint32_t>(behind);

    // The former end entry becomes this page's entry and a new end entry follows. A first page at
    // 1000 that takes 200 bytes gives 1000 with the first-page mark, then 1200.
    m_seeks[index] = offset | (first ? ZBM_FIRST_PAGE : 0);
    m_seeks[static_cast<size_t>(index) + 1] = next;
    if (first) m_docFirst[docsBefore] = index;
    m_nextPage = next;
    ++m_pagesAppended;
    // V01 counts were fixed by WriteHeader, while V02 counts grow with the pages. m_documentsBegun
    // grows in both, because writeTrailer needs it.
    if (!isV01()) {
        ++m_pages;
        if (first) ++m_documents;
    }
    if (first) ++m_documentsBegun;
    m_dirty = true;
    ZNDVR_LOG("ZNDVR_InfoMine_ZBM::AppendPage", "Page %u seek %u size %u\n", index, offset,
              next - offset);
    ZNDVR_LOG("ZNDVR_InfoMine_ZBM::AppendPage", "Next page seek %u (%u)\n",
              offsetOf(m_seeks[static_cast<size_t>(index) + 1]), next);
    return 0;
}

// Sizes and counters are enough for a mark, because appending only adds at the end of the tables.
// It is meant for rollbackAppend on the same store, before Close.
ZNDVR_InfoMine_ZBM::AppendMark ZNDVR_InfoMine_ZBM::markAppend() const {
    AppendMark mark;
    mark.seeks = m_seeks.size();
    mark.documentFirsts = m_docFirst.size();
    mark.nextPage = m_nextPage;
    mark.pagesAppended = m_pagesAppended;
    mark.pages = m_pages;
    mark.documents = m_documents;
    mark.documentsBegun = m_documentsBegun;
    mark.dirty = m_dirty;
    return mark;
}

// Undoes the appends made since the mark, for V02 only. The bytes stay in the stream and are
// overwritten by the next append, since m_nextPage goes back.
bool ZNDVR_InfoMine_ZBM::rollbackAppend(const AppendMark& mark) {
    // A mark that lies ahead of the present state cannot belong to it, and growing the tables to
    // fit would invent entries.
    if (m_stream == nullptr || isV01() || mark.seeks == 0 || mark.seeks > m_seeks.size() ||
        mark.documentFirsts > m_docFirst.size() || mark.pagesAppended > m_pagesAppended ||
        mark.nextPage > m_nextPage) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::rollbackAppend", "Cannot take back the pages appended.\n");
        return false;
    }
    m_seeks.resize(mark.seeks);
    // The entry behind the last page is an end entry again: an offset
    // without the first-page bit that the page taken back gave it.
    m_seeks.back() = offsetOf(m_seeks.back());
    m_docFirst.resize(mark.documentFirsts);
    m_nextPage = mark.nextPage;
    m_pagesAppended = mark.pagesAppended;
    m_pages = mark.pages;
    m_documents = mark.documents;
    m_documentsBegun = mark.documentsBegun;
    // If nothing was pending at the mark, Close again writes nothing and the stored header stays
    // as it is.
    m_dirty = mark.dirty;
    ZNDVR_LOG("ZNDVR_InfoMine_ZBM::rollbackAppend", "Took back the pages from %u on.\n",
              mark.pagesAppended);
    return true;
}

// Writes the number of documents and then one zero byte for each, in pieces of up to 256: 600
// documents go out as 256, 256 and 88.
bool ZNDVR_InfoMine_ZBM::writeTrailer() {
    static const char zeros[256] = {};
    const uint32_t n = stored(m_documentsBegun);
    if (!zndvr_io::writeRecord(*m_stream, n)) return false;
    for (uint32_t left = m_documentsBegun; left > 0;) {
        const uint32_t chunk = std::min<uint32_t>(left, sizeof zeros);
        if (!zndvr_io::writeExact(*m_stream, zeros, chunk)) return false;
        left -= chunk;
    }
    return true;
}

// Returns the size of the table in bytes, or -1. A wrong page count is only logged here; Close
// turns it into its own result.
int64_t ZNDVR_InfoMine_ZBM::WriteSeeksAndHeader() {
    if (m_stream == nullptr || m_seeks.empty()) return -1;
    if (m_pagesAppended != m_pages) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::WriteSeeksAndHeader", "Error: expected %d pages but got %d\n",
                  static_cast<int>(m_pages), static_cast<int>(m_pagesAppended));
    }
    if (!ready(*m_stream)) return -1;
    std::vector<uint32_t> table;
    if (!zndvr_io::tryResize(table, m_seeks.size())) return -1;
    std::copy(m_seeks.begin(), m_seeks.end(), table.begin());
    // The swap works on a copy, since m_seeks must stay in native order for later reads.
    if (m_foreign) ZNDVR_Endian<std::vector<uint32_t>>.swap(table);
    const int64_t tableBytes = static_cast<int64_t>(table.size() * sizeof(uint32_t));

    bool ok = true;
    if (isV01()) {
        // Fills the room reserved behind the header, then puts the trailer behind the last page.
        // The header itself stays, as its counts have not changed.
        m_stream->seekp(kHeaderSize);
        ok = zndvr_io::writeArray(*m_stream, table);
        m_stream->seekp(static_cast<std::streamoff>(m_nextPage));
        ok = ok && writeTrailer();
        ok = ok && m_stream->flush();
    } else {
        // Table and trailer go behind the last page; the header that points
        // at them is written last, so until then the stream holds either the
        // placeholder (a new store) or the old header with its old table.
        const uint32_t tableOffset = offsetOf(m_seeks.back());
        m_stream->seekp(tableOffset);
        ok = zndvr_io::writeArray(*m_stream, table) && writeTrailer() && m_stream->flush();
        ok = ok && writeHeaderRecord(m_magic, tableOffset) && m_stream->flush();
    }
    if (!ok || m_stream->bad()) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::WriteSeeksAndHeader", "Writing the seek table failed.\n");
        return -1;
    }
    return tableBytes;
}

// Ends detached whether or not writing succeeded, so a failed Close cannot be repeated, and a
// second call does nothing and returns 0. Returns -1 when the table could not be written and -2
// when fewer pages came than announced. A stream owned by the caller is flushed but left open.
int ZNDVR_InfoMine_ZBM::Close() {
    int result = 0;
    if (m_stream != nullptr) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Close", "Closing ZBM...\n");
        if (m_dirty) {
            if (WriteSeeksAndHeader() < 0) {
                result = -1;
            } else if (m_pagesAppended != m_pages) {
                // The missing pages' entries stay 0, so Load refuses the store.
                result = -2;
            }
        }
    }
    m_ownedStream.reset();
    m_stream = nullptr;
    reset();
    return result;
}

// Lets go without writing the table. A new V02 store then keeps its placeholder header, which Load
// refuses.
void ZNDVR_InfoMine_ZBM::detach() {
    m_ownedStream.reset();
    m_stream = nullptr;
    reset();
}

// Reads and checks everything in local variables and fills the members only at the end. After a
// failure the object therefore holds no pages, but the stream stays attached.
int ZNDVR_InfoMine_ZBM::Load() {
    if (m_stream == nullptr) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load", "Error: No stream attached!\n");
        return -1;
    }
    const uint32_t keepVariant = m_variant;
    reset();
    m_variant = keepVariant;
    if (!ready(*m_stream)) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load", "Error: stream failed.\n");
        return -6;
    }
    m_stream->seekg(0);
    const int64_t size = zndvr_io::streamSize(*m_stream);
    zbm_header_t header{};
    if (size < 0 || !zndvr_io::readRecord(*m_stream, header)) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load", "%s() error: cannot read the header.\n",
                  "ZNDVR_InfoMine_ZBM::Load");
        return -6;
    }

    // If neither magic matches, a byte-swapped copy of the header is tried. The placeholder 0 of
    // an unfinished V02 store is still 0 when swapped, so it ends in -5.
    bool foreign = false;
    if (header.magic != ZBM_MAGIC_V01 && header.magic != ZBM_MAGIC_V02) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load", "ZBM stream possibly has header with different endian.\n");
        zbm_header_t swapped = header;
        ZNDVR_Endian<zbm_header_t>.swap(swapped);
        if (swapped.magic == ZBM_MAGIC_V01) {
            ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load", "ZBM stream V01 needs endian swap.\n");
        } else if (swapped.magic == ZBM_MAGIC_V02) {
            ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load", "ZBM stream V02 needs endian swap.\n");
        } else {
            ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load", "%s() error: wrong magic number %x.\n",
                      "ZNDVR_InfoMine_ZBM::Load", header.magic);
            return -5;
        }
        header = swapped;
        foreign = true;
    }
    const bool v01 = header.magic == ZBM_MAGIC_V01;
    // A V01 table has its fixed place behind the header, so any other offset contradicts the
    // magic.
    if (v01 && header.seekOffset != 0) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load",
                  "%s() error: wrong offset for seek positions in version 01. Is %d and should be "
                  "0.\n",
                  "ZNDVR_InfoMine_ZBM::Load", static_cast<int>(header.seekOffset));
        return -2;
    }
    const uint64_t tableOffset = v01 ? kHeaderSize : header.seekOffset;
    ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load", "Docs:%d  Pages:%d Format: %d\n",
              static_cast<int>(header.documents), static_cast<int>(header.pages),
              static_cast<int>(header.format & 0xF));
    // Only the low four bits choose the format, and only they are kept in m_format.
    const uint32_t format = header.format & 0xF;
    if (format > ZBM_FORMAT_FAST) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load", "%s() error: page format %u not supported.\n",
                  "ZNDVR_InfoMine_ZBM::Load", format);
        return -3;
    }

    // The table must lie in the stream before anything is allocated for it.
    const uint64_t entries = static_cast<uint64_t>(header.pages) + 1;
    // Computed in 64 bits: a header claiming 4294967295 pages gives 4294967296 entries and not 0,
    // so the range check below can refuse it.
    const uint64_t tableBytes = 4 * entries;
    if (!zndvr_io::inRange(static_cast<int64_t>(tableOffset), static_cast<int64_t>(tableBytes),
                           size)) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load",
                  "%s() error: seek table of %u pages at %lu lies outside the stream (%ld bytes).\n",
                  "ZNDVR_InfoMine_ZBM::Load", header.pages,
                  static_cast<unsigned long>(tableOffset), static_cast<long>(size));
        return -6;
    }
    std::vector<uint32_t> seeks;
    m_stream->seekg(static_cast<std::streamoff>(tableOffset));
    if (!*m_stream || !zndvr_io::readArray(*m_stream, seeks, static_cast<size_t>(entries))) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load", "%s() error: cannot read the seek table.\n",
                  "ZNDVR_InfoMine_ZBM::Load");
        return -6;
    }
    if (foreign) ZNDVR_Endian<std::vector<uint32_t>>.swap(seeks);

    // Every page lies between the header (V02) or the table (V01) and the
    // table (V02) or the stream's end (V01), in order, each at least a head.
    const uint64_t pagesFrom = v01 ? kHeaderSize + tableBytes : kHeaderSize;
    const uint64_t pagesTo = v01 ? static_cast<uint64_t>(size) : tableOffset;
    uint64_t previous = pagesFrom;
    for (uint64_t i = 0; i < entries; ++i) {
        const uint64_t at = offsetOf(seeks[i]);
        // Gaps between entries are allowed, overlaps are not. The end entry goes through the same
        // test, so the last page has room for its head too.
        const uint64_t least = i == 0 ? pagesFrom : previous + kPageHeadSize;
        if (at < least || at > pagesTo) {
            ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load",
                      "%s() error: seek entry %lu (%lu) out of order or outside the pages.\n",
                      "ZNDVR_InfoMine_ZBM::Load", static_cast<unsigned long>(i),
                      static_cast<unsigned long>(at));
            return -6;
        }
        previous = at;
    }

    std::vector<uint32_t> docFirst;
    uint32_t marks = 0;
    // Counts the marks first so that the list can be allocated in one step; the end entry is left
    // out because it is not a page.
    for (uint32_t i = 0; i < header.pages; ++i) marks += isFirst(seeks[i]) ? 1 : 0;
    if (!zndvr_io::tryResize(docFirst, marks)) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load", "%s() error: no memory for %u documents.\n",
                  "ZNDVR_InfoMine_ZBM::Load", marks);
        return -6;
    }
    for (uint32_t i = 0, d = 0; i < header.pages; ++i) {
        if (isFirst(seeks[i])) docFirst[d++] = i;
    }
    // With fewer documents than pages the marks are the only map, so 10 pages in 4 documents with
    // 3 marks fail. With equal counts getDocumentPage takes a document's number as its page's
    // index, and the marks are not counted against the header.
    if (header.documents < header.pages && marks != header.documents) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::Load", "%s() error: found %d documents, but expected %d\n",
                  "ZNDVR_InfoMine_ZBM::Load", static_cast<int>(marks),
                  static_cast<int>(header.documents));
        return -4;
    }

    m_magic = header.magic;
    m_documents = header.documents;
    m_variant = header.variant;
    m_pages = header.pages;
    m_format = format;
    m_foreign = foreign;
    m_seeks.swap(seeks);
    m_docFirst.swap(docFirst);
    // Stored pages count as appended, which lets ReadPage reach them. It also means that a loaded
    // V01 store is full, while V02 continues at the next index.
    m_pagesAppended = m_pages;
    // New pages go behind everything stored (old table and trailer
    // included), so the old store stays intact until Close.
    m_nextPage = v01 ? offsetOf(m_seeks.back()) : static_cast<uint64_t>(size);
    return 0;
}

// Decodes one page into m_page, which keeps its former content on failure. The limit is the number
// of pages appended, so pages can be read before Close has written the table.
int ZNDVR_InfoMine_ZBM::ReadPage(int64_t index) {
    if (m_stream == nullptr || index < 0 || index >= static_cast<int64_t>(m_pagesAppended)) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::ReadPage", "No page %ld (%u pages).\n",
                  static_cast<long>(index), m_pagesAppended);
        return -1;
    }
    const size_t i = static_cast<size_t>(index);
    const uint32_t offset = offsetOf(m_seeks[i]);
    const uint32_t end = offsetOf(m_seeks[i + 1]);
    // Has to come before the subtraction below, which is unsigned and would wrap to a huge length.
    // For a page from 1000 to 1200 the decoder is given 200 - kPageHeadSize bytes.
    if (end < offset + kPageHeadSize) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::ReadPage", "Page %ld has no room for its head.\n",
                  static_cast<long>(index));
        return -6;
    }
    if (!ready(*m_stream)) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::ReadPage", "Failed to read bitmap from ZBM (code %d)!\n", -2);
        return -2;
    }
    zbm_page_head_t head{};
    m_stream->seekg(offset);
    if (!*m_stream || !zndvr_io::readRecord(*m_stream, head)) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::ReadPage", "Failed to read bitmap from ZBM (code %d)!\n", -2);
        return -2;
    }
    if (m_foreign) ZNDVR_Endian<zbm_page_head_t>.swap(head);
    const uint64_t length = end - offset - kPageHeadSize;

    // AppendPage accepts an empty bitmap, but reading it back ends here with -3.
    if (head.width == 0 || head.height == 0) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::ReadPage", "Failed to read bitmap %ux%u (bad allocation)!\n",
                  static_cast<unsigned>(head.width), static_cast<unsigned>(head.height));
        return -3;
    }
    QkZandavor::Bitmap decoded;
    int r = 0;
    if (m_format == ZBM_FORMAT_TIFF) {
        r = tiff_read_page(decoded, head.width, head.height, length, m_stream);
    } else if (m_format == ZBM_FORMAT_FAST) {
        r = fast_read_page(decoded, head.width, head.height, length, m_stream);
    } else {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::ReadPage",
                  "ZBM has no support for *any* image formats. Aborting!\n");
        return -2;
    }
    if (r < 0) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::ReadPage", "Failed to read bitmap from ZBM (code %d)!\n", r);
        return r;
    }
    m_page.swap(decoded);
    return 0;
}

// All or nothing: run->bitmaps is replaced only when the whole run was decoded, so after a failure
// it still holds what the caller had. getDocument clears it itself for that reason.
int ZNDVR_InfoMine_ZBM::ReadPages(PageRun* run) {
    if (run == nullptr) return -1;
    if (run->pageCount < 1) return -2;
    // Added in 64 bits so that the sum cannot overflow. First page 40 with offset 2 and count 3
    // reads pages 42 to 44.
    const int64_t from = static_cast<int64_t>(run->firstPage) + run->pageOffset;
    const int64_t count = run->pageCount;
    ZNDVR_LOG("ZNDVR_InfoMine_ZBM::ReadPages", "Going for %d pages...\n", run->pageCount);
    if (from < 0 || from + count > static_cast<int64_t>(m_pagesAppended)) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::ReadPages", "Pages %ld..%ld outside the store (%u pages).\n",
                  static_cast<long>(from), static_cast<long>(from + count - 1), m_pagesAppended);
        return -2;
    }
    std::vector<QkZandavor::Bitmap> pages;
    if (!zndvr_io::tryResize(pages, static_cast<size_t>(count))) return -2;
    for (int64_t i = 0; i < count; ++i) {
        if (ReadPage(from + i) != 0) return -2;
        QkZandavor::Bitmap& out = pages[static_cast<size_t>(i)];
        // Swapping hands over the pixels without a copy and leaves m_page empty.
        out.swap(m_page);
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::ReadPages", "Read bitmap page %d (%dx%d) bm size %lu\n",
                  static_cast<int>(from + i), static_cast<int>(out.get_width()),
                  static_cast<int>(out.get_height()), static_cast<unsigned long>(out.get_data_size()));
    }
    run->bitmaps.swap(pages);
    return 0;
}

// Finds a page by its number within a document, both counted from 0, and returns a copy owned by
// the caller. Null covers every failure, from a page that does not exist to one that cannot be
// decoded.
std::unique_ptr<QkZandavor::Bitmap> ZNDVR_InfoMine_ZBM::getDocumentPage(int64_t document,
                                                                        int64_t page) {
    if (m_variant >= 2 || document < 0 || page < 0) return nullptr;
    int64_t first = 0;
    // The document list gives the first page. With documents starting at 0, 3 and 5, page 1 of
    // document 1 is page 4 of the store.
    if (m_documents < m_pages) {
        if (document >= static_cast<int64_t>(m_docFirst.size()) ||
            document >= static_cast<int64_t>(m_documents)) {
            return nullptr;
        }
        first = m_docFirst[static_cast<size_t>(document)];
    } else {
        // Without a map every document is one page, its index that page's.
        if (m_documents != m_pages || document >= static_cast<int64_t>(m_documents)) return nullptr;
        first = document;
    }
    // Keeps the walk below on real pages, so it never tests the end entry.
    if (page >= static_cast<int64_t>(m_pagesAppended) - first) return nullptr;
    const int64_t target = first + page;
    if (!isFirst(m_seeks[static_cast<size_t>(first)])) return nullptr;
    // Any first-page mark on the way means the document is shorter than asked: in the example
    // above, page 2 of document 1 would be page 5, which begins document 2.
    for (int64_t k = first + 1; k <= target; ++k) {
        if (isFirst(m_seeks[static_cast<size_t>(k)])) return nullptr;  // next document begun
    }
    if (ReadPage(target) != 0) return nullptr;
    try {
        // A copy is needed because the next ReadPage replaces m_page.
        return std::make_unique<QkZandavor::Bitmap>(m_page);
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZBM::getDocumentPage", "No memory for a copy of page %ld.\n",
                  static_cast<long>(target));
        return nullptr;
    }
}
