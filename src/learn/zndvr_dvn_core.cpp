/*
 * Sums offsets between a value and the dictionary words around it into a row-by-column matrix,
 * then condenses that matrix into a model that can be saved and loaded. An accumulator core is fed
 * through addObservation, and closePage stamps the new rows with their page; both must be done
 * before buildModel, because clustering reads the page numbers and the largest page size. cluster
 * ranks columns by how tightly their offsets group, gives rows group numbers and fills the kept
 * columns and word map. buildModel on a second core then merges the grouped rows page by page and
 * normalises them, or copies per-row means when no group was found. save writes the counters and
 * cells, and Load checks the counters before it allocates.
 */
#include "learn/zndvr_dvn_core.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <unordered_set>

#include "learn/zndvr_dictionary.h"
#include "model/zndvr_io.h"
#include "model/zndvr_log.h"

namespace {

constexpr int32_t kMaxI32 = std::numeric_limits<int32_t>::max();

// Head word positions of the core stream.
enum HeadWord : size_t {
    // These values index the stored head directly, so their order is the stream layout: inserting
    // or moving one changes the format for save and Load alike. The version word sits last, at
    // index 11 of 12.
    kColumnCapacity = 0,
    kRowCapacity,
    kRowsUsed,
    kOpenRows,
    kLargestPage,
    kColumnsUsed,
    kNormalized,
    kCellBytes,
    kRowsAtLastClose,
    kClosedRows,
    kGroups,
    kVersionWord,
};

// Negative input becomes 0 and anything above the int32 range becomes its maximum, so slack added
// in 64 bits, such as INT32_MAX + 1000, cannot wrap to a negative capacity.
int32_t clampToI32(int64_t v) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, 0), kMaxI32));
}

// Row order of the splits: the key, then anchor x, anchor y and the row, so
// the outcome never depends on the sort's implementation.
template <typename Key>
void sortPairs(auto first, auto last, Key key) {
    // The row number makes the order total, since a column yields at most one pair per row. A NaN
    // key would break the strict ordering std::sort requires; addObservation turns non-finite
    // offsets away before they reach a cell.
    std::sort(first, last, [key](const auto& a, const auto& b) {
        const float ka = key(a), kb = key(b);
        if (ka != kb) return ka < kb;
        if (a.ax != b.ax) return a.ax < b.ax;
        if (a.ay != b.ay) return a.ay < b.ay;
        return a.row < b.row;
    });
}

}  // namespace

Dyn_VAR_Net::Dyn_VAR_Net() = default;

Dyn_VAR_Net::~Dyn_VAR_Net() { clear(); }

int32_t Dyn_VAR_Net::clear() {
    m_rowInfo = {};
    m_rows = {};
    m_kept = {};
    m_wordMap = {};
    m_groups = 0;
    m_rowCapacity = 0;
    m_columnCapacity = 0;
    m_normalized = 0;
    m_rowsUsed = 0;
    m_openRows = 0;
    m_largestPage = 0;
    m_columnsUsed = 0;
    m_cellBytes = 0;
    m_closedRows = 0;
    m_rowsAtLastClose = 0;
    return 0;
}

void Dyn_VAR_Net::updateCellBytes() {
    // This is the nominal size from the two capacities, not memory in use: rows past the used ones
    // may still be empty vectors. With 11 rows of 1005 columns it gives 11 * 1005 * 24 = 265320.
    // The factors are widened first so the product is not formed in 32 bits.
    m_cellBytes = int64_t{m_rowCapacity} * int64_t{m_columnCapacity} *
                  static_cast<int64_t>(sizeof(t_varStruct));
}

