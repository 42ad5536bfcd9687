/*
 * Turns the words of a page into numbers, looks for tuples of them that satisfy one rule and
 * raises score matrix cells for the words found. The rule is set first and then given its matrix
 * rows, as these depend on its type and fields; after that it can run on one word range after
 * another. A run scans the words, sorts the usable numbers in descending order, searches them and
 * writes the scores back. Indices change meaning on the way: tuples hold positions in the sorted
 * list, the list holds offsets into the range, and an offset plus the first word is a word number.
 */
#include "extract/zndvr_numrules.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "learn/zndvr_word_score_matrix.h"
#include "model/zndvr_log.h"
#include "model/zndvr_text.h"
#include "store/zndvr_infomine_view.h"

namespace {

using QkZandavor::Logger;

unsigned long lu(uint64_t v) { return static_cast<unsigned long>(v); }

// The swap avoids a copy and hands the empty list's storage back for the next search. After an
// insert `from` still holds its tuples, so it must be cleared before reuse, as the searches do on
// entry.
void append(std::vector<ScoreTuple>& to, std::vector<ScoreTuple>& from) {
    if (to.empty()) {
        to.swap(from);
    } else {
        to.insert(to.end(), from.begin(), from.end());
    }
}

// Appends a search's sorted output, counting the non-empty ones: a result
// made of one of them is already in order.
void appendSorted(std::vector<ScoreTuple>& to, std::vector<ScoreTuple>& from, int& parts) {
    if (!from.empty()) ++parts;
    append(to, from);
}

// The order of equal-score tuples is free here, so a sorted list stays.
void sortByScore(std::vector<ScoreTuple>& tuples) {
    if (!std::is_sorted(tuples.begin(), tuples.end(), ScoredSeqGreater())) {
        std::sort(tuples.begin(), tuples.end(), ScoredSeqGreater());
    }
}

}  // namespace

// A word such as "0.00" is taken yet has the value 0 and fails here. Enough digits overflow the
// value to infinity, or to NaN when the divisor overflows too, and both fail as well.
bool WordNumberScan::candidate() const { return taken && value > 0.0 && std::isfinite(value); }

// In "1.234,56" the digits build 123456; the '.' starts the divisor at 1 and it grows to 1000,
// then the ',' starts it again and it ends at 100, which gives 1234.56. A lone mark is a decimal
// point too: "1,234" gives 1.234.
WordNumberScan ZNDVR_ScanWordNumber(const char* text) {
    WordNumberScan s;
    if (text == nullptr) return s;
    for (const char* c = text; *c != '\0'; ++c) {
        const unsigned char b = static_cast<unsigned char>(*c);
        if (b == ',' || b == '.' || b == '^') {
            s.decimal = 1;
            s.divisor = 1.0;
        } else if (b >= '0' && b <= '9') {
            const uint32_t d = b - '0';
            ++s.digits;
            s.integer = s.integer * 10u + d;
            s.value = s.value * 10.0 + d;
            if (s.decimal != 0) s.divisor *= 10.0;
        } else if (s.digits > 0 && s.value == 0.0) {
            s.digits = 0;  // leading zeros before a letter do not count
        }
    }
    if (s.value != 0.0) {
        s.taken = true;
    } else if (s.digits >= 2 && s.decimal != 0) {
        // "0.00" has 3 digits and a mark, so it is taken with digits -1 and logged as invalid;
        // "00" and "0." are passed over silently.
        s.taken = true;
        s.digits = -1;
    }
    if (s.taken) s.value /= s.divisor;
    return s;
}

void ZNDVR_FastNumEval::setRule(int32_t type, const std::vector<int32_t>& fields,
                                const std::vector<double>& constants) {
    m_type = type;
    m_fields = fields;
    m_constants = constants;
}

// Slot k belongs to field k and later to position k of a tuple. It has to run after setRule, which
// leaves the slots and the dimension of the earlier rule in place. A second call on a RANGE rule
// appends a further set of rows.
int ZNDVR_FastNumEval::AssignScoreSlots(WordScoreMatrix* matrix) {
    m_matrix = matrix;
    const bool shared = m_type == kTypeBnms || m_type == kTypeBnms5;
    std::map<int32_t, int32_t> rowOfField;
    if (matrix != nullptr && shared) matrix->rowsOfKind(WordScoreMatrix::kKindRule, rowOfField);

    std::vector<int32_t> slots(m_fields.size(), -1);
    Logger& log = Logger::GetInstance();
    for (size_t k = 0; k < m_fields.size(); ++k) {
        const int32_t field = m_fields[k];
        if (matrix != nullptr) {
            // For a RANGE rule the lookup is skipped and gives end(), which leads to a new row.
            const auto it = shared ? rowOfField.find(field) : rowOfField.end();
            if (it != rowOfField.end()) {
                slots[k] = it->second;
            } else {
                slots[k] = matrix->addRow(WordScoreMatrix::kKindRule, field);
                if (shared) rowOfField[field] = slots[k];
            }
        }
        log.WriteMessage("Field %d has score matrix slot %d.\n", static_cast<int>(field),
                         static_cast<int>(slots[k]));
    }
    m_slots = std::move(slots);
    m_dimension = m_slots.size();
    log.WriteMessage("FastNumEval dimension is %lu.\n", lu(m_dimension));
    return 0;
}

