#include "store/zndvr_infomine_rotation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "model/zndvr_log.h"
#include "model/zndvr_text.h"
#include "store/zndvr_ink_counter.h"

namespace {

constexpr const char* kRepair = "ZNDVR_InfoMine::repair_MTB_Page_Rotation_Mismatch";
constexpr const char* kReconstruct = "ZNDVR_InfoMine::reconstruct_rotation_angle";

const double kPi = std::acos(-1.0);

constexpr int32_t kOriginQuarterTurnsOnly = 255;
constexpr int32_t kSkewSampleWords = 50;
// The ink reads of one skew estimate or one alignment test stop after this
// many pixels per page pixel (plus a floor for small pages): an ordinary
// page stays far below it, a damaged table with many page-sized boxes
// cannot make one page cost minutes.
constexpr int64_t kInkReadsPerPagePixel = 4;
constexpr int64_t kInkReadsFloor = int64_t{1} << 20;

int64_t inkReadBudget(int64_t width, int64_t height) {
    return kInkReadsPerPagePixel * width * height + kInkReadsFloor;
}
constexpr int kSkewRing = 100;
// The skew search measures its candidates in slope windows: the first up to
// the slope below which it never stops, then windows of this width.
constexpr double kSkewFirstWindow = 0.03;
constexpr double kSkewWindow = 0.0025;
// Fine slope bins that put a window's candidates nearly in order.
constexpr double kSkewBinsPerSlope = 1e5;
// The column strips of a sampled word reach the slopes below this for every
// origin (the first windows, where nearly every search ends), within the
// limits below; steps beyond them read the page itself.
constexpr double kStripSlope = 0.035;
constexpr int64_t kStripMaxSteps = 192;
constexpr int64_t kStripMaxShift = 160;
constexpr int64_t kStripMaxLength = 1024;  // pixels along a strip's lines
constexpr size_t kStripMaxWords = 64;

int32_t mod4(int32_t value) { return ((value % 4) + 4) % 4; }

int32_t toInt32(uint64_t value) {
    return static_cast<int32_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
}

int toPrintable(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

uint16_t clampEdge(int64_t value) {
    return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, UINT16_MAX));
}

// Mirrors a point so that the skew is measured from the origin's corner.
void mirrorByOrigin(int32_t origin, int64_t width, int64_t height, int64_t& x, int64_t& y) {
    switch (origin) {
        case 2: x = width - x; break;
        case 3: x = width - x; y = height - y; break;
        case 4: y = height - y; break;
        default: break;
    }
}

// A measured candidate of the skew search as one number that sorts in the
// search's order: slope (a positive float, which orders as its bit pattern
// does), then run, with the ink difference (within +-32767, as both counts
// lie within half a 16-bit box side) in the low bits.
static_assert(2 * kSkewSampleWords <= 256, "run numbers must fit 8 bits");
constexpr int64_t kInkDifferenceBias = int64_t{1} << 23;

uint64_t packStep(float slope, size_t run, int64_t inkDifference) {
    return uint64_t{std::bit_cast<uint32_t>(slope)} << 32 | uint64_t{run} << 24 |
           static_cast<uint64_t>(inkDifference + kInkDifferenceBias);
}
float slopeOf(uint64_t packed) { return std::bit_cast<float>(static_cast<uint32_t>(packed >> 32)); }
int64_t inkDifferenceOf(uint64_t packed) {
    return static_cast<int64_t>(packed & 0xFFFFFFu) - kInkDifferenceBias;
}

// Puts the packed candidates of one slope window [start, end) in order: a
// counting sort on fine slope bins, then an insertion sort that only has
// to order the few candidates within each bin. Each candidate's bin is
// worked out once.
void orderSteps(const std::vector<uint64_t>& steps, double start, double end,
                std::vector<uint64_t>& ordered, std::vector<uint32_t>& bins,
                std::vector<uint32_t>& stepBins) {
    const size_t binCount = static_cast<size_t>((end - start) * kSkewBinsPerSlope) + 2;
    const int64_t lastBin = static_cast<int64_t>(binCount - 1);
    bins.assign(binCount + 1, 0);
    stepBins.resize(steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        const double offset = (static_cast<double>(slopeOf(steps[i])) - start) * kSkewBinsPerSlope;
        // Through a signed integer: the same value, a cheaper conversion.
        const uint32_t bin =
            static_cast<uint32_t>(std::min(static_cast<int64_t>(std::max(offset, 0.0)), lastBin));
        stepBins[i] = bin;
        ++bins[bin + 1];
    }
    for (size_t b = 1; b <= binCount; ++b) bins[b] += bins[b - 1];
    ordered.resize(steps.size());
    for (size_t i = 0; i < steps.size(); ++i) ordered[bins[stepBins[i]]++] = steps[i];
    for (size_t i = 1; i < ordered.size(); ++i) {
        const uint64_t packed = ordered[i];
        if (ordered[i - 1] <= packed) continue;
        size_t j = i;
        for (; j > 0 && ordered[j - 1] > packed; --j) ordered[j] = ordered[j - 1];
        ordered[j] = packed;
    }
}

