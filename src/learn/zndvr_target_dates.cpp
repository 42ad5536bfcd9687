/*
 * Decides whether a word from a page shows a given date, in whatever order and spelling its parts
 * stand. zndvr_match_date looks for year, month and day in turn and blanks each part once found,
 * so that no digit serves twice; what is left must then hold no letter or digit inside or directly
 * beside the date. Month names come from a table that is folded on first use with the same
 * character rules as the word. find_month_name runs the folded search for a single name.
 */
#include "learn/zndvr_target_dates.h"

#include <algorithm>
#include <cstring>

namespace {

// A scratch copy of a word, on the stack for usual words.
class Scratch {
public:
    // Up to 255 bytes stay on the stack; longer words use the string. The buffer isn't cleared in
    // the stack case, so callers fill it before reading.
    explicit Scratch(size_t n) : m_data(n < sizeof(m_small) ? m_small : (m_large.resize(n), m_large.data())) {}
    char* data() { return m_data; }

private:
    char m_small[256];
    std::string m_large;
    // Has to be declared after m_large, which its initialiser resizes. It can point into the
    // object itself, so a Scratch must not be copied.
    char* m_data;
};

// The C library's decimal reading of a short text (atoi): leading white
// space, a sign, then digits.
int32_t shortNumber(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int32_t v = 0;
    // There is no overflow check; the callers pass at most four characters. Reading stops at the
    // first other character, and text without digits gives 0.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
    return negative ? -v : v;
}

// A fold of 0 means the character has no folded form, and it then stands for itself.
uint8_t foldAlnum(const ZNDVR_MatchChars& chars, uint8_t c) {
    const uint8_t f = chars.fold(c);
    return f != 0 ? f : c;
}

struct Part {
    size_t start;
    size_t length;
};

// Expects exactly two digits. The pair is tried first, then, after a leading zero, the second
// digit alone, so "05" is found in "5/3". This can also hit the 5 of "15", but the 1 left beside
// it makes zndvr_match_date refuse the word.
bool findDigits(std::string_view w, std::string_view digits, Part& part) {
    size_t pos = w.find(digits);
    if (pos != std::string_view::npos) {
        part = {pos, digits.size()};
        return true;
    }
    if (digits[0] != '0') return false;
    pos = w.find(digits[1]);
    if (pos == std::string_view::npos) return false;
    part = {pos, 1};
    return true;
}

// Overwrites instead of removing, so the positions of the other parts stay valid.
void blank(char* w, const Part& part) { std::memset(w + part.start, ' ', part.length); }

}  // namespace

// Row 0 is a filler that lets months 1 to 12 index their rows directly. Literals such as
// "D\xC3\xA9" "cembre" are split because the c would otherwise be read as part of the hex escape.
const std::vector<std::vector<std::string>>& ZNDVR_MonthTable::rawNames() {
    // Accented names as UTF-8 bytes. Row 11's "mar" and the spellings are
    // those the learned extractors were built with.
    static const std::vector<std::vector<std::string>> names = {
        {"Flubuary"},
        {"JAN", "GEN", "ENE", "JANUAR", "JANVIER", "GENNAIO", "ENERO", "JANEIRO", "January",
         "januari", "tammikuu", "tam"},
        {"FEB", "FEV", "FEBRUARY", "FEBRUAR", "FEBBRAIO", "FEBRERO", "FEVEREIO", "F\xC3\xA9vrier",
         "F\xC3\xA9v", "februari", "helmikuu", "hel"},
        {"MAR", "M\xC3\x84R", "M\xC3\x84RZ", "MARCH", "MARS", "MARZO", "MARCO", "Mar\xC3\xA7o",
         "Marts", "maart", "maaliskuu", "mrt", "maa"},
        {"APR", "AVR", "ABR", "APRIL", "AVRIL", "APRILE", "ABRIL", "huhtikuu", "huh"},
        {"MAY", "MAI", "MAGGIO", "MAYO", "MAIO", "Maj", "mei", "toukokuu", "maj"},
        {"JUN", "JUNE", "JUNI", "JUIN", "GIUGNO", "JUNIO", "JUNHO", "GIU", "Junho",
         "kes\xC3\xA4kuu", "kes"},
        {"JUL", "JULI", "JULY", "LUGLIO", "JUILLET", "JULIO", "JULHO", "LUG", "hei",
         "hein\xC3\xA4kuu"},
        {"AUG", "AOU", "AUGUST", "AOUT", "AGOSTO", "AGO", "Ao\xC3\xBBt", "Agosto", "augustus",
         "elokuu", "augusti", "elo", "Ao\xC3\xBB"},
        {"SEP", "SEPTEMBER", "SET", "SETT", "SEPT", "SETEMBTRO", "SEPTIEMBRE", "STETTEMBRE",
         "SEPTEMBRE", "syyskuu", "syy"},
        {"OCT", "OKT", "OKTOBER", "OCTOBER", "OUT", "OTT", "OCTOBRE", "OTTOBRE", "OCTUBRE",
         "OUTUBRO", "lokakuu", "lok"},
        {"NOV", "NOVEMBER", "NOVEMBRE", "NOVEMBRO", "NOVIEMBRE", "marraskuu", "mar"},
        {"DEC", "DEZ", "DEZEMBER", "DECEMBER", "DIC", "DECEMBRE", "DICEMBRE", "DICIEMBRE",
         "DEZEMBRO", "D\xC3\xA9" "cembre", "D\xC3\xA9" "c", "Desember", "joulukuu", "Des", "jou"},
    };
    return names;
}

