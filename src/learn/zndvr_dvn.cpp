/*
 * Learns where a field's value lies relative to the words around it, then scores the words of a
 * page by how strongly those learned offsets point at them. Learning feeds word ids and offsets to
 * an accumulator page by page; learn_Post condenses that into the model, which must be current
 * before scoring. Scoring maps page words to model columns, lets one model row at a time vote in a
 * shared grid, and raises the matrix row with what it reads there. The stream nests dictionary,
 * core, head and word map, and load must read them in the order save wrote them.
 */
#include "learn/zndvr_dvn.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "learn/zndvr_target_detector.h"
#include "learn/zndvr_page_words.h"
#include "learn/zndvr_word_score_matrix.h"
#include "model/zndvr_alphatable.h"
#include "model/zndvr_endian.h"
#include "model/zndvr_io.h"
#include "model/zndvr_log.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_view.h"
#include "zandavor/logger.h"

namespace {

// A model cell votes only with a mean inside this range (doubled pixels);
// anything else cannot come from a page and would overflow the geometry.
constexpr double kMeanLimit = 131072.0;
// The weight is a vote count: kept within what a cell count can justify.
constexpr double kWeightCap = 16777216.0;
// The cell sizes must stay in step with the fixed shifts in readVoteGrid, which works on doubled
// centres: 7 bits across is 2 x 64 and 6 bits down is 2 x 32. They also tie to the grid limits,
// since 70 x 64 and 140 x 32 both give 4480 pixels.
constexpr int32_t kCellWidth = 64;   // pixels across per grid cell (shift 6)
constexpr int32_t kCellHeight = 32;  // pixels down per grid cell (shift 5)

using zndvr_page_words::wordText;

}  // namespace

ZNDVR_Dvn::ZNDVR_Dvn() = default;

ZNDVR_Dvn::~ZNDVR_Dvn() = default;

// The reset changes the caller's table itself, so whoever shares the table sees its plain variant
// too. It comes before the dictionary takes the table. The pointer is kept, not owned, so the
// table must outlive its use here.
int32_t ZNDVR_Dvn::setAlphaTable(AlphaTable* table) {
    if (table == nullptr) return -1;
    table->resetPlain();
    m_dictionary.setAlphaTable(table);
    return 0;
}

// A null matrix disconnects: the row index becomes -1, which scoreWords answers with -2 and
// bestWordScore with -1.
void ZNDVR_Dvn::connect(WordScoreMatrix* matrix, int32_t fieldIndex) {
    m_matrix = matrix;
    if (matrix == nullptr) {
        m_row = -1;
        return;
    }
    matrix->addRow(kKind, fieldIndex);
    // The row just added is taken to be the last one, so nothing else may add a row between these
    // two statements.
    m_row = matrix->rowCount() - 1;
}

// Learned pages that have not been through learn_Post are lost here, because the model is built
// from the accumulator and dictionary emptied below.
void ZNDVR_Dvn::reset() {
    m_dictionary.clear();
    m_accumulator.clear();
    m_learnedPages = 0;
}

// Drops the model alone. The failure paths of load use it so that a half-read stream leaves no
// model to vote with, while the dictionary keeps whatever it read.
void ZNDVR_Dvn::clearModel() {
    m_model.clear();
}

// ---- learning ------------------------------------------------------------------------