int64_t Dyn_VAR_Net::reserve(int32_t rows, int32_t columns, bool exact) {
    // Rows are compared with the used count but columns with the capacity, because used rows
    // already hold cells up to the capacity. Using a further column within the slack therefore
    // only has to raise the used-column count, which cell() checks against.
    if (m_rowsUsed >= rows && m_columnCapacity >= columns) {
        m_columnsUsed = std::max(m_columnsUsed, std::max(columns, 0));
        return m_cellBytes;
    }
    const int32_t a = std::max(rows, 0);
    const int32_t b = std::max(columns, 0);
    // Everything is allocated before any counter moves, so a failure leaves
    // the used area as it was (rows may have grown behind it, zero-filled).
    try {
        int32_t columnCapacity = m_columnCapacity;
        if (columnCapacity < b) {
            // Without exact, asking an empty core for 1 row and 5 columns gives capacities of 11
            // and 1005, so later words and occurrences seldom force a reallocation.
            columnCapacity = exact ? b : clampToI32(int64_t{b} + 1000);
            // Used rows share one width, so a wider matrix means widening every one of them. Rows
            // in the slack are left alone and get their cells when they come into use below, at
            // whatever width applies by then.
            for (int32_t r = 0; r < m_rowsUsed; ++r)
                m_rows[static_cast<size_t>(r)].resize(static_cast<size_t>(columnCapacity));
        }
        int32_t rowCapacity = m_rowCapacity;
        if (m_rowsUsed < a) {
            if (rowCapacity < a) {
                rowCapacity = exact ? a : clampToI32(int64_t{a} + 10);
                m_rows.resize(static_cast<size_t>(rowCapacity));
                m_rowInfo.resize(static_cast<size_t>(rowCapacity), DvnRowInfo{0, 0});
            }
            for (int32_t r = m_rowsUsed; r < a; ++r)
                m_rows[static_cast<size_t>(r)].resize(static_cast<size_t>(columnCapacity));
        }
        // The new capacities were kept in locals until here, past the last allocation that can
        // throw.
        m_columnCapacity = columnCapacity;
        m_rowCapacity = rowCapacity;
    } catch (const std::bad_alloc&) {
        return -1;
    } catch (const std::length_error&) {
        return -1;
    }
    m_columnsUsed = std::max(m_columnsUsed, b);
    m_rowsUsed = std::max(m_rowsUsed, a);
    // New rows start out open and stay so until closePage takes them, which keeps open plus closed
    // rows equal to the used rows.
    m_openRows = m_rowsUsed - m_closedRows;
    updateCellBytes();
    return m_cellBytes;
}

// ---- accumulator ----------------------------------------------------------------

int32_t Dyn_VAR_Net::addObservation(int32_t rowInPage, int32_t column, float dx, float dy,
                                    uint16_t ax, uint16_t ay) {
    // INT32_MAX is refused as a column because column + 1 is passed to reserve and would overflow.
    // The row gets the same limit below, after a 64-bit addition.
    if (rowInPage < 0 || column < 0 || column == kMaxI32 || !std::isfinite(dx) ||
        !std::isfinite(dy))
        return -1;
    // rowInPage counts from the first row after the closed ones, so with 5 closed rows occurrence
    // 0 lands in row 5. A skipped occurrence number still creates its row, with zero cells.
    const int64_t row = int64_t{m_closedRows} + rowInPage;
    if (row >= kMaxI32) return -1;
    if (reserve(static_cast<int32_t>(row + 1), column + 1, false) < 0) return -1;
    t_varStruct& c = m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
    // A count of 0 marks a cell nobody has written, which is why reserve must hand out zeroed
    // cells. The anchor is set here and not changed by later observations, so repeats are measured
    // against the first occurrence.
    if (c.count == 0) {
        c.count = 1;
        c.dx = dx;
        c.dxSpread = static_cast<float>(static_cast<double>(dx) * dx);
        c.dy = dy;
        c.dySpread = static_cast<float>(static_cast<double>(dy) * dy);
        c.anchorX = ax;
        c.anchorY = ay;
    } else if (std::abs(int32_t{c.anchorX} - int32_t{ax}) <= 100) {
        // The count stops at its maximum instead of wrapping to 0, which would make the cell look
        // unwritten. For dx 10 and then 14 the cell ends with count 2, dx 24 and dxSpread 100 +
        // 196 = 296.
        if (c.count < std::numeric_limits<uint32_t>::max()) ++c.count;
        c.dx += dx;
        c.dxSpread = static_cast<float>(c.dxSpread + static_cast<double>(dx) * dx);
        c.dy += dy;
        c.dySpread = static_cast<float>(c.dySpread + static_cast<double>(dy) * dy);
    }
    // Else a repeat of the word far to the side of its first occurrence:
    // it says nothing about this occurrence of the value.
    return 0;
}

