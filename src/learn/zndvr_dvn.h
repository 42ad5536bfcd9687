#ifndef ZNDVR_DVN_H
#define ZNDVR_DVN_H

// The spatial model of one declared field (log name "DVN"). While a class
// is learned it records, page by page, where the field's value lay
// relative to every word of the page, and turns that into a model
// (Dyn_VAR_Net). At extraction every model word found on the page votes, on
// a grid of 64 x 32 pixel cells over the page, for where the value should
// be; each word of the page gets the strongest vote at its own position.
//
// DVN stream (writer's byte order): the dictionary stream, the model's core
// stream, then a head of eight 32-bit words
//   magic 0xDE251013, word map entries, mode, width count, width sum
//   (low 32 bits), width square sum (low 32 bits), width square sum (high
//   32 bits; 0 unless it passed 32 bits), 0
// then the model's word map, one u16 per dictionary word.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "learn/zndvr_dictionary.h"
#include "learn/zndvr_dvn_core.h"

class AlphaTable;
class WordScoreMatrix;
class ZNDVR_InfoMine;
class ZNDVR_TargetDetector;
struct InfoMineView;

class ZNDVR_Dvn {
public:
    static constexpr uint32_t kMagic = 0xDE251013u;
    static constexpr int32_t kKind = 2;
    static constexpr int32_t kMaxLearnedPages = 12;
    static constexpr size_t kHeadWords = 8;
    static constexpr size_t kHeadBytes = kHeadWords * sizeof(uint32_t);
    // The vote grid: 70 x 140 cells of 64 px across and 32 px down.
    static constexpr int32_t kGridColumns = 70;
    static constexpr int32_t kGridRows = 140;
    static constexpr int32_t kGridCells = kGridColumns * kGridRows;
    static constexpr int32_t kGridPixels = 4480;
    // A page whose best normalised score reaches this is not learned.
    static constexpr double kKnownPage = 0.2;

    ZNDVR_Dvn();
    ~ZNDVR_Dvn();
    ZNDVR_Dvn(const ZNDVR_Dvn&) = delete;
    ZNDVR_Dvn& operator=(const ZNDVR_Dvn&) = delete;

    // ---- wiring (none of it owned) ----
    // -1 for null; else the table is reset to its plain variant and keys
    // the dictionary from now on; 0.
    int32_t setAlphaTable(AlphaTable* table);
    // Adds the row {kind 2, field, weight 1} to the matrix and takes it.
    void connect(WordScoreMatrix* matrix, int32_t fieldIndex);
    void setStore(ZNDVR_InfoMine* store) { m_store = store; }
    void setDetector(ZNDVR_TargetDetector* detector) { m_detector = detector; }

    // Start of a class: the dictionary and the accumulator emptied, no page
    // learned. The model, mode, width statistics and final flag stay.
    void reset();

    // ---- learning ----
    // Learns one labelled page; k is the field's learn counter of the class,
    // an index into the detector's learn page list. 1 learned; 0 not (12
    // pages done, the model already finds the value, or nothing wired); -1
    // the index or the entry does not fit the detector's lists or the page.
    int32_t learn_Main(const InfoMineView* view, int32_t k);
    // Rebuilds the model when pages were learned since the last build. 0.
    int32_t learn_Post();
    // Best normalised score of a word holding the loaded target on the
    // page; -1 when none (or without a page or row).
    double bestWordScore(const InfoMineView* view);

    // ---- extraction ----
    // Every word's score := the strongest vote at its place, when higher.
    // 0; -1 without a page; -2 unconnected or the row has no scores.
    int32_t scoreWords(const InfoMineView* view);

    // ---- stream ----
    // 0, or -1 when a nested writer or the stream failed.
    int32_t save(std::ostream& out) const;
    // 0, or -1 (the model left empty): a nested dictionary or core that
    // does not load, a head wrong in both byte orders or in another order
    // than the core's, a word map past the stream's end.
    int32_t load(std::istream& in);

    // ---- read access ----
    int32_t kind() const { return kKind; }
    int32_t rowIndex() const { return m_row; }
    int32_t mode() const { return m_mode; }
    int32_t learnedPages() const { return m_learnedPages; }
    bool isFinal() const { return m_final != 0; }
    int32_t widthCount() const { return m_widthCount; }
    int64_t widthSum() const { return m_widthSum; }
    int64_t widthSquareSum() const { return m_widthSquareSum; }
    const ZNDVR_Dictionary& dictionary() const { return m_dictionary; }
    const Dyn_VAR_Net& accumulator() const { return m_accumulator; }
    const Dyn_VAR_Net& model() const { return m_model; }

private:
    // Column of each word of the page and occurrences per column; false
    // when the page has no words.
    bool pageColumns(const InfoMineView* view, int32_t first, int32_t end);
    // The votes of model row g into the grid; false when it cast none.
    bool buildVoteGrid(const InfoMineView* view, int32_t g, int32_t first, int32_t end);
    void readVoteGrid(const InfoMineView* view, int32_t first, int32_t end, float* row) const;
    void clearModel();

    int32_t m_row = -1;
    ZNDVR_Dictionary m_dictionary;
    Dyn_VAR_Net m_accumulator;
    Dyn_VAR_Net m_model;
    std::vector<int64_t> m_grid;       // one model row's cells, reused
    bool m_gridDirty = false;          // some cell of the grid is not 0
    int32_t m_widthCount = 0;
    int64_t m_widthSum = 0;
    int64_t m_widthSquareSum = 0;
    int32_t m_mode = -1;
    int32_t m_learnedPages = 0;
    int32_t m_final = 1;
    ZNDVR_InfoMine* m_store = nullptr;
    WordScoreMatrix* m_matrix = nullptr;
    ZNDVR_TargetDetector* m_detector = nullptr;
    // Per-page scratch: model column of each word, occurrences per column,
    // the largest right and bottom edges.
    std::vector<uint16_t> m_columns;
    std::vector<int32_t> m_occurrences;
    int32_t m_xLimit = 0;
    int32_t m_yLimit = 0;
};

#endif
