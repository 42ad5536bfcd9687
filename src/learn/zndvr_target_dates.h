#ifndef ZNDVR_TARGET_DATES_H
#define ZNDVR_TARGET_DATES_H

// The date matcher and its month names in eleven languages. A date target
// is the text YYYYMMDD; a word matches when it holds the year (four or two
// digits), the month (digits or a name) and the day, in any order and with
// nothing else alphanumeric among or around them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "learn/zndvr_target_matchers.h"

// 13 rows of month names by month number (row 0 a placeholder), folded
// with the character table given on first use, then kept.
class ZNDVR_MonthTable {
public:
    static constexpr int32_t kRows = 13;

    // Fills and folds the table when it is still empty.
    void ensureBuilt(const ZNDVR_MatchChars& chars);
    bool built() const { return !m_rows.empty(); }
    // Row `month` (0..12) of folded names; empty before the table is built
    // or for a month outside the rows.
    const std::vector<std::string>& row(int32_t month) const;
    // The names as stored before folding (UTF-8 bytes for accents).
    static const std::vector<std::vector<std::string>>& rawNames();

private:
    std::vector<std::vector<std::string>> m_rows;
};

// Position in `word` where `foldedName` first occurs once the word's
// alphanumeric characters are folded (other bytes unchanged); an empty name
// gives 0. std::string_view::npos when it does not occur.
size_t find_month_name(const ZNDVR_MatchChars& chars, std::string_view word,
                       std::string_view foldedName);

// 3 when the word holds the date `target` (YYYYMMDD), else -1. Builds the
// month table on the first call that needs it.
int32_t zndvr_match_date(const ZNDVR_MatchChars& chars, ZNDVR_MonthTable& months,
                         std::string_view target, const char* word);

#endif