void Dyn_VAR_Net::closePage(int32_t page) {
    // Every row added since the previous close belongs to this page. With 2 rows at the last close
    // and 5 now, rows 2 to 4 are stamped and the page counts as 3 rows. A page that added no rows
    // changes no row counts.
    for (int32_t r = m_rowsAtLastClose; r < m_rowsUsed; ++r)
        m_rowInfo[static_cast<size_t>(r)] = DvnRowInfo{page, 0};
    const int32_t added = m_rowsUsed - m_rowsAtLastClose;
    m_largestPage = std::max(m_largestPage, added);
    m_closedRows += added;
    m_rowsAtLastClose = m_rowsUsed;
    m_openRows = m_rowsUsed - m_closedRows;
}

// ---- clustering -----------------------------------------------------------------

bool Dyn_VAR_Net::splitColumn(int32_t column, std::vector<Pair>& pairs,
                              std::vector<int32_t>& bounds) const {
    pairs.clear();
    bounds.clear();
    for (int32_t r = 0; r < m_rowsUsed; ++r) {
        const std::vector<t_varStruct>& row = m_rows[static_cast<size_t>(r)];
        // Compared with the row's own length rather than the shared capacity, so a shorter row is
        // passed over.
        if (static_cast<size_t>(column) >= row.size()) continue;
        const t_varStruct& c = row[static_cast<size_t>(column)];
        if (c.count != 0) pairs.push_back(Pair{r, c.dx, c.dy, c.anchorX, c.anchorY});
    }
    if (pairs.size() < 2) return false;
    const int32_t n = static_cast<int32_t>(pairs.size());

    // Groups along dy: a new one where the gap is wide, unless it is narrow
    // next to what the group already spans.
    sortPairs(pairs.begin(), pairs.end(), [](const Pair& p) { return p.dy; });
    std::vector<int32_t> dyStarts{0};
    int32_t first = 0;
    for (int32_t k = 1; k < n; ++k) {
        const double gap = double{pairs[k].dy} - pairs[k - 1].dy;
        const double spread = double{pairs[k - 1].dy} - pairs[first].dy;
        // Spread is what the current group spans before this pair. For dy 0 and 35 the gap 35
        // exceeds the spread 0 and splits; for 0, 25, 50, 85 the last gap is also 35, but the
        // group already spans 50, so all four stay together. Gaps of 30 or less never split, and
        // gaps of 60 or more do.
        if (gap > 30 && (gap >= spread || spread >= 120 || gap >= 60)) {
            dyStarts.push_back(k);
            first = k;
        }
    }
    dyStarts.push_back(n);

    // Each dy group cut again where dx jumps.
    for (size_t g = 0; g + 1 < dyStarts.size(); ++g) {
        const int32_t s = dyStarts[g], e = dyStarts[g + 1];
        bounds.push_back(s);
        if (e - s < 2) continue;
        sortPairs(pairs.begin() + s, pairs.begin() + e, [](const Pair& p) { return p.dx; });
        // Sorting by dx reorders pairs inside this dy group only, so the starts of the other
        // groups stay valid. For dx 0, 90, 200 the step of 90 holds and the step of 110 cuts,
        // giving starts at s and s + 2.
        for (int32_t k = s + 1; k < e; ++k)
            if (std::fabs(double{pairs[k].dx} - pairs[k - 1].dx) > 100) bounds.push_back(k);
    }
    bounds.push_back(n);
    return true;
}

double Dyn_VAR_Net::columnMeasure(const std::vector<int32_t>& bounds) const {
    const double pairs = bounds.back();
    const double groups = static_cast<double>(bounds.size() - 1);
    // There are never more groups than pairs, so b is at least 4 and the logarithm is defined.
    const double b = m_largestPage + 4 + pairs - groups;
    double s = 0;
    for (size_t g = 0; g + 1 < bounds.size(); ++g) {
        const double size = bounds[g + 1] - bounds[g];
        s += size > 1 ? size * std::log(size) : -0.01;
    }
    // The result is in bits, and lower means tighter grouping. With 4 pairs and a largest page of
    // 1, a single group gives b = 8 and 3 - 8 / 8 = 2.0; two groups of two give b = 7 and about
    // 2.24; four singles give b = 5 and about 2.33.
    return (std::log(b) - s / b) / std::log(2.0);
}

