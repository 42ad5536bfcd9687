// Seed writers of the fuzz targets that live outside make_seeds.cpp: each
// seeds_<target>.cpp registers one writer, which make_seeds calls with the
// target's own seed folder (already created).
#pragma once

#include <string>

namespace seeds {

using Writer = void (*)(const std::string& dir);

struct Registration {
    Registration(const char* target, Writer writer);
};

// Writes DIR/NAME; an empty or unwritable seed fails the run.
void writeSeed(const std::string& dir, const std::string& name, const std::string& bytes);
// Reports a writer's failure; make_seeds then exits with status 1.
void fail(const std::string& what);

}  // namespace seeds

#define ZNDVR_SEED_CAT2(a, b) a##b
#define ZNDVR_SEED_CAT(a, b) ZNDVR_SEED_CAT2(a, b)
// ZNDVR_SEEDS(dictionary, writeDictionarySeeds); at namespace scope.
#define ZNDVR_SEEDS(target, writer) \
    static const ::seeds::Registration ZNDVR_SEED_CAT(seedRegistration_, __LINE__)(#target, writer)
