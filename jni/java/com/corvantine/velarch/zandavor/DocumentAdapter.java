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
 * on the way in becomes a space). The String forms are ISO-8859-1: for
 * UTF-8 text use the byte[] forms with {@code getBytes(UTF_8)} and
 * {@code new String(bytes, UTF_8)}. Element lists cross as copies: the list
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

    public void setDocumentCharsCpp(List<CharInfo> chars) {
        setDocumentCharsArrayCpp(PeerLists.entries(chars));
    }

    public void getDocumentCharsCpp(List<CharInfo> chars) {
        PeerLists.append(PeerLists.required(chars), getDocumentCharsArrayCpp(), CharInfo::dispose);
    }

    private native void setDocumentCharsArrayCpp(Object[] chars);

    private native CharInfo[] getDocumentCharsArrayCpp();

    public void setDocumentFieldsCpp(List<FieldInfo> fields) {
        setDocumentFieldsArrayCpp(PeerLists.entries(fields));
    }

    public void getDocumentFieldsCpp(List<FieldInfo> fields) {
        PeerLists.append(PeerLists.required(fields), getDocumentFieldsArrayCpp(), FieldInfo::dispose);
    }

    private native void setDocumentFieldsArrayCpp(Object[] fields);

    private native FieldInfo[] getDocumentFieldsArrayCpp();

    public void setDocumentLinesCpp(List<LineInfo> lines) {
        setDocumentLinesArrayCpp(PeerLists.entries(lines));
    }

    public void getDocumentLinesCpp(List<LineInfo> lines) {
        PeerLists.append(PeerLists.required(lines), getDocumentLinesArrayCpp(), LineInfo::dispose);
    }

    private native void setDocumentLinesArrayCpp(Object[] lines);

    private native LineInfo[] getDocumentLinesArrayCpp();

    public void setDocumentPagesCpp(List<PageInfo> pages) {
        setDocumentPagesArrayCpp(PeerLists.entries(pages));
    }

    public void getDocumentPagesCpp(List<PageInfo> pages) {
        PeerLists.append(PeerLists.required(pages), getDocumentPagesArrayCpp(), PageInfo::dispose);
    }

    private native void setDocumentPagesArrayCpp(Object[] pages);

    private native PageInfo[] getDocumentPagesArrayCpp();

    public void setDocumentWordsCpp(List<WordInfo> words) {
        setDocumentWordsArrayCpp(PeerLists.entries(words));
    }

    public void getDocumentWordsCpp(List<WordInfo> words) {
        PeerLists.append(PeerLists.required(words), getDocumentWordsArrayCpp(), WordInfo::dispose);
    }

    private native void setDocumentWordsArrayCpp(Object[] words);

    private native WordInfo[] getDocumentWordsArrayCpp();

    /** The file name as ISO-8859-1 text; for UTF-8 decode {@link #getDocumentFileNameCpp} with {@code UTF_8}. */
    public String getDocumentFileName() {
        return new String(getDocumentFileNameCpp(), StandardCharsets.ISO_8859_1);
    }

    /**
     * The file name as ISO-8859-1 bytes; for UTF-8 use
     * {@link #setDocumentFileNameCpp} with {@code getBytes(UTF_8)}.
     */
    public void setDocumentFileName(String name) {
        setDocumentFileNameCpp(name == null ? null : name.getBytes(StandardCharsets.ISO_8859_1));
    }

    /** The class name as ISO-8859-1 text; for UTF-8 decode {@link #getDocumentClassNameCpp} with {@code UTF_8}. */
    public String getDocumentClassName() {
        return new String(getDocumentClassNameCpp(), StandardCharsets.ISO_8859_1);
    }

    /**
     * The class name as ISO-8859-1 bytes; for UTF-8 use {@link #setDocumentClassNameCpp} with
     * {@code getBytes(UTF_8)}.
     */
    public void setDocumentClassName(String name) {
        setDocumentClassNameCpp(name == null ? null : name.getBytes(StandardCharsets.ISO_8859_1));
    }

    /** The text as ISO-8859-1, NULs included; for UTF-8 decode {@link #getDocumentTextCpp} with {@code UTF_8}. */
    public String getDocumentText() {
        return new String(getDocumentTextCpp(), StandardCharsets.ISO_8859_1);
    }

    /** The text as ISO-8859-1 bytes; for UTF-8 use {@link #setDocumentTextCpp} with {@code getBytes(UTF_8)}. */
    public void setDocumentText(String text) {
        setDocumentTextCpp(text == null ? null : text.getBytes(StandardCharsets.ISO_8859_1));
    }
}
