package com.corvantine.velarch.zandavor;

/** One text line: its words by index. Owns a native copy until {@link #dispose()}. */
public class LineInfo implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    private long cppObj;

    public LineInfo() {
        LineInfoCpp();
    }

    /** Frees the native line; later calls do nothing. */
    public void dispose() {
        finalizeCpp();
    }

    /** The same as {@link #dispose()}. */
    @Override
    public void close() {
        dispose();
    }

    private native void LineInfoCpp();

    private native void finalizeCpp();

    public native int getPageNumber();

    public native void setPageNumber(int page);

    /** Index of the line's first word. */
    public native int getWordOffset();

    public native void setWordOffset(int offset);

    /** A copy of the line's word indexes. */
    public native int[] getWordIds();

    /** The array's elements become the line's word indexes. */
    public native void setWordIds(int[] wordIds);
}