int32_t ZNDVR_Dvn::learn_Main(const InfoMineView* view, int32_t k) {
    static const char* const where = "ZNDVR_Dvn::learn_Main";
    QkZandavor::Logger& log = QkZandavor::Logger::GetInstance();
    // The page limit is tested first, so pages past it cost neither a model build nor a scoring
    // pass.
    if (m_learnedPages >= kMaxLearnedPages) return 0;
    if (view == nullptr || view->document == nullptr || m_detector == nullptr || m_store == nullptr) {
        ZNDVR_LOG(where, "No page, detector or store to learn from.\n");
        return 0;
    }

    if (k >= 0 && static_cast<size_t>(k) >= m_detector->learnPages().size()) {
        // A page past the first ones is learned only when the model built so
        // far misses its value.
        learn_Post();
        // The build just before makes the score reflect the pages learned so far. This call also
        // loads the target and overwrites the matrix row, and it works with the mode left by the
        // previous learned page or stream, as the mode is refreshed further down.
        const double best = bestWordScore(view);
        // A result of -1, meaning the value was not found, is below the limit and so leads to
        // learning. The negated test also turns away a NaN score.
        if (!(best < kKnownPage)) return 0;
        const std::vector<TargetPageEntry>& hits = m_detector->hitPages();
        if (static_cast<size_t>(k) >= hits.size()) {
            ZNDVR_LOG(where, "Learn index %d beyond the %d pages with hits.\n", k,
                      static_cast<int>(hits.size()));
            return -1;
        }
        m_detector->appendLearnPage(hits[static_cast<size_t>(k)]);
        // From here k indexes the learn list instead of the hit list. With 3 learn pages and k =
        // 5, hit 5 is appended and k becomes 3.
        k = static_cast<int32_t>(m_detector->learnPages().size()) - 1;
    }
    const std::vector<TargetPageEntry>& learn = m_detector->learnPages();
    if (k < 0 || static_cast<size_t>(k) >= learn.size()) return -1;

    const TargetPageEntry e = learn[static_cast<size_t>(k)];
    const std::vector<TargetBox>& boxes = m_detector->boxes();
    const int32_t n = e.boxes;
    if (n > 0) {
        // The range is checked before the first box is touched, since the entry's index and count
        // are used directly on the box list below. An entry without boxes skips this and is still
        // learned for its words.
        if (!zndvr_io::inRange(e.firstBox, n, static_cast<int64_t>(boxes.size()))) {
            ZNDVR_LOG(where, "Learn page entry %d names boxes %d + %d of %d.\n", k, e.firstBox, n,
                      static_cast<int>(boxes.size()));
            return -1;
        }
        const int32_t boxPage = boxes[static_cast<size_t>(e.firstBox)].page;
        if (boxPage != e.page) {
            log.WriteMessage("!!!get_learn_target_boxes-mismatch!!! %d %d\n", e.page, boxPage);
            return -1;
        }
    }
    // Never learn one page's boxes against another page's words.
    if (e.page != view->globalPage) {
        log.WriteMessage("!!!get_learn_target_boxes-mismatch!!! %d %d\n", e.page, view->globalPage);
        return -1;
    }
    // Set after the last refusal, so a rejected page leaves the mode as it was. Mode 4 makes the
    // offsets below aim at the left edge of the value instead of its centre.
    m_mode = m_store->getFieldType(m_detector->fieldIndex());

    int32_t first = 0, end = 0;
    if (zndvr_page_words::range(view, first, end)) {
        const TargetBox* t = n > 0 ? &boxes[static_cast<size_t>(e.firstBox)] : nullptr;
        bool full = false;
        for (int32_t w = first; w < end; ++w) {
            const TabWord& word = view->words[w];
            // Left plus right is twice the centre, which keeps the half pixel that a division
            // would lose. Edges 100 and 141 give 241 here and 120 for the anchor.
            const int32_t xs = int32_t{word.left} + word.right;
            const int32_t ys = int32_t{word.top} + word.bottom;
            const uint16_t ax = static_cast<uint16_t>(xs >> 1);
            const uint16_t ay = static_cast<uint16_t>(ys >> 1);
            // Words are added even when the page has no boxes, so the dictionary counts cover
            // pages without a value as well.
            const uint32_t id = m_dictionary.add(wordText(view, w));
            if (id == ZNDVR_Dictionary::kNoWord || id > static_cast<uint32_t>(INT32_MAX - 1)) continue;
            for (int32_t j = 0; j < n; ++j) {
                const TargetBox& b = t[j];
                // For a box from 300 to 420 and a word sum of 241, the centre gives 720 - 241 =
                // 479, and mode 4 gives 600 - 241 = 359. buildVoteGrid reverses this with the same
                // doubled word sum: (479 + 241) / 2 = 360, the centre of the box.
                const int32_t txs = m_mode == 4 ? 2 * int32_t{b.left} : int32_t{b.left} + b.right;
                const float dx = static_cast<float>(txs - xs);
                const float dy = static_cast<float>(int32_t{b.top} + b.bottom - ys);
                if (m_accumulator.addObservation(j, static_cast<int32_t>(id), dx, dy, ax, ay) < 0)
                    full = true;
            }
        }
        if (full) ZNDVR_LOG(where, "No memory for every observation of page %d.\n", view->globalPage);
    }
    // The page is closed and counted even when it had no words or some observations did not fit.
    // Clearing the final flag is what makes the next learn_Post rebuild.
    m_accumulator.closePage(view->globalPage);
    ++m_learnedPages;
    m_final = 0;
    return 1;
}

