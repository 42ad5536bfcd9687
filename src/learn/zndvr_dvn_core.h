#ifndef ZNDVR_DVN_CORE_H
#define ZNDVR_DVN_CORE_H

// The statistics matrix behind the spatial field model.
//
// One core serves as the accumulator: while a class is learned it gets one
// row per (learned page, occurrence of the field's value on that page) and
// one column per dictionary word, each cell summing where the value lay
// relative to that word. Another core is the model: built from the
// accumulator at the end of the class, one row per group of consistent
// accumulator rows and one column per kept word, each cell holding the mean
// offset and its spread. Only the model is stored (the DVN core stream).
//
// Offsets are doubled pixels: dx = (target left + right) - (word left +
// right), dy likewise with top and bottom; positive when the target lies to
// the right of or below the word.
//
// DVN core stream (writer's byte order): a head of twelve u32
//   column capacity, row capacity, rows used, open rows, largest page,
//   columns used, normalised, cell bytes, rows at last close, closed rows,
//   groups, version 0x20131024 (0 in streams of the old layout)
// then row capacity rows of column capacity t_varStruct cells.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "model/zndvr_endian.h"

class ZNDVR_Dictionary;

// ---- stored record -------------------------------------------------------------

// One cell. Accumulator: count of observations, sums of dx, dx^2, dy, dy^2
// and the centre of the word's first occurrence. Model after
// normalisation: rows that contributed, mean dx, deviation of dx, mean dy,
// deviation of dy, mean anchor. A model cell of count 1 keeps its sums.
struct t_varStruct {
    uint32_t count;
    float dx;
    float dxSpread;
    float dy;
    float dySpread;
    uint16_t anchorX;
    uint16_t anchorY;
};
static_assert(sizeof(t_varStruct) == 24);
static_assert(offsetof(t_varStruct, dx) == 4);
static_assert(offsetof(t_varStruct, dxSpread) == 8);
static_assert(offsetof(t_varStruct, dy) == 12);
static_assert(offsetof(t_varStruct, dySpread) == 16);
static_assert(offsetof(t_varStruct, anchorX) == 20);
static_assert(offsetof(t_varStruct, anchorY) == 22);

inline void ZNDVR_SwapRecord(t_varStruct& r) {
    using zndvr_endian::convert;
    convert(r.count); convert(r.dx); convert(r.dxSpread); convert(r.dy); convert(r.dySpread);
    convert(r.anchorX); convert(r.anchorY);
}

// ---- working records (memory only) ---------------------------------------------

// Where an accumulator row came from; group 0 = none, groups count from 1.
struct DvnRowInfo {
    int32_t page;
    int16_t group;
};

// A column that clustering kept, in rank order.
struct DvnColumnRecord {
    int32_t column;   // dictionary word id
    int32_t count;    // the word's dictionary count
    float measure;    // grouping entropy; lower groups better
};

// ---- the core ----------------------------------------------------------------------

class Dyn_VAR_Net {
public:
    static constexpr uint32_t kVersion = 0x20131024u;
    static constexpr uint16_t kNoColumn = 0xFFFF;
    static constexpr size_t kHeadWords = 12;
    static constexpr size_t kHeadBytes = kHeadWords * sizeof(uint32_t);

    // Results of Load.
    static constexpr int32_t kLoaded = 0;
    static constexpr int32_t kInvalid = -1;
    static constexpr int32_t kNoCells = -3;

    Dyn_VAR_Net();
    ~Dyn_VAR_Net();
    Dyn_VAR_Net(const Dyn_VAR_Net&) = default;
    Dyn_VAR_Net& operator=(const Dyn_VAR_Net&) = default;

    // Releases every vector and zeroes every counter; the version and the
    // swapped flag stay. 0.
    int32_t clear();

    // Makes at least `rows` rows of at least `columns` cells usable (new
    // cells zero); the accumulator grows with slack, the model exactly.
    // The cell byte count, or -1 when the memory cannot be had (nothing
    // changed then).
    int64_t reserve(int32_t rows, int32_t columns, bool exact);

    // ---- accumulator ----

    // One observation of the page being learned: occurrence `rowInPage` of
    // the value, seen from dictionary word `column` at centre (ax, ay).
    // A repeat more than 100 px across from the word's first occurrence on
    // the row is dropped. 0, or -1 for a negative index or no memory.
    int32_t addObservation(int32_t rowInPage, int32_t column, float dx, float dy, uint16_t ax,
                           uint16_t ay);
    // Ends the page whose observations were just added.
    void closePage(int32_t page);

    // Groups the accumulator's rows by the columns whose offsets agree over
    // the learned pages, fills the kept columns and the word map (one entry
    // per dictionary word). Exposed for inspection; buildModel runs it.
    void cluster(const ZNDVR_Dictionary& dictionary);

    // ---- model ----

