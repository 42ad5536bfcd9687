#include "learn/zndvr_word_score_matrix.h"

#include <algorithm>
#include <cmath>
#include <math.h>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/zndvr_log.h"
#include "store/zndvr_infomine_view.h"

namespace {

// The largest of 0 and the scores; a NaN never wins, and the result is the
// same in any order.
float rowMaximum(const float* s, size_t n) {
    size_t j = 0;
    float m = 0;
#if defined(__SSE2__)
    __m128 m0 = _mm_setzero_ps(), m1 = _mm_setzero_ps();
    for (; j + 8 <= n; j += 8) {
        // maxps keeps its second operand when the first is NaN.
        m0 = _mm_max_ps(_mm_loadu_ps(s + j), m0);
        m1 = _mm_max_ps(_mm_loadu_ps(s + j + 4), m1);
    }
    float lanes[8];
    _mm_storeu_ps(lanes, m0);
    _mm_storeu_ps(lanes + 4, m1);
    for (float v : lanes) m = std::max(m, v);
#endif
    for (; j < n; ++j) m = std::max(m, s[j]);
    return m;
}

// Scores above 0.1 divided by the maximum. A float quotient of two floats
// is the same whether taken in float or in double. When no score is above
// 0.1, or the maximum is 1 (a row normalised before), nothing changes and
// the row is not rewritten.
void normaliseScores(float* s, size_t n) {
    const float m = rowMaximum(s, n);
    if (!(m > 0.1f) || m == 1.0f) return;
    size_t j = 0;
#if defined(__SSE2__)
    const __m128 vm = _mm_set1_ps(m);
    const __m128 cut = _mm_set1_ps(0.1f);
    for (; j + 4 <= n; j += 4) {
        const __m128 v = _mm_loadu_ps(s + j);
        const __m128 above = _mm_cmpgt_ps(v, cut);
        _mm_storeu_ps(s + j, _mm_or_ps(_mm_and_ps(above, _mm_div_ps(v, vm)), _mm_andnot_ps(above, v)));
    }
#endif
    for (; j < n; ++j)
        if (s[j] > 0.1f) s[j] /= m;
}

}  // namespace

// ---- WordScoreMatrix ----

int32_t WordScoreMatrix::addRow(int32_t kind, int32_t field) {
    m_rows.push_back(ScoreSourceRow{kind, field, 1.0f, nullptr});
    return static_cast<int32_t>(m_rows.size()) - 1;
}

int32_t WordScoreMatrix::rowsOfKind(int32_t kind, std::map<int32_t, int32_t>& out) const {
    out.clear();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].kind == kind) out.emplace(m_rows[i].field, static_cast<int32_t>(i));
    return static_cast<int32_t>(out.size());
}

const ScoreSourceRow* WordScoreMatrix::row(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_rows.size()) return nullptr;
    return &m_rows[static_cast<size_t>(index)];
}

ScoreSourceRow* WordScoreMatrix::row(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= m_rows.size()) return nullptr;
    return &m_rows[static_cast<size_t>(index)];
}

float* WordScoreMatrix::rowScores(int32_t index) {
    ScoreSourceRow* r = row(index);
    return r ? r->scores : nullptr;
}

const float* WordScoreMatrix::rowScores(int32_t index) const {
    const ScoreSourceRow* r = row(index);
    return r ? r->scores : nullptr;
}

