// The searches of the numeric rules over one page's sorted candidates.

#include <algorithm>
#include <cmath>

#include "extract/zndvr_numrules.h"
#include "model/zndvr_log.h"

namespace {

using QkZandavor::Logger;

// The log formats print with %lu, and uint64_t need not be the same type as unsigned long, so
// counts and offsets pass through this cast before they go into a variadic call.
unsigned long lu(uint64_t v) { return static_cast<unsigned long>(v); }

// Every offset of the list names a value; the searches index with them.
bool candidatesFit(const std::vector<uint64_t>& list, const std::vector<double>& values,
                   const char* name) {
    // Tuples store positions in 32 bits, and the searches cast to uint32_t without a test of their
    // own. This limit is what keeps those casts from losing bits.
    if (list.size() > UINT32_MAX) {
        ZNDVR_LOG(name, "%lu candidates are more than a page holds; nothing searched.\n",
                  lu(list.size()));
        return false;
    }
    for (const uint64_t off : list) {
        // The searches read values[list[p]] with no bounds check, so one bad offset refuses the
        // whole list rather than being skipped.
        if (off >= values.size()) {
            ZNDVR_LOG(name, "Candidate offset %lu outside the %lu values; nothing searched.\n",
                      lu(off), lu(values.size()));
            return false;
        }
    }
    return true;
}

void logCandidates(const std::vector<uint64_t>& list, const std::vector<double>& values) {
    Logger& log = Logger::GetInstance();
    // Leaving here spares the walk over the whole page when debug output is off.
    if (!log.GetLogDebugInfo()) return;
    const uint64_t n = list.size();
    // The test on n keeps an empty list from logging a wrapped n - 1.
    log.WriteDebugInfo("Data size %lu => max index %lu\n", lu(n), lu(n > 0 ? n - 1 : 0));
    for (uint64_t p = 0; p < n; ++p) {
        log.WriteDebugInfo("%lu %lu %f\n", lu(p), lu(list[p]), values[list[p]]);
    }
}

// Steps of one search call; once spent, the call ends with what it found.
class StepBudget {
public:
    // The call is refused once 2^20 = 1048576 steps are used, and only a refusal sets the stopped
    // flag. A search that needs exactly that many steps therefore ends as complete, with no stop
    // reported.
    bool take() {
        if (m_used >= kMaxSearchSteps) {
            m_stopped = true;
            return false;
        }
        ++m_used;
        return true;
    }
    bool stopped() const { return m_stopped; }
    void reportStop(const char* name, uint64_t found) const {
        if (!m_stopped) return;
        ZNDVR_LOG(name, "Search stopped after %lu steps; keeping the %lu tuple(s) found.\n",
                  lu(m_used), lu(found));
    }

private:
    uint64_t m_used = 0;
    bool m_stopped = false;
};

// First position in [from, last) whose value is not above `bound`, else
// `last`: where the linear skip "while p + 1 < n and v(p) > bound" stops.
uint64_t skipAbove(const std::vector<uint64_t>& list, const std::vector<double>& values,
                   uint64_t from, uint64_t last, double bound) {
    // An empty span gives back `from`, which may be the last candidate or lie past the end, so
    // callers still test the result against n and the lower edge of their window.
    if (from >= last) return from;
    // The binary search relies on the descending order of the list: values above the bound form a
    // prefix. For 100, 50, 20 with bound 60, from 0 and last 2, it returns 1.
    const auto it =
        std::partition_point(list.begin() + static_cast<std::ptrdiff_t>(from),
                             list.begin() + static_cast<std::ptrdiff_t>(last),
                             [&values, bound](uint64_t off) { return values[off] > bound; });
    return static_cast<uint64_t>(it - list.begin());
}

// std::floor, without the library call for the values a page holds: every
// double from 2^52 up is already whole.
double floorOf(double v) {
    // Truncation equals floor for values from 0 up, and the 2^52 limit keeps the cast inside
    // int64_t. Negative values and NaN fail the test and take the library call.
    if (v >= 0.0 && v < 4503599627370496.0) return static_cast<double>(static_cast<int64_t>(v));
    return std::floor(v);
}

// A search over an empty list has zero possible tuples; the log then shows 0 instead of the result
// of a division by zero.
double ratioOrZero(double part, double whole) { return whole > 0.0 ? part / whole : 0.0; }

// What one search counts for its log: evaluations, perfect hits and the
// best kept score. `show` writes the tuple at hand to the debug lines.
struct Tally {
    uint64_t evaluations = 0;
    uint64_t perfect = 0;
    double best = 0.0;

