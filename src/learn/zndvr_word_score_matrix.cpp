#include "learn/zndvr_word_score_matrix.h"

#include <algorithm>
#include <cmath>
#include <math.h>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "model/zndvr_log.h"
#include "store/zndvr_infomine_view.h"

namespace {

// The largest of 0 and the scores. Eight running maxima keep the loop from
// waiting on one; the result is the same in any order (a NaN never wins).
float rowMaximum(const float* s, size_t n) {
    float m0 = 0, m1 = 0, m2 = 0, m3 = 0, m4 = 0, m5 = 0, m6 = 0, m7 = 0;
    size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        m0 = std::max(m0, s[j]);
        m1 = std::max(m1, s[j + 1]);
        m2 = std::max(m2, s[j + 2]);
        m3 = std::max(m3, s[j + 3]);
        m4 = std::max(m4, s[j + 4]);
        m5 = std::max(m5, s[j + 5]);
        m6 = std::max(m6, s[j + 6]);
        m7 = std::max(m7, s[j + 7]);
    }
    for (; j < n; ++j) m0 = std::max(m0, s[j]);
    return std::max({m0, m1, m2, m3, m4, m5, m6, m7});
}

// Scores above 0.1 divided by the maximum. A float quotient of two floats
// is the same whether taken in float or in double.
void normaliseScores(float* s, size_t n) {
    const float m = rowMaximum(s, n);
    for (size_t j = 0; j < n; ++j)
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

// Ascending, least significant byte first; a byte that every key shares
// costs no pass.
void radixSort(std::vector<uint64_t>& keys, std::vector<uint64_t>& scratch) {
    const size_t n = keys.size();
    if (n < 256) {  // the counting costs more than it saves
        std::sort(keys.begin(), keys.end());
        return;
    }
    uint32_t counts[8][256] = {};
    for (uint64_t k : keys)
        for (int b = 0; b < 8; ++b) ++counts[b][(k >> (8 * b)) & 0xFF];
    scratch.resize(n);
    uint64_t* from = keys.data();
    uint64_t* to = scratch.data();
    for (int b = 0; b < 8; ++b) {
        uint32_t* c = counts[b];
        if (c[(from[0] >> (8 * b)) & 0xFF] == n) continue;
        uint32_t at = 0;
        for (int d = 0; d < 256; ++d) {
            const uint32_t k = c[d];
            c[d] = at;
            at += k;
        }
        for (size_t i = 0; i < n; ++i) to[c[(from[i] >> (8 * b)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys.data()) std::copy(from, from + n, keys.data());
}

}  // namespace

// ScoredIdLess order through one 64-bit key per candidate: the scores are
// positive floats (above 0.01), whose bit patterns order as their values,
// and the ids, collected in ascending order, are not negative.
void ZNDVR_FieldScoreMixer::sortCandidates() {
    m_keys.resize(m_candidates.size());
    for (size_t i = 0; i < m_candidates.size(); ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &m_candidates[i].score, sizeof bits);
        m_keys[i] = (uint64_t{0xFFFFFFFFu - bits} << 32) | static_cast<uint32_t>(m_candidates[i].id);
    }
    radixSort(m_keys, m_sortScratch);
    for (size_t i = 0; i < m_keys.size(); ++i) {
        const uint32_t bits = 0xFFFFFFFFu - static_cast<uint32_t>(m_keys[i] >> 32);
        float score = 0.0f;
        std::memcpy(&score, &bits, sizeof score);
        m_candidates[i] = ZNDVR_ScoredId{static_cast<int32_t>(m_keys[i] & 0xFFFFFFFFu), score};
    }
}

int32_t ZNDVR_FieldScoreMixer::combine() {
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
    m_combined.resize(n);
    double* c = m_combined.data();
    bool first = true;
    for (int32_t r : m_rows) {
        ScoreSourceRow* row = m_matrix->row(r);
        float* s = row->scores;
        if (row->kind != WordScoreMatrix::kKindRule) normaliseScores(s, n);
        if (m_geometric) {
            const float w = row->weight;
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
            row->weight = static_cast<float>(row->weight / weightSum);
            const float w = row->weight;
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
    } else if (first) {
        std::fill(c, c + n, 0.0);  // arithmetic without rows: every word 0
    }

    int32_t best = -1;
    double bestScore = 0.0;
    for (size_t j = 0; j < n; ++j) {
        if (c[j] > bestScore) {
            bestScore = c[j];
            best = static_cast<int32_t>(j);
        }
        if (c[j] > 0.01) m_candidates.push_back(ZNDVR_ScoredId{static_cast<int32_t>(j), static_cast<float>(c[j])});
    }
    sortCandidates();
    return best;
}
