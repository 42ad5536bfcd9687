#ifndef ZNDVR_WORD_SCORE_MATRIX_H
#define ZNDVR_WORD_SCORE_MATRIX_H

// Per-word scores of the current document, one row per (scorer kind,
// field), and the per-field mixer that combines a field's rows into ranked
// word candidates.
//
// All rows of a document are slices of one zeroed block allocated once per
// document, so scorers write without allocating and the mixer reads row by
// row.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "learn/zndvr_scored_id.h"

struct InfoMineView;

// One scorer's row. `scores` is null until the matrix has been prepared for
// a document after the row was added.
struct ScoreSourceRow {
    int32_t kind;    // WordScoreMatrix::kKindDvn, kKindFormat or kKindRule
    int32_t field;   // index of the declared field
    float weight;    // 1.0 at creation; rewritten by every combine
    float* scores;   // `words` entries, by word number within the document
};

class WordScoreMatrix {
public:
    static constexpr int32_t kKindDvn = 2;
    static constexpr int32_t kKindFormat = 4;
    static constexpr int32_t kKindRule = 5;

    WordScoreMatrix() = default;
    WordScoreMatrix(const WordScoreMatrix&) = delete;
    WordScoreMatrix& operator=(const WordScoreMatrix&) = delete;

    // Appends {kind, field, weight 1.0, no scores}; the new row's index.
    int32_t addRow(int32_t kind, int32_t field);

    // `out` := field -> index of the field's first row of that kind; its size.
    int32_t rowsOfKind(int32_t kind, std::map<int32_t, int32_t>& out) const;

    // The row's scores, or null for an index outside the rows or a row that
    // has no scores yet (before prepareForDocument).
    float* rowScores(int32_t row);
    const float* rowScores(int32_t row) const;

    // Sizes and zeroes the block for the view's document. Without rows
    // nothing changes (0). 0; -1 when the view has no document, its word
    // count is negative or the block cannot be allocated (the matrix is then
    // not ready and no row has scores).
    int32_t prepareForDocument(const InfoMineView* view);

    // Scores above 0.1 are divided by the row's maximum (at least 0). A row
    // without scores, or an index outside the rows, is left alone.
    void normalizeRow(int32_t row);

    // Not ready, rows dropped (their storage kept), block released; the word
    // count keeps its value.
    void reset();
    // As reset, and the rows' storage released too.
    void clear();

    int32_t rowCount() const { return static_cast<int32_t>(m_rows.size()); }
    // Null for an index outside the rows.
    const ScoreSourceRow* row(int32_t index) const;
    ScoreSourceRow* row(int32_t index);
    int32_t words() const { return m_words; }
    bool ready() const { return m_ready != 0; }

private:
    std::vector<ScoreSourceRow> m_rows;
    int32_t m_words = 0;
    std::unique_ptr<float[]> m_block;
    int32_t m_ready = 0;
};

// Combines one field's rows (log name "XTR").
class ZNDVR_FieldScoreMixer {
public:
    ZNDVR_FieldScoreMixer() = default;
    ~ZNDVR_FieldScoreMixer() = default;

    // Keeps the matrix (not owned) and takes the indices of all its rows of
    // `field`, in row order. 0.
    int32_t connect(WordScoreMatrix* matrix, int32_t field);

    // Normalises the field's non-rule rows, rewrites the row weights and
    // combines (weighted arithmetic or geometric mean). The geometric mean
    // leaves out a rule row that scores no word above 0 which the rows
    // taken before it all score above 0 (see chooseGeometricRows); with
    // nothing left of a field's rows no word is found. The best word's
    // number (the smallest among equal bests), or -1 when no word scores
    // above 0. Afterwards candidates() holds every word scoring above 0.01
    // in ScoredIdLess order, or, with a limit of 0 or more, the first
    // `limit` of them (the rest would go unused: only they are ranked). -1
    // with no candidates (logged) when there is no matrix, the matrix is not
    // ready or a kept index no longer names a row with scores.
    int32_t combine(int32_t limit = -1);

    const std::vector<ZNDVR_ScoredId>& candidates() const { return m_candidates; }
    const std::vector<int32_t>& rows() const { return m_rows; }
    const WordScoreMatrix* matrix() const { return m_matrix; }
    bool geometric() const { return m_geometric != 0; }
    void setGeometric(bool on) { m_geometric = on ? 1 : 0; }

private:
    WordScoreMatrix* m_matrix = nullptr;
    std::vector<int32_t> m_rows;
    std::vector<ZNDVR_ScoredId> m_candidates;
    uint8_t m_geometric = 0;
    std::vector<int32_t> m_mixed;    // the rows a geometric combine takes, reused
    std::vector<uint8_t> m_taken;    // per row of the field: taken (geometric), reused
    std::vector<uint8_t> m_alive;    // per word: every row taken scores it above 0, reused
    std::vector<double> m_combined;  // per-word scratch, reused
    std::vector<uint64_t> m_keys;    // candidate keys, at least one per word, reused
    std::vector<uint64_t> m_sortScratch;

    // The rows of a geometric combine into m_mixed, in row order: every row
    // not of kind 5, and each rule row that scores above 0 a word all rows
    // taken before it score above 0. `weightSum` := their weights. False
    // when none is taken (the field has only rule rows that find nothing).
    bool chooseGeometricRows(size_t n, double& weightSum);
    // Ranks the first `count` keys into the candidates, the best `limit`
    // of them when limit is 0 or more.
    void sortCandidates(size_t count, int32_t limit);
};

#endif