    // One more evaluation, of raw score s: true when the best so far beats
    // it by more than x, which ends the search along this row.
    template <class Show>
    bool outscored(double s, double x, bool debug, const Show& show) {
        ++evaluations;
        // Here s is the raw ratio, not yet folded below 1. With best 1.0 and x 0.01, s = 0.98 ends
        // the row while s = 0.995 goes on.
        if (!(best > x + s)) return false;
        if (debug) {
            show();
            Logger::GetInstance().WriteDebugInfo(" score %f best %f => done\n", s, best);
        }
        return true;
    }

    // The closeness of raw score s, a ratio above 1 folded below it; a
    // perfect one is counted.
    double closeness(double s, bool debug) {
        // Folding makes a miss on either side comparable: 1.25 becomes 0.8. The debug mark for a
        // perfect hit has no line end, because kept() completes that line; closeness() has to run
        // first.
        const double c = s > 1.0 ? 1.0 / s : s;
        if (1.0 - c < 0.00001) {
            ++perfect;
            if (debug) Logger::GetInstance().WriteDebugInfo("### %lu: ", lu(perfect));
        }
        return c;
    }

    // The score kept for the tuple evaluated at raw score s.
    template <class Show>
    void kept(float score, double s, bool debug, const Show& show) {
        // The best is taken from the adjusted score, so a tuple cut to 0.6 for missing its
        // tolerance does not raise the cut-off as a sound one would. Tuples too weak to be stored
        // are counted here too.
        best = std::max(best, static_cast<double>(score));
        if (debug) {
            show();
            Logger::GetInstance().WriteDebugInfo(" score %f best %f\n", s, best);
        }
    }

    // The closing line of the sum checks.
    void logSums(uint64_t possible) const {
        Logger::GetInstance().WriteMessage(
            "eee %lu evaluations in total (of %lu possible => %5.3f). best score is %f. %lu "
            "perfect hits.\n",
            lu(evaluations), lu(possible),
            ratioOrZero(static_cast<double>(evaluations), static_cast<double>(possible)), best,
            lu(perfect));
    }
};

// A search's output of tuples of one length, noting as it grows whether it
// is still in ScoredSeqGreater order: a sorted list (the common case, as
// equal scores are common) then needs no pass of its own.
class SortedOutput {
public:
    // The sorted flag starts true, which holds only for an empty vector; the searches clear `out`
    // before they wrap it.
    explicit SortedOutput(std::vector<ScoreTuple>& out) : m_out(out) {}
    // Inline: it runs once per kept tuple, up to a million times a call.
    __attribute__((always_inline)) ScoreTuple& add(float score) {
        // Comparing with the last tuple is enough, as the earlier ones were compared when they
        // were added. Scores 1.0, 1.0, 0.6 keep the flag; a following 0.9 clears it. Length, the
        // second sort key, is equal for all tuples of one search.
        if (!m_out.empty() && score > m_out.back().score) m_sorted = false;
        // Growing beforehand keeps emplace_back from reallocating. The returned reference is good
        // until the next add(), so the caller fills in the positions at once.
        if (m_out.size() == m_out.capacity()) grow();
        ScoreTuple& t = m_out.emplace_back();
        t.score = score;
        return t;
    }
    // A stable sort leaves a sorted list as it is.
    void sortStable() {
        // Stability keeps tuples of equal score in the order found, which follows the order of the
        // search loops and makes results repeatable.
        if (!m_sorted) std::stable_sort(m_out.begin(), m_out.end(), ScoredSeqGreater());
        m_sorted = true;
    }

private:
    std::vector<ScoreTuple>& m_out;
    bool m_sorted = true;

    // Kept out of line so that the inlined add() stays small. The first growth reserves 1024
    // tuples and later ones double the capacity.
    __attribute__((noinline)) void grow() {
        m_out.reserve(std::max<size_t>(1024, 2 * m_out.capacity()));
    }
};


}  // namespace

// ---- RangeSearch ---------------------------------------------------------------------

