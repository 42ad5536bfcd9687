#include "store/zndvr_infomine_extras.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/zndvr_alphatable.h"
#include "model/zndvr_log.h"
#include "store/zndvr_infomine_mtb.h"

namespace {

// ---- shared helpers ----------------------------------------------------------

// The working text: `length` bytes plus a NUL at text[length]. Every read and
// write goes through these bounds, whatever the word offsets say.
struct WorkText {
    char* text;
    int32_t length;

    bool inside(int64_t pos) const { return pos >= 0 && pos < length; }
    // Length of the string at `offset`, ending at its NUL or the text's end.
    int32_t stringLength(int32_t offset) const {
        if (!inside(offset)) return 0;
        const void* nul = std::memchr(text + offset, 0, static_cast<size_t>(length - offset));
        return nul != nullptr ? static_cast<int32_t>(static_cast<const char*>(nul) - (text + offset))
                              : length - offset;
    }
    const char* string(int32_t offset) const { return inside(offset) ? text + offset : ""; }
    unsigned char byteAt(int64_t pos) const {
        return inside(pos) ? static_cast<unsigned char>(text[pos]) : 0;
    }
};

// One page's words as the merges take them. Pages are taken in order and
// never overlap, so the running output position never passes the words
// still to be read and the output stays within the word array.
struct PageRange {
    int32_t begin;
    int32_t end;
};

PageRange clampPage(const TabPage& page, int32_t wordCount, int32_t previousEnd) {
    const int64_t first = page.firstWord;
    const int64_t begin = std::clamp<int64_t>(std::max<int64_t>(first, previousEnd), 0, wordCount);
    const int64_t end = std::clamp<int64_t>(first + page.words, begin, wordCount);
    return {static_cast<int32_t>(begin), static_cast<int32_t>(end)};
}

void widenBox(TabWord& box, const TabWord& w) {
    box.left = std::min(box.left, w.left);
    box.top = std::min(box.top, w.top);
    box.right = std::max(box.right, w.right);
    box.bottom = std::max(box.bottom, w.bottom);
}

// Confidence bit sets of merged words: each member's bits move to its
// character position in the merged text; positions from 32 on fall off.
uint32_t shiftedConfidence(int32_t bits, int32_t position) {
    if (position < 0 || position >= 32) return 0;
    return static_cast<uint32_t>(bits) << position;
}

// Rebuilds every line's first word and word count from the line indices of
// the merged words: a line spans from its first to its last merged word.
// Both merges hand over each line's words as one run, lines in order (the
// date merge puts a date it took from several lines back in line order),
// so each span is exactly its line's words. A line without words starts
// where the next line with words starts.
void rebuildLines(TabLine* lines, int32_t lineCount, const TabWord* words, int32_t wordCount) {
    if (lines == nullptr || lineCount <= 0) return;
    for (int32_t l = 0; l < lineCount; ++l) {
        lines[l].firstWord = -1;
        lines[l].words = 0;
    }
    for (int32_t i = 0; i < wordCount; ++i) {
        const int32_t l = words[i].line;
        if (l >= lineCount) continue;
        TabLine& line = lines[l];
        if (line.firstWord < 0) line.firstWord = i;
        line.words = static_cast<uint16_t>(std::min<int32_t>(i - line.firstWord + 1, UINT16_MAX));
    }
    int32_t next = wordCount;
    for (int32_t l = lineCount - 1; l >= 0; --l) {
        if (lines[l].firstWord < 0) {
            lines[l].firstWord = next;
            lines[l].words = 0;
        } else {
            next = lines[l].firstWord;
        }
    }
}

bool arraysUsable(const TabDocs& entry, const TabPage* pages, const TabLine* lines,
                  const TabWord* words, const char* text) {
    if (entry.pages < 0 || entry.lines < 0 || entry.words < 0 || entry.textLength < 0) return false;
    if (entry.pages > 0 && pages == nullptr) return false;
    if (entry.lines > 0 && lines == nullptr) return false;
    if (entry.words > 0 && words == nullptr) return false;
    return text != nullptr;
}

// ---- word merge ----------------------------------------------------------------

constexpr int32_t kMaxMergedLength = 63;
constexpr uint8_t kPairDigit = 1;
constexpr uint8_t kPairNever = 255;

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A time ("18:43", "9:05h"): a digit, ':' and a digit in a row. The pair
// table keeps "12" ":30" apart, but a whole time word would still be joined
// to a number before it by the digit rule ("2018" "18:43").
bool holdsTime(const WorkText& text, int32_t offset, int64_t length) {
    for (int64_t k = 1; k + 1 < length; ++k)
        if (text.byteAt(offset + k) == ':' && isDigit(text.byteAt(offset + k - 1)) &&
            isDigit(text.byteAt(offset + k + 1)))
            return true;
    return false;
}

// A one-character word on the line just above or below a merged pair that
// lies in the pair's gap (an OCR'd decimal point sitting a little low, say)
// gives its character to the merged text in place of the joining space; its
// own text becomes a blank. Only words of the same page are looked at:
// earlier pages are compacted already.
void placeStrayCharacter(int32_t groupBegin, int32_t groupEnd, const TabDocs& entry,
                         const TabLine* lines, const TabWord* words, const WorkText& text,
                         PageRange page) {
    const int32_t line = words[groupBegin].line;
    for (int32_t j = groupBegin; j + 1 < groupEnd; ++j) {
        const TabWord& a = words[j];
        const TabWord& b = words[j + 1];
        const int32_t joint = b.textOffset - 1;  // a's terminator
        if (!text.inside(joint)) continue;
        const uint16_t top = std::min(a.top, b.top);
        const uint16_t bottom = std::max(a.bottom, b.bottom);
        for (const int32_t neighbour : {line - 1, line + 1}) {
            if (neighbour < 0 || neighbour >= entry.lines) continue;
            const int64_t first = lines[neighbour].firstWord;
            const int32_t from = static_cast<int32_t>(std::clamp<int64_t>(first, page.begin, page.end));
            const int32_t to = static_cast<int32_t>(
                std::clamp<int64_t>(first + lines[neighbour].words, from, page.end));
            for (int32_t k = from; k < to; ++k) {
                const TabWord& stray = words[k];
                if (text.stringLength(stray.textOffset) != 1) continue;
                if (stray.left < a.right || stray.right > b.left) continue;
                if (stray.top < top || stray.bottom > bottom) continue;
                text.text[joint] = text.text[stray.textOffset];
                text.text[stray.textOffset] = ' ';
            }
        }
    }
}

}  // namespace

