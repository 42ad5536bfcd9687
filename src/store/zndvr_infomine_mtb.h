#ifndef ZNDVR_INFOMINE_MTB_H
#define ZNDVR_INFOMINE_MTB_H

// The document table (MTB): stored records, and the class that writes and
// reads a table stream.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "model/zndvr_alphatable.h"
#include "model/zndvr_endian.h"
#include "store/zndvr_infomine_extras.h"

class DocumentAdapter;

// ---- stored records (members in stored order) ------------------------------

constexpr uint32_t TAB_DATABASE_VERSION = 0xD0CFACE1u;

struct TabGlobal {
    uint32_t version;        // magic; 0 until the table is closed
    int32_t reserved0;
    int32_t maxWords;        // largest word count of one document
    int32_t maxLines;
    int32_t maxPages;
    int32_t maxText;         // largest text length of one document
    int32_t reserved1;
    int32_t docCount;
    int32_t totalPages;
    int32_t totalLines;
    int32_t totalWords;
    int32_t totalText;
    int32_t indexOffset;     // offset of the document index (end of the last block)
    int32_t namesLength;     // length of the name area
    int32_t maxFields;
    int32_t totalFields;
    int32_t reserved2;
    uint16_t reserved3;
    uint8_t reserved4;
    uint8_t scrambled;       // text-scrambled flag; always written 0
    uint16_t pageLeft;       // smallest page left edge (0xFFFF while none)
    uint16_t pageTop;        // smallest page top edge (0xFFFF while none)
    uint16_t pageRight;      // largest page right edge (0 while none)
    uint16_t pageBottom;     // largest page bottom edge (0 while none)
};
static_assert(sizeof(TabGlobal) == 80);
static_assert(offsetof(TabGlobal, maxWords) == 8);
static_assert(offsetof(TabGlobal, maxText) == 20);
static_assert(offsetof(TabGlobal, docCount) == 28);
static_assert(offsetof(TabGlobal, totalText) == 44);
static_assert(offsetof(TabGlobal, namesLength) == 52);
static_assert(offsetof(TabGlobal, maxFields) == 56);
static_assert(offsetof(TabGlobal, reserved2) == 64);
static_assert(offsetof(TabGlobal, reserved4) == 70);
static_assert(offsetof(TabGlobal, indexOffset) == 48);
static_assert(offsetof(TabGlobal, totalFields) == 60);
static_assert(offsetof(TabGlobal, reserved3) == 68);
static_assert(offsetof(TabGlobal, scrambled) == 71);
static_assert(offsetof(TabGlobal, pageLeft) == 72);
static_assert(offsetof(TabGlobal, pageBottom) == 78);

inline void ZNDVR_SwapRecord(TabGlobal& r) {
    using zndvr_endian::convert;
    convert(r.version); convert(r.reserved0); convert(r.maxWords); convert(r.maxLines);
    convert(r.maxPages); convert(r.maxText); convert(r.reserved1); convert(r.docCount);
    convert(r.totalPages); convert(r.totalLines); convert(r.totalWords); convert(r.totalText);
    convert(r.indexOffset); convert(r.namesLength); convert(r.maxFields);
    convert(r.totalFields); convert(r.reserved2); convert(r.reserved3);
    convert(r.pageLeft); convert(r.pageTop); convert(r.pageRight); convert(r.pageBottom);
}

struct TabDocs {
    int32_t number;          // 0-based index; -1 marks a removed document
    uint8_t reserved0;
    uint8_t fields;          // number of fields
    uint16_t reserved1;
    int32_t pages;
    int32_t lines;
    int32_t words;
    int32_t textLength;
    int32_t blockOffset;
    int32_t linesBefore;     // lines of all earlier documents
    int32_t pagesBefore;     // pages of all earlier documents
    int32_t nameOffset;      // offset of the name within the name area
};
static_assert(sizeof(TabDocs) == 40);
static_assert(offsetof(TabDocs, fields) == 5);
static_assert(offsetof(TabDocs, reserved1) == 6);
static_assert(offsetof(TabDocs, pages) == 8);
static_assert(offsetof(TabDocs, textLength) == 20);
static_assert(offsetof(TabDocs, blockOffset) == 24);
static_assert(offsetof(TabDocs, pagesBefore) == 32);
static_assert(offsetof(TabDocs, nameOffset) == 36);

