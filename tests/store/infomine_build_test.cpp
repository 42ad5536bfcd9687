#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "infomine_test_util.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_extras_build.h"
#include "store/zndvr_infomine_zdb.h"
#include "test_support.h"
#include "zandavor/batchset.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/image.h"
#include "zandavor/infomineset.h"

namespace fs = std::filesystem;

namespace {

// These ids tie three places together: the declaration, the labelled fields in `makeDocument` and
// the ids checked after reading back. The ids must differ, and a further field needs an id of its
// own, as the third field with id 3 does below.
constexpr int16_t kVendorId = 1;
constexpr int16_t kTotalId = 2;
constexpr const char* kGeneric = "Tyrell Corporation Generic Class";

using test_support::appendText;
using test_support::labelledField;
using test_support::LogCapture;
using test_support::readFile;
using test_support::TestDir;
using test_support::WorkIn;

struct Doc {
    std::string name;     // file name; the stored name is the part before the dot
    std::string vendor;   // class field value
    // Kept as raw text in mixed spellings, such as "12,50" and "3.25". The tests list the
    // normalised amounts they expect separately.
    std::string total;
};

// With `classField` false the class argument stays empty, so the declaration has no class field
// and `DeclareFields` returns false for it. `totalType` lets a batch be written under one type and
// built under another.
QkZandavor::FieldDeclaration declaration(const std::string& totalType = "amount",
                                         bool classField = true) {
    QkZandavor::FieldDeclaration d;
    d.declare_field(kVendorId, "Vendor", "integer", "", classField ? "COMPANY" : "", true);
    d.declare_field(kTotalId, "Total", totalType, "", "", false);
    return d;
}

// Puts the document's name into its words, so a word read back from the wrong document or position
// does not match: "a1.tif" gives "a1w0" and "a1w1". A name without a dot is used whole, since
// `substr` accepts `npos` as a length.
std::string wordOf(const Doc& d, int k) { return d.name.substr(0, d.name.find('.')) + "w" + std::to_string(k); }

// One page with two words, the two fields labelled on it; the page is
// stored as given.
DocumentAdapter makeDocument(const Doc& d) {
    DocumentAdapter doc;
    std::string text;
    std::vector<WordInfo> words;
    for (int k = 0; k < 2; ++k) {
        WordInfo w;
        w.SetPageNumber(0);
        // Words do not carry their own text; each holds its offset into the one text that the
        // whole document shares.
        w.SetTextOffset(appendText(text, wordOf(d, k)));
        // Word 0 spans 100 to 300 across and word 1 spans 400 to 600, so the boxes do not overlap
        // and both lie inside the 1000 by 1000 page.
        w.SetBoundingBox(BoundingBox(static_cast<int16_t>(100 + 300 * k), 100,
                                     static_cast<int16_t>(300 + 300 * k), 140));
        words.push_back(w);
    }
    // The same rectangle as word 0. Both fields share it, so position does not tell them apart; id
    // and label do.
    const BoundingBox box(100, 100, 300, 140);
    const std::vector<FieldInfo> fields = {
        labelledField(text, 0, kVendorId, "Vendor", d.vendor, box),
        labelledField(text, 0, kTotalId, "Total", d.total, box)};
    PageInfo page;
    page.SetWordOffset(0);
    page.SetBoundingBox(BoundingBox(0, 0, 1000, 1000));
    page.SetRotationOrigin(255);
    // Set after the fields are made, because the field values are read through offsets into this
    // same text, just like the words.
    doc.SetDocumentText(text);
    doc.SetDocumentWords(words);
    doc.SetDocumentPages({page});
    doc.SetDocumentFields(fields);
    doc.SetDocumentFileName(d.name);
    return doc;
}

// The file name is the one input that varies, so a second call with the same `Doc` gives the
// picture to compare with the stored page.
QkZandavor::Bitmap imageOf(const Doc& d) {
    imtest::TestDoc t;
    t.tag = d.name;
    return imtest::pageImage(t, 0);
}

// A batch written through the batch set's public interface.
void writeBatch(const std::string& base, const std::vector<Doc>& docs,
                const QkZandavor::FieldDeclaration& decl = declaration()) {
    QkZandavor::BatchStreamSet set;
    set.SetBaseName(base);
    set.DeclareFields(decl);
    // The ASSERT macros return without a value, which is why this helper must be void. A failure
    // ends the helper and is recorded, but the calling test goes on.
    ASSERT_TRUE(set.Create()) << base;
    for (const Doc& d : docs) {
        DocumentAdapter doc = makeDocument(d);
        std::vector<QkZandavor::Bitmap> pages = {imageOf(d)};
        ASSERT_TRUE(set.AddDocument(&doc, pages, nullptr)) << d.name;
    }
    ASSERT_TRUE(set.Close()) << base;
}

// Every file under `dir` with the extension.
size_t countFiles(const fs::path& dir, const std::string& extension) {
    // `extension()` includes the dot, so callers pass ".zdb" and not "zdb". Directories with a
    // matching name are counted too.
    size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().extension() == extension) ++n;
    return n;
}

// A store set in create mode with the standard declaration.
struct Builder {
    QkZandavor::InfoMineStreamSet set;
    // The declaration and base name are set before `Create`. The result is checked with EXPECT
    // because ASSERT cannot be used in a constructor.
    explicit Builder(const std::string& base) {
        set.DeclareFields(declaration());
        set.SetBaseName(base);
        EXPECT_TRUE(set.Create());
    }
};

