// Seeds of fuzz_classifier: classifiers learned from a few synthetic
// vendors and saved by the classifier itself, plain and relearnable, with
// and without positional keys, in both byte orders, behind the target's
// reader byte.

#include <sstream>
#include <string>
#include <vector>

#include "fuzz/seed_registry.h"
#include "learn/classifier_pages.h"
#include "learn/zndvr_classifier.h"
#include "model/zndvr_alphatable.h"

namespace {

void writeClassifierSeeds(const std::string& dir) {
    struct Seed {
        const char* name;
        bool relearnable;
        bool positional;
        int vendors;
    };
    const Seed list[] = {
        {"empty", false, false, 0},
        {"empty-relearnable", true, false, 0},
        {"plain", false, false, 3},
        {"relearnable", true, false, 3},
        {"positional-relearnable", true, true, 2},
    };
    for (const Seed& s : list) {
        ZNDVR_Classifier c;
        c.setAlphaTable(&ZNDVR_AlphaTable_Default);
        c.setRelearnable(s.relearnable);
        c.setUsePositionalInformation(s.positional);
        for (int v = 0; v < s.vendors; ++v) {
            std::vector<clsf_test::Pages> pages = clsf_test::vendorPages(v, 0, 2);
            c.setClassWordFrequencies({});
            c.beginClass();
            for (size_t k = 0; k < pages.size(); ++k) c.learn_Main(pages[k].view(), static_cast<int32_t>(k));
            c.learn_Post(v);
        }
        c.learn_Post_global();
        if (s.vendors > 2) c.mergeClasses(0, 2);
        std::stringstream out;
        if (c.Save(out) != 0) seeds::fail("classifier save failed");
        const std::string swapped = clsf_test::swapClassifierStream(out.str(), s.relearnable);
        if (swapped.empty()) seeds::fail("classifier byte swap failed");
        const std::string reader(1, static_cast<char>(s.relearnable ? 1 : 0));
        seeds::writeSeed(dir, std::string(s.name) + ".clsf", reader + out.str());
        seeds::writeSeed(dir, std::string(s.name) + "-swapped.clsf", reader + swapped);
        // The same stream for the other kind of reader.
        const std::string other(1, static_cast<char>(s.relearnable ? 0 : 1));
        seeds::writeSeed(dir, std::string(s.name) + "-other-reader.clsf", other + out.str());
    }
}

}  // namespace

ZNDVR_SEEDS(classifier, writeClassifierSeeds);