void RangeSearch::findInside(const std::vector<uint64_t>& list, const std::vector<double>& values,
                             std::vector<ScoreTuple>& out) const {
    // Emptied before the check, so a refused list leaves no results of an earlier page behind.
    out.clear();
    if (!candidatesFit(list, values, "RangeSearch::findInside")) return;
    Logger& log = Logger::GetInstance();
    const bool debug = log.GetLogDebugInfo();
    const uint64_t n = list.size();
    const auto v = [&](uint64_t p) { return values[list[p]]; };
    logCandidates(list, values);

    // Bad bounds are logged but do not return. The loops then find nothing by themselves: what is
    // left after the first loop lies below `upper`, hence not above `lower`.
    if (lower >= upper) {
        log.WriteMessage("Invalid range boundaries (%5.2f,%5.2f)!\n", lower, upper);
    } else {
        log.WriteDebugInfo("Testing range boundaries (%5.2f,%5.2f)!\n", lower, upper);
    }
    uint64_t p = 0;
    // Values equal to `upper` are skipped too, which makes the bound exclusive.
    while (p < n && v(p) >= upper) {
        if (debug) log.WriteDebugInfo("%lu %lu %f < %f\n", lu(p), lu(list[p]), upper, v(p));
        ++p;
    }
    log.WriteDebugInfo("Starting at i=%lu\n", lu(p));
    // The list descends, so the first value at or below `lower` ends the search. With bounds 10
    // and 100, the list 120, 80, 50, 10 gives positions 1 and 2.
    while (p < n && v(p) > lower) {
        ScoreTuple t;
        t.positions.push_back(p);
        // Being in range is a yes or no, so hits are not graded and stay in list order.
        t.score = 1.0f;
        out.push_back(t);
        log.WriteMessage("<<< %5.2f < %f (%lu) < %5.2f\n", lower, v(p), lu(list[p]), upper);
        ++p;
    }
    log.WriteDebugInfo("Stopping at i=%lu\n", lu(p));
}

// ---- RatioPairSearch -----------------------------------------------------------------

double RatioPairSearch::scorePair(ScoreTuple& pair, const std::vector<uint64_t>& list,
                                  const std::vector<double>& values) const {
    // The order of the tests matters: the tuple's length first, then its positions against the
    // list, and only then the offsets read from the list against `values`.
    if (pair.positions.size() < 2 || pair.positions[0] >= list.size() ||
        pair.positions[1] >= list.size() || list[pair.positions[0]] >= values.size() ||
        list[pair.positions[1]] >= values.size()) {
        pair.score = 0.0f;
        return 0.0;
    }
    // The incoming score is scaled, not replaced, so it must hold the closeness already. A second
    // call on a pair that misses the tolerance would cut it again, from 0.6 to 0.36.
    pair.score = adjustedPairScore(values[list[pair.positions[0]]], values[list[pair.positions[1]]],
                                   pair.score);
    return pair.score;
}

// The score of pair (a, c): 0 when a is below 1 + x, the closeness times
// 0.6 when the miss exceeds y.
float RatioPairSearch::adjustedPairScore(double a, double c, float score) const {
    // With the default x, a first value under 1.01 scores zero, and findPairs drops such pairs.
    if (a < 1.0 + x) return 0.0f;
    // The miss is an absolute amount, not a share. For z = 0.19 the pair 100 and 19 compares 19
    // with 19; for z = 2 the pair 100 and 49.992 misses by 0.016, more than the default y.
    const double d = z < 1.0 ? std::fabs(a * z - c) : std::fabs(a - c * z);
    if (d > y) return static_cast<float>(static_cast<double>(score) * 0.6);
    return score;
}

