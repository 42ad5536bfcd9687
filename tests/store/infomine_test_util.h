#ifndef ZANDAVOR_TESTS_STORE_INFOMINE_TEST_UTIL_H
#define ZANDAVOR_TESTS_STORE_INFOMINE_TEST_UTIL_H

// A small store on disk for the store-object tests, written with the
// library's own writers: numbered document tables with their page images
// and field databases, one vendor database and the project file. Every
// document is described by a TestDoc, from which the tests also work out
// what the store must give back.
//
// Layout of a document: page p has wordsPerPage[p] words, two to a row,
// word k at left 100 + 600 * (k % 2), top 100 + 100 * (k / 2), 200 wide and
// 40 high, text tag + "p" + p + "w" + k. Fields stored in the table:
// "Vendor" (id 5, page 0, box 50 60 150 90) and "Total" (id 6, last page,
// box 300 400 420 440); "Date" has no table entry. The field database has
// the columns UNIQUENAME, Total (amount), Date and Vendor (the vendor
// column), in this order.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "store/zndvr_infomine_mtb.h"
#include "store/zndvr_infomine_zbm.h"
#include "store/zndvr_infomine_zdb.h"
#include "test_support.h"
#include "zandavor/document.h"
#include "zandavor/image.h"

namespace imtest {

struct Word {
    std::string text;
    int16_t left, top, right, bottom;
};

struct TestDoc {
    std::string name;             // stored name
    std::string tag;              // word texts start with it
    int32_t vendor = 0;
    std::string total = "1.00";   // two decimals, as the database prints it
    std::string date = "20240101";
    std::vector<int32_t> wordsPerPage = {2};
    uint8_t origin = 255;
    float angle = 0.0f;
    bool images = true;           // false: its pages are left out of the page store
    std::vector<Word> extraWords; // appended to page 0 (for merge tests)
};

using TestFile = std::vector<TestDoc>;

constexpr int16_t kVendorFieldId = 5;
constexpr int16_t kTotalFieldId = 6;

inline std::string tempDir() { return test_support::tempRoot(); }

// A file-name prefix no other test (or process) uses.
inline std::string uniquePrefix(const std::string& tag) {
    return "h9_" + tag + "_" + std::to_string(::getpid()) + "_";
}

inline std::string wordText(const TestDoc& d, int32_t page, int32_t k) {
    return d.tag + "p" + std::to_string(page) + "w" + std::to_string(k);
}

inline Word wordOf(const TestDoc& d, int32_t page, int32_t k) {
    const int16_t left = static_cast<int16_t>(100 + 600 * (k % 2));
    const int16_t top = static_cast<int16_t>(100 + 100 * (k / 2));
    return {wordText(d, page, k), left, top, static_cast<int16_t>(left + 200),
            static_cast<int16_t>(top + 40)};
}

// The words of page p in stored order.
inline std::vector<Word> pageWords(const TestDoc& d, int32_t page) {
    std::vector<Word> words;
    for (int32_t k = 0; k < d.wordsPerPage[static_cast<size_t>(page)]; ++k)
        words.push_back(wordOf(d, page, k));
    if (page == 0) words.insert(words.end(), d.extraWords.begin(), d.extraWords.end());
    return words;
}

inline int32_t pageCount(const TestDoc& d) { return static_cast<int32_t>(d.wordsPerPage.size()); }

inline int32_t wordCount(const TestDoc& d) {
    int32_t n = 0;
    for (int32_t p = 0; p < pageCount(d); ++p) n += static_cast<int32_t>(pageWords(d, p).size());
    return n;
}

// A page image of its own size and ink for every (tag, page).
inline QkZandavor::Bitmap pageImage(const TestDoc& d, int32_t page) {
    uint32_t seed = 2166136261u;
    for (char c : d.tag) seed = (seed ^ static_cast<uint8_t>(c)) * 16777619u;
    seed += static_cast<uint32_t>(page) * 7919u;
    QkZandavor::Bitmap image;
    const uint64_t width = 40 + 8 * (seed % 9);
    const uint64_t height = 24 + (seed / 9) % 17;
    image.init(width, height);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x)
            if ((x * 7 + y * 3 + seed) % 5 == 0) image.set_pixel(x, y, true);
    return image;
}

