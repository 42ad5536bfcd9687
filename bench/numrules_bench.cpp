// The numeric rules on one page, per rule kind, against the floor every rule
// pays: reading the page's words as numbers and sorting them. The page is
// realistic (300 words, 80 amounts, one Total/Net/Vat triple and one
// five-field group among look-alikes); the hostile page holds 3,000 amounts
// of 2.00 and 3,000 of 1.00, where every search runs into its step bound.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_common.h"
#include "extract/zndvr_numrules.h"
#include "learn/zndvr_word_score_matrix.h"
#include "store/zndvr_infomine_view.h"

namespace {

using zandavor_bench::SummaryReporter;

// A one-page document view over the given word texts.
class Page {
public:
    // Words are stored as the view's consumers read them: each TabWord holds only the offset of
    // its text in one shared string, its other members staying zero. For "ab" and "c" the offsets
    // are 0 and 3.
    explicit Page(const std::vector<std::string>& words) {
        for (const std::string& w : words) {
            TabWord word{};
            word.textOffset = static_cast<int32_t>(m_text.size());
            m_text += w;
            // The NUL ends the word: the scan is handed just a pointer to the word's start, with
            // no length.
            m_text.push_back('\0');
            m_words.push_back(word);
        }
        m_doc.pages = 1;
        m_doc.words = static_cast<int32_t>(m_words.size());
        m_doc.textLength = static_cast<int32_t>(m_text.size());
        // Entry p is the first word of page p and entry p + 1 its end, so a single page needs two
        // entries.
        m_pageTable = {0, m_doc.words};
        // The view borrows these buffers, so its pointers are taken only after the loop; a later
        // push_back or append could move the storage and leave them dangling.
        m_view.words = m_words.data();
        m_view.document = &m_doc;
        m_view.text = m_text.c_str();
        m_view.pageWordTable = m_pageTable.data();
        m_view.firstWord = 0;
        m_view.endWord = m_doc.words;
    }
    // A copied Page would carry a view that still points into the members of the source object.
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    const InfoMineView* view() const { return &m_view; }

private:
    std::string m_text;
    std::vector<TabWord> m_words;
    TabDocs m_doc{};
    std::vector<int32_t> m_pageTable;
    InfoMineView m_view;
};

// Formats cents with a decimal comma and no thousands separator: 123456 gives "1234,56" and 5
// gives "0,05".
std::string amount(uint32_t cents) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u,%02u", cents / 100, cents % 100);
    return buf;
}

