package com.corvantine.velarch.zandavor;

import java.nio.charset.StandardCharsets;

/**
 * One result value, received from the bridge (never built in Java). Owns a
 * native copy until {@link #dispose()}.
 */
public class DataCell implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    private long cppObj;

    private DataCell() {}

    /** Frees the native cell; later calls do nothing. */
    public void dispose() {
        finalizeCpp();
    }

    /** The same as {@link #dispose()}. */
    @Override
    public void close() {
        dispose();
    }

    private native void finalizeCpp();

    public native float getConfidence();

    /** Index of the (first) word the value was taken from. */
    public native long getWordIndex();

    /** The content bytes; a final NUL is left out, an empty cell gives none. */
    public native byte[] getContentCpp();

    /** The per-byte confidences; none when the producer gave none. */
    public native byte[] getContentConfidenceCpp();

    /** A new box holding a copy of the value's box. */
    public native BoundingBox getBoundingBoxCpp();

    /** Copies the box into the cell. */
    public native void setBoundingBoxCpp(BoundingBox box);

    /** {@link #getContentCpp()} as ISO-8859-1 text; for UTF-8 decode {@link #getContentCpp} with {@code UTF_8}. */
    public String getContent() {
        return new String(getContentCpp(), StandardCharsets.ISO_8859_1);
    }
}
