package com.corvantine.velarch.zandavor;

import com.corvantine.velarch.zandavor.stdstream.StdBasicInputOutputStream;
import java.nio.charset.StandardCharsets;

/**
 * A batch of documents: a document table and a page-image store, written
 * side by side on two files named after a base name (base + ".mtb", base +
 * ".zbm") or on two stream peers, and reopened for learning. Owns a native
 * set until {@link #dispose()}, which closes the batch first.
 *
 * <p>The native set uses the stream peers it is given through their
 * pointers: it holds the document-table and page-image streams from a
 * successful {@link #createFromStreams} or {@link #openFromStreams} until
 * {@link #close()} or {@link #dispose()}, and the extractor stream from
 * {@link #setStreamXTR} until it is replaced. A held stream refuses
 * {@code dispose()}. Dispose a field extractor first, then its sets, then
 * their streams.
 *
 * <p>{@link #close()} finishes the batch and keeps the native set (it can
 * be opened again); only {@link #dispose()} frees it.
 */
public class BatchStreamSet {
    static {
        NativeLibrary.load();
    }

    private long cppObj;
    // The stream peers the native set points into; written by the natives.
    private StdBasicInputOutputStream mtbStream;
    private StdBasicInputOutputStream zbmStream;
    private StdBasicInputOutputStream xtrStream;
    // Field extractors connected to this set.
    private int users;

    /** A set that is neither created nor opened. */
    public BatchStreamSet() {
        BatchStreamSetCpp();
    }

    /** One more extractor holds the native set's pointer. */
    final void acquire() {
        ++users;
    }

    /** One extractor fewer. */
    final void release() {
        if (users > 0) --users;
    }

    /**
     * Closes the batch, frees the native set and lets go of its streams;
     * later calls do nothing.
     *
     * @throws IllegalStateException while a field extractor is connected to it
     */
    public void dispose() {
        if (users > 0) throw new IllegalStateException("the set is still connected to a field extractor");
        finalizeCpp();
    }

    private native void BatchStreamSetCpp();

    private native void finalizeCpp();

    /** Starts a new batch on the base name's two files (created or emptied). */
    public native boolean create();

    /** Starts a new batch on two streams, which the set then holds. */
    public native boolean createFromStreams(StdBasicInputOutputStream mtb, StdBasicInputOutputStream zbm);

    /** Opens the batch on the base name's files; writable lets documents be added. */
    public native boolean open(boolean writable);

    /** Opens the batch on two streams, which the set then holds. */
    public native boolean openFromStreams(StdBasicInputOutputStream mtb, StdBasicInputOutputStream zbm,
                                          boolean writable);

    /**
     * Finishes the batch (indexes and headers) and lets go of its
     * document-table and page-image streams.
     */
    public native void close();

    public native byte[] getBaseNameCpp();

    public native void setBaseNameCpp(byte[] baseName);

    public native int getCurrentDocument();

    public native void setCurrentDocument(int document);

    /** The number of documents in the batch. */
    public native int getTermDocumentNumber();

    /** Takes a copy of the declaration; true when it has a class field. */
    public native boolean declareFieldsCpp(FieldDeclaration declaration);

    /** A new peer holding a copy of the set's declaration. */
    public native FieldDeclaration getFieldDeclarationCpp();

    /** The extractor stream, held until replaced; null detaches it. */
    public native void setStreamXTR(StdBasicInputOutputStream xtr);

    /**
     * Stores a document, with a 1 x 1 placeholder image per page; the
     * document's lines become those the store built.
     */
    public native boolean addDocument(DocumentAdapter document);

    /** The base name as ISO-8859-1 text; for UTF-8 decode {@link #getBaseNameCpp} with {@code UTF_8}. */
    public String getBaseName() {
        return new String(getBaseNameCpp(), StandardCharsets.ISO_8859_1);
    }

    /** The base name as ISO-8859-1 bytes; for UTF-8 use {@link #setBaseNameCpp} with {@code getBytes(UTF_8)}. */
    public void setBaseName(String baseName) {
        setBaseNameCpp(baseName == null ? null : baseName.getBytes(StandardCharsets.ISO_8859_1));
    }
}
