package com.corvantine.velarch.zandavor;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.List;
import org.junit.jupiter.api.Test;

/** Where locateTargetsCpp puts the merged copy when none can be made. */
class LocateTargetsTest extends OwnedPeers {
    /** Text and a labelled field, but no words: no merged copy can be made. */
    private static DocumentAdapter wordless() {
        DocumentAdapter d = new DocumentAdapter();
        d.setDocumentFileName("wordless.tif");
        d.setDocumentTextCpp("Total\u000012.50\u0000".getBytes(StandardCharsets.ISO_8859_1));
        try (FieldInfo f = new FieldInfo()) {
            f.setFieldId(2);
            f.setFieldOffset(0);
            f.setTextOffset(6);
            d.setDocumentFieldsCpp(List.of(f));
        }
        return d;
    }

    private static List<Integer> fieldIds(DocumentAdapter d) {
        return TestDocuments.readBack(d::getDocumentFieldsCpp, FieldInfo::getFieldId);
    }

    @Test
    void withoutAMergedCopyTheDocumentAsItsOwnMergedPeerStaysAsItWas() {
        FieldExtractor fx = own(new FieldExtractor());
        DocumentAdapter doc = own(wordless());
        LocateTargetRequest[] requests = {new LocateTargetRequest("12.50", "amount")};
        fx.locateTargetsCpp(doc, requests, doc);
        assertTrue(requests[0].result.isEmpty());
        assertEquals("wordless.tif", doc.getDocumentFileName());
        assertEquals(List.of(2), fieldIds(doc));
        assertEquals("Total\u000012.50\u0000", doc.getDocumentText());
        // And it can be asked again.
        fx.locateTargetsCpp(doc, requests, doc);
        assertEquals("wordless.tif", doc.getDocumentFileName());
    }

    @Test
    void withoutAMergedCopyASeparateMergedPeerLosesItsEarlierDocument() {
        FieldExtractor fx = own(new FieldExtractor());
        DocumentAdapter doc = own(wordless());
        DocumentAdapter merged = own(new DocumentAdapter());
        merged.setDocumentFileName("earlier.tif");
        fx.locateTargetsCpp(doc, new LocateTargetRequest[] {new LocateTargetRequest("12.50", "amount")}, merged);
        NullPointerException e = assertThrows(NullPointerException.class, merged::getDocumentFileName);
        assertEquals("DocumentAdapter.cppObj", e.getMessage());
        assertEquals("wordless.tif", doc.getDocumentFileName());
        assertEquals(List.of(2), fieldIds(doc));
    }
}