// The final flag is set whatever the build returns, so a failed build is not tried again until
// another page is learned. The width statistics are taken over from the detector on path 1 alone;
// otherwise the earlier ones stay.
int32_t ZNDVR_Dvn::learn_Post() {
    if (m_final != 0) return 0;
    const int32_t path = m_model.buildModel(m_accumulator, m_dictionary, m_learnedPages);
    m_final = 1;
    if (path < 0) {
        ZNDVR_LOG("ZNDVR_Dvn::learn_Post", "No memory for the DVN model.\n");
    } else if (path == 1 && m_detector != nullptr) {
        m_widthCount = m_detector->widthCount();
        m_widthSum = m_detector->widthSum();
        m_widthSquareSum = m_detector->widthSquareSum();
    }
    return 0;
}

// Scores the page as extraction would, then looks for the best-scored word that really matches the
// target. The order matters: the matrix is prepared for the page before the votes are written, and
// the row is normalised before it is read, because the result is compared with the normalised
// limit kKnownPage.
double ZNDVR_Dvn::bestWordScore(const InfoMineView* view) {
    if (view == nullptr || view->document == nullptr || m_row < 0 || m_matrix == nullptr) return -1.0;
    if (m_detector != nullptr && m_detector->fieldIndex() >= 0) m_detector->load_target(-1);
    if (m_matrix->prepareForDocument(view) < 0) return -1.0;
    if (scoreWords(view) < 0) return -1.0;
    m_matrix->normalizeRow(m_row);
    const float* row = m_matrix->rowScores(m_row);
    if (row == nullptr || m_detector == nullptr) return -1.0;

    std::vector<std::string> pieces;
    if (m_mode == 4) pieces = m_detector->split_at_ignorable(m_detector->targetText());
    double best = -1.0;
    int32_t first = 0, end = 0;
    if (!zndvr_page_words::range(view, first, end, m_matrix->words())) return best;
    for (int32_t w = first; w < end; ++w) {
        const double score = row[w];
        // Words that cannot beat the current best are dropped before the costlier text match. The
        // negated comparison also drops a NaN score.
        if (!(score > 0.001) || score <= best) continue;
        bool match = false;
        if (m_mode == 4) {
            match = !pieces.empty() && m_detector->phrase_word_count(view, w, pieces) > 0;
        } else {
            const char* text = wordText(view, w);
            int32_t count = 0;
            switch (m_detector->type()) {
                case 0:
                case 4: match = m_detector->match_string(text) >= 0; break;
                case 1: match = m_detector->match_amount(text, count) >= 0; break;
                case 2: match = m_detector->match_integer(text) >= 0; break;
                case 3: match = m_detector->match_date(text) >= 0; break;
                default: break;
            }
        }
        if (match) best = score;
    }
    return best;
}

// ---- extraction ----------------------------------------------------------------------

bool ZNDVR_Dvn::pageColumns(const InfoMineView* view, int32_t first, int32_t end) {
    const int32_t columns = m_model.columnsUsed();
    const std::vector<uint16_t>& map = m_model.wordMap();
    // Columns are stored relative to the first word of the range, so buildVoteGrid must be given
    // the same first and end.
    m_columns.assign(static_cast<size_t>(end - first), Dyn_VAR_Net::kNoColumn);
    m_occurrences.assign(static_cast<size_t>(std::max(columns, 0)), 0);
    int32_t right = 0, bottom = 0;
    for (int32_t w = first; w < end; ++w) {
        const TabWord& word = view->words[w];
        right = std::max<int32_t>(right, word.right);
        bottom = std::max<int32_t>(bottom, word.bottom);
        const uint32_t id = m_dictionary.lookup(wordText(view, w));
        // A word the map does not reach has no column.
        if (id == ZNDVR_Dictionary::kNoWord || id >= map.size()) continue;
        const uint16_t c = map[id];
        m_columns[static_cast<size_t>(w - first)] = c;
        // Counts how often a model word occurs on this page; buildVoteGrid divides by it so that a
        // frequent word does not outvote a rare one.
        if (c < columns) ++m_occurrences[c];
    }
    // Votes may land slightly beyond the outermost words, but not past the grid. A rightmost edge
    // of 2400 gives a limit of 2500, and 4450 gives 4480.
    m_xLimit = std::min(right + 100, kGridPixels);
    m_yLimit = std::min(bottom + 50, kGridPixels);
    return true;
}

