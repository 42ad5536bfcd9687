package com.corvantine.velarch.zandavor;

import java.nio.charset.StandardCharsets;

/**
 * A document read from a POS text file: one line per word,
 * {@code <n> <page> <left> <top> <width> <height> <text>}, and lines
 * {@code #<name> <value>} with labelled field values. The file's page
 * numbers, ascending, become pages 0, 1, ...; words are grouped by page;
 * fields carry no position. A file without the declaration's class field
 * gets one with the value "42". Everything {@link DocumentAdapter} offers
 * works on it.
 *
 * <p>A field name the declaration lacks is kept, and reported on standard
 * error ("Warning for file &lt;...&gt;: Found an unknown field: ...;
 * learnDocuments will leave the document out"): the document then fails the
 * engine's document check, so {@link FieldExtractor#learnDocuments} leaves
 * it out. Extraction reads only the words and is not affected.
 *
 * <p>The file's bytes are taken as they are: names match the declaration
 * byte for byte. For a UTF-8 file declare the names with
 * {@link FieldDeclaration#declareFieldCpp} from {@code getBytes(UTF_8)}, and
 * read texts back with {@code new String(bytes, UTF_8)}.
 */
public class PosFileAdapter extends DocumentAdapter {
    private final boolean loaded;

    /**
     * Reads the file at {@code path} with the fields of {@code declaration}.
     * A file that cannot be read, or a declaration without class field,
     * leaves the document empty ({@link #isLoaded()} is false).
     *
     * @throws NullPointerException "FieldDeclaration.cppObj" for a null or
     *     disposed declaration (the document stays empty)
     */
    public PosFileAdapter(byte[] path, FieldDeclaration declaration) {
        super(NO_DOCUMENT);
        boolean read;
        try {
            read = PosFileAdapterCpp(path, declaration);
        } catch (RuntimeException | Error e) {
            // Nobody gets this peer: its document is freed here.
            finalizeCpp();
            throw e;
        }
        loaded = read;
    }

    /** The path as ISO-8859-1 bytes (for a UTF-8 path use the byte[] form with {@code getBytes(UTF_8)}). */
    public PosFileAdapter(String path, FieldDeclaration declaration) {
        this(path == null ? null : path.getBytes(StandardCharsets.ISO_8859_1), declaration);
    }

    /** True when the file was read. */
    public boolean isLoaded() {
        return loaded;
    }

    @Override
    public void dispose() {
        finalizeCpp();
    }

    private native boolean PosFileAdapterCpp(byte[] path, FieldDeclaration declaration);

    private native void finalizeCpp();
}
