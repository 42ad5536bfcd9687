// Seeds of fuzz_format: format engines learned in every mode and saved by
// the engine itself, one with a width square sum past 32 bits and one
// empty, each also in the other byte order.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/seed_registry.h"
#include "learn/zndvr_formatEngine.h"
#include "model/zndvr_alphatable.h"

namespace {

// Reverses each 32-bit word of the head by exchanging its bytes 0 and 3, then 1 and 2, so 01 02 03
// 04 becomes 04 03 02 01. Whatever follows the head is copied unchanged. The test on 4 * w + 3
// keeps a stream shorter than the head from being read past its end.
std::string otherByteOrder(std::string bytes) {
    for (size_t w = 0; w < ZNDVR_FormatEngine::kHeadWords && 4 * w + 3 < bytes.size(); ++w)
        for (size_t i = 0; i < 2; ++i) std::swap(bytes[4 * w + i], bytes[4 * w + 3 - i]);
    return bytes;
}

void writeFormatSeeds(const std::string& dir) {
    struct Seed {
        const char* name;
        int32_t mode;
        std::vector<std::string> words;
        int32_t count;
        int64_t sum;
        int64_t squares;
    };
    // In the wide entry 70000 * 90000 is 6,300,000,000, above the 32-bit limit of 4,294,967,295.
    // The cast on the first factor makes the multiplication itself 64 bits wide; without it the
    // int product would overflow before being stored.
    const std::vector<Seed> list = {
        {"empty", -1, {}, 0, 0, 0},
        {"string", 0, {"Total 12", "AB-12", "\xC9t\xE9"}, 3, 450, 75000},
        {"amount", 1, {"1.234,50", "12,00", "7", "-1O'5"}, 4, 800, 170000},
        {"integer", 2, {"4711", "12:3l"}, 2, 200, 20000},
        {"date", 3, {"12.03.2020", "12-Mar/20", "31 December 2019"}, 3, 600, 130000},
        {"phrase", 4, {"ACME", "Corp", "Ltd"}, 3, 900, 300000},
        {"wide", 1, {"1.234,50"}, 70000, 21000000, int64_t{70000} * 90000},
    };
    for (const Seed& s : list) {
        ZNDVR_FormatEngine e;
        e.setAlphaTable(&ZNDVR_AlphaTable_Default);
        e.setMode(s.mode);
        for (const std::string& w : s.words) e.addPattern(w);
        // The second argument is the mean width, for example 450 / 3 = 150 for the string entry
        // and 21000000 / 70000 = 300 for the wide one. The empty entry has a count of 0, so the
        // test avoids a division by zero.
        e.setWidthStatistics(s.count, s.count > 0 ? static_cast<int32_t>(s.sum / s.count) : 0, 0,
                             s.sum, s.squares);
        std::ostringstream out;
        if (!e.save(out)) seeds::fail("format save failed");
        seeds::writeSeed(dir, std::string(s.name) + ".fmt", out.str());
        seeds::writeSeed(dir, std::string(s.name) + "-swapped.fmt", otherByteOrder(out.str()));
    }
}

}  // namespace

ZNDVR_SEEDS(format, writeFormatSeeds);
