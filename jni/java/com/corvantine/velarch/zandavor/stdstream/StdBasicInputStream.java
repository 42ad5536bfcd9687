package com.corvantine.velarch.zandavor.stdstream;

/** Byte-level reading of a native input stream. */
public class StdBasicInputStream extends StdStreamPeer {
    private long cppObj;

    protected StdBasicInputStream() {}

    /** The read position, or -1 once the stream has failed. */
    public native long tellgCpp();

    /**
     * Moves the read position: origin 1 by {@code offset} from the current
     * position, 2 to {@code offset} from the beginning, 3 to {@code offset}
     * from the end; any other origin leaves it. Clears the stream's state
     * first.
     */
    public native void seekgCpp(int offset, int origin);

    /** The next byte (0 to 255), or -1 at the end. */
    public native int getCpp();

    /** The whole content from the beginning; the read position is at the end afterwards. */
    public native byte[] readCpp();
}
