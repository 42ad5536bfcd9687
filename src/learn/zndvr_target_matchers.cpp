#include "learn/zndvr_target_matchers.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstring>

#include "model/zndvr_alphatable.h"

// ---- character table ----

ZNDVR_MatchChars::ZNDVR_MatchChars() {
    m_fold.fill(0);
    m_class.fill(0);
    for (int c = 0; c < 256; ++c) {
        m_same[c].fill(0);
        m_same[c][c >> 5] |= uint32_t{1} << (c & 31);
    }
}

ZNDVR_MatchChars ZNDVR_MatchChars::fromAlphaTable(const AlphaTable& table) {
    ZNDVR_MatchChars chars;
    for (int c = 0; c < 256; ++c) {
        const uint8_t b = static_cast<uint8_t>(c);
        chars.m_fold[b] = table.foldMap()[b];
        const uint8_t flags = table.classFlags(c);
        uint8_t classes = 0;
        if (flags & AlphaTable::kDigit) classes |= kDigit;
        if (flags & AlphaTable::kLetter) classes |= kLetter;
        if (flags & AlphaTable::kSpace) classes |= kSpace;
        chars.setClasses(b, classes);
        const AlphaTable::CharSet& set = table.confusionSet(c);
        for (size_t k = 0; k < set.size(); ++k) chars.m_same[b][k] |= set[k];
    }
    return chars;
}

void ZNDVR_MatchChars::setClasses(uint8_t c, uint8_t classes) {
    // The scanner and the integer matcher add c - '0' for each byte of this class, so an 'O' (79)
    // marked as a digit would add 31.
    if (c < '0' || c > '9') classes &= static_cast<uint8_t>(~kDigit);
    m_class[c] = classes;
}

void ZNDVR_MatchChars::setSame(uint8_t a, uint8_t b) {
    m_same[a][b >> 5] |= uint32_t{1} << (b & 31);
    m_same[b][a >> 5] |= uint32_t{1} << (a & 31);
}

// ---- number readers ----

namespace {

bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isAmountSeparator(unsigned char c) {
    return c == ',' || c == '.' || c == '/' || c == ';' || c == '^';
}

// The "C" locale, made once; null when the C library cannot make it.
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// A copy of a word without its white space, on the stack for usual words.
class CompactWord {
public:
    CompactWord(const ZNDVR_MatchChars& chars, const char* word) {
        const size_t n = std::strlen(word);
        char* out = n < sizeof(m_small) ? m_small : (m_large.resize(n), m_large.data());
        size_t k = 0;
        for (size_t i = 0; i < n; ++i)
            if (!chars.isSpace(static_cast<unsigned char>(word[i]))) out[k++] = word[i];
        m_view = std::string_view(out, k);
    }
    std::string_view view() const { return m_view; }

private:
    char m_small[128];
    std::string m_large;
    // Points into m_small or m_large of this same object, so the view must not outlive it, and a
    // copied object would still refer to the source's buffer.
    std::string_view m_view;
};

}  // namespace

double amount_from_text(const char* text) {
    if (text == nullptr) return 0.0;
    std::string copy(text);
    const size_t last = copy.find_last_of(",.");
    // Only the last mark becomes the point: '12,5' gives 12.5, while '1.234,56' turns into
    // '1.234.56' and reads as 1.234.
    if (last != std::string::npos) copy[last] = '.';
    const locale_t loc = cLocale();
    if (loc != static_cast<locale_t>(nullptr)) return strtod_l(copy.c_str(), nullptr, loc);
    // Without a C locale object: the process locale's decimal point.
    if (last != std::string::npos) {
        const lconv* lc = localeconv();
        // The mark is one byte, so only a one-byte decimal point can replace it; otherwise the '.'
        // set above stays.
        if (lc != nullptr && lc->decimal_point != nullptr && lc->decimal_point[0] != '\0' &&
            lc->decimal_point[1] == '\0')
            copy[last] = lc->decimal_point[0];
    }
    return strtod(copy.c_str(), nullptr);
}