std::vector<ScoreTuple> ZNDVR_FastNumEval::evaluate(const std::vector<double>& values,
                                                    const std::vector<uint64_t>& list) {
    std::vector<ScoreTuple> result;
    evaluateInto(values, list, result);
    return result;
}

void ZNDVR_FastNumEval::evaluateInto(const std::vector<double>& values,
                                     const std::vector<uint64_t>& list,
                                     std::vector<ScoreTuple>& result) {
    result.clear();
    std::vector<ScoreTuple>& found = m_found;
    std::vector<ScoreTuple>& pairs = m_pairs;
    std::vector<ScoreTuple>& second = m_second;
    switch (m_type) {
        case kTypeRange: {
            // An odd number of constants disables the RANGE rule altogether, whereas BNMS5 below
            // ignores just the unpaired last one.
            if (m_constants.empty() || m_constants.size() % 2 != 0) break;
            for (size_t k = 0; k + 1 < m_constants.size(); k += 2) {
                m_rangeSearch.lower = m_constants[k];
                m_rangeSearch.upper = m_constants[k + 1];
                // A value lying in two of the ranges gives two tuples. All scores are 1, so no
                // sort is needed.
                m_rangeSearch.findInside(list, values, found);
                append(result, found);
            }
            break;
        }
        case kTypeBnms: {
            int parts = 0;
            for (const double c : m_constants) {
                // With the margin 0.01 a ratio has to exceed 1.01; the negated test skips NaN too.
                // A ratio of 1.19 pairs 119 with 100, and findTriples then looks for 19.
                if (!(c > 1.0 + m_ratioSearch.x)) continue;
                m_ratioSearch.z = c;
                m_ratioSearch.findPairs(list, values, pairs);
                if (pairs.empty()) continue;
                m_sumCheck.findTriples(pairs, list, values, found);
                appendSorted(result, found, parts);
            }
            if (parts > 1) sortByScore(result);
            break;
        }
        case kTypeBnms5: {
            int parts = 0;
            for (size_t k = 0; k + 1 < m_constants.size(); k += 2) {
                const double c1 = m_constants[k];
                const double c2 = m_constants[k + 1];
                // Ratios below 1 are allowed here: with 0.19 and 0.07 the pairs (100, 19) and (50,
                // 3.5) lead to a first value of 172.5.
                if (!(c1 > m_ratioSearch.x && c2 > m_ratioSearch.x)) continue;
                m_ratioSearch.z = c1;
                m_ratioSearch.findPairs(list, values, pairs);
                m_ratioSearch.z = c2;
                m_ratioSearch.findPairs(list, values, second);
                if (pairs.empty() || second.empty()) continue;
                m_sumCheck.findQuintuples(pairs.data(), pairs.size(), second.data(), second.size(),
                                          list, values, found);
                appendSorted(result, found, parts);
            }
            if (parts > 1) sortByScore(result);
            break;
        }
        default:
            break;
    }
    // Only the storage is kept for the next page.
    found.clear();
    pairs.clear();
    second.clear();
}

