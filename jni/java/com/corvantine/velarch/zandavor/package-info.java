/**
 * The Java side of libzandavor: peers of the library's documents, results,
 * declarations, batches and field extractor.
 *
 * <p>Every peer but {@link com.corvantine.velarch.zandavor.BatchStreamSet}
 * and {@link com.corvantine.velarch.zandavor.LocateTargetRequest} (a plain
 * request object) is {@link java.lang.AutoCloseable}: {@code close()} is
 * {@code dispose()}, which frees its native object. A batch's
 * {@code close()} only finishes the batch; free it with {@code dispose()}.
 *
 * <p>Text crosses as bytes, without any character-set conversion. The
 * String forms of the classes are ISO-8859-1 (one byte per character up to
 * U+00FF). For UTF-8 text use the byte[] forms: declare field names with
 * {@link com.corvantine.velarch.zandavor.FieldDeclaration#declareFieldCpp}
 * from {@code name.getBytes(UTF_8)}, so that they match the names in a
 * UTF-8 POS file, and read names and values back with
 * {@code new String(bytes, UTF_8)}.
 */
package com.corvantine.velarch.zandavor;
