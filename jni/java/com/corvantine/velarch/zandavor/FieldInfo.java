package com.corvantine.velarch.zandavor;

/**
 * One labelled field value of a document: its name and value are offsets
 * into the document text. Owns a native copy until {@link #dispose()}.
 */
public class FieldInfo implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    private long cppObj;

    public FieldInfo() {
        FieldInfoCpp();
    }

    /** Frees the native field; later calls do nothing. */
    public void dispose() {
        finalizeCpp();
    }

    /** The same as {@link #dispose()}. */
    @Override
    public void close() {
        dispose();
    }

    private native void FieldInfoCpp();

    private native void finalizeCpp();

    /** The declared field id; -1: the field is found by its name. */
    public native int getFieldId();

    public native void setFieldId(int id);

    /** Offset of the field's name in the document text. */
    public native int getFieldOffset();

    public native void setFieldOffset(int offset);

    /** Offset of the field's value in the document text. */
    public native int getTextOffset();

    public native void setTextOffset(int offset);

    public native int getLocationOffset();

    public native void setLocationOffset(int offset);

    public native int getPageNumber();

    public native void setPageNumber(int page);

    /** A new box holding a copy of the value's box. */
    public native BoundingBox getBoundingBoxCpp();

    /** Copies the box into the field. */
    public native void setBoundingBoxCpp(BoundingBox box);
}