int ZNDVR_FastNumEval::ExtractTargets(const InfoMineView* view) {
    if (view == nullptr) return -2;
    Logger& log = Logger::GetInstance();
    const bool debug = log.GetLogDebugInfo();

    // The range is the caller's: keep it within the document's words.
    const int32_t docWords = view->document != nullptr && view->words != nullptr
                                 ? std::max<int32_t>(0, view->document->words)
                                 : 0;
    const int64_t textLength = view->document != nullptr ? view->document->textLength : 0;
    const int32_t first = std::clamp<int32_t>(view->firstWord, 0, docWords);
    // The lower limit is `first`, so an end before the start gives an empty range and the size
    // below cannot go negative. Without a document or words both are 0 and no word is read.
    const int32_t end = std::clamp<int32_t>(view->endWord, first, docWords);
    ZNDVR_DEBUG("ZNDVR_FastNumEval::ExtractTargets", "Checking word %d...%d!\n", first, end);

    const auto wordText = [&](int32_t w) {
        return zndvr_text::at(view->text, textLength, view->words[w].textOffset);
    };
    std::vector<double> values(static_cast<size_t>(end - first), 0.0);
    std::vector<uint64_t> list;
    for (int32_t w = first; w < end; ++w) {
        const char* text = wordText(w);
        const WordNumberScan s = ZNDVR_ScanWordNumber(text);
        if (!s.taken) continue;
        if (debug) log.WriteDebugInfo("%lu: <%s>...", lu(static_cast<uint64_t>(w)), text);
        if (s.candidate()) {
            const auto i = static_cast<uint64_t>(w - first);
            values[i] = s.value;
            list.push_back(i);
            if (debug) {
                log.WriteDebugInfo("ret %d => %d %d %d %f %f\n", 0, static_cast<int>(s.digits),
                                   static_cast<int>(s.decimal), static_cast<int>(s.integer),
                                   s.value, s.divisor);
            }
        } else if (debug) {
            log.WriteDebugInfo("invalid (%f)!\n", s.value);
        }
    }
    // The searches use binary search and stop at the first value below their window, so they need
    // this order.
    std::sort(list.begin(), list.end(), IndexByValueGreater{values.data()});

    // The last page's results lend their storage to this page's tuples.
    std::vector<ScoreTuple> tuples = std::move(m_results);
    evaluateInto(values, list, tuples);
    raiseScores(std::move(tuples), list, *view, first);
    return 0;
}

void ZNDVR_FastNumEval::raiseScores(std::vector<ScoreTuple> tuples,
                                    const std::vector<uint64_t>& list, const InfoMineView& view,
                                    int32_t first) {
    Logger& log = Logger::GetInstance();
    const int32_t docWords = view.document != nullptr && view.words != nullptr
                                 ? std::max<int32_t>(0, view.document->words)
                                 : 0;
    const int64_t textLength = view.document != nullptr ? view.document->textLength : 0;
    const auto wordText = [&](int64_t w) {
        if (w < 0 || w >= docWords) return "";
        return zndvr_text::at(view.text, textLength, view.words[w].textOffset);
    };

    // A slot naming no row, or a row without scores, raises nothing.
    std::vector<float*> rows(static_cast<size_t>(m_dimension), nullptr);
    const int32_t matrixWords = m_matrix != nullptr ? m_matrix->words() : 0;
    if (m_matrix != nullptr) {
        // The dimension is 3 before any slots are assigned, hence the second bound.
        for (uint64_t k = 0; k < m_dimension && k < m_slots.size(); ++k) {
            rows[k] = m_matrix->rowScores(m_slots[k]);
        }
    }

    const bool messages = log.GetLogMessages();
    uint64_t kept = 0;  // the kept tuples move to the front
    for (uint64_t n = 0; n < tuples.size(); ++n) {
        const ScoreTuple& t = tuples[n];
        const double score = static_cast<double>(t.score);
        // The negated test drops NaN as well. A tuple that missed a tolerance and was cut to about
        // 0.6 still passes.
        if (!(score > 0.25)) continue;
        if (messages) {
            if (t.positions.size() == 5) {
                if (score > 0.95) {
                    log.WriteMessage("+RRR %4lu: %7.6f", lu(n), score);
                } else {
                    log.WriteMessage("-RRR %4lu: %7.6f", lu(n), score);
                }
            } else if (t.positions.size() == 3) {
                if (score > 0.95) {
                    log.WriteMessage("+rrr %4lu: %7.6f", lu(n), score);
                } else {
                    log.WriteMessage("-rrr %4lu: %7.6f", lu(n), score);
                }
            } else {
                log.WriteMessage("+ZZZ %4lu: %7.6f", lu(n), score);
            }
        }
        for (uint64_t k = 0; k < t.positions.size(); ++k) {
            const uint64_t p = t.positions[k];
            if (p >= list.size()) continue;
            const int64_t w = static_cast<int64_t>(first) + static_cast<int64_t>(list[p]);
            // Position k goes to the row of field k, so a RANGE tuple with its single position
            // touches the first field's row alone.
            float* row = k < rows.size() ? rows[k] : nullptr;
            if (row != nullptr && w >= 0 && w < matrixWords && t.score > row[w]) row[w] = t.score;
            if (messages)
                log.WriteMessage(" <%s> (%4lu)", wordText(w), lu(static_cast<uint64_t>(w)));
        }
        if (messages) log.WriteMessage("\n");
        // `kept` never runs ahead of n, so the copy lands on a tuple already handled.
        if (kept != n) tuples[kept] = t;
        ++kept;
    }
    tuples.resize(kept);
    m_results = std::move(tuples);
}
