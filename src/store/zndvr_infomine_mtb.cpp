// Document table: object state, opening a stored table and loading its
// documents. Every count and offset read from the stream is checked against
// the stream and against the other records before anything uses it.

#include "store/zndvr_infomine_mtb.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <new>
#include <vector>

#include "model/zndvr_io.h"
#include "model/zndvr_log.h"
#include "model/zndvr_scramble.h"

namespace {

// Growth in blocks: a request of exactly one block gives one block, any
// other (request / block + 1) blocks.
template <typename V>
bool growTo(V& v, int64_t request, int64_t block) {
    // A negative request fails. One that already fits changes nothing, so arrays never shrink here
    // and the size always stands for the capacity.
    if (request < 0) return false;
    if (request <= static_cast<int64_t>(v.size())) return true;
    // With a block of 1024, 1024 gives 1024, 1025 gives 2048 and exactly 2048 gives 3072. The
    // product is 64-bit, so a 32-bit count near its limit does not wrap.
    const int64_t capacity = request == block ? block : (request / block + 1) * block;
    return zndvr_io::tryResize(v, static_cast<size_t>(capacity));
}

// Reads into storage that is already there: a count beyond the vector's size is refused, not grown
// for, so the matching ensure call has to come first. Zero records count as success and leave the
// stream alone.
template <typename T>
bool readRecords(std::istream& in, std::vector<T>& v, int64_t count) {
    if (count <= 0) return true;
    if (count > static_cast<int64_t>(v.size())) return false;
    return zndvr_io::readExact(in, v.data(), static_cast<size_t>(count) * sizeof(T));
}

template <typename T>
void swapRecords(std::vector<T>& v, int64_t count) {
    for (int64_t i = 0; i < count; ++i) zndvr_endian::convert(v[static_cast<size_t>(i)]);
}

// Size of a document's block on the stream.
int64_t blockSize(const TabDocs& e) {
    // Each factor is widened before the multiplication, so corrupt 32-bit counts cannot wrap into
    // a small size that would pass the range check. 2 pages, 10 lines, 50 words and 300 text bytes
    // give 64 + 320 + 1000 + 300 = 1684.
    int64_t size = 32 * int64_t{e.pages} + 32 * int64_t{e.lines} + 20 * int64_t{e.words} +
                   int64_t{e.textLength};
    // The page infos are on the stream only when the document has fields. 3 fields on those 2
    // pages add 96 + 32, for 1812 bytes in all. This must stay in step with what readBlock reads.
    if (e.fields > 0) size += 32 * int64_t{e.fields} + 16 * int64_t{e.pages};
    return size;
}

// A stored field text offset: the writer keeps -1 for "no text".
bool fieldOffsetOk(int32_t offset, int32_t textLength) {
    // An offset equal to the text length is allowed: it points at the terminator that readBlock
    // sets and reads as an empty string.
    return offset == -1 || (offset >= 0 && offset <= textLength);
}

}  // namespace

// ---- object state -------------------------------------------------------------

// The table's own character table is the default one, so its date merge
// takes the shared month names.
ZNDVR_InfoMine_MTB::ZNDVR_InfoMine_MTB() = default;

// An appended table is written at this point, so the caller's stream must outlive the object.
ZNDVR_InfoMine_MTB::~ZNDVR_InfoMine_MTB() { closeAndReset(); }

// Brings every size back to zero, which makes the next ensure calls allot and zero the records
// again. The copies in m_loaded are not touched here; the forced reload set by closeAndReset drops
// them at the next load.
void ZNDVR_InfoMine_MTB::freeArrays() {
    m_docs = {};
    m_pages = {};
    m_lines = {};
    m_words = {};
    m_words2 = {};
    m_fields = {};
    m_fieldPageInfos = {};
    m_text = {};
    m_names = {};
    m_keptWordCounts = {};
}

void ZNDVR_InfoMine_MTB::closeAndReset() {
    // Has to run before anything is reset, because writing the index, names and header needs the
    // arrays and counters that are cleared below.
    if (m_stream != nullptr) Close_MoravinDatabase();
    m_stream = nullptr;
    m_open = false;
    m_modified = false;
    m_foreign = false;
    freeArrays();
    m_header = TabGlobal{};
    m_docCount = 0;
    m_writePos = 0;
    m_linesBefore = 0;
    m_pagesBefore = 0;
    m_currentDoc = -1;
    m_currentPage = -1;
    m_reloadForced = true;
}

