#ifndef ZNDVR_NUMRULES_H
#define ZNDVR_NUMRULES_H

// Numeric rules: one validator (RANGE, BNMS or BNMS5, see
// zndvr_3config_parser.h) applied to the words of a page. The rule reads
// every word as a number, sorts the numbers, finds the tuples of words whose
// values satisfy its relation and raises each of its fields' score rows in
// the word score matrix for the words of those tuples, so that amounts which
// add up win over look-alikes.
//
// The searches walk the descending candidate list inside value windows.
// Every pair, triple and 5-tuple search call stops after kMaxSearchSteps
// steps (a candidate evaluated, a pair or a pair of pairs considered), logs
// it and keeps what it found: a page of thousands of equal amounts stays
// fast. The range search is not capped: it is one pass over the list.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

struct InfoMineView;
class WordScoreMatrix;

// Positions of one tuple in the page's sorted candidate list (not word
// numbers); the k-th belongs to the rule's k-th field. At most five, kept
// inline in 32 bits each (a page holds fewer than 2^31 words), as the
// searches may make a million tuples in one call.
class TuplePositions {
public:
    static constexpr uint32_t kCapacity = 5;

    TuplePositions() = default;
    TuplePositions(std::initializer_list<uint64_t> positions) {
        for (const uint64_t p : positions) push_back(p);
    }

    // Positions past the capacity, or past 32 bits, are dropped.
    void push_back(uint64_t p) {
        if (m_count < kCapacity && p <= UINT32_MAX) m_at[m_count++] = static_cast<uint32_t>(p);
    }
    // The searches' own form: positions they have checked against the list.
    void assign(uint32_t a, uint32_t b) {
        m_at[0] = a;
        m_at[1] = b;
        m_count = 2;
    }
    void assign(uint32_t a, uint32_t b, uint32_t c) {
        m_at[0] = a;
        m_at[1] = b;
        m_at[2] = c;
        m_count = 3;
    }
    uint64_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    uint64_t operator[](uint64_t k) const { return m_at[k]; }

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = uint64_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const uint64_t*;
        using reference = uint64_t;

        Iterator() = default;
        explicit Iterator(const uint32_t* at) : m_p(at) {}
        uint64_t operator*() const { return *m_p; }
        Iterator& operator++() {
            ++m_p;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++m_p;
            return old;
        }
        bool operator==(const Iterator& o) const { return m_p == o.m_p; }
        bool operator!=(const Iterator& o) const { return m_p != o.m_p; }

    private:
        const uint32_t* m_p = nullptr;
    };
    Iterator begin() const { return Iterator(m_at); }
    Iterator end() const { return Iterator(m_at + m_count); }

private:
    uint32_t m_at[kCapacity] = {};
    uint32_t m_count = 0;
};

// One result of a search.
struct ScoreTuple {
    TuplePositions positions;
    float score = 0.0f;
};

// Higher score first; equal scores, more positions first.
struct ScoredSeqGreater {
    bool operator()(const ScoreTuple& a, const ScoreTuple& b) const {
        if (a.score != b.score) return a.score > b.score;
        return a.positions.size() > b.positions.size();
    }
};

// Candidate offsets by value: the larger value first, equal values by the
// smaller offset. Offsets index `values`.
struct IndexByValueGreater {
    const double* values;
    bool operator()(uint64_t a, uint64_t b) const {
        if (values[a] != values[b]) return values[a] > values[b];
        return a < b;
    }
};

constexpr uint64_t kMaxSearchSteps = uint64_t{1} << 20;

// Below, `list` is a page's candidate list (offsets into `values`, sorted by
// IndexByValueGreater) and `values` its candidate values, one per word of
// the page. A list naming an offset outside `values` is refused (logged,
// nothing found).

// Values strictly between two bounds.
struct RangeSearch {
    double lower = 0.0;
    double upper = 0.0;

    void findInside(const std::vector<uint64_t>& list, const std::vector<double>& values,
                    std::vector<ScoreTuple>& out) const;
};

// Pairs (larger value first) in the ratio z: second = first x z for z < 1,
// first = second x z otherwise.
struct RatioPairSearch {
    double x = 0.01;  // margin of the best-score cut-off and of the minimum first value
    double y = 0.01;  // half width of the value window and ratio tolerance
    double z = 1.0;   // the ratio

    void findPairs(const std::vector<uint64_t>& list, const std::vector<double>& values,
                   std::vector<ScoreTuple>& out) const;
    // Adjusts the two-position tuple's score in place and returns it.
    double scorePair(ScoreTuple& pair, const std::vector<uint64_t>& list,
                     const std::vector<double>& values) const;

private:
    float adjustedPairScore(double a, double c, float score) const;
};

// Tuples whose first value is the sum of the others, built from ratio pairs.
struct SumCheck {
    double x = 0.01;  // minimum first value, window half width, cut-off margin
    double y = 0.01;  // tolerance of the sum

