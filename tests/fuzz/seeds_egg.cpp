// Seeds of fuzz_egg: tiny extractors learned from the target's own store,
// relearnable and not, in both byte orders.

#include <sstream>
#include <string>

#include "fuzz/fuzz_egg_store.h"
#include "fuzz/seed_registry.h"
#include "learn/learn_cycle_driver.h"
#include "learn/zndvr_1config.h"

namespace {

void writeEggSeeds(const std::string& dir) {
    // Both passes learn from this one store, while the stream and the configuration are created
    // anew in each pass, so nothing learned in the first reaches the second.
    egg_fuzz::Store store;
    if (store.store() == nullptr) {
        seeds::fail("egg: the store does not build");
        return;
    }
    for (bool relearnable : {false, true}) {
        std::stringstream egg = cycle::newStream();
        ZNDVR_1_Configuration config;
        cycle::connect(config, store.store(), egg);
        // Finalizing runs only when learning returned a positive result; zero counts as a failure
        // too. The bytes are taken from the stream only after both steps, since both are given it.
        if (cycle::learn(config, store.store(), egg, relearnable) <= 0 ||
            cycle::finalize(config, egg) != 0) {
            seeds::fail("egg: learning failed");
            return;
        }
        const std::string name = relearnable ? "relearnable" : "plain";
        const std::string bytes = egg.str();
        seeds::writeSeed(dir, name, bytes);
        // The swap works from the finished bytes, and an empty result means it failed.
        const std::string swapped = cycle::byteSwapped(bytes);
        if (swapped.empty()) {
            seeds::fail("egg: byte swap failed");
            return;
        }
        seeds::writeSeed(dir, name + "-swapped", swapped);
    }
}

}  // namespace

ZNDVR_SEEDS(egg, writeEggSeeds);
