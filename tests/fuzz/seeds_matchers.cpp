// Seeds of fuzz_matchers: targets and words from the matchers' own
// examples, in the target's input layout (a flags byte with bit 7 the
// UTF-8 mode, the target's length and bytes, then NUL-separated words).

#include <string>
#include <vector>

#include "fuzz/seed_registry.h"

namespace {

// With the UTF-8 flag, target A1 gives the bytes 80 02 41 31 before the first word.
std::string encode(bool utf8, const std::string& target, const std::vector<std::string>& words) {
    std::string out;
    out.push_back(static_cast<char>(utf8 ? 0x80 : 0));
    // The length has a single byte, so a target may hold at most 255 bytes. The longest one in the
    // list has 25.
    out.push_back(static_cast<char>(target.size()));
    out += target;
    for (size_t i = 0; i < words.size(); ++i) {
        // The separator stands between words and not after the last one. An empty word therefore
        // shows as two NULs in a row: the words 1, empty and A1 become 31 00 00 41 31.
        if (i > 0) out.push_back('\0');
        out += words[i];
    }
    return out;
}

void writeMatcherSeeds(const std::string& dir) {
    struct Seed {
        const char* name;
        bool utf8;
        std::string target;
        std::vector<std::string> words;
    };
    // Accented letters are single bytes in the entries without the flag and two bytes in the utf8
    // entry. The literal for the last word of date-names is split because a hex escape takes in
    // every hex digit after it, and the letter c is one.
    const std::vector<Seed> list = {
        {"amount", false, "1.234,50 EUR",
         {"1.234,50", "1234.5", "1234,50", "EUR1234.50", "1234.505", "1234", "12.345.678", "1234.51"}},
        {"zero-amount", false, "0,005", {"0,00", "0.0", "00"}},
        {"integer", false, "234", {"Nr.234/5", "1.234", "2 3 4", "A-0234", "12345", "07", "7,5"}},
        {"long-integer", false, "1234567890123456789012345", {"1234567890123456789012345"}},
        {"string", false, "ABC", {"ABC", "A-B.C", "abc", "xABC", "ABCD", "AB", "XYZ", "(ABC)"}},
        {"utf8", true, "A1", {"1", "", "A1", "F\xC3\xA9vrier"}},
        {"date", false, "20200315",
         {"15.03.2020", "2020-03-15", "03/15/2020", "15/3/20", "15.M\xE4rz2020", "15.03.2021",
          "115.03.2020", "15x03.2020", "15.Mrz.2020"}},
        {"date-names", false, "20201105", {"March 5 2020", "5 F\xE9vrier 2020", "D\xE9" "c"}},
        {"phrase", false, "Acme Corp", {"Invoice", "Acme", "Corp", "Ltd", "AcmeCorp", "Acme Corp"}},
    };
    for (const Seed& s : list) seeds::writeSeed(dir, s.name, encode(s.utf8, s.target, s.words));
}

}  // namespace

ZNDVR_SEEDS(matchers, writeMatcherSeeds);