void ZNDVR_InfoMine_MTB::detach() {
    // The close inside closeAndReset writes a modified table, so the flag is cleared first to keep
    // the stream as it is.
    m_modified = false;
    closeAndReset();
}

bool ZNDVR_InfoMine_MTB::ensurePages(int64_t count) {
    // Both arrays grow together since a block with fields carries one page info per page.
    return growTo(m_pages, count, 16) && growTo(m_fieldPageInfos, count, 16);
}
bool ZNDVR_InfoMine_MTB::ensureLines(int64_t count) { return growTo(m_lines, count, 1024); }
bool ZNDVR_InfoMine_MTB::ensureWords(int64_t count) {
    if (!growTo(m_words, count, 1024)) return false;
    // The line builder's output array takes the full size of m_words, not the requested count, so
    // the two keep equal capacity.
    return zndvr_io::tryResize(m_words2, m_words.size());
}
bool ZNDVR_InfoMine_MTB::ensureFields(int64_t count) { return growTo(m_fields, count, 1024); }
bool ZNDVR_InfoMine_MTB::ensureText(int64_t bytes) { return growTo(m_text, bytes, 8192); }
bool ZNDVR_InfoMine_MTB::ensureIndex(int64_t count) { return growTo(m_docs, count, 128); }
bool ZNDVR_InfoMine_MTB::ensureNames(int64_t bytes) { return growTo(m_names, bytes, 8192); }

const TabDocs* ZNDVR_InfoMine_MTB::entry(int32_t index) const {
    // Compares with the document count and not with the vector's size, since the index grows in
    // blocks of 128 and its tail holds no documents.
    if (index < 0 || index >= m_docCount) return nullptr;
    return &m_docs[static_cast<size_t>(index)];
}

const TabDocs* ZNDVR_InfoMine_MTB::currentEntry() const {
    // The limit here is the capacity, because a converted document sits in the index before the
    // append counts it; entry() would give null for it.
    if (m_currentDoc < 0 || m_currentDoc >= static_cast<int32_t>(m_docs.size())) return nullptr;
    return &m_docs[static_cast<size_t>(m_currentDoc)];
}

const char* ZNDVR_InfoMine_MTB::documentName(int32_t index) const {
    const TabDocs* e = entry(index);
    if (e == nullptr) return "";
    // The name area always ends with a NUL at namesLength, so every name
    // that starts inside it is bounded.
    if (e->nameOffset < 0 || e->nameOffset >= m_header.namesLength ||
        static_cast<size_t>(m_header.namesLength) >= m_names.size())
        return "";
    return m_names.data() + e->nameOffset;
}

const char* ZNDVR_InfoMine_MTB::nameArea() const {
    if (m_header.namesLength <= 0 || static_cast<size_t>(m_header.namesLength) >= m_names.size())
        return "";
    return m_names.data();
}

void ZNDVR_InfoMine_MTB::setWordMerging(bool on) {
    // Setting the value a switch already has costs nothing: the current document and the kept
    // copies stay usable.
    if (on != m_wordMerging) m_reloadForced = true;
    m_wordMerging = on;
}

void ZNDVR_InfoMine_MTB::setDateMerging(bool on) {
    if (on != m_dateMerging) m_reloadForced = true;
    m_dateMerging = on;
}

// ---- opening ------------------------------------------------------------------