inline void ZNDVR_SwapRecord(TabDocs& r) {
    using zndvr_endian::convert;
    convert(r.number); convert(r.reserved1); convert(r.pages); convert(r.lines);
    convert(r.words); convert(r.textLength); convert(r.blockOffset);
    convert(r.linesBefore); convert(r.pagesBefore); convert(r.nameOffset);
}

struct TabPage {
    uint16_t lines;          // number of lines on the page
    uint16_t words;          // number of words on the page
    uint16_t reserved0;
    uint16_t center;         // width-weighted mean horizontal centre of the words
    uint16_t angle;          // rotation in 1/180 degree, [0, 360) degrees
    uint8_t origin;          // rotation origin: 255 upright, 0 from ink, 1..4 corner
    uint8_t flags;           // bit 0: rotation reconstruction failed
    uint16_t left;
    uint16_t top;
    uint16_t right;
    uint16_t bottom;
    int32_t number;          // page number over the whole table
    int32_t firstWord;       // index of the first word within the document
    int32_t firstLine;       // index of the first line within the document
};
static_assert(sizeof(TabPage) == 32);
static_assert(offsetof(TabPage, center) == 6);
static_assert(offsetof(TabPage, angle) == 8);
static_assert(offsetof(TabPage, origin) == 10);
static_assert(offsetof(TabPage, flags) == 11);
static_assert(offsetof(TabPage, left) == 12);
static_assert(offsetof(TabPage, bottom) == 18);
static_assert(offsetof(TabPage, number) == 20);
static_assert(offsetof(TabPage, firstWord) == 24);
static_assert(offsetof(TabPage, firstLine) == 28);

inline void ZNDVR_SwapRecord(TabPage& r) {
    using zndvr_endian::convert;
    convert(r.lines); convert(r.words); convert(r.reserved0); convert(r.center);
    convert(r.angle); convert(r.left); convert(r.top); convert(r.right); convert(r.bottom);
    convert(r.number); convert(r.firstWord); convert(r.firstLine);
}

struct TabLine {
    uint16_t words;          // number of words
    uint16_t reserved0;
    uint16_t center;         // width-weighted mean horizontal centre
    uint16_t reserved1;
    uint16_t left;
    uint16_t right;
    int32_t number;          // line number over the whole table
    int32_t firstWord;       // index of the first word within the document
    uint16_t top;
    uint16_t bottom;
    int32_t reserved2;
    int32_t reserved3;
};
static_assert(sizeof(TabLine) == 32);
static_assert(offsetof(TabLine, center) == 4);
static_assert(offsetof(TabLine, left) == 8);
static_assert(offsetof(TabLine, right) == 10);
static_assert(offsetof(TabLine, number) == 12);
static_assert(offsetof(TabLine, firstWord) == 16);
static_assert(offsetof(TabLine, top) == 20);
static_assert(offsetof(TabLine, bottom) == 22);
static_assert(offsetof(TabLine, reserved2) == 24);
static_assert(offsetof(TabLine, reserved3) == 28);

inline void ZNDVR_SwapRecord(TabLine& r) {
    using zndvr_endian::convert;
    convert(r.words); convert(r.reserved0); convert(r.center); convert(r.reserved1);
    convert(r.left); convert(r.right); convert(r.number); convert(r.firstWord);
    convert(r.top); convert(r.bottom); convert(r.reserved2); convert(r.reserved3);
}

struct TabWord {
    uint16_t line;           // index of the word's line within the document
    uint16_t page;           // page index within the document
    uint16_t left;
    uint16_t right;
    uint16_t top;
    uint16_t bottom;
    int32_t textOffset;      // offset of the word's text within the document text
    int32_t confidence;      // confidence bits as given
};
static_assert(sizeof(TabWord) == 20);
static_assert(offsetof(TabWord, page) == 2);
static_assert(offsetof(TabWord, left) == 4);
static_assert(offsetof(TabWord, top) == 8);
static_assert(offsetof(TabWord, bottom) == 10);
static_assert(offsetof(TabWord, textOffset) == 12);
static_assert(offsetof(TabWord, confidence) == 16);

inline void ZNDVR_SwapRecord(TabWord& r) {
    using zndvr_endian::convert;
    convert(r.line); convert(r.page); convert(r.left); convert(r.right); convert(r.top);
    convert(r.bottom); convert(r.textOffset); convert(r.confidence);
}

