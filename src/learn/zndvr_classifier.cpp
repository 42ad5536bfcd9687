// Classifier wiring and the per-page and per-class learning accumulation.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "learn/zndvr_classifier.h"
#include "model/zndvr_alphatable.h"
#include "model/zndvr_io.h"
#include "model/zndvr_log.h"
#include "model/zndvr_text.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_view.h"

namespace {

// d ln d, with 0 ln 0 = 0.
inline double dLnD(double d) { return d > 0 ? d * std::log(d) : 0.0; }

// Counts from a stream may be anything: the sum saturates instead of
// overflowing.
inline int32_t addSaturated(int32_t a, int64_t b) {
    // For example, 2147483600 plus 100 stays at 2147483647.
    const int64_t s = int64_t{a} + b;
    return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

}  // namespace

ZNDVR_Classifier::ZNDVR_Classifier() = default;

// The self test runs in the destructor's body, while the members still exist, and only with debug
// logging switched on.
ZNDVR_Classifier::~ZNDVR_Classifier() {
    if (QkZandavor::Logger::GetInstance().GetLogDebugInfo()) selfTest();
}

// The pointer is kept, so the table must outlive its use here. A null table is refused and the
// earlier one stays in place.
int32_t ZNDVR_Classifier::setAlphaTable(const AlphaTable* table) {
    if (table == nullptr) return -1;
    m_table = table;
    m_learningDictionary.setAlphaTable(table);
    m_finalDictionary.setAlphaTable(table);
    return 0;
}

int32_t ZNDVR_Classifier::setInfoMine(ZNDVR_InfoMine* infoMine) {
    if (infoMine == nullptr) return -1;
    m_infoMine = infoMine;
    infoMine->setBuildClassPages(true);
    return 0;
}

void ZNDVR_Classifier::setRawMode(uint32_t mode) {
    m_learningDictionary.setRawMode(mode);
    m_finalDictionary.setRawMode(mode);
}

// The flag changes the keys that wordKey builds, so words learned under one setting do not match
// keys built under the other.
void ZNDVR_Classifier::setUsePositionalInformation(bool on) {
    static constexpr const char* kWhere = "ZNDVR_Classifier::setUsePositionalInformation";
    const uint8_t flag = on ? 1 : 0;
    if (flag != m_bUsePositionalInformation)
        ZNDVR_LOG(kWhere,
                  "WARNING: Positional Information Usage Policy MIGHT have Changed. CLASSIFIER "
                  "(aka Zandavor) might need RE-TRAINING!\n");
    m_bUsePositionalInformation = flag;
    ZNDVR_LOG(kWhere,
              "Setting m_bUsePositionalInformation=%u, WARNING: In some cases re-training might be "
              "needed. Engine is not enforcing sane use (since alteration of this setting is "
              "allowed and possible during runtime and might have desired effects...)\n",
              static_cast<unsigned>(flag));
}

// Limits the view's word range to the document. With 200 words, the range 50 to 300 becomes 50 to
// 200, and a start of 250 gives the empty range 200 to 200. On false the outputs are not set.
bool ZNDVR_Classifier::viewRange(const InfoMineView* view, int32_t& first, int32_t& end) const {
    if (view == nullptr || view->words == nullptr || view->text == nullptr ||
        view->document == nullptr || view->document->words < 0 || view->document->textLength < 0)
        return false;
    const int32_t words = view->document->words;
    first = std::clamp(view->firstWord, 0, words);
    end = std::clamp(view->endWord, first, words);
    return true;
}

// The result points either into the view's text or into m_keyBuffer, which the next call
// overwrites, so it must be used or copied before then. If the buffer cannot grow, the key is
// empty.
const char* ZNDVR_Classifier::wordKey(const InfoMineView& view, int32_t i) {
    const TabWord& w = view.words[i];
    const char* text = zndvr_text::at(view.text, view.document->textLength, w.textOffset);
    if (m_bUsePositionalInformation == 0) return text;
    // The word's text and its place in 128-pixel cells.
    char suffix[32];
    // Shifting by 7 divides by 128: a word "Total" at left 300 and top 1000 gets the key
    // "Total__002_007". A shifted 32-bit value has at most 9 characters including its sign, so the
    // suffix fits its 32 bytes.
    const int n = std::snprintf(suffix, sizeof suffix, "__%03d_%03d", w.left >> 7, w.top >> 7);
    const size_t length = std::strlen(text);
    const size_t need = length + static_cast<size_t>(n) + 1;
    if (m_keyBuffer.size() < need && !zndvr_io::tryResize(m_keyBuffer, need)) return "";
    std::memcpy(m_keyBuffer.data(), text, length);
    std::memcpy(m_keyBuffer.data() + length, suffix, static_cast<size_t>(n) + 1);
    return m_keyBuffer.data();
}

// Swapping with an empty temporary releases the memory, which clear() would leave allocated.
int32_t ZNDVR_Classifier::resetModel() {
    std::vector<entro_t>().swap(m_wordStatistics);
    std::vector<entro_t>().swap(m_finalisedStatistics);
    std::vector<clsf_weight_t>().swap(m_weights);
    std::vector<int32_t>().swap(m_pagesPerClass);
    std::vector<std::vector<cls_wrd_info_t>>().swap(m_wordInfosPerClass);
    m_classes = 0;
    m_lastNewClass = -1;
    return 0;
}

// Has to run before the first page of a class, or the pages of the previous class would be counted
// with it. It also ends the chance to undo that class with dropLastClass.
int32_t ZNDVR_Classifier::beginClass() {
    // Only the words the last class touched have a count, so resetting those avoids a walk through
    // the whole table. The id list must therefore be used before it is cleared.
    for (uint32_t id : m_classWordIds) m_classWordPages[id] = 0;
    m_classWordIds.clear();
    m_currentPages = 0;
    std::vector<cls_wrd_info_t>().swap(m_classWordInfos);
    m_lastNewClass = -1;
    return 0;
}

// Gives the number of pages of the current class that contain the word; an id beyond the table
// counts as 0.
int32_t ZNDVR_Classifier::classWordPages(uint32_t learningId) const {
    return learningId < m_classWordPages.size() ? m_classWordPages[learningId] : 0;
}

// Adds one page to the current class. A word counts once per page however often it occurs, and a
// page that yields no word ids is not counted, though the result is still 0.
int32_t ZNDVR_Classifier::learn_Main(const InfoMineView* view, int32_t k) {
    static constexpr const char* kWhere = "ZNDVR_Classifier::learn_Main";
    int32_t first = 0;
    int32_t end = 0;
    if (!viewRange(view, first, end)) {
        ZNDVR_LOG(kWhere, "No page to learn from.\n");
        return -1;
    }
    m_pageIds.clear();
    for (int32_t i = first; i < end; ++i) {
        const uint32_t id = m_learningDictionary.add(wordKey(*view, i));
        if (id == ZNDVR_Dictionary::kNoWord) continue;
        const TabWord& w = view->words[i];
        m_pageIds.push_back(id);
        // Each occurrence is kept, repeats included, with its position in units of 16: a left edge
        // of 300 is stored as 18.
        m_classWordInfos.push_back({id, static_cast<uint16_t>(k), static_cast<uint8_t>(w.left >> 4),
                                    static_cast<uint8_t>(w.bottom >> 4)});
    }
    size_t distinct = 0;
    if (!m_pageIds.empty()) {
        // The ids 7, 3, 7 become 3, 7. This gives one count per page and puts the largest id last,
        // from which the needed table size of 8 follows.
        std::sort(m_pageIds.begin(), m_pageIds.end());
        m_pageIds.erase(std::unique(m_pageIds.begin(), m_pageIds.end()), m_pageIds.end());
        distinct = m_pageIds.size();
        const size_t need = size_t{m_pageIds.back()} + 1;
        // Both tables grow before any page count changes, so running out of memory leaves those
        // counts as they were.
        if ((m_wordStatistics.size() < need && !zndvr_io::tryResize(m_wordStatistics, need)) ||
            (m_classWordPages.size() < need && !zndvr_io::tryResize(m_classWordPages, need))) {
            ZNDVR_LOG(kWhere, "No memory for %lu word statistics.\n", static_cast<unsigned long>(need));
            return -1;
        }
        // An id enters the list only when its count leaves 0, which keeps the list free of
        // duplicates across pages.
        for (uint32_t id : m_pageIds)
            if (m_classWordPages[id]++ == 0) m_classWordIds.push_back(id);
        ++m_currentPages;
    }
    ZNDVR_LOG(kWhere, "LP count %d map size %lu wid cnt %lu twv %lu\n", m_currentPages,
              static_cast<unsigned long>(m_classWordIds.size()), static_cast<unsigned long>(distinct),
              static_cast<unsigned long>(m_classWordInfos.size()));
    return 0;
}

// Merges the counts of the current class into the word statistics: N sums the page counts d, and S
// sums d ln d. A word on 3 pages of one class and 1 page of another has N = 4 and S = 3 ln 3 + 0,
// about 3.30. A c equal to the number of classes appends a class, a smaller one replaces it, and a
// larger one gives -2.
int32_t ZNDVR_Classifier::learn_Post(int32_t c) {
    static constexpr const char* kWhere = "ZNDVR_Classifier::learn_Post";
    if (c < 0 || static_cast<size_t>(c) > m_pagesPerClass.size()) {
        ZNDVR_LOG(kWhere, "Class %d is beyond the next new class %lu.\n", c,
                  static_cast<unsigned long>(m_pagesPerClass.size()));
        return -2;
    }
    // All ids are checked before the first change, so a failure here leaves the statistics
    // untouched.
    for (uint32_t w : m_classWordIds) {
        if (w >= m_wordStatistics.size()) {
            ZNDVR_LOG(kWhere, "bugger %d (me %lu)\n", static_cast<int32_t>(w),
                      static_cast<unsigned long>(m_wordStatistics.size()));
            return -1;
        }
    }
    const bool isNew = static_cast<size_t>(c) == m_pagesPerClass.size();
    if (m_relearnable != 0) {
        if (m_classWordFrequencies.empty()) {
            if (m_classes > 0)
                ZNDVR_LOG(kWhere, "Ohoh...no correction to class doc word frequencies for relearn????\n");
            else
                ZNDVR_LOG(kWhere, "No correction to class doc word frequencies for initial learn step.\n");
        } else {
            ZNDVR_LOG(kWhere, "Correcting %lu class doc word frequencies for relearn.\n",
                      static_cast<unsigned long>(m_classWordFrequencies.size()));
        }
        size_t skipped = 0;
        // Takes out what the class contributed before, as its new counts are added below. A word
        // that went from 3 pages to 5 gains 2 in N, while S loses 3 ln 3 and gains 5 ln 5.
        for (const wrd_frq_t& f : m_classWordFrequencies) {
            if (f.word >= m_wordStatistics.size()) {
                ++skipped;
                continue;
            }
            entro_t& e = m_wordStatistics[f.word];
            e.N = addSaturated(e.N, -int64_t{f.count});
            e.S = static_cast<float>(static_cast<double>(e.S) - dLnD(f.count));
        }
        if (skipped > 0)
            ZNDVR_LOG(kWhere, "Skipped %lu class doc word frequencies outside the %lu word statistics.\n",
                      static_cast<unsigned long>(skipped),
                      static_cast<unsigned long>(m_wordStatistics.size()));
    }

    // The saved pairs are built in this order, so they come out ascending by word id.
    std::sort(m_classWordIds.begin(), m_classWordIds.end());
    std::vector<wrd_frq_t> pairs;
    if (m_relearnable != 0) pairs.reserve(m_classWordIds.size());
    const auto slot = static_cast<uint16_t>(c);
    for (uint32_t w : m_classWordIds) {
        const int32_t d = m_classWordPages[w];
        entro_t& e = m_wordStatistics[w];
        e.N = addSaturated(e.N, d);
        e.S = static_cast<float>(static_cast<double>(e.S) + dLnD(d));
        // An entry names at most three classes. From then on only classCount grows, and it stops
        // at 65535 instead of wrapping to 0.
        if (e.classCount >= 3) {
            if (e.classCount < UINT16_MAX) ++e.classCount;
        } else {
            bool present = false;
            for (uint16_t s = 0; s < e.classCount; ++s) present = present || e.cls[s] == slot;
            if (!present) e.cls[e.classCount++] = slot;
        }
        if (m_relearnable != 0) pairs.push_back({w, static_cast<uint32_t>(d)});
    }
    // The new counts replace the old ones, ready to be subtracted when this class is learned
    // again.
    m_classWordFrequencies.swap(pairs);

    if (!isNew) {
        m_pagesPerClass[static_cast<size_t>(c)] = m_currentPages;
        // The word list table can be shorter than the page table, so it grows before the slot is
        // written.
        if (m_wordInfosPerClass.size() <= static_cast<size_t>(c)) m_wordInfosPerClass.resize(size_t(c) + 1);
        m_wordInfosPerClass[static_cast<size_t>(c)] = m_classWordInfos;
        // A replaced class cannot be undone, because its old contribution is no longer at hand.
        m_lastNewClass = -1;
    } else {
        m_pagesPerClass.push_back(m_currentPages);
        // The class count follows from the page table, and the tables parallel to it are resized
        // to match.
        m_classes = static_cast<uint32_t>(m_pagesPerClass.size());
        m_classAverages.resize(m_classes, 0.0);
        m_classThresholds.resize(m_classes, 0.0);
        m_wordInfosPerClass.resize(m_classes);
        m_wordInfosPerClass.back() = m_classWordInfos;
        m_lastNewClass = c;
    }
    ZNDVR_LOG(kWhere, "Temporary DCT:\t\t%lu bytes, ucc=%u!\n",
              static_cast<unsigned long>(m_learningDictionary.storedSize()), m_classes);
    ZNDVR_LOG(kWhere, "Prepared %lu class doc word frequencies for relearn.\n",
              static_cast<unsigned long>(m_classWordFrequencies.size()));
    return 0;
}

// Undoes the latest learn_Post, but only if that call appended a class. It needs the counts of
// that class, so it must come before beginClass clears them; a second call in a row returns -1.
int32_t ZNDVR_Classifier::dropLastClass() {
    static constexpr const char* kWhere = "ZNDVR_Classifier::dropLastClass";
    const int32_t c = m_lastNewClass;
    if (c < 0 || static_cast<size_t>(c) + 1 != m_pagesPerClass.size()) {
        ZNDVR_LOG(kWhere, "No newly learned class to drop.\n");
        return -1;
    }
    const auto slot = static_cast<uint16_t>(c);
    for (uint32_t w : m_classWordIds) {  // checked against the statistics by learn_Post
        const int32_t d = m_classWordPages[w];
        entro_t& e = m_wordStatistics[w];
        e.N = addSaturated(e.N, -int64_t{d});
        e.S = static_cast<float>(static_cast<double>(e.S) - dLnD(d));
        // classCount may exceed 3, but only three slots exist to search.
        const uint16_t inSlots = std::min<uint16_t>(e.classCount, 3);
        uint16_t p = 0;
        while (p < inSlots && e.cls[p] != slot) ++p;
        if (p < inSlots) {
            // Closes the gap so that the used slots stay at the front: dropping class 9 from 2, 9,
            // 5 leaves 2, 5, 0 and a count of 2.
            for (; p + 1 < inSlots; ++p) e.cls[p] = e.cls[p + 1];
            e.cls[inSlots - 1] = 0;
            --e.classCount;
        } else if (e.classCount > 3) {
            --e.classCount;  // counted beyond the slots
        }
    }
    m_pagesPerClass.pop_back();
    m_classes = static_cast<uint32_t>(m_pagesPerClass.size());
    m_wordInfosPerClass.resize(m_classes);
    m_classAverages.resize(m_classes);
    m_classThresholds.resize(m_classes);
    // These counts have just been taken out of the statistics; if they stayed, the next relearning
    // step would subtract them a second time.
    m_classWordFrequencies.clear();
    m_lastNewClass = -1;
    ZNDVR_LOG(kWhere, "Dropped class %d, %u classes left.\n", c, m_classes);
    return 0;
}