int32_t ZNDVR_InfoMine_MTB::Open_MoravinDatabase(std::iostream* stream) {
    static const char* const kWhere = "ZNDVR_InfoMine_MTB::Open_MoravinDatabase";
    // Returns before the reset, so a null stream leaves a table that is already open untouched.
    if (stream == nullptr) return -1;
    // Closes the previous table first, which may write to its stream; that stream must therefore
    // still be alive when another one is opened.
    closeAndReset();
    m_stream = stream;
    m_header = TabGlobal{};

    // Anything below leaves no half-opened table behind.
    auto fail = [this](int32_t code) {
        // With the stream forgotten, neither the destructor nor a later open tries to close the
        // refused table, and nothing is written to it.
        m_stream = nullptr;
        freeArrays();
        m_header = TabGlobal{};
        m_docCount = 0;
        m_foreign = false;
        return code;
    };

    stream->clear();
    stream->seekg(0);
    stream->read(reinterpret_cast<char*>(&m_header), sizeof(TabGlobal));
    // The count is taken right after the read and judged only after the magic. An empty stream
    // thus gives -2, while a short header that still has the right magic gives kBadTable.
    const std::streamsize got = stream->gcount();
    ZNDVR_LOG(kWhere, "Read MTB header of size %lu should be %lu.\n",
              static_cast<unsigned long>(got), static_cast<unsigned long>(sizeof(TabGlobal)));
    // Only logged; the checks on the magic and the byte count decide whether opening goes on.
    if (!stream->good())
        ZNDVR_LOG(kWhere, "FAIL...db stream at %p is not good!?!?!?\n",
                  static_cast<const void*>(stream));

    if (m_header.version != TAB_DATABASE_VERSION) {
        // The value as stored is what a reader compares with the file.
        const uint32_t stored = m_header.version;
        // The whole header is converted in place and the magic tested again. A table from the
        // other byte order shows 0xE1ACCFD0 before the swap and 0xD0CFACE1 after it. A magic of 0,
        // as in a table that was not closed, stays 0 and is refused.
        ZNDVR_SwapRecord(m_header);
        if (m_header.version == TAB_DATABASE_VERSION) {
            m_foreign = true;
            ZNDVR_LOG(kWhere, "MTB stream needs endian swap.\n");
        } else {
            ZNDVR_LOG(kWhere, "VERSION Conflict! m_tabGlobal->version = %x TAB_DATABASE_VERSION = %x\n",
                      static_cast<unsigned>(stored), static_cast<unsigned>(TAB_DATABASE_VERSION));
            return fail(-2);
        }
    }
    if (got != static_cast<std::streamsize>(sizeof(TabGlobal))) {
        ZNDVR_LOG(kWhere, "MTB header is truncated.\n");
        return fail(kBadTable);
    }

    // Everything the header says must fit the stream before anything is
    // sized from it.
    stream->clear();
    const int64_t size = zndvr_io::streamSize(*stream);
    const TabGlobal& h = m_header;
    // Computed in 64 bits, as a corrupt document count times 40 can pass the 32-bit range.
    const int64_t indexBytes = int64_t{h.docCount} * int64_t{sizeof(TabDocs)};
    // Signs are tested before the sums and products below use the values. The field limit of 255
    // follows from the byte that holds the count in each entry.
    const bool countsOk = h.docCount >= 0 && h.namesLength >= 0 && h.maxWords >= 0 &&
                          h.maxLines >= 0 && h.maxPages >= 0 && h.maxText >= 0 &&
                          h.maxFields >= 0 && h.maxFields <= kMaxFields && h.totalPages >= 0 &&
                          h.totalLines >= 0 && h.totalWords >= 0 && h.totalText >= 0 &&
                          h.totalFields >= 0;
    // The largest document must fit the stream by itself, which ties every allocation below to the
    // real file size. A stream of 10000 bytes admits at most 312 pages (32 * 312 = 9984) or 500
    // words (20 * 500 = 10000).
    if (size < 0 || !countsOk || h.indexOffset < static_cast<int32_t>(sizeof(TabGlobal)) ||
        !zndvr_io::inRange(h.indexOffset, indexBytes + h.namesLength, size) ||
        32 * int64_t{h.maxPages} > size || 32 * int64_t{h.maxLines} > size ||
        20 * int64_t{h.maxWords} > size || int64_t{h.maxText} > size ||
        32 * int64_t{h.maxFields} > size) {
        ZNDVR_LOG(kWhere, "MTB header does not fit the stream (%lld bytes): %d documents, index at %d, names %d.\n",
                  static_cast<long long>(size), h.docCount, h.indexOffset, h.namesLength);
        return fail(kBadTable);
    }

    m_docCount = h.docCount;
    if (!ensureIndex(m_docCount)) return fail(-3);
    // The working arrays are sized once for the largest document the header declares.
    // Load_Document later refuses an entry that needs more than this.
    if (!ensurePages(h.maxPages)) return fail(-4);
    if (!ensureLines(h.maxLines)) return fail(-5);
    if (!ensureWords(h.maxWords)) return fail(-6);
    // One byte more than the longest text, for the terminator that readBlock puts behind it.
    if (!ensureText(int64_t{h.maxText} + 1)) return fail(-7);

    stream->seekg(h.indexOffset);
    if (!readRecords(*stream, m_docs, m_docCount)) {
        ZNDVR_LOG(kWhere, "Short read of the MTB index (%d documents).\n", m_docCount);
        return fail(kBadTable);
    }
    // Only the index is converted here; the blocks stay in stored order on the stream and are
    // converted each time one is read.
    if (m_foreign) swapRecords(m_docs, m_docCount);

    // New blocks go behind the stored name area, so the stored index stays
    // intact until close writes the new one.
    m_writePos = int64_t{h.indexOffset} + indexBytes + h.namesLength;
    // Appended documents continue the running line and page totals from where the stored table
    // ended.
    m_linesBefore = h.totalLines;
    m_pagesBefore = h.totalPages;

    // When the header declares no fields the array stays empty, and an entry that claims fields
    // anyway fails the size check in Load_Document.
    if (h.maxFields > 0 && !ensureFields(h.maxFields)) return fail(-8);
    if (!ensureNames(int64_t{h.namesLength} + 1)) return fail(-9);
    if (h.namesLength > 0) {
        stream->seekg(int64_t{h.indexOffset} + indexBytes);
        if (!zndvr_io::readExact(*stream, m_names.data(), static_cast<size_t>(h.namesLength))) {
            ZNDVR_LOG(kWhere, "Short read of the MTB name area (%d bytes).\n", h.namesLength);
            return fail(kBadTable);
        }
    }
    // Set even when the area is empty. documentName relies on this terminator to bound the last
    // name.
    m_names[static_cast<size_t>(h.namesLength)] = 0;

    // The fresh entries are zero, meaning that no count is kept yet. With date merging alone the
    // array is grown by the first load instead.
    if (m_wordMerging && !zndvr_io::tryResize(m_keptWordCounts, static_cast<size_t>(m_docCount)))
        return fail(-3);

    m_currentDoc = -1;
    m_currentPage = -1;
    m_reloadForced = true;
    // Set only after every step that can fail. The result may be 0, which is an open table without
    // documents, not an error.
    m_open = true;
    return m_docCount;
}

