// 200 A4 pages at 300 dpi (2480 x 3508) stored in a page-image store on a
// memory stream and read back, against libtiff encoding the same bitmaps
// into memory TIFFs and decoding them again with the same calls (one Group 4
// strip written, rows read one by one), in the same process. The store
// should stay within 1.1 times libtiff's own time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench_common.h"
#include "store/zdi_streambuf.h"
#include "store/zndvr_infomine_zbm.h"
#include "zandavor/image.h"

namespace {

using namespace zandavor_bench;

// Compares a page-image store on a memory stream with libtiff writing and reading memory TIFFs,
// over the same 200 generated pages. The pages are drawn once and kept in a static vector; the
// benchmarks then write, read or do both, the read-only ones preparing their data before the
// timing loop. One further benchmark alternates the two sides in rounds and times each phase
// itself. main looks the results up by name and prints store time over libtiff time against the
// goal.
constexpr int kPages = 200;

// Text-like ink: lines of words made of small glyph rectangles (some with a
// hollow or a notch), paragraph gaps, margins; no noise and no solid areas.
QkZandavor::Bitmap makeA4(uint32_t seed) {
    QkZandavor::Bitmap page;
    page.init(kWidth, kHeight);
    uint8_t* data = page.get_data_pointer();
    // The multiplication spreads the small seeds 1 to 200 over the 32-bit range, so neighbouring
    // pages start far apart in the generator. The arithmetic is unsigned, so overflow simply
    // wraps.
    uint32_t s = seed * 2654435761u + 7;
    auto next = [&s](uint32_t n) {
        s = s * 1103515245u + 12345u;
        return (s >> 8) % n;
    };
    const uint32_t left = 180 + next(40), right = kWidth - 180 - next(40);
    // The step also runs after a continue, so a paragraph gap comes to 40 plus 52 to 57 pixels.
    for (uint32_t top = 200 + next(30); top + 40 < kHeight - 200; top += 52 + next(6)) {
        if (next(9) == 0) {
            top += 40;  // paragraph gap
            continue;
        }
        // About one line in five ends early, at 3/8 to 7/8 of the text width. The product is taken
        // before the division by 8, as the fraction alone would round down to 0.
        const uint32_t lineEnd = next(5) == 0 ? left + (right - left) * (3 + next(5)) / 8 : right;
        uint32_t x = left + (next(6) == 0 ? 60 : 0);
        while (x < lineEnd) {
            const uint32_t letters = 2 + next(9);
            // A word of 2 to 10 glyphs is cut short once 24 pixels or fewer remain. The outer loop
            // still ends, because the word gap moves x on by at least 18 even when no glyph fits.
            for (uint32_t c = 0; c < letters && x + 24 < lineEnd; ++c) {
                x += drawGlyph(data, x, top, next).width + 4;
            }
            x += 18 + next(8);
        }
    }
    return page;
}

const std::vector<QkZandavor::Bitmap>& pages() {
    static const std::vector<QkZandavor::Bitmap> all = [] {
        std::vector<QkZandavor::Bitmap> v;
        v.reserve(kPages);
        for (int i = 0; i < kPages; ++i) v.push_back(makeA4(static_cast<uint32_t>(i) + 1));
        return v;
    }();
    return all;
}

// ---- the store ------------------------------------------------------------

void storeWrite(QkZandavor::rangebuf& buf, benchmark::State& state) {
    // buf outlives this stream and the store object, so what was written is still there for
    // storeRead after Close.
    std::iostream stream(&buf);
    ZNDVR_InfoMine_ZBM zbm;
    if (zbm.Open(&stream) != 0 || zbm.WriteHeader(0, 0, ZBM_FORMAT_TIFF) != 0) {
        state.SkipWithError("cannot start the store");
        return;
    }
    for (int i = 0; i < kPages; ++i) {
        if (zbm.AppendPage(pages()[static_cast<size_t>(i)], i % 4 == 0) != 0) {
            state.SkipWithError("AppendPage failed");
            return;
        }
    }
    if (zbm.Close() != 0) state.SkipWithError("Close failed");
}

void storeRead(QkZandavor::rangebuf& buf, benchmark::State& state) {
    // A new stream does not rewind buf: the position belongs to the stream buffer and stays where
    // its last user left it. BM_StoreRead reads the same buf again and again, so loading can't
    // count on starting at the front.
    std::iostream stream(&buf);
    ZNDVR_InfoMine_ZBM zbm;
    if (zbm.Open(&stream) != 0 || zbm.Load() != 0) {
        state.SkipWithError("cannot load the store");
        return;
    }
    for (int i = 0; i < kPages; ++i) {
        if (zbm.ReadPage(i) != 0) {
            state.SkipWithError("ReadPage failed");
            return;
        }
        benchmark::DoNotOptimize(zbm.currentPage().get_data_pointer());
    }
}

void BM_StoreWriteAndRead(benchmark::State& state) {
    pages();
    uint64_t bytes = 0;
    for (auto _ : state) {
        // A new empty buffer each time keeps its growth inside the timing, just as the libtiff
        // side starts from empty files in each iteration.
        QkZandavor::rangebuf buf(0);
        storeWrite(buf, state);
        storeRead(buf, state);
        bytes = buf.size();
    }
    state.counters["stored_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

void BM_StoreWrite(benchmark::State& state) {
    pages();
    for (auto _ : state) {
        QkZandavor::rangebuf buf(0);
        storeWrite(buf, state);
    }
}

void BM_StoreRead(benchmark::State& state) {
    pages();
    QkZandavor::rangebuf buf(0);
    storeWrite(buf, state);
    for (auto _ : state) storeRead(buf, state);
    // Spot check: what was stored reads back as it was.
    std::iostream stream(&buf);
    ZNDVR_InfoMine_ZBM zbm;
    // The checks run left to right and stop at the first failure, so the bitmaps are compared only
    // after the last page has been read.
    if (zbm.Open(&stream) != 0 || zbm.Load() != 0 || zbm.ReadPage(kPages - 1) != 0 ||
        zbm.currentPage().get_data() != pages().back().get_data()) {
        state.SkipWithError("page read back differs");
    }
}

// ---- libtiff alone on memory TIFFs ---------------------------------------------

bool libtiffEncodeAll(std::vector<MemTiff>& files) {
    // Starting from empty files means nothing from an earlier call is left in them. The first
    // failure returns false and leaves the rest empty.
    files.assign(kPages, MemTiff{});
    for (int i = 0; i < kPages; ++i)
        if (!libtiffEncode(pages()[static_cast<size_t>(i)], files[static_cast<size_t>(i)])) return false;
    return true;
}

void BM_LibtiffEncodeAndDecode(benchmark::State& state) {
    pages();
    // One buffer for a page's rows, shared by all decodes and allocated outside the timing.
    std::vector<uint8_t> rows(kRow * kHeight);
    for (auto _ : state) {
        std::vector<MemTiff> files;
        if (!libtiffEncodeAll(files)) state.SkipWithError("encoding failed");
        if (!libtiffDecodeAll(files, rows)) state.SkipWithError("decoding failed");
    }
}

void BM_LibtiffEncode(benchmark::State& state) {
    pages();
    for (auto _ : state) {
        std::vector<MemTiff> files;
        if (!libtiffEncodeAll(files)) state.SkipWithError("encoding failed");
        benchmark::DoNotOptimize(files.data());
    }
}

void BM_LibtiffDecode(benchmark::State& state) {
    pages();
    std::vector<MemTiff> files;
    if (!libtiffEncodeAll(files)) {
        state.SkipWithError("encoding failed");
        return;
    }
    std::vector<uint8_t> rows(kRow * kHeight);
    for (auto _ : state)
        if (!libtiffDecodeAll(files, rows)) state.SkipWithError("decoding failed");
}

// The ratio itself: rounds that run libtiff and the store back to back on
// the same pages, each phase timed on its own, so that a change in the
// machine's load falls on both sides alike. Medians over the rounds.
void BM_StoreOverLibtiff(benchmark::State& state) {
    pages();
    std::vector<double> tiffWrite, tiffRead, storeWriteMs, storeReadMs;
    std::vector<uint8_t> rows(kRow * kHeight);
    for (auto _ : state) {
        // Arg(7) gives seven rounds within the single iteration, so each vector ends up with seven
        // samples.
        for (int round = 0; round < state.range(0); ++round) {
            std::vector<MemTiff> files;
            const auto t0 = Clock::now();
            if (!libtiffEncodeAll(files)) state.SkipWithError("encoding failed");
            const auto t1 = Clock::now();
            if (!libtiffDecodeAll(files, rows)) state.SkipWithError("decoding failed");
            const auto t2 = Clock::now();
            // buf is made after t2, so its setup counts as store write time. It is freed together
            // with files at the end of the round, after t4, so freeing falls into neither side's
            // time.
            QkZandavor::rangebuf buf(0);
            storeWrite(buf, state);
            const auto t3 = Clock::now();
            storeRead(buf, state);
            const auto t4 = Clock::now();
            tiffWrite.push_back(ms(t0, t1));
            tiffRead.push_back(ms(t1, t2));
            storeWriteMs.push_back(ms(t2, t3));
            storeReadMs.push_back(ms(t3, t4));
        }
    }
    std::vector<double> tiffAll, storeAll;
    for (size_t i = 0; i < tiffWrite.size(); ++i) {
        // The phases are added per round before the median is taken, since a median of sums is not
        // the sum of medians: rounds of 10+1, 1+10 and 5+5 give a median of 11, while the medians
        // of the parts add up to 10.
        tiffAll.push_back(tiffWrite[i] + tiffRead[i]);
        storeAll.push_back(storeWriteMs[i] + storeReadMs[i]);
    }
    state.counters["libtiff_ms"] = median(tiffAll);
    state.counters["store_ms"] = median(storeAll);
    state.counters["ratio"] = median(storeAll) / median(tiffAll);
    state.counters["ratio_write"] = median(storeWriteMs) / median(tiffWrite);
    state.counters["ratio_read"] = median(storeReadMs) / median(tiffRead);
}

// Whole runs of 200 pages take about a second; a few repetitions give a
// median that is steady enough for the ratio.
#define ZBM_BENCH(fn) \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)

ZBM_BENCH(BM_LibtiffEncodeAndDecode);
ZBM_BENCH(BM_StoreWriteAndRead);
ZBM_BENCH(BM_LibtiffEncode);
ZBM_BENCH(BM_StoreWrite);
ZBM_BENCH(BM_LibtiffDecode);
ZBM_BENCH(BM_StoreRead);
// No repetitions here, because the function takes medians over its own rounds.
BENCHMARK(BM_StoreOverLibtiff)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    pages();  // build the input before anything is timed
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::map<std::string, double> times = reporter.times();
    // The names have to equal those of the benchmark functions; a pair that was not run, as with a
    // filter, is skipped below.
    const struct {
        const char* what;
        const char* store;
        const char* libtiff;
    } pairs[] = {{"write and read", "BM_StoreWriteAndRead", "BM_LibtiffEncodeAndDecode"},
                 {"write", "BM_StoreWrite", "BM_LibtiffEncode"},
                 {"read", "BM_StoreRead", "BM_LibtiffDecode"}};
    constexpr double kGoal = 1.1;
    std::FILE* out = reporter.summary();
    std::fprintf(out, "\n%d pages of %ux%u; store time / libtiff time (goal: at most %.1f):\n", kPages,
                 kWidth, kHeight, kGoal);
    const auto& c = reporter.counters;
    // The five counters are set together at the end of BM_StoreOverLibtiff, so finding ratio
    // stands for the others, which at() would throw on if they were absent.
    if (c.count("ratio") != 0) {
        std::fprintf(out, "  interleaved rounds (medians): write and read %.1f ms / %.1f ms = %5.3f (%s);"
                          " write %5.3f (%s); read %5.3f (%s)\n",
                     c.at("store_ms"), c.at("libtiff_ms"), c.at("ratio"),
                     againstGoal(c.at("ratio"), kGoal).c_str(), c.at("ratio_write"),
                     againstGoal(c.at("ratio_write"), kGoal).c_str(), c.at("ratio_read"),
                     againstGoal(c.at("ratio_read"), kGoal).c_str());
    }
    std::fprintf(out, "  separate benchmarks (medians):\n");
    for (const auto& p : pairs) {
        const auto s = times.find(p.store);
        const auto l = times.find(p.libtiff);
        if (s == times.end() || l == times.end()) continue;
        const double ratio = s->second / l->second;
        std::fprintf(out, "  %-15s %8.1f ms / %8.1f ms = %5.3f (%s)\n", p.what, s->second, l->second,
                     ratio, againstGoal(ratio, kGoal).c_str());
    }
    return 0;
}
