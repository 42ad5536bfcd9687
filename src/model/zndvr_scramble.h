#ifndef ZNDVR_SCRAMBLE_H
#define ZNDVR_SCRAMBLE_H

// Stored word text is XORed with a key stream that depends on the byte's
// offset alone: 0x5A at offset 0, then 0x3B more per byte (modulo 256).
// This keeps words from being read off a stream with a plain text viewer;
// it is obfuscation, not protection. Applying it twice restores the text.

#include <cstddef>
#include <cstdint>

namespace zndvr_scramble {

inline constexpr uint8_t keyAt(uint64_t offset) {
    return static_cast<uint8_t>(0x5Au + 0x3Bu * static_cast<uint8_t>(offset));
}

// Scrambles (or restores) n bytes that stand at `offset` in the text.
inline void apply(uint8_t* data, size_t n, uint64_t offset = 0) {
    uint8_t key = keyAt(offset);
    for (size_t i = 0; i < n; ++i) {
        data[i] = static_cast<uint8_t>(data[i] ^ key);
        key = static_cast<uint8_t>(key + 0x3Bu);
    }
}

inline void apply(char* data, size_t n, uint64_t offset = 0) {
    apply(reinterpret_cast<uint8_t*>(data), n, offset);
}

}  // namespace zndvr_scramble

#endif