bool Dyn_VAR_Net::samePageInGroup(const std::vector<Pair>& pairs,
                                  const std::vector<int32_t>& bounds,
                                  std::vector<int32_t>& scratch) const {
    for (size_t g = 0; g + 1 < bounds.size(); ++g) {
        // A single row cannot repeat a page. For larger groups, sorting the page numbers brings
        // equal ones together, so one neighbour comparison finds a page that contributes two rows.
        if (bounds[g + 1] - bounds[g] < 2) continue;
        scratch.clear();
        for (int32_t k = bounds[g]; k < bounds[g + 1]; ++k)
            scratch.push_back(m_rowInfo[static_cast<size_t>(pairs[k].row)].page);
        std::sort(scratch.begin(), scratch.end());
        if (std::adjacent_find(scratch.begin(), scratch.end()) != scratch.end()) return true;
    }
    return false;
}

void Dyn_VAR_Net::assignGroups(const std::vector<Pair>& pairs, const std::vector<int32_t>& bounds) {
    // (page, id) of every row of this column that has a group, so that one
    // page never puts two rows into one group through this column.
    std::unordered_set<uint64_t> taken;
    // Page in the high half, group in the low half: page 2 and group 3 give 0x0000000200000003.
    // The casts to unsigned keep a negative page or id from spreading its sign bits into the other
    // half.
    auto key = [](int32_t page, int32_t id) {
        return (uint64_t{static_cast<uint32_t>(page)} << 32) | static_cast<uint32_t>(id);
    };
    for (const Pair& p : pairs) {
        const DvnRowInfo& info = m_rowInfo[static_cast<size_t>(p.row)];
        if (info.group != 0) taken.insert(key(info.page, info.group));
    }
    for (size_t g = 0; g + 1 < bounds.size(); ++g) {
        const int32_t s = bounds[g], e = bounds[g + 1];
        int32_t id = 0;
        // The first row that already has a group, in pair order, lends its number to the whole
        // cluster, which is how columns handled later extend groups founded by earlier ones. Rows
        // holding a different number keep it; groups are not merged.
        for (int32_t k = s; k < e && id == 0; ++k)
            id = m_rowInfo[static_cast<size_t>(pairs[k].row)].group;
        if (id == 0) {
            // A lone row without a group agrees with no other row, so it founds nothing through
            // this column.
            if (e - s == 1) continue;
            if (m_groups >= std::numeric_limits<int16_t>::max()) continue;  // ids are 16-bit
            id = m_groups + 1;
        }
        for (int32_t k = s; k < e; ++k) {
            const Pair& p = pairs[k];
            DvnRowInfo& info = m_rowInfo[static_cast<size_t>(p.row)];
            if (info.group != 0) continue;
            if (taken.count(key(info.page, id)) != 0) continue;
            // Only a word left of or above the value founds or joins a group.
            if (!(p.dx > 0.0001f || p.dy > 0.0001f)) continue;
            info.group = static_cast<int16_t>(id);
            taken.insert(key(info.page, id));
            // The new number counts as used only once a row has taken it. If every row of the
            // cluster is turned down by the checks above, the next cluster tries the same number,
            // so no gap is left.
            m_groups = std::max(m_groups, id);
        }
    }
}

void Dyn_VAR_Net::cluster(const ZNDVR_Dictionary& dictionary) {
    // Old group numbers are wiped first, since assignGroups treats any non-zero number as an
    // earlier column's decision. This makes a repeated run start afresh.
    m_groups = 0;
    for (int32_t r = 0; r < m_rowsUsed; ++r) m_rowInfo[static_cast<size_t>(r)].group = 0;

    const int64_t words = dictionary.words();
    // Columns beyond the dictionary have no count to look up, and words beyond the used columns
    // have no cells, so the smaller of the two bounds the scan.
    const int32_t limit = static_cast<int32_t>(std::min<int64_t>(m_columnsUsed, words));
    std::vector<Pair> pairs;
    std::vector<int32_t> bounds;
    std::vector<int32_t> scratch;
    std::vector<DvnColumnRecord> records;
    for (int32_t c = 0; c < limit; ++c) {
        const uint32_t count = dictionary.count(static_cast<uint32_t>(c));
        if (count < 2 || !splitColumn(c, pairs, bounds)) continue;
        records.push_back(DvnColumnRecord{c, static_cast<int32_t>(std::min<uint32_t>(count, kMaxI32)),
                                          static_cast<float>(columnMeasure(bounds))});
    }
    // The order decides the result: columns with the lowest measure assign groups first, and later
    // ones may only fill in rows still free. Equal measures fall back to the word id, so the
    // outcome is repeatable.
    std::sort(records.begin(), records.end(), [](const DvnColumnRecord& a, const DvnColumnRecord& b) {
        if (a.measure != b.measure) return a.measure < b.measure;
        return a.column < b.column;
    });

    m_kept.clear();
    m_wordMap.assign(static_cast<size_t>(words), kNoColumn);
    uint32_t rank = 0;
    for (const DvnColumnRecord& record : records) {
        if (rank >= kNoColumn) break;  // the map holds 16-bit columns
        // The pairs and bounds still hold the last column of the scan above, so the split is
        // computed again for this record. Only measures were stored, which avoids keeping the
        // pairs of every column.
        splitColumn(record.column, pairs, bounds);
        if (samePageInGroup(pairs, bounds, scratch)) continue;
        assignGroups(pairs, bounds);
        m_kept.push_back(record);
        // Rank grows only for kept columns, so it equals the position in m_kept and later the
        // model's column. Rejected and unscanned words keep kNoColumn; stopping before rank 0xFFFF
        // keeps a real column from looking like that marker.
        m_wordMap[static_cast<size_t>(record.column)] = static_cast<uint16_t>(rank++);
    }
}

