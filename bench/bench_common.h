// Pieces the page benchmarks share: the A4 page they draw, text-like glyphs,
// libtiff on memory TIFFs as the baseline, the median of timed rounds and a
// reporter that shows Google Benchmark's own output and keeps each
// benchmark's time for the summary.

#pragma once

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zandavor/image.h"

namespace zandavor_bench {

// A4 at 300 dpi, 1 bit per pixel.
constexpr uint32_t kWidth = 2480;
constexpr uint32_t kHeight = 3508;
constexpr uint64_t kRow = (kWidth + 7) / 8;

// ---- text-like ink ------------------------------------------------------------

// Sets pixels [x0, x1) of a row.
inline void fillSpan(uint8_t* row, uint32_t x0, uint32_t x1) {
    for (uint32_t x = x0; x < x1; ++x) row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
}

struct Glyph {
    uint32_t width;
    uint32_t y0, y1;  // rows [y0, y1)
};

// One print-like glyph at (x, top) on a kWidth-wide page: a solid, hollow or
// notched cell of 12 to 21 pixels, some with an ascender or a descender.
template <class Next>
Glyph drawGlyph(uint8_t* data, uint32_t x, uint32_t top, Next& next) {
    const uint32_t w = 12 + next(10);
    const uint32_t y0 = top + 8 - (next(4) == 0 ? 8 : 0);   // ascenders
    const uint32_t y1 = top + 30 + (next(7) == 0 ? 8 : 0);  // descenders
    const uint32_t kind = next(3);
    for (uint32_t y = y0; y < y1; ++y) {
        uint8_t* row = data + static_cast<uint64_t>(y) * kRow;
        const bool edge = y < y0 + 3 || y + 3 >= y1;
        if (kind == 0 || edge) {
            fillSpan(row, x, x + w);
        } else if (kind == 1) {  // hollow
            fillSpan(row, x, x + 3);
            fillSpan(row, x + w - 3, x + w);
        } else {  // notched
            fillSpan(row, x, x + w / 2 - 1);
            if (y > (y0 + y1) / 2) fillSpan(row, x + w / 2 + 2, x + w);
        }
    }
    return {w, y0, y1};
}

// ---- libtiff alone on memory TIFFs ----------------------------------------------

struct MemTiff {
    std::vector<char> bytes;
    uint64_t pos = 0;
};

inline tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
    MemTiff* f = static_cast<MemTiff*>(h);
    const uint64_t left = f->pos < f->bytes.size() ? f->bytes.size() - f->pos : 0;
    const uint64_t count = std::min<uint64_t>(left, static_cast<uint64_t>(n));
    std::memcpy(buf, f->bytes.data() + f->pos, count);
    f->pos += count;
    return static_cast<tmsize_t>(count);
}
inline tmsize_t memWrite(thandle_t h, void* buf, tmsize_t n) {
    MemTiff* f = static_cast<MemTiff*>(h);
    const uint64_t end = f->pos + static_cast<uint64_t>(n);
    if (end > f->bytes.size()) f->bytes.resize(end);
    std::memcpy(f->bytes.data() + f->pos, buf, static_cast<size_t>(n));
    f->pos = end;
    return n;
}
inline toff_t memSeek(thandle_t h, toff_t off, int whence) {
    MemTiff* f = static_cast<MemTiff*>(h);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<int64_t>(f->pos)
                                              : static_cast<int64_t>(f->bytes.size());
    f->pos = static_cast<uint64_t>(base + static_cast<int64_t>(off));
    return f->pos;
}
inline int memClose(thandle_t) { return 0; }
inline toff_t memSize(thandle_t h) { return static_cast<MemTiff*>(h)->bytes.size(); }
inline int memMap(thandle_t, void**, toff_t*) { return 0; }
inline void memUnmap(thandle_t, void*, toff_t) {}

// One kWidth x kHeight page as a single Group 4 strip, as the page store
// writes it.
inline bool libtiffEncode(const QkZandavor::Bitmap& page, MemTiff& out) {
    TIFF* tif = TIFFClientOpen("bench", "wm", &out, memRead, memWrite, memSeek, memClose, memSize,
                               memMap, memUnmap);
    if (tif == nullptr) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    const bool ok = TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(page.get_data_pointer()),
                                          static_cast<tmsize_t>(page.get_data_size())) >= 0;
    TIFFClose(tif);
    return ok;
}