// The search's step arithmetic without a division per step: a product
// with the reciprocal lies within a few units in the last place of the
// quotient, so it rounds (to a float) or truncates (to an integer) the same
// way unless it lies within a hair of a point where that changes; there
// the quotient itself decides. The steps, and so the angles, are exactly
// those of the divisions.
float stepSlope(int32_t k, double along, double inverse) {
    const double product = k * inverse;
    // The 29 bits a double has beyond a float's; a float rounding tie lies
    // at the middle of them.
    constexpr uint64_t kTie = uint64_t{1} << 28;
    constexpr uint64_t kMargin = 64;
    const uint64_t low = std::bit_cast<uint64_t>(product) & ((kTie << 1) - 1);
    if (low - (kTie - kMargin) < 2 * kMargin) return static_cast<float>(k / along);
    return static_cast<float>(product);
}

int64_t stepShift(double numerator, double along, double inverse) {
    const double product = numerator * inverse;
    // Both are positive: truncating is flooring.
    const int32_t whole = static_cast<int32_t>(product);
    const double fraction = product - whole;
    if (fraction < 1e-9 || fraction > 1.0 - 1e-9) return static_cast<int32_t>(numerator / along);
    return whole;
}

// The last step k of a run whose slope k / along is at most 0.1 (0 when
// none is): the slopes rise with k.
int32_t lastSkewStep(double along) {
    int32_t k = static_cast<int32_t>(0.1 * along);
    while (k > 0 && k / along > 0.1) --k;
    while ((k + 1) / along <= 0.1) ++k;
    return k;
}

// What measuring one slope window of the skew search reads and changes.
template <class Run, class Strips>
struct SkewWindow {
    std::vector<Run>& runs;
    const std::vector<Strips>& strips;
    const ZNDVR_InkCounter& ink;
    std::vector<uint64_t>& steps;  // the window's measured candidates, packed
    int64_t width;
    int64_t height;
    int64_t budget;
    int64_t& reads;
    bool last;  // takes every candidate left
    float windowEnd;
    bool pending = false;    // candidates left beyond the window
    bool exhausted = false;  // the reads went past the budget
};

// Measures every run's candidates below the window's end, run by run (the
// shifts of one box read neighbouring pixels), skipping those the search
// skips; stops when the reads pass the budget.
template <class Popcount, class Window>
__attribute__((always_inline)) inline void measureWindowWith(Window& w) {
    const Popcount popcount{};
    w.steps.clear();
    for (size_t r = 0; r < w.runs.size() && !w.exhausted; ++r) {
        auto& run = w.runs[r];
        const TabWord& word = run.word;
        for (; run.k <= run.lastK; ++run.k) {
            const float slope = stepSlope(run.k, run.along, run.inverse);
            if (!w.last && slope >= w.windowEnd) {
                w.pending = true;
                break;
            }
            const int64_t crossShift = stepShift(run.across * run.k + 0.5, run.along, run.inverse);
            const int64_t horizontalShift = run.verticalEdge ? run.k : crossShift;
            const int64_t verticalShift = run.verticalEdge ? crossShift : run.k;
            const int64_t left = word.left - horizontalShift;
            const int64_t top = word.top - verticalShift;
            const int64_t right = word.right - horizontalShift;
            const int64_t bottom = word.bottom - verticalShift;
            if (left < 0 || top < 0 || right >= w.width || bottom >= w.height) continue;
            w.reads += 2 * (run.verticalEdge ? bottom - top : right - left);
            if (w.reads > w.budget) {
                w.exhausted = true;
                break;
            }
            int64_t nearInk;
            int64_t farInk;
            int64_t limit;
            const auto* strips =
                run.strips >= 0 ? &w.strips[static_cast<size_t>(run.strips)] : nullptr;
            if (run.verticalEdge) {
                if (strips != nullptr && strips->nearEdge.coversColumn(left, top, bottom - 1) &&
                    strips->farEdge.coversColumn(right + 1, top, bottom - 1)) {
                    nearInk = strips->nearEdge.column(left, top, bottom - 1, popcount);
                    farInk = strips->farEdge.column(right + 1, top, bottom - 1, popcount);
                } else {
                    w.ink.columns(left, right + 1, top, bottom - 1, nearInk, farInk);
                }
                limit = (bottom - top) / 2;
            } else {
                nearInk = w.ink.row(top, left, right - 1, popcount);
                farInk = w.ink.row(bottom + 1, left, right - 1, popcount);
                limit = (right - left) / 2;
            }
            if (nearInk > limit || farInk > limit) continue;
            w.steps.push_back(packStep(slope, r, nearInk - farInk));
        }
    }
}

