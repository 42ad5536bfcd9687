package com.corvantine.velarch.zandavor.stdstream;

import java.nio.charset.StandardCharsets;

/**
 * A native file opened for binary reading. A file that cannot be opened
 * leaves the stream failed: reads give -1.
 */
public class StdFileInputStream extends StdBasicInputStream {
    public StdFileInputStream(byte[] path) {
        StdFileInputStreamCpp(path);
    }

    /** The path as ISO-8859-1 bytes (for a UTF-8 path use the byte[] form with {@code getBytes(UTF_8)}). */
    public StdFileInputStream(String path) {
        this(path == null ? null : path.getBytes(StandardCharsets.ISO_8859_1));
    }

    private native void StdFileInputStreamCpp(byte[] path);

    private native void finalizeCpp();

    /** Closes the file; the stream stays until {@link #dispose()}. */
    public native void closeCpp();

    @Override
    void destroy() {
        finalizeCpp();
    }
}
