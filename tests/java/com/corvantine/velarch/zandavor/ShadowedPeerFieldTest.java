package com.corvantine.velarch.zandavor;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.corvantine.velarch.zandavor.stdstream.StdStrStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * Subclasses of the peers that declare fields of the peers' own names
 * (cppObj, charPtr) holding a wild address: the natives must read and
 * write the peer's field, never the subclass's, or the JVM crashes. Its own
 * JVM (a test class of its own), so a crash here hides no other test.
 */
class ShadowedPeerFieldTest extends OwnedPeers {
    static final long WILD = 0x10;

    static class MyBox extends BoundingBox {
        long cppObj = WILD;
    }

    static class MyWord extends WordInfo {
        long cppObj = WILD;
    }

    static class MyDocument extends DocumentAdapter {
        long cppObj = WILD;
    }

    static class MyDeclaration extends FieldDeclaration {
        long cppObj = WILD;
    }

    static class MyExtractor extends FieldExtractor {
        long cppObj = WILD;
    }

    static class MyBatch extends BatchStreamSet {
        long cppObj = WILD;
    }

    static class MyStream extends StdStrStream {
        long cppObj = WILD;
        long charPtr = WILD;

        MyStream(int size) {
            super(size);
        }
    }

    // Not overrides: the counting methods are the stream package's own.
    static class CountlessStream extends StdStrStream {
        void acquire() {}

        void release() {}
    }

    private static byte[] bytes(String s) {
        return s.getBytes(StandardCharsets.ISO_8859_1);
    }

    @Test
    void aDataPeerSubclassReachesItsOwnBox() {
        MyBox box = own(new MyBox());
        assertArrayEquals(new short[] {-1, -1, -1, -1}, DataClassesTest.edges(box));
        box.set(1, 2, 3, 4);
        assertArrayEquals(new short[] {1, 2, 3, 4}, DataClassesTest.edges(box));
        assertEquals(WILD, box.cppObj);

        // As an argument, and in a list of peers.
        MyWord word = own(new MyWord());
        word.setBoundingBoxCpp(box);
        word.setTextOffset(6);
        try (BoundingBox back = word.getBoundingBoxCpp()) {
            assertArrayEquals(new short[] {1, 2, 3, 4}, DataClassesTest.edges(back));
        }
        MyDocument doc = own(new MyDocument());
        doc.setDocumentWordsCpp(List.of(word));
        List<WordInfo> words = new ArrayList<>();
        doc.getDocumentWordsCpp(words);
        assertEquals(1, words.size());
        assertEquals(6, words.get(0).getTextOffset());
        words.get(0).dispose();

        try (DocumentAdapter copy = new DocumentAdapter(doc)) {
            List<WordInfo> copied = new ArrayList<>();
            copy.getDocumentWordsCpp(copied);
            assertEquals(6, copied.get(0).getTextOffset());
            copied.get(0).dispose();
        }
        // Disposed, the peer's own field is 0 again: the class's text, no crash.
        box.dispose();
        NullPointerException e = assertThrows(NullPointerException.class, box::getLeftEdge);
        assertEquals("BoundingBox.cppObj", e.getMessage());
        assertEquals(WILD, box.cppObj);
    }

    @Test
    void declarationExtractorAndBatchSubclassesReachTheirOwnObjects() {
        MyDeclaration fields = own(new MyDeclaration());
        assertEquals(true, fields.declareFieldCpp((short) 1, bytes("Vendor"), bytes("int"), bytes(""),
                                                  bytes("COMPANY"), true));
        assertEquals(1, fields.getCompanyFieldId());

        MyExtractor fx = own(new MyExtractor());
        assertEquals(true, fx.declareFields(fields, false));
        try (FieldDeclaration back = fx.getFieldDeclaration((short) 0)) {
            assertEquals("Vendor", new String(back.getFieldNameCpp((short) 1), StandardCharsets.ISO_8859_1));
        }

        // A batch is no AutoCloseable: its close() only finishes the batch.
        MyBatch batch = new MyBatch();
        try {
            batch.setBaseNameCpp(bytes("shadowed"));
            assertEquals("shadowed", new String(batch.getBaseNameCpp(), StandardCharsets.ISO_8859_1));
            assertEquals(true, batch.declareFieldsCpp(fields));
            assertEquals(WILD, batch.cppObj);
        } finally {
            batch.dispose();
        }
        assertEquals(WILD, fields.cppObj);
        assertEquals(WILD, fx.cppObj);
    }

    @Test
    void aStreamSubclassReachesItsOwnStreamAndBuffer() {
        MyStream stream = new MyStream(4);
        stream.putCpp2(new byte[] {7, 8});
        stream.seekgCpp(1, 2);
        assertEquals(8, stream.getCpp());
        assertArrayEquals(new byte[] {7, 8, 0, 0}, stream.readCpp());
        // Frees the stream and the buffer the peer holds, not the wild ones.
        stream.dispose();
        assertEquals(WILD, stream.cppObj);
        assertEquals(WILD, stream.charPtr);
        NullPointerException e = assertThrows(NullPointerException.class, stream::getCpp);
        assertEquals("iostream.cppObj", e.getMessage());
    }

    @Test
    void aStreamHeldByABatchStaysHeldWhateverItsSubclassDeclares() {
        CountlessStream xtr = new CountlessStream();
        BatchStreamSet batch = new BatchStreamSet();
        try {
            batch.setStreamXTR(xtr);
            // Freed now, the batch would keep a dangling pointer.
            assertThrows(IllegalStateException.class, xtr::dispose);
            batch.setStreamXTR(null);
        } finally {
            batch.dispose();
        }
        xtr.dispose();
        assertThrows(NullPointerException.class, xtr::getCpp);
    }
}
