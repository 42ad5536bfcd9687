/*
 * Joins a run of batches, each a ".mtb" document table with a ".zdb" field database and ".zbm"
 * page images beside it, into one set whose documents and pages are numbered through from 0.
 * Define_InfoMine_MTBset passes over the files once, checks each against its database and records
 * running totals; selectDocument later uses those totals to turn a set-wide number into a file and
 * a number within it. A single table is open at a time, so SetMoravinDB swaps the files and
 * forgets the current document first. ReadConfigInfo starts this from a project file, while
 * DefineConfigInfo builds the same lists over a batch that is already open.
 */
#include "store/zndvr_infomine.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <system_error>

#include "model/zndvr_io.h"
#include "model/zndvr_log.h"

namespace {

// Held in 64 bits so that the running totals compared with it are added without overflow.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// Out-of-range values stick at the nearest limit instead of wrapping: 3000000000 becomes
// 2147483647.
int32_t toInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), kInt32Max));
}

// `path` with its last three characters replaced (the extension of a
// ".mtb" path).
std::string withExtension(const std::string& path, const char* extension) {
    // Without this test size() - 3 would wrap round. The extension is passed without its dot,
    // because the dot of ".mtb" is kept: "a1.mtb" with "zbm" gives "a1.zbm".
    if (path.size() < 3) return path + extension;
    return path.substr(0, path.size() - 3) + extension;
}

// The last component of a directory path, trailing separators left out.
std::string lastDirectoryName(const std::string& path) {
    // For "data/set1//", end stops behind "set1" and begin moves back to its "s", giving "set1". A
    // path of separators alone gives an empty name.
    size_t end = path.size();
    while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
    size_t begin = end;
    while (begin > 0 && path[begin - 1] != '/' && path[begin - 1] != '\\') --begin;
    return path.substr(begin, end - begin);
}

}  // namespace

ZNDVR_InfoMine::ZNDVR_InfoMine() = default;

ZNDVR_InfoMine::~ZNDVR_InfoMine() { closeTable(); }

// ---- file set -----------------------------------------------------------------

void ZNDVR_InfoMine::closeTable() {
    // The table was given a bare pointer to the stream, so it is closed before the stream is.
    if (m_mtb.isOpen()) m_mtb.Close_MoravinDatabase();
    if (m_mtbStream) {
        m_mtbStream->close();
        // The stream object is kept for the next openTable, so the error bits left by this file
        // are dropped here.
        m_mtbStream->clear();
    }
}

// Returns the number of documents, which may be 0, or -1 when the file cannot be opened or read.
// The previous table is closed in either case, so a caller cannot fall back on it after a failure.
int32_t ZNDVR_InfoMine::openTable(const std::string& path, const char* where) {
    closeTable();
    if (!m_mtbStream) m_mtbStream = std::make_unique<std::fstream>();
    m_mtbStream->open(path, std::ios::in | std::ios::binary);
    if (!m_mtbStream->is_open()) {
        ZNDVR_LOG(where, "%s(): Error opening MTB file '%s'. File not found.\n", where, path.c_str());
        m_mtbStream->clear();
        return -1;
    }
    // The table only borrows the stream; m_mtbStream keeps ownership and has to outlive the open
    // table.
    const int32_t documents = m_mtb.Open_MoravinDatabase(m_mtbStream.get());
    if (documents < 0) {
        ZNDVR_LOG(where, "%s(): Error opening MTB file '%s'. Not a readable document table (%d).\n",
                  where, path.c_str(), documents);
        closeTable();
        return -1;
    }
    return documents;
}

// Leaves the file names and the per-file totals alone; callers that start a new set reset those
// themselves.
void ZNDVR_InfoMine::clearDocumentLists() {
    m_pageToDocument.clear();
    m_documentList.clear();
    m_currentPageList.clear();
    m_classList.clear();
    m_classRowTable.clear();
    m_classPages.clear();
    m_classifierPages.clear();
}

