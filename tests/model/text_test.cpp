/*
 * Pins how zndvr_text::at turns an offset into a C string: inside the length it points into the
 * given text; outside it, or for a null buffer, it gives an empty string.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "model/zndvr_text.h"

// Two strings laid end to end: "ab" at 0, "cd" at 3; the length is 6.
TEST(TextAt, OffsetsInsideGiveTheStringThere) {
    // The explicit 6 keeps the embedded NULs; without it the string would end after "ab".
    const std::string text("ab\0cd\0", 6);
    EXPECT_EQ(zndvr_text::at(text, 0), text.c_str());
    EXPECT_STREQ(zndvr_text::at(text, 0), "ab");
    EXPECT_STREQ(zndvr_text::at(text, 1), "b");
    EXPECT_STREQ(zndvr_text::at(text, 2), "");  // the terminator itself
    EXPECT_EQ(zndvr_text::at(text, 3), text.c_str() + 3);
    EXPECT_STREQ(zndvr_text::at(text, 3), "cd");
    EXPECT_STREQ(zndvr_text::at(text, 5), "");
}

TEST(TextAt, OffsetsOutsideGiveTheEmptyString) {
    const std::string text("ab\0cd\0", 6);
    // 6 equals the length, so it is the first offset refused; the INT64 limits would expose a
    // narrowed or overflowing comparison.
    const int64_t outside[] = {-1, -6, INT64_MIN, 6, 7, INT64_MAX};
    for (int64_t offset : outside) {
        const char* s = zndvr_text::at(text, offset);
        ASSERT_NE(s, nullptr) << "offset " << offset;
        EXPECT_STREQ(s, "") << "offset " << offset;
    }
    EXPECT_STREQ(zndvr_text::at(std::string(), 0), "");
}

TEST(TextAt, RawBufferFormChecksTheSameWay) {
    const char buf[] = "xy\0z";  // length 4 plus the literal's NUL
    EXPECT_STREQ(zndvr_text::at(buf, 4, 3), "z");
    EXPECT_STREQ(zndvr_text::at(buf, 4, 4), "");
    EXPECT_STREQ(zndvr_text::at(buf, 4, -1), "");
    EXPECT_STREQ(zndvr_text::at(nullptr, 4, 0), "");
}
