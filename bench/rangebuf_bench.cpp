// Writing 100 MiB into a memory stream buffer in 64 KiB chunks, against a
// plain memcpy of the same bytes. The buffer has to grow as it goes, so
// this shows whether its growth is amortised.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "store/zdi_streambuf.h"

namespace {

using zandavor_bench::againstGoal;
using zandavor_bench::SummaryReporter;

constexpr size_t kTotal = size_t{100} << 20;
constexpr size_t kChunk = size_t{64} << 10;

const std::vector<char>& source() {
    static const std::vector<char> bytes = [] {
        std::vector<char> v(kTotal);
        uint32_t seed = 1;
        for (char& c : v) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 16);
        }
        return v;
    }();
    return bytes;
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<char>& src = source();
    std::vector<char> dst(kTotal);  // touched once here, outside the timing
    for (auto _ : state) {
        for (size_t at = 0; at < kTotal; at += kChunk) {
            std::memcpy(dst.data() + at, src.data() + at, kChunk);
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// The floor for any buffer that takes its memory fresh from the system:
// the same copy into a new allocation, whose pages are first touched here.
void BM_MemcpyFresh(benchmark::State& state) {
    const std::vector<char>& src = source();
    for (auto _ : state) {
        char* dst = static_cast<char*>(std::malloc(kTotal));
        if (dst == nullptr) {
            state.SkipWithError("no memory");
            break;
        }
        for (size_t at = 0; at < kTotal; at += kChunk) {
            std::memcpy(dst + at, src.data() + at, kChunk);
        }
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
        std::free(dst);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_RangebufOstream(benchmark::State& state) {
    const std::vector<char>& src = source();
    for (auto _ : state) {
        QkZandavor::rangebuf buf(0);
        std::ostream out(&buf);
        for (size_t at = 0; at < kTotal; at += kChunk) {
            out.write(src.data() + at, static_cast<std::streamsize>(kChunk));
        }
        if (!out || buf.size() != kTotal) state.SkipWithError("short write");
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_RangebufSputn(benchmark::State& state) {
    const std::vector<char>& src = source();
    for (auto _ : state) {
        QkZandavor::rangebuf buf(0);
        for (size_t at = 0; at < kTotal; at += kChunk) {
            buf.sputn(src.data() + at, static_cast<std::streamsize>(kChunk));
        }
        if (buf.size() != kTotal) state.SkipWithError("short write");
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// The same buffer emptied between rounds: no growth, no fresh pages.
void BM_RangebufReused(benchmark::State& state) {
    const std::vector<char>& src = source();
    QkZandavor::rangebuf buf(0);
    std::ostream out(&buf);
    for (auto _ : state) {
        state.PauseTiming();
        buf.clear();
        state.ResumeTiming();
        for (size_t at = 0; at < kTotal; at += kChunk) {
            out.write(src.data() + at, static_cast<std::streamsize>(kChunk));
        }
        if (!out || buf.size() != kTotal) state.SkipWithError("short write");
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RangebufOstream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RangebufSputn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RangebufReused)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    source();  // build the input before anything is timed
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::map<std::string, double> times = reporter.times();
    const auto warm = times.find("BM_Memcpy");
    const auto fresh = times.find("BM_MemcpyFresh");
    if (warm == times.end() || fresh == times.end()) return 0;
    // Each buffer against the copy that touches memory as it does: a fresh
    // buffer against a copy into fresh memory, the reused one against a
    // copy into memory touched before.
    constexpr double kGoal = 3.0;
    std::FILE* out = reporter.summary();
    std::fprintf(out, "\n%zu MiB in %zu KiB chunks; time / memcpy into touched memory,"
                      " / memcpy into fresh memory (goal: at most %.0f against the like copy):\n",
                 kTotal >> 20, kChunk >> 10, kGoal);
    for (const auto& [name, t] : times) {
        if (name.rfind("BM_Rangebuf", 0) != 0) continue;
        const bool reused = name == "BM_RangebufReused";
        const double ratio = t / (reused ? warm->second : fresh->second);
        std::fprintf(out, "  %-20s %6.2f  %6.2f  (%s, against %s memory)\n", name.c_str(),
                     t / warm->second, t / fresh->second, againstGoal(ratio, kGoal).c_str(),
                     reused ? "touched" : "fresh");
    }
    return 0;
}