inline bool sameImage(const QkZandavor::Bitmap& a, const QkZandavor::Bitmap& b) {
    return test_support::sameBitmap(a, b);
}

// The document as a client would hand it in.
inline DocumentAdapter makeDocument(const TestDoc& d) {
    DocumentAdapter doc;
    std::string text;
    std::vector<WordInfo> words;
    std::vector<PageInfo> pages;
    for (int32_t p = 0; p < pageCount(d); ++p) {
        PageInfo info;
        info.SetBoundingBox(BoundingBox(0, 0, 2480, 3508));
        info.SetRotationAngle(d.angle);
        info.SetRotationOrigin(d.origin);
        pages.push_back(info);
        for (const Word& w : pageWords(d, p)) {
            WordInfo wi;
            wi.SetPageNumber(p);
            wi.SetTextOffset(test_support::appendText(text, w.text));
            wi.SetConfidenceBits(p * 100 + static_cast<int32_t>(words.size()));
            wi.SetBoundingBox(BoundingBox(w.left, w.top, w.right, w.bottom));
            words.push_back(wi);
        }
    }
    const std::vector<FieldInfo> fields = {
        test_support::labelledField(text, 0, kVendorFieldId, "Vendor", std::to_string(d.vendor),
                                    BoundingBox(50, 60, 150, 90)),
        test_support::labelledField(text, pageCount(d) - 1, kTotalFieldId, "Total", d.total,
                                    BoundingBox(300, 400, 420, 440))};
    doc.SetDocumentText(text);
    doc.SetDocumentWords(words);
    doc.SetDocumentPages(pages);
    doc.SetDocumentFields(fields);
    doc.SetDocumentFileName(d.name);
    return doc;
}

// The part after the last "\" or "/".
inline std::string shortName(const std::string& name) {
    const size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The table keeps a name up to its last dot (no dot: no name).
inline std::string storedName(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

// What the store reports as the document's name.
inline std::string documentName(const TestDoc& d) { return shortName(storedName(d.name)); }

// ---- writers -------------------------------------------------------------------

// Document table and page store of `file`, written to the two streams.
inline void writeBatch(std::iostream& mtbStream, std::iostream& zbmStream, const TestFile& file) {
    ZNDVR_InfoMine_MTB mtb;
    ASSERT_EQ(0, mtb.OpenNewDatabase(&mtbStream));
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(0, zbm.Open(&zbmStream));
    ASSERT_EQ(0, zbm.WriteHeader(0, 0, ZBM_FORMAT_TIFF));
    const std::vector<uint8_t> types = {2, 1};
    for (const TestDoc& d : file) {
        DocumentAdapter doc = makeDocument(d);
        bool overflow = false;
        ASSERT_GE(mtb.Workdoc2Database(&doc, &types, overflow), 0) << d.name;
        ASSERT_EQ(0, mtb.appendDocument(d.name.c_str())) << d.name;
        if (!d.images) continue;
        for (int32_t p = 0; p < pageCount(d); ++p)
            ASSERT_EQ(0, zbm.AppendPage(pageImage(d, p), p == 0)) << d.name;
    }
    ASSERT_EQ(0, mtb.Close_MoravinDatabase());
    ASSERT_EQ(0, zbm.Close());
}

inline const std::vector<std::string>& zdbFieldList() {
    static const std::vector<std::string> list = {
        "UNIQUENAME\tS1\tstring\t# ",
        "Total\tF8\tamount\t# ",
        "Date\tS1\tdate\t# YYYYMMDD",
        "Vendor\tI4\tinteger\t# vendor number",
    };
    return list;
}
constexpr int32_t kZdbVendorColumn = 3;

// Lays out and fills `db` with one row per document (plus `extraRows`
// empty rows; a negative number drops rows from the end).
inline void buildZdb(ZNDVR_InfoMine_ZDB& db, const TestFile& file, int32_t extraRows = 0) {
    std::vector<std::vector<std::string>> rows;
    for (const TestDoc& d : file)
        rows.push_back({shortName(d.name), d.total, d.date, std::to_string(d.vendor)});
    const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(rows.size()) + extraRows);
    rows.resize(static_cast<size_t>(n), {"", "", "", ""});
    std::vector<uint64_t> longest(4, 1);
    for (const auto& r : rows)
        for (size_t c = 0; c < 4; ++c) longest[c] = std::max<uint64_t>(longest[c], r[c].size());
    db.setDocuments(static_cast<uint32_t>(rows.size()));
    ASSERT_EQ(0, db.Plain_Direct(zdbFieldList(), kZdbVendorColumn, longest));
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<std::string> v = rows[r];
        ASSERT_EQ(0, db.AddDocFlds_Direct(v, static_cast<int64_t>(r)));
    }
    ASSERT_TRUE(db.finalize());
}

