// Document table: creating a table, converting a caller's document into the
// working arrays (with its lines built from the word boxes), appending it,
// and writing index, names and header at close.

#include "store/zndvr_infomine_mtb.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <string>

#include "model/zndvr_io.h"
#include "model/zndvr_log.h"
#include "model/zndvr_text.h"
#include "zandavor/document.h"

namespace {

// Largest position the table may reach. Offsets such as blockOffset, nameOffset and indexOffset
// are stored as signed 32-bit values, so sizes are summed in int64_t first and compared with this
// limit before being narrowed.
constexpr int64_t kMaxOffset = std::numeric_limits<int32_t>::max();

// Bytes one document occupies in the stream. appendDocument advances m_writePos by this sum, not
// by the bytes it actually wrote, so the factors must equal the record sizes written there: 32 a
// page, 32 a line, 20 a word, 32 a field and 16 a field page info. With 1 page, 2 lines, 10 words,
// 50 text bytes and no fields it gives 32 + 64 + 200 + 50 = 346.
int64_t blockSizeOf(const TabDocs& e) {
    int64_t size = 32 * int64_t{e.pages} + 32 * int64_t{e.lines} + 20 * int64_t{e.words} +
                   int64_t{e.textLength};
    // The page infos for fields take space only when the document has fields, matching the same
    // condition around their write in appendDocument.
    if (e.fields > 0) size += 32 * int64_t{e.fields} + 16 * int64_t{e.pages};
    return size;
}

// The stored angle: degrees reduced to [0, 360), in 1/180 degree.
uint16_t storedAngle(float degrees) {
    // NaN and infinities are stored as 0, because converting them to an integer would be
    // undefined.
    if (!std::isfinite(degrees)) return 0;
    double a = std::fmod(static_cast<double>(degrees), 360.0);
    if (a < 0) a += 360.0;
    if (a >= 360.0) a = 0.0;  // a tiny negative angle rounds up to a full turn
    // The product stays below 360 * 180 = 64800, so it fits 16 bits. For example, -90 degrees
    // becomes 270 and is stored as 48600; the fraction is cut off, not rounded.
    return static_cast<uint16_t>(a * 180.0);
}

// Used for the debug dump of the fields alone. A type outside the listed ones, including an
// untyped field if its value is not among them, prints as question marks.
const char* typeName(uint8_t type) {
    switch (type) {
        case ZNDVR_FIELD_STRING: return "string";
        case ZNDVR_FIELD_AMOUNT: return "amount";
        case ZNDVR_FIELD_INTEGER: return "int";
        case ZNDVR_FIELD_DATE: return "date";
        case ZNDVR_FIELD_PHRASE: return "phrase";
        default: return "????";
    }
}

// Length of the stored name: the text before the last '.' of the last path
// component, or the whole name when that component has no '.'.
size_t storedNameLength(const char* name) {
    // A null name counts as empty. appendDocument then skips the copy but still stores the
    // terminating NUL, so such a document has an empty entry in the name area.
    if (name == nullptr) return 0;
    const size_t n = std::strlen(name);
    size_t componentStart = 0;
    for (size_t i = 0; i < n; ++i)
        if (name[i] == '/' || name[i] == '\\') componentStart = i + 1;
    // Stopping at componentStart keeps a dot in a directory from cutting the path: "a.b/scan"
    // keeps all 8 characters, while "a.b/scan.tif" is cut to the same 8.
    for (size_t i = n; i > componentStart; --i)
        if (name[i - 1] == '.') return i - 1;
    return n;
}

// A caller's field text offset: -1 when it names no text.
int32_t fieldOffset(int32_t offset, int64_t textLength) {
    // An offset equal to textLength is rejected too, since it addresses the terminator and no text
    // of the caller.
    return offset >= 0 && offset < textLength ? offset : -1;
}

}  // namespace

// ---- creating -----------------------------------------------------------------

int32_t ZNDVR_InfoMine_MTB::OpenNewDatabase(std::iostream* stream) {
    static const char* const kWhere = "ZNDVR_InfoMine_MTB::OpenNewDatabase";
    if (stream == nullptr) return -1;
    // The reset comes before the new stream and header are set, so nothing from a table opened
    // earlier on this object carries over into the new one.
    closeAndReset();
    m_stream = stream;
    m_header = TabGlobal{};

    // Starting capacities, not limits: conversion and appending call the same functions again with
    // the sizes a document needs.
    if (!ensureText(8192) || !ensureNames(8192) || !ensureWords(1024) || !ensureLines(1024) ||
        !ensurePages(16) || !ensureIndex(128) || !ensureFields(1024)) {
        ZNDVR_LOG(kWhere, "No memory for the MTB working arrays.\n");
        closeAndReset();
        return -1;
    }
    m_writePos = 0;
    m_docCount = 0;
    m_linesBefore = 0;
    m_pagesBefore = 0;
    // No document is converted yet; the page cursor starts at the first page.
    m_currentDoc = -1;
    m_currentPage = 0;
    // The page box starts inverted, with left and top at their maximum, so that the std::min calls
    // in appendDocument take over the first smaller page edge.
    m_header.pageLeft = 0xFFFF;
    m_header.pageTop = 0xFFFF;

    // The placeholder has no magic, so a table that is never closed cannot
    // be opened.
    stream->clear();
    // tellp reports -1 on a stream that has failed or cannot tell its position. The second test
    // makes sure that the position behind the header still fits a signed 32-bit offset.
    const std::streampos start = stream->tellp();
    if (start == std::streampos(-1) ||
        static_cast<int64_t>(start) > kMaxOffset - static_cast<int64_t>(sizeof(TabGlobal)) ||
        !zndvr_io::writeRecord(*stream, m_header)) {
        ZNDVR_LOG(kWhere, "Cannot write the MTB header placeholder.\n");
        closeAndReset();
        return -1;
    }
    // The first document block goes directly behind the header placeholder. From here on
    // m_writePos moves in appendDocument, and there only once a block has been written completely.
    m_writePos = static_cast<int64_t>(start) + static_cast<int64_t>(sizeof(TabGlobal));
    m_open = true;
    // A new table is written at close even without documents, so that an
    // empty batch reads back as empty rather than as an interrupted one.
    m_modified = true;
    return 0;
}

// ---- converting ---------------------------------------------------------------

