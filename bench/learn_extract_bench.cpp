// Learning and extraction with the configuration on 12 synthetic vendors of
// 20 documents each (the learning-cycle profile: 8 fields, one vendor with
// two pages), every page filled up to about 300 words with filler lines
// below its own text. In the same run:
//
//   floor      getDocument of every document (the store's view);
//   learning   a whole learning run from an empty stream (every class learned
//              and written, the classifier finalised), per document;
//   extraction ExtractCore per page, on runs of one vendor's documents (the
//              class record stays loaded) and on documents of alternating
//              vendors (every document reads its class record), split into
//              its steps: classification and class-record read alone.
//
// Goals: extraction under 2 ms a page on one core and within 20x the floor
// in same-vendor runs; learning within 30x.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "learn/learn_cycle_accuracy.h"
#include "learn/zndvr_1config.h"
#include "support/synthetic_invoices.h"

namespace {

using zandavor_bench::SummaryReporter;
using Clock = std::chrono::steady_clock;

constexpr int32_t kVendors = 12;
constexpr int32_t kDocsPerVendor = 20;
constexpr size_t kWordsPerPage = 300;

// Filler lines below the last page's own words, until the page holds about
// kWordsPerPage words.
void fillPage(synthetic::SyntheticDocument& doc, synthetic::Rng& rng) {
    static const std::vector<std::string> pool = {
        "Item", "Qty", "Description", "Price", "Unit", "Service", "Delivery", "Order",
        "Account", "Reference", "Thank", "you", "for", "your", "business", "Please",
        "note", "remittance", "bank", "transfer", "Support", "Hours", "Street", "Road",
        "Suite", "Floor", "Phone", "Fax", "Email", "Web", "Page", "Item-No", "Batch",
        "Lot", "Serial", "Warranty", "Return", "Policy", "Carrier", "Weight", "kg", "pcs"};
    DocumentAdapter& d = doc.document;
    std::vector<WordInfo> words = d.GetDocumentWords();
    std::string text = d.GetDocumentText();
    const int32_t last = static_cast<int32_t>(d.GetDocumentPages().size()) - 1;
    size_t onPage = 0;
    int32_t bottom = 0;
    for (const WordInfo& w : words)
        if (w.GetPageNumber() == last) {
            ++onPage;
            bottom = std::max<int32_t>(bottom, w.GetBoundingBox().GetBottomEdge());
        }
    int32_t top = bottom + 60;
    int32_t left = 100;
    while (onPage < kWordsPerPage && top < 3400) {
        std::string t = rng.chance(35) ? std::to_string(rng.range(1, 99999)) : rng.pick(pool);
        const int32_t width = 18 * static_cast<int32_t>(t.size()) + 10;
        if (left + width > 2380) {
            left = 100;
            top += 45;
            continue;
        }
        WordInfo w;
        w.SetPageNumber(last);
        w.SetTextOffset(static_cast<int32_t>(text.size()));
        text += t;
        text.push_back('\0');
        w.SetBoundingBox(BoundingBox(static_cast<int16_t>(left), static_cast<int16_t>(top),
                                     static_cast<int16_t>(left + width),
                                     static_cast<int16_t>(top + 30)));
        words.push_back(w);
        ++onPage;
        left += width + 40;
    }
    d.SetDocumentText(text);
    d.SetDocumentWords(words);
}

struct Corpus {
    std::vector<synthetic::SyntheticDocument> docs;
    std::vector<const synthetic::SyntheticDocument*> all;
    std::unique_ptr<cycle::Store> store;
    std::string egg;                    // the extractor learned from the store
    std::vector<int32_t> sameVendor;    // document numbers, vendor by vendor
    std::vector<int32_t> alternating;   // one document of each vendor in turn
    int32_t pages = 0;
    double words = 0;
};

Corpus& corpus() {
    static Corpus c = [] {
        Corpus k;
        synthetic::GeneratorOptions options;
        options.vendors = kVendors;
        options.learningPerVendor = kDocsPerVendor;
        options.unseenPerVendor = 0;
        k.docs = synthetic::generateLearningCycle(options);
        synthetic::Rng rng(4242);
        for (synthetic::SyntheticDocument& d : k.docs) fillPage(d, rng);
        k.all = synthetic::allDocuments(k.docs);
        k.store = std::make_unique<cycle::Store>(synthetic::learningCycleDeclaration(), k.all);
        if (!k.store->ok()) {
            std::fprintf(stderr, "the store does not build\n");
            std::exit(1);
        }
        std::stringstream egg = cycle::newStream();
        ZNDVR_1_Configuration config;
        cycle::connect(config, k.store->store(), egg);
        if (cycle::learn(config, k.store->store(), egg, false) != kVendors ||
            cycle::finalize(config, egg) != 0) {
            std::fprintf(stderr, "learning failed\n");
            std::exit(1);
        }
        k.egg = egg.str();
        for (size_t i = 0; i < k.all.size(); ++i) {
            k.pages += static_cast<int32_t>(k.all[i]->pages.size());
            k.words += static_cast<double>(k.all[i]->document.GetDocumentWords().size());
            k.sameVendor.push_back(static_cast<int32_t>(i));
        }
        for (int32_t j = 0; j < kDocsPerVendor; ++j)
            for (int32_t v = 0; v < kVendors; ++v) k.alternating.push_back(v * kDocsPerVendor + j);
        return k;
    }();
    return c;
}

// A configuration connected to the learned extractor, with its stream.
struct Reader {
    std::stringstream egg = cycle::newStream();
    ZNDVR_1_Configuration config;
    Reader() {
        Corpus& k = corpus();
        egg.write(k.egg.data(), static_cast<std::streamsize>(k.egg.size()));
        if (!cycle::connect(config, k.store->store(), egg)) std::exit(1);
    }
};

void BM_Floor(benchmark::State& state) {
    Corpus& k = corpus();
    for (auto _ : state)
        for (int32_t d : k.sameVendor) benchmark::DoNotOptimize(k.store->store()->getDocument(d));
}

void BM_Learn(benchmark::State& state) {
    Corpus& k = corpus();
    for (auto _ : state) {
        std::stringstream egg = cycle::newStream();
        ZNDVR_1_Configuration config;
        cycle::connect(config, k.store->store(), egg);
        benchmark::DoNotOptimize(cycle::learn(config, k.store->store(), egg, false));
        benchmark::DoNotOptimize(cycle::finalize(config, egg));
    }
}

// ExtractCore alone (the view is taken outside the clock), over documents
// in the given order.
void extractRun(benchmark::State& state, const std::vector<int32_t>& order) {
    Corpus& k = corpus();
    Reader r;
    int64_t right = 0;
    for (auto _ : state) {
        double seconds = 0;
        right = 0;
        for (int32_t d : order) {
            InfoMineView* v = k.store->store()->getDocument(d);
            const auto t0 = Clock::now();
            const int32_t c = r.config.ExtractCore(v, r.egg);
            seconds += std::chrono::duration<double>(Clock::now() - t0).count();
            right += c >= 0 && r.config.vendorIds()[static_cast<size_t>(c)] ==
                                   static_cast<uint32_t>(k.all[static_cast<size_t>(d)]->vendorId);
        }
        state.SetIterationTime(seconds);
    }
    state.counters["class_right_pct"] = 100.0 * static_cast<double>(right) / static_cast<double>(order.size());
}

void BM_ExtractSameVendor(benchmark::State& state) { extractRun(state, corpus().sameVendor); }
void BM_ExtractAlternating(benchmark::State& state) { extractRun(state, corpus().alternating); }

// Steps: the classification of the first page, and the class-record read
// of a class other than the loaded one.
void BM_StepClassify(benchmark::State& state) {
    Corpus& k = corpus();
    Reader r;
    for (auto _ : state) {
        double seconds = 0;
        for (int32_t d : k.alternating) {
            InfoMineView* v = k.store->store()->getDocument(d);
            v->firstWord = 0;
            v->endWord = v->pageWordTable[1];
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(r.config.classifier().Classify(v));
            seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        state.SetIterationTime(seconds);
    }
}

void BM_StepReadClass(benchmark::State& state) {
    Corpus& k = corpus();
    Reader r;
    for (auto _ : state)
        for (int32_t d : k.alternating)
            benchmark::DoNotOptimize(r.config.readClass(r.egg, d / kDocsPerVendor));
}

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_Learn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ExtractSameVendor)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_ExtractAlternating)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_StepClassify)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_StepReadClass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Corpus& k = corpus();  // built and learned before anything is timed
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto run = [&](const char* name) { return reporter.time(name, -1.0); };  // ms per run
    const double docs = static_cast<double>(k.all.size());
    const double pages = static_cast<double>(k.pages);
    const double floor = run("BM_Floor") / pages;  // ms per page
    const double floorPerDoc = run("BM_Floor") / docs;
    const double learn = run("BM_Learn") / docs;
    const double same = run("BM_ExtractSameVendor") / pages;
    const double alternating = run("BM_ExtractAlternating") / pages;
    const double classify = run("BM_StepClassify") / docs;
    const double readClass = run("BM_StepReadClass") / docs;
    std::printf("\n%d vendors x %d documents, %d pages, %.0f words a page, %d learned fields, extractor %zu bytes\n",
                kVendors, kDocsPerVendor, k.pages, k.words / pages, 8, k.egg.size());
    std::printf("  floor (getDocument)        %8.3f ms/page, %8.3f ms/doc\n", floor, floorPerDoc);
    std::printf("  learning                   %8.3f ms/doc:  %6.2fx floor (%s)\n", learn,
                learn / floorPerDoc, zandavor_bench::againstGoal(learn / floorPerDoc, 30).c_str());
    std::printf("  ExtractCore, same vendor   %8.3f ms/page: %6.2fx floor (%s; %s)\n", same, same / floor,
                zandavor_bench::underGoal(same, 2, "ms").c_str(),
                zandavor_bench::againstGoal(same / floor, 20).c_str());
    std::printf("  ExtractCore, alternating   %8.3f ms/page: %6.2fx floor\n", alternating, alternating / floor);
    std::printf("    step: classification     %8.3f ms/doc\n", classify);
    std::printf("    step: class record read  %8.3f ms/doc\n", readClass);
    std::printf("    step: field scoring      %8.3f ms/page (same vendor, less classification)\n",
                same - classify * docs / pages);
    const auto right = reporter.counters.find("class_right_pct");
    if (right != reporter.counters.end()) std::printf("  classes right: %.1f%%\n", right->second);
    return 0;
}