void RatioPairSearch::findPairs(const std::vector<uint64_t>& list,
                                const std::vector<double>& values,
                                std::vector<ScoreTuple>& out) const {
    out.clear();
    if (!candidatesFit(list, values, "RatioPairSearch::findPairs")) return;
    Logger& log = Logger::GetInstance();
    const bool debug = log.GetLogDebugInfo();
    const uint64_t n = list.size();
    const auto v = [&](uint64_t p) { return values[list[p]]; };
    const auto debugPair = [&](uint64_t p, uint64_t q) {
        if (z < 1.0) {
            log.WriteDebugInfo("%f (%lu)", v(p), lu(list[p]));
            log.WriteDebugInfo("*%f=", z);
            log.WriteDebugInfo("%f (%lu)", v(q), lu(list[q]));
        } else {
            log.WriteDebugInfo("%f (%lu)=", v(p), lu(list[p]));
            log.WriteDebugInfo("%f (%lu)", v(q), lu(list[q]));
            log.WriteDebugInfo("*%f ", z);
        }
    };
    logCandidates(list, values);

    Tally tally;
    StepBudget budget;
    SortedOutput pairs(out);
    // Writing p + 1 < n instead of p < n - 1 keeps an empty list from wrapping. The budget test is
    // needed here because the break below leaves only the inner loop.
    for (uint64_t p = 0; p + 1 < n && !budget.stopped(); ++p) {
        // The value the partner should have: 19 for 100 at ratio 0.19, or 50 for 100 at ratio 2.
        const double t = z < 1.0 ? v(p) * z : v(p) / z;
        // The skip ends at n - 1 at the latest, so the last candidate reaches the loop even when
        // it lies above the window. For 100 and 90 at ratio 0.19, 90 is evaluated: 19 / 90 is
        // about 0.211, and the 0.6 for the miss leaves about 0.127.
        uint64_t q = skipAbove(list, values, p + 1, n - 1, t + y);
        while (q < n && v(q) > t - y) {
            if (!budget.take()) break;
            // Both forms are the expected value over the found one, so r exceeds 1 when the
            // partner is too small.
            const double r = z < 1.0 ? t / v(q) : v(p) / (v(q) * z);
            // A lambda, so the tuple is formatted only when debug output asks for it.
            const auto show = [&] { debugPair(p, q); };
            if (tally.outscored(r, x, debug, show)) break;
            const double e = tally.closeness(r, debug);
            const float score = adjustedPairScore(v(p), v(q), static_cast<float>(e));
            // Positions fit 32 bits: the list was checked above.
            if (score > 0.0f) {
                // Since q starts after p, the larger value takes the first place, as findTriples
                // and the sum check expect.
                pairs.add(score).positions.assign(static_cast<uint32_t>(p),
                                                  static_cast<uint32_t>(q));
            }
            tally.kept(score, r, debug, show);
            ++q;
        }
    }
    // Best pairs first also means that a later search walking them under its own step limit spends
    // its steps on the strongest ones.
    pairs.sortStable();

    if (log.GetLogMessages()) {
        for (const ScoreTuple& pair : out) {
            const uint64_t p = pair.positions[0];
            const uint64_t q = pair.positions[1];
            const bool star = static_cast<double>(pair.score) + x > 1.0;
            if (z < 1.0) {
                if (star) {
                    log.WriteMessage("*** %f (%lu)", v(p), lu(list[p]));
                } else {
                    log.WriteMessage("    %f (%lu)", v(p), lu(list[p]));
                }
                log.WriteMessage("*%f=", z);
                log.WriteMessage("%f (%lu)", v(q), lu(list[q]));
            } else {
                if (star) {
                    log.WriteMessage("*** %f (%lu)=", v(p), lu(list[p]));
                } else {
                    log.WriteMessage("    %f (%lu)=", v(p), lu(list[p]));
                }
                log.WriteMessage("%f (%lu)", v(q), lu(list[q]));
                log.WriteMessage("*%f", z);
            }
            log.WriteMessage(" score %f\n", static_cast<double>(pair.score));
        }
    }
    const double nd = static_cast<double>(n);
    // The number of ways to choose 3 of n, 120 for n = 10. Doubles are used because the product
    // could overflow 64-bit integers on a long list.
    const double possible = n < 3 ? 0.0 : std::nearbyint(nd * (nd - 1.0) * (nd - 2.0) / 6.0);
    // A log figure: kept within what the format's type holds.
    const double maxLu = 18446744073709549568.0;  // the largest double below 2^64
    // Converting a double outside the target type's range is undefined behaviour, so the figure is
    // capped before the cast.
    const unsigned long possibleLu = possible >= maxLu ? static_cast<unsigned long>(maxLu)
                                                       : static_cast<unsigned long>(possible);
    log.WriteMessage(
        "eee %lu evaluations in total (of ~%lu possible (%lu,%lu) => %5.3f). best score is %f. "
        "%lu perfect hits.\n",
        lu(tally.evaluations), possibleLu, lu(n), 3ul,
        ratioOrZero(static_cast<double>(tally.evaluations), possible), tally.best, lu(tally.perfect));
    budget.reportStop("RatioPairSearch::findPairs", out.size());
}

