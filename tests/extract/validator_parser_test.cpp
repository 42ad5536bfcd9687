// Validator texts into field tuples and constants: the three forms, the
// number reading under two locales, the key order and the log naming a text
// that fits no form.

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "extract/zndvr_3config_parser.h"
#include "test_support.h"

namespace {

using P = ZNDVR_ValidatorParser;

// The indices are what the expected keys below hold, so renumbering a field breaks those keys.
// Tax, Totl and lower-case spellings are left out on purpose, because the rejection cases need
// names that do not resolve. "Net,5" carries a comma so that a name can contain a character that
// also serves as a decimal mark.
const FieldNameMap& names() {
    static const FieldNameMap map{{"Total", 0}, {"Net", 1},  {"Vat", 2},  {"Rate", 3},
                                  {"Net2", 4},  {"Vat2", 5}, {"Net,5", 6}};
    return map;
}

// The key lists field indices in the order the text names them: the five-field form gives 0, 1, 2,
// 4, 5 for Total, Net, Vat, Net2, Vat2, and skips 3 because Rate is not in it. Constants follow
// text order too, lower bound before upper for a range.
struct ParseCase {
    const char* text;
    bool accepted;
    std::vector<int32_t> key;       // when accepted
    std::vector<double> constants;  // when accepted
};

// Each text is parsed on its own, once under the starting locale and once under a German one, so
// an expected value must hold in both. Range bounds must rise strictly: 5<Total<5 fails, and so
// does a missing upper bound, since 0<0 is false. A rising pair with a negative lower bound, -5
// and 5, is refused as well.
const ParseCase kCases[] = {
    // RANGE
    {"0<Total<100", true, {0}, {0.0, 100.0}},
    {"0<Total<100000", true, {0}, {0.0, 100000.0}},
    {"100<Total<0", false, {}, {}},
    {"-5<Total<5", false, {}, {}},
    {"5<Total<5", false, {}, {}},
    {"0<Total<", false, {}, {}},    // missing upper reads 0
    {"<Total<100", false, {}, {}},  // empty first item ends the text
    {"0<<100", false, {}, {}},
    {"0<total<100", false, {}, {}},  // names differ in case
    {"0<TOTAL<100", false, {}, {}},
    {"0,5<Rate<1,5", true, {3}, {0.5, 1.5}},
    {"1.000,00<Total<5", true, {0}, {1.0, 5.0}},  // only the last mark is the point
    {"0<Tax<100", false, {}, {}},                 // not a learned field
    // BNMS
    {"Total=Net+Vat&&Total=Net*1.19", true, {0, 1, 2}, {1.19}},
    {"Total=Net+Vat&&Total=Net*1,19", true, {0, 1, 2}, {1.19}},
    {"Total=Net+Vat&&Total=Net*1.005", true, {0, 1, 2}, {1.005}},  // parses, never fires
    {"Total=Net+Vat&&Total=Vat*1.19", false, {}, {}},
    {"Total=Net+Vat&&Net=Net*1.19", false, {}, {}},
    {"Total=Net+Vat&&Total=Net*1", false, {}, {}},
    {"Total=Net+Vat&&Total=Net*", false, {}, {}},
    {"Total=Net+Vat&Total=Net*1.19", false, {}, {}},
    {"Total=Net+vat&&Total=Net*1.19", false, {}, {}},
    // BNMS5
    {"Total=Net+Vat+Net2+Vat2&&Net*0.19=Vat&&Net2*0.07=Vat2", true, {0, 1, 2, 4, 5}, {0.19, 0.07}},
    {"Total=Net+Vat+Net2+Vat2&&Net*0,19=Vat&&Net2*0,07=Vat2", true, {0, 1, 2, 4, 5}, {0.19, 0.07}},
    {"Total=Net+Vat+Net2+Vat2&&Net*1=Vat&&Net2*0.07=Vat2", false, {}, {}},
    {"Total=Net+Vat+Net2+Vat2&&Net*0.19=Vat&&Net2*0=Vat2", false, {}, {}},
    {"Total=Net+Vat+Net2+Vat2&&Vat*0.19=Vat&&Net2*0.07=Vat2", false, {}, {}},
    {"Total=Net+Vat+Net2+Vat2&&Net*0.19=Net&&Net2*0.07=Vat2", false, {}, {}},
    {"Total=Net+Vat+Net2+Vat2&&Net*0.19=Vat&&Net*0.07=Vat2", false, {}, {}},
    {"Total=Net+Vat+Net2+Vat2&&Net*0.19=Vat&&Net2*0.07=Vat", false, {}, {}},
    {"Total=Net+Vat+Net2+Vat2&&Net*0.19=Vat&&Net2*0.07=Vat2x", false, {}, {}},
    // nothing at all
    {"Total", false, {}, {}},
    {"=<&&+*", false, {}, {}},
};

void expectCase(const ParseCase& c) {
    SCOPED_TRACE(c.text);
    RuleConstantMap rules;
    // With a single text in the list, the return value and the map contents both speak for that
    // text alone.
    const bool ok = P::parseValidators({c.text}, names(), rules);
    EXPECT_EQ(ok, c.accepted);
    if (!c.accepted) {
        // A rejected text must leave no trace, not even an entry with an empty constant list.
        EXPECT_TRUE(rules.empty());
        return;
    }
    // This has to stop the function on failure, because the next line dereferences begin(), which
    // is invalid on an empty map.
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.begin()->first, c.key);
    // Equal lengths are required before the loop indexes both lists with one counter.
    ASSERT_EQ(rules.begin()->second.size(), c.constants.size());
    for (size_t i = 0; i < c.constants.size(); ++i) {
        EXPECT_DOUBLE_EQ(rules.begin()->second[i], c.constants[i]) << "constant " << i;
    }
}

