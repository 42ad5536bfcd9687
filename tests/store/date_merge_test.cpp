#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/zndvr_alphatable.h"
#include "store/merge_test_doc.h"
#include "store/mtb_test_util.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_extras.h"
#include "store/zndvr_infomine_mtb.h"
#include "test_support.h"
#include "zandavor/batchset.h"
#include "zandavor/document.h"
#include "zandavor/image.h"

namespace {

using merge_test::at;
using merge_test::Doc;
using merge_test::makeDoc;
using merge_test::W;

// One table serves both the merger's constructor and its merge calls, and the month name set is
// built from it too.
const AlphaTable kTable{};

// Runs the date merge; its per-member report goes to the standard error
// stream and is handed back.
std::string mergeDates(Doc& d) {
    ZNDVR_DateMerger merger(kTable);
    // The capture has to be ended before the helper returns. googletest allows one stderr capture
    // at a time, so a test that calls the merge twice would abort on a capture left open.
    testing::internal::CaptureStderr();
    const int rc = merger.mergeDateWords(kTable, d.entry, d.pages.data(), d.lines.data(),
                                         d.words.data(), d.text.data());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, rc);
    return err;
}

// Every page and line range lies within the merged words, and the pages
// hold every merged word once.
void expectValidRanges(const Doc& d) {
    int32_t sum = 0;
    for (int32_t p = 0; p < d.entry.pages; ++p) {
        const TabPage& page = d.pages[static_cast<size_t>(p)];
        // Pages must follow each other without gap or overlap, so each one starts at the sum of
        // the counts before it. With counts 2 and 1 the starts are 0 and 2, and the total is the 3
        // words of the document.
        EXPECT_EQ(sum, page.firstWord) << "page " << p;
        sum += page.words;
    }
    EXPECT_EQ(d.entry.words, sum);
    for (int32_t l = 0; l < d.entry.lines; ++l) {
        const TabLine& line = d.lines[static_cast<size_t>(l)];
        // Lines get only a bounds check, not a running sum: a date taken from two lines can put
        // the later line's words before the earlier line's, so line starts need not ascend.
        EXPECT_GE(line.firstWord, 0) << "line " << l;
        EXPECT_LE(line.firstWord + line.words, d.entry.words) << "line " << l;
    }
    // The terminator sits at index textLength, one past the counted text, so the array is one byte
    // longer than textLength says.
    EXPECT_EQ('\0', d.text[static_cast<size_t>(d.entry.textLength)]);
}

// ---- month names -------------------------------------------------------------------

TEST(MonthNameSet, HoldsTheFoldedNamesOfAllLanguages) {
    const std::vector<std::string> expected = {
        "ENE", "ENERO", "GEN", "GENNAIO", "JAN", "JANEIRO", "JANUAR", "JANUARI", "JANUARY",
        "JANVIER", "TAM", "TAMMIKUU",
        "FEB", "FEBBRAIO", "FEBRERO", "FEBRUAR", "FEBRUARI", "FEBRUARY", "FEV", "FEVEREIRO",
        "FEVRIER", "HEL", "HELMIKUU",
        "MAA", "MAALISKUU", "MAART", "MAR", "MARCH", "MARCO", "MARS", "MARTS", "MARZ", "MARZO", "MRT",
        "ABR", "ABRIL", "APR", "APRIL", "APRILE", "AVR", "AVRIL", "HUH", "HUHTIKUU",
        "MAGGIO", "MAI", "MAIO", "MAJ", "MAY", "MAYO", "MEI", "TOUKOKUU",
        "GIU", "GIUGNO", "JUIN", "JUN", "JUNE", "JUNHO", "JUNI", "JUNIO", "KES", "KESAKUU",
        "HEI", "HEINAKUU", "JUILLET", "JUL", "JULHO", "JULI", "JULIO", "JULY", "LUG", "LUGLIO",
        "AGO", "AGOSTO", "AOU", "AOUT", "AUG", "AUGUST", "AUGUSTI", "AUGUSTUS", "ELO", "ELOKUU",
        "SEP", "SEPT", "SEPTEMBER", "SEPTEMBRE", "SEPTIEMBRE", "SET", "SETEMBRO", "SETT",
        "SETTEMBRE", "SYY", "SYYSKUU",
        "LOK", "LOKAKUU", "OCT", "OCTOBER", "OCTOBRE", "OCTUBRE", "OKT", "OKTOBER", "OTT",
        "OTTOBRE", "OUT", "OUTUBRO",
        /* MAR again */ "MARRASKUU", "NOV", "NOVEMBER", "NOVEMBRE", "NOVEMBRO", "NOVIEMBRE",
        "DEC", "DECEMBER", "DECEMBRE", "DES", "DESEMBER", "DEZ", "DEZEMBER", "DEZEMBRO", "DIC",
        "DICEMBRE", "DICIEMBRE", "JOU", "JOULUKUU",
    };
    // Guards the list itself. Equal sizes plus the membership loop below show that the set holds
    // these names and no others, as long as no name is listed twice.
    ASSERT_EQ(123u, expected.size());
    const MonthNameSet set(kTable);
    // The 253 source spellings shrink to 123 because names that several languages share, or that
    // differ only in case or accents, fold to the same entry.
    EXPECT_EQ(253u, MonthNameSet::sourceNames().size());
    EXPECT_EQ(123u, set.size());
    for (const std::string& name : expected) EXPECT_TRUE(set.contains(name)) << name;
}

TEST(MonthNameSet, AnswersOnlyForFoldedNames) {
    const ZNDVR_DateMerger merger(kTable);
    // This is a reference into the merger, so the merger has to outlive it.
    const MonthNameSet& set = merger.monthNames();
    EXPECT_TRUE(set.contains("MAR"));
    EXPECT_TRUE(set.contains("SEPT"));
    EXPECT_FALSE(set.contains("Mar"));     // callers fold first
    EXPECT_FALSE(set.contains("MRZ"));
    EXPECT_FALSE(set.contains("MA"));
    EXPECT_FALSE(set.contains("FAVRIER"));  // the set is folded from single bytes
    EXPECT_FALSE(set.contains(""));
}