bool ZNDVR_Dvn::buildVoteGrid(const InfoMineView* view, int32_t g, int32_t first, int32_t end) {
    // The grid is shared by the model rows, so votes of the previous row must go before this one
    // starts. The flag saves the fill when that row cast none.
    if (m_gridDirty) std::fill(m_grid.begin(), m_grid.end(), 0);
    m_gridDirty = false;
    const int32_t columns = m_model.columnsUsed();
    for (int32_t w = first; w < end; ++w) {
        const uint16_t c = m_columns[static_cast<size_t>(w - first)];
        if (c >= columns) continue;
        const t_varStruct* cell = m_model.cell(g, c);
        // A single observation says nothing about how far the offset varies, so at least two are
        // needed for a vote.
        if (cell == nullptr || cell->count <= 1) continue;
        // Damaged cells are skipped before any of their values is converted.
        if (!std::isfinite(cell->dx) || !std::isfinite(cell->dy) || !std::isfinite(cell->dxSpread) ||
            !std::isfinite(cell->dySpread) || std::fabs(cell->dx) > kMeanLimit ||
            std::fabs(cell->dy) > kMeanLimit)
            continue;
        // A deviation below 0 never comes out of learning: a damaged cell.
        if (!(cell->dxSpread >= 0.0f && cell->dxSpread <= 140.0f) ||
            !(cell->dySpread >= 0.0f && cell->dySpread <= 70.0f))
            continue;
        const TabWord& word = view->words[w];
        const int32_t xs = int32_t{word.left} + word.right;
        const int32_t ys = int32_t{word.top} + word.bottom;
        // Offset and word position are both in doubled pixels, so halving their sum gives the
        // expected place of the value in plain pixels.
        const int32_t cx = (static_cast<int32_t>(cell->dx) + xs) >> 1;
        const int32_t cy = (static_cast<int32_t>(cell->dy) + ys) >> 1;
        if (cx < 0 || cx >= m_xLimit || cy < 0 || cy >= m_yLimit) continue;
        // When the vertical offset varies by more than 30, the word votes only if it lies within
        // 100 pixels across of its learned anchor.
        if (!(cell->dySpread <= 30.0f) && std::abs(int32_t{cell->anchorX} - (xs >> 1)) > 100)
            continue;

        // The weight falls with vertical distance and grows with the observation count. For dy =
        // -300, count 5 and 2 occurrences it is exp(-2) x 5 x 10000 / 2, truncated to 3383. The
        // divisor is at least 1, because pageColumns counted this very word.
        double weight = std::exp(-std::fabs(static_cast<double>(cell->dy)) / 150.0) *
                        static_cast<double>(cell->count) * 10000.0 /
                        static_cast<double>(m_occurrences[c]);
        weight = std::min(std::trunc(weight), kWeightCap);
        // Distant words keep a minimum voice: dy = 1500 with count 2 comes to less than 1 before
        // this step and votes with 1000.
        const int64_t vote = std::max<int64_t>(static_cast<int64_t>(weight), 1000);

        const int32_t sx = static_cast<int32_t>(cell->dxSpread);
        const int32_t sy = static_cast<int32_t>(cell->dySpread);
        const int32_t x0 = std::max(0, cx - sx), x1 = cx + sx;
        const int32_t y0 = std::max(0, cy - sy), y1 = cy + sy;
        // Both centre coordinates are at least 0 here, so the rectangle covers at least one pixel
        // and the area can be a divisor even with zero spreads. Clipping at the left or top edge
        // shrinks the area as well, so the whole weight goes to what is left.
        const int64_t area = int64_t{x1 - x0 + 1} * (y1 - y0 + 1);
        // The part of the rectangle past the grid is dropped; its share of
        // the weight with it.
        const int32_t lastX = std::min(x1 / kCellWidth, kGridColumns - 1);
        const int32_t lastY = std::min(y1 / kCellHeight, kGridRows - 1);
        for (int32_t yc = y0 / kCellHeight; yc <= lastY; ++yc) {
            const int64_t down = std::min(y1, yc * kCellHeight + kCellHeight - 1) -
                                 std::max(y0, yc * kCellHeight) + 1;
            int64_t* line = m_grid.data() + static_cast<size_t>(yc) * kGridColumns;
            for (int32_t xc = x0 / kCellWidth; xc <= lastX; ++xc) {
                const int64_t across = std::min(x1, xc * kCellWidth + kCellWidth - 1) -
                                       std::max(x0, xc * kCellWidth) + 1;
                // Each cell gets the share of the vote that matches its part of the rectangle.
                // With x 70 to 130, y 30 to 50 and a vote of 3383, the area is 61 x 21 = 1281, and
                // the cell in column 1, row 1 gets 58 x 19 x 3383 / 1281 = 2910. Multiplying first
                // keeps the precision, and the product stays below 2^36, well inside 64 bits.
                line[xc] += across * down * vote / area;
            }
        }
        m_gridDirty = true;
    }
    return m_gridDirty;
}

