#ifndef ZNDVR_TARGET_DETECTOR_H
#define ZNDVR_TARGET_DETECTOR_H

// Per declared field (log name "TD"): loads the field's known value for the
// store's current document and finds the words or phrases of a page that
// hold it. Before a class is learned, prepare_learnset walks the class's
// pages and keeps the found boxes by page, two position histograms and the
// width statistics that the spatial and format models learn from.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "learn/zndvr_target_dates.h"
#include "learn/zndvr_target_matchers.h"

class AlphaTable;
class ZNDVR_InfoMine;
struct InfoMineView;
struct TabField;

// One found value box.
struct TargetBox {
    int32_t page;          // global page number
    uint16_t learnStamp;   // learn page list size when prepare_learnset registered it
    uint16_t match;        // word boxes 1, 2, ... per page; phrase boxes 0, 1, ...
    uint16_t left;
    uint16_t right;
    uint16_t top;
    uint16_t bottom;
};
static_assert(sizeof(TargetBox) == 16);
static_assert(offsetof(TargetBox, learnStamp) == 4);
static_assert(offsetof(TargetBox, match) == 6);
static_assert(offsetof(TargetBox, left) == 8);
static_assert(offsetof(TargetBox, bottom) == 14);

// One page that yielded boxes: its boxes are `boxes` entries of the box list
// from `firstBox` on, the first of them carrying `page`.
struct TargetPageEntry {
    int32_t page;
    int32_t firstBox;
    uint16_t boxes;
    uint8_t zero;
    uint8_t pad;
};
static_assert(sizeof(TargetPageEntry) == 12);
static_assert(offsetof(TargetPageEntry, firstBox) == 4);
static_assert(offsetof(TargetPageEntry, boxes) == 8);
static_assert(offsetof(TargetPageEntry, zero) == 10);

// One phrase occurrence: words [firstWord, endWord) of the document, and the
// page text it covered.
struct ZNDVR_PhraseMatch {
    int32_t firstWord;
    int32_t endWord;
    std::string text;
};

class ZNDVR_TargetDetector {
public:
    static constexpr int32_t kHistogramBins = 200;
    static constexpr int32_t kLearnPages = 4;       // pages kept in the learn page list
    static constexpr uint16_t kNoPosition = 65500;  // a field entry page from here on: none

    ZNDVR_TargetDetector();
    ~ZNDVR_TargetDetector();
    ZNDVR_TargetDetector(const ZNDVR_TargetDetector&) = delete;
    ZNDVR_TargetDetector& operator=(const ZNDVR_TargetDetector&) = delete;

    // ---- set-up (not owned) ----
    // The matchers' classes are taken from the table when it is set; null
    // makes every matcher give no match.
    void setAlphaTable(const AlphaTable* table);
    void setStore(ZNDVR_InfoMine* store) { m_store = store; }
    void setUtf8(bool on) { m_utf8 = on ? 1 : 0; }
    const AlphaTable* alphaTable() const { return m_table; }
    ZNDVR_InfoMine* store() const { return m_store; }
    bool utf8() const { return m_utf8 != 0; }
    // Null while no table is set.
    const ZNDVR_MatchChars* matchChars() const { return m_table ? &m_chars : nullptr; }

    // ---- the target ----
    // Normalises a stored value for its type in place (amounts and integers
    // only) and writes the debug lines of a rewrite.
    void normalize_target(std::string& text, int32_t type) const;
    static void normalize_integer_text(std::string& text) { ::normalize_integer_text(text); }
    static void normalize_amount_text(std::string& text) { ::normalize_amount_text(text); }
    // True when the loaded target carries no value (a phrase of blanks
    // carries none).
    bool target_is_null() const;
    // Loads the current document's target; type -1 is the field's declared
    // type. False without store, field or value (a zero amount or integer
    // included).
    bool load_target(int32_t type = -1);
    // As load_target with the declared type, refusing only an empty value.
    bool load_declared_target();

    // Matchers on the loaded target (codes of zndvr_target).
    int32_t match_integer(const char* word) const;
    int32_t match_amount(const char* word, int32_t& count) const;
    int32_t scan_amount(const char* text, int32_t& count, int32_t& separatorSeen, double& value,
                        double& divisor) const;
    int32_t match_string(const char* word) const;
    // Builds the month table on its first call.
    int32_t match_date(const char* word);
    // The matcher of the loaded type (0 and 4 string, 1 amount, 2 integer,
    // 3 date; others no match). `count` as for match_amount.
    int32_t match_word(const char* word, int32_t& count);