int32_t ZNDVR_InfoMine_MTB::Workdoc2Database(DocumentAdapter* doc,
                                             const std::vector<uint8_t>* fieldTypes,
                                             bool& lineOverflow) {
    // Conversion fills the slot at m_docCount but does not count it. The result is that index on
    // success and a negative code otherwise; appendDocument makes the document part of the table.
    // Converting again before appending therefore replaces the pending document.
    static const char* const kWhere = "ZNDVR_InfoMine_MTB::Workdoc2Database";
    if (m_foreign) {
        ZNDVR_LOG(kWhere, "NOT handling Workdoc2Database with non-native endian file stream!\n");
        return -8;
    }
    // An empty page, word or text list is refused up front, which lets the code below rely on at
    // least one word, one page and one text byte.
    if (doc == nullptr || doc->GetDocumentPages().empty() || doc->GetDocumentWords().empty() ||
        doc->GetDocumentText().empty())
        return -2;

    const std::vector<PageInfo>& inPages = doc->GetDocumentPages();
    const std::vector<FieldInfo>& inFields = doc->GetDocumentFields();
    const std::vector<WordInfo>& inWords = doc->GetDocumentWords();
    const std::string& inText = doc->GetDocumentText();

    // The stored records hold a page index in 16 bits, the field count in a
    // byte and every count and offset in 32 bits.
    if (inPages.size() > 65536 || inFields.size() > static_cast<size_t>(kMaxFields) ||
        inWords.size() > static_cast<size_t>(kMaxOffset) ||
        inText.size() >= static_cast<size_t>(kMaxOffset)) {
        ZNDVR_LOG(kWhere, "Document too large for the table: %lu pages, %lu fields (at most %d), %lu words, %lu text bytes.\n",
                  static_cast<unsigned long>(inPages.size()),
                  static_cast<unsigned long>(inFields.size()), kMaxFields,
                  static_cast<unsigned long>(inWords.size()),
                  static_cast<unsigned long>(inText.size()));
        return kBadDocument;
    }
    const int32_t pageCount = static_cast<int32_t>(inPages.size());
    const int32_t fieldCount = static_cast<int32_t>(inFields.size());
    const int32_t wordCount = static_cast<int32_t>(inWords.size());
    const int32_t textLength = static_cast<int32_t>(inText.size());
    // The line builder takes the words page by page.
    for (int32_t i = 0; i < wordCount; ++i) {
        const int32_t page = inWords[static_cast<size_t>(i)].GetPageNumber();
        if (page < 0 || page >= pageCount) {
            ZNDVR_LOG(kWhere, "Word %d is on page %d; the document has %d pages.\n", i, page,
                      pageCount);
            return kBadDocument;
        }
        // A page sequence such as 0, 0, 1, 0 is refused at the last word. buildLines treats each
        // run of equal page numbers as one whole page, so a page coming back later would be laid
        // out twice.
        if (i > 0 && page < inWords[static_cast<size_t>(i - 1)].GetPageNumber()) {
            ZNDVR_LOG(kWhere, "Word %d on page %d follows a word of a later page.\n", i, page);
            return kBadDocument;
        }
    }

    // The working arrays are overwritten from here on.
    m_currentDoc = -1;
    // Each array has its own error code, so a caller can tell which one could not grow.
    // m_currentDoc is already -1 here, so after any of these returns appendDocument finds nothing
    // to append.
    if (!ensurePages(pageCount)) return -3;
    if (!ensureFields(fieldCount)) return -4;
    if (!ensureWords(wordCount)) return -5;
    if (!ensureText(int64_t{textLength} + 1)) return -6;
    if (!ensureIndex(int64_t{m_docCount} + 1)) return -7;

    // The reference is taken after ensureIndex, because growing m_docs may move its entries.
    // Nothing may grow the index while e is in use, and that includes the call to buildLines.
    TabDocs& e = m_docs[static_cast<size_t>(m_docCount)];
    e = TabDocs{};
    e.words = wordCount;
    e.pages = pageCount;
    e.textLength = textLength;
    e.fields = static_cast<uint8_t>(fieldCount);
    e.lines = 0;
    std::memcpy(m_text.data(), inText.data(), static_cast<size_t>(textLength));
    // The terminator sits one byte behind the counted text, which is why the text array was sized
    // for textLength + 1. Words without text are later pointed at this byte.
    m_text[static_cast<size_t>(textLength)] = 0;
    const char* const callerText = inText.c_str();

    // Asked once for the whole conversion, so the loops over fields and words skip their string
    // lookups when the dump is off.
    const bool epic = QkZandavor::Logger::GetInstance().GetLogEpicDebug();
    if (!doc->GetDocumentFileName().empty())
        ZNDVR_EPIC("W2D-Begin: %s\n", doc->GetDocumentFileName().c_str());
    else
        ZNDVR_EPIC("W2D-Begin: EMPTY Document Name\n");
    ZNDVR_EPIC("Pages: %d, FieldCount: %d, WordCount: %d, TextCount: %d\nIVAL-Begin\n", pageCount,
               fieldCount, wordCount, textLength);

    for (int32_t i = 0; i < pageCount; ++i) {
        const PageInfo& in = inPages[static_cast<size_t>(i)];
        const BoundingBox& box = in.GetBoundingBox();
        TabPage& p = m_pages[static_cast<size_t>(i)];
        p = TabPage{};
        p.left = static_cast<uint16_t>(box.GetLeftEdge());
        p.top = static_cast<uint16_t>(box.GetTopEdge());
        p.right = static_cast<uint16_t>(box.GetRightEdge());
        p.bottom = static_cast<uint16_t>(box.GetBottomEdge());
        p.number = m_pagesBefore + i;
        // -1 marks a page that the line builder has not reached. The loop after buildLines looks
        // for this mark and fills in positions for pages behind the last placed word.
        p.firstWord = -1;
        p.firstLine = -1;
        p.angle = storedAngle(in.GetRotationAngle());
        p.origin = in.GetRotationOrigin();
        m_fieldPageInfos[static_cast<size_t>(i)] = TabField_PageInfo{};
    }

    for (int32_t k = 0; k < fieldCount; ++k) {
        const FieldInfo& in = inFields[static_cast<size_t>(k)];
        const BoundingBox& box = in.GetBoundingBox();
        TabField& f = m_fields[static_cast<size_t>(k)];
        f = TabField{};
        // The page number is narrowed to 16 bits, so a field with page -1 is stored with page
        // 65535. The dump below treats pages from 65500 on as having no position and prints the
        // value without a box.
        f.page = static_cast<uint16_t>(in.GetPageNumber());
        f.fieldId = static_cast<uint16_t>(in.GetFieldId());
        f.left = static_cast<uint16_t>(box.GetLeftEdge());
        f.top = static_cast<uint16_t>(box.GetTopEdge());
        // Fields keep their origin and size, unlike pages and words, which keep all four edges.
        // Code that compares a field with a word has to add left and width first.
        f.width = static_cast<uint16_t>(box.GetRightEdge() - box.GetLeftEdge());
        f.height = static_cast<uint16_t>(box.GetBottomEdge() - box.GetTopEdge());
        f.valueOffset = fieldOffset(in.GetTextOffset(), textLength);
        f.nameOffset = fieldOffset(in.GetFieldOffset(), textLength);
        // The type list may be missing or shorter than the field list. With 5 fields and 3 types,
        // fields 3 and 4 become untyped.
        f.type = fieldTypes == nullptr ? ZNDVR_FIELD_UNTYPED
                 : static_cast<size_t>(k) < fieldTypes->size()
                     ? (*fieldTypes)[static_cast<size_t>(k)]
                     : ZNDVR_FIELD_UNTYPED;
        if (epic) {
            ZNDVR_EPIC("%s\t", zndvr_text::at(callerText, textLength, f.nameOffset));
            ZNDVR_EPIC("%s", typeName(f.type));
            const char* value = zndvr_text::at(callerText, textLength, f.valueOffset);
            if (f.page >= 65500)
                ZNDVR_EPIC("\t%s\n", value);
            else
                ZNDVR_EPIC("\t%s\t%d,%d,%d,%d,%d\n", value, f.page, f.left, f.top, f.width,
                           f.height);
        }
    }
    ZNDVR_EPIC("IVAL-End\n");

    for (int32_t i = 0; i < wordCount; ++i) {
        const WordInfo& in = inWords[static_cast<size_t>(i)];
        const BoundingBox& box = in.GetBoundingBox();
        TabWord& w = m_words[static_cast<size_t>(i)];
        w = TabWord{};
        w.line = 0;
        w.page = static_cast<uint16_t>(in.GetPageNumber());
        w.left = static_cast<uint16_t>(box.GetLeftEdge());
        w.right = static_cast<uint16_t>(box.GetRightEdge());
        w.top = static_cast<uint16_t>(box.GetTopEdge());
        w.bottom = static_cast<uint16_t>(box.GetBottomEdge());
        // Copied as given, even when it lies outside the text. buildLines sorts out invalid
        // offsets and then replaces each stored word's offset with its place in the rewritten
        // text.
        w.textOffset = in.GetTextOffset();
        w.confidence = in.GetConfidenceBits();
        if (epic)
            ZNDVR_EPIC("%d,%d,%d,%d,%d,%d,%s\n", i, w.page, w.left, w.top, w.right - w.left,
                       w.bottom - w.top, zndvr_text::at(callerText, textLength, w.textOffset));
    }
    ZNDVR_EPIC("W2D-End\n");

    // buildLines sets this flag but never clears it, so it has to start as false. An overflow is
    // not an error: the words placed so far are kept and the document can still be appended.
    lineOverflow = false;
    const int32_t lineCount = buildLines(e, doc, lineOverflow);

    // Gives pages the builder never reached an empty range behind the words and lines before them.
    // With 5 words on page 0, 2 on page 1 and none on page 2, page 2 gets firstWord 7.
    int32_t wordSum = 0, lineSum = 0;
    for (int32_t i = 0; i < pageCount; ++i) {
        TabPage& p = m_pages[static_cast<size_t>(i)];
        if (p.firstWord == -1)
            p.firstWord = wordSum;
        else
            wordSum += p.words;
        if (p.firstLine == -1)
            p.firstLine = lineSum;
        else
            lineSum += p.lines;
    }

    // On failure m_currentDoc stays -1 and m_docCount is unchanged, so the half-filled slot cannot
    // be appended and the next conversion reuses it.
    if (lineCount < 1) return -1;
    e.number = m_docCount;
    m_currentDoc = m_docCount;
    return m_docCount;
}