// ---- model building ---------------------------------------------------------------

void Dyn_VAR_Net::takeLastPageRows() {
    const int32_t last = m_closedRows - 1;
    if (last < 0) {
        m_closedRows = 0;
        m_openRows = 0;
        return;
    }
    // Walks back while the page number stays the same. With pages 0,0,1,1,1 and 5 closed rows, the
    // first call selects rows 2 to 4 (closed 2, open 3) and the next selects rows 0 and 1 (closed
    // 0, open 2). The two counters serve as a cursor here and no longer add up to the used rows.
    const int32_t page = m_rowInfo[static_cast<size_t>(last)].page;
    int32_t first = last;
    while (first > 0 && m_rowInfo[static_cast<size_t>(first - 1)].page == page) --first;
    m_closedRows = first;
    m_openRows = last - first + 1;
}

int32_t Dyn_VAR_Net::mergeGroupRows(const Dyn_VAR_Net& acc, std::vector<uint64_t>& anchorSums) {
    if (acc.m_kept.empty()) return -1;
    const int32_t kept = static_cast<int32_t>(acc.m_kept.size());
    // The first call sizes the model; later calls ask for the same size and return early, so sums
    // already merged survive.
    if (reserve(acc.m_groups, kept, true) < 0) return -2;
    const size_t cells = static_cast<size_t>(m_rowsUsed) * static_cast<size_t>(kept);
    if (anchorSums.size() < 2 * cells) anchorSums.resize(2 * cells, 0);

    const int32_t end = acc.m_closedRows + acc.m_openRows;
    for (int32_t r = acc.m_closedRows; r < end; ++r) {
        const int32_t a = acc.m_rowInfo[static_cast<size_t>(r)].group;
        if (a < 1 || a > m_rowsUsed) continue;
        for (int32_t k = 0; k < kept; ++k) {
            // The source is addressed by word id and the target by rank, so the model's columns
            // are packed in m_kept order.
            const t_varStruct* src = acc.cell(r, acc.m_kept[static_cast<size_t>(k)].column);
            if (src == nullptr || src->count == 0) continue;
            const double m = src->count;
            t_varStruct& dst = m_rows[static_cast<size_t>(a - 1)][static_cast<size_t>(k)];
            // Counts contributing rows, not observations: a source cell is divided by its own
            // count first, so a row that saw the word twice weighs no more than one that saw it
            // once. Count 2, dx 24, dxSpread 296 adds 12 and 148.
            ++dst.count;
            dst.dx = static_cast<float>(dst.dx + src->dx / m);
            dst.dxSpread = static_cast<float>(dst.dxSpread + src->dxSpread / m);
            dst.dy = static_cast<float>(dst.dy + src->dy / m);
            dst.dySpread = static_cast<float>(dst.dySpread + src->dySpread / m);
            dst.anchorX = static_cast<uint16_t>(dst.anchorX + src->anchorX);
            dst.anchorY = static_cast<uint16_t>(dst.anchorY + src->anchorY);
            const size_t at = 2 * (static_cast<size_t>(a - 1) * static_cast<size_t>(kept) +
                                   static_cast<size_t>(k));
            // The 16-bit anchor in the cell can wrap: three anchors of 30000 sum to 90000 and
            // would be stored as 24464. The 64-bit sums keep the full value for normalizeCells.
            anchorSums[at] += src->anchorX;
            anchorSums[at + 1] += src->anchorY;
        }
    }
    return 0;
}

