package com.corvantine.velarch.zandavor;

/**
 * A pixel rectangle on a page: left, top, right and bottom edges of 16 bits
 * each; an edge of -1 is unset. Owns a native box until {@link #dispose()}.
 */
public class BoundingBox implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    private long cppObj;

    /** A box with all four edges unset (-1). */
    public BoundingBox() {
        BoundingBoxCpp();
    }

    /** Frees the native box; later calls do nothing. */
    public void dispose() {
        finalizeCpp();
    }

    /** The same as {@link #dispose()}. */
    @Override
    public void close() {
        dispose();
    }

    private native void BoundingBoxCpp();

    private native void finalizeCpp();

    public native short getLeftEdge();

    public native short getTopEdge();

    public native short getRightEdge();

    public native short getBottomEdge();

    /** Sets the four edges from the low 16 bits of each argument. */
    public native void set(int left, int top, int right, int bottom);
}
