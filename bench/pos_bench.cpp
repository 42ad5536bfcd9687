// Reading one 50 MB POS file into a document, against reading the same file
// line by line with std::getline (the floor: any reader reads every line).
// The file is synthetic invoices written one after the other by the POS
// writer, their pages numbered on, so it is one long document.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_common.h"
#include "support/pos_writer.h"
#include "support/synthetic_invoices.h"
#include "zndvr_posfile.h"

namespace {

using zandavor_bench::againstGoal;
using zandavor_bench::SummaryReporter;

// Binary megabytes: 52,428,800 bytes. The summary divides by 1e6 and so prints 52.4 or more.
constexpr size_t kBytes = size_t{50} << 20;

// What main and the benchmarks need to know of the file; bytes of 0 marks a file that could not be
// written.
struct PosFile {
    std::string path;
    size_t bytes = 0;
    size_t words = 0;
};

// Writes the file on the first call and hands out the same description afterwards. The process
// number in the name keeps runs at the same time apart.
const PosFile& file() {
    static const PosFile f = [] {
        PosFile out;
        out.path = (std::filesystem::temp_directory_path() /
                    ("zandavor_pos_bench_" + std::to_string(getpid()) + ".pos"))
                       .string();
        const std::vector<synthetic::SyntheticDocument> docs = synthetic::generateInvoices();
        std::ofstream os(out.path, std::ios::binary | std::ios::trunc);
        int page = 1;
        // Goes round the generated invoices until the size is reached. The last one is written
        // whole, so the file ends up a little over kBytes.
        for (size_t i = 0; out.bytes < kBytes; ++i) {
            const synthetic::SyntheticDocument& d = docs[i % docs.size()];
            synthetic::PosOptions options;
            // Continues the page numbers: after a two-page invoice starting at page 1, the next
            // one starts at 3.
            options.firstPage = page;
            std::string text = synthetic::posText(d, options);
            // Only the last document's fields would matter; keep the words.
            text.erase(text.find('#') == std::string::npos ? text.size() : text.find('#'));
            os << text;
            out.bytes += text.size();
            out.words += d.document.GetDocumentWords().size();
            page += static_cast<int>(d.document.GetDocumentPages().size());
        }
        // One set of field lines closes the file, in place of those cut from each invoice above.
        os << "#Vendor 7\n#Total 12.50\n";
        // Flushing brings out write errors that the buffer would still hide. The stream closes on
        // return, before a benchmark opens the file.
        if (!os.flush()) out.bytes = 0;
        return out;
    }();
    return f;
}

// Opens the file anew in each iteration to start from its first byte. The summed lengths only keep
// the loop from being optimised away.
void BM_Getline(benchmark::State& state) {
    const PosFile& f = file();
    for (auto _ : state) {
        std::ifstream in(f.path, std::ios::binary);
        std::string line;
        size_t n = 0;
        while (std::getline(in, line)) n += line.size();
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}

// The declaration is made once outside the clock, while each iteration loads into a new adapter,
// so its construction and destruction are timed too.
void BM_PosLoad(benchmark::State& state) {
    const PosFile& f = file();
    const QkZandavor::FieldDeclaration declaration = synthetic::invoiceDeclaration();
    for (auto _ : state) {
        PosFileAdapter doc;
        if (!doc.Load(f.path, declaration)) state.SkipWithError("the POS file did not load");
        benchmark::DoNotOptimize(doc.GetDocumentWords().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}

// Wall time, because waiting for the file would not show up as processor time.
BENCHMARK(BM_Getline)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_PosLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Comes after the flag check, so a mistyped flag ends the program before the large file is
    // written.
    const PosFile& f = file();  // written before anything is timed
    if (f.bytes == 0) {
        std::fprintf(stderr, "cannot write %s\n", f.path.c_str());
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Removed before the summary, so the early return below leaves no file behind.
    std::remove(f.path.c_str());

    const std::map<std::string, double> times = reporter.times();
    const auto floor = times.find("BM_Getline");
    const auto load = times.find("BM_PosLoad");
    // Without both times, for instance under a filter, there is no ratio to print.
    if (floor == times.end() || load == times.end()) return 0;
    constexpr double kGoal = 4.0;
    // Both benchmarks read the same file and report in the same unit; 100 ms against 25 ms gives
    // 4.00, just the goal.
    const double ratio = load->second / floor->second;
    std::fprintf(reporter.summary(), "\n%.1f MB POS file, %zu words: Load / std::getline %.2f (%s)\n",
                 static_cast<double>(f.bytes) / 1e6, f.words, ratio, againstGoal(ratio, kGoal).c_str());
    return 0;
}
