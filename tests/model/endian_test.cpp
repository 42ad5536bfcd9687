/*
 * Checks a byte-order conversion that reverses scalars, N elements behind a pointer, vectors and
 * records, the last field by field. Most data is bytes numbered in memory order, so the expected
 * result is computed without the code under test and a misplaced byte shows where it came from.
 * Results are mostly compared as raw bytes or bits, because a converted float may be a NaN, which
 * does not equal even itself. Several cases convert twice and expect the starting bytes back.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "model/zndvr_endian.h"

namespace {

// Fills `count` elements with the bytes 0, 1, 2, ... in memory order.
template <typename T>
void fillSequential(T* elems, std::size_t count) {
    // Bytes are laid down through a buffer because values assigned as T would depend on the
    // machine's byte order. The largest buffer used here is 33 * 4 = 132 bytes, so the numbers do
    // not wrap at 256 and stay unique.
    std::vector<unsigned char> bytes(count * sizeof(T));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
    // An empty vector may return a null data(), which must not be passed to memcpy even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(static_cast<void*>(elems), bytes.data(), bytes.size());
}

// Takes the memory as it lies, padding included, so records can be compared byte by byte.
template <typename T>
std::vector<unsigned char> bytesOf(const T* elems, std::size_t count) {
    std::vector<unsigned char> bytes(count * sizeof(T));
    if (!bytes.empty()) std::memcpy(bytes.data(), static_cast<const void*>(elems), bytes.size());
    return bytes;
}

// Bytes of `count` sequentially filled elements of S bytes each after
// every element was reversed on its own.
std::vector<unsigned char> reversedPerElement(std::size_t count, std::size_t s) {
    // Element i covers the bytes from i * s up to i * s + s - 1 and is mirrored within that range.
    // With s = 4, element 1 becomes 7, 6, 5, 4.
    std::vector<unsigned char> out(count * s);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t k = 0; k < s; ++k) out[i * s + k] = static_cast<unsigned char>(i * s + s - 1 - k);
    return out;
}

// Matches what fillSequential() writes, and so is the expected result after two conversions.
std::vector<unsigned char> sequential(std::size_t n) {
    std::vector<unsigned char> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i);
    return out;
}

}  // namespace

// Uses literal bytes and none of the helpers, so an error shared by helper and conversion cannot
// hide. Moving them in and out with memcpy makes the outcome the same on little-endian and
// big-endian machines.
TEST(EndianX, StoredExampleBytesAreReversed) {
    const unsigned char in32[4] = {0x11, 0x22, 0x33, 0x44};
    uint32_t v32;
    std::memcpy(&v32, in32, 4);
    // ZNDVR_Endian<T> names an object and not a type, hence the dot without parentheses.
    ZNDVR_Endian<uint32_t>.swap(v32);
    unsigned char out32[4];
    std::memcpy(out32, &v32, 4);
    EXPECT_EQ(out32[0], 0x44);
    EXPECT_EQ(out32[1], 0x33);
    EXPECT_EQ(out32[2], 0x22);
    EXPECT_EQ(out32[3], 0x11);

    const unsigned char in16[2] = {0x11, 0x22};
    uint16_t v16;
    std::memcpy(&v16, in16, 2);
    ZNDVR_Endian<uint16_t>.swap(v16);
    unsigned char out16[2];
    std::memcpy(out16, &v16, 2);
    EXPECT_EQ(out16[0], 0x22);
    EXPECT_EQ(out16[1], 0x11);
}

// ---- scalars ---------------------------------------------------------------

template <typename T>
class EndianScalar : public ::testing::Test {};
using ScalarTypes = ::testing::Types<uint32_t, uint16_t, int32_t, int16_t, float, uint8_t>;
// The body runs once for each listed type. For uint8_t the reversed form is the same single byte.
TYPED_TEST_SUITE(EndianScalar, ScalarTypes);

TYPED_TEST(EndianScalar, ReversesItsBytesAndTwiceRestoresThem) {
    TypeParam v;
    fillSequential(&v, 1);
    ZNDVR_Endian<TypeParam>.swap(v);
    EXPECT_EQ(bytesOf(&v, 1), reversedPerElement(1, sizeof(TypeParam)));
    ZNDVR_Endian<TypeParam>.swap(v);
    EXPECT_EQ(bytesOf(&v, 1), sequential(sizeof(TypeParam)));
}

// Reversing bits instead of bytes would turn 0x80 into 0x01; 0x00 and 0xFF alone would not reveal
// it.
TEST(EndianX, SingleByteIsLeftAsItIs) {
    for (int b : {0x00, 0x7F, 0x80, 0xFF}) {
        uint8_t v = static_cast<uint8_t>(b);
        ZNDVR_Endian<uint8_t>.swap(v);
        EXPECT_EQ(v, b);
    }
}

// ---- pointer to N elements --------------------------------------------------

template <typename T, int N>
struct PointerRow {
    using Elem = T;
    // The count travels inside a type because typed suites accept nothing but types as parameters.
    static constexpr int kCount = N;
};

template <typename Row>
class EndianPointer : public ::testing::Test {};
using PointerRows =
    ::testing::Types<PointerRow<uint32_t, 16>, PointerRow<uint32_t, 32>, PointerRow<uint32_t, 8>,
                     PointerRow<int32_t, 32>, PointerRow<int32_t, 12>, PointerRow<uint16_t, 4>>;
TYPED_TEST_SUITE(EndianPointer, PointerRows);

// A pointer carries no length, so the conversion has to stop at the N given as template argument.
// The buffer is one element longer to expose an overrun.
TYPED_TEST(EndianPointer, ConvertsExactlyNElements) {
    using T = typename TypeParam::Elem;
    constexpr int n = TypeParam::kCount;
    T buf[n + 1];
    fillSequential(buf, n + 1);

    ZNDVR_Endian<T*, n>.swap(buf);
    std::vector<unsigned char> expected = reversedPerElement(n, sizeof(T));
    const std::vector<unsigned char> untouched = sequential((n + 1) * sizeof(T));
    // Appends the extra element in its starting order. For four uint16_t the whole expectation is
    // 1 0 3 2 5 4 7 6, then 8 9.
    expected.insert(expected.end(), untouched.end() - sizeof(T), untouched.end());
    EXPECT_EQ(bytesOf(buf, n + 1), expected);

    ZNDVR_Endian<T*, n>.swap(buf);
    EXPECT_EQ(bytesOf(buf, n + 1), untouched);
}

// ---- vectors of scalars -----------------------------------------------------

template <typename T>
class EndianVector : public ::testing::Test {};
using VectorTypes = ::testing::Types<uint32_t, int32_t, uint16_t, int16_t, int64_t, float, double>;
// int64_t and double add the eight-byte width that the scalar list does not have.
TYPED_TEST_SUITE(EndianVector, VectorTypes);

TYPED_TEST(EndianVector, ReversesEveryElementAndTwiceRestoresThem) {
    std::vector<TypeParam> v(5);
    fillSequential(v.data(), v.size());
    ZNDVR_Endian<std::vector<TypeParam>>.swap(v);
    // Each element is reversed where it lies and their order stays. Reversing the buffer as a
    // whole would bring the last element to the front.
    EXPECT_EQ(bytesOf(v.data(), v.size()), reversedPerElement(v.size(), sizeof(TypeParam)));
    ZNDVR_Endian<std::vector<TypeParam>>.swap(v);
    EXPECT_EQ(bytesOf(v.data(), v.size()), sequential(v.size() * sizeof(TypeParam)));
}

// There is no first element here, so a conversion that took its address without checking the size
// would go wrong.
TYPED_TEST(EndianVector, EmptyVectorStaysEmpty) {
    std::vector<TypeParam> v;
    ZNDVR_Endian<std::vector<TypeParam>>.swap(v);
    EXPECT_TRUE(v.empty());
}

// ---- floating point kept bit for bit ----------------------------------------

TEST(EndianX, FloatBitsSurviveTwoConversions) {
    // Loading a signalling NaN as a floating-point number can quiet it and change its bits, so the
    // conversion has to work on the representation. Ordinary values become unusual in between as
    // well: 0x3F800000 turns into 0x0000803F, a denormal.
    const uint32_t patterns[] = {0x7FA00001u /* signalling NaN, payload */, 0x7FC12345u,
                                 0xFFFFFFFFu, 0x80000000u /* -0 */, 0x00000001u /* denormal */,
                                 0x3F800000u, 0x7F800000u};
    std::vector<float> v(std::size(patterns));
    std::memcpy(v.data(), patterns, sizeof(patterns));
    ZNDVR_Endian<std::vector<float>>.swap(v);
    ZNDVR_Endian<std::vector<float>>.swap(v);
    for (std::size_t i = 0; i < v.size(); ++i) {
        uint32_t bits;
        std::memcpy(&bits, &v[i], 4);
        // Compared as integers, since a NaN is unequal to itself and -0 equals 0 as floats.
        EXPECT_EQ(bits, patterns[i]) << "element " << i;

        // Loaded from the pattern and not from v, so the scalar form is tested independently of
        // the vector form.
        float f;
        std::memcpy(&f, &patterns[i], 4);
        ZNDVR_Endian<float>.swap(f);
        ZNDVR_Endian<float>.swap(f);
        std::memcpy(&bits, &f, 4);
        EXPECT_EQ(bits, patterns[i]) << "scalar " << i;
    }
}