// ---- SumCheck ------------------------------------------------------------------------

double SumCheck::scoreSum(ScoreTuple& tuple, const std::vector<uint64_t>& list,
                          const std::vector<double>& values) const {
    for (const uint64_t p : tuple.positions) {
        if (p >= list.size() || list[p] >= values.size()) {
            tuple.score = 0.0f;
            return 0.0;
        }
    }
    // The sum check reads position 0 without asking, so an empty tuple has to be turned away here.
    if (tuple.positions.empty()) {
        tuple.score = 0.0f;
        return 0.0;
    }
    tuple.score = adjustedSumScore(tuple, list, values);
    return tuple.score;
}

// Positions already checked. Cents: the first value rounded half up, the
// others cut down after adding 0.005 of a cent.
float SumCheck::adjustedSumScore(const ScoreTuple& tuple, const std::vector<uint64_t>& list,
                                 const std::vector<double>& values) const {
    const auto v = [&](uint64_t p) { return values[list[p]]; };
    // Adding half a cent before scaling rounds to the nearest cent: 12.346 becomes 12.35.
    const double first = floorOf((v(tuple.positions[0]) + 0.005) * 100.0) * 0.01;
    // A total under x, one cent by default, proves nothing and scores zero.
    if (x > first) return 0.0f;
    double sum = 0.0;
    for (uint64_t k = 1; k < tuple.positions.size(); ++k) {
        // Here the small addend comes after scaling and only mends binary noise: 1998.9999999
        // counts as 1999 cents, while 12.346 is still cut to 12.34.
        sum += floorOf(v(tuple.positions[k]) * 100.0 + 0.005) * 0.01;
    }
    // The difference is divided by 3, also for five values, so the default y of 0.01 lets totals
    // differ by just under 0.03: a miss of 0.02 keeps its score, one of 0.04 is multiplied by 0.6.
    if (std::fabs(first - sum) / 3.0 >= y) {
        return static_cast<float>(static_cast<double>(tuple.score) * 0.6);
    }
    return tuple.score;
}