// ---- appending ----------------------------------------------------------------

int32_t ZNDVR_InfoMine_MTB::appendDocument(const char* name) {
    static const char* const kWhere = "ZNDVR_InfoMine_MTB::appendDocument";
    if (m_foreign) {
        ZNDVR_LOG(kWhere, "NOT handling appendDocument with non-native endian file stream!\n");
        return -8;
    }
    // m_currentDoc equals m_docCount only between a successful conversion and its append. Since a
    // successful append raises m_docCount, a second append without a new conversion ends here.
    if (!m_open || m_stream == nullptr || m_currentDoc != m_docCount ||
        static_cast<size_t>(m_docCount) >= m_docs.size()) {
        ZNDVR_LOG(kWhere, "No converted document to append.\n");
        return -2;
    }
    TabDocs& e = m_docs[static_cast<size_t>(m_docCount)];

    const size_t nameLength = storedNameLength(name);
    // The end of the name area once this name and its NUL are added. For the first document,
    // "scans/a.tif" is stored as the 7 characters "scans/a", so namesEnd is 8 and the next name
    // starts at offset 8.
    const int64_t namesEnd = int64_t{m_header.namesLength} + static_cast<int64_t>(nameLength) + 1;
    const int64_t block = blockSizeOf(e);
    // Blocks, the index and the names behind them all stay addressable by
    // signed 32-bit offsets.
    const int64_t tableEnd = m_writePos + block +
                             (int64_t{m_docCount} + 1) * static_cast<int64_t>(sizeof(TabDocs)) +
                             namesEnd;
    if (tableEnd > kMaxOffset) {
        ZNDVR_LOG(kWhere, "Document of %lld bytes does not fit the table (written up to %lld).\n",
                  static_cast<long long>(block), static_cast<long long>(m_writePos));
        return -3;
    }
    // One more byte keeps the name area NUL-terminated behind its end.
    if (!ensureNames(namesEnd + 1)) {
        std::fputs("too many tiff names ... !!!\n", stderr);
        return -1;
    }

    // Totals and limits are gathered in a copy that replaces m_header after the write has
    // succeeded. A failed append thus leaves the header, the counters and m_writePos alone, and a
    // retry writes over the same place.
    TabGlobal h = m_header;
    for (int32_t i = 0; i < e.pages; ++i) {
        TabPage& p = m_pages[static_cast<size_t>(i)];
        // Replaces the caller's page box with figures from the page's words, before the pages are
        // written. It reads m_words in stored order, so it depends on buildLines having swapped in
        // the sorted words.
        pageStatistics(p);
        h.pageLeft = std::min(h.pageLeft, p.left);
        h.pageTop = std::min(h.pageTop, p.top);
        h.pageRight = std::max(h.pageRight, p.right);
        h.pageBottom = std::max(h.pageBottom, p.bottom);
    }
    e.number = m_docCount;
    e.reserved0 = 0;
    e.reserved1 = 0;
    e.blockOffset = static_cast<int32_t>(m_writePos);
    // Running totals over the earlier documents. They let a line or page number that counts
    // through the whole table be related to its position within this document.
    e.linesBefore = m_linesBefore;
    e.pagesBefore = m_pagesBefore;
    e.nameOffset = m_header.namesLength;

    std::iostream& out = *m_stream;
    out.clear();
    // The position is set explicitly, because other use of the stream may have moved it or left
    // error bits, which clear() removes first.
    out.seekp(m_writePos);
    bool ok = static_cast<bool>(out);
    // The order of these writes is the block's layout: pages, lines, words, fields, field page
    // infos, text. The index entry stores one offset for the block, so a reader can find each part
    // only from the counts before it. Once a write fails, ok skips the remaining ones.
    ok = ok && zndvr_io::writeExact(out, m_pages.data(), sizeof(TabPage) * static_cast<size_t>(e.pages));
    ok = ok && zndvr_io::writeExact(out, m_lines.data(), sizeof(TabLine) * static_cast<size_t>(e.lines));
    ok = ok && zndvr_io::writeExact(out, m_words.data(), sizeof(TabWord) * static_cast<size_t>(e.words));
    if (e.fields > 0) {
        ok = ok && zndvr_io::writeExact(out, m_fields.data(), sizeof(TabField) * e.fields);
        ok = ok && zndvr_io::writeExact(out, m_fieldPageInfos.data(),
                                        sizeof(TabField_PageInfo) * static_cast<size_t>(e.pages));
    }
    ok = ok && zndvr_io::writeExact(out, m_text.data(), static_cast<size_t>(e.textLength));
    out.flush();
    // The stream is tested again after the flush, since a buffered write may fail only when it is
    // flushed.
    if (!ok || !out) {
        ZNDVR_LOG(kWhere, "Writing document %d to the MTB stream failed.\n", m_docCount);
        return -4;
    }

    // Written: the document now counts.
    if (nameLength > 0)
        std::memcpy(m_names.data() + m_header.namesLength, name, nameLength);
    // The first zero ends this name and the second lies behind the counted area. The next append
    // overwrites that second one with the first byte of its own name.
    m_names[static_cast<size_t>(m_header.namesLength) + nameLength] = 0;
    m_names[static_cast<size_t>(namesEnd)] = 0;

    // The max fields record the largest single document, the total fields the sum over all of
    // them. With documents of 3 and 5 pages, maxPages is 5 and totalPages is 8.
    h.maxPages = std::max(h.maxPages, e.pages);
    h.maxLines = std::max(h.maxLines, e.lines);
    h.maxWords = std::max(h.maxWords, e.words);
    h.maxFields = std::max(h.maxFields, static_cast<int32_t>(e.fields));
    h.maxText = std::max(h.maxText, e.textLength);
    h.docCount = m_docCount + 1;
    h.totalPages += e.pages;
    h.totalLines += e.lines;
    h.totalWords += e.words;
    h.totalFields += e.fields;
    h.totalText += e.textLength;
    h.namesLength = static_cast<int32_t>(namesEnd);
    m_header = h;

    ++m_docCount;
    m_writePos += block;
    m_linesBefore += e.lines;
    m_pagesBefore += e.pages;
    m_modified = true;
    // The working arrays hold the document as converted; a load shows the
    // merged view, so it reads the block again.
    m_reloadForced = true;
    return 0;
}

