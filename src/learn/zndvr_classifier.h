#ifndef ZNDVR_CLASSIFIER_H
#define ZNDVR_CLASSIFIER_H

// Document classifier: learns, class by class, which words of a vendor's
// first pages point to that vendor, builds weighted template words with an
// average score and a threshold per class, and names the class of a new
// document from the template words on its first page.
//
// Learning per run: resetModel (initial learning only), then per class
// beginClass, learn_Main once per learning page, learn_Post; finally
// learn_Post_global builds the model. The accumulators are never consumed,
// so a later pass may append classes (or relearn one, when relearnable).
//
// The classifier stream (writer's byte order):
//   128-byte header of 32 u32, unused words 0: [0] magic 0x123E16AD,
//   [4] seek entries (final words + 1), [8] weights, [12] classes,
//   [16] class average entries, [20] pages-per-class entries,
//   [24] word-statistics entries, [28] word-info vectors (the last three 0
//   unless relearnable), [32] positional flag;
//   seeks (u32 x [4], only when [4] > 1), weights, averages (f64),
//   thresholds (f64), the final dictionary stream, n (u32) and n i32
//   collision values (class, group pairs); relearnable only: pages per
//   class (i32), word statistics, per class u32 m and m word infos, and the
//   learning dictionary stream.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "learn/zndvr_dictionary.h"
#include "learn/zndvr_scored_id.h"
#include "model/zndvr_endian.h"

class AlphaTable;
class ZNDVR_InfoMine;
struct InfoMineView;

// Per learning id: how the word spreads over the classes. In the entropy
// table that model building derives, S holds the entropy in bits and word
// the learning id.
struct entro_t {
    int32_t N;            // sum over classes of the pages the word is on
    int32_t word;
    uint16_t classCount;  // classes containing the word (exact up to 3)
    uint16_t cls[3];      // the first three such classes, in learning order
    float S;              // sum over classes of d ln d
};
static_assert(sizeof(entro_t) == 20);
static_assert(offsetof(entro_t, word) == 4);
static_assert(offsetof(entro_t, classCount) == 8);
static_assert(offsetof(entro_t, cls) == 10);
static_assert(offsetof(entro_t, S) == 16);

inline void ZNDVR_SwapRecord(entro_t& r) {
    using zndvr_endian::convert;
    convert(r.N); convert(r.word); convert(r.classCount);
    convert(r.cls[0]); convert(r.cls[1]); convert(r.cls[2]); convert(r.S);
}

// One occurrence of a word on a learning page of a class.
struct cls_wrd_info_t {
    uint32_t word;  // learning id
    uint16_t doc;   // learning page within its class
    uint8_t x;      // (left >> 4) & 255
    uint8_t y;      // (bottom >> 4) & 255
};
static_assert(sizeof(cls_wrd_info_t) == 8);
static_assert(offsetof(cls_wrd_info_t, doc) == 4);
static_assert(offsetof(cls_wrd_info_t, x) == 6);
static_assert(offsetof(cls_wrd_info_t, y) == 7);

inline void ZNDVR_SwapRecord(cls_wrd_info_t& r) {
    zndvr_endian::convert(r.word);
    zndvr_endian::convert(r.doc);
}

// A class's page count of one word, kept to relearn the class later.
struct wrd_frq_t {
    uint32_t word;   // learning id
    uint32_t count;  // pages of the class the word is on
};
static_assert(sizeof(wrd_frq_t) == 8);
static_assert(offsetof(wrd_frq_t, count) == 4);

inline void ZNDVR_SwapRecord(wrd_frq_t& r) {
    zndvr_endian::convert(r.word);
    zndvr_endian::convert(r.count);
}