struct TabField {
    uint16_t page;           // page index; 65500 or more: no position
    uint16_t left;
    uint16_t top;
    uint16_t width;
    uint16_t height;
    uint16_t fieldId;
    int32_t valueOffset;     // offset of the value text within the document text
    int32_t nameOffset;      // offset of the name text within the document text
    int32_t reserved0;
    int32_t reserved1;
    uint16_t reserved2;
    uint8_t reserved3;
    uint8_t type;            // field type code; 255 when none was given
};
static_assert(sizeof(TabField) == 32);
static_assert(offsetof(TabField, left) == 2);
static_assert(offsetof(TabField, height) == 8);
static_assert(offsetof(TabField, fieldId) == 10);
static_assert(offsetof(TabField, valueOffset) == 12);
static_assert(offsetof(TabField, nameOffset) == 16);
static_assert(offsetof(TabField, reserved0) == 20);
static_assert(offsetof(TabField, reserved2) == 28);
static_assert(offsetof(TabField, reserved3) == 30);
static_assert(offsetof(TabField, type) == 31);

inline void ZNDVR_SwapRecord(TabField& r) {
    using zndvr_endian::convert;
    convert(r.page); convert(r.left); convert(r.top); convert(r.width); convert(r.height);
    convert(r.fieldId); convert(r.valueOffset); convert(r.nameOffset); convert(r.reserved0);
    convert(r.reserved1); convert(r.reserved2);
}

struct TabField_PageInfo {
    uint16_t values[8];      // written as zeros
};
static_assert(sizeof(TabField_PageInfo) == 16);

inline void ZNDVR_SwapRecord(TabField_PageInfo& r) {
    for (uint16_t& v : r.values) zndvr_endian::convert(v);
}

// Field type codes as stored in TabField::type.
constexpr uint8_t ZNDVR_FIELD_STRING = 0;
constexpr uint8_t ZNDVR_FIELD_AMOUNT = 1;
constexpr uint8_t ZNDVR_FIELD_INTEGER = 2;
constexpr uint8_t ZNDVR_FIELD_DATE = 3;
constexpr uint8_t ZNDVR_FIELD_PHRASE = 4;
constexpr uint8_t ZNDVR_FIELD_UNTYPED = 255;

// ---- the table object --------------------------------------------------------

// Writes and reads one document table on a caller's stream (never owned).
// Writing: OpenNewDatabase, then per document Workdoc2Database and, when it
// gave a number, appendDocument; Close_MoravinDatabase writes index, names
// and header. Reading: Open_MoravinDatabase, Load_Document, close. Documents
// appended to an opened table go behind its old name area, and the index,
// names and header are written again only at close, so a table whose append
// was cut short still reads as it was.
//
// The working arrays hold one document at a time (the current document) and
// are reused; what the accessors return is valid until the next load,
// conversion, open or close.
class ZNDVR_InfoMine_MTB {
public:
    static constexpr int32_t kMaxOpenLines = 512;     // per page
    static constexpr int32_t kMaxLineWords = 512;     // per line
    static constexpr int32_t kMaxFields = 255;        // the entry keeps a byte

    // Results beyond those every operation documents.
    static constexpr int32_t kBadDocument = -9;       // Workdoc2Database: unusable input
    static constexpr int32_t kBadTable = -10;         // Open: header or index inconsistent

    // One open line while a page's words are grouped.
    struct LineAccumulator {
        int32_t slots[kMaxLineWords];  // caller's word indices
        int32_t page;
        int32_t count;
        int32_t reserved;
        int32_t totalWidth;            // sum of the words' widths
        int32_t top;                   // area-weighted estimates
        int32_t bottom;
        int32_t minLeft;
        int32_t maxRight;
        int32_t minTop;
        int32_t maxBottom;
    };

    ZNDVR_InfoMine_MTB();
    // Closes an open table first (writing it when documents were appended).
    virtual ~ZNDVR_InfoMine_MTB();

    ZNDVR_InfoMine_MTB(const ZNDVR_InfoMine_MTB&) = delete;
    ZNDVR_InfoMine_MTB& operator=(const ZNDVR_InfoMine_MTB&) = delete;

