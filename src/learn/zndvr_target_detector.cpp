/*
 * Loads the known value of one field from the store, then looks for the words or phrases of a page
 * that hold it. A search first loads and normalises the target into shared members. The word
 * matchers read these directly, while phrase searches pass the target text to find_phrase.
 * prepare_learnset runs this page by page, or takes a stored position instead, and gathers boxes,
 * histograms and widths for the accessors. The store must be set before a target can load, and the
 * alpha table before a matcher or phrase search can succeed.
 */
#include "learn/zndvr_target_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "learn/zndvr_page_words.h"
#include "model/zndvr_alphatable.h"
#include "model/zndvr_log.h"
#include "model/zndvr_text.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_view.h"

namespace {

constexpr const char* kLearnset = "ZNDVR_TargetDetector::prepare_learnset";
constexpr int32_t kCoordinateLimit = 12800;  // doubled box centres below this are binned
// The limit divided by this width must equal kHistogramBins: 12800 / 64 = 200. A change to one of
// the three without the others could index past a histogram's end.
constexpr int32_t kBinWidth = 64;
// Serves as the "no box" mark in stored positions, as the ceiling for computed box ends, and as
// the starting minimum when phrase boxes are merged.
constexpr uint16_t kNoBox = 65535;

const char* wordText(const InfoMineView* view, const TabWord& word) {
    return zndvr_text::at(view->text, view->document->textLength, word.textOffset);
}

// Leaves learnStamp at 0; prepare_learnset fills it once the page is registered.
TargetBox boxOfWord(int32_t page, uint16_t match, const TabWord& w) {
    return TargetBox{page, 0, match, w.left, w.right, w.top, w.bottom};
}

// Without a character table the ASCII blank and the controls from tab to carriage return count as
// white space. The byte comes in as unsigned so that values above 127 do not turn negative.
bool isSpaceOrDefault(const ZNDVR_MatchChars* chars, unsigned char c) {
    if (chars != nullptr) return chars->isSpace(c);
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The sum is formed in 32 bits and then capped. Start 65000 with extent 1000 gives 66000 and so
// 65535, where a 16-bit sum would wrap to 464 and put the end before the start.
uint16_t clampedEnd(uint16_t start, uint16_t extent) {
    return static_cast<uint16_t>(std::min<int32_t>(kNoBox, int32_t{start} + extent));
}

// Integer square root rounded down, for v of zero or more: 15 gives 3 and 16 gives 4. A double
// cannot hold every 64-bit integer exactly, so the two loops move the estimate to the exact floor.
int64_t truncatedSqrt(int64_t v) {
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (r > 0 && r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

}  // namespace

ZNDVR_TargetDetector::ZNDVR_TargetDetector() = default;
ZNDVR_TargetDetector::~ZNDVR_TargetDetector() = default;

void ZNDVR_TargetDetector::setAlphaTable(const AlphaTable* table) {
    // Table pointer and character classes change together, because the matchers test m_table for
    // presence but read their classes from m_chars.
    m_table = table;
    m_chars = table ? ZNDVR_MatchChars::fromAlphaTable(*table) : ZNDVR_MatchChars();
}

// ---- the target ----

void ZNDVR_TargetDetector::normalize_target(std::string& text, int32_t type) const {
    // Other types keep their stored spelling, since white space or punctuation may be part of the
    // value.
    if (type != zndvr_target::kAmount && type != zndvr_target::kInteger) return;
    const std::string stored = text;
    const bool integer = type == zndvr_target::kInteger;
    if (integer)
        ::normalize_integer_text(text);
    else
        ::normalize_amount_text(text);
    // An unchanged text ends here, so the parsing and logging below cost nothing for values
    // already in normal form.
    if (text == stored) return;

    // The field's name only from a field database; a name it cannot give prints empty.
    const char* name = "";
    if (m_store != nullptr && m_store->accessMode() == ZNDVR_InfoMine::kFileSet) {
        const char* n = nullptr;
        if (m_store->getFieldName(m_fieldIndex, n) == 0 && n != nullptr) name = n;
    }
    QkZandavor::Logger& log = QkZandavor::Logger::GetInstance();
    log.WriteDebugInfo("(Type: %d, FieldNum: %d [%s]): <%s>--><%s> \n", type, m_fieldIndex, name,
                       stored.c_str(), text.c_str());
    // Parses the text before and after the rewrite and logs when the number itself has changed.
    // This only reports: the rewritten text stays in place either way.
    if (integer) {
        const int64_t before = integer_from_text(stored.c_str());
        const int64_t after = integer_from_text(text.c_str());
        if (before != after)
            log.WriteDebugInfo("DIFFERENT Int Target: %s <-> %s INT: %lld <-> %lld \n", stored.c_str(),
                               text.c_str(), static_cast<long long>(before), static_cast<long long>(after));
    } else {
        const double before = amount_from_text(stored.c_str());
        const double after = amount_from_text(text.c_str());
        if (std::fabs(before - after) > zndvr_target::kAmountTolerance)
            log.WriteDebugInfo("DIFFERENT Amn Target: %s <-> %s Dlb: %f <-> %f \n", stored.c_str(),
                               text.c_str(), before, after);
    }
}

// Relies on m_type, so the type has to be stored before this is asked. An empty phrase also counts
// as blank, because the loop then finds nothing to object to.
bool ZNDVR_TargetDetector::blankPhrase() const {
    if (m_type != zndvr_target::kPhrase) return false;
    for (const char c : m_targetText)
        if (!isSpaceOrDefault(matchChars(), static_cast<unsigned char>(c))) return false;
    return true;
}

bool ZNDVR_TargetDetector::target_is_null() const {
    if (m_targetText.empty() || blankPhrase()) return true;
    // Amounts are compared with a small threshold because they are doubles: 0.0000005 counts as no
    // value, 0.01 does not.
    if (m_type == zndvr_target::kAmount) return std::fabs(amount_from_text(m_targetText.c_str())) < 1e-6;
    if (m_type == zndvr_target::kInteger) return integer_from_text(m_targetText.c_str()) == 0;
    return false;
}

// Resets everything a previous load left, so a failed load cannot leave old numbers behind.
// m_fieldIndex is kept, as it selects what to load next.
void ZNDVR_TargetDetector::clearTarget() {
    m_integerTarget = 0;
    m_amountTarget = 0.0;
    m_targetText.clear();
    // Keeps the low 16 bits of the index: -1 stays -1, while 70000 would become 4464.
    m_fieldNumber = static_cast<int16_t>(static_cast<uint16_t>(m_fieldIndex & 0xFFFF));
    m_type = -1;
}

// Needs a store, which both loaders check first. A negative access mode or a failed read ends as
// an empty text, which the loaders then refuse.
void ZNDVR_TargetDetector::readValue() {
    char value[ZNDVR_InfoMine::kValueTextSize];
    value[0] = '\0';
    if (m_store->accessMode() >= 0 && m_store->getFieldText(m_fieldIndex, value, sizeof(value)) < 0)
        value[0] = '\0';
    m_targetText = value;
}

// Parses the normalised text, so it has to run after normalize_target. String, date and phrase
// targets need no number, as they are matched from m_targetText.
bool ZNDVR_TargetDetector::takeNumbers(int32_t type) {
    switch (type) {
    case zndvr_target::kAmount:
        m_amountTarget = amount_from_text(m_targetText.c_str());
        return true;
    case zndvr_target::kInteger:
        m_integerTarget = integer_from_text(m_targetText.c_str());
        return true;
    case zndvr_target::kString:
    case zndvr_target::kDate:
    case zndvr_target::kPhrase:
        return true;
    default:
        return false;
    }
}

// The steps depend on their order: the type must be set before target_is_null, which reads it, and
// the text must be normalised before it is parsed. A refused value stays in m_targetText, so a
// caller has to go by the return value and not by the text.
bool ZNDVR_TargetDetector::load_target(int32_t type) {
    clearTarget();
    if (m_store == nullptr) return false;
    readValue();
    int32_t t = type;
    if (t == -1) {
        // An index past the declared fields stops here with m_type still -1. A negative index
        // passes this test but gets type -1, which takeNumbers refuses.
        if (m_fieldIndex >= static_cast<int32_t>(m_store->requiredFields().size())) return false;
        t = (m_store->accessMode() < 0 || m_fieldIndex < 0) ? -1 : m_store->getFieldType(m_fieldIndex);
    }
    m_type = static_cast<int16_t>(t);
    normalize_target(m_targetText, t);
    if (target_is_null()) return false;
    return takeNumbers(t);
}

// Used for fields with a stored position, where the box is already known and a zero amount is
// still worth learning from. load_target refuses that same zero, because searching a page for it
// says little.
bool ZNDVR_TargetDetector::load_declared_target() {
    if (m_fieldIndex < 0) return false;
    clearTarget();
    if (m_store == nullptr) return false;
    readValue();
    const int32_t t = m_store->accessMode() < 0 ? -1 : m_store->getFieldType(m_fieldIndex);
    m_type = static_cast<int16_t>(t);
    normalize_target(m_targetText, t);
    // Only an empty value is refused: a zero amount or integer is a value
    // here. A phrase of blanks is as empty: it would match everywhere.
    if (m_targetText.empty() || blankPhrase()) return false;
    return takeNumbers(t);
}

// ---- matchers ----

int32_t ZNDVR_TargetDetector::match_integer(const char* word) const {
    if (m_table == nullptr) return -1;
    return zndvr_match_integer(m_chars, m_integerTarget, word);
}

int32_t ZNDVR_TargetDetector::match_amount(const char* word, int32_t& count) const {
    if (m_table == nullptr) return -1;
    return zndvr_match_amount(m_chars, m_amountTarget, word, count);
}

int32_t ZNDVR_TargetDetector::scan_amount(const char* text, int32_t& count, int32_t& separatorSeen,
                                          double& value, double& divisor) const {
    if (m_table == nullptr) {
        // Clears separatorSeen even without a table; count, value and divisor are left as the
        // caller passed them.
        separatorSeen = 0;
        return -1;
    }
    return zndvr_scan_amount(m_chars, text, count, separatorSeen, value, divisor);
}

int32_t ZNDVR_TargetDetector::match_string(const char* word) const {
    if (m_table == nullptr) return -1;
    return zndvr_match_string(m_chars, m_targetText, word, m_utf8 != 0);
}

int32_t ZNDVR_TargetDetector::match_date(const char* word) {
    if (m_table == nullptr) return -1;
    return zndvr_match_date(m_chars, m_months, m_targetText, word);
}

// Dispatches on the type of the last load, so a target must be loaded first. Only the amount
// matcher receives count; for the other types it keeps the caller's value, which is why callers
// set it to 0 before each word.
int32_t ZNDVR_TargetDetector::match_word(const char* word, int32_t& count) {
    switch (m_type) {
    case zndvr_target::kString:
    case zndvr_target::kPhrase:
        return match_string(word);
    case zndvr_target::kAmount:
        return match_amount(word, count);
    case zndvr_target::kInteger:
        return match_integer(word);
    case zndvr_target::kDate:
        return match_date(word);
    default:
        return -1;
    }
}

// ---- the current page ----

bool ZNDVR_TargetDetector::wordRange(const InfoMineView* view, int32_t& first, int32_t& end) {
    return zndvr_page_words::range(view, first, end);
}

int32_t ZNDVR_TargetDetector::contains_target(const InfoMineView* view, int32_t type) {
    // Any negative type is folded to -1, the declared type. The load happens before the phrase
    // test because m_type and m_targetText are both read from here on.
    if (m_fieldIndex < 0 || !load_target(type < 0 ? -1 : type)) return 0;
    if (m_type == zndvr_target::kPhrase) return page_contains_phrase(view);
    int32_t first = 0, end = 0;
    if (!wordRange(view, first, end)) return -1;
    for (int32_t i = first; i < end; ++i) {
        int32_t count = 0;
        if (match_word(wordText(view, view->words[i]), count) >= 0) return 1;
    }
    return -1;
}

int32_t ZNDVR_TargetDetector::find_word_targets(const InfoMineView* view, std::vector<TargetBox>& boxes) {
    if (m_store == nullptr) return -1;
    if (m_fieldIndex < 0 || !load_target(-1)) return -2;
    if (m_table == nullptr) {
        ZNDVR_LOG("ZNDVR_TargetDetector::find_word_targets", "No AlphaTable?\n");
        return -1;
    }
    int32_t first = 0, end = 0;
    if (!wordRange(view, first, end)) return 0;
    // The list may already hold boxes of earlier pages, as it does in prepare_learnset.
    // Remembering the start lets the count and the zero handling below touch just this call's
    // boxes.
    const size_t callStart = boxes.size();
    bool zeroMode = false;
    bool haveHeld = false;
    TargetBox held{};
    uint16_t matches = 0;
    for (int32_t i = first; i < end; ++i) {
        const TabWord& w = view->words[i];
        int32_t count = 0;
        if (match_word(wordText(view, w), count) < 0) continue;
        // A count of -1 marks a word of zeros. The switch is made once per page and never undone.
        if (!zeroMode && count == -1) {
            // A word of zeros: from here on the page yields one box, that
            // of the lowest matching word.
            zeroMode = true;
            haveHeld = boxes.size() > callStart;
            if (haveHeld) held = boxes.back();
        }
        if (!zeroMode) {
            boxes.push_back(boxOfWord(view->globalPage, ++matches, w));
            continue;
        }
        // Compares doubled vertical centres, which avoids a division: a word at 300 to 320 (620)
        // replaces one at 100 to 120 (220). On a tie the earlier word stays.
        if (!haveHeld || int32_t{w.top} + w.bottom > int32_t{held.top} + held.bottom) {
            held = boxOfWord(view->globalPage, 1, w);
            haveHeld = true;
        }
    }
    if (!zeroMode) return static_cast<int32_t>(boxes.size() - callStart);
    // Drops the boxes this call added before the switch, so the page contributes the held box
    // alone, numbered 1.
    boxes.resize(callStart);
    held.match = 1;
    boxes.push_back(held);
    return 1;
}

int32_t ZNDVR_TargetDetector::find_phrase_targets(const InfoMineView* view, std::vector<TargetBox>& boxes,
                                                  std::vector<std::string>* texts) {
    if (texts != nullptr) texts->clear();
    if (m_table == nullptr) {
        std::fputs("No AlphaTable?\n", stderr);
        return -1;
    }
    if (m_fieldIndex < 0 || !load_target(-1)) return -2;
    int32_t first = 0, end = 0;
    if (!wordRange(view, first, end)) return 0;
    std::vector<ZNDVR_PhraseMatch> matches;
    // The return value is ignored because a complete search returns -1 even when it found
    // something; the matches list holds the answer.
    find_phrase(view, first, true, std::vector<std::string>{m_targetText}, matches, false);
    uint16_t n = 0;
    for (const ZNDVR_PhraseMatch& m : matches) {
        // Starts inverted, with minima at the top of the range and maxima at 0, so the first word
        // sets all four sides. Each match covers at least one word, so the box never stays
        // inverted.
        TargetBox box{view->globalPage, 0, n++, kNoBox, 0, kNoBox, 0};
        for (int32_t i = m.firstWord; i < m.endWord; ++i) {
            const TabWord& w = view->words[i];
            box.left = std::min(box.left, w.left);
            box.right = std::max(box.right, w.right);
            box.top = std::min(box.top, w.top);
            box.bottom = std::max(box.bottom, w.bottom);
        }
        boxes.push_back(box);
        if (texts != nullptr) texts->push_back(m.text);
    }
    return static_cast<int32_t>(matches.size());
}

int32_t ZNDVR_TargetDetector::collect_matching_words(const InfoMineView* view,
                                                     std::vector<std::string>& texts) {
    if (m_fieldIndex < 0 || !load_target(-1)) return -2;
    if (m_table == nullptr) {
        ZNDVR_LOG("ZNDVR_TargetDetector::collect_matching_words", "No AlphaTable?\n");
        return -1;
    }
    int32_t first = 0, end = 0;
    if (wordRange(view, first, end)) {
        for (int32_t i = first; i < end; ++i) {
            const char* text = wordText(view, view->words[i]);
            int32_t count = 0;
            if (match_word(text, count) >= 0) texts.emplace_back(text);
        }
    }
    // Counts the whole list, including texts the caller had in it before the call.
    return static_cast<int32_t>(texts.size());
}

// Searches for the target already in m_targetText and loads nothing itself, so the caller must
// have loaded one.
int32_t ZNDVR_TargetDetector::page_contains_phrase(const InfoMineView* view) {
    int32_t first = 0, end = 0;
    if (!wordRange(view, first, end)) return -1;
    std::vector<ZNDVR_PhraseMatch> matches;
    return find_phrase(view, first, true, std::vector<std::string>{m_targetText}, matches, true) == 1 ? 1
                                                                                                     : -1;
}

// Joins the words into one text with a blank after each and tries the pattern at word starts, so a
// phrase may span several words. Scratch text and offsets are members, so calls on one detector
// must not overlap, even though the method is const.
int32_t ZNDVR_TargetDetector::find_phrase(const InfoMineView* view, int32_t firstWord, bool all,
                                          const std::vector<std::string>& pieces,
                                          std::vector<ZNDVR_PhraseMatch>& matches,
                                          bool stopAtFirst) const {
    matches.clear();
    if (pieces.empty()) return 0;
    if (m_table == nullptr) return -1;
    int32_t first = 0, end = 0;
    if (!wordRange(view, first, end) || firstWord < first || firstWord >= end) return -1;

    std::string pattern;
    bool patternVisible = false;
    for (const std::string& p : pieces) {
        pattern += p;
        pattern += ' ';
        for (const char c : p) patternVisible = patternVisible || !m_chars.isSpace(static_cast<unsigned char>(c));
    }
    // White space is skipped on both sides, so a pattern of blanks would
    // match at every word.
    if (!patternVisible) return -1;
    std::string& text = m_pageText;
    std::vector<int32_t>& offsets = m_wordOffsets;  // by word - firstWord
    text.clear();
    offsets.clear();
    int32_t built = firstWord;  // words [firstWord, built) are in the text
    // With a single start, words are added until the text exceeds twice the pattern length: a
    // 9-byte pattern stops past 18 bytes. The first word is added in either mode, so offsets is
    // not empty below.
    for (; built < end && (all || text.size() <= 2 * pattern.size()); ++built) {
        offsets.push_back(static_cast<int32_t>(text.size()));
        text += wordText(view, view->words[built]);
        text += ' ';
    }
    if (text.size() < pattern.size()) return -1;

    const int32_t lastStart = all ? built : firstWord + 1;
    for (int32_t i = firstWord; i < lastStart; ++i) {
        size_t a = static_cast<size_t>(offsets[static_cast<size_t>(i - firstWord)]);
        // A word with nothing visible starts no match: the white space skip
        // would carry it into the next word's match, once per empty word.
        const size_t wordEnd = i + 1 < built ? static_cast<size_t>(offsets[static_cast<size_t>(i + 1 - firstWord)])
                                             : text.size();
        bool visible = false;
        for (size_t k = a; k < wordEnd && !visible; ++k)
            visible = !m_chars.isSpace(static_cast<unsigned char>(text[k]));
        if (!visible) continue;
        size_t b = 0;
        bool matched = true;
        // Each pass advances a cursor or breaks, so the loop ends. With the blank classed as white
        // space, pattern "New York " also matches text "NewYork ": at 'Y' the pattern's blank is
        // skipped. The pattern's closing blank can be skipped too, so a match may end inside a
        // word.
        while (b < pattern.size()) {
            if (a < text.size() && text[a] == pattern[b]) {
                ++a;
                ++b;
            } else if (a < text.size() && m_chars.isSpace(static_cast<unsigned char>(text[a]))) {
                ++a;
            } else if (m_chars.isSpace(static_cast<unsigned char>(pattern[b]))) {
                ++b;
            } else {
                matched = false;
                break;
            }
        }
        if (!matched) continue;
        if (stopAtFirst) return 1;
        // The words covered: up to the first one starting at or after the
        // match end (a word not put into the text starts after all of it).
        int32_t endWord = i + 1;
        // Text "New York City " has word offsets 0, 4 and 9. Pattern "New York " ends at 9, so
        // endWord moves past offset 4 and stops at 9, giving words 0 and 1.
        while (endWord < built && static_cast<size_t>(offsets[static_cast<size_t>(endWord - firstWord)]) < a)
            ++endWord;
        const size_t from = static_cast<size_t>(offsets[static_cast<size_t>(i - firstWord)]);
        // The search goes on from the next word, not from the match end, so matches may overlap:
        // "A A" in "A A A" is found at words 0 and 1. The copied text can include the blank after
        // the last word.
        matches.push_back(ZNDVR_PhraseMatch{i, endWord, text.substr(from, a - from)});
    }
    return -1;
}

// With a single start there is at most one match, so the front entry is the whole result.
int32_t ZNDVR_TargetDetector::phrase_word_count(const InfoMineView* view, int32_t word,
                                                const std::vector<std::string>& pieces) const {
    std::vector<ZNDVR_PhraseMatch> matches;
    find_phrase(view, word, false, pieces, matches, false);
    if (matches.empty()) return -1;
    return matches.front().endWord - matches.front().firstWord;
}

std::vector<std::string> ZNDVR_TargetDetector::split_at_ignorable(const std::string& text) const {
    const ZNDVR_MatchChars* chars = matchChars();
    std::vector<std::string> pieces;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpaceOrDefault(chars, static_cast<unsigned char>(text[i]))) ++i;
        const size_t start = i;
        while (i < text.size() && !isSpaceOrDefault(chars, static_cast<unsigned char>(text[i]))) ++i;
        // Trailing white space leaves an empty run, which is dropped here: "  New  York " gives
        // "New" and "York".
        if (i > start) pieces.emplace_back(text, start, i - start);
    }
    return pieces;
}

// ---- learning ----

const TabField* ZNDVR_TargetDetector::storedPosition(const InfoMineView* view) const {
    if (m_store == nullptr || m_store->accessMode() != ZNDVR_InfoMine::kFileSet) return nullptr;
    const char* name = nullptr;
    if (m_store->getFieldName(m_fieldIndex, name) != 0 || name == nullptr) return nullptr;
    if (view == nullptr || view->document == nullptr) return nullptr;
    const TabField* fields = m_store->mtb().fields();
    if (fields == nullptr) return nullptr;
    for (int32_t i = 0; i < view->document->fields; ++i) {
        const TabField& f = fields[i];
        if (std::strcmp(zndvr_text::at(view->text, view->document->textLength, f.nameOffset), name) != 0)
            continue;
        // A field given a page but no box is searched for like one without a page.
        if (f.page >= kNoPosition || f.left == kNoBox || f.top == kNoBox) return nullptr;
        return &f;
    }
    return nullptr;
}

void ZNDVR_TargetDetector::computeWidthStatistics() {
    m_widthCount = static_cast<int32_t>(m_widths.size());
    m_widthMean = 0;
    m_widthDeviation = 0;
    m_widthSum = 0;
    m_widthSquareSum = 0;
    if (m_widthCount <= 0) return;
    for (int32_t w : m_widths) {
        m_widthSum += w;
        m_widthSquareSum += int64_t{w} * w;
    }
    // Integer arithmetic throughout. Widths 10 and 20 give mean 15, mean square 500 / 2 = 250,
    // variance 250 - 225 = 25 and deviation 5. Widths 1 and 2 truncate to mean 1, variance 2 - 1 =
    // 1 and deviation 1.
    const int64_t mean = m_widthSum / m_widthCount;
    const int64_t variance = m_widthSquareSum / m_widthCount - mean * mean;
    m_widthMean = static_cast<int32_t>(mean);
    m_widthDeviation = variance < 0 ? 0 : static_cast<int32_t>(truncatedSqrt(variance));
}

int32_t ZNDVR_TargetDetector::prepare_learnset(int32_t vendorId, int32_t fieldIndex) {
    // Everything is cleared before the first early return, so a call that ends early leaves an
    // empty learn set. The histograms are allocated here too, which makes their accessors non-null
    // from now on.
    m_boxes.clear();
    m_learnPages.clear();
    m_hitPages.clear();
    m_documentsWithHits.clear();
    m_histograms.assign(2 * kHistogramBins, 0);
    m_documentsSeen = 0;
    // Statistics of an earlier class never pass for this one's.
    m_widths.clear();
    computeWidthStatistics();

    if (fieldIndex < 0) return 0;
    m_fieldIndex = fieldIndex;
    if (m_store == nullptr) {
        ZNDVR_LOG(kLearnset, "No store.\n");
        return 0;
    }
    if (vendorId != 0) m_store->getVendorPages(vendorId);
    // Read after the vendor's pages are requested, and held as a copy, so the list walked stays
    // fixed whatever the store does during the loop.
    const std::vector<int32_t> pages = m_store->currentPageList();
    if (pages.empty()) return 0;

    const int32_t type = m_store->getFieldType(fieldIndex);
    const std::vector<int32_t>& pageToDocument = m_store->pageToDocument();
    int32_t previousDocument = 0;
    bool firstPage = true;
    int32_t* xHist = m_histograms.data();
    int32_t* yHist = m_histograms.data() + kHistogramBins;
    const bool epic = QkZandavor::Logger::GetInstance().GetLogEpicDebug();

    for (const int32_t p : pages) {
        const int32_t d = p >= 0 && static_cast<size_t>(p) < pageToDocument.size()
                              ? pageToDocument[static_cast<size_t>(p)]
                              : -1;
        // Counts changes of document along the list: pages of documents 3, 3, 5 count as two, but
        // 3, 5, 3 as three. The firstPage flag is needed because the first document may be 0, the
        // initial value of previousDocument. Pages that fail to load below are counted too.
        if (firstPage || d != previousDocument) ++m_documentsSeen;
        firstPage = false;
        previousDocument = d;

        const InfoMineView* view = m_store->getPage(p);
        if (view == nullptr) {
            QkZandavor::Logger::GetInstance().WriteMessage("%s:%d: Failed to load document %u\n", kLearnset,
                                                           164, static_cast<unsigned>(p));
            continue;
        }

        int32_t result = 0;
        const TabField* stored = storedPosition(view);
        if (stored != nullptr) {
            // The stored page is relative to its document, and globalPage - pageIndex is the
            // document's first global page. With globalPage 12, pageIndex 2 and stored page 1 the
            // value lies on page 1 + 10 = 11, so page 12 is skipped without a search.
            if (int32_t{stored->page} + (view->globalPage - view->pageIndex) != p) continue;
            m_boxes.push_back(TargetBox{p, 0, 1, stored->left, clampedEnd(stored->left, stored->width),
                                        stored->top, clampedEnd(stored->top, stored->height)});
            if (load_declared_target()) {
                result = 1;
            } else {
                // Takes the box back when the field has no usable value, since the boxes must stay
                // in step with the page entries.
                m_boxes.pop_back();
                result = -2;
            }
        } else if (type == zndvr_target::kPhrase) {
            result = find_phrase_targets(view, m_boxes, nullptr);
        } else {
            result = find_word_targets(view, m_boxes);
        }

        if (epic) {
            char query[ZNDVR_InfoMine::kValueTextSize + 64];
            query[0] = '\0';
            if (!m_targetText.empty()) {
                switch (m_type) {
                case zndvr_target::kString:
                case zndvr_target::kDate:
                case zndvr_target::kPhrase:
                    std::snprintf(query, sizeof(query), "%s", m_targetText.c_str());
                    break;
                case zndvr_target::kAmount:
                    std::snprintf(query, sizeof(query), "%f", m_amountTarget);
                    break;
                case zndvr_target::kInteger:
                    std::snprintf(query, sizeof(query), "%lld", static_cast<long long>(m_integerTarget));
                    break;
                default:
                    std::snprintf(query, sizeof(query), "TYPE? %d %s", m_type, m_targetText.c_str());
                    break;
                }
            }
            if (stored != nullptr) {
                ZNDVR_EPIC("%s::%s:%d :", __FILE__, kLearnset, 239);
                ZNDVR_EPIC("TARGET! search page %d for %d query <%s> (multi = %d, results %d  @ page %d : %d,%d,%d,%d\n",
                           p, fieldIndex, query, result, static_cast<int32_t>(m_boxes.size()),
                           stored->page, stored->left, stored->top, stored->width, stored->height);
            } else {
                ZNDVR_EPIC("%s::%s:%d :", __FILE__, kLearnset, 220);
                ZNDVR_EPIC("TARGET! search page %d for %d query <%s> (multi = %d, results %d)\n", p, fieldIndex,
                           query, result, static_cast<int32_t>(m_boxes.size()));
            }
        }

        if (result < 1) continue;
        // The search appended exactly result boxes at the end of the list, so the page's boxes
        // start that far from it. Negative codes never get here.
        const size_t firstNew = m_boxes.size() - static_cast<size_t>(result);
        const TargetPageEntry entry{p, static_cast<int32_t>(firstNew), static_cast<uint16_t>(result), 0, 0};
        // Tested before this page joins m_hitPages, so the first four hit pages enter the learn
        // list. Later ones are kept in m_hitPages alone, and their boxes carry stamp 4.
        if (m_hitPages.size() < static_cast<size_t>(kLearnPages)) m_learnPages.push_back(entry);
        for (size_t b = firstNew; b < m_boxes.size(); ++b) {
            TargetBox& box = m_boxes[b];
            const int32_t x = int32_t{box.left} + box.right;
            const int32_t y = int32_t{box.top} + box.bottom;
            // The axes are checked separately: a box outside on x is still counted on y, and its
            // width is kept in any case. Left 100 and right 140 give x = 240, which falls in bin
            // 3.
            if (x >= kCoordinateLimit)
                QkZandavor::Logger::GetInstance().WriteMessage(
                    "%s:%d: Target box x coordinates out of bounds. Doc %d.\n", kLearnset, 253, p);
            else
                ++xHist[x / kBinWidth];
            if (y >= kCoordinateLimit)
                QkZandavor::Logger::GetInstance().WriteMessage(
                    "%s:%d: Target box y coordinates out of bounds. Doc %d.\n", kLearnset, 255, p);
            else
                ++yHist[y / kBinWidth];
            box.learnStamp = static_cast<uint16_t>(m_learnPages.size());
            m_widths.push_back(int32_t{box.right} - box.left);
        }
        m_hitPages.push_back(entry);
        // Compares with the last entry only, so several hit pages in a row from one document add
        // it once.
        if (m_documentsWithHits.empty() || m_documentsWithHits.back() != d) m_documentsWithHits.push_back(d);
    }
    computeWidthStatistics();
    return static_cast<int32_t>(m_hitPages.size());
}

// The returned pointer goes into m_boxes and is valid until that list next changes. On null, count
// is left untouched.
const TargetBox* ZNDVR_TargetDetector::get_learn_target_boxes(int32_t k, int32_t& count) const {
    if (k < 0 || static_cast<size_t>(k) >= m_learnPages.size()) return nullptr;
    const TargetPageEntry& e = m_learnPages[static_cast<size_t>(k)];
    // Entries can also come from appendLearnPage, so their range is checked. The second test
    // catches an entry without boxes at the very end: firstBox 7, boxes 0 and 7 stored boxes pass
    // the sum test but would index past the list.
    if (e.firstBox < 0 || static_cast<size_t>(e.firstBox) + e.boxes > m_boxes.size() ||
        static_cast<size_t>(e.firstBox) >= m_boxes.size())
        return nullptr;
    const TargetBox& box = m_boxes[static_cast<size_t>(e.firstBox)];
    if (box.page != e.page) {
        QkZandavor::Logger::GetInstance().WriteMessage("!!!get_learn_target_boxes-mismatch!!! %d %d\n", e.page,
                                                       box.page);
        return nullptr;
    }
    count = e.boxes;
    return &box;
}