// Reads the page back row by row, as the page store does, into `rows`
// (kRow * kHeight bytes).
inline bool libtiffDecode(MemTiff& in, std::vector<uint8_t>& rows) {
    in.pos = 0;
    TIFF* tif = TIFFClientOpen("bench", "rm", &in, memRead, memWrite, memSeek, memClose, memSize,
                               memMap, memUnmap);
    if (tif == nullptr) return false;
    bool ok = true;
    for (uint32_t y = 0; y < kHeight && ok; ++y) ok = TIFFReadScanline(tif, rows.data() + y * kRow, y, 0) >= 0;
    TIFFClose(tif);
    return ok;
}

inline bool libtiffDecodeAll(std::vector<MemTiff>& files, std::vector<uint8_t>& rows) {
    for (MemTiff& f : files) {
        if (!libtiffDecode(f, rows)) return false;
        benchmark::DoNotOptimize(rows.data());
    }
    return true;
}

// ---- timing and the summary -------------------------------------------------------

using Clock = std::chrono::steady_clock;

inline double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Google Benchmark's own display, the one its --benchmark_format and
// --benchmark_color flags choose, with every run also handed to collect().
class CollectingReporter : public benchmark::BenchmarkReporter {
public:
    CollectingReporter() : m_display(benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(const Context& context) override { return m_display->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        collect(runs);
        m_display->ReportRuns(runs);
    }
    void Finalize() override { m_display->Finalize(); }

    // Where the summary after the table goes: standard output beside the
    // console table, standard error when the table is JSON or CSV, so that
    // the table stays readable by a program.
    std::FILE* summary() const {
        return dynamic_cast<const benchmark::ConsoleReporter*>(m_display) != nullptr ? stdout
                                                                                    : stderr;
    }

protected:
    virtual void collect(const std::vector<Run>& runs) = 0;

private:
    benchmark::BenchmarkReporter* m_display;  // the library's own; it keeps it
};

// Keeps each benchmark's median (or its best run without repetitions) and
// the last value of every counter for the summary printed at the end.
class SummaryReporter : public CollectingReporter {
public:
    std::map<std::string, double> times() const {
        std::map<std::string, double> out = m_best;
        for (const auto& [name, t] : m_median) out[name] = t;
        return out;
    }
    // One benchmark's time (ms per run), or `missing` when it did not run.
    double time(const std::string& name, double missing) const {
        const auto median = m_median.find(name);
        if (median != m_median.end()) return median->second;
        const auto best = m_best.find(name);
        return best == m_best.end() ? missing : best->second;
    }

    std::map<std::string, double> counters;

protected:
    void collect(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            const double t = run.GetAdjustedRealTime();
            for (const auto& [key, counter] : run.counters) counters[key] = counter.value;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") m_median[name] = t;
                continue;
            }
            auto it = m_best.find(name);
            if (it == m_best.end() || t < it->second) m_best[name] = t;
        }
    }

private:
    std::map<std::string, double> m_best;
    std::map<std::string, double> m_median;
};

// A ratio against its goal, which is always an upper bound: "goal at most
// 1.1: met" or, when the ratio is above it, "goal at most 1.1: MISSED".
inline std::string againstGoal(double ratio, double goal) {
    char text[64];
    std::snprintf(text, sizeof text, "goal at most %.3g: %s", goal, ratio <= goal ? "met" : "MISSED");
    return text;
}

// A figure against a bound it must stay below: "goal under 2 ms: met" or,
// when it reaches the bound, "goal under 2 ms: MISSED".
inline std::string underGoal(double value, double goal, const char* unit) {
    char text[96];
    std::snprintf(text, sizeof text, "goal under %.4g%s%s: %s", goal, *unit != 0 ? " " : "", unit,
                  value < goal ? "met" : "MISSED");
    return text;
}

}  // namespace zandavor_bench