// ---- loading ------------------------------------------------------------------

bool ZNDVR_InfoMine_MTB::readBlock(const TabDocs& e) {
    std::iostream& in = *m_stream;
    in.clear();
    in.seekg(e.blockOffset);
    // The reads follow the stored order of a block: pages, lines, words, fields, page infos, text.
    // There is no seek between them, so the order cannot be changed.
    if (!readRecords(in, m_pages, e.pages) || !readRecords(in, m_lines, e.lines) ||
        !readRecords(in, m_words, e.words))
        return false;
    if (e.fields > 0 &&
        (!readRecords(in, m_fields, e.fields) || !readRecords(in, m_fieldPageInfos, e.pages)))
        return false;
    if (e.textLength > 0 &&
        !zndvr_io::readExact(in, m_text.data(), static_cast<size_t>(e.textLength)))
        return false;
    // The index is valid because Load_Document requires the text length to be strictly below the
    // array's size.
    m_text[static_cast<size_t>(e.textLength)] = 0;
    // Records are converted before blockIsConsistent looks at them; the text is bytes and needs no
    // conversion.
    if (m_foreign) {
        swapRecords(m_pages, e.pages);
        swapRecords(m_lines, e.lines);
        swapRecords(m_words, e.words);
        if (e.fields > 0) {
            swapRecords(m_fields, e.fields);
            swapRecords(m_fieldPageInfos, e.pages);
        }
    }
    return true;
}

// The records of a freshly read block agree with each other and with the
// text, so that the merges and every reader may index with them.
bool ZNDVR_InfoMine_MTB::blockIsConsistent(const TabDocs& e) const {
    for (int32_t p = 0; p < e.pages; ++p) {
        const TabPage& page = m_pages[static_cast<size_t>(p)];
        // A page's words and lines must lie inside this document's counts, since later loops index
        // from firstWord and firstLine without further checks.
        if (!zndvr_io::inRange(page.firstWord, page.words, e.words) ||
            !zndvr_io::inRange(page.firstLine, page.lines, e.lines))
            return false;
    }
    for (int32_t l = 0; l < e.lines; ++l) {
        const TabLine& line = m_lines[static_cast<size_t>(l)];
        if (!zndvr_io::inRange(line.firstWord, line.words, e.words)) return false;
    }
    for (int32_t w = 0; w < e.words; ++w) {
        const TabWord& word = m_words[static_cast<size_t>(w)];
        // Line and page are unsigned, so only the upper bound is tested. It follows that a
        // document with words needs at least one line and one page.
        if (word.line >= e.lines || word.page >= e.pages || word.textOffset < 0 ||
            word.textOffset > e.textLength)
            return false;
    }
    for (int32_t f = 0; f < e.fields; ++f) {
        const TabField& field = m_fields[static_cast<size_t>(f)];
        if (!fieldOffsetOk(field.valueOffset, e.textLength) ||
            !fieldOffsetOk(field.nameOffset, e.textLength))
            return false;
    }
    return true;
}

