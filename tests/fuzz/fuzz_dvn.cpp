// Fuzz target of the DVN stream: load the input as a field's spatial model
// and score a fixed page with it (words at ordinary places, repeated words,
// and words at and past the grid's edges). Every score must be finite and
// not negative; a stream that loaded must save and load again.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "fuzz_common.h"
#include "learn/hand_page.h"
#include "learn/zndvr_dvn.h"
#include "learn/zndvr_word_score_matrix.h"
#include "model/zndvr_alphatable.h"
#include "store/zndvr_infomine_view.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::logToNowhere();
    return 0;
}

namespace {

struct Placed {
    const char* text;
    uint16_t left, right, top, bottom;
};

// The words of the seeds' invoices, and some at the page's far reaches.
const Placed kPage[] = {
    {"Invoice", 100, 300, 100, 140},     {"Date", 100, 200, 200, 240},
    {"12.03.2020", 300, 500, 200, 240},  {"Total", 100, 200, 1000, 1040},
    {"1.234,50", 400, 560, 1000, 1040},  {"EUR", 620, 700, 1000, 1040},
    {"Thank", 100, 200, 3000, 3040},     {"Total", 150, 250, 1010, 1050},
    {"ACME", 220, 320, 100, 140},        {"Corp", 340, 440, 100, 140},
    {"Total", 4420, 4470, 4450, 4470},   {"EUR", 0, 0, 0, 0},
    {"Invoice", 4480, 4500, 100, 140},   {"Date", 100, 140, 4480, 4520},
    {"Thank", 65535, 65535, 65535, 65535},
};

// The page of global page number 3 that holds them.
InfoMineView* fixedPage() {
    static hand_page::HandPage page;
    if (page.size() == 0)
        for (const Placed& p : kPage) page.add(p.text, p.left, p.right, p.top, p.bottom);
    return page.view(3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InfoMineView* const page = fixedPage();
    static AlphaTable table;
    zfuzz::MemoryStream in(data, size);
    WordScoreMatrix matrix;
    ZNDVR_Dvn dvn;
    dvn.setAlphaTable(&table);
    dvn.connect(&matrix, 0);
    const int32_t r = dvn.load(in.stream);
    if (r != 0) {
        zfuzz::expect(r == -1 && dvn.model().rowsUsed() == 0);
        return 0;
    }
    zfuzz::expect(matrix.prepareForDocument(page) == 0);
    zfuzz::expect(dvn.scoreWords(page) == 0);
    const float* row = matrix.rowScores(dvn.rowIndex());
    for (int32_t w = 0; w < page->document->words; ++w) zfuzz::expect(std::isfinite(row[w]) && row[w] >= 0.0f);

    std::stringstream out;
    zfuzz::expect(dvn.save(out) == 0);
    ZNDVR_Dvn back;
    back.setAlphaTable(&table);
    zfuzz::expect(back.load(out) == 0);
    zfuzz::expect(back.model().rowsUsed() == dvn.model().rowsUsed());
    zfuzz::expect(back.model().wordMap() == dvn.model().wordMap());
    return 0;
}
