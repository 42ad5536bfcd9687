// The extraction core: classify a document, read its class record, score
// every word per field and keep the mixers' candidates.

#include <algorithm>
#include <cstdlib>

#include "learn/zndvr_1config.h"
#include "learn/zndvr_dvn.h"
#include "learn/zndvr_formatEngine.h"
#include "model/zndvr_log.h"
#include "store/zndvr_infomine.h"

// Extracts field values from one document. InitExtract allocates and connects the parts and gives
// the first field's number, or -1 without fields; it has to succeed before ExtractCore, which
// checks the parts against m_fieldCount. ExtractCore classifies by the first page, reads that
// class's record, has each field's engines score the words page by page, and turns the mixer's
// candidates into m_results, with extendPhrase widening some to several words. getClassCandidates
// reports the scores left by the last classification.
bool ZNDVR_1_Configuration::InitExtract(int16_t& firstField) {
    static const char* const where = "ZNDVR_1_Configuration::InitExtract";
    firstField = -1;
    m_matrix.reset();
    ZNDVR_LOG(where, "Number of fields is %d\n", m_fieldCount);
    if (!_alloc(false, true) || !_connect()) return false;
    ZNDVR_LOG(where, "TDPF size is %lu\n", static_cast<unsigned long>(m_tdpf.size()));
    ZNDVR_LOG(where, "FZF size is %lu\n", static_cast<unsigned long>(m_formats.size()));
    ZNDVR_LOG(where, "DVN size is %lu\n", static_cast<unsigned long>(m_dvns.size()));
    ZNDVR_DEBUG(where, "TD size is %lu\n", static_cast<unsigned long>(m_detectors.size()));
    ZNDVR_LOG(where, "XTR size is %lu\n", static_cast<unsigned long>(m_mixers.size()));
    if (m_fieldCount != 0 && !m_fieldInformation.empty())
        firstField = static_cast<int16_t>(m_fieldInformation[0].fieldNumber);
    return true;
}

void ZNDVR_1_Configuration::afterClassRead(InfoMineView&) {}

// Entry p of the table is the first word of page p, so the entry behind the last page is the word
// total: for 3 pages it is entry 3.
int32_t ZNDVR_1_Configuration::documentWords(const InfoMineView& view) {
    if (view.document == nullptr || view.pageWordTable == nullptr || view.document->pages < 1)
        return 0;
    return std::max(0, view.pageWordTable[view.document->pages]);
}

// Returns the class index. It gives -1 without pages or without a class, leaving m_results as they
// were, and -2 for parts, rows, class or record that do not fit, with m_results emptied. The
// view's word range is changed on the way.
int32_t ZNDVR_1_Configuration::ExtractCore(InfoMineView* v, std::istream& egg) {
    static const char* const where = "ZNDVR_1_Configuration::ExtractCore";
    if (v == nullptr || v->document == nullptr || v->pageWordTable == nullptr ||
        v->document->pages < 1 || v->words == nullptr) {
        ZNDVR_LOG(where, "No document pages to extract from.\n");
        return -1;
    }
    const size_t n = static_cast<size_t>(std::max(0, m_fieldCount));
    if (m_formats.size() != n || m_dvns.size() != n || m_mixers.size() != n) {
        ZNDVR_LOG(where, "Parts do not fit %d fields; extraction is not initialised.\n",
                  m_fieldCount);
        m_results.clear();
        return -2;
    }
    const int32_t pages = v->document->pages;
    if (m_matrix.prepareForDocument(v) < 0) {
        ZNDVR_LOG(where, "No score rows for the document.\n");
        m_results.clear();
        return -2;
    }
    // The classifier sees the first page only, so the range is set before the call.
    v->firstWord = 0;
    v->endWord = v->pageWordTable[1];
    const int32_t k = m_classifier.Classify(v);
    if (k < 0) return -1;
    if (static_cast<uint32_t>(k) >= m_classCount) {
        ZNDVR_LOG(where, "Classifier gave class %d of %u.\n", k, m_classCount);
        m_results.clear();
        return -2;
    }
    const int32_t r = readClass(egg, k);
    if (r < 0) {
        ZNDVR_LOG(where, "Failed to read class %d (ret %d)!\n", k, r);
        m_results.clear();
        return -2;
    }
    afterClassRead(*v);

    std::vector<ExtractionResult> results;
    for (size_t i = 0; i < n; ++i) {
        v->firstWord = 0;
        for (int32_t j = 0; j < pages; ++j) {
            v->endWord = v->pageWordTable[j + 1];
            // A table entry that runs backwards makes an empty page. With entries 0, 40, 40, 95
            // the pages cover words 0 to 39, none, and 40 to 94.
            if (v->endWord < v->firstWord) v->endWord = v->firstWord;
            m_dvns[i]->scoreWords(v);
            m_formats[i]->scoreWords(v);
            v->firstWord = v->endWord;
        }
        // Combining waits until all pages are scored, so candidates of one field compete across
        // the whole document.
        m_mixers[i]->combine(m_candidateLimit);
        const bool phrase = m_formats[i]->mode() == 4;
        for (const ZNDVR_ScoredId& candidate : m_mixers[i]->candidates()) {
            const int32_t w = candidate.id;
            const int32_t end = phrase ? extendPhrase(v, static_cast<int32_t>(i), w) : w + 1;
            results.push_back(ExtractionResult{static_cast<int32_t>(i), w, end, candidate.score});
        }
    }
    m_results = std::move(results);
    ZNDVR_LOG(where, "%lu doc result(s)...\n", static_cast<unsigned long>(m_results.size()));
    return k;
}