    // Adjusts the tuple's score in place and returns it.
    double scoreSum(ScoreTuple& tuple, const std::vector<uint64_t>& list,
                    const std::vector<double>& values) const;
    // Triples (a0, a1, q) with v(q) close to v(a0) - v(a1), from pairs (a0, a1).
    void findTriples(const std::vector<ScoreTuple>& pairs, const std::vector<uint64_t>& list,
                     const std::vector<double>& values, std::vector<ScoreTuple>& out) const;
    // 5-tuples (i, A0, A1, B0, B1): A among the first `split` pairs, B among
    // the rest, v(i) close to the sum of the four.
    void findQuintuples(const std::vector<ScoreTuple>& pairs, uint64_t split,
                        const std::vector<uint64_t>& list, const std::vector<double>& values,
                        std::vector<ScoreTuple>& out) const;
    // The same over the two lists of pairs where they lie, without joining them.
    void findQuintuples(const ScoreTuple* first, uint64_t firstCount, const ScoreTuple* second,
                        uint64_t secondCount, const std::vector<uint64_t>& list,
                        const std::vector<double>& values, std::vector<ScoreTuple>& out) const;

private:
    float adjustedSumScore(const ScoreTuple& tuple, const std::vector<uint64_t>& list,
                           const std::vector<double>& values) const;
};

// One numeric rule. Copyable; the matrix is the configuration's.
class ZNDVR_FastNumEval {
public:
    static constexpr int32_t kTypeNone = 0;
    static constexpr int32_t kTypeRange = 1;
    static constexpr int32_t kTypeBnms = 2;
    static constexpr int32_t kTypeBnms5 = 4;

    ZNDVR_FastNumEval() = default;

    // Sets what the rule checks: its type (kType...), its field indices in
    // the order of the expression and its constants (RANGE: lower/upper
    // pairs; BNMS: ratios; BNMS5: ratio pairs).
    void setRule(int32_t type, const std::vector<int32_t>& fields,
                 const std::vector<double>& constants);

    // Keeps the matrix and gives every field a row of kind 5: BNMS and BNMS5
    // rules reuse a field's first kind-5 row, a RANGE rule appends its own.
    // A null matrix gives no rows. 0.
    int AssignScoreSlots(WordScoreMatrix* matrix);

    // Runs the rule on the view's current word range (clamped to the
    // document's words) and raises the matrix cells of the words of every
    // tuple scoring above 0.25. -2 for a null view (nothing changes), else 0.
    int ExtractTargets(const InfoMineView* view);

    // The last steps of ExtractTargets, on the tuples of the page whose
    // words start at `first`: every tuple scoring above 0.25 is logged and
    // kept as the results, and raises (never lowers) the cells of its words
    // in its fields' rows.
    void raiseScores(std::vector<ScoreTuple> tuples, const std::vector<uint64_t>& list,
                     const InfoMineView& view, int32_t first);

    // The rule's tuples for one page, by the rule's type and constants.
    std::vector<ScoreTuple> evaluate(const std::vector<double>& values,
                                     const std::vector<uint64_t>& list);

    int32_t kind() const { return m_kind; }
    uint64_t dimension() const { return m_dimension; }
    int32_t type() const { return m_type; }
    const std::vector<int32_t>& fields() const { return m_fields; }
    const std::vector<int32_t>& slots() const { return m_slots; }
    const std::vector<double>& constants() const { return m_constants; }
    // The kept tuples of the page evaluated last.
    const std::vector<ScoreTuple>& results() const { return m_results; }
    const WordScoreMatrix* matrix() const { return m_matrix; }

private:
    int32_t m_kind = 5;
    uint64_t m_dimension = 3;
    int32_t m_type = kTypeNone;
    std::vector<int32_t> m_fields;
    std::vector<int32_t> m_slots;
    std::vector<double> m_constants;
    std::vector<ScoreTuple> m_results;
    SumCheck m_sumCheck;
    RatioPairSearch m_ratioSearch;
    RangeSearch m_rangeSearch;
    WordScoreMatrix* m_matrix = nullptr;
    // Working lists of the searches; their storage is reused page after page.
    std::vector<ScoreTuple> m_pairs;
    std::vector<ScoreTuple> m_second;
    std::vector<ScoreTuple> m_found;

    void evaluateInto(const std::vector<double>& values, const std::vector<uint64_t>& list,
                      std::vector<ScoreTuple>& result);
};

// What the page scan reads of one word's text: its digits as one decimal
// number, the last ',', '.' or '^' its decimal point; other bytes are
// skipped, except that they drop a run of leading zeros.
struct WordNumberScan {
    int32_t digits = 0;    // -1 for a word of zeros with a decimal mark
    int32_t decimal = 0;   // a mark was seen
    uint32_t integer = 0;  // the digits as an integer, wrapping
    double value = 0.0;    // already divided by the divisor
    double divisor = 1.0;
    bool taken = false;  // the scan takes the word up (and logs it)

    // A number the rules use: taken, above 0 and finite (a word of hundreds
    // of digits reads as no number at all).
    bool candidate() const;
};
WordNumberScan ZNDVR_ScanWordNumber(const char* text);

#endif
