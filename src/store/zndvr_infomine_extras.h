#ifndef ZNDVR_INFOMINE_EXTRAS_H
#define ZNDVR_INFOMINE_EXTRAS_H

// The merges the document table runs on a loaded document: split numbers
// ("1" "234" ",56") and split month-name dates ("12" "January" "2019") are
// joined into single words of the loaded view. Both work on the table's
// working arrays and text only; the stored block stays as it was.
//
// This header only forward-declares the table records so that the table's
// own header can include it and hold the mergers by value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class AlphaTable;
struct TabDocs;
struct TabPage;
struct TabLine;
struct TabWord;
struct TabField;

// A word box with signed edges, for the overlap test of the date merge.
struct ZNDVR_MergeBox {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// True when either box lies inside the other (edges inclusive); otherwise
// true only when both boxes have a positive area, they intersect, and the
// intersection covers more than `threshold` of the smaller box.
bool boxes_overlap(const ZNDVR_MergeBox& a, const ZNDVR_MergeBox& b, double threshold);

// Joins neighbours on one line that the OCR split apart: digit groups,
// amounts with separators, letter runs with a very small gap.
class ZNDVR_WordMerger {
public:
    // Merges the words of every page; `text` holds entry.textLength bytes
    // plus a terminating NUL. Afterwards the entry's word count, every
    // page's word count and first word and every line's first word and
    // word count describe the merged words. Returns 0.
    int mergeWords(TabDocs& entry, TabPage* pages, TabLine* lines, TabWord* words, char* text);

private:
    void buildPairTable();

    // (last byte of the left word) * 256 + (first byte of the right word):
    // 0 no digit context, 1 digit context, 255 never join.
    std::vector<uint8_t> pairTable_;
};

// The month names (full and short, eleven languages) in folded form:
// every byte folded, only letters kept.
class MonthNameSet {
public:
    explicit MonthNameSet(const AlphaTable& table);

    // Most words probed are no month name: a key whose length or first
    // byte no name has is refused before the set is searched.
    bool contains(std::string_view folded) const {
        if (folded.size() < shortest_ || folded.size() > longest_) return false;
        if (!folded.empty() && !firstBytes_[static_cast<unsigned char>(folded[0])]) return false;
        return names_.find(folded) != names_.end();
    }
    std::size_t size() const { return names_.size(); }

    // The names as written (Windows-1252), before folding.
    static std::span<const char* const> sourceNames();

private:
    std::set<std::string, std::less<>> names_;
    std::size_t shortest_ = 0;
    std::size_t longest_ = 0;
    std::array<bool, 256> firstBytes_{};  // bytes some name starts with
};

// Joins a month name with a nearby day number and year (and any short
// words between them) into one word.
class ZNDVR_DateMerger {
public:
    // The month names folded with `table`.
    explicit ZNDVR_DateMerger(const AlphaTable& table);
    // The month names folded with the default table: one set the whole
    // process shares (it is only read), built the first time it is needed,
    // instead of one for every new store.
    ZNDVR_DateMerger();

    const MonthNameSet& monthNames() const { return *monthNames_; }

    // Merges the dates of every page; `text` as for the word merge. A date
    // takes the line of its last part; each line's merged words stay one
    // run, lines in order, also when a date comes from several lines. The
    // word strings are rewritten in merged order at the start of the text,
    // the strings behind them keep their places. With `fields` (the entry's
    // field records), a document with a field string inside the range to be
    // rewritten stays unmerged. A word without text costs no room and keeps
    // no string of its own. Returns 0.
    int mergeDateWords(const AlphaTable& table, TabDocs& entry, TabPage* pages, TabLine* lines,
                       TabWord* words, char* text, const TabField* fields = nullptr);

private:
    std::unique_ptr<const MonthNameSet> own_;  // none when the shared set serves
    const MonthNameSet* monthNames_;
};

#endif