void ZNDVR_WordMerger::buildPairTable() {
    pairTable_.assign(65536, 0);
    auto mark = [this](unsigned char left, unsigned char right, uint8_t value) {
        pairTable_[left * 256u + right] = value;
    };
    for (unsigned char d = '0'; d <= '9'; ++d) {
        for (unsigned char e = '0'; e <= '9'; ++e) mark(d, e, kPairDigit);
        for (const unsigned char s : {'/', '-', ',', '.'}) {
            mark(d, s, kPairDigit);
            mark(s, d, kPairDigit);
        }
        // Times ("12" ":30") stay apart.
        mark(d, ':', kPairNever);
        mark(':', d, kPairNever);
    }
}

int ZNDVR_WordMerger::mergeWords(TabDocs& entry, TabPage* pages, TabLine* lines, TabWord* words,
                                 char* text) {
    if (!arraysUsable(entry, pages, lines, words, text)) return 0;
    if (pairTable_.empty()) buildPairTable();
    const WorkText work{text, entry.textLength};

    // Group starts of one page; a group runs to the next start or the page end.
    int32_t largestPage = 0;
    for (int32_t p = 0; p < entry.pages; ++p) largestPage = std::max<int32_t>(largestPage, pages[p].words);
    std::vector<int32_t> groups;
    groups.reserve(static_cast<size_t>(std::min(largestPage, entry.words)));

    int32_t out = 0;
    int32_t previousEnd = 0;
    for (int32_t p = 0; p < entry.pages; ++p) {
        const PageRange range = clampPage(pages[p], entry.words, previousEnd);
        previousEnd = std::max(previousEnd, range.end);

        // Grouping.
        groups.clear();
        bool startNew = true;
        int64_t runLength = 0;
        int32_t lastRight = 0;
        int32_t lastLine = -1;
        int32_t lastWidth = 0;
        unsigned char lastChar = 0;
        bool lastTime = false;
        for (int32_t i = range.begin; i < range.end; ++i) {
            const TabWord& w = words[i];
            const int64_t length = i + 1 < range.end
                                       ? int64_t{words[i + 1].textOffset} - w.textOffset - 1
                                       : work.stringLength(w.textOffset);
            if (length < 0) {
                const int32_t shown = work.stringLength(w.textOffset);
                std::fprintf(stderr, "BUGGER OFF 1!!!! <%.*s> pg %d pc %d wrd %d wc %d\n", shown,
                             work.string(w.textOffset), p, entry.pages, i - range.begin,
                             static_cast<int>(pages[p].words));
                groups.push_back(i);
                startNew = true;
                continue;
            }
            int32_t width = w.right - w.left;
            if (length > 0) width = static_cast<int32_t>(width / length);
            if (length == 1) width = (std::abs(w.bottom - w.top) + width) / 2;

            const unsigned char firstChar = work.byteAt(w.textOffset);
            // A longer word joins nothing anyway; looking no further keeps
            // the pass linear whatever the offsets say.
            const bool time = length <= kMaxMergedLength && holdsTime(work, w.textOffset, length);
            bool join = false;
            if (!startNew && w.line == lastLine && !time && !lastTime) {
                const int32_t gap = w.left - lastRight;
                const int32_t s = lastWidth + width;
                const uint8_t pair = pairTable_[lastChar * 256u + firstChar];
                join = ((gap < s / 6 && pair != kPairNever) || (gap < s / 2 && pair == kPairDigit)) &&
                       runLength + length <= kMaxMergedLength;
            }
            if (join) {
                runLength += length;
            } else {
                groups.push_back(i);
                runLength = length;
            }
            if (startNew || w.line != lastLine) lastChar = 0;
            startNew = false;
            lastRight = w.right;
            lastLine = w.line;
            lastWidth = width;
            lastTime = time;
            if (length > 0) lastChar = work.byteAt(static_cast<int64_t>(w.textOffset) + length - 1);
        }

        // Stray characters, while every record of the page is still in place.
        for (size_t g = 0; g < groups.size(); ++g) {
            const int32_t end = g + 1 < groups.size() ? groups[g + 1] : range.end;
            if (end - groups[g] > 1) placeStrayCharacter(groups[g], end, entry, lines, words, work, range);
        }

        // Merging and compaction; the output never passes the group being read.
        const int32_t pageOut = out;
        for (size_t g = 0; g < groups.size(); ++g) {
            const int32_t begin = groups[g];
            const int32_t end = g + 1 < groups.size() ? groups[g + 1] : range.end;
            TabWord merged = words[begin];
            if (end - begin > 1) {
                uint32_t confidence = 0;
                int32_t position = 0;
                for (int32_t j = begin; j < end; ++j) {
                    const TabWord& member = words[j];
                    widenBox(merged, member);
                    confidence |= shiftedConfidence(member.confidence, position);
                    if (j + 1 < end) {
                        const int32_t joint = words[j + 1].textOffset - 1;
                        if (work.inside(joint) && text[joint] == '\0') text[joint] = ' ';
                        position += words[j + 1].textOffset - member.textOffset;
                    }
                }
                merged.page = words[end - 1].page;
                merged.line = words[end - 1].line;
                merged.confidence = static_cast<int32_t>(confidence);
            }
            words[out++] = merged;
        }
        pages[p].words = static_cast<uint16_t>(out - pageOut);
        pages[p].firstWord = pageOut;
    }

    entry.words = out;
    rebuildLines(lines, entry.lines, words, out);
    return 0;
}