// Every store's date merge reads one shared set of the month names, the
// same names a merger of its own default table has.
TEST(MonthNameSet, StoresShareOneSetOfTheDefaultTable) {
    const ZNDVR_DateMerger first;
    const ZNDVR_DateMerger second;
    EXPECT_EQ(&first.monthNames(), &second.monthNames());
    const ZNDVR_DateMerger own(kTable);
    EXPECT_NE(&own.monthNames(), &first.monthNames());
    EXPECT_EQ(first.monthNames().size(), own.monthNames().size());
    for (const char* source : MonthNameSet::sourceNames()) {
        std::string folded;
        for (const char* c = source; *c != '\0'; ++c) {
            const unsigned char f = kTable.fold(static_cast<unsigned char>(*c));
            if (kTable.isLetter(f)) folded.push_back(static_cast<char>(f));
        }
        EXPECT_TRUE(first.monthNames().contains(folded)) << source;
    }
}

// The quick refusals (length, first byte) refuse only what the set does not
// hold: every name, every prefix, extension and one-byte change of a name,
// and keys of every first byte answer as a plain search of the names does.
TEST(MonthNameSet, QuickRefusalsAgreeWithTheNames) {
    const MonthNameSet set(kTable);
    std::set<std::string> names;
    for (const char* source : MonthNameSet::sourceNames()) {
        std::string folded;
        for (const char* c = source; *c != '\0'; ++c) {
            const unsigned char f = kTable.fold(static_cast<unsigned char>(*c));
            if (kTable.isLetter(f)) folded.push_back(static_cast<char>(f));
        }
        names.insert(folded);
    }
    std::vector<std::string> keys = {"", "A", "Z", "\xC4", std::string(127, 'M')};
    for (const std::string& name : names) {
        for (size_t n = 0; n <= name.size() + 2; ++n) keys.push_back(name.substr(0, n) + std::string(n > name.size() ? n - name.size() : 0, 'S'));
        for (size_t i = 0; i < name.size(); ++i)
            for (const char c : {'A', 'E', '0', '\xFF'}) {
                std::string changed = name;
                changed[i] = c;
                keys.push_back(changed);
            }
    }
    for (int b = 0; b < 256; ++b) keys.push_back(std::string(1, static_cast<char>(b)) + "AN");
    int wrong = 0;
    for (const std::string& key : keys) wrong += set.contains(key) != (names.count(key) != 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(keys.size(), 3000u);
}

// ---- dates on one line -------------------------------------------------------------

TEST(DateMerge, DayMonthYearBecomeOneWord) {
    // The explicit lengths keep the trailing NUL of each field string; building from the literal
    // alone would stop at the first NUL.
    const std::string fields = std::string("Date\0", 5) + std::string("20190112\0", 9);
    Doc d = makeDoc(1, {
        at(0, 10, "Invoice"),
        at(0, 200, "12", 1), {0, 0, 230, 98, 300, 121, "January", 1}, at(0, 310, "2019", 1),
        at(1, 10, "Total"),
    }, fields);
    // Taken before the merge, so that the later tail check proves the field strings stayed at the
    // same offset although the words in front of them were rewritten.
    const int32_t fieldsAt = d.entry.textLength - static_cast<int32_t>(fields.size());
    const std::string err = mergeDates(d);
    EXPECT_EQ((std::vector<std::string>{"Invoice", "12 January 2019", "Total"}), d.texts());
    const TabWord& w = d.words[1];
    EXPECT_EQ(200, w.left);
    // The merged box is the union of its parts: left comes from "12", top 98 and bottom 121 from
    // the taller "January", and right 350 from "2019".
    EXPECT_EQ(98, w.top);
    EXPECT_EQ(350, w.right);
    EXPECT_EQ(121, w.bottom);
    EXPECT_EQ(8, d.words[1].textOffset);  // right behind "Invoice"
    // Confidence is a bit mask with one bit per character, so each part's mask moves up by its
    // position in the joined text. "January" starts at 3, behind "12 ", and "2019" at 11, behind
    // "12 January ". Each part brought bit 0, which gives bits 0, 3 and 11.
    EXPECT_EQ(1 | (1 << 3) | (1 << 11), w.confidence);
    EXPECT_EQ(3, d.entry.words);
    EXPECT_EQ(3, d.pages[0].words);
    EXPECT_EQ(2, d.lines[0].words);
    // Five words became three, so the second line's start moves down from 4 to 2 although nothing
    // on that line changed.
    EXPECT_EQ(2, d.lines[1].firstWord);
    EXPECT_EQ(1, d.lines[1].words);
    EXPECT_EQ(fields, d.tail(fieldsAt));
    // "12" first formed group 1 on its own, the date is group 2.
    EXPECT_EQ("MERGEWORDS: [002] W 1 <12>\nMERGEWORDS: [002] W 2 <January>\n"
              "MERGEWORDS: [002] W 3 <2019>\n", err);
    expectValidRanges(d);
}

TEST(DateMerge, PointsAndCommasAreAllowed) {
    // The month may come first, and the marks attached to the parts survive in the joined text.
    Doc d = makeDoc(1, {at(0, 10, "Jan."), at(0, 60, "12,"), at(0, 100, "2019")});
    mergeDates(d);
    EXPECT_EQ((std::vector<std::string>{"Jan. 12, 2019"}), d.texts());
    EXPECT_EQ(1, d.lines[0].words);
}

struct DateCase {
    const char* name;
    std::vector<W> words;
    // Texts of all words left after the merge, in their new order. A refused date shows up as its
    // separate, unchanged words.
    std::vector<std::string> expected;
};

// Without this operator googletest would print a failing case as raw bytes. It prints the name
// instead, while the test's own suffix stays a number.
std::ostream& operator<<(std::ostream& os, const DateCase& c) { return os << c.name; }

class DateMergeCase : public ::testing::TestWithParam<DateCase> {};

// The limits on the numbers are tested from both sides. Day 31 merges and 32 does not, and a day
// written with four digits is refused even though "0012" has the value 12. Years 1951 and 2049
// merge while 1950 and 2050 do not, so both of those bounds are exclusive.
TEST_P(DateMergeCase, MergesOrLeavesAlone) {
    Doc d = makeDoc(1, GetParam().words);
    mergeDates(d);
    EXPECT_EQ(GetParam().expected, d.texts());
    expectValidRanges(d);
}

using Texts = std::vector<std::string>;

// Small words between the parts are absorbed: ",", "of" and "de" join the date, while the three
// letters of "the" refuse it. "Jan." passes elsewhere with one byte that is no letter, but "J a n
// " carries five and is no month. In DayOnFarLine the day's top is 135, ten below the 125 at which
// a year on the next line still merges in the two-line tests. In TakenWordsStayTaken "January"
// uses up "12", so "February" finds no day and stays apart from "2020".
INSTANTIATE_TEST_SUITE_P(Parts, DateMergeCase, ::testing::Values(
    DateCase{"NoYear", {at(0, 10, "12"), at(0, 50, "January")}, Texts{"12", "January"}},
    DateCase{"NoDay", {at(0, 10, "January"), at(0, 100, "2019")}, Texts{"January", "2019"}},
    DateCase{"Day32", {at(0, 10, "32"), at(0, 50, "January"), at(0, 130, "2019")},
             Texts{"32", "January", "2019"}},
    DateCase{"Day31", {at(0, 10, "31"), at(0, 50, "January"), at(0, 130, "2019")},
             Texts{"31 January 2019"}},
    DateCase{"FourDigitDay", {at(0, 10, "0012"), at(0, 60, "January"), at(0, 140, "2019")},
             Texts{"0012", "January", "2019"}},
    DateCase{"Year1950", {at(0, 10, "12"), at(0, 50, "January"), at(0, 130, "1950")},
             Texts{"12", "January", "1950"}},
    DateCase{"Year2050", {at(0, 10, "12"), at(0, 50, "January"), at(0, 130, "2050")},
             Texts{"12", "January", "2050"}},
    DateCase{"Year1951", {at(0, 10, "12"), at(0, 50, "January"), at(0, 130, "1951")},
             Texts{"12 January 1951"}},
    DateCase{"Year2049Dotted", {at(0, 10, "1."), at(0, 50, "Mai"), at(0, 90, "2049.")},
             Texts{"1. Mai 2049."}},
    DateCase{"YearTooFarRight", {at(0, 10, "12"), at(0, 50, "May"), at(0, 500, "2019")},
             Texts{"12", "May", "2019"}},
    DateCase{"DayOnFarLine", {at(0, 50, "May"), at(0, 100, "2019"), {0, 1, 10, 135, 30, 155, "12"}},
             Texts{"May", "2019", "12"}},
    DateCase{"NearestDayWins", {at(0, 10, "5"), at(0, 100, "7"), at(0, 130, "June"), at(0, 190, "2019")},
             Texts{"5", "7 June 2019"}},
    DateCase{"LongWordBetweenRefuses",
             {at(0, 10, "12"), at(0, 40, "the"), at(0, 80, "January"), at(0, 160, "2019")},
             Texts{"12", "the", "January", "2019"}},
    DateCase{"OfBetween", {at(0, 10, "12"), at(0, 40, "of"), at(0, 70, "January"), at(0, 150, "2019")},
             Texts{"12 of January 2019"}},
    DateCase{"DeBetween", {at(0, 10, "12"), at(0, 40, "de"), at(0, 70, "enero"), at(0, 130, "de"),
                           at(0, 160, "2019")},
             Texts{"12 de enero de 2019"}},
    DateCase{"CommaBetween", {at(0, 10, "March"), at(0, 70, "3"), at(0, 82, ","), at(0, 100, "2021")},
             Texts{"March 3 , 2021"}},
    DateCase{"TooManyOtherBytes", {at(0, 10, "12"), at(0, 50, "J a n   "), at(0, 140, "2019")},
             Texts{"12", "J a n   ", "2019"}},
    DateCase{"TakenWordsStayTaken",
             {at(0, 10, "January"), at(0, 90, "12"), at(0, 120, "2019"), at(0, 170, "February"),
              at(0, 260, "2020")},
             Texts{"January 12 2019", "February", "2020"}}));

class DateMergeSpelling : public ::testing::TestWithParam<const char*> {};

TEST_P(DateMergeSpelling, MonthMatchesWithoutCaseOrAccents) {
    const std::string month = GetParam();
    Doc d = makeDoc(1, {at(0, 10, "5."), at(0, 40, month), at(0, 100, "2020")});
    mergeDates(d);
    // Folding serves the comparison only. The joined text keeps the month's original bytes,
    // accents and case included.
    EXPECT_EQ((std::vector<std::string>{"5. " + month + " 2020"}), d.texts());
}

// Windows-1252: 0xC4 is A-umlaut, 0xE4 a-umlaut, 0xE9 e-acute, 0xFB u-circumflex.
INSTANTIATE_TEST_SUITE_P(Spellings, DateMergeSpelling, ::testing::Values(
    "M\xC4RZ", "m\xE4rz", "M\xE4rz", "MARZ", "f\xE9vrier", "FEVRIER", "ao\xFBt", "Sept.", "OKT"));

// ---- dates over two lines ------------------------------------------------------------

TEST(DateMerge, DateOverTwoLinesKeepsWordsInItsBox) {
    Doc d = makeDoc(2, {
        at(0, 100, "12"), at(0, 140, "January"), at(0, 600, "X"),
        {0, 1, 100, 125, 160, 145, "2019"},
        {1, 2, 10, 100, 50, 120, "Page2"},
    });
    mergeDates(d);
    // The date takes the line of its year, so the "X" left on the first
    // line comes before it, and the strings follow the same order.
    EXPECT_EQ((std::vector<std::string>{"X", "12 January 2019", "Page2"}), d.texts());
    EXPECT_EQ(0, d.words[0].line);
    EXPECT_EQ(1, d.words[1].line);
    EXPECT_EQ(0, d.words[0].textOffset);
    EXPECT_EQ(2, d.words[1].textOffset);
    // Each line spans its own merged words, lines in order.
    EXPECT_EQ(0, d.lines[0].firstWord);
    EXPECT_EQ(1, d.lines[0].words);
    EXPECT_EQ(1, d.lines[1].firstWord);
    EXPECT_EQ(1, d.lines[1].words);
    EXPECT_EQ(2, d.lines[2].firstWord);
    EXPECT_EQ(1, d.lines[2].words);
    EXPECT_EQ(2, d.pages[0].words);
    EXPECT_EQ(2, d.pages[1].firstWord);
    expectValidRanges(d);

    // The word merge after it keeps the records valid.
    ZNDVR_WordMerger words;
    words.mergeWords(d.entry, d.pages.data(), d.lines.data(), d.words.data(), d.text.data());
    EXPECT_EQ((std::vector<std::string>{"X", "12 January 2019", "Page2"}), d.texts());
    EXPECT_EQ(0, d.lines[0].firstWord);
    EXPECT_EQ(1, d.lines[1].firstWord);
    expectValidRanges(d);
}

TEST(DateMerge, DateWhoseYearIsOnTheNextLineEmptiesTheFirstLine) {
    Doc d = makeDoc(1, {
        at(0, 100, "January"), at(0, 180, "12"),
        {0, 1, 100, 125, 140, 145, "2019"}, {0, 1, 300, 125, 340, 145, "Due"},
    });
    mergeDates(d);
    EXPECT_EQ((std::vector<std::string>{"January 12 2019", "Due"}), d.texts());
    EXPECT_EQ(0, d.lines[0].firstWord);
    EXPECT_EQ(0, d.lines[0].words);
    EXPECT_EQ(0, d.lines[1].firstWord);
    EXPECT_EQ(2, d.lines[1].words);
    expectValidRanges(d);
}

// ---- through a store ------------------------------------------------------------

// A client's document stored in a batch and read back with both merges on,
// as target location and a store's readers hand it out.
std::unique_ptr<DocumentAdapter> readMerged(DocumentAdapter doc) {
    std::stringstream mtb(std::ios::in | std::ios::out | std::ios::binary);
    std::stringstream zbm(std::ios::in | std::ios::out | std::ios::binary);
    {
        QkZandavor::BatchStreamSet writer;
        if (!writer.Create(&mtb, &zbm)) return nullptr;
        QkZandavor::Bitmap blank;
        blank.init(1, 1);
        blank.clear(0);
        std::vector<QkZandavor::Bitmap> pages(doc.GetDocumentPages().size(), blank);
        testing::internal::CaptureStderr();
        const bool added = writer.AddDocument(&doc, pages, nullptr);
        testing::internal::GetCapturedStderr();
        if (!added || !writer.Close()) return nullptr;
    }
    QkZandavor::BatchStreamSet reader;
    if (!reader.Open(&mtb, &zbm, false)) return nullptr;
    reader.GetInfoMine()->mtb().setMergeOption(1);
    std::vector<QkZandavor::Bitmap> pages;
    testing::internal::CaptureStderr();
    std::unique_ptr<DocumentAdapter> merged = reader.GetDocumentAdapter(0, pages);
    testing::internal::GetCapturedStderr();
    return merged;
}

// Words as "text@left,top,right,bottom Lline Ppage Cbits", then the lines'
// word ids and the pages' first words: everything of a merged document
// that the merges decide.
std::string describe(const DocumentAdapter& d) {
    std::ostringstream os;
    const std::string& text = d.GetDocumentText();
    for (const WordInfo& w : d.GetDocumentWords()) {
        const BoundingBox& b = w.GetBoundingBox();
        os << text.c_str() + w.GetTextOffset() << '@' << b.GetLeftEdge() << ',' << b.GetTopEdge()
           << ',' << b.GetRightEdge() << ',' << b.GetBottomEdge() << " L" << w.GetLineNumber()
           << " P" << w.GetPageNumber() << " C" << w.GetConfidenceBits() << '\n';
    }
    for (const LineInfo& line : d.GetDocumentLines()) {
        os << "line@" << line.GetWordOffset() << ':';
        for (const int32_t id : line.GetWordIds()) os << ' ' << id;
        os << '\n';
    }
    for (const PageInfo& page : d.GetDocumentPages()) os << "page@" << page.GetWordOffset() << '\n';
    return os.str();
}

// Every word is listed by exactly one line, the one its line number names;
// word ids run in ascending order through the lines.
void expectLinesPartitionWords(const DocumentAdapter& d) {
    const std::vector<WordInfo>& words = d.GetDocumentWords();
    std::vector<int> listed(words.size(), 0);
    int64_t previous = -1;
    const std::vector<LineInfo>& lines = d.GetDocumentLines();
    for (size_t l = 0; l < lines.size(); ++l) {
        for (const int32_t id : lines[l].GetWordIds()) {
            ASSERT_GE(id, 0);
            ASSERT_LT(static_cast<size_t>(id), words.size());
            EXPECT_GT(id, previous) << "line " << l;
            previous = id;
            ++listed[static_cast<size_t>(id)];
            EXPECT_EQ(static_cast<int32_t>(l), words[static_cast<size_t>(id)].GetLineNumber())
                << "word " << id;
        }
    }
    for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(1, listed[i]) << "word " << i;
}

// A row of words of one page, 20 px high from `top`, 10 px a character,
// each given by its left edge.
std::vector<mtbtest::Word> row(int32_t page, int16_t top,
                               const std::vector<std::pair<int16_t, std::string>>& words,
                               int32_t confidence = 0) {
    std::vector<mtbtest::Word> out;
    for (const auto& [left, text] : words)
        out.push_back({page, left, top, static_cast<int16_t>(left + 10 * static_cast<int>(text.size())),
                       static_cast<int16_t>(top + 20), text, confidence});
    return out;
}

std::vector<mtbtest::Word> rows(std::initializer_list<std::vector<mtbtest::Word>> parts) {
    std::vector<mtbtest::Word> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct StoredCase {
    const char* name;
    int pages;
    std::vector<mtbtest::Word> words;
    const char* expected;  // describe() of the merged document
};

std::ostream& operator<<(std::ostream& os, const StoredCase& c) { return os << c.name; }

class OrdinaryMergedDocument : public ::testing::TestWithParam<StoredCase> {};

// Dates on one line, split numbers, times and stray points: the merged
// documents a store hands out, word for word and line for line as they
// were before dates taken from two lines were put back in line order.
TEST_P(OrdinaryMergedDocument, ComesBackAsItAlwaysDid) {
    const StoredCase& c = GetParam();
    const std::vector<mtbtest::Page> pages(static_cast<size_t>(c.pages));
    const std::unique_ptr<DocumentAdapter> merged = readMerged(mtbtest::makeDocument(pages, c.words));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(c.expected, describe(*merged));
    expectLinesPartitionWords(*merged);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrdinaryMergedDocument, ::testing::Values(
    StoredCase{"InvoiceHeader", 1,
               rows({row(0, 100, {{10, "Invoice"}, {100, "No"}, {130, "4711"}}),
                     row(0, 140, {{10, "Date:"}, {100, "12"}, {130, "January"}, {210, "2019"}}, 5),
                     row(0, 180, {{10, "Total"}, {100, "1"}, {115, "234"}, {150, ",56"}})}),
               "Invoice@10,100,80,120 L0 P0 C0\n"
               "No@100,100,120,120 L0 P0 C0\n"
               "4711@130,100,170,120 L0 P0 C0\n"
               "Date:@10,140,60,160 L1 P0 C5\n"
               "12 January 2019@100,140,250,160 L1 P0 C10285\n"
               "Total@10,180,60,200 L2 P0 C0\n"
               "1 234 ,56@100,180,180,200 L2 P0 C0\n"
               "line@0: 0 1 2\n"
               "line@3: 3 4\n"
               "line@5: 5 6\n"
               "page@0\n"},
    StoredCase{"TwoDatesOnALine", 1,
               rows({row(0, 100, {{10, "Date"}, {60, "Jan."}, {110, "12,"}, {150, "2019"},
                                  {300, "Due"}, {340, "Feb."}, {390, "3,"}, {420, "2020"}}, 1),
                     row(0, 140, {{10, "Thanks"}})}),
               "Date@10,100,50,120 L0 P0 C1\n"
               "Jan. 12, 2019@60,100,190,120 L0 P0 C545\n"
               "Due@300,100,330,120 L0 P0 C1\n"
               "Feb. 3, 2020@340,100,460,120 L0 P0 C289\n"
               "Thanks@10,140,70,160 L1 P0 C0\n"
               "line@0: 0 1 2 3\n"
               "line@4: 4\n"
               "page@0\n"},
    StoredCase{"FillersAndDayLast", 1,
               rows({row(0, 100, {{10, "12"}, {40, "de"}, {70, "enero"}, {130, "de"}, {160, "2019"}}),
                     row(0, 140, {{10, "March"}, {70, "3"}, {82, ","}, {100, "2021"}, {300, "Ref"}}),
                     row(0, 180, {{10, "Ref"}})}),
               "12 de enero de 2019@10,100,200,120 L0 P0 C0\n"
               "March 3 , 2021@10,140,140,160 L1 P0 C0\n"
               "Ref@300,140,330,160 L1 P0 C0\n"
               "Ref@10,180,40,200 L2 P0 C0\n"
               "line@0: 0\n"
               "line@1: 1 2\n"
               "line@3: 3\n"
               "page@0\n"},
    StoredCase{"SlashDateAndTime", 1,
               rows({row(0, 100, {{10, "12"}, {32, "/03"}, {64, "/2019"}, {200, "12"}, {222, ":30"}}, 3),
                     row(0, 140, {{10, "the"}, {50, "May"}, {100, "2019"}})}),
               "12 /03 /2019@10,100,114,120 L0 P0 C411\n"
               "12@200,100,220,120 L0 P0 C3\n"
               ":30@222,100,252,120 L0 P0 C3\n"
               "the@10,140,40,160 L1 P0 C0\n"
               "May@50,140,80,160 L1 P0 C0\n"
               "2019@100,140,140,160 L1 P0 C0\n"
               "line@0: 0 1 2\n"
               "line@3: 3 4 5\n"
               "page@0\n"},
    StoredCase{"DateOnSecondPage", 2,
               rows({row(0, 100, {{10, "Invoice"}}),
                     row(1, 100, {{10, "Date"}, {60, "3"}, {80, "March"}, {140, "2021"}}),
                     row(1, 140, {{10, "EUR"}, {60, "1"}, {75, "000"}, {110, ",00"}})}),
               "Invoice@10,100,80,120 L0 P0 C0\n"
               "Date@10,100,50,120 L1 P1 C0\n"
               "3 March 2021@60,100,180,120 L1 P1 C0\n"
               "EUR@10,140,40,160 L2 P1 C0\n"
               "1 000 ,00@60,140,140,160 L2 P1 C0\n"
               "line@0: 0\n"
               "line@1: 1 2\n"
               "line@3: 3 4\n"
               "page@0\n"
               "page@1\n"},
    StoredCase{"MonthWithoutYear", 1,
               rows({row(0, 100, {{10, "January"}, {600, "2019"}}),
                     row(0, 140, {{10, "12"}, {40, "March"}})}),
               "January@10,100,80,120 L0 P0 C0\n"
               "2019@600,100,640,120 L0 P0 C0\n"
               "12@10,140,30,160 L1 P0 C0\n"
               "March@40,140,90,160 L1 P0 C0\n"
               "line@0: 0 1\n"
               "line@2: 2 3\n"
               "page@0\n"}));

// "December" printed a little above the "3, 2024" it belongs to: the line
// builder gives it a line of its own, and the label line "Delivery date:"
// lies between the two. The date goes to the line of its year, among that
// line's words from left to right. It used to be written out before the
// label line, so the year's line spanned the label's words as well and
// listed "Delivery" and "date:" a second time.
TEST(DateMerge, DateFromTwoLinesStaysInItsYearsLine) {
    const std::vector<mtbtest::Page> pages(1);
    const std::unique_ptr<DocumentAdapter> merged = readMerged(mtbtest::makeDocument(
        pages, rows({row(0, 100, {{300, "December"}}), row(0, 112, {{10, "Delivery"}, {100, "date:"}}),
                     row(0, 124, {{300, "3,"}, {330, "2024"}, {600, "EUR"}})})));
    ASSERT_NE(merged, nullptr);
    const std::vector<LineInfo>& lines = merged->GetDocumentLines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ((std::vector<int32_t>{}), lines[0].GetWordIds());  // the month's line is emptied
    EXPECT_EQ((std::vector<int32_t>{0, 1}), lines[1].GetWordIds());
    EXPECT_EQ((std::vector<int32_t>{2, 3}), lines[2].GetWordIds());  // was 0 1 2 3
    EXPECT_EQ("Delivery@10,112,90,132 L1 P0 C0\n"
              "date:@100,112,150,132 L1 P0 C0\n"
              "December 3, 2024@300,100,380,144 L2 P0 C0\n"
              "EUR@600,124,630,144 L2 P0 C0\n"
              "line@0:\n"
              "line@0: 0 1\n"
              "line@2: 2 3\n"
              "page@0\n",
              describe(*merged));
    expectLinesPartitionWords(*merged);
}

// Each month name used to read the text of every word of its page again:
// a page of 60000 stacked month names (a hostile table of about a
// megabyte) took half a minute to load. Only the page's numbers are looked
// at per name now; the date among them still merges.
TEST(DateMerge, DensePageOfMonthNamesMergesQuickly) {
    std::vector<W> ws;
    // Lefts repeat every 40 words, so 1500 names are stacked on each of 40 positions, and none of
    // them has a day or year close enough to form a date.
    for (int i = 0; i < 60000; ++i) ws.push_back({0, 0, 100 + (i % 40) * 10, 100, 130 + (i % 40) * 10, 120, "Jan"});
    ws.push_back(at(50, 100, "12"));
    ws.push_back(at(50, 140, "March"));
    ws.push_back(at(50, 200, "2020"));
    Doc d = makeDoc(1, ws);
    // A steady clock cannot jump when the system time is adjusted, which would falsify the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    mergeDates(d);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), 10.0);  // was about 30 s even in an optimised build
    // 60003 words lose two to the single date. This is an assertion that stops the test, because
    // the next line reads the word at index 60000, which exists only if the count is right.
    ASSERT_EQ(d.entry.words, 60001);
    EXPECT_EQ(d.wordText(60000), "12 March 2020");
    expectValidRanges(d);
}

// Two boxes overlap when one lies inside the other, or when the shared area is more than the given
// fraction of the smaller box. The box shifted by 50 shares 2500 of 5000, above the limit of 2000;
// the one shifted by 60 shares exactly 2000 and fails. The inside rule is what lets a box without
// area count, as its shared area is 0 and can never exceed the limit.
TEST(DateMerge, BoxesOverlap) {
    const ZNDVR_MergeBox box{0, 0, 100, 50};
    EXPECT_TRUE(boxes_overlap({10, 10, 20, 20}, box, 0.4));      // inside
    EXPECT_TRUE(boxes_overlap(box, {10, 10, 20, 20}, 0.4));
    EXPECT_TRUE(boxes_overlap({5, 5, 5, 5}, box, 0.4));          // empty, but inside
    EXPECT_TRUE(boxes_overlap({50, 0, 150, 50}, box, 0.4));      // half of the smaller
    EXPECT_FALSE(boxes_overlap({60, 0, 160, 50}, box, 0.4));     // 40 % is not more
    EXPECT_FALSE(boxes_overlap({200, 0, 300, 50}, box, 0.4));    // apart
    EXPECT_FALSE(boxes_overlap({90, 40, 90, 60}, box, 0.0));     // no area, not inside
    EXPECT_FALSE(boxes_overlap({100, 0, 200, 50}, box, 0.0));    // edges touch only
}

// ---- odd input ----------------------------------------------------------------------

TEST(DateMerge, WordsSharingStringsAreLeftUnmerged) {
    const std::string fields = std::string("Date\0", 5);
    Doc d = makeDoc(1, {at(0, 10, "12"), at(0, 40, "June"), at(0, 90, "2019"), at(0, 200, "")},
                    fields);
    // Joining rewrites the strings in place, which works because each separating NUL gives its
    // byte to a space: "12", "June" and "2019" take 3 + 5 + 5 bytes, as many as "12 June 2019"
    // with its terminator. Two words on one string break that count, so the whole document stays
    // as it was.
    d.words[3].textOffset = d.words[1].textOffset;  // a second "June" with no room of its own
    const int32_t fieldsAt = d.entry.textLength - 5;
    const std::vector<char> before = d.text;
    mergeDates(d);
    EXPECT_EQ(before, d.text);
    EXPECT_EQ(4, d.entry.words);
    EXPECT_EQ(fields, d.tail(fieldsAt));
}

// A word without text (offset -1, or an empty string) takes no room in the
// rewritten strings, so it does not keep its document's dates apart.
TEST(DateMerge, WordsWithoutTextDoNotBlockTheMerge) {
    for (const int32_t offset : {-1, 0}) {
        SCOPED_TRACE(offset);
        const std::string fields = std::string("Date\0", 5);
        Doc d = makeDoc(1, {at(0, 10, "12"), at(0, 40, "June"), at(0, 90, "2019"), at(0, 200, "")},
                        fields);
        // Only the -1 round changes the word. The 0 is no offset to store; it leaves the empty
        // string that makeDoc gave the word.
        if (offset < 0) d.words[3].textOffset = -1;
        const int32_t fieldsAt = d.entry.textLength - 5;
        mergeDates(d);
        EXPECT_EQ((std::vector<std::string>{"12 June 2019", ""}), d.texts());
        EXPECT_EQ(fields, d.tail(fieldsAt));
        expectValidRanges(d);
    }
}

// A field string inside the word strings the merge would rewrite (a table
// written that way) keeps the document unmerged; one behind them does not.
TEST(DateMerge, FieldStringAmongTheWordStringsKeepsTheDocumentUnmerged) {
    struct Case {
        const char* label;
        bool inside;
    };
    for (const Case c : {Case{"field behind the words", false}, Case{"field on a word", true}}) {
        SCOPED_TRACE(c.label);
        const std::string tail = std::string("Date\0", 5);
        Doc d = makeDoc(1, {at(0, 10, "12"), at(0, 40, "June"), at(0, 90, "2019"), at(1, 10, "Due")},
                        tail);
        TabField field{};
        // The name lies in the tail behind the words in both rounds, so the value alone decides
        // whether the document may be merged.
        field.nameOffset = d.entry.textLength - 5;
        // The value is the word "Due", which the merge would move to offset 13.
        field.valueOffset = c.inside ? d.words[3].textOffset : field.nameOffset;
        const std::vector<char> before = d.text;
        // The field count has to agree with the single record passed to the merge below.
        d.entry.fields = 1;
        test_support::LogCapture log;
        ZNDVR_DateMerger merger(kTable);
        // Leaving a document unmerged is no error: the call returns 0 in both rounds, and only the
        // log tells of the refusal.
        EXPECT_EQ(0, merger.mergeDateWords(kTable, d.entry, d.pages.data(), d.lines.data(),
                                           d.words.data(), d.text.data(), &field));
        const std::string out = log.take();
        EXPECT_STREQ(d.text.data() + field.nameOffset, "Date");
        if (c.inside) {
            EXPECT_EQ(before, d.text);
            EXPECT_EQ((std::vector<std::string>{"12", "June", "2019", "Due"}), d.texts());
            EXPECT_STREQ(d.text.data() + field.valueOffset, "Due");
            EXPECT_NE(out.find("dates left unmerged"), std::string::npos) << out;
        } else {
            EXPECT_EQ((std::vector<std::string>{"12 June 2019", "Due"}), d.texts());
        }
        expectValidRanges(d);
    }
}

// Exact-size copies of random arrays that pass the loader's checks (page
// and line ranges within the words, text offsets within the text) but are
// otherwise arbitrary: shared, empty and unterminated strings, zero-size
// and inverted boxes, line and page indices that fit nothing.
struct RawDoc {
    // The counts in entry give the sizes of the arrays below, so an access past an array's end
    // also leaves its heap block, where a sanitizer can notice it.
    TabDocs entry{};
    std::unique_ptr<TabPage[]> pages;
    std::unique_ptr<TabLine[]> lines;
    std::unique_ptr<TabWord[]> words;
    std::unique_ptr<char[]> text;
};

RawDoc randomDoc(std::mt19937& rng) {
    // Both ends are included, so pick(0, 15) reaches all sixteen pieces.
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static const char* const kPieces[] = {"12", "January", "2019", "Jan.", "3,", "1", "234", ",56",
                                          ".", ":", "of", "the", "M\xE4rz", "", "99999", "x"};
    RawDoc d;
    std::string text;
    std::vector<int32_t> starts;
    const int pieces = pick(0, 30);
    for (int i = 0; i < pieces; ++i) {
        starts.push_back(static_cast<int32_t>(text.size()));
        text += kPieces[pick(0, 15)];
        // One piece in seven gets no terminator and runs into the next, so "12" followed by
        // "January" reads as "12January" while a word may still start at the "January" inside it.
        if (pick(0, 6) != 0) text.push_back('\0');
    }
    // Keeps textLength at 1 or more; otherwise the range 0 to textLength - 1 used for random
    // offsets would be empty, which the distribution does not allow.
    if (text.empty()) text.push_back('\0');
    // Half the documents are laid out like stored ones, one string a word.
    const bool orderly = pick(0, 1) == 0 && !starts.empty();
    d.entry.textLength = static_cast<int32_t>(text.size());
    d.text = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(d.text.get(), text.data(), text.size());
    d.text[text.size()] = '\0';

    d.entry.words = orderly ? static_cast<int32_t>(starts.size()) : pick(0, 40);
    d.entry.pages = pick(0, 4);
    d.entry.lines = pick(0, 8);
    d.words = std::make_unique<TabWord[]>(static_cast<size_t>(d.entry.words));
    d.pages = std::make_unique<TabPage[]>(static_cast<size_t>(d.entry.pages));
    d.lines = std::make_unique<TabLine[]>(static_cast<size_t>(d.entry.lines));
    int32_t offset = 0;
    for (int32_t i = 0; i < d.entry.words; ++i) {
        TabWord& w = d.words[static_cast<size_t>(i)];
        w.page = static_cast<uint16_t>(pick(0, 4));
        w.line = static_cast<uint16_t>(pick(0, 9));
        w.left = static_cast<uint16_t>(pick(0, 600));
        // A quarter of the boxes have no width. The others may be inverted, and a negative result
        // wraps in 16 bits: left 5 with -20 becomes 65521.
        w.right = static_cast<uint16_t>(pick(0, 3) == 0 ? w.left : w.left + pick(-20, 80));
        w.top = static_cast<uint16_t>(pick(90, 140));
        w.bottom = static_cast<uint16_t>(pick(0, 3) == 0 ? w.top : w.top + pick(-5, 25));
        // Mostly ascending like stored words, sometimes anywhere.
        if (orderly)
            offset = starts[static_cast<size_t>(i)];
        else
            offset = pick(0, 5) == 0 ? pick(0, d.entry.textLength - 1)
                                     : std::min(d.entry.textLength - 1, offset + pick(0, 6));
        w.textOffset = offset;
        w.confidence = static_cast<int32_t>(rng());
    }
    int32_t first = 0;
    for (int32_t p = 0; p < d.entry.pages; ++p) {
        TabPage& page = d.pages[static_cast<size_t>(p)];
        // A page usually starts where the previous one ended. One in four starts anywhere, so
        // pages may overlap or leave words out. The count is drawn from what remains, which keeps
        // the range within the words.
        page.firstWord = pick(0, 3) == 0 ? pick(0, d.entry.words) : std::min(first, d.entry.words);
        page.words = static_cast<uint16_t>(pick(0, d.entry.words - page.firstWord));
        first = page.firstWord + page.words;
    }
    for (int32_t l = 0; l < d.entry.lines; ++l) {
        TabLine& line = d.lines[static_cast<size_t>(l)];
        line.firstWord = pick(0, d.entry.words);
        line.words = static_cast<uint16_t>(pick(0, d.entry.words - line.firstWord));
    }
    return d;
}

// Each line record of a merged document spans exactly the words that name
// it, and the lines follow each other without a gap or an overlap.
::testing::AssertionResult linesPartitionWords(const Doc& d) {
    int32_t next = 0;
    for (int32_t l = 0; l < d.entry.lines; ++l) {
        const TabLine& line = d.lines[static_cast<size_t>(l)];
        if (line.words > 0 && line.firstWord != next)
            return ::testing::AssertionFailure() << "line " << l << " starts at " << line.firstWord
                                                 << ", its words at " << next;
        for (int32_t k = 0; k < line.words; ++k)
            if (d.words[static_cast<size_t>(line.firstWord + k)].line != l)
                return ::testing::AssertionFailure() << "line " << l << " lists word "
                                                     << line.firstWord + k << " of line "
                                                     << d.words[static_cast<size_t>(line.firstWord + k)].line;
        next += line.words;
    }
    if (next != d.entry.words)
        return ::testing::AssertionFailure() << "lines hold " << next << " of " << d.entry.words << " words";
    return ::testing::AssertionSuccess();
}

// Documents laid out as the line builder stores them (lines top to bottom,
// words left to right), with dates whose parts often lie on neighbouring
// lines: after both merges every word is in exactly one line, its own.
TEST(MergeRobustness, StoredLayoutKeepsEveryWordInItsOwnLine) {
    std::mt19937 rng(20241203);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static const char* const kPieces[] = {"December", "3,", "2024", "12", "Jan.", "of", "Date:",
                                          "Delivery", "1", "234", ",56", "x", "EUR", "7"};
    ZNDVR_DateMerger dates(kTable);
    ZNDVR_WordMerger words;
    int crossLineDates = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<W> ws;
        int line = 0;
        for (int p = 0; p < pick(1, 2); ++p) {
            int top = 100;
            for (int l = pick(1, 5); l > 0; --l, ++line) {
                int left = pick(0, 40);
                for (int k = pick(1, 6); k > 0; --k) {
                    const std::string text = kPieces[pick(0, 13)];
                    const int right = left + 10 * static_cast<int>(text.size());
                    ws.push_back({p, line, left, top, right, top + 20, text});
                    left = right + pick(2, 60);
                }
                top += pick(12, 40);
            }
        }
        Doc d = makeDoc(ws.back().page + 1, ws);
        testing::internal::CaptureStderr();
        dates.mergeDateWords(kTable, d.entry, d.pages.data(), d.lines.data(), d.words.data(), d.text.data());
        const std::string err = testing::internal::GetCapturedStderr();
        for (int32_t i = 0; i < d.entry.words; ++i)
            if (d.wordText(i).find(' ') != std::string::npos) {
                const TabWord& w = d.words[static_cast<size_t>(i)];
                crossLineDates += w.bottom - w.top > 20 ? 1 : 0;
            }
        ASSERT_TRUE(linesPartitionWords(d)) << "round " << round << " after the date merge\n" << err;
        words.mergeWords(d.entry, d.pages.data(), d.lines.data(), d.words.data(), d.text.data());
        ASSERT_TRUE(linesPartitionWords(d)) << "round " << round << " after the word merge";
        expectValidRanges(d);
    }
    EXPECT_GT(crossLineDates, 100);  // the rounds do take dates from two lines
}

TEST(MergeRobustness, OddButValidInputStaysInBounds) {
    // The fixed seed repeats the same documents on every run with the same standard library, so
    // the round number in a failure message is enough to find the input again.
    std::mt19937 rng(20190112);
    // Both mergers serve all rounds, so anything one document left behind in them would show up in
    // a later one.
    ZNDVR_DateMerger dates(kTable);
    ZNDVR_WordMerger words;
    // The merges' reports stay on the standard error stream: a sanitizer's
    // report must not vanish into a capture when a round goes wrong.
    for (int round = 0; round < 3000; ++round) {
        RawDoc d = randomDoc(rng);
        // Has to be saved first, since the merges write the reduced count back into entry.
        const int32_t wordCount = d.entry.words;
        dates.mergeDateWords(kTable, d.entry, d.pages.get(), d.lines.get(), d.words.get(), d.text.get());
        ASSERT_LE(d.entry.words, wordCount);
        words.mergeWords(d.entry, d.pages.get(), d.lines.get(), d.words.get(), d.text.get());
        // These checks stop the test at once because the loops below use the count as their bound.
        ASSERT_GE(d.entry.words, 0);
        ASSERT_LE(d.entry.words, wordCount);
        int32_t sum = 0;
        for (int32_t p = 0; p < d.entry.pages; ++p) {
            ASSERT_EQ(sum, d.pages[static_cast<size_t>(p)].firstWord) << "round " << round;
            sum += d.pages[static_cast<size_t>(p)].words;
        }
        // Words that belong to no page must disappear and words on overlapping pages must not
        // count twice. A document with five words and no pages has to end with 0 words.
        ASSERT_EQ(d.entry.words, sum) << "round " << round;
        for (int32_t l = 0; l < d.entry.lines; ++l) {
            const TabLine& line = d.lines[static_cast<size_t>(l)];
            ASSERT_GE(line.firstWord, 0) << "round " << round;
            ASSERT_LE(line.firstWord + line.words, d.entry.words) << "round " << round;
        }
        for (int32_t i = 0; i < d.entry.words; ++i) {
            ASSERT_GE(d.words[static_cast<size_t>(i)].textOffset, 0) << "round " << round;
            // An offset equal to textLength is allowed: it points at the final NUL and reads as an
            // empty string.
            ASSERT_LE(d.words[static_cast<size_t>(i)].textOffset, d.entry.textLength) << "round " << round;
        }
        ASSERT_EQ('\0', d.text[static_cast<size_t>(d.entry.textLength)]) << "round " << round;
    }
}

}  // namespace
