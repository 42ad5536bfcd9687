#ifndef ZANDAVOR_DOCUMENT_H
#define ZANDAVOR_DOCUMENT_H

// The document a client hands to the library: one OCR'd document with its
// pages, labelled fields, words, lines and characters.
//
// Text convention: the document text is NUL-terminated strings laid end to
// end. A word's text offset and a field's name and value offsets are byte
// offsets into the text where such a string begins; an offset that is
// negative or at or beyond the text's length stands for an empty string.

#include <cstdint>
#include <string>
#include <vector>

#include "zandavor/export.h"

// Pixel rectangle on a page. A negative edge is an unset edge; a new box
// has all four edges unset (-1).
class ZANDAVOR_API BoundingBox {
public:
    constexpr BoundingBox(int16_t left = -1, int16_t top = -1, int16_t right = -1,
                          int16_t bottom = -1) noexcept
        : m_left(left), m_top(top), m_right(right), m_bottom(bottom) {}
    constexpr BoundingBox(const BoundingBox&) noexcept = default;
    constexpr BoundingBox& operator=(const BoundingBox&) noexcept = default;

    int16_t GetLeftEdge() const { return m_left; }
    int16_t GetTopEdge() const { return m_top; }
    int16_t GetRightEdge() const { return m_right; }
    int16_t GetBottomEdge() const { return m_bottom; }

    void set(int16_t left, int16_t top, int16_t right, int16_t bottom);

    // Grows this box to the outer edges of both; an unset edge of `other`
    // is ignored, an unset edge of this box takes the other's.
    void merge(const BoundingBox& other);

private:
    int16_t m_left;
    int16_t m_top;
    int16_t m_right;
    int16_t m_bottom;
};

class ZANDAVOR_API PageInfo {
public:
    PageInfo() = default;

    // Index of the page's first word in the document's word vector.
    int32_t GetWordOffset() const { return m_wordOffset; }
    void SetWordOffset(int32_t wordOffset) { m_wordOffset = wordOffset; }
    const BoundingBox& GetBoundingBox() const { return m_boundingBox; }
    void SetBoundingBox(const BoundingBox& box) { m_boundingBox = box; }
    // Degrees.
    float GetRotationAngle() const { return m_rotationAngle; }
    void SetRotationAngle(float angle) { m_rotationAngle = angle; }
    // Where the angle came from; 255: the page is stored as given and never
    // unrotated.
    uint8_t GetRotationOrigin() const { return m_rotationOrigin; }
    void SetRotationOrigin(uint8_t origin) { m_rotationOrigin = origin; }

private:
    int32_t m_wordOffset = -1;
    BoundingBox m_boundingBox;
    float m_rotationAngle = 0.0f;
    uint8_t m_rotationOrigin = 0;
};

// One labelled field value (for learning).
class ZANDAVOR_API FieldInfo {
public:
    FieldInfo() = default;

    int32_t GetPageNumber() const { return m_pageNumber; }
    void SetPageNumber(int32_t page) { m_pageNumber = page; }
    // Declared field id; -1: look the field up by its name.
    int32_t GetFieldId() const { return m_fieldId; }
    void SetFieldId(int32_t id) { m_fieldId = id; }
    // Offset of the field's name in the document text.
    int32_t GetFieldOffset() const { return m_fieldOffset; }
    void SetFieldOffset(int32_t offset) { m_fieldOffset = offset; }
    // Offset of the field's value in the document text.
    int32_t GetTextOffset() const { return m_textOffset; }
    void SetTextOffset(int32_t offset) { m_textOffset = offset; }
    // Carried along for the client; the library gives it no meaning.
    int32_t GetLocationOffset() const { return m_locationOffset; }
    void SetLocationOffset(int32_t offset) { m_locationOffset = offset; }
    const BoundingBox& GetBoundingBox() const { return m_boundingBox; }
    void SetBoundingBox(const BoundingBox& box) { m_boundingBox = box; }

private:
    int32_t m_pageNumber = -1;
    int32_t m_fieldId = -1;
    int32_t m_fieldOffset = -1;
    int32_t m_textOffset = -1;
    int32_t m_locationOffset = -1;
    BoundingBox m_boundingBox;
};

// One OCR word.
class ZANDAVOR_API WordInfo {
public:
    WordInfo() = default;

    // 0-based page index within the document.
    int32_t GetPageNumber() const { return m_pageNumber; }
    void SetPageNumber(int32_t page) { m_pageNumber = page; }
    int32_t GetLineNumber() const { return m_lineNumber; }
    void SetLineNumber(int32_t line) { m_lineNumber = line; }
    // Offset of the word's text in the document text.
    int32_t GetTextOffset() const { return m_textOffset; }
    void SetTextOffset(int32_t offset) { m_textOffset = offset; }
    // OCR confidence flags, stored with the word unchanged.
    int32_t GetConfidenceBits() const { return m_confidenceBits; }
    void SetConfidenceBits(int32_t bits) { m_confidenceBits = bits; }
    const BoundingBox& GetBoundingBox() const { return m_boundingBox; }
    void SetBoundingBox(const BoundingBox& box) { m_boundingBox = box; }

private:
    int32_t m_pageNumber = -1;
    int32_t m_lineNumber = -1;
    int32_t m_textOffset = -1;
    int32_t m_confidenceBits = 0;
    BoundingBox m_boundingBox;
};

