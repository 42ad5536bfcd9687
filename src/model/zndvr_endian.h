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
// as walking the stored layout).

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
        for (size_t i = 0; i < sizeof(T) / 2; ++i) {
            unsigned char t = bytes[i];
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
public:
    constexpr ZNDVR_EndianX() = default;
    virtual ~ZNDVR_EndianX() = default;
    virtual void swap(T& value) const { zndvr_endian::convert(value); }
};

// N consecutive elements starting at the pointer.
template <typename T, int N>
class ZNDVR_EndianX<T*, N> {
public:
    constexpr ZNDVR_EndianX() = default;
    virtual ~ZNDVR_EndianX() = default;
    virtual void swap(T*& first) const {
        for (int i = 0; i < N; ++i) zndvr_endian::convert(first[i]);
    }
};

// Every element of a vector.
template <typename T>
class ZNDVR_EndianX<std::vector<T>, 0> {
public:
    constexpr ZNDVR_EndianX() = default;
    virtual ~ZNDVR_EndianX() = default;
    virtual void swap(std::vector<T>& values) const {
        for (T& v : values) zndvr_endian::convert(v);
    }
};

// The process-wide converter of each stored type.
template <typename T, int N = 0>
inline const ZNDVR_EndianX<T, N> ZNDVR_Endian{};

#endif