void SumCheck::findTriples(const std::vector<ScoreTuple>& pairs, const std::vector<uint64_t>& list,
                           const std::vector<double>& values, std::vector<ScoreTuple>& out) const {
    // Emptied before `pairs` is read, so `out` must not be the same vector as `pairs`.
    out.clear();
    if (!candidatesFit(list, values, "SumCheck::findTriples")) return;
    Logger& log = Logger::GetInstance();
    const bool debug = log.GetLogDebugInfo();
    const uint64_t n = list.size();
    const auto v = [&](uint64_t p) { return values[list[p]]; };
    const auto debugTriple = [&](uint64_t a0, uint64_t a1, uint64_t q) {
        log.WriteDebugInfo("%f (%lu)=", v(a0), lu(list[a0]));
        log.WriteDebugInfo("%f (%lu)", v(a1), lu(list[a1]));
        log.WriteDebugInfo("+%f (%lu)", v(q), lu(list[q]));
    };
    logCandidates(list, values);

    Tally tally;
    StepBudget budget;
    SortedOutput triples(out);
    for (const ScoreTuple& pair : pairs) {
        // A pair costs a step even if it is then passed over, so a long list of unusable pairs
        // also runs into the limit.
        if (!budget.take()) break;
        if (pair.positions.size() != 2 || pair.positions[0] >= n || pair.positions[1] >= n)
            continue;
        const uint64_t a0 = pair.positions[0];
        const uint64_t a1 = pair.positions[1];
        // The third value is searched after the second, so no word is used twice and the same sum
        // is not found in both orders. 119 = 100 + 19 comes from the pair 119 and 100, not from
        // 119 and 19.
        if (a1 + 1 >= n) continue;
        const double d = v(a0) - v(a1);
        // These cents do not depend on q, so they are computed once per pair. They repeat the
        // rounding of adjustedSumScore; a change to one must be made in the other, or triples and
        // 5-tuples are judged differently.
        const double firstCents = floorOf((v(a0) + 0.005) * 100.0) * 0.01;
        const double secondCents = 0.0 + floorOf(v(a1) * 100.0 + 0.005) * 0.01;
        uint64_t q = skipAbove(list, values, a1 + 1, n - 1, d + x);
        while (q < n && v(q) > d - x) {
            if (!budget.take()) break;
            // The total over the sum of its parts: above 1 when the parts fall short, exactly 1
            // for 119 against 100 and 19.
            const double g = v(a0) / (v(q) + v(a1));
            const auto show = [&] { debugTriple(a0, a1, q); };
            if (tally.outscored(g, x, debug, show)) break;
            const double h = tally.closeness(g, debug);
            // The sum check of (a0, a1, q), with the pair's cents taken once.
            float score = static_cast<float>(h);
            // The same decisions as adjustedSumScore, written out to use the cents taken above.
            if (x > firstCents) {
                score = 0.0f;
            } else {
                const double sum = secondCents + floorOf(v(q) * 100.0 + 0.005) * 0.01;
                if (std::fabs(firstCents - sum) / 3.0 >= y) {
                    score = static_cast<float>(static_cast<double>(score) * 0.6);
                }
            }
            // A stricter floor than for pairs, which are kept at anything above zero.
            if (score > 0.1f) {
                triples.add(score).positions.assign(static_cast<uint32_t>(a0),
                                                    static_cast<uint32_t>(a1),
                                                    static_cast<uint32_t>(q));
            }
            tally.kept(score, g, debug, show);
            ++q;
        }
        if (budget.stopped()) break;
    }
    triples.sortStable();

    if (log.GetLogMessages()) {
        for (const ScoreTuple& t : out) {
            const uint64_t a0 = t.positions[0], a1 = t.positions[1], q = t.positions[2];
            const double score = static_cast<double>(t.score);
            if (score + x > 1.0) {
                log.WriteMessage("+++ %f (%lu)=", v(a0), lu(list[a0]));
            } else {
                log.WriteMessage("    %f (%lu)=", v(a0), lu(list[a0]));
            }
            log.WriteMessage("%f (%lu)", v(a1), lu(list[a1]));
            log.WriteMessage("+%f (%lu)", v(q), lu(list[q]));
            log.WriteMessage(" score %f\n", score);
            // The list is sorted, so the rest scores no higher and is left out of the log, though
            // it stays in `out`. One tuple below the mark is still printed, as the test comes
            // after the line.
            if (score + x < 1.0) break;
        }
    }
    tally.logSums(static_cast<uint64_t>(pairs.size()) * n);
    budget.reportStop("SumCheck::findTriples", out.size());
}

void SumCheck::findQuintuples(const std::vector<ScoreTuple>& pairs, uint64_t split,
                              const std::vector<uint64_t>& list, const std::vector<double>& values,
                              std::vector<ScoreTuple>& out) const {
    // Clamping keeps the second pointer inside the vector and its count from wrapping. With 7
    // pairs and a split of 10 the second half is empty and nothing is found.
    split = std::min<uint64_t>(split, pairs.size());
    findQuintuples(pairs.data(), split, pairs.data() + split, pairs.size() - split, list, values,
                   out);
}

