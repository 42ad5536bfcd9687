package com.corvantine.velarch.zandavor;

/** One page of a document. Owns a native copy until {@link #dispose()}. */
public class PageInfo implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    private long cppObj;

    public PageInfo() {
        PageInfoCpp();
    }

    /** Frees the native page; later calls do nothing. */
    public void dispose() {
        finalizeCpp();
    }

    /** The same as {@link #dispose()}. */
    @Override
    public void close() {
        dispose();
    }

    private native void PageInfoCpp();

    private native void finalizeCpp();

    /** Degrees. */
    public native float getRotationAngle();

    public native void setRotationAngle(float angle);

    /** 0 to 255; 255: the page is stored as given and never unrotated. */
    public native int getRotationOrigin();

    /** Keeps the low 8 bits. */
    public native void setRotationOrigin(int origin);

    /** Index of the page's first word. */
    public native int getWordOffset();

    public native void setWordOffset(int offset);

    /** A new box holding a copy of the page box. */
    public native BoundingBox getBoundingBoxCpp();

    /** Copies the box into the page. */
    public native void setBoundingBoxCpp(BoundingBox box);
}