TEST(EndianX, DoubleBitsSurviveTwoConversions) {
    const uint64_t patterns[] = {0x7FF4000000000ABCull /* signalling NaN, payload */,
                                 0xFFF8000000000001ull, 0x8000000000000000ull,
                                 0x0000000000000001ull, 0x3FF0000000000000ull};
    std::vector<double> v(std::size(patterns));
    std::memcpy(v.data(), patterns, sizeof(patterns));
    ZNDVR_Endian<std::vector<double>>.swap(v);
    ZNDVR_Endian<std::vector<double>>.swap(v);
    for (std::size_t i = 0; i < v.size(); ++i) {
        uint64_t bits;
        std::memcpy(&bits, &v[i], 8);
        EXPECT_EQ(bits, patterns[i]) << "element " << i;
    }
}

// ---- records ----------------------------------------------------------------

namespace {

// A record laid out naturally: padding at 12..15 before the 64-bit field.
struct SampleRecord {
    uint16_t a;
    uint8_t b;
    uint8_t c;
    uint32_t d;
    float e;
    uint64_t f;
};
// These checks pin the layout that convertedSampleBytes() writes out as fixed offsets. Where a
// 64-bit field is aligned to 4 bytes, f would move to 12 and the size to 20, and the build would
// stop here instead of a byte comparison failing later.
static_assert(sizeof(SampleRecord) == 24);
static_assert(offsetof(SampleRecord, a) == 0);
static_assert(offsetof(SampleRecord, b) == 2);
static_assert(offsetof(SampleRecord, c) == 3);
static_assert(offsetof(SampleRecord, d) == 4);
static_assert(offsetof(SampleRecord, e) == 8);
static_assert(offsetof(SampleRecord, f) == 16);

// Supplies the field-by-field conversion for this type. It shares a namespace with SampleRecord,
// so argument-dependent lookup can find it from a template defined earlier. A field left out would
// keep its old byte order.
void ZNDVR_SwapRecord(SampleRecord& r) {
    zndvr_endian::convert(r.a);
    zndvr_endian::convert(r.b);
    zndvr_endian::convert(r.c);
    zndvr_endian::convert(r.d);
    zndvr_endian::convert(r.e);
    zndvr_endian::convert(r.f);
}

// Bytes of `count` sequentially filled records after conversion: the
// fields wider than one byte reversed where they lie, all else kept.
std::vector<unsigned char> convertedSampleBytes(std::size_t count) {
    struct Field {
        std::size_t offset, width;
    };
    // These are a, d, e and f. The one-byte fields and the padding are absent and keep their
    // sequential values. In the first record, f at 16 to 23 becomes 23 down to 16.
    const Field wide[] = {{0, 2}, {4, 4}, {8, 4}, {16, 8}};
    std::vector<unsigned char> out = sequential(count * sizeof(SampleRecord));
    for (std::size_t i = 0; i < count; ++i) {
        // The numbering runs on across records, so a of the second record, at base 24, becomes 25,
        // 24.
        const std::size_t base = i * sizeof(SampleRecord);
        for (const Field& fl : wide)
            for (std::size_t k = 0; k < fl.width; ++k)
                out[base + fl.offset + k] = static_cast<unsigned char>(base + fl.offset + fl.width - 1 - k);
    }
    return out;
}

}  // namespace

