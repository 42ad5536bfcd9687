package com.corvantine.velarch.zandavor.stdstream;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class StreamsTest {
    @TempDir
    Path dir;

    private static byte[] bytes(int n, int seed) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; ++i) b[i] = (byte) (i * 7 + seed);
        return b;
    }

    private static StdStrStream tenBytes() {
        StdStrStream s = new StdStrStream();
        s.putCpp2(new byte[] {10, 11, 12, 13, 14, 15, 16, 17, 18, (byte) 0xff});
        return s;
    }

    @Test
    void seeksMoveTheReadPositionByOrigin() {
        // seeks as {offset, origin} from the beginning, then the byte getCpp gives
        int[][][] table = {
            {{4, 2}}, {{14}},
            {{-1, 3}}, {{0xff}},
            {{2, 2}, {3, 1}}, {{15}},
            {{6, 2}, {0, 7}}, {{16}},
            {{0, 3}}, {{-1}},
            {{-11, 3}}, {{-1}},  // a seek before the beginning fails the stream
            {{3, 2}, {-11, 3}, {0, 1}}, {{13}},  // and leaves the position; the next seek clears the state
        };
        for (int i = 0; i < table.length; i += 2) {
            try (StdStrStream s = tenBytes()) {
                s.seekgCpp(0, 2);
                for (int[] seek : table[i]) s.seekgCpp(seek[0], seek[1]);
                assertEquals(table[i + 1][0][0], s.getCpp(), Arrays.deepToString(table[i]));
            }
        }
    }

    @Test
    void readGivesEverythingFromAnyPositionAndEvenAfterTheEnd() {
        try (StdStrStream s = tenBytes()) {
            byte[] all = {10, 11, 12, 13, 14, 15, 16, 17, 18, (byte) 0xff};
            s.seekgCpp(3, 2);
            assertArrayEquals(all, s.readCpp());
            assertEquals(-1, s.getCpp());
            assertEquals(-1, s.getCpp());
            assertEquals(-1, s.tellgCpp(), "a read past the end fails the stream");
            assertArrayEquals(all, s.readCpp());
            assertEquals(10, s.tellgCpp());
            s.seekgCpp(9, 2);
            assertEquals(9, s.tellgCpp());
            assertEquals(0xff, s.getCpp());
        }
        try (StdStrStream empty = new StdStrStream()) {
            assertArrayEquals(new byte[0], empty.readCpp());
            assertEquals(-1, empty.getCpp());
        }
    }

    @Test
    void writesOneAtATimeOrInABlock() {
        try (StdStrStream s = new StdStrStream()) {
            s.putCpp((byte) 1);
            s.writeCpp(new byte[] {2, 0, 3});
            s.putCpp2(new byte[] {4, 5});
            s.putCpp2(null);
            s.writeCpp(null);
            assertArrayEquals(new byte[] {1, 2, 0, 3, 4, 5}, s.readCpp());
        }
    }

    @Test
    void aFixedBufferTakesItsSizeAndRefusesMore() {
        try (StdStrStream s = new StdStrStream(16)) {
            assertArrayEquals(new byte[16], s.readCpp(), "zero-filled");
            byte[] data = bytes(16, 1);
            s.putCpp2(data);
            assertArrayEquals(data, s.readCpp());
            s.putCpp((byte) 99);
            assertArrayEquals(data, s.readCpp(), "the 17th byte is refused");
        }
        try (StdStrStream s = new StdStrStream(16)) {
            byte[] data = bytes(17, 3);
            s.writeCpp(data);
            assertArrayEquals(Arrays.copyOf(data, 16), s.readCpp());
        }
        for (int size : new int[] {0, -1, Integer.MIN_VALUE}) {
            assertThrows(IllegalArgumentException.class, () -> new StdStrStream(size), "size " + size);
        }
    }

    @Test
    void putFromFileCopiesTheWholeFileOrNothing() throws Exception {
        byte[] data = bytes(10000, 5);
        Path file = dir.resolve("ten-thousand.bin");
        Files.write(file, data);
        try (StdStrStream s = new StdStrStream()) {
            assertTrue(s.putFromFileCpp(file.toString().getBytes()));
            assertArrayEquals(data, s.readCpp());
        }
        try (StdStrStream s = new StdStrStream()) {
            assertFalse(s.putFromFileCpp(dir.resolve("missing.bin").toString().getBytes()));
            assertFalse(s.putFromFileCpp(null));
            assertFalse(s.putFromFileCpp(dir.toString().getBytes()), "a directory is not copied");
            assertArrayEquals(new byte[0], s.readCpp());
        }
        try (StdStrStream small = new StdStrStream(4096)) {
            assertFalse(small.putFromFileCpp(file.toString().getBytes()), "the stream took only a part");
        }
    }

    @Test
    void fileStreamsWriteReadAndCreate() throws Exception {
        Path file = dir.resolve("stream.bin");
        byte[] data = bytes(300, 9);
        try (StdFileOutputStream out = new StdFileOutputStream(file.toString())) {
            out.putCpp2(data);
            out.closeCpp();
            out.putCpp((byte) 1);
        }
        assertArrayEquals(data, Files.readAllBytes(file));
        try (StdFileInputStream in = new StdFileInputStream(file.toString())) {
            assertArrayEquals(data, in.readCpp());
            in.seekgCpp(299, 2);
            assertEquals(data[299] & 0xff, in.getCpp());
            in.closeCpp();
            in.closeCpp();
        }
        try (StdFileInputOutputStream io = new StdFileInputOutputStream(file.toString(), false)) {
            assertArrayEquals(data, io.readCpp(), "create false keeps the content");
            io.putCpp2(new byte[] {1, 2});
            assertEquals(302, io.readCpp().length);
        }
        try (StdFileInputOutputStream io = new StdFileInputOutputStream(file.toString(), true)) {
            assertArrayEquals(new byte[0], io.readCpp(), "create true empties the file");
            io.writeCpp(new byte[] {7, 8, 9});
            assertArrayEquals(new byte[] {7, 8, 9}, io.readCpp());
        }
        assertArrayEquals(new byte[] {7, 8, 9}, Files.readAllBytes(file));
    }

    @Test
    void aFileThatCannotBeOpenedGivesAFailedStream() {
        String missing = dir.resolve("none/missing.bin").toString();
        try (StdFileInputStream in = new StdFileInputStream(missing)) {
            assertEquals(-1, in.tellgCpp());
            assertEquals(-1, in.getCpp());
            assertArrayEquals(new byte[0], in.readCpp());
        }
        try (StdFileInputOutputStream io = new StdFileInputOutputStream(missing, false)) {
            assertArrayEquals(new byte[0], io.readCpp());
        }
        try (StdFileInputStream in = new StdFileInputStream((byte[]) null)) {
            assertEquals(-1, in.getCpp());
        }
    }

    @Test
    void aStreamInUseCannotBeDisposed() {
        StdStrStream s = tenBytes();
        s.acquire();
        s.acquire();
        assertThrows(IllegalStateException.class, s::dispose);
        s.release();
        assertThrows(IllegalStateException.class, s::close);
        assertEquals(10, s.getCpp(), "still usable");
        s.release();
        s.dispose();
        s.dispose();
        NullPointerException e = assertThrows(NullPointerException.class, s::getCpp);
        assertEquals("iostream.cppObj", e.getMessage());
    }
}
