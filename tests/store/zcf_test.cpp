/*
 * Checks the text project file of a store in both directions: what writeZCF puts out for a small
 * in-memory database, and what ZNDVR_ConfigReader makes of text or of a named file. Writer tests
 * build the database with buildStore, turn it into a string with zcfOf and compare it with the
 * expected head and field blocks. Reader tests feed text through readText and compare the whole
 * result as one string from describe. The reader works through one stream in a fixed order,
 * header, field definitions, then validators, and each section begins where the one before
 * stopped. The last tests cover the fallback names tried when a file is missing, and number
 * formatting under a foreign locale.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "store/zndvr_infomine_zcf.h"
#include "store/zndvr_infomine_zdb.h"
#include "test_support.h"

namespace {

using test_support::LogCapture;
using test_support::tempDir;
using test_support::WorkIn;
using test_support::writeFile;

// One line per value of the configuration, for comparing whole reads.
std::string describe(const ZNDVR_ConfigInfo& info) {
    // The angle brackets make an empty value visible, as in prev=<>. The tables below compare
    // against this exact text, so a change of format here has to be made in each expected string
    // too.
    std::string s = "main=<" + info.mainPath + "> prev=<" + info.prevName + "> post=<" +
                    info.postName + "> vendor=<" + info.vendorField +
                    "> first=" + std::to_string(info.first) + " final=" + std::to_string(info.final);
    s += " fields=";
    // Each field shows as [name|alias|type|zdbIndex]. The types read back as string 0, amount 1,
    // integer 2, date 3 and phrase 4, so "*F\tdate\tF\t" gives [F|F|3|-1]; the index is -1 in each
    // result expected here.
    for (const ZNDVR_RequiredField& f : info.requiredFields)
        s += "[" + f.name + "|" + f.alias + "|" + std::to_string(f.type) + "|" +
             std::to_string(f.zdbIndex) + "]";
    s += " validators=";
    for (const std::string& v : info.validators) s += "[" + v + "]";
    return s;
}

// The configuration is taken by value, so a caller's object stays as it was and the result holds
// the changes. The return value of read is dropped: callers judge the read by the configuration or
// by the log.
ZNDVR_ConfigInfo readText(const std::string& text, ZNDVR_ConfigInfo info = {}) {
    std::istringstream in(text, std::ios::binary);
    ZNDVR_ConfigReader::read(in, info);
    return info;
}

// One tab-separated entry per column: name, storage code, kind, then the comment from '#' on. The
// kind, not the storage code, is what the project file shows: "Total\tF8\tamount" is written as an
// amount field.
const std::vector<std::string> kFieldList = {
    "UNIQUENAME\tS1\tstring\t# ",
    "Vendor\tI4\tinteger\t# vendor number",
    "Total\tF8\tamount\t# ",
    "Date\tS1\tdate\t# YYYYMMDD",
    "Words\tS1\tphrase\t# multi word",
};

// The vendor field is a zero-based position in kFieldList, so the default 1 is Vendor and -1 means
// none. The list of numbers and the row must keep one entry per column, in the same order as
// kFieldList.
void buildStore(ZNDVR_InfoMine_ZDB& db, int32_t vendorField = 1) {
    db.setDocuments(1);
    db.Plain_Direct(kFieldList, vendorField, {4, 3, 6, 8, 9});
    std::vector<std::string> row = {"doc", "123", "1.5", "20200131", "two words"};
    db.AddDocFlds_Direct(row, 0);
}

// The defaults are the values spelled out in kWrittenHead, so the two must change together. The
// checks are EXPECT because gtest's ASSERT macros can't be used in a function that returns a
// value; after a failure the text written so far still comes back.
std::string zcfOf(const ZNDVR_InfoMine_ZDB& db, const std::string& mainPath = "out/",
                  const std::string& prevName = "store", int32_t first = 0, int32_t final = 1005) {
    std::ostringstream out(std::ios::binary);
    EXPECT_EQ(db.writeZCF(out, mainPath, prevName, first, final), 0);
    EXPECT_TRUE(out.good());
    return out.str();
}

// Ends right after the number lines because the optional vendor line comes next, ahead of
// kWrittenFields. The double backslash before the t puts a literal backslash and t into the file,
// not a tab.
const char* const kWrittenHead =
    "#-----------Dravenork-Zandavor-Project-Configuration------------------\n"
    "#------------------------------Syntax:--------------------------------\n"
    "# *               beginning star (... everything else is ignored ...)\n"
    "# *XXX\\t          field XXX is required (\\t=TAB)\n"
    "# *<XXX><String>  describes relevant parameter\n"
    "#---------------------------------------------------------------------\n"
    "*<MAIN_PATH><out/>\n"
    "*<PREV_NAME><store>\n"
    "*<POST_NAME><>\n"
    "*<FIRST_MTB><0>\n"
    "*<FINAL_MTB><1005>\n";

// Names are padded to ten characters, so Vendor gets four blanks, while UNIQUENAME fills the width
// exactly. UNIQUENAME has no leading star, which keeps it out of the required fields on reading.
// The closing VALIDATION line is the old style end, after which the reader takes neither fields
// nor validators.
const char* const kWrittenFields =
    "----------------------------------------------------------------------\n"
    "# Field\tType\tName\t# Comment...................\n"
    "----------------------------------------------------------------------\n"
    "*<FIELD_DEFINITION_START>\n"
    "UNIQUENAME\tstring\tUNIQUENAME\t# \n"
    "*Vendor    \tinteger\tVendor    \t# vendor number\n"
    "*Total     \tamount\tTotal     \t# \n"
    "*Date      \tdate\tDate      \t# YYYYMMDD\n"
    "*Words     \tphrase\tWords     \t# multi word\n"
    "*<FIELD_DEFINITION_END><>\n"
    "*<VALIDATION><...>----------------------------------------------------\n";

}  // namespace

// ---- writing ---------------------------------------------------------------------

TEST(ZcfWriter, WritesTheProjectFile) {
    ZNDVR_InfoMine_ZDB db;
    buildStore(db);
    const std::string expected =
        std::string(kWrittenHead) + "*<VENDOR_FIELD><Vendor>\n" + kWrittenFields;
    EXPECT_EQ(zcfOf(db), expected);  // before the names are frozen
    ASSERT_TRUE(db.finalize());
    EXPECT_EQ(zcfOf(db), expected);
}

// Without a vendor field the line is left out whole, not written with an empty value, so the head
// runs straight into the field block.
TEST(ZcfWriter, NoVendorFieldLineWithoutAVendorField) {
    ZNDVR_InfoMine_ZDB db;
    buildStore(db, -1);
    EXPECT_EQ(zcfOf(db), std::string(kWrittenHead) + kWrittenFields);
}

TEST(ZcfWriter, ReadBackGivesTheStore) {
    ZNDVR_InfoMine_ZDB db;
    buildStore(db);
    const std::string path = tempDir("zcf_rt") + "/store.zcf";
    {
        // The inner scope closes the file, which flushes it, before readFile opens the same path.
        std::ofstream out(path, std::ios::binary);
        ASSERT_EQ(db.writeZCF(out, "out/", "store", 0, 1005), 0);
    }
    LogCapture log;
    ZNDVR_ConfigInfo info;
    // The written file carries no validators, so this entry must be gone after the read: a
    // successful read replaces the list and doesn't add to it.
    info.validators = {"stale"};
    ASSERT_EQ(ZNDVR_ConfigReader::readFile(path, info), 0);
    const std::string text = log.take();
    // The padding of names is stripped again, and UNIQUENAME is absent because its line has no
    // star.
    EXPECT_EQ(describe(info),
              "main=<out/> prev=<store> post=<> vendor=<Vendor> first=0 final=1005 "
              "fields=[Vendor|Vendor|2|-1][Total|Total|1|-1][Date|Date|3|-1][Words|Words|4|-1] "
              "validators=");
    EXPECT_NE(text.find("... using <" + path + ">-configuration-file...!\n"), std::string::npos);
    EXPECT_NE(text.find("Old style ZCF w/o validation strings!\n"), std::string::npos);
    // Required fields are logged counting from zero: Vendor is 0 and Total is 1. The type at the
    // end of the line is also 1, for amount, so the two numbers agree by chance.
    EXPECT_NE(text.find("***required 1***<Total> aka <Total> type 1\n"), std::string::npos);
    EXPECT_EQ(text.find("Config error"), std::string::npos);
}

TEST(ZcfWriter, LoadedDatabaseWritesStringTypesAndWarnsOfBlanks) {
    ZNDVR_InfoMine_ZDB built;
    buildStore(built);
    std::ostringstream out(std::ios::binary);
    built.write(out);
    std::string bytes = out.str();
    // Takes the last "Total" in the stored bytes and overwrites one character in place. The length
    // stays the same, so nothing after it moves and the store still loads.
    const size_t at = bytes.rfind("Total");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 2] = ' ';  // "To al"

    ZNDVR_InfoMine_ZDB loaded;
    std::istringstream in(bytes, std::ios::binary);
    ASSERT_EQ(loaded.Load(in), 0);
    LogCapture log;
    const std::string zcf = zcfOf(loaded);
    // Blanks separate the parts of a field line as tabs do, so "*To al" would read back as a field
    // To of the unknown type "al" and be dropped. The writer warns but still writes the line.
    EXPECT_NE(log.take().find("Field name <To al> holds a blank and cannot be read back.\n"),
              std::string::npos);
    // After loading, Vendor is written as string where the built store gave integer, while its
    // comment survives. The kind is known only to a database set up through Plain_Direct.
    EXPECT_NE(zcf.find("*Vendor    \tstring\tVendor    \t# vendor number\n"), std::string::npos);
    EXPECT_NE(zcf.find("*To al     \tstring\tTo al     \t# \n"), std::string::npos);
}

// ---- reading -----------------------------------------------------------------------

TEST(ZcfReader, TableOfFiles) {
    // The frame "*<POST_NAME><" and ">" takes 14 characters, so 2033 letters make a line of
    // exactly 2047, the longest that is read. One more letter makes 2048 and the line is skipped.
    // PREV_NAME has the same length, and its case adds a carriage return to show that this doesn't
    // count towards the limit.
    const std::string big(2047 - 14, 'b');
    struct Case {
        const char* what;
        std::string text;
        const char* expected;
    };
    // This line ends the header. Most cases append it so that the header closes normally, and keys
    // that come after it have no effect.
    const std::string start = "*<FIELD_DEFINITION_START>\n";
    // Strings with a NUL are built with an explicit length, since the plain constructor would stop
    // at the NUL. In the path cases each '~' becomes '.' and a slash is added unless the value is
    // empty or already ends in '/' or '\': "a~b" gives "a.b/". A value ends at the first '>', so
    // "<a>b>" gives "a". The overlong comment is 2047 characters followed by a well-formed
    // PREV_NAME key; a reader that cut the line into pieces would take that tail for a real line.
    const Case cases[] = {
        {"every header key",
         "# comment\n---------\n\n*<MAIN_PATH><a~b>\n*<PREV_NAME><p>\n*<POST_NAME><q>\n"
         "*<FIRST_MTB><3>\n*<FINAL_MTB><9>\n*<VENDOR_FIELD><V>\n" + start,
         "main=<a.b/> prev=<p> post=<q> vendor=<V> first=3 final=9 fields= validators="},
        {"path ending in slash", "*<MAIN_PATH><dir/>\n" + start,
         "main=<dir/> prev=<> post=<> vendor=<> first=-1 final=-1 fields= validators="},
        {"path ending in backslash", "*<MAIN_PATH><dir\\>\n" + start,
         "main=<dir\\> prev=<> post=<> vendor=<> first=-1 final=-1 fields= validators="},
        {"every tilde", "*<MAIN_PATH><~/x~>\n" + start,
         "main=<./x./> prev=<> post=<> vendor=<> first=-1 final=-1 fields= validators="},
        {"empty path stays empty", "*<MAIN_PATH><>\n" + start,
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields= validators="},
        {"numbers beyond 32 bits are held to the range",
         "*<FIRST_MTB><-99999999999>\n*<FINAL_MTB><99999999999>\n" + start,
         "main=<> prev=<> post=<> vendor=<> first=-2147483648 final=2147483647 fields= validators="},
        {"numbers beyond 64 bits", "*<FINAL_MTB><99999999999999999999999>\n" + start,
         "main=<> prev=<> post=<> vendor=<> first=-1 final=2147483647 fields= validators="},
        {"numbers read as C integers", "*<FIRST_MTB>< 12x>\n*<FINAL_MTB><abc>\n" + start,
         "main=<> prev=<> post=<> vendor=<> first=12 final=0 fields= validators="},
        {"malformed parameter lines",
         "*<MAIN_PATH><x\n*<MAIN_PATH x\n*<MAIN_PATH>x<y>\n*<MAIN_PATH> <y>\n *<MAIN_PATH><y>\n"
         "*<main_path><y>\n*<PREV_NAME><a>b>\n" + start,
         "main=<> prev=<a> post=<> vendor=<> first=-1 final=-1 fields= validators="},
        {"start without value ends the header; keys after it do nothing",
         "*<FIELD_DEFINITION_START>\n*<MAIN_PATH><late>\n*F\tamount\tF\t\n",
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields=[F|F|1|-1] validators="},
        {"start with a value counts too", "*<FIELD_DEFINITION_START><x>\n*F\tdate\tF\t\n",
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields=[F|F|3|-1] validators="},
        {"field lines in the header are ignored", "*F\tamount\tF\t\n" + start,
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields= validators="},
        {"without a start there are no fields", "*F\tamount\tF\t\n*<MAIN_PATH><m>\n",
         "main=<m/> prev=<> post=<> vendor=<> first=-1 final=-1 fields= validators="},
        {"field lines", start +
         "*Total\tamount\tSum\t# c\n"
         "*Blank amount Alias x\n"
         "*Mixed \t  DATE\tM\t\n"
         "*Num\tInteger\tN\t#\n"
         "*P\tPhrase\tP \n"
         "*S\tString\tS\t\n"
         "*Pad       \tstring\tPad       \t# padded like the writer\n"
         "*Two\tamount  A\t\n"
         "Total\tamount\tTotal\t\n"
         "# *C\tamount\tC\t\n"
         "------------------\n"
         "\n",
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields=[Total|Sum|1|-1]"
         "[Blank|Alias|1|-1][Mixed|M|3|-1][Num|N|2|-1][P|P|4|-1][S|S|0|-1][Pad|Pad|0|-1]"
         "[Two||1|-1] validators="},
        {"dropped field lines", start +
         "*X\tint\tX\t\n"
         "*Y\tmoney\tY\t\n"
         "*Z\tamount\n"
         "*Z\tamount\tZ\n"
         "*W\n"
         "*\n"
         "*<UNKNOWN><x>\n",
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields= validators="},
        {"fields after the definition end still count",
         start + "*A\tamount\tA\t\n*<FIELD_DEFINITION_END><>\n*B\tdate\tB\t\n",
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields=[A|A|1|-1][B|B|3|-1] "
         "validators="},
        {"validator section", start +
         "*F\tamount\tF\t\n*<VALIDATION_START><>\n*RANGE(a,b)\n*\n*<OTHER><x>\n*<VALIDATION_END>\n"
         "not a star\n*BNMS(c, d)\r\n*<VALIDATION_END><>\n*after\n",
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields=[F|F|1|-1] "
         "validators=[RANGE(a,b)][BNMS(c, d)]"},
        {"validation end without value runs to the end of the file",
         start + "*<VALIDATION_START><>\n*A\n*<VALIDATION_END>\n*B",
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields= validators=[A][B]"},
        {"old style end: no validators and no more fields",
         start + "*<VALIDATION><...>---\n*A\tamount\tA\t\n*RANGE(a,b)\n",
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields= validators="},
        {"validation start without value does nothing",
         start + "*<VALIDATION_START>\n*A\tamount\tA\t\n",
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields=[A|A|1|-1] validators="},
        {"a NUL line ends the field section",
         start + "*F\tamount\tF\t\n" + std::string("\0junk\n", 6) + "*G\tamount\tG\t\n",
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields=[F|F|1|-1] validators="},
        {"a NUL line ends the validator section",
         start + "*<VALIDATION_START><>\n*A\n" + std::string("\0\n", 2) + "*B\n",
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields= validators=[A]"},
        {"a NUL line ends the header",
         std::string("\0\n", 2) + "*<MAIN_PATH><m>\n*F\tamount\tF\t\n",
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields=[F|F|1|-1] validators="},
        {"overlong lines are skipped whole",
         "*<MAIN_PATH><" + std::string(3000, 'a') + ">\n#" + std::string(2046, '-') +
             "*<PREV_NAME><x>\n*<POST_NAME><" + big + "x>\n" + start,
         "main=<> prev=<> post=<> vendor=<> first=-1 final=-1 fields= validators="},
        {"a line of 2047 characters is read",
         "*<POST_NAME><" + big + ">\n*<PREV_NAME><" + big + ">\r\n" + start,
         nullptr},
        {"carriage returns end lines", "*<MAIN_PATH><m>\r\n" + start + "*F\tamount\tF\t\r\n",
         "main=<m/> prev=<> post=<> vendor=<> first=-1 final=-1 fields=[F|F|1|-1] validators="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZNDVR_ConfigInfo info = readText(c.text);
        // A null expectation marks the case with the two longest values, which are compared
        // directly instead of through a describe string of over four thousand characters.
        if (c.expected != nullptr) {
            EXPECT_EQ(describe(info), c.expected);
        } else {
            EXPECT_EQ(info.postName, big);
            EXPECT_EQ(info.prevName, big);
        }
    }
}

TEST(ZcfReader, OverlongLineIsLogged) {
    LogCapture log;
    const ZNDVR_ConfigInfo info =
        readText("*<MAIN_PATH><m>\n*<PREV_NAME><" + std::string(5000, 'x') + ">\n");
    // Lines are counted from one, and the skipped line counts as well.
    EXPECT_NE(log.take().find("Skipping line 2 of the project file: longer than 2047 characters.\n"),
              std::string::npos);
    EXPECT_EQ(info.mainPath, "m/");
    EXPECT_TRUE(info.prevName.empty());
}

// Single values missing from the text keep what the caller had, while the lists start afresh: the
// old field gives way to N, and the old validator goes although the text has no validator section.
TEST(ZcfReader, MissingKeysKeepTheirValues) {
    ZNDVR_ConfigInfo before;
    before.mainPath = "keep/";
    before.prevName = "p";
    before.first = 5;
    before.final = 7;
    before.requiredFields.push_back({3, 1, "old", "old"});
    before.validators.push_back("old");
    const ZNDVR_ConfigInfo info =
        readText("*<FINAL_MTB><8>\n*<FIELD_DEFINITION_START>\n*N\tamount\tN\t\n", before);
    EXPECT_EQ(describe(info),
              "main=<keep/> prev=<p> post=<> vendor=<> first=5 final=8 fields=[N|N|1|-1] "
              "validators=");
}

TEST(ZcfReader, SectionsOneByOne) {
    std::istringstream in(
        "*<MAIN_PATH><m>\n*<FIELD_DEFINITION_START>\n*A\tamount\tA\t\n*<VALIDATION_START><>\n"
        "*RANGE\n*<VALIDATION_END><>\n",
        std::ios::binary);
    ZNDVR_ConfigReader reader(in);
    ZNDVR_ConfigInfo info;
    // Returns 0 because the definition start was found. The stream now stands just behind that
    // line, which is what readFieldDefinitions needs.
    EXPECT_EQ(reader.readHeader(info), 0);
    // The result names the line that ended the section. readValidators follows only on
    // kValidationStart, as that line has already been consumed.
    EXPECT_EQ(reader.readFieldDefinitions(info), ZNDVR_ConfigReader::kValidationStart);
    ASSERT_EQ(info.requiredFields.size(), 1u);
    reader.readValidators(info);
    EXPECT_EQ(info.validators, std::vector<std::string>{"RANGE"});
    EXPECT_TRUE(reader.atEnd());

    // With no definition start the header reader runs to the end of the stream and returns -1. The
    // star line is used up on the way, so the field reader finds nothing and reports kUnknown.
    std::istringstream noStart("*<MAIN_PATH><m>\n*A\tamount\tA\t\n", std::ios::binary);
    ZNDVR_ConfigReader second(noStart);
    EXPECT_EQ(second.readHeader(info), -1);
    EXPECT_EQ(second.readFieldDefinitions(info), ZNDVR_ConfigReader::kUnknown);
}

TEST(ZcfReader, ValidatorsAreLoggedFromOne) {
    LogCapture log;
    // The result isn't needed, as this test looks at the log alone. Numbering starts at one here,
    // unlike that of the required fields.
    readText("*<FIELD_DEFINITION_START>\n*<VALIDATION_START><>\n*A\n*B\n");
    const std::string text = log.take();
    EXPECT_NE(text.find("Hit validation start!\n"), std::string::npos);
    EXPECT_NE(text.find("ZCF has validator 1: <A>\n"), std::string::npos);
    EXPECT_NE(text.find("ZCF has validator 2: <B>\n"), std::string::npos);
}

TEST(ZcfReader, CheckReportsTheFirstMissingValue) {
    struct Case {
        const char* main;
        int32_t first, final;
        int code;
        const char* message;
    };
    // The values are checked in the order path, first, final, and the check stops at the first one
    // missing: the second case lacks both numbers but reports -2. Missing means an empty path or
    // -1, so 0 is a valid number.
    const Case cases[] = {
        {"", 0, 0, -1, "Config error: missing main path\n"},
        {"m/", -1, -1, -2, "Config error: missing first mtb\n"},
        {"m/", 0, -1, -3, "Config error: missing final mtb\n"},
        {"m/", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ZNDVR_ConfigInfo info;
        info.mainPath = c.main;
        info.first = c.first;
        info.final = c.final;
        LogCapture log;
        EXPECT_EQ(ZNDVR_ConfigReader::check(info), c.code);
        // Compares the whole log, so a second message, or one in the good case, would fail the
        // test.
        EXPECT_EQ(log.take(), c.message);
    }
}

TEST(ZcfReader, FileFallbacks) {
    const std::string dir = tempDir("zcf_open");
    // The reader turns '~' into '.' when it tries the dotted name. A tilde in the directory itself
    // would be changed too and lead the lookup elsewhere.
    ASSERT_EQ(std::string(dir).find('~'), std::string::npos);
    const std::string sub = dir + "/sub";
    ::mkdir(sub.c_str(), 0700);
    // Each file holds its own name as the main path, so mainPath tells which one was opened.
    writeFile(dir + "/dotted.zcf", "*<MAIN_PATH><dotted>\n");
    writeFile(dir + "/default.zcf", "*<MAIN_PATH><default>\n");

    {
        LogCapture log;
        ZNDVR_ConfigInfo info;
        // No file has the name with the tilde, so the dotted one is opened. This happens without
        // the log line that names the file in use.
        EXPECT_EQ(ZNDVR_ConfigReader::readFile(dir + "/dotted~zcf", info), 0);
        EXPECT_EQ(info.mainPath, "dotted/");
        EXPECT_EQ(log.take().find("configuration-file"), std::string::npos);
    }
    {
        WorkIn here(sub);
        LogCapture log;
        ZNDVR_ConfigInfo info;
        // A bare name has no directory part, so the fallback is "../default.zcf" seen from the
        // working directory. From sub that is the default.zcf in dir.
        EXPECT_EQ(ZNDVR_ConfigReader::readFile("missing.zcf", info), 0);
        EXPECT_EQ(info.mainPath, "default/");
        EXPECT_NE(log.take().find("... using <../default.zcf>-configuration-file...!\n"),
                  std::string::npos);
    }
    {
        // The fallback lies beside the named file's directory, not the
        // working directory's.
        WorkIn here(dir);  // its parent has no default.zcf
        LogCapture log;
        ZNDVR_ConfigInfo info;
        std::string opened;
        // The optional third argument receives the path that was opened, with the "/../" left in
        // as built.
        EXPECT_EQ(ZNDVR_ConfigReader::readFile(sub + "/missing.zcf", info, &opened), 0);
        EXPECT_EQ(info.mainPath, "default/");
        EXPECT_EQ(opened, sub + "/../default.zcf");
        EXPECT_NE(log.take().find("... using <" + sub + "/../default.zcf>-configuration-file...!\n"),
                  std::string::npos);
    }
    {
        WorkIn here(dir);  // its parent has no default.zcf
        LogCapture log;
        ZNDVR_ConfigInfo info;
        // Preset values show that a failed open leaves the configuration untouched, validators
        // included, although a successful read would clear that list.
        info.mainPath = "unchanged";
        info.validators = {"v"};
        EXPECT_EQ(ZNDVR_ConfigReader::readFile("missing~.zcf", info), -1);
        EXPECT_EQ(info.mainPath, "unchanged");
        EXPECT_EQ(info.validators.size(), 1u);
        // The message gives the name as the caller passed it, tilde and all, not the last fallback
        // tried.
        EXPECT_NE(log.take().find("... can't open configuration-file <missing~.zcf>...!\n"),
                  std::string::npos);
    }
}

// ---- locale ------------------------------------------------------------------------

TEST(ZcfLocale, NumbersIgnoreTheProcessLocale) {
    ZNDVR_InfoMine_ZDB db;
    buildStore(db);
    // Made before the locale changes, as the reference. The numbers have four and six digits so
    // that digit grouping would show: a German locale could turn 123456 into "123.456".
    const std::string expected = zcfOf(db, "out/", "store", 1000, 123456);
    // Systems differ in which locales they install and how they spell them, so one that works is
    // enough.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8",
                           "es_ES.UTF-8", "it_IT.UTF-8", "ru_RU.UTF-8", "pt_BR.UTF-8"};
    std::string found;
    for (const char* n : names) {
        // setlocale already switches the C locale while probing. The decimal point is checked as
        // well, because a locale that exists but uses '.' would prove little.
        if (std::setlocale(LC_ALL, n) != nullptr &&
            std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            try {
                // The std::locale constructor throws when the C++ library doesn't know the name,
                // even if setlocale took it. The loop then goes on to the next name.
                std::locale::global(std::locale(n));
                found = n;
                break;
            } catch (const std::runtime_error&) {
            }
        }
    }
    if (found.empty()) {
        // A rejected candidate may have left the C locale switched, so it is put back before
        // skipping. The C++ global locale was never changed on this path.
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no locale with a ',' decimal point installed";
    }
    // Streams take the global locale when they are constructed, so both the writing and the
    // reading have to happen before it is restored.
    const std::string under = zcfOf(db, "out/", "store", 1000, 123456);
    const ZNDVR_ConfigInfo info = readText(under);
    // Both locales go back to the classic one before the comparisons, so that these and the tests
    // that follow run under it whatever the outcome.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(under, expected);
    EXPECT_NE(under.find("*<FINAL_MTB><123456>\n"), std::string::npos);
    EXPECT_EQ(info.first, 1000);
    EXPECT_EQ(info.final, 123456);
}
