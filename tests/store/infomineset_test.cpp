#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infomine_test_util.h"
#include "store/zndvr_infomine.h"
#include "test_support.h"
#include "zandavor/infomineset.h"

namespace fs = std::filesystem;

namespace {

using test_support::LogCapture;

// A store of two files (3 and 2 documents) in a directory of the test's own.
class InfoMineSetTest : public testing::Test {
protected:
    // write() comes last because it stores what mainPath, prevName and files hold by then. vendor
    // runs 10, 11, 10 in the first file and is 11 throughout the second, so vendor 11 occurs in
    // both files.
    void SetUp() override {
        m_store.mainPath = m_dir.path().string() + "/";
        m_store.prevName = "store";
        imtest::TestFile first;
        for (int i = 0; i < 3; ++i) {
            imtest::TestDoc d;
            d.name = "f0d" + std::to_string(i) + ".tif";
            d.tag = "f0d" + std::to_string(i);
            d.vendor = 10 + i % 2;
            first.push_back(d);
        }
        imtest::TestFile second;
        for (int i = 0; i < 2; ++i) {
            imtest::TestDoc d;
            d.name = "f1d" + std::to_string(i) + ".tif";
            d.tag = "f1d" + std::to_string(i);
            d.vendor = 11;
            second.push_back(d);
        }
        m_store.files = {first, second};
        m_store.write();
    }
    std::string path(const std::string& name) const { return m_dir / name; }

    // Declared before m_store, so the directory is destroyed after the store description that
    // names it.
    test_support::TestDir m_dir;
    imtest::FileSet m_store;
};

TEST_F(InfoMineSetTest, OpensStoreThroughProjectFile) {
    QkZandavor::InfoMineStreamSet set;
    EXPECT_EQ(set.GetStreamMTB(), nullptr);
    EXPECT_EQ(set.GetStreamZBM(), nullptr);
    set.SetConfigFileName(m_store.zcf());
    ASSERT_TRUE(set.Open());
    EXPECT_EQ(set.GetTermDocumentNumber(), 5u);
    EXPECT_EQ(set.GetInfoMine()->fileCount(), 2);
    {
        LogCapture log;
        EXPECT_FALSE(set.Open());
        EXPECT_NE(log.take().find("Call Close first.\n"), std::string::npos);
    }
    // 4 is the last of the five documents, counted from 0 across both files, so the 0 read after
    // Close shows a reset and not a value that had stayed at its start.
    set.SetCurrentDocument(4);
    EXPECT_TRUE(set.Close());
    EXPECT_EQ(set.GetTermDocumentNumber(), 0u);
    EXPECT_EQ(set.GetCurrentDocument(), 0u);
    // The store object stays and serves the next Open.
    ASSERT_TRUE(set.Open());
    EXPECT_EQ(set.GetTermDocumentNumber(), 5u);
}

TEST_F(InfoMineSetTest, CreateTwiceFailsUntilClose) {
    QkZandavor::InfoMineStreamSet set;
    ASSERT_TRUE(set.Create());
    {
        LogCapture log;
        EXPECT_FALSE(set.Create());
        EXPECT_NE(log.take().find("Call Close first.\n"), std::string::npos);
    }
    // The project file is valid here, so the refusal comes from the earlier Create and not from a
    // bad name.
    set.SetConfigFileName(m_store.zcf());
    EXPECT_FALSE(set.Open());
    EXPECT_TRUE(set.Close());
    EXPECT_TRUE(set.Create());
}

TEST_F(InfoMineSetTest, AddBatchesOnlyInCreateMode) {
    // Both states without create mode are tried: a set not opened at all, then one opened for
    // reading. The file checks at the end catch a refusal that has already written something under
    // the base name.
    QkZandavor::InfoMineStreamSet set;
    set.SetBaseName(path("built"));
    {
        LogCapture log;
        EXPECT_FALSE(set.AddBatches({m_store.base(0)}));
        EXPECT_NE(log.take().find("InfoMine not opened in create mode. Cannot add batch.\n"),
                  std::string::npos);
    }
    set.SetConfigFileName(m_store.zcf());
    ASSERT_TRUE(set.Open());
    {
        LogCapture log;
        EXPECT_FALSE(set.AddBatches({m_store.base(0)}));
        EXPECT_NE(log.take().find("InfoMine not opened in create mode. Cannot add batch.\n"),
                  std::string::npos);
    }
    EXPECT_FALSE(fs::exists(path("built.zcf")));
    EXPECT_FALSE(fs::exists(path("built00000000.zdb")));
}

// A failed Open leaves the set closed with no documents, whatever the
// negative code of the store was, and the set opens the store again.
TEST_F(InfoMineSetTest, FailedOpenIsNotOpened) {
    fs::create_directory(path("folder.zcf"));
    struct Case {
        const char* what;
        std::vector<std::string> removed;  // files of the store taken away first
        const char* config;                // project file named instead, or null
        const char* logged;
    };
    const Case cases[] = {
        {"no project file", {}, "missing.zcf", "can't open configuration-file"},
        // Reading a directory throws inside the file's buffer.
        {"a directory as project file", {}, "folder.zcf", "can't read configuration-file"},
        {"no field database", {"store00000000.zdb"}, nullptr, "Failed to open InfoMine from <"},
        {"no document table", {"store00000000.mtb", "store00000001.mtb"}, nullptr,
         "Failed to open InfoMine from <"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_store.write();
        QkZandavor::InfoMineStreamSet set;
        set.SetConfigFileName(m_store.zcf());
        // The same store object opened the store before.
        ASSERT_TRUE(set.Open());
        ASSERT_TRUE(set.Close());
        for (const std::string& f : c.removed) fs::remove(path(f));
        if (c.config != nullptr) set.SetConfigFileName(path(c.config));
        {
            LogCapture log;
            EXPECT_FALSE(set.Open());
            const std::string text = log.take();
            EXPECT_NE(text.find(c.logged), std::string::npos) << text;
            EXPECT_NE(text.find("Failed to open InfoMine from <"), std::string::npos);
        }
        EXPECT_EQ(set.GetTermDocumentNumber(), 0u);
        if (c.config != nullptr) {
            // Nothing of the store was lost: the real project file opens it.
            set.SetConfigFileName(m_store.zcf());
            ASSERT_TRUE(set.Open());
            EXPECT_EQ(set.GetTermDocumentNumber(), 5u);
            ASSERT_TRUE(set.Close());
        }
        // Not marked opened: Create needs no Close first.
        EXPECT_TRUE(set.Create());
    }
}

}  // namespace