// ---- month names -------------------------------------------------------------------

namespace {

// Per month: the full names in English, French, Italian, German, Spanish,
// Portuguese, Danish, Dutch, Norwegian, Finnish and Swedish, then the short
// forms in the same order (May has none). Windows-1252 bytes.
constexpr const char* kMonthSources[] = {
    "January", "Janvier", "Gennaio", "Januar", "Enero", "Janeiro", "Januar", "januari", "Januar",
    "tammikuu", "januari",
    "Jan", "Jan", "Gen", "Jan", "Ene", "Jan", "Jan", "jan", "Jan", "tam", "jan",
    "February", "F\xE9vrier", "Febbraio", "Februar", "Febrero", "Fevereiro", "Februar", "februari",
    "Februar", "helmikuu", "februari",
    "Feb", "F\xE9v", "Feb", "Feb", "Feb", "Fev", "Feb", "feb", "Feb", "hel", "feb",
    "March", "Mars", "Marzo", "M\xE4rz", "Marzo", "Mar\xE7o", "Marts", "maart", "Mars", "maaliskuu",
    "mars",
    "Mar", "Mar", "Mar", "M\xE4r", "Mar", "Mar", "Mar", "mrt", "Mar", "maa", "mar",
    "April", "Avril", "Aprile", "April", "Abril", "Abril", "April", "april", "April", "huhtikuu",
    "april",
    "Apr", "Avr", "Apr", "Apr", "Abr", "Abr", "Apr", "apr", "Apr", "huh", "apr",
    "May", "Mai", "Maggio", "Mai", "Mayo", "Maio", "Maj", "mei", "Mai", "toukokuu", "maj",
    "June", "Juin", "Giugno", "Juni", "Junio", "Junho", "Juni", "juni", "Juni", "kes\xE4kuu", "juni",
    "Jun", "Jun", "Giu", "Jun", "Jun", "Jun", "Jun", "jun", "Jun", "kes", "jun",
    "July", "Juillet", "Luglio", "Juli", "Julio", "Julho", "Juli", "juli", "Juli", "hein\xE4kuu",
    "juli",
    "Jul", "Jul", "Lug", "Jul", "Jul", "Jul", "Jul", "jul", "Jul", "hei", "jul",
    "August", "Ao\xFBt", "Agosto", "August", "Agosto", "Agosto", "August", "augustus", "August",
    "elokuu", "augusti",
    "Aug", "Ao\xFB", "Ago", "Aug", "Ago", "Ago", "Aug", "aug", "Aug", "elo", "aug",
    "September", "Septembre", "Settembre", "September", "Septiembre", "Setembro", "September",
    "september", "September", "syyskuu", "september",
    "Sept", "Sep", "Sett", "Sept", "Sep", "Set", "Sep", "sep", "Sep", "syy", "sep",
    "October", "Octobre", "Ottobre", "Oktober", "Octubre", "Outubro", "Oktober", "oktober",
    "Oktober", "lokakuu", "oktober",
    "Oct", "Oct", "Ott", "Okt", "Oct", "Out", "Okt", "okt", "Okt", "lok", "okt",
    "November", "Novembre", "Novembre", "November", "Noviembre", "Novembro", "November",
    "november", "November", "marraskuu", "november",
    "Nov", "Nov", "Nov", "Nov", "Nov", "Nov", "Nov", "nov", "Nov", "mar", "nov",
    "December", "D\xE9" "cembre", "Dicembre", "Dezember", "Diciembre", "Dezembro", "December",
    "december", "Desember", "joulukuu", "december",
    "Dec", "D\xE9" "c", "Dic", "Dez", "Dic", "Dez", "Dec", "dec", "Des", "jou", "dec",
};

}  // namespace

