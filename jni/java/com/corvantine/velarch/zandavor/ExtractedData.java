package com.corvantine.velarch.zandavor;

import java.nio.charset.StandardCharsets;

/**
 * One result record: a field's candidates or the class candidates, received
 * from the bridge (never built in Java). Owns a native copy until
 * {@link #dispose()}.
 */
public class ExtractedData implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    private long cppObj;

    private ExtractedData() {}

    /** Frees the native record; later calls do nothing. */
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

    /** Number of candidates. */
    public native int getCount();

    /** A new cell holding a copy of candidate {@code index}; out of range (negative included) an empty cell. */
    public native DataCell getDataCpp(int index);

    /** 32 for every record an extraction returns. */
    public native int getExtractType();

    public native short getFieldId();

    public native byte[] getIdentifierCpp();

    /** Page {@code index}; out of range the first page, or -1 without pages. */
    public native int getPage(int index);

    /** A new box holding a copy of the record's box. */
    public native BoundingBox getBoundingBoxCpp();

    /** Copies the box into the record. */
    public native void setBoundingBoxCpp(BoundingBox box);

    /**
     * {@link #getIdentifierCpp()} as ISO-8859-1 text; for UTF-8 decode {@link #getIdentifierCpp}
     * with {@code UTF_8}.
     */
    public String getIdentifier() {
        return new String(getIdentifierCpp(), StandardCharsets.ISO_8859_1);
    }
}