int32_t WordScoreMatrix::prepareForDocument(const InfoMineView* view) {
    if (m_rows.empty()) return 0;
    if (view == nullptr || view->document == nullptr) {
        ZNDVR_LOG("WordScoreMatrix::prepareForDocument", "No document to prepare for.\n");
        return -1;
    }
    const int32_t words = view->document->words;
    if (words < 0) {
        ZNDVR_LOG("WordScoreMatrix::prepareForDocument", "Document with %d words.\n", words);
        return -1;
    }
    // The engines only ever see a complete block or none.
    m_ready = 0;
    m_block.reset();
    for (ScoreSourceRow& r : m_rows) r.scores = nullptr;
    m_words = words;

    const size_t rows = m_rows.size();
    const size_t perRow = static_cast<size_t>(words);
    if (perRow != 0 && rows > std::numeric_limits<size_t>::max() / sizeof(float) / perRow) {
        ZNDVR_LOG("WordScoreMatrix::prepareForDocument", "Score block too large: %zu x %d.\n",
                  rows, words);
        return -1;
    }
    const size_t total = std::max<size_t>(rows * perRow, 1);
    m_block.reset(new (std::nothrow) float[total]());
    if (!m_block) {
        ZNDVR_LOG("WordScoreMatrix::prepareForDocument", "No memory for %zu x %d scores.\n", rows,
                  words);
        return -1;
    }
    for (size_t i = 0; i < rows; ++i) m_rows[i].scores = m_block.get() + i * perRow;
    m_ready = 1;
    return 0;
}

void WordScoreMatrix::normalizeRow(int32_t index) {
    float* s = rowScores(index);
    if (s == nullptr) return;
    normaliseScores(s, static_cast<size_t>(std::max(m_words, 0)));
}

void WordScoreMatrix::reset() {
    m_ready = 0;
    m_rows.clear();
    m_block.reset();
}

void WordScoreMatrix::clear() {
    reset();
    std::vector<ScoreSourceRow>().swap(m_rows);
}

// ---- ZNDVR_FieldScoreMixer ----

int32_t ZNDVR_FieldScoreMixer::connect(WordScoreMatrix* matrix, int32_t field) {
    m_matrix = matrix;
    m_rows.clear();
    if (matrix == nullptr) return 0;
    for (int32_t i = 0; i < matrix->rowCount(); ++i)
        if (matrix->row(i)->field == field) m_rows.push_back(i);
    return 0;
}