template <class Window>
void measureWindowPortable(Window& w) {
    measureWindowWith<zndvr_bits::Popcount>(w);
}

#if defined(__x86_64__) && defined(__GNUC__)
template <class Window>
__attribute__((target("popcnt"))) void measureWindowPopcnt(Window& w) {
    measureWindowWith<zndvr_bits::HardwarePopcount>(w);
}

bool hasPopcnt() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("popcnt") != 0;
    }();
    return has;
}
#endif

// The same counts either way; with the instruction they cost less.
template <class Window>
void measureSkewWindow(Window& w) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasPopcnt()) return measureWindowPopcnt(w);
#endif
    measureWindowPortable(w);
}

// The sums of the ink alignment test (see inkAlignmentTest): the words
// used, the ink inside their shifted boxes and on the rings around them;
// stoppedAt is the word (counted from the page's first) at which the reads
// passed the budget, or -1.
struct AlignmentSums {
    int64_t used = 0;
    int64_t inside = 0;
    int64_t rings = 0;
    int64_t reads = 0;
    int32_t stoppedAt = -1;
};

template <class Popcount>
__attribute__((always_inline)) inline AlignmentSums sumAlignmentWith(const InfoMineView& view,
                                                                     const ZNDVR_InkCounter& ink,
                                                                     double slope, int32_t origin,
                                                                     int64_t budget) {
    const Popcount popcount{};
    const int64_t width = ink.width();
    const int64_t height = ink.height();
    AlignmentSums sums;
    for (int32_t i = view.firstWord; i < view.endWord; ++i) {
        const TabWord& word = view.words[i];
        if (word.top < 1 || word.top >= height || word.bottom + 1 >= height) continue;
        int64_t px = word.left;
        int64_t py = word.top;
        mirrorByOrigin(origin, width, height, px, py);
        const int64_t hs = static_cast<int64_t>(static_cast<double>(py) * slope + 0.5);
        const int64_t vs = static_cast<int64_t>(static_cast<double>(px) * slope + 0.5);
        const int64_t left = word.left - hs;
        const int64_t right = word.right - hs;
        const int64_t top = word.top - vs;
        const int64_t bottom = word.bottom - vs;
        if (left < 0 || top < 0 || right >= width || bottom >= height) continue;
        // The box and its three rings.
        sums.reads += (right - left + 1) * (bottom - top + 1) + 6 * ((right - left) + (bottom - top) + 6);
        if (sums.reads > budget) {
            sums.stoppedAt = i - view.firstWord;
            break;
        }

        ++sums.used;
        const int64_t halfWidth = (right - left) / 2;
        for (int64_t y = top; y <= bottom; ++y) {
            const int64_t rowInk = ink.row(y, left, right, popcount);
            if (rowInk < halfWidth) sums.inside += rowInk;
        }
        for (int64_t r = 1; r <= 3; ++r) {
            const int64_t l = left - r;
            const int64_t t = top - r;
            const int64_t rr = right + r;
            const int64_t b = bottom + r;
            if (t < 0 || l < 0 || rr >= width || b >= height) continue;
            int64_t leftInk;
            int64_t rightInk;
            ink.columns(l, rr, t, b - 1, leftInk, rightInk);
            const int64_t ringInk =
                leftInk + rightInk + ink.row(t, l, rr - 1, popcount) + ink.row(b, l, rr - 1, popcount);
            if (ringInk < ((rr - l) + (b - t)) * 3 / 4) sums.rings += ringInk;
        }
    }
    return sums;
}

AlignmentSums sumAlignmentPortable(const InfoMineView& view, const ZNDVR_InkCounter& ink,
                                   double slope, int32_t origin, int64_t budget) {
    return sumAlignmentWith<zndvr_bits::Popcount>(view, ink, slope, origin, budget);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) AlignmentSums sumAlignmentPopcnt(const InfoMineView& view,
                                                                   const ZNDVR_InkCounter& ink,
                                                                   double slope, int32_t origin,
                                                                   int64_t budget) {
    return sumAlignmentWith<zndvr_bits::HardwarePopcount>(view, ink, slope, origin, budget);
}
#endif

AlignmentSums sumAlignment(const InfoMineView& view, const ZNDVR_InkCounter& ink, double slope,
                           int32_t origin, int64_t budget) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasPopcnt()) return sumAlignmentPopcnt(view, ink, slope, origin, budget);
