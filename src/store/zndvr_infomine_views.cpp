// Document and page views, field access and vendor groups of the store.

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "model/zndvr_io.h"
#include "model/zndvr_log.h"
#include "model/zndvr_text.h"
#include "store/zndvr_infomine.h"

// ---- views ------------------------------------------------------------------------

int32_t ZNDVR_InfoMine::pageEndWord(int32_t p) const {
    // Word range ends where the next page begins, or at the document's word count for the last
    // page. Both clamps keep 0 <= first <= end <= words even when the table's firstWord values are
    // out of order: with 100 words and pages starting at 0, 40 and 30, page 1 gets 40..40 and is
    // simply empty.
    const TabDocs* e = m_mtb.currentEntry();
    const TabPage* pages = m_mtb.pages();
    const int32_t words = e->words;
    const int32_t first = std::clamp(pages[p].firstWord, 0, words);
    const int32_t end = p + 1 < e->pages ? pages[p + 1].firstWord : words;
    return std::clamp(end, first, words);
}

// Builds the page's bounding box from the words that pageEndWord assigns to it. It has to run
// again whenever word coordinates change, because the box is stored in the page entry and not
// derived on reading.
void ZNDVR_InfoMine::recomputePageBox(int32_t p) {
    TabPage& page = m_mtb.pages()[p];
    const TabWord* words = m_mtb.words();
    uint16_t left = 65535, top = 65535, right = 0, bottom = 0;
    const int32_t end = pageEndWord(p);
    for (int32_t w = std::max(page.firstWord, 0); w < end; ++w) {
        left = std::min(left, words[w].left);
        top = std::min(top, words[w].top);
        right = std::max(right, words[w].right);
        bottom = std::max(bottom, words[w].bottom);
    }
    // A page without words keeps the start values, so its box is inverted (left and top 65535,
    // right and bottom 0). Code that takes right - left must expect this.
    page.left = left;
    page.top = top;
    page.right = right;
    page.bottom = bottom;
}

// Sums the pages' own word counts into a table of pages + 1 entries, capped at the document's
// count: pages of 3, 5 and 4 words in a document of 10 give 0, 3, 8, 10. The page entries'
// firstWord plays no part here, unlike in pageEndWord.
bool ZNDVR_InfoMine::rebuildPageWordTable() {
    const TabDocs* e = m_mtb.currentEntry();
    if (!zndvr_io::tryResize(m_pageWordTable, static_cast<size_t>(e->pages) + 1)) return false;
    const TabPage* pages = m_mtb.pages();
    m_pageWordTable[0] = 0;
    for (int32_t p = 0; p < e->pages; ++p)
        m_pageWordTable[static_cast<size_t>(p) + 1] =
            std::min(m_pageWordTable[static_cast<size_t>(p)] + int32_t{pages[p].words}, e->words);
    // Resizing may have moved the table, so the view's pointer is taken anew.
    m_view.pageWordTable = m_pageWordTable.data();
    return true;
}

// Needs a selected document, since the entry is used without a check. The page images and the page
// word table are not touched; getDocument looks after those.
void ZNDVR_InfoMine::setViewToDocument() {
    const TabDocs* e = m_mtb.currentEntry();
    m_view.words = m_mtb.words();
    m_view.page = m_mtb.pages();
    m_view.document = e;
    m_view.lines = m_mtb.lines();
    m_view.text = m_mtb.text();
    m_view.globalPage = m_firstPageOfCurrentDocument;
    m_view.pageIndex = 0;
    m_view.firstWord = 0;
    m_view.endWord = e->words;
}

