package com.corvantine.velarch.zandavor;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import org.junit.jupiter.api.Test;

class ResultRecordsTest {
    private static short[] edges(BoundingBox b) {
        short[] e = {b.getLeftEdge(), b.getTopEdge(), b.getRightEdge(), b.getBottomEdge()};
        b.dispose();
        return e;
    }

    @Test
    void cellContentLeavesOutOnlyAFinalNul() {
        byte[][][] table = {
            // content, what getContentCpp gives
            {{4, 2, 0}, {4, 2}},
            {{4, 0, 2}, {4, 0, 2}},
            {{'4', '2'}, {'4', '2'}},
            {{0}, {}},
            {{}, {}},
        };
        for (byte[][] row : table) {
            try (DataCell cell = TestRecords.cell(row[0], null, 5)) {
                assertArrayEquals(row[1], cell.getContentCpp(), java.util.Arrays.toString(row[0]));
                assertArrayEquals(new byte[0], cell.getContentConfidenceCpp());
            }
        }
        try (DataCell cell = TestRecords.cell(new byte[] {'7', '1'}, new byte[] {90, 80}, 1L << 40)) {
            assertEquals("71", cell.getContent());
            assertArrayEquals(new byte[] {90, 80}, cell.getContentConfidenceCpp());
            assertEquals(1L << 40, cell.getWordIndex());
            assertEquals(0.5f, cell.getConfidence());
            assertArrayEquals(new short[] {3, 3, 13, 13}, edges(cell.getBoundingBoxCpp()));
        }
    }

    @Test
    void recordGivesItsCellsAsCopiesAndEmptyCellsOutOfRange() {
        try (ExtractedData record = TestRecords.record(new byte[][] {{'1', '2', 0}, {'x'}, null}, new int[] {7, 9},
                new byte[] {'T', 'o', 't', 'a', 'l', 0, 'z'}, (short) 4, 0.75f)) {
            assertEquals(3, record.getCount());
            assertEquals(32, record.getExtractType());
            assertEquals(4, record.getFieldId());
            assertEquals(0.75f, record.getConfidence());
            assertEquals("Total", record.getIdentifier());
            DataCell second = record.getDataCpp(1);
            assertEquals("x", second.getContent());
            assertEquals(101, second.getWordIndex());
            assertArrayEquals(new short[] {1, 1, 11, 11}, edges(second.getBoundingBoxCpp()));
            BoundingBox moved = new BoundingBox();
            moved.set(50, 50, 60, 60);
            second.setBoundingBoxCpp(moved);
            moved.dispose();
            assertArrayEquals(new short[] {50, 50, 60, 60}, edges(second.getBoundingBoxCpp()));
            second.dispose();
            try (DataCell again = record.getDataCpp(1)) {
                assertArrayEquals(new short[] {1, 1, 11, 11}, edges(again.getBoundingBoxCpp()), "record unchanged");
            }
            try (DataCell noContent = record.getDataCpp(2)) {
                assertArrayEquals(new byte[0], noContent.getContentCpp());
            }
            for (int index : new int[] {3, -1, Integer.MIN_VALUE}) {
                try (DataCell out = record.getDataCpp(index)) {
                    assertArrayEquals(new byte[0], out.getContentCpp(), "cell " + index);
                    assertEquals(0, out.getWordIndex());
                    assertArrayEquals(new short[] {-1, -1, -1, -1}, edges(out.getBoundingBoxCpp()));
                }
            }
            int[][] pages = {{0, 7}, {1, 9}, {2, 7}, {-1, 7}, {Integer.MIN_VALUE, 7}};
            for (int[] p : pages) assertEquals(p[1], record.getPage(p[0]), "page " + p[0]);
        }
        try (ExtractedData empty = TestRecords.record(new byte[0][], new int[0], null, (short) -1, 0f)) {
            assertEquals(-1, empty.getPage(0));
            assertEquals(0, empty.getCount());
            assertArrayEquals(new byte[0], empty.getIdentifierCpp());
        }
    }

    @Test
    void aCellOutlivesItsRecord() {
        ExtractedData record = TestRecords.record(new byte[][] {{'a', 'b'}}, new int[] {0}, null, (short) 1, 1f);
        DataCell cell = record.getDataCpp(0);
        record.dispose();
        assertEquals("ab", cell.getContent());
        cell.dispose();
    }

    @Test
    void disposingEveryRecordReturnsTheLiveCountToItsStart() {
        int start = TestRecords.objectCount();
        ExtractedData[] records = new ExtractedData[5];
        for (int i = 0; i < records.length; ++i) {
            records[i] = TestRecords.record(new byte[][] {{'v'}}, new int[] {i}, null, (short) i, 0f);
        }
        assertEquals(start + 5, TestRecords.objectCount());
        DataCell cell = records[0].getDataCpp(0);
        for (ExtractedData r : records) r.dispose();
        records[0].dispose();
        assertEquals(start, TestRecords.objectCount());
        cell.dispose();
        NullPointerException e = assertThrows(NullPointerException.class, records[2]::getCount);
        assertEquals("ExtractedData.cppObj", e.getMessage());
    }
}
