/*
 * Drives ZNDVR_InfoMine_ZDB through its life cycle and pins the bytes it stores. A database is
 * given a row count, laid out from TAB-separated field lines, filled row by row, then finalised
 * directly or as part of a write; the resulting stream is loaded into a fresh object and compared.
 * The helpers share one sample (field lines, longest lengths, input rows, printed rows), so most
 * tests start from the same stream and change a few bytes, the byte order or the locale. Damaged
 * input has to end in a negative code and a database that is not ready.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "store/zdb_test_util.h"
#include "store/zndvr_infomine_zdb.h"
#include "test_support.h"

namespace {

using Lines = std::vector<std::string>;
using Values = std::vector<std::string>;

using test_support::LogCapture;
using test_support::tempPath;
using zdbtest::comment;
using zdbtest::name;
using zdbtest::written;

// A database with a column of every storage kind and width.
const Lines kFieldList = {
    "UNIQUENAME\tS1\tstring\t# ",
    "Vendor\tI4\tinteger\t# vendor number",
    "Total\tF8\tamount\t# ",
    "Tax\tF4\tamount\t# ",
    "Count\tI8\tinteger\t# ",
    "Short\tI2\tinteger\t# ",
    "Tiny\tI1\tinteger\t# ",
    "Date\tS1\tdate\t# YYYYMMDD",
    "Words\tS1\tphrase\t# multi word",
};
// Longest text per column, in field order. A string column gets slots one byte wider than this for
// the terminator (8 gives 9, 15 gives 16), while numeric columns take their width from the storage
// code. Too small a number here would cut the sample strings.
const std::vector<uint64_t> kLongest = {8, 3, 7, 5, 11, 5, 3, 8, 15};
// Input texts, with a comma as decimal point, a value beyond 32 bits, the upper limits of the
// 16-bit and 8-bit columns, and a row whose numeric texts are empty.
const std::vector<Values> kRows = {
    {"doc-0001", "123", "1234.56", "19.5", "9000000000", "-1234", "-7", "20200131", "two words"},
    {"doc-0002", "7", "0,5", "-2.25", "-1", "32767", "127", "20191231", ""},
    {"doc-0003", "", "", "", "", "", "", "", "three word text"},
};
// What kRows must read back as: amounts with two decimals ("0,5" becomes "0.50"), empty numeric
// texts as zero, strings unchanged. Both tables must be edited together, row by row.
const std::vector<Values> kPrinted = {
    {"doc-0001", "123", "1234.56", "19.50", "9000000000", "-1234", "-7", "20200131", "two words"},
    {"doc-0002", "7", "0.50", "-2.25", "-1", "32767", "127", "20191231", ""},
    {"doc-0003", "0", "0.00", "0.00", "0", "0", "0", "", "three word text"},
};

// Sets the row count first because column offsets depend on it, then lays out the columns and
// fills them. The database is left unfinalised, so callers must finalise or write it before
// reading. ASSERT_EQ needs a void function and leaves only this helper, so a calling test carries
// on after a failure here.
void build(ZNDVR_InfoMine_ZDB& db, const Lines& lines, const std::vector<uint64_t>& longest,
           const std::vector<Values>& rows, int32_t vendorField = 1) {
    db.setDocuments(static_cast<uint32_t>(rows.size()));
    ASSERT_EQ(db.Plain_Direct(lines, vendorField, longest), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        // A copy, because filling a float column may rewrite the text in place, as "12,5" to
        // "12.5", and the shared rows must stay as they are.
        Values v = rows[r];
        ASSERT_EQ(db.AddDocFlds_Direct(v, static_cast<int64_t>(r)), 0);
    }
}

// Gives the stream of the sample database in the byte order of the host. Nothing finalises it
// explicitly, since writing does that itself.
std::string sampleStream() {
    ZNDVR_InfoMine_ZDB db;
    build(db, kFieldList, kLongest, kRows);
    return written(db);
}

// The input stream ends with this function, so whatever a test reads afterwards has to come from
// data the database itself holds.
int loadFrom(ZNDVR_InfoMine_ZDB& db, const std::string& bytes) {
    std::istringstream in(bytes, std::ios::binary);
    return db.Load(in);
}

std::string value(const ZNDVR_InfoMine_ZDB& db, int32_t field, int64_t row, int* code = nullptr) {
    char buf[ZNDVR_InfoMine_ZDB::VALUE_TEXT_SIZE];
    // A marker, so that a call which leaves the buffer alone can be told from one that stores an
    // empty string on error.
    std::strcpy(buf, "untouched");
    const int rc = db.getValueText(field, row, buf, sizeof(buf));
    if (code) *code = rc;
    return buf;
}

// Compares a ready database with kPrinted cell by cell, for built, loaded and byte-swapped
// databases alike. Field types are left out, because a database loaded from a stream has none.
void expectSample(const ZNDVR_InfoMine_ZDB& db) {
    ASSERT_TRUE(db.isReady());
    ASSERT_EQ(db.getFields(), kFieldList.size());
    ASSERT_EQ(db.getDocuments(), kRows.size());
    EXPECT_EQ(db.getVendorField(), 1);
    const char* names[] = {"UNIQUENAME", "Vendor", "Total", "Tax", "Count",
                           "Short", "Tiny", "Date", "Words"};
    for (int32_t f = 0; f < 9; ++f) EXPECT_EQ(name(db, f), names[f]);
    EXPECT_EQ(comment(db, 1), " vendor number");
    EXPECT_EQ(comment(db, 7), " YYYYMMDD");
    for (size_t r = 0; r < kRows.size(); ++r)
        for (int32_t f = 0; f < 9; ++f) {
            SCOPED_TRACE("row " + std::to_string(r) + " field " + std::to_string(f));
            int rc = 1;
            EXPECT_EQ(value(db, f, static_cast<int64_t>(r), &rc), kPrinted[r][static_cast<size_t>(f)]);
            EXPECT_EQ(rc, 0);
        }
}

// Reads a word in host byte order. The copy allows offsets that are not aligned; the caller must
// make sure that four bytes exist at the position.
uint32_t u32At(const std::string& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

void putU32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }

// The stream as a machine of the other byte order would have written it,
// worked out from the stored layout alone.
std::string otherByteOrder(const std::string& s) {
    std::string out = s;
    auto reverse = [&out](size_t at, size_t width) {
        std::reverse(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + width));
    };
    // The counts are taken before the header is reversed, since u32At understands host order only.
    // The same holds for the column offset of each descriptor below.
    const uint32_t documents = u32At(s, 4);
    const uint32_t fields = u32At(s, 8);
    for (size_t w = 0; w < 8; ++w) reverse(w * 4, 4);
    for (uint32_t f = 0; f < fields; ++f) {
        // Descriptors of 16 bytes follow the 32-byte header: three words, which are reversed, and
        // four single bytes, which have no byte order. Descriptor 1 therefore starts at 48.
        const size_t d = 32 + 16 * f;
        const uint32_t column = u32At(s, d);
        const uint8_t kind = static_cast<uint8_t>(s[d + 12]);
        const uint8_t size = static_cast<uint8_t>(s[d + 13]);
        reverse(d, 4);
        reverse(d + 4, 4);
        reverse(d + 8, 4);
        // Only integers of 2, 4 or 8 bytes and floats of 4 or 8 bytes depend on byte order.
        // Strings and one-byte integers stay as they are.
        const bool wide = (kind == 2 && (size == 2 || size == 4 || size == 8)) ||
                          (kind == 3 && (size == 4 || size == 8));
        if (wide)
            for (uint32_t r = 0; r < documents; ++r) reverse(column + r * size, size);
    }
    return out;
}

}  // namespace

// ---- layout, fill, write, read --------------------------------------------

TEST(ZdbRoundTrip, FilledDatabaseReadsBackWithEveryColumnKind) {
    ZNDVR_InfoMine_ZDB built;
    build(built, kFieldList, kLongest, kRows);
    // Finalising makes a filled database readable without writing it anywhere.
    ASSERT_TRUE(built.finalize());
    expectSample(built);

    ZNDVR_InfoMine_ZDB loaded;
    ASSERT_EQ(loadFrom(loaded, sampleStream()), 0);
    EXPECT_FALSE(loaded.isSwapped());
    expectSample(loaded);
}

TEST(ZdbRoundTrip, OtherByteOrderReadsBackTheSame) {
    const std::string native = sampleStream();
    const std::string swapped = otherByteOrder(native);
    // Guards the test itself: if the helper changed nothing, the load below would prove nothing
    // about swapping.
    ASSERT_NE(swapped, native);

    LogCapture log;
    ZNDVR_InfoMine_ZDB db;
    ASSERT_EQ(loadFrom(db, swapped), 0);
    const std::string out = log.take();
    EXPECT_TRUE(db.isSwapped());
    EXPECT_NE(out.find("ZDB stream needs endian swap.\n"), std::string::npos) << out;
    expectSample(db);
}

TEST(ZdbRoundTrip, StoredLayout) {
    ZNDVR_InfoMine_ZDB db;
    build(db, {"UNIQUENAME\tS1\tstring\t# ", "Num\tI2\tinteger\t# vendor"}, {3, 2},
          {{"ab", "258"}, {"xyz", "-2"}});
    const std::string s = written(db);
    const uint32_t descEnd = 32 + 2 * 16;
    // 64 bytes of header and descriptors, two string slots of 3 + 1 bytes, two 16-bit numbers,
    // then the names text, whose length is the header word at 16: 64 + 8 + 4 + 25 = 101.
    ASSERT_EQ(s.size(), descEnd + 2 * 4 + 2 * 2 + u32At(s, 16));
    EXPECT_EQ(u32At(s, 0), ZDB_MAGIC);
    EXPECT_EQ(u32At(s, 4), 2u);
    EXPECT_EQ(u32At(s, 8), 2u);
    // Where the columns end and the names text starts: 64 + 8 + 4 = 76.
    EXPECT_EQ(u32At(s, 12), descEnd + 8 + 4);
    EXPECT_EQ(u32At(s, 20), 1u);
    EXPECT_EQ(u32At(s, 24), 0u);
    EXPECT_EQ(u32At(s, 28), 0u);
    // Descriptors: column offset, name, comment, kind, size, longest, decimals.
    EXPECT_EQ(u32At(s, 32), descEnd);
    EXPECT_EQ(u32At(s, 36), 0u);
    // Offsets count from the start of the names text. "UNIQUENAME" and its terminator take 11
    // bytes, the comment " " takes 2, so the next name is at 13; "Num" takes 4, which puts its
    // comment at 17.
    EXPECT_EQ(u32At(s, 40), 11u);
    // Kind 1 (string), slot size 4, longest text 3, no decimals. The explicit length keeps the
    // zero byte in the comparison.
    EXPECT_EQ(std::string(s, 44, 4), std::string("\x01\x04\x03\x00", 4));
    // The second column follows directly after two slots of four bytes, with no padding between
    // columns.
    EXPECT_EQ(u32At(s, 48), descEnd + 8);
    EXPECT_EQ(u32At(s, 52), 13u);
    EXPECT_EQ(u32At(s, 56), 17u);
    EXPECT_EQ(std::string(s, 60, 4), std::string("\x02\x02\x02\x00", 4));
    // Zero-filled string slots, then the 16-bit column.
    EXPECT_EQ(std::string(s, descEnd, 8), std::string("ab\0\0xyz\0", 8));
    int16_t nums[2];
    std::memcpy(nums, s.data() + descEnd + 8, 4);
    EXPECT_EQ(nums[0], 258);
    EXPECT_EQ(nums[1], -2);
    // Names and comments alternate, each ended by a zero byte. The length 25 is given because a
    // plain literal would stop at the first of them.
    EXPECT_EQ(s.substr(descEnd + 12), std::string("UNIQUENAME\0 \0Num\0 vendor\0", 25));
}

TEST(ZdbRoundTrip, LoadedDatabaseWritesTheSameBytesAgain) {
    const std::string original = sampleStream();
    ZNDVR_InfoMine_ZDB db;
    ASSERT_EQ(loadFrom(db, original), 0);
    EXPECT_EQ(written(db), original);
}

TEST(ZdbRoundTrip, SecondWriteOfABuildKeepsItsNames) {
    ZNDVR_InfoMine_ZDB db;
    build(db, kFieldList, kLongest, kRows);
    const std::string first = written(db);
    // Writing must leave the database in a state that gives the same bytes again, with names and
    // offsets intact, and it stays readable afterwards.
    EXPECT_EQ(written(db), first);
    expectSample(db);
}

TEST(ZdbRoundTrip, FileOpenedByPathLoads) {
    const std::string path = tempPath("zdb_file");
    {
        // The inner block ends the output stream's life, which flushes and closes the file before
        // it is opened for reading.
        std::ofstream out(path, std::ios::binary);
        const std::string s = sampleStream();
        out.write(s.data(), static_cast<std::streamsize>(s.size()));
    }
    ZNDVR_InfoMine_ZDB db;
    ASSERT_TRUE(db.Open(path));
    // Load without an argument reads from the input set by Open; with no input it returns -1.
    ASSERT_EQ(db.Load(), 0);
    expectSample(db);

    // Close keeps the data but the database is no longer ready.
    EXPECT_EQ(db.Close(), 0);
    EXPECT_FALSE(db.isReady());
    EXPECT_EQ(db.getFields(), kFieldList.size());
    int rc = 0;
    value(db, 0, 0, &rc);
    EXPECT_EQ(rc, -3);
    EXPECT_EQ(db.Load(), -1);  // no input any more

    ASSERT_TRUE(db.Open(path));
    // Reading the header alone fills the field and row counts but leaves the database not ready,
    // so values cannot be read yet.
    EXPECT_EQ(db.LoadHeader(), 8);
    EXPECT_EQ(db.getFields(), kFieldList.size());
    EXPECT_EQ(db.getDocuments(), kRows.size());
    EXPECT_FALSE(db.isReady());
    std::remove(path.c_str());

    // A failed Open leaves no input behind, so both load calls must refuse instead of reading from
    // the file opened earlier.
    EXPECT_FALSE(db.Open(path));
    EXPECT_EQ(db.Load(), -1);
    EXPECT_EQ(db.LoadHeader(), -1);
}

// ---- layout from the field list ------------------------------------------------

TEST(ZdbFieldList, StorageTypeAndCommentOfOneLine) {
    // One field line with the name, comment, storage and type expected from it. A type of -1
    // stands for a line that names none, which the database reports as 255. Storage codes it does
    // not know, such as I3, F5 or X9, fall back to string.
    struct Case {
        const char* line;
        const char* name;
        const char* comment;
        uint8_t kind, size;
        int type;
    };
    // Size of a string column: longest (5) + 1.
    const Case cases[] = {
        {"a\tF4\tamount\t# c", "a", " c", ZDB_KIND_FLOAT, 4, 1},
        {"a\tf8\t# c", "a", " c", ZDB_KIND_FLOAT, 8, -1},
        {"a\ti1\tinteger\t#x", "a", "x", ZDB_KIND_INTEGER, 1, 2},
        {"a\tI2", "a", "", ZDB_KIND_INTEGER, 2, -1},
        {"a\tI4\tdate", "a", "", ZDB_KIND_INTEGER, 4, 3},
        {"a\tI8\tphrase  \t # x y", "a", " x y", ZDB_KIND_INTEGER, 8, 4},
        {"a\tI3\tstring\t#", "a", "", ZDB_KIND_STRING, 6, 0},
        {"a\tF5\tdate\t#", "a", "", ZDB_KIND_STRING, 6, 3},
        {"a\tX9\tphrase\t#", "a", "", ZDB_KIND_STRING, 6, 4},
        {"a\t\tamount\t# c", "a", " c", ZDB_KIND_STRING, 6, 1},
        {"long_name\tS1\tstring\t#", "long_name", "", ZDB_KIND_STRING, 6, 0},
        // A line with a TAB ends the name there, blanks and all; one
        // without ends it at a blank, and the comment part's first
        // character ends the name.
        {"a b\tF8", "a b", "", ZDB_KIND_FLOAT, 8, -1},
        {"Invoice Number\tI4\tinteger\t# ", "Invoice Number", " ", ZDB_KIND_INTEGER, 4, 2},
        {"a b", "a", "", ZDB_KIND_STRING, 6, -1},
        {"a", "a", "", ZDB_KIND_STRING, 6, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh database for each case, as storage and type carry over from line to line within
        // a list and must not leak between cases.
        ZNDVR_InfoMine_ZDB db;
        // One row is enough, but it is needed: finalising fails with zero rows, and names cannot
        // be read before it.
        db.setDocuments(1);
        ASSERT_EQ(db.Plain_Direct({c.line}, 0, {5}), 0);
        ASSERT_TRUE(db.finalize());
        EXPECT_EQ(name(db, 0), c.name);
        EXPECT_EQ(comment(db, 0), c.comment);
        EXPECT_EQ(db.getDescriptors()[0].kind, c.kind);
        EXPECT_EQ(db.getDescriptors()[0].size, c.size);
        EXPECT_EQ(db.getFieldType(0), c.type < 0 ? 255 : c.type);
    }
}

TEST(ZdbFieldList, StorageAndTypeCarryOverToTheNextLine) {
    ZNDVR_InfoMine_ZDB db;
    db.setDocuments(1);
    // "b" has empty storage and type and takes F8 and amount from "a". "c" names its own storage
    // but no type, so it is an integer column still typed amount, and "d" is a string column with
    // that same type.
    ASSERT_EQ(db.Plain_Direct({"first\t#", "a\tF8\tamount\t#", "b\t\t#", "c\tI4\t# x", "d\tS1"}, 0,
                              {1, 1, 1, 1, 1}),
              0);
    ASSERT_TRUE(db.finalize());
    const auto& d = db.getDescriptors();
    EXPECT_EQ(db.getFieldType(0), 255);  // nothing before the first line
    EXPECT_EQ(d[0].kind, ZDB_KIND_STRING);
    EXPECT_EQ(db.getFieldType(1), 1);
    EXPECT_EQ(d[2].kind, ZDB_KIND_FLOAT);
    EXPECT_EQ(d[2].size, 8);
    EXPECT_EQ(db.getFieldType(2), 1);
    EXPECT_EQ(d[3].kind, ZDB_KIND_INTEGER);
    EXPECT_EQ(db.getFieldType(3), 1);
    EXPECT_EQ(d[4].kind, ZDB_KIND_STRING);
    EXPECT_EQ(db.getFieldType(4), 1);
    EXPECT_EQ(comment(db, 3), " x");

    // An integer column without a named type becomes integer when filled,
    // a float column amount.
    ZNDVR_InfoMine_ZDB untyped;
    // The type is settled when a row is filled: I4 gives 2 and F8 gives 1, while the string column
    // stays at 255.
    build(untyped, {"n\tS1\t#", "i\tI4\t#", "f\tF8\t#"}, {1, 1, 1}, {{"x", "1", "2.5"}}, 0);
    ASSERT_TRUE(untyped.finalize());
    EXPECT_EQ(untyped.getFieldType(0), 255);
    EXPECT_EQ(untyped.getFieldType(1), 2);
    EXPECT_EQ(untyped.getFieldType(2), 1);
}

TEST(ZdbFieldList, WithoutVendorFieldNoColumnsAndAFailedWrite) {
    LogCapture log;
    ZNDVR_InfoMine_ZDB db;
    db.setDocuments(2);
    // With vendor field -1 the layout stops after the descriptors: they exist, but there is no
    // column storage, so filling a row returns -3.
    EXPECT_EQ(db.Plain_Direct({"UNIQUENAME\tS1\tstring\t# ", "x\tI4\tinteger\t# "}, -1, {4, 4}), -1);
    EXPECT_EQ(db.getDescriptors().size(), 2u);
    Values row = {"a", "1"};
    EXPECT_EQ(db.AddDocFlds_Direct(row, 0), -3);

    std::ostringstream out(std::ios::binary);
    db.write(out);
    const std::string text = log.take();
    EXPECT_NE(text.find("No vendor field index. bye...\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Uuuh. Failed to finalize. Bad idea.\n"), std::string::npos) << text;
    EXPECT_TRUE(out.fail());
    // Header, descriptors and names are in the stream all the same.
    EXPECT_EQ(out.str().size(), 32u + 2 * 16 + db.getTextLength());
    EXPECT_FALSE(db.isReady());
}

TEST(ZdbFieldList, VendorFieldAboveTheFormatFailsTheWrite) {
    LogCapture log;
    ZNDVR_InfoMine_ZDB db;
    // The layout accepts the index 70000; the limit is checked on writing. The database has a
    // single field, so it is the vendor index that triggers the message about too many fields.
    build(db, {"a\tS1\t#"}, {1}, {{"x"}}, 70000);
    std::ostringstream out(std::ios::binary);
    db.write(out);
    EXPECT_NE(log.take().find("Uuuh. We have more than 65535 fields ??? Bad idea.\n"),
              std::string::npos);
    EXPECT_TRUE(out.fail());
    // The check comes before the first byte goes out, unlike a failed finalise, which leaves
    // header, descriptors and names in the stream.
    EXPECT_TRUE(out.str().empty());
}

TEST(ZdbFieldList, StreamNotGoodIsNotWritten) {
    LogCapture log;
    ZNDVR_InfoMine_ZDB db;
    build(db, {"a\tS1\t#"}, {1}, {{"x"}}, 0);
    std::ostringstream out(std::ios::binary);
    // A stream that is already bad makes write return before finalising, so the database does not
    // become ready either.
    out.setstate(std::ios::badbit);
    db.write(out);
    EXPECT_NE(log.take().find("ZDB stream not in good state.\n"), std::string::npos);
    EXPECT_FALSE(db.isReady());
}

TEST(ZdbFieldList, FinalizeNeedsRows) {
    ZNDVR_InfoMine_ZDB db;
    db.setDocuments(0);
    // The layout itself accepts zero rows; finalising is the step that refuses them.
    ASSERT_EQ(db.Plain_Direct({"a\tS1\t#"}, 0, {1}), 0);
    EXPECT_FALSE(db.finalize());
    EXPECT_FALSE(db.isReady());
}

// ---- filling rows ------------------------------------------------------------------

TEST(ZdbRows, WrongCountOrRowChangesNothing) {
    LogCapture log;
    ZNDVR_InfoMine_ZDB db;
    build(db, kFieldList, kLongest, kRows);
    Values shortRow = {"a", "1"};
    EXPECT_EQ(db.AddDocFlds_Direct(shortRow, 0), -1);
    Values row = kRows[0];
    // A changed first value, so that a refused call which stored something all the same would show
    // up in expectSample.
    row[0] = "zzz";
    // Rows run from 0 to 2 here. The "max" in the message is the row count, not the last valid
    // index.
    EXPECT_EQ(db.AddDocFlds_Direct(row, 3), -2);
    EXPECT_EQ(db.AddDocFlds_Direct(row, -1), -2);
    const std::string text = log.take();
    EXPECT_NE(text.find("Mismatch in number of fields: 2 given 9 required.\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Invalid document number 3 (max is 3).\n"), std::string::npos) << text;
    ASSERT_TRUE(db.finalize());
    expectSample(db);
}

TEST(ZdbRows, FloatValuesTakeTheLastSeparatorAsDecimalPoint) {
    ZNDVR_InfoMine_ZDB db;
    db.setDocuments(3);
    ASSERT_EQ(db.Plain_Direct({"n\tS1\tstring\t#", "f\tF8\tamount\t#"}, 0, {1, 8}), 0);
    Values a = {"a", "12,5"};
    ASSERT_EQ(db.AddDocFlds_Direct(a, 0), 0);
    EXPECT_EQ(a[1], "12.5");  // rewritten in place
    // The descriptor keeps the largest number of decimals seen in the column: 1 after "12.5",
    // still 1 after "7", 3 after "0.125".
    EXPECT_EQ(db.getDescriptors()[1].decimals, 1);
    Values b = {"b", "7"};
    ASSERT_EQ(db.AddDocFlds_Direct(b, 1), 0);
    EXPECT_EQ(db.getDescriptors()[1].decimals, 1);
    Values c = {"c", "0,125"};
    ASSERT_EQ(db.AddDocFlds_Direct(c, 2), 0);
    EXPECT_EQ(db.getDescriptors()[1].decimals, 3);
    ASSERT_TRUE(db.finalize());
    EXPECT_EQ(value(db, 1, 0), "12.50");  // two decimals whatever the column saw
    EXPECT_EQ(value(db, 1, 1), "7.00");
    // 0.125 is exact in binary, so two decimals are a tie, which rounds to the even digit: 0.12,
    // not 0.13.
    EXPECT_EQ(value(db, 1, 2), "0.12");
}

TEST(ZdbRows, IntegerTextsConvertLikeTheCLibrary) {
    struct Case {
        const char* line;
        const char* text;
        const char* printed;
    };
    // Leading blanks and a sign are accepted, conversion stops at the first other character, and
    // no digits give 0. Out-of-range text clamps to the 32-bit or 64-bit limits, but narrow
    // columns keep the low bits: 300 - 256 = 44 and 70000 - 65536 = 4464.
    const Case cases[] = {
        {"i\tI4\t#", " -42abc", "-42"},
        {"i\tI4\t#", "abc", "0"},
        {"i\tI4\t#", "+7", "7"},
        {"i\tI4\t#", "99999999999", "2147483647"},
        {"i\tI4\t#", "-99999999999", "-2147483648"},
        {"i\tI1\t#", "300", "44"},
        {"i\tI2\t#", "70000", "4464"},
        {"i\tI8\t#", "99999999999", "99999999999"},
        {"i\tI8\t#", "-99999999999999999999999", "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " " + c.text);
        ZNDVR_InfoMine_ZDB db;
        build(db, {"n\tS1\t#", c.line}, {1, 1}, {{"x", c.text}}, 0);
        ASSERT_TRUE(db.finalize());
        EXPECT_EQ(value(db, 1, 0), c.printed);
    }
}

TEST(ZdbRows, StringLongerThanItsSlotIsCut) {
    LogCapture log;
    ZNDVR_InfoMine_ZDB db;
    // The collector saw 300 bytes, but a slot is sized by one byte.
    build(db, {"n\tS1\t#", "s\tS1\t#"}, {1, 300}, {{"x", std::string(300, 'v')}}, 0);
    // A value longer than the collector said is cut as well.
    Values second = {"longer than two", "w"};
    db.setDocuments(1);
    // Row 0 is filled a second time. The first column has slots of 1 + 1 bytes, so one character
    // of the new value remains, while "w" replaces the 254 bytes stored before.
    EXPECT_EQ(db.AddDocFlds_Direct(second, 0), 0);
    const std::string text = log.take();
    EXPECT_NE(text.find("cut to 254 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("cut to 1 bytes"), std::string::npos) << text;
    // 300 + 1 does not fit into the size byte, so the slot stops at 255: 254 characters and the
    // terminator.
    EXPECT_EQ(db.getDescriptors()[1].size, 255);
    // The longest length is a single byte in the descriptor, so 300 is kept as 44. It cannot be
    // used to derive the slot size of such a column.
    EXPECT_EQ(db.getDescriptors()[1].longest, 300 & 0xFF);
    ASSERT_TRUE(db.finalize());
    EXPECT_EQ(value(db, 0, 0), "l");
    EXPECT_EQ(value(db, 1, 0), "w");  // the slot was cleared before the shorter value

    ZNDVR_InfoMine_ZDB full;
    build(full, {"n\tS1\t#", "s\tS1\t#"}, {1, 300}, {{"x", std::string(300, 'v')}}, 0);
    ZNDVR_InfoMine_ZDB loaded;
    ASSERT_EQ(loadFrom(loaded, written(full)), 0);
    EXPECT_EQ(value(loaded, 1, 0), std::string(254, 'v'));
}

// ---- access --------------------------------------------------------------------------

TEST(ZdbAccess, ValueTextChecksItsArguments) {
    LogCapture log;
    ZNDVR_InfoMine_ZDB db;
    int rc = 0;
    // An empty database gives -3. Once ready, a negative field gives -2, a field past the end -1
    // and a row out of range -4; the buffer is emptied in these cases.
    EXPECT_EQ(value(db, 0, 0, &rc), "");
    EXPECT_EQ(rc, -3);
    ASSERT_EQ(loadFrom(db, sampleStream()), 0);
    EXPECT_EQ(value(db, -1, 0, &rc), "");
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(value(db, 9, 0, &rc), "");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(value(db, 0, 3, &rc), "");
    EXPECT_EQ(rc, -4);
    EXPECT_EQ(value(db, 0, -1, &rc), "");
    EXPECT_EQ(rc, -4);
    EXPECT_NE(log.take().find("Invalid row 3"), std::string::npos);

    char small[4];
    // A short buffer is no error: the text is cut to fit with its terminator, "doc-0001" to "doc"
    // and "1234.56" to "123".
    EXPECT_EQ(db.getValueText(0, 0, small, sizeof(small)), 0);
    EXPECT_STREQ(small, "doc");
    EXPECT_EQ(db.getValueText(2, 0, small, sizeof(small)), 0);
    EXPECT_STREQ(small, "123");
}

TEST(ZdbAccess, NamesAndTypesChecked) {
    ZNDVR_InfoMine_ZDB db;
    // Starts as a valid pointer, so that the reset to null on failure is visible.
    const char* n = "x";
    EXPECT_EQ(db.getFieldName(0, n), -3);
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(db.getFieldType(0), -3);

    build(db, kFieldList, kLongest, kRows);
    n = "x";
    EXPECT_EQ(db.getFieldComment(0, n), -3);  // built, not yet finalised
    EXPECT_EQ(n, nullptr);
    ASSERT_TRUE(db.finalize());
    EXPECT_EQ(db.getFieldName(-1, n), -2);
    EXPECT_EQ(db.getFieldName(9, n), -1);
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(db.getFieldType(-1), -2);
    EXPECT_EQ(db.getFieldType(9), -1);
    const int types[] = {0, 2, 1, 1, 2, 2, 2, 3, 4};
    for (int f = 0; f < 9; ++f) EXPECT_EQ(db.getFieldType(f), types[f]);

    // A database read from a stream knows no types.
    ZNDVR_InfoMine_ZDB loaded;
    ASSERT_EQ(loadFrom(loaded, sampleStream()), 0);
    for (int f = 0; f < 9; ++f) EXPECT_EQ(loaded.getFieldType(f), -1);
}

TEST(ZdbAccess, OverwriteVendorField) {
    ZNDVR_InfoMine_ZDB empty;
    EXPECT_EQ(empty.overwriteVendorField("Vendor"), -1);

    ZNDVR_InfoMine_ZDB db;
    ASSERT_EQ(loadFrom(db, sampleStream()), 0);
    {
        LogCapture log;
        // The result is the vendor field in force after the call, changed or not. A name that
        // matches nothing keeps the old index, so a caller cannot tell from the result whether the
        // name was found.
        EXPECT_EQ(db.overwriteVendorField("Vendor"), 1);  // already there
        EXPECT_EQ(db.overwriteVendorField("vendor"), 1);  // names compare exactly
        EXPECT_EQ(db.overwriteVendorField("Count"), 4);
        EXPECT_EQ(db.getVendorField(), 4);
        EXPECT_NE(log.take().find("overwriting ZDB vendor field via ZCF from 1 to 4 -> Count\n"),
                  std::string::npos);
    }
    db.Close();
    LogCapture log;
    // After Close the names cannot be read. The search runs through the fields, the last being 8,
    // logs failures and keeps index 4.
    EXPECT_EQ(db.overwriteVendorField("Vendor"), 4);  // not ready: nothing matches
    EXPECT_NE(log.take().find("Failed to get field 8...\n"), std::string::npos);
}

// ---- damaged streams -------------------------------------------------------------------

TEST(ZdbDamaged, HeaderErrors) {
    const std::string good = sampleStream();
    struct Case {
        const char* what;
        size_t at;
        uint32_t word;
        int code;
        const char* message;
    };
    // Offsets are those of the header words and of descriptors 0 (from 32) and 1 (from 48). With 4
    // rows instead of 3, column 0 still starts at 176, but column 1 would have to start at 176 + 4
    // * 9 = 212 while 203 is stored, so descriptor 1 is the first to disagree. In the "wraps"
    // case, columns end plus text length overflows 32 bits to a small number that would seem to
    // fit.
    const Case cases[] = {
        {"bad magic", 0, 0x12345678u, -2, "ZDB stream has invalid header.\n"},
        {"no fields", 8, 0, -3, "ZDB stream has no fields.\n"},
        {"huge text", 16, 0xFFFFFFFFu, -2, "ZDB header does not fit"},
        {"text one too long", 16, u32At(good, 16) + 1, -2, "ZDB header does not fit"},
        {"huge field count", 8, 0x0FFFFFFFu, -2, "ZDB header does not fit"},
        {"columns end wraps", 12, 0xFFFFFFF0u, -2, "ZDB header does not fit"},
        {"columns end short", 12, u32At(good, 12) - 1, -4, "ZDB columns do not end"},
        {"more rows", 4, 4, -4, "field descriptor 1 is inconsistent"},
        {"name past text", 36, u32At(good, 16) + 1, -4, "field descriptor 0 is inconsistent"},
        {"column moved", 48, u32At(good, 48) + 1, -4, "field descriptor 1 is inconsistent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        putU32(bad, c.at, c.word);
        LogCapture log;
        ZNDVR_InfoMine_ZDB db;
        EXPECT_EQ(loadFrom(db, bad), c.code);
        EXPECT_NE(log.take().find(c.message), std::string::npos);
        EXPECT_FALSE(db.isReady());
        // A failed load leaves no half-filled state: the field count is back to zero.
        EXPECT_EQ(db.getFields(), 0u);
    }

    // A stored vendor field of -1 reads back through its low 16 bits.
    std::string minusOne = good;
    putU32(minusOne, 20, 0xFFFFFFFFu);
    ZNDVR_InfoMine_ZDB db;
    ASSERT_EQ(loadFrom(db, minusOne), 0);
    // Keeping the low 16 bits means that a loaded vendor index cannot exceed the limit of 65535
    // checked on writing.
    EXPECT_EQ(db.getVendorField(), 65535);

    ZNDVR_InfoMine_ZDB none;
    EXPECT_EQ(none.Load(), -1);
}

TEST(ZdbDamaged, EveryTruncationFails) {
    const std::string good = sampleStream();
    // Runs from the empty stream to one lacking just its last byte. The names text reaches to the
    // very end, so even that one byte must be missed.
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        ZNDVR_InfoMine_ZDB db;
        EXPECT_LT(loadFrom(db, good.substr(0, n)), 0);
        EXPECT_FALSE(db.isReady());
        int rc = 0;
        value(db, 0, 0, &rc);
        EXPECT_EQ(rc, -3);
    }
}

TEST(ZdbDamaged, FlippedHeaderAndDescriptorBytesNeverOverrun) {
    const std::string good = sampleStream();
    const size_t described = 32 + 16 * kFieldList.size();
    const unsigned char masks[] = {0x01, 0x10, 0x80, 0xFF};
    int loaded = 0;
    for (size_t at = 0; at < described; ++at) {
        for (unsigned char mask : masks) {
            std::string bad = good;
            // No mask is zero, so each step differs from the good stream in exactly one byte.
            bad[at] = static_cast<char>(bad[at] ^ mask);
            ZNDVR_InfoMine_ZDB db;
            const int rc = loadFrom(db, bad);
            if (rc != 0) {
                EXPECT_LT(rc, 0);
                EXPECT_FALSE(db.isReady());
                continue;
            }
            ++loaded;
            // Whatever loaded can be read everywhere without leaving its data.
            for (int32_t f = -1; f <= static_cast<int32_t>(db.getFields()); ++f) {
                // Goes one past both ends of fields and rows. The results are dropped, as refusals
                // are expected here; an overrun would show as a crash or in a memory checker.
                for (int64_t r = -1; r <= db.getDocuments(); ++r) value(db, f, r);
                name(db, f);
                comment(db, f);
            }
            ZNDVR_InfoMine_ZDB again;
            // A stream that was accepted must also be written in a form the loader accepts again.
            EXPECT_EQ(loadFrom(again, written(db)), 0);
        }
    }
    // Kinds, widths, vendor field and the last comment offset are free to change.
    EXPECT_GT(loaded, 0);
}

TEST(ZdbDamaged, NamesTextIsTerminatedEvenWhenTheStreamIsNot) {
    std::string bad = sampleStream();
    bad.back() = 'X';  // the last field's comment terminator
    ZNDVR_InfoMine_ZDB db;
    ASSERT_EQ(loadFrom(db, bad), 0);
    // The text now runs to its last stored byte, so the terminator that ends this comment must
    // come from the loader.
    EXPECT_EQ(comment(db, 8), " multi wordX");
}

// Found by fuzzing: a swapped header of 0xDB28103E rows over one column of
// width 0 took a reader of every row minutes.
TEST(ZdbDamaged, ColumnOfNoWidthIsRefused) {
    const unsigned char found[] = {
        0xdb, 0x28, 0x10, 0x09, 0x3e, 0x10, 0x28, 0xdb, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x0d, 0x00, 0x00, 0x08, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xd5, 0x01, 0xc3, 0x0a, 0x00,
    };
    {
        LogCapture log;
        ZNDVR_InfoMine_ZDB db;
        // The length is passed explicitly because the bytes contain zeros, at which a plain C
        // string would end.
        EXPECT_EQ(loadFrom(db, std::string(reinterpret_cast<const char*>(found), sizeof found)), -4);
        EXPECT_NE(log.take().find("field descriptor 0 is inconsistent"), std::string::npos);
        EXPECT_FALSE(db.isReady());
    }

    // The same in native order: every width 0, any row count.
    std::string bad = sampleStream();
    // With width 0 the columns take no space whatever the row count, so the header adds up: the
    // columns end where the descriptors do, at 176, and each column starts there.
    putU32(bad, 4, 0xFFFFFFFFu);
    putU32(bad, 12, static_cast<uint32_t>(32 + 16 * kFieldList.size()));
    putU32(bad, 16, 0);
    for (size_t f = 0; f < kFieldList.size(); ++f) {
        putU32(bad, 32 + 16 * f, u32At(bad, 12));
        putU32(bad, 32 + 16 * f + 4, 0);  // name and comment in the empty text
        putU32(bad, 32 + 16 * f + 8, 0);
        // Byte 13 of a descriptor is its slot size.
        bad[32 + 16 * f + 13] = 0;
    }
    ZNDVR_InfoMine_ZDB db;
    EXPECT_EQ(loadFrom(db, bad), -4);
    EXPECT_EQ(db.getDocuments(), 0u);
}

// ---- locale ----------------------------------------------------------------------------

namespace {

// Switches the process (C and C++) to a locale whose decimal point is ","
// and back to "C" at the end; empty when none is installed.
class CommaLocale {
public:
    CommaLocale() {
        const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_DE@euro", "fr_FR.UTF-8",
                               "fr_FR.utf8", "nl_NL.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8",
                               "ru_RU.UTF-8", "pt_BR.UTF-8"};
        for (const char* n : names) {
            // A locale that is not installed gives null and leaves the current one in place.
            if (std::setlocale(LC_ALL, n) == nullptr) continue;
            // The locale name alone is not enough, so the decimal point actually in force is
            // checked.
            if (std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
                // The C++ library may not know a name the C library accepts. The C locale is
                // already switched at that point, so the name still counts as found.
                try {
                    std::locale::global(std::locale(n));
                } catch (const std::runtime_error&) {
                }
                m_name = n;
                return;
            }
        }
        // A candidate may have been switched on without a comma as its decimal point, so the
        // process goes back to "C" before giving up.
        std::setlocale(LC_ALL, "C");
    }
    // The locale belongs to the whole process, so both libraries are set back; otherwise later
    // tests in the same run would format and parse differently.
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

}  // namespace

TEST(ZdbLocale, CommaDecimalPointChangesNothing) {
    // Taken before the switch, so the bytes expected come from the locale with a decimal point of
    // ".".
    const std::string expected = sampleStream();
    // Must live to the end of the test, as its destructor restores the locale.
    CommaLocale locale;
    if (locale.name().empty()) GTEST_SKIP() << "no locale with a ',' decimal point installed";

    EXPECT_EQ(sampleStream(), expected);
    ZNDVR_InfoMine_ZDB db;
    ASSERT_EQ(loadFrom(db, expected), 0);
    expectSample(db);

    ZNDVR_InfoMine_ZDB floats;
    // One value with a point and one with a comma, so that neither form may depend on the locale
    // in reading or in printing. Both are exact in binary, also in the 4-byte column.
    build(floats, {"n\tS1\t#", "f\tF8\tamount\t#", "g\tF4\tamount\t#"}, {1, 8, 8},
          {{"a", "12.5", "0,25"}}, 0);
    ASSERT_TRUE(floats.finalize());
    EXPECT_EQ(value(floats, 1, 0), "12.50");
    EXPECT_EQ(value(floats, 2, 0), "0.25");
}