#endif
    return sumAlignmentPortable(view, ink, slope, origin, budget);
}

// The skew search leans on words of some length; one-letter words and
// marks give no edge to measure.
bool hasTwoCharacters(const InfoMineView& view, const TabWord& word) {
    const char* s = zndvr_text::at(view.text, view.document->textLength, word.textOffset);
    return s[0] != '\0' && s[1] != '\0';
}

}  // namespace

// ---- public ------------------------------------------------------------------

void ZNDVR_RotationRepair::resetPageRotations(int32_t pageCount) {
    const size_t count = static_cast<size_t>(std::max<int32_t>(pageCount, 0));
    m_pageOrigins.assign(count, kOriginQuarterTurnsOnly);
    m_pageTurns.assign(count, 0);
    m_pageResiduals.assign(count, 0.0);
}

int32_t ZNDVR_RotationRepair::repair_MTB_Page_Rotation_Mismatch(InfoMineView& view,
                                                                QkZandavor::Bitmap& bitmap) {
    if (!viewIsUsable(view)) return kInvalidView;
    growPageLists(view.pageIndex);
    const size_t pageIndex = static_cast<size_t>(view.pageIndex);

    if (m_rotationOrigin == kOriginQuarterTurnsOnly) {
        const int32_t result = applyQuarterTurns(view, bitmap);
        m_pageOrigins[pageIndex] = kOriginQuarterTurnsOnly;
        m_pageTurns[pageIndex] = 0;
        m_pageResiduals[pageIndex] = 0.0;
        return result;
    }
    if (m_rotationOrigin < 0 || m_rotationOrigin > 5) return kRepaired;

    int32_t result = kRepaired;
    if (m_rotationOrigin >= 1) {
        m_rotationFailed = view.page->flags & 1u;
        m_storedAngle = view.page->angle;
        const double degrees = m_storedAngle / 180.0;
        m_rotationN = static_cast<int32_t>(std::fmod(degrees + 45.0, 360.0) / 90.0);
        // A page skewed slightly backwards is stored just below 360 degrees;
        // what is left after the quarter turns is taken within [-45, 45).
        double residualDegrees = degrees - 90.0 * m_rotationN;
        if (residualDegrees >= 45.0) residualDegrees -= 360.0;
        m_rotationResidual = residualDegrees * kPi / 180.0;
        if (m_rotationResidual != 0.0) {
            QkZandavor::Logger::GetInstance().WriteMessage(
                "MTB degrees %f globrotangle %f globrotorigin %d globrotn90 %d flag %d\n", degrees,
                m_rotationResidual, m_rotationOrigin, m_rotationN,
                static_cast<int>(m_rotationFailed));
        }
        if (m_rotationN != 0 && !turnBitmap(bitmap, m_rotationN)) {
            m_rotationN = 0;
            result = kTurnFailed;
        }
    } else {
        const int32_t found = reconstruct_rotation_angle(view, bitmap);
        if (found < 0) result = found == -1 ? kEmptyBitmap : kTurnFailed;
        // Keep the angle as the page record would store it, and the residual
        // as read back from that.
        const double degrees = m_rotationResidual * 180.0 / kPi + 90.0 * m_rotationN;
        m_storedAngle = static_cast<uint16_t>(
            std::clamp<int64_t>(static_cast<int64_t>(degrees * 180.0 + 0.5), 0, UINT16_MAX));
        m_rotationResidual = (m_storedAngle / 180.0 - 90.0 * m_rotationN) * kPi / 180.0;
    }

    if (m_rotationResidual != 0.0) {
        m_pageWidth = toInt32(bitmap.get_width());
        m_pageHeight = toInt32(bitmap.get_height());
        ZNDVR_LOG(kRepair, "Shifting TabWords for rotation angle %f...\n", m_rotationResidual);
        for (int32_t i = view.firstWord; i < view.endWord; ++i) shiftWordForRotation(view.words[i]);
    }

    m_pageOrigins[pageIndex] = m_rotationOrigin;
    m_pageTurns[pageIndex] = m_rotationN;
    m_pageResiduals[pageIndex] = m_rotationResidual;
    ZNDVR_LOG(kRepair, "Finished repair. Bitmap is now %lux%lu\n",
              static_cast<unsigned long>(bitmap.get_width()),
              static_cast<unsigned long>(bitmap.get_height()));
    return result;
}

