package com.corvantine.velarch.zandavor;

import java.nio.charset.StandardCharsets;
import java.util.HashMap;

/**
 * Numeric validator expressions (RANGE, BNMS, BNMS5) by 16-bit id. Owns a
 * native declaration until {@link #dispose()}.
 */
public class ValidatorDeclaration implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    private long cppObj;

    /** An empty declaration. */
    public ValidatorDeclaration() {
        ValidatorDeclarationCpp();
    }

    /** Frees the native declaration; later calls do nothing. */
    public void dispose() {
        finalizeCpp();
    }

    /** The same as {@link #dispose()}. */
    @Override
    public void close() {
        dispose();
    }

    private native void ValidatorDeclarationCpp();

    private native void finalizeCpp();

    /** False, keeping the first text, when the id is declared already. */
    public native boolean declareValidatorCpp(short id, byte[] text);

    /** Empty for an id not declared. */
    public native byte[] getValidatorCpp(short id);

    /** A new map from each id to a new byte[] of its text. */
    public native HashMap<Integer, byte[]> getDeclarationsCpp();

    /**
     * {@link #declareValidatorCpp} with ISO-8859-1 text; for UTF-8 use {@link #declareValidatorCpp}
     * with {@code getBytes(UTF_8)}.
     */
    public boolean declareValidator(short id, String text) {
        return declareValidatorCpp(id, text == null ? null : text.getBytes(StandardCharsets.ISO_8859_1));
    }
}
