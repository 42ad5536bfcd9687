package com.corvantine.velarch.zandavor.stdstream;

/**
 * A native in-memory stream for reading and writing: growable, or over a
 * fixed zero-filled buffer that it cannot grow beyond.
 */
public class StdStrStream extends StdBasicInputOutputStream {
    private long charPtr;

    /** A growable stream. */
    public StdStrStream() {
        StdStrStreamCpp();
    }

    /**
     * A stream over a buffer of {@code size} bytes.
     *
     * @throws IllegalArgumentException for a size of 0 or less
     */
    public StdStrStream(int size) {
        StdStrStreamCpp2(size);
    }

    private native void StdStrStreamCpp();

    private native void StdStrStreamCpp2(int size);

    private native void finalizeCpp();

    @Override
    void destroy() {
        finalizeCpp();
    }
}
