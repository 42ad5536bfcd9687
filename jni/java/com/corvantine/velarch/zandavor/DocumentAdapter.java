package com.corvantine.velarch.zandavor;

import java.nio.charset.StandardCharsets;
import java.util.List;

/**
 * One document as an OCR step hands it over: id, file name, class name,
 * text, and its pages, fields, words, lines and characters. Owns a native
 * document until {@link #dispose()}.
 *
 * <p>The text is NUL-terminated strings laid end to end; words and fields
 * point into it by byte offset, and it crosses the bridge byte for byte.
 * Names cross as bytes too, cut at their first NUL on the way out (a NUL
 * on the way in becomes a space). Element lists cross as copies: the list
 * setters copy the elements' native objects, and the getters append new
 * peers, each owning its copy, to the list given.
 */
public class DocumentAdapter implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    /** Selects the constructor that makes no native document. */
    protected static final class NoDocument {
        private NoDocument() {}
    }

    /** The one {@link NoDocument} value. */
    protected static final NoDocument NO_DOCUMENT = new NoDocument();

    private long cppObj;

    /** An empty document. */
    public DocumentAdapter() {
        DocumentAdapterCpp();
    }

    /** An independent copy of {@code other}. */
    public DocumentAdapter(DocumentAdapter other) {
        DocumentAdapterCpp2(other);
    }

    /** For subclasses whose own construction native makes the document. */
    protected DocumentAdapter(NoDocument none) {}

    /** Frees the native document; later calls do nothing. */
    public void dispose() {
        finalizeCpp();
    }

    /** The same as {@link #dispose()}. */
    @Override
    public void close() {
        dispose();
    }

    private native void DocumentAdapterCpp();

    private native void DocumentAdapterCpp2(DocumentAdapter other);

    private native void finalizeCpp();

    public native int getDocumentId();

    public native void setDocumentId(int id);

    public native byte[] getDocumentFileNameCpp();

    public native void setDocumentFileNameCpp(byte[] name);

    public native byte[] getDocumentClassNameCpp();

    public native void setDocumentClassNameCpp(byte[] name);

    public native byte[] getDocumentTextCpp();

    public native void setDocumentTextCpp(byte[] text);

    public native void setDocumentCharsCpp(List<CharInfo> chars);

    public native void getDocumentCharsCpp(List<CharInfo> chars);

    public native void setDocumentFieldsCpp(List<FieldInfo> fields);

    public native void getDocumentFieldsCpp(List<FieldInfo> fields);

    public native void setDocumentLinesCpp(List<LineInfo> lines);

    public native void getDocumentLinesCpp(List<LineInfo> lines);

    public native void setDocumentPagesCpp(List<PageInfo> pages);

    public native void getDocumentPagesCpp(List<PageInfo> pages);

    public native void setDocumentWordsCpp(List<WordInfo> words);

    public native void getDocumentWordsCpp(List<WordInfo> words);

    /** The file name as ISO-8859-1 text. */
    public String getDocumentFileName() {
        return new String(getDocumentFileNameCpp(), StandardCharsets.ISO_8859_1);
    }

    public void setDocumentFileName(String name) {
        setDocumentFileNameCpp(name == null ? null : name.getBytes(StandardCharsets.ISO_8859_1));
    }

    /** The class name as ISO-8859-1 text. */
    public String getDocumentClassName() {
        return new String(getDocumentClassNameCpp(), StandardCharsets.ISO_8859_1);
    }

    public void setDocumentClassName(String name) {
        setDocumentClassNameCpp(name == null ? null : name.getBytes(StandardCharsets.ISO_8859_1));
    }

    /** The text as ISO-8859-1, NULs included. */
    public String getDocumentText() {
        return new String(getDocumentTextCpp(), StandardCharsets.ISO_8859_1);
    }

    public void setDocumentText(String text) {
        setDocumentTextCpp(text == null ? null : text.getBytes(StandardCharsets.ISO_8859_1));
    }
}
