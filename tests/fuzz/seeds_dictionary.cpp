// Seeds of fuzz_dictionary: dictionaries written by the dictionary itself,
// folded and raw, in both byte orders, behind the target's mode byte.

#include <sstream>
#include <string>
#include <vector>

#include "fuzz/seed_registry.h"
#include "learn/classifier_pages.h"
#include "learn/zndvr_dictionary.h"
#include "model/zndvr_alphatable.h"

namespace {

// Each pass saves one dictionary once and writes it twice, so the two files of a seed differ only
// in byte order.
void writeDictionarySeeds(const std::string& dir) {
    struct Seed {
        const char* name;
        uint32_t raw;
        std::vector<std::string> words;
    };
    std::vector<std::string> many;
    // 37 and 250 share no factor, so the first 250 values of i give 250 different words in
    // scattered order (Item0, Item37, Item74 and so on). The last 50 repeat earlier ones, with i =
    // 250 giving Item0 again, so add also meets duplicates.
    for (int i = 0; i < 300; ++i) many.push_back("Item" + std::to_string((i * 37) % 250));
    const std::vector<Seed> list = {
        {"empty", 0, {}},
        {"folded", 0, {"Invoice", "TOTAL", "total", "Net-Amount", "\xC9t\xE9", "B", "AB", "CB"}},
        {"raw", 1, {"Invoice", "invoice", "\xC3\xA9t\xC3\xA9", "B", "AB", "x"}},
        {"many", 0, many},
    };
    for (const Seed& s : list) {
        ZNDVR_Dictionary d;
        d.setAlphaTable(&ZNDVR_AlphaTable_Default);
        d.setRawMode(s.raw);
        for (const std::string& w : s.words) d.add(w.c_str());
        std::stringstream out;
        if (d.save(out) != 0) seeds::fail("dictionary save failed");
        // The mode is one byte, 0 or 1, and is kept out of the swapped stream because it has no
        // byte order. Both files therefore start with the same byte.
        const std::string mode(1, static_cast<char>(s.raw));
        const std::string swapped = clsf_test::swapDictionaryStream(out.str());
        if (swapped.empty()) seeds::fail("dictionary byte swap failed");
        seeds::writeSeed(dir, std::string(s.name) + ".dct", mode + out.str());
        seeds::writeSeed(dir, std::string(s.name) + "-swapped.dct", mode + swapped);
    }
}

}  // namespace

ZNDVR_SEEDS(dictionary, writeDictionarySeeds);
