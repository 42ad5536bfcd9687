// The public facade on the synthetic invoices (6 vendors, 5 learning and 5
// unseen documents each, 1-2 pages of about 250 words), every store on
// memory streams, pinned to one core. In the same run:
//
//   floor        every unseen document read back with GetDocumentAdapter
//                from its batch (document and page images);
//   learning     Connect, Learn and Finalize on the learning batch into an
//                empty stream, per document;
//   extraction   per page, by Extract(i) on the connected batch of unseen
//                documents, and by the in-memory Extract(document, pages,
//                stream) of each unseen document (the copy it is handed is
//                made outside the clock), once with the documents' 1x1
//                placeholder pages and once with A4 bitmaps of their ink
//                (2480 x 3508, upright: rotation origin 255).
//
// Goals: extraction well under 2 ms a page both ways (aim 1 ms), learning
// under 2 ms a document; the in-memory extraction within 2 times Extract(i)
// of the same documents, and with A4 bitmaps within 1.2 times the same
// with placeholders.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "support/synthetic_invoices.h"
#include "zandavor/zandavor.h"

namespace {

using zandavor_bench::SummaryReporter;
using Clock = std::chrono::steady_clock;

// Opened for reading and writing because the same stream takes the extractor while learning and
// gives it back for extraction; binary keeps its bytes unaltered.
std::stringstream newStream() {
    return std::stringstream(std::ios::in | std::ios::out | std::ios::binary);
}

struct Corpus {
    std::vector<synthetic::SyntheticDocument> docs;
    std::vector<const synthetic::SyntheticDocument*> learning;
    std::vector<const synthetic::SyntheticDocument*> unseen;
    QkZandavor::FieldDeclaration fields;
    std::unique_ptr<synthetic::MemoryBatch> learningBatch;
    std::unique_ptr<synthetic::MemoryBatch> unseenBatch;
    std::string extractor;
    int32_t unseenPages = 0;
    std::vector<std::vector<QkZandavor::Bitmap>> a4Pages;  // per unseen document
};

// An A4 page at 300 dpi with print-like ink in the boxes of the page's words.
QkZandavor::Bitmap a4Page(const DocumentAdapter& document, int32_t page) {
    using namespace zandavor_bench;
    QkZandavor::Bitmap bitmap;
    bitmap.init(kWidth, kHeight);
    uint8_t* data = bitmap.get_data_pointer();
    uint32_t s = static_cast<uint32_t>(page) * 2654435761u + 7;
    auto next = [&s](uint32_t n) {
        s = s * 1103515245u + 12345u;
        return (s >> 8) % n;
    };
    for (const WordInfo& w : document.GetDocumentWords()) {
        if (w.GetPageNumber() != page) continue;
        const BoundingBox& b = w.GetBoundingBox();
        if (b.GetLeftEdge() < 0 || b.GetTopEdge() < 0 || b.GetRightEdge() + 22 >= static_cast<int32_t>(kWidth) ||
            b.GetTopEdge() + 40 >= static_cast<int32_t>(kHeight))
            continue;
        for (uint32_t x = static_cast<uint32_t>(b.GetLeftEdge()); x < static_cast<uint32_t>(b.GetRightEdge());)
            x += drawGlyph(data, x, static_cast<uint32_t>(b.GetTopEdge()), next).width + 4;
    }
    return bitmap;
}

Corpus& corpus() {
    static Corpus c = [] {
        Corpus k;
        k.docs = synthetic::generateInvoices();
        k.learning = synthetic::learningDocuments(k.docs);
        k.unseen = synthetic::unseenDocuments(k.docs);
        k.fields = synthetic::invoiceDeclaration();
        k.learningBatch = std::make_unique<synthetic::MemoryBatch>();
        k.unseenBatch = std::make_unique<synthetic::MemoryBatch>();
        if (!k.learningBatch->write(k.fields, k.learning) ||
            !k.unseenBatch->write(k.fields, k.unseen)) {
            std::fprintf(stderr, "the batches do not build\n");
            std::exit(1);
        }
        std::stringstream xtr = newStream();
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(k.fields);
        k.learningBatch->set().SetStreamXTR(&xtr);
        if (!fx.Connect(&k.learningBatch->set()) || fx.Learn(false) != 6 || !fx.Finalize()) {
            std::fprintf(stderr, "learning failed\n");
            std::exit(1);
        }
        fx.Disconnect(false);
        k.learningBatch->set().SetStreamXTR(nullptr);
        k.extractor = xtr.str();
        for (const auto* d : k.unseen) {
            k.unseenPages += static_cast<int32_t>(d->pages.size());
            std::vector<QkZandavor::Bitmap> pages;
            for (size_t p = 0; p < d->pages.size(); ++p)
                pages.push_back(a4Page(d->document, static_cast<int32_t>(p)));
            k.a4Pages.push_back(std::move(pages));
        }
        return k;
    }();
    return c;
}

// One iteration reads all the unseen documents, so main divides the same time once by pages and
// once by documents.
void BM_Floor(benchmark::State& state) {
    Corpus& k = corpus();
    QkZandavor::BatchStreamSet& set = k.unseenBatch->set();
    std::vector<QkZandavor::Bitmap> pages;
    for (auto _ : state)
        for (uint32_t i = 0; i < k.unseen.size(); ++i)
            benchmark::DoNotOptimize(set.GetDocumentAdapter(i, pages));
}

// One iteration learns the whole batch. Creating the stream and the extractor, declaring the
// fields and disconnecting are inside the measured time too.
void BM_Learn(benchmark::State& state) {
    Corpus& k = corpus();
    for (auto _ : state) {
        std::stringstream xtr = newStream();
        // A new stream each time round makes every iteration learn from nothing; reusing one would
        // leave the previous extractor in it.
        k.learningBatch->set().SetStreamXTR(&xtr);
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(k.fields);
        benchmark::DoNotOptimize(fx.Connect(&k.learningBatch->set()));
        benchmark::DoNotOptimize(fx.Learn(false));
        benchmark::DoNotOptimize(fx.Finalize());
        fx.Disconnect(false);
    }
    // The last iteration's stream no longer exists, so the shared set must not keep its address.
    k.learningBatch->set().SetStreamXTR(nullptr);
}

// Connecting happens once, ahead of the loop, so the time covers only the Extract(i) calls.
void BM_ExtractByIndex(benchmark::State& state) {
    Corpus& k = corpus();
    std::stringstream xtr = newStream();
    xtr.str(k.extractor);
    k.unseenBatch->set().SetStreamXTR(&xtr);
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(k.fields);
    // SkipWithError does not return from the function: the loop below is then not entered, and the
    // cleanup after it still runs.
    if (!fx.Connect(&k.unseenBatch->set())) state.SkipWithError("no connection");
    int64_t found = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter describes one pass however many iterations run: 27
        // non-null results out of 30 documents give 90%.
        found = 0;
        for (int i = 0; i < static_cast<int>(k.unseen.size()); ++i) found += fx.Extract(i) != nullptr;
    }
    fx.Disconnect(false);
    k.unseenBatch->set().SetStreamXTR(nullptr);
    state.counters["extracted_pct"] = 100.0 * static_cast<double>(found) / static_cast<double>(k.unseen.size());
}