// Only a flag this system never sets calls for it; the classifier's stored
// words use the same key stream.
void ZNDVR_InfoMine_MTB::descramble(int32_t length) {
    // The terminator is not part of the length and stays NUL.
    if (length > 0) zndvr_scramble::apply(m_text.data(), static_cast<size_t>(length));
}

// Replaces stored edges with the extremes of the words: lines get top and bottom, pages all four
// edges. Words spanning 100 to 120 and 104 to 118 give a line from 100 to 120. It indexes
// unchecked, so blockIsConsistent has to come first.
void ZNDVR_InfoMine_MTB::recomputeBoxes(const TabDocs& e) {
    const TabWord* words = m_words.data();
    for (int32_t l = 0; l < e.lines; ++l) {
        TabLine& line = m_lines[static_cast<size_t>(l)];
        // Start values for the minimum and maximum search. A line without words keeps them,
        // leaving top 0x7FFF above bottom 0; empty pages below behave the same way.
        uint16_t top = 0x7FFF, bottom = 0;
        for (int32_t k = 0; k < line.words; ++k) {
            const TabWord& w = words[line.firstWord + k];
            top = std::min(top, w.top);
            bottom = std::max(bottom, w.bottom);
        }
        line.top = top;
        line.bottom = bottom;
    }
    for (int32_t p = 0; p < e.pages; ++p) {
        TabPage& page = m_pages[static_cast<size_t>(p)];
        uint16_t left = 0x7FFF, top = 0x7FFF, right = 0, bottom = 0;
        for (int32_t k = 0; k < page.words; ++k) {
            const TabWord& w = words[page.firstWord + k];
            left = std::min(left, w.left);
            top = std::min(top, w.top);
            right = std::max(right, w.right);
            bottom = std::max(bottom, w.bottom);
        }
        page.left = left;
        page.top = top;
        page.right = right;
        page.bottom = bottom;
    }
}

size_t ZNDVR_InfoMine_MTB::LoadedDocument::bytes() const {
    // Counts the records themselves, not spare capacity or the object's own size, so the
    // kLoadedBytes limit is measured on contents.
    return pages.size() * sizeof(TabPage) + lines.size() * sizeof(TabLine) +
           words.size() * sizeof(TabWord) + fields.size() * sizeof(TabField) +
           fieldPageInfos.size() * sizeof(TabField_PageInfo) + text.size();
}

namespace {

template <typename T>
bool fitsInto(const std::vector<T>& from, const std::vector<T>& to) {
    return from.size() <= to.size();
}
template <typename T>
void copyInto(const std::vector<T>& from, std::vector<T>& to) {
    // Overwrites the front of the target without resizing it, so fitsInto must have said yes.
    // Records behind the copied part keep their old contents.
    std::copy(from.begin(), from.end(), to.begin());
}
template <typename T>
void keepFirst(const std::vector<T>& from, int64_t count, std::vector<T>& to) {
    to.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::max<int64_t>(count, 0)));
}

}  // namespace

