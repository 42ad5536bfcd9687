/*
 * Pins how target texts are rewritten, read as numbers and compared with candidate words. A raw
 * text first goes through the normalisers, which edit it in place, then through the number
 * readers, and the matchers compare the resulting number or string with a word. The matchers get
 * their character classes and confusion pairs from a table built out of an alpha table, so the
 * first test proves that copy before the others rely on it. A result of zero or above means a
 * match, a negative one means none. The detector itself is used for the log lines of a rewrite and
 * for its answers while it has no table.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "learn/zndvr_target_detector.h"
#include "learn/zndvr_target_matchers.h"
#include "model/zndvr_alphatable.h"
#include "test_support.h"

namespace {

// Built on the first call and then shared: the reference stays valid for later tests, and being
// const it cannot carry changes from one to the next.
const ZNDVR_MatchChars& engineChars() {
    static const ZNDVR_MatchChars chars = ZNDVR_MatchChars::fromAlphaTable(ZNDVR_AlphaTable_Default);
    return chars;
}

// The matchers' table is the engine's table read whole: every byte's fold,
// its digit (ASCII digits only), letter and white-space classes, and every
// pair of its confusion sets, for the default and the plain variant.
TEST(MatchChars, FromAlphaTableKeepsEveryByteAndPair) {
    AlphaTable plain;
    plain.resetPlain();
    // The cast gives both list elements one pointer type, without which the braced list has no
    // deducible type.
    for (const AlphaTable* table : {&ZNDVR_AlphaTable_Default, static_cast<const AlphaTable*>(&plain)}) {
        const ZNDVR_MatchChars chars = ZNDVR_MatchChars::fromAlphaTable(*table);
        // Mismatches are added up, because one table takes 256 * 4 + 256 * 256 = 66560
        // comparisons; a single expectation then reports the sum.
        int wrong = 0;
        for (int t = 0; t < 256; ++t) {
            const uint8_t b = static_cast<uint8_t>(t);
            const uint8_t flags = table->classFlags(t);
            wrong += chars.fold(b) != table->foldMap()[b];
            wrong += chars.isDigit(b) != ((flags & AlphaTable::kDigit) != 0 && t >= '0' && t <= '9');
            wrong += chars.isLetter(b) != ((flags & AlphaTable::kLetter) != 0);
            wrong += chars.isSpace(b) != ((flags & AlphaTable::kSpace) != 0);
            // A byte must count as the same as itself even where its confusion set does not list
            // it, hence the t == w.
            for (int w = 0; w < 256; ++w)
                wrong += chars.same(b, static_cast<uint8_t>(w)) != (t == w || table->inConfusionSet(t, w));
        }
        EXPECT_EQ(wrong, 0) << (table == &plain ? "plain" : "default");
    }
    // The sets really differ between the variants, so both are read.
    EXPECT_TRUE(ZNDVR_MatchChars::fromAlphaTable(ZNDVR_AlphaTable_Default).same('O', 'o'));
    EXPECT_FALSE(ZNDVR_MatchChars::fromAlphaTable(plain).same('O', 'o'));
}

struct TextCase {
    const char* in;
    const char* out;
};

TEST(TargetNormalisation, IntegerAndAmountRewrites) {
    // Separators go like any other non-digit, so "1,00" becomes one hundred here, not one.
    const TextCase integers[] = {{"12-345 A", "12345"}, {"1,00", "100"}, {"", ""}, {"abc", ""}};
    for (const TextCase& c : integers) {
        std::string s = c.in;
        normalize_integer_text(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
    // The last separator becomes the decimal point and earlier ones are dropped: "1.2.3" gives
    // "12.3". A separator with no digit after it goes too ("12,-"). A minus is kept only in front
    // of the digits: "EUR -7" gives "-7", but "7-" gives "7".
    const TextCase amounts[] = {{"-1.234,50 EUR", "-1234.50"}, {"12,-", "12"}, {".5", ".5"},
                                {"1.2.3", "12.3"},             {"1,00", "1.00"}, {"EUR -7", "-7"},
                                {"7-", "7"},                   {"", ""}};
    for (const TextCase& c : amounts) {
        std::string s = c.in;
        normalize_amount_text(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(TargetNormalisation, NumberReaders) {
    struct AmountCase {
        const char* text;
        double value;
    };
    // A lone comma reads as the decimal point, but group marks are not untangled at this stage:
    // "1,234.56" yields 1.0, the part before the comma. Text without a number yields 0.0.
    const AmountCase amounts[] = {{"1,234.56", 1.0}, {"1234,56", 1234.56}, {"", 0.0},
                                  {"-1234.50", -1234.5}, {"12.50", 12.5}, {"x", 0.0}};
    for (const AmountCase& c : amounts) EXPECT_DOUBLE_EQ(amount_from_text(c.text), c.value) << c.text;
    EXPECT_EQ(amount_from_text(nullptr), 0.0);

    struct IntegerCase {
        const char* text;
        int64_t value;
    };
    // Blanks and letters between digits are skipped, while a comma or point ends the number: "1
    // 2a3" is 123, "12.50" is 12. A minus counts after leading blanks but not after a letter, so
    // "a-5" is 5.
    const IntegerCase integers[] = {{"1 2a3", 123}, {"12.50", 12}, {"-7", -7}, {"  -12,9", -12},
                                    {"", 0},        {"a-5", 5}};
    for (const IntegerCase& c : integers) EXPECT_EQ(integer_from_text(c.text), c.value) << c.text;
    EXPECT_EQ(integer_from_text(nullptr), 0);
    // 25 digits wrap in 64 bits (defined, the same for equal digit runs).
    EXPECT_EQ(integer_from_text("1234567890123456789012345"), int64_t{1096246371337559929});
}

// A process locale with a decimal comma does not change what targets read.
TEST(TargetNormalisation, AmountsReadTheSameInAnyLocale) {
    // A null locale only queries. The name is copied because a later setlocale call may overwrite
    // the returned buffer.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr) GTEST_SKIP() << "no German locale";
    const double a = amount_from_text("1234,56");
    const double b = amount_from_text("12.5");
    // The locale is process-wide, so it is put back before the results are checked. The skip above
    // needs no such step, since a failed setlocale changes nothing.
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_DOUBLE_EQ(a, 1234.56);
    EXPECT_DOUBLE_EQ(b, 12.5);
}

TEST(TargetNormalisation, RewriteIsLoggedWithDifferences) {
    ZNDVR_TargetDetector td;
    {
        test_support::LogCapture log(true);
        std::string s = "1,00";
        td.normalize_target(s, zndvr_target::kInteger);
        EXPECT_EQ(s, "100");
        const std::string out = log.take();
        EXPECT_TRUE(test_support::contains(out, "(Type: 2, FieldNum: -1 []): <1,00>--><100> \n")) << out;
        // The two values are what integer_from_text gives for the old and new text: "1,00" stops
        // at the comma and is 1, "100" is 100.
        EXPECT_TRUE(test_support::contains(out, "DIFFERENT Int Target: 1,00 <-> 100 INT: 1 <-> 100 \n")) << out;
    }
    {
        test_support::LogCapture log(true);
        std::string s = "1,00";
        td.normalize_target(s, zndvr_target::kAmount);
        EXPECT_EQ(s, "1.00");
        const std::string out = log.take();
        EXPECT_TRUE(test_support::contains(out, "(Type: 1, FieldNum: -1 []): <1,00>--><1.00> \n")) << out;
        // Here only the spelling changed: "1,00" and "1.00" both read as 1.0.
        EXPECT_FALSE(test_support::contains(out, "DIFFERENT")) << out;
    }
    {
        // Other types and unchanged texts log nothing.
        test_support::LogCapture log(true);
        std::string s = "1,00";
        td.normalize_target(s, zndvr_target::kString);
        std::string n = "100";
        td.normalize_target(n, zndvr_target::kInteger);
        EXPECT_EQ(s, "1,00");
        EXPECT_EQ(log.take(), "");
    }
}

struct MatchCase {
    const char* word;
    bool match;
};

TEST(IntegerMatcher, BordersAndFallback) {
    const ZNDVR_MatchChars& c = engineChars();
    // The target's digits may be split by blanks or led by zeros, but may not be part of a longer
    // number. A separator counts against the word only with a digit beyond it: "234." matches,
    // "234.5" and "1.234" do not.
    const MatchCase cases234[] = {{"Nr.234/5", true}, {"1.234", false}, {"2 3 4", true},
                                  {"A-0234", true},   {"12345", false}, {"234", true},
                                  {"234.5", false},   {"234.", true},   {"", false}};
    for (const MatchCase& m : cases234)
        EXPECT_EQ(zndvr_match_integer(c, 234, m.word) >= 0, m.match) << m.word;
    EXPECT_EQ(zndvr_match_integer(c, 234, "234"), 2);
    const MatchCase cases7[] = {{"07", true}, {"7,5", false}, {"No7", true}, {"17", false}};
    for (const MatchCase& m : cases7) EXPECT_EQ(zndvr_match_integer(c, 7, m.word) >= 0, m.match) << m.word;
    EXPECT_EQ(zndvr_match_integer(c, 7, nullptr), -1);
}

TEST(IntegerMatcher, NonPositiveTargetsAndLongDigitRuns) {
    const ZNDVR_MatchChars& c = engineChars();
    // Targets of zero or below match nothing, not even a word spelling the same number.
    for (const char* w : {"7", "-7", "0", "00"}) {
        EXPECT_EQ(zndvr_match_integer(c, -7, w), -1) << w;
        EXPECT_EQ(zndvr_match_integer(c, 0, w), -1) << w;
    }
    // A 25-digit word: its wrapped value is the target it was read into, and
    // another run of digits is not.
    const char* longWord = "1234567890123456789012345";
    const int64_t wrapped = integer_from_text(longWord);
    // Had the value wrapped to zero or below, no word could match it and the next check would fail
    // for that reason instead.
    ASSERT_GT(wrapped, 0);
    EXPECT_EQ(zndvr_match_integer(c, wrapped, longWord), 2);
    EXPECT_EQ(zndvr_match_integer(c, wrapped, "9999999999999999999999999"), -1);
}

TEST(AmountScanner, ValuesAndFailures) {
    const ZNDVR_MatchChars& c = engineChars();
    struct ScanCase {
        const char* text;
        int32_t result;
        double amount;
        int32_t count;
    };
    // A single mark is the decimal one, so "1.234" is 1.234; with two different marks the last is.
    // No mark, or the same mark repeated, fails. The count is the number of digits, 6 for
    // "1,234.56", but -1 when every digit is zero.
    const ScanCase cases[] = {{"1,234.56", 0, 1234.56, 6}, {"1.234", 0, 1.234, 4},
                              {"12.345.678", -1, 0, 0},    {"1234", -1, 0, 0},
                              {"0,00", 0, 0.0, -1},        {"", -1, 0, 0},
                              {"0", -1, 0, 0},             {"0a0.00", 0, 0.0, -1},
                              {"EUR 12,5", 0, 12.5, 3}};
    for (const ScanCase& s : cases) {
        // Fresh outputs for each case keep a previous result from passing as this one's.
        int32_t count = 0, sep = 0;
        double value = 0.0, divisor = 1.0;
        EXPECT_EQ(zndvr_scan_amount(c, s.text, count, sep, value, divisor), s.result) << s.text;
        if (s.result == 0) {
            EXPECT_NEAR(value / divisor, s.amount, 1e-9) << s.text;
            EXPECT_EQ(count, s.count) << s.text;
        }
    }
}

TEST(AmountMatcher, ToleranceAndSeparator) {
    const ZNDVR_MatchChars& c = engineChars();
    // "1234.505" is half a cent off and still matches, "1234.51" is a whole cent off and does not.
    // "1234" and "12.345.678" are of the kinds the scanner refuses.
    const MatchCase cases[] = {{"1.234,50", true},   {"1234.5", true},   {"1234,50", true},
                               {"EUR1234.50", true}, {"1234.505", true}, {"1234", false},
                               {"12.345.678", false}, {"1234.51", false}, {"1234.50-", true}};
    for (const MatchCase& m : cases) {
        int32_t count = 0;
        EXPECT_EQ(zndvr_match_amount(c, 1234.50, m.word, count) >= 0, m.match) << m.word;
    }
    // A small target: the all-zero word matches and says so.
    int32_t count = 0;
    // Both 0.00 and 0.01 lie 0.005 from this target, so both words match, and only the count of -1
    // tells the all-zero one apart.
    EXPECT_EQ(zndvr_match_amount(c, 0.005, "0,00", count), 1);
    EXPECT_EQ(count, -1);
    count = 0;
    EXPECT_EQ(zndvr_match_amount(c, 0.005, "0,01", count), 1);
    EXPECT_EQ(count, 3);
    // The sign of a word is not read: a credit note's -12.50 is matched by
    // its magnitude, however the minus is printed.
    for (const char* word : {"-12,50", "12.50-", "12.50", "(12.50)"}) {
        count = 0;
        EXPECT_EQ(zndvr_match_amount(c, -12.5, word, count), 1) << word;
    }
    // The right digits are not enough: "-125.0" has its point one place off, and "-1250" has none.
    for (const char* word : {"-12.51", "-1250", "-125.0"}) {
        count = 0;
        EXPECT_EQ(zndvr_match_amount(c, -12.5, word, count), -1) << word;
    }
}

TEST(StringMatcher, PlainCodes) {
    const ZNDVR_MatchChars& c = engineChars();
    struct Case {
        const char* word;
        int32_t code;
    };
    // Each failure has its own code: -5 for extra characters in front, -4 for extra ones behind,
    // -3 for a word that ends too early, -2 when nothing fits. Punctuation is skipped and a blank
    // allows a new start, so "A ABC" matches where "AxABC" does not. "A8C" matches through a
    // confusion pair.
    const Case cases[] = {{"ABC", 0},  {"A-B.C", 0}, {"abc", 0},  {"xABC", -5}, {"ABCD", -4},
                          {"AB", -3},  {"XYZ", -2},  {"(ABC)", 0}, {"A8C", 0},  {"AxABC", -5}, {"A ABC", 0},
                          {"", -2}};
    for (const Case& k : cases) EXPECT_EQ(zndvr_match_string(c, "ABC", k.word, false), k.code) << k.word;
    // A null word or an empty target gives -1, unlike the -2 of an empty word.
    EXPECT_EQ(zndvr_match_string(c, "ABC", nullptr, false), -1);
    EXPECT_EQ(zndvr_match_string(c, "", "ABC", false), -1);
    // Confusion pairs: 'O' and '0'.
    EXPECT_EQ(zndvr_match_string(c, "B0X", "BOX", false), 0);
}

TEST(StringMatcher, Utf8LooksUpTheWordInTheTarget) {
    const ZNDVR_MatchChars& c = engineChars();
    struct Case {
        const char* target;
        const char* word;
        int32_t code;
    };
    // The direction is reversed in this mode: the word must lie inside the target, so "1" matches
    // "A1" but "A12" does not. Bytes are compared exactly, without case folding, and a match is 1
    // rather than 0.
    const Case cases[] = {{"A1", "1", 1},
                          {"A1", "A1", 1},
                          {"A1", "A12", -1},
                          {"A1", "a1", -1},
                          {"F\xC3\xA9vrier", "\xC3\xA9v", 1},
                          {"A1", "", -1},  // the empty word lies in every target
                          {"", "A", -1}};
    for (const Case& k : cases) EXPECT_EQ(zndvr_match_string(c, k.target, k.word, true), k.code) << k.word;
}

TEST(TargetDetectorMatchers, WithoutTableNothingMatches) {
    ZNDVR_TargetDetector td;
    int32_t count = 0;
    EXPECT_EQ(td.match_string("ABC"), -1);
    EXPECT_EQ(td.match_integer("7"), -1);
    EXPECT_EQ(td.match_amount("1.00", count), -1);
    EXPECT_EQ(td.match_date("2020-03-15"), -1);
    // Asked after match_date, so this also shows that the call did not build the month table.
    EXPECT_FALSE(td.monthTable().built());
    EXPECT_EQ(td.matchChars(), nullptr);
}

}  // namespace
