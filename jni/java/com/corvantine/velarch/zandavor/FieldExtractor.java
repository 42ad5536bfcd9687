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
 * {@link #dispose()}; those peers refuse {@code dispose()} meanwhile.
 * Dispose the extractor first, then the sets, then the streams.
 *
 * <p>The engine keeps the first extractor stream it uses: every later
 * {@link #connect}, {@link #learnDocuments} and {@link #extractDocument}
 * uses that stream in place of the set's or the call's, until
 * {@code disconnect(false)} or {@link #dispose()}. An extractor that
 * extracted once with an empty stream therefore gives no records when it is
 * next handed the real model, unless {@code disconnect(false)} came in
 * between.
 *
 * <p>A missing, empty or damaged extractor stream raises no exception:
 * extraction gives no records. Tell it by the count (an empty result list,
 * {@link #getExtractedDataCount()} 0, {@link #extractFromStream} 0) and by
 * the library's log ({@link Zandavor#openLogger} with messages on says
 * "We have no extractor, sorry.").
 *
 * <p>Names and values cross as bytes, unconverted. For UTF-8 text declare
 * the fields with {@link FieldDeclaration#declareFieldCpp} from
 * {@code getBytes(UTF_8)} (so the names match a UTF-8 POS file's) and read
 * results with {@code new String(bytes, UTF_8)}; the String forms are
 * ISO-8859-1.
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
     *
     * <p>Each document must pass the document check: every field name is
     * declared with a known type, the class field is among the fields, and
     * no value is too long. One that fails is left out (the library's log
     * says which). A {@link PosFileAdapter} whose file names a field the
     * declaration lacks fails it: its reader warns on standard error that
     * the document will be left out, and a vendor all of whose files carry
     * such a line is not learned.
     */
    public native int learnDocuments(List<? extends DocumentAdapter> documents, StdBasicInputOutputStream stream,
                                     boolean relearnable);

    /**
     * Extracts one document; appends one result peer per record to
     * {@code results}: one per field and the class record. A missing or
     * damaged model appends none, without an exception (see above).
     */
    public native void extractDocument(DocumentAdapter document, StdBasicInputOutputStream stream, boolean unused,
                                       List<ExtractedData> results);

    /** Extracts document {@code document} of the connected set; the records appended (0 without a model). */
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

    /**
     * The file name of the document last extracted, as ISO-8859-1 text; for
     * UTF-8 decode {@link #getExtractedFileNameCpp} with {@code UTF_8}.
     */
    public String getExtractedFileName() {
        return new String(getExtractedFileNameCpp(), StandardCharsets.ISO_8859_1);
    }
}