void ZNDVR_RotationRepair::repairDocumentPages(InfoMineView& view, PageRun& run) {
    if (view.document == nullptr || view.page == nullptr) return;
    const int32_t pages = view.document->pages;
    if (pages <= 0 || run.bitmaps.size() < static_cast<size_t>(pages)) return;

    for (int32_t i = 0; i < pages; ++i) {
        // Pointers and numbers only: the page images stay in the run.
        InfoMineView pageView;
        pageView.words = view.words;
        pageView.page = view.page + i;
        pageView.document = view.document;
        pageView.lines = view.lines;
        pageView.text = view.text;
        pageView.pageWordTable = view.pageWordTable;
        pageView.globalPage = view.globalPage + i;
        pageView.pageIndex = i;
        pageView.firstWord = pageView.page->firstWord;
        pageView.endWord = i + 1 < pages ? view.page[i + 1].firstWord : view.document->words;
        m_rotationOrigin = pageView.page->origin;
        repair_MTB_Page_Rotation_Mismatch(pageView, run.bitmaps[static_cast<size_t>(i)]);
    }
}

// ---- steps -------------------------------------------------------------------

// The word range and the page record come from the document table, which
// may have been read from a damaged file.
bool ZNDVR_RotationRepair::viewIsUsable(const InfoMineView& view) const {
    if (view.page == nullptr) {
        ZNDVR_LOG(kRepair, "No page record for global page %d.\n", view.globalPage);
        return false;
    }
    if (view.pageIndex < 0) {
        ZNDVR_LOG(kRepair, "Bad page index %d for global page %d.\n", view.pageIndex,
                  view.globalPage);
        return false;
    }
    const int32_t documentWords =
        (view.document != nullptr && view.words != nullptr) ? view.document->words : 0;
    const bool empty = view.firstWord == view.endWord;
    if (view.firstWord < 0 || view.firstWord > view.endWord ||
        (!empty && view.endWord > documentWords)) {
        ZNDVR_LOG(kRepair,
                  "Word range [%d, %d) of global page %d lies outside the document's %d words.\n",
                  view.firstWord, view.endWord, view.globalPage, documentWords);
        return false;
    }
    return true;
}

bool ZNDVR_RotationRepair::turnBitmap(QkZandavor::Bitmap& bitmap, int32_t quarterTurns) const {
    const int32_t turns = mod4(quarterTurns);
    if (turns == 0 || bitmap.rotate(turns)) return true;
    ZNDVR_LOG(kRepair, "Could not turn the %lux%lu page bitmap by %d quarter turns.\n",
              static_cast<unsigned long>(bitmap.get_width()),
              static_cast<unsigned long>(bitmap.get_height()), turns);
    return false;
}

void ZNDVR_RotationRepair::growPageLists(int32_t pageIndex) {
    const size_t needed = static_cast<size_t>(pageIndex) + 1;
    if (m_pageOrigins.size() < needed) m_pageOrigins.resize(needed, kOriginQuarterTurnsOnly);
    if (m_pageTurns.size() < needed) m_pageTurns.resize(needed, 0);
    if (m_pageResiduals.size() < needed) m_pageResiduals.resize(needed, 0.0);
}

int32_t ZNDVR_RotationRepair::applyQuarterTurns(const InfoMineView& view,
                                                QkZandavor::Bitmap& bitmap) {
    m_storedAngle = view.page->angle;
    m_rotationN = static_cast<int32_t>(std::fmod(m_storedAngle / 180.0 + 45.0, 360.0) / 90.0);
    if (m_rotationN != 0 && !turnBitmap(bitmap, m_rotationN)) {
        m_rotationN = 0;
        return kTurnFailed;
    }
    return kRepaired;
}