// Returns the index behind the phrase's last word, w + 1 when it cannot be extended.
int32_t ZNDVR_1_Configuration::extendPhrase(const InfoMineView* v, int32_t field,
                                            int32_t w) const {
    if (v == nullptr || v->words == nullptr || field < 0 ||
        static_cast<size_t>(field) >= m_formats.size())
        return w + 1;
    const int32_t end = documentWords(*v);
    if (w < 0 || w >= end) return w + 1;
    const ZNDVR_FormatEngine* format = m_formats[static_cast<size_t>(field)];
    const TabWord& first = v->words[w];
    const int64_t top0 = first.top;
    const int64_t height = static_cast<int64_t>(first.bottom) - first.top;
    // With left edge 100, mean width 180 and deviation 15 the phrase may reach 100 + 30 + 180 =
    // 310.
    const int64_t limit = static_cast<int64_t>(first.left) + 2 * int64_t{format->widthDeviation()} +
                          format->widthMean();
    int64_t previousRight = 0;
    int32_t x = w;
    for (; x < end; ++x) {
        const TabWord& word = v->words[x];
        // The phrase ends where a right edge moves back, as on a new line, passes the limit, or a
        // top lies more than the first word's height away.
        if (word.right < previousRight || word.right > limit ||
            std::llabs(static_cast<int64_t>(word.top) - top0) > height)
            break;
        previousRight = word.right;
    }
    // A candidate always covers its first word.
    return std::max(x, w + 1);
}

// Returns 0 in every case and leaves both outputs untouched when there are no scores. A negative n
// means no limit.
int32_t ZNDVR_1_Configuration::getClassCandidates(std::vector<int32_t>& ids,
                                                  std::vector<float>& scores, int32_t n) {
    // The classifier keeps its last scores in ScoredIdLess order already.
    const std::vector<ZNDVR_ScoredId>& last = m_classifier.lastScores();
    if (last.empty()) return 0;
    std::vector<int32_t> outIds;
    std::vector<float> outScores;
    for (const ZNDVR_ScoredId& s : last) {
        if (n >= 0 && outIds.size() >= static_cast<size_t>(n)) break;
        // Skipped classes do not count towards n.
        if (s.id < 0 || static_cast<size_t>(s.id) >= m_vendorIds.size()) continue;
        outIds.push_back(static_cast<int32_t>(m_vendorIds[static_cast<size_t>(s.id)]));
        outScores.push_back(s.score);
    }
    ids = std::move(outIds);
    scores = std::move(outScores);
    return 0;
}