// Returns the one shared m_view, which getPage also fills, so a later call of either changes what
// an earlier caller still holds. Returns null when the document cannot be selected, its images
// cannot be read or memory runs out.
InfoMineView* ZNDVR_InfoMine::getDocument(int32_t n, uint8_t) {
    static const char* const kWhere = "ZNDVR_InfoMine::getDocument";
    // Selecting opens the document's file when the set has one.
    if (selectDocument(n) < 0 || !m_mtb.isOpen()) return nullptr;
    const TabDocs* e = m_mtb.currentEntry();
    if (e == nullptr) return nullptr;
    setViewToDocument();

    // The images, and the repair made with them, must belong to the words
    // the table holds now: read them whenever they do not.
    if (m_imagesDocument != n) {
        resetPageRotations(e->pages);
        int32_t toRepair = 0;
        for (int32_t p = 0; p < e->pages; ++p)
            if (m_mtb.pages()[p].origin != 255) ++toRepair;
        PageRun& run = m_view.pageImages;
        run.firstPage = e->pagesBefore;
        run.pageOffset = 0;
        run.pageCount = e->pages;
        // ReadPages refuses a count below 1, so a document without pages also takes the error path
        // below.
        const int read = m_zbm.ReadPages(&run);
        if (read != 0) {
            ZNDVR_LOG(kWhere, "Error %d: read %d bitmaps starting at page %d failed for doc %d.\n",
                      read, run.pageCount, run.firstPage + run.pageOffset, n);
            // Never a view with another document's images.
            run.bitmaps.clear();
            return nullptr;
        }
        ZNDVR_LOG(kWhere, "Read %d bitmaps for doc %d.\n", run.pageCount, n);
        if (toRepair > 0) repairDocumentPages(m_view, run);
        // The boxes come after the repair because the repair changes the words in place; boxes
        // taken earlier would describe the old coordinates.
        for (int32_t p = 0; p < e->pages; ++p) recomputePageBox(p);
        if (!rebuildPageWordTable()) {
            ZNDVR_LOG(kWhere, "No memory for the page word table of doc %d.\n", n);
            return nullptr;
        }
        // Set only once images, boxes and table are all in place, so after a failure the next call
        // for this document does the work again.
        m_imagesDocument = n;
    }
    m_view.pageWordTable = m_pageWordTable.data();
    return &m_view;
}

// Narrows the shared view to one page given by its number across the whole store. The words
// pointer still addresses all words of the document, so callers must use firstWord and endWord. No
// images are read here.
InfoMineView* ZNDVR_InfoMine::getPage(int32_t globalPage, uint8_t) {
    static const char* const kWhere = "ZNDVR_InfoMine::getPage";
    if (globalPage < 0 || globalPage >= m_pages ||
        static_cast<size_t>(globalPage) >= m_pageToDocument.size()) {
        ZNDVR_LOG(kWhere, "Page %d is not in the store (%d pages).\n", globalPage, m_pages);
        return nullptr;
    }
    const int32_t document = m_pageToDocument[static_cast<size_t>(globalPage)];
    if (selectDocument(document) < 0 || !m_mtb.isOpen()) return nullptr;
    const TabDocs* e = m_mtb.currentEntry();
    if (e == nullptr) return nullptr;
    // With a document whose first global page is 12, global page 14 gives index 2. The check that
    // follows catches a page map that disagrees with the document table.
    const int32_t index = globalPage - m_firstPageOfCurrentDocument;
    if (index < 0 || index >= e->pages) {
        ZNDVR_LOG(kWhere, "Page %d is not a page of document %d.\n", globalPage, document);
        return nullptr;
    }
    TabPage* page = m_mtb.pages() + index;
    m_view.globalPage = globalPage;
    m_view.pageIndex = index;
    m_view.text = m_mtb.text();
    m_view.words = m_mtb.words();
    m_view.lines = m_mtb.lines();
    m_view.document = e;
    m_view.page = page;
    m_view.firstWord = std::clamp(page->firstWord, 0, e->words);
    m_view.endWord = pageEndWord(index);
    resetPageRotations(e->pages);
    setRotationOrigin(page->origin);
    recomputePageBox(index);
    if (!rebuildPageWordTable()) {
        ZNDVR_LOG(kWhere, "No memory for the page word table of doc %d.\n", document);
        return nullptr;
    }
    return &m_view;
}

// Strips the directory part, accepting both separators: "a/b\c.tif" gives "c.tif", and a name
// ending in a separator gives an empty string. The result points into the stored name, so it is
// not the caller's to free.
const char* ZNDVR_InfoMine::getDocumentName() const {
    const char* name =
        m_mtb.currentEntry() != nullptr ? m_mtb.documentName(m_mtb.currentDocument()) : m_mtb.nameArea();
    const char* last = name;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') last = p + 1;
    return last;
}

// ---- fields ------------------------------------------------------------------------