// 1 orientation found, 0 given up (the best try is kept), -1 empty bitmap,
// -3 a turn failed (n then holds the turns the bitmap has).
int32_t ZNDVR_RotationRepair::reconstruct_rotation_angle(const InfoMineView& view,
                                                         QkZandavor::Bitmap& bitmap) {
    m_rotationFailed = 1;
    m_rotationOrigin = 0;
    m_rotationN = 0;
    m_rotationResidual = 0.0;
    m_pageWidth = toInt32(bitmap.get_width());
    m_pageHeight = toInt32(bitmap.get_height());
    if (m_pageWidth <= 0 || m_pageHeight <= 0) return -1;

    m_rotationFailed = 0;
    int32_t tries = 0;  // quarter turns applied so far
    int32_t bestTry = -1;
    double bestScore = 0.0;
    double bestResidual = 0.0;
    int32_t bestOrigin = 0;
    bool upsideDown = false;

    auto turnFailed = [&]() {
        m_rotationN = mod4(tries);
        m_rotationResidual = 0.0;
        m_rotationOrigin = 0;
        m_rotationFailed = 1;
        return kTurnFailed;
    };

    for (;;) {
        resetSkewStrips();
        const SkewEstimate skew2 = estimateSkew(view, bitmap, 2);
        const SkewEstimate skew4 = estimateSkew(view, bitmap, 4);
        const SkewEstimate skew1 = estimateSkew(view, bitmap, 1);
        const SkewEstimate skew3 = estimateSkew(view, bitmap, 3);
        int32_t origin = 4;
        SkewEstimate chosen = skew4;
        if (skew2.support > chosen.support) { origin = 2; chosen = skew2; }
        if (skew1.support > chosen.support) { origin = 1; chosen = skew1; }
        if (skew3.support > chosen.support) { origin = 3; chosen = skew3; }
        m_rotationOrigin = origin;
        m_rotationResidual = chosen.slope;

        const InkAlignment ink = inkAlignmentTest(view, bitmap, m_rotationResidual, origin);
        // Against the page as it lies now: an odd number of turns swaps its sides.
        const int32_t fits = wordsFitPage(view, tries % 2 == 1);

        if (ink.score > bestScore) {
            bestScore = ink.score;
            bestTry = tries;
            m_rotationN = tries;
            bestResidual = m_rotationResidual;
            bestOrigin = origin;
        }
        ZNDVR_DEBUG(kReconstruct,
                    "Rotation reconstruction, globPage %6d - <try:%d><%d>          %8.2f %5d %5d "
                    "-> (%9.5f) ok %d ok %d\n",
                    view.globalPage, tries, bestTry, ink.score, toPrintable(skew1.support),
                    toPrintable(skew2.support), ink.ratio, ink.ok ? 1 : 0, fits);
        ZNDVR_LOG(kReconstruct,
                  "Rotation reconstruction, globPage %6d - <try:%d><%d>          %8.2f %5d %5d "
                  "-> (%9.5f) ok %d ok %d\n",
                  view.globalPage, tries, bestTry, ink.score, toPrintable(skew1.support),
                  toPrintable(skew2.support), ink.ratio, ink.ok ? 1 : 0, fits);

        if (ink.ok && fits == 1) {
            m_rotationN = mod4(tries);
            ZNDVR_LOG(kReconstruct, "Found good orientation: %d %dx%d\n", m_rotationN, m_pageWidth,
                      m_pageHeight);
            return 1;
        }

        if (tries >= 3) {
            if (bestTry >= 0) {
                if (!turnBitmap(bitmap, mod4(bestTry - tries))) return turnFailed();
                m_rotationN = mod4(bestTry);
                m_rotationResidual = bestResidual;
                m_rotationOrigin = bestOrigin;
            } else {
                if (!turnBitmap(bitmap, mod4(4 - mod4(tries)))) return turnFailed();
                m_rotationN = 0;
                m_rotationResidual = 0.0;
                m_rotationOrigin = 0;
            }
            ZNDVR_LOG(kReconstruct, "Bad orientation: %d %dx%d\n", m_rotationN, m_pageWidth,
                      m_pageHeight);
            m_rotationFailed = 1;
            return 0;
        }

        if (wordsFitPage(view, true) != 1) {
            if (!upsideDown) {
                ZNDVR_LOG(kReconstruct, "upside down...\n");
                if (!turnBitmap(bitmap, 2)) return turnFailed();
                tries += 2;
                upsideDown = true;
                continue;
            }
            ZNDVR_LOG(kReconstruct, "Flip 90...\n");
        } else {
            ZNDVR_LOG(kReconstruct, "Flip 90°...\n");
            upsideDown = false;
        }
        if (!turnBitmap(bitmap, 1)) return turnFailed();
        tries += 1;
    }
}

int32_t ZNDVR_RotationRepair::wordsFitPage(const InfoMineView& view, bool turned) const {
    const int64_t rightLimit = turned ? m_pageHeight : m_pageWidth;
    const int64_t bottomLimit = turned ? m_pageWidth : m_pageHeight;
    int64_t outside = 0;
    for (int32_t i = view.firstWord; i < view.endWord; ++i) {
        const TabWord& word = view.words[i];
        if (word.right >= rightLimit) ++outside;
        if (word.bottom >= bottomLimit) ++outside;
    }
    const int32_t words = view.endWord - view.firstWord;
    return static_cast<double>(outside) > 0.01 * words ? -1 : 1;
}