    // ---- the current page (the view's word range) ----
    // 1 some word (or the phrase) holds the target, -1 none, 0 no target.
    int32_t contains_target(const InfoMineView* view, int32_t type = -1);
    // Appends one box per matching word; their number, -1 no store, -2 no
    // target. An all-zero amount keeps only the lowest such box.
    int32_t find_word_targets(const InfoMineView* view, std::vector<TargetBox>& boxes);
    // Appends one box per phrase occurrence (texts to `texts` when given);
    // their number, -1 no table, -2 no target.
    int32_t find_phrase_targets(const InfoMineView* view, std::vector<TargetBox>& boxes,
                                std::vector<std::string>* texts);
    // Appends the text of every matching word; the list's size, -2 no target.
    int32_t collect_matching_words(const InfoMineView* view, std::vector<std::string>& texts);
    // 1 when the target text occurs as a phrase on the page, else -1.
    int32_t page_contains_phrase(const InfoMineView* view);
    // The pieces, each followed by one blank, matched against the page text
    // from `firstWord` (only there unless `all`), white space on either side
    // skipped; a match starts only at a word with visible text, and pieces
    // of blanks match nothing. 1 at the first match with `stopAtFirst`; 0
    // without pieces; else -1, the matches in `matches`.
    int32_t find_phrase(const InfoMineView* view, int32_t firstWord, bool all,
                        const std::vector<std::string>& pieces,
                        std::vector<ZNDVR_PhraseMatch>& matches, bool stopAtFirst) const;
    // Words covered when the pieces start exactly at `word`, else -1.
    int32_t phrase_word_count(const InfoMineView* view, int32_t word,
                              const std::vector<std::string>& pieces) const;
    // The maximal runs of non-white-space characters, in order.
    std::vector<std::string> split_at_ignorable(const std::string& text) const;

    // ---- learning ----
    // Rebuilds the learn set of field `fieldIndex` over the pages of vendor
    // `vendorId` (0: the store's current page list). Pages that yielded boxes.
    int32_t prepare_learnset(int32_t vendorId, int32_t fieldIndex);
    // The boxes of learn page entry k (`count` of them), or null.
    const TargetBox* get_learn_target_boxes(int32_t k, int32_t& count) const;
    // The spatial model grows the learn page list with hit pages.
    void appendLearnPage(const TargetPageEntry& entry) { m_learnPages.push_back(entry); }

    // ---- learn set and target, as read by the models and the learn road ----
    const std::vector<TargetBox>& boxes() const { return m_boxes; }
    const std::vector<TargetPageEntry>& learnPages() const { return m_learnPages; }
    const std::vector<TargetPageEntry>& hitPages() const { return m_hitPages; }
    const std::vector<int32_t>& documentsWithHits() const { return m_documentsWithHits; }
    int32_t documentsSeen() const { return m_documentsSeen; }
    // kHistogramBins counters each; null before the first prepare_learnset.
    const int32_t* xHistogram() const { return m_histograms.empty() ? nullptr : m_histograms.data(); }
    const int32_t* yHistogram() const {
        return m_histograms.empty() ? nullptr : m_histograms.data() + kHistogramBins;
    }
    const std::vector<int32_t>& widths() const { return m_widths; }
    int32_t widthCount() const { return m_widthCount; }
    int32_t widthMean() const { return m_widthMean; }
    int32_t widthDeviation() const { return m_widthDeviation; }
    int64_t widthSum() const { return m_widthSum; }
    int64_t widthSquareSum() const { return m_widthSquareSum; }

    int32_t fieldIndex() const { return m_fieldIndex; }
    void setFieldIndex(int32_t index) { m_fieldIndex = index; }
    int16_t fieldNumber() const { return m_fieldNumber; }
    int16_t type() const { return m_type; }
    const std::string& targetText() const { return m_targetText; }
    int64_t integerTarget() const { return m_integerTarget; }
    double amountTarget() const { return m_amountTarget; }
    const ZNDVR_MonthTable& monthTable() const { return m_months; }

private:
    // The field entry of the view's document that stores the field's
    // position (a page below kNoPosition and a box), or null.
    const TabField* storedPosition(const InfoMineView* view) const;
    // The view's word range, clamped to its document; false without words.
    static bool wordRange(const InfoMineView* view, int32_t& first, int32_t& end);
    void computeWidthStatistics();
    // Target loading: no target; the store's value text of the field for
    // the current document as the target text (empty when it has none);
    // the numbers of the loaded type (false for a type no matcher serves).
    void clearTarget();
    // The loaded target is a phrase of white space only.
    bool blankPhrase() const;
    void readValue();
    bool takeNumbers(int32_t type);

    const AlphaTable* m_table = nullptr;
    int64_t m_integerTarget = 0;
    double m_amountTarget = 0;
    int16_t m_fieldNumber = 0;
    int16_t m_type = 0;
    std::string m_targetText;
    ZNDVR_InfoMine* m_store = nullptr;
    std::vector<int32_t> m_histograms;   // x bins, then y bins
    int32_t m_fieldIndex = -1;
    int32_t m_documentsSeen = 0;
    std::vector<TargetBox> m_boxes;
    std::vector<TargetPageEntry> m_learnPages;
    std::vector<TargetPageEntry> m_hitPages;
    std::vector<int32_t> m_documentsWithHits;
    ZNDVR_MonthTable m_months;
    std::vector<int32_t> m_widths;
    int32_t m_widthCount = 0;
    int32_t m_widthMean = 0;
    int32_t m_widthDeviation = 0;
    int64_t m_widthSum = 0;
    int64_t m_widthSquareSum = 0;
    uint8_t m_utf8 = 0;
    ZNDVR_MatchChars m_chars;
    // Phrase search scratch, reused from page to page.
    mutable std::string m_pageText;
    mutable std::vector<int32_t> m_wordOffsets;
};

#endif
