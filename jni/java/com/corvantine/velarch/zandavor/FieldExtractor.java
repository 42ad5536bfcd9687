package com.corvantine.velarch.zandavor;

import com.corvantine.velarch.zandavor.stdstream.StdBasicInputOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * The learning and extraction engine: declare fields and validators,
 * connect a batch and learn, or learn from documents in memory; then
 * extract fields and the vendor class from new documents, and locate given
 * values in a document. Owns a native extractor until {@link #dispose()}.
 *
 * <p>The native extractor keeps pointers into what it is given, so this
 * peer holds them: the connected {@link BatchStreamSet} until
 * {@link #disconnect}, and every extractor stream it has used (the set's
 * at {@link #connect}, the stream of {@link #learnDocuments} and
 * {@link #extractDocument}) until {@code disconnect(false)} or
 * {@link #dispose()}; those peers refuse {@code dispose()} meanwhile. The
 * engine keeps using the last of those streams in place of any later one
 * until {@code disconnect(false)}. Dispose the extractor first, then the
 * sets, then the streams.
 */
public class FieldExtractor implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    private long cppObj;
    // The connected set and the streams the native extractor may still use;
    // kept by the natives.
    private BatchStreamSet connectedSet;
    private final List<Object> streams = new ArrayList<>();

    public FieldExtractor() {
        FieldExtractorCpp();
    }

    /** Frees the native extractor (saving a changed extractor first) and lets go of what it held. */
    public void dispose() {
        finalizeCpp();
    }

    /** The same as {@link #dispose()}. */
    @Override
    public void close() {
        dispose();
    }

    // Called by the natives: true when the stream was not held yet.
    private boolean holdStream(Object stream) {
        for (Object s : streams) {
            if (s == stream) return false;
        }
        streams.add(stream);
        return true;
    }

    // Called by the natives: the streams held, which are held no longer.
    private Object[] dropStreams() {
        Object[] out = streams.toArray();
        streams.clear();
        return out;
    }

    private native void FieldExtractorCpp();

    private native void finalizeCpp();

    /** Always true. */
    public static native boolean initialize();

    /** Connects a batch with its extractor stream; true when connected. */
    public native boolean connect(BatchStreamSet set);

    /** True when the declaration has a class field. */
    public native boolean declareFields(FieldDeclaration declaration, boolean unused);

    /** A new peer holding a copy of the declared fields. */
    public native FieldDeclaration getFieldDeclaration(short unused);

    /** Adds the validators; true. */
    public native boolean declareValidators(ValidatorDeclaration declaration, boolean unused);

    /** A new peer holding a copy of the declared validators. */
    public native ValidatorDeclaration getValidatorDeclarationCpp();

    /** Disconnects the set; with {@code keep} false the extractor stream is forgotten too. */
    public native void disconnect(boolean keep);

    /** Builds the final model and writes the extractor; true when extraction can run. */
    public native boolean finalizeExtractor();

    /** Learns every class of the connected batch; the classes learned. */
    public native int learn(boolean relearnable);

    /**
     * Learns from documents (one 1 x 1 placeholder image per page) into the
     * stream and finalises: the classes learned, 0 when nothing could be
     * learned, -1 for no documents or no stream. The documents' lines change.
     */
    public native int learnDocuments(List<? extends DocumentAdapter> documents, StdBasicInputOutputStream stream,
                                     boolean relearnable);

    /** Extracts one document; appends one result peer per record (none on failure) to {@code results}. */
    public native void extractDocument(DocumentAdapter document, StdBasicInputOutputStream stream, boolean unused,
                                       List<ExtractedData> results);

    /** Extracts document {@code document} of the connected set; the records appended. */
    public native int extractFromStream(int document, boolean unused, List<ExtractedData> results);

    public native int getExtractedDataCount();

    public native byte[] getExtractedFileNameCpp();

    /**
     * Appends one int[] of word indices per place where {@code value} of
     * type {@code type} is found; on success the document becomes its
     * word-merged copy, to which the indices refer.
     */
    public native void locateTargetCpp(DocumentAdapter document, byte[] value, byte[] type, List<int[]> result);

    /**
     * Locates every request's value, filling its result list; {@code merged}
     * then owns the word-merged copy the indices refer to (its earlier
     * document is freed; it may be {@code document} itself).
     */
    public native void locateTargetsCpp(DocumentAdapter document, LocateTargetRequest[] requests,
                                        DocumentAdapter merged);

    /** 0 when the document was prepared for learning field {@code fieldId}; a negative code otherwise. */
    public native int prepareDocumentForLimitedLearning(DocumentAdapter document, short fieldId, byte[] value,
                                                        BoundingBox box);

    /** The same as {@link #prepareDocumentForLimitedLearning}. */
    public native int prepareDocumentForLimitedLearningCpp(DocumentAdapter document, short fieldId, byte[] value,
                                                           BoundingBox box);

    public native void setUsePositionalInformationForClassification(boolean on);

    public native boolean getUsePositionalInformationForClassification();

    public native void setUseUTF8Cpp(boolean on);

    public native boolean getUseUTF8Cpp();

    /** The file name of the document last extracted, as ISO-8859-1 text. */
    public String getExtractedFileName() {
        return new String(getExtractedFileNameCpp(), StandardCharsets.ISO_8859_1);
    }
}
