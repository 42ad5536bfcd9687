// Classification of a document by the template words on its first page,
// and the diagnostic self-test of a relearnable model.

#include <algorithm>
#include <cmath>

#include "learn/zndvr_classifier.h"
#include "model/zndvr_log.h"
#include "store/zndvr_infomine_view.h"

int32_t ZNDVR_Classifier::Classify(const InfoMineView* view) {
    static constexpr const char* kWhere = "ZNDVR_Classifier::Classify";
    if (m_classes == 0) {
        // Scores of an earlier model or document would pass for this one's.
        std::vector<ZNDVR_ScoredId>().swap(m_lastScores);
        return -1;
    }
    int32_t first = 0;
    int32_t end = 0;
    if (!viewRange(view, first, end)) {
        ZNDVR_LOG(kWhere, "No page to classify.\n");
        m_lastScores.clear();
        return -1;
    }
    m_scores.assign(m_classes, 0.0);

    // Each template word counts once, however often it is printed: a stamp
    // per final id marks the words this call has already scored.
    const uint32_t finalWords = m_finalDictionary.words();
    if (m_seenMark.size() < finalWords) m_seenMark.assign(finalWords, 0);
    if (++m_seenStamp == 0) {
        std::fill(m_seenMark.begin(), m_seenMark.end(), 0);
        m_seenStamp = 1;
    }
    const size_t seeks = m_wordWeightSeeks.size();
    for (int32_t i = first; i < end; ++i) {
        if (view->words[i].page != 0) break;  // the first page alone
        const uint32_t f = m_finalDictionary.lookup(wordKey(*view, i));
        if (f >= finalWords || m_seenMark[f] == m_seenStamp) continue;
        m_seenMark[f] = m_seenStamp;
        if (size_t{f} + 1 >= seeks) continue;
        const uint32_t stop = std::min<uint32_t>(m_wordWeightSeeks[f + 1], static_cast<uint32_t>(m_weights.size()));
        for (uint32_t k = m_wordWeightSeeks[f]; k < stop; ++k) {
            const clsf_weight_t& w = m_weights[k];
            if (w.cls >= 0 && static_cast<uint32_t>(w.cls) < m_classes)
                m_scores[static_cast<size_t>(w.cls)] += w.code;
        }
    }

    ZNDVR_LOG(kWhere, "Calculating scores for %u classes.\n", m_classes);
    int32_t winner = 0;
    double best = 0;
    for (uint32_t j = 0; j < m_classes; ++j) {
        if (m_scores[j] > best) {
            best = m_scores[j];
            winner = static_cast<int32_t>(j);
        }
    }
    if (m_relearnable != 0) {
        const uint32_t judged = static_cast<uint32_t>(
            std::min({size_t{m_classes}, m_pagesPerClass.size(), m_classAverages.size(), m_classThresholds.size()}));
        for (uint32_t j = 0; j < judged; ++j) {
            double& score = m_scores[j];
            ZNDVR_LOG(kWhere, "Initial score for class %u is %f\n", j, score);
            const double avg = m_classAverages[j];
            const double thr = m_classThresholds[j];
            const int32_t p = m_pagesPerClass[j];
            if ((p > 3 && score < avg - thr) || (p <= 3 && score < 0.25 * avg)) {
                score = 0;
            } else if (score > 0) {
                ZNDVR_LOG(kWhere, "score[%d]=%f max %f avg %f +/- %f => %f lpc %u\n", static_cast<int32_t>(j),
                          score, best, avg, thr, score - (avg - thr), static_cast<unsigned>(p));
            }
        }
    }
    double sum = 0;
    for (uint32_t j = 0; j < m_classes; ++j) sum += m_scores[j];
    const double won = m_scores[static_cast<size_t>(winner)];
    if (won == 0) {
        std::vector<ZNDVR_ScoredId>().swap(m_lastScores);
        ZNDVR_LOG(kWhere, "Treating class as unknown (lkb = %d, %g)!\n", winner, won);
        return -1;
    }
    m_lastScores.resize(m_classes);
    for (uint32_t j = 0; j < m_classes; ++j)
        m_lastScores[j] = {static_cast<int32_t>(j), sum > 0 ? static_cast<float>(m_scores[j] / sum) : 0.0f};
    std::sort(m_lastScores.begin(), m_lastScores.end(), ScoredIdLess());
    ZNDVR_LOG(kWhere, "bestClass %d\n", winner);
    return winner;
}

// How well each learned class's own words score it against the others;
// diagnostic output only.
void ZNDVR_Classifier::selfTest() const {
    static constexpr const char* kWhere = "ZNDVR_Classifier::selfTest";
    if (m_relearnable == 0 || m_classes < 2) return;
    std::vector<double> score(m_classes);
    for (uint32_t k = 0; k < m_classes && k < m_wordInfosPerClass.size(); ++k) {
        std::fill(score.begin(), score.end(), 0.0);
        unsigned long fc = 0, ic = 0;
        for (const cls_wrd_info_t& info : m_wordInfosPerClass[k]) {
            // Learning ids and final ids are numbered separately, so the word crosses over by its
            // stored key, which already includes any positional part.
            const uint32_t f = m_finalDictionary.lookupKey(m_learningDictionary.word(info.word),
                                                           m_learningDictionary.wordLength(info.word));
            if (f == ZNDVR_Dictionary::kNoWord) {
                ++fc;
                continue;
            }
            if (size_t{f} + 1 >= m_wordWeightSeeks.size()) {
                ZNDVR_LOG(kWhere, "Effed. %u %d\n", k, static_cast<int32_t>(f));
                continue;
            }
            if (m_wordWeightSeeks[f] >= m_weights.size()) {
                ZNDVR_LOG(kWhere, "Effed two. %u %d %lu\n", k, static_cast<int32_t>(f),
                          static_cast<unsigned long>(m_wordWeightSeeks[f]));
                continue;
            }
            const uint32_t stop = std::min<uint32_t>(m_wordWeightSeeks[f + 1], static_cast<uint32_t>(m_weights.size()));
            for (uint32_t i = m_wordWeightSeeks[f]; i < stop; ++i) {
                const clsf_weight_t& w = m_weights[i];
                if (w.cls < 0 || static_cast<uint32_t>(w.cls) >= m_classes) continue;
                // Every stored occurrence adds its codes here, whereas Classify counts a word once
                // per document, so these sums are not comparable with the class averages.
                score[static_cast<size_t>(w.cls)] += w.code;
                if (static_cast<uint32_t>(w.cls) == k) ++ic;
            }
        }
        unsigned long oc = 0;
        double s = 0, s2 = 0;
        for (uint32_t j = 0; j < m_classes; ++j) {
            // Classes without a score are left out, so the mean and deviation describe only the
            // classes that k's words also point to.
            if (j == k || score[j] <= 0) continue;
            ++oc;
            s += score[j];
            s2 += score[j] * score[j];
        }
        const double mean = oc > 0 ? s / static_cast<double>(oc) : 0.0;
        // Population deviation from the running sums: scores 2 and 4 give s2/oc = 10 and mean 3,
        // hence sqrt(10 - 9) = 1. The max stops a rounding error below 0 from yielding NaN.
        const double sgm = oc >= 2 ? std::sqrt(std::max(0.0, s2 / static_cast<double>(oc) - mean * mean)) : 0.0;
        ZNDVR_DEBUG(kWhere, "+++ %u: In-class %f out-of-class %f sgm %f (oc %lu ic %lu fc %lu tot %lu)\n", k,
                    score[k], mean, sgm, oc, ic, fc,
                    static_cast<unsigned long>(m_wordInfosPerClass[k].size()));
    }
}