TEST(ValidatorParser, TextsGiveTheirTupleAndConstantsOrAreRejected) {
    for (const ParseCase& c : kCases) expectCase(c);
}

// Under a locale whose decimal point is ',' the same texts read the same.
TEST(ValidatorParser, GermanLocaleReadsTheSameNumbers) {
    // A null locale argument queries without changing anything. The returned string may be
    // overwritten by a later setlocale call, hence the copy into saved.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old != nullptr ? old : "C";
    // The same locale goes by two spellings on different systems, and the second is tried when the
    // first fails. A failed call leaves the locale as it was, so the skip needs no restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr) {
        GTEST_SKIP() << "de_DE locale not installed";
    }
    // A failed ASSERT inside expectCase returns from that helper alone, so the loop goes on and
    // the restore below is still reached. Without the restore, later tests in the process would
    // run with a comma as decimal point.
    for (const ParseCase& c : kCases) expectCase(c);
    EXPECT_DOUBLE_EQ(P::parseNumber("1.19"), 1.19);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The result is the position just past the delimiter, ready to be the next start. In 0<Total<100
// the first delimiter is at 1, giving 2; the next is at 7, giving 8; from 8 there is none, giving
// -1. As a start of -1 gives -1 again, a failure carries through a chain of calls.
TEST(ValidatorParser, NextTokenCutsBetweenStartAndDelimiter) {
    struct Case {
        const char* text;
        int64_t start;
        const char* delimiter;
        const char* out;
        int64_t result;
    };
    const Case cases[] = {
        {"0<Total<100", 0, "<", "0", 2},
        {"0<Total<100", 2, "<", "Total", 8},
        {"0<Total<100", 8, "<", "", -1},  // no further delimiter
        {"<Total", 0, "<", "", -1},       // found right at the start
        {"a&&b", 0, "&&", "a", 3},
        {"a&b", 0, "&&", "", -1},
        {"abc", -1, "<", "", -1},  // an earlier item was missing
        {"abc", 4, "<", "", -1},   // start past the end
        {"", 0, "<", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.start));
        // The old content shows that a failing call empties the output rather than leaving it
        // untouched.
        std::string out = "left over";
        EXPECT_EQ(P::nextToken(out, c.text, c.start, c.delimiter), c.result);
        EXPECT_EQ(out, c.out);
    }
}

