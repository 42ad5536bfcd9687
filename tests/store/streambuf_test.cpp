/*
 * Pins down a growable in-memory stream buffer with separate read and write positions over one
 * block of bytes. capacity is the length allocated, while size is how far the block has been
 * written or skipped over by a write seek. sputc can place a character in free room without a
 * virtual call, so several tests check that size, reads, sync, clear and seeks still count such
 * characters. readAll goes through the read position and moves it; contents and allZero look at
 * the raw bytes and move nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "store/zdi_streambuf.h"
#include "test_support.h"

using QkZandavor::rangebuf;

namespace {

constexpr std::ios_base::openmode kIn = std::ios_base::in;
constexpr std::ios_base::openmode kOut = std::ios_base::out;
// The value by which standard stream buffers report a failed seek.
const std::streampos kBad = std::streampos(std::streamoff(-1));

// Everything readable from the current read position to end of file.
std::string readAll(rangebuf& buf) {
    // c stays an int until it has been compared with eof, so a 0xFF byte is not taken for the end.
    // sgetc looks without moving and snextc moves first, so the character at the starting position
    // is included.
    std::string out;
    for (int c = buf.sgetc(); c != std::char_traits<char>::eof(); c = buf.snextc()) {
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Takes the bytes from `from` up to but not including `to`. The caller keeps `to` within capacity,
// as nothing is checked here.
std::string contents(const rangebuf& buf, uint64_t from, uint64_t to) {
    return std::string(buf.data() + from, buf.data() + to);
}

// The range excludes `to`, and an empty range counts as zero. Callers pass capacity as `to` to
// include the unused tail.
bool allZero(const rangebuf& buf, uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to; ++i) {
        if (buf.data()[i] != 0) return false;
    }
    return true;
}

}  // namespace

// ---- growth ---------------------------------------------------------------

TEST(RangebufGrowth, ThreeBytesIntoEmptyBufferGrowToOnePage) {
    rangebuf buf(0);
    EXPECT_EQ(buf.capacity(), 0u);
    // Nothing is allocated for an initial size of 0, so there is no block to point at until the
    // first write.
    EXPECT_EQ(buf.data(), nullptr);
    ASSERT_EQ(buf.sputn("abc", 3), 3);
    EXPECT_EQ(buf.capacity(), 4096u);
    EXPECT_EQ(buf.size(), 3u);
    ASSERT_EQ(buf.pubseekpos(0, kIn), std::streampos(0));
    EXPECT_EQ(readAll(buf), "abc");
    EXPECT_EQ(buf.sgetc(), std::char_traits<char>::eof());
}

TEST(RangebufGrowth, NewBytesAreZero) {
    rangebuf buf(0);
    buf.sputn("abc", 3);
    EXPECT_TRUE(allZero(buf, 3, buf.capacity()));
    const std::string block(5000, 'x');
    // 5000 bytes exceed the 4093 left of the first page, so this write grows a buffer that already
    // holds data; the fresh tail has to be zero as well.
    buf.sputn(block.data(), static_cast<std::streamsize>(block.size()));
    ASSERT_EQ(buf.size(), 5003u);
    EXPECT_TRUE(allZero(buf, 5003, buf.capacity()));
}

// The buffer size follows fixed rules; callers size stored blocks by them.
TEST(RangebufGrowth, BufferSizeFollowsTheGrowthRules) {
    struct Case {
        const char* what;
        uint64_t initial;
        uint64_t bulk;   // bytes written with sputn first
        int singles;     // then characters written with sputc
        uint64_t capacity;
        uint64_t used;
    };
    // A bulk write grows the buffer as soon as it is not smaller than the room: 4096 bytes into
    // 4096 give 8192, though they would fit. Single characters grow it only once the room is gone,
    // so 4096 of them leave it at 4096. In the full page case 4095 bytes and one character fill
    // the page, and the second character adds 8192, giving 12288.
    const Case cases[] = {
        {"bulk into empty rounds up", 0, 5000, 0, 8192, 5000},
        {"bulk of exactly one page", 0, 4096, 0, 4096, 4096},
        {"bulk equal to the room left still grows", 4096, 4096, 0, 8192, 4096},
        {"bulk smaller than the room", 4096, 4095, 0, 4096, 4095},
        {"single char into empty", 0, 0, 1, 4096, 1},
        {"single char at a full page", 4096, 4095, 2, 12288, 4097},
        {"chars fill a page without growing", 4096, 0, 4096, 4096, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rangebuf buf(c.initial);
        const std::string block(c.bulk, 'b');
        ASSERT_EQ(buf.sputn(block.data(), static_cast<std::streamsize>(block.size())),
                  static_cast<std::streamsize>(c.bulk));
        for (int i = 0; i < c.singles; ++i) {
            ASSERT_NE(buf.sputc('s'), std::char_traits<char>::eof());
        }
        EXPECT_EQ(buf.capacity(), c.capacity);
        EXPECT_EQ(buf.size(), c.used);
    }
}

TEST(RangebufGrowth, InitialSizeReadsAsZeros) {
    rangebuf buf(100);
    EXPECT_EQ(buf.size(), 0u);
    EXPECT_EQ(buf.capacity(), 100u);
    // Before anything is written, the whole initial block is readable although size is 0. After
    // clear this no longer holds: reading then ends at what was written since.
    EXPECT_EQ(readAll(buf), std::string(100, '\0'));
}

// ---- seeking --------------------------------------------------------------

TEST(RangebufSeek, ReadSeekBeyondUsedFailsAndKeepsPosition) {
    rangebuf buf(0);
    buf.sputn("0123456789", 10);
    ASSERT_EQ(buf.pubseekpos(4, kIn), std::streampos(4));
    EXPECT_EQ(buf.sbumpc(), '4');
    // Ten bytes are used, so 10 would be the last valid target and 11 fails. sbumpc had moved the
    // position to 5, and both failed seeks must leave it there.
    EXPECT_EQ(buf.pubseekpos(11, kIn), kBad);
    EXPECT_EQ(buf.pubseekpos(-1, kIn), kBad);
    EXPECT_EQ(buf.sgetc(), '5');
    EXPECT_EQ(buf.pubseekoff(0, std::ios_base::cur, kIn), std::streampos(5));
}

TEST(RangebufSeek, WriteSeekBeyondBufferGrowsAndZeroFills) {
    rangebuf buf(0);
    buf.sputn("abc", 3);
    ASSERT_EQ(buf.capacity(), 4096u);
    ASSERT_EQ(buf.pubseekpos(10000, kOut), std::streampos(10000));
    // 4096 plus 10000 minus the 4093 bytes of room, rounded up to 8192.
    EXPECT_EQ(buf.capacity(), 12288u);
    // The seek alone moves size to 10000; no byte has been written there yet.
    EXPECT_EQ(buf.size(), 10000u);
    EXPECT_TRUE(allZero(buf, 3, buf.capacity()));

    ASSERT_EQ(buf.pubseekpos(0, kIn), std::streampos(0));
    const std::string all = readAll(buf);
    ASSERT_EQ(all.size(), 10000u);
    EXPECT_EQ(all.substr(0, 3), "abc");
    EXPECT_EQ(all.substr(3), std::string(9997, '\0'));

    // The read seek and readAll left the write position at 10000, so this byte lands there and not
    // at the start.
    buf.sputn("z", 1);
    EXPECT_EQ(buf.size(), 10001u);
    EXPECT_EQ(buf.data()[10000], 'z');
}

TEST(RangebufSeek, NegativeWriteSeekWritesAtStart) {
    rangebuf buf(0);
    buf.sputn("abc", 3);
    // A negative target is moved to 0 for writing, whereas the same seek for reading fails.
    // Overwriting the first byte then leaves size at 3.
    EXPECT_EQ(buf.pubseekpos(-5, kOut), std::streampos(0));
    buf.sputn("X", 1);
    EXPECT_EQ(contents(buf, 0, 3), "Xbc");
    EXPECT_EQ(buf.size(), 3u);
}

TEST(RangebufSeek, SeekoffOrigins) {
    rangebuf buf(0);
    buf.sputn("0123456789", 10);
    struct Case {
        const char* what;
        std::streamoff off;
        std::ios_base::seekdir dir;
        std::ios_base::openmode which;
        std::streampos expected;
    };
    // The rows share one buffer, so their order matters. Reading goes to 10, 6, stays at 6 after
    // the failure, then 3, and 2 further gives 5. Writing starts at 10, goes to 9, and 2 back
    // gives 7. Asking for both sides fails, since the two positions are independent and one result
    // cannot stand for both.
    const Case cases[] = {
        {"read from end", 0, std::ios_base::end, kIn, 10},
        {"read from end backwards", -4, std::ios_base::end, kIn, 6},
        {"read past end", 1, std::ios_base::end, kIn, kBad},
        {"read from begin", 3, std::ios_base::beg, kIn, 3},
        {"read from current", 2, std::ios_base::cur, kIn, 5},
        {"write from end", -1, std::ios_base::end, kOut, 9},
        {"write from current", -2, std::ios_base::cur, kOut, 7},
        {"both sides", 0, std::ios_base::beg, kIn | kOut, kBad},
        {"no side", 0, std::ios_base::cur, std::ios_base::openmode(), kBad},
        {"offset overflow", std::numeric_limits<std::streamoff>::max(), std::ios_base::end,
         kIn, kBad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(buf.pubseekoff(c.off, c.dir, c.which), c.expected);
    }
    // The write position is now 7, yet size still covers the ten bytes written.
    EXPECT_EQ(buf.size(), 10u);
}

TEST(RangebufSeek, ReadSeekToEndGivesEndOfFile) {
    rangebuf buf(0);
    buf.sputn("abc", 3);
    // A target equal to size is allowed and reads as end of file, although the buffer behind it
    // goes on to 4096.
    ASSERT_EQ(buf.pubseekoff(0, std::ios_base::end, kIn), std::streampos(3));
    EXPECT_EQ(buf.sgetc(), std::char_traits<char>::eof());
}

// ---- byte values ----------------------------------------------------------

TEST(RangebufRead, ByteFFIsDataNotEndOfFile) {
    rangebuf buf(0);
    std::iostream io(&buf);
    // As a signed char 0xFF is -1, the usual value of eof, so underflow has to return it as 255
    // for the read to go on.
    const char bytes[] = {'\xff', 'a', '\xff', '\xff'};
    // Each byte is written after reading caught up, so the read that finds
    // it has to go through underflow.
    std::string got;
    for (const char b : bytes) {
        io.write(&b, 1);
        const int c = io.get();
        ASSERT_NE(c, std::char_traits<char>::eof());
        got.push_back(static_cast<char>(c));
    }
    EXPECT_EQ(got, std::string(bytes, 4));
    EXPECT_EQ(io.get(), std::char_traits<char>::eof());

    // The failed get set eofbit and failbit, and a write on a stream in that state does nothing.
    io.clear();
    io.write("\xff\xff", 2);
    const std::string viaIterator{std::istreambuf_iterator<char>(io),
                                  std::istreambuf_iterator<char>()};
    EXPECT_EQ(viaIterator, "\xff\xff");

    io.clear();
    io.seekg(0);
    const std::string whole{std::istreambuf_iterator<char>(io), std::istreambuf_iterator<char>()};
    EXPECT_EQ(whole, std::string(bytes, 4) + "\xff\xff");
}

// ---- single characters count as written -----------------------------------

TEST(RangebufPut, CharactersPutWithoutOverflowCount) {
    rangebuf buf(64);  // room enough: sputc never reaches overflow
    std::ostream out(&buf);
    out.put('a');
    // setw(4) pads the single c to "...c", so the total is 1 + 1 + 4 + 1 = 7 characters.
    out << 'b' << std::setw(4) << std::setfill('.') << "c";
    out.put('d');
    ASSERT_TRUE(out.good());
    EXPECT_EQ(buf.size(), 7u);
    EXPECT_EQ(buf.pubseekoff(0, std::ios_base::end, kIn), std::streampos(7));
    EXPECT_EQ(out.tellp(), std::streampos(7));
    buf.pubseekpos(0, kIn);
    EXPECT_EQ(readAll(buf), "ab...cd");
}

TEST(RangebufPut, ReadCatchesUpWithPutCharacters) {
    rangebuf buf(0);
    buf.sputn("abc", 3);
    buf.pubseekpos(0, kIn);
    // Reading up to the end first makes the read area stop at 3, so the next sgetc has to look
    // again and find the new character.
    EXPECT_EQ(readAll(buf), "abc");
    buf.sputc('d');  // fits the room: no overflow call
    EXPECT_EQ(buf.sgetc(), 'd');
    EXPECT_EQ(buf.size(), 4u);
}

TEST(RangebufPut, SyncAndClearSeePutCharacters) {
    rangebuf buf(16);
    buf.sputc('x');
    buf.sputc('y');
    EXPECT_EQ(buf.pubsync(), 0);
    EXPECT_EQ(buf.size(), 2u);
    buf.clear();
    // x and y were put without a virtual call; if clear did not count them, they would survive as
    // stale bytes.
    EXPECT_TRUE(allZero(buf, 0, buf.capacity()));
}

// A write seek below the put characters must not lose them.
TEST(RangebufPut, WriteSeekBackKeepsPutCharacters) {
    rangebuf buf(16);
    std::ostream out(&buf);
    out << 'a' << 'b' << 'c';
    // The seek moves the write position from 3 to 0, so the extent reached has to be recorded
    // first. Otherwise size would be 1 after the Z.
    out.seekp(0);
    out << 'Z';
    EXPECT_EQ(buf.size(), 3u);
    buf.pubseekpos(0, kIn);
    EXPECT_EQ(readAll(buf), "Zbc");
}

// ---- empty writes ---------------------------------------------------------

TEST(RangebufWrite, ZeroLengthWritesSucceed) {
    for (const uint64_t initial : {uint64_t{0}, uint64_t{10}}) {
        SCOPED_TRACE(initial);
        rangebuf buf(initial);
        EXPECT_EQ(buf.sputn("x", 0), 0);
        // A negative count is treated like an empty write and returns 0.
        EXPECT_EQ(buf.sputn("x", -3), 0);
        std::ostream out(&buf);
        out.write("", 0);
        out << "";
        EXPECT_TRUE(out.good());
        // With initial 0 the room is also 0, and a bulk write equal to the room normally grows; an
        // empty write has to return before that rule applies.
        EXPECT_EQ(buf.capacity(), initial);
        EXPECT_EQ(buf.size(), 0u);
    }
}

// A request larger than any buffer fails as a write, not as an exception.
TEST(RangebufWrite, ImpossibleGrowthFailsTheWrite) {
    rangebuf buf(0);
    buf.sputn("abc", 3);
    const char one = 'q';
    // The count is never read past: growth fails before any copy.
    EXPECT_EQ(buf.sputn(&one, std::numeric_limits<std::streamsize>::max()), 0);
    EXPECT_EQ(buf.pubseekpos(std::numeric_limits<std::streamoff>::max(), kOut), kBad);
    EXPECT_EQ(buf.size(), 3u);
    EXPECT_EQ(buf.capacity(), 4096u);

    std::ostream out(&buf);
    // The stream compares the count sputn returns with the one it asked for, and sets badbit
    // because 0 falls short.
    out.write(&one, std::numeric_limits<std::streamsize>::max());
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(contents(buf, 0, 3), "abc");
}

// ---- clear ----------------------------------------------------------------

TEST(RangebufClear, EmptiesKeepingTheBufferSize) {
    rangebuf buf(0);
    const std::string block(5000, 'x');
    buf.sputn(block.data(), static_cast<std::streamsize>(block.size()));
    buf.pubseekpos(100, kIn);
    buf.clear();
    EXPECT_EQ(buf.size(), 0u);
    // 5000 bytes had grown the buffer to 8192, and clear keeps that block for reuse.
    EXPECT_EQ(buf.capacity(), 8192u);
    EXPECT_TRUE(allZero(buf, 0, buf.capacity()));
    // Reads the write position without moving it: clear has put it back to 0.
    EXPECT_EQ(buf.pubseekoff(0, std::ios_base::cur, kOut), std::streampos(0));

    buf.sputn("xy", 2);
    EXPECT_EQ(buf.size(), 2u);
    ASSERT_EQ(buf.pubseekpos(0, kIn), std::streampos(0));
    EXPECT_EQ(readAll(buf), "xy");
}

// A stream reused after clear reads what was written since, not the zeros
// of the whole buffer behind it.
TEST(RangebufClear, ReadWithoutSeekEndsAtWhatWasWritten) {
    rangebuf buf(0);
    const std::string block(5000, 'x');
    buf.sputn(block.data(), static_cast<std::streamsize>(block.size()));
    buf.clear();
    buf.sputn("xy", 2);
    EXPECT_EQ(buf.pubseekoff(0, std::ios_base::cur, kIn), std::streampos(0));
    EXPECT_EQ(readAll(buf), "xy");

    std::iostream io(&buf);
    buf.clear();
    io << "abc";
    std::string back;
    // Extraction stops at the end of what was written and sets eofbit. Zeros are not white space,
    // so if they were readable they would be added to the word.
    io >> back;
    EXPECT_EQ(back, "abc");
    EXPECT_TRUE(io.eof());
}

// ---- streams --------------------------------------------------------------

TEST(RangebufStream, InterleavedReadsAndWritesKeepTheirPositions) {
    rangebuf buf(0);
    std::iostream io(&buf);
    io << "hello";
    io.seekg(0);
    char word[6] = {};
    ASSERT_TRUE(io.read(word, 5));
    EXPECT_EQ(std::string(word), "hello");

    io << " world";
    std::string rest;
    std::getline(io, rest);
    EXPECT_EQ(rest, " world");
    EXPECT_TRUE(io.eof());
    // getline ran into the end and set eofbit; without this, the put below would write nothing.
    io.clear();

    EXPECT_EQ(io.tellp(), std::streampos(11));
    io.seekp(0);
    // Overwrites the h of hello in place, so size stays at 5 + 6 = 11.
    io.put('J');
    io.seekg(0);
    std::string all;
    std::getline(io, all);
    EXPECT_EQ(all, "Jello world");
    EXPECT_EQ(buf.size(), 11u);
}

TEST(RangebufStream, LargeMixedWriteSequenceReadsBackExactly) {
    rangebuf buf(0);
    std::ostream out(&buf);
    std::string expected;
    // Sizes just below, at and just above 4096 meet the page boundary from each side. One round is
    // 190181 bytes, so twenty make 3803620.
    const size_t chunks[] = {1, 7, 4095, 4096, 4097, 65536, 3, 100000, 1, 12345};
    // A fixed seed makes the same bytes on each run; the unsigned arithmetic wraps without
    // undefined behaviour.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<char>(seed >> 16);
    };
    for (int round = 0; round < 20; ++round) {
        for (const size_t n : chunks) {
            std::string chunk(n, '\0');
            for (char& c : chunk) c = next();
            // Short chunks go in character by character and longer ones in bulk, so both ways of
            // growing alternate on one buffer.
            if (n < 8) {
                for (const char c : chunk) out.put(c);
            } else {
                out.write(chunk.data(), static_cast<std::streamsize>(n));
            }
            expected += chunk;
        }
    }
    ASSERT_TRUE(out.good());
    ASSERT_EQ(buf.size(), expected.size());
    EXPECT_EQ(buf.capacity() % 4096, 0u);
    EXPECT_GE(buf.capacity(), expected.size());
    EXPECT_EQ(contents(buf, 0, expected.size()), expected);
    EXPECT_TRUE(allZero(buf, expected.size(), buf.capacity()));

    std::istream in(&buf);
    in.seekg(0);
    std::string back(expected.size(), '\0');
    ASSERT_TRUE(in.read(back.data(), static_cast<std::streamsize>(back.size())));
    EXPECT_EQ(back, expected);
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
}

// ---- messages -------------------------------------------------------------

TEST(RangebufLog, BadSeeksAreReported) {
    struct Case {
        std::streamoff target;
        std::ios_base::openmode which;
        const char* message;
    };
    // The first two rows make the same seek and look for two parts of its message. Reading starts
    // at 0 and writing at 3, which is why cur differs. Target 8 lies inside the 4096 allocated, so
    // size moves without any growth.
    const Case cases[] = {
        {20, kIn, "QkZandavor::rangebuf::seekpos:"},
        {20, kIn, ": bad get offset 20 (cur 0 used 3)\n"},
        {-5, kOut, ": bad put offset -5 (cur 3 used 3), using 0 instead.\n"},
        {8, kOut, ": put offset 8 (cur 3 used 3) beyond eof, resetting used to 8.\n"},
    };
    for (const Case& c : cases) {
        rangebuf fresh(0);
        fresh.sputn("abc", 3);
        // Created after the write, so that it catches the output of the seek alone.
        test_support::LogCapture log;
        fresh.pubseekpos(c.target, c.which);
        const std::string out = log.take();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}