MonthNameSet::MonthNameSet(const AlphaTable& table) {
    std::string folded;
    for (const char* name : kMonthSources) {
        folded.clear();
        for (const char* c = name; *c != '\0'; ++c) {
            const unsigned char f = table.fold(static_cast<unsigned char>(*c));
            if (table.isLetter(f)) folded.push_back(static_cast<char>(f));
        }
        names_.insert(folded);
    }
    shortest_ = names_.empty() ? 0 : names_.begin()->size();
    for (const std::string& name : names_) {
        shortest_ = std::min(shortest_, name.size());
        longest_ = std::max(longest_, name.size());
        if (!name.empty()) firstBytes_[static_cast<unsigned char>(name[0])] = true;
    }
}

std::span<const char* const> MonthNameSet::sourceNames() { return kMonthSources; }

// ---- date merge ----------------------------------------------------------------------

namespace {

constexpr int32_t kMaxFoldedBytes = 127;
constexpr int32_t kMaxOtherBytes = 3;    // this many bytes of no class: not a month
constexpr int32_t kReachX = 450;         // how far day and year may lie from the month
constexpr int32_t kReachY = 35;
constexpr int32_t kMaxNumberText = 5;
constexpr int32_t kMaxDayText = 3;
constexpr int32_t kMaxFillerAlnum = 2;   // "of", "de", ","; "the" already refuses
constexpr double kDateBoxOverlap = 0.4;

ZNDVR_MergeBox boxOf(const TabWord& w) { return {w.left, w.top, w.right, w.bottom}; }

// One page under the date merge. Indices are positions on the page. Every
// word is unassigned (-1) or in one group; groups are runs of `members`.
struct DateGroup {
    int32_t first;  // into members
    int32_t count;  // 0 once its only member has joined a date
};

// Where a group's merged word goes on its page: its line (the last
// member's) and, within the line, the place of its first member there.
struct GroupPlace {
    uint16_t line;
    int32_t anchor;  // position on the page
    int32_t group;