// Earlier marks are not read as thousands separators: 1.000,00 gives 1, not 1000, and 1,000.5 also
// gives 1. Text without a leading number gives 0, and trailing characters are ignored, as in 7x.
TEST(ValidatorParser, ParseNumberTakesTheLastMarkAsThePoint) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"", 0.0},      {"abc", 0.0}, {"12", 12.0},      {"1.19", 1.19},
        {"1,19", 1.19}, {"0,5", 0.5}, {"1.000,00", 1.0}, {"1,000.5", 1.0},
        {"7x", 7.0},    {".5", 0.5},  {"-3", -3.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(P::parseNumber(c.text), c.value) << c.text;
    }
}

TEST(ValidatorParser, StripDropsEveryWhiteSpaceByteAndNothingElse) {
    EXPECT_EQ(P::stripWhiteSpace("0 < Total < 1 000"), "0<Total<1000");
    EXPECT_EQ(P::stripWhiteSpace("\tTotal = Net + Vat\r\n&& Total = Net * 1.19\v\f"),
              "Total=Net+Vat&&Total=Net*1.19");
    EXPECT_EQ(P::stripWhiteSpace(" \t\n "), "");
    // The byte 0xE4 lies outside ASCII and must survive, since field names may hold Latin-1
    // letters.
    EXPECT_EQ(P::stripWhiteSpace("0<T\xE4x_1<5"), "0<T\xE4x_1<5");
}

// The first differing index decides between keys of equal length: {3, 0, 0} precedes {2, 9, 1}
// because 3 is larger than 2, whatever follows. Insertion order is mixed so that it cannot produce
// the expected result by itself.
TEST(ValidatorParser, KeysComeLongestFirstThenByLargerIndex) {
    RuleConstantMap map;
    map[{1}] = {};
    map[{2, 9, 1}] = {};
    map[{3, 0, 0}] = {};
    map[{0, 1, 2, 3, 4}] = {};
    map[{4}] = {};
    const std::vector<std::vector<int32_t>> expected{
        {0, 1, 2, 3, 4}, {3, 0, 0}, {2, 9, 1}, {4}, {1}};
    std::vector<std::vector<int32_t>> order;
    for (const auto& entry : map) order.push_back(entry.first);
    EXPECT_EQ(order, expected);

    // The parsed forms come out as five-field, three-field, one-field rules
    // whatever the order of the texts.
    RuleConstantMap rules;
    ASSERT_TRUE(P::parseValidators({"0<Total<100", "Total=Net+Vat&&Total=Net*1.19",
                                    "Total=Net+Vat+Net2+Vat2&&Net*0.19=Vat&&Net2*0.07=Vat2"},
                                   names(), rules));
    ASSERT_EQ(rules.size(), 3u);
    auto it = rules.begin();
    EXPECT_EQ(it->first.size(), 5u);
    // The macro evaluates its arguments once, so the iterator moves exactly one entry here and one
    // more on the next line.
    EXPECT_EQ((++it)->first.size(), 3u);
    EXPECT_EQ((++it)->first.size(), 1u);
}

// Constants of a shared tuple are appended in text order. Range bounds are stored flat, so {0,
// 100, 200, 300} means two ranges and has to be read in pairs.
TEST(ValidatorParser, TextsOnOneTupleShareOneEntry) {
    test_support::LogCapture log;
    RuleConstantMap rules;
    ASSERT_TRUE(
        P::parseValidators({"Total=Net+Vat&&Total=Net*1.19", "Total=Net+Vat&&Total=Net*1.07",
                            "0<Total<100", "200<Total<300"},
                           names(), rules));
    const std::string out = log.take();
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules.at({0, 1, 2}), (std::vector<double>{1.19, 1.07}));
    EXPECT_EQ(rules.at({0}), (std::vector<double>{0.0, 100.0, 200.0, 300.0}));
    const size_t created = out.find("New FastBnms:\n");
    const size_t appended = out.find("Appending new const  1.07 to existing FastBnms.\n");
    // Both positions must be found before they are compared: npos is the largest size_t, so a
    // missing append message would otherwise pass the order check.
    ASSERT_NE(created, std::string::npos);
    ASSERT_NE(appended, std::string::npos);
    EXPECT_LT(created, appended);
    EXPECT_TRUE(test_support::contains(out, "New FastBnms:\n 0 1 2  1.19\n")) << out;
    EXPECT_TRUE(test_support::contains(out, " 0 0.00 < Total (0) < 100.00\n")) << out;
    EXPECT_TRUE(test_support::contains(
        out, "Appending new const pair (200.00,300.00) to existing FastNumEval.\n"));
}

