#ifndef ZNDVR_IO_H
#define ZNDVR_IO_H

// Shared helpers of every stream reader and writer: whole reads and writes
// or failure, the size of a stream, checked ranges and allocations that
// report failure instead of throwing.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace zndvr_io {

// Reads exactly n bytes or fails; a short read clears nothing for the caller
// to trust.
inline bool readExact(std::istream& in, void* dst, size_t n) {
    if (n == 0) return static_cast<bool>(in);
    in.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
    return static_cast<size_t>(in.gcount()) == n && !in.fail();
}

inline bool writeExact(std::ostream& out, const void* src, size_t n) {
    if (n == 0) return static_cast<bool>(out);
    out.write(static_cast<const char*>(src), static_cast<std::streamsize>(n));
    return static_cast<bool>(out);
}

template <typename T>
inline bool readRecord(std::istream& in, T& record) {
    static_assert(std::is_trivially_copyable_v<T>);
    return readExact(in, &record, sizeof(T));
}

template <typename T>
inline bool writeRecord(std::ostream& out, const T& record) {
    static_assert(std::is_trivially_copyable_v<T>);
    return writeExact(out, &record, sizeof(T));
}

// True when [offset, offset + count) lies inside [0, total).
inline bool inRange(int64_t offset, int64_t count, int64_t total) {
    return offset >= 0 && count >= 0 && total >= 0 && offset <= total && count <= total - offset;
}

// Size of the stream in bytes, leaving the read position where it was;
// -1 when the stream cannot seek.
inline int64_t streamSize(std::istream& in) {
    const std::streampos here = in.tellg();
    if (here == std::streampos(-1)) return -1;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.seekg(here);
    if (end == std::streampos(-1) || !in) return -1;
    return static_cast<int64_t>(end);
}

// Resizes without letting an allocation failure escape.
template <typename V>
inline bool tryResize(V& v, size_t n) {
    try {
        v.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Reads count records into v (resized to count).
template <typename T>
inline bool readArray(std::istream& in, std::vector<T>& v, size_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!tryResize(v, count)) return false;
    return readExact(in, v.data(), count * sizeof(T));
}

template <typename T>
inline bool writeArray(std::ostream& out, const std::vector<T>& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    return writeExact(out, v.data(), v.size() * sizeof(T));
}

}  // namespace zndvr_io

#endif
