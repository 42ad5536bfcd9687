/*
 * Supports table tests from both ends: lists of pages, words and fields become a DocumentAdapter,
 * and what a ZNDVR_InfoMine_MTB has loaded is copied into a Snapshot to compare byte for byte, or
 * checked in place for ranges. A Snapshot owns its data, so it can be kept while the table moves
 * on to another document. The byte-order converter works on the raw bytes of a table; its width
 * lists and the fixed record sizes 32, 20 and 40 in its code must agree. TestBuf can supply or
 * receive such bytes through a standard stream.
 */
#ifndef ZANDAVOR_TESTS_STORE_MTB_TEST_UTIL_H
#define ZANDAVOR_TESTS_STORE_MTB_TEST_UTIL_H

// Helpers of the document-table tests: documents built from short word
// lists, a byte-order converter of whole tables written from the stored
// layout (independent of the library's own converters), a check of what a
// loaded document must satisfy, and stream buffers that fail or pretend to
// be huge.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "store/zndvr_infomine_mtb.h"
#include "test_support.h"
#include "zandavor/document.h"

namespace mtbtest {

// The defaults let Page{} describe an unrotated page with edges at 0, 0, 2480 and 3508, so a test
// names only what it varies.
struct Page {
    int16_t left = 0, top = 0, right = 2480, bottom = 3508;
    float angle = 0.0f;
    uint8_t origin = 0;
};

// Carries no text offset, since makeDocument() derives it. An initialiser may leave off the
// confidence, which is then 0.
struct Word {
    int32_t page;
    int16_t left, top, right, bottom;
    std::string text;
    int32_t confidence = 0;
};

struct Field {
    std::string name;
    std::string value;
    int32_t page;
    int16_t left, top, right, bottom;
    int32_t id;
};

// Text: the words' strings in the given order, then each field's name and
// value, every string NUL-terminated.
inline DocumentAdapter makeDocument(const std::vector<Page>& pages, const std::vector<Word>& words,
                                    const std::vector<Field>& fields = {},
                                    const std::string& fileName = "") {
    DocumentAdapter doc;
    // Only ever extended, because each record keeps the offset its string had when it was
    // appended. Words "ab" and "c" get the offsets 0 and 3, as a NUL follows each string.
    std::string text;
    std::vector<WordInfo> wordInfos;
    for (const Word& w : words) {
        WordInfo info;
        info.SetPageNumber(w.page);
        info.SetTextOffset(test_support::appendText(text, w.text));
        info.SetConfidenceBits(w.confidence);
        info.SetBoundingBox(BoundingBox(w.left, w.top, w.right, w.bottom));
        wordInfos.push_back(info);
    }
    std::vector<FieldInfo> fieldInfos;
    for (const Field& f : fields)
        fieldInfos.push_back(test_support::labelledField(
            text, f.page, f.id, f.name, f.value, BoundingBox(f.left, f.top, f.right, f.bottom)));
    std::vector<PageInfo> pageInfos;
    for (const Page& p : pages) {
        PageInfo info;
        info.SetBoundingBox(BoundingBox(p.left, p.top, p.right, p.bottom));
        info.SetRotationAngle(p.angle);
        info.SetRotationOrigin(p.origin);
        pageInfos.push_back(info);
    }
    // Has to wait until the field loop is done, since labelledField() still appends names and
    // values to the text.
    doc.SetDocumentText(text);
    doc.SetDocumentWords(wordInfos);
    doc.SetDocumentFields(fieldInfos);
    doc.SetDocumentPages(pageInfos);
    doc.SetDocumentFileName(fileName);
    return doc;
}

// The current document of a table, copied out of its working arrays.
struct Snapshot {
    // Zeroed, so that two snapshots taken without a current document compare equal.
    TabDocs entry{};
    std::vector<TabPage> pages;
    std::vector<TabLine> lines;
    std::vector<TabWord> words;
    std::vector<TabField> fields;
    std::vector<TabField_PageInfo> fieldPageInfos;
    std::string text;
};

inline Snapshot snapshot(const ZNDVR_InfoMine_MTB& mtb) {
    Snapshot s;
    const TabDocs* e = mtb.currentEntry();
    if (e == nullptr) return s;
    s.entry = *e;
    s.pages.assign(mtb.pages(), mtb.pages() + e->pages);
    s.lines.assign(mtb.lines(), mtb.lines() + e->lines);
    s.words.assign(mtb.words(), mtb.words() + e->words);
    // The page infos are counted per page, not per field: 3 fields on 2 pages give 3 and 2
    // elements. Without fields both vectors stay empty.
    if (e->fields > 0) {
        s.fields.assign(mtb.fields(), mtb.fields() + e->fields);
        s.fieldPageInfos.assign(mtb.fieldPageInfos(), mtb.fieldPageInfos() + e->pages);
    }
    // Copied by length, since stopping at a NUL would keep only the first string.
    s.text.assign(mtb.text(), static_cast<size_t>(e->textLength));
    return s;
}

// Compares raw memory, so T must be a plain record without padding. The size test comes first to
// keep memcmp inside both arrays, and empty vectors skip it because their data() may be null.
template <typename T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// The index entry is compared whole, blockOffset included, so equal content stored at another
// offset counts as different. The first part that differs is named in the result.
inline ::testing::AssertionResult sameDocument(const Snapshot& a, const Snapshot& b) {
    if (std::memcmp(&a.entry, &b.entry, sizeof(TabDocs)) != 0)
        return ::testing::AssertionFailure() << "entries differ";
    if (!sameBytes(a.pages, b.pages)) return ::testing::AssertionFailure() << "pages differ";
    if (!sameBytes(a.lines, b.lines)) return ::testing::AssertionFailure() << "lines differ";
    if (!sameBytes(a.words, b.words)) return ::testing::AssertionFailure() << "words differ";
    if (!sameBytes(a.fields, b.fields)) return ::testing::AssertionFailure() << "fields differ";
    if (!sameBytes(a.fieldPageInfos, b.fieldPageInfos))
        return ::testing::AssertionFailure() << "field page infos differ";
    if (a.text != b.text) return ::testing::AssertionFailure() << "texts differ";
    return ::testing::AssertionSuccess();
}

// Text of word i of the current document.
inline std::string wordText(const ZNDVR_InfoMine_MTB& mtb, int32_t i) {
    // Relies on the NUL behind each word to end the string; i must lie within the current
    // document's words.
    return std::string(mtb.text() + mtb.words()[i].textOffset);
}

// What every successfully loaded document must satisfy, whatever the
// stream held.
inline ::testing::AssertionResult loadedDocumentIsValid(const ZNDVR_InfoMine_MTB& mtb) {
    const TabDocs* e = mtb.currentEntry();
    if (e == nullptr) return ::testing::AssertionFailure() << "no current entry";
    // Takes 64-bit values so that first + count cannot overflow for 32-bit input: 2147483647 + 1
    // stays 2147483648 and is refused. An empty range may start at total itself.
    auto within = [](int64_t first, int64_t count, int64_t total) {
        return first >= 0 && count >= 0 && first + count <= total;
    };
    if (e->pages < 0 || e->lines < 0 || e->words < 0 || e->textLength < 0)
        return ::testing::AssertionFailure() << "negative count";
    // Reads the byte just behind the counted text, so the buffer must hold textLength + 1 bytes.
    // The test for negative counts has to come before this index is used.
    if (mtb.text()[e->textLength] != 0)
        return ::testing::AssertionFailure() << "text not terminated";
    for (int32_t p = 0; p < e->pages; ++p) {
        const TabPage& page = mtb.pages()[p];
        if (!within(page.firstWord, page.words, e->words) ||
            !within(page.firstLine, page.lines, e->lines))
            return ::testing::AssertionFailure() << "page " << p << " out of range";
    }
    for (int32_t l = 0; l < e->lines; ++l) {
        const TabLine& line = mtb.lines()[l];
        if (!within(line.firstWord, line.words, e->words))
            return ::testing::AssertionFailure() << "line " << l << " out of range";
    }
    for (int32_t w = 0; w < e->words; ++w) {
        const TabWord& word = mtb.words()[w];
        // An offset equal to textLength is allowed: it points at the closing NUL and reads as an
        // empty string.
        if (word.line >= e->lines || word.page >= e->pages || word.textOffset < 0 ||
            word.textOffset > e->textLength)
            return ::testing::AssertionFailure() << "word " << w << " out of range";
    }
    for (int32_t f = 0; f < e->fields; ++f) {
        const TabField& field = mtb.fields()[f];
        // -1 stands for an absent name or value; other offsets must land in the text or on its
        // closing NUL.
        for (int32_t off : {field.valueOffset, field.nameOffset})
            if (off != -1 && (off < 0 || off > e->textLength))
                return ::testing::AssertionFailure() << "field " << f << " offset out of range";
    }
    return ::testing::AssertionSuccess();
}

// ---- byte order ---------------------------------------------------------------

// Widths of the stored fields of each record, in stored order.
inline const std::vector<int> kGlobalWidths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                               2, 1, 1, 2, 2, 2, 2};
// Each list adds up to the stored size of its record: 40 bytes here, then 32 for pages, 32 for
// lines, 20 for words, 32 for fields and 16 for field pages. Changing a list means changing the
// matching step in toOtherByteOrder().
inline const std::vector<int> kDocsWidths = {4, 1, 1, 2, 4, 4, 4, 4, 4, 4, 4, 4};
inline const std::vector<int> kPageWidths = {2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 4, 4, 4};
inline const std::vector<int> kLineWidths = {2, 2, 2, 2, 2, 2, 4, 4, 2, 2, 4, 4};
inline const std::vector<int> kWordWidths = {2, 2, 2, 2, 2, 2, 4, 4};
inline const std::vector<int> kFieldWidths = {2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 2, 1, 1};
inline const std::vector<int> kFieldPageWidths = {2, 2, 2, 2, 2, 2, 2, 2};