TEST(ValidatorParser, ARejectedTextIsNamedAndFailsTheWhole) {
    test_support::LogCapture log;
    RuleConstantMap rules;
    // The misspelt text stands in the middle, which shows that a rejection does not stop the texts
    // after it from being parsed.
    EXPECT_FALSE(P::parseValidators({"0<Total<100", "0<Totl<100", "Total=Net+Vat&&Total=Net*1.19"},
                                    names(), rules));
    const std::string out = log.take();
    EXPECT_TRUE(test_support::contains(
        out,
        "Validator <0<Totl<100> is not a RANGE, BNMS or BNMS5 expression over the learned "
        "fields.\n"))
        << out;
    EXPECT_FALSE(test_support::contains(out, "Validator <0<Total<100>"));
    EXPECT_FALSE(test_support::contains(out, "Validator <Total=Net+Vat"));
    EXPECT_TRUE(test_support::contains(out, "ZNDVR_3_Configuration::prepare_validators"));
    // The valid texts still entered the map; the caller decides.
    EXPECT_EQ(rules.size(), 2u);
}

// A text without "<" yields an empty first item, and an empty number reads as 0, which explains
// the logged "<> value 0.000". The range pass then adds nothing, and the text is taken up by the
// three-field parser.
TEST(ValidatorParser, EveryTextFirstPassesTheRangeParser) {
    test_support::LogCapture log;
    RuleConstantMap rules;
    EXPECT_TRUE(P::parseValidators({"Total=Net+Vat&&Total=Net*1.19"}, names(), rules));
    const std::string out = log.take();
    EXPECT_TRUE(test_support::contains(out, "RANGE: <Total=Net+Vat&&Total=Net*1.19>\n"));
    EXPECT_TRUE(test_support::contains(out, "RANGE: 1st constant <> value 0.000\n"));
    EXPECT_TRUE(test_support::contains(out, "We have 0 FastNumEval RANGE constant pair(s).\n"));
    EXPECT_TRUE(test_support::contains(out, "We have 1 FastNumEval BNMS constant(s).\n"));
    EXPECT_TRUE(test_support::contains(out, "Prepared 1 FastNumEval handlers (1)!\n"));
    // All were accepted after BNMS: the five-field parser does not run.
    EXPECT_FALSE(test_support::contains(out, "BNMS5 constant pair(s)"));
}

// The limit itself is not named: 2.5 is reported while exactly 2 is not. The report changes
// neither the return value nor the stored rule.
TEST(ValidatorParser, ARatioAboveTwoIsKeptButNamedAsUnableToFire) {
    struct Case {
        const char* text;
        bool named;
    };
    const Case cases[] = {
        {"Total=Net+Vat&&Total=Net*2.5", true},
        {"Total=Net+Vat&&Total=Net*2", false},
        {"Total=Net+Vat&&Total=Net*1.19", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test_support::LogCapture log;
        RuleConstantMap rules;
        EXPECT_TRUE(P::parseValidators({c.text}, names(), rules));
        EXPECT_EQ(rules.size(), 1u);
        const std::string out = log.take();
        // Comparing the search result with the flag checks the message's absence as strictly as
        // its presence.
        EXPECT_EQ(
            test_support::contains(out, std::string("Validator <") + c.text + "> cannot fire"),
            c.named)
            << out;
    }
}

// A name holding a delimiter still resolves where the form lets it stand.
TEST(ValidatorParser, NamesAreComparedByteForByte) {
    RuleConstantMap rules;
    // A range is cut at "<" alone, so the comma stays inside the name and the lookup finds index
    // 6.
    EXPECT_TRUE(P::parseValidators({"0<Net,5<9"}, names(), rules));
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.begin()->first, std::vector<int32_t>{6});
}

}  // namespace
