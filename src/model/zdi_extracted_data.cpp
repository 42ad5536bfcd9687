/*
 * Keeps extraction results as cells that own their bytes, collected in ExtractedData under
 * parallel lists of keys, cells and, where given, columns. Inserting appends to these lists and
 * usually widens the result's bounding box, while the index getters check their range and answer a
 * miss with an empty cell or -1. Pages form a list of their own, filled by setPage independently
 * of the cells. A static counter follows the number of live ExtractedData objects through
 * constructors and destructor.
 */
#include "zandavor/extracted_data.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "model/zndvr_log.h"

namespace {

// A fresh array holding `size` bytes of `source` (zeros when it is null);
// null for a size of 0 or less.
std::unique_ptr<unsigned char[]> duplicateBytes(const unsigned char* source, int32_t size) {
    if (size <= 0) return nullptr;
    // The trailing parentheses zero the array, which is what a null source relies on.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(size)]());
    if (source != nullptr) std::memcpy(bytes.get(), source, static_cast<size_t>(size));
    return bytes;
}

// What the non-const getData hands out for an index out of range.
constinit DataCell g_scratchCell;

}  // namespace

// ---- DataCell ---------------------------------------------------------------

DataCell::DataCell(const DataCell& other)
    : m_contentSize(other.m_content ? other.m_contentSize : 0),
      m_contentConfidenceSize(other.m_contentConfidence ? other.m_contentConfidenceSize : 0),
      m_wordIndex(other.m_wordIndex),
      m_confidence(other.m_confidence),
      m_content(duplicateBytes(other.m_content.get(), m_contentSize)),
      m_contentConfidence(
          duplicateBytes(other.m_contentConfidence.get(), m_contentConfidenceSize)),
      m_boundingBox(other.m_boundingBox) {}

// The sizes are taken with exchange so that the source, whose arrays are now null, also reports
// sizes of 0. Its word index, confidence and box stay behind unchanged.
DataCell::DataCell(DataCell&& other) noexcept
    : m_contentSize(std::exchange(other.m_contentSize, 0)),
      m_contentConfidenceSize(std::exchange(other.m_contentConfidenceSize, 0)),
      m_wordIndex(other.m_wordIndex),
      m_confidence(other.m_confidence),
      m_content(std::move(other.m_content)),
      m_contentConfidence(std::move(other.m_contentConfidence)),
      m_boundingBox(other.m_boundingBox) {}

// An exact copy: a source without content empties this cell too, so a cell
// reused for a new result never keeps an earlier result's text.
DataCell& DataCell::operator=(const DataCell& other) {
    if (this == &other) return *this;
    // All allocation happens in this temporary, so if it throws, the cell still has its old
    // content; the move that follows cannot fail.
    DataCell copy(other);
    return *this = std::move(copy);
}

DataCell& DataCell::operator=(DataCell&& other) noexcept {
    if (this == &other) return *this;
    m_contentSize = std::exchange(other.m_contentSize, 0);
    m_contentConfidenceSize = std::exchange(other.m_contentConfidenceSize, 0);
    m_wordIndex = other.m_wordIndex;
    m_confidence = other.m_confidence;
    m_content = std::move(other.m_content);
    m_contentConfidence = std::move(other.m_contentConfidence);
    m_boundingBox = other.m_boundingBox;
    return *this;
}

DataCell::~DataCell() = default;

// Replaces the bytes, their confidences and the word index, but not the cell's overall confidence
// or box. A length of 0 or less changes nothing, not even the word index. Null content yields
// `length` zero bytes, and null confidence drops any earlier confidence array: content "ab" with
// length 2 and no confidence ends with sizes 2 and 0.
void DataCell::copyContent(const unsigned char* content, const unsigned char* confidence,
                           int32_t length, uint64_t wordIndex) {
    if (length <= 0) return;
    // Both new arrays are filled before the old ones go, because the
    // arguments may point into them.
    std::unique_ptr<unsigned char[]> newContent = duplicateBytes(content, length);
    std::unique_ptr<unsigned char[]> newConfidence =
        confidence != nullptr ? duplicateBytes(confidence, length) : nullptr;
    // Nothing from here on can throw, so a failed allocation above leaves the cell as it was.
    m_content = std::move(newContent);
    m_contentSize = length;
    m_contentConfidence = std::move(newConfidence);
    m_contentConfidenceSize = m_contentConfidence ? length : 0;
    m_wordIndex = wordIndex;
}

// ---- ExtractedData ----------------------------------------------------------

int32_t ExtractedData::s_objectCount = 0;
// Constant initialisation makes this cell usable even from the constructors of other static
// objects, whatever order they run in.
constinit const DataCell ExtractedData::s_invalidCell;

ExtractedData::ExtractedData() { ++s_objectCount; }

ExtractedData::ExtractedData(const ExtractedData& other)
    : m_tableId(other.m_tableId),
      m_fieldId(other.m_fieldId),
      m_lineId(other.m_lineId),
      m_class(other.m_class),
      m_extractType(other.m_extractType),
      m_confidence(other.m_confidence),
      m_identifier(other.m_identifier),
      m_keys(other.m_keys),
      m_pages(other.m_pages),
      m_columnTypes(other.m_columnTypes),
      m_columnNumbers(other.m_columnNumbers),
      m_cells(other.m_cells),
      m_boundingBox(other.m_boundingBox) {
    // Reached only after all members have been copied. If a copy throws, the object is not
    // counted, which matches its destructor never running.
    ++s_objectCount;
}