// Reverses every field of `count` records laid out by `widths` from `at`.
inline void swapRecordsAt(std::string& bytes, size_t at, size_t count,
                          const std::vector<int>& widths) {
    // `at` is a local copy that advances by each width, so records are taken back to back. A width
    // of 1 changes nothing but must be listed to keep the following fields aligned. A second swap
    // restores the bytes.
    for (size_t r = 0; r < count; ++r)
        for (int w : widths) {
            std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(w)));
            at += static_cast<size_t>(w);
        }
}

// Converts a valid table into the other byte order (either way).
inline std::string toOtherByteOrder(std::string bytes) {
    // Counts and offsets are read in this machine's order.
    std::string header = bytes.substr(0, sizeof(TabGlobal));
    TabGlobal h;
    std::memcpy(&h, header.data(), sizeof h);
    // The version field reveals the order: if it does not read as TAB_DATABASE_VERSION, the header
    // copy is swapped before its counts and offsets are used.
    const bool native = h.version == TAB_DATABASE_VERSION;
    if (!native) {
        swapRecordsAt(header, 0, 1, kGlobalWidths);
        std::memcpy(&h, header.data(), sizeof h);
    }
    for (int32_t i = 0; i < h.docCount; ++i) {
        // Reads the entry from the index in its incoming order, which is why the index itself may
        // only be swapped after this loop.
        std::string raw = bytes.substr(static_cast<size_t>(h.indexOffset) + 40 * static_cast<size_t>(i), 40);
        if (!native) swapRecordsAt(raw, 0, 1, kDocsWidths);
        TabDocs e;
        std::memcpy(&e, raw.data(), sizeof e);
        size_t at = static_cast<size_t>(e.blockOffset);
        // The block is walked in stored order. With 2 pages, 3 lines, 5 words and 1 field, lines
        // start 64 bytes into the block, words at 160, fields at 260 and field pages at 292. Text
        // is single bytes and needs no swap.
        swapRecordsAt(bytes, at, static_cast<size_t>(e.pages), kPageWidths);
        at += 32 * static_cast<size_t>(e.pages);
        swapRecordsAt(bytes, at, static_cast<size_t>(e.lines), kLineWidths);
        at += 32 * static_cast<size_t>(e.lines);
        swapRecordsAt(bytes, at, static_cast<size_t>(e.words), kWordWidths);
        at += 20 * static_cast<size_t>(e.words);
        if (e.fields > 0) {
            swapRecordsAt(bytes, at, e.fields, kFieldWidths);
            at += 32 * static_cast<size_t>(e.fields);
            swapRecordsAt(bytes, at, static_cast<size_t>(e.pages), kFieldPageWidths);
        }
    }
    // Nothing more is read from the index now, and h still holds the count and offset in this
    // machine's order.
    swapRecordsAt(bytes, static_cast<size_t>(h.indexOffset), static_cast<size_t>(h.docCount),
                  kDocsWidths);
    swapRecordsAt(bytes, 0, 1, kGlobalWidths);
    return bytes;
}

