#ifndef ZNDVR_TARGET_MATCHERS_H
#define ZNDVR_TARGET_MATCHERS_H

// Target values and the word matchers that tell whether one word holds a
// field's known value. The matchers are plain functions of the target they
// read and of a small character table, so the learning engine's detector
// (with the engine's AlphaTable) and the user-level matcher (with its own
// tables) share one copy of each.
//
// Word texts are NUL-terminated; a null word never matches. Every matcher
// returns a code, and any code of 0 or more is a match.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class AlphaTable;

// The character classes and the same-character test the matchers read.
class ZNDVR_MatchChars {
public:
    enum Class : uint8_t { kDigit = 1, kLetter = 2, kSpace = 4 };

    // Empty: nothing folds, no classes, each byte the same only as itself.
    ZNDVR_MatchChars();
    // The engine's table: its fold map, its digit, letter and white-space
    // classes and its confusion sets.
    static ZNDVR_MatchChars fromAlphaTable(const AlphaTable& table);

    // Folded image of c, 0 when c does not fold.
    uint8_t fold(uint8_t c) const { return m_fold[c]; }
    bool isDigit(uint8_t c) const { return (m_class[c] & kDigit) != 0; }
    bool isLetter(uint8_t c) const { return (m_class[c] & kLetter) != 0; }
    bool isAlnum(uint8_t c) const { return (m_class[c] & (kDigit | kLetter)) != 0; }
    bool isSpace(uint8_t c) const { return (m_class[c] & kSpace) != 0; }
    // True when the word character w stands for the target character t
    // (equal, or in t's confusion set).
    bool same(uint8_t t, uint8_t w) const {
        return t == w || ((m_same[t][w >> 5] >> (w & 31)) & 1u) != 0;
    }

    // Building a table of one's own. The digit class is kept only for the
    // ten ASCII digits, whose values the number readers use.
    void setFold(uint8_t c, uint8_t folded) { m_fold[c] = folded; }
    void setClasses(uint8_t c, uint8_t classes);
    // Makes a and b the same, both ways.
    void setSame(uint8_t a, uint8_t b);

private:
    std::array<uint8_t, 256> m_fold;
    std::array<uint8_t, 256> m_class;
    std::array<std::array<uint32_t, 8>, 256> m_same;
};

// Field type codes of targets.
namespace zndvr_target {
constexpr int32_t kString = 0;
constexpr int32_t kAmount = 1;
constexpr int32_t kInteger = 2;
constexpr int32_t kDate = 3;
constexpr int32_t kPhrase = 4;

// Absolute tolerance wherever a word's amount is compared with a target.
constexpr double kAmountTolerance = 0.00511111;

// Match codes.
constexpr int32_t kStringMatch = 0;
constexpr int32_t kStringMatchUtf8 = 1;
constexpr int32_t kAmountMatch = 1;
constexpr int32_t kIntegerMatch = 2;
constexpr int32_t kDateMatch = 3;
constexpr int32_t kNoMatch = -1;
// String matcher failures beyond kNoMatch (no target or no word).
constexpr int32_t kStringNoStart = -2;
constexpr int32_t kStringTruncated = -3;
constexpr int32_t kStringAlnumAfter = -4;
constexpr int32_t kStringAlnumBefore = -5;
}  // namespace zndvr_target

// ---- number readers and normalisation (no character table: ASCII) ----

// Last ',' or '.' read as the decimal point; stops at the first character
// that cannot continue the number ('1,234.56' gives 1). Empty or null: 0.
// The C locale's reading whatever the process locale.
double amount_from_text(const char* text);
// Leading blanks and one '-' skipped, then the digits up to the end, a ','
// or a '.', others skipped ('1 2a3' gives 123). Accumulates in 64 bits,
// wrapping, so any run of digits is defined. Null: 0.
int64_t integer_from_text(const char* text);

// Keeps only the digits ('12-345 A' gives '12345').
void normalize_integer_text(std::string& text);
// ',' read as '.', the digits after the last '.' become the decimals, a
// '-' before the first digit the sign ('-1.234,50 EUR' gives '-1234.50').
void normalize_amount_text(std::string& text);

// ---- matchers ----

// The amount scanner: the caller passes count 0, value 0 and divisor 1.
// 0 on success (count -1 marks an amount whose digits are all zero), -1
// on failure. The amount read is value / divisor.
int32_t zndvr_scan_amount(const ZNDVR_MatchChars& chars, const char* text, int32_t& count,
                          int32_t& separatorSeen, double& value, double& divisor);

// 2 when the word holds the (positive) integer target, else -1.
int32_t zndvr_match_integer(const ZNDVR_MatchChars& chars, int64_t target, const char* word);

// 1 when the word is an amount (a separator required) within the tolerance
// of the target's magnitude (words are read without a sign), else -1. `count` (0 on entry) is -1 afterwards exactly
// when the word is an amount whose digits are all zero.
int32_t zndvr_match_amount(const ZNDVR_MatchChars& chars, double target, const char* word,
                           int32_t& count);

// The string matcher. Plain mode: the target found in the word with
// confusable characters and inner punctuation tolerated, 0 or a negative
// code of zndvr_target. UTF-8 mode: 1 when the non-empty word occurs inside
// the target, else -1.
int32_t zndvr_match_string(const ZNDVR_MatchChars& chars, std::string_view target,
                           const char* word, bool utf8);

#endif
