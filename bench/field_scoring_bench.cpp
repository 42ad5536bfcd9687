// The format and spatial (DVN) models of 10 fields (three amounts, two
// dates, two integers, two strings, a phrase), learned from 20 synthetic
// one-page invoices of one vendor (about 300 words each, the fields'
// labels and values in stable places, the rest filler), scoring 40 further
// pages into one word score matrix: per page the matrix is prepared and
// both models of every field score every word. The floor is reading the
// same pages back from the store with getPage in the same run. Goal: under
// 1 ms a page for all 10 fields on one core; the ratio to the floor is
// printed, and how often each model alone ranks the value's word first.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_common.h"
#include "learn/zndvr_dvn.h"
#include "learn/zndvr_formatEngine.h"
#include "learn/zndvr_target_detector.h"
#include "learn/zndvr_word_score_matrix.h"
#include "model/zndvr_alphatable.h"
#include "learn/memory_store.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_view.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"

namespace {

using zandavor_bench::SummaryReporter;

constexpr int kLearnPages = 20;
constexpr int kScorePages = 40;
constexpr int kPages = kLearnPages + kScorePages;
constexpr int kColumns = 10;
constexpr int kRows = 30;  // 300 words a page

struct FieldSpec {
    const char* name;
    const char* type;
    const char* label;  // the word left of the value
};

const FieldSpec kSpecs[] = {
    {"Total", "amount", "Total"},      {"Net", "amount", "Net"},
    {"Tax", "amount", "VAT"},          {"InvoiceDate", "date", "Dated"},
    {"DueDate", "date", "Due"},        {"InvoiceNumber", "integer", "Invoice"},
    {"CustomerNumber", "integer", "Customer"}, {"OrderNumber", "string", "Order"},
    {"Reference", "string", "Ref"},    {"Name", "phrase", "Bill"},
};
constexpr int kFields = sizeof kSpecs / sizeof kSpecs[0];

// The value of field f on document d: as printed, and as labelled.
void valueOf(int f, int d, std::string& printed, std::string& labelled) {
    char a[64], b[64];
    switch (f) {
        case 0: std::snprintf(a, sizeof a, "1.%03d,50", 200 + d); std::snprintf(b, sizeof b, "1%03d.50", 200 + d); break;
        case 1: std::snprintf(a, sizeof a, "%d,10", 300 + d); std::snprintf(b, sizeof b, "%d.10", 300 + d); break;
        case 2: std::snprintf(a, sizeof a, "%d,23", 50 + d); std::snprintf(b, sizeof b, "%d.23", 50 + d); break;
        case 3: std::snprintf(a, sizeof a, "%02d.03.2020", 1 + d % 28); std::snprintf(b, sizeof b, "202003%02d", 1 + d % 28); break;
        case 4: std::snprintf(a, sizeof a, "%02d.04.2020", 1 + d % 28); std::snprintf(b, sizeof b, "202004%02d", 1 + d % 28); break;
        case 5: std::snprintf(a, sizeof a, "%d", 48213 + d); std::snprintf(b, sizeof b, "%d", 48213 + d); break;
        case 6: std::snprintf(a, sizeof a, "K%d", 7100 + d); std::snprintf(b, sizeof b, "%d", 7100 + d); break;
        case 7: std::snprintf(a, sizeof a, "PO-%04d", 7700 + d); std::snprintf(b, sizeof b, "PO-%04d", 7700 + d); break;
        case 8: std::snprintf(a, sizeof a, "R%dX", 900 + d); std::snprintf(b, sizeof b, "R%dX", 900 + d); break;
        default: std::snprintf(a, sizeof a, "Acme"); std::snprintf(b, sizeof b, "Acme Corp"); break;
    }
    printed = a;
    labelled = b;
}

// Everyday invoice words: text, numbers, amounts and dates of another year.
std::string filler(uint32_t& seed) {
    static const char* const kList[] = {"Item", "Qty", "EUR", "per", "Delivery", "Street",
                                        "No.",  "Unit", "Price", "Pos", "Article", "Weight"};
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = (seed >> 8) % 100;
    if (r < 60) return kList[(seed >> 16) % 12];
    if (r < 75) return std::to_string((seed >> 12) % 1000);
    if (r < 90) return std::to_string((seed >> 12) % 100) + "," + std::to_string(10 + (seed >> 4) % 90);
    return std::to_string(1 + (seed >> 12) % 28) + "." + std::to_string(1 + (seed >> 7) % 12) + ".2018";
}

struct Bench {
    QkZandavor::FieldDeclaration declaration;
    memory_store::MemoryStore built;
    ZNDVR_InfoMine* store = nullptr;
    std::vector<int32_t> pages;
    // The value's printed word on each page, per field.
    std::vector<std::vector<std::string>> valueWord;