int32_t ZNDVR_InfoMine::getFieldText(int32_t index, char* buffer, size_t size) const {
    // Two sources serve this call: in kFileSet mode the database row of the current document,
    // otherwise the field entries of the document table. Refusals on these two lines leave the
    // buffer as it was.
    if (index < 0 || static_cast<size_t>(index) >= m_config.requiredFields.size()) return -1;
    if (buffer == nullptr || size == 0) return -1;
    if (m_accessMode == kFileSet) {
        const int32_t column = static_cast<size_t>(index) < m_requiredToColumn.size()
                                   ? m_requiredToColumn[static_cast<size_t>(index)]
                                   : -1;
        const int32_t first = firstDocumentOfCurrentFile();
        // Database rows count from the current file's first document, so document 17 in a file
        // starting at 15 is row 2. Without a current document the row is -1.
        const int64_t row = m_currentDocument >= 0 && first >= 0 ? m_currentDocument - first : -1;
        return m_zdb.getValueText(column, row, buffer, size);
    }
    // Emptied before the checks, so a missing field leaves an empty string and not old text.
    buffer[0] = '\0';
    const TabDocs* e = m_mtb.currentEntry();
    if (e == nullptr || e->fields <= index) return -1;
    const TabField& field = m_mtb.fields()[index];
    const char* value = zndvr_text::at(m_mtb.text(), e->textLength, field.valueOffset);
    // Cuts the value to the smaller of the caller's buffer and kValueTextSize, with one byte kept
    // for the terminator. A size of 8 takes at most 7 characters, and the result is still 1 when
    // text was cut.
    const size_t n = std::min({std::strlen(value), size - 1, kValueTextSize - 1});
    std::memcpy(buffer, value, n);
    buffer[n] = '\0';
    return 1;
}

int32_t ZNDVR_InfoMine::getVendorID(char* buffer, size_t size, int32_t row) const {
    if (m_accessMode != kFileSet) {
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
        ZNDVR_LOG("ZNDVR_InfoMine::getVendorID", "Ohoh...not in access mode 0!\n");
        return -1;
    }
    // A negative row stands for the current document.
    if (row < 0) row = m_mtb.currentDocument();
    return m_zdb.getValueText(m_zdb.getVendorField(), row, buffer, size);
}

int32_t ZNDVR_InfoMine::getFieldType(int32_t index) const {
    if (m_accessMode == kNoStore || index < 0 ||
        static_cast<size_t>(index) >= m_config.requiredFields.size())
        return -1;
    return m_config.requiredFields[static_cast<size_t>(index)].type;
}

// Success is 1 when the name comes from the configuration and 0 when it comes from the database.
// Of the failures, -3 means the database is not ready and -2 that the required field has no
// column. A bad index returns before name is set.
int32_t ZNDVR_InfoMine::getFieldName(int32_t index, const char*& name) const {
    if (index < 0 || static_cast<size_t>(index) >= m_config.requiredFields.size()) return -1;
    if (m_accessMode != kFileSet) {
        name = m_config.requiredFields[static_cast<size_t>(index)].name.c_str();
        return 1;
    }
    name = nullptr;
    if (!m_zdb.isReady()) return -3;
    const int32_t column = static_cast<size_t>(index) < m_requiredToColumn.size()
                               ? m_requiredToColumn[static_cast<size_t>(index)]
                               : -1;
    if (column < 0) return -2;
    if (column >= columnCount()) return -1;
    return m_zdb.getFieldName(column, name) == 0 ? 0 : -1;
}

int32_t ZNDVR_InfoMine::columnCount() const {
    if (m_accessMode != kFileSet) return -1;
    // Capped so that a huge unsigned count cannot turn negative, which callers would take for the
    // -1 above.
    return static_cast<int32_t>(
        std::min<uint32_t>(m_zdb.getFields(), std::numeric_limits<int32_t>::max()));
}

int32_t ZNDVR_InfoMine::columnNameOrComment(int32_t column, bool comment, const char*& text) const {
    if (m_accessMode != kFileSet || column < 0 || column >= columnCount()) {
        text = nullptr;
        return -1;
    }
    return comment ? m_zdb.getFieldComment(column, text) : m_zdb.getFieldName(column, text);
}

int32_t ZNDVR_InfoMine::columnName(int32_t column, const char*& name) const {
    return columnNameOrComment(column, false, name);
}

int32_t ZNDVR_InfoMine::columnComment(int32_t column, const char*& comment) const {
    return columnNameOrComment(column, true, comment);
}