// ---- closing ------------------------------------------------------------------

int32_t ZNDVR_InfoMine_MTB::Close_MoravinDatabase() {
    // Returns -1 without a stream, which is also what a second close returns, because closing sets
    // m_stream to null on each path.
    if (m_stream == nullptr) return -1;
    // An unmodified table is merely detached: nothing is written, and the caller's stream object
    // is neither closed nor deleted here.
    if (!m_modified) {
        m_stream = nullptr;
        m_open = false;
        return 0;
    }
    ZNDVR_LOG("ZNDVR_InfoMine_MTB::Close_MoravinDatabase", "Saving modified MTB database!\n");
    return CloseNewDatabase();
}

// Writes the index at m_writePos, the names right behind it and the header last. It uses m_stream
// without a test, so a stream must be set; Close_MoravinDatabase checks that before calling. The
// stream and both flags are dropped even when writing fails, so the close cannot be repeated.
int32_t ZNDVR_InfoMine_MTB::CloseNewDatabase() {
    static const char* const kWhere = "ZNDVR_InfoMine_MTB::CloseNewDatabase";
    if (m_wordMerging && m_keptWordCounts.size() != static_cast<size_t>(m_docCount))
        ZNDVR_LOG(kWhere, "No old word counts even though word merge is true (%d vs %lu)?\n",
                  m_docCount, static_cast<unsigned long>(m_keptWordCounts.size()));
    // Puts the kept word counts back into the index entries before they are written, so that the
    // counts stored match the kept ones and not those in memory. If the list and m_docCount differ
    // in length, just the common part is used; a kept count of 0 or less leaves its entry
    // unchanged.
    const size_t kept = std::min(m_keptWordCounts.size(), static_cast<size_t>(m_docCount));
    for (size_t i = 0; i < kept; ++i)
        if (m_keptWordCounts[i] > 0 && m_keptWordCounts[i] != m_docs[i].words)
            m_docs[i].words = m_keptWordCounts[i];

    std::iostream& out = *m_stream;
    out.clear();
    out.flush();
    out.seekp(m_writePos);
    bool ok = static_cast<bool>(out);
    ok = ok && zndvr_io::writeExact(out, m_docs.data(), sizeof(TabDocs) * static_cast<size_t>(m_docCount));
    // The names have no offset of their own in the header fields set here: they begin where the
    // index ends, at indexOffset plus the document count times the entry size.
    if (m_header.namesLength > 0)
        ok = ok && zndvr_io::writeExact(out, m_names.data(), static_cast<size_t>(m_header.namesLength));
    out.flush();
    ok = ok && static_cast<bool>(out);
    // The header is the commit: without a complete index it stays as it was.
    if (ok) {
        m_header.version = TAB_DATABASE_VERSION;
        // m_writePos was limited to 32 bits at each append, counting the index and names as well,
        // so this narrowing loses nothing.
        m_header.indexOffset = static_cast<int32_t>(m_writePos);
        out.seekp(0);
        ok = zndvr_io::writeRecord(out, m_header);
        out.flush();
        ok = ok && static_cast<bool>(out);
    }
    if (!ok) ZNDVR_LOG(kWhere, "Writing the MTB index and header failed.\n");
    m_stream = nullptr;
    m_open = false;
    m_modified = false;
    return ok ? 0 : -1;
}