    bool operator<(const GroupPlace& o) const {
        return line != o.line ? line < o.line : anchor < o.anchor;
    }
};

// A word whose text can stand for a day (1 to 31, at most three bytes) or
// a year (1951 to 2049, at most five bytes) of a date.
constexpr uint8_t kDayNumber = 1;
constexpr uint8_t kYearNumber = 2;

struct DateNumber {
    int32_t index;  // position on the page
    uint8_t kind;   // kDayNumber or kYearNumber
};

struct DatePage {
    const AlphaTable& table;
    const WorkText& text;
    const TabWord* words;  // the page's words as they stood before the merge
    int32_t count;
    std::vector<int32_t>& assigned;
    std::vector<DateGroup>& groups;
    std::vector<int32_t>& members;
    std::vector<int32_t>& run;
    std::vector<DateNumber>& numbers;  // the page's day and year words, in page order

    bool available(int32_t i) const { return assigned[i] < 0 || groups[assigned[i]].count == 1; }

    void makeGroup(const std::vector<int32_t>& with) {
        const int32_t id = static_cast<int32_t>(groups.size());
        groups.push_back({static_cast<int32_t>(members.size()), static_cast<int32_t>(with.size())});
        for (const int32_t m : with) {
            if (assigned[m] >= 0) groups[assigned[m]].count = 0;  // leaves its one-word group
            assigned[m] = id;
            members.push_back(m);
        }
    }
    void makeAlone(int32_t i) {
        const int32_t id = static_cast<int32_t>(groups.size());
        groups.push_back({static_cast<int32_t>(members.size()), 1});
        assigned[i] = id;
        members.push_back(i);
    }
};

int32_t alnumBytes(const DatePage& page, int32_t i) {
    const int32_t offset = page.words[i].textOffset;
    const int32_t length = page.text.stringLength(offset);
    int32_t n = 0;
    for (int32_t k = 0; k < length; ++k) n += page.table.isAlnum(page.text.byteAt(offset + k)) ? 1 : 0;
    return n;
}

// The run's words whose box overlaps the box of the three date parts: a
// date split over two lines keeps only what lies within it.
void keepWordsInDateBox(DatePage& page, const int32_t (&parts)[3]) {
    ZNDVR_MergeBox box = boxOf(page.words[parts[0]]);
    for (const int32_t m : parts) {
        const TabWord& w = page.words[m];
        box.left = std::min<int32_t>(box.left, w.left);
        box.top = std::min<int32_t>(box.top, w.top);
        box.right = std::max<int32_t>(box.right, w.right);
        box.bottom = std::max<int32_t>(box.bottom, w.bottom);
    }
    size_t kept = 0;
    for (const int32_t i : page.run)
        if (boxes_overlap(boxOf(page.words[i]), box, kDateBoxOverlap)) page.run[kept++] = i;
    page.run.resize(kept);
}

// Fills page.run with the date group for month, day and year, or refuses.
bool validateDateGroup(DatePage& page, int32_t month, int32_t day, int32_t year) {
    int32_t parts[3] = {month, day, year};
    std::sort(parts, parts + 3);
    page.run.clear();
    for (int32_t i = parts[0]; i <= parts[2]; ++i)
        if (page.available(i)) page.run.push_back(i);  // the three parts are available too
    if (page.run.size() == 3) return true;
    for (size_t k = 0; k < page.run.size(); ++k) {
        const int32_t i = page.run[k];
        if (k > 0 && page.words[i].line != page.words[page.run[k - 1]].line) {
            keepWordsInDateBox(page, parts);
            return true;
        }
        const bool part = i == parts[0] || i == parts[1] || i == parts[2];
        if (!part && alnumBytes(page, i) > kMaxFillerAlnum) return false;
    }
    return true;
}

// The number the digits of a short text spell, in order.
int32_t digitValue(const WorkText& text, int32_t offset, int32_t length) {
    int32_t value = 0;
    for (int32_t k = 0; k < length; ++k) {
        const unsigned char c = text.byteAt(static_cast<int64_t>(offset) + k);
        if (isDigit(c)) value = value * 10 + (c - '0');
    }
    return value;
}

bool isMonthName(const AlphaTable& table, const MonthNameSet& months, const WorkText& text,
                 int32_t offset) {
    char folded[kMaxFoldedBytes];
    int32_t kept = 0;
    int32_t other = 0;
    const int32_t length = std::min(text.stringLength(offset), kMaxFoldedBytes);
    for (int32_t k = 0; k < length; ++k) {
        const unsigned char c = text.byteAt(static_cast<int64_t>(offset) + k);
        const uint8_t flags = table.classFlags(c);
        if (flags & (AlphaTable::kDigit | AlphaTable::kLetter))
            folded[kept++] = static_cast<char>(table.fold(c));
        else if (!(flags & AlphaTable::kPunctuation))
            ++other;
    }
    return other < kMaxOtherBytes && months.contains(std::string_view(folded, static_cast<size_t>(kept)));
}

uint8_t numberKind(const WorkText& text, int32_t offset) {
    const int32_t length = text.stringLength(offset);
    if (length > kMaxNumberText) return 0;
    const int32_t value = digitValue(text, offset, length);
    uint8_t kind = 0;
    if (value >= 1 && value <= 31 && length <= kMaxDayText) kind |= kDayNumber;
    if (value >= 1951 && value <= 2049) kind |= kYearNumber;
    return kind;
}

// Assigns every word of the page to a group.
void groupPage(DatePage& page, const MonthNameSet& months) {
    // A word's text decides once whether it can be a day or a year; each
    // month name then looks at those words only, not at the whole page
    // again (a page of many words would cost their square per month name).
    page.numbers.clear();
    for (int32_t j = 0; j < page.count; ++j) {
        const uint8_t kind = numberKind(page.text, page.words[j].textOffset);
        if (kind != 0) page.numbers.push_back({j, kind});
    }
    for (int32_t m = 0; m < page.count; ++m) {
        if (page.assigned[m] >= 0) continue;
        const TabWord& month = page.words[m];
        if (!isMonthName(page.table, months, page.text, month.textOffset)) {
            page.makeAlone(m);
            continue;
        }
        int32_t day = -1, dayDistance = 0, year = -1, yearDistance = 0;
        for (const DateNumber& number : page.numbers) {
            const int32_t j = number.index;
            if (j == m || !page.available(j)) continue;
            const TabWord& w = page.words[j];
            const int32_t dx = std::abs(w.left - month.left);
            if (dx >= kReachX || std::abs(w.top - month.top) >= kReachY) continue;
            if ((number.kind & kDayNumber) && (day < 0 || dx < dayDistance)) {
                day = j;
                dayDistance = dx;
            }
            if ((number.kind & kYearNumber) && (year < 0 || dx < yearDistance)) {
                year = j;
                yearDistance = dx;
            }
        }
        if (day >= 0 && year >= 0 && validateDateGroup(page, m, day, year))
            page.makeGroup(page.run);
        else
            page.makeAlone(m);
    }
}

// The page's groups in the order their merged words are written: the order
// they were made, in which each line's words stay one run as long as every
// date lies on one line. A date taken from several lines is made when its
// month name is reached, before the words between the month and the year
// that it left out; so a page holding one has its groups put in line order,
// each date at the place of its first word on its own line.
void orderGroups(const DatePage& page, std::vector<GroupPlace>& order) {
    order.clear();
    bool acrossLines = false;
    for (size_t g = 0; g < page.groups.size(); ++g) {
        const DateGroup& group = page.groups[g];
        if (group.count == 0) continue;
        const int32_t* members = page.members.data() + group.first;
        const uint16_t line = page.words[members[group.count - 1]].line;
        int32_t anchor = -1;  // members run in page order
        for (int32_t k = 0; k < group.count; ++k) {
            if (page.words[members[k]].line != line)
                acrossLines = true;
            else if (anchor < 0)
                anchor = members[k];
        }
        order.push_back({line, anchor, static_cast<int32_t>(g)});
    }
    if (acrossLines) std::sort(order.begin(), order.end());
}

}  // namespace