void ZNDVR_Dvn::readVoteGrid(const InfoMineView* view, int32_t first, int32_t end,
                             float* row) const {
    static const char* const where = "ZNDVR_Dvn::scoreWords";
    const int64_t* grid = m_grid.data();
    for (int32_t w = first; w < end; ++w) {
        const TabWord& word = view->words[w];
        // Mode 4 looks up the left edge because learning aimed its offsets there; the other modes
        // use the centre, where the sum is doubled and needs one more bit of shift.
        const int32_t xc = m_mode == 4 ? word.left >> 6 : (int32_t{word.left} + word.right) >> 7;
        if (xc >= kGridColumns) {
            ZNDVR_LOG(where, "!!! bad x-Value in MTB (page=%d word=%d) (left=%d right=%d) <%s> !!! \n",
                      view->globalPage, w, word.left, word.right, wordText(view, w));
            continue;
        }
        const int32_t ys = int32_t{word.top} + word.bottom;
        int64_t v = 0;
        if (m_mode == 4) {
            // A phrase word reads the cells just above and below its centre.
            const int32_t l = (ys - 16) >> 6;
            if (l >= kGridRows) {
                ZNDVR_LOG(where, "!!! bad y-Value in MTB (page=%d word=%d) (top=%d bot=%d) <%s> !!! \n",
                          view->globalPage, w, word.top, word.bottom, wordText(view, w));
                continue;
            }
            if (l > 0) v = grid[static_cast<size_t>(l) * kGridColumns + xc];
            // The two rows lie 8 pixels above and below the centre. A sum of 130 gives rows 1 and
            // 2, and the larger vote counts; a sum of 160 gives row 2 both times, which is read
            // once.
            const int32_t m = (ys + 16) >> 6;
            if (m != l && m < kGridRows) v = std::max(v, grid[static_cast<size_t>(m) * kGridColumns + xc]);
        } else {
            const int32_t yc = ys >> 6;
            if (yc >= kGridRows) {
                ZNDVR_LOG(where, "!!! bad y-Value in MTB (page=%d word=%d) (top=%d bot=%d) <%s> !!! \n",
                          view->globalPage, w, word.top, word.bottom, wordText(view, w));
                continue;
            }
            v = grid[static_cast<size_t>(yc) * kGridColumns + xc];
        }
        // Model rows compete instead of adding up: this runs once per voting row, and a word keeps
        // the strongest single result.
        if (v > 0 && static_cast<float>(v) > row[w]) row[w] = static_cast<float>(v);
    }
}

// Scores are only ever raised here, so the caller must have the matrix prepared for this page, as
// bestWordScore does; higher values left in the row would otherwise survive.
int32_t ZNDVR_Dvn::scoreWords(const InfoMineView* view) {
    if (view == nullptr) return -1;
    if (m_row < 0 || m_matrix == nullptr) return -2;
    float* row = m_matrix->rowScores(m_row);
    if (row == nullptr) return -2;
    int32_t first = 0, end = 0;
    if (!zndvr_page_words::range(view, first, end, m_matrix->words())) return 0;
    if (m_grid.size() != static_cast<size_t>(kGridCells)) {
        m_grid.assign(kGridCells, 0);
        m_gridDirty = false;
    }
    // Done once per page, since the columns depend on the words and not on the model row. The loop
    // below relies on these columns, occurrences and limits.
    pageColumns(view, first, end);
    // One model row at a time in the one grid: a stored row count never
    // sizes an allocation. A row that casts no vote leaves the grid clean
    // and changes no score.
    for (int32_t g = 0; g < m_model.rowsUsed(); ++g)
        if (buildVoteGrid(view, g, first, end)) readVoteGrid(view, first, end, row);
    return 0;
}