// ---- line building ------------------------------------------------------------
//
// Words are grouped into lines page by page from their boxes alone: each
// page's words are taken widest first and joined to the best-fitting open
// line or open a new one; the lines are then ordered top to bottom, each
// line's words left to right, and the words and their strings are stored
// in that order.

bool ZNDVR_InfoMine_MTB::isPunctuationOnly(const char* text) {
    // The bytes are read as unsigned, because with a signed char the value 0x95 would be negative
    // and never match its case. An empty string has no byte to fail on and so counts as
    // punctuation.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        switch (*p) {
            case 33: case 34: case 44: case 45: case 46: case 58: case 59: case 61: case 96:
            case 0x95:
                break;
            default:
                return false;
        }
    }
    return true;
}

// Sorts the indices so that their keys descend; callers that want ascending order pass negated
// keys. The keys are looked up by the index value, not by position, so a part of the index array
// can be sorted against the full key array. With keys 5, 9, 7 the indices 0, 1, 2 become 1, 2, 0.
// Equal keys keep no particular order.
void ZNDVR_InfoMine_MTB::heapSortIndices(int32_t* indices, const int32_t* keys, int32_t n) {
    if (n < 2) return;
    // Smallest key at the root; sifts `held` down from position i over [0, size).
    auto siftDown = [indices, keys](int32_t i, int32_t held, int32_t size) {
        for (;;) {
            int32_t child = 2 * i + 1;
            if (child >= size) break;
            if (child + 1 < size && keys[indices[child + 1]] < keys[indices[child]]) ++child;
            if (keys[held] <= keys[indices[child]]) break;
            indices[i] = indices[child];
            i = child;
        }
        indices[i] = held;
    };
    // Builds the heap from the last parent back to the root. Leaves need no sifting, hence the
    // start at n / 2 - 1.
    for (int32_t i = n / 2 - 1; i >= 0; --i) siftDown(i, indices[i], n);
    // Each round moves the smallest remaining key to the end of the shrinking range, which is what
    // makes the finished order descending. The loop needs n of at least 2, as the early return
    // guarantees.
    for (int32_t size = n;;) {
        const int32_t held = indices[size - 1];
        indices[size - 1] = indices[0];
        --size;
        if (size == 1) {
            indices[0] = held;
            return;
        }
        siftDown(0, held, size);
    }
}

double ZNDVR_InfoMine_MTB::lineScore(const LineAccumulator& line, const TabWord& word,
                                     const char* wordText) {
    const int32_t T = line.top, B = line.bottom;
    const int32_t l = word.left, r = word.right, t = word.top, b = word.bottom;
    // A gap of up to one unit between the boxes is still tolerated here. For ordinary words the
    // overlap term below decides further; for punctuation this is the whole test.
    if (t > B + 1 || b + 1 < T) return 0.0;
    // Punctuation is too small or sits too high or low for the height tests below, so touching the
    // line is enough. The 1.0 beats any upright word with text, whose overlap is at most h - 1
    // over h. When several lines touch, the first one opened wins.
    if (isPunctuationOnly(wordText)) return 1.0;
    const int32_t L = B - T + 1;
    const int32_t half = L / 2;
    const int32_t h = b - t + 1;
    // A word no taller than half the line is refused, for example height 10 against a line of 20.
    // Such a word then opens a line of its own unless another line fits.
    if (h <= half) return 0.0;
    const int32_t d = std::abs((t + b) / 2 - (T + B) / 2);
    // The vertical centres may differ by at most half the smaller height, which keeps a word lying
    // between two lines from joining one that it barely overlaps.
    if (d > std::min(half, h / 2)) return 0.0;
    double score = static_cast<double>(std::min(L, h)) / static_cast<double>(std::max(L, h)) *
                   static_cast<double>(std::min(b, B) - std::max(t, T)) / static_cast<double>(h);
    const int32_t centre = (l + r) / 2;
    // A word whose centre lies beyond the words already in the line scores less but is not
    // excluded. The 0.85 above would become 0.68, so a line that already spans the word is
    // preferred when both fit similarly.
    if (centre < line.minLeft || centre > line.maxRight) score *= 0.8;
    return score;
}

void ZNDVR_InfoMine_MTB::addWordToLine(LineAccumulator& line, int32_t index, const TabWord& word) {
    const int32_t l = word.left, r = word.right, t = word.top, b = word.bottom;
    // A count of 0 marks a fresh accumulator. They are reused from page to page, so this branch
    // must set each field that the later calculations read.
    if (line.count == 0) {
        line.slots[0] = index;
        line.count = 1;
        line.top = t;
        line.bottom = b;
        line.totalWidth = r - l;
        line.minLeft = l;
        line.maxRight = r;
        line.minTop = t;
        line.maxBottom = b;
        return;
    }
    if (line.count >= kMaxLineWords) return;  // callers never offer a full line
    line.slots[line.count++] = index;
    // Area-weighted top and bottom, in 64 bits. Upright boxes weigh
    // positively, so the estimates stay between their edges (widened by at
    // most one per word below). An inverted box (right < left or bottom <
    // top) weighs negatively and can make the sum of the weights tiny and the
    // quotient huge: the estimates are held to the range upright boxes can
    // reach, which keeps every product here far inside 64 bits.
    constexpr int64_t kMaxEstimate = int64_t{0xFFFF} + kMaxLineWords;
    const int64_t A = int64_t{line.totalWidth} * (int64_t{line.bottom} - line.top);
    const int64_t W = int64_t{r - l} * (b - t);
    int64_t D = A + W;
    // Boxes without area, or weights that cancel out, would otherwise divide by zero.
    if (D == 0) D = 1;
    line.top = static_cast<int32_t>(
        std::clamp<int64_t>((W * t + int64_t{line.top} * A) / D, 0, kMaxEstimate));
    line.bottom = static_cast<int32_t>(
        std::clamp<int64_t>((int64_t{line.bottom} * A + W * b) / D, 0, kMaxEstimate));
    // Keeps the estimate at least one unit high, so that the line has weight when the next word is
    // averaged in. Top stops at 0.
    if (line.bottom - line.top < 1) {
        ++line.bottom;
        if (line.top > 0) --line.top;
    }
    line.totalWidth += r - l;
    line.minLeft = std::min(line.minLeft, l);
    line.maxRight = std::max(line.maxRight, r);
    line.minTop = std::min(line.minTop, t);
    line.maxBottom = std::max(line.maxBottom, b);
}