ExtractedData::ExtractedData(ExtractedData&& other) noexcept
    : m_tableId(other.m_tableId),
      m_fieldId(other.m_fieldId),
      m_lineId(other.m_lineId),
      m_class(other.m_class),
      m_extractType(other.m_extractType),
      m_confidence(other.m_confidence),
      m_identifier(std::move(other.m_identifier)),
      m_keys(std::move(other.m_keys)),
      m_pages(std::move(other.m_pages)),
      m_columnTypes(std::move(other.m_columnTypes)),
      m_columnNumbers(std::move(other.m_columnNumbers)),
      m_cells(std::move(other.m_cells)),
      m_boundingBox(other.m_boundingBox) {
    // The source stays alive (and is destroyed later), so this is one more.
    ++s_objectCount;
}

ExtractedData& ExtractedData::operator=(const ExtractedData& other) {
    if (this == &other) return *this;
    // Copying first keeps the old result whole if an allocation throws.
    ExtractedData copy(other);
    // The temporary's constructor and destructor cancel out in the count.
    return *this = std::move(copy);
}

// The count stays the same because both objects go on living. The source's lists are moved from,
// so assign to it before relying on its contents again.
ExtractedData& ExtractedData::operator=(ExtractedData&& other) noexcept {
    if (this == &other) return *this;
    m_tableId = other.m_tableId;
    m_fieldId = other.m_fieldId;
    m_lineId = other.m_lineId;
    m_class = other.m_class;
    m_extractType = other.m_extractType;
    m_confidence = other.m_confidence;
    m_identifier = std::move(other.m_identifier);
    m_keys = std::move(other.m_keys);
    m_pages = std::move(other.m_pages);
    m_columnTypes = std::move(other.m_columnTypes);
    m_columnNumbers = std::move(other.m_columnNumbers);
    m_cells = std::move(other.m_cells);
    m_boundingBox = other.m_boundingBox;
    return *this;
}

ExtractedData::~ExtractedData() { --s_objectCount; }

void ExtractedData::setIdentifier(const std::string& identifier) {
    m_identifier = identifier;
}

// For the two extract types tested here the box stays as it was set and cells do not widen it. The
// type is read at each insert, so it has to be set before the first cell goes in.
void ExtractedData::mergeCellBox(const DataCell& cell) {
    if (m_extractType == EXTRACT_TYPE_ENGINE || m_extractType == EXTRACT_TYPE_FIXED_BOX) return;
    m_boundingBox.merge(cell.getBoundingBox());
}

// Leaves the column lists alone, so they line up with the cells only if the column form is used
// for all inserts. After insert(7, a) and insert(8, 2, b), getColumnNumber(0) returns 2, which
// belongs to b.
void ExtractedData::insert(int32_t key, const DataCell& cell) {
    m_keys.push_back(key);
    m_cells.push_back(cell);
    mergeCellBox(cell);
}

void ExtractedData::insert(int32_t key, int32_t column, const DataCell& cell) {
    m_keys.push_back(key);
    // The key doubles as the column type, so getKey and getColumnType agree for cells added this
    // way.
    m_columnTypes.push_back(key);
    m_columnNumbers.push_back(column);
    m_cells.push_back(cell);
    mergeCellBox(cell);
}

int32_t ExtractedData::getCount() const { return static_cast<int32_t>(m_keys.size()); }

namespace {

template <typename V>
bool hasIndex(const V& v, int64_t index) {
    return index >= 0 && static_cast<uint64_t>(index) < v.size();
}

}  // namespace

const DataCell& ExtractedData::getData(int64_t index) const {
    if (hasIndex(m_keys, index) && hasIndex(m_cells, index))
        return m_cells[static_cast<size_t>(index)];
    return s_invalidCell;
}

// A hit refers into the cell list, and a later insert may reallocate that list and invalidate the
// reference.
DataCell& ExtractedData::getData(int64_t index) {
    if (hasIndex(m_keys, index) && hasIndex(m_cells, index))
        return m_cells[static_cast<size_t>(index)];
    // Reset on every miss, so writes made through an earlier miss do not show up here. All objects
    // share this one cell, so a reference from a miss must not be kept across another.
    g_scratchCell = s_invalidCell;
    return g_scratchCell;
}

int32_t ExtractedData::getKey(int64_t index) const {
    return hasIndex(m_keys, index) ? m_keys[static_cast<size_t>(index)] : -1;
}

int32_t ExtractedData::getColumnType(int64_t index) const {
    return hasIndex(m_columnTypes, index) ? m_columnTypes[static_cast<size_t>(index)] : -1;
}

int32_t ExtractedData::getColumnNumber(int64_t index) const {
    return hasIndex(m_columnNumbers, index) ? m_columnNumbers[static_cast<size_t>(index)] : -1;
}

// An index past the end falls back to the first page, so with pages {4}, getPage(2) returns 4.
// Gaps inside the list do not fall back and return their stored -1.
int32_t ExtractedData::getPage(uint64_t index) const {
    if (index < m_pages.size()) return m_pages[static_cast<size_t>(index)];
    if (!m_pages.empty()) return m_pages.front();
    return -1;
}

// Grows the list as needed and fills skipped entries with -1: setPage(9, 3) on {4} gives
// {4,-1,-1,9}.
void ExtractedData::setPage(int32_t page, int64_t index) {
    if (index < 0) {
        ZNDVR_LOG("ExtractedData::setPage", "negative page index %lld ignored\n",
                  static_cast<long long>(index));
        return;
    }
    const size_t at = static_cast<size_t>(index);
    if (at >= m_pages.size()) {
        try {
            // If the list cannot grow this far, resize throws and leaves it unchanged, so the
            // pages set earlier survive.
            m_pages.resize(at + 1, -1);
        } catch (const std::exception&) {
            ZNDVR_LOG("ExtractedData::setPage", "page index %lld cannot be held, ignored\n",
                      static_cast<long long>(index));
            return;
        }
    }
    m_pages[at] = page;
}
