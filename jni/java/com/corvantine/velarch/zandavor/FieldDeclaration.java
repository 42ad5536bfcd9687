package com.corvantine.velarch.zandavor;

import java.nio.charset.StandardCharsets;
import java.util.HashMap;

/**
 * The fields a program wants learnt and extracted, by 16-bit id: name, type
 * ("string", "amount", "integer" or "int", "date", "phrase"), format,
 * constant and required flag. The field whose constant is "COMPANY" is the
 * class field. Owns a native declaration until {@link #dispose()}.
 *
 * <p>Texts cross as bytes: a NUL on the way in becomes a space, and texts
 * come back cut at their first NUL. The String forms are ISO-8859-1; names
 * that must match UTF-8 text (a UTF-8 POS file's field lines) are declared
 * with {@link #declareFieldCpp} from {@code getBytes(UTF_8)}.
 */
public class FieldDeclaration implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    private long cppObj;

    /** An empty declaration. */
    public FieldDeclaration() {
        FieldDeclarationCpp();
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

    private native void FieldDeclarationCpp();

    private native void finalizeCpp();

    /**
     * False, leaving the declaration as it was, when the id or the name is declared already, or when
     * a field without a constant has a type other than string, amount, integer, int, date or phrase.
     */
    public native boolean declareFieldCpp(short id, byte[] name, byte[] type, byte[] format, byte[] constant,
                                          boolean required);

    /** Empty for an id not declared. */
    public native byte[] getFieldNameCpp(short id);

    public native byte[] getFieldTypeCpp(short id);

    public native byte[] getFieldFormatCpp(short id);

    public native byte[] getFieldConstantCpp(short id);

    /** False for an id not declared. */
    public native boolean isFieldRequired(short id);

    /** -1 for a name not declared. */
    public native short getFieldIdCpp(byte[] name);

    /** The class field's id, -1 without one. */
    public native short getCompanyFieldId();

    /**
     * A new map from each declared name (a new byte[] per name: a key is
     * found again only through that very array) to its id.
     */
    public native HashMap<byte[], Integer> getInverseDeclarationsCpp();

    /**
     * {@link #declareFieldCpp} with ISO-8859-1 texts; for UTF-8 use {@link #declareFieldCpp} with
     * {@code getBytes(UTF_8)}.
     */
    public boolean declareField(short id, String name, String type, String format, String constant,
                                boolean required) {
        return declareFieldCpp(id, bytes(name), bytes(type), bytes(format), bytes(constant), required);
    }

    /** The name of a field as ISO-8859-1 text; for UTF-8 decode {@link #getFieldNameCpp} with {@code UTF_8}. */
    public String getFieldName(short id) {
        return new String(getFieldNameCpp(id), StandardCharsets.ISO_8859_1);
    }

    public short getFieldId(String name) {
        return getFieldIdCpp(bytes(name));
    }

    private static byte[] bytes(String s) {
        return s == null ? null : s.getBytes(StandardCharsets.ISO_8859_1);
    }
}