// Fills the line's box and centre from its words. It reads m_words2, so the words must have been
// copied there and line.words and line.firstWord set before the call. The messages for odd words
// are diagnostics and do not stop the calculation.
void ZNDVR_InfoMine_MTB::lineStatistics(TabLine& line) const {
    const TabWord* words = m_words2.data() + line.firstWord;
    const TabWord& first = words[0];
    int32_t left = first.left, right = first.right, top = first.top, bottom = first.bottom;
    int64_t sum = 0, widths = 0;
    for (int32_t k = 0; k < line.words; ++k) {
        const TabWord& w = words[k];
        if (w.line != first.line)
            std::fprintf(stderr, "***** bad lineID:     %d %d %d !!!\n", m_docCount, m_currentPage,
                         line.number);
        if (w.left > w.right)
            std::fprintf(stderr, "***** bad left>right: %d %d %d !!!\n", m_docCount,
                         m_currentPage, line.number);
        if (w.top > w.bottom)
            std::fprintf(stderr, "***** bad top>bottom: %d %d %d !!!\n", m_docCount,
                         m_currentPage, line.number);
        left = std::min<int32_t>(left, w.left);
        right = std::max<int32_t>(right, w.right);
        top = std::min<int32_t>(top, w.top);
        bottom = std::max<int32_t>(bottom, w.bottom);
        const int64_t width = int64_t{w.right} - w.left;
        // Adds twice the word's centre times its width, so wide words pull the line's centre more.
        // Words 0..100 and 200..240 give (100 * 100 + 440 * 40) / (2 * 140) = 98.
        sum += (int64_t{w.left} + w.right) * width;
        widths += width;
    }
    line.left = static_cast<uint16_t>(left);
    line.right = static_cast<uint16_t>(right);
    line.top = static_cast<uint16_t>(top);
    line.bottom = static_cast<uint16_t>(bottom);
    line.center = widths == 0 ? uint16_t{0} : static_cast<uint16_t>(sum / (2 * widths));
}

// Recomputes a page's box, centre and line range from its stored words. Unlike lineStatistics it
// reads m_words, so it belongs after buildLines has swapped the sorted words in.
void ZNDVR_InfoMine_MTB::pageStatistics(TabPage& page) const {
    page.center = 0;
    page.left = 50000;
    page.top = 50000;
    page.right = 0;
    page.bottom = 0;
    // An empty page keeps left and top at 50000 and right and bottom at 0, so it cannot lower a
    // smaller left or top in the header nor raise its right and bottom. firstWord and firstLine
    // stay as they were.
    if (page.words == 0) {
        page.lines = 0;
        return;
    }
    const TabWord* words = m_words.data() + page.firstWord;
    const TabWord& first = words[0];
    page.firstLine = first.line;
    page.lines = static_cast<uint16_t>(words[page.words - 1].line - first.line + 1);
    int64_t sum = 0, widths = 0;
    for (int32_t k = 0; k < page.words; ++k) {
        const TabWord& w = words[k];
        if (w.page != first.page)
            std::fprintf(stderr, "*** %d ** bad pageID: %d (%d)!!!\n", k, first.page, w.page);
        page.left = std::min(page.left, w.left);
        page.top = std::min(page.top, w.top);
        page.right = std::max(page.right, w.right);
        page.bottom = std::max(page.bottom, w.bottom);
        const int64_t width = int64_t{w.right} - w.left;
        sum += (int64_t{w.left} + w.right) * width;
        widths += width;
    }
    page.center = widths == 0 ? uint16_t{0} : static_cast<uint16_t>(sum / (2 * widths));
}

// Orders the page's open lines top to bottom and each line's words left to
// right, and writes them from line `firstLine` and word slot `firstSlot` on.
bool ZNDVR_InfoMine_MTB::finishPageLines(int32_t count, int32_t firstLine, int32_t firstSlot) {
    for (int32_t j = 0; j < count; ++j) {
        const LineAccumulator& acc = m_accumulators[static_cast<size_t>(j)];
        m_lineOrder[j] = j;
        // Twice the vertical centre, negated because heapSortIndices puts the largest key first.
        // Centres 50 and 200 give keys -100 and -400, so the upper line comes first.
        m_lineKeys[j] = -(acc.top + acc.bottom);
    }
    heapSortIndices(m_lineOrder, m_lineKeys, count);

    int32_t slot = firstSlot;
    for (int32_t pos = 0; pos < count; ++pos) {
        LineAccumulator& acc = m_accumulators[static_cast<size_t>(m_lineOrder[pos])];
        // The line's index within the document, which the words store. line.number adds the lines
        // of earlier documents and so counts through the whole table.
        const int32_t a = firstLine + pos;
        TabLine& line = m_lines[static_cast<size_t>(a)];
        line = TabLine{};
        line.words = static_cast<uint16_t>(acc.count);
        line.number = a + m_linesBefore;
        line.firstWord = slot;
        for (int32_t k = 0; k < acc.count; ++k) {
            const int32_t wi = acc.slots[k];
            // Set in the source word before it is copied, so the copy in m_words2 carries its line
            // index, which lineStatistics compares.
            m_words[static_cast<size_t>(wi)].line = static_cast<uint16_t>(a);
            m_leftKeys[static_cast<size_t>(wi)] = -m_words[static_cast<size_t>(wi)].left;
        }
        heapSortIndices(acc.slots, m_leftKeys.data(), acc.count);
        for (int32_t k = 0; k < acc.count; ++k) {
            const int32_t wi = acc.slots[k];
            m_words2[static_cast<size_t>(slot + k)] = m_words[static_cast<size_t>(wi)];
            // Remembers which of the caller's words landed in each slot. buildLines needs this to
            // find the word's string and to give the caller word ids in its own numbering.
            m_outOrder[static_cast<size_t>(slot + k)] = wi;
        }
        lineStatistics(line);
        slot += acc.count;
    }
    return true;
}