// Slides every sampled word box along the candidate slopes in ascending
// order and sums how much ink moves from the box's far edge to its near
// edge; the sum peaks where the boxes line up with their ink.
ZNDVR_RotationRepair::SkewEstimate ZNDVR_RotationRepair::estimateSkew(
    const InfoMineView& view, const QkZandavor::Bitmap& bitmap, int32_t origin) {
    SkewEstimate estimate;
    const int32_t words = view.endWord - view.firstWord;
    if (words <= 0) return estimate;

    const int64_t width = static_cast<int64_t>(bitmap.get_width());
    const int64_t height = static_cast<int64_t>(bitmap.get_height());
    const int32_t sample = std::min(words, kSkewSampleWords);
    const double step = static_cast<double>(words) / sample;

    const ZNDVR_InkCounter ink(bitmap);

    // Every accepted word gives a run of candidates along each of its two
    // edges, in ascending slope.
    std::vector<SkewRun>& runs = m_skewRuns;
    runs.clear();
    int32_t accepted = 0;
    for (int32_t k = 0; accepted < sample; ++k) {
        const int32_t index = view.firstWord + static_cast<int32_t>(k * step + 1e-7);
        if (index >= view.endWord) break;
        const TabWord& word = view.words[index];
        if (word.top == 0 || word.top >= height || word.bottom + 1 >= height) continue;
        if (!hasTwoCharacters(view, word)) continue;
        int64_t cy = (word.top + word.bottom) / 2;
        int64_t cx = (word.left + word.right) / 2;
        mirrorByOrigin(origin, width, height, cx, cy);
        if (cx <= 0 || cy <= 0) continue;
        ++accepted;
        const double fx = static_cast<double>(cx);
        const double fy = static_cast<double>(cy);
        runs.push_back({word, true, 1, fy, fx, skewStrips(ink, index, word), 1.0 / fy,
                        lastSkewStep(fy)});
        runs.push_back({word, false, 1, fx, fy, -1, 1.0 / fx, lastSkewStep(fx)});
    }

    // The candidates are summed in order of slope, then of word (the
    // vertical edge first where both edges of a word give the same slope).
    // That order is made one slope window at a time, since the search
    // mostly stops long before the largest slopes: a window's candidates
    // are measured run by run (the shifts of one box read neighbouring
    // pixels), packed, put in order and summed. Candidates the search skips
    // are dropped at once.
    std::vector<uint64_t>& steps = m_skewSteps;
    std::vector<uint64_t>& ordered = m_skewOrdered;
    std::vector<uint32_t>& bins = m_skewBins;
    const int64_t budget = inkReadBudget(width, height);
    int64_t reads = 0;
    bool exhausted = false;
    int64_t ring[kSkewRing] = {};
    int ringPos = 0;
    int64_t sum = 0;
    int64_t support = 0;
    float plateauStart = 0.0f;
    float plateauEnd = 0.0f;
    bool pending = !runs.empty();
    double windowStart = 0.0;
    for (int window = 0; pending; ++window) {
        const double end = kSkewFirstWindow + window * kSkewWindow;
        const bool last = end > 0.1;  // takes every candidate left
        const float windowEnd = static_cast<float>(end);
        SkewWindow<SkewRun, WordStrips> measured{runs, m_skewStrips, ink, steps, width, height,
                                                 budget, reads, last, windowEnd};
        measureSkewWindow(measured);
        pending = measured.pending;
        exhausted = measured.exhausted;
        if (exhausted) {
            ZNDVR_LOG(kReconstruct,
                      "Skew search stopped after %lld pixel reads on a %lldx%lld page.\n",
                      static_cast<long long>(reads), static_cast<long long>(width),
                      static_cast<long long>(height));
            pending = false;
        }
        orderSteps(steps, windowStart, end, ordered, bins, m_skewStepBins);
        windowStart = static_cast<double>(windowEnd);

        for (const uint64_t packed : ordered) {
            const float slope = slopeOf(packed);
            sum += inkDifferenceOf(packed);
            ring[ringPos] = sum;
            if (++ringPos == kSkewRing) ringPos = 0;
            if (sum == support) {
                plateauEnd = slope;
            } else if (sum > support) {
                support = sum;
                plateauStart = slope;
                plateauEnd = slope;
            }
            if (slope > 0.03f && std::fabs(slope - plateauEnd) > 0.01f && sum < ring[ringPos]) {
                pending = false;
                break;
            }
        }
    }
    estimate.slope = (static_cast<double>(plateauStart) + plateauEnd) / 2.0;
    estimate.support = support;
    return estimate;
}