// The in-memory extraction of every unseen document, with its placeholder
// pages or (a4) with A4 bitmaps.
void extractInMemory(benchmark::State& state, bool a4) {
    Corpus& k = corpus();
    std::stringstream xtr = newStream();
    xtr.str(k.extractor);
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(k.fields);
    for (auto _ : state) {
        double seconds = 0;
        for (size_t i = 0; i < k.unseen.size(); ++i) {
            DocumentAdapter doc = k.unseen[i]->document;
            std::vector<QkZandavor::Bitmap> pages = a4 ? k.a4Pages[i] : k.unseen[i]->pages;
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(fx.Extract(&doc, pages, &xtr));
            seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        state.SetIterationTime(seconds);
    }
}

void BM_ExtractInMemory(benchmark::State& state) { extractInMemory(state, false); }
void BM_ExtractInMemoryA4(benchmark::State& state) { extractInMemory(state, true); }

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_Learn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ExtractByIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ExtractInMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_ExtractInMemoryA4)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    // One core: the figures must not depend on what else the machine runs
    // on other cores.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
    sched_setaffinity(0, sizeof one, &one);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Corpus& k = corpus();  // built and learned before anything is timed
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto run = [&](const char* name) { return reporter.time(name, -1.0); };  // ms per run
    const double learningDocs = static_cast<double>(k.learning.size());
    const double unseenDocs = static_cast<double>(k.unseen.size());
    const double pages = static_cast<double>(k.unseenPages);
    const double floorPage = run("BM_Floor") / pages;
    const double floorDoc = run("BM_Floor") / unseenDocs;
    const double learn = run("BM_Learn") / learningDocs;
    const double byIndex = run("BM_ExtractByIndex") / pages;
    const double inMemory = run("BM_ExtractInMemory") / pages;
    const double inMemoryA4 = run("BM_ExtractInMemoryA4") / pages;
    std::FILE* out = reporter.summary();
    std::fprintf(out, "\n%zu learning and %zu unseen invoices (%d unseen pages), extractor %zu bytes\n",
                 k.learning.size(), k.unseen.size(), k.unseenPages, k.extractor.size());
    std::fprintf(out, "  floor (GetDocumentAdapter)  %7.3f ms/page, %7.3f ms/doc\n", floorPage, floorDoc);
    using zandavor_bench::againstGoal;
    using zandavor_bench::underGoal;
    std::fprintf(out, "  learning                    %7.3f ms/doc:  %6.2fx floor (%s)\n", learn,
                 learn / floorDoc, underGoal(learn, 2, "ms").c_str());
    std::fprintf(out, "  extraction, Extract(i)      %7.3f ms/page: %6.2fx floor (%s)\n", byIndex,
                 byIndex / floorPage, underGoal(byIndex, 2, "ms").c_str());
    std::fprintf(out, "  extraction, in memory       %7.3f ms/page: %6.2fx floor (%s)\n", inMemory,
                 inMemory / floorPage, underGoal(inMemory, 2, "ms").c_str());
    std::fprintf(out, "    in memory / Extract(i)    %7.2f (%s)\n", inMemory / byIndex,
                 againstGoal(inMemory / byIndex, 2).c_str());
    if (inMemoryA4 > 0)
        std::fprintf(out, "  in memory, A4 bitmaps       %7.3f ms/page: %6.2fx placeholders (%s)\n", inMemoryA4,
                     inMemoryA4 / inMemory, againstGoal(inMemoryA4 / inMemory, 1.2).c_str());
    const auto found = reporter.counters.find("extracted_pct");
    if (found != reporter.counters.end())
        std::fprintf(out, "  documents with records: %.1f%%\n", found->second);
    return 0;
}