// A template word of a class in the model.
struct clsf_weight_t {
    int32_t cls;
    int32_t word;   // final id
    uint16_t code;  // quantised weight
    uint8_t x;      // typical position, 0 and 0 for none
    uint8_t y;
};
static_assert(sizeof(clsf_weight_t) == 12);
static_assert(offsetof(clsf_weight_t, word) == 4);
static_assert(offsetof(clsf_weight_t, code) == 8);
static_assert(offsetof(clsf_weight_t, x) == 10);
static_assert(offsetof(clsf_weight_t, y) == 11);

inline void ZNDVR_SwapRecord(clsf_weight_t& r) {
    zndvr_endian::convert(r.cls);
    zndvr_endian::convert(r.word);
    zndvr_endian::convert(r.code);
}

class ZNDVR_Classifier {
public:
    static constexpr uint32_t kMagic = 0x123E16ADu;
    static constexpr uint32_t kHeaderBytes = 128;

    // Results of Load (0 = loaded) and of Save.
    enum StreamResult : int32_t {
        kOk = 0,
        kBadMagic = -1,      // nothing changed
        kInconsistent = -2,  // also Save of a model that would not load
        kShortRead = -3,     // also a failed write
        kDictionary = -4,    // a nested dictionary stream failed
    };

    // A template word of a class while the class's list is built.
    struct TemplateEntry {
        int32_t word;  // learning id
        float w;
        uint32_t d;    // learning pages of the class with the word
        uint8_t x;
        uint8_t y;
    };

    ZNDVR_Classifier();
    ~ZNDVR_Classifier();
    ZNDVR_Classifier(const ZNDVR_Classifier&) = delete;
    ZNDVR_Classifier& operator=(const ZNDVR_Classifier&) = delete;

    // ---- wiring ----
    int32_t setAlphaTable(const AlphaTable* table);    // -1 for null
    int32_t setInfoMine(ZNDVR_InfoMine* infoMine);     // -1 for null; sets its class pages flag
    void setRawMode(uint32_t mode);                    // both dictionaries; 1 = bytes as they are
    void setRelearnable(bool on) { m_relearnable = on ? 1 : 0; }
    bool relearnable() const { return m_relearnable != 0; }
    void setUsePositionalInformation(bool on);
    bool usePositionalInformation() const { return m_bUsePositionalInformation != 0; }

    // ---- learning ----
    int32_t resetModel();
    int32_t beginClass();
    // One learning page of the current class; k numbers the class's pages
    // from 0. -1 (nothing learned) for a view without words or text.
    int32_t learn_Main(const InfoMineView* view, int32_t k);
    // Closes the current class as class c: 0; -1 (logged, nothing changed)
    // for a word id outside the statistics; -2 for c beyond the next new
    // class (or negative).
    int32_t learn_Post(int32_t c);
    // Undoes the last learn_Post of a new class (until the next beginClass):
    // 0, or -1 when there is none to undo.
    int32_t dropLastClass();

    // ---- model building ----
    int32_t learn_Post_global();
    int32_t CalculateClassEntropies();
    int32_t FindCollidingClasses();
    int32_t FinalizeTemplateDocs(int32_t c, int32_t pages);
    int32_t BuildWordWeightSeeks();
    void mergeClasses(int32_t a, int32_t b);
    static uint16_t weightCode(double w);

    // ---- classification and stream ----
    // Class index of the document whose first page the view shows, or -1.
    int32_t Classify(const InfoMineView* view);
    int32_t Save(std::ostream& out) const;
    int32_t Load(std::istream& in);
    int32_t SaveForRelearn(std::ostream& out) const;
    int32_t LoadForRelearn(std::istream& in);