// Moves field strings that lie in the range of the word strings to the end of the text, since
// buildLines is about to rewrite that range. Field offsets and entry.textLength are adjusted;
// strings at or behind wordStringsEnd stay put. It must run before the first word string is
// written back.
bool ZNDVR_InfoMine_MTB::relocateFieldStrings(TabDocs& entry, const char* callerText,
                                              int64_t textLength, int64_t wordStringsEnd) {
    static const char* const kWhere = "ZNDVR_InfoMine_MTB::relocateFieldStrings";
    const int32_t fieldCount = entry.fields;
    auto moves = [&](int32_t offset) { return offset >= 0 && offset < wordStringsEnd; };
    auto stringLength = [&](int32_t offset) {
        // A string without a NUL runs to the end of the text, so the search never reads past it.
        const void* nul = std::memchr(callerText + offset, 0, static_cast<size_t>(textLength - offset));
        return nul != nullptr ? static_cast<const char*>(nul) - (callerText + offset)
                              : textLength - offset;
    };
    // Room first: strings shared by several offsets are counted each time,
    // which only overestimates.
    int64_t grown = textLength + 1;
    for (int32_t k = 0; k < fieldCount; ++k) {
        const TabField& f = m_fields[static_cast<size_t>(k)];
        if (moves(f.nameOffset)) grown += stringLength(f.nameOffset) + 1;
        if (moves(f.valueOffset)) grown += stringLength(f.valueOffset) + 1;
    }
    // No field string lies in the rewritten range, so text and length stay as they are.
    if (grown == textLength + 1) return true;
    if (grown >= kMaxOffset || !ensureText(grown + 1)) {
        ZNDVR_LOG(kWhere, "No room to move the field texts of a document of %lld text bytes.\n",
                  static_cast<long long>(textLength));
        return false;
    }
    // m_text[textLength] stays the terminator of the text as given. An
    // offset moved before (a name and a value sharing one string) takes the
    // same copy.
    struct Moved {
        int32_t from;
        int32_t to;
    };
    // Two offsets for each of at most 255 fields, the most a count held in one byte allows, so the
    // list cannot fill up early.
    std::array<Moved, 2 * 255> moved{};
    size_t movedCount = 0;
    int64_t end = textLength + 1;
    auto relocate = [&](int32_t& offset) {
        if (!moves(offset)) return;
        for (size_t j = 0; j < movedCount; ++j) {
            if (moved[j].from == offset) {
                offset = moved[j].to;
                return;
            }
        }
        const int64_t length = stringLength(offset);
        // Copied from the caller's text, which stays unchanged when m_text grows. With 6 text
        // bytes and a value "CD" at offset 3, the copy goes to offset 7, its NUL to 9, and the
        // text length becomes 10.
        std::memcpy(m_text.data() + end, callerText + offset, static_cast<size_t>(length));
        m_text[static_cast<size_t>(end + length)] = 0;
        if (movedCount < moved.size()) moved[movedCount++] = {offset, static_cast<int32_t>(end)};
        offset = static_cast<int32_t>(end);
        end += length + 1;
    };
    for (int32_t k = 0; k < fieldCount; ++k) {
        TabField& f = m_fields[static_cast<size_t>(k)];
        relocate(f.nameOffset);
        relocate(f.valueOffset);
    }
    entry.textLength = static_cast<int32_t>(end);
    m_text[static_cast<size_t>(end)] = 0;
    return true;
}

