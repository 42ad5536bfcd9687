// Fuzz target of the format stream: load the input as a format engine,
// score fixed words in every mode (alone and over a fixed page, phrase runs
// included), then save, load the saved stream again and compare the heads:
// what was read must come back the same.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_common.h"
#include "learn/hand_page.h"
#include "learn/zndvr_formatEngine.h"
#include "learn/zndvr_word_score_matrix.h"
#include "model/zndvr_alphatable.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_view.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::logToNowhere();
    return 0;
}

namespace {

const char* const kWords[] = {
    "", "Total", "1.234,50", "12.345,00", "12.03.2020", "ACME", "Corp", "-1O'5 S",
    "\xC9t\xE9 \xDF", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa0000000000000000000000000",
};

// The fixed words on one line, then one on the next.
InfoMineView* fixedPage() {
    static hand_page::HandPage page;
    if (page.size() == 0) {
        uint16_t x = 0;
        const size_t n = sizeof(kWords) / sizeof(kWords[0]);
        for (size_t i = 0; i < n; ++i) {
            const bool last = i + 1 == n;
            const uint16_t left = last ? 10 : x;
            const uint16_t top = last ? 200 : 100;
            page.add(kWords[i], left, static_cast<uint16_t>(left + 90), top, static_cast<uint16_t>(top + 40));
            x = static_cast<uint16_t>(x + 100);
        }
    }
    return page.view(-1);
}

std::string headOf(const ZNDVR_FormatEngine& e) {
    std::ostringstream out;
    zfuzz::expect(e.save(out));
    const std::string bytes = out.str();
    zfuzz::expect(bytes.size() >= ZNDVR_FormatEngine::kHeadBytes);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZNDVR_InfoMine store;
    static InfoMineView* const page = fixedPage();
    zfuzz::MemoryStream in(data, size);
    ZNDVR_FormatEngine e;
    e.setAlphaTable(&ZNDVR_AlphaTable_Default);
    if (!e.load(in.stream)) {
        zfuzz::expect(e.patterns().empty() && e.totalLength() == 0 && e.widthCount() == 0);
        return 0;
    }
    const std::string first = headOf(e);

    WordScoreMatrix matrix;
    e.connect(&matrix, 0);
    e.setStore(&store);
    zfuzz::expect(matrix.prepareForDocument(page) == 0);
    const int32_t mode = e.mode();
    for (int32_t m = -1; m <= 5; ++m) {
        e.setMode(m);
        for (bool utf8 : {false, true}) {
            e.setUtf8(utf8);
            for (const char* w : kWords) {
                const double s = e.scoreWord(w);
                zfuzz::expect(s >= 0.0 && s <= 1.0);
            }
            zfuzz::expect(e.scoreWords(page) == 0);
            const float* row = matrix.rowScores(e.rowIndex());
            for (int32_t w = 0; w < page->document->words; ++w)
                zfuzz::expect(std::isfinite(row[w]) && row[w] >= 0.0f && row[w] <= 1.0f);
        }
    }
    e.setMode(mode);
    e.setUtf8(false);

    // What was read saves and reads back to the same head and patterns.
    std::istringstream again(first);
    ZNDVR_FormatEngine back;
    zfuzz::expect(back.load(again));
    const std::string second = headOf(back);
    zfuzz::expect(second == first);
    return 0;
}