int32_t Dyn_VAR_Net::normalize() {
    // A second pass would divide means as if they were sums, so the flag turns it away.
    if (m_normalized != 0) return 1;
    normalizeCells(nullptr);
    return 0;
}

void Dyn_VAR_Net::normalizeCells(const std::vector<uint64_t>* anchorSums) {
    for (int32_t r = 0; r < m_rowsUsed; ++r) {
        std::vector<t_varStruct>& row = m_rows[static_cast<size_t>(r)];
        const int32_t columns = std::min<int32_t>(m_columnsUsed, static_cast<int32_t>(row.size()));
        for (int32_t c = 0; c < columns; ++c) {
            t_varStruct& cell = row[static_cast<size_t>(c)];
            // Unwritten cells have nothing to divide, and a count of 1 would divide by n - 1 = 0
            // below.
            if (cell.count <= 1) continue;
            const double n = cell.count;
            const float mx = static_cast<float>(cell.dx / n);
            const float my = static_cast<float>(cell.dy / n);
            const double vx = cell.dxSpread / n - double{mx} * mx;
            const double vy = cell.dySpread / n - double{my} * my;
            cell.dx = mx;
            cell.dy = my;
            // Rounding can push the variance slightly below zero, hence the floor before the root.
            // For row means 10 and 14 the sums are 24 and 296, the mean 12, the variance 148 - 144
            // = 4, and the stored deviation 2 * 2 / 1 = 4.
            cell.dxSpread = static_cast<float>(std::sqrt(std::max(0.0, vx)) * n / (n - 1));
            cell.dySpread = static_cast<float>(std::sqrt(std::max(0.0, vy)) * n / (n - 1));
            uint64_t sx = cell.anchorX, sy = cell.anchorY;
            if (anchorSums != nullptr) {
                // Must match the layout mergeGroupRows writes, whose stride is the number of kept
                // columns. The two agree because the model was cleared and then reserved with
                // exactly that many columns.
                const size_t at = 2 * (static_cast<size_t>(r) * static_cast<size_t>(m_columnsUsed) +
                                       static_cast<size_t>(c));
                if (at + 1 < anchorSums->size()) {
                    sx = (*anchorSums)[at];
                    sy = (*anchorSums)[at + 1];
                }
            }
            cell.anchorX = static_cast<uint16_t>(sx / cell.count);
            cell.anchorY = static_cast<uint16_t>(sy / cell.count);
        }
    }
    m_normalized = 1;
}

int32_t Dyn_VAR_Net::buildSinglePageModel(const Dyn_VAR_Net& acc,
                                          const ZNDVR_Dictionary& dictionary) {
    if (reserve(acc.m_rowsUsed, acc.m_columnsUsed, true) < 0) return -1;
    const int64_t words = dictionary.words();
    m_wordMap.assign(static_cast<size_t>(words), kNoColumn);
    const int32_t limit = static_cast<int32_t>(std::min<int64_t>(acc.m_columnsUsed, words));
    for (int32_t c = 0; c < limit; ++c) {
        // A word with a zero dictionary count is left unmapped and its cells stay zero.
        if (dictionary.count(static_cast<uint32_t>(c)) == 0) continue;
        // The cells stay in column c, so the word maps to c itself.
        if (c < kNoColumn) m_wordMap[static_cast<size_t>(c)] = static_cast<uint16_t>(c);
        for (int32_t r = 0; r < acc.m_rowsUsed; ++r) {
            const t_varStruct* src = acc.cell(r, c);
            if (src == nullptr || src->count == 0) continue;
            const double m = src->count;
            // The accumulator's anchor is the first occurrence's, not a sum.
            m_rows[static_cast<size_t>(r)][static_cast<size_t>(c)] =
                t_varStruct{2,  static_cast<float>(src->dx / m), 56.0f,
                            static_cast<float>(src->dy / m), 28.0f, src->anchorX, src->anchorY};
        }
    }
    return 0;
}