int64_t integer_from_text(const char* text) {
    if (text == nullptr) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ') ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    uint64_t value = 0;
    for (; *p != '\0' && *p != ',' && *p != '.'; ++p)
        if (isAsciiDigit(*p)) value = value * 10u + static_cast<uint64_t>(*p - '0');
    // Unsigned negation is defined for every value, zero and wrapped ones included.
    if (negative) value = 0u - value;
    return static_cast<int64_t>(value);
}

void normalize_integer_text(std::string& text) {
    size_t k = 0;
    for (char c : text)
        if (isAsciiDigit(static_cast<unsigned char>(c))) text[k++] = c;
    text.resize(k);
}

void normalize_amount_text(std::string& text) {
    for (char& c : text)
        if (c == ',') c = '.';
    bool minus = false;
    for (char c : text) {
        if (isAsciiDigit(static_cast<unsigned char>(c))) break;
        if (c == '-') minus = true;
    }
    // Only the unbroken digit run right after the last dot counts, so '12.' has no decimals and
    // loses its dot. These digits are also in the full digit string, so the subtraction below
    // cannot go under zero: 123450 with 2 decimals splits into 1234 and 50.
    size_t decimals = 0;
    const size_t lastDot = text.rfind('.');
    if (lastDot != std::string::npos)
        for (size_t i = lastDot + 1; i < text.size() && isAsciiDigit(static_cast<unsigned char>(text[i])); ++i)
            ++decimals;
    std::string digits;
    digits.reserve(text.size() + 2);
    for (char c : text)
        if (isAsciiDigit(static_cast<unsigned char>(c))) digits.push_back(c);
    std::string out;
    out.reserve(digits.size() + 2);
    if (minus) out.push_back('-');
    if (decimals > 0) {
        out.append(digits, 0, digits.size() - decimals);
        out.push_back('.');
        out.append(digits, digits.size() - decimals, std::string::npos);
    } else {
        out.append(digits);
    }
    text.swap(out);
}

// ---- matchers ----

int32_t zndvr_scan_amount(const ZNDVR_MatchChars& chars, const char* text, int32_t& count,
                          int32_t& separatorSeen, double& value, double& divisor) {
    // Only the separator flag is reset here; count, value and divisor are built upon as passed, so
    // leftovers from an earlier word would spoil the reading.
    separatorSeen = 0;
    if (text == nullptr) return -1;
    int32_t groupDigits = 0;
    int32_t separators = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
        const unsigned char c = *p;
        if (isAmountSeparator(c)) {
            separatorSeen = 1;
            // Each separator restarts the divisor, so the last one acts as the decimal point:
            // '1.234,56' leaves value 123456 and divisor 100.
            divisor = 1.0;
            groupDigits = 0;
            if (separators < INT32_MAX) ++separators;
        } else if (chars.isDigit(c)) {
            value = value * 10.0 + static_cast<double>(c - '0');
            if (count < INT32_MAX) ++count;
            if (groupDigits < INT32_MAX) ++groupDigits;
            if (separatorSeen) divisor *= 10.0;
        } else if (count != 0 && value == 0.0) {
            count = 0;  // zeros before a letter do not count
        }
    }
    // groupDigits holds the digits since the last separator, or all of them without one. '1,234'
    // passes as 1.234, while '1,234,567' and '1234' fail.
    if (groupDigits > 3 || (groupDigits > 2 && separators >= 2)) return -1;
    if (value != 0.0) return 0;
    // With a value of zero, '0,00' passes and gets the count of -1, but a lone '0' or '00' is
    // refused.
    if (count < 2 || !separatorSeen) return -1;
    count = -1;
    return 0;
}

