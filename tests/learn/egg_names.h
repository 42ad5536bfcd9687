#ifndef ZANDAVOR_TESTS_LEARN_EGG_NAMES_H
#define ZANDAVOR_TESTS_LEARN_EGG_NAMES_H

// An extractor stream whose stored field names lie in reverse field order,
// each entry's name offset pointing at its own name: the same fields, as a
// writer with another name layout would store them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "learn/zndvr_1config.h"

namespace egg_names {

inline std::string namesReversed(const std::string& stream) {
    egg_header_t h{};
    if (stream.size() < sizeof h) return stream;
    std::memcpy(&h, stream.data(), sizeof h);
    const size_t info = sizeof h;
    const size_t names = info + sizeof(egg_field_storage_t) * h.fields;
    EXPECT_LE(names + h.nameTextLength, stream.size());
    std::string bytes = stream;
    std::string text;
    for (uint32_t i = h.fields; i-- > 0;) {
        egg_field_storage_t f{};
        std::memcpy(&f, stream.data() + info + sizeof f * i, sizeof f);
        const std::string name(stream.data() + names + f.nameOffset);
        f.nameOffset = static_cast<uint32_t>(text.size());
        text += name;
        text.push_back('\0');
        std::memcpy(bytes.data() + info + sizeof f * i, &f, sizeof f);
    }
    EXPECT_EQ(text.size(), h.nameTextLength);
    std::memcpy(bytes.data() + names, text.data(), text.size());
    return bytes;
}

}  // namespace egg_names

#endif
