// Writes the seed corpora of the fuzz targets: small valid stores made by
// the library's own writers, each also in the other byte order (converted
// by the stored layouts, independently of the library's converters).
//
//     make_seeds DIR      -> DIR/<target>/<seed> for every target
//
// Inputs that once failed a target are kept in tests/fuzz/regressions/ as
// <target>-<name>; each becomes the seed regression-<name> of its target.
//
// Exit status 1 when a writer failed or a seed does not read back.

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/seed_registry.h"
#include "store/mtb_test_util.h"
#include "store/zbm_test_helpers.h"
#include "store/zdi_streambuf.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_mtb.h"
#include "store/zndvr_infomine_zbm.h"
#include "store/zndvr_infomine_zcf.h"
#include "store/zndvr_infomine_zdb.h"
#include "zandavor/batchset.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/image.h"

namespace {

// Stays set once a step has failed: nothing clears it, and main turns it into exit status 1 at the
// very end. One run therefore reports the failures of all later steps too.
bool g_failed = false;

// Returns to the caller, so a function that cannot go on after a failure has to return by itself.
// A failed check does not hold back the seed: the writers below still store the bytes they
// checked.
void fail(const std::string& what) {
    std::fprintf(stderr, "make_seeds: %s\n", what.c_str());
    g_failed = true;
}

// Makes just the last folder of the path, so the parent has to exist already; main creates the
// root before the target folders for this reason. A folder left by an earlier run counts as
// success.
bool makeDir(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    fail("cannot create " + path + ": " + std::strerror(errno));
    return false;
}

// Writers return an empty string when they give up, so empty bytes are refused here instead of
// leaving an empty seed. An existing seed of the same name is overwritten; files under other names
// stay in the folder.
void writeSeed(const std::string& dir, const std::string& name, const std::string& bytes) {
    if (bytes.empty()) {
        fail("seed " + dir + "/" + name + " is empty");
        return;
    }
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // This test covers a failed open as well: the stream then has its fail bit set and the write
    // does nothing.
    if (!out) fail("cannot write " + dir + "/" + name);
}

// Copies by pointer range, not as a C string, because the stores are binary and hold NUL bytes.
std::string contents(const QkZandavor::rangebuf& buf) {
    return std::string(buf.data(), buf.data() + buf.size());
}

// ---- document tables ------------------------------------------------------------

using mtbtest::Field;
using mtbtest::Page;
using mtbtest::Word;

// One document with what the writer is given beside it. The types go with the document's fields by
// position, so the list is as long as the field list when present. The name may be null, which
// stores the document unnamed.
struct TableDoc {
    DocumentAdapter doc;
    std::vector<uint8_t> types;  // empty: no type list
    const char* name;
};

// Takes the documents by value because the writer wants modifiable pointers to the document and
// its types, while the caller's tables are constant. A failure before the close gives an empty
// string, which writeSeed then refuses.
std::string writeTable(std::vector<TableDoc> docs) {
    QkZandavor::rangebuf buf{0};
    std::iostream stream(&buf);
    ZNDVR_InfoMine_MTB mtb;
    if (mtb.OpenNewDatabase(&stream) != 0) {
        fail("cannot start a document table");
        return {};
    }
    for (TableDoc& d : docs) {
        bool overflow = false;
        // Storing takes two calls in this order: the first puts the document's contents into the
        // table and gives a negative number on failure, the second appends it under its name.
        const int32_t number =
            mtb.Workdoc2Database(&d.doc, d.types.empty() ? nullptr : &d.types, overflow);
        if (number < 0 || mtb.appendDocument(d.name) != 0) {
            fail(std::string("cannot store document ") + (d.name ? d.name : "(unnamed)"));
            return {};
        }
    }
    if (mtb.Close_MoravinDatabase() != 0) fail("cannot close a document table");
    return contents(buf);
}

// Every document of the table loads, merged or not.
void checkTable(const std::string& bytes, const std::string& name) {
    // Both rounds start from a fresh stream and a fresh reader, so nothing loaded with merging on
    // can carry over into the round without it. The options are set before the table is opened.
    for (const bool merge : {true, false}) {
        std::stringstream ss(bytes, std::ios::in | std::ios::out | std::ios::binary);
        ZNDVR_InfoMine_MTB mtb;
        mtb.setWordMerging(merge);
        mtb.setDateMerging(merge);
        const int32_t count = mtb.Open_MoravinDatabase(&ss);
        if (count < 0) fail("table seed " + name + " does not open");
        // A table that did not open has a negative count, so the loop is skipped and just the one
        // failure is reported.
        for (int32_t i = 0; i < count; ++i)
            if (mtb.Load_Document(i) == nullptr) fail("table seed " + name + " does not load");
    }
}

std::vector<TableDoc> invoiceTable() {
    std::vector<TableDoc> docs;
    // The words are not in reading order: "4711" at 400 comes before "Invoice" at 100 on the same
    // text line, and on the second page the amount comes before "Total". The field boxes repeat
    // the boxes of the words they were read from.
    docs.push_back({mtbtest::makeDocument(
                        {Page{0, 0, 2480, 3508, 0.5f, 0}, Page{0, 0, 2480, 3508, -90.0f, 255}},
                        {
                            Word{0, 400, 100, 480, 130, "4711", 7},
                            Word{0, 100, 100, 250, 130, "Invoice", 1},
                            Word{0, 270, 100, 330, 130, "No.", 2},
                            Word{0, 100, 200, 200, 230, "Date:", 3},
                            Word{0, 220, 200, 420, 230, "12.03.2019", 4},
                            Word{1, 300, 500, 460, 530, "1,234.56", 5},
                            Word{1, 100, 500, 200, 530, "Total", 6},
                        },
                        {Field{"InvoiceNo", "4711", 0, 400, 100, 480, 130, 1},
                         Field{"Total", "1,234.56", 1, 300, 500, 460, 530, 2}},
                        "invoice.tif"),
                    {ZNDVR_FIELD_INTEGER, ZNDVR_FIELD_AMOUNT}, "scans/invoice.001.tif"});
    // No fields and an empty type list, so writeTable passes a null pointer for the types.
    docs.push_back({mtbtest::makeDocument({Page{}}, {Word{0, 100, 300, 200, 330, "Dear"},
                                                     Word{0, 220, 300, 330, 330, "Sir,"},
                                                     Word{0, 350, 300, 500, 330, "hello"}}),
                    {}, "letter"});
    // The null name covers the unnamed document. Its two pages have words but just one field,
    // which lies on the first page.
    docs.push_back({mtbtest::makeDocument({Page{}, Page{}},
                                          {Word{0, 100, 100, 300, 140, "Report"},
                                           Word{0, 100, 200, 300, 240, "Summary"},
                                           Word{1, 100, 100, 300, 140, "Appendix"}},
                                          {Field{"Title", "Report", 0, 100, 100, 300, 140, 3}}),
                    {ZNDVR_FIELD_STRING}, nullptr});
    return docs;
}

// Split numbers and month-name dates, so that both merges have work.
std::vector<TableDoc> mergeTable() {
    // The gaps decide what can merge. The pieces of the amount lie 3 apart (315 to 318, 363 to
    // 366), the parts of the first date 10 apart (140 to 150, 280 to 290). "12 : 30" has gaps as
    // narrow as the amount's, but is a time. The a-umlaut is one Latin-1 byte; its escape ends at
    // the "r", which is no hex digit.
    std::vector<TableDoc> docs;
    // The Amount box, 300 to 398, spans all three number pieces, and the first date's box spans
    // its three words, so these fields match merged words and not single ones. The Note field has
    // an empty box and page number 65500, far past the two pages.
    docs.push_back(
        {mtbtest::makeDocument(
             {Page{}, Page{}},
             {
                 Word{0, 100, 100, 180, 130, "Total"},
                 Word{0, 300, 100, 315, 130, "1"},
                 Word{0, 318, 100, 363, 130, "234"},
                 Word{0, 366, 100, 398, 130, ",56"},
                 Word{0, 100, 200, 140, 230, "12"},
                 Word{0, 150, 200, 280, 230, "January"},
                 Word{0, 290, 200, 360, 230, "2019"},
                 Word{0, 100, 300, 130, 330, "3."},
                 Word{0, 140, 300, 230, 330, "M\xE4rz"},
                 Word{0, 240, 300, 310, 330, "2020"},
                 Word{0, 500, 300, 540, 330, "12"},
                 Word{0, 545, 300, 555, 330, ":"},
                 Word{0, 558, 300, 598, 330, "30"},
                 Word{1, 100, 100, 140, 130, "4"},
                 Word{1, 143, 100, 163, 130, "."},
                 Word{1, 166, 100, 206, 130, "50"},
                 Word{1, 100, 140, 200, 170, "Dec"},
                 Word{1, 210, 140, 240, 170, "31"},
                 Word{1, 250, 140, 320, 170, "1999"},
             },
             {Field{"Amount", "1234,56", 0, 300, 100, 398, 130, 1},
              Field{"Date", "12 January 2019", 0, 100, 200, 360, 230, 2},
              Field{"Note", "none", 65500, 0, 0, 0, 0, 3}},
             "merge.tif"),
         {ZNDVR_FIELD_AMOUNT, ZNDVR_FIELD_DATE, ZNDVR_FIELD_PHRASE}, "merge.tif"});
    return docs;
}

void documentTables(const std::string& dir) {
    // The empty table has to produce bytes as well, since writeSeed refuses an empty seed.
    const struct {
        const char* name;
        std::vector<TableDoc> docs;
    } tables[] = {
        {"empty", {}},
        {"invoices", invoiceTable()},
        {"merges", mergeTable()},
    };
    for (const auto& t : tables) {
        const std::string native = writeTable(t.docs);
        // The swapped form is derived from the finished native bytes, so both seeds of a pair hold
        // the same documents and differ in byte order alone.
        const std::string swapped = mtbtest::toOtherByteOrder(native);
        checkTable(native, t.name);
        checkTable(swapped, std::string(t.name) + "-swapped");
        writeSeed(dir, std::string(t.name) + ".mtb", native);
        writeSeed(dir, std::string(t.name) + "-swapped.mtb", swapped);
    }
}

// ---- page-image stores ----------------------------------------------------------

// Documents as lists of page sizes; every page gets its own ink.
using PageSizes = std::vector<std::vector<std::pair<uint32_t, uint32_t>>>;

// The v01 form gets its document and page counts in the header call, so the pages are counted
// before anything is written; the other form passes zeros. For the one document of two pages that
// is 1 and 2.
std::string writeStore(const PageSizes& docs, uint32_t format, bool v01) {
    QkZandavor::rangebuf buf{0};
    std::iostream stream(&buf);
    ZNDVR_InfoMine_ZBM zbm;
    uint32_t pages = 0;
    for (const auto& d : docs) pages += static_cast<uint32_t>(d.size());
    if (zbm.Open(&stream) != 0 ||
        zbm.WriteHeader(v01 ? static_cast<uint32_t>(docs.size()) : 0, v01 ? pages : 0, format) != 0) {
        fail("cannot start a page-image store");
        return {};
    }
    // Runs on across documents, so pages of equal size in different documents still differ in ink.
    // A page without an image uses up no number, because the increment sits in the branch that
    // draws.
    uint32_t seed = 1;
    for (const auto& d : docs) {
        for (size_t p = 0; p < d.size(); ++p) {
            // A 0 x 0 size stands for a page without an image.
            const QkZandavor::Bitmap page = d[p].first == 0
                                                ? QkZandavor::Bitmap()
                                                : zbm_test::makePage(d[p].first, d[p].second, seed++);
            // The flag marks the first page of a document. Documents of 1, 2 and 1 pages give
            // true, true, false, true. A document with an empty page list would leave no trace in
            // the store.
            if (zbm.AppendPage(page, p == 0) != 0) {
                fail("cannot append a page");
                return {};
            }
        }
    }
    // The bytes are taken after the close, once the writer is done with the stream. A failed close
    // is reported, but what was written is still returned.
    if (zbm.Close() != 0) fail("cannot close a page-image store");
    return contents(buf);
}

// Every page of every document reads back.
void checkStore(const std::string& bytes, const std::string& name) {
    zbm_test::MemStore mem(bytes);
    ZNDVR_InfoMine_ZBM zbm;
    if (zbm.Open(&mem.stream) != 0 || zbm.Load() != 0) {
        fail("store seed " + name + " does not load");
        return;
    }
    // Asks for page 0 of each document. A store without any pages passes, since there is no first
    // page to miss.
    for (uint32_t d = 0; d < zbm.getDocumentCount(); ++d)
        if (zbm.getDocumentPage(d, 0) == nullptr && zbm.getPageCount() > 0)
            fail("store seed " + name + ": a document has no first page");
}

void pageStores(const std::string& dir) {
    // Widths such as 37 and 13 are not multiples of 8, so their rows end in a partly used byte: 37
    // pixels take (37 + 7) / 8 = 5 bytes. The width of 64 fills its 8 bytes exactly.
    const PageSizes threeDocs = {{{37, 23}}, {{64, 16}, {13, 9}}, {{40, 30}}};
    const PageSizes oneDoc = {{{29, 17}, {8, 8}}};
    // The page without an image is the second of its document, so the first-page check still finds
    // an image in both documents.
    const PageSizes placeholders = {{{1, 1}}, {{21, 5}, {0, 0}}};
    const struct {
        const char* name;
        PageSizes docs;
        uint32_t format;
        bool v01;
    } stores[] = {
        {"empty-v02", {}, ZBM_FORMAT_TIFF, false},
        {"tiff-v02", threeDocs, ZBM_FORMAT_TIFF, false},
        {"fast-v02", threeDocs, ZBM_FORMAT_FAST, false},
        {"tiff-v01", oneDoc, ZBM_FORMAT_TIFF, true},
        {"fast-v01", oneDoc, ZBM_FORMAT_FAST, true},
        {"placeholders-v02", placeholders, ZBM_FORMAT_TIFF, false},
    };
    for (const auto& s : stores) {
        const std::string native = writeStore(s.docs, s.format, s.v01);
        const std::string swapped = zbm_test::otherByteOrder(native);
        checkStore(native, s.name);
        checkStore(swapped, std::string(s.name) + "-swapped");
        writeSeed(dir, std::string(s.name) + ".zbm", native);
        writeSeed(dir, std::string(s.name) + "-swapped.zbm", swapped);
    }

    // Pages another writer might store: min-is-black, and several strips.
    const QkZandavor::Bitmap ink = zbm_test::makePage(33, 12, 7);
    zbm_test::TiffSpec black{33, 12};
    // Under this tag a 0 bit means black, under min-is-white it means white. A reader has to go by
    // the tag of the page at hand and cannot assume one polarity for the whole store.
    black.photometric = PHOTOMETRIC_MINISBLACK;
    zbm_test::TiffSpec strips{33, 12};
    // Twelve rows at five to a strip give strips of 5, 5 and 2 rows, so the last strip is shorter
    // than the others.
    strips.rowsPerStrip = 5;
    const std::string other = zbm_test::buildV02(
        {{33, 12, zbm_test::writeTiff(black, zbm_test::rows(ink)), true},
         {33, 12, zbm_test::writeTiff(strips, zbm_test::rows(ink)), false}},
        1, ZBM_FORMAT_TIFF);
    checkStore(other, "other-writer");
    writeSeed(dir, "other-writer.zbm", other);
    writeSeed(dir, "other-writer-swapped.zbm", zbm_test::otherByteOrder(other));
}

// ---- field databases and project files ------------------------------------------

struct Database {
    // Each entry holds a field's name, storage code, type word and comment, separated by TABs. The
    // longest list and every row follow the same order and have one item per field.
    std::vector<std::string> fieldList;
    // An upper bound for the text length in each column, not always the exact one: Count has 11
    // although 9000000000 takes 10 characters. A value added to a row must stay within it.
    std::vector<uint64_t> longest;
    std::vector<std::vector<std::string>> rows;
    int32_t vendorField;
};

// The database object belongs to the caller because fieldDatabases goes on to write the project
// file from the same laid-out object.
std::string writeDatabase(const Database& d, ZNDVR_InfoMine_ZDB& db) {
    // The row count comes before the layout: columns are stored one after another, so the place of
    // a column depends on how many rows those before it have.
    db.setDocuments(static_cast<uint32_t>(d.rows.size()));
    if (db.Plain_Direct(d.fieldList, d.vendorField, d.longest) != 0) {
        fail("cannot lay out a field database");
        return {};
    }
    for (size_t r = 0; r < d.rows.size(); ++r) {
        // The call gets a modifiable copy, so the constant table stays as it is whatever is done
        // to the values.
        std::vector<std::string> values = d.rows[r];
        if (db.AddDocFlds_Direct(values, static_cast<int64_t>(r)) != 0) {
            fail("cannot fill a field database");
            return {};
        }
    }
    std::ostringstream out(std::ios::binary);
    if (!db.write(out)) fail("cannot write a field database");
    return out.str();
}

// The database as written on a machine of the other byte order: header
// words, the three words of each descriptor and every integer (2, 4, 8
// bytes) and float value reversed; strings, 1-byte integers and the names
// text as they are. Works both ways.
std::string zdbOtherByteOrder(const std::string& in) {
    // Changes are made in the copy while all reading is done from the input, so counts, kinds and
    // sizes stay readable after their bytes have been reversed.
    std::string s = in;
    // The magic number shows which order the input has. If it does not read as expected on this
    // machine, the counts are reversed before use; this is what lets the function convert in both
    // directions.
    const bool native = zbm_test::get32(in, 0) == ZDB_MAGIC;
    auto word = [&](size_t at) {
        const uint32_t v = zbm_test::get32(in, at);
        return native ? v : __builtin_bswap32(v);
    };
    const uint32_t documents = word(4);
    const uint32_t fields = word(8);
    for (size_t at = 0; at < 32; at += 4) zbm_test::reverseAt(s, at, 4);
    // The first column starts behind the 32-byte header and one 16-byte descriptor per field. Nine
    // fields put it at 32 + 144 = 176, a single field at 48.
    size_t column = 32 + 16 * static_cast<size_t>(fields);
    for (uint32_t f = 0; f < fields; ++f) {
        const size_t desc = 32 + 16 * static_cast<size_t>(f);
        // Reverses the first 12 bytes of the descriptor. Kind and size, at 12 and 13, are single
        // bytes and have no order.
        for (size_t k = 0; k < 3; ++k) zbm_test::reverseAt(s, desc + 4 * k, 4);
        const uint8_t kind = static_cast<uint8_t>(in[desc + 12]);
        const uint8_t size = static_cast<uint8_t>(in[desc + 13]);
        // Size alone cannot decide this, as a string column may be 4 or 8 bytes wide too, and
        // reversing it would scramble its text.
        const bool swapped = (kind == ZDB_KIND_INTEGER && (size == 2 || size == 4 || size == 8)) ||
                             (kind == ZDB_KIND_FLOAT && (size == 4 || size == 8));
        for (uint32_t r = 0; r < documents; ++r)
            if (swapped) zbm_test::reverseAt(s, column + static_cast<size_t>(r) * size, size);
        // Columns that were not reversed have to be stepped over as well, or all later ones would
        // be read from the wrong place. Three rows of 4-byte values move the start on by 12.
        column += static_cast<size_t>(size) * documents;
    }
    return s;
}

// Every value of every row prints.
void checkDatabase(const std::string& bytes, const std::string& name) {
    std::istringstream in(bytes, std::ios::binary);
    ZNDVR_InfoMine_ZDB db;
    if (db.Load(in) != 0) {
        fail("database seed " + name + " does not load");
        return;
    }
    char value[ZNDVR_InfoMine_ZDB::VALUE_TEXT_SIZE];
    // Empty cells must print too: the third row of the fields database has no value in its number
    // and date columns, and the call still has to report success for them.
    for (uint32_t r = 0; r < db.getDocuments(); ++r)
        for (uint32_t f = 0; f < db.getFields(); ++f)
            if (db.getValueText(static_cast<int32_t>(f), r, value, sizeof value) != 0)
                fail("database seed " + name + ": a value does not print");
}

// Picks values at the edges: 9000000000 does not fit 32 bits, 32767 and 127 are the largest signed
// 2-byte and 1-byte numbers, and "0,5" has a decimal comma. A new column needs an entry in the
// field list, in the lengths and in all three rows.
const Database kFields = {
    {"UNIQUENAME\tS1\tstring\t# ", "Vendor\tI4\tinteger\t# vendor number",
     "Total\tF8\tamount\t# ", "Tax\tF4\tamount\t# ", "Count\tI8\tinteger\t# ",
     "Short\tI2\tinteger\t# ", "Tiny\tI1\tinteger\t# ", "Date\tS1\tdate\t# YYYYMMDD",
     "Words\tS1\tphrase\t# multi word"},
    {8, 3, 7, 5, 11, 5, 3, 8, 15},
    {{"doc-0001", "123", "1234.56", "19.5", "9000000000", "-1234", "-7", "20200131", "two words"},
     {"doc-0002", "7", "0,5", "-2.25", "-1", "32767", "127", "20191231", ""},
     {"doc-0003", "", "", "", "", "", "", "", "three word text"}},
    1,
};

const Database kVendors = {
    {"UNIQUENAME\tS1\tstring\t# ", "VendorNo\tI4\tinteger\t# vendor number"},
    {12, 2},
    {{"ACME Corp.", "1"}, {"Globex", "17"}},
    0,
};

// With a single string column, changing the byte order touches just the header and the descriptor;
// the value stays as it is.
const Database kOneValue = {{"UNIQUENAME\tS1\tstring\t# "}, {3}, {{"one"}}, 0};

void fieldDatabases(const std::string& zdbDir, const std::string& zcfDir) {
    const struct {
        const char* name;
        const Database& d;
    } databases[] = {{"fields", kFields}, {"vendors", kVendors}, {"one-value", kOneValue}};
    for (const auto& d : databases) {
        ZNDVR_InfoMine_ZDB db;
        const std::string native = writeDatabase(d.d, db);
        const std::string swapped = zdbOtherByteOrder(native);
        checkDatabase(native, d.name);
        checkDatabase(swapped, std::string(d.name) + "-swapped");
        writeSeed(zdbDir, std::string(d.name) + ".zdb", native);
        writeSeed(zdbDir, std::string(d.name) + "-swapped.zdb", swapped);

        std::ostringstream zcf(std::ios::binary);
        // The stream is tested beside the return value, so a write that failed in the stream is
        // noticed as well.
        if (db.writeZCF(zcf, "~/stores/" + std::string(d.name), "batch_", 1, 12) != 0 || !zcf)
            fail("cannot write a project file");
        writeSeed(zcfDir, std::string(d.name) + ".zcf", zcf.str());
    }
}

// Project files with what the writer never puts there: a validator
// section, blanks for TABs, capitalised type words, CR LF line ends.
void projectFiles(const std::string& dir) {
    // The odd lines each try one thing: a type word that is not known, a field after the end of
    // the definitions, a rule naming fields that are not defined, and text after the validation
    // section. Nothing here reads the project files back, so a mistake in this text does not show
    // in the exit status.
    const std::string validators =
        "# hand-kept project\n"
        "*<MAIN_PATH><C:\\stores\\main\\>\n"
        "*<PREV_NAME><run>\n"
        "*<POST_NAME><_a>\n"
        "*<FIRST_MTB><3>\n"
        "*<FINAL_MTB><-1>\n"
        "*<VENDOR_FIELD><Vendor>\n"
        "*<FIELD_DEFINITION_START>\n"
        "*Vendor\tinteger\tVendor\t#\n"
        "*Total  Amount Sum #\n"
        "*Date\tDATE\tWhen\t# day\n"
        "*Broken\tunknown\tx\t#\n"
        "*<FIELD_DEFINITION_END><>\n"
        "*Late\tphrase\tLate\t#\n"
        "*<VALIDATION_START><>\n"
        "*RANGE(Total,0,100000)\n"
        "*BNMS(Total,Tax,Net)\n"
        "*<VALIDATION_END><>\n"
        "*after the end\n";
    writeSeed(dir, "validators.zcf", validators);
    std::string crlf;
    for (const char c : validators) {
        // The text has bare line feeds, so putting a carriage return before each gives proper CR
        // LF pairs and no doubled ones.
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    writeSeed(dir, "validators-crlf.zcf", crlf);
    // Has no field definitions at all, and its validation tag is not the one that starts the
    // section in the text above.
    writeSeed(dir, "header-only.zcf",
              "*<MAIN_PATH><~/x>\n*<FIRST_MTB><1>\n*<FINAL_MTB><2>\n*<VALIDATION><...>\n");
}

// ---- whole batches --------------------------------------------------------------

// A batch as the client's own set writes it: the class field, a required
// and an optional field.
QkZandavor::FieldDeclaration batchDeclaration() {
    // The numbers 1, 2 and 3 are the ones the batch documents below put last in their Vendor,
    // Total and Date fields; keep both sides in step. The last argument tells whether the field is
    // required.
    QkZandavor::FieldDeclaration d;
    d.declare_field(1, "Vendor", "int", "", "COMPANY", true);
    d.declare_field(2, "Total", "amount", "", "", true);
    d.declare_field(3, "Date", "date", "", "", false);
    return d;
}

// The page sizes must agree with the page boxes inside the document, in number and order: the
// images are drawn from the sizes, and checkBatch compares the number of images read with the
// number of page boxes.
struct BatchDoc {
    DocumentAdapter doc;
    std::vector<std::pair<uint32_t, uint32_t>> pageSizes;
    bool asRecords = false;  // pages handed over as GDI-style records
};

// A page box covering a page of the given size, with its rotation origin.
Page pageOf(uint32_t width, uint32_t height, uint8_t origin = 255) {
    // Right and bottom are the last pixel inside the page, so a 96 x 64 page gives 95 and 63. The
    // casts to 16 bits limit a side to 32768 pixels.
    return Page{0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1), 0.0f,
                origin};
}

struct Batch {
    std::string mtb;
    std::string zbm;
};

Batch writeBatch(std::vector<BatchDoc> docs) {
    // Buffers and streams are declared before the set that works on them, so they are destroyed
    // after it.
    QkZandavor::rangebuf mtbBuf{0}, zbmBuf{0};
    std::iostream mtb(&mtbBuf), zbm(&zbmBuf);
    QkZandavor::BatchStreamSet set;
    // The fields are declared before the first document is added, so that the documents' fields
    // can be matched with their declarations.
    if (!set.Create(&mtb, &zbm) || !set.DeclareFields(batchDeclaration())) {
        fail("cannot start a batch");
        return {};
    }
    uint32_t seed = 11;
    for (BatchDoc& d : docs) {
        std::vector<QkZandavor::Bitmap> pages;
        for (const auto& [width, height] : d.pageSizes)
            pages.push_back(zbm_test::makePage(width, height, seed++));
        bool added = false;
        if (!d.asRecords) {
            added = set.AddDocument(&d.doc, pages, nullptr);
        } else {
            // Rows padded to whole 16-bit words, as a GDI bitmap has them.
            std::vector<std::vector<uint8_t>> bits(pages.size());
            // Both this list and the bit buffers get their full size up front. The records point
            // into the buffers and the pointer list points into the records, so growing either one
            // later would leave pointers to freed memory.
            std::vector<QkZandavor::BITMAP> records(pages.size());
            std::vector<const QkZandavor::BITMAP*> pointers;
            for (size_t p = 0; p < pages.size(); ++p) {
                const QkZandavor::Bitmap& page = pages[p];
                const size_t from = (page.get_width() + 7) / 8;
                // Rounds the row up to 16-bit units. For a width of 37, the source row has 44 / 8
                // = 5 bytes and the padded one 52 / 16 * 2 = 6.
                const size_t to = (page.get_width() + 15) / 16 * 2;
                // Filled with zeros first, because the copy below covers just the source bytes and
                // leaves the padding alone.
                bits[p].assign(to * page.get_height(), 0);
                for (size_t y = 0; y < page.get_height(); ++y)
                    std::memcpy(&bits[p][y * to], page.get_data_pointer() + y * from, from);
                records[p].width = static_cast<int32_t>(page.get_width());
                records[p].height = static_cast<int32_t>(page.get_height());
                records[p].widthBytes = static_cast<int32_t>(to);
                records[p].bits = bits[p].data();
                pointers.push_back(&records[p]);
            }
            added = set.AddDocument(&d.doc, pointers, nullptr);
        }
        if (!added) {
            fail("cannot add a document to a batch");
            return {};
        }
    }
    if (!set.Close()) fail("cannot close a batch");
    return {contents(mtbBuf), contents(zbmBuf)};
}

// The fuzz input of a batch: the table's length (4 bytes, little-endian),
// the table, the page store.
std::string batchInput(const std::string& mtb, const std::string& zbm) {
    // The length is built by shifts, so it comes out the same on any machine, and it stays
    // little-endian even when the stores behind it are swapped. A table of 300 bytes starts with
    // 2C 01 00 00.
    std::string s;
    const uint32_t n = static_cast<uint32_t>(mtb.size());
    for (int shift = 0; shift < 32; shift += 8) s.push_back(static_cast<char>((n >> shift) & 0xFF));
    return s + mtb + zbm;
}

// Every document reads back with all its pages, merged or not.
void checkBatch(const std::string& mtbBytes, const std::string& zbmBytes, size_t documents,
                const std::string& name) {
    std::stringstream mtb(mtbBytes, std::ios::in | std::ios::out | std::ios::binary);
    std::stringstream zbm(zbmBytes, std::ios::in | std::ios::out | std::ios::binary);
    QkZandavor::BatchStreamSet set;
    if (!set.Open(&mtb, &zbm, false) || set.GetTermDocumentNumber() != documents) {
        fail("batch seed " + name + " does not open");
        return;
    }
    for (const uint8_t merge : {0, 1}) {
        // Switched on the open set, so the second round reads the same documents again through the
        // same reader, now with merging on.
        set.GetInfoMine()->mtb().setMergeOption(merge);
        for (uint32_t n = 0; n < documents; ++n) {
            std::vector<QkZandavor::Bitmap> pages;
            const std::unique_ptr<DocumentAdapter> doc = set.GetDocumentAdapter(n, pages);
            // A document without words counts as a failure, so every document of a batch seed
            // needs at least one.
            if (doc == nullptr || doc->GetDocumentWords().empty() ||
                pages.size() != doc->GetDocumentPages().size())
                fail("batch seed " + name + ": a document does not read back");
        }
    }
}

std::vector<BatchDoc> invoiceBatch() {
    std::vector<BatchDoc> docs;
    // Split numbers and a month-name date, so that both merges have work.
    docs.push_back({mtbtest::makeDocument(
                        {pageOf(96, 64), pageOf(80, 40)},
                        {
                            Word{0, 4, 4, 30, 12, "Invoice", 7},
                            Word{0, 34, 4, 44, 12, "No.", 7},
                            Word{0, 50, 4, 70, 12, "4711", 7},
                            Word{0, 4, 20, 12, 28, "12"},
                            Word{0, 14, 20, 40, 28, "March"},
                            Word{0, 42, 20, 60, 28, "2019"},
                            Word{0, 4, 40, 24, 48, "Total"},
                            Word{0, 40, 40, 43, 48, "1"},
                            Word{0, 44, 40, 55, 48, "234"},
                            Word{0, 56, 40, 66, 48, ",56"},
                            Word{1, 4, 4, 40, 12, "ACME", 3},
                            Word{1, 4, 20, 20, 28, "17"},
                        },
                        {Field{"Vendor", "17", 1, 4, 20, 20, 28, 1},
                         Field{"Total", "1234,56", 0, 40, 40, 66, 48, 2},
                         Field{"Date", "12 March 2019", 0, 4, 20, 60, 28, 3}},
                        "scans/invoice-1.tif"),
                    {{96, 64}, {80, 40}}});
    // Leaves out the date, which the declaration allows because that field is not required.
    docs.push_back({mtbtest::makeDocument({pageOf(64, 32)},
                                          {Word{0, 2, 2, 20, 10, "Sum"},
                                           Word{0, 24, 2, 40, 10, "9.99"},
                                           Word{0, 2, 16, 30, 24, "Globex"}},
                                          {Field{"Vendor", "4", 0, 2, 16, 30, 24, 1},
                                           Field{"Total", "9.99", 0, 24, 2, 40, 10, 2}},
                                          "invoice-2"),
                    {{64, 32}}});
    // No class field: stored with its fields untyped.
    docs.push_back({mtbtest::makeDocument({pageOf(40, 24)},
                                          {Word{0, 2, 2, 30, 10, "letter"}},
                                          {Field{"Note", "none", 0, 2, 2, 30, 10, 9}}),
                    {{40, 24}}});
    return docs;
}

// Pages brought upright from their ink and from a corner when stored, and
// a page handed over as a record.
std::vector<BatchDoc> preparedBatch() {
    std::vector<BatchDoc> docs;
    // The two pages carry the origins 0 and 1 in place of the default 255: with 0 the orientation
    // is worked out from the ink, with 1 it is taken from a corner.
    docs.push_back({mtbtest::makeDocument({pageOf(72, 48, 0), pageOf(50, 30, 1)},
                                          {Word{0, 4, 4, 40, 12, "Turned"},
                                           Word{0, 4, 20, 40, 28, "page"},
                                           Word{1, 2, 2, 30, 10, "corner"}},
                                          {Field{"Vendor", "3", 0, 4, 4, 40, 12, 1},
                                           Field{"Total", "5", 0, 4, 20, 40, 28, 2}},
                                          "turned.tif"),
                    {{72, 48}, {50, 30}}});
    // The width of 37 matters: its rows take 5 bytes and are padded to 6, so a reader that ignores
    // the record's row length would shift the image.
    BatchDoc record{mtbtest::makeDocument({pageOf(37, 21)}, {Word{0, 1, 1, 20, 9, "record"}},
                                          {Field{"Vendor", "8", 0, 1, 1, 20, 9, 1},
                                           Field{"Total", "0.5", 0, 1, 1, 20, 9, 2}}),
                    {{37, 21}},
                    true};
    docs.push_back(std::move(record));
    return docs;
}

std::vector<BatchDoc> oneWordBatch() {
    std::vector<BatchDoc> docs;
    // The smallest batch: one word, no fields, and a page whose 16 pixels fill two bytes per row
    // with no padding in either page form.
    docs.push_back({mtbtest::makeDocument({pageOf(16, 8)}, {Word{0, 1, 1, 9, 6, "x"}}), {{16, 8}}});
    return docs;
}

// The table with every page's rotation origin set to 0, as a client's
// store written without the repair holds it: viewing its documents
// reconstructs each page's orientation from the ink.
std::string withOriginZero(std::string mtb) {
    // The header and index are read as plain structs in the machine's own order, so this works on
    // a native table and must not be given a swapped one.
    TabGlobal h;
    if (mtb.size() < sizeof h) return mtb;
    // Copied out because the bytes of a string need not be aligned for the struct.
    std::memcpy(&h, mtb.data(), sizeof h);
    for (int32_t d = 0; d < h.docCount; ++d) {
        const size_t at = static_cast<size_t>(h.indexOffset) + static_cast<size_t>(d) * sizeof(TabDocs);
        // Stops at an index entry that would run past the end, so damaged counts or offsets cannot
        // lead to a read outside the string.
        if (at + sizeof(TabDocs) > mtb.size()) break;
        TabDocs e;
        std::memcpy(&e, mtb.data() + at, sizeof e);
        for (int32_t p = 0; p < e.pages; ++p) {
            const size_t origin = static_cast<size_t>(e.blockOffset) +
                                  static_cast<size_t>(p) * sizeof(TabPage) + offsetof(TabPage, origin);
            // Overwrites one byte in place, so the size and all offsets of the table stay valid.
            if (origin < mtb.size()) mtb[origin] = 0;
        }
    }
    return mtb;
}

void batches(const std::string& dir) {
    const struct {
        const char* name;
        std::vector<BatchDoc> docs;
    } sets[] = {
        {"invoices", invoiceBatch()},
        {"prepared", preparedBatch()},
        {"one-word", oneWordBatch()},
    };
    for (const auto& b : sets) {
        const Batch native = writeBatch(b.docs);
        // The failure has been reported by then; the remaining batches are still written.
        if (native.mtb.empty() || native.zbm.empty()) continue;
        const Batch swapped{mtbtest::toOtherByteOrder(native.mtb),
                            zbm_test::otherByteOrder(native.zbm)};
        checkBatch(native.mtb, native.zbm, b.docs.size(), b.name);
        checkBatch(swapped.mtb, swapped.zbm, b.docs.size(), std::string(b.name) + "-swapped");
        writeSeed(dir, std::string(b.name) + ".batch", batchInput(native.mtb, native.zbm));
        writeSeed(dir, std::string(b.name) + "-swapped.batch", batchInput(swapped.mtb, swapped.zbm));
        // Each store is converted by itself, so the two may differ.
        writeSeed(dir, std::string(b.name) + "-mixed.batch", batchInput(native.mtb, swapped.zbm));
        // The page store is used unchanged beside the altered table, since the origin is kept in
        // the table alone.
        const std::string unrepaired = withOriginZero(native.mtb);
        checkBatch(unrepaired, native.zbm, b.docs.size(), std::string(b.name) + "-origin0");
        writeSeed(dir, std::string(b.name) + "-origin0.batch", batchInput(unrepaired, native.zbm));
    }
}

struct Registered {
    const char* target;
    seeds::Writer writer;
};

std::vector<Registered>& registered() {
    // A local static is built on first use. Registration objects in other source files may be
    // constructed before main and in no fixed order, so a plain global list might not exist yet
    // when the first one adds to it.
    static std::vector<Registered> list;
    return list;
}

// Every kept input goes to the seeds of the target its name starts with;
// one whose target has no seed folder is a misnamed file.
void regressionSeeds(const std::string& root) {
    namespace fs = std::filesystem;
    // If the folder cannot be opened, the iterator starts at its end, the loop does nothing and
    // the error is reported after it.
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(ZNDVR_FUZZ_REGRESSIONS, ec)) {
        const std::string name = entry.path().filename().string();
        // Splits at the first dash, so later ones stay in the seed's name: "mtb-a-b" becomes
        // regression-a-b in the mtb folder. Without a dash the whole name is taken as the folder,
        // which is harmless because the test below rejects it.
        const size_t dash = name.find('-');
        const std::string dir = root + "/" + name.substr(0, dash);
        if (dash == std::string::npos || dash == 0 || !fs::is_directory(dir)) {
            fail("regression input " + name + " names no target");
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        writeSeed(dir, "regression-" + name.substr(dash + 1), bytes);
    }
    if (ec) fail(std::string("cannot list ") + ZNDVR_FUZZ_REGRESSIONS + ": " + ec.message());
}

}  // namespace