// The padding was filled as well, so it is compared too. Reversing all 24 bytes as one block would
// fail at once.
TEST(EndianRecord, WideFieldsReversedSingleBytesAndPaddingKept) {
    SampleRecord r;
    fillSequential(&r, 1);
    ZNDVR_Endian<SampleRecord>.swap(r);
    EXPECT_EQ(bytesOf(&r, 1), convertedSampleBytes(1));
    ZNDVR_Endian<SampleRecord>.swap(r);
    EXPECT_EQ(bytesOf(&r, 1), sequential(sizeof(SampleRecord)));
}

TEST(EndianRecord, VectorConvertsEveryElementAsRecord) {
    std::vector<SampleRecord> v(3);
    fillSequential(v.data(), v.size());
    ZNDVR_Endian<std::vector<SampleRecord>>.swap(v);
    EXPECT_EQ(bytesOf(v.data(), v.size()), convertedSampleBytes(3));

    std::vector<SampleRecord> empty;
    ZNDVR_Endian<std::vector<SampleRecord>>.swap(empty);
    EXPECT_TRUE(empty.empty());
}

// Two of three records are converted. The third, bytes 48 to 71, has to keep its starting order.
TEST(EndianRecord, PointerConvertsExactlyNRecords) {
    SampleRecord buf[3];
    fillSequential(buf, 3);
    ZNDVR_Endian<SampleRecord*, 2>.swap(buf);
    std::vector<unsigned char> expected = convertedSampleBytes(2);
    const std::vector<unsigned char> all = sequential(3 * sizeof(SampleRecord));
    expected.insert(expected.end(), all.end() - sizeof(SampleRecord), all.end());
    EXPECT_EQ(bytesOf(buf, 3), expected);
}
