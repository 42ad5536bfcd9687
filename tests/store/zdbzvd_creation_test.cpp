/*
 * Tests the building of a field database (ZDB) and a vendor database (ZVD) from a document table
 * (MTB). Literal documents are written to an in-memory table and reopened. Pass 1 gathers column
 * names, types and widths into an MtbCollect, pass 2 lays out the columns, fills the rows and adds
 * the vendors to the same collector, and pass 3 turns those vendors into the ZVD. The collector
 * carries the state between passes, so init comes first, and a build over several tables runs pass
 * 1 on all of them before pass 2 on any. Results are compared as text through small helpers that
 * read a cell, a row or the column names.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <locale>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mtb_test_util.h"
#include "store/zdb_test_util.h"
#include "store/zndvr_infomine_mtb.h"
#include "store/zndvr_infomine_zdb.h"
#include "store/zndvr_infomine_zdbzvd_creation.h"
#include "test_support.h"
#include "zandavor/document.h"

namespace {

// Binary mode keeps the table's bytes as written, with no newline translation, and both directions
// are open because the same mode serves writing a table and reading it back.
constexpr auto kMode = std::ios::in | std::ios::out | std::ios::binary;
using Lines = std::vector<std::string>;

using test_support::contains;
using test_support::LogCapture;
using zdbtest::comment;
using zdbtest::name;
using zdbtest::written;

// One label of a document: the text as it was printed and the type code stored next to it. The
// text need not fit the type, which is how the broken amounts and dates get into the tables.
struct LabelledField {
    std::string name;
    std::string value;
    uint8_t type;
};

// A document without a name is told apart from one with an empty name: the absent name reaches the
// table as a null pointer.
struct TestDoc {
    std::optional<std::string> name;
    std::vector<LabelledField> fields;
};

// A document table with one page and one word per document, written and
// closed on a string; its bytes.
std::string tableOf(const std::vector<TestDoc>& docs) {
    // The checks in here are EXPECT and not ASSERT because a fatal gtest assertion returns without
    // a value, which does not compile in a function returning a string.
    std::stringstream ss(kMode);
    ZNDVR_InfoMine_MTB mtb;
    EXPECT_EQ(mtb.OpenNewDatabase(&ss), 0);
    for (const TestDoc& d : docs) {
        std::vector<mtbtest::Field> fields;
        std::vector<uint8_t> types;
        for (const LabelledField& f : d.fields) {
            // The last argument is the field's own index, read before the element is added, so the
            // first field gets 0 and the next one 1.
            fields.push_back(mtbtest::Field{f.name, f.value, 0, 100, 100, 200, 130,
                                            static_cast<int32_t>(fields.size())});
            // The type list runs parallel to the fields: entry n is the type of field n, so both
            // must grow together.
            types.push_back(f.type);
        }
        DocumentAdapter doc = mtbtest::makeDocument(
            {mtbtest::Page{}}, {mtbtest::Word{0, 100, 100, 200, 130, "word"}}, fields);
        bool overflow = false;
        EXPECT_GE(mtb.Workdoc2Database(&doc, &types, overflow), 0);
        // A document takes two steps: its content goes in first, then this call appends it under
        // its name.
        EXPECT_EQ(mtb.appendDocument(d.name ? d.name->c_str() : nullptr), 0);
    }
    // The table is closed before the bytes are taken from the stream, so the string holds the
    // finished table.
    EXPECT_EQ(mtb.Close_MoravinDatabase(), 0);
    return ss.str();
}

// An opened table over its own stream.
struct OpenTable {
    // The stream is declared ahead of the table, so it is built first and destroyed last. The
    // table works on it by address and must not outlive it. Opening returns the number of
    // documents, which is checked against the input.
    explicit OpenTable(const std::vector<TestDoc>& docs) : stream(tableOf(docs), kMode) {
        mtb.setWordMerging(false);
        mtb.setDateMerging(false);
        EXPECT_EQ(mtb.Open_MoravinDatabase(&stream), static_cast<int32_t>(docs.size()));
    }
    std::stringstream stream;
    ZNDVR_InfoMine_MTB mtb;
};

// A failed read becomes a text with its return code, such as "<error -1>", so that a comparison
// fails with the code in its message and does not stop the test.
std::string value(const ZNDVR_InfoMine_ZDB& db, int32_t field, int64_t row) {
    char buf[ZNDVR_InfoMine_ZDB::VALUE_TEXT_SIZE];
    const int rc = db.getValueText(field, row, buf, sizeof(buf));
    return rc == 0 ? std::string(buf) : "<error " + std::to_string(rc) + ">";
}

std::vector<std::string> row(const ZNDVR_InfoMine_ZDB& db, int64_t r) {
    std::vector<std::string> out;
    for (uint32_t f = 0; f < db.getFields(); ++f) out.push_back(value(db, static_cast<int32_t>(f), r));
    return out;
}

std::vector<std::string> names(const ZNDVR_InfoMine_ZDB& db) {
    std::vector<std::string> out;
    for (uint32_t f = 0; f < db.getFields(); ++f) out.push_back(name(db, static_cast<int32_t>(f)));
    return out;
}

// Puts a column into the collector by hand, for tests that need no table. The name index, the
// field list and the widths have to stay in step: the new column's index is the list size before
// the push, and the field count is taken from the list afterwards. The column counts as having had
// a non-empty value.
void addField(MtbCollect& c, const std::string& n, int32_t type, uint8_t dateForm,
              uint64_t longest) {
    c.fieldIndex.emplace(n, static_cast<uint32_t>(c.fieldInfo.size()));
    c.fieldInfo.push_back(MtbCollectField{n, type, dateForm, 1});
    c.longest.push_back(longest);
    c.fields = static_cast<uint32_t>(c.fieldInfo.size());
}

}  // namespace

// ---- base names -------------------------------------------------------------------

TEST(ZdbzvdBaseName, DirectoryAndTiffExtensionGo) {
    const std::map<std::string, std::string> cases = {
        {"scan", "scan"},
        {"c:\\in\\scan", "scan"},
        {"in/sub/scan", "scan"},
        {"in\\sub/scan", "scan"},
        {"in/scan.tif.001", "scan"},
        {"in/scan.TIF", "scan"},
        {"a.tif.b.TIF", "a"},         // ".tif" first, wherever ".TIF" stands
        {"a.TIF.b.tif", "a.TIF.b"},
        {"a.Tif", "a.Tif"},
        {"dir/", ""},
        {"", ""},
    };
    // The null pointer has a check of its own below, since a map of strings cannot hold one. It
    // gives the same empty name as "" and "dir/".
    for (const auto& [in, out] : cases) EXPECT_EQ(zndvr_zdbzvd::baseName(in.c_str()), out) << in;
    EXPECT_EQ(zndvr_zdbzvd::baseName(nullptr), "");
}

// ---- field list -------------------------------------------------------------------

TEST(ZdbzvdFieldList, LinesOfEveryTypeLayTheDatabaseOut) {
    struct Case {
        const char* field;
        int32_t type;
        uint8_t dateForm;
        const char* line;
        uint8_t kind;
        uint8_t size;
        int zdbType;
        const char* comment;
    };
    // Collected in this order; the vendor field ("Vendor", collected as a
    // string) moves to column 1 and becomes a 4-byte integer.
    const Case cases[] = {
        {"UNIQUENAME", 0, 0, "UNIQUENAME\tS1\tstring\t# ", ZDB_KIND_STRING, 8, 0, " "},
        {"Vendor", 0, 0, "Vendor\tI4\tinteger\t# ", ZDB_KIND_INTEGER, 4, 2, " "},
        {"Total", 1, 0, "Total\tF8\tamount\t# ", ZDB_KIND_FLOAT, 8, 1, " "},
        {"Count", 2, 0, "Count\tI8\tinteger\t# ", ZDB_KIND_INTEGER, 8, 2, " "},
        {"Date", 3, 4, "Date\tS1\tdate\t# YYYYMMDD", ZDB_KIND_STRING, 8, 3, " YYYYMMDD"},
        {"Day", 3, 0, "Day\tS1\tdate\t# ", ZDB_KIND_STRING, 8, 3, " "},
        {"Text", 4, 0, "Text\tS1\tphrase\t# multi word", ZDB_KIND_STRING, 8, 4, " multi word"},
        // No type word: the type of the line before.
        {"Note", 255, 0, "Note\tS1\t\t# ", ZDB_KIND_STRING, 8, 4, " "},
        {"Invoice Number", 0, 0, "Invoice Number\tS1\tstring\t# ", ZDB_KIND_STRING, 8, 0, " "},
        {"Due Date", 3, 4, "Due Date\tS1\tdate\t# YYYYMMDD", ZDB_KIND_STRING, 8, 3, " YYYYMMDD"},
    };
    // init has already made column 0, UNIQUENAME, so only its width is set here. The vendor field
    // is added last, at index 9, to show that listing moves it to 1 and shifts the others up by
    // one: "Total" goes from 1 to 2, and "Due Date" from 8 to 9.
    MtbCollect c;
    ASSERT_TRUE(c.init("Vendor", ""));
    c.longest[0] = 7;
    for (const Case& k : cases)
        if (std::strcmp(k.field, "UNIQUENAME") != 0 && std::strcmp(k.field, "Vendor") != 0)
            addField(c, k.field, k.type, k.dateForm, 7);
    addField(c, "Vendor", 0, 0, 7);

    Lines lines;
    // The return value is the vendor's column after the move, and the collector itself is
    // reordered. Without a separate name field the name column is the same as the number column.
    EXPECT_EQ(Mtb2zdb_GetFieldList(c, lines), 1);
    EXPECT_EQ(c.vendorNumberField, 1);
    EXPECT_EQ(c.vendorNameField, 1);
    EXPECT_EQ(c.find("Vendor"), 1);
    EXPECT_EQ(c.find("Total"), 2);
    EXPECT_EQ(c.find("Due Date"), 9);
    ASSERT_EQ(lines.size(), std::size(cases));

    ZNDVR_InfoMine_ZDB db;
    // The row count is set before the layout is applied, and finalize has to succeed before the
    // descriptors are compared. With no rows it fails, as the empty vendor case further down
    // shows.
    db.setDocuments(1);
    ASSERT_EQ(db.Plain_Direct(lines, c.vendorNumberField, c), 0);
    ASSERT_TRUE(db.finalize());
    ASSERT_EQ(db.getFields(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.field);
        const int32_t f = static_cast<int32_t>(i);
        EXPECT_EQ(lines[i], k.line);
        EXPECT_EQ(name(db, f), k.field);
        EXPECT_EQ(comment(db, f), k.comment);
        EXPECT_EQ(db.getDescriptors()[i].kind, k.kind);
        // A string column is one byte wider than its longest text, here 7 + 1 = 8. Number columns
        // have a fixed size whatever was collected: 8 bytes for "Total" and "Count", 4 for the
        // vendor.
        EXPECT_EQ(db.getDescriptors()[i].size, k.size);
        EXPECT_EQ(db.getDescriptors()[i].longest, 7);
        EXPECT_EQ(db.getFieldType(f), k.zdbType);
    }

    // Listing again (the next table of a build over several) changes nothing.
    Lines again;
    EXPECT_EQ(Mtb2zdb_GetFieldList(c, again), 1);
    EXPECT_EQ(again, lines);
}

// A missing vendor field is reported by -1, yet the lines are still listed in the order collected.
// Callers have to look at the return value, because a filled list does not mean success.
TEST(ZdbzvdFieldList, WithoutTheVendorFieldNoneIsFound) {
    MtbCollect c;
    ASSERT_TRUE(c.init("Company", ""));
    addField(c, "Total", 1, 0, 4);
    addField(c, "company", 2, 0, 4);  // names compare exactly
    Lines lines;
    EXPECT_EQ(Mtb2zdb_GetFieldList(c, lines), -1);
    EXPECT_EQ(c.vendorNameField, -1);
    EXPECT_EQ(lines, (Lines{"UNIQUENAME\tS1\tstring\t# ", "Total\tF8\tamount\t# ",
                            "company\tI8\tinteger\t# "}));
}

// A second init must leave nothing of the first build: columns, vendors, the document count and
// both field names are replaced, and only UNIQUENAME remains, with width 0 and already marked as
// non-empty.
TEST(ZdbzvdFieldList, InitEmptiesTheCollector) {
    MtbCollect c;
    ASSERT_TRUE(c.init("V", ""));
    addField(c, "V", 2, 0, 3);
    c.vendors["1"] = "1";
    c.acceptedDocuments = 4;
    ASSERT_TRUE(c.init("W", "N"));
    EXPECT_EQ(c.fields, 1u);
    ASSERT_EQ(c.fieldInfo.size(), 1u);
    EXPECT_EQ(c.fieldInfo[0].name, "UNIQUENAME");
    EXPECT_EQ(c.fieldInfo[0].type, 0);
    EXPECT_EQ(c.fieldInfo[0].nonEmpty, 1);
    EXPECT_EQ(c.longest, std::vector<uint64_t>{0});
    EXPECT_EQ(c.find("V"), -1);
    EXPECT_TRUE(c.vendors.empty());
    EXPECT_EQ(c.acceptedDocuments, 0u);
    EXPECT_EQ(c.vendorNumberFieldName, "W");
    EXPECT_EQ(c.vendorNameFieldName, "N");
}

// ---- the three passes over one table ---------------------------------------------------

namespace {

constexpr uint8_t S = ZNDVR_FIELD_STRING, A = ZNDVR_FIELD_AMOUNT, I = ZNDVR_FIELD_INTEGER,
                  D = ZNDVR_FIELD_DATE, U = ZNDVR_FIELD_UNTYPED;

// Between them the documents cover the awkward inputs: comma decimals, several dots in an amount,
// a date in the wrong form, a vendor with leading zeros, one with a letter, an empty one, control
// characters, a repeated base name and a document with no fields. Expected row numbers, widths and
// log lines below depend on this order and on these exact texts.
const std::vector<TestDoc> kBatch = {
    // The vendor field comes last in the first document.
    {"in/a.tif",
     {{"Total", "12,50", A},
      {"Date", "20200131", D},
      {"Note", "first", U},
      {"Invoice Number", "INV 1", S},
      {"Vendor", "00123", I}}},
    {"in/b.tif", {{"Vendor", "123", I}, {"Total", "1.000.000", A}, {"Date", "31.01.2020", D}}},
    {"in/c.tif", {{"Vendor", "12A", I}, {"Memo", "line1\tx\nline2\r", S}}},
    // Same base name as the first document.
    {"other/a.tif", {{"Vendor", "123", I}, {"Total", "7", A}}},
    {"in/d.tif", {{"Vendor", "", I}, {"Date", "", D}}},
    {"in/no-fields-but-a-long-name.tif", {}},
};

}  // namespace

// gtest builds a new fixture for each test, so the table is written and opened again and the
// collector starts without init. Tests therefore call init themselves before pass 1.
class ZdbzvdPasses : public ::testing::Test {
protected:
    OpenTable table{kBatch};
    MtbCollect collect;
    ZNDVR_InfoMine_ZDB zdb;
    ZNDVR_InfoMine_ZDB zvd;
};

// Columns are numbered by first appearance over all documents, so "Memo", seen first in the third
// one, comes last. Widths are those of the raw texts before any conversion: "1.000.000" gives 9,
// "31.01.2020" gives 10 although that date is later dropped, and the memo gives 14 with its tab
// and line ends counted.
TEST_F(ZdbzvdPasses, Pass1CollectsNamesTypesAndWidths) {
    ASSERT_TRUE(collect.init("Vendor", ""));
    LogCapture log(true);
    EXPECT_EQ(Mtb2zdb_Pass1(collect, table.mtb), 0);
    const std::string text = log.take();

    const std::vector<std::string> order = {"UNIQUENAME", "Total", "Date", "Note",
                                            "Invoice Number", "Vendor", "Memo"};
    ASSERT_EQ(collect.fields, order.size());
    ASSERT_EQ(collect.fieldInfo.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(collect.fieldInfo[i].name, order[i]);
        EXPECT_EQ(collect.find(order[i]), static_cast<int32_t>(i));
        EXPECT_EQ(collect.fieldInfo[i].nonEmpty, 1) << order[i];
    }
    // The document without fields does not widen the names.
    EXPECT_EQ(collect.longest, (std::vector<uint64_t>{1, 9, 10, 5, 5, 5, 14}));
    EXPECT_EQ(collect.fieldInfo[1].type, A);
    EXPECT_EQ(collect.fieldInfo[2].type, D);
    EXPECT_EQ(collect.fieldInfo[2].dateForm, ZNDVR_DATE_FORM_YYYYMMDD);
    EXPECT_EQ(collect.fieldInfo[3].type, U);
    EXPECT_EQ(collect.fieldInfo[3].dateForm, ZNDVR_DATE_FORM_NONE);
    EXPECT_EQ(collect.fieldInfo[5].type, I);
    // Pass 1 does not look for the vendor column. It is located only when the field list is made,
    // which pass 2 does.
    EXPECT_EQ(collect.vendorNumberField, -1);

    EXPECT_TRUE(contains(text, "Great. Found a tabulator in field <Memo> text line1\tx\nline2\r. "
                               "Doc #2 in/c\n"));
    EXPECT_TRUE(contains(text, "Great. Found a \\r in field <Memo> text"));
    EXPECT_TRUE(contains(text, "Great. Found a \\n in field <Memo> text"));
    EXPECT_TRUE(contains(text, "Got field 4 <Vendor>\n"));
}

// Pass 2 gets an empty database and derives the layout from the collector itself. It returns 5,
// the documents that had fields, while the database has 6 rows, one per document of the table.
// That keeps row numbers equal to document numbers even where a document gives nothing.
TEST_F(ZdbzvdPasses, Pass2FillsTheRowsAndGathersTheVendors) {
    ASSERT_TRUE(collect.init("Vendor", ""));
    ASSERT_EQ(Mtb2zdb_Pass1(collect, table.mtb), 0);
    LogCapture log;
    EXPECT_EQ(suck_my_mtb_pass2(zdb, table.mtb, collect), 5);
    const std::string text = log.take();
    ASSERT_TRUE(zdb.finalize());

    EXPECT_EQ(zdb.getDocuments(), 6u);
    EXPECT_EQ(zdb.getVendorField(), 1);
    EXPECT_EQ(names(zdb), (std::vector<std::string>{"UNIQUENAME", "Vendor", "Total", "Date",
                                                    "Note", "Invoice Number", "Memo"}));
    const std::vector<std::vector<std::string>> rows = {
        {"a", "123", "12.50", "20200131", "first", "INV 1", ""},
        {"b", "123", "1000.00", "", "", "", ""},  // 1.000.000 is 1000.000
        {"c", "12", "0.00", "", "", "", "line1 x line2 "},
        {"a", "123", "7.00", "", "", "", ""},
        {"d", "0", "0.00", "", "", "", ""},
        {"", "0", "0.00", "", "", "", ""},  // no fields: the row stays empty
    };
    // The third row shows two conversions: vendor "12A" is stored as 12, the digits ahead of the
    // letter, and the tab and line ends of the memo become blanks. A number column without a value
    // reads as 0 or 0.00, a string column as empty text.
    for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(row(zdb, static_cast<int64_t>(r)), rows[r]) << r;

    // The field typed 255 takes the type of the line before it.
    EXPECT_EQ(zdb.getFieldType(3), D);
    EXPECT_EQ(zdb.getFieldType(4), D);
    // The column keeps the largest number of decimals found in it: "12,50" has two and "7" none,
    // but 1000.000 has three. The cells are still printed with two.
    EXPECT_EQ(zdb.getDescriptors()[2].decimals, 3);  // "1000.000"
    EXPECT_EQ(zdb.getDescriptors()[0].size, 2);      // longest base name + 1

    // A second document of one base name is kept, and counted, but the
    // name index keeps the first.
    EXPECT_EQ(collect.acceptedDocuments, 5u);
    EXPECT_EQ(zdb.documentNames(),
              (std::map<std::string, uint32_t>{{"a", 0}, {"b", 1}, {"c", 2}, {"d", 4}}));
    EXPECT_EQ(collect.vendors, (std::map<std::string, std::string>{
                                   {"", ""}, {"00123", "00123"}, {"123", "123"}, {"12A", "12A"}}));

    for (const char* m : {
             "Processing 6 docs in pass 2...\n",
             "*seufz* broken date <31.01.2020> ? for doc #1, in/b, field <Date>\n",
             "Invalid Vendor number <12A> (strtoul 12) for doc #2, in/c\n",
             "Inserting VENDOR 123 name <00123>.\n",
             "Inserting VENDOR 123 name <123>.\n",
             "Inserting VENDOR 12 name <12A>.\n",
             "Inserting VENDOR 0 name <>.\n",
             "Brilliant: no vendor number found for doc #4 <in/d>\n",
             "Brilliant: no vendor name found for doc #4 <in/d>\n",
             "FAIL: <a> 3\n",
             "FAIL: No fields in doc 5\n",
             "Ohoh...Mismatch in ZDB processed documents vs. MTB documents counts (5!=6)!\n",
         })
        EXPECT_TRUE(contains(text, m)) << m;
    // Leading zeros are part of a valid number, and an empty text counts as not given. Neither may
    // be logged as invalid, and an empty date is not a broken one.
    EXPECT_FALSE(contains(text, "Invalid Vendor number <00123>"));
    EXPECT_FALSE(contains(text, "Invalid Vendor number <>"));
    EXPECT_FALSE(contains(text, "broken date <>"));
}

// Labels copied as printed give the number they spell; a text the
// database reads whole keeps its value; one that spells no number, and a
// date that is not YYYYMMDD, is left out with a line naming the document,
// the field and the value.
TEST(ZdbzvdLabels, AmountsAsPrintedAndDatesNotYyyymmdd) {
    // One document is made per case, so case r is row r and document r. A null in the last member
    // means that no line at all may be logged for that document.
    struct Case {
        const char* amount;
        const char* date;
        const char* storedAmount;
        const char* storedDate;
        const char* broken;  // the field found broken ("amount", "date"), or null
    };
    const Case cases[] = {
        // A currency before the number, blanks between digit groups.
        {"$8.20", "", "8.20", "", nullptr},
        {"EUR 8,60", "", "8.60", "", nullptr},
        {"1 356.36", "", "1356.36", "", nullptr},
        {"1 234 567,89", "", "1234567.89", "", nullptr},
        {"EUR -1 234,50", "", "-1234.50", "", nullptr},
        {"CHF .50", "", "0.50", "", nullptr},
        // Read whole, or read as far as today: as they were.
        {"-12.50", "", "-12.50", "", nullptr},
        {"12", "", "12.00", "", nullptr},
        {"0.00", "", "0.00", "", nullptr},
        {"1.234,56", "", "1234.56", "", nullptr},
        {"8.20 EUR", "", "8.20", "", nullptr},
        {"12.50-", "", "12.50", "", nullptr},
        {"", "", "0.00", "", nullptr},
        // No number: left out.
        {"n/a", "", "0.00", "", "amount"},
        {"USD", "", "0.00", "", "amount"},
        {"nan", "", "0.00", "", "amount"},
        // Dates.
        {"1.00", "20200131", "1.00", "20200131", nullptr},
        {"1.00", "2020-1-5", "1.00", "", "date"},
        {"1.00", "20201301", "1.00", "", "date"},
        {"1.00", "20200100", "1.00", "", "date"},
    };
    std::vector<TestDoc> docs;
    for (const Case& c : cases) {
        // The name carries the index the document is about to get, so the first is "in/d0.tif" and
        // its log lines say "in/d0".
        const std::string n = "in/d" + std::to_string(docs.size()) + ".tif";
        // The codes 2, 1 and 3 are those the field list test above lays out as integer, amount and
        // date. The vendor is a valid number throughout, so it adds no log line that would upset
        // the check for silent documents.
        docs.push_back({n, {{"Vendor", "7", 2}, {"Total", c.amount, 1}, {"Date", c.date, 3}}});
    }
    OpenTable table(docs);
    MtbCollect collect;
    ZNDVR_InfoMine_ZDB zdb;
    ASSERT_TRUE(collect.init("Vendor", ""));
    ASSERT_EQ(Mtb2zdb_Pass1(collect, table.mtb), 0);
    LogCapture log;
    ASSERT_EQ(suck_my_mtb_pass2(zdb, table.mtb, collect), static_cast<int32_t>(docs.size()));
    const std::string text = log.take();
    ASSERT_TRUE(zdb.finalize());
    ASSERT_EQ(names(zdb), (std::vector<std::string>{"UNIQUENAME", "Vendor", "Total", "Date"}));
    for (size_t r = 0; r < std::size(cases); ++r) {
        const Case& c = cases[r];
        SCOPED_TRACE(std::string(c.amount) + " / " + c.date);
        EXPECT_EQ(value(zdb, 2, static_cast<int64_t>(r)), c.storedAmount);
        EXPECT_EQ(value(zdb, 3, static_cast<int64_t>(r)), c.storedDate);
        // The comma after the number matters: without it the text for document 1 would also match
        // the lines of documents 10 to 19.
        const std::string doc = "for doc #" + std::to_string(r) + ", ";
        if (c.broken != nullptr) {
            const bool amount = std::string(c.broken) == "amount";
            const std::string line = "*seufz* broken " + std::string(c.broken) + " <" +
                                     (amount ? c.amount : c.date) + "> ? " + doc + "in/d" +
                                     std::to_string(r) + ", field <" + (amount ? "Total" : "Date") + ">\n";
            EXPECT_TRUE(contains(text, line)) << line << text;
        }
        // This works both ways: a broken value must be logged, and a good one must leave no line
        // naming its document.
        EXPECT_EQ(c.broken != nullptr, contains(text, doc)) << text;
    }
}

TEST_F(ZdbzvdPasses, ZdbAndZvdReadBack) {
    ASSERT_TRUE(collect.init("Vendor", ""));
    ASSERT_EQ(Mtb2zdb_Pass1(collect, table.mtb), 0);
    ASSERT_EQ(suck_my_mtb_pass2(zdb, table.mtb, collect), 5);
    const std::string zdbBytes = written(zdb);
    LogCapture log;
    // Pass 3 needs no table, only the vendors that pass 2 left in the collector. They are keyed by
    // the number's text, not its value, so "00123" and "123" stay two rows although both are
    // stored as 123.
    EXPECT_EQ(suck_my_mtb_pass3(zvd, collect), 4);
    EXPECT_TRUE(contains(log.take(), "Processed 4 vendor infos for ZVD.\n"));
    const std::string zvdBytes = written(zvd);

    ZNDVR_InfoMine_ZDB readZdb;
    std::istringstream zdbIn(zdbBytes, std::ios::binary);
    ASSERT_EQ(readZdb.Load(zdbIn), 0);
    EXPECT_EQ(readZdb.getVendorField(), 1);
    EXPECT_EQ(names(readZdb), names(zdb));
    for (int64_t r = 0; r < 6; ++r) EXPECT_EQ(row(readZdb, r), row(zdb, r));

    ZNDVR_InfoMine_ZDB readZvd;
    std::istringstream zvdIn(zvdBytes, std::ios::binary);
    ASSERT_EQ(readZvd.Load(zvdIn), 0);
    EXPECT_EQ(readZvd.getDocuments(), 4u);
    // In the ZVD the vendor field is column 0, the name, and the number stands in column 1. In the
    // ZDB the vendor number itself is the vendor field.
    EXPECT_EQ(readZvd.getVendorField(), 0);
    EXPECT_EQ(names(readZvd), (std::vector<std::string>{"UNIQUENAME", "Vendor"}));
    EXPECT_EQ(comment(readZvd, 0), "  vendor name");
    EXPECT_EQ(comment(readZvd, 1), "  vendor number");
    EXPECT_EQ(readZvd.getDescriptors()[0].kind, ZDB_KIND_STRING);
    EXPECT_EQ(readZvd.getDescriptors()[0].size, 33);  // the generic name + 1
    EXPECT_EQ(readZvd.getDescriptors()[1].kind, ZDB_KIND_INTEGER);
    EXPECT_EQ(readZvd.getDescriptors()[1].size, 4);
    // Sorted by the number text; the empty number sorts first.
    const std::vector<std::vector<std::string>> rows = {
        {"Tyrell Corporation Generic Class", "0"},
        {"00123", "123"},
        {"123", "123"},
        {"12A", "12"},
    };
    // The order is that of text and not of numbers: "123" comes before "12A" because '3' sorts
    // before 'A', even though 123 is larger than 12.
    for (size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(row(readZvd, static_cast<int64_t>(r)), rows[r]) << r;
}

// Amounts are parsed and written in a process whose C locale uses ',' as decimal point. The bytes
// must equal those made beforehand, since a stored database may not depend on the machine's
// language settings.
TEST_F(ZdbzvdPasses, CommaDecimalPointChangesNoByte) {
    ASSERT_TRUE(collect.init("Vendor", ""));
    ASSERT_EQ(Mtb2zdb_Pass1(collect, table.mtb), 0);
    ASSERT_EQ(suck_my_mtb_pass2(zdb, table.mtb, collect), 5);
    const std::string expected = written(zdb);

    const char* localeName = nullptr;
    // setlocale returns null for a locale that is not installed, and the decimal point is checked
    // as well, so only a locale that really changes number formatting is taken.
    for (const char* n : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_ALL, n) != nullptr &&
            std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            localeName = n;
            break;
        }
    }
    // A candidate may have been set and then turned down for its decimal point, so the locale is
    // put back before the test is skipped.
    if (localeName == nullptr) {
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no locale with a ',' decimal point installed";
    }
    // The C++ library may not know a name that setlocale accepted, and its constructor then
    // throws. The test goes on with the C locale alone, which has already been changed.
    try {
        std::locale::global(std::locale(localeName));
    } catch (const std::runtime_error&) {
    }
    MtbCollect again;
    ZNDVR_InfoMine_ZDB db;
    ASSERT_TRUE(again.init("Vendor", ""));
    ASSERT_EQ(Mtb2zdb_Pass1(again, table.mtb), 0);
    ASSERT_EQ(suck_my_mtb_pass2(db, table.mtb, again), 5);
    const std::string got = written(db);
    // Both locales belong to the whole process, so they are put back before the comparison and
    // tests that run later see the classic ones.
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
    EXPECT_EQ(got, expected);
}

// ---- vendor field and build variants -------------------------------------------------

// The class field becomes column 1 wherever the first document lists it:
// last, or second (the nearest place that still moves it).
TEST(ZdbzvdVendor, ClassFieldListedLaterIsColumnOne) {
    struct Case {
        const char* what;
        std::vector<TestDoc> docs;
    };
    const Case cases[] = {
        {"listed last",
         {{"x.tif", {{"A", "alpha", S}, {"B", "5", I}, {"Vendor", "77", I}}},
          {"y.tif", {{"B", "6", I}, {"A", "beta", S}, {"Vendor", "78", I}}}}},
        {"listed second",
         {{"x.tif", {{"A", "alpha", S}, {"Vendor", "77", I}, {"B", "5", I}}},
          {"y.tif", {{"B", "6", I}, {"A", "beta", S}, {"Vendor", "78", I}}}}},
    };
    // UNIQUENAME holds index 0, so "listed last" starts the vendor at 3 and "listed second" at 2.
    // The second document lists its fields in another order, which shows that values find their
    // column by name and not by position.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        OpenTable t(k.docs);
        MtbCollect c;
        ASSERT_TRUE(c.init("Vendor", ""));
        ASSERT_EQ(Mtb2zdb_Pass1(c, t.mtb), 0);
        ZNDVR_InfoMine_ZDB db;
        ASSERT_EQ(suck_my_mtb_pass2(db, t.mtb, c), 2);
        ASSERT_TRUE(db.finalize());
        EXPECT_EQ(db.getVendorField(), 1);
        EXPECT_EQ(names(db), (std::vector<std::string>{"UNIQUENAME", "Vendor", "A", "B"}));
        EXPECT_EQ(row(db, 0), (std::vector<std::string>{"x", "77", "alpha", "5"}));
        EXPECT_EQ(row(db, 1), (std::vector<std::string>{"y", "78", "beta", "6"}));
        EXPECT_EQ(db.getFieldType(1), I);
        EXPECT_EQ(db.getDescriptors()[1].size, 4);
    }
}

// Pass 1 succeeds even though no document has the class field. The error appears only in passes 2
// and 3, which return -1 and leave databases that cannot be finalized.
TEST(ZdbzvdVendor, NoVendorFieldFailsPassesTwoAndThree) {
    OpenTable t({{"x.tif", {{"A", "alpha", S}}}});
    MtbCollect c;
    ASSERT_TRUE(c.init("Company", ""));
    ASSERT_EQ(Mtb2zdb_Pass1(c, t.mtb), 0);
    ZNDVR_InfoMine_ZDB db;
    ZNDVR_InfoMine_ZDB zvd;
    LogCapture log;
    EXPECT_EQ(suck_my_mtb_pass2(db, t.mtb, c), -1);
    EXPECT_EQ(suck_my_mtb_pass3(zvd, c), -1);
    EXPECT_TRUE(contains(log.take(), "Found no vendor number field in field list (-1). bye...\n"));
    EXPECT_FALSE(db.finalize());
    EXPECT_FALSE(zvd.finalize());
}

// One document has an empty vendor and the other has none, and together they make a single entry
// under the empty number. Pass 3 gives it the generic name and the number 0. Index 2 is still
// right for the vendor here, because pass 2 has not yet moved the column.
TEST(ZdbzvdVendor, VendorNeverGivenMakesOneGenericVendor) {
    OpenTable t({{"x.tif", {{"A", "alpha", S}, {"Vendor", "", I}}},
                 {"y.tif", {{"A", "beta", S}}}});
    MtbCollect c;
    ASSERT_TRUE(c.init("Vendor", ""));
    ASSERT_EQ(Mtb2zdb_Pass1(c, t.mtb), 0);
    EXPECT_EQ(c.fieldInfo[2].nonEmpty, 0);
    ZNDVR_InfoMine_ZDB db;
    ASSERT_EQ(suck_my_mtb_pass2(db, t.mtb, c), 2);
    ZNDVR_InfoMine_ZDB zvd;
    ASSERT_EQ(suck_my_mtb_pass3(zvd, c), 1);
    ASSERT_TRUE(zvd.finalize());
    EXPECT_EQ(row(zvd, 0), (std::vector<std::string>{"Tyrell Corporation Generic Class", "0"}));
}

TEST(ZdbzvdVendor, NoVendorAtAllLeavesAnEmptyZvd) {
    MtbCollect c;
    ASSERT_TRUE(c.init("Vendor", ""));
    addField(c, "Vendor", 2, 0, 3);
    Lines lines;
    // Listing the fields locates the vendor column, without which pass 3 would return -1. With the
    // column known and no vendor gathered it returns 0, which is not an error: both columns are
    // laid out, only the rows are missing.
    ASSERT_EQ(Mtb2zdb_GetFieldList(c, lines), 1);
    ZNDVR_InfoMine_ZDB zvd;
    EXPECT_EQ(suck_my_mtb_pass3(zvd, c), 0);
    EXPECT_EQ(zvd.getFields(), 2u);
    EXPECT_FALSE(zvd.finalize());  // no rows
}

// The first name seen for a number wins, and a differing later one is only logged. An empty name
// is kept as empty in the collector; pass 3 is what replaces it with the generic name.
TEST(ZdbzvdVendor, SeparateNameFieldKeepsTheFirstName) {
    OpenTable t({{"x.tif", {{"Vendor", "1", I}, {"Supplier", "ACME", S}}},
                 {"y.tif", {{"Vendor", "1", I}, {"Supplier", "Acme Inc", S}}},
                 {"z.tif", {{"Vendor", "2", I}, {"Supplier", "", S}}}});
    MtbCollect c;
    ASSERT_TRUE(c.init("Vendor", "Supplier"));
    ASSERT_EQ(Mtb2zdb_Pass1(c, t.mtb), 0);
    ZNDVR_InfoMine_ZDB db;
    LogCapture log;
    ASSERT_EQ(suck_my_mtb_pass2(db, t.mtb, c), 3);
    const std::string text = log.take();
    EXPECT_EQ(c.vendorNameField, 2);
    EXPECT_TRUE(contains(text, "Brilliant: vendor <1> found as <Acme Inc> but already known as "
                               "<ACME> for doc #1, y\n"));
    EXPECT_TRUE(contains(text, "Brilliant: no vendor name found for doc #2 <z>\n"));
    EXPECT_EQ(c.vendors, (std::map<std::string, std::string>{{"1", "ACME"}, {"2", ""}}));

    ZNDVR_InfoMine_ZDB zvd;
    ASSERT_EQ(suck_my_mtb_pass3(zvd, c), 2);
    ASSERT_TRUE(zvd.finalize());
    EXPECT_EQ(row(zvd, 0), (std::vector<std::string>{"ACME", "1"}));
    EXPECT_EQ(row(zvd, 1), (std::vector<std::string>{"Tyrell Corporation Generic Class", "2"}));
}

TEST(ZdbzvdVendor, UnnamedDocumentsShareTheEmptyName) {
    OpenTable t({{std::nullopt, {{"Vendor", "1", I}}}, {std::nullopt, {{"Vendor", "2", I}}}});
    MtbCollect c;
    ASSERT_TRUE(c.init("Vendor", ""));
    ASSERT_EQ(Mtb2zdb_Pass1(c, t.mtb), 0);
    ZNDVR_InfoMine_ZDB db;
    LogCapture log;
    ASSERT_EQ(suck_my_mtb_pass2(db, t.mtb, c), 2);
    // The second unnamed document collides with the first on the empty base name, which is logged
    // with its number 1. As with any repeated name the row is still filled and counted.
    EXPECT_TRUE(contains(log.take(), "FAIL: <> 1\n"));
    ASSERT_TRUE(db.finalize());
    // Both keep their class.
    EXPECT_EQ(value(db, 1, 0), "1");
    EXPECT_EQ(value(db, 1, 1), "2");
    EXPECT_EQ(db.getDescriptors()[0].size, 1);  // longest base name 0, + 1
}

// Pass 1 runs over both tables before either is filled, so both databases get columns and widths
// that cover the whole build. "A" is sized for the 19 characters found only in the second table,
// and "B", which the first table lacks, reads 0.00 there.
TEST(ZdbzvdVendor, BuildOverTwoTablesGivesOneLayout) {
    OpenTable first({{"a1.tif", {{"Vendor", "1", I}, {"A", "x", S}}}});
    OpenTable second({{"b1.tif", {{"B", "3.5", A}, {"Vendor", "2", I}}},
                      {"b2.tif", {{"Vendor", "1", I}, {"A", "a much longer value", S}}}});
    MtbCollect c;
    ASSERT_TRUE(c.init("Vendor", ""));
    ASSERT_EQ(Mtb2zdb_Pass1(c, first.mtb), 0);
    ASSERT_EQ(Mtb2zdb_Pass1(c, second.mtb), 0);

    ZNDVR_InfoMine_ZDB zdb1;
    ZNDVR_InfoMine_ZDB zdb2;
    ASSERT_EQ(suck_my_mtb_pass2(zdb1, first.mtb, c), 1);
    ASSERT_EQ(suck_my_mtb_pass2(zdb2, second.mtb, c), 2);
    ASSERT_TRUE(zdb1.finalize());
    ASSERT_TRUE(zdb2.finalize());
    const std::vector<std::string> columns = {"UNIQUENAME", "Vendor", "A", "B"};
    EXPECT_EQ(names(zdb1), columns);
    EXPECT_EQ(names(zdb2), columns);
    EXPECT_EQ(zdb1.getDescriptors()[2].size, zdb2.getDescriptors()[2].size);
    EXPECT_EQ(row(zdb1, 0), (std::vector<std::string>{"a1", "1", "x", "0.00"}));
    EXPECT_EQ(row(zdb2, 0), (std::vector<std::string>{"b1", "2", "", "3.50"}));
    EXPECT_EQ(row(zdb2, 1), (std::vector<std::string>{"b2", "1", "a much longer value", "0.00"}));
    // Each table counts its own rows.
    EXPECT_EQ(c.acceptedDocuments, 3u);

    ZNDVR_InfoMine_ZDB zvd;
    EXPECT_EQ(suck_my_mtb_pass3(zvd, c), 2);
}

// Without init the collector has no column 0, and both passes return -1 before any document name
// is recorded.
TEST(ZdbzvdVendor, PassesRefuseACollectorNeverInitialised) {
    OpenTable t({{"x.tif", {{"Vendor", "1", I}}}});
    MtbCollect c;
    ZNDVR_InfoMine_ZDB db;
    EXPECT_EQ(Mtb2zdb_Pass1(c, t.mtb), -1);
    EXPECT_EQ(Mtb2zdb_Pass2(c, db, t.mtb), -1);
    EXPECT_TRUE(db.documentNames().empty());
}
