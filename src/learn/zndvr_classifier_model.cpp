// Classifier model building: word entropies, colliding classes, the
// template words of each class with their weights, and the index from final
// word ids to their weights.

#include <algorithm>
#include <cmath>

#include "learn/zndvr_classifier.h"
#include "model/zndvr_log.h"

namespace {

// Brings words with the same classes next to each other, which FindCollidingClasses needs to count
// them as runs. Halving classCount puts words of two and three classes in one block, so a
// three-class word also counts towards the run of its first two classes. N and the word id only
// make the order definite.
struct EntroLess {
    bool operator()(const entro_t& a, const entro_t& b) const {
        if ((a.classCount >> 1) != (b.classCount >> 1)) return (a.classCount >> 1) < (b.classCount >> 1);
        for (int k = 0; k < 3; ++k)
            if (a.cls[k] != b.cls[k]) return a.cls[k] < b.cls[k];
        if (a.N != b.N) return a.N < b.N;
        return a.word < b.word;
    }
};

// Makes each word's occurrences one run, ordered by page, so FinalizeTemplateDocs can count pages
// and spot repeats on a page by comparing neighbours.
struct ClsWrdInfoLess {
    bool operator()(const cls_wrd_info_t& a, const cls_wrd_info_t& b) const {
        const auto wa = static_cast<int32_t>(a.word);
        const auto wb = static_cast<int32_t>(b.word);
        if (wa != wb) return wa < wb;
        if (a.doc != b.doc) return a.doc < b.doc;
        if (a.x != b.x) return a.x < b.x;
        return a.y < b.y;
    }
};

// Heaviest first, so that cutting the list short keeps the best words; the id settles equal
// weights and keeps the result repeatable.
struct TemplateEntryLess {
    bool operator()(const ZNDVR_Classifier::TemplateEntry& a,
                    const ZNDVR_Classifier::TemplateEntry& b) const {
        if (a.w != b.w) return a.w > b.w;
        return a.word < b.word;
    }
};

// Keeps all weights of a final word together, as the seek table requires, with its classes
// ascending.
struct ClsfWeightLess {
    bool operator()(const clsf_weight_t& a, const clsf_weight_t& b) const {
        if (a.word != b.word) return a.word < b.word;
        return a.cls < b.cls;
    }
};

constexpr size_t kMaxTemplateWords = 251;
// The first 11 entries of the sorted list are exempt from kMinWeight, so a class whose words are
// all widely shared still gets template words.
constexpr size_t kAlwaysKept = 11;
constexpr double kMinWeight = 0.4;

}  // namespace

uint16_t ZNDVR_Classifier::weightCode(double w) {
    // A weight of 1 would divide by zero below, and larger logarithms would not fit 16 bits. Just
    // under this limit the code is about 65500, while a weight of 0.5 gives ln 2 * 10000 = 6931.
    if (w > 0.99857) return 0xFFFF;
    if (!(w >= 1e-7)) return 0;  // also NaN
    return static_cast<uint16_t>(std::log(1.0 / (1.0 - w)) * 10000.0);
}

int32_t ZNDVR_Classifier::learn_Post_global() {
    static constexpr const char* kWhere = "ZNDVR_Classifier::learn_Post_global";
    const uint64_t learnedSize = m_learningDictionary.storedSize();
    ZNDVR_LOG(kWhere, "Temporary DCT post:\t\t%lu bytes!\n", static_cast<unsigned long>(learnedSize));
    // The order matters: this step fills the word totals that FinalizeTemplateDocs divides by and
    // the sorted table that FindCollidingClasses uses up. Weights and final dictionary are emptied
    // before the class loop because each class appends to both, and the seeks come last because
    // they need the complete list.
    CalculateClassEntropies();
    FindCollidingClasses();
    std::vector<clsf_weight_t>().swap(m_weights);
    m_finalDictionary.clear();
    for (uint32_t c = 0; c < m_classes && c < m_pagesPerClass.size(); ++c)
        FinalizeTemplateDocs(static_cast<int32_t>(c), m_pagesPerClass[c]);
    BuildWordWeightSeeks();
    // The word infos per class stay in both modes: a later pass may still
    // append classes to this learning data.
    const uint64_t finalSize = m_finalDictionary.storedSize();
    ZNDVR_LOG(kWhere, "Final DCT:\t\t%lu bytes (factor is %5.3f) %d words!\n",
              static_cast<unsigned long>(finalSize),
              finalSize > 0 ? static_cast<double>(learnedSize) / static_cast<double>(finalSize) : 0.0,
              static_cast<int32_t>(m_finalDictionary.words()));
    return 0;
}

