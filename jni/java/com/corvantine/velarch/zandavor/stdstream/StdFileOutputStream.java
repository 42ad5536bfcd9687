package com.corvantine.velarch.zandavor.stdstream;

import java.nio.charset.StandardCharsets;

/** A native file created (or truncated) for binary writing. */
public class StdFileOutputStream extends StdBasicOutputStream {
    public StdFileOutputStream(byte[] path) {
        StdFileOutputStreamCpp(path);
    }

    /** The path as ISO-8859-1 bytes (for a UTF-8 path use the byte[] form with {@code getBytes(UTF_8)}). */
    public StdFileOutputStream(String path) {
        this(path == null ? null : path.getBytes(StandardCharsets.ISO_8859_1));
    }

    private native void StdFileOutputStreamCpp(byte[] path);

    private native void finalizeCpp();

    /** Closes the file; the stream stays until {@link #dispose()}. */
    public native void closeCpp();

    @Override
    void destroy() {
        finalizeCpp();
    }
}