bool ZNDVR_InfoMine_MTB::restoreLoaded(int32_t index) {
    for (size_t i = 0; i < m_loaded.size(); ++i) {
        const LoadedDocument& d = m_loaded[i];
        // The switches are part of the key, because the same block gives different words under
        // different merges.
        if (d.index != index || d.wordMerging != m_wordMerging || d.dateMerging != m_dateMerging)
            continue;
        // Tested for every array before the first copy, so a refusal leaves the working arrays
        // whole and the caller reads the block normally.
        if (!fitsInto(d.pages, m_pages) || !fitsInto(d.lines, m_lines) || !fitsInto(d.words, m_words) ||
            !fitsInto(d.fields, m_fields) || !fitsInto(d.fieldPageInfos, m_fieldPageInfos) ||
            !fitsInto(d.text, m_text))
            return false;
        copyInto(d.pages, m_pages);
        copyInto(d.lines, m_lines);
        copyInto(d.words, m_words);
        copyInto(d.fields, m_fields);
        copyInto(d.fieldPageInfos, m_fieldPageInfos);
        copyInto(d.text, m_text);
        // The entry goes back together with the records, as its word count must match the merged
        // words just copied.
        m_docs[static_cast<size_t>(index)] = d.entry;
        m_currentDoc = index;
        m_currentPage = d.currentPage;
        // Moves the hit to the end, the most recently used place: A B C with a hit on A becomes B
        // C A. It comes last because d names a slot, and the slot holds another document after the
        // rotation.
        std::rotate(m_loaded.begin() + static_cast<std::ptrdiff_t>(i),
                    m_loaded.begin() + static_cast<std::ptrdiff_t>(i) + 1, m_loaded.end());
        return true;
    }
    return false;
}

void ZNDVR_InfoMine_MTB::keepLoaded(int32_t index, int32_t blockWords) {
    if (m_docCount < 2) return;  // no other document to come back from
    const TabDocs& e = m_docs[static_cast<size_t>(index)];
    LoadedDocument d;
    try {
        d.index = index;
        d.wordMerging = m_wordMerging;
        d.dateMerging = m_dateMerging;
        d.entry = e;
        d.currentPage = m_currentPage;
        keepFirst(m_pages, e.pages, d.pages);
        keepFirst(m_lines, e.lines, d.lines);
        // Merging lowers the entry's count, but the copy takes the whole block: 50 stored words
        // merged to 47 are kept as 50. The words behind the merged count are then the same after a
        // restore as after a load.
        keepFirst(m_words, std::max(blockWords, e.words), d.words);
        keepFirst(m_fields, e.fields, d.fields);
        keepFirst(m_fieldPageInfos, e.fields > 0 ? e.pages : 0, d.fieldPageInfos);
        keepFirst(m_text, int64_t{e.textLength} + 1, d.text);
    } catch (const std::bad_alloc&) {
        return;  // no copy: the next visit reads the block again
    }
    // Finds how many of the oldest copies must go before removing any. With 64 held, one is
    // dropped, so the new copy makes 64 again.
    size_t total = d.bytes();
    for (const LoadedDocument& k : m_loaded) total += k.bytes();
    size_t drop = 0;
    while (drop < m_loaded.size() && (m_loaded.size() - drop >= kLoadedDocuments || total > kLoadedBytes))
        total -= m_loaded[drop++].bytes();
    // Still over the limit means that the new document alone is too large; it is not kept, and the
    // copies held so far all stay.
    if (total > kLoadedBytes) return;
    m_loaded.erase(m_loaded.begin(), m_loaded.begin() + static_cast<std::ptrdiff_t>(drop));
    // Running out of memory here costs only the copy. The document is already in the working
    // arrays, so the load still succeeds.
    try {
        m_loaded.push_back(std::move(d));
    } catch (const std::bad_alloc&) {
    }
}