    // ---- what the configuration and the engine read ----
    uint32_t classes() const { return m_classes; }
    uint32_t collisionGroups() const { return m_collisionGroups; }
    // The scores of the last Classify that found a class, one per class in
    // ScoredIdLess order (best first); empty after one that did not, and
    // after a Load.
    const std::vector<ZNDVR_ScoredId>& lastScores() const { return m_lastScores; }
    const std::vector<clsf_weight_t>& weights() const { return m_weights; }
    const std::vector<uint32_t>& wordWeightSeeks() const { return m_wordWeightSeeks; }
    const std::vector<double>& classAverages() const { return m_classAverages; }
    const std::vector<double>& classThresholds() const { return m_classThresholds; }
    const std::map<int32_t, int32_t>& collisionMap() const { return m_collisionMap; }
    const std::vector<int32_t>& pagesPerClass() const { return m_pagesPerClass; }
    const std::vector<entro_t>& wordStatistics() const { return m_wordStatistics; }
    const std::vector<int32_t>& wordTotals() const { return m_wordTotals; }
    const std::vector<std::vector<cls_wrd_info_t>>& wordInfosPerClass() const {
        return m_wordInfosPerClass;
    }
    const std::vector<cls_wrd_info_t>& classWordInfos() const { return m_classWordInfos; }
    int32_t currentPages() const { return m_currentPages; }
    // Pages of the current class with the word (0 when absent).
    int32_t classWordPages(uint32_t learningId) const;
    // The pairs of the class last closed; before relearning a class the
    // configuration puts back the pairs stored with it.
    const std::vector<wrd_frq_t>& classWordFrequencies() const { return m_classWordFrequencies; }
    void setClassWordFrequencies(std::vector<wrd_frq_t> pairs) {
        m_classWordFrequencies = std::move(pairs);
    }
    const ZNDVR_Dictionary& learningDictionary() const { return m_learningDictionary; }
    const ZNDVR_Dictionary& finalDictionary() const { return m_finalDictionary; }
    bool swapped() const { return m_swapped != 0; }

private:
    // Key of a word as learned and looked up: its text, or with positional
    // information its text and its coarse place. Built in a reused buffer.
    const char* wordKey(const InfoMineView& view, int32_t i);
    bool viewRange(const InfoMineView* view, int32_t& first, int32_t& end) const;
    void addClassWords(int32_t c, uint16_t slot, int sign);
    void dropModel();
    void selfTest() const;
    int32_t readModel(std::istream& in, const uint32_t* header);

    uint8_t m_relearnable = 0;
    ZNDVR_InfoMine* m_infoMine = nullptr;
    const AlphaTable* m_table = nullptr;
    ZNDVR_Dictionary m_learningDictionary;
    ZNDVR_Dictionary m_finalDictionary;
    std::vector<entro_t> m_wordStatistics;
    std::vector<entro_t> m_finalisedStatistics;
    std::vector<int32_t> m_wordTotals;
    std::map<int32_t, int32_t> m_collisionMap;
    // Class word pages of the current class, flat: pages per learning id,
    // and the ids present (in order of first appearance).
    std::vector<int32_t> m_classWordPages;
    std::vector<uint32_t> m_classWordIds;
    std::vector<cls_wrd_info_t> m_classWordInfos;
    std::vector<std::vector<cls_wrd_info_t>> m_wordInfosPerClass;
    std::vector<clsf_weight_t> m_weights;
    std::vector<int32_t> m_pagesPerClass;
    int32_t m_currentPages = 0;
    uint32_t m_classes = 0;
    uint32_t m_collisionGroups = 0;
    std::vector<uint32_t> m_wordWeightSeeks;
    std::vector<ZNDVR_ScoredId> m_lastScores;
    std::vector<wrd_frq_t> m_classWordFrequencies;
    std::vector<double> m_classAverages;
    std::vector<double> m_classThresholds;
    uint8_t m_swapped = 0;
    uint32_t m_magic = kMagic;
    uint8_t m_bUsePositionalInformation = 0;

    // Working buffers, reused so that the per-word loops allocate nothing.
    std::vector<char> m_keyBuffer;
    std::vector<uint32_t> m_pageIds;
    std::vector<uint32_t> m_seenMark;  // per final id: stamp of the last Classify that saw it
    uint32_t m_seenStamp = 0;
    std::vector<double> m_scores;
    int32_t m_lastNewClass = -1;       // class the last learn_Post added, until beginClass
};

#endif