int32_t zndvr_match_amount(const ZNDVR_MatchChars& chars, double target, const char* word,
                           int32_t& count) {
    int32_t separator = 0;
    double value = 0.0;
    double divisor = 1.0;
    if (zndvr_scan_amount(chars, word, count, separator, value, divisor) < 0) return -1;
    if (count == 0 || !separator) return -1;
    // The scanner reads no sign: a credit note's -12.50 stands as "-12.50",
    // "12.50-" or "12.50", so the word is compared with the magnitude.
    if (!(std::fabs(value / divisor - std::fabs(target)) < zndvr_target::kAmountTolerance)) return -1;
    return zndvr_target::kAmountMatch;
}

int32_t zndvr_match_integer(const ZNDVR_MatchChars& chars, int64_t target, const char* word) {
    if (target <= 0 || word == nullptr) return -1;
    const CompactWord compact(chars, word);
    const std::string_view s = compact.view();
    char digits[24];
    const auto conv = std::to_chars(digits, digits + sizeof(digits), target);
    const std::string_view t(digits, static_cast<size_t>(conv.ptr - digits));

    auto digitAt = [&](size_t i) { return chars.isDigit(static_cast<unsigned char>(s[i])); };
    auto isPoint = [&](size_t i) { return s[i] == ',' || s[i] == '.'; };
    // Only the first occurrence is tested, and it must not be part of a longer number: for 123,
    // 'No.123' passes here but '1.123' and '1234' do not.
    const size_t pos = s.find(t);
    if (pos != std::string_view::npos) {
        const size_t end = pos + t.size();
        const bool leftOk =
            pos == 0 || (!digitAt(pos - 1) && !(isPoint(pos - 1) && pos >= 2 && digitAt(pos - 2)));
        const bool rightOk =
            end == s.size() || (!digitAt(end) && !(isPoint(end) && end + 1 < s.size() && digitAt(end + 1)));
        if (leftOk && rightOk) return zndvr_target::kIntegerMatch;
    }
    // When the literal test fails, digits are gathered across other characters, so '00123' and
    // '12-3' both give 123. A separator refuses the word, which keeps '12,3' from reading as 123.
    uint64_t value = 0;
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (isAmountSeparator(c)) return -1;
        if (chars.isDigit(c)) value = value * 10u + static_cast<uint64_t>(c - '0');
    }
    return value == static_cast<uint64_t>(target) ? zndvr_target::kIntegerMatch : -1;
}

int32_t zndvr_match_string(const ZNDVR_MatchChars& chars, std::string_view target,
                           const char* word, bool utf8) {
    using namespace zndvr_target;
    if (word == nullptr || target.empty()) return kNoMatch;
    if (utf8) {
        // The empty word lies inside every target.
        if (word[0] == '\0') return kNoMatch;
        // The word is sought in the target byte for byte, without the character table: 'York'
        // matches 'New York'.
        return target.find(word) != std::string_view::npos ? kStringMatchUtf8 : kNoMatch;
    }
    const unsigned char* w = reinterpret_cast<const unsigned char*>(word);
    size_t p = 0;
    std::ptrdiff_t start = -1;
    size_t i = 0;
    // Once a match has begun, bytes that are neither digit nor letter are stepped over, so 'AB-12'
    // holds the target 'AB12'.
    while (w[i] != '\0' && p < target.size()) {
        const unsigned char c = w[i];
        if (chars.same(static_cast<unsigned char>(target[p]), c)) {
            if (start < 0) start = static_cast<std::ptrdiff_t>(i);
            ++p;
            ++i;
        } else if (start >= 0 && chars.isAlnum(c)) {
            // Clearing start also guarantees progress, since the next pass either matches c or
            // steps past it. For target '123', the word '12123' restarts at index 2.
            start = -1;  // abandoned: c is tried again against the first character
            p = 0;
        } else {
            ++i;
        }
    }
    if (start < 0) return kStringNoStart;
    if (p < target.size()) return kStringTruncated;
    // The following character is tested before the preceding one, so 'A123B' gives
    // kStringAlnumAfter for '123'.
    if (w[i] != '\0' && chars.isAlnum(w[i])) return kStringAlnumAfter;
    if (start > 0 && chars.isAlnum(w[start - 1])) return kStringAlnumBefore;
    return kStringMatch;
}