const TabDocs* ZNDVR_InfoMine_MTB::Load_Document(int32_t index) {
    static const char* const kWhere = "ZNDVR_InfoMine_MTB::Load_Document";
    if (!m_open || m_stream == nullptr) {
        ZNDVR_LOG(kWhere, "No MTB table is open.\n");
        return nullptr;
    }
    if (index < 0 || index >= m_docCount) {
        ZNDVR_LOG(kWhere, "Document %d is not in the table (%d documents).\n", index, m_docCount);
        return nullptr;
    }
    // A reference, not a copy: the merges change the word count in the index itself, which is why
    // the stored count is saved below.
    TabDocs& e = m_docs[static_cast<size_t>(index)];
    if (e.number < 0) {
        ZNDVR_LOG(kWhere, "Document %d was removed.\n", index);
        return nullptr;
    }
    // The document is still in the working arrays, so repeated calls cost nothing until a reload
    // is forced.
    if (index == m_currentDoc && !m_reloadForced) return &e;
    // A forced reload makes every kept copy stale, not just this document's. The flag stays set
    // until a load succeeds, so a failed one is followed by a real read.
    if (m_reloadForced)
        m_loaded.clear();
    else if (restoreLoaded(index))
        return &e;

    // Merging lowers the entry's word count while the block keeps every
    // word; the stored count is kept aside and put back before each read.
    if (m_wordMerging)
        ZNDVR_DEBUG(kWhere, "WM: %lu dc %d\n", static_cast<unsigned long>(m_keptWordCounts.size()),
                    m_docCount);
    // Covers tables opened with word merging off and tables that have grown by appends since.
    if (m_keptWordCounts.size() < static_cast<size_t>(m_docCount) &&
        !zndvr_io::tryResize(m_keptWordCounts, static_cast<size_t>(m_docCount))) {
        ZNDVR_LOG(kWhere, "No memory for the kept word counts.\n");
        return nullptr;
    }
    int32_t& kept = m_keptWordCounts[static_cast<size_t>(index)];
    // With 50 stored words merged to 47, the first load keeps 50, and a later read sets the entry
    // back to 50 before the block is measured. The restore also runs with both merges off, since
    // an earlier merged load may have lowered the count.
    if (kept > 0)
        e.words = kept;
    else if (m_wordMerging || m_dateMerging)
        kept = e.words;

    // The stream can grow behind an open table (appends), so its size is
    // taken now.
    m_stream->clear();
    const int64_t size = zndvr_io::streamSize(*m_stream);
    // The text length must be strictly smaller than its array to leave room for the terminator.
    // The field count is an unsigned byte and needs no test for negatives.
    const bool countsOk = e.pages >= 0 && e.lines >= 0 && e.words >= 0 && e.textLength >= 0 &&
                          e.pages <= static_cast<int64_t>(m_pages.size()) &&
                          e.lines <= static_cast<int64_t>(m_lines.size()) &&
                          e.words <= static_cast<int64_t>(m_words.size()) &&
                          e.fields <= static_cast<int64_t>(m_fields.size()) &&
                          int64_t{e.textLength} < static_cast<int64_t>(m_text.size());
    // blockSize is evaluated only once the counts are known to be non-negative. An offset inside
    // the header is refused as well.
    if (!countsOk || e.blockOffset < static_cast<int32_t>(sizeof(TabGlobal)) ||
        !zndvr_io::inRange(e.blockOffset, blockSize(e), size)) {
        ZNDVR_LOG(kWhere, "Document %d does not fit the table: %d pages, %d lines, %d words, %d fields, %d text bytes at %d.\n",
                  index, e.pages, e.lines, e.words, static_cast<int>(e.fields), e.textLength,
                  e.blockOffset);
        return nullptr;
    }

    // From here on the working arrays change; until the block is in and
    // checked there is no current document.
    m_currentDoc = -1;
    m_currentPage = -1;
    if (!readBlock(e)) {
        ZNDVR_LOG(kWhere, "Short read of document %d.\n", index);
        return nullptr;
    }
    // Has to come before the merges, which read the text; the consistency check after it compares
    // offsets only.
    if (m_header.scrambled != 0) descramble(e.textLength);
    if (!blockIsConsistent(e)) {
        ZNDVR_LOG(kWhere, "Document %d has inconsistent records.\n", index);
        return nullptr;
    }

    m_currentDoc = index;
    // From here the working arrays match the index and switches, so the next call for this
    // document can return at once.
    m_reloadForced = false;
    m_currentPage = e.words > 0 ? m_words[0].page : -1;
    // Runs before the merges, so they start from edges that agree with the words just read.
    recomputeBoxes(e);

    // Taken now because the merges may lower e.words, and keepLoaded needs the block's full count.
    const int32_t blockWords = e.words;
    if (m_dateMerging)
        m_dateMerger.mergeDateWords(m_alphaTable, e, m_pages.data(), m_lines.data(),
                                    m_words.data(), m_text.data(), m_fields.data());
    // Works on what the date merge left, so the two merges are not interchangeable in order.
    if (m_wordMerging)
        m_wordMerger.mergeWords(e, m_pages.data(), m_lines.data(), m_words.data(), m_text.data());
    // Called after both merges, so a restored copy needs neither of them again.
    keepLoaded(index, blockWords);

    ZNDVR_DEBUG(kWhere, "Got document %d with %d pages (%d fields %d lines).\n", index, e.pages,
                static_cast<int>(e.fields), e.lines);
    return &e;
}