// Back to "no set", with -1 as the mark for every count and current number. The configuration, the
// access mode and the vendor field stay as they are, and the image and field databases stay open;
// Define_InfoMine_MTBset closes those two itself when it fails.
void ZNDVR_InfoMine::resetFileSet() {
    closeTable();
    m_files = -1;
    m_documents = -1;
    m_pages = -1;
    m_currentFile = -1;
    m_currentDocument = -1;
    m_firstPageOfCurrentDocument = -1;
    m_imagesDocument = -1;
    m_firstDocumentOfFile.clear();
    m_firstPageOfFile.clear();
    m_fileNames.clear();
    clearDocumentLists();
}

// Keeps a running sum that each entry's pagesBefore has to equal. Entries of 2, 3 and 1 pages need
// pagesBefore 0, 2 and 5 and a header total of 6. appendDocuments relies on this check, because it
// fills its page list by these counts without testing them again.
bool ZNDVR_InfoMine::tableIndexIsConsistent(int64_t maxTotalPages) const {
    const TabGlobal& h = m_mtb.header();
    int64_t sum = 0;
    for (int32_t i = 0; i < m_mtb.documentCount(); ++i) {
        const TabDocs* e = m_mtb.entry(i);
        if (e == nullptr || e->pages < 0 || e->pages > h.maxPages || e->pagesBefore != sum)
            return false;
        sum += e->pages;
    }
    return sum == h.totalPages && sum <= maxTotalPages;
}

// Gives -1 while no file of the set is current.
int32_t ZNDVR_InfoMine::firstDocumentOfCurrentFile() const {
    if (m_currentFile < 0 || static_cast<size_t>(m_currentFile) >= m_firstDocumentOfFile.size())
        return -1;
    return m_firstDocumentOfFile[static_cast<size_t>(m_currentFile)];
}

// The row is a document's number within the field database now loaded, not its number in the set.
int32_t ZNDVR_InfoMine::vendorIdOf(int32_t row) const {
    char text[kValueTextSize];
    // Leaves a terminated, empty text to parse should getVendorID write nothing.
    text[0] = '\0';
    getVendorID(text, sizeof text, row);
    return toInt32(zndvr_zdb::parseInteger(text));
}