// ---- stream buffers -----------------------------------------------------------

// Unbuffered memory stream buffer with separate read and write positions.
// Writes past `writeLimit` fail; with `discard` nothing is kept, so
// positions near 2 GiB cost no memory.
class TestBuf : public std::streambuf {
public:
    explicit TestBuf(int64_t writeLimit = std::numeric_limits<int64_t>::max(), bool discard = false)
        : m_limit(writeLimit), m_discard(discard) {}

    std::string bytes;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // The room left can be negative after a seek beyond the limit, hence the floor of 0. With
        // a limit of 100 and the position at 95, a write of 10 bytes stores 5 and returns 5, which
        // an ostream reports as a failure.
        std::streamsize k = std::max<std::streamsize>(0, std::min<int64_t>(n, m_limit - m_put));
        if (!m_discard && k > 0) {
            // Writing after a seek past the end fills the gap with zero bytes.
            if (bytes.size() < static_cast<size_t>(m_put + k)) bytes.resize(static_cast<size_t>(m_put + k));
            std::memcpy(bytes.data() + m_put, s, static_cast<size_t>(k));
        }
        // Advances even when the bytes are discarded, so that reported positions grow as they
        // would in a real file.
        m_put += k;
        return k;
    }
    int_type overflow(int_type c) override {
        // An eof argument means there is no character to write; the answer must be something other
        // than eof to signal success.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        // Negative when the read position was moved past the end; the read then returns 0 bytes.
        const int64_t have = static_cast<int64_t>(bytes.size()) - m_get;
        const std::streamsize k = std::max<std::streamsize>(0, std::min<int64_t>(n, have));
        if (k > 0) std::memcpy(s, bytes.data() + m_get, static_cast<size_t>(k));
        m_get += k;
        return k;
    }
    int_type underflow() override {
        if (m_get >= static_cast<int64_t>(bytes.size())) return traits_type::eof();
        // The conversion keeps a byte of 0xFF distinct from eof. The position does not move, so
        // peeking can be repeated.
        return traits_type::to_int_type(bytes[static_cast<size_t>(m_get)]);
    }
    // Overridden because no get area is ever set up: the inherited version would step through a
    // buffer that does not exist.
    int_type uflow() override {
        const int_type c = underflow();
        if (!traits_type::eq_int_type(c, traits_type::eof())) ++m_get;
        return c;
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        int64_t base = 0;
        // If both directions are requested, the write position serves as the base and seekpos()
        // then moves both.
        if (dir == std::ios_base::cur) base = (which & std::ios_base::out) ? m_put : m_get;
        // The end is that of the kept bytes, so discarded writes do not move it.
        if (dir == std::ios_base::end) base = static_cast<int64_t>(bytes.size());
        return seekpos(pos_type(base + off), which);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        const int64_t p = static_cast<int64_t>(pos);
        // A negative target is refused before either position changes. One past the end is
        // accepted, and reading there gives eof.
        if (p < 0) return pos_type(off_type(-1));
        if (which & std::ios_base::in) m_get = p;
        if (which & std::ios_base::out) m_put = p;
        return pos;
    }

private:
    int64_t m_limit;
    bool m_discard;
    int64_t m_get = 0;
    int64_t m_put = 0;
};

}  // namespace mtbtest

#endif
