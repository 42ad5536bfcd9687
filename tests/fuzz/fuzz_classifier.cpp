// Fuzz target of the classifier stream: the first byte sets the reader
// (bit 0: relearnable, bit 1: raw keys), the rest is loaded as a classifier
// stream. A fixed page is classified; when the relearning data loaded, one
// more class is learned, the model rebuilt and the page classified again.
// Whatever loaded must save, and the saved stream must load again.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_common.h"
#include "learn/classifier_pages.h"
#include "learn/zndvr_classifier.h"
#include "model/zndvr_alphatable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::logToNowhere();
    return 0;
}

namespace {

void checkScores(const ZNDVR_Classifier& c, int32_t result) {
    zfuzz::expect(result >= -1 && (result < 0 || static_cast<uint32_t>(result) < c.classes()));
    zfuzz::expect(c.lastScores().empty() || c.lastScores().size() == c.classes());
}

void reload(const ZNDVR_Classifier& c, bool relearnable, bool raw) {
    std::stringstream out;
    zfuzz::expect(c.Save(out) == 0);
    ZNDVR_Classifier back;
    back.setAlphaTable(&ZNDVR_AlphaTable_Default);
    back.setRawMode(raw ? 1 : 0);
    back.setRelearnable(relearnable);
    zfuzz::expect(back.Load(out) == 0);
    zfuzz::expect(back.classes() == c.classes() && back.weights().size() == c.weights().size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool relearnable = (data[0] & 1u) != 0;
    const bool raw = (data[0] & 2u) != 0;
    zfuzz::MemoryStream in(data + 1, size - 1);
    ZNDVR_Classifier c;
    c.setAlphaTable(&ZNDVR_AlphaTable_Default);
    c.setRawMode(raw ? 1 : 0);
    c.setRelearnable(relearnable);
    const int32_t r = c.Load(in.stream);

    clsf_test::Pages page = clsf_test::vendorPage(1, 3);
    page.add("V0CORP", 200, 150).add("second-page", 100, 100, 1);
    checkScores(c, c.Classify(page.view()));
    if (r != 0) {
        zfuzz::expect(c.classes() == 0 && c.Classify(page.view()) == -1);
        return 0;
    }
    reload(c, relearnable, raw);
    if (!relearnable) return 0;

    std::vector<clsf_test::Pages> pages = clsf_test::vendorPages(2, 0, 2);
    c.setClassWordFrequencies({});
    c.beginClass();
    for (size_t k = 0; k < pages.size(); ++k) zfuzz::expect(c.learn_Main(pages[k].view(), static_cast<int32_t>(k)) == 0);
    const uint32_t classes = c.classes();
    zfuzz::expect(c.learn_Post(static_cast<int32_t>(classes)) == 0);
    zfuzz::expect(c.classes() == classes + 1);
    zfuzz::expect(c.learn_Post_global() == 0);
    checkScores(c, c.Classify(page.view()));
    reload(c, relearnable, raw);
    return 0;
}
