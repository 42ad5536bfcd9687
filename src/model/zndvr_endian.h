#ifndef ZNDVR_ENDIAN_H
#define ZNDVR_ENDIAN_H

// Byte-order conversion of stored values. A reader that finds a stream's
// magic byte-reversed converts every value it reads in place with the
// converter of that value's stored type.
//
// A stored record type R takes part by declaring, beside the record,
//     void ZNDVR_SwapRecord(R& record);
// which reverses every field wider than one byte (members are declared in
// stored order at their natural alignment, so member by member is the same
// as walking the stored layout; single bytes and padding stay as they are).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace zndvr_endian {

template <typename T>
inline void reverseInPlace(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if constexpr (sizeof(T) > 1) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) {
            const unsigned char t = bytes[i];
            bytes[i] = bytes[sizeof(T) - 1 - i];
            bytes[sizeof(T) - 1 - i] = t;
        }
        std::memcpy(&value, bytes, sizeof(T));
    }
}

template <typename T>
inline void convert(T& value) {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        reverseInPlace(value);
    } else {
        ZNDVR_SwapRecord(value);  // found by argument-dependent lookup
    }
}

}  // namespace zndvr_endian

// Scalar or record T (N is 0).
template <typename T, int N = 0>
class ZNDVR_EndianX {
    static_assert(N == 0, "a count belongs to a pointer converter");

public:
    constexpr ZNDVR_EndianX() = default;
    virtual void swap(T& value) const { zndvr_endian::convert(value); }
    virtual ~ZNDVR_EndianX() = default;
};

// N consecutive elements starting at the pointer. The pointer is taken by
// value so that an array member or v.data() can be handed in directly.
template <typename T, int N>
class ZNDVR_EndianX<T*, N> {
    static_assert(N > 0, "a pointer converter converts at least one element");

public:
    constexpr ZNDVR_EndianX() = default;
    virtual void swap(T* first) const {
        for (int i = 0; i < N; ++i) zndvr_endian::convert(first[i]);
    }
    virtual ~ZNDVR_EndianX() = default;
};

// Every element of a vector.
template <typename T>
class ZNDVR_EndianX<std::vector<T>, 0> {
public:
    constexpr ZNDVR_EndianX() = default;
    virtual void swap(std::vector<T>& values) const {
        for (T& v : values) zndvr_endian::convert(v);
    }
    virtual ~ZNDVR_EndianX() = default;
};

// The process-wide converter of each stored type. Constant-initialised, so
// it is ready before any other static initialiser could use it.
template <typename T, int N = 0>
inline constinit const ZNDVR_EndianX<T, N> ZNDVR_Endian{};

#endif
