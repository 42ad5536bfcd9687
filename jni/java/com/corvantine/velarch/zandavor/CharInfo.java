package com.corvantine.velarch.zandavor;

/** One OCR character of a document. Owns a native copy until {@link #dispose()}. */
public class CharInfo implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    private long cppObj;

    public CharInfo() {
        CharInfoCpp();
    }

    /** Frees the native character; later calls do nothing. */
    public void dispose() {
        finalizeCpp();
    }

    /** The same as {@link #dispose()}. */
    @Override
    public void close() {
        dispose();
    }

    private native void CharInfoCpp();

    private native void finalizeCpp();

    /** 0 to 255. */
    public native int getCharOffset();

    /** Keeps the low 8 bits. */
    public native void setCharOffset(int offset);

    /** The stored byte as a character 0 to 255. */
    public native char getModifiedCharacter();

    /** Keeps the character's low 8 bits. */
    public native void setModifiedCharacter(char c);

    public native int getWordOffset();

    public native void setWordOffset(int offset);

    public native float getScore();

    public native void setScore(float score);

    /** A new box holding a copy of the character's box. */
    public native BoundingBox getBoundingBoxCpp();

    /** Copies the box into the character. */
    public native void setBoundingBoxCpp(BoundingBox box);
}
