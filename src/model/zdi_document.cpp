/*
 * Holds the contents of a document: its texts and its lists of pages, fields, words, lines and
 * characters, plus the box and line types. The DocumentAdapter setters each replace one member
 * with a copy and do not compare it with the others, so keeping for example words and lines in
 * step is up to the caller. A negative box side counts as unset when boxes are merged.
 */
#include "zandavor/document.h"

#include <utility>

// ---- BoundingBox ------------------------------------------------------------

void BoundingBox::set(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
}

// Grows this box to enclose the other, side by side, with unset sides of either box ignored.
// Merging (5,30,60,-1) into (10,20,50,40) gives (5,20,60,40): left and right widen, top is already
// smaller, and the unset bottom changes nothing.
void BoundingBox::merge(const BoundingBox& other) {
    if (other.m_left >= 0 && (m_left < 0 || other.m_left < m_left)) m_left = other.m_left;
    if (other.m_top >= 0 && (m_top < 0 || other.m_top < m_top)) m_top = other.m_top;
    if (other.m_right >= 0 && (m_right < 0 || other.m_right > m_right)) m_right = other.m_right;
    if (other.m_bottom >= 0 && (m_bottom < 0 || other.m_bottom > m_bottom))
        m_bottom = other.m_bottom;
}

// ---- LineInfo ---------------------------------------------------------------

LineInfo::LineInfo() = default;

LineInfo::LineInfo(const LineInfo& other) = default;

LineInfo::LineInfo(LineInfo&& other) noexcept
    : m_wordOffset(other.m_wordOffset),
      m_pageNumber(other.m_pageNumber),
      m_wordIds(std::move(other.m_wordIds)) {
    // Only the word list is emptied; the source keeps its offset and page number.
    other.m_wordIds.clear();
}

LineInfo& LineInfo::operator=(const LineInfo& other) = default;

LineInfo& LineInfo::operator=(LineInfo&& other) noexcept {
    m_wordOffset = other.m_wordOffset;
    m_pageNumber = other.m_pageNumber;
    // Assigning the plain numbers to themselves is harmless, but on a self-move the clear below
    // would wipe this line's own words.
    if (this != &other) {
        m_wordIds = std::move(other.m_wordIds);
        // A moved-from vector is only "valid"; the source is promised empty.
        other.m_wordIds.clear();
    }
    return *this;
}

LineInfo::~LineInfo() = default;

void LineInfo::SetWordIds(const std::vector<int32_t>& wordIds) {
    // The word offset and page number stay as they are, so a caller changing the line's position
    // must update them separately.
    m_wordIds = wordIds;
}

// ---- DocumentAdapter --------------------------------------------------------

DocumentAdapter::DocumentAdapter() = default;

DocumentAdapter::DocumentAdapter(const DocumentAdapter& other) = default;

DocumentAdapter& DocumentAdapter::operator=(const DocumentAdapter& other) = default;

// Out of line so that the vtable and typeinfo live in the library and
// classes derived elsewhere share them.
DocumentAdapter::~DocumentAdapter() = default;

void DocumentAdapter::SetDocumentFileName(const std::string& fileName) {
    m_fileName = fileName;
}

void DocumentAdapter::SetDocumentClassName(const std::string& className) {
    m_className = className;
}

void DocumentAdapter::SetDocumentText(const std::string& text) {
    m_text = text;
}

void DocumentAdapter::SetDocumentPages(const std::vector<PageInfo>& pages) {
    m_pages = pages;
}

void DocumentAdapter::SetDocumentFields(const std::vector<FieldInfo>& fields) {
    m_fields = fields;
}

void DocumentAdapter::SetDocumentWords(const std::vector<WordInfo>& words) {
    m_words = words;
}

void DocumentAdapter::SetDocumentLines(const std::vector<LineInfo>& lines) {
    m_lines = lines;
}

void DocumentAdapter::SetDocumentChars(const std::vector<CharInfo>& chars) {
    m_chars = chars;
}