// The table is folded once, with the rules of the first caller; later calls don't rebuild it for
// other rules.
void ZNDVR_MonthTable::ensureBuilt(const ZNDVR_MatchChars& chars) {
    if (built()) return;
    std::vector<std::vector<std::string>> rows = rawNames();
    for (std::vector<std::string>& row : rows) {
        for (std::string& name : row) {
            size_t k = 0;
            for (char ch : name) {
                const uint8_t c = static_cast<uint8_t>(ch);
                // Packs the kept characters to the front of the same string. This works in place
                // because k never passes the character being read.
                if (chars.isAlnum(c)) name[k++] = static_cast<char>(foldAlnum(chars, c));
            }
            name.resize(k);
        }
    }
    m_rows.swap(rows);
}

// A month out of range, or a table not yet built, gives a shared empty list, so callers can loop
// without a check.
const std::vector<std::string>& ZNDVR_MonthTable::row(int32_t month) const {
    static const std::vector<std::string> none;
    if (month < 0 || static_cast<size_t>(month) >= m_rows.size()) return none;
    return m_rows[static_cast<size_t>(month)];
}

size_t find_month_name(const ZNDVR_MatchChars& chars, std::string_view word,
                       std::string_view foldedName) {
    // The name must already be folded, as only the word is folded here. An empty name counts as
    // found at 0.
    if (foldedName.empty()) return 0;
    Scratch folded(word.size());
    char* f = folded.data();
    for (size_t i = 0; i < word.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(word[i]);
        f[i] = static_cast<char>(chars.isAlnum(c) ? foldAlnum(chars, c) : c);
    }
    // Folding goes byte for byte, so the position also holds in the original word; npos means not
    // found.
    return std::string_view(f, word.size()).find(foldedName);
}

int32_t zndvr_match_date(const ZNDVR_MatchChars& chars, ZNDVR_MonthTable& months,
                         std::string_view target, const char* word) {
    months.ensureBuilt(chars);
    // The target is read as yyyymmdd, and characters after the eighth are ignored.
    if (word == nullptr || target.size() < 8) return -1;
    const std::string_view yyyy = target.substr(0, 4);
    const std::string_view yy = target.substr(2, 2);
    const std::string_view mm = target.substr(4, 2);
    const std::string_view dd = target.substr(6, 2);
    const int32_t day = shortNumber(dd);
    const int32_t month = shortNumber(mm);
    const int32_t year = shortNumber(yyyy);
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 0 || year > 2999) return -1;

    const size_t n = std::strlen(word);
    Scratch copy(n);
    char* w = copy.data();
    std::memcpy(w, word, n);
    const std::string_view wv(w, n);  // sees the blanks written into w

    Part yearPart{};
    // The four-digit year is preferred to its last two digits. For target 20120312 and "12.03.12"
    // the year takes the first 12 and the day the last; the word still matches, as only the set of
    // parts counts.
    if (size_t pos = wv.find(yyyy); pos != std::string_view::npos) {
        yearPart = {pos, 4};
    } else if (pos = wv.find(yy); pos != std::string_view::npos) {
        yearPart = {pos, 2};
    } else {
        return -1;
    }
    blank(w, yearPart);

    // Folded once; the names are sought in this copy.
    Scratch folded(n);
    char* f = folded.data();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = static_cast<uint8_t>(w[i]);
        f[i] = static_cast<char>(chars.isAlnum(c) ? foldAlnum(chars, c) : c);
    }
    const std::string_view fv(f, n);
    Part monthPart{};
    bool haveMonth = false;
    for (const std::string& name : months.row(month)) {
        const size_t pos = name.empty() ? 0 : fv.find(name);
        if (pos == std::string_view::npos || pos >= n) continue;
        // The match grows over the letters that follow, so "MAR" found in "5 MARCH 2021" blanks
        // all of "MARCH"; a leftover "CH" would fail the final test.
        size_t end = pos + 1;
        while (end < n && chars.isLetter(static_cast<uint8_t>(w[end]))) ++end;
        monthPart = {pos, end - pos};
        haveMonth = true;
        break;
    }
    // Digits are tried only when no name of the month was found.
    if (!haveMonth && !findDigits(wv, mm, monthPart)) return -1;
    // Must happen before the day is sought: in "03.03.2021" the month takes the first 03 and
    // leaves the second for the day.
    blank(w, monthPart);

    Part dayPart{};
    if (!findDigits(wv, dd, dayPart)) return -1;
    blank(w, dayPart);

    const size_t left = std::min({yearPart.start, monthPart.start, dayPart.start});
    const size_t right = std::max({yearPart.start + yearPart.length, monthPart.start + monthPart.length,
                                   dayPart.start + dayPart.length});
    auto alnum = [&](size_t i) { return chars.isAlnum(static_cast<uint8_t>(w[i])); };
    // Everything found is blank by now, so a letter or digit here belongs to something longer.
    // "A05.03.2021" is refused, while "Date:05.03.2021" passes because a colon stands before the
    // day.
    if (left > 0 && alnum(left - 1)) return -1;
    if (right < n && alnum(right)) return -1;
    // Between the parts only separators may remain.
    for (size_t i = left; i < right; ++i)
        if (alnum(i)) return -1;
    return 3;
}