bool boxes_overlap(const ZNDVR_MergeBox& a, const ZNDVR_MergeBox& b, double threshold) {
    auto inside = [](const ZNDVR_MergeBox& in, const ZNDVR_MergeBox& out) {
        return in.left >= out.left && in.top >= out.top && in.right <= out.right &&
               in.bottom <= out.bottom;
    };
    if (inside(a, b) || inside(b, a)) return true;
    const int64_t areaA = static_cast<int64_t>(a.bottom - a.top) * (a.right - a.left);
    const int64_t areaB = static_cast<int64_t>(b.bottom - b.top) * (b.right - b.left);
    const int64_t w = static_cast<int64_t>(std::min(a.right, b.right)) - std::max(a.left, b.left);
    const int64_t h = static_cast<int64_t>(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    if (w <= 0 || h <= 0 || areaA <= 0 || areaB <= 0) return false;
    return static_cast<double>(w * h) / static_cast<double>(std::min(areaA, areaB)) > threshold;
}

ZNDVR_DateMerger::ZNDVR_DateMerger(const AlphaTable& table)
    : own_(std::make_unique<const MonthNameSet>(table)), monthNames_(own_.get()) {}

ZNDVR_DateMerger::ZNDVR_DateMerger() {
    static const MonthNameSet shared(ZNDVR_AlphaTable_Default);
    monthNames_ = &shared;
}

int ZNDVR_DateMerger::mergeDateWords(const AlphaTable& table, TabDocs& entry, TabPage* pages,
                                     TabLine* lines, TabWord* words, char* text,
                                     const TabField* fields) {
    if (!arraysUsable(entry, pages, lines, words, text)) return 0;
    const WorkText work{text, entry.textLength};

    // The word strings are rewritten from the start of the text. They must
    // fit where the old ones were, or the strings behind them (field names
    // and values) would be overwritten: words sharing their strings can ask
    // for more room than they had.
    int64_t needed = 0;
    int64_t wordStringsEnd = 0;
    int32_t largestPage = 0;
    int32_t previousEnd = 0;
    for (int32_t p = 0; p < entry.pages; ++p) {
        const PageRange range = clampPage(pages[p], entry.words, previousEnd);
        previousEnd = std::max(previousEnd, range.end);
        largestPage = std::max(largestPage, range.end - range.begin);
        for (int32_t i = range.begin; i < range.end; ++i) {
            const int32_t length = work.stringLength(words[i].textOffset);
            if (length == 0) continue;  // rewritten without a string of its own
            needed += length + 1;
            wordStringsEnd = std::max<int64_t>(wordStringsEnd, int64_t{words[i].textOffset} + length + 1);
        }
    }
    if (needed > wordStringsEnd) {
        ZNDVR_LOG("ZNDVR_DateMerger::mergeDateWords",
                  "word strings overlap (%ld bytes wanted, %ld held); dates left unmerged.\n",
                  static_cast<long>(needed), static_cast<long>(wordStringsEnd));
        return 0;
    }
    for (int32_t k = 0; fields != nullptr && k < entry.fields; ++k) {
        for (const int32_t offset : {fields[k].nameOffset, fields[k].valueOffset}) {
            if (offset >= 0 && offset < needed) {
                ZNDVR_LOG("ZNDVR_DateMerger::mergeDateWords",
                          "field %d has its text at %d, inside the %ld bytes of word strings to rewrite; dates left unmerged.\n",
                          k, offset, static_cast<long>(needed));
                return 0;
            }
        }
    }

    std::vector<char> newText;
    newText.reserve(static_cast<size_t>(needed));
    const size_t pageSize = static_cast<size_t>(largestPage);
    std::vector<TabWord> before(pageSize);
    std::vector<int32_t> assigned(pageSize);
    std::vector<DateGroup> groups;
    groups.reserve(pageSize);
    std::vector<int32_t> members;
    members.reserve(2 * pageSize);  // a word is at most in one single and one date group
    std::vector<int32_t> run;
    run.reserve(pageSize);
    std::vector<DateNumber> numbers;
    numbers.reserve(pageSize);
    std::vector<GroupPlace> order;
    order.reserve(pageSize);

    auto appendText = [&](int32_t offset) {
        const int32_t length = work.stringLength(offset);
        const char* s = work.string(offset);
        newText.insert(newText.end(), s, s + length);
    };

    int32_t out = 0;
    previousEnd = 0;
    for (int32_t p = 0; p < entry.pages; ++p) {
        const PageRange range = clampPage(pages[p], entry.words, previousEnd);
        previousEnd = std::max(previousEnd, range.end);
        const int32_t count = range.end - range.begin;
        std::copy(words + range.begin, words + range.end, before.begin());
        std::fill(assigned.begin(), assigned.begin() + count, -1);
        groups.clear();
        members.clear();
        DatePage page{table, work, before.data(), count, assigned, groups, members, run, numbers};
        groupPage(page, *monthNames_);
        orderGroups(page, order);

        const int32_t pageOut = out;
        for (const GroupPlace& place : order) {
            const int32_t g = place.group;
            const DateGroup& group = groups[static_cast<size_t>(g)];
            TabWord merged = before[members[group.first]];
            merged.textOffset = static_cast<int32_t>(newText.size());
            if (group.count == 1) {
                const int32_t offset = before[members[group.first]].textOffset;
                if (work.stringLength(offset) == 0) {
                    // Points at the text's terminator, which no rewrite reaches.
                    merged.textOffset = work.length;
                    words[out++] = merged;
                    continue;
                }
                appendText(offset);
            } else {
                uint32_t confidence = 0;
                bool first = true;
                for (int32_t k = 0; k < group.count; ++k) {
                    const int32_t m = members[group.first + k];
                    const TabWord& member = before[m];
                    std::fprintf(stderr, "MERGEWORDS: [%03d] W %d <%.*s>\n", static_cast<int>(g), m,
                                 work.stringLength(member.textOffset), work.string(member.textOffset));
                    widenBox(merged, member);
                    merged.page = member.page;
                    merged.line = member.line;
                    // A member without text adds neither a string nor a blank.
                    if (work.stringLength(member.textOffset) == 0) continue;
                    if (!first) newText.push_back(' ');
                    first = false;
                    const int32_t position = static_cast<int32_t>(newText.size()) - merged.textOffset;
                    confidence |= shiftedConfidence(member.confidence, position);
                    appendText(member.textOffset);
                }
                merged.confidence = static_cast<int32_t>(confidence);
            }
            newText.push_back('\0');
            words[out++] = merged;
        }
        pages[p].words = static_cast<uint16_t>(out - pageOut);
        pages[p].firstWord = pageOut;
    }

    std::copy(newText.begin(), newText.end(), text);
    entry.words = out;
    rebuildLines(lines, entry.lines, words, out);
    return 0;
}