inline void writeDb(ZNDVR_InfoMine_ZDB& db, const std::string& path) {
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    db.write(out);
    ASSERT_TRUE(out.good()) << path;
}

// The vendor database of the vendors of `files`: [name, number] per vendor.
inline void writeZvd(const std::string& path, const std::vector<TestFile>& files) {
    std::map<int32_t, std::string> vendors;
    for (const TestFile& f : files)
        for (const TestDoc& d : f) vendors[d.vendor] = "Vendor " + std::to_string(d.vendor);
    std::vector<std::vector<std::string>> rows;
    std::vector<uint64_t> longest = {1, 1};
    for (const auto& [number, name] : vendors) {
        rows.push_back({name, std::to_string(number)});
        longest[0] = std::max<uint64_t>(longest[0], name.size());
        longest[1] = std::max<uint64_t>(longest[1], rows.back()[1].size());
    }
    ZNDVR_InfoMine_ZDB zvd;
    zvd.setDocuments(static_cast<uint32_t>(rows.size()));
    ASSERT_EQ(0, zvd.Plain_Direct({"UNIQUENAME\tS1\tstring\t# vendor name",
                                   "Vendor\tI4\tinteger\t# vendor number"},
                                  0, longest));
    for (size_t r = 0; r < rows.size(); ++r) ASSERT_EQ(0, zvd.AddDocFlds_Direct(rows[r], static_cast<int64_t>(r)));
    ASSERT_TRUE(zvd.finalize());
    writeDb(zvd, path);
}

// A file set on disk: mainPath + prevName + "%08d" (first, first + 1, ...;
// no number when first is -1) + ".mtb", ".zbm", ".zdb"; the vendor
// database at mainPath + prevName + ".zvd" and the project file at
// mainPath + prevName + ".zcf".
struct FileSet {
    std::string mainPath;   // ends in "/"
    std::string prevName;
    std::vector<TestFile> files;
    int32_t first = 0;
    bool writeVendorDb = true;

    std::string base(size_t i) const {
        if (first == -1) return mainPath + prevName;
        char number[16];
        std::snprintf(number, sizeof number, "%08d", first + static_cast<int>(i));
        return mainPath + prevName + number;
    }
    std::string zcf() const { return mainPath + prevName + ".zcf"; }

    void write() const {
        for (size_t i = 0; i < files.size(); ++i) {
            std::fstream mtb(base(i) + ".mtb", std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
            std::fstream zbm(base(i) + ".zbm", std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
            ASSERT_TRUE(mtb.is_open() && zbm.is_open()) << base(i);
            writeBatch(mtb, zbm, files[i]);
            ZNDVR_InfoMine_ZDB zdb;
            buildZdb(zdb, files[i]);
            writeDb(zdb, base(i) + ".zdb");
        }
        if (writeVendorDb) writeZvd(mainPath + prevName + ".zvd", files);
        ZNDVR_InfoMine_ZDB layout;
        buildZdb(layout, files.empty() ? TestFile{TestDoc{}} : files.front());
        std::ofstream out(zcf(), std::ios::out | std::ios::binary | std::ios::trunc);
        const int32_t final = first == -1 ? -1 : first + static_cast<int32_t>(files.size()) - 1;
        ASSERT_EQ(0, layout.writeZCF(out, mainPath, prevName, first, final));
        ASSERT_TRUE(out.good());
    }

    void remove() const {
        for (size_t i = 0; i < files.size(); ++i)
            for (const char* ext : {".mtb", ".zbm", ".zdb"}) std::remove((base(i) + ext).c_str());
        std::remove((mainPath + prevName + ".zvd").c_str());
        std::remove(zcf().c_str());
    }
};

}  // namespace imtest

#endif
