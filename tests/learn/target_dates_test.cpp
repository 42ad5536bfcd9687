/*
 * Checks whether a word from a page spells a given target date, and the month-name table this
 * relies on. Targets are eight digits, year, month and day; words come in many layouts, with the
 * month as a number or a name. Names and words are folded to plain capitals before they are
 * compared, and the table is filled on first use, through ensureBuilt() or a date match.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "learn/zndvr_target_dates.h"
#include "learn/zndvr_target_detector.h"
#include "model/zndvr_alphatable.h"

namespace {

// Built on the first call and then shared by the tests, so it must stay unchanged.
const ZNDVR_MatchChars& engineChars() {
    static const ZNDVR_MatchChars chars = ZNDVR_MatchChars::fromAlphaTable(ZNDVR_AlphaTable_Default);
    return chars;
}

struct DateCase {
    const char* word;
    bool match;
};

TEST(DateMatcher, TargetMarch15) {
    // Both day-first and month-first orders count. Brackets around the date are accepted, but an
    // extra digit in front or a letter behind is not.
    const DateCase cases[] = {
        {"15.03.2020", true},     {"2020-03-15", true},   {"03/15/2020", true},
        {"15/3/20", true},        {"15.M\xE4rz2020", true},  // Latin-1
        {"15 March 2020", true},  // one word with blanks among its parts
        {"15.03.2021", false},    {"115.03.2020", false}, {"15.03.2020a", false},
        {"15x03.2020", false},    {"15.Mrz.2020", false}, {"March15,2020", true},
        {"(15.03.2020)", true},   {"", false},
    };
    ZNDVR_MonthTable months;
    for (const DateCase& c : cases)
        EXPECT_EQ(zndvr_match_date(engineChars(), months, "20200315", c.word) >= 0, c.match) << c.word;
    EXPECT_EQ(zndvr_match_date(engineChars(), months, "20200315", "15.03.2020"), 3);
    EXPECT_EQ(zndvr_match_date(engineChars(), months, "20200315", nullptr), -1);
}

TEST(DateMatcher, MonthNamesOfEveryRowAndLanguage) {
    struct Case {
        const char* target;
        const char* word;
        bool match;
    };
    // The text with D and e-acute is split into two literals because the c that follows is a hex
    // digit and would otherwise be read as part of the escape.
    const Case cases[] = {
        // November's row holds "mar": 'March 5 2020' is 5 November.
        {"20201105", "March 5 2020", true},
        {"20200205", "5 F\xE9vrier 2020", true},   // Latin-1, found through FEV
        {"20201205", "5.D\xE9" "c.2020", true},     // Latin-1 D-e-acute-c folds to DEC
        {"20200705", "5 heinakuu 2020", true},
        {"20200105", "tammikuu 5 2020", true},
        {"20200105", "januari-05-2020", true},
        {"20200605", "Juni 5 2020", true},
        {"20201005", "5 OTTOBRE 2020", true},
        {"20200905", "5 Sept 2020", true},
        {"20200405", "5 Mai 2020", false},         // May, not April
        {"20200505", "5 Mai 2020", true},
    };
    ZNDVR_MonthTable months;
    for (const Case& c : cases)
        EXPECT_EQ(zndvr_match_date(engineChars(), months, c.target, c.word) >= 0, c.match)
            << c.target << " " << c.word;
}

TEST(DateMatcher, InvalidTargetsNeverMatch) {
    // In order: day 0, month 13, month 0, seven digits, empty, day 32 and year 3000. Some of the
    // words spell such a date out, for instance 2020-01-00, so a plain comparison of parts would
    // match them.
    const char* targets[] = {"20200100", "20201315", "20200015", "2020031", "", "20200332", "30000101"};
    ZNDVR_MonthTable months;
    for (const char* t : targets)
        for (const char* w : {"15.03.2020", "2020-01-00", "01.13.2020", "00.01.2020", "1.1.3000"})
            EXPECT_EQ(zndvr_match_date(engineChars(), months, t, w), -1) << t << " " << w;
}

TEST(MonthTable, RowsAndFolding) {
    const auto& raw = ZNDVR_MonthTable::rawNames();
    ASSERT_EQ(raw.size(), 13u);
    // Indexed by month number, so row 0 is an extra row before January and there are 13 rows.
    const size_t sizes[] = {1, 12, 12, 13, 9, 9, 11, 10, 13, 11, 12, 7, 15};
    size_t total = 0;
    for (size_t m = 0; m < 13; ++m) {
        EXPECT_EQ(raw[m].size(), sizes[m]) << m;
        total += raw[m].size();
    }
    EXPECT_EQ(total, 135u);
    EXPECT_EQ(raw[11].back(), "mar");
    EXPECT_EQ(raw[7].back(), "hein\xC3\xA4kuu");

    ZNDVR_MonthTable months;
    EXPECT_FALSE(months.built());
    EXPECT_TRUE(months.row(1).empty());
    months.ensureBuilt(engineChars());
    ASSERT_TRUE(months.built());
    struct Folded {
        int32_t month;
        size_t index;
        const char* name;
    };
    // The raw names are UTF-8, and an accented letter ends up as one A whichever letter it was:
    // FAVRIER, not FEVRIER. A Latin-1 word folds to a real E instead and is found through the
    // short FEV.
    const Folded folded[] = {{1, 8, "JANUARY"}, {2, 7, "FAVRIER"}, {3, 2, "MARZ"},     {3, 7, "MARAO"},
                             {6, 9, "KESAKUU"}, {7, 9, "HEINAKUU"}, {8, 6, "AOAT"},    {8, 12, "AOA"},
                             {12, 9, "DACEMBRE"}, {12, 10, "DAC"}, {0, 0, "FLUBUARY"}, {11, 6, "MAR"}};
    for (const Folded& f : folded) EXPECT_EQ(months.row(f.month)[f.index], f.name) << f.name;
    EXPECT_TRUE(months.row(13).empty());
}

TEST(MonthTable, FindMonthName) {
    const ZNDVR_MatchChars& c = engineChars();
    // The offset counts bytes of the word: three stand before the name. The word is folded during
    // the search; the name must be folded already.
    EXPECT_EQ(find_month_name(c, "15.m\xE4rz", "MARZ"), 3u);
    EXPECT_EQ(find_month_name(c, "15.Mrz", "MAR"), std::string_view::npos);
    EXPECT_EQ(find_month_name(c, "abc", ""), 0u);
    EXPECT_EQ(find_month_name(c, "", "JAN"), std::string_view::npos);
}

// The detector builds its table on the first date match only, and once.
TEST(DateMatcher, DetectorBuildsTheTableOnceWhenUsed) {
    ZNDVR_TargetDetector never;
    never.setAlphaTable(&ZNDVR_AlphaTable_Default);
    EXPECT_EQ(never.match_string("x"), -1);
    EXPECT_FALSE(never.monthTable().built());

    ZNDVR_TargetDetector td;
    td.setAlphaTable(&ZNDVR_AlphaTable_Default);
    EXPECT_EQ(td.match_date("15.03.2020"), -1);  // no target loaded, but the table is made
    ASSERT_TRUE(td.monthTable().built());
    // Compares the address, since a rebuilt table would hold the same text.
    const std::string* first = &td.monthTable().row(3)[0];
    EXPECT_EQ(td.match_date("15.03.2020"), -1);
    EXPECT_EQ(&td.monthTable().row(3)[0], first) << "the table was built again";
}

}  // namespace