// Gives the position in the store's field list, which is what `getFieldType` and `getFieldText`
// take, not the declared field id. A missing name gives -1, so tests assert the index is at least
// 0 before relying on it.
int requiredIndex(const ZNDVR_InfoMine& store, const std::string& name) {
    const auto& fields = store.requiredFields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name) return static_cast<int>(i);
    return -1;
}

// Reads from the store's current document, so `getDocument` has to be called for the wanted
// document first. The buffer starts zeroed and therefore yields an empty string if nothing is
// written to it.
std::string fieldText(const ZNDVR_InfoMine& store, const std::string& name) {
    char buffer[ZNDVR_InfoMine::kValueTextSize] = {};
    store.getFieldText(requiredIndex(store, name), buffer, sizeof buffer);
    return buffer;
}

// Vendor 7 occurs in both batches. Together they hold three documents but just two vendors, which
// shows that vendors are merged across batches.
const std::vector<Doc> kBatchA = {{"a1.tif", "7", "12,50"}, {"a2.tif", "12", "3.25"}};
const std::vector<Doc> kBatchB = {{"b1.tif", "7", "1.000,00"}};

// ---- in memory ---------------------------------------------------------------------

// The declaration at build time decides the types: a batch written with
// Total as a string becomes an amount column when Total is declared one.
TEST(InfoMineBuildMemory, BatchBecomesStoreWithDeclaredTypes) {
    TestDir dir;
    const std::vector<Doc> docs = {{"d1.tif", "7", "12,50"}, {"d2.tif", "7", "1.234,56"},
                                   {"d3.tif", "12", "3"}};
    writeBatch(dir / "batch", docs, declaration("string"));

    QkZandavor::BatchStreamSet set;
    set.SetBaseName(dir / "batch");
    set.DeclareFields(declaration("amount"));
    ASSERT_TRUE(set.Open(false));
    // A reference into the set, so it is valid only while `set` lives.
    ZNDVR_InfoMine& store = *set.GetInfoMine();
    // Checked before the build as well: if the switches were off from the start, finding them
    // unchanged afterwards would say little.
    ASSERT_TRUE(store.mtb().wordMerging());
    ASSERT_TRUE(store.mtb().dateMerging());

    // The result is the number of documents in the batch.
    EXPECT_EQ(make_infomine(set), 3u);
    // The build reads the stored words; the switches come back afterwards.
    EXPECT_TRUE(store.mtb().wordMerging());
    EXPECT_TRUE(store.mtb().dateMerging());
    EXPECT_EQ(store.currentFile(), 0);
    EXPECT_TRUE(store.zdb().isReady());
    EXPECT_TRUE(store.zvd().isReady());

    // On a built store this gives the document count. Without a field database it is negative, as
    // the test without a class field shows.
    ASSERT_EQ(store.DefineConfigInfo(), 3);
    ASSERT_EQ(store.accessMode(), ZNDVR_InfoMine::kFileSet);
    ASSERT_GE(requiredIndex(store, "Total"), 0);
    ASSERT_GE(requiredIndex(store, "Vendor"), 0);
    EXPECT_EQ(store.getFieldType(requiredIndex(store, "Total")), 1);  // amount
    EXPECT_EQ(store.getFieldType(requiredIndex(store, "Vendor")), 2);

    // The last separator decides the decimals: "12,50" becomes 12.50, and in "1.234,56" the dot
    // groups thousands, giving 1234.56. A plain "3" is filled up to 3.00.
    const char* totals[] = {"12.50", "1234.56", "3.00"};
    const int32_t vendors[] = {7, 7, 12};
    for (int32_t i = 0; i < 3; ++i) {
        // This call also makes document `i` the current one, which the name and field reads below
        // depend on.
        const InfoMineView* view = store.getDocument(i);
        ASSERT_NE(view, nullptr) << i;
        EXPECT_EQ(store.getDocumentName(), docs[static_cast<size_t>(i)].name.substr(0, 2));
        EXPECT_EQ(fieldText(store, "Total"), totals[i]) << i;
        EXPECT_EQ(fieldText(store, "Vendor"), std::to_string(vendors[i])) << i;
        EXPECT_EQ(store.documentList()[static_cast<size_t>(i)].vendorId, vendors[i]);
    }
    // Three documents with vendors 7, 7 and 12 make two classes, and the vendor database has one
    // row for each.
    EXPECT_EQ(store.classList().size(), 2u);
    EXPECT_EQ(store.zvd().getDocuments(), 2u);
}

TEST(InfoMineBuildMemory, WithoutClassFieldBuildsNothing) {
    TestDir dir;
    writeBatch(dir / "batch", kBatchA);
    QkZandavor::BatchStreamSet set;
    set.SetBaseName(dir / "batch");
    // The refusal concerns the class field alone; the batch can still be opened and its documents
    // counted.
    EXPECT_FALSE(set.DeclareFields(declaration("amount", false)));
    ASSERT_TRUE(set.Open(false));
    LogCapture log;
    // The return value counts documents and does not prove that a store was built: here it is 2
    // while the field database stays unready. Callers that need the store have to check `isReady`
    // or `DefineConfigInfo`.
    EXPECT_EQ(make_infomine(set), 2u);
    EXPECT_NE(log.take().find("Have no class field ID...This batch must be for extraction...\n"),
              std::string::npos);
    EXPECT_FALSE(set.GetInfoMine()->zdb().isReady());
    EXPECT_EQ(set.GetInfoMine()->DefineConfigInfo(), -3);
    EXPECT_EQ(set.GetInfoMine()->accessMode(), ZNDVR_InfoMine::kPlainBatch);
}

