#ifndef ZNDVR_BITS_H
#define ZNDVR_BITS_H

// Bit helpers the 1-bit page code shares: set bits of a 64-bit word and the
// transpose of a 64 x 64 bit matrix.

#include <cstdint>

namespace zndvr_bits {

// Set bits of v. Without the instruction in the target, the builtin would
// call a library routine for every word counted.
inline int popcount64(uint64_t v) {
#if defined(__POPCNT__)
    return __builtin_popcountll(v);
#else
    v = v - ((v >> 1) & 0x5555555555555555ULL);
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((v * 0x0101010101010101ULL) >> 56);
#endif
}

// popcount64 as a function object, for code compiled twice: once as it
// is, once for processors with the instruction (HardwarePopcount, only
// inside a function that targets them).
struct Popcount {
    int operator()(uint64_t v) const { return popcount64(v); }
};
struct HardwarePopcount {
    __attribute__((always_inline)) int operator()(uint64_t v) const { return __builtin_popcountll(v); }
};

// One round of the 64x64 transpose: in every 2J x 2J block, the top-right
// and bottom-left J x J quarters change places.
template <unsigned J, uint64_t M>
inline void transposeRound(uint64_t a[64]) {
    for (unsigned k = 0; k < 64; k += 2 * J) {
        for (unsigned i = k; i < k + J; ++i) {
            const uint64_t t = (a[i] ^ (a[i + J] >> J)) & M;
            a[i] ^= t;
            a[i + J] ^= t << J;
        }
    }
}

// Transposes a 64x64 bit matrix in place; row i is a[i], column 0 its top
// bit. Afterwards a[j] holds old column j, old row 0 in its top bit.
inline void transpose64(uint64_t a[64]) {
    transposeRound<32, 0x00000000FFFFFFFFULL>(a);
    transposeRound<16, 0x0000FFFF0000FFFFULL>(a);
    transposeRound<8, 0x00FF00FF00FF00FFULL>(a);
    transposeRound<4, 0x0F0F0F0F0F0F0F0FULL>(a);
    transposeRound<2, 0x3333333333333333ULL>(a);
    transposeRound<1, 0x5555555555555555ULL>(a);
}

}  // namespace zndvr_bits

#endif