const Page& realisticPage() {
    static const Page page([] {
        std::vector<std::string> words;
        uint32_t seed = 7;
        // A linear congruential step with a fixed start, so every run measures the same page. The
        // upper bits are used because the low bits of such a generator repeat after short periods.
        const auto next = [&seed](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        static const char* const kText[] = {
            "Invoice",  "Qty", "Item", "Description", "Price", "EUR",   "per",  "Unit", "Delivery",
            "Customer", "No.", "Date", "VAT",         "Net",   "Total", "Page", "of",   "and"};
        // Ten fixed words: the triple and the five-field group.
        const std::vector<std::string> fixed = {"1.234,50", "234,56", "1.469,06",  // Net Vat Total
                                                "500,00",   "95,00",  "200,00",
                                                "14,00",    "809,00"};
        // The fixed words are counted as amounts from the start. They agree with the constants of
        // the realistic rules: 1.234,50 + 234,56 = 1.469,06, which is 1.19 times the net after
        // rounding; and 500,00 + 95,00 + 200,00 + 14,00 = 809,00, where 95 is 0.19 of 500 and 14
        // is 0.07 of 200.
        int amounts = static_cast<int>(fixed.size());
        size_t f = 0;
        for (int i = 0; i < 300; ++i) {
            // Tested first, since a slot such as 5 also meets the i % 4 == 1 test below. The 300
            // positions offer ten slots (5, 35, ... 275); any fixed word beyond those is appended
            // after the loop and lengthens the page.
            if (i % 30 == 5 && f < fixed.size()) {
                words.push_back(fixed[f++]);
            } else if (amounts < 80 && i % 4 == 1) {
                words.push_back(amount(100 + next(500000)));
                ++amounts;
            } else if (i % 37 == 0) {
                words.push_back("12/0" + std::to_string(1 + next(9)) + "/2019");
            } else if (i % 41 == 0) {
                words.push_back("INV-2019-" + std::to_string(1000 + next(9000)));
            } else {
                words.push_back(kText[next(sizeof kText / sizeof kText[0])]);
            }
        }
        while (f < fixed.size()) words.push_back(fixed[f++]);
        return words;
    }());
    return page;
}

const Page& hostilePage() {
    static const Page page([] {
        std::vector<std::string> words;
        for (int i = 0; i < 3000; ++i) words.push_back("2.00");
        for (int i = 0; i < 3000; ++i) words.push_back("1.00");
        return words;
    }());
    return page;
}

// The floor: every word read as a number, the candidates sorted.
void BM_ScanAndSort(benchmark::State& state) {
    const InfoMineView* view = realisticPage().view();
    for (auto _ : state) {
        const int32_t n = view->endWord - view->firstWord;
        // Both vectors are created inside the timed loop, so their allocation counts towards the
        // floor.
        std::vector<double> values(static_cast<size_t>(n), 0.0);
        std::vector<uint64_t> list;
        for (int32_t w = view->firstWord; w < view->endWord; ++w) {
            const WordNumberScan s = ZNDVR_ScanWordNumber(view->text + view->words[w].textOffset);
            if (!s.candidate()) continue;
            values[static_cast<size_t>(w - view->firstWord)] = s.value;
            // The list holds indexes relative to firstWord, the same base as values, because the
            // comparator looks each one up there. Words that are no candidates keep 0.0 in values
            // but never enter the list.
            list.push_back(static_cast<uint64_t>(w - view->firstWord));
        }
        std::sort(list.begin(), list.end(), IndexByValueGreater{values.data()});
        benchmark::DoNotOptimize(list.data());
        benchmark::DoNotOptimize(values.data());
    }
}

struct RuleCase {
    int32_t type;
    std::vector<int32_t> fields;
    std::vector<double> constants;
};

// Kinds 0 to 2 go with the realistic page and 3 to 5 with the hostile one, in the order range,
// bnms, bnms5. The index is not checked, so a new benchmark needs its row here first.
const RuleCase& ruleCase(int kind) {
    static const RuleCase cases[] = {
        {ZNDVR_FastNumEval::kTypeRange, {0}, {0.0, 100000.0}},
        {ZNDVR_FastNumEval::kTypeBnms, {0, 1, 2}, {1.19}},
        {ZNDVR_FastNumEval::kTypeBnms5, {0, 1, 2, 3, 4}, {0.19, 0.07}},
        // Ratios 2 and 0.5: the hostile page's amounts pair up with each other.
        {ZNDVR_FastNumEval::kTypeRange, {0}, {0.5, 3.0}},
        {ZNDVR_FastNumEval::kTypeBnms, {0, 1, 2}, {2.0}},
        {ZNDVR_FastNumEval::kTypeBnms5, {0, 1, 2, 3, 4}, {0.5, 0.5}},
    };
    return cases[kind];
}

// Setup follows a fixed order: the rule is set, takes its score slots in the matrix, and only then
// is the matrix prepared for the page. All of this stays outside the timed loop, which measures
// ExtractTargets alone. The matrix is declared before the rule and so outlives it.
void runRule(benchmark::State& state, const Page& page, const RuleCase& c) {
    WordScoreMatrix matrix;
    ZNDVR_FastNumEval rule;
    rule.setRule(c.type, c.fields, c.constants);
    rule.AssignScoreSlots(&matrix);
    if (matrix.prepareForDocument(page.view()) != 0) {
        state.SkipWithError("matrix not prepared");
        return;
    }
    size_t kept = 0;
    for (auto _ : state) {
        rule.ExtractTargets(page.view());
        kept = rule.results().size();
        benchmark::DoNotOptimize(kept);
    }
    // The count comes from the last pass, not a sum over iterations.
    state.counters["tuples"] = static_cast<double>(kept);
}

void BM_Range(benchmark::State& state) { runRule(state, realisticPage(), ruleCase(0)); }
void BM_Bnms(benchmark::State& state) { runRule(state, realisticPage(), ruleCase(1)); }
void BM_Bnms5(benchmark::State& state) { runRule(state, realisticPage(), ruleCase(2)); }
void BM_HostileRange(benchmark::State& state) { runRule(state, hostilePage(), ruleCase(3)); }
void BM_HostileBnms(benchmark::State& state) { runRule(state, hostilePage(), ruleCase(4)); }
void BM_HostileBnms5(benchmark::State& state) { runRule(state, hostilePage(), ruleCase(5)); }

// The function names registered here are the keys main looks up in the reporter's times; after a
// rename on one side only, the summary silently drops that row.
BENCHMARK(BM_ScanAndSort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Range)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bnms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bnms5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostileRange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostileBnms)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostileBnms5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    realisticPage();  // build the pages before anything is timed
    hostilePage();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::map<std::string, double> times = reporter.times();
    // A --benchmark_filter can leave out the floor or a rule. Without the floor no ratio is
    // printed, and a rule that did not run is skipped.
    const auto floor = times.find("BM_ScanAndSort");
    if (floor != times.end()) {
        std::printf("\nRealistic page, time / scan and sort:\n");
        // These rules and the floor are registered with the same time unit, so the quotient is a
        // plain factor. Adding 3 to the name skips the "BM_" prefix.
        for (const char* name : {"BM_Range", "BM_Bnms", "BM_Bnms5"}) {
            const auto it = times.find(name);
            if (it != times.end())
                std::printf("  %-10s %6.2f (%s)\n", name + 3, it->second / floor->second,
                            zandavor_bench::againstGoal(it->second / floor->second, 3).c_str());
        }
    }
    // The hostile rules are held to an absolute bound of 50 ms instead of a ratio, as the floor is
    // measured on the realistic page only.
    std::printf("Hostile page, ms a rule:\n");
    for (const char* name : {"BM_HostileRange", "BM_HostileBnms", "BM_HostileBnms5"}) {
        const auto it = times.find(name);
        if (it != times.end())
            std::printf("  %-16s %7.2f (%s)\n", name + 3, it->second,
                        zandavor_bench::underGoal(it->second, 50, "ms").c_str());
    }
    return 0;
}