// ---- stream -----------------------------------------------------------------------------

int32_t ZNDVR_Dvn::save(std::ostream& out) const {
    if (m_dictionary.save(out) != 0) return -1;
    if (m_model.save(out) != 0) return -1;
    const std::vector<uint16_t>& map = m_model.wordMap();
    // Converted to unsigned so that the sum can be split into two 32-bit halves, which load joins
    // again.
    const uint64_t squares = static_cast<uint64_t>(m_widthSquareSum);
    const uint32_t head[kHeadWords] = {
        kMagic,
        static_cast<uint32_t>(map.size()),
        static_cast<uint32_t>(m_mode),
        static_cast<uint32_t>(m_widthCount),
        static_cast<uint32_t>(static_cast<uint64_t>(m_widthSum)),
        static_cast<uint32_t>(squares),
        static_cast<uint32_t>(squares >> 32),
        0,
    };
    if (!zndvr_io::writeExact(out, head, sizeof(head))) return -1;
    if (!zndvr_io::writeArray(out, map)) return -1;
    return out ? 0 : -1;
}

int32_t ZNDVR_Dvn::load(std::istream& in) {
    static const char* const where = "ZNDVR_Dvn::load";
    // Each nested stream must load, or the head would be read from the
    // wrong bytes.
    if (m_dictionary.load(in) != 0) {
        ZNDVR_LOG(where, "DVN dictionary stream does not load.\n");
        clearModel();
        return -1;
    }
    if (m_model.Load(in) != Dyn_VAR_Net::kLoaded) {
        ZNDVR_LOG(where, "DVN core stream does not load.\n");
        clearModel();
        return -1;
    }
    // Cleared before the head is read, so a stream that fails from here on does not leave the old
    // statistics beside an empty model.
    m_widthCount = 0;
    m_widthSum = 0;
    m_widthSquareSum = 0;
    uint32_t head[kHeadWords];
    if (!zndvr_io::readExact(in, head, sizeof(head))) {
        ZNDVR_LOG(where, "Invalid DVN stream.\n");
        clearModel();
        return -1;
    }
    bool swapped = false;
    if (head[0] != kMagic) {
        ZNDVR_LOG(where, "DVN stream possibly has head with different endian.\n");
        ZNDVR_Endian<uint32_t*, static_cast<int>(kHeadWords)>.swap(head);
        if (head[0] != kMagic) {
            ZNDVR_LOG(where, "Invalid DVN stream.\n");
            clearModel();
            return -1;
        }
        ZNDVR_LOG(where, "DVN stream needs endian swap.\n");
        swapped = true;
    }
    // One writer produces core and head in a single byte order, so a disagreement means that the
    // parts do not belong together.
    if (swapped != m_model.swapped()) {
        ZNDVR_LOG(where,
                  "FOOOOOD fight. Please contact QZ and XW. Have a nice day. The Joinsmith.\n");
        clearModel();
        return -1;
    }
    m_mode = static_cast<int32_t>(head[2]);
    m_widthCount = static_cast<int32_t>(head[3]);
    m_widthSum = static_cast<int32_t>(head[4]);
    m_widthSquareSum = static_cast<int64_t>((uint64_t{head[6]} << 32) | head[5]);

    const uint32_t entries = head[1];
    if (entries == 0) return 0;
    // The entry count comes from the stream, so the bytes it needs are compared with those
    // remaining before the map is sized by it: 1000 entries need 2000 bytes.
    const std::streampos here = in.tellg();
    const int64_t size = zndvr_io::streamSize(in);
    if (here == std::streampos(-1) || size < 0 ||
        uint64_t{entries} * sizeof(uint16_t) >
            static_cast<uint64_t>(std::max<int64_t>(0, size - static_cast<int64_t>(here)))) {
        ZNDVR_LOG(where, "DVN stream too short for its word map.\n");
        clearModel();
        return -1;
    }
    std::vector<uint16_t>& map = m_model.wordMap();
    if (!zndvr_io::readArray(in, map, entries)) {
        ZNDVR_LOG(where, "DVN stream too short for its word map.\n");
        clearModel();
        return -1;
    }
    // The map is stored in the writer's byte order like the head, but as 16-bit values, so it
    // needs a swap of its own.
    if (swapped) ZNDVR_Endian<std::vector<uint16_t>>.swap(map);
    return 0;
}
