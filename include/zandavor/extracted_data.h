#ifndef ZANDAVOR_EXTRACTED_DATA_H
#define ZANDAVOR_EXTRACTED_DATA_H

// Extraction results: one ExtractedData per field (its candidates) or for
// the class (the class candidates); each candidate is a DataCell.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zandavor/document.h"
#include "zandavor/export.h"

// One result value: content bytes (not NUL-terminated), optional per-byte
// confidences, the index of the word it was taken from, a confidence and a
// box. Copies are deep and exact.
class ZANDAVOR_API DataCell {
public:
    // constexpr so that the shared invalid cell is built before any code runs.
    constexpr DataCell() noexcept = default;
    DataCell(const DataCell& other);
    DataCell(DataCell&& other) noexcept;
    DataCell& operator=(const DataCell& other);
    DataCell& operator=(DataCell&& other) noexcept;
    ~DataCell();

    int32_t getContentSize() const { return m_contentSize; }
    int32_t getContentConfidenceSize() const { return m_contentConfidenceSize; }
    // Index of the (first) word the value was taken from.
    uint64_t getWordIndex() const { return m_wordIndex; }
    void setWordIndex(uint64_t wordIndex) { m_wordIndex = wordIndex; }
    float getConfidence() const { return m_confidence; }
    void setConfidence(float confidence) { m_confidence = confidence; }
    // Null when there is no content.
    const unsigned char* getContent() const { return m_content.get(); }
    // Null unless the producer gave confidences.
    const unsigned char* getContentConfidence() const { return m_contentConfidence.get(); }
    const BoundingBox& getBoundingBox() const { return m_boundingBox; }
    void setBoundingBox(const BoundingBox& box) { m_boundingBox = box; }

    // Replaces the content by `length` bytes of `content` (zeros when it is
    // null) and the confidences by `length` bytes of `confidence` (none when
    // it is null), and sets the word index. A length of 0 or less changes
    // nothing. The arguments may point into this cell's own arrays.
    void copyContent(const unsigned char* content, const unsigned char* confidence,
                     int32_t length, uint64_t wordIndex);

private:
    int32_t m_contentSize = 0;
    int32_t m_contentConfidenceSize = 0;
    uint64_t m_wordIndex = 0;
    float m_confidence = 0.0f;
    std::unique_ptr<unsigned char[]> m_content;
    std::unique_ptr<unsigned char[]> m_contentConfidence;
    BoundingBox m_boundingBox;
};

// One result record. Cell i belongs to key i. Index arguments out of range
// (negative included) give neutral values, never an error.
class ZANDAVOR_API ExtractedData {
public:
    enum ExtractType : int32_t {
        // A new record; inserted cells grow its box.
        EXTRACT_TYPE_DEFAULT = 0,
        // Every record the engine returns; its box is no longer grown.
        EXTRACT_TYPE_ENGINE = 32,
        // Keeps its box through insert like the engine's records.
        EXTRACT_TYPE_FIXED_BOX = 64
    };

    ExtractedData();
    ExtractedData(const ExtractedData& other);
    ExtractedData(ExtractedData&& other) noexcept;
    ExtractedData& operator=(const ExtractedData& other);
    ExtractedData& operator=(ExtractedData&& other) noexcept;
    ~ExtractedData();

    int16_t getTableId() const { return m_tableId; }
    void setTableId(int16_t id) { m_tableId = id; }
    int16_t getFieldId() const { return m_fieldId; }
    void setFieldId(int16_t id) { m_fieldId = id; }
    int32_t getLineId() const { return m_lineId; }
    void setLineId(int32_t id) { m_lineId = id; }
    int32_t getClass() const { return m_class; }
    void setClass(int32_t cls) { m_class = cls; }
    ExtractType getExtractType() const { return m_extractType; }
    void setExtractType(ExtractType type) { m_extractType = type; }
    float getConfidence() const { return m_confidence; }
    void setConfidence(float confidence) { m_confidence = confidence; }
    const std::string& getIdentifier() const { return m_identifier; }
    void setIdentifier(const std::string& identifier);
    const BoundingBox& getBoundingBox() const { return m_boundingBox; }
    void setBoundingBox(const BoundingBox& box) { m_boundingBox = box; }

    // Appends key and a copy of the cell; the cell's box is merged into the
    // record's unless the extract type is 32 or 64.
    void insert(int32_t key, const DataCell& cell);
    // The same, and the key also becomes the column type of a new column.
    void insert(int32_t key, int32_t column, const DataCell& cell);

    // Number of keys (and cells).
    int32_t getCount() const;
    // Cell `index`, or s_invalidCell out of range.
    const DataCell& getData(int64_t index) const;
    // Cell `index`; out of range a scratch cell that reads like
    // s_invalidCell (it is reset at every such call, so writes to it reach
    // neither a record nor the shared invalid cell).
    DataCell& getData(int64_t index);
    // Element `index`, or -1 out of range.
    int32_t getKey(int64_t index) const;
    int32_t getColumnType(int64_t index) const;
    int32_t getColumnNumber(int64_t index) const;
    // Page `index`; out of range the first page, or -1 without pages.
    int32_t getPage(uint64_t index) const;
    // Grows the pages with -1 up to `index` when needed. A negative index is
    // logged and ignored.
    void setPage(int32_t page, int64_t index);

    // Live records: counted by every constructor, uncounted by the destructor.
    static int32_t s_objectCount;
    // The cell getData returns for an index out of range: no content, sizes
    // 0, word index 0, confidence 0, box unset.
    static const DataCell s_invalidCell;

private:
    void mergeCellBox(const DataCell& cell);

    int16_t m_tableId = -1;
    int16_t m_fieldId = -1;
    int32_t m_lineId = -1;
    int32_t m_class = -1;
    ExtractType m_extractType = EXTRACT_TYPE_DEFAULT;
    float m_confidence = 0.0f;
    std::string m_identifier;
    std::vector<int32_t> m_keys;
    std::vector<int32_t> m_pages;
    std::vector<int32_t> m_columnTypes;
    std::vector<int32_t> m_columnNumbers;
    std::vector<DataCell> m_cells;
    BoundingBox m_boundingBox;
};

#endif
