package com.corvantine.velarch.zandavor;

import java.nio.charset.StandardCharsets;

/** The library's version and its log file. */
public final class Zandavor {
    static {
        NativeLibrary.load();
    }

    private Zandavor() {}

    /** The library's version, for example "1.0.39". */
    public static native String Version();

    /**
     * Sends the library's log to the file at {@code path} (created or
     * emptied), with messages and debug information switched as given,
     * whatever the library logged before (to standard error until then).
     *
     * @return true when a log file is open afterwards
     */
    public static native boolean openLoggerCpp(byte[] path, boolean messages, boolean debugInfo);

    /**
     * {@link #openLoggerCpp} with an ISO-8859-1 path; for UTF-8 use {@link #openLoggerCpp} with
     * {@code getBytes(UTF_8)}.
     */
    public static boolean openLogger(String path, boolean messages, boolean debugInfo) {
        return openLoggerCpp(path == null ? null : path.getBytes(StandardCharsets.ISO_8859_1), messages, debugInfo);
    }
}
