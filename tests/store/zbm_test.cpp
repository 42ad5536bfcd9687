/*
 * Exercises the ZBM page store and its page codecs by writing stores to memory or files, damaging
 * or byte-swapping some, and reading them back. A V02 store is a 32-byte header, pages with 8-byte
 * heads, a table of page offsets closed by an end entry, and a trailer with a count and one byte
 * per document; V01 has the table straight behind the header. Writing goes Open, WriteHeader,
 * AppendPage, Close; reading goes Open, Load, then the read calls. Helpers at the top build sample
 * documents and compare whole stores; the tests add the fault or layout in question.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "store/zbm_test_helpers.h"
#include "store/zdi_streambuf.h"
#include "store/zndvr_infomine_zbm.h"
#include "store/zndvr_infomine_zbm_tiff.h"
#include "zandavor/image.h"

using QkZandavor::Bitmap;
using namespace zbm_test;

namespace {

// Pages of one store and the documents they form (first pages flagged).
struct Doc {
    // In store order. The writers below pass true to AppendPage for element 0 alone, and that flag
    // is what begins a new document.
    std::vector<Bitmap> pages;
};

// The outer list stands for documents, the inner one for page sizes as width and height. The seed
// keeps rising across documents, so no two pages of one call share a seed, even if they share a
// size.
std::vector<Doc> sampleDocs(const std::vector<std::vector<std::pair<uint32_t, uint32_t>>>& sizes) {
    std::vector<Doc> docs;
    uint32_t seed = 1;
    for (const auto& sizesOfDoc : sizes) {
        Doc d;
        for (const auto& [w, h] : sizesOfDoc) d.pages.push_back(makePage(w, h, seed++));
        docs.push_back(std::move(d));
    }
    return docs;
}

// Writes a V01 store, which holds one document, into `stream`.
void writeV01(std::iostream& stream, const Doc& doc, uint32_t format) {
    // The page count is declared up front, because the V01 table lies in front of the pages and
    // needs its room before the first one is written. The ASSERT macros return from this helper
    // only; a caller that must stop as well has to wrap the call in ASSERT_NO_FATAL_FAILURE.
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&stream), 0);
    ASSERT_EQ(zbm.WriteHeader(1, static_cast<uint32_t>(doc.pages.size()), format), 0);
    for (size_t p = 0; p < doc.pages.size(); ++p) ASSERT_EQ(zbm.AppendPage(doc.pages[p], p == 0), 0);
    ASSERT_EQ(zbm.Close(), 0);
}

// Writes a V02 store of the documents into `stream`.
void writeV02(std::iostream& stream, const std::vector<Doc>& docs, uint32_t format) {
    // Zero documents and pages are declared, since a V02 store counts them as they are appended.
    // The table follows the pages and is written by Close, so a new store is not loadable before
    // Close has run.
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&stream), 0);
    ASSERT_EQ(zbm.WriteHeader(0, 0, format), 0);
    for (const Doc& d : docs) {
        for (size_t p = 0; p < d.pages.size(); ++p) ASSERT_EQ(zbm.AppendPage(d.pages[p], p == 0), 0);
    }
    ASSERT_EQ(zbm.Close(), 0);
}

// The documents in a store of either version: all of them in V02, the
// first alone in V01. What the store holds.
std::vector<Doc> writeEither(std::iostream& stream, const std::vector<Doc>& docs, uint32_t format,
                             bool v01) {
    if (!v01) {
        writeV02(stream, docs, format);
        return docs;
    }
    // Callers have to compare with the returned list and not with docs: the later documents are
    // not written to a V01 store.
    writeV01(stream, docs[0], format);
    return {docs[0]};
}

// The index in the result is the index that ReadPage takes, since pages of all documents are
// numbered through.
std::vector<Bitmap> allPages(const std::vector<Doc>& docs) {
    std::vector<Bitmap> out;
    for (const Doc& d : docs) out.insert(out.end(), d.pages.begin(), d.pages.end());
    return out;
}

// Every page by index and every page of every document reads back as stored.
void expectStoreHolds(ZNDVR_InfoMine_ZBM& zbm, const std::vector<Doc>& docs) {
    // Three ways to a page are held against the same originals: by index through the whole store,
    // by document and page, and as a run. The counts are asserted first, because a wrong count
    // would make the later failures hard to read.
    const std::vector<Bitmap> pages = allPages(docs);
    ASSERT_EQ(zbm.getPageCount(), pages.size());
    ASSERT_EQ(zbm.getDocumentCount(), docs.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        ASSERT_EQ(zbm.ReadPage(static_cast<int64_t>(i)), 0) << "page " << i;
        EXPECT_TRUE(samePage(zbm.currentPage(), pages[i])) << "page " << i;
    }
    // Index of the document's first page in the whole store. For documents of 2, 1 and 3 pages it
    // takes the values 0, 2 and 3, and the run starts there with offset 0.
    int32_t before = 0;
    for (size_t d = 0; d < docs.size(); ++d) {
        const int32_t count = static_cast<int32_t>(docs[d].pages.size());
        for (int32_t p = 0; p < count; ++p) {
            std::unique_ptr<Bitmap> page = zbm.getDocumentPage(static_cast<int64_t>(d), p);
            ASSERT_NE(page, nullptr) << "doc " << d << " page " << p;
            EXPECT_TRUE(samePage(*page, docs[d].pages[static_cast<size_t>(p)]));
        }
        // A request one past the document's last page must give null and not run on into the next
        // document.
        EXPECT_EQ(zbm.getDocumentPage(static_cast<int64_t>(d), count), nullptr)
            << "page behind doc " << d;
        PageRun run{before, 0, count, {}};
        ASSERT_EQ(zbm.ReadPages(&run), 0);
        ASSERT_EQ(run.bitmaps.size(), docs[d].pages.size());
        for (size_t p = 0; p < run.bitmaps.size(); ++p) {
            EXPECT_TRUE(samePage(run.bitmaps[p], docs[d].pages[p]));
        }
        before += count;
    }
    EXPECT_EQ(zbm.getDocumentPage(static_cast<int64_t>(docs.size()), 0), nullptr);
}

// ZBM load result of `bytes`, reading every page and document it claims.
int loadAndReadAll(const std::string& bytes) {
    // The -100 for a refused stream keeps that case apart from the small codes of Load. The
    // results of the reads further down are dropped; what counts is that they come to an end on
    // any bytes that load.
    MemStore mem(bytes);
    ZNDVR_InfoMine_ZBM zbm;
    if (zbm.Open(&mem.stream) != 0) return -100;
    const int r = zbm.Load();
    if (r != 0) return r;
    for (uint32_t i = 0; i < zbm.getPageCount(); ++i) zbm.ReadPage(i);
    // A damaged count may claim far more documents than there are pages.
    const uint32_t docs = std::min(zbm.getDocumentCount(), zbm.getPageCount() + 1);
    // The bound is inclusive, so one document behind the last is asked for too, and pages 0 to 3
    // run past the end of short documents in the same way.
    for (uint32_t d = 0; d <= docs; ++d) {
        for (int64_t p = 0; p < 4; ++p) zbm.getDocumentPage(d, p);
    }
    PageRun run{0, 0, static_cast<int32_t>(zbm.getPageCount()), {}};
    zbm.ReadPages(&run);
    return 0;
}

// The data must be exactly h rows of (w + 7) / 8 bytes; a 13x4 page needs 4 * 2 = 8. The product
// is taken in 64 bits, and neither side may exceed the 16 bits that a page head holds.
testing::AssertionResult wellFormed(const Bitmap& page) {
    const uint64_t w = page.get_width(), h = page.get_height();
    if (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF || page.get_data_size() != h * ((w + 7) / 8))
        return testing::AssertionFailure() << w << "x" << h << " with " << page.get_data_size()
                                           << " bytes";
    return testing::AssertionSuccess();
}

// A store that loads must agree with itself: every page it reads is a
// well-formed bitmap, a failed read leaves the current page alone, the run
// of all pages holds what the single reads gave, and when every page reads,
// the documents' pages in order are exactly those pages.
testing::AssertionResult failsOrReadsConsistently(const std::string& bytes, bool& loaded) {
    // A refused store counts as success here. The flag is cleared before the first return, so the
    // caller can tell a refused store from one that was read and found consistent.
    MemStore mem(bytes);
    ZNDVR_InfoMine_ZBM zbm;
    loaded = false;
    if (zbm.Open(&mem.stream) != 0 || zbm.Load() != 0) return testing::AssertionSuccess();
    loaded = true;
    const uint32_t pages = zbm.getPageCount();
    // A document count not below the page count is not checked against the
    // first-page marks; the documents are the marks then.
    const uint32_t documents = std::min(zbm.getDocumentCount(), pages + 1);
    // Holds the pages that could be read, so its index equals the page index only as long as
    // allRead is true.
    std::vector<Bitmap> read;
    bool allRead = true;
    for (uint32_t i = 0; i < pages; ++i) {
        // Copied on each turn, because a successful read replaces the current page and a failed
        // one must leave exactly this content behind.
        const Bitmap before = zbm.currentPage();
        if (zbm.ReadPage(i) != 0) {
            allRead = false;
            if (!samePage(zbm.currentPage(), before))
                return testing::AssertionFailure() << "failed read of page " << i << " changed the page";
            continue;
        }
        testing::AssertionResult ok = wellFormed(zbm.currentPage());
        if (!ok) return ok << " (page " << i << ")";
        read.push_back(zbm.currentPage());
    }
    PageRun run{0, 0, static_cast<int32_t>(pages), {}};
    // A run that fails is accepted, but one that succeeds may not contain a page the single reads
    // refused. The check on allRead also keeps read[i] within bounds in the loop below.
    if (zbm.ReadPages(&run) == 0) {
        if (!allRead || run.bitmaps.size() != pages)
            return testing::AssertionFailure() << "the run read pages the single reads did not";
        for (uint32_t i = 0; i < pages; ++i)
            if (!samePage(run.bitmaps[i], read[i]))
                return testing::AssertionFailure() << "run page " << i << " differs";
    }
    std::vector<Bitmap> byDocument;
    for (uint32_t d = 0; d < documents; ++d) {
        // Allows pages + 1 requests per document, one more than a document can own, so the loop
        // ends even if getDocumentPage went on handing out pages.
        for (int64_t p = 0; p <= pages; ++p) {
            std::unique_ptr<Bitmap> page = zbm.getDocumentPage(d, p);
            if (page == nullptr) break;
            testing::AssertionResult ok = wellFormed(*page);
            if (!ok) return ok << " (document " << d << " page " << p << ")";
            byDocument.push_back(std::move(*page));
        }
    }
    if (zbm.getDocumentPage(documents, 0) != nullptr)
        return testing::AssertionFailure() << "a page behind the last document";
    // Only a count below the page count was checked against the marks, and
    // a store of variant 2 or more hands out no document pages.
    if (allRead && documents > 0 && zbm.getDocumentCount() < pages && zbm.getVariant() < 2) {
        if (byDocument.size() != read.size())
            return testing::AssertionFailure() << byDocument.size() << " pages by document, "
                                               << read.size() << " by index";
        for (size_t i = 0; i < read.size(); ++i)
            if (!samePage(byDocument[i], read[i]))
                return testing::AssertionFailure() << "document page " << i << " differs";
    }
    return testing::AssertionSuccess();
}

const char* formatName(uint32_t format) { return format == ZBM_FORMAT_TIFF ? "TIFF" : "FAST"; }

// The bytes of a batch store holding one document of one page.
std::string storedPage(const Bitmap& page, uint32_t format) {
    // This function returns a string, so it uses EXPECT: the ASSERT macros contain a plain return
    // and compile in void functions only. Callers rely on the single page having its head at 32
    // and its data at 40.
    MemStore mem;
    ZNDVR_InfoMine_ZBM zbm;
    EXPECT_EQ(zbm.Open(&mem.stream), 0);
    EXPECT_EQ(zbm.WriteHeader(0, 0, format), 0);
    EXPECT_EQ(zbm.AppendPage(page, true), 0);
    EXPECT_EQ(zbm.Close(), 0);
    return mem.bytes();
}

}  // namespace

// ---- round trips ----------------------------------------------------------------

// Awkward widths through both codings on every kind of stream: a file (one
// position for reading and writing), the memory buffer and a string stream
// (separate positions, no seeking past the end).
TEST(ZbmRoundTrip, AwkwardWidthsBothCodingsEveryStream) {
    // Seven pages in four documents. Widths 1, 9 and 2481 use one bit of a row's last byte and
    // width 7 uses seven, so pad bits occur on all pages; 2481 pixels take 311 bytes a row.
    const std::vector<Doc> docs =
        sampleDocs({{{1, 1}, {7, 3}}, {{9, 17}}, {{2481, 40}, {1, 9}, {9, 1}}, {{2481, 3}}});
    const std::string path = tempPath("zbm_roundtrip");
    for (uint32_t format : {ZBM_FORMAT_TIFF, ZBM_FORMAT_FAST}) {
        for (const char* kind : {"file", "rangebuf", "stringstream"}) {
            SCOPED_TRACE(std::string(formatName(format)) + " on " + kind);
            std::unique_ptr<std::iostream> stream;
            QkZandavor::rangebuf buf(0);
            if (std::string(kind) == "file") {
                // trunc creates the file and also empties what the other format left in it, so old
                // bytes behind a shorter store cannot reach the reader.
                stream = std::make_unique<std::fstream>(
                    path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
            } else if (std::string(kind) == "rangebuf") {
                stream = std::make_unique<std::iostream>(&buf);
            } else {
                stream = std::make_unique<std::stringstream>(std::ios::in | std::ios::out |
                                                             std::ios::binary);
            }
            ASSERT_TRUE(*stream);
            writeV02(*stream, docs, format);
            ZNDVR_InfoMine_ZBM zbm;
            ASSERT_EQ(zbm.Open(stream.get()), 0);
            ASSERT_EQ(zbm.Load(), 0);
            EXPECT_EQ(zbm.getFormat(), format);
            EXPECT_FALSE(zbm.isForeign());
            expectStoreHolds(zbm, docs);
            // Reading in another order works as well.
            for (int64_t i = 6; i >= 0; --i) {
                ASSERT_EQ(zbm.ReadPage(i), 0);
                EXPECT_TRUE(samePage(zbm.currentPage(), allPages(docs)[static_cast<size_t>(i)]));
            }
        }
    }
    std::remove(path.c_str());
}

TEST(ZbmRoundTrip, V01SingleDocumentBothCodings) {
    for (uint32_t format : {ZBM_FORMAT_TIFF, ZBM_FORMAT_FAST}) {
        SCOPED_TRACE(formatName(format));
        const std::vector<Doc> docs = sampleDocs({{{13, 5}, {2481, 7}, {1, 1}}});
        MemStore mem;
        // Carries a failed ASSERT inside the helper over to this test. Without the wrapper the
        // test would go on to load a half-written store.
        ASSERT_NO_FATAL_FAILURE(writeV01(mem.stream, docs[0], format));
        ZNDVR_InfoMine_ZBM zbm;
        ASSERT_EQ(zbm.Open(&mem.stream), 0);
        ASSERT_EQ(zbm.Load(), 0);
        EXPECT_EQ(zbm.getMagic(), ZBM_MAGIC_V01);
        expectStoreHolds(zbm, docs);
    }
}

TEST(ZbmRoundTrip, FastPageOfWidth13StoresTwoBytesPerRow) {
    // The page starts at 32. Its 8-byte head and 4 rows of 2 bytes, 13 bits rounded up to 16,
    // bring its end to 48, where the table begins. The second entry, at 52, is the end entry and
    // must say 48.
    const Bitmap page = makePage(13, 4, 7);
    const std::string s = storedPage(page, ZBM_FORMAT_FAST);
    EXPECT_EQ(get32(s, 32 + 8 + 8 + 4), 32u + 8 + 8) << "end of the page: head + 4 rows of 2";
    EXPECT_EQ(s.substr(40, 8), rows(page));
}

// The pages the store writes are TIFF files any libtiff reader takes.
TEST(ZbmRoundTrip, StoredTiffPageCarriesTheDocumentedTags) {
    const Bitmap page = makePage(100, 30, 3);
    const std::string s = storedPage(page, ZBM_FORMAT_TIFF);
    // The header word at 20 holds the table's offset. With one page in the store this is also
    // where the page ends, so its TIFF runs from 40, behind the head, up to the table.
    const uint32_t table = get32(s, 20);
    MemFile f;
    f.bytes = s.substr(40, table - 40);
    // f is the client data of the callbacks and has to outlive tif. The m in the mode turns off
    // memory mapping, so libtiff fetches the bytes through the read and seek callbacks.
    TIFF* tif = TIFFClientOpen("check", "rm", &f, memRead, memWrite, memSeek, memClose, memSize,
                               memMap, memUnmap);
    ASSERT_NE(tif, nullptr);
    uint32_t w = 0, h = 0, rowsPerStrip = 0;
    // photometric starts at 9 because min-is-white has the value 0 in TIFF: from a start of 0 the
    // check below would pass even if the tag were missing and TIFFGetField had left the variable
    // alone.
    uint16_t compression = 0, photometric = 9, fill = 0, planes = 0, unit = 0, orientation = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_FILLORDER, &fill);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planes);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    EXPECT_EQ(w, 100u);
    EXPECT_EQ(h, 30u);
    EXPECT_EQ(rowsPerStrip, 30u);
    EXPECT_EQ(TIFFNumberOfStrips(tif), 1u);
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(fill, FILLORDER_MSB2LSB);
    EXPECT_EQ(planes, PLANARCONFIG_CONTIG);
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
    TIFFClose(tif);
}

// ---- layout ---------------------------------------------------------------------

TEST(ZbmLayout, EmptyV02StoreClosedAtOnce) {
    MemStore mem;
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.WriteHeader(0, 0, ZBM_FORMAT_TIFF), 0);
    ASSERT_EQ(zbm.Close(), 0);
    const std::string s = mem.bytes();
    ASSERT_EQ(s.size(), 40u);
    // Eight header words, then the table's end entry and the trailer's count. Without pages the
    // table starts right behind the header, so both the table offset and the end entry are 32.
    const uint32_t want[10] = {kV02, 0, 0, 0, 1, 32, 0, 0, 32, 0};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(get32(s, 4 * i), want[i]) << "word " << i;
}

TEST(ZbmLayout, ThreeDocumentsOfOneTwoAndOnePages) {
    const std::vector<Doc> docs = sampleDocs({{{8, 2}}, {{9, 3}, {10, 4}}, {{11, 5}}});
    MemStore mem;
    writeV02(mem.stream, docs, ZBM_FORMAT_TIFF);
    const std::string s = mem.bytes();
    EXPECT_EQ(get32(s, 4), 3u);
    EXPECT_EQ(get32(s, 8), 4u);
    const uint32_t table = get32(s, 20);
    // The documents own page 0, pages 1 and 2, and page 3, so the first-page mark belongs on
    // entries 0, 1 and 3.
    const bool marked[4] = {true, true, false, true};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ((get32(s, table + 4 * i) & kMark) != 0, marked[i]) << "entry " << i;
    }
    // Four pages make five entries of 4 bytes: the end entry lies at table + 16, the trailer's
    // count at table + 20 and one zero byte per document from table + 24.
    EXPECT_EQ(get32(s, table + 16), table) << "last entry: end of the last page";
    EXPECT_EQ(get32(s, table + 20), 3u) << "trailer count";
    EXPECT_EQ(s.size(), table + 24u + 3u);
    EXPECT_EQ(s.substr(table + 24), std::string(3, '\0'));

    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.Load(), 0);
    // Page 1 of document 1 is page 2 of the store. The requests after it step over each boundary
    // in turn: behind a document, behind the last document and below zero.
    std::unique_ptr<Bitmap> p = zbm.getDocumentPage(1, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(samePage(*p, docs[1].pages[1]));
    EXPECT_EQ(zbm.getDocumentPage(0, 1), nullptr) << "page 1 belongs to document 1";
    EXPECT_EQ(zbm.getDocumentPage(1, 2), nullptr) << "page 3 begins document 2";
    EXPECT_EQ(zbm.getDocumentPage(3, 0), nullptr);
    EXPECT_EQ(zbm.getDocumentPage(-1, 0), nullptr);
    EXPECT_EQ(zbm.getDocumentPage(0, -1), nullptr);
}

// Two declared pages reserve three entries, so the first page starts at 32 + 12 = 44. Head and one
// row byte end at 53; the second page with its two-byte row ends at 63, where the trailer starts.
// The table offset at 20 stays 0, as the table's place is fixed in V01.
TEST(ZbmLayout, V01TableLiesBehindTheHeader) {
    MemStore mem;
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.WriteHeader(1, 2, ZBM_FORMAT_FAST), 0);
    ASSERT_EQ(zbm.AppendPage(makePage(8, 1, 1), true), 0);
    ASSERT_EQ(zbm.AppendPage(makePage(16, 1, 2), false), 0);
    ASSERT_EQ(zbm.Close(), 0);
    const std::string s = mem.bytes();
    EXPECT_EQ(get32(s, 0), kV01);
    EXPECT_EQ(get32(s, 20), 0u);
    EXPECT_EQ(get32(s, 32), 44u | kMark);
    EXPECT_EQ(get32(s, 36), 44u + 9);
    EXPECT_EQ(get32(s, 40), 44u + 9 + 10);
    EXPECT_EQ(get32(s, 63), 1u) << "trailer behind the last page";
}

TEST(ZbmLayout, PageWithoutDataHasAHeadOnlyAndCannotBeRead) {
    MemStore mem;
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.WriteHeader(0, 0, ZBM_FORMAT_TIFF), 0);
    ASSERT_EQ(zbm.AppendPage(Bitmap(), true), 0);
    ASSERT_EQ(zbm.Close(), 0);
    // The table at 40 shows that 8 bytes were stored for the page, its head alone. Append and Load
    // accept such a page; it fails when it is read, with -3 by index and null by document.
    ASSERT_EQ(get32(mem.bytes(), 20), 40u);
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.Load(), 0);
    EXPECT_EQ(zbm.ReadPage(0), -3);
    EXPECT_EQ(zbm.getDocumentPage(0, 0), nullptr);
}

// ---- byte order -----------------------------------------------------------------

TEST(ZbmByteOrder, StoreFromTheOtherByteOrderReads) {
    const std::vector<Doc> docs = sampleDocs({{{9, 4}, {2481, 6}}, {{1, 1}}});
    for (uint32_t format : {ZBM_FORMAT_TIFF, ZBM_FORMAT_FAST}) {
        for (bool v01 : {false, true}) {
            SCOPED_TRACE(std::string(formatName(format)) + (v01 ? " V01" : " V02"));
            MemStore mem;
            std::vector<Doc> stored;
            ASSERT_NO_FATAL_FAILURE(stored = writeEither(mem.stream, docs, format, v01));
            MemStore swapped(otherByteOrder(mem.bytes()));
            // If the helper changed nothing, the rest would test a native store once more; this
            // line rules that out.
            ASSERT_NE(swapped.bytes(), mem.bytes());
            ZNDVR_InfoMine_ZBM zbm;
            ASSERT_EQ(zbm.Open(&swapped.stream), 0);
            ASSERT_EQ(zbm.Load(), 0);
            EXPECT_TRUE(zbm.isForeign());
            expectStoreHolds(zbm, stored);
        }
    }
}

// Pages appended to a store of the other byte order are written in its
// order, so the whole store stays readable.
TEST(ZbmByteOrder, AppendingKeepsTheStoresByteOrder) {
    const std::vector<Doc> docs = sampleDocs({{{9, 4}}, {{20, 6}, {3, 3}}});
    for (uint32_t format : {ZBM_FORMAT_TIFF, ZBM_FORMAT_FAST}) {
        SCOPED_TRACE(formatName(format));
        MemStore native;
        writeV02(native.stream, {docs[0]}, format);
        MemStore mem(otherByteOrder(native.bytes()));
        {
            // This scope ends the appending object before the bytes are examined, so the check
            // below depends on the stream alone and not on state kept from writing.
            ZNDVR_InfoMine_ZBM zbm;
            ASSERT_EQ(zbm.Open(&mem.stream), 0);
            ASSERT_EQ(zbm.Load(), 0);
            ASSERT_EQ(zbm.AppendPage(docs[1].pages[0], true), 0);
            ASSERT_EQ(zbm.AppendPage(docs[1].pages[1], false), 0);
            ASSERT_EQ(zbm.Close(), 0);
        }
        const std::string s = mem.bytes();
        // Checked on the raw bytes, because a store rewritten throughout in native order would
        // hold the right pages as well.
        EXPECT_EQ(get32(s, 0), 0x110621FFu) << "magic still reversed";
        ZNDVR_InfoMine_ZBM zbm;
        ASSERT_EQ(zbm.Open(&mem.stream), 0);
        ASSERT_EQ(zbm.Load(), 0);
        EXPECT_TRUE(zbm.isForeign());
        expectStoreHolds(zbm, docs);
        // Flipped back, it is a native store with the same pages.
        MemStore back(otherByteOrder(s));
        ZNDVR_InfoMine_ZBM again;
        ASSERT_EQ(again.Open(&back.stream), 0);
        ASSERT_EQ(again.Load(), 0);
        EXPECT_FALSE(again.isForeign());
        expectStoreHolds(again, docs);
    }
}

// ---- pages from other writers -----------------------------------------------------

// A page that is not one bit per pixel is refused without a crash, without
// output on standard error, and the page read before stays current.
TEST(ZbmForeignPages, EightBitTiffIsRefusedAndTheCurrentPageKept) {
    // The gray page has 16x4 samples of one byte, 64 in all. Its size agrees with its page head,
    // so the sample depth is the one thing left to refuse it for, with -5.
    const Bitmap good = makePage(16, 4, 5);
    const std::string gray = writeTiff({16, 4, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 0},
                                       std::string(64, '\x80'));
    ASSERT_FALSE(gray.empty());
    const std::string bytes =
        buildV02({{16, 4, writeTiff({16, 4}, rows(good)), true}, {16, 4, gray, true}}, 2,
                 ZBM_FORMAT_TIFF);
    MemStore mem(bytes);
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.Load(), 0);
    ASSERT_EQ(zbm.ReadPage(0), 0);
    ASSERT_TRUE(samePage(zbm.currentPage(), good));
    // libtiff prints its errors and warnings to standard error by default. The empty capture
    // covers both ways of reading, by index and by document.
    testing::internal::CaptureStderr();
    EXPECT_EQ(zbm.ReadPage(1), -5);
    EXPECT_EQ(zbm.getDocumentPage(1, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(samePage(zbm.currentPage(), good));
}

TEST(ZbmForeignPages, CorruptTiffDataFailQuietly) {
    const Bitmap good = makePage(64, 20, 5);
    const std::string tiff = writeTiff({64, 20}, rows(good));
    struct Case {
        const char* what;
        std::string data;
        std::vector<int> codes;  // accepted results
    };
    std::string badStrip = tiff;
    // Starts behind the 8-byte TIFF file header, so the file is still recognised as TIFF and the
    // damage lies further in.
    for (size_t i = 8; i < 40 && i < badStrip.size(); ++i) badStrip[i] = '\x55';
    std::string noise(300, '\0');
    // A fixed pattern instead of random bytes, so a failure can be repeated.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 37 + 11);
    // -3 means the data does not open as a TIFF, -4 that its size disagrees with the page head,
    // and -6 that it opens but its strip cannot be read. A cut in the middle may end either way.
    // The last case is 63 pixels wide, which takes 8 bytes a row just like 64, so a comparison of
    // row bytes alone would miss it.
    const Case cases[] = {
        {"garbage", noise, {-3}},
        {"empty", std::string(), {-3}},
        {"header only", tiff.substr(0, 8), {-3}},
        {"cut in the middle", tiff.substr(0, tiff.size() / 2), {-3, -6}},
        {"strip overwritten", badStrip, {0, -6}},  // Group 4 has no check sum
        {"strip beyond the window", withTag(tiff, TIFFTAG_STRIPBYTECOUNTS, 4 * tiff.size()), {-6}},
        {"strip outside the stream", withTag(tiff, TIFFTAG_STRIPOFFSETS, 0x7FFFFF00u), {-6}},
        {"wrong size", writeTiff({63, 20}, std::string(160, '\0')), {-4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemStore mem(buildV02({{64, 20, c.data, true}}, 1, ZBM_FORMAT_TIFF));
        ZNDVR_InfoMine_ZBM zbm;
        ASSERT_EQ(zbm.Open(&mem.stream), 0);
        ASSERT_EQ(zbm.Load(), 0);
        testing::internal::CaptureStderr();
        const int r = zbm.ReadPage(0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), r), c.codes.end()) << "result " << r;
        // No page was read before this one, so a current page left untouched is still the empty
        // one.
        if (r != 0) {
            EXPECT_EQ(zbm.currentPage().get_data_size(), 0u);
        }
    }
}

// A stored page whose Group 4 strip is damaged (its first code byte
// changed) reads back as a failure and an empty page, never as a page of
// garbled ink reported good.
TEST(ZbmForeignPages, DamagedStripOfAStoredPageFails) {
    // The page comes from a fixed seed, so the same strip is damaged in the same way on each run.
    // That is why one exact code can be expected here, unlike for the overwritten strip in the
    // test above.
    std::string bytes = storedPage(makePage(64, 20, 5), ZBM_FORMAT_TIFF);
    // The strip's place, as libtiff reads it from the page's TIFF.
    MemFile f;
    f.bytes = bytes.substr(40, get32(bytes, 20) - 40);
    TIFF* tif = TIFFClientOpen("check", "rm", &f, memRead, memWrite, memSeek, memClose, memSize,
                               memMap, memUnmap);
    ASSERT_NE(tif, nullptr);
    uint64_t* offsets = nullptr;
    ASSERT_EQ(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets), 1);
    // libtiff counts strip offsets from the start of the TIFF, which lies at 40 in the store. The
    // array belongs to tif, so the value is taken out before TIFFClose releases it.
    const uint64_t strip = 40 + offsets[0];
    TIFFClose(tif);
    ASSERT_LT(strip, bytes.size());
    // XOR with a value other than zero changes the byte whatever it was, so the damage cannot turn
    // out to be no change at all.
    bytes[strip] = static_cast<char>(bytes[strip] ^ 0x5A);

    MemStore damaged(bytes);
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&damaged.stream), 0);
    ASSERT_EQ(zbm.Load(), 0);
    EXPECT_EQ(zbm.ReadPage(0), -6);
    EXPECT_EQ(zbm.currentPage().get_data_size(), 0u);
    EXPECT_EQ(zbm.getDocumentPage(0, 0), nullptr);
}

// Min-is-black pages are turned into the min-is-white convention, and the
// pad bits of each row's last byte stay clear.
TEST(ZbmForeignPages, MinIsBlackIsInvertedWithPadBitsClear) {
    for (uint32_t width : {9u, 13u, 16u}) {
        for (uint16_t compression : {uint16_t{COMPRESSION_CCITTFAX4}, uint16_t{COMPRESSION_NONE}}) {
            SCOPED_TRACE("width " + std::to_string(width) + " compression " +
                         std::to_string(compression));
            const Bitmap page = makePage(width, 6, width);
            // Inverted ink, pad bits clear as writers leave them; inverting
            // on reading would set them.
            std::string inverted = rows(page);
            const size_t row = rowBytes(width);
            // Masks the unused low bits of a row's last byte. Width 9 uses one bit and gives 0x7F,
            // width 13 uses five and gives 0x07. At width 16 the remainder is 0, and shifting by 0
            // would mask the whole byte, so the shift is 8 there and the mask 0.
            const uint8_t pad = static_cast<uint8_t>(0xFFu >> (width % 8 == 0 ? 8 : width % 8));
            for (size_t i = 0; i < inverted.size(); ++i) {
                // The inverted byte is an int after promotion, so it is cut back to 8 bits before
                // the pad bits are cleared. Only the last byte of a row has pad bits; clearing
                // others would erase ink.
                uint8_t b = static_cast<uint8_t>(~inverted[i]);
                if (i % row == row - 1) b = static_cast<uint8_t>(b & ~pad);
                inverted[i] = static_cast<char>(b);
            }
            const std::string tiff =
                writeTiff({width, 6, 1, PHOTOMETRIC_MINISBLACK, compression, 0}, inverted);
            MemStore mem(buildV02({{static_cast<uint16_t>(width), 6, tiff, true}}, 1,
                                  ZBM_FORMAT_TIFF));
            ZNDVR_InfoMine_ZBM zbm;
            ASSERT_EQ(zbm.Open(&mem.stream), 0);
            ASSERT_EQ(zbm.Load(), 0);
            ASSERT_EQ(zbm.ReadPage(0), 0);
            EXPECT_TRUE(samePage(zbm.currentPage(), page));
        }
    }
}

// Any one-bit layout libtiff reads row by row is taken: several strips,
// no compression, pad bits set by the writer (cleared on reading).
TEST(ZbmForeignPages, OtherOneBitLayoutsAreRead) {
    const Bitmap page = makePage(21, 10, 4);
    std::string dirty = rows(page);
    // 21 pixels take 3 bytes a row and leave the 3 low bits of the third byte unused, and 0x07
    // sets just those. They carry no pixel, so the page read must equal the original in spite of
    // them.
    for (size_t y = 0; y < 10; ++y) dirty[y * 3 + 2] = static_cast<char>(dirty[y * 3 + 2] | 0x07);
    const std::string tiffs[] = {
        writeTiff({21, 10, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 3}, dirty),
        writeTiff({21, 10, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, 4}, rows(page)),
        writeTiff({21, 10, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, 0}, dirty),
    };
    for (const std::string& tiff : tiffs) {
        MemStore mem(buildV02({{21, 10, tiff, true}}, 1, ZBM_FORMAT_TIFF));
        ZNDVR_InfoMine_ZBM zbm;
        ASSERT_EQ(zbm.Open(&mem.stream), 0);
        ASSERT_EQ(zbm.Load(), 0);
        ASSERT_EQ(zbm.ReadPage(0), 0);
        EXPECT_TRUE(samePage(zbm.currentPage(), page));
    }
}

// ---- damaged stores ---------------------------------------------------------------

// Every prefix of a store either fails to load, or (when only the trailer
// is cut) loads with every page intact.
TEST(ZbmDamage, EveryPrefixOfASmallStore) {
    const std::vector<Doc> docs = sampleDocs({{{9, 3}, {17, 2}}, {{1, 1}}});
    for (uint32_t format : {ZBM_FORMAT_TIFF, ZBM_FORMAT_FAST}) {
        for (bool v01 : {false, true}) {
            SCOPED_TRACE(std::string(formatName(format)) + (v01 ? " V01" : " V02"));
            MemStore mem;
            std::vector<Doc> stored;
            ASSERT_NO_FATAL_FAILURE(stored = writeEither(mem.stream, docs, format, v01));
            const std::string full = mem.bytes();
            // Trailer: a count and one byte per document.
            const size_t trailer = full.size() - 4 - stored.size();
            // A cut before the trailer takes away bytes of the header, the table or a page, and
            // Load must notice. Behind that point just the trailer is short, which Load accepts.
            // With two documents in V02 the trailer has 4 + 2 = 6 bytes, so the last six prefixes
            // have to load with all pages.
            for (size_t n = 0; n < full.size(); ++n) {
                SCOPED_TRACE("prefix " + std::to_string(n));
                MemStore cut(full.substr(0, n));
                ZNDVR_InfoMine_ZBM zbm;
                ASSERT_EQ(zbm.Open(&cut.stream), 0);
                const int r = zbm.Load();
                if (n < trailer) {
                    EXPECT_LT(r, 0);
                    continue;
                }
                ASSERT_EQ(r, 0);
                expectStoreHolds(zbm, stored);
            }
        }
    }
}

// Every byte of header and table flipped in turn: no crash, and a store
// that still loads reads only what lies in it.
TEST(ZbmDamage, FlippedBytesInHeaderAndTable) {
    const std::vector<Doc> docs = sampleDocs({{{9, 3}, {17, 2}}, {{12, 4}}});
    for (uint32_t format : {ZBM_FORMAT_TIFF, ZBM_FORMAT_FAST}) {
        SCOPED_TRACE(formatName(format));
        MemStore mem;
        writeV02(mem.stream, docs, format);
        const std::string full = mem.bytes();
        const uint32_t table = get32(full, 20);
        // 32 header bytes and 16 table bytes, as three pages make four entries. With four masks
        // this gives 192 damaged stores per format.
        std::vector<size_t> positions;
        for (size_t i = 0; i < 32; ++i) positions.push_back(i);
        for (size_t i = table; i < table + 16; ++i) positions.push_back(i);
        bool anyLoaded = false;
        for (size_t at : positions) {
            for (unsigned mask : {0x01u, 0x10u, 0x80u, 0xFFu}) {
                std::string bad = full;
                bad[at] = static_cast<char>(bad[at] ^ mask);
                // Fresh for each change, so anyLoaded records whether at least one damaged store
                // got as far as being read.
                bool loaded = false;
                EXPECT_TRUE(failsOrReadsConsistently(bad, loaded))
                    << "byte " << at << " ^ " << mask;
                anyLoaded = anyLoaded || loaded;
            }
        }
        // Some changes (the variant word, unused header bytes) leave a store
        // that loads, so the reading side is exercised too.
        EXPECT_TRUE(anyLoaded);
    }
}

TEST(ZbmDamage, HeaderAndTableFaultsGiveTheirCodes) {
    const std::vector<Doc> docs = sampleDocs({{{9, 3}, {17, 2}}, {{12, 4}}});
    MemStore mem;
    writeV02(mem.stream, docs, ZBM_FORMAT_FAST);
    const std::string full = mem.bytes();
    // Base of the table edits below: the three pages have their entries at table, table + 4 and
    // table + 8, and the end entry is at table + 12.
    const uint32_t table = get32(full, 20);
    struct Case {
        const char* what;
        // Applied to a copy of the sound store. The two edits of the page count aim at the size of
        // the table: 0xFFFFFFFF pages plus the end entry are 2^32 entries, a number that becomes 0
        // in 32 bits, while 0x10000000 does not wrap but needs about 1 GB.
        std::function<void(std::string&)> damage;
        int code;
    };
    // Load answers -5 for the magic, -2 for a V01 header with a table offset, -3 for the format,
    // -4 when marks and document count disagree, and -6 for ranges that do not fit. Two of the
    // edits at table + 4 copy a marked entry and so add a mark as well. They must still give -6,
    // so the range faults come before the count of marks.
    const Case cases[] = {
        {"unknown magic", [](std::string& s) { put32(s, 0, 0x12345678); }, -5},
        {"placeholder magic", [](std::string& s) { put32(s, 0, 0); }, -5},
        {"V01 with a table offset", [](std::string& s) { put32(s, 0, kV01); }, -2},
        {"format above 2", [](std::string& s) { put32(s, 16, 5); }, -3},
        {"marks against documents", [](std::string& s) { put32(s, 4, 1); }, -4},
        {"page count wraps the table", [](std::string& s) { put32(s, 8, 0xFFFFFFFFu); }, -6},
        {"page count beyond the stream", [](std::string& s) { put32(s, 8, 0x10000000u); }, -6},
        {"table beyond the stream", [](std::string& s) { put32(s, 20, 0x7FFFFFF0u); }, -6},
        {"table inside the pages", [table](std::string& s) { put32(s, 20, table - 8); }, -6},
        {"offsets descend",
         [table](std::string& s) { put32(s, table + 4, get32(s, table + 8)); }, -6},
        {"page shorter than its head",
         [table](std::string& s) { put32(s, table + 4, get32(s, table) + 4); }, -6},
        {"first page before the header's end",
         [table](std::string& s) { put32(s, table, 16 | kMark); }, -6},
        {"last entry behind the table",
         [table](std::string& s) { put32(s, table + 12, table + 4); }, -6},
        {"header cut", [](std::string& s) { s.resize(20); }, -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = full;
        c.damage(bad);
        MemStore m(bad);
        ZNDVR_InfoMine_ZBM zbm;
        ASSERT_EQ(zbm.Open(&m.stream), 0);
        EXPECT_EQ(zbm.Load(), c.code);
        // A refused Load must leave no pages behind, so a read answers -1 and does not work from a
        // half-accepted table.
        EXPECT_EQ(zbm.ReadPage(0), -1) << "nothing loaded";
    }
}

// A stream cut after Load: the raw read comes up short and fails.
TEST(ZbmDamage, StreamCutAfterLoadFailsTheRead) {
    for (uint32_t format : {ZBM_FORMAT_TIFF, ZBM_FORMAT_FAST}) {
        SCOPED_TRACE(formatName(format));
        const std::string path = tempPath("zbm_cut");
        const std::vector<Doc> docs = sampleDocs({{{200, 50}}, {{300, 40}}});
        {
            // The scope closes the writing stream, so the whole store is on disk before it is
            // opened again for reading.
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
            writeV02(f, docs, format);
        }
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        ZNDVR_InfoMine_ZBM zbm;
        ASSERT_EQ(zbm.Open(&f), 0);
        ASSERT_EQ(zbm.Load(), 0);
        ASSERT_EQ(zbm.ReadPage(0), 0);
        // Cut after Load has already accepted the offsets, so the table still promises both pages.
        // 60 bytes leave the header and 28 bytes of page 0: page 1 is gone and page 0 is
        // incomplete.
        std::filesystem::resize_file(path, 60);
        EXPECT_LT(zbm.ReadPage(1), 0);
        // The failed read of page 1 must keep page 0 current, although its bytes in the file are
        // cut by now.
        EXPECT_TRUE(samePage(zbm.currentPage(), docs[0].pages[0]));
        EXPECT_LT(zbm.ReadPage(0), 0);
        f.close();
        std::remove(path.c_str());
    }
}

// ---- operations and their failures ---------------------------------------------

TEST(ZbmOperations, OpenRefusesMissingAndFailedStreams) {
    ZNDVR_InfoMine_ZBM zbm;
    // The cast names the overload for streams; there is another one that takes a file name.
    EXPECT_EQ(zbm.Open(static_cast<std::iostream*>(nullptr)), -1);
    std::stringstream failed;
    failed.setstate(std::ios::failbit);
    EXPECT_EQ(zbm.Open(&failed), -1);
    EXPECT_EQ(zbm.Open(tempPath("zbm_no_such_file")), -1);
    // None of the three opens succeeded, so there is no stream: Load and AppendPage answer -1,
    // while Close has nothing to do and reports 0.
    EXPECT_EQ(zbm.Load(), -1);
    EXPECT_EQ(zbm.AppendPage(makePage(8, 8, 1), true), -1);
    EXPECT_EQ(zbm.Close(), 0);
}

TEST(ZbmOperations, OpenByFileNameReads) {
    const std::string path = tempPath("zbm_by_name");
    const std::vector<Doc> docs = sampleDocs({{{30, 10}, {31, 11}}});
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        writeV02(f, docs, ZBM_FORMAT_TIFF);
    }
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(path), 0);
    ASSERT_EQ(zbm.Load(), 0);
    expectStoreHolds(zbm, docs);
    // The store opened this file itself, so it is closed before the file is removed.
    EXPECT_EQ(zbm.Close(), 0);
    std::remove(path.c_str());
}

TEST(ZbmOperations, WriteHeaderRefusesOtherFormats) {
    MemStore mem;
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    for (uint32_t format : {0u, 3u, 17u}) EXPECT_EQ(zbm.WriteHeader(0, 0, format), -1);
    EXPECT_EQ(mem.buf.size(), 0u) << "nothing written";
    // No header was begun, so Close must not write a table either; the buffer stays empty.
    EXPECT_EQ(zbm.Close(), 0);
    EXPECT_EQ(mem.buf.size(), 0u);
}

TEST(ZbmOperations, ReadPagesRequests) {
    const std::vector<Doc> docs = sampleDocs({{{9, 3}, {17, 2}}, {{12, 4}}});
    MemStore mem;
    writeV02(mem.stream, docs, ZBM_FORMAT_TIFF);
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.Load(), 0);
    EXPECT_EQ(zbm.ReadPages(nullptr), -1);
    struct Case {
        int32_t first, offset, count;
        int code;
    };
    // The store has three pages, and a request begins at first + offset. {2, 1, 1} begins at 3,
    // behind the end. {0, 1, 2} reads pages 1 and 2 and so crosses from one document into the
    // next. {0, -1, 2} is refused as a whole although page 0 lies in its range.
    const Case cases[] = {{0, 0, 0, -2},  {0, 0, -1, -2}, {0, 0, 4, -2}, {2, 1, 1, -2},
                          {-1, 0, 1, -2}, {0, -1, 2, -2}, {0, 1, 2, 0},  {2, 0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.offset) + " x" +
                     std::to_string(c.count));
        PageRun run{c.first, c.offset, c.count, {}};
        // Five empty bitmaps show whether the list was touched: a good request replaces it with
        // count pages, a refused one leaves all five in place.
        run.bitmaps.resize(5);
        EXPECT_EQ(zbm.ReadPages(&run), c.code);
        EXPECT_EQ(run.bitmaps.size(), c.code == 0 ? static_cast<size_t>(c.count) : 5u);
    }
    EXPECT_EQ(zbm.ReadPage(3), -1);
    EXPECT_EQ(zbm.ReadPage(-1), -1);
}

TEST(ZbmOperations, VariantTwoHandsOutNoPages) {
    const Bitmap page = makePage(8, 2, 1);
    MemStore mem(buildV02({{8, 2, rows(page), true}}, 1, ZBM_FORMAT_FAST, 2));
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.Load(), 0);
    EXPECT_EQ(zbm.getVariant(), 2u);
    // Variant 2 closes the way by document only; the same page still reads by index.
    EXPECT_EQ(zbm.getDocumentPage(0, 0), nullptr);
    EXPECT_EQ(zbm.ReadPage(0), 0);
}

// ---- the store's rules against faults ---------------------------------------------

// A failing stream makes AppendPage and Close fail; the pages appended
// before stay in the store.
TEST(ZbmFailures, StreamFailuresAreReported) {
    for (uint32_t format : {ZBM_FORMAT_TIFF, ZBM_FORMAT_FAST}) {
        SCOPED_TRACE(formatName(format));
        const std::vector<Doc> docs = sampleDocs({{{64, 20}}, {{64, 20}}});
        LimitedBuf buf;
        std::iostream stream(&buf);
        ZNDVR_InfoMine_ZBM zbm;
        ASSERT_EQ(zbm.Open(&stream), 0);
        ASSERT_EQ(zbm.WriteHeader(0, 0, format), 0);
        ASSERT_EQ(zbm.AppendPage(docs[0].pages[0], true), 0);
        // Stream size with one page stored. Twenty more bytes have room for the 8-byte head but
        // not for the data of a 64x20 page, so the second append fails part of the way through.
        const uint64_t end = buf.size();
        buf.limit = end + 20;  // the next page does not fit
        EXPECT_EQ(zbm.AppendPage(docs[1].pages[0], true), -4);
        buf.limit = end + 2;  // nor does the table
        // The failed write has left error bits in the stream. Without clearing them Close would
        // fail for that reason and not for the room the table lacks.
        stream.clear();
        EXPECT_EQ(zbm.Close(), -1);

        // With room again, the store holds the first page only.
        LimitedBuf buf2;
        std::iostream stream2(&buf2);
        ZNDVR_InfoMine_ZBM again;
        ASSERT_EQ(again.Open(&stream2), 0);
        ASSERT_EQ(again.WriteHeader(0, 0, format), 0);
        ASSERT_EQ(again.AppendPage(docs[0].pages[0], true), 0);
        buf2.limit = buf2.size() + 20;
        EXPECT_EQ(again.AppendPage(docs[1].pages[0], true), -4);
        // This time room and stream state are restored before Close. What the broken append left
        // behind must not count as a page, and Close has to succeed as if it had not been tried.
        buf2.limit = UINT64_MAX;
        stream2.clear();
        ASSERT_EQ(again.Close(), 0);
        MemStore mem(contents(buf2));
        ZNDVR_InfoMine_ZBM reader;
        ASSERT_EQ(reader.Open(&mem.stream), 0);
        ASSERT_EQ(reader.Load(), 0);
        expectStoreHolds(reader, {docs[0]});
    }
}

// An append that fails (encoding, size, offsets) leaves the store as it
// was; the next page takes its place.
TEST(ZbmFailures, FailedAppendLeavesTheStoreAsItWas) {
    const std::vector<Doc> docs = sampleDocs({{{10, 2}}, {{11, 3}, {12, 4}}});
    MemStore mem;
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.WriteHeader(0, 0, ZBM_FORMAT_TIFF), 0);
    ASSERT_EQ(zbm.AppendPage(docs[0].pages[0], true), 0);
    // 65536 is one more than a 16-bit side can hold.
    Bitmap wide;
    ASSERT_TRUE(wide.init(65536, 1));
    EXPECT_EQ(zbm.AppendPage(wide, true), -2);
    Bitmap broken = makePage(16, 4, 2);
    // One byte short of 4 rows of 2 bytes, so data and sizes disagree. Encoding by the sizes alone
    // would read past the end of the data.
    broken.get_data().pop_back();
    EXPECT_EQ(zbm.AppendPage(broken, true), -2);
    // The two failed appends were flagged as first pages as well. This page must still become the
    // start of document 1, so their flags may not have been counted.
    ASSERT_EQ(zbm.AppendPage(docs[1].pages[0], true), 0);
    ASSERT_EQ(zbm.AppendPage(docs[1].pages[1], false), 0);
    ASSERT_EQ(zbm.Close(), 0);
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.Load(), 0);
    expectStoreHolds(zbm, docs);
}

// Pages of a document that could not be finished are taken back: the next
// document takes their place and the closed store never counts them.
TEST(ZbmFailures, RollbackTakesBackAnUnfinishedDocument) {
    const std::vector<Doc> docs = sampleDocs({{{10, 2}}, {{11, 3}, {12, 4}}});
    const std::vector<Doc> abandoned = sampleDocs({{{13, 5}, {14, 6}}});
    MemStore mem;
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.WriteHeader(0, 0, ZBM_FORMAT_TIFF), 0);
    ASSERT_EQ(zbm.AppendPage(docs[0].pages[0], true), 0);
    // Taken before the document's first page, so returning to it drops both pages and the document
    // itself. A mark taken after that page would leave a document of one page.
    const ZNDVR_InfoMine_ZBM::AppendMark mark = zbm.markAppend();
    ASSERT_EQ(zbm.AppendPage(abandoned[0].pages[0], true), 0);
    ASSERT_EQ(zbm.AppendPage(abandoned[0].pages[1], false), 0);
    ASSERT_TRUE(zbm.rollbackAppend(mark));
    EXPECT_EQ(zbm.getDocumentCount(), 1u);
    EXPECT_EQ(zbm.getPageCount(), 1u);
    ASSERT_EQ(zbm.AppendPage(docs[1].pages[0], true), 0);
    ASSERT_EQ(zbm.AppendPage(docs[1].pages[1], false), 0);
    ASSERT_EQ(zbm.Close(), 0);
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.Load(), 0);
    expectStoreHolds(zbm, docs);

    // A mark from before a Load, or on a V01 store, is refused.
    ZNDVR_InfoMine_ZBM fresh;
    // fresh has opened no store, so the mark taken from another object gives it nothing to return
    // to.
    EXPECT_FALSE(fresh.rollbackAppend(mark));
}

// Closed right after a rollback, the store's end entry is a plain offset:
// with the first-page bit of the page taken back it would begin a document
// that has no pages.
TEST(ZbmFailures, RollbackLeavesAPlainEndEntry) {
    const std::vector<Doc> docs = sampleDocs({{{10, 2}, {11, 3}}});
    const std::vector<Doc> abandoned = sampleDocs({{{13, 5}}});
    MemStore mem;
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.WriteHeader(0, 0, ZBM_FORMAT_TIFF), 0);
    ASSERT_EQ(zbm.AppendPage(docs[0].pages[0], true), 0);
    ASSERT_EQ(zbm.AppendPage(docs[0].pages[1], false), 0);
    const ZNDVR_InfoMine_ZBM::AppendMark mark = zbm.markAppend();
    ASSERT_EQ(zbm.AppendPage(abandoned[0].pages[0], true), 0);
    ASSERT_TRUE(zbm.rollbackAppend(mark));
    ASSERT_EQ(zbm.Close(), 0);

    const std::string s = mem.bytes();
    ASSERT_EQ(get32(s, 8), 2u);
    // Two pages remain, so the end entry is the third, at table + 8. The abandoned page had its
    // offset and mark in this same place, which is how a leftover mark could get here.
    const uint32_t table = get32(s, 20);
    EXPECT_EQ(get32(s, table) & kMark, kMark) << "the document's first page";
    EXPECT_EQ(get32(s, table + 4) & kMark, 0u);
    EXPECT_EQ(get32(s, table + 8) & kMark, 0u) << "end entry";
    EXPECT_EQ(get32(s, table + 8), table) << "the pages end where the table begins";
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.Load(), 0);
    expectStoreHolds(zbm, docs);
}

// Stored sizes are 16 bits: 65535 is the largest side taken.
TEST(ZbmFailures, SidesBeyond65535AreRefused) {
    struct Case {
        uint32_t width, height;
        int code;
    };
    // One above the limit is refused on either side, and the limit itself is taken on either side.
    // A row of 65535 pixels has 8192 bytes with a single pad bit.
    const Case cases[] = {{65536, 1, -2}, {1, 65536, -2}, {65535, 2, 0}, {3, 65535, 0}};
    for (uint32_t format : {ZBM_FORMAT_TIFF, ZBM_FORMAT_FAST}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(formatName(format)) + " " + std::to_string(c.width) + "x" +
                         std::to_string(c.height));
            Bitmap page;
            ASSERT_TRUE(page.init(c.width, c.height));
            // The two set pixels are the last and the first of the page, so a width, height or row
            // length that is off by one shows in the comparison.
            page.set_pixel(c.width - 1, c.height - 1, true);
            page.set_pixel(0, 0, true);
            MemStore mem;
            ZNDVR_InfoMine_ZBM zbm;
            ASSERT_EQ(zbm.Open(&mem.stream), 0);
            ASSERT_EQ(zbm.WriteHeader(0, 0, format), 0);
            EXPECT_EQ(zbm.AppendPage(page, true), c.code);
            ASSERT_EQ(zbm.Close(), 0);
            ASSERT_EQ(zbm.Open(&mem.stream), 0);
            ASSERT_EQ(zbm.Load(), 0);
            if (c.code == 0) {
                ASSERT_EQ(zbm.ReadPage(0), 0);
                EXPECT_TRUE(samePage(zbm.currentPage(), page));
            } else {
                // The refused page leaves a store that closes and loads normally and holds no
                // pages.
                EXPECT_EQ(zbm.getPageCount(), 0u);
            }
        }
    }
}

// A V01 store takes no page beyond its declared count; one closed with
// fewer pages reports it and is refused by Load.
TEST(ZbmFailures, V01PageCountIsKept) {
    MemStore mem;
    const std::vector<Doc> docs = sampleDocs({{{8, 2}, {9, 3}}});
    ZNDVR_InfoMine_ZBM zbm;
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.WriteHeader(1, 2, ZBM_FORMAT_TIFF), 0);
    ASSERT_EQ(zbm.AppendPage(docs[0].pages[0], true), 0);
    ASSERT_EQ(zbm.AppendPage(docs[0].pages[1], false), 0);
    const size_t sizeBefore = mem.buf.size();
    // Both declared places in the table are taken. The table lies in front of the pages and cannot
    // grow, so the page is refused before anything is written.
    EXPECT_EQ(zbm.AppendPage(makePage(10, 4, 9), false), -3);
    EXPECT_EQ(mem.buf.size(), sizeBefore) << "nothing written";
    ASSERT_EQ(zbm.Close(), 0);
    ASSERT_EQ(zbm.Open(&mem.stream), 0);
    ASSERT_EQ(zbm.Load(), 0);
    expectStoreHolds(zbm, docs);
    EXPECT_EQ(zbm.AppendPage(makePage(10, 4, 9), false), -3) << "nor after Load";

    MemStore shortStore;
    ZNDVR_InfoMine_ZBM partial;
    ASSERT_EQ(partial.Open(&shortStore.stream), 0);
    ASSERT_EQ(partial.WriteHeader(1, 3, ZBM_FORMAT_TIFF), 0);
    ASSERT_EQ(partial.AppendPage(docs[0].pages[0], true), 0);
    // One of three declared pages was appended. Close reports this with -2, and Load refuses the
    // store with -6.
    EXPECT_EQ(partial.Close(), -2);
    ASSERT_EQ(partial.Open(&shortStore.stream), 0);
    EXPECT_EQ(partial.Load(), -6);
}

// A new store cut short before Close has only a placeholder magic.
TEST(ZbmFailures, InterruptedNewStoreIsRefused) {
    const std::vector<Doc> docs = sampleDocs({{{10, 2}, {11, 3}}});
    for (bool v01 : {false, true}) {
        SCOPED_TRACE(v01 ? "V01" : "V02");
        MemStore mem;
        ZNDVR_InfoMine_ZBM zbm;
        ASSERT_EQ(zbm.Open(&mem.stream), 0);
        ASSERT_EQ(zbm.WriteHeader(v01 ? 1 : 0, v01 ? 2 : 0, ZBM_FORMAT_TIFF), 0);
        ASSERT_EQ(zbm.AppendPage(docs[0].pages[0], true), 0);
        ASSERT_EQ(zbm.AppendPage(docs[0].pages[1], false), 0);
        const std::string snapshot = mem.bytes();  // the stream when the writer died
        EXPECT_LT(loadAndReadAll(snapshot), 0);
        // The same stream loads once Close has run, which shows that the missing Close, and not
        // some other fault in the pages, made the snapshot fail.
        ASSERT_EQ(zbm.Close(), 0);
        EXPECT_EQ(loadAndReadAll(mem.bytes()), 0);
    }
}

// Appending after Load: the new pages go behind the old trailer, and the
// old store stays byte for byte as it was until Close; after Close the
// appended documents are found, also before Close through the store.
TEST(ZbmFailures, AppendAfterLoadKeepsTheOldStoreUntilClose) {
    const std::vector<Doc> docs = sampleDocs({{{10, 2}, {11, 3}}, {{12, 4}}, {{13, 5}, {14, 6}}});
    for (uint32_t format : {ZBM_FORMAT_TIFF, ZBM_FORMAT_FAST}) {
        SCOPED_TRACE(formatName(format));
        MemStore mem;
        writeV02(mem.stream, {docs[0]}, format);
        const std::string old = mem.bytes();

        ZNDVR_InfoMine_ZBM zbm;
        ASSERT_EQ(zbm.Open(&mem.stream), 0);
        ASSERT_EQ(zbm.Load(), 0);
        // Two documents are added, of one and two pages, so the store goes from two to five pages.
        ASSERT_EQ(zbm.AppendPage(docs[1].pages[0], true), 0);
        ASSERT_EQ(zbm.AppendPage(docs[2].pages[0], true), 0);
        ASSERT_EQ(zbm.AppendPage(docs[2].pages[1], false), 0);
        // Documents appended after Load are found at once.
        std::unique_ptr<Bitmap> p = zbm.getDocumentPage(2, 1);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(samePage(*p, docs[2].pages[1]));
        EXPECT_EQ(zbm.getDocumentPage(3, 0), nullptr);
        EXPECT_EQ(zbm.getDocumentPage(2, 2), nullptr);

        const std::string interrupted = mem.bytes();
        // The header is part of the unchanged bytes and still points at the old table. A reader of
        // the interrupted store therefore sees document 0 alone and takes no notice of the pages
        // behind the old trailer.
        ASSERT_GT(interrupted.size(), old.size());
        EXPECT_EQ(interrupted.substr(0, old.size()), old);
        MemStore snapshot(interrupted);
        ZNDVR_InfoMine_ZBM before;
        ASSERT_EQ(before.Open(&snapshot.stream), 0);
        ASSERT_EQ(before.Load(), 0);
        expectStoreHolds(before, {docs[0]});

        ASSERT_EQ(zbm.Close(), 0);
        ASSERT_EQ(zbm.Open(&mem.stream), 0);
        ASSERT_EQ(zbm.Load(), 0);
        // A page's end is known only from the next entry, and the first new page starts behind the
        // old trailer. The span of old page 1 thus takes in the old table and trailer as well, and
        // the page must read back all the same.
        expectStoreHolds(zbm, docs);
        // With five pages the end entry is the sixth, 20 bytes into the table. It holds the end of
        // the pages, which is where the new table begins, so it equals the offset in the header.
        EXPECT_EQ(get32(mem.bytes(), 20), get32(mem.bytes(), get32(mem.bytes(), 20) + 20))
            << "header points at the new table";
    }
}

// No offset passes 2^31 - 1: an append that would cross it fails before the
// store changes. The store lies in a sparse file whose table sits just
// below the limit.
TEST(ZbmFailures, NoPageOffsetPassesTheLimit) {
    const std::string path = tempPath("zbm_limit");
    const Bitmap tiny = makePage(8, 1, 1);
    // The file ends 13 bytes behind tableAt: two entries, the count and one document byte. From
    // 0x7FFFFF00 that is 0x7FFFFF0D and leaves 242 bytes below the limit, too few for the 1008 of
    // the big page but enough for the 9 of the tiny one. From 0x7FFFFFF8 the end is already past
    // the limit.
    for (uint64_t tableAt : {uint64_t{0x7FFFFF00u}, uint64_t{0x7FFFFFF8u}}) {
        SCOPED_TRACE("table at " + std::to_string(tableAt));
        {
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            std::string head(32, '\0');
            const uint32_t h[8] = {kV02, 1, 1, 0, ZBM_FORMAT_FAST, static_cast<uint32_t>(tableAt),
                                   0, 0};
            std::memcpy(&head[0], h, 32);
            append16(head, 8);
            append16(head, 1);
            append16(head, 3);
            append16(head, 0);
            head += rows(tiny);
            f.write(head.data(), static_cast<std::streamsize>(head.size()));
            // Seeking beyond the end and writing there leaves a hole. The file reports about 2 GB
            // but, on file systems with sparse files, takes up only a few blocks.
            f.seekp(static_cast<std::streamoff>(tableAt));
            std::string tail;
            // By the table, the one page runs from 32 to tableAt and so spans the whole hole,
            // though its head and row take just 9 bytes. Reading it must go by the width and
            // height in the head.
            append32(tail, 32 | kMark);
            append32(tail, static_cast<uint32_t>(tableAt));
            append32(tail, 1);
            tail.push_back('\0');
            f.write(tail.data(), static_cast<std::streamsize>(tail.size()));
            ASSERT_TRUE(f);
        }
        const auto sizeBefore = std::filesystem::file_size(path);
        const Bitmap big = makePage(8000, 1, 2);  // 1008 bytes stored
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        ZNDVR_InfoMine_ZBM zbm;
        ASSERT_EQ(zbm.Open(&f), 0);
        ASSERT_EQ(zbm.Load(), 0);
        ASSERT_EQ(zbm.ReadPage(0), 0);
        EXPECT_TRUE(samePage(zbm.currentPage(), tiny));
        if (tableAt == 0x7FFFFFF8u) {
            // The stream already ends beyond the limit: nothing is written.
            EXPECT_EQ(zbm.AppendPage(tiny, true), -5);
            EXPECT_EQ(zbm.Close(), 0);
            EXPECT_EQ(std::filesystem::file_size(path), sizeBefore);
        } else {
            EXPECT_EQ(zbm.AppendPage(big, true), -5);
            EXPECT_EQ(zbm.getPageCount(), 1u);
            EXPECT_EQ(zbm.getDocumentPage(1, 0), nullptr);
            // The store is as it was, so a page that ends below the limit
            // still takes the place.
            ASSERT_EQ(zbm.AppendPage(tiny, true), 0);
            // The tiny page used 9 of the 242 bytes, so 233 are left and the big page still does
            // not fit.
            EXPECT_EQ(zbm.AppendPage(big, true), -5);
            ASSERT_EQ(zbm.Close(), 0);
        }
        ASSERT_EQ(zbm.Open(&f), 0);
        ASSERT_EQ(zbm.Load(), 0);
        // Both appends of the tiny page carry the first-page flag, so there are as many documents
        // as pages and page 0 of each can be asked for.
        const uint32_t pages = tableAt == 0x7FFFFFF8u ? 1u : 2u;
        ASSERT_EQ(zbm.getPageCount(), pages);
        for (uint32_t d = 0; d < pages; ++d) {
            std::unique_ptr<Bitmap> p = zbm.getDocumentPage(d, 0);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(samePage(*p, tiny));
        }
    }
    std::remove(path.c_str());
}

// ---- the codec on its own ------------------------------------------------------

TEST(ZbmCodec, TiffPageAtAnOffsetInAStream) {
    const Bitmap page = makePage(37, 11, 8);
    QkZandavor::rangebuf buf(0);
    std::iostream stream(&buf);
    // Puts the TIFF at position 8. The codec must count its offsets from where the stream stands
    // at the call, and the suffix written later must not disturb the reading.
    stream.write("prefix--", 8);
    ASSERT_EQ(tiff_write_page(page.get_data_pointer(), 37, 11, &stream), 0);
    // The write position after the page marks the TIFF's end, so its length is end - 8. Reading
    // has its own position in this buffer, which is why seekg comes before each read.
    const auto end = static_cast<uint64_t>(stream.tellp());
    stream.write("suffix", 6);
    stream.seekg(8);
    Bitmap out;
    ASSERT_EQ(tiff_read_page(out, 37, 11, end - 8, &stream), 0);
    EXPECT_TRUE(samePage(out, page));
    // libtiff sees only the window: with its directory cut off, nothing reads.
    stream.seekg(8);
    Bitmap none;
    EXPECT_LT(tiff_read_page(none, 37, 11, (end - 8) / 2, &stream), 0);
    EXPECT_EQ(none.get_data_size(), 0u);
}

TEST(ZbmCodec, ArgumentsAndStreamsChecked) {
    const Bitmap page = makePage(8, 1, 1);
    Bitmap out;
    // Page data and stream are both null here, and a missing argument gives -1; a stream that
    // exists but is in a failed state gives -2 below.
    EXPECT_EQ(tiff_write_page(nullptr, 8, 1, nullptr), -1);
    EXPECT_EQ(tiff_read_page(out, 8, 1, 10, nullptr), -1);
    EXPECT_EQ(fast_read_page(out, 8, 1, 10, nullptr), -1);
    std::stringstream bad;
    bad.setstate(std::ios::badbit);
    EXPECT_EQ(tiff_write_page(page.get_data_pointer(), 8, 1, &bad), -2);
    EXPECT_EQ(tiff_read_page(out, 8, 1, 10, &bad), -2);
    EXPECT_EQ(fast_read_page(out, 8, 1, 10, &bad), -2);
    // Three bytes in the stream, while 8x4 needs four rows of one byte. A stated size of 3 is too
    // small for the page and gives -4. A stated size of 4 fits, so the shortage shows only in the
    // read itself, which gives -6.
    std::stringstream shortRows(std::string(3, 'x'));
    EXPECT_EQ(fast_read_page(out, 8, 4, 3, &shortRows), -4);
    EXPECT_EQ(fast_read_page(out, 8, 4, 4, &shortRows), -6);
    EXPECT_EQ(out.get_data_size(), 0u);
}
