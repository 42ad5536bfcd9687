#ifndef ZNDVR_INFOMINE_H
#define ZNDVR_INFOMINE_H

// The document store object that every stream set owns. It joins the
// document table (MTB), the page-image store (ZBM), the field database
// (ZDB) and the vendor database (ZVD) for the learning and extraction code,
// which reads documents, pages, field values and the documents' classes
// through it and never through the tables directly.
//
// Two shapes of store:
// - a file set on disk described by a project file: tables numbered FIRST
//   to FINAL, each an MTB with its ZBM and ZDB beside it, plus one ZVD.
//   Only one file is open at a time; documents and pages are numbered
//   globally over the set (access mode 0);
// - one batch in memory (the MTB and ZBM of a batch stream set, access
//   mode 1) whose ZDB was built in memory; DefineConfigInfo turns it into a
//   store of one file (access mode 0).

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/zndvr_infomine_mtb.h"
#include "store/zndvr_infomine_rotation.h"
#include "store/zndvr_infomine_view.h"
#include "store/zndvr_infomine_zbm.h"
#include "store/zndvr_infomine_zcf.h"
#include "store/zndvr_infomine_zdb.h"

class DocumentAdapter;

namespace QkZandavor {
class Bitmap;
class FieldDeclaration;
}  // namespace QkZandavor

// One document of the store: its first global page and its vendor (class).
struct ZNDVR_DocumentVendor {
    int32_t firstPage;
    int32_t vendorId;
};

// One class row: a vendor and the number of pages of its documents.
struct ZNDVR_ClassEntry {
    int32_t vendorId;
    int32_t pages;
};

// A class row by vendor id.
struct ZNDVR_ClassRow {
    int32_t row;
    int32_t vendorId;
};

class ZNDVR_InfoMine : public ZNDVR_RotationRepair {
public:
    // Access modes.
    static constexpr int32_t kNoStore = -1;
    static constexpr int32_t kFileSet = 0;     // with field databases
    static constexpr int32_t kPlainBatch = 1;  // MTB and ZBM only

    // Results of Define_InfoMine_MTBset.
    static constexpr int32_t kFinalBelowFirst = -1;
    static constexpr int32_t kTooManyFiles = -2;
    static constexpr int32_t kNoZdb = -3;
    static constexpr int32_t kNoValidFile = -4;
    static constexpr int32_t kBadZdb = -5;     // a ZDB that does not load or fit its table

    static constexpr int32_t kMaxFileSpan = 1000;  // FINAL - FIRST, so at most 1001 files
    static constexpr int32_t kDefaultGroupLimit = 10;
    // Size of the value buffers of getFieldText and getVendorID.
    static constexpr size_t kValueTextSize = 1024;

    ZNDVR_InfoMine();
    // Closes the open table and deletes its stream.
    ~ZNDVR_InfoMine() override;

    ZNDVR_InfoMine(const ZNDVR_InfoMine&) = delete;
    ZNDVR_InfoMine& operator=(const ZNDVR_InfoMine&) = delete;

    // ---- defining the store ----

    // Reads the project file, defines and opens its file set and matches the
    // required fields to the field database's columns. The result of the
    // file-set definition (documents, or its negative code), or -1 when no
    // file opens (the store is then unchanged).
    int32_t ReadConfigInfo(const std::string& path);

    // Defines the file set MAIN_PATH + PREV_NAME + "%08d" + POST_NAME (no
    // number when FIRST and FINAL are both -1) and opens its file 0 and its
    // vendor database. Total documents, or kFinalBelowFirst, kTooManyFiles,
    // kNoZdb, kNoValidFile or kBadZdb; a failed definition leaves no file
    // set and no open file.
    int32_t Define_InfoMine_MTBset(const std::string& mainPath, const std::string& prevName,
                                   int32_t first, int32_t final, const std::string& postName);

    // Makes file `index` of the set the open one (with its ZBM and ZDB in
    // access mode 0). 0; -1 when it is not a file of the set or its table
    // does not open (no file is current then).
    int32_t SetMoravinDB(int32_t index);

    // Maps the required fields to the ZDB columns of the same name. 0.
    int32_t InitRequiredFields_ZDBmode();

    // Turns the batch held in the MTB, ZBM and in-memory ZDB into a store of
    // one file. Number of documents; -1 no open batch; -2 ZBM not loaded;
    // -3 ZDB not ready; -4 MTB and ZBM document counts differ; -5 MTB
    // documents and ZDB rows differ; -6 MTB pages (by header or index) and
    // ZBM pages differ; -7 ZDB without columns. On failure the access mode
    // is kPlainBatch.
    int32_t DefineConfigInfo();

    // ---- selecting documents ----

    // 0 selected now; 1 already selected; -1 no store or the document
    // cannot be loaded (no document is current then). In access mode 0 `n`
    // is a global number; in mode 1 a number of the MTB, and the current
    // document is the caller's to set.
    int32_t selectDocument(int32_t n);
    // Index of the file whose documents include global document `n`.
    int32_t fileOfDocument(int32_t n) const;