namespace {

constexpr double kCandidateCut = 0.01;

// Ascending by the upper four bytes, least significant first; stable, so
// keys that share them keep their order. A byte that every key shares
// costs no pass.
void radixSortHigh(uint64_t* keys, size_t n, std::vector<uint64_t>& scratch) {
    uint32_t counts[4][256] = {};
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < 4; ++b) ++counts[b][(keys[i] >> (32 + 8 * b)) & 0xFF];
    if (scratch.size() < n) scratch.resize(n);
    uint64_t* from = keys;
    uint64_t* to = scratch.data();
    for (int b = 0; b < 4; ++b) {
        const int shift = 32 + 8 * b;
        uint32_t* c = counts[b];
        if (c[(from[0] >> shift) & 0xFF] == n) continue;
        uint32_t at = 0;
        for (int d = 0; d < 256; ++d) {
            const uint32_t k = c[d];
            c[d] = at;
            at += k;
        }
        for (size_t i = 0; i < n; ++i) to[c[(from[i] >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::copy(from, from + n, keys);
}

// ScoredIdLess order through one 64-bit key per candidate: the scores are
// positive floats (above 0.01), whose bit patterns order as their values,
// and the ids are not negative.
inline uint64_t candidateKey(size_t word, double combined) {
    const float score = static_cast<float>(combined);
    uint32_t bits = 0;
    std::memcpy(&bits, &score, sizeof bits);
    return (uint64_t{0xFFFFFFFFu - bits} << 32) | static_cast<uint32_t>(word);
}

// Takes the combined scores word by word, in order: keeps every score in
// `combined`, the key of each candidate and the largest score (at least 0;
// a NaN never wins).
//
// With a limit only the best `limit` candidates are wanted. Every so often
// the keys are cut to the best `limit` so far; a later word then needs a
// score above the worst of those to enter: with an equal score it would
// rank behind it (its word comes later), and rounding to float keeps the
// order, so the double score must exceed that float. The keys are then no
// longer in word order (`cutDone`).
struct Selection {
    double* combined;
    uint64_t* keys;
    size_t count = 0;
    double top = 0.0;
    size_t limit = SIZE_MAX;
    size_t cutAt = SIZE_MAX;  // cut the keys once they are this many
    double cut = kCandidateCut;
    bool cutDone = false;

    void setLimit(int32_t n, size_t words) {
        if (n < 0 || static_cast<size_t>(n) >= words) return;
        limit = static_cast<size_t>(n);
        cutAt = std::max<size_t>(4 * limit, 256);
        if (limit == 0) raiseCut(std::numeric_limits<double>::infinity());
    }
    void raiseCut(double to) {
        cut = std::max(cut, to);
        cutDone = true;
#if defined(__SSE2__)
        vcut = _mm_set1_pd(cut);
#endif
    }
    void keepBest() {
        std::nth_element(keys, keys + limit, keys + count);
        count = limit;
        const uint64_t worst = *std::max_element(keys, keys + count);
        const uint32_t bits = 0xFFFFFFFFu - static_cast<uint32_t>(worst >> 32);
        float score = 0.0f;
        std::memcpy(&score, &bits, sizeof score);
        raiseCut(static_cast<double>(score));
    }

    void take(size_t j, double c) {
        combined[j] = c;
        if (c > top) top = c;
        if (c > cut) {
            keys[count++] = candidateKey(j, c);
            if (count >= cutAt) keepBest();
        }
    }
#if defined(__SSE2__)
    __m128d vtop = _mm_setzero_pd();
    __m128d vcut = _mm_set1_pd(kCandidateCut);
    // Words j .. j + 3; most blocks of a sparse row hold no candidate.
    void take4(size_t j, __m128d c01, __m128d c23) {
        _mm_storeu_pd(combined + j, c01);
        _mm_storeu_pd(combined + j + 2, c23);
        // maxpd keeps its second operand when the first is NaN.
        vtop = _mm_max_pd(c01, vtop);
        vtop = _mm_max_pd(c23, vtop);
        unsigned mask = static_cast<unsigned>(_mm_movemask_pd(_mm_cmpgt_pd(c01, vcut))) |
                        (static_cast<unsigned>(_mm_movemask_pd(_mm_cmpgt_pd(c23, vcut))) << 2);
        while (mask != 0) {
            const unsigned b = static_cast<unsigned>(__builtin_ctz(mask));
            keys[count++] = candidateKey(j + b, combined[j + b]);
            mask &= mask - 1;
        }
        if (count >= cutAt) keepBest();
    }
#endif
    double largest() const {
        double m = top;
#if defined(__SSE2__)
        double lanes[2];
        _mm_storeu_pd(lanes, vtop);
        for (double v : lanes)
            if (v > m) m = v;
#endif
        return m;
    }
};

// All the words of scores already combined.
void selectAll(Selection& sel, size_t n) {
    size_t j = 0;
#if defined(__SSE2__)
    for (; j + 4 <= n; j += 4)
        sel.take4(j, _mm_loadu_pd(sel.combined + j), _mm_loadu_pd(sel.combined + j + 2));
#endif
    for (; j < n; ++j) sel.take(j, sel.combined[j]);
}

// The weighted sum of one row (b null) or two rows, combined and selected
// in one pass: each product in single precision, summed in double, a's
// first.
void mixAndSelect(const float* a, float wa, const float* b, float wb, Selection& sel, size_t n) {
    size_t j = 0;
#if defined(__SSE2__)
    const __m128 va = _mm_set1_ps(wa);
    const __m128 vb = _mm_set1_ps(wb);
    for (; j + 4 <= n; j += 4) {
        const __m128 pa = _mm_mul_ps(_mm_loadu_ps(a + j), va);
        __m128d c01 = _mm_cvtps_pd(pa);
        __m128d c23 = _mm_cvtps_pd(_mm_movehl_ps(pa, pa));
        if (b != nullptr) {
            const __m128 pb = _mm_mul_ps(_mm_loadu_ps(b + j), vb);
            c01 = _mm_add_pd(c01, _mm_cvtps_pd(pb));
            c23 = _mm_add_pd(c23, _mm_cvtps_pd(_mm_movehl_ps(pb, pb)));
        }
        sel.take4(j, c01, c23);
    }
#endif
    for (; j < n; ++j) {
        double c = static_cast<double>(a[j] * wa);
        if (b != nullptr) c += static_cast<double>(b[j] * wb);
        sel.take(j, c);
    }
}

}  // namespace

int32_t ZNDVR_FieldScoreMixer::combine(int32_t limit) {
    m_candidates.clear();
    if (m_matrix == nullptr || !m_matrix->ready()) {
        ZNDVR_LOG("ZNDVR_FieldScoreMixer::combine", "Score matrix not prepared.\n");
        return -1;
    }
    for (int32_t r : m_rows) {
        if (m_matrix->rowScores(r) == nullptr) {
            ZNDVR_LOG("ZNDVR_FieldScoreMixer::combine", "Score row %d is gone.\n", r);
            return -1;
        }
    }

    // Weights first (they depend on the kinds alone), then each row is
    // normalised in place and mixed in.
    double weightSum = 0.0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const int32_t r = m_rows[i];
        ScoreSourceRow* row = m_matrix->row(r);
        if (row->kind == WordScoreMatrix::kKindDvn || row->kind == WordScoreMatrix::kKindRule) {
            row->weight = 1.0f;
            ZNDVR_DEBUG("ZNDVR_FieldScoreMixer::combine", "Field score index %lu -> %d weight 1.0!\n",
                        static_cast<unsigned long>(i), r);
        } else {
            row->weight = 0.5f;
            ZNDVR_DEBUG("ZNDVR_FieldScoreMixer::combine", "Field score index %lu -> %d weight 0.5!\n",
                        static_cast<unsigned long>(i), r);
        }
        weightSum += row->weight;
    }

    const int32_t words = m_matrix->words();
    const size_t n = static_cast<size_t>(std::max(words, 0));
    for (int32_t r : m_rows) {
        ScoreSourceRow* row = m_matrix->row(r);
        if (row->kind != WordScoreMatrix::kKindRule) normaliseScores(row->scores, n);
        if (!m_geometric) row->weight = static_cast<float>(row->weight / weightSum);
    }
    // Arithmetic without rows: every word 0, no candidate.
    if (!m_geometric && m_rows.empty()) return -1;

    // Geometric: a rule row takes part only where it can agree with the
    // rows taken before it (the field's other scorers first, then the
    // rule rows in order): when none of its scores above 0 falls on a word
    // they all score above 0 (a rule that finds nothing on this document,
    // or only look-alikes the other scorers rule out), it stays out of the
    // product and of W, where it would zero every word of the field.
    const std::vector<int32_t>* mixed = &m_rows;
    const bool hasRuleRows = std::any_of(m_rows.begin(), m_rows.end(), [&](int32_t r) {
        return m_matrix->row(r)->kind == WordScoreMatrix::kKindRule;
    });
    if (m_geometric && hasRuleRows) {
        if (!chooseGeometricRows(n, weightSum)) return -1;
        mixed = &m_mixed;
    }

    if (m_combined.size() < n) m_combined.resize(n);
    if (m_keys.size() < n) m_keys.resize(n);
    Selection sel{m_combined.data(), m_keys.data()};
    sel.setLimit(limit, n);
    double* c = sel.combined;
    if (!m_geometric && m_rows.size() <= 2) {
        const ScoreSourceRow* a = m_matrix->row(m_rows[0]);
        const ScoreSourceRow* b = m_rows.size() == 2 ? m_matrix->row(m_rows[1]) : nullptr;
        mixAndSelect(a->scores, a->weight, b ? b->scores : nullptr, b ? b->weight : 0.0f, sel, n);
    } else {
        bool first = true;
        for (int32_t r : *mixed) {
            const ScoreSourceRow* row = m_matrix->row(r);
            const float* s = row->scores;
            const float w = row->weight;
            if (m_geometric) {
                if (w == 1.0f) {
                    if (first)
                        for (size_t j = 0; j < n; ++j) c[j] = static_cast<double>(s[j]);
                    else
                        for (size_t j = 0; j < n; ++j) c[j] *= static_cast<double>(s[j]);
                } else {
                    if (first)
                        for (size_t j = 0; j < n; ++j) c[j] = static_cast<double>(powf(s[j], w));
                    else
                        for (size_t j = 0; j < n; ++j) c[j] *= static_cast<double>(powf(s[j], w));
                }
            } else {
                if (first)
                    for (size_t j = 0; j < n; ++j) c[j] = static_cast<double>(s[j] * w);
                else
                    for (size_t j = 0; j < n; ++j) c[j] += static_cast<double>(s[j] * w);
            }
            first = false;
        }
        if (m_geometric) {
            // Without rows every word scores pow(1, inf) = 1.
            const double exponent =
                weightSum > 0.0 ? 1.0 / weightSum : std::numeric_limits<double>::infinity();
            for (size_t j = 0; j < n; ++j) c[j] = first ? 1.0 : std::pow(c[j], exponent);
        }
        selectAll(sel, n);
    }

    // The first word with the highest score. When any word is a candidate
    // the best is one of them, and their keys are still in word order
    // unless they were cut to the best few.
    const double top = sel.largest();
    int32_t best = -1;
    if (top > 0.0) {
        if (sel.count > 0 && !sel.cutDone) {
            for (size_t i = 0; i < sel.count; ++i) {
                const size_t j = static_cast<size_t>(sel.keys[i] & 0xFFFFFFFFu);
                if (c[j] == top) {
                    best = static_cast<int32_t>(j);
                    break;
                }
            }
        } else {
            for (size_t j = 0; j < n; ++j) {
                if (c[j] == top) {
                    best = static_cast<int32_t>(j);
                    break;
                }
            }
        }
    }
    sortCandidates(sel.count, limit);
    return best;
}

bool ZNDVR_FieldScoreMixer::chooseGeometricRows(size_t n, double& weightSum) {
    if (m_alive.size() < n) m_alive.resize(n);
    uint8_t* alive = m_alive.data();
    std::fill(alive, alive + n, uint8_t{1});
    const auto narrow = [&](const float* s) {
        for (size_t j = 0; j < n; ++j) alive[j] &= static_cast<uint8_t>(s[j] > 0.0f);
    };
    m_taken.assign(m_rows.size(), 0);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const ScoreSourceRow* row = m_matrix->row(m_rows[i]);
        if (row->kind == WordScoreMatrix::kKindRule) continue;
        m_taken[i] = 1;
        narrow(row->scores);
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const ScoreSourceRow* row = m_matrix->row(m_rows[i]);
        if (row->kind != WordScoreMatrix::kKindRule) continue;
        const float* s = row->scores;
        size_t j = 0;
        while (j < n && !(alive[j] && s[j] > 0.0f)) ++j;
        if (j == n) continue;
        m_taken[i] = 1;
        narrow(s);
    }
    m_mixed.clear();
    weightSum = 0.0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (!m_taken[i]) continue;
        m_mixed.push_back(m_rows[i]);
        weightSum += m_matrix->row(m_rows[i])->weight;
    }
    // Nothing but rule rows that find nothing: nothing is found.
    return !m_mixed.empty();
}

// Without a limit the keys were collected in word order, so a stable sort
// on the score half alone gives equal scores by the smaller word. With one
// they may have been cut out of that order; every key is distinct (the
// word is in it), so the best `limit` keys, sorted whole, are the first
// `limit` of the whole order.
void ZNDVR_FieldScoreMixer::sortCandidates(size_t count, int32_t limit) {
    uint64_t* keys = m_keys.data();
    if (limit >= 0) {
        const size_t kept = std::min(count, static_cast<size_t>(limit));
        if (kept < count) std::nth_element(keys, keys + kept, keys + count);
        std::sort(keys, keys + kept);
        count = kept;
    } else if (count < 256) {  // the counting costs more than it saves
        std::sort(keys, keys + count);
    } else {
        radixSortHigh(keys, count, m_sortScratch);
    }
    m_candidates.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t bits = 0xFFFFFFFFu - static_cast<uint32_t>(keys[i] >> 32);
        float score = 0.0f;
        std::memcpy(&score, &bits, sizeof score);
        m_candidates[i] = ZNDVR_ScoredId{static_cast<int32_t>(keys[i] & 0xFFFFFFFFu), score};
    }
}
