package com.corvantine.velarch.zandavor;

/** Result records as an extraction hands them out, made by the test support module. */
final class TestRecords {
    static {
        System.loadLibrary("ZandavorJNI");
        System.loadLibrary("ZandavorJNITestSupport");
    }

    private TestRecords() {}

    /**
     * A record of extract type 32 with one cell per content (null: a cell
     * without content); cell i has confidence 0.5, word index 100 + i and
     * box (i, i, i + 10, i + 10).
     */
    static native ExtractedData record(byte[][] contents, int[] pages, byte[] identifier, short fieldId,
                                       float confidence);

    /** A cell with box (3, 3, 13, 13) and confidence 0.5. */
    static native DataCell cell(byte[] content, byte[] confidence, long wordIndex);

    /** The native count of live result records. */
    static native int objectCount();
}
