// Target location and limited-learning preparation on the generator's
// invoices, against a floor timed in the same run: the same document
// written to a batch on memory streams and read back merged, the road all
// three calls take before they match a word (goal: at most 1.3 times it).
// - LocateTarget of the total (amount);
// - LocateTargets of the total, the invoice number and the date;
// - prepareDocumentForLimitedLearning of the total with its box.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.h"
#include "store/zdi_streambuf.h"
#include "store/zndvr_infomine.h"
#include "support/synthetic_invoices.h"
#include "zandavor/batchset.h"
#include "zandavor/field_extractor.h"

namespace {

using zandavor_bench::SummaryReporter;
using synthetic::invoice_field::InvoiceDate;
using synthetic::invoice_field::InvoiceNumber;
using synthetic::invoice_field::Total;

// Upper limit for the time of a call divided by the time of the floor. With a floor of 40 ms a
// pass, a call may take 52 ms.
constexpr double kGoal = 1.3;

// Generated on the first call and kept for the whole run, so the floor and the three calls work on
// the same invoices.
const std::vector<synthetic::SyntheticDocument>& documents() {
    static const std::vector<synthetic::SyntheticDocument> docs = synthetic::generateInvoices();
    return docs;
}

// The floor: one document through a batch on memory streams and back, with
// word and date merging, as the target-location calls do it.
bool writeAndReadBack(const DocumentAdapter& original) {
    // The batch gets a copy because the original is const and shared. The three measured calls
    // also copy their document inside the clock, so this cost is on both sides of the ratio.
    DocumentAdapter doc = original;
    // The buffers are declared before the streams that use them, so they are destroyed after them.
    QkZandavor::rangebuf mtbBuffer;
    QkZandavor::rangebuf zbmBuffer;
    std::iostream mtb(&mtbBuffer);
    std::iostream zbm(&zbmBuffer);
    {
        // The writer lives in its own block, so it is closed and destroyed before the streams are
        // rewound and handed to the reader.
        QkZandavor::BatchStreamSet writer;
        if (!writer.Create(&mtb, &zbm)) return false;
        QkZandavor::Bitmap blank;
        blank.init(1, 1);
        // One blank bitmap per page, so the floor carries no image data worth measuring.
        std::vector<QkZandavor::Bitmap> pages(doc.GetDocumentPages().size(), blank);
        const bool added = writer.AddDocument(&doc, pages, nullptr);
        // Close stands first in the condition so that it runs even when AddDocument failed.
        if (!writer.Close() || !added) return false;
    }
    for (std::iostream* s : {&mtb, &zbm}) {
        // The state is cleared before seeking, since a stream with its fail bit set does not move.
        // Both positions go back to the start.
        s->clear();
        s->seekg(0);
        s->seekp(0);
    }
    QkZandavor::BatchStreamSet reader;
    if (!reader.Open(&mtb, &zbm, false)) return false;
    // Reload and merging are set after Open and before the document is fetched, so that the read
    // below runs with them.
    reader.GetInfoMine()->mtb().setReloadForced(true);
    reader.GetInfoMine()->mtb().setMergeOption(1);
    std::vector<QkZandavor::Bitmap> bitmaps;
    // Index 0 is the one document written above.
    std::unique_ptr<DocumentAdapter> back =
        get_doc_adapter(reader.GetInfoMine(), 0, bitmaps, reader.GetFieldDeclaration());
    reader.Close();
    // Keeps the compiler from dropping the read-back as unused work.
    benchmark::DoNotOptimize(back.get());
    return back != nullptr;
}

// One iteration is a pass over all the invoices, as in the other three benchmarks; main divides by
// their number to get the time per document.
void BM_Floor(benchmark::State& state) {
    for (auto _ : state)
        for (const synthetic::SyntheticDocument& d : documents())
            if (!writeAndReadBack(d.document)) state.SkipWithError("the floor's batch failed");
    state.counters["documents"] = static_cast<double>(documents().size());
}

// One extractor with the invoice fields declared serves all three calls. It is fetched ahead of
// the timed loops, so creating it and declaring the fields are not measured.
QkZandavor::FieldExtractor& extractor() {
    static QkZandavor::FieldExtractor* fx = [] {
        auto* f = new QkZandavor::FieldExtractor();
        f->DeclareFields(synthetic::invoiceDeclaration());
        return f;
    }();
    return *fx;
}

void BM_LocateTarget(benchmark::State& state) {
    QkZandavor::FieldExtractor& fx = extractor();
    for (auto _ : state) {
        for (const synthetic::SyntheticDocument& d : documents()) {
            // A new copy each time, so that no call sees a document an earlier one has worked on.
            DocumentAdapter doc = d.document;
            // The generator's own record of the field supplies the text to look for and its type,
            // so an empty result means a miss.
            const synthetic::FieldTruth* total = d.field(Total);
            const auto hits = fx.LocateTarget(doc, total->label, total->type);
            if (hits.empty()) state.SkipWithError("a total was not found");
            benchmark::DoNotOptimize(hits.data());
        }
    }
}

void BM_LocateTargets(benchmark::State& state) {
    QkZandavor::FieldExtractor& fx = extractor();
    for (auto _ : state) {
        for (const synthetic::SyntheticDocument& d : documents()) {
            DocumentAdapter doc = d.document;
            std::vector<std::string> values;
            std::vector<std::string> types;
            // Values and types are filled in step: entry i of both belongs to the same field.
            for (int16_t id : {Total, InvoiceNumber, InvoiceDate}) {
                values.push_back(d.field(id)->label);
                types.push_back(d.field(id)->type);
            }
            std::unique_ptr<DocumentAdapter> merged;
            const auto hits = fx.LocateTargets(doc, values, types, merged);
            // Expects one entry in hits per value asked for, and the merged copy handed back
            // through the last argument.
            if (hits.size() != 3 || !merged) state.SkipWithError("no merged copy");
            benchmark::DoNotOptimize(hits.data());
        }
    }
}

void BM_PrepareLimitedLearning(benchmark::State& state) {
    QkZandavor::FieldExtractor& fx = extractor();
    for (auto _ : state) {
        for (const synthetic::SyntheticDocument& d : documents()) {
            DocumentAdapter doc = d.document;
            const synthetic::FieldTruth* total = d.field(Total);
            // Zero means success. The outcome is read from doc itself, so reusing one copy would
            // prepare a document that had already been prepared.
            if (fx.prepareDocumentForLimitedLearning(doc, Total, total->label, total->box) != 0)
                state.SkipWithError("a total was not prepared");
            benchmark::DoNotOptimize(doc.GetDocumentWords().data());
        }
    }
}

}  // namespace

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LocateTarget)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LocateTargets)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PrepareLimitedLearning)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    // The floor and the calls run interleaved, so that a busy machine
    // slows all of them alike; a flag given on the command line wins.
    std::vector<char*> args(argv, argv + argc);
    // Writable and static, because argv holds plain char pointers and the text must outlive the
    // parsing.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Goes right after the program name, ahead of the user's flags: {prog, --x} becomes {prog,
    // interleave, --x}. The later flag is the one that counts.
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
    // Counted before the closing null is added, so argc leaves it out as main's convention asks.
    // The data pointer is taken only after the last push_back, which may move the array.
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    argv = args.data();
    argc = count;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    documents();  // generated before anything is timed
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The fallback of 0.0 for a benchmark without a time is what the floor check in the loop below
    // guards against.
    auto get = [&reporter](const char* name) { return reporter.time(name, 0.0); };
    const double floor = get("BM_Floor");
    const size_t n = documents().size();
    std::FILE* out = reporter.summary();
    std::fprintf(out, "\n%zu generator invoices; floor (batch write and merged read-back) %.3f ms a document\n", n,
                 n ? floor / static_cast<double>(n) : 0.0);
    const struct {
        const char* name;
        const char* what;
    } rows[] = {
        {"BM_LocateTarget", "LocateTarget (total)"},
        {"BM_LocateTargets", "LocateTargets (3 values)"},
        {"BM_PrepareLimitedLearning", "prepareDocumentForLimitedLearning"},
    };
    for (const auto& row : rows) {
        // Both times cover the same set of invoices, so their number cancels out: 52 ms against 40
        // ms gives 1.30.
        const double ratio = floor > 0 ? get(row.name) / floor : 0.0;
        std::fprintf(out, "  %-34s %.3f ms a document, %.2f x floor (%s)\n", row.what,
                     n ? get(row.name) / static_cast<double>(n) : 0.0, ratio,
                     zandavor_bench::againstGoal(ratio, kGoal).c_str());
    }
    return 0;
}
