package com.corvantine.velarch.zandavor.stdstream;

import java.nio.charset.StandardCharsets;

/**
 * A native file opened for binary reading and writing; with {@code create}
 * the file is first created or emptied, without it the file must exist.
 */
public class StdFileInputOutputStream extends StdBasicInputOutputStream {
    public StdFileInputOutputStream(byte[] path, boolean create) {
        StdFileInputOutputStreamCpp(path, create);
    }

    /** The path as ISO-8859-1 bytes (for a UTF-8 path use the byte[] form with {@code getBytes(UTF_8)}). */
    public StdFileInputOutputStream(String path, boolean create) {
        this(path == null ? null : path.getBytes(StandardCharsets.ISO_8859_1), create);
    }

    private native void StdFileInputOutputStreamCpp(byte[] path, boolean create);

    private native void finalizeCpp();

    /** Closes the file; the stream stays until {@link #dispose()}. */
    public native void closeCpp();

    @Override
    void destroy() {
        finalizeCpp();
    }
}
