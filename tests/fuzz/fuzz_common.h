#ifndef ZANDAVOR_TESTS_FUZZ_FUZZ_COMMON_H
#define ZANDAVOR_TESTS_FUZZ_FUZZ_COMMON_H

// Shared parts of the fuzz targets: the library's log switched on into
// /dev/null, so that every message is formatted with what the input gave
// (a bad "%s" argument shows up under the sanitizers) but nothing is
// printed, and a memory stream holding the input as the store reads it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "store/zdi_streambuf.h"
#include "zandavor/logger.h"

namespace zfuzz {

// Called once from LLVMFuzzerInitialize, before anything logs.
inline void logToNowhere() {
    QkZandavor::Logger& current = QkZandavor::FileLogger::GetInstance();
    auto* file = dynamic_cast<QkZandavor::FileLogger*>(&current);
    if (file == nullptr || !file->Open("/dev/null", true, true, false)) std::abort();
}

// The input in a growable memory buffer, read position at 0.
struct MemoryStream {
    QkZandavor::rangebuf buf{0};
    std::iostream stream{&buf};

    MemoryStream(const uint8_t* data, size_t size) {
        if (size > 0) stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        stream.flush();
        stream.clear();
        stream.seekg(0);
    }
};

// A broken invariant of what a reader handed out: stop here, so that the
// fuzzer keeps the input, rather than let a caller run off the data later.
[[noreturn]] inline void broken() { __builtin_trap(); }

inline void expect(bool condition) {
    if (!condition) broken();
}

// Reads a string handed out as far as a caller would, so that the
// optimiser cannot drop the read.
inline volatile size_t sink = 0;
inline void touch(const char* text) { sink = sink + std::strlen(text); }

}  // namespace zfuzz

#endif
