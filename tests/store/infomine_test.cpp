/*
 * Checks a document store by writing small sets of tables, images and field databases, opening
 * them, and comparing what the store returns with the descriptions they were written from.
 * StoreTest works on files: open() writes a set, reads its project file and keeps the documents in
 * global order, so a test can index them by the number it passes to the store. BatchTest does the
 * same for one batch on memory streams. The later parts cover damaged input, skew repair and the
 * adapter built from a stored document. The tests depend on order: a view shows only the last
 * document loaded, and the next call overwrites it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/infomine_test_util.h"
#include "store/zdi_streambuf.h"
#include "store/zndvr_infomine.h"
#include "test_support.h"
#include "zandavor/declaration.h"

namespace {

using imtest::TestDoc;
using imtest::FileSet;
using imtest::TestFile;
using test_support::LogCapture;

// The length of wordsPerPage is the page count, so the default {2} is a document of one page with
// two words.
TestDoc doc(const std::string& name, const std::string& tag, int32_t vendor,
            const std::string& total = "1.00", const std::string& date = "20240101",
            std::vector<int32_t> wordsPerPage = {2}) {
    TestDoc d;
    d.name = name;
    d.tag = tag;
    d.vendor = vendor;
    d.total = total;
    d.date = date;
    d.wordsPerPage = std::move(wordsPerPage);
    return d;
}

// Two tables: file 0 holds A (1 page) and B (2 pages), file 1 holds C
// (1 page), D (3 pages, the middle one without words) and E (1 page).
std::vector<TestFile> twoFiles() {
    // The names differ in their separators (backslashes, both kinds, none, a slash), which the
    // document name test relies on. Vendors 7 and 3 occur in both files and D has vendor 0, so the
    // class lists must gather pages across tables.
    TestDoc a = doc("C:\\scans\\in\\A.tif", "ka", 7, "12.50", "20240131", {3});
    TestDoc b = doc("scan/x\\B.tif", "kb", 3, "100.25", "20240201", {2, 1});
    TestDoc c = doc("C.tif", "kc", 7, "0.75", "20240302", {2});
    TestDoc d = doc("dir/D.tif", "kd", 0, "9.99", "20240403", {4, 0, 1});
    TestDoc e = doc("E.tif", "ke", 3, "5.00", "20240504", {1});
    return {{a, b}, {c, d, e}};
}

// Global numbering of the two-file set.
const std::vector<int32_t> kFirstDocumentOfFile = {0, 2, 5};
// Both per-file tables carry a closing entry with the total. File 0 has 1 + 2 = 3 pages and file 1
// has 1 + 3 + 1 = 5, which gives 0, 3, 8.
const std::vector<int32_t> kFirstPageOfFile = {0, 3, 8};
// Indexed by global page: pages 4, 5 and 6 all belong to document 3 (D), including page 5, which
// has no words.
const std::vector<int32_t> kPageToDocument = {0, 1, 1, 2, 3, 3, 3, 4};
// Unlike the per-file tables this one has no closing entry, so it may be indexed only with
// documents 0 to 4.
const std::vector<int32_t> kFirstPageOfDocument = {0, 1, 3, 4, 7};

// Only fills in the description; nothing reaches the disk before write() is called. The main path
// ends in a slash because the file prefix is appended to it directly.
FileSet makeSet(const std::string& tag, std::vector<TestFile> files) {
    FileSet set;
    set.mainPath = imtest::tempDir() + "/";
    set.prevName = imtest::uniquePrefix(tag);
    set.files = std::move(files);
    return set;
}

// Joins the files in order, so the index in the result equals the global document number as long
// as every file of the set is present.
std::vector<TestDoc> flatten(const std::vector<TestFile>& files) {
    std::vector<TestDoc> docs;
    for (const TestFile& f : files) docs.insert(docs.end(), f.begin(), f.end());
    return docs;
}

// A written set and a store that has read its project file.
class StoreTest : public ::testing::Test {
protected:
    // A fatal failure in here leaves only this function, not the test that called it. In that case
    // result is still 0, so the ASSERT_EQ on result that follows in the tests is what stops them.
    void open(const std::string& tag, std::vector<TestFile> files = twoFiles()) {
        set = makeSet(tag, std::move(files));
        ASSERT_NO_FATAL_FAILURE(set.write());
        docs = flatten(set.files);
        result = store.ReadConfigInfo(set.zcf());
    }
    // Removes whatever set describes at the end, so a test that builds its own files must store
    // their description in this member or remove them itself.
    void TearDown() override { set.remove(); }

    // Reads a field of the current document as a string. A negative return code becomes text such
    // as "<-4>", so one comparison covers both value and error. The buffer is filled beforehand so
    // that a call which reports success without writing anything shows up as "untouched".
    std::string field(int32_t index) {
        char buffer[ZNDVR_InfoMine::kValueTextSize];
        std::strcpy(buffer, "untouched");
        const int32_t r = store.getFieldText(index, buffer, sizeof buffer);
        return r < 0 ? "<" + std::to_string(r) + ">" : std::string(buffer);
    }

    FileSet set;
    // Descriptions by global document number, the reference for the values read back from the
    // store.
    std::vector<TestDoc> docs;
    ZNDVR_InfoMine store;
    int32_t result = 0;
};

// Word texts lie in one shared buffer and end with a zero byte, so the offset alone is enough to
// build the string.
std::string wordAt(const InfoMineView& v, int32_t w) { return v.text + v.words[w].textOffset; }

// ---- file set -------------------------------------------------------------------

TEST_F(StoreTest, ProjectFileDefinesTheSetWithGlobalNumbers) {
    // On success the return value of ReadConfigInfo is the number of documents in the set, 2 + 3 =
    // 5.
    open("define");
    ASSERT_EQ(5, result);
    EXPECT_EQ(ZNDVR_InfoMine::kFileSet, store.accessMode());
    EXPECT_EQ(2, store.fileCount());
    EXPECT_EQ(5, store.documentCount());
    EXPECT_EQ(8, store.pageCount());
    EXPECT_EQ(kFirstDocumentOfFile, store.firstDocumentOfFile());
    EXPECT_EQ(kFirstPageOfFile, store.firstPageOfFile());
    EXPECT_EQ(kPageToDocument, store.pageToDocument());
    EXPECT_EQ((std::vector<std::string>{set.base(0) + ".mtb", set.base(1) + ".mtb"}), store.fileNames());
    EXPECT_EQ(0, store.currentFile());
    EXPECT_TRUE(store.zvd().isReady());

    // Required fields from the project file, matched to their columns.
    ASSERT_EQ(3u, store.requiredFields().size());
    // Column 0 holds the unique name and is no required field. Required field 0 therefore maps to
    // column 1, and in the reverse table column 0 gets -1.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), store.requiredToColumn());
    EXPECT_EQ((std::vector<int32_t>{-1, 0, 1, 2}), store.columnToRequired());
    EXPECT_EQ("Vendor", store.vendorFieldName());
    EXPECT_EQ(imtest::kZdbVendorColumn, store.vendorField());

    const std::vector<ZNDVR_DocumentVendor>& list = store.documentList();
    // One entry more than there are documents. The last has the total page count as its first page
    // and vendor 0, so the pages of document d run from list[d].firstPage to list[d +
    // 1].firstPage; for D that is 4 to 7.
    ASSERT_EQ(6u, list.size());
    const int32_t vendors[] = {7, 3, 7, 0, 3};
    for (size_t d = 0; d < 5; ++d) {
        EXPECT_EQ(kFirstPageOfDocument[d], list[d].firstPage) << d;
        EXPECT_EQ(vendors[d], list[d].vendorId) << d;
    }
    EXPECT_EQ(8, list[5].firstPage);
    EXPECT_EQ(0, list[5].vendorId);
}

TEST_F(StoreTest, ClassListOrdersVendorsByPagesAndKeepsTheirPages) {
    open("classes");
    ASSERT_EQ(5, result);
    // Vendor 3: B (2 pages) + E (1); vendor 0: D (3); vendor 7: A + C (1 + 1).
    // Equal page counts put the larger vendor id first.
    const std::vector<ZNDVR_ClassEntry>& classes = store.classList();
    ASSERT_EQ(3u, classes.size());
    EXPECT_EQ(3, classes[0].vendorId);
    EXPECT_EQ(3, classes[0].pages);
    EXPECT_EQ(0, classes[1].vendorId);
    EXPECT_EQ(3, classes[1].pages);
    EXPECT_EQ(7, classes[2].vendorId);
    EXPECT_EQ(2, classes[2].pages);

    // Runs parallel to classList, but holds only the first page of each document: vendor 3 has
    // three pages and yet lists just 1 (B) and 7 (E).
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{1, 7}, {4}, {0, 3}}), store.classPages());
    // No class has more than ten documents here, so the limit tested further down takes nothing
    // away.
    EXPECT_EQ(store.classPages(), store.classifierPages());
    // The row table is sorted by vendor id and points back into classList: vendor 0 comes first
    // here and its row 1 is its position in the list ordered by pages.
    const std::vector<ZNDVR_ClassRow>& rows = store.classRowTable();
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ(1, rows[0].row);
    EXPECT_EQ(0, rows[0].vendorId);
    EXPECT_EQ(0, rows[1].row);
    EXPECT_EQ(3, rows[1].vendorId);
    EXPECT_EQ(2, rows[2].row);
    EXPECT_EQ(7, rows[2].vendorId);

    // In contrast to classPages this collects all pages of the vendor's documents, so B adds 1 and
    // 2 and E adds 7. Every call replaces the current page list, and an unknown vendor leaves it
    // empty.
    EXPECT_EQ(3, store.getVendorPages(3));
    EXPECT_EQ((std::vector<int32_t>{1, 2, 7}), store.currentPageList());
    EXPECT_EQ(3, store.getVendorPages(0));
    EXPECT_EQ((std::vector<int32_t>{4, 5, 6}), store.currentPageList());
    EXPECT_EQ(0, store.getVendorPages(99));
    EXPECT_TRUE(store.currentPageList().empty());
}

// Twelve documents of one vendor exceed the limit of ten. classPages keeps all twelve, while
// classifierPages keeps the first ten in page order.
TEST_F(StoreTest, ClassifierPagesStopAtTheGroupLimit) {
    TestFile file;
    for (int i = 0; i < 12; ++i) {
        TestDoc d;
        d.name = "G" + std::to_string(i) + ".tif";
        d.tag = "g" + std::string(1, static_cast<char>('a' + i));
        d.vendor = 5;
        file.push_back(d);
    }
    // A second vendor after the large group shows that the cut applies per class. The twelve
    // documents before it have one page each, so its page is number 12.
    file.push_back(doc("H.tif", "hh", 6));
    open("group", {file});
    ASSERT_EQ(13, result);
    ASSERT_EQ(2u, store.classList().size());
    EXPECT_EQ(5, store.classList()[0].vendorId);
    ASSERT_EQ(12u, store.classPages()[0].size());
    ASSERT_EQ(10u, store.classifierPages()[0].size());
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(i, store.classifierPages()[0][static_cast<size_t>(i)]);
    EXPECT_EQ((std::vector<int32_t>{12}), store.classifierPages()[1]);
}

TEST_F(StoreTest, DocumentsAreFoundInTheirFileByGlobalNumber) {
    std::vector<TestFile> files(3);
    // The files start at global documents 0, 10 and 15 and the total is 22. Unequal sizes keep a
    // lookup that assumes equally large files from passing.
    const int counts[] = {10, 5, 7};
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < counts[f]; ++i) {
            TestDoc d;
            d.name = "F" + std::to_string(f) + "_" + std::to_string(i) + ".tif";
            // Gives every document of the three files its own tag, for example "fbc" for the third
            // document of file 1.
            d.tag = std::string("f") + static_cast<char>('a' + f) + static_cast<char>('a' + i);
            d.vendor = f;
            files[static_cast<size_t>(f)].push_back(d);
        }
    open("search", files);
    ASSERT_EQ(22, result);
    // The first and the last document of every file, where a search that is off by one picks the
    // neighbouring file: 9 belongs to file 0, 10 already to file 1.
    const struct {
        int32_t global;
        int32_t file;
        const char* name;
    } cases[] = {{0, 0, "F0_0"}, {9, 0, "F0_9"},  {10, 1, "F1_0"},
                 {14, 1, "F1_4"}, {15, 2, "F2_0"}, {21, 2, "F2_6"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.file, store.fileOfDocument(c.global)) << c.global;
        ASSERT_NE(nullptr, store.getDocument(c.global)) << c.global;
        // Fetching the document must also have switched the open file, not only have computed its
        // number.
        EXPECT_EQ(c.file, store.currentFile());
        EXPECT_STREQ(c.name, store.getDocumentName());
    }
}

TEST_F(StoreTest, MissingFileIsSkippedAndNumberingStaysContinuous) {
    set = makeSet("gap", twoFiles());
    // An empty entry takes position 1, which moves C, D and E to position 2 on disk.
    set.files.insert(set.files.begin() + 1, TestFile{});  // file 1: not written
    FileSet written = set;
    ASSERT_NO_FATAL_FAILURE(written.write());
    // The whole set is written first and the three files of position 1 are deleted afterwards, so
    // the project file still names a range that includes the gap.
    for (const char* ext : {".mtb", ".zbm", ".zdb"}) std::remove((set.base(1) + ext).c_str());
    LogCapture log;
    ASSERT_EQ(5, store.ReadConfigInfo(set.zcf()));
    const std::string text = log.take();
    EXPECT_NE(std::string::npos, text.find("Error opening MTB file '" + set.base(1) + ".mtb'. File not found."));
    // The store counts only files it could open: its file 1 is the one written as number 2, and C
    // is document 2 just as in the set without a gap.
    EXPECT_EQ((std::vector<std::string>{set.base(0) + ".mtb", set.base(2) + ".mtb"}), store.fileNames());
    EXPECT_EQ(kFirstDocumentOfFile, store.firstDocumentOfFile());
    ASSERT_NE(nullptr, store.getDocument(2));
    EXPECT_STREQ("C", store.getDocumentName());
}

TEST_F(StoreTest, SingleFileWithoutNumber) {
    set = makeSet("nonumber", {twoFiles()[0]});
    // With -1 as the first number the file name has no number part, only the prefix and the
    // extension.
    set.first = -1;
    ASSERT_NO_FATAL_FAILURE(set.write());
    ASSERT_EQ(2, store.ReadConfigInfo(set.zcf()));
    EXPECT_EQ((std::vector<std::string>{set.mainPath + set.prevName + ".mtb"}), store.fileNames());
}

TEST(StoreDefine, FileRangeLimits) {
    const std::string main = imtest::tempDir() + "/";
    const std::string prev = imtest::uniquePrefix("range") + "absent";
    // The limit applies to the number of files, final - first + 1: 5 to 1005 is 1001 files and is
    // accepted, 5 to 1006 is 1002 and is refused. The span from INT32_MIN to INT32_MAX does not
    // fit into 32 bits and must still count as too many, not wrap round to a small or negative
    // number.
    const struct {
        int32_t first, final, expected;
    } cases[] = {
        {5, 4, ZNDVR_InfoMine::kFinalBelowFirst},
        {5, 1006, ZNDVR_InfoMine::kTooManyFiles},
        {INT32_MIN, INT32_MAX, ZNDVR_InfoMine::kTooManyFiles},
        {5, 1005, ZNDVR_InfoMine::kNoValidFile},  // 1001 files may be asked for; none exists
        {-1, -1, ZNDVR_InfoMine::kNoValidFile},
    };
    for (const auto& c : cases) {
        ZNDVR_InfoMine store;
        store.setAccessMode(ZNDVR_InfoMine::kFileSet);
        EXPECT_EQ(c.expected, store.Define_InfoMine_MTBset(main, prev, c.first, c.final, ""))
            << c.first << ".." << c.final;
        // After a refused definition the store has neither documents nor a current file, and a
        // request for document 0 returns null.
        EXPECT_EQ(-1, store.documentCount());
        EXPECT_EQ(-1, store.currentFile());
        EXPECT_EQ(nullptr, store.getDocument(0));
    }
}

TEST(StoreDefine, UnreadableProjectFileLeavesTheStoreAlone) {
    ZNDVR_InfoMine store;
    // Reading fails before anything is defined, so the mode is still that of a new store.
    EXPECT_EQ(-1, store.ReadConfigInfo(imtest::tempDir() + "/" + imtest::uniquePrefix("nozcf") + "x.zcf"));
    EXPECT_EQ(ZNDVR_InfoMine::kNoStore, store.accessMode());
}

// The vendor database is looked for under three names.
TEST(StoreDefine, VendorDatabaseCandidates) {
    // The directory needs a name of its own because the second candidate is called after the
    // directory, not after the file prefix.
    const std::string dirName = imtest::uniquePrefix("zvddir") + "set";
    const std::string dir = imtest::tempDir() + "/" + dirName;
    std::filesystem::create_directories(dir);
    const struct {
        const char* mainSuffix;
        std::string zvd;  // relative to the directory
    } cases[] = {
        {"/", "p.zvd"},
        {"//", dirName + ".zvd"},
        {"/", "pVENDOR.zvd"},
        {"/", ""},  // none: the set opens without one
    };
    // Each round leaves at most one vendor database in the directory. A result of 2 in the last
    // round shows that the set opens without one, and isReady() is the only difference.
    for (const auto& c : cases) {
        FileSet set;
        set.mainPath = dir + c.mainSuffix;
        set.prevName = "p";
        set.files = {twoFiles()[0]};
        // Keeps write() from creating a vendor database itself, which would be found in the rounds
        // meant for another name or for none.
        set.writeVendorDb = false;
        ASSERT_NO_FATAL_FAILURE(set.write());
        if (!c.zvd.empty()) {
            ASSERT_NO_FATAL_FAILURE(imtest::writeZvd(dir + "/" + c.zvd, set.files));
        }
        ZNDVR_InfoMine store;
        EXPECT_EQ(2, store.ReadConfigInfo(set.zcf())) << c.zvd;
        EXPECT_EQ(!c.zvd.empty(), store.zvd().isReady()) << c.zvd;
        set.remove();
        // Must be gone before the next round, or that round could find this file instead of its
        // own.
        if (!c.zvd.empty()) std::remove((dir + "/" + c.zvd).c_str());
    }
    std::filesystem::remove_all(dir);
}

// A field database that does not fit its table would make every document
// vendor 0; the set is refused instead.
TEST_F(StoreTest, FieldDatabaseThatDoesNotFitItsTableIsRefused) {
    enum Fault { kFewerRows, kMoreRows, kTruncated, kGarbage, kMissing };
    const struct {
        Fault fault;
        int32_t expected;
    } cases[] = {
        {kFewerRows, ZNDVR_InfoMine::kBadZdb}, {kMoreRows, ZNDVR_InfoMine::kBadZdb},
        {kTruncated, ZNDVR_InfoMine::kBadZdb}, {kGarbage, ZNDVR_InfoMine::kBadZdb},
        {kMissing, ZNDVR_InfoMine::kNoZdb},
    };
    // The fault is always in file 1, so file 0 has been read without trouble by the time the set
    // is refused. The checks below make sure nothing of file 0 remains visible.
    for (const auto& c : cases) {
        set = makeSet("zdbfault" + std::to_string(c.fault), twoFiles());
        ASSERT_NO_FATAL_FAILURE(set.write());
        const std::string path = set.base(1) + ".zdb";
        if (c.fault == kFewerRows || c.fault == kMoreRows) {
            ZNDVR_InfoMine_ZDB db;
            // The last argument changes the number of rows against the table: file 1 has three
            // documents, so the database gets two rows or four.
            ASSERT_NO_FATAL_FAILURE(imtest::buildZdb(db, set.files[1], c.fault == kFewerRows ? -1 : 1));
            ASSERT_NO_FATAL_FAILURE(imtest::writeDb(db, path));
        } else if (c.fault == kTruncated) {
            std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
        } else if (c.fault == kGarbage) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a field database at all";
        } else {
            std::remove(path.c_str());
        }
        // A new store for every fault, so that the values expected after the refusal cannot come
        // from an earlier round.
        ZNDVR_InfoMine fresh;
        EXPECT_EQ(c.expected, fresh.ReadConfigInfo(set.zcf())) << c.fault;
        EXPECT_EQ(-1, fresh.documentCount());
        EXPECT_EQ(-1, fresh.currentFile());
        EXPECT_TRUE(fresh.classList().empty());
        EXPECT_EQ(nullptr, fresh.getDocument(0));
        // Every round writes under its own prefix, so its files are removed here; TearDown only
        // knows the last set.
        set.remove();
    }
}

// A store reused for another set opens that set's file 0, not whatever
// table the definition left open.
TEST_F(StoreTest, DefiningAgainOpensTheNewFileZero) {
    open("first");
    ASSERT_EQ(5, result);
    ASSERT_NE(nullptr, store.getDocument(0));
    EXPECT_STREQ("A", store.getDocumentName());

    // Same shape as the first set with only two names changed, so counts and numbers cannot tell
    // the sets apart; only the name shows which table is open.
    std::vector<TestFile> other = twoFiles();
    other[0][0].name = "Other0.tif";
    other[1][0].name = "Other2.tif";
    FileSet second = makeSet("second", other);
    ASSERT_NO_FATAL_FAILURE(second.write());
    ASSERT_EQ(5, store.ReadConfigInfo(second.zcf()));
    EXPECT_EQ(0, store.currentFile());
    ASSERT_NE(nullptr, store.getDocument(0));
    EXPECT_STREQ("Other0", store.getDocumentName());
    // Field 2 is the vendor. The value shows that the field database works together with the new
    // table.
    EXPECT_EQ("7", field(2));
    second.remove();
}

TEST_F(StoreTest, FailedFileOpenLeavesNoCurrentFile) {
    open("lostfile");
    ASSERT_EQ(5, result);
    ASSERT_NE(nullptr, store.getDocument(0));
    // Deleted after the set was defined: the store knows the file and its documents, but switching
    // to it must now fail.
    std::remove((set.base(1) + ".mtb").c_str());
    EXPECT_EQ(nullptr, store.getDocument(2));
    EXPECT_EQ(-1, store.currentFile());
    EXPECT_EQ(-1, store.currentDocument());
    EXPECT_EQ("<-4>", field(0));  // no row: never file 0's values
    // The failure is not final. File 0 is opened again for document 1, although the failed switch
    // left no file current.
    ASSERT_NE(nullptr, store.getDocument(1));
    EXPECT_EQ(0, store.currentFile());
    EXPECT_STREQ("B", store.getDocumentName());
}

// ---- views --------------------------------------------------------------------

TEST_F(StoreTest, DocumentViewOfEveryDocument) {
    open("docview");
    ASSERT_EQ(5, result);
    for (int32_t n = 0; n < 5; ++n) {
        const TestDoc& d = docs[static_cast<size_t>(n)];
        InfoMineView* v = store.getDocument(n);
        ASSERT_NE(nullptr, v) << n;
        EXPECT_EQ(n, store.currentDocument());
        EXPECT_EQ(imtest::documentName(d), store.getDocumentName());
        ASSERT_NE(nullptr, v->document);
        EXPECT_EQ(imtest::wordCount(d), v->document->words);
        EXPECT_EQ(imtest::pageCount(d), v->document->pages);
        EXPECT_EQ(kFirstPageOfDocument[static_cast<size_t>(n)], v->globalPage);
        EXPECT_EQ(0, v->pageIndex);
        EXPECT_EQ(0, v->firstWord);
        EXPECT_EQ(imtest::wordCount(d), v->endWord);
        // The page pointer of the view leads into the loaded table itself, here to the first page
        // of the document.
        EXPECT_EQ(store.mtb().pages(), v->page);

        int32_t w = 0;
        // The table has one entry more than the document has pages: the words of page p run from
        // entry p up to entry p + 1. For D, with 4, 0 and 1 words, it is 0, 4, 4, 5.
        ASSERT_NE(nullptr, v->pageWordTable);
        for (int32_t p = 0; p < imtest::pageCount(d); ++p) {
            EXPECT_EQ(w, v->pageWordTable[p]) << n << " page " << p;
            for (const imtest::Word& word : imtest::pageWords(d, p)) {
                EXPECT_EQ(word.text, wordAt(*v, w));
                EXPECT_EQ(p, v->words[w].page);
                ++w;
            }
        }
        EXPECT_EQ(w, v->pageWordTable[imtest::pageCount(d)]);

        ASSERT_EQ(static_cast<size_t>(imtest::pageCount(d)), v->pageImages.bitmaps.size());
        for (int32_t p = 0; p < imtest::pageCount(d); ++p)
            EXPECT_TRUE(imtest::sameImage(imtest::pageImage(d, p), v->pageImages.bitmaps[static_cast<size_t>(p)]))
                << n << " page " << p;
    }
    // The view is one object, overwritten by the next call.
    EXPECT_EQ(store.getDocument(0), store.getDocument(3));
}

TEST_F(StoreTest, PageViewOfEveryPage) {
    open("pageview");
    ASSERT_EQ(5, result);
    // Walks the global pages and derives document and local page from the tables above: page 6
    // belongs to document 3, which starts at page 4, so p is 2.
    for (int32_t g = 0; g < 8; ++g) {
        const int32_t n = kPageToDocument[static_cast<size_t>(g)];
        const TestDoc& d = docs[static_cast<size_t>(n)];
        const int32_t p = g - kFirstPageOfDocument[static_cast<size_t>(n)];
        InfoMineView* v = store.getPage(g);
        ASSERT_NE(nullptr, v) << g;
        EXPECT_EQ(g, v->globalPage);
        EXPECT_EQ(p, v->pageIndex);
        // Word numbers count through the whole document, not the page. For global page 6 the words
        // before it add up to 4 + 0, so its range is 4 to 5.
        int32_t first = 0;
        for (int32_t q = 0; q < p; ++q) first += d.wordsPerPage[static_cast<size_t>(q)];
        const int32_t count = d.wordsPerPage[static_cast<size_t>(p)];
        EXPECT_EQ(first, v->firstWord) << g;
        EXPECT_EQ(first + count, v->endWord) << g;
        ASSERT_EQ(store.mtb().pages() + p, v->page);
        EXPECT_EQ(n, store.currentDocument());

        // The page box is the union of its words; a page without words
        // keeps the empty start.
        uint16_t left = 65535, top = 65535, right = 0, bottom = 0;
        // The smallest possible box is the start value for the maxima and the largest for the
        // minima, so the first word replaces all four sides.
        for (const imtest::Word& w : imtest::pageWords(d, p)) {
            left = std::min<uint16_t>(left, static_cast<uint16_t>(w.left));
            top = std::min<uint16_t>(top, static_cast<uint16_t>(w.top));
            right = std::max<uint16_t>(right, static_cast<uint16_t>(w.right));
            bottom = std::max<uint16_t>(bottom, static_cast<uint16_t>(w.bottom));
        }
        EXPECT_EQ(left, v->page->left) << g;
        EXPECT_EQ(top, v->page->top) << g;
        EXPECT_EQ(right, v->page->right) << g;
        EXPECT_EQ(bottom, v->page->bottom) << g;
        EXPECT_EQ(255, store.getRotationOrigin());
    }
    // D's empty middle page (global 5).
    InfoMineView* empty = store.getPage(5);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(empty->firstWord, empty->endWord);
    EXPECT_EQ(65535, empty->page->left);
    EXPECT_EQ(0, empty->page->right);

    EXPECT_EQ(nullptr, store.getPage(8));
    EXPECT_EQ(nullptr, store.getPage(-1));
}

TEST_F(StoreTest, FieldValuesNamesAndTypesOfEveryDocument) {
    open("fields");
    ASSERT_EQ(5, result);
    for (int32_t n = 0; n < 5; ++n) {
        const TestDoc& d = docs[static_cast<size_t>(n)];
        ASSERT_NE(nullptr, store.getDocument(n));
        EXPECT_EQ(d.total, field(0)) << n;
        EXPECT_EQ(d.date, field(1)) << n;
        EXPECT_EQ(std::to_string(d.vendor), field(2)) << n;
    }
    // An index outside the fields returns -1 and leaves the caller's buffer as it was.
    char buffer[8] = "keep";
    EXPECT_EQ(-1, store.getFieldText(3, buffer, sizeof buffer));
    EXPECT_STREQ("keep", buffer);
    EXPECT_EQ(-1, store.getFieldText(-1, buffer, sizeof buffer));

    const char* expectedNames[] = {"Total", "Date", "Vendor"};
    const int32_t expectedTypes[] = {1, 3, 2};
    for (int32_t i = 0; i < 3; ++i) {
        const char* name = nullptr;
        EXPECT_EQ(0, store.getFieldName(i, name));
        ASSERT_NE(nullptr, name);
        EXPECT_STREQ(expectedNames[i], name);
        EXPECT_EQ(expectedTypes[i], store.getFieldType(i));
    }
    // The same holds for the name pointer. A field that exists but has no column behaves
    // differently, see RequiredFieldWithoutColumn.
    const char* untouched = "x";
    EXPECT_EQ(-1, store.getFieldName(3, untouched));
    EXPECT_STREQ("x", untouched);
    EXPECT_EQ(-1, store.getFieldType(3));

    // Columns count the unique name too, so there are four for three fields, and field i stands in
    // column i + 1.
    EXPECT_EQ(4, store.columnCount());
    const char* name = nullptr;
    EXPECT_EQ(0, store.columnName(0, name));
    EXPECT_STREQ("UNIQUENAME", name);
    const char* comment = nullptr;
    EXPECT_EQ(0, store.columnComment(3, comment));
    EXPECT_NE(nullptr, std::strstr(comment, "vendor number"));
    EXPECT_EQ(-1, store.columnName(4, name));
    EXPECT_EQ(-1, store.columnType(4));

    char vendor[ZNDVR_InfoMine::kValueTextSize];
    // With -1 the vendor of the current document is returned, here 0 for D. Any other number is a
    // row of the open file, not a global document: row 2 of file 1 is E with vendor 3, while
    // global document 2 would be C with vendor 7.
    ASSERT_NE(nullptr, store.getDocument(3));
    EXPECT_EQ(0, store.getVendorID(vendor, sizeof vendor, -1));
    EXPECT_STREQ("0", vendor);
    EXPECT_EQ(0, store.getVendorID(vendor, sizeof vendor, 2));
    EXPECT_STREQ("3", vendor);
}

TEST_F(StoreTest, RequiredFieldWithoutColumn) {
    open("nocolumn");
    ASSERT_EQ(5, result);
    // The mapping to columns is not updated by adding a field; InitRequiredFields_ZDBmode has to
    // run again before the new entry can be used.
    store.requiredFields().push_back({-1, 0, "Missing", "Missing"});
    store.InitRequiredFields_ZDBmode();
    const char* name = "x";
    // -2 tells a known field without a column from an index out of range, which gives -1. Here the
    // name pointer is set to null instead of being left alone.
    EXPECT_EQ(-2, store.getFieldName(3, name));
    EXPECT_EQ(nullptr, name);
    ASSERT_NE(nullptr, store.getDocument(0));
    EXPECT_EQ("<-2>", field(3));
}

TEST_F(StoreTest, DocumentNameIsThePartAfterTheLastSeparator) {
    open("names");
    ASSERT_EQ(5, result);
    const char* expected[] = {"A", "B", "C", "D", "E"};
    for (int32_t n = 0; n < 5; ++n) {
        // Loads the document through its first page, so the name must be right after a page view
        // as well. Besides the directory the extension is dropped: "scan/x\B.tif" becomes "B".
        ASSERT_NE(nullptr, store.getPage(kFirstPageOfDocument[static_cast<size_t>(n)]));
        EXPECT_STREQ(expected[n], store.getDocumentName());
    }
}

// ---- selection faults ---------------------------------------------------------

// Document 1 of a table made unloadable: either its block (its first page
// claims words the document does not have) or its index entry (its block
// lies beyond the table, refused before anything is read).
enum class Corruption { kBlock, kIndexEntry };

// Finds the position of one number in the file and overwrites it, leaving all other bytes as they
// are. A void function because the ASSERT macros return without a value.
void corruptSecondDocument(const std::string& mtbPath, Corruption how) {
    int64_t at = 0;
    {
        // The table is still intact here, so its own reader supplies the offsets. Stream and
        // reader end with this block, before the file is opened for writing.
        std::fstream f(mtbPath, std::ios::in | std::ios::binary);
        ZNDVR_InfoMine_MTB mtb;
        ASSERT_EQ(2, mtb.Open_MoravinDatabase(&f));
        // A document's block starts with its page records, so the first page's firstWord lies at
        // its own offset from the block start. In the index one TabDocs is skipped to reach the
        // entry of document 1.
        at = how == Corruption::kBlock
                 ? int64_t{mtb.entry(1)->blockOffset} + static_cast<int64_t>(offsetof(TabPage, firstWord))
                 : int64_t{mtb.header().indexOffset} + static_cast<int64_t>(sizeof(TabDocs)) +
                       static_cast<int64_t>(offsetof(TabDocs, blockOffset));
    }
    // Opening for reading and writing keeps the contents; with the out flag alone the file would
    // be emptied.
    std::fstream f(mtbPath, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    // Far larger than either a word number or an offset in these small tables can be.
    const int32_t bad = 1000000;
    f.write(reinterpret_cast<const char*>(&bad), sizeof bad);
    ASSERT_TRUE(f.good());
}

// Combines the file set helpers of StoreTest with the test parameter, so every test runs once for
// each kind of corruption.
class StoreCorruptionTest : public StoreTest, public ::testing::WithParamInterface<Corruption> {};

TEST_P(StoreCorruptionTest, FailedLoadNeverHandsOutThePreviousDocument) {
    set = makeSet(GetParam() == Corruption::kBlock ? "badblock" : "badentry", twoFiles());
    ASSERT_NO_FATAL_FAILURE(set.write());
    ASSERT_NO_FATAL_FAILURE(corruptSecondDocument(set.base(0) + ".mtb", GetParam()));
    docs = flatten(set.files);
    // Defining the set does not load document 1, so the count is still 5 and the damage shows only
    // when the document is requested.
    ASSERT_EQ(5, store.ReadConfigInfo(set.zcf()));

    ASSERT_NE(nullptr, store.getDocument(0));
    EXPECT_EQ("12.50", field(0));
    // The second round catches a store that remembers document 1 as current after the failed load
    // and then answers with whatever is still in memory. Document 0 was loaded just before, so its
    // values would be the ones to appear.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(-1, store.selectDocument(1));
        EXPECT_EQ(nullptr, store.getDocument(1)) << attempt;
        // Global page 1 is the first page of document 1, so the page view must fail for the same
        // reason.
        EXPECT_EQ(nullptr, store.getPage(1)) << attempt;
        EXPECT_EQ(-1, store.currentDocument());
        EXPECT_EQ(nullptr, store.mtb().currentEntry());
        EXPECT_EQ("<-4>", field(0));
        std::vector<QkZandavor::Bitmap> pages;
        EXPECT_EQ(nullptr, get_doc_adapter(&store, 1, pages, QkZandavor::FieldDeclaration()));
        EXPECT_TRUE(pages.empty());
    }
    // The documents around it are still served.
    ASSERT_NE(nullptr, store.getDocument(2));
    EXPECT_STREQ("C", store.getDocumentName());
    ASSERT_NE(nullptr, store.getDocument(0));
    EXPECT_STREQ("A", store.getDocumentName());
    // Document 0 is already loaded at this point. selectDocument answers 1 in that case and 0 when
    // it had to load, as the plain batch test below shows.
    EXPECT_EQ(1, store.selectDocument(0));
}

INSTANTIATE_TEST_SUITE_P(Faults, StoreCorruptionTest,
                         ::testing::Values(Corruption::kBlock, Corruption::kIndexEntry),
                         [](const ::testing::TestParamInfo<Corruption>& info) {
                             // The names become part of the test name, where GoogleTest accepts
                             // only letters, digits and underscores.
                             return std::string(info.param == Corruption::kBlock ? "Block" : "IndexEntry");
                         });

TEST_F(StoreTest, FailedImageReadFailsTheDocumentView) {
    std::vector<TestFile> files = twoFiles();
    files[0][1].images = false;  // B's pages are not in file 0's page store
    open("noimages", files);
    ASSERT_EQ(5, result);
    InfoMineView* v = store.getDocument(0);
    ASSERT_NE(nullptr, v);
    ASSERT_EQ(1u, v->pageImages.bitmaps.size());
    // In the second round the table part of document 1 is already loaded and only its images are
    // lacking. The view must fail again, without A's bitmap from the call before.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(nullptr, store.getDocument(1)) << attempt;
        EXPECT_TRUE(store.view().pageImages.bitmaps.empty());
    }
    // The page view reads no image and still works; the document view
    // after it still fails.
    ASSERT_NE(nullptr, store.getPage(2));
    EXPECT_EQ(nullptr, store.getDocument(1));
    ASSERT_NE(nullptr, store.getDocument(0));
    EXPECT_TRUE(imtest::sameImage(imtest::pageImage(docs[0], 0), store.view().pageImages.bitmaps[0]));
}

TEST_F(StoreTest, DocumentViewAfterPageViewReadsThatDocumentsImages) {
    open("pagethendoc");
    ASSERT_EQ(5, result);
    ASSERT_NE(nullptr, store.getDocument(0));
    ASSERT_NE(nullptr, store.getPage(4));  // D's first page: D loaded, no images read
    // D counts as loaded already, but the bitmaps last read belong to A. The document view must
    // notice that and read D's three images instead of taking the loaded document as complete.
    InfoMineView* v = store.getDocument(3);
    ASSERT_NE(nullptr, v);
    ASSERT_EQ(3u, v->pageImages.bitmaps.size());
    for (int32_t p = 0; p < 3; ++p)
        EXPECT_TRUE(imtest::sameImage(imtest::pageImage(docs[3], p), v->pageImages.bitmaps[static_cast<size_t>(p)]));
    // The view returns to the first page of D, global page 4, and covers all words of the
    // document: 4 + 0 + 1 = 5.
    EXPECT_EQ(4, v->globalPage);
    EXPECT_EQ(0, v->pageIndex);
    EXPECT_EQ(5, v->endWord);
}

// Pages with a measured skew are repaired once per load: views of the same
// loaded document never move its words again.
TEST_F(StoreTest, SkewRepairRunsOncePerLoadedDocument) {
    std::vector<TestFile> files = twoFiles();
    files[0][1].origin = 1;
    files[0][1].angle = 5.0f;
    open("skew", files);
    ASSERT_EQ(5, result);
    // Copies the word boxes out of the view, since the view changes with the next call and could
    // not be compared afterwards.
    auto boxes = [this]() {
        std::vector<std::vector<uint16_t>> b;
        const InfoMineView& v = store.view();
        for (int32_t w = 0; w < v.document->words; ++w)
            b.push_back({v.words[w].left, v.words[w].top, v.words[w].right, v.words[w].bottom});
        return b;
    };
    ASSERT_NE(nullptr, store.getDocument(1));
    const auto repaired = boxes();
    // Without this check the comparisons below would also hold if no repair took place at all.
    EXPECT_NE(static_cast<uint16_t>(imtest::wordOf(docs[1], 0, 0).left), repaired[0][0]);

    // Page 2 and document 1 are views of the same loaded document. A repair per view would turn
    // the words a second time and the boxes would differ.
    ASSERT_NE(nullptr, store.getPage(2));
    ASSERT_NE(nullptr, store.getDocument(1));
    EXPECT_EQ(repaired, boxes());
    ASSERT_NE(nullptr, store.getDocument(1));
    EXPECT_EQ(repaired, boxes());
    // Loading document 0 drops document 1, so it is read from the file again. The repair then
    // starts from the stored boxes and must arrive at the same result.
    ASSERT_NE(nullptr, store.getDocument(0));
    ASSERT_NE(nullptr, store.getDocument(1));
    EXPECT_EQ(repaired, boxes());
}

// ---- document adapter ---------------------------------------------------------

QkZandavor::FieldDeclaration declaration() {
    // Date is not declared, which is why the adapter check below expects id -1 for it while Vendor
    // and Total carry their declared ids.
    QkZandavor::FieldDeclaration decl;
    decl.declare_field(imtest::kVendorFieldId, "Vendor", "integer", "", "COMPANY", true);
    decl.declare_field(imtest::kTotalFieldId, "Total", "amount", "", "", true);
    return decl;
}

// The adapter must be the stored document: words, pages and lines as
// stored, the required fields behind the text, the page bitmaps.
void expectStoredDocument(const DocumentAdapter& a, const TestDoc& d, int32_t id,
                          const std::vector<QkZandavor::Bitmap>& pages) {
    EXPECT_EQ(id, a.GetDocumentId());
    EXPECT_EQ(imtest::documentName(d) + ".f", a.GetDocumentFileName());
    const std::string& text = a.GetDocumentText();

    const std::vector<WordInfo>& words = a.GetDocumentWords();
    ASSERT_EQ(static_cast<size_t>(imtest::wordCount(d)), words.size());
    std::string wordTexts;
    size_t w = 0;
    for (int32_t p = 0; p < imtest::pageCount(d); ++p)
        for (const imtest::Word& word : imtest::pageWords(d, p)) {
            const WordInfo& info = words[w];
            EXPECT_EQ(word.text, text.c_str() + info.GetTextOffset());
            EXPECT_EQ(p, info.GetPageNumber());
            EXPECT_EQ(word.left, info.GetBoundingBox().GetLeftEdge());
            EXPECT_EQ(word.top, info.GetBoundingBox().GetTopEdge());
            EXPECT_EQ(word.right, info.GetBoundingBox().GetRightEdge());
            EXPECT_EQ(word.bottom, info.GetBoundingBox().GetBottomEdge());
            // The stored confidence encodes page and word number, so a mix-up of words shows: the
            // last word of D is on page 2 with number 4 and has 204.
            EXPECT_EQ(p * 100 + static_cast<int32_t>(w), info.GetConfidenceBits());
            // Collects the word texts with their closing zero bytes, just as they must stand at
            // the start of the adapter's text.
            wordTexts += word.text;
            wordTexts.push_back('\0');
            ++w;
        }

    // Word texts, then name and value of every required field; in the
    // field list the class field comes first (swapped with the first).
    const std::string vendor = d.vendor == 0 ? "" : std::to_string(d.vendor);
    EXPECT_EQ(wordTexts + std::string("Total") + '\0' + d.total + '\0' + "Date" + '\0' + d.date +
                  '\0' + "Vendor" + '\0' + vendor + '\0',
              text);
    const std::vector<FieldInfo>& fields = a.GetDocumentFields();
    ASSERT_EQ(3u, fields.size());
    // The text keeps the order Total, Date, Vendor; only the field list has Vendor and Total
    // exchanged. Total lies on the last page, which is page 2 for D and page 0 for a document of
    // one page.
    const struct {
        const char* name;
        std::string value;
        int32_t id, page;
        BoundingBox box;
    } expected[] = {
        {"Vendor", vendor, imtest::kVendorFieldId, 0, BoundingBox(50, 60, 150, 90)},
        {"Date", d.date, -1, -1, BoundingBox(-1, -1, -1, -1)},
        {"Total", d.total, imtest::kTotalFieldId, imtest::pageCount(d) - 1, BoundingBox(300, 400, 420, 440)},
    };
    for (size_t i = 0; i < 3; ++i) {
        const FieldInfo& f = fields[i];
        EXPECT_STREQ(expected[i].name, text.c_str() + f.GetFieldOffset()) << i;
        EXPECT_EQ(expected[i].value, text.c_str() + f.GetTextOffset()) << i;
        EXPECT_EQ(expected[i].id, f.GetFieldId()) << i;
        EXPECT_EQ(expected[i].page, f.GetPageNumber()) << i;
        EXPECT_EQ(expected[i].box.GetLeftEdge(), f.GetBoundingBox().GetLeftEdge()) << i;
        EXPECT_EQ(expected[i].box.GetTopEdge(), f.GetBoundingBox().GetTopEdge()) << i;
        EXPECT_EQ(expected[i].box.GetRightEdge(), f.GetBoundingBox().GetRightEdge()) << i;
        EXPECT_EQ(expected[i].box.GetBottomEdge(), f.GetBoundingBox().GetBottomEdge()) << i;
        EXPECT_EQ(-1, f.GetLocationOffset());
    }

    const std::vector<PageInfo>& infos = a.GetDocumentPages();
    ASSERT_EQ(static_cast<size_t>(imtest::pageCount(d)), infos.size());
    // First word of the page, counted through the document. A page without words has the same
    // offset as the page after it, so D gives 0, 4, 4.
    int32_t first = 0;
    for (int32_t p = 0; p < imtest::pageCount(d); ++p) {
        EXPECT_EQ(first, infos[static_cast<size_t>(p)].GetWordOffset());
        EXPECT_FLOAT_EQ(d.angle, infos[static_cast<size_t>(p)].GetRotationAngle());
        EXPECT_EQ(d.origin, infos[static_cast<size_t>(p)].GetRotationOrigin());
        first += static_cast<int32_t>(imtest::pageWords(d, p).size());
    }

    // Every word in exactly one line, lines of consecutive words on one page.
    std::vector<int> seen(words.size(), 0);
    for (const LineInfo& line : a.GetDocumentLines()) {
        ASSERT_FALSE(line.GetWordIds().empty());
        EXPECT_EQ(line.GetWordOffset(), line.GetWordIds().front());
        for (size_t k = 0; k < line.GetWordIds().size(); ++k) {
            const int32_t id2 = line.GetWordIds()[k];
            // The bounds are fatal checks because the id is used as an index into words and seen
            // right afterwards.
            ASSERT_GE(id2, 0);
            ASSERT_LT(static_cast<size_t>(id2), words.size());
            EXPECT_EQ(line.GetWordOffset() + static_cast<int32_t>(k), id2);
            EXPECT_EQ(line.GetPageNumber(), words[static_cast<size_t>(id2)].GetPageNumber());
            ++seen[static_cast<size_t>(id2)];
        }
    }
    EXPECT_EQ(std::vector<int>(words.size(), 1), seen);

    ASSERT_EQ(static_cast<size_t>(imtest::pageCount(d)), pages.size());
    for (int32_t p = 0; p < imtest::pageCount(d); ++p)
        EXPECT_TRUE(imtest::sameImage(imtest::pageImage(d, p), pages[static_cast<size_t>(p)])) << p;
}

TEST_F(StoreTest, AdapterOfEveryStoredDocument) {
    open("adapter");
    ASSERT_EQ(5, result);
    const QkZandavor::FieldDeclaration decl = declaration();
    // Runs backwards, so the store has to change from file 1 to file 0 on the way and starts with
    // a document other than the first.
    for (int32_t n = 4; n >= 0; --n) {
        std::vector<QkZandavor::Bitmap> pages(3);  // emptied by the call
        std::unique_ptr<DocumentAdapter> a = get_doc_adapter(&store, static_cast<uint32_t>(n), pages, decl);
        ASSERT_NE(nullptr, a) << n;
        SCOPED_TRACE(n);
        expectStoredDocument(*a, docs[static_cast<size_t>(n)], n, pages);
    }
    std::vector<QkZandavor::Bitmap> pages;
    // A null store and a number one past the last document both give no adapter.
    EXPECT_EQ(nullptr, get_doc_adapter(nullptr, 0, pages, decl));
    EXPECT_EQ(nullptr, get_doc_adapter(&store, 5, pages, decl));
}

// Field values are the client's data: they reach the log only at debug level.
TEST_F(StoreTest, AdapterLogsFieldValuesOnlyAsDebugLines) {
    std::vector<TestFile> files = twoFiles();
    // A date that occurs nowhere else in the set, so finding it in the log can only come from this
    // field.
    files[0][0].date = "77665544";
    open("secret", files);
    ASSERT_EQ(5, result);
    const QkZandavor::FieldDeclaration decl = declaration();
    std::vector<QkZandavor::Bitmap> pages;
    {
        LogCapture log(false);
        ASSERT_NE(nullptr, get_doc_adapter(&store, 0, pages, decl));
        const std::string text = log.take();
        // Proves that the log was captured at all; otherwise the absence of the value in the next
        // check would say nothing.
        EXPECT_NE(std::string::npos, text.find("Adapter: Doc ID 0"));
        EXPECT_EQ(std::string::npos, text.find("77665544"));
    }
    {
        LogCapture log(true);
        // Document 0 is still loaded from the block above. Fetching document 1 first makes the
        // store load it anew.
        ASSERT_NE(nullptr, get_doc_adapter(&store, 1, pages, decl));
        ASSERT_NE(nullptr, get_doc_adapter(&store, 0, pages, decl));
        EXPECT_NE(std::string::npos, log.take().find("77665544"));
    }
}

// "12" "345" close together on one line join into one word only when the
// table's merge option asks for it; the switches are as before afterwards.
TEST_F(StoreTest, AdapterMergesByTheTablesMergeOption) {
    std::vector<TestFile> files = twoFiles();
    // Both words have the same top and bottom, and only 4 units lie between the right edge 120 and
    // the left edge 124.
    files[0][0].extraWords = {{"12", 100, 900, 120, 920}, {"345", 124, 900, 154, 920}};
    open("merge", files);
    ASSERT_EQ(5, result);
    const QkZandavor::FieldDeclaration decl = declaration();
    const size_t stored = static_cast<size_t>(imtest::wordCount(docs[0]));
    // Runs with both switches off and both on beforehand, because a restore to a fixed value would
    // pass for one of the two states only.
    for (const bool before : {false, true}) {
        store.mtb().setWordMerging(before);
        store.mtb().setDateMerging(before);
        for (const uint8_t option : {0, 1, 2}) {
            // The document stays the same through all rounds, so the option 2 round after a merge
            // also shows that merging did not change the stored words: their number must be back
            // at the full count.
            store.mtb().setMergeOption(option);
            std::vector<QkZandavor::Bitmap> pages;
            std::unique_ptr<DocumentAdapter> a = get_doc_adapter(&store, 0, pages, decl);
            ASSERT_NE(nullptr, a);
            const std::vector<WordInfo>& words = a->GetDocumentWords();
            if (option == 1) {
                // Two words become one, so the count falls by one, and the joined text keeps a
                // space between the parts.
                ASSERT_EQ(stored - 1, words.size());
                EXPECT_EQ("12 345", std::string(a->GetDocumentText().c_str() + words.back().GetTextOffset()));
            } else {
                ASSERT_EQ(stored, words.size());
                EXPECT_EQ("345", std::string(a->GetDocumentText().c_str() + words.back().GetTextOffset()));
            }
            EXPECT_EQ(before, store.mtb().wordMerging());
            EXPECT_EQ(before, store.mtb().dateMerging());
        }
    }
}

// ---- one batch in memory --------------------------------------------------------

struct MemoryStream {
    // Must stay in front of stream: members are constructed in the order of their declaration, and
    // the stream receives the address of this buffer.
    QkZandavor::rangebuf buf{0};
    std::iostream stream{&buf};
};

// A batch on two memory streams, opened in the store as a batch set does.
class BatchTest : public ::testing::Test {
protected:
    void write(const TestFile& file) {
        batch = file;
        ASSERT_NO_FATAL_FAILURE(imtest::writeBatch(mtb.stream, zbm.stream, file));
        // Resets the error and end flags left from writing, since a stream with such a flag set
        // refuses to read.
        mtb.stream.clear();
        zbm.stream.clear();
        // The open call returns the number of documents, while the two calls for the images return
        // 0 on success.
        ASSERT_EQ(static_cast<int32_t>(file.size()), store.mtb().Open_MoravinDatabase(&mtb.stream));
        ASSERT_EQ(0, store.zbm().Open(&zbm.stream));
        ASSERT_EQ(0, store.zbm().Load());
        // The tables were opened directly and not by the store, so it has to be told that they
        // stand for file 0.
        store.setCurrentFile(0);
    }

    TestFile batch;
    // Declared before the store, so they are destroyed after it; the store's tables were opened on
    // the addresses of these streams.
    MemoryStream mtb, zbm;
    ZNDVR_InfoMine store;
};

// Four pages in all: M1 has two, the others one each. Vendor 4 owns two documents and vendor 8
// one, both with two pages.
TestFile threeDocuments() {
    return {doc("M0.tif", "ma", 4, "1.25", "20230101", {2}),
            doc("M1.tif", "mb", 8, "2.50", "20230202", {1, 2}),
            doc("M2.tif", "mc", 4, "3.75", "20230303", {3})};
}

TEST_F(BatchTest, DefineConfigInfoMakesAStoreOfOneFile) {
    ASSERT_NO_FATAL_FAILURE(write(threeDocuments()));
    ASSERT_NO_FATAL_FAILURE(imtest::buildZdb(store.zdb(), batch));
    ASSERT_EQ(3, store.DefineConfigInfo());
    EXPECT_EQ(ZNDVR_InfoMine::kFileSet, store.accessMode());
    EXPECT_EQ(1, store.fileCount());
    EXPECT_EQ(3, store.documentCount());
    EXPECT_EQ(4, store.pageCount());
    // Nothing was opened by path, so the single file has no name.
    EXPECT_TRUE(store.fileNames().empty());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 1, 2}), store.pageToDocument());
    ASSERT_EQ(3u, store.requiredFields().size());
    const char* names[] = {"Total", "Date", "Vendor"};
    // There is no project file to name the fields. They come from the columns of the field
    // database, again without column 0.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(names[i], store.requiredFields()[i].name);
        EXPECT_EQ(static_cast<int32_t>(i) + 1, store.requiredToColumn()[i]);
    }
    // Vendor 4: M0 + M2 (1 + 1 pages); vendor 8: M1 (2 pages).
    ASSERT_EQ(2u, store.classList().size());
    // Both vendors have two pages, so the tie rule puts the larger id, 8, first.
    EXPECT_EQ(8, store.classList()[0].vendorId);
    EXPECT_EQ(2, store.classList()[0].pages);
    EXPECT_EQ(4, store.classList()[1].vendorId);
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{1}, {0, 3}}), store.classPages());

    for (int32_t n = 0; n < 3; ++n) {
        InfoMineView* v = store.getDocument(n);
        ASSERT_NE(nullptr, v) << n;
        EXPECT_EQ(imtest::documentName(batch[static_cast<size_t>(n)]), store.getDocumentName());
        EXPECT_EQ(batch[static_cast<size_t>(n)].total, [&] {
            char b[ZNDVR_InfoMine::kValueTextSize];
            store.getFieldText(0, b, sizeof b);
            return std::string(b);
        }());
        ASSERT_EQ(static_cast<size_t>(imtest::pageCount(batch[static_cast<size_t>(n)])),
                  v->pageImages.bitmaps.size());
        EXPECT_TRUE(imtest::sameImage(imtest::pageImage(batch[static_cast<size_t>(n)], 0),
                                      v->pageImages.bitmaps[0]));
    }
    std::vector<QkZandavor::Bitmap> pages;
    std::unique_ptr<DocumentAdapter> a = get_doc_adapter(&store, 1, pages, declaration());
    ASSERT_NE(nullptr, a);
    // No VENDOR_FIELD in a batch: the fields keep the column order.
    ASSERT_EQ(3u, a->GetDocumentFields().size());
    EXPECT_STREQ("Total", a->GetDocumentText().c_str() + a->GetDocumentFields()[0].GetFieldOffset());
    ASSERT_EQ(2u, pages.size());
    EXPECT_TRUE(imtest::sameImage(imtest::pageImage(batch[1], 1), pages[1]));
}

TEST_F(BatchTest, DefineConfigInfoRefusesAnInconsistentBatch) {
    enum Fault { kNoTable, kNoImages, kNoZdb, kImagesOfMoreDocuments, kImagesOfMorePages, kZdbRows };
    const struct {
        Fault fault;
        int32_t expected;
    } cases[] = {{kNoTable, -1}, {kNoImages, -2}, {kNoZdb, -3}, {kImagesOfMoreDocuments, -4},
                 {kZdbRows, -5}, {kImagesOfMorePages, -6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ZNDVR_InfoMine fresh;
        // Table and images are written as two separate batches so that they can disagree. The half
        // not needed of each goes to a stream that is never opened.
        MemoryStream m, z, unusedImages, unusedTable;
        TestFile file = threeDocuments();
        TestFile images = file;
        // Four documents in the images against three in the table.
        if (c.fault == kImagesOfMoreDocuments) images.push_back(doc("X.tif", "xx", 1));
        // Here the document counts agree and only the pages differ: five in the images, four in
        // the table.
        if (c.fault == kImagesOfMorePages) images.back().wordsPerPage.push_back(1);
        ASSERT_NO_FATAL_FAILURE(imtest::writeBatch(m.stream, unusedImages.stream, file));
        ASSERT_NO_FATAL_FAILURE(imtest::writeBatch(unusedTable.stream, z.stream, images));
        m.stream.clear();
        z.stream.clear();
        // A part is made absent by not opening it, while its stream is filled as usual.
        if (c.fault != kNoTable) {
            ASSERT_EQ(3, fresh.mtb().Open_MoravinDatabase(&m.stream));
        }
        if (c.fault != kNoImages) {
            ASSERT_EQ(0, fresh.zbm().Open(&z.stream));
            ASSERT_EQ(0, fresh.zbm().Load());
        }
        if (c.fault != kNoZdb) {
            // One row more than the table has documents in the kZdbRows round, otherwise matching.
            ASSERT_NO_FATAL_FAILURE(imtest::buildZdb(fresh.zdb(), file, c.fault == kZdbRows ? 1 : 0));
        }
        fresh.setCurrentFile(0);
        EXPECT_EQ(c.expected, fresh.DefineConfigInfo());
        // A refused batch does not become a file set; the store is left as a plain batch.
        EXPECT_EQ(ZNDVR_InfoMine::kPlainBatch, fresh.accessMode());
    }
}

// In a plain batch the caller sets current file and document to 0; the
// adapter of another document must still carry that document's images.
TEST_F(BatchTest, PlainBatchAdapterReadsTheRequestedDocumentsImages) {
    ASSERT_NO_FATAL_FAILURE(write(threeDocuments()));
    store.setAccessMode(ZNDVR_InfoMine::kPlainBatch);
    store.setCurrentFile(0);
    // Only sets the number and loads nothing, so the store calls document 0 current while no
    // document has been read.
    store.setCurrentDocument(0);
    store.setFirstDocumentOfFile({0});
    // Starts with the document farthest from the preset 0 and ends with 0 itself, so neither the
    // preset nor the document before may decide which images are returned.
    for (int32_t n : {2, 1, 0}) {
        std::vector<QkZandavor::Bitmap> pages;
        std::unique_ptr<DocumentAdapter> a = get_doc_adapter(&store, static_cast<uint32_t>(n), pages, declaration());
        ASSERT_NE(nullptr, a) << n;
        const TestDoc& d = batch[static_cast<size_t>(n)];
        EXPECT_EQ(imtest::documentName(d) + ".f", a->GetDocumentFileName());
        // DefineConfigInfo was not called, so no required fields exist and the adapter has none to
        // add.
        EXPECT_TRUE(a->GetDocumentFields().empty());
        ASSERT_EQ(static_cast<size_t>(imtest::pageCount(d)), pages.size()) << n;
        for (int32_t p = 0; p < imtest::pageCount(d); ++p)
            EXPECT_TRUE(imtest::sameImage(imtest::pageImage(d, p), pages[static_cast<size_t>(p)])) << n;
    }
    // Field entries of the table stand for the fields in this mode.
    store.requiredFields().push_back({-1, 2, "Vendor", "Vendor"});
    // Document 0 was the last one loaded above, so this is a real load and returns 0.
    ASSERT_EQ(0, store.selectDocument(1));
    char value[ZNDVR_InfoMine::kValueTextSize];
    // Success is 1 here. For names the difference is visible in this file: getFieldName returns 0
    // in a file set and 1 in a plain batch.
    EXPECT_EQ(1, store.getFieldText(0, value, sizeof value));
    EXPECT_STREQ("8", value);
    const char* name = nullptr;
    EXPECT_EQ(1, store.getFieldName(0, name));
    EXPECT_STREQ("Vendor", name);
    // Vendor lookup by row and the column functions need a field database, and this batch has
    // none.
    EXPECT_EQ(-1, store.getVendorID(value, sizeof value, 0));
    EXPECT_EQ(-1, store.columnCount());
}

TEST_F(BatchTest, PlainBatchViewsRepairEachLoadOnce) {
    TestFile file = threeDocuments();
    file[1].origin = 1;
    file[1].angle = 5.0f;
    ASSERT_NO_FATAL_FAILURE(write(file));
    store.setAccessMode(ZNDVR_InfoMine::kPlainBatch);
    store.setCurrentDocument(0);
    InfoMineView* v = store.getDocument(1);
    ASSERT_NE(nullptr, v);
    // Kept as a plain value because the view it comes from is overwritten by the calls that
    // follow.
    const uint16_t left = v->words[0].left;
    // Shows that the repair moved the word at all, so that the equal values below mean something.
    EXPECT_NE(static_cast<uint16_t>(imtest::wordOf(file[1], 0, 0).left), left);
    ASSERT_NE(nullptr, store.getDocument(1));
    EXPECT_EQ(left, store.view().words[0].left);
    ASSERT_EQ(2u, store.view().pageImages.bitmaps.size());
    // Replaces document 1, so that the next call loads and repairs it again from the stored boxes.
    ASSERT_NE(nullptr, store.getDocument(2));
    ASSERT_NE(nullptr, store.getDocument(1));
    EXPECT_EQ(left, store.view().words[0].left);
}

}  // namespace