    // ---- writing ----
    // 0, or -1 (no stream, the stream failed, or no memory).
    int32_t OpenNewDatabase(std::iostream* stream);
    // Converts `doc` into the working arrays (nothing is written) and builds
    // its lines; the adapter's line list is replaced by the built lines.
    // `fieldTypes`: one type code per field in the adapter's order, or null
    // (every field 255). Returns the new document's number, or -1 (no line,
    // bad text offsets), -2 (no pages, words or text), -3..-7 (no memory),
    // -8 (foreign byte order), kBadDocument (a word on a page the document
    // does not have, words not grouped by ascending page, more than 255
    // fields, or sizes the stored records cannot hold).
    int32_t Workdoc2Database(DocumentAdapter* doc, const std::vector<uint8_t>* fieldTypes,
                             bool& lineOverflow);
    // Appends the converted document under `name` (may be null). 0, or -1
    // (the name area cannot grow), -2 (no converted document or not open),
    // -3 (the table would pass 2 GiB), -4 (the stream failed), -8 (foreign
    // byte order). On failure the table is as it was.
    int32_t appendDocument(const char* name);
    // 0; -1 when no stream is attached or the stream failed while the table
    // was written (the header is then not written).
    int32_t Close_MoravinDatabase();
    // Forgets the stream and everything converted without writing a byte
    // more into it (a store that could not be begun).
    void detach();

    // ---- reading ----
    // Number of documents; -1 no stream, -2 bad magic, -3..-9 no memory,
    // kBadTable header or index inconsistent with the stream.
    int32_t Open_MoravinDatabase(std::iostream* stream);
    // The document's entry, or null (logged). With the merges on, the loaded
    // view has split numbers and dates joined; the stored block keeps them.
    const TabDocs* Load_Document(int32_t index);

    // ---- state ----
    bool isOpen() const { return m_open; }
    bool isModified() const { return m_modified; }
    bool isForeignByteOrder() const { return m_foreign; }
    const TabGlobal& header() const { return m_header; }
    int32_t documentCount() const { return m_docCount; }
    // documentCount() entries (null while there is no index).
    const TabDocs* entries() const { return m_docs.empty() ? nullptr : m_docs.data(); }
    const TabDocs* entry(int32_t index) const;
    // Stored name of document `index`; "" when it has none.
    const char* documentName(int32_t index) const;
    // Start of the name area; "" when it is empty.
    const char* nameArea() const;

    // -1 when none.
    int32_t currentDocument() const { return m_currentDoc; }
    void clearCurrentDocument() { m_currentDoc = -1; }
    // Entry of the current document (also a converted one not yet appended).
    const TabDocs* currentEntry() const;
    int32_t currentPage() const { return m_currentPage; }

    // Working arrays of the current document. Pages and words may be changed
    // in place (page repair before a converted document is appended).
    TabPage* pages() { return m_pages.data(); }
    const TabPage* pages() const { return m_pages.data(); }
    TabWord* words() { return m_words.data(); }
    const TabWord* words() const { return m_words.data(); }
    const TabLine* lines() const { return m_lines.data(); }
    const TabField* fields() const { return m_fields.data(); }
    const TabField_PageInfo* fieldPageInfos() const { return m_fieldPageInfos.data(); }
    // NUL-terminated after the current document's text length.
    const char* text() const { return m_text.empty() ? "" : m_text.data(); }

    // Changing a switch forces the next load to read the block again.
    bool wordMerging() const { return m_wordMerging; }
    void setWordMerging(bool on);
    bool dateMerging() const { return m_dateMerging; }
    void setDateMerging(bool on);
    bool reloadForced() const { return m_reloadForced; }
    void setReloadForced(bool on) { m_reloadForced = on; }
    uint8_t mergeOption() const { return m_mergeOption; }
    void setMergeOption(uint8_t option) { m_mergeOption = option; }

    const AlphaTable& alphaTable() const { return m_alphaTable; }

