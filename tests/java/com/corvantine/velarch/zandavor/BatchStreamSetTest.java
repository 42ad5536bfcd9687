package com.corvantine.velarch.zandavor;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.corvantine.velarch.zandavor.stdstream.StdStrStream;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class BatchStreamSetTest {
    @TempDir
    Path dir;

    private static void assertInUse(StdStrStream s, String what) {
        assertThrows(IllegalStateException.class, s::dispose, what);
    }

    @Test
    void aThreePageDocumentIsCountedAfterReopeningTheFiles() throws Exception {
        String base = dir.resolve("batch").toString();
        BatchStreamSet set = new BatchStreamSet();
        try (FieldDeclaration d = TestDocuments.vendorAndTotal(); DocumentAdapter doc = TestDocuments.document(3, 7)) {
            set.setBaseName(base);
            assertEquals(base, set.getBaseName());
            assertTrue(set.declareFieldsCpp(d));
            assertTrue(set.create());
            // Three placeholder pages for three page entries, or the set refuses it.
            assertTrue(set.addDocument(doc));
            assertEquals(1, set.getTermDocumentNumber());
            set.close();
        }
        set.dispose();
        assertTrue(Files.size(dir.resolve("batch.mtb")) > 0);
        assertTrue(Files.size(dir.resolve("batch.zbm")) > 0);

        BatchStreamSet again = new BatchStreamSet();
        again.setBaseNameCpp(base.getBytes());
        assertTrue(again.open(false));
        assertEquals(1, again.getTermDocumentNumber());
        again.setCurrentDocument(0);
        assertEquals(0, again.getCurrentDocument());
        again.dispose();
        again.dispose();
    }

    @Test
    void streamsAreHeldUntilCloseAndTheXtrStreamUntilReplaced() {
        try (StdStrStream mtb = new StdStrStream(); StdStrStream zbm = new StdStrStream();
             StdStrStream xtr1 = new StdStrStream(); StdStrStream xtr2 = new StdStrStream();
             FieldDeclaration d = TestDocuments.vendorAndTotal(); DocumentAdapter doc = TestDocuments.document(2, 3)) {
            BatchStreamSet set = new BatchStreamSet();
            assertTrue(set.declareFieldsCpp(d));
            assertTrue(set.createFromStreams(mtb, zbm));
            assertInUse(mtb, "the table stream while the batch is open");
            assertInUse(zbm, "the page stream while the batch is open");
            assertTrue(set.addDocument(doc));
            set.close();
            assertTrue(mtb.readCpp().length > 0, "closing wrote the batch");

            assertTrue(set.openFromStreams(mtb, zbm, false));
            assertEquals(1, set.getTermDocumentNumber());
            assertInUse(mtb, "the reopened table stream");

            set.setStreamXTR(xtr1);
            assertInUse(xtr1, "the extractor stream");
            set.setStreamXTR(xtr1);
            set.setStreamXTR(xtr2);
            xtr1.dispose();  // replaced: free again
            assertInUse(xtr2, "the new extractor stream");
            set.setStreamXTR(null);
            xtr2.dispose();  // detached

            StdStrStream xtr3 = new StdStrStream();
            set.setStreamXTR(xtr3);
            assertInUse(mtb, "the reopened table stream, still");
            set.dispose();
            xtr3.dispose();  // a disposed set holds nothing
            mtb.dispose();
            zbm.dispose();
        }
    }

    @Test
    void aDisposedStreamIsRefusedWithoutTouchingTheSet() {
        try (StdStrStream mtb = new StdStrStream(); StdStrStream zbm = new StdStrStream();
             StdStrStream dead = new StdStrStream()) {
            dead.dispose();
            BatchStreamSet set = new BatchStreamSet();
            NullPointerException e = assertThrows(NullPointerException.class, () -> set.createFromStreams(mtb, dead));
            assertEquals("iostream.cppObj", e.getMessage());
            e = assertThrows(NullPointerException.class, () -> set.openFromStreams(dead, zbm, true));
            assertEquals("iostream.cppObj", e.getMessage());
            mtb.dispose();  // the refused call holds nothing
            try (StdStrStream mtb2 = new StdStrStream()) {
                assertTrue(set.createFromStreams(mtb2, zbm), "the set was not started by the refused call");
                set.dispose();
            }
        }
    }

    @Test
    void theDeclarationComesBackAsAnIndependentCopyWithItsClassFieldAdjusted() {
        BatchStreamSet set = new BatchStreamSet();
        try (FieldDeclaration d = new FieldDeclaration()) {
            d.declareField((short) 5, "Vendor", "string", "", "COMPANY", false);
            assertTrue(set.declareFieldsCpp(d));
            try (FieldDeclaration copy = set.getFieldDeclarationCpp()) {
                assertEquals(5, copy.getCompanyFieldId());
                assertTrue(copy.isFieldRequired((short) 5), "the set's class field is required");
                assertEquals("int", new String(copy.getFieldTypeCpp((short) 5)));
                assertTrue(copy.declareField((short) 6, "Extra", "string", "", "", false));
            }
            try (FieldDeclaration again = set.getFieldDeclarationCpp()) {
                assertEquals(-1, again.getFieldId("Extra"), "the copy's change did not reach the set");
            }
            assertFalse(d.isFieldRequired((short) 5), "the caller's declaration is unchanged");
        }
        try (FieldDeclaration none = new FieldDeclaration()) {
            assertFalse(set.declareFieldsCpp(none), "no class field");
        }
        set.setBaseNameCpp(new byte[] {'a', 0, 'b'});
        assertArrayEquals(new byte[] {'a', ' ', 'b'}, set.getBaseNameCpp());
        set.dispose();
    }
}