    // ---- views ----

    // The store's view of a document or a page (the same object every
    // time, overwritten by the next call), or null when it cannot be
    // loaded, its page images cannot be read (documents) or the page is not
    // in the store. The byte is not used.
    InfoMineView* getDocument(int32_t n, uint8_t unused = 0);
    InfoMineView* getPage(int32_t globalPage, uint8_t unused = 0);
    const InfoMineView& view() const { return m_view; }

    // Stored name of the MTB's current document after its last "\" or "/"
    // (the start of the name area when none is current).
    const char* getDocumentName() const;

    // ---- fields of the current document ----

    // Value of required field `index` into `buffer` (kValueTextSize bytes
    // are enough). Access mode 0: the ZDB result (0 or its negative code);
    // other modes: 1, or -1 with an empty buffer. -1 for an index outside
    // the required fields (buffer untouched).
    int32_t getFieldText(int32_t index, char* buffer, size_t size) const;
    // Vendor column of row `row` of the current file (negative: the MTB's
    // current document); -1 outside access mode 0.
    int32_t getVendorID(char* buffer, size_t size, int32_t row) const;
    // Type code of a required field; -1 in access mode -1 or out of range.
    int32_t getFieldType(int32_t index) const;
    // 1 (not mode 0: the required field's name); 0 (mode 0: its column's
    // name); -3 ZDB not ready; -2 not matched to a column; -1 index out of
    // range (name untouched) or column out of range. Name null on -3, -2
    // and the column case.
    int32_t getFieldName(int32_t index, const char*& name) const;

    // ZDB columns (access mode 0 only; -1 otherwise and for an index at or
    // above the column count).
    int32_t columnCount() const;
    int32_t columnName(int32_t column, const char*& name) const;
    int32_t columnComment(int32_t column, const char*& comment) const;
    int32_t columnType(int32_t column) const;

    // ---- vendor groups ----

    // Puts every global page of the vendor's documents into the current
    // page list; its length, or -1 when the store has no documents.
    int32_t getVendorPages(int32_t vendorId, int32_t unused = 0);
    // Fills the class list and, when build class pages is set, the class
    // pages, classifier pages and class row table.
    void buildClassList(const std::map<int32_t, std::vector<int32_t>>& vendorDocuments);

    // ---- state ----

    int32_t accessMode() const { return m_accessMode; }
    void setAccessMode(int32_t mode) { m_accessMode = mode; }
    int32_t fileCount() const { return m_files; }
    int32_t documentCount() const { return m_documents; }
    int32_t pageCount() const { return m_pages; }
    int32_t currentFile() const { return m_currentFile; }
    void setCurrentFile(int32_t file) { m_currentFile = file; }
    int32_t currentDocument() const { return m_currentDocument; }
    void setCurrentDocument(int32_t document) { m_currentDocument = document; }
    int32_t firstPageOfCurrentDocument() const { return m_firstPageOfCurrentDocument; }
    // First global document (page) of each file, then the total.
    const std::vector<int32_t>& firstDocumentOfFile() const { return m_firstDocumentOfFile; }
    void setFirstDocumentOfFile(std::vector<int32_t> first) { m_firstDocumentOfFile = std::move(first); }
    const std::vector<int32_t>& firstPageOfFile() const { return m_firstPageOfFile; }
    const std::vector<std::string>& fileNames() const { return m_fileNames; }

    // Configuration as read from the project file.
    const ZNDVR_ConfigInfo& config() const { return m_config; }
    const std::string& vendorFieldName() const { return m_config.vendorField; }
    std::vector<ZNDVR_RequiredField>& requiredFields() { return m_config.requiredFields; }
    const std::vector<ZNDVR_RequiredField>& requiredFields() const { return m_config.requiredFields; }
    const std::vector<std::string>& validators() const { return m_config.validators; }
    // ZDB column of the vendor field named by VENDOR_FIELD, -1 when none.
    int32_t vendorField() const { return m_vendorField; }
    const std::vector<int32_t>& requiredToColumn() const { return m_requiredToColumn; }
    const std::vector<int32_t>& columnToRequired() const { return m_columnToRequired; }

    // Per global page its global document.
    const std::vector<int32_t>& pageToDocument() const { return m_pageToDocument; }
    // Per global document {first global page, vendor id}, then {pages, 0}.
    const std::vector<ZNDVR_DocumentVendor>& documentList() const { return m_documentList; }
    // By page count descending, ties by vendor id descending (unsigned).
    const std::vector<ZNDVR_ClassEntry>& classList() const { return m_classList; }
    // Sorted by vendor id.
    const std::vector<ZNDVR_ClassRow>& classRowTable() const { return m_classRowTable; }
    // Per class row the first global pages of the vendor's documents; the
    // classifier pages are the first group-limit of them.
    const std::vector<std::vector<int32_t>>& classPages() const { return m_classPages; }
    const std::vector<std::vector<int32_t>>& classifierPages() const { return m_classifierPages; }
    int32_t groupLimit() const { return m_groupLimit; }
    bool buildClassPages() const { return m_buildClassPages; }
    void setBuildClassPages(bool on) { m_buildClassPages = on; }
    const std::vector<int32_t>& currentPageList() const { return m_currentPageList; }

