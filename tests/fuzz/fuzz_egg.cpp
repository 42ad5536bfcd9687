// Fuzz target of the extractor stream: over a small store built once, read
// the input as the engine's connect reads an extractor (header, extraction
// set-up, classifier section), extract every document of the store, list
// the class candidates, and learn the store into what was read once more:
// what a read extractor hands out must hang together, and a pass over it
// must leave a stream that reads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_egg_store.h"
#include "fuzz_common.h"
#include "learn/learn_cycle_driver.h"
#include "learn/zndvr_1config.h"

namespace {

egg_fuzz::Store* g_store = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::logToNowhere();
    g_store = new egg_fuzz::Store();
    if (g_store->store() == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZNDVR_InfoMine* store = g_store->store();
    zfuzz::MemoryStream in(data, size);
    ZNDVR_1_Configuration config;
    if (!cycle::connect(config, store, in.stream)) {
        zfuzz::expect(config.classCount() == 0 && config.classSeeks().empty());
        return 0;
    }
    const uint32_t classes = config.classCount();
    zfuzz::expect(config.classSeeks().size() == classes && config.vendorIds().size() == classes);
    for (int32_t d = 0; d < store->documentCount(); ++d) {
        const cycle::Extraction e = cycle::extract(config, store, d, in.stream);
        zfuzz::expect(e.classIndex < static_cast<int32_t>(classes));
        const InfoMineView& v = store->view();
        const int32_t words = v.pageWordTable ? v.pageWordTable[v.document->pages] : 0;
        for (const ExtractionResult& r : e.results) {
            zfuzz::expect(r.field >= 0 && r.field < config.fieldCount());
            zfuzz::expect(r.firstWord >= 0 && r.firstWord < r.endWord && r.endWord <= words);
        }
    }
    std::vector<int32_t> ids;
    std::vector<float> scores;
    config.getClassCandidates(ids, scores, -1);
    zfuzz::expect(ids.size() == scores.size() && ids.size() <= classes);

    // Learning into what was read: relearned, appended or rebuilt, it reads.
    const int32_t learned = cycle::learn(config, store, in.stream, config.relearnable());
    if (learned > 0 && cycle::finalize(config, in.stream) == 0) {
        ZNDVR_1_Configuration reader;
        zfuzz::expect(cycle::connect(reader, store, in.stream));
        zfuzz::expect(reader.classCount() == config.classCount());
    }
    return 0;
}
