package com.corvantine.velarch.zandavor.stdstream;

/** Byte-level writing of a native output stream. */
public class StdBasicOutputStream extends StdStreamPeer {
    private long cppObj;

    protected StdBasicOutputStream() {}

    /** Writes one byte. */
    public native void putCpp(byte b);

    /** Writes the bytes in one block. */
    public native void putCpp2(byte[] bytes);

    /** Writes the bytes one at a time. */
    public native void writeCpp(byte[] bytes);

    /** Copies the file at {@code path} to the stream; true when all of it was written. */
    public native boolean putFromFileCpp(byte[] path);
}