    // ---- line building helpers ----
    // Fit of a word for an open line: 0 (none) up to 1.
    static double lineScore(const LineAccumulator& line, const TabWord& word,
                            const char* wordText);
    static void addWordToLine(LineAccumulator& line, int32_t index, const TabWord& word);
    // Orders `indices` by keys[index], largest key first (heap sort; the
    // order of equal keys is the one the stored order depends on).
    static void heapSortIndices(int32_t* indices, const int32_t* keys, int32_t n);
    static bool isPunctuationOnly(const char* text);

private:
    // A document as Load_Document left it (read and merged), so that coming
    // back to it costs copies instead of a read, a descramble and the merges:
    // learning walks a class's documents once for every field. The blocks
    // never change once written, so a copy is what a new load would give,
    // as long as the merge switches are the same; every forced reload (a
    // switch changed, a table opened, a document appended) forgets them.
    struct LoadedDocument {
        int32_t index = -1;
        bool wordMerging = false;
        bool dateMerging = false;
        TabDocs entry{};
        int32_t currentPage = -1;
        std::vector<TabPage> pages;
        std::vector<TabLine> lines;
        std::vector<TabWord> words;  // as many as the block holds
        std::vector<TabField> fields;
        std::vector<TabField_PageInfo> fieldPageInfos;
        std::vector<char> text;      // with its terminator
        size_t bytes() const;
    };
    // At most this many, of at most this many bytes together; the least
    // recently used go first.
    static constexpr size_t kLoadedDocuments = 64;
    static constexpr size_t kLoadedBytes = size_t{32} << 20;
    bool restoreLoaded(int32_t index);
    void keepLoaded(int32_t index, int32_t blockWords);

    // Writes a modified table, then forgets the stream and every array.
    void closeAndReset();
    void freeArrays();
    int32_t CloseNewDatabase();

    // Capacity growth in blocks; the new part is zeroed. False: no memory.
    bool ensurePages(int64_t count);
    bool ensureLines(int64_t count);
    bool ensureWords(int64_t count);
    bool ensureFields(int64_t count);
    bool ensureText(int64_t bytes);
    bool ensureIndex(int64_t count);
    bool ensureNames(int64_t bytes);

    // Line builder: groups the converted words into lines (see the source).
    int32_t buildLines(TabDocs& entry, DocumentAdapter* doc, bool& overflow);
    // Copies the field names and values that start before `wordStringsEnd`
    // behind the text (past its terminator) and points the fields at the
    // copies; the text grows by them. False when the text cannot grow.
    bool relocateFieldStrings(TabDocs& entry, const char* callerText, int64_t textLength,
                              int64_t wordStringsEnd);
    bool finishPageLines(int32_t count, int32_t firstLine, int32_t firstSlot);
    void lineStatistics(TabLine& line) const;
    void pageStatistics(TabPage& page) const;

    // Loading.
    bool readBlock(const TabDocs& entry);
    bool blockIsConsistent(const TabDocs& entry) const;
    void recomputeBoxes(const TabDocs& entry);
    void descramble(int32_t length);

    AlphaTable m_alphaTable;
    ZNDVR_WordMerger m_wordMerger;
    ZNDVR_DateMerger m_dateMerger;

    std::iostream* m_stream = nullptr;
    TabGlobal m_header{};

    std::vector<TabDocs> m_docs;           // capacity; m_docCount are in use
    int32_t m_docCount = 0;

    std::vector<TabPage> m_pages;
    std::vector<TabLine> m_lines;
    std::vector<TabWord> m_words;
    std::vector<TabWord> m_words2;         // line builder output, same capacity
    std::vector<TabField> m_fields;
    std::vector<TabField_PageInfo> m_fieldPageInfos;  // one per page
    std::vector<char> m_text;
    std::vector<char> m_names;             // always NUL at m_header.namesLength

    int64_t m_writePos = 0;                // where the next block goes
    int32_t m_currentDoc = -1;
    int32_t m_currentPage = -1;
    int32_t m_linesBefore = 0;             // lines of all appended documents
    int32_t m_pagesBefore = 0;

    bool m_open = false;
    bool m_modified = false;
    bool m_reloadForced = true;
    bool m_foreign = false;
    bool m_wordMerging = true;
    bool m_dateMerging = true;
    uint8_t m_mergeOption = 0;

    // Stored word counts of documents whose loaded view was merged; 0: none.
    std::vector<int32_t> m_keptWordCounts;

    std::vector<LoadedDocument> m_loaded;  // the most recently used last

    // Line builder scratch, kept from document to document.
    // kMaxOpenLines of them once allocated and never cleared (a megabyte
    // for every new store): a line is set up when it opens.
    std::unique_ptr<LineAccumulator[]> m_accumulators;
    std::vector<int32_t> m_order;          // word indices in processing order
    std::vector<int32_t> m_widths;         // by caller index
    std::vector<int32_t> m_leftKeys;       // by caller index
    std::vector<int32_t> m_stringLengths;  // by caller index; -1: empty text
    std::vector<int32_t> m_outOrder;       // caller indices in stored order
    int32_t m_lineOrder[kMaxOpenLines] = {};
    int32_t m_lineKeys[kMaxOpenLines] = {};
};

#endif
