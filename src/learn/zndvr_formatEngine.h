#ifndef ZNDVR_FORMATENGINE_H
#define ZNDVR_FORMATENGINE_H

// What a field's values look like, wherever they stand (log name "FZF").
// Every word that held the value on a learned page is mapped character by
// character through the map of the field's type (letters to one symbol,
// digits to another, ...) and the resulting format pattern is kept in a
// set. At extraction every word of a page is mapped the same way and scored
// by how close its pattern comes to a learned one, into the field's format
// row of the word score matrix.
//
// Format stream (writer's byte order), a head of eight 32-bit words
//   magic 0xFE251013, mode, patterns, total length, width count,
//   width sum (low 32 bits), width square sum (low 32 bits),
//   width square sum (high 32 bits; 0 unless it passed 32 bits)
// then every pattern in set order with its NUL.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "learn/zndvr_target_detector.h"

class AlphaTable;
class WordScoreMatrix;
class ZNDVR_InfoMine;
struct InfoMineView;

// A box in page pixels for the overlap test.
struct FormatBox {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

// True when one box lies inside the other (borders included), or when
// their intersection covers more than 0.3 of the smaller one's area.
bool boxesOverlap(const FormatBox& a, const FormatBox& b);

class ZNDVR_FormatEngine {
public:
    static constexpr uint32_t kMagic = 0xFE251013u;
    static constexpr int32_t kKind = 4;
    static constexpr size_t kHeadWords = 8;
    static constexpr size_t kHeadBytes = kHeadWords * sizeof(uint32_t);
    static constexpr int32_t kMatrixSide = 200;  // edit matrix rows and columns
    static constexpr int32_t kLengthGap = 16;    // patterns this much apart never compare
    static constexpr int32_t kGiveUp = 15;       // a column whose best exceeds this gives up

    ZNDVR_FormatEngine();
    ~ZNDVR_FormatEngine();
    ZNDVR_FormatEngine(const ZNDVR_FormatEngine&) = delete;
    ZNDVR_FormatEngine& operator=(const ZNDVR_FormatEngine&) = delete;

    // ---- wiring (none of it owned) ----
    // Adds the row {kind 4, field, weight 1} to the matrix and takes it.
    void connect(WordScoreMatrix* matrix, int32_t fieldIndex);
    void setStore(ZNDVR_InfoMine* store) { m_store = store; }
    void setDetector(ZNDVR_TargetDetector* detector) { m_detector = detector; }
    void setAlphaTable(const AlphaTable* table) { m_table = table; }
    void setUtf8(bool on) { m_utf8 = on ? 1 : 0; }
    // The field type whose map is used; outside 0..4 the string map.
    void setMode(int32_t mode) { m_mode = mode; }
    // The width statistics of the learned target boxes (the detector's).
    void setWidthStatistics(int32_t count, int32_t mean, int32_t deviation, int64_t sum,
                            int64_t squareSum);

    // Patterns and statistics emptied (mode and wiring stay).
    void reset();

    // ---- patterns ----
    std::string toPattern(std::string_view word) const;
    // Inserts the word's pattern; false when the pattern is empty.
    bool addPattern(std::string_view word);
    // 0 to 1: 1 for a learned pattern, else how close the nearest one comes.
    double scoreWord(std::string_view word) const;
    // Edit distance of a and b, or la when they are too far apart in length,
    // too long for the matrix, or once a column's best cell exceeds 15.
    uint64_t bounded_edit_distance(std::string_view a, std::string_view b) const;

    // ---- pages ----
    // Learns the patterns of the field's value on one labelled page: 1 when
    // at least one pattern came from it, else -1.
    int32_t learn_Main(const InfoMineView* view);
    // Scores every word of the page into the engine's row: 0; -1 without
    // store or page; -2 unconnected or when the row has no scores.
    int32_t scoreWords(const InfoMineView* view);

    // ---- stream ----
    // False when the stream failed.
    bool save(std::ostream& out) const;
    // False (engine reset) for a magic wrong in both byte orders, a head
    // whose patterns do not fit the stream, or a short read.
    bool load(std::istream& in);

    // ---- read access ----
    int32_t kind() const { return kKind; }
    int32_t rowIndex() const { return m_rowIndex; }
    int32_t mode() const { return m_mode; }
    bool utf8() const { return m_utf8 != 0; }
    const std::set<std::string>& patterns() const { return m_patterns; }
    uint32_t totalLength() const { return m_totalLength; }
    int32_t widthCount() const { return m_widthCount; }
    int32_t widthMean() const { return m_widthMean; }
    int32_t widthDeviation() const { return m_widthDeviation; }
    int64_t widthSum() const { return m_widthSum; }
    int64_t widthSquareSum() const { return m_widthSquareSum; }

private:
    const uint8_t* map() const;
    void patternInto(std::string_view word, std::string& out) const;
    // min(bound, distance); the same minimum as bounded_edit_distance, but
    // stops once this pattern can no longer come below the bound.
    uint64_t distanceBelow(std::string_view a, std::string_view b, uint64_t bound) const;
    bool hasDigit(std::string_view word) const;
    int32_t storedPositionHits(const InfoMineView* view, int32_t field);
    void smoothPhraseRuns(const InfoMineView* view, int32_t first, int32_t end, float* row) const;

    uint8_t m_utf8 = 0;
    int32_t m_rowIndex = -1;
    ZNDVR_InfoMine* m_store = nullptr;
    WordScoreMatrix* m_matrix = nullptr;
    ZNDVR_TargetDetector* m_detector = nullptr;
    const AlphaTable* m_table = nullptr;
    int32_t m_mode = -1;
    std::set<std::string> m_patterns;
    uint32_t m_totalLength = 0;
    int32_t m_widthCount = 0;
    int32_t m_widthMean = 0;
    int32_t m_widthDeviation = 0;
    int64_t m_widthSum = 0;
    int64_t m_widthSquareSum = 0;
    // Scratch: the edit matrix (column-major), a word's pattern, the hits and
    // boxes of a learned page; reused so that scoring allocates nothing.
    std::unique_ptr<int64_t[]> m_edit;
    mutable std::string m_pattern;
    std::vector<std::string> m_hits;
    std::vector<TargetBox> m_boxes;
    uint32_t m_magic = kMagic;
};

#endif