TEST(InfoMineBuildMemory, SetWithoutDocumentsIsRefused) {
    // Neither named nor opened, so the set has no documents to build from and the message uses a
    // placeholder for the name.
    QkZandavor::BatchStreamSet set;
    set.DeclareFields(declaration());
    LogCapture log;
    EXPECT_EQ(make_infomine(set), 0u);
    EXPECT_NE(log.take().find("Failed to access batch <NO BASENAME> (cf 1 "), std::string::npos);
}

// Documents without a vendor value still make one vendor: the generic class
// with number 0.
TEST(InfoMineBuildMemory, NoVendorValuesGiveTheGenericClass) {
    TestDir dir;
    writeBatch(dir / "batch", {{"n1.tif", "", "1.00"}, {"n2.tif", "", "2.00"}});
    QkZandavor::BatchStreamSet set;
    set.SetBaseName(dir / "batch");
    set.DeclareFields(declaration());
    ASSERT_TRUE(set.Open(false));
    EXPECT_EQ(make_infomine(set), 2u);
    const ZNDVR_InfoMine_ZDB& zvd = set.GetInfoMine()->zvd();
    ASSERT_TRUE(zvd.isReady());
    ASSERT_EQ(zvd.getDocuments(), 1u);
    char text[ZNDVR_InfoMine_ZDB::VALUE_TEXT_SIZE] = {};
    // The first argument selects the column and the second the row: column 0 holds the vendor's
    // name, column 1 its number. A return of 0 means the text was written.
    ASSERT_EQ(zvd.getValueText(0, 0, text, sizeof text), 0);
    EXPECT_STREQ(text, kGeneric);
    ASSERT_EQ(zvd.getValueText(1, 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "0");
}

// ---- on disk -------------------------------------------------------------------------

// Two batches become one store; reopened through its project file, every
// document reads back as it was added. Create leaves the set's own document
// count at 0, and AddBatches still builds.
TEST(InfoMineBuildDisk, TwoBatchesReadBackThroughProjectFile) {
    TestDir dir;
    writeBatch(dir / "a", kBatchA);
    writeBatch(dir / "b", kBatchB);
    // Taken before the build, so the checks below can show both that the source is unchanged and
    // that the numbered copy is identical to it.
    const std::string aBytes = readFile(dir / "a.mtb");

    {
        Builder b(dir / "store");
        EXPECT_EQ(b.set.GetTermDocumentNumber(), 0u);
        ASSERT_TRUE(b.set.AddBatches({dir / "a", dir / "b"}));
    }
    // Each batch gets its own number and three files under it, while the vendor database and the
    // project file exist once for the whole store.
    for (const char* name : {"store00000000.mtb", "store00000000.zbm", "store00000000.zdb",
                             "store00000001.mtb", "store00000001.zbm", "store00000001.zdb",
                             "store.zvd", "store.zcf"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_EQ(readFile(dir / "a.mtb"), aBytes);
    EXPECT_EQ(readFile(dir / "store00000000.mtb"), aBytes);

    // No base name is set here. The project file alone has to lead this set to the numbered files.
    QkZandavor::InfoMineStreamSet set;
    set.DeclareFields(declaration());
    set.SetConfigFileName(dir / "store.zcf");
    ASSERT_TRUE(set.Open());
    ASSERT_EQ(set.GetTermDocumentNumber(), 3u);

    // Documents are numbered through the batches in the order given to `AddBatches`, so index 2 is
    // the first document of the second batch.
    std::vector<Doc> all = kBatchA;
    all.insert(all.end(), kBatchB.begin(), kBatchB.end());
    const char* totals[] = {"12.50", "3.25", "1000.00"};
    for (uint32_t i = 0; i < 3; ++i) {
        const Doc& d = all[i];
        std::vector<QkZandavor::Bitmap> pages;
        std::unique_ptr<DocumentAdapter> doc = set.GetDocumentAdapter(i, pages);
        ASSERT_NE(doc, nullptr) << i;
        // The stored name drops the original extension and reads back with ".f": "a1.tif" becomes
        // "a1.f".
        EXPECT_EQ(doc->GetDocumentFileName(), d.name.substr(0, 2) + ".f");
        const std::string& text = doc->GetDocumentText();
        ASSERT_EQ(doc->GetDocumentWords().size(), 2u);
        for (int k = 0; k < 2; ++k)
            EXPECT_STREQ(text.c_str() + doc->GetDocumentWords()[static_cast<size_t>(k)].GetTextOffset(),
                         wordOf(d, k).c_str());
        ASSERT_EQ(doc->GetDocumentFields().size(), 2u);
        const FieldInfo& vendor = doc->GetDocumentFields()[0];  // the class field comes first
        EXPECT_EQ(vendor.GetFieldId(), kVendorId);
        EXPECT_STREQ(text.c_str() + vendor.GetTextOffset(), d.vendor.c_str());
        const FieldInfo& total = doc->GetDocumentFields()[1];
        EXPECT_EQ(total.GetFieldId(), kTotalId);
        // The total comes back in normalised form, not as written: "1.000,00" reads as 1000.00.
        // The vendor above reads back unchanged.
        EXPECT_STREQ(text.c_str() + total.GetTextOffset(), totals[i]);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_TRUE(imtest::sameImage(pages[0], imageOf(d))) << i;
    }
    const ZNDVR_InfoMine& store = *set.GetInfoMine();
    EXPECT_EQ(store.fileCount(), 2);
    EXPECT_EQ(store.zvd().getDocuments(), 2u);  // vendors 12 and 7
}

// A batch already at its numbered name is used where it is; the other is
// copied. The project file names the split base name and the range.
TEST(InfoMineBuildDisk, BatchAtItsNumberIsUsedInPlace) {
    TestDir dir;
    WorkIn here(dir.path());
    fs::create_directory("out");
    writeBatch("a", kBatchA);
    // Numbers follow the order of the list. Passed second, this batch gets number 1, which is the
    // name it already has, so no copy is needed.
    writeBatch("out/store00000001", kBatchB);
    const std::string bBytes = readFile("out/store00000001.mtb");

    LogCapture log;
    {
        Builder b("out/store");
        ASSERT_TRUE(b.set.AddBatches({"a", "out/store00000001"}));
    }
    const std::string text = log.take();
    EXPECT_NE(text.find("Copying <a.mtb> to <out/store00000000.mtb>\n"), std::string::npos);
    EXPECT_NE(text.find("Copying <a.zbm> to <out/store00000000.zbm>\n"), std::string::npos);
    EXPECT_EQ(text.find("Copying <out/store00000001"), std::string::npos);
    EXPECT_NE(text.find("successfully wrote ZCF file for 2 batches.\n"), std::string::npos);
    EXPECT_EQ(readFile("out/store00000000.mtb"), readFile("a.mtb"));
    EXPECT_EQ(readFile("out/store00000001.mtb"), bBytes);

    const std::string zcf = readFile("out/store.zcf");
    // MAIN_PATH is "./" and not "out/", because it is relative to the directory of the project
    // file. With two batches the range runs from 0 to 1.
    for (const char* line : {"*<MAIN_PATH><./>\n", "*<PREV_NAME><store>\n", "*<FIRST_MTB><0>\n",
                             "*<FINAL_MTB><1>\n", "*<VENDOR_FIELD><Vendor>\n"})
        EXPECT_NE(zcf.find(line), std::string::npos) << line;

    // Opened without declaring any fields, so the project file has to be enough on its own.
    QkZandavor::InfoMineStreamSet set;
    set.SetConfigFileName("out/store.zcf");
    ASSERT_TRUE(set.Open());
    EXPECT_EQ(set.GetTermDocumentNumber(), 3u);
}

// Names of the documents a store opened through `zcf` holds, or "failed".
std::string storeDocuments(const std::string& zcf) {
    // Each name is followed by a blank, so the two documents of batch A give "a1.f a2.f " with the
    // blank at the end. A document that cannot be read adds "? " and the loop continues, which
    // keeps the position visible in a failed comparison.
    QkZandavor::InfoMineStreamSet set;
    set.DeclareFields(declaration());
    set.SetConfigFileName(zcf);
    if (!set.Open()) return "failed";
    std::string names;
    for (uint32_t i = 0; i < set.GetTermDocumentNumber(); ++i) {
        std::vector<QkZandavor::Bitmap> pages;
        const std::unique_ptr<DocumentAdapter> doc = set.GetDocumentAdapter(i, pages);
        names += doc != nullptr ? doc->GetDocumentFileName() + " " : "? ";
    }
    return names;
}

// A store set holds the files it wrote until Close: a second build of the
// same store, or one onto a table a batch set is writing, is refused
// (naming the file) and leaves the store it would have overwritten whole.
TEST(InfoMineBuildDisk, OneWriterPerStoreFile) {
    TestDir dir;
    WorkIn here(dir.path());
    writeBatch("a", kBatchA);
    writeBatch("b", kBatchB);
    {
        Builder first("store");
        ASSERT_TRUE(first.set.AddBatches({"a"}));
        Builder second("store");
        {
            LogCapture log;
            EXPECT_FALSE(second.set.AddBatches({"b"}));
            const std::string text = log.take();
            EXPECT_NE(text.find("<store.zcf> is open for writing elsewhere"), std::string::npos)
                << text;
        }
        // Reading takes no lock.
        EXPECT_EQ(storeDocuments("store.zcf"), "a1.f a2.f ");
        EXPECT_TRUE(first.set.Close());
        ASSERT_TRUE(second.set.AddBatches({"b"}));
    }
    EXPECT_EQ(storeDocuments("store.zcf"), "b1.f ");

    // A batch set writing the table a build would copy to.
    QkZandavor::BatchStreamSet writer;
    writer.SetBaseName("other00000000");
    ASSERT_TRUE(writer.Create());
    {
        Builder b("other");
        LogCapture log;
        EXPECT_FALSE(b.set.AddBatches({"a"}));
        EXPECT_NE(log.take().find("<other00000000.mtb> is open for writing elsewhere"),
                  std::string::npos);
    }
    // The project file made for its lock is gone again: no half store.
    EXPECT_FALSE(fs::exists("other.zcf"));
    EXPECT_TRUE(writer.Close());
}

// The project file finds its files from its own directory: the same store
// from any working directory, by absolute or relative path, and after the
// whole folder moved; never another store that happens to lie in the
// working directory.
TEST(InfoMineBuildDisk, ProjectFileOpensFromAnyWorkingDirectory) {
    TestDir dir;
    WorkIn here(dir.path());
    fs::create_directories("one");
    fs::create_directories("two/deeper");
    writeBatch("a", kBatchA);
    writeBatch("b", kBatchB);
    {
        Builder b("one/st");
        ASSERT_TRUE(b.set.AddBatches({"a"}));
    }
    {
        Builder b("two/st");  // a decoy under the same names
        ASSERT_TRUE(b.set.AddBatches({"b"}));
    }
    const std::string one = "a1.f a2.f ";
    // Made absolute now, while the working directory is still the test directory; computed inside
    // the blocks below it would name a different place.
    const std::string zcf = fs::absolute("one/st.zcf").string();
    EXPECT_EQ(storeDocuments("one/st.zcf"), one);
    EXPECT_EQ(storeDocuments(zcf), one);
    {
        // Changes the working directory for this block. The next block again names its directory
        // from the test directory, so the change has to be undone when the block ends.
        WorkIn two("two");
        EXPECT_EQ(storeDocuments(zcf), one);
        EXPECT_EQ(storeDocuments("../one/st.zcf"), one);
        // Shows that the decoy is a working store. Otherwise the checks above could pass merely
        // because nothing in this directory can be opened.
        EXPECT_EQ(storeDocuments("st.zcf"), "b1.f ");
    }
    {
        WorkIn deeper("two/deeper");
        EXPECT_EQ(storeDocuments(zcf), one);
        EXPECT_EQ(storeDocuments("../../one/st.zcf"), one);
    }
    // Moves project file and numbered files together, so their positions relative to each other
    // stay the same.
    fs::rename("one", "moved");
    EXPECT_EQ(storeDocuments("moved/st.zcf"), one);
    {
        WorkIn two("two");
        EXPECT_EQ(storeDocuments("../moved/st.zcf"), one);
    }
}

// A project file written when MAIN_PATH was taken from the working
// directory still opens from there, with a message saying so.
TEST(InfoMineBuildDisk, ProjectFileWithAWorkingDirectoryPathStillOpens) {
    TestDir dir;
    WorkIn here(dir.path());
    fs::create_directories("one");
    writeBatch("a", kBatchA);
    {
        Builder b("one/st");
        ASSERT_TRUE(b.set.AddBatches({"a"}));
    }
    std::string text = readFile("one/st.zcf");
    const std::string fresh = "*<MAIN_PATH><./>\n";
    const size_t at = text.find(fresh);
    // Needed before the edit: `replace` throws when given `npos` as its position.
    ASSERT_NE(at, std::string::npos);
    // Seen from the project file this path would mean "one/one/", which does not exist. From the
    // working directory it is the right folder, so the store can open only through the fallback.
    text.replace(at, fresh.size(), "*<MAIN_PATH><one/>\n");
    {
        // The block closes the stream, so the edited text is on disk before the store is opened.
        std::ofstream out("one/st.zcf", std::ios::binary | std::ios::trunc);
        out << text;
    }
    LogCapture log;
    EXPECT_EQ(storeDocuments("one/st.zcf"), "a1.f a2.f ");
    const std::string out = log.take();
    EXPECT_NE(out.find("using <one/> from the working directory"), std::string::npos) << out;
}

TEST(InfoMineBuildDisk, BaseNameWithoutSeparatorIsInTheWorkingDirectory) {
    TestDir dir;
    WorkIn here(dir.path());
    writeBatch("a", kBatchA);
    {
        // With no directory part in the base name, the path is written as "./" and the whole name
        // goes to PREV_NAME. A single batch gives a final number of 0.
        Builder b("store");
        ASSERT_TRUE(b.set.AddBatches({"a"}));
    }
    const std::string zcf = readFile("store.zcf");
    EXPECT_NE(zcf.find("*<MAIN_PATH><./>\n"), std::string::npos);
    EXPECT_NE(zcf.find("*<PREV_NAME><store>\n"), std::string::npos);
    EXPECT_NE(zcf.find("*<FINAL_MTB><0>\n"), std::string::npos);
    QkZandavor::InfoMineStreamSet set;
    set.SetConfigFileName("store.zcf");
    ASSERT_TRUE(set.Open());
    EXPECT_EQ(set.GetTermDocumentNumber(), 2u);
}

// Batches that do not open get no number; the numbers stay consecutive.
TEST(InfoMineBuildDisk, BatchThatDoesNotOpenGetsNoNumber) {
    TestDir dir;
    writeBatch(dir / "a", kBatchA);
    writeBatch(dir / "b", kBatchB);
    {
        Builder b(dir / "store");
        // The missing batch comes first on purpose. Numbering by list position would give "a" the
        // number 1; it must get 0, and "b" then gets 1.
        ASSERT_TRUE(b.set.AddBatches({dir / "missing", dir / "a", dir / "b"}));
    }
    EXPECT_EQ(readFile(dir / "store00000000.mtb"), readFile(dir / "a.mtb"));
    EXPECT_EQ(readFile(dir / "store00000001.mtb"), readFile(dir / "b.mtb"));
    EXPECT_FALSE(fs::exists(dir / "store00000002.mtb"));
    EXPECT_NE(readFile(dir / "store.zcf").find("*<FINAL_MTB><1>\n"), std::string::npos);
}

TEST(InfoMineBuildDisk, NoBatchOpensWritesNothing) {
    TestDir dir;
    LogCapture log;
    {
        Builder b(dir / "store");
        // One missing batch is skipped, as in the test above, but when none opens the build fails
        // and leaves neither field database nor project file.
        EXPECT_FALSE(b.set.AddBatches({dir / "missing1", dir / "missing2"}));
    }
    const std::string text = log.take();
    EXPECT_NE(text.find("Fail. 0 batches no ZCF.\n"), std::string::npos);
    EXPECT_EQ(countFiles(dir.path(), ".zdb"), 0u);
    EXPECT_EQ(countFiles(dir.path(), ".zcf"), 0u);
}

TEST(InfoMineBuildDisk, RefusalsBeforeAnyPass) {
    TestDir dir;
    writeBatch(dir / "a", kBatchA);
    struct Case {
        const char* what;
        bool classField;
        std::string base;
        std::vector<std::string> batches;
        const char* message;
    };
    const Case cases[] = {
        {"no class field", false, dir / "store", {dir / "a"},
         "Have no class field in Field Declaration...Refusing to generate InfoMine!\n"},
        {"no base name", true, "", {dir / "a"},
         "Have no base name in InfoMineSet...Refusing to generate InfoMine!\n"},
    };
    for (const Case& c : cases) {
        QkZandavor::InfoMineStreamSet set;
        set.DeclareFields(declaration("amount", c.classField));
        set.SetBaseName(c.base);
        // `Create` accepts both incomplete set-ups. The refusal comes from `AddBatches`, so
        // callers cannot take a successful `Create` as proof that a build is possible.
        ASSERT_TRUE(set.Create());
        LogCapture log;
        EXPECT_FALSE(set.AddBatches(c.batches)) << c.what;
        EXPECT_NE(log.take().find(c.message), std::string::npos) << c.what;
        // The field database count is the sign that no pass over a batch has begun.
        EXPECT_EQ(countFiles(dir.path(), ".zdb"), 0u) << c.what;
    }
    // An otherwise complete set with an empty list is refused too.
    Builder b(dir / "store");
    EXPECT_FALSE(b.set.AddBatches({}));
}

// A base name the project file cannot hold is refused before anything is
// written.
// On disk, as in memory, the declaration at build time decides the types of
// the fields it names, whatever types the batch's documents were stored
// with: a batch written with Total as a string, or untyped (no class field
// at writing), still gives an amount column with normalised values.
TEST(InfoMineBuildDisk, DeclaredTypesDecideTheColumns) {
    struct Case {
        const char* label;
        QkZandavor::FieldDeclaration written;
    };
    // Both batches hold the same documents and differ only in the declaration they were written
    // with, so the same amounts are expected from each.
    for (const Case& c : {Case{"written as a string", declaration("string")},
                          Case{"written untyped", declaration("amount", false)}}) {
        SCOPED_TRACE(c.label);
        TestDir dir;
        writeBatch(dir / "a", kBatchA, c.written);
        {
            Builder b(dir / "store");
            ASSERT_TRUE(b.set.AddBatches({dir / "a"}));
        }
        QkZandavor::InfoMineStreamSet set;
        // Declared with Total as an amount, the same as in `Builder` and unlike the declaration
        // the batch was written with.
        set.DeclareFields(declaration());
        set.SetConfigFileName(dir / "store.zcf");
        ASSERT_TRUE(set.Open());
        ZNDVR_InfoMine& store = *set.GetInfoMine();
        ASSERT_GE(requiredIndex(store, "Total"), 0);
        EXPECT_EQ(store.getFieldType(requiredIndex(store, "Total")), 1);  // amount
        const char* totals[] = {"12.50", "3.25"};
        for (int32_t i = 0; i < 2; ++i) {
            ASSERT_NE(store.getDocument(i), nullptr) << i;
            EXPECT_EQ(fieldText(store, "Total"), totals[i]) << i;
            EXPECT_EQ(fieldText(store, "Vendor"), kBatchA[static_cast<size_t>(i)].vendor) << i;
        }
    }
}

// A field name the project file cuts at its blank would vanish from the
// store opened through it: the build is refused before any file is written.
// In memory, where no project file is involved, the name is fine.
TEST(InfoMineBuildDisk, FieldNameTheProjectFileCannotHoldIsRefused) {
    TestDir dir;
    QkZandavor::FieldDeclaration decl = declaration();
    decl.declare_field(3, "Invoice Number", "string", "", "", true);
    {
        QkZandavor::BatchStreamSet set;
        set.SetBaseName(dir / "a");
        set.DeclareFields(decl);
        ASSERT_TRUE(set.Create());
        for (const Doc& d : kBatchA) {
            DocumentAdapter doc = makeDocument(d);
            // Works on copies of text and fields and sets both back. The new value goes into the
            // same text as the others, so text and field list must be replaced together or the new
            // offset would point at nothing.
            std::string text = doc.GetDocumentText();
            std::vector<FieldInfo> fields = doc.GetDocumentFields();
            fields.push_back(labelledField(text, 0, 3, "Invoice Number", "R-" + d.vendor));
            doc.SetDocumentText(text);
            doc.SetDocumentFields(fields);
            std::vector<QkZandavor::Bitmap> pages = {imageOf(d)};
            ASSERT_TRUE(set.AddDocument(&doc, pages, nullptr)) << d.name;
        }
        ASSERT_TRUE(set.Close());
    }
    LogCapture log;
    {
        // Written out instead of using `Builder`, which declares just the two standard fields and
        // would never meet the name with the blank.
        QkZandavor::InfoMineStreamSet set;
        set.DeclareFields(decl);
        set.SetBaseName(dir / "store");
        ASSERT_TRUE(set.Create());
        EXPECT_FALSE(set.AddBatches({dir / "a"}));
    }
    const std::string out = log.take();
    EXPECT_NE(out.find("Field name <Invoice Number> cannot be named in a project file"),
              std::string::npos)
        << out;
    EXPECT_EQ(countFiles(dir.path(), ".zdb"), 0u);
    EXPECT_EQ(countFiles(dir.path(), ".zvd"), 0u);
    EXPECT_EQ(countFiles(dir.path(), ".zcf"), 0u);
    // The refusal has to come before the copying as well, so not even the numbered batch file may
    // exist.
    EXPECT_FALSE(fs::exists(dir / "store00000000.mtb"));

    QkZandavor::BatchStreamSet batch;
    batch.SetBaseName(dir / "a");
    batch.DeclareFields(decl);
    ASSERT_TRUE(batch.Open(false));
    ZNDVR_InfoMine& store = *batch.GetInfoMine();
    EXPECT_EQ(make_infomine(batch), 2u);
    ASSERT_EQ(store.DefineConfigInfo(), 2);
    // Selects the second document. Its vendor is 12, so the added field holds "R-12".
    ASSERT_NE(store.getDocument(1), nullptr);
    EXPECT_EQ(fieldText(store, "Invoice Number"), "R-12");
}

TEST(InfoMineBuildDisk, BaseNameTheProjectFileCannotHoldIsRefused) {
    TestDir dir;
    writeBatch(dir / "a", kBatchA);
    // Project file lines have the form "*<KEY><value>", so an angle bracket or a line break inside
    // a name would break the line's structure.
    for (const char* bad : {"st<ore", "st>ore", "st\rore", "st\nore", "st~ore"}) {
        LogCapture log;
        {
            Builder b(dir / bad);
            EXPECT_FALSE(b.set.AddBatches({dir / "a"})) << bad;
        }
        EXPECT_NE(log.take().find("cannot be named in a project file"), std::string::npos) << bad;
        EXPECT_EQ(countFiles(dir.path(), ".zdb"), 0u) << bad;
        EXPECT_EQ(countFiles(dir.path(), ".zcf"), 0u) << bad;
        // Writing the project file directly is refused too, so the rule holds for callers that do
        // not go through `AddBatches`.
        ZNDVR_InfoMine_ZDB zdb;
        EXPECT_FALSE(make_infomine_zcf(dir / bad, &zdb, 0, 0)) << bad;
    }
}

// ---- no batch is destroyed -------------------------------------------------------------

struct DestroyCase {
    const char* what;
    std::vector<std::string> batches;      // relative to the test directory
    // A flat list in which entries 0 and 1 form the first pair, entries 2 and 3 the second, and so
    // on. The link name comes before its target.
    std::vector<std::string> symlinks;     // link name, target pairs
    std::string base;
};

// GoogleTest finds this overload through the type's namespace and prints the label in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const DestroyCase& c, std::ostream* os) { *os << c.what; }

class InfoMineBuildNeverDestroys : public testing::TestWithParam<DestroyCase> {};

TEST_P(InfoMineBuildNeverDestroys, CopyOntoAnyBatchIsRefused) {
    const DestroyCase& c = GetParam();
    TestDir dir;
    WorkIn here(dir.path());
    // Must exist even though no batch is stored in it: "sub/../store00000000" cannot be resolved
    // without the directory.
    fs::create_directory("sub");
    // The first batch gets different contents from the others, so a copy of one over another would
    // show up in the byte comparison.
    for (size_t i = 0; i < c.batches.size(); ++i)
        writeBatch(c.batches[i], i == 0 ? kBatchA : kBatchB);
    // The bound `i + 1` keeps an empty or odd list from being read past its end. `create_symlink`
    // takes the target first, hence the swapped indexes.
    for (size_t i = 0; i + 1 < c.symlinks.size(); i += 2)
        fs::create_symlink(c.symlinks[i + 1], c.symlinks[i]);
    // Filled batch by batch, ".mtb" before ".zbm". The comparison after the build walks the same
    // order with `n`, so the two loops must be changed together.
    std::vector<std::string> before;
    for (const std::string& b : c.batches)
        for (const char* ext : {".mtb", ".zbm"}) before.push_back(readFile(b + ext));

    LogCapture log;
    {
        Builder b(c.base);
        EXPECT_FALSE(b.set.AddBatches(c.batches));
    }
    const std::string text = log.take();
    EXPECT_NE(text.find("Refusing to generate InfoMine!"), std::string::npos) << text;
    // Refusing is not enough; it must happen before the first copy starts. A check made copy by
    // copy could already have replaced a file by the time it objects.
    EXPECT_EQ(text.find("Copying <"), std::string::npos);
    size_t n = 0;
    for (const std::string& b : c.batches)
        for (const char* ext : {".mtb", ".zbm"}) EXPECT_EQ(readFile(b + ext), before[n++]) << b << ext;
    EXPECT_EQ(countFiles(dir.path(), ".zdb"), 0u);
    EXPECT_EQ(countFiles(dir.path(), ".zcf"), 0u);
}

// The targets follow from base name and position. For {"a", "store00000000"} batch "a" gets number
// 0, so its target is the second batch. For {"store00000001", "a"} batch "a" gets number 1, so its
// target is the first. In the spelling and link cases the names differ as strings but lead to the
// same file, so comparing names alone would miss them.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoMineBuildNeverDestroys,
    testing::Values(
        // The numbered name is the batch itself, spelt another way.
        DestroyCase{"own files, other spelling", {"store00000000"}, {}, "./store"},
        DestroyCase{"own files, other directory spelling", {"sub/../store00000000"}, {}, "store"},
        // The numbered names are links to the batch's files.
        DestroyCase{"own files through links",
                    {"a"},
                    {"store00000000.mtb", "a.mtb", "store00000000.zbm", "a.zbm"},
                    "store"},
        // The first batch's copy would overwrite the second before it is read.
        DestroyCase{"batch still to be read", {"a", "store00000000"}, {}, "store"},
        // The second batch's copy would overwrite the first, already read.
        DestroyCase{"batch already read", {"store00000001", "a"}, {}, "store"}),
    [](const testing::TestParamInfo<DestroyCase>& info) {
        // GoogleTest allows only letters, digits and underscores here and needs distinct names, so
        // "own files, other spelling" becomes "own_files__other_spelling". The cast matters
        // because `isalnum` is undefined for negative values other than EOF.
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A copy or a write that fails fails the build; no project file names the
// half-written store.
TEST(InfoMineBuildDisk, FailedCopiesAndWritesFailTheBuild) {
    TestDir dir;
    writeBatch(dir / "a", kBatchA);
    struct Case {
        const char* what;
        const char* blocker;   // a directory where the build wants a file
        const char* message;
    };
    const Case cases[] = {
        {"field database", "store00000000.zdb", "stream is FAIL!\n"},
        {"copy", "store00000000.mtb", "Cannot open <"},
        {"vendor database", "store.zvd", "stream is FAIL!\n"},
        {"project file", "store.zcf", "Fail. 1 batches no ZCF.\n"},
    };
    for (const Case& c : cases) {
        // A directory under the file's name makes opening it for writing fail without touching
        // permissions. The directory store persists between cases, and `create_directory` throws
        // if a regular file already has the name, so the order of the cases matters.
        fs::create_directory(dir / c.blocker);
        LogCapture log;
        {
            Builder b(dir / "store");
            EXPECT_FALSE(b.set.AddBatches({dir / "a"})) << c.what;
        }
        EXPECT_NE(log.take().find(c.message), std::string::npos) << c.what;
        // Tests for a regular file and not for mere existence, since in the last case the blocking
        // directory itself has this name.
        EXPECT_FALSE(fs::is_regular_file(dir / "store.zcf")) << c.what;
        // Removed so that the next case fails at its own blocker and not at this one.
        fs::remove_all(dir / c.blocker);
    }
}

// ---- copies and project files --------------------------------------------------------------

TEST(InfoMineCopyFile, CopiesReportTheirErrors) {
    TestDir dir;
    {
        // The length 7 is given because the text contains a zero byte; without it the string would
        // end after "one". A copy that treats the data as text would lose the rest.
        std::ofstream(dir / "src", std::ios::binary) << std::string("one\0two", 7);
        std::ofstream(dir / "empty", std::ios::binary);
    }
    EXPECT_TRUE(copy_file(dir / "dst", dir / "src"));
    EXPECT_EQ(readFile(dir / "dst"), std::string("one\0two", 7));
    // An empty source is a valid copy and not an error, and it has to cut the seven bytes already
    // in the destination down to none.
    EXPECT_TRUE(copy_file(dir / "dst", dir / "empty"));
    EXPECT_EQ(readFile(dir / "dst"), "");

    LogCapture log;
    EXPECT_FALSE(copy_file(dir / "dst", dir / "missing"));
    // Missing directories on the way to the destination are not created; the copy fails.
    EXPECT_FALSE(copy_file(dir / "no/dir/dst", dir / "src"));
    // One file under two names: copying would empty it.
    EXPECT_FALSE(copy_file(dir.path().string() + "/./src", dir / "src"));
    EXPECT_EQ(readFile(dir / "src"), std::string("one\0two", 7));
    EXPECT_NE(log.take().find("Copying <"), std::string::npos);
}

TEST(InfoMineZcf, RefusesWhatItCannotWrite) {
    TestDir dir;
    ZNDVR_InfoMine_ZDB zdb;
    EXPECT_FALSE(make_infomine_zcf("", &zdb, 0, 0));
    EXPECT_FALSE(make_infomine_zcf(dir / "store", nullptr, 0, 0));
    // A range whose first number is above its last is refused.
    EXPECT_FALSE(make_infomine_zcf(dir / "store", &zdb, 1, 0));
    // Just past the limit: 0 to 1001 is refused here, while 0 to 1000 is accepted below.
    EXPECT_FALSE(make_infomine_zcf(dir / "store", &zdb, 0, 1001));
    // The difference of these two does not fit in 32 bits, so a range check that subtracts them as
    // `int32_t` would overflow.
    EXPECT_FALSE(make_infomine_zcf(dir / "store", &zdb, INT32_MIN, INT32_MAX));
    EXPECT_FALSE(fs::exists(dir / "store.zcf"));
    // The same arguments with a range inside the limit succeed, so the refusals above come from
    // the argument each one changes. No numbered files exist here, so writing the project file
    // does not depend on them.
    EXPECT_TRUE(make_infomine_zcf(dir / "store", &zdb, 0, 1000));
    EXPECT_FALSE(make_infomine_zcf(dir / "nowhere/store", &zdb, 0, 0));
}

// A base name split at "\" when it has no "/".
TEST(InfoMineZcf, BackslashSplitsWhenThereIsNoSlash) {
    TestDir dir;
    WorkIn here(dir.path());
    ZNDVR_InfoMine_ZDB zdb;
    // The base name is split for PREV_NAME, giving "store" from "out\store", but the project file
    // is written under the unsplit name with ".zcf" added.
    ASSERT_TRUE(make_infomine_zcf("out\\store", &zdb, 0, 0));
    const std::string zcf = readFile("out\\store.zcf");
    EXPECT_NE(zcf.find("*<MAIN_PATH><./>\n"), std::string::npos);
    EXPECT_NE(zcf.find("*<PREV_NAME><store>\n"), std::string::npos);
}

}  // namespace
