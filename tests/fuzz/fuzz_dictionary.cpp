// Fuzz target of the word dictionary stream: the first byte picks the key
// mode (bit 0: raw), the rest is loaded as a dictionary stream. What loads
// must find every stored key under its own id, save, and load again to the
// same ids; what fails must leave a dictionary that still adds words.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_common.h"
#include "learn/zndvr_dictionary.h"
#include "model/zndvr_alphatable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::logToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t raw = data[0] & 1u;
    zfuzz::MemoryStream in(data + 1, size - 1);
    ZNDVR_Dictionary d;
    d.setAlphaTable(&ZNDVR_AlphaTable_Default);
    d.setRawMode(raw);
    const int32_t r = d.load(in.stream);
    zfuzz::expect(d.countEntries() == d.nodeCapacity());
    if (r != 0) {
        const uint32_t before = d.words();
        const uint32_t id = d.add("zz-fuzz-new-word");
        zfuzz::expect(id == before || id < before);
        zfuzz::expect(d.lookup("zz-fuzz-new-word") == id);
        return 0;
    }
    for (uint32_t id = 0; id < d.words(); ++id) {
        const char* w = d.word(id);
        zfuzz::expect(w != nullptr && d.wordLength(id) > 0);
        zfuzz::expect(d.lookupKey(w, d.wordLength(id)) == id);
        (void)d.lookup(w);
        zfuzz::touch(w);
    }
    std::stringstream out;
    zfuzz::expect(d.save(out) == 0);
    ZNDVR_Dictionary back;
    back.setAlphaTable(&ZNDVR_AlphaTable_Default);
    back.setRawMode(raw);
    zfuzz::expect(back.load(out) == 0);
    zfuzz::expect(back.words() == d.words() && back.textBytes() == d.textBytes());
    for (uint32_t id = 0; id < d.words(); ++id) {
        zfuzz::expect(back.lookupKey(d.word(id), d.wordLength(id)) == id);
        zfuzz::expect(back.count(id) == d.count(id));
    }
    return 0;
}
