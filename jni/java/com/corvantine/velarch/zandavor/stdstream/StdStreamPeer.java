package com.corvantine.velarch.zandavor.stdstream;

/**
 * What the stream peers share: the count of users (stream sets, extractors)
 * that reach the native stream through its pointer, and disposal, which is
 * refused while any of them is left.
 */
abstract class StdStreamPeer implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    private int users;

    StdStreamPeer() {}

    /** One more user holds the native stream's pointer. */
    final void acquire() {
        ++users;
    }

    /** One user fewer. */
    final void release() {
        if (users > 0) --users;
    }

    /**
     * Frees the native stream the peer owns (closing its file); later calls
     * do nothing.
     *
     * @throws IllegalStateException while a user still holds the stream
     */
    public final void dispose() {
        if (users > 0) throw new IllegalStateException("the stream is still in use");
        destroy();
    }

    /** The same as {@link #dispose()}. */
    @Override
    public final void close() {
        dispose();
    }

    /** Frees the owned stream; a peer that owns none has nothing to free. */
    void destroy() {}
}