// One text line: its words by index into the document's word vector.
class ZANDAVOR_API LineInfo {
public:
    LineInfo();
    LineInfo(const LineInfo& other);
    // Takes over the other's word ids and leaves it without any.
    LineInfo(LineInfo&& other) noexcept;
    LineInfo& operator=(const LineInfo& other);
    LineInfo& operator=(LineInfo&& other) noexcept;
    ~LineInfo();

    // Index of the line's first word.
    int32_t GetWordOffset() const { return m_wordOffset; }
    void SetWordOffset(int32_t wordOffset) { m_wordOffset = wordOffset; }
    int32_t GetPageNumber() const { return m_pageNumber; }
    void SetPageNumber(int32_t page) { m_pageNumber = page; }
    std::vector<int32_t>& GetWordIds() { return m_wordIds; }
    const std::vector<int32_t>& GetWordIds() const { return m_wordIds; }
    void SetWordIds(const std::vector<int32_t>& wordIds);

private:
    int32_t m_wordOffset = -1;
    int32_t m_pageNumber = -1;
    std::vector<int32_t> m_wordIds;
};

// One OCR character; the library carries it along with its document and
// reads none of it.
class ZANDAVOR_API CharInfo {
public:
    CharInfo() = default;

    int32_t GetWordOffset() const { return m_wordOffset; }
    void SetWordOffset(int32_t offset) { m_wordOffset = offset; }
    uint8_t GetCharOffset() const { return m_charOffset; }
    void SetCharOffset(uint8_t offset) { m_charOffset = offset; }
    char GetModifiedCharacter() const { return m_modifiedCharacter; }
    void SetModifiedCharacter(char c) { m_modifiedCharacter = c; }
    float GetScore() const { return m_score; }
    void SetScore(float score) { m_score = score; }
    const BoundingBox& GetBoundingBox() const { return m_boundingBox; }
    void SetBoundingBox(const BoundingBox& box) { m_boundingBox = box; }

private:
    int32_t m_wordOffset = 0;
    uint8_t m_charOffset = 0;
    char m_modifiedCharacter = 0;
    float m_score = 0.0f;
    BoundingBox m_boundingBox;
};

// One document. Readers may derive their own document classes from it.
// Copies are deep; every setter copies its argument.
class ZANDAVOR_API DocumentAdapter {
public:
    DocumentAdapter();
    DocumentAdapter(const DocumentAdapter& other);
    DocumentAdapter& operator=(const DocumentAdapter& other);
    virtual ~DocumentAdapter();

    int32_t GetDocumentId() const { return m_documentId; }
    void SetDocumentId(int32_t id) { m_documentId = id; }

    const std::string& GetDocumentFileName() const { return m_fileName; }
    void SetDocumentFileName(const std::string& fileName);
    const std::string& GetDocumentClassName() const { return m_className; }
    void SetDocumentClassName(const std::string& className);
    const std::string& GetDocumentText() const { return m_text; }
    void SetDocumentText(const std::string& text);

    std::vector<PageInfo>& GetDocumentPages() { return m_pages; }
    const std::vector<PageInfo>& GetDocumentPages() const { return m_pages; }
    void SetDocumentPages(const std::vector<PageInfo>& pages);
    std::vector<FieldInfo>& GetDocumentFields() { return m_fields; }
    const std::vector<FieldInfo>& GetDocumentFields() const { return m_fields; }
    void SetDocumentFields(const std::vector<FieldInfo>& fields);
    std::vector<WordInfo>& GetDocumentWords() { return m_words; }
    const std::vector<WordInfo>& GetDocumentWords() const { return m_words; }
    void SetDocumentWords(const std::vector<WordInfo>& words);
    std::vector<LineInfo>& GetDocumentLines() { return m_lines; }
    const std::vector<LineInfo>& GetDocumentLines() const { return m_lines; }
    void SetDocumentLines(const std::vector<LineInfo>& lines);
    std::vector<CharInfo>& GetDocumentChars() { return m_chars; }
    const std::vector<CharInfo>& GetDocumentChars() const { return m_chars; }
    void SetDocumentChars(const std::vector<CharInfo>& chars);

private:
    int32_t m_documentId = -1;
    std::string m_fileName;
    std::string m_className;
    std::string m_text;
    std::vector<PageInfo> m_pages;
    std::vector<FieldInfo> m_fields;
    std::vector<WordInfo> m_words;
    std::vector<LineInfo> m_lines;
    std::vector<CharInfo> m_chars;
};

#endif