    // Document d: the fields' labels and values in their places, filler
    // words around them.
    DocumentAdapter document(int d, uint32_t& seed) {
        std::string text;
        std::vector<WordInfo> words;
        std::vector<std::string> labels(kFields);
        const int jitter = 3 * (d % 5);
        for (int k = 0; k < kRows * kColumns; ++k) {
            const int row = k / kColumns, column = k % kColumns;
            std::string w = filler(seed);
            int dx = 0, dy = 0;
            // Fields on rows 1, 4, 7, ...: label in column 0 or 5, value after it.
            if (row % 3 == 1 && row / 3 < kFields && (column % 5 == 0 || column % 5 == 1) &&
                column / 5 == (row / 3) % 2) {
                const int f = row / 3;
                std::string printed;
                valueOf(f, d, printed, labels[f]);
                if (column % 5 == 0) {
                    w = kSpecs[f].label;
                } else {
                    w = printed;
                    dx = jitter;
                    dy = jitter / 2;
                    valueWord[f][d] = printed;
                }
            }
            if (row % 3 == 1 && row / 3 == kFields - 1 && column == 2 + 5 * ((row / 3) % 2)) {
                w = "Corp";
                dx = jitter;
            }
            WordInfo wi;
            wi.SetPageNumber(0);
            wi.SetTextOffset(memory_store::appendText(text, w));
            const int16_t left = static_cast<int16_t>(80 + 230 * column + dx);
            const int16_t top = static_cast<int16_t>(100 + 105 * row + dy);
            wi.SetBoundingBox(BoundingBox(left, top, static_cast<int16_t>(left + 190),
                                          static_cast<int16_t>(top + 40)));
            words.push_back(wi);
        }
        std::vector<FieldInfo> fields;
        fields.push_back(memory_store::labelledField(text, -1, 1, "Vendor", "1"));
        for (int f = 0; f < kFields; ++f)
            fields.push_back(memory_store::labelledField(text, -1, 2 + f, kSpecs[f].name, labels[f]));
        return memory_store::onePageDocument(text, words, fields, "doc" + std::to_string(d));
    }

    bool build() {
        declaration.declare_field(1, "Vendor", "integer", "", "COMPANY", true);
        for (int f = 0; f < kFields; ++f)
            declaration.declare_field(static_cast<int16_t>(2 + f), kSpecs[f].name, kSpecs[f].type, "", "", false);
        valueWord.assign(kFields, std::vector<std::string>(kPages));
        uint32_t seed = 11;
        if (!built.build(declaration, kPages, [&](int32_t d) { return document(d, seed); }, 16).empty())
            return false;
        store = built.store();
        store->getVendorPages(1);
        pages = store->currentPageList();
        return static_cast<int>(pages.size()) == kPages;
    }
};

Bench& bench() {
    static Bench b;
    static const bool ok = b.build();
    if (!ok) {
        std::fprintf(stderr, "field_scoring_bench: the store could not be built\n");
        std::exit(1);
    }
    return b;
}

// Both models of every field, learned the way the learn road does it:
// the detector's learn set over the learning pages, every page with a hit
// offered to the DVN (it stops at 12), the format engine taught on the same
// pages, the width statistics passed on.
struct Models {
    AlphaTable detectorTable;
    AlphaTable tables[kFields];
    ZNDVR_TargetDetector detectors[kFields];
    ZNDVR_Dvn dvns[kFields];
    ZNDVR_FormatEngine formats[kFields];
    WordScoreMatrix matrix;