int32_t Dyn_VAR_Net::buildModel(Dyn_VAR_Net& acc, const ZNDVR_Dictionary& dictionary,
                                int32_t learnedPages) {
    // Empties this core first, so the accumulator has to be a different object.
    clear();
    try {
        // Clustering looks for offsets that agree between pages, so it needs two of them. If it
        // finds no group, control falls through to the single-page form below.
        if (learnedPages >= 2) {
            acc.cluster(dictionary);
            if (acc.m_groups > 0) {
                std::vector<uint64_t> anchorSums;
                const int32_t closed = acc.m_closedRows;
                bool ok = true;
                // Page by page from the last closed one back to the first.
                while (ok && acc.m_closedRows > 0) {
                    acc.takeLastPageRows();
                    if (mergeGroupRows(acc, anchorSums) == -2) ok = false;
                }
                // The walk moved these counters, so they are put back before ok is tested; a merge
                // that ran out of memory then still restores them.
                acc.m_closedRows = closed;
                acc.m_openRows = acc.m_rowsUsed - closed;
                if (!ok) {
                    clear();
                    return -1;
                }
                // Has to wait until every page is merged, since it replaces the sums in place with
                // means.
                normalizeCells(&anchorSums);
                // The map holds ranks, and ranks are this model's column numbers, so it can be
                // taken over unchanged.
                m_wordMap = acc.m_wordMap;
                return 1;
            }
        }
        if (learnedPages >= 1 && buildSinglePageModel(acc, dictionary) < 0) {
            clear();
            return -1;
        }
    } catch (const std::bad_alloc&) {
        clear();
        return -1;
    } catch (const std::length_error&) {
        clear();
        return -1;
    }
    return 0;
}

// ---- stream -------------------------------------------------------------------------

int32_t Dyn_VAR_Net::save(std::ostream& out) const {
    uint32_t head[kHeadWords];
    head[kColumnCapacity] = static_cast<uint32_t>(m_columnCapacity);
    head[kRowCapacity] = static_cast<uint32_t>(m_rowCapacity);
    head[kRowsUsed] = static_cast<uint32_t>(m_rowsUsed);
    head[kOpenRows] = static_cast<uint32_t>(m_openRows);
    head[kLargestPage] = static_cast<uint32_t>(m_largestPage);
    head[kColumnsUsed] = static_cast<uint32_t>(m_columnsUsed);
    head[kNormalized] = static_cast<uint32_t>(m_normalized);
    // The head word has 32 bits, so a larger size is stored as the maximum. Load does not read it
    // back and computes the size from the capacities.
    head[kCellBytes] = static_cast<uint32_t>(
        std::min<int64_t>(m_cellBytes, std::numeric_limits<uint32_t>::max()));
    head[kRowsAtLastClose] = static_cast<uint32_t>(m_rowsAtLastClose);
    head[kClosedRows] = static_cast<uint32_t>(m_closedRows);
    head[kGroups] = static_cast<uint32_t>(m_groups);
    head[kVersionWord] = m_version;
    if (!zndvr_io::writeExact(out, head, sizeof(head))) return -1;

    const size_t columns = static_cast<size_t>(m_columnCapacity);
    const t_varStruct zero{};
    // Writes the full capacity, slack rows included, because Load reads row capacity times column
    // capacity cells. Page and group data, kept columns and the word map are not part of this
    // stream.
    for (int32_t r = 0; r < m_rowCapacity; ++r) {
        const std::vector<t_varStruct>& row = m_rows[static_cast<size_t>(r)];
        const size_t have = std::min(row.size(), columns);
        if (!zndvr_io::writeExact(out, row.data(), have * sizeof(t_varStruct))) return -1;
        // Rows past the used ones may not have been sized yet: zero cells.
        for (size_t c = have; c < columns; ++c)
            if (!zndvr_io::writeRecord(out, zero)) return -1;
    }
    return out ? 0 : -1;
}