    ZNDVR_InfoMine_MTB& mtb() { return m_mtb; }
    const ZNDVR_InfoMine_MTB& mtb() const { return m_mtb; }
    ZNDVR_InfoMine_ZBM& zbm() { return m_zbm; }
    const ZNDVR_InfoMine_ZBM& zbm() const { return m_zbm; }
    ZNDVR_InfoMine_ZDB& zdb() { return m_zdb; }
    const ZNDVR_InfoMine_ZDB& zdb() const { return m_zdb; }
    ZNDVR_InfoMine_ZDB& zvd() { return m_zvd; }
    const ZNDVR_InfoMine_ZDB& zvd() const { return m_zvd; }

private:
    // Forgets the file set: no file open, no lists, counts -1.
    void resetFileSet();
    void clearDocumentLists();
    // Opens `path` as the MTB on the reused file stream. Documents, or a
    // negative value (logged as the file not found when it does not open).
    int32_t openTable(const std::string& path, const char* where);
    void closeTable();
    // True when the MTB's index numbers pages consistently: every count
    // within the largest one, pages-before the running sum, the sum the
    // header's total and not above `maxTotalPages`.
    bool tableIndexIsConsistent(int64_t maxTotalPages) const;
    // Appends the open MTB's documents (global numbers from `firstGlobal`,
    // pages from `firstPage`) to page to document, the document list and
    // the vendor map. False when memory runs out.
    bool appendDocuments(int32_t count, int32_t firstGlobal, int32_t firstPage,
                         std::map<int32_t, std::vector<int32_t>>& vendorDocuments);
    // First global document of the current file, -1 when no file is current.
    int32_t firstDocumentOfCurrentFile() const;
    void findZvd(const std::string& mainPath, const std::string& prevName,
                 const std::string& postName);
    int32_t vendorIdOf(int32_t row) const;
    // Points the view at the MTB's current document.
    void setViewToDocument();
    // Recomputes page `p`'s box from its words.
    void recomputePageBox(int32_t p);
    // False when memory runs out.
    bool rebuildPageWordTable();
    int32_t pageEndWord(int32_t p) const;
    int32_t columnNameOrComment(int32_t column, bool comment, const char*& text) const;

    int32_t m_vendorField = -1;
    ZNDVR_ConfigInfo m_config;   // FIRST, FINAL, the four texts, required fields, validators
    int32_t m_files = -1;
    int32_t m_documents = -1;
    int32_t m_pages = -1;
    int32_t m_currentFile = -1;
    int32_t m_currentDocument = -1;
    int32_t m_firstPageOfCurrentDocument = -1;
    int32_t m_accessMode = kNoStore;

    ZNDVR_InfoMine_MTB m_mtb;
    ZNDVR_InfoMine_ZBM m_zbm;
    ZNDVR_InfoMine_ZDB m_zdb;
    ZNDVR_InfoMine_ZDB m_zvd;

    InfoMineView m_view;
    std::vector<int32_t> m_pageWordTable;
    // Global document whose page images, and the repair made with them,
    // belong to the words the MTB holds; -1 when none do.
    int32_t m_imagesDocument = -1;

    std::unique_ptr<std::fstream> m_mtbStream;
    std::vector<int32_t> m_firstDocumentOfFile;
    std::vector<int32_t> m_firstPageOfFile;
    std::vector<int32_t> m_pageToDocument;
    std::vector<std::string> m_fileNames;
    std::vector<int32_t> m_requiredToColumn;
    std::vector<int32_t> m_columnToRequired;

    std::vector<int32_t> m_currentPageList;
    std::vector<ZNDVR_DocumentVendor> m_documentList;
    std::vector<ZNDVR_ClassRow> m_classRowTable;
    std::vector<ZNDVR_ClassEntry> m_classList;
    std::vector<std::vector<int32_t>> m_classPages;
    std::vector<std::vector<int32_t>> m_classifierPages;
    int32_t m_groupLimit = kDefaultGroupLimit;
    bool m_buildClassPages = true;
};

// Document `n` of the store (global in access mode 0, of the MTB in mode 1)
// as a new adapter with its required fields, words, lines and text, and its
// page bitmaps in `pages` (emptied first; pages that cannot be read are left
// out). The MTB's merges follow its mergeOption byte for this call only.
// Null (and `pages` empty) when there is no store or the document cannot be
// selected.
std::unique_ptr<DocumentAdapter> get_doc_adapter(ZNDVR_InfoMine* store, uint32_t n,
                                                 std::vector<QkZandavor::Bitmap>& pages,
                                                 const QkZandavor::FieldDeclaration& declaration);

#endif