    bool learn() {
        Bench& b = bench();
        // The learning pages alone make up the class.
        ZNDVR_InfoMine* store = b.store;
        for (int f = 0; f < kFields; ++f) {
            const int32_t field = b.built.requiredIndex(kSpecs[f].name);
            if (field < 0) return false;
            ZNDVR_TargetDetector& td = detectors[f];
            td.setAlphaTable(&detectorTable);
            td.setStore(store);
            ZNDVR_Dvn& dvn = dvns[f];
            dvn.setAlphaTable(&tables[f]);
            dvn.setStore(store);
            dvn.setDetector(&td);
            dvn.connect(&matrix, field);
            ZNDVR_FormatEngine& fe = formats[f];
            fe.setStore(store);
            fe.setDetector(&td);
            fe.setAlphaTable(&ZNDVR_AlphaTable_Default);
            fe.connect(&matrix, field);

            td.prepare_learnset(1, field);
            dvn.reset();
            fe.reset();
            int32_t k = 0;
            for (const TargetPageEntry& e : std::vector<TargetPageEntry>(td.hitPages())) {
                if (e.page >= kLearnPages) break;
                const InfoMineView* view = store->getPage(e.page);
                if (view == nullptr) return false;
                dvn.learn_Main(view, k);
                view = store->getPage(e.page);
                if (k < ZNDVR_Dvn::kMaxLearnedPages) fe.learn_Main(view);
                ++k;
            }
            dvn.learn_Post();
            fe.setWidthStatistics(td.widthCount(), td.widthMean(), td.widthDeviation(), td.widthSum(),
                                  td.widthSquareSum());
            if (k == 0) {
                std::fprintf(stderr, "field_scoring_bench: no learning page for %s\n", kSpecs[f].name);
                return false;
            }
        }
        return true;
    }
};

Models& models() {
    static Models m;
    static const bool ok = m.learn();
    if (!ok) {
        std::fprintf(stderr, "field_scoring_bench: learning failed\n");
        std::exit(1);
    }
    return m;
}

// The scored pages held in memory, so that scoring sees only itself.
struct HeldPage {
    std::vector<TabWord> words;
    std::string text;
    TabDocs doc{};
    InfoMineView view;
    int32_t page = 0;
};

std::vector<HeldPage>& heldPages() {
    static std::vector<HeldPage> held = [] {
        Bench& b = bench();
        std::vector<HeldPage> out(kScorePages);
        for (int i = 0; i < kScorePages; ++i) {
            HeldPage& h = out[static_cast<size_t>(i)];
            h.page = b.pages[static_cast<size_t>(kLearnPages + i)];
            const InfoMineView* v = b.store->getPage(h.page);
            if (v == nullptr) std::exit(1);
            h.words.assign(v->words, v->words + v->document->words);
            h.text.assign(v->text, static_cast<size_t>(v->document->textLength) + 1);
            h.doc = *v->document;
            h.view.words = h.words.data();
            h.view.document = &h.doc;
            h.view.text = h.text.c_str();
            h.view.globalPage = v->globalPage;
            h.view.firstWord = v->firstWord;
            h.view.endWord = v->endWord;
        }
        return out;
    }();
    return held;
}

void BM_GetPageFloor(benchmark::State& state) {
    Bench& b = bench();
    std::vector<HeldPage>& held = heldPages();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const HeldPage& h : held) {
            const InfoMineView* v = b.store->getPage(h.page);
            if (v == nullptr) continue;
            for (int32_t w = v->firstWord; w < v->endWord; ++w) sum += v->words[w].left;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ScoreAllFields(benchmark::State& state) {
    Models& m = models();
    std::vector<HeldPage>& held = heldPages();
    for (auto _ : state) {
        for (HeldPage& h : held) {
            m.matrix.prepareForDocument(&h.view);
            for (int f = 0; f < kFields; ++f) {
                m.dvns[f].scoreWords(&h.view);
                m.formats[f].scoreWords(&h.view);
            }
            benchmark::DoNotOptimize(m.matrix.rowScores(0));
        }
    }
    // How often each model alone puts the value's word first.
    Bench& b = bench();
    int dvnFirst = 0, formatFirst = 0, cases = 0;
    for (int i = 0; i < kScorePages; ++i) {
        HeldPage& h = held[static_cast<size_t>(i)];
        m.matrix.prepareForDocument(&h.view);
        for (int f = 0; f < kFields; ++f) {
            m.dvns[f].scoreWords(&h.view);
            m.formats[f].scoreWords(&h.view);
            // The store orders words by lines: the value's word is found by its text.
            const std::string& printed = b.valueWord[f][static_cast<size_t>(kLearnPages + i)];
            int32_t want = -1;
            for (int32_t w = h.view.firstWord; w < h.view.endWord && want < 0; ++w)
                if (printed == h.view.text + h.words[static_cast<size_t>(w)].textOffset) want = w;
            if (want < 0) continue;
            ++cases;
            const float* d = m.matrix.rowScores(m.dvns[f].rowIndex());
            const float* g = m.matrix.rowScores(m.formats[f].rowIndex());
            int32_t bestD = h.view.firstWord, bestG = h.view.firstWord;
            for (int32_t w = h.view.firstWord; w < h.view.endWord; ++w) {
                if (d[w] > d[bestD]) bestD = w;
                if (g[w] > g[bestG]) bestG = w;
            }
            dvnFirst += bestD == want;
            // The format row ranks by shape: first among equals is enough.
            formatFirst += g[want] >= g[bestG];
        }
    }
    state.counters["dvn_first_pct"] = cases ? 100.0 * dvnFirst / cases : 0;
    state.counters["format_first_pct"] = cases ? 100.0 * formatFirst / cases : 0;
}

BENCHMARK(BM_GetPageFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_ScoreAllFields)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    models();  // store built and models learned before anything is timed
    heldPages();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::map<std::string, double> times = reporter.times();
    auto perPage = [&](const char* name) {
        const auto it = times.find(name);
        return it == times.end() ? -1.0 : it->second * 1000.0 / kScorePages;  // ms per run -> us per page
    };
    const double score = perPage("BM_ScoreAllFields");
    const double floor = perPage("BM_GetPageFloor");
    std::printf("\n%d fields (format and DVN), learned from %d pages, scoring %d pages of %d words\n", kFields,
                kLearnPages, kScorePages, kRows * kColumns);
    if (score > 0 && floor > 0)
        std::printf("  Scoring %8.1f us/page, getPage floor %8.1f us/page: %.2fx (%s)\n", score, floor,
                    score / floor, zandavor_bench::underGoal(score, 1000, "us/page").c_str());
    const auto d = reporter.counters.find("dvn_first_pct");
    const auto g = reporter.counters.find("format_first_pct");
    if (d != reporter.counters.end() && g != reporter.counters.end())
        std::printf("  Value's word ranked first: DVN alone %.1f%%, format alone %.1f%% (ties included)\n",
                    d->second, g->second);
    return 0;
}