void SumCheck::findQuintuples(const ScoreTuple* first, uint64_t firstCount,
                              const ScoreTuple* second, uint64_t secondCount,
                              const std::vector<uint64_t>& list, const std::vector<double>& values,
                              std::vector<ScoreTuple>& out) const {
    // The pairs are read through plain pointers after this, so they must not lie in `out`.
    out.clear();
    if (!candidatesFit(list, values, "SumCheck::findQuintuples")) return;
    Logger& log = Logger::GetInstance();
    const bool debug = log.GetLogDebugInfo();
    const uint64_t n = list.size();
    const uint64_t count = firstCount + secondCount;
    const auto v = [&](uint64_t p) { return values[list[p]]; };
    const auto pairFits = [n](const ScoreTuple& t) {
        return t.positions.size() == 2 && t.positions[0] < n && t.positions[1] < n;
    };
    // Each of the four amounts is a word of its own: with equal ratios one
    // pair would otherwise stand for both halves, or two pairs share a word.
    const auto fourDifferent = [](const ScoreTuple& a, const ScoreTuple& b) {
        const uint64_t a0 = a.positions[0], a1 = a.positions[1];
        const uint64_t b0 = b.positions[0], b1 = b.positions[1];
        // Positions are compared, not amounts: two words with the same value may both take part,
        // one word used twice may not.
        return a0 != a1 && b0 != b1 && a0 != b0 && a0 != b1 && a1 != b0 && a1 != b1;
    };
    const auto debugTuple = [&](uint64_t i, const ScoreTuple& a, const ScoreTuple& b) {
        log.WriteDebugInfo("%f (%lu)=", v(i), lu(list[i]));
        log.WriteDebugInfo("%f (%lu)", v(a.positions[0]), lu(list[a.positions[0]]));
        log.WriteDebugInfo("+%f (%lu)", v(a.positions[1]), lu(list[a.positions[1]]));
        log.WriteDebugInfo("+%f (%lu)", v(b.positions[0]), lu(list[b.positions[0]]));
        log.WriteDebugInfo("+%f (%lu)", v(b.positions[1]), lu(list[b.positions[1]]));
    };
    logCandidates(list, values);

    Tally tally;
    StepBudget budget;
    SortedOutput tuples(out);
    for (uint64_t ia = 0; ia < firstCount && !budget.stopped(); ++ia) {
        const ScoreTuple& a = first[ia];
        if (!pairFits(a)) continue;
        for (uint64_t ib = 0; ib < secondCount; ++ib) {
            // One step per combination of pairs, before any test. Two lists of 1024 pairs use up
            // the 2^20 steps on combinations alone.
            if (!budget.take()) break;
            const ScoreTuple& b = second[ib];
            if (!pairFits(b) || !fourDifferent(a, b)) continue;
            const double m =
                v(b.positions[1]) + v(b.positions[0]) + (v(a.positions[1]) + v(a.positions[0]));
            // No candidate above m - x at all: the window is empty.
            if (!(v(0) > m - x)) continue;
            uint64_t i = 0;
            // The total may stand anywhere before its parts, so the skip starts at 0 and not
            // behind the pairs' positions.
            if (n >= 2) i = skipAbove(list, values, 0, n - 1, m + x);
            while (i < n && v(i) > m - x) {
                if (!budget.take()) break;
                // The mean of both pair scores and of the total's ratio: 1.0, 0.6 and a ratio of 1
                // give about 0.867. Weak pairs thus pull down a perfect sum. Further along the
                // list v(i) falls and s with it, so the cut-off below loses no better total in
                // this row.
                const double s = (static_cast<double>(a.score + b.score) + v(i) / m) / 3.0;
                const auto show = [&] { debugTuple(i, a, b); };
                if (tally.outscored(s, x, debug, show)) break;
                const double w = tally.closeness(s, debug);
                ScoreTuple t;
                // The total goes first because adjustedSumScore checks position 0 against the sum
                // of the rest. The other four keep the order of the two pairs, and so of the
                // rule's fields.
                t.positions = {i, a.positions[0], a.positions[1], b.positions[0], b.positions[1]};
                t.score = static_cast<float>(w);
                // The closeness has to be stored before this call, which reads it from the tuple
                // and returns it reduced or unchanged.
                t.score = adjustedSumScore(t, list, values);
                if (t.score > 0.1f) tuples.add(t.score).positions = t.positions;
                tally.kept(t.score, s, debug, show);
                ++i;
            }
            // Leaves the loop over the second pairs; the header of the outer loop then sees the
            // stop and ends the search.
            if (budget.stopped()) break;
        }
    }
    tuples.sortStable();

    if (log.GetLogMessages()) {
        for (const ScoreTuple& t : out) {
            const double score = static_cast<double>(t.score);
            const uint64_t i = t.positions[0];
            if (score + x > 1.0) {
                log.WriteMessage("+X+ %f (%lu)=", v(i), lu(list[i]));
            } else {
                log.WriteMessage("    %f (%lu)=", v(i), lu(list[i]));
            }
            log.WriteMessage("%f (%lu)", v(t.positions[1]), lu(list[t.positions[1]]));
            for (uint64_t k = 2; k < 5; ++k) {
                log.WriteMessage("+%f (%lu)", v(t.positions[k]), lu(list[t.positions[k]]));
            }
            log.WriteMessage(" score %f\n", score);
            if (score + x < 1.0) break;
        }
    }
    // A log figure only: it may wrap, as unsigned arithmetic does.
    tally.logSums(n * (count > 0 ? count - 1 : 0) * count / 2);
    budget.reportStop("SumCheck::findQuintuples", out.size());
}