// The strips of a sampled word, made the first time one of the four
// estimates of the current orientation samples it (strips that would be
// too long stay empty: those steps read the page); -1 once too many words
// have strips.
int32_t ZNDVR_RotationRepair::skewStrips(const ZNDVR_InkCounter& ink, int32_t index,
                                         const TabWord& word) {
    for (size_t i = 0; i < m_skewStripCount; ++i)
        if (m_skewStrips[i].word == index) return static_cast<int32_t>(i);
    if (m_skewStripCount >= kStripMaxWords) return -1;

    // The largest step and shift of the vertical edge below kStripSlope,
    // over every origin the word can be sampled from (as in estimateSkew):
    // step k has the slope k / y and shifts the box up by (x k + 0.5) / y,
    // x and y the centre's distances from the origin's corner.
    const int64_t width = ink.width();
    const int64_t height = ink.height();
    const int64_t cx = (word.left + word.right) / 2;
    const int64_t cy = (word.top + word.bottom) / 2;
    int64_t steps = 0, shift = 0;
    for (const int32_t origin : {1, 2, 3, 4}) {
        int64_t x = cx;
        int64_t y = cy;
        mirrorByOrigin(origin, width, height, x, y);
        if (x <= 0 || y <= 0) continue;
        const int64_t k = static_cast<int64_t>(kStripSlope * static_cast<double>(y)) + 1;
        steps = std::max(steps, k);
        shift = std::max(shift, static_cast<int64_t>((static_cast<double>(x) * static_cast<double>(k) + 0.5) /
                                                     static_cast<double>(y)));
    }
    steps = std::min(steps, kStripMaxSteps);
    shift = std::min(shift, kStripMaxShift);

    if (m_skewStrips.size() <= m_skewStripCount) m_skewStrips.resize(m_skewStripCount + 1);
    WordStrips& strips = m_skewStrips[m_skewStripCount];
    strips.word = index;
    const int64_t left = word.left, top = word.top, right = word.right, bottom = word.bottom;
    // Step k reads columns left - k and right + 1 - k over rows
    // top - shift .. bottom - 1 - shift.
    const int64_t firstRow = std::max<int64_t>(0, top - shift);
    const int64_t rows = bottom - firstRow;
    const int64_t nearFirst = std::max<int64_t>(0, left - steps);
    const int64_t farFirst = std::max<int64_t>(0, right + 1 - steps);
    if (rows <= kStripMaxLength) {
        strips.nearEdge.buildColumns(ink, nearFirst, left - nearFirst, firstRow, rows);
        strips.farEdge.buildColumns(ink, farFirst, right + 1 - farFirst, firstRow, rows);
    } else {
        strips.nearEdge.clear();
        strips.farEdge.clear();
    }
    return static_cast<int32_t>(m_skewStripCount++);
}

// Lines the word boxes up with the slope and compares the ink inside them
// with the ink on three rings around them: text ink sits inside its boxes.
ZNDVR_RotationRepair::InkAlignment ZNDVR_RotationRepair::inkAlignmentTest(
    const InfoMineView& view, const QkZandavor::Bitmap& bitmap, double slope,
    int32_t origin) const {
    InkAlignment result;
    const int64_t width = static_cast<int64_t>(bitmap.get_width());
    const int64_t height = static_cast<int64_t>(bitmap.get_height());
    const ZNDVR_InkCounter ink(bitmap);
    const int64_t budget = inkReadBudget(width, height);
    const AlignmentSums sums = sumAlignment(view, ink, slope, origin, budget);
    if (sums.stoppedAt >= 0)
        ZNDVR_LOG(kReconstruct,
                  "Ink test stopped at word %d of %d after %lld pixel reads on a %lldx%lld page.\n",
                  sums.stoppedAt, view.endWord - view.firstWord, static_cast<long long>(sums.reads),
                  static_cast<long long>(width), static_cast<long long>(height));
    const int64_t used = sums.used, inside = sums.inside, rings = sums.rings;
    result.ratio = static_cast<double>(rings + 1) / static_cast<double>(inside + 1);
    if (used == 0) return result;
    const double insidePerWord = static_cast<double>(inside) / static_cast<double>(used);
    result.score = insidePerWord / (result.ratio * 100.0);
    result.ok = result.score > 20.0 && result.ratio < 0.11 + 0.004 * (result.score - 20.0);
    return result;
}

void ZNDVR_RotationRepair::shiftWordForRotation(TabWord& word) const {
    if (m_rotationOrigin == 0 || m_rotationResidual == 0.0) return;
    int64_t cy = (word.top + word.bottom) / 2;
    int64_t cx = (word.left + word.right) / 2;
    mirrorByOrigin(m_rotationOrigin, m_pageWidth, m_pageHeight, cx, cy);
    const int64_t hs = static_cast<int64_t>(static_cast<double>(cy) * m_rotationResidual + 0.5);
    const int64_t vs = static_cast<int64_t>(static_cast<double>(cx) * m_rotationResidual + 0.5);
    word.left = clampEdge(word.left - hs);
    word.right = clampEdge(word.right - hs);
    word.top = clampEdge(word.top - vs);
    word.bottom = clampEdge(word.bottom - vs);
}
