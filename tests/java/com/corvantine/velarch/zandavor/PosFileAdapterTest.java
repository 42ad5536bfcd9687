package com.corvantine.velarch.zandavor;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class PosFileAdapterTest {
    @TempDir
    Path dir;

    private String write(String name, String content) throws Exception {
        Path p = dir.resolve(name);
        Files.write(p, content.getBytes(StandardCharsets.ISO_8859_1));
        return p.toString();
    }

    /** The NUL-terminated string at an offset of the document text. */
    private static String at(DocumentAdapter d, int offset) {
        String text = d.getDocumentText();
        int end = text.indexOf('\0', offset);
        return text.substring(offset, end < 0 ? text.length() : end);
    }

    @Test
    void aOneBasedFileReadsWithPagesFromZeroAndTheClassFieldAdded() throws Exception {
        String path = write("two.pos", "1 1 100 200 50 20 Total\n2 2 10 10 30 10 99.00\n#Total 99.00\n");
        try (FieldDeclaration d = TestDocuments.vendorAndTotal(); PosFileAdapter doc = new PosFileAdapter(path, d)) {
            assertTrue(doc.isLoaded());
            assertEquals(path, doc.getDocumentFileName());
            List<WordInfo> words = new ArrayList<>();
            doc.getDocumentWordsCpp(words);
            assertEquals(2, words.size());
            assertEquals(0, words.get(0).getPageNumber());
            assertEquals(1, words.get(1).getPageNumber());
            assertEquals("Total", at(doc, words.get(0).getTextOffset()));
            try (BoundingBox b = words.get(0).getBoundingBoxCpp()) {
                assertEquals(150, b.getRightEdge());
                assertEquals(220, b.getBottomEdge());
            }
            List<PageInfo> pages = new ArrayList<>();
            doc.getDocumentPagesCpp(pages);
            assertEquals(2, pages.size());
            assertEquals(1, pages.get(1).getWordOffset());
            List<FieldInfo> fields = new ArrayList<>();
            doc.getDocumentFieldsCpp(fields);
            assertEquals(2, fields.size());
            assertEquals("Total", at(doc, fields.get(0).getFieldOffset()));
            assertEquals(1, fields.get(1).getFieldId());
            assertEquals("Vendor", at(doc, fields.get(1).getFieldOffset()));
            assertEquals("42", at(doc, fields.get(1).getTextOffset()));
            assertEquals(-1, fields.get(1).getPageNumber());
            for (WordInfo w : words) w.dispose();
            for (PageInfo p : pages) p.dispose();
            for (FieldInfo f : fields) f.dispose();

            // A DocumentAdapter in every respect: copied, and stored by a batch.
            try (DocumentAdapter copy = new DocumentAdapter(doc)) {
                assertEquals(doc.getDocumentText(), copy.getDocumentText());
            }
            BatchStreamSet set = new BatchStreamSet();
            set.setBaseName(dir.resolve("pos").toString());
            assertTrue(set.declareFieldsCpp(d));
            assertTrue(set.create());
            assertTrue(set.addDocument(doc));
            set.dispose();
        }
    }

    @Test
    void anUnreadableFileOrADeclarationWithoutClassFieldLeavesTheDocumentEmpty() throws Exception {
        String path = write("one.pos", "1 1 100 200 50 20 Total\n");
        try (FieldDeclaration d = TestDocuments.vendorAndTotal(); FieldDeclaration noClass = new FieldDeclaration()) {
            noClass.declareField((short) 2, "Total", "amount", "", "", false);
            for (PosFileAdapter doc : new PosFileAdapter[] {new PosFileAdapter(dir.resolve("none.pos").toString(), d),
                                                           new PosFileAdapter(path, noClass)}) {
                assertFalse(doc.isLoaded());
                assertEquals(0, doc.getDocumentTextCpp().length);
                List<WordInfo> words = new ArrayList<>();
                doc.getDocumentWordsCpp(words);
                assertTrue(words.isEmpty());
                doc.dispose();
                doc.dispose();
            }
        }
    }

    @Test
    void aMissingDeclarationThrowsItsText() throws Exception {
        String path = write("one.pos", "1 1 100 200 50 20 Total\n");
        NullPointerException e = assertThrows(NullPointerException.class, () -> new PosFileAdapter(path, null));
        assertEquals("FieldDeclaration.cppObj", e.getMessage());
        FieldDeclaration d = new FieldDeclaration();
        d.dispose();
        e = assertThrows(NullPointerException.class, () -> new PosFileAdapter(path, d));
        assertEquals("FieldDeclaration.cppObj", e.getMessage());
    }
}
