// The typed target matcher of the public API: type names, value checks and
// word matching per type, over the matcher's own character tables.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "extract/extZndvrTargetDet.h"

namespace {

TEST(TargetMatcherTypes, TypeNamesGiveCodesBySubstringLaterRulesWinning) {
    struct Case {
        const char* name;
        int32_t code;
    };
    const Case cases[] = {
        {"string", 0},        {"amount", 1},     {"int", 2},           {"integer", 2},
        {"date", 3},          {"phrase", 4},     {"STRING", 0},        {"AMOUNT", 1},
        {"INT", 2},           {"INTEGER", 2},    {"DATE", 3},          {"PHRASE", 4},
        // The capital I hides "int", and the name is not all upper case.
        {"Integer", -1},      {"update", 3},     {"points", 2},        {"name", -1},
        {"Date of issue", -1}, {"", -1},         {"string phrase", 4}, {"amount date", 3},
        // A lower-case rule found means the upper-case names are not tried.
        {"stringAMOUNT", 0},  {"colour", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extZndvrTargetDet::typeCode(c.name), c.code) << c.name;
        extZndvrTargetDet matcher;
        // A valid value of every type, so the code is the type's.
        const char* value = c.code == 3 ? "20200315" : "12.50";
        EXPECT_EQ(matcher.setValue(value, c.name), c.code) << c.name;
    }
}

TEST(TargetMatcherValues, ValidityAndTargetsPerType) {
    struct Case {
        const char* value;
        const char* type;
        int32_t result;
        int16_t type_after;
        int64_t integer;
        double amount;
        const char* text;
    };
    const Case cases[] = {
        // Amounts must lie above ten times the matcher's tolerance.
        {"0.05", "amount", -1, 1, 0, 0.05, ""},
        {"0.06", "amount", 1, 1, 0, 0.06, ""},
        {"1.234,50 EUR", "amount", 1, 1, 0, 1234.50, ""},
        // A credit note's amount: valid by its magnitude, kept with its sign.
        {"-12.50", "amount", 1, 1, 0, -12.50, ""},
        {"12.50-", "amount", 1, 1, 0, 12.50, ""},
        {"-0.05", "amount", -1, 1, 0, -0.05, ""},
        {"", "amount", -1, 1, 0, 0.0, ""},
        {"12.345", "Integer", -1, 0, 0, 0.0, "12.345"},
        {"12.345", "INTEGER", 2, 2, 12345, 0.0, ""},
        {"Nr. 0042", "int", 2, 2, 42, 0.0, ""},
        {"0", "int", -1, 2, 0, 0.0, ""},
        // Largest value that 63 bits hold, and one past it.
        {"9223372036854775807", "int", 2, 2, INT64_MAX, 0.0, ""},
        {"9223372036854775808", "int", -1, 2, 0, 0.0, ""},
        {"12345678901234567890", "int", -1, 2, 0, 0.0, ""},
        {"00000000000000000000042", "int", 2, 2, 42, 0.0, ""},
        {"", "string", -1, 0, 0, 0.0, ""},
        // Unknown type: refused, but left as a string target.
        {"ACME", "name", -1, 0, 0, 0.0, "ACME"},
        {"2020-03-15", "date", 3, 3, 0, 0.0, "2020-03-15"},
        {"", "date", -1, 3, 0, 0.0, ""},
        {"ACME  Corp", "phrase", 4, 4, 0, 0.0, "ACME  Corp"},
        {" ", "phrase", 4, 4, 0, 0.0, " "},
    };
    for (const Case& c : cases) {
        extZndvrTargetDet matcher;
        SCOPED_TRACE(std::string(c.value) + " / " + c.type);
        EXPECT_EQ(matcher.setValue(c.value, c.type), c.result);
        EXPECT_EQ(matcher.type(), c.type_after);
        EXPECT_EQ(matcher.integerTarget(), c.integer);
        EXPECT_DOUBLE_EQ(matcher.amountTarget(), c.amount);
        EXPECT_EQ(matcher.targetText(), c.text);
    }
}

TEST(TargetMatcherValues, NewValueClearsThePreviousTarget) {
    extZndvrTargetDet matcher;
    ASSERT_EQ(matcher.setValue("1234", "int"), 2);
    ASSERT_EQ(matcher.setValue("ACME", "string"), 0);
    EXPECT_EQ(matcher.integerTarget(), 0);
    int32_t count = 0;
    EXPECT_FALSE(matcher.matchWord("1234", count));
    EXPECT_TRUE(matcher.matchWord("ACME", count));
}

struct WordCase {
    const char* value;
    const char* type;
    const char* word;
    bool match;
};

void expectMatches(const WordCase* begin, const WordCase* end) {
    for (const WordCase* c = begin; c != end; ++c) {
        extZndvrTargetDet matcher;
        matcher.setValue(c->value, c->type);
        int32_t count = 7;
        EXPECT_EQ(matcher.matchWord(c->word, count), c->match)
            << c->type << " <" << c->value << "> word <" << c->word << ">";
    }
}

const WordCase kWordCases[] = {
    // Strings: folds make case and Latin-1 accents equal...
    {"ECOLE", "string", "\xC9" "cole", true},
    {"E", "string", "\xC9", true},
    {"ACME", "string", "acme", true},
    {"ACME", "string", "(ACME)", true},
    {"ACME", "string", "A-C.M.E", true},
    {"ACME", "string", "ACMEX", false},
    {"ACME", "string", "XACME", false},
    // ...but the engine's confusion pairs do not apply.
    {"BOX", "string", "B0X", false},
    {"O", "string", "0", false},
    {"l1", "string", "11", false},
    // An unknown type name leaves a working string target.
    {"ACME", "name", "ACME", true},
    // Phrase pieces: byte for byte, one piece per word.
    {"ACME Corp", "phrase", "ACME", true},
    {"ACME Corp", "phrase", "Corp", true},
    {"ACME Corp", "phrase", "acme", false},
    {"ACME Corp", "phrase", "ACME,", false},
    {"ACME Corp", "phrase", "ACME Corp", false},
    {"ACME  Corp", "phrase", "Corp", true},
    {"ACME  Corp", "phrase", "", false},
    {" ACME\tCorp ", "phrase", "ACME\tCorp", true},
    {" ACME\tCorp ", "phrase", "ACME", false},
    // Amounts.
    {"0.06", "amount", "0,06", true},
    {"0.06", "amount", "0.0600", false},
    {"12.50", "amount", "12,50", true},
    {"12.50", "amount", "EUR12.50", true},
    {"12.50", "amount", "12.5", true},
    {"12.50", "amount", "1250", false},
    {"12.50", "amount", "12.51", false},
    {"1234.56", "amount", "1 234 ,56", true},
    {"1234.56", "amount", "1.234,56", true},
    // A negative target is met by its magnitude, the minus printed or not.
    {"-12.50", "amount", "-12.50", true},
    {"-12.50", "amount", "12.50-", true},
    {"-12.50", "amount", "12,50", true},
    {"-12.50", "amount", "-12.51", false},
    // Integers: white space is removed, separators guard the borders.
    {"234", "int", "Nr.234/5", true},
    {"234", "int", "1.234", false},
    {"234", "int", "2 3 4", true},
    {"234", "int", "2\t3\r\n4", true},
    {"234", "int", "A-0234", true},
    {"234", "int", "12345", false},
    {"7", "int", "7,5", false},
    // Dates, the target as YYYYMMDD.
    {"20200315", "date", "15.03.2020", true},
    {"20200315", "date", "2020-03-15", true},
    {"20200315", "date", "15/3/20", true},
    {"20200315", "date", "15.M\xE4rz2020", true},
    {"20200315", "date", "15.Mar.2020", true},
    {"20200315", "date", "15.03.2021", false},
    {"20200315", "date", "115.03.2020", false},
    {"20201105", "date", "March 5 2020", true},
    // A date target not in YYYYMMDD form never matches.
    {"2020-03-15", "date", "15.03.2020", false},
    {"2020-03-15", "date", "2020-03-15", false},
};

TEST(TargetMatcherWords, MatchWordPerType) {
    expectMatches(std::begin(kWordCases), std::end(kWordCases));
}

TEST(TargetMatcherWords, CountIsResetAndCarriesTheAllZeroMarker) {
    extZndvrTargetDet matcher;
    ASSERT_EQ(matcher.setValue("0.06", "amount"), 1);
    int32_t count = 5;
    EXPECT_FALSE(matcher.matchWord("0,00", count));
    EXPECT_EQ(count, -1);
    EXPECT_TRUE(matcher.matchWord("0,06", count));
    EXPECT_EQ(count, 3);  // the scanner's digit count
    ASSERT_EQ(matcher.setValue("ACME", "string"), 0);
    count = 5;
    EXPECT_TRUE(matcher.matchWord("ACME", count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(matcher.matchWord(nullptr, count));
}

TEST(TargetMatcherWords, RefusedSmallAmountStillMatchesAboveTheTolerance) {
    extZndvrTargetDet matcher;
    EXPECT_EQ(matcher.setValue("0.05", "amount"), -1);
    int32_t count = 0;
    EXPECT_TRUE(matcher.matchWord("0,05", count));
    EXPECT_EQ(matcher.setValue("0.004", "amount"), -1);
    EXPECT_FALSE(matcher.matchWord("0,00", count));
}

// Amounts are read the same way whatever the process locale.
TEST(TargetMatcherWords, AmountsUnderACommaLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_ALL, "de_DE.utf8") == nullptr) {
        GTEST_SKIP() << "de_DE locale not installed";
    }
    extZndvrTargetDet matcher;
    EXPECT_EQ(matcher.setValue("12.50", "amount"), 1);
    EXPECT_DOUBLE_EQ(matcher.amountTarget(), 12.50);
    EXPECT_EQ(matcher.setValue("0.06", "amount"), 1);
    EXPECT_DOUBLE_EQ(matcher.amountTarget(), 0.06);
    for (const WordCase& c : kWordCases)
        if (std::string(c.type) == "amount") expectMatches(&c, &c + 1);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(TargetMatcherTables, FoldsClassesAndEquivalence) {
    struct Case {
        unsigned char c;
        unsigned char fold;
        uint8_t flags;
    };
    const Case cases[] = {
        {'a', 'A', 1}, {'Z', 'Z', 1}, {'7', '7', 2}, {'@', '@', 0}, {' ', 0, 0},
        {'-', 0, 0},   {0xC9, 'E', 1}, {0xE7, 'C', 1}, {0xDF, 'S', 1}, {0xF0, 'O', 1},
        {0xD0, 'D', 1}, {0xFF, 'Y', 1}, {0xD7, 0, 0},  {0xF7, 0, 0},  {0xDE, 0, 0},
        // Letters of the engine's table that are not letters here.
        {131, 0, 0},   {138, 0, 0},   {140, 0, 0},   {142, 0, 0},   {154, 0, 0},
        {156, 0, 0},   {158, 0, 0},   {159, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extZndvrTargetDet::fold(c.c), c.fold) << int(c.c);
        EXPECT_EQ(extZndvrTargetDet::classFlags(c.c), c.flags) << int(c.c);
    }
    EXPECT_TRUE(extZndvrTargetDet::equivalent(0xE9, 'e'));
    EXPECT_TRUE(extZndvrTargetDet::equivalent('E', 0xC8));
    EXPECT_TRUE(extZndvrTargetDet::equivalent('@', '@'));
    EXPECT_FALSE(extZndvrTargetDet::equivalent('O', '0'));
    EXPECT_FALSE(extZndvrTargetDet::equivalent('-', '-'));  // folds to 0
    EXPECT_FALSE(extZndvrTargetDet::equivalent(0xD7, 0xF7));
}

}  // namespace