    // Rebuilds this core as the model of `accumulator` after `learnedPages`
    // pages: grouped and normalised when clustering finds groups (1), else
    // the single-page form over every accumulator row (0; also an empty
    // model for no page). -1 when memory ran out (the model is empty).
    int32_t buildModel(Dyn_VAR_Net& accumulator, const ZNDVR_Dictionary& dictionary,
                       int32_t learnedPages);

    // Turns the merged sums into means and deviations; 1 (and nothing
    // changes) when already done, else 0.
    int32_t normalize();

    // ---- stream ----

    // 0, or -1 when the stream failed.
    int32_t save(std::ostream& out) const;
    // kLoaded, kInvalid (wrong version in both byte orders, a head that
    // breaks its own limits or the data, a short read) or kNoCells (rows
    // without cells). Any failure leaves the core empty.
    int32_t Load(std::istream& in);

    // ---- read access ----

    // The cell, or nullptr when row >= rows used or column >= columns used.
    const t_varStruct* cell(int32_t row, int32_t column) const {
        if (row < 0 || column < 0 || row >= m_rowsUsed || column >= m_columnsUsed) return nullptr;
        const std::vector<t_varStruct>& r = m_rows[static_cast<size_t>(row)];
        return static_cast<size_t>(column) < r.size() ? &r[static_cast<size_t>(column)] : nullptr;
    }
    t_varStruct* cell(int32_t row, int32_t column) {
        return const_cast<t_varStruct*>(static_cast<const Dyn_VAR_Net*>(this)->cell(row, column));
    }

    int32_t groups() const { return m_groups; }
    int32_t rowCapacity() const { return m_rowCapacity; }
    int32_t columnCapacity() const { return m_columnCapacity; }
    int32_t normalized() const { return m_normalized; }
    int32_t rowsUsed() const { return m_rowsUsed; }
    int32_t openRows() const { return m_openRows; }
    int32_t largestPage() const { return m_largestPage; }
    int32_t columnsUsed() const { return m_columnsUsed; }
    int64_t cellBytes() const { return m_cellBytes; }
    int32_t closedRows() const { return m_closedRows; }
    int32_t rowsAtLastClose() const { return m_rowsAtLastClose; }
    uint32_t version() const { return m_version; }
    bool swapped() const { return m_swapped != 0; }

    const std::vector<DvnRowInfo>& rowInfo() const { return m_rowInfo; }
    const std::vector<DvnColumnRecord>& keptColumns() const { return m_kept; }
    // Model column of each dictionary word, kNoColumn for none.
    const std::vector<uint16_t>& wordMap() const { return m_wordMap; }
    std::vector<uint16_t>& wordMap() { return m_wordMap; }

private:
    // One observed cell of a column during clustering.
    struct Pair {
        int32_t row;
        float dx;
        float dy;
        uint16_t ax;
        uint16_t ay;
    };

    // The column's observed rows as groups: pairs in group order, group
    // starts plus the pair count at the end. False for fewer than 2 pairs.
    bool splitColumn(int32_t column, std::vector<Pair>& pairs,
                     std::vector<int32_t>& bounds) const;
    double columnMeasure(const std::vector<int32_t>& bounds) const;
    bool samePageInGroup(const std::vector<Pair>& pairs, const std::vector<int32_t>& bounds,
                         std::vector<int32_t>& scratch) const;
    void assignGroups(const std::vector<Pair>& pairs, const std::vector<int32_t>& bounds);

    // The run of rows of the last page before closed rows (accumulator).
    void takeLastPageRows();
    // Adds the selected accumulator rows into this model; the anchors are
    // also summed into anchorSums (two per cell), which do not wrap. 0; -1
    // without kept columns; -2 without memory.
    int32_t mergeGroupRows(const Dyn_VAR_Net& accumulator, std::vector<uint64_t>& anchorSums);
    void normalizeCells(const std::vector<uint64_t>* anchorSums);
    int32_t buildSinglePageModel(const Dyn_VAR_Net& accumulator,
                                 const ZNDVR_Dictionary& dictionary);
    void updateCellBytes();

    int32_t m_groups = 0;
    int32_t m_rowCapacity = 0;
    int32_t m_columnCapacity = 0;
    int32_t m_normalized = 0;
    int32_t m_rowsUsed = 0;
    int32_t m_openRows = 0;
    int32_t m_largestPage = 0;
    int32_t m_columnsUsed = 0;
    int64_t m_cellBytes = 0;
    int32_t m_closedRows = 0;
    int32_t m_rowsAtLastClose = 0;
    std::vector<DvnRowInfo> m_rowInfo;
    std::vector<std::vector<t_varStruct>> m_rows;
    std::vector<DvnColumnRecord> m_kept;
    std::vector<uint16_t> m_wordMap;
    uint8_t m_swapped = 0;
    uint32_t m_version = kVersion;
};

#endif