// The entropy table is always a working copy, so the accumulators survive
// for later passes.
int32_t ZNDVR_Classifier::CalculateClassEntropies() {
    ZNDVR_TRACE("ZNDVR_Classifier::CalculateClassEntropies");
    m_wordTotals.assign(m_wordStatistics.size(), 0);
    m_finalisedStatistics = m_wordStatistics;
    for (size_t i = 0; i < m_finalisedStatistics.size(); ++i) {
        entro_t& e = m_finalisedStatistics[i];
        const double n = e.N;
        // Entropy in bits is (ln N - S / N) / ln 2. A word on four pages in each of two classes
        // has N = 8 and S = 2 * 4 ln 4, which gives 1 bit; a word of a single class gives 0. Words
        // without pages get a large value instead of the logarithm of 0.
        const double h = e.N > 0 ? (std::log(n) - static_cast<double>(e.S) / n) / std::log(2.0) : 99999.0;
        e.S = static_cast<float>(h);
        // The index is the learning id only until the sort, so it is stored in the record first;
        // m_wordTotals stays indexed by learning id.
        e.word = static_cast<int32_t>(i);
        m_wordTotals[i] = e.N;
    }
    std::sort(m_finalisedStatistics.begin(), m_finalisedStatistics.end(), EntroLess());
    return 0;
}

int32_t ZNDVR_Classifier::FindCollidingClasses() {
    static constexpr const char* kWhere = "ZNDVR_Classifier::FindCollidingClasses";
    ZNDVR_TRACE(kWhere);
    m_collisionGroups = 0;
    m_collisionMap.clear();
    std::vector<entro_t>& v = m_finalisedStatistics;
    // The loop compares each record with the one after it, so the last real record needs a
    // successor.
    v.push_back(entro_t{});  // sentinel
    const size_t classSlots = m_pagesPerClass.size();
    auto pages = [&](uint16_t cls) { return static_cast<double>(m_pagesPerClass[cls]); };
    int64_t pc = 0, tc = 0;
    double ps = 0, ts = 0;
    // Stops at the sentinel even when the dictionary outnumbers the table.
    const size_t walk = std::min<size_t>(m_learningDictionary.words(), v.size() - 1);
    for (size_t j = 0; j < walk; ++j) {
        const entro_t& r = v[j];
        const entro_t& s = v[j + 1];
        if (r.cls[0] == s.cls[0] && r.cls[1] == s.cls[1]) {
            // Words on fewer than five pages do not count as evidence, though they still keep a
            // run going.
            if (r.N >= 5) {
                ++pc;
                ps += r.N;
            }
            if (r.cls[2] != 0 && r.cls[2] == s.cls[2]) {
                if (r.N >= 5) {
                    ++tc;
                    ts += r.N;
                }
            } else {
                // Ends a run of words sharing three classes. The slot checks must come before
                // pages(), which indexes m_pagesPerClass directly. Only the first and third class
                // are joined here; the second joins through the pair test, if that passes.
                if (tc >= 7 && r.cls[0] < classSlots && r.cls[1] < classSlots && r.cls[2] < classSlots &&
                    ts > 3.4 * (pages(r.cls[0]) + pages(r.cls[1]) + pages(r.cls[2])))
                    mergeClasses(r.cls[0], r.cls[2]);
                tc = 0;
                ts = 0;
            }
        } else {
            // Ends a run of words sharing the first two classes. Two classes of 10 pages each need
            // page counts above 3.4 * 20 = 68 in total, so seven counted words with N = 10 (sum
            // 70) are enough. The classCount test rejects a run whose closing word belongs to one
            // class or to more than three.
            if (r.cls[0] < classSlots && r.cls[1] < classSlots &&
                ps > 3.4 * (pages(r.cls[0]) + pages(r.cls[1])) && pc >= 7 &&
                (r.classCount == 2 || r.classCount == 3))
                mergeClasses(r.cls[0], r.cls[1]);
            pc = tc = 0;
            ps = ts = 0;
        }
    }
    std::vector<entro_t>().swap(m_finalisedStatistics);
    ZNDVR_LOG(kWhere, "We have %d class collisions map size %lu.\n",
              static_cast<int32_t>(m_collisionGroups), static_cast<unsigned long>(m_collisionMap.size()));
    return 0;
}

