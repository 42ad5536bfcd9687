// Quarter turns of an A4 page at 300 dpi (2480 x 3508, 1 bit per pixel),
// each against a plain memcpy of the page's bytes in the same process.
//
// BM_memcpy times the copy alone. Each BM_rotate iteration also copies the
// page just before it turns it, so that the counter "x_memcpy" (rotate time
// over copy time) compares the two under the same machine load. After the
// runs, main prints per number of turns "rotate(n)/memcpy = X" from that
// counter and, beside it, the rotate time over the BM_memcpy time (medians
// over the repetitions).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_common.h"
#include "zandavor/image.h"

namespace {

constexpr uint64_t kWidth = 2480;
constexpr uint64_t kHeight = 3508;
constexpr int kRepetitions = 7;

// Random ink on every other pixel: no block is blank, so nothing can be
// skipped.
QkZandavor::Bitmap makePage() {
    QkZandavor::Bitmap page;
    if (!page.init(kWidth, kHeight)) return page;
    std::mt19937 rng(12345);
    for (uint8_t& byte : page.get_data()) {
        unsigned v = 0;
        for (int bit = 0; bit < 8; ++bit)
            v = (v << 1) | (rng() % 2 == 0 ? 1u : 0u);
        byte = static_cast<uint8_t>(v);
    }
    return page;
}

void BM_memcpy(benchmark::State& state) {
    const QkZandavor::Bitmap page = makePage();
    std::vector<uint8_t> target(page.get_data_size());
    for (auto _ : state) {
        std::memcpy(target.data(), page.get_data_pointer(), target.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * target.size()));
}

void BM_rotate(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int turns = static_cast<int>(state.range(0));
    QkZandavor::Bitmap page = makePage();
    std::vector<uint8_t> target(page.get_data_size());
    double copySeconds = 0;
    double rotateSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::memcpy(target.data(), page.get_data_pointer(), target.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        const auto copied = Clock::now();
        // Odd turns alternate between portrait and landscape; both are the page.
        if (!page.rotate(turns)) state.SkipWithError("rotate failed");
        benchmark::DoNotOptimize(page.get_data_pointer());
        benchmark::ClobberMemory();
        const auto turned = Clock::now();
        const double rotate = std::chrono::duration<double>(turned - copied).count();
        copySeconds += std::chrono::duration<double>(copied - start).count();
        rotateSeconds += rotate;
        state.SetIterationTime(rotate);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * target.size()));
    if (copySeconds > 0) state.counters["x_memcpy"] = rotateSeconds / copySeconds;
}

BENCHMARK(BM_memcpy)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rotate)
    ->ArgName("turns")
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's median time and ratio beside Google Benchmark's
// own output.
class RatioReporter : public zandavor_bench::CollectingReporter {
public:
    std::map<std::string, double> times;   // by "BM_rotate/turns:N", "BM_memcpy/"
    std::map<std::string, double> ratios;

protected:
    void collect(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) continue;
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            times[key] = run.GetAdjustedRealTime();
            const auto ratio = run.counters.find("x_memcpy");
            if (ratio != run.counters.end()) ratios[key] = ratio->second.value;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    constexpr double kGoal = 10.0;
    std::FILE* out = reporter.summary();
    const auto copy = reporter.times.find("BM_memcpy/");
    for (const int turns : {1, 2, 3}) {
        const std::string key = "BM_rotate/turns:" + std::to_string(turns);
        const auto ratio = reporter.ratios.find(key);
        if (ratio == reporter.ratios.end()) continue;
        std::fprintf(out, "rotate(%d)/memcpy = %.2f (%s)", turns, ratio->second,
                     zandavor_bench::againstGoal(ratio->second, kGoal).c_str());
        const auto time = reporter.times.find(key);
        if (copy != reporter.times.end() && time != reporter.times.end() && copy->second > 0)
            std::fprintf(out, "  (%.2f against BM_memcpy)", time->second / copy->second);
        std::fprintf(out, "\n");
    }
    return 0;
}