int32_t Dyn_VAR_Net::Load(std::istream& in) {
    static const char* const where = "Dyn_VAR_Net::Load";
    clear();
    // clear leaves this flag alone, so an earlier load's value has to be reset here.
    m_swapped = 0;

    uint32_t head[kHeadWords];
    if (!zndvr_io::readExact(in, head, sizeof(head))) {
        ZNDVR_LOG(where, "Invalid DVN core stream.\n");
        return kInvalid;
    }
    bool swapped = false;
    if (head[kVersionWord] == 0) {
        ZNDVR_LOG(where, "Old DVN core stream, treating as native endian.\n");
    } else if (head[kVersionWord] != kVersion) {
        ZNDVR_LOG(where, "DVN core stream possibly has header with different endian.\n");
        // A head written in the other byte order shows the version as 0x24101320. Swapping all
        // twelve words and testing again tells that case from a foreign stream, and the cells are
        // then swapped row by row as they are read.
        ZNDVR_Endian<uint32_t*, static_cast<int>(kHeadWords)>.swap(head);
        if (head[kVersionWord] != kVersion) {
            ZNDVR_LOG(where, "Invalid DVN core stream.\n");
            return kInvalid;
        }
        swapped = true;
        ZNDVR_LOG(where, "DVN core stream needs endian swap.\n");
    }

    // The head is checked against itself and against the bytes the stream
    // still holds before anything is allocated for it.
    const uint32_t rowCapacity = head[kRowCapacity];
    const uint32_t columnCapacity = head[kColumnCapacity];
    const uint32_t rowsUsed = head[kRowsUsed];
    // Bounding the capacities by INT32_MAX, and the row and column counts by the capacities, also
    // keeps the later casts to int32_t from turning negative.
    const bool consistent =
        rowCapacity <= static_cast<uint32_t>(kMaxI32) &&
        columnCapacity <= static_cast<uint32_t>(kMaxI32) && rowsUsed <= rowCapacity &&
        head[kColumnsUsed] <= columnCapacity && head[kOpenRows] <= rowsUsed &&
        head[kClosedRows] <= rowsUsed && head[kRowsAtLastClose] <= rowsUsed &&
        head[kLargestPage] <= rowsUsed && head[kGroups] <= static_cast<uint32_t>(kMaxI32);
    if (!consistent) {
        ZNDVR_LOG(where, "Invalid DVN core stream.\n");
        return kInvalid;
    }
    // Besides being useless, rows without columns would make rowBytes 0 and the division below
    // undefined. A head with no rows passes and loads without any cells.
    if (rowCapacity > 0 && columnCapacity == 0) {
        ZNDVR_LOG(where, "Failed to allocate memory for DVN.\n");
        return kNoCells;
    }
    const uint64_t rowBytes = uint64_t{columnCapacity} * sizeof(t_varStruct);
    if (rowCapacity > 0) {
        const std::streampos here = in.tellg();
        const int64_t size = zndvr_io::streamSize(in);
        const int64_t remaining =
            (here == std::streampos(-1) || size < 0) ? -1 : size - static_cast<int64_t>(here);
        // Dividing avoids a product of rows and bytes that could overflow 64 bits. With 10 columns
        // a row takes 240 bytes, so 2400 remaining bytes admit 10 rows and 2399 only 9. A stream
        // that cannot tell its position or size counts as -1 and is refused; extra bytes after the
        // cells are accepted.
        if (remaining < 0 || uint64_t{rowCapacity} > static_cast<uint64_t>(remaining) / rowBytes) {
            ZNDVR_LOG(where, "Invalid DVN core stream.\n");
            return kInvalid;
        }
        if (!zndvr_io::tryResize(m_rows, rowCapacity) ||
            !zndvr_io::tryResize(m_rowInfo, rowCapacity)) {
            clear();
            ZNDVR_LOG(where, "Failed to allocate memory for DVN.\n");
            return kNoCells;
        }
        for (std::vector<t_varStruct>& row : m_rows) {
            if (!zndvr_io::readArray(in, row, columnCapacity)) {
                clear();
                ZNDVR_LOG(where, "Invalid DVN core stream.\n");
                return kInvalid;
            }
            if (swapped) ZNDVR_Endian<std::vector<t_varStruct>>.swap(row);
        }
    }

    // The counters are set only after all rows have been read, so the failure exits above leave
    // them at the zeros from clear.
    m_columnCapacity = static_cast<int32_t>(columnCapacity);
    m_rowCapacity = static_cast<int32_t>(rowCapacity);
    m_rowsUsed = static_cast<int32_t>(rowsUsed);
    m_openRows = static_cast<int32_t>(head[kOpenRows]);
    m_largestPage = static_cast<int32_t>(head[kLargestPage]);
    m_columnsUsed = static_cast<int32_t>(head[kColumnsUsed]);
    m_normalized = static_cast<int32_t>(head[kNormalized]);
    m_rowsAtLastClose = static_cast<int32_t>(head[kRowsAtLastClose]);
    m_closedRows = static_cast<int32_t>(head[kClosedRows]);
    m_groups = static_cast<int32_t>(head[kGroups]);
    updateCellBytes();
    m_swapped = swapped ? 1 : 0;
    return kLoaded;
}