void ZNDVR_Classifier::mergeClasses(int32_t a, int32_t b) {
    auto ia = m_collisionMap.find(a);
    auto ib = m_collisionMap.find(b);
    if (ia == m_collisionMap.end() && ib == m_collisionMap.end()) {
        // Group numbers start at 1 and are not given back when groups join, so a new group cannot
        // take a number still in use.
        ++m_collisionGroups;
        m_collisionMap[a] = static_cast<int32_t>(m_collisionGroups);
        m_collisionMap[b] = static_cast<int32_t>(m_collisionGroups);
    } else if (ia == m_collisionMap.end()) {
        m_collisionMap[a] = ib->second;
    } else if (ib == m_collisionMap.end()) {
        m_collisionMap[b] = ia->second;
    } else if (ia->second != ib->second) {
        // Both classes already have groups, so every member of the higher-numbered one moves to
        // the lower. With 1 and 2 in group 1 and 3 and 4 in group 2, merging 2 and 3 puts all four
        // in group 1.
        const int32_t g = std::min(ia->second, ib->second);
        const int32_t h = std::max(ia->second, ib->second);
        for (auto& [cls, group] : m_collisionMap)
            if (group == h) group = g;
    }
}

int32_t ZNDVR_Classifier::FinalizeTemplateDocs(int32_t c, int32_t pages) {
    static constexpr const char* kWhere = "ZNDVR_Classifier::FinalizeTemplateDocs";
    if (c < 0 || static_cast<size_t>(c) >= m_wordInfosPerClass.size()) return 0;
    std::vector<cls_wrd_info_t>& infos = m_wordInfosPerClass[static_cast<size_t>(c)];
    std::sort(infos.begin(), infos.end(), ClsWrdInfoLess());
    // A word must be on at least two pages of the class to become a template word, unless the
    // class has only one page.
    const size_t m = pages == 1 ? 1 : 2;
    ZNDVR_LOG(kWhere, "Processing %lu class word infos for class %d...\n",
              static_cast<unsigned long>(infos.size()), c);

    std::vector<TemplateEntry> entries;
    for (size_t begin = 0; begin < infos.size();) {
        size_t end = begin + 1;
        while (end < infos.size() && infos[end].word == infos[begin].word) ++end;
        const size_t n = end - begin;
        const uint32_t w = infos[begin].word;
        // n counts occurrences and is only a quick first test; d, the number of distinct pages,
        // decides below. The total must be positive because the weight is divided by it.
        if (n >= m && w < m_wordTotals.size() && m_wordTotals[w] > 0) {
            uint32_t d = 1;
            bool repeated = false;
            double sx = 0, sy = 0;
            for (size_t i = begin; i < end; ++i) {
                if (i > begin) {
                    if (infos[i].doc != infos[i - 1].doc) ++d;
                    else repeated = true;
                }
                sx += infos[i].x;
                sy += infos[i].y;
            }
            if (d >= m) {
                const double dd = d;
                // The weight is roughly the share of the word's pages that belong to this class:
                // on 4 pages here out of 5 in total it is (4 - 0.015 * 2) / 5 = 0.794. The
                // square-root term keeps a word found only in this class below 1, less so as pages
                // grow: 0.985 for one page, 0.9985 for 100.
                TemplateEntry e{static_cast<int32_t>(w),
                                static_cast<float>((dd - 0.015 * std::sqrt(dd)) / m_wordTotals[w]), d, 0, 0};
                // A word printed twice on one page has no single typical place, so it keeps
                // position 0, 0.
                if (!repeated) {
                    const double mx = sx / static_cast<double>(n);
                    const double my = sy / static_cast<double>(n);
                    double ax = 0, ay = 0;
                    for (size_t i = begin; i < end; ++i) {
                        ax += std::fabs(mx - infos[i].x);
                        ay += std::fabs(my - infos[i].y);
                    }
                    ax /= static_cast<double>(n);
                    ay /= static_cast<double>(n);
                    // The mean position is kept only if occurrences stay close to it, on average
                    // within 3 steps across and 10 down, a step being 16 page units. Rounding
                    // cannot overflow the byte, as a mean of 255 becomes 255.5 and truncates to
                    // 255.
                    if (ax < 3 && ay < 10) {
                        e.x = static_cast<uint8_t>(mx + 0.5);
                        e.y = static_cast<uint8_t>(my + 0.5);
                    }
                }
                entries.push_back(e);
            }
        }
        begin = end;
    }
    std::sort(entries.begin(), entries.end(), TemplateEntryLess());

    double p = 0, q = 0;
    for (size_t i = 0; i < entries.size() && i < kMaxTemplateWords; ++i) {
        const TemplateEntry& e = entries[i];
        // The list is sorted by falling weight, so no later entry can reach the minimum either.
        if (i >= kAlwaysKept && e.w < kMinWeight) {
            ZNDVR_LOG(kWhere, "Stopping at wgt %lu of %lu!\n", static_cast<unsigned long>(i),
                      static_cast<unsigned long>(entries.size()));
            break;
        }
        const auto lw = static_cast<uint32_t>(e.word);
        const uint32_t f =
            m_finalDictionary.addKey(m_learningDictionary.word(lw), m_learningDictionary.wordLength(lw));
        if (f == ZNDVR_Dictionary::kNoWord) continue;
        const uint16_t code = weightCode(e.w);
        m_weights.push_back({c, static_cast<int32_t>(f), code, e.x, e.y});
        // Pages are numbered in 16 bits, so d is at most 65536 and the product with a 16-bit code
        // still fits 32 bits. Its square would not, hence the double below.
        const uint32_t product = uint32_t{code} * e.d;
        p += product;
        q += static_cast<double>(product) * product;
    }

    const double docs = pages;
    // Each word adds its code on d of the pages, so this is the mean score of a learning page
    // under Classify's once-per-document rule. Codes 6931 on 4 of 4 pages and 10000 on 2 of 4 give
    // (27724 + 20000) / 4 = 11931.
    const double avg = pages > 0 ? p / docs : 0.0;
    const double spread = pages > 1 ? std::sqrt(q / docs) : avg * 0.125;
    ZNDVR_LOG(kWhere, "Average class %d score is %f +- %f (from %u docs).\n", c, avg, spread,
              static_cast<unsigned>(pages));
    if (m_classAverages.size() <= static_cast<size_t>(c)) m_classAverages.resize(size_t(c) + 1, 0.0);
    if (m_classThresholds.size() <= static_cast<size_t>(c)) m_classThresholds.resize(size_t(c) + 1, 0.0);
    m_classAverages[static_cast<size_t>(c)] = avg;
    // Each case keeps the threshold below a positive average, so the floor avg - threshold that
    // Classify uses stays above 0. For an average of 11931 and a spread of 17092 the last case
    // applies: threshold 8948, floor 2983.
    m_classThresholds[static_cast<size_t>(c)] =
        avg > 2 * spread ? 2 * spread : avg > spread ? spread : 0.75 * avg;
    return 0;
}

int32_t ZNDVR_Classifier::BuildWordWeightSeeks() {
    ZNDVR_TRACE("ZNDVR_Classifier::BuildWordWeightSeeks");
    std::sort(m_weights.begin(), m_weights.end(), ClsfWeightLess());
    const uint32_t words = m_finalDictionary.words();
    // The extra entry closes the last word's range, so the weights of word f run from seek f up to
    // seek f + 1. Sorted weights for words 0, 0, 1, 2, 2 give the seeks 0, 2, 3, 5.
    m_wordWeightSeeks.assign(size_t{words} + 1, 0);
    for (size_t i = 0; i < m_weights.size(); ++i) {
        const auto f = static_cast<uint32_t>(m_weights[i].word);
        if ((i == 0 || m_weights[i - 1].word != m_weights[i].word) && f < words)
            m_wordWeightSeeks[f] = static_cast<uint32_t>(i);
    }
    m_wordWeightSeeks[words] = static_cast<uint32_t>(m_weights.size());
    return 0;
}