int32_t ZNDVR_InfoMine::columnType(int32_t column) const {
    // Outside kFileSet columnCount is -1, so the last test refuses any column there.
    if (m_accessMode < 0 || column < 0 || column >= columnCount()) return -1;
    return m_zdb.getFieldType(column);
}

// ---- vendor groups -----------------------------------------------------------------

int32_t ZNDVR_InfoMine::getVendorPages(int32_t vendorId, int32_t) {
    // Replaces m_currentPageList with the vendor's pages in document order and returns their
    // number; the second argument has no effect.
    if (m_documents < 0) return -1;
    m_currentPageList.clear();
    // The last list entry only closes the range of the one before it. With first pages 0, 3, 5, 9
    // and the vendor on documents 0 and 2, the pages are 0, 1, 2, 5, 6, 7, 8. Writing d + 1 < size
    // also copes with an empty list.
    for (size_t d = 0; d + 1 < m_documentList.size(); ++d) {
        if (m_documentList[d].vendorId != vendorId) continue;
        for (int32_t p = m_documentList[d].firstPage; p < m_documentList[d + 1].firstPage; ++p)
            m_currentPageList.push_back(p);
    }
    return static_cast<int32_t>(m_currentPageList.size());
}

void ZNDVR_InfoMine::buildClassList(const std::map<int32_t, std::vector<int32_t>>& vendorDocuments) {
    m_classList.clear();
    for (const auto& [vendor, documents] : vendorDocuments) {
        int64_t pages = 0;
        for (const int32_t d : documents) {
            // Numbers outside the list are skipped, so a vendor with no usable document still gets
            // a class of 0 pages.
            if (d < 0 || static_cast<size_t>(d) + 1 >= m_documentList.size()) continue;
            pages += int64_t{m_documentList[static_cast<size_t>(d) + 1].firstPage} -
                     m_documentList[static_cast<size_t>(d)].firstPage;
        }
        m_classList.push_back({vendor, static_cast<int32_t>(pages)});
    }
    std::sort(m_classList.begin(), m_classList.end(),
              [](const ZNDVR_ClassEntry& a, const ZNDVR_ClassEntry& b) {
                  // Largest classes first, then higher vendor ids. Both compare as unsigned, so
                  // vendor -1 goes before vendor 5 at equal page counts. Map keys are unique, so
                  // no two entries tie and the order is fixed.
                  const uint32_t pa = static_cast<uint32_t>(a.pages), pb = static_cast<uint32_t>(b.pages);
                  if (pa != pb) return pa > pb;
                  return static_cast<uint32_t>(a.vendorId) > static_cast<uint32_t>(b.vendorId);
              });
    if (!m_buildClassPages) return;

    // From here on a row number is a position in the sorted m_classList, shared by m_classPages,
    // m_classifierPages and m_classRowTable. Sorting the class list again later would break that
    // link.
    const size_t rows = m_classList.size();
    m_classPages.assign(rows, {});
    m_classifierPages.assign(rows, {});
    m_classRowTable.clear();
    std::unordered_map<int32_t, size_t> rowOfVendor;
    for (size_t r = 0; r < rows; ++r) {
        rowOfVendor.emplace(m_classList[r].vendorId, r);
        m_classRowTable.push_back({static_cast<int32_t>(r), m_classList[r].vendorId});
    }
    if (m_documents >= 0) {
        // One pass in document order gives every row its pages in that order.
        for (size_t d = 0; d + 1 < m_documentList.size(); ++d) {
            const auto row = rowOfVendor.find(m_documentList[d].vendorId);
            if (row != rowOfVendor.end()) m_classPages[row->second].push_back(m_documentList[d].firstPage);
        }
    }
    for (size_t r = 0; r < rows; ++r) {
        // Takes at most m_groupLimit first pages per class: limit 2 with pages 4, 9, 15 keeps 4
        // and 9. A negative limit counts as 0.
        const size_t n = std::min(m_classPages[r].size(), static_cast<size_t>(std::max(m_groupLimit, 0)));
        m_classifierPages[r].assign(m_classPages[r].begin(),
                                    m_classPages[r].begin() + static_cast<std::ptrdiff_t>(n));
    }
    std::sort(m_classRowTable.begin(), m_classRowTable.end(),
              [](const ZNDVR_ClassRow& a, const ZNDVR_ClassRow& b) { return a.vendorId < b.vendorId; });
}