// Turns m_words from the caller's order into line order and returns the number of lines, or -1 on
// failure. Words are grouped in accumulators page by page and written to m_words2; their strings
// are then rewritten to match, and the arrays are swapped at the end. After an overflow
// entry.words can be smaller than the number of words passed in.
int32_t ZNDVR_InfoMine_MTB::buildLines(TabDocs& entry, DocumentAdapter* doc, bool& overflow) {
    static const char* const kWhere = "ZNDVR_InfoMine_MTB::buildLines";
    if (doc == nullptr || doc->GetDocumentText().empty() || entry.words <= 0 || entry.pages <= 0)
        return -1;
    const std::string& callerString = doc->GetDocumentText();
    const char* const callerText = callerString.c_str();
    const int64_t textLength = static_cast<int64_t>(callerString.size());
    const int32_t n = entry.words;
    const int32_t pageCount = entry.pages;

    // Allocated on first use and kept for later documents, since one fixed set of open lines
    // serves each page in turn.
    if (m_accumulators == nullptr) {
        m_accumulators.reset(new (std::nothrow) LineAccumulator[kMaxOpenLines]);
        if (m_accumulators == nullptr) return -1;
    }
    // Each array on its own: after a failed allocation they differ in size.
    for (std::vector<int32_t>* scratch :
         {&m_order, &m_widths, &m_leftKeys, &m_stringLengths, &m_outOrder}) {
        if (scratch->size() < static_cast<size_t>(n) &&
            !zndvr_io::tryResize(*scratch, static_cast<size_t>(n)))
            return -1;
    }

    // Every word must be on one of the pages, in ascending page order.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t page = m_words[static_cast<size_t>(i)].page;
        if (page >= pageCount || (i > 0 && page < m_words[static_cast<size_t>(i - 1)].page))
            return -1;
    }

    // Each word's string runs up to the next word's (caller's order); an
    // offset outside the text stands for an empty string and takes no part.
    int32_t lastValid = -1;
    int64_t wordStringsEnd = 0;  // in the caller's text
    for (int32_t i = 0; i < n; ++i) {
        const int32_t off = m_words[static_cast<size_t>(i)].textOffset;
        // -1 means the word has no text, which differs from length 0: that arises when the next
        // word with text starts at the same offset.
        m_stringLengths[static_cast<size_t>(i)] = -1;
        if (off < 0 || off >= textLength) continue;
        if (lastValid >= 0) {
            const int32_t prev = m_words[static_cast<size_t>(lastValid)].textOffset;
            if (off < prev) {
                ZNDVR_LOG(kWhere, "Word %d starts at text offset %d, before word %d at %d.\n", i,
                          off, lastValid, prev);
                return -1;
            }
            // The length covers everything up to the next word's offset, separators or NUL
            // included. Offsets 0, 3 and 8 give the first two words lengths 3 and 5. This is why
            // offsets must not go backwards.
            m_stringLengths[static_cast<size_t>(lastValid)] = off - prev;
        }
        lastValid = i;
    }
    if (lastValid >= 0) {
        // With fields the word strings end behind the last word's string
        // (the field strings follow); otherwise at the end of the text.
        const int32_t off = m_words[static_cast<size_t>(lastValid)].textOffset;
        int64_t end = textLength;
        if (entry.fields > 0) {
            const void* nul = std::memchr(callerText + off, 0, static_cast<size_t>(textLength - off));
            end = nul == nullptr ? textLength
                                 : static_cast<const char*>(nul) - callerText + int64_t{1};
        }
        // If no word has a valid offset, this block is skipped and wordStringsEnd stays 0, so no
        // field string counts as being in the way.
        m_stringLengths[static_cast<size_t>(lastValid)] = static_cast<int32_t>(end - off);
        wordStringsEnd = end;
    }

    // Runs of one page, each ordered widest word first.
    for (int32_t i = 0; i < n; ++i) {
        const TabWord& w = m_words[static_cast<size_t>(i)];
        m_order[static_cast<size_t>(i)] = i;
        m_widths[static_cast<size_t>(i)] = int32_t{w.right} - w.left;
    }
    for (int32_t start = 0; start < n;) {
        int32_t end = start + 1;
        while (end < n && m_words[static_cast<size_t>(end)].page ==
                              m_words[static_cast<size_t>(start)].page)
            ++end;
        // Taking wide words first gives each line a steady height estimate early, before short
        // words and punctuation are compared with it. Each run is sorted on its own, so the pages
        // keep their order.
        heapSortIndices(m_order.data() + start, m_widths.data(), end - start);
        start = end;
    }

    int32_t currentPage = -1;
    int32_t openLines = 0;
    int32_t placedOnPage = 0;
    int32_t wordsBefore = 0;  // placed on earlier pages
    int32_t linesBefore = 0;
    bool failed = false;

    // Stores the lines collected for the current page and resets the counters for the next one. It
    // runs at each page change and once after the loop; before the first page it does nothing.
    // wordsBefore and linesBefore are the page's start positions and must be advanced only after
    // finishPageLines has used them.
    auto finishPage = [&]() -> bool {
        if (currentPage < 0 || openLines == 0) return true;
        // Line indices are stored in 16 bits, page word counts too.
        if (placedOnPage > 65535 || int64_t{linesBefore} + openLines > 65536) {
            ZNDVR_LOG(kWhere, "Page %d has %d words in %d lines; the table keeps at most 65535 words a page and 65536 lines a document.\n",
                      currentPage, placedOnPage, linesBefore + openLines);
            return false;
        }
        TabPage& p = m_pages[static_cast<size_t>(currentPage)];
        p.words = static_cast<uint16_t>(placedOnPage);
        p.firstWord = wordsBefore;
        p.lines = static_cast<uint16_t>(openLines);
        p.firstLine = linesBefore;
        // The line array grows page by page, because the number of lines is not known before the
        // words are grouped.
        if (!ensureLines(int64_t{linesBefore} + openLines)) return false;
        finishPageLines(openLines, linesBefore, wordsBefore);
        wordsBefore += placedOnPage;
        linesBefore += openLines;
        openLines = 0;
        placedOnPage = 0;
        return true;
    };

    const int32_t firstPage = m_words[static_cast<size_t>(m_order[0])].page;
    for (int32_t p = 0; p < firstPage; ++p) {
        TabPage& page = m_pages[static_cast<size_t>(p)];
        page.lines = 0;
        page.words = 0;
        page.firstWord = 0;
        page.firstLine = 0;
    }

    for (int32_t k = 0; k < n && !failed; ++k) {
        const int32_t wi = m_order[static_cast<size_t>(k)];
        const TabWord& word = m_words[static_cast<size_t>(wi)];
        if (word.page != currentPage) {
            if (!finishPage()) {
                failed = true;
                break;
            }
            // Pages without words between two pages with words get an empty range at the current
            // position. The std::max covers the first word, when currentPage is still -1 and the
            // pages before it were set above.
            for (int32_t p = std::max(currentPage + 1, firstPage); p < word.page; ++p) {
                TabPage& page = m_pages[static_cast<size_t>(p)];
                page.words = 0;
                page.lines = 0;
                page.firstWord = wordsBefore;
                page.firstLine = linesBefore;
            }
            currentPage = word.page;
            openLines = 0;
        }
        // Tested before scoring, so with all lines open the next word stops the building even if
        // it would fit one of them. The remaining words of this page and of later pages are left
        // out; what was placed is still finished below.
        if (openLines >= kMaxOpenLines) {
            overflow = true;
            break;
        }
        const char* wordText = zndvr_text::at(callerText, textLength, word.textOffset);
        int32_t best = -1;
        double bestScore = 0.0;
        for (int32_t j = 0; j < openLines; ++j) {
            const LineAccumulator& acc = m_accumulators[static_cast<size_t>(j)];
            if (acc.count >= kMaxLineWords) continue;  // a full line takes no more words
            const double score = lineScore(acc, word, wordText);
            // The comparison is strict, so scores of 0 and below never join a line, and of two
            // equal scores the line opened first wins.
            if (score > bestScore) {
                bestScore = score;
                best = j;
            }
        }
        if (best < 0) {
            best = openLines++;
            LineAccumulator& acc = m_accumulators[static_cast<size_t>(best)];
            acc.count = 0;
            acc.page = currentPage;
            acc.reserved = 0;
        }
        addWordToLine(m_accumulators[static_cast<size_t>(best)], wi, word);
        ++placedOnPage;
    }
    // Closes the last page, which no page change follows. After an overflow this also keeps the
    // words already placed on the unfinished page.
    if (failed || !finishPage()) return -1;
    const int32_t placed = wordsBefore;
    const int32_t lineCount = linesBefore;

    // The word strings are rewritten from offset 0, so field strings among
    // or before them move behind the text first.
    if (!relocateFieldStrings(entry, callerText, textLength, wordStringsEnd)) return -1;

    // The word strings in stored order; the field strings behind them keep
    // their places. A word without text points at the text's terminator.
    int32_t pos = 0;
    for (int32_t k = 0; k < placed; ++k) {
        const int32_t wi = m_outOrder[static_cast<size_t>(k)];
        TabWord& w = m_words2[static_cast<size_t>(k)];
        const int32_t len = m_stringLengths[static_cast<size_t>(wi)];
        if (len < 0) {
            w.textOffset = static_cast<int32_t>(textLength);
            continue;
        }
        // Reads from the caller's text, because m_text is being overwritten in a different order.
        // The lengths add up to no more than wordStringsEnd, so the copies stop before the field
        // strings behind it.
        std::memcpy(m_text.data() + pos, callerText + m_words[static_cast<size_t>(wi)].textOffset,
                    static_cast<size_t>(len));
        w.textOffset = pos;
        pos += len;
    }

    // The caller's line list: the stored lines with the caller's word ids.
    try {
        // The list is built completely and then swapped in, so if memory runs out the caller's
        // document keeps its previous lines. The word ids are the caller's indices: a line whose
        // slots came from words 4 and 2 lists 4, 2.
        std::vector<LineInfo> lines(static_cast<size_t>(lineCount));
        for (int32_t a = 0; a < lineCount; ++a) {
            const TabLine& line = m_lines[static_cast<size_t>(a)];
            LineInfo& info = lines[static_cast<size_t>(a)];
            info.SetPageNumber(m_words2[static_cast<size_t>(line.firstWord)].page);
            info.GetWordIds().assign(m_outOrder.begin() + line.firstWord,
                                     m_outOrder.begin() + line.firstWord + line.words);
        }
        doc->GetDocumentLines().swap(lines);
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG(kWhere, "No memory for the line list of %d lines.\n", lineCount);
        return -1;
    }

    // From here m_words holds the stored order, which pageStatistics and the write in
    // appendDocument expect. Everything above that looks up words by the caller's index has to
    // come before this swap.
    m_words.swap(m_words2);
    entry.lines = lineCount;
    entry.words = placed;
    return lineCount;
}
