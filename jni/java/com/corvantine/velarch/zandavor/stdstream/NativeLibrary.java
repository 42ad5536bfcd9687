package com.corvantine.velarch.zandavor.stdstream;

/** Loads the bridge library once, before the first native of this package runs. */
final class NativeLibrary {
    static {
        System.loadLibrary("ZandavorJNI");
    }

    private NativeLibrary() {}

    /** Runs the static initialiser above, once per class loader. */
    static void load() {}
}