namespace seeds {

// Just stores the pair; the writer runs later from main, once its folder exists. The target text
// is kept as a pointer, so it has to live as long as the program, as a string literal does.
Registration::Registration(const char* target, Writer writer) {
    registered().push_back({target, writer});
}

void writeSeed(const std::string& dir, const std::string& name, const std::string& bytes) {
    ::writeSeed(dir, name, bytes);
}

// The leading colons are needed: without them the name would find this very function and call it
// without end.
void fail(const std::string& what) { ::fail(what); }

}  // namespace seeds

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const std::string mtb = root + "/mtb", zbm = root + "/zbm", zdb = root + "/zdb",
                      zcf = root + "/zcf", batch = root + "/batch";
    // The root comes first because makeDir does not create parents. The chain stops at the first
    // folder that cannot be made, before any seed is written.
    if (!makeDir(root) || !makeDir(mtb) || !makeDir(zbm) || !makeDir(zdb) || !makeDir(zcf) ||
        !makeDir(batch))
        return 1;
    documentTables(mtb);
    pageStores(zbm);
    fieldDatabases(zdb, zcf);
    projectFiles(zcf);
    batches(batch);
    for (const Registered& r : registered()) {
        const std::string dir = root + "/" + r.target;
        // A target whose folder cannot be made is skipped; makeDir has already recorded the
        // failure.
        if (makeDir(dir)) r.writer(dir);
    }
    // Runs last because it accepts an input just when its target's folder exists, and the
    // registered targets get theirs in the loop above.
    regressionSeeds(root);
    return g_failed ? 1 : 0;
}