// Adds the documents of the open table to the set's lists, numbered from firstGlobal and with
// pages from firstPage. The table's index must have passed tableIndexIsConsistent, and the
// matching field database must be loaded with one row per document. On false the lists may be
// partly extended, so the callers discard them.
bool ZNDVR_InfoMine::appendDocuments(int32_t count, int32_t firstGlobal, int32_t firstPage,
                                     std::map<int32_t, std::vector<int32_t>>& vendorDocuments) {
    const size_t pagesBefore = m_pageToDocument.size();
    const int64_t pages = m_mtb.header().totalPages;
    if (!zndvr_io::tryResize(m_pageToDocument, pagesBefore + static_cast<size_t>(pages)))
        return false;
    try {
        // The extra place is for the closing entry that the callers add behind the last document.
        m_documentList.reserve(m_documentList.size() + static_cast<size_t>(count) + 1);
        size_t at = pagesBefore;
        for (int32_t i = 0; i < count; ++i) {
            // The index was checked: counts within the table's total.
            const TabDocs* e = m_mtb.entry(i);
            const int32_t global = firstGlobal + i;
            // One element per page, holding its document's set-wide number: with firstGlobal 10
            // and documents of 2 and 3 pages, it appends 10, 10, 11, 11, 11.
            std::fill_n(m_pageToDocument.begin() + static_cast<std::ptrdiff_t>(at), e->pages, global);
            at += static_cast<size_t>(e->pages);
            const int32_t vendor = vendorIdOf(i);
            vendorDocuments[vendor].push_back(global);
            // pagesBefore counts within the file, so firstPage is added: 100 pages in earlier
            // files and 2 before this document give 102.
            m_documentList.push_back({firstPage + e->pagesBefore, vendor});
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Returns the number of documents in the set, or one of the failure codes. A table that is absent,
// empty or inconsistent is skipped, but an accepted table whose field database is absent or does
// not fit ends the whole set. File indexes therefore count accepted files, not file numbers: with
// files 1 to 3 and no file 2, file 3 has index 1.
int32_t ZNDVR_InfoMine::Define_InfoMine_MTBset(const std::string& mainPath,
                                               const std::string& prevName, int32_t first,
                                               int32_t final, const std::string& postName) {
    static const char* const kWhere = "ZNDVR_InfoMine::Define_InfoMine_MTBset";
    // A store reused for another set starts from nothing, so that its file 0
    // is opened afresh.
    resetFileSet();
    // While this is negative, SetMoravinDB does not override the vendor field of the databases it
    // opens.
    m_vendorField = -1;
    if (final < first) {
        ZNDVR_LOG(kWhere, "Last file number %d is below the first %d.\n", final, first);
        return kFinalBelowFirst;
    }
    // Subtracted in 64 bits, since a negative first and a large final could overflow 32. A span of
    // kMaxFileSpan is still accepted, which is one file more than that number.
    if (int64_t{final} - first > kMaxFileSpan) {
        ZNDVR_LOG(kWhere, "Files %d to %d are more than %d.\n", first, final, kMaxFileSpan + 1);
        return kTooManyFiles;
    }
    // The arguments may be the configuration's own texts.
    const std::string main = mainPath, prev = prevName, post = postName;
    m_config.mainPath = main;
    m_config.prevName = prev;
    m_config.postName = post;
    m_config.first = first;
    m_config.final = final;

    // resetFileSet does not touch the image and field databases, so they are closed here to leave
    // nothing open from a half-built set.
    auto fail = [this](int32_t code) {
        resetFileSet();
        m_zbm.Close();
        m_zdb.Close();
        return code;
    };

    // Both lists start at 0 and gain a running total after each accepted file. Files of 5 and 3
    // documents give 0, 5, 8: file f begins at element f and ends before element f + 1, and the
    // last element is the total.
    m_firstDocumentOfFile.assign(1, 0);
    m_firstPageOfFile.assign(1, 0);
    std::map<int32_t, std::vector<int32_t>> vendorDocuments;
    int64_t documents = 0;
    int64_t pages = 0;
    const bool numbered = !(first == -1 && final == -1);
    // A 64-bit counter can step past a final number of 2147483647 and end the loop; a 32-bit one
    // would overflow.
    for (int64_t n = first; n <= final; ++n) {
        char number[16] = "";
        // File 7 becomes "00000007". When first and final are both -1, the loop runs once with an
        // empty number, for a set of one unnumbered file.
        if (numbered) std::snprintf(number, sizeof number, "%08d", static_cast<int>(n));
        const std::string base = main + prev + number + post;
        const std::string mtbPath = base + ".mtb";
        const std::string zdbPath = base + ".zdb";

        const int32_t count = openTable(mtbPath, kWhere);
        if (count < 0) continue;
        if (count == 0) {
            ZNDVR_LOG(kWhere, "%s(): Error opening MTB file '%s'. No documents found.\n", kWhere,
                      mtbPath.c_str());
            continue;
        }
        // Each page has a record in the table, which bounds what the index
        // may claim.
        const int64_t size = zndvr_io::streamSize(*m_mtbStream);
        // When the stream's size cannot be had the limit is 0, which refuses a table that claims
        // any pages.
        if (!tableIndexIsConsistent(size < 0 ? 0 : size / static_cast<int64_t>(sizeof(TabPage)))) {
            ZNDVR_LOG(kWhere, "%s(): Error opening MTB file '%s'. Its index does not number its pages consistently.\n",
                      kWhere, mtbPath.c_str());
            continue;
        }
        const int64_t filePages = m_mtb.header().totalPages;
        // Tested before any list grows, so a skipped file leaves no trace and the narrowing to 32
        // bits further down cannot lose digits.
        if (documents + count > kInt32Max || pages + filePages > kInt32Max) {
            ZNDVR_LOG(kWhere, "%s(): Skipping MTB file '%s': the set would hold too many documents or pages.\n",
                      kWhere, mtbPath.c_str());
            continue;
        }

        m_zdb.Close();
        if (!m_zdb.Open(zdbPath)) {
            ZNDVR_LOG(kWhere, "%s(): Error opening ZDB file '%s'. File not found.\n", kWhere,
                      zdbPath.c_str());
            return fail(kNoZdb);
        }
        // Without a usable field database every document would count as
        // vendor 0, so a database that does not fit its table ends the set.
        const int loaded = m_zdb.Load();
        if (loaded != 0) {
            ZNDVR_LOG(kWhere, "%s(): ZDB file '%s' does not load (%d).\n", kWhere, zdbPath.c_str(),
                      loaded);
            return fail(kBadZdb);
        }
        // Row i is read for the vendor of document i, so the two counts have to agree.
        if (m_zdb.getDocuments() != static_cast<uint32_t>(count)) {
            ZNDVR_LOG(kWhere, "%s(): ZDB file '%s' has %lu rows for %d documents.\n", kWhere,
                      zdbPath.c_str(), static_cast<unsigned long>(m_zdb.getDocuments()), count);
            return fail(kBadZdb);
        }
        // Done before appendDocuments reads the vendor numbers. The returned number is kept so
        // that SetMoravinDB can set the same field again when it reopens a database.
        if (m_accessMode >= 0 && !m_config.vendorField.empty())
            m_vendorField = m_zdb.overwriteVendorField(m_config.vendorField);

        if (!appendDocuments(count, static_cast<int32_t>(documents), static_cast<int32_t>(pages),
                             vendorDocuments)) {
            ZNDVR_LOG(kWhere, "%s(): No memory for the documents of '%s'.\n", kWhere, mtbPath.c_str());
            return fail(kNoValidFile);
        }
        // Name and totals are added together, and only for a file that passed every check, which
        // keeps the index of a name in step with the totals.
        m_fileNames.push_back(mtbPath);
        documents += count;
        pages += filePages;
        m_firstDocumentOfFile.push_back(static_cast<int32_t>(documents));
        m_firstPageOfFile.push_back(static_cast<int32_t>(pages));
    }

    if (m_fileNames.empty()) {
        ZNDVR_LOG(kWhere, "Found zero valid MTBs....giving up!\n");
        return fail(kNoValidFile);
    }
    m_files = static_cast<int32_t>(m_fileNames.size());
    m_documents = static_cast<int32_t>(documents);
    m_pages = static_cast<int32_t>(pages);
    // A closing entry whose first page is the total, so that a document's page count is the next
    // entry's first page minus its own, for the last document too. The list is thus one longer
    // than the number of documents.
    m_documentList.push_back({m_pages, 0});
    buildClassList(vendorDocuments);

    // The loop left the last file's table open; the set starts at file 0.
    closeTable();
    // resetFileSet left the current file at -1, so this really opens file 0 instead of returning
    // early.
    if (SetMoravinDB(0) != 0) return fail(kNoValidFile);

    findZvd(main, prev, post);
    return m_firstDocumentOfFile.back();
}

// For main path "data/set1/", prevName "A" and postName "B" it tries "data/set1/A.zvd",
// "data/set1/set1.zvd" and "data/set1/AVENDORB.zvd". The first that opens ends the search, even
// when it then fails to load. Finding none does not fail the set.
void ZNDVR_InfoMine::findZvd(const std::string& mainPath, const std::string& prevName,
                             const std::string& postName) {
    static const char* const kWhere = "ZNDVR_InfoMine::Define_InfoMine_MTBset";
    m_zvd.Close();
    std::vector<std::string> candidates;
    candidates.push_back(mainPath + prevName + ".zvd");
    if (!mainPath.empty()) candidates.push_back(mainPath + lastDirectoryName(mainPath) + ".zvd");
    candidates.push_back(mainPath + prevName + "VENDOR" + postName + ".zvd");
    ZNDVR_LOG(kWhere, "Trying for ZVD in <%s>...\n", candidates.front().c_str());
    for (const std::string& path : candidates) {
        if (!m_zvd.Open(path)) continue;
        ZNDVR_LOG(kWhere, "Found ZVD %s\n", path.c_str());
        const int loaded = m_zvd.Load();
        if (loaded != 0) ZNDVR_LOG(kWhere, "ZVD '%s' does not load (%d).\n", path.c_str(), loaded);
        return;
    }
}

// Makes file `index` of the set current. Returning 0 promises only the document table: trouble
// with the page images or the field database is logged and does not fail the call.
int32_t ZNDVR_InfoMine::SetMoravinDB(int32_t index) {
    static const char* const kWhere = "ZNDVR_InfoMine::SetMoravinDB";
    if (index == m_currentFile) return 0;
    if (index < 0 || static_cast<size_t>(index) >= m_fileNames.size()) {
        ZNDVR_LOG(kWhere, "File %d is not in the set (%lu files).\n", index,
                  static_cast<unsigned long>(m_fileNames.size()));
        return -1;
    }
    // Copied: the open below must not depend on the list staying put.
    const std::string path = m_fileNames[static_cast<size_t>(index)];
    // Cleared before the open, so that after a failure no file counts as current and a repeated
    // call with the same index tries again.
    m_currentFile = -1;
    m_currentDocument = -1;
    m_firstPageOfCurrentDocument = -1;
    m_imagesDocument = -1;
    if (openTable(path, kWhere) < 0) return -1;
    m_currentFile = index;
    if (m_accessMode != kFileSet) return 0;

    const std::string zbmPath = withExtension(path, "zbm");
    m_zbm.Close();
    int loaded = m_zbm.Open(zbmPath);
    // Open and Load both report success as 0, and Load runs only after a successful Open.
    if (loaded == 0) loaded = m_zbm.Load();
    if (loaded != 0)
        ZNDVR_LOG(kWhere, "Page images '%s' do not load (%d).\n", zbmPath.c_str(), loaded);

    const std::string zdbPath = withExtension(path, "zdb");
    m_zdb.Close();
    const bool opened = m_zdb.Open(zdbPath);
    ZNDVR_LOG(kWhere, "xxxxxxxxxxxxxxxxx %d vndfld %s num %d\n", opened ? 0 : -1,
              m_config.vendorField.c_str(), m_vendorField);
    if (opened) {
        loaded = m_zdb.Load();
        if (loaded != 0) {
            ZNDVR_LOG(kWhere, "ZDB '%s' does not load (%d).\n", zdbPath.c_str(), loaded);
        } else {
            if (m_zdb.getDocuments() != static_cast<uint32_t>(m_mtb.documentCount()))
                ZNDVR_LOG(kWhere, "ZDB '%s' has %lu rows for %d documents.\n", zdbPath.c_str(),
                          static_cast<unsigned long>(m_zdb.getDocuments()), m_mtb.documentCount());
            // The database has just been loaded afresh, so the vendor field chosen when the set
            // was defined is set again.
            if (m_vendorField >= 0) m_zdb.setVendorField(m_vendorField);
        }
    }
    return 0;
}

// ---- selection --------------------------------------------------------------------

int32_t ZNDVR_InfoMine::selectDocument(int32_t n) {
    // Returns 1 when the document was already loaded, 0 after loading it and -1 on failure. For a
    // file set n counts through the whole set; for a plain batch it is the number within the open
    // table and is passed on unchanged.
    if (m_accessMode != kFileSet && m_accessMode != kPlainBatch) return -1;
    const bool already = n == m_currentDocument && !m_mtb.reloadForced();

    int32_t local = n;
    int32_t firstPageOfFile = 0;
    if (m_accessMode == kFileSet) {
        if (n < 0 || n >= m_documents) {
            m_currentDocument = -1;
            return -1;
        }
        const int32_t f = fileOfDocument(n);
        // The MTB must still hold the document (nothing loaded another one
        // behind the store's back).
        if (already && f == m_currentFile && firstDocumentOfCurrentFile() >= 0 &&
            m_mtb.currentDocument() == n - firstDocumentOfCurrentFile())
            return 1;
        // Until the load succeeded no document is current, so a failed load
        // can never leave the previous document under this number.
        m_currentDocument = -1;
        m_firstPageOfCurrentDocument = -1;
        if (SetMoravinDB(f) != 0) return -1;
        const size_t fi = static_cast<size_t>(f);
        if (fi + 1 >= m_firstDocumentOfFile.size() || fi >= m_firstPageOfFile.size()) return -1;
        // With first documents 0, 5, 8, document 6 lies in file 1 and is number 1 there.
        local = n - m_firstDocumentOfFile[fi];
        firstPageOfFile = m_firstPageOfFile[fi];
    }

    // The table hands back its cached arrays when nothing changed; only a
    // real load makes earlier page images and their repair stale.
    const bool fresh = !(m_mtb.currentDocument() == local && !m_mtb.reloadForced());
    const TabDocs* e = m_mtb.Load_Document(local);
    if (e == nullptr) {
        // The table forgets its document too, so that the next selection cannot mistake a failed
        // load for a cached one.
        m_mtb.clearCurrentDocument();
        m_currentDocument = -1;
        m_firstPageOfCurrentDocument = -1;
        m_imagesDocument = -1;
        return -1;
    }
    if (fresh) m_imagesDocument = -1;
    // A page number of the whole set: a file starting at page 100 and 4 pages before this document
    // give 104. For a plain batch the file's part is 0.
    m_firstPageOfCurrentDocument = firstPageOfFile + e->pagesBefore;
    if (m_accessMode == kPlainBatch) return already ? 1 : 0;
    m_currentDocument = n;
    return 0;
}

// Binary search for the last file whose first document is not above n; hi is exclusive. With first
// documents 0, 5, 8 and n = 6, mid is 1, its first document 5 is below 6, and lo ends at 1.
// Accepted files hold at least one document, so the starts strictly increase. The caller checks
// the range of n.
int32_t ZNDVR_InfoMine::fileOfDocument(int32_t n) const {
    if (m_files < 2 || m_firstDocumentOfFile.size() < static_cast<size_t>(m_files) + 1) return 0;
    int32_t lo = 0;
    int32_t hi = m_files;
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t first = m_firstDocumentOfFile[static_cast<size_t>(mid)];
        if (n == first) return mid;
        if (n < first)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

// ---- configuration ----------------------------------------------------------------

namespace {

// True when some table of the file set under `mainPath` exists.
bool fileSetExists(const std::string& mainPath, const ZNDVR_ConfigInfo& info) {
    // With an error code, exists() reports a path it cannot examine as false instead of throwing.
    std::error_code ec;
    if (info.first == -1 && info.final == -1)
        return std::filesystem::exists(mainPath + info.prevName + info.postName + ".mtb", ec);
    // The sum is taken in 64 bits, and the cap keeps a huge range from being probed file by file
    // beyond what a set may hold.
    const int64_t last = std::min<int64_t>(info.final, int64_t{info.first} + ZNDVR_InfoMine::kMaxFileSpan);
    for (int64_t n = info.first; n <= last; ++n) {
        char number[16] = "";
        std::snprintf(number, sizeof number, "%08d", static_cast<int>(n));
        if (std::filesystem::exists(mainPath + info.prevName + number + info.postName + ".mtb", ec))
            return true;
    }
    return false;
}

}  // namespace

// Returns -1 when the project file cannot be read, otherwise the result of Define_InfoMine_MTBset.
// Reading goes into a copy of the configuration, so a failed read leaves the store as it was.
int32_t ZNDVR_InfoMine::ReadConfigInfo(const std::string& path) {
    ZNDVR_ConfigInfo info = m_config;
    std::string opened;
    if (ZNDVR_ConfigReader::readFile(path, info, &opened) != 0) return -1;
    // A relative MAIN_PATH is taken from the project file's directory, so
    // the store opens from any working directory and moves as one folder.
    // Project files written when it was taken from the working directory
    // still open where only that finds their files.
    const std::string directory = ZNDVR_ConfigReader::directoryOf(opened);
    if (!info.mainPath.empty() && !directory.empty() &&
        !ZNDVR_ConfigReader::isAbsolute(info.mainPath)) {
        const std::string beside = directory + info.mainPath;
        // The working directory is used only when it has files and the project's directory has
        // none. When neither has any, the path beside the project file is kept.
        if (!fileSetExists(beside, info) && fileSetExists(info.mainPath, info)) {
            ZNDVR_LOG("ZNDVR_InfoMine::ReadConfigInfo",
                      "No file set under <%s> beside <%s>; using <%s> from the working directory.\n",
                      info.mainPath.c_str(), opened.c_str(), info.mainPath.c_str());
        } else {
            info.mainPath = beside;
        }
    }
    m_config = std::move(info);
    // Set before the files are opened, because SetMoravinDB opens the page images and the field
    // database only in this mode.
    m_accessMode = kFileSet;
    const int32_t result = Define_InfoMine_MTBset(m_config.mainPath, m_config.prevName,
                                                  m_config.first, m_config.final,
                                                  m_config.postName);
    // Has to follow the definition of the set, since it matches names against the field database
    // that SetMoravinDB opened for file 0.
    InitRequiredFields_ZDBmode();
    return result;
}

// Links required fields and database columns by exact name, in both directions, with -1 for no
// partner. Required "Date", "Total" against columns "Id", "Total", "Date" give 2, 1 from field to
// column and -1, 1, 0 from column to field.
int32_t ZNDVR_InfoMine::InitRequiredFields_ZDBmode() {
    static const char* const kWhere = "ZNDVR_InfoMine::InitRequiredFields_ZDBmode";
    std::vector<ZNDVR_RequiredField>& required = m_config.requiredFields;
    const int32_t columns = columnCount();
    if (columns > static_cast<int64_t>(required.size()))
        ZNDVR_LOG(kWhere, "DB has %d fields, more than the required %lu.\n", columns,
                  static_cast<unsigned long>(required.size()));
    if (columns < 0) ZNDVR_LOG(kWhere, "Probably an error. DB doesn't have *any* fields!?\n");
    m_requiredToColumn.assign(required.size(), -1);
    // A negative column count becomes an empty list instead of a huge size.
    m_columnToRequired.assign(static_cast<size_t>(std::max(columns, 0)), -1);
    for (size_t r = 0; r < required.size(); ++r) {
        for (int32_t c = 0; c < columns && m_zdb.isReady(); ++c) {
            const char* name = nullptr;
            if (m_zdb.getFieldName(c, name) != 0 || name == nullptr || required[r].name != name)
                continue;
            // The first column of that name is taken. If two required fields share a name, both
            // point to the column, and the column points to the later one.
            required[r].zdbIndex = c;
            m_requiredToColumn[r] = c;
            m_columnToRequired[static_cast<size_t>(c)] = static_cast<int32_t>(r);
            ZNDVR_LOG(kWhere, "***ZDB-required*** <%d> orig # %d <-> <typ=%d><%s>\n",
                      static_cast<int>(r), c, required[r].type, name);
            break;
        }
    }
    return 0;
}

// Turns a batch whose table, page images and field database are already loaded into a set of one
// file. Returns the number of documents, or a negative code for the check that failed; after a
// failure the store is in plain batch mode.
int32_t ZNDVR_InfoMine::DefineConfigInfo() {
    static const char* const kWhere = "ZNDVR_InfoMine::DefineConfigInfo";
    m_accessMode = kPlainBatch;
    if (!m_mtb.isOpen() || m_mtb.documentCount() < 1 ||
        m_mtb.header().version != TAB_DATABASE_VERSION) {
        ZNDVR_LOG(kWhere, "No open batch with documents.\n");
        return -1;
    }
    const int32_t documents = m_mtb.documentCount();
    if (m_zbm.getMagic() == 0) {
        ZNDVR_LOG(kWhere, "The page images of the batch are not loaded.\n");
        return -2;
    }
    if (!m_zdb.isReady()) {
        ZNDVR_LOG(kWhere, "The field database of the batch is not ready.\n");
        return -3;
    }
    // One document number serves the table, the page images and the field database rows alike, so
    // their counts have to agree.
    if (static_cast<uint32_t>(documents) != m_zbm.getDocumentCount()) {
        ZNDVR_LOG(kWhere, "The batch has %d documents but %lu with page images.\n", documents,
                  static_cast<unsigned long>(m_zbm.getDocumentCount()));
        return -4;
    }
    if (static_cast<uint32_t>(documents) != m_zdb.getDocuments()) {
        ZNDVR_LOG(kWhere, "The batch has %d documents but %lu field database rows.\n", documents,
                  static_cast<unsigned long>(m_zdb.getDocuments()));
        return -5;
    }
    const int32_t pages = m_mtb.header().totalPages;
    if (static_cast<uint32_t>(pages) != m_zbm.getPageCount() ||
        !tableIndexIsConsistent(m_zbm.getPageCount())) {
        ZNDVR_LOG(kWhere, "The batch's %d pages do not match its index or its %lu page images.\n",
                  pages, static_cast<unsigned long>(m_zbm.getPageCount()));
        return -6;
    }
    if (m_zdb.getFields() == 0) {
        ZNDVR_LOG(kWhere, "The field database of the batch has no columns.\n");
        return -7;
    }

    m_accessMode = kFileSet;
    clearDocumentLists();
    m_firstDocumentOfFile.assign(1, 0);
    m_firstPageOfFile.assign(1, 0);
    // The batch has no path here to reopen it by. Since file 0 is made current below,
    // SetMoravinDB(0) returns before it looks for a name.
    m_fileNames.clear();
    m_config.requiredFields.clear();
    m_columnToRequired.clear();
    m_currentDocument = -1;
    m_firstPageOfCurrentDocument = -1;
    m_imagesDocument = -1;

    const int32_t columns = columnCount();
    for (int32_t i = 0; i < columns; ++i) {
        const char* name = nullptr;
        const char* comment = nullptr;
        const bool haveName = m_zdb.getFieldName(i, name) == 0 && name != nullptr;
        const bool haveComment = m_zdb.getFieldComment(i, comment) == 0 && comment != nullptr;
        const int type = m_zdb.getFieldType(i);
        ZNDVR_DEBUG(kWhere, "Fld %d -> <%s> Dsc <%s> Type %u\n", i, haveName ? name : "BS",
                    haveComment ? comment : "BS", static_cast<unsigned>(type));
        // Column 0 does not become a required field, so with four distinctly named columns,
        // required fields 0 to 2 stand for columns 1 to 3.
        if (i == 0 || !haveName) continue;
        ZNDVR_RequiredField field;
        field.zdbIndex = i;
        field.type = type;
        field.name = name;
        m_config.requiredFields.push_back(std::move(field));
    }
    InitRequiredFields_ZDBmode();

    std::map<int32_t, std::vector<int32_t>> vendorDocuments;
    // Both offsets are 0 because numbers within the only file are also numbers within the set.
    if (!appendDocuments(documents, 0, 0, vendorDocuments)) {
        ZNDVR_LOG(kWhere, "No memory for the documents of the batch.\n");
        clearDocumentLists();
        m_accessMode = kPlainBatch;
        return -1;
    }
    m_files = 1;
    m_documents = documents;
    m_pages = pages;
    m_documentList.push_back({pages, 0});
    // The totals become 0, documents and 0, pages. selectDocument refuses a file that has no end
    // element, so one file needs both.
    m_firstDocumentOfFile.push_back(documents);
    m_firstPageOfFile.push_back(pages);
    m_currentFile = 0;
    m_buildClassPages = true;
    buildClassList(vendorDocuments);
    ZNDVR_LOG(kWhere, "infomine has %d req fields.\n", static_cast<int>(m_config.requiredFields.size()));
    return documents;
}
