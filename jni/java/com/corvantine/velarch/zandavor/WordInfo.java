package com.corvantine.velarch.zandavor;

/**
 * One OCR word: its text is an offset into the document text. Owns a native
 * copy until {@link #dispose()}.
 */
public class WordInfo implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    private long cppObj;

    public WordInfo() {
        WordInfoCpp();
    }

    /** Frees the native word; later calls do nothing. */
    public void dispose() {
        finalizeCpp();
    }

    /** The same as {@link #dispose()}. */
    @Override
    public void close() {
        dispose();
    }

    private native void WordInfoCpp();

    private native void finalizeCpp();

    public native int getLineNumber();

    public native void setLineNumber(int line);

    /** 0-based page index within the document. */
    public native int getPageNumber();

    public native void setPageNumber(int page);

    /** Offset of the word's text in the document text. */
    public native int getTextOffset();

    public native void setTextOffset(int offset);

    public native int getConfidenceBits();

    public native void setConfidenceBits(int bits);

    /** A new box holding a copy of the word's box. */
    public native BoundingBox getBoundingBoxCpp();

    /** Copies the box into the word. */
    public native void setBoundingBoxCpp(BoundingBox box);
}
