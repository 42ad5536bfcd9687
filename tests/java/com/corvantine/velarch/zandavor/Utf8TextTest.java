package com.corvantine.velarch.zandavor;

import static java.nio.charset.StandardCharsets.ISO_8859_1;
import static java.nio.charset.StandardCharsets.UTF_8;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.fail;

import com.corvantine.velarch.zandavor.stdstream.StdStrStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * UTF-8 text crosses as the bytes it is: names declared with the byte[]
 * forms from getBytes(UTF_8) match a UTF-8 POS file, and values read back
 * with new String(bytes, UTF_8). The String forms are ISO-8859-1 and match
 * nothing there.
 */
class Utf8TextTest {
    @TempDir
    Path dir;

    static final String BUYER = "K\u00e4ufer";     // Käufer
    static final String MUELLER = "M\u00fcller";   // Müller
    static final String SCHAEFER = "Sch\u00e4fer"; // Schäfer

    /** One invoice of a vendor: its own header words, the buyer's label and name, as UTF-8. */
    private String posFile(String name, int vendor, String buyer, int shift) throws Exception {
        String[] header = vendor == 7 ? new String[] {"B\u00e4ckerei", "Sonnenschein", "Gro\u00dfstra\u00dfe"}
                                      : new String[] {"Metzgerei", "Regenbogen", "Br\u00fcckenweg"};
        StringBuilder pos = new StringBuilder();
        int n = 0;
        for (int i = 0; i < header.length; ++i)
            pos.append(n++).append(" 1 ").append(100 + 220 * i).append(" 100 200 30 ").append(header[i]).append('\n');
        pos.append(n++).append(" 1 100 ").append(400 + shift).append(" 120 30 ").append(BUYER).append(":\n");
        pos.append(n++).append(" 1 260 ").append(400 + shift).append(" 140 30 ").append(buyer).append('\n');
        pos.append(n).append(" 1 100 ").append(700 + shift).append(" 120 30 Rechnung\n");
        pos.append("#Lieferant ").append(vendor).append('\n');
        pos.append('#').append(BUYER).append(' ').append(buyer).append('\n');
        Path p = dir.resolve(name);
        Files.write(p, pos.toString().getBytes(UTF_8));
        return p.toString();
    }

    private static FieldDeclaration declared(boolean asUtf8) {
        FieldDeclaration d = new FieldDeclaration();
        if (asUtf8) {
            d.declareFieldCpp((short) 1, "Lieferant".getBytes(UTF_8), "int".getBytes(UTF_8), new byte[0],
                              "COMPANY".getBytes(UTF_8), true);
            d.declareFieldCpp((short) 2, BUYER.getBytes(UTF_8), "string".getBytes(UTF_8), new byte[0], new byte[0],
                              true);
        } else {
            d.declareField((short) 1, "Lieferant", "int", "", "COMPANY", true);
            d.declareField((short) 2, BUYER, "string", "", "", true);
        }
        return d;
    }

    /** The id the document's field named Käufer (in UTF-8) was read with. */
    private static int buyerFieldId(DocumentAdapter doc) {
        byte[] text = doc.getDocumentTextCpp();
        for (int[] f : TestDocuments.readBack(doc::getDocumentFieldsCpp,
                                              f -> new int[] {f.getFieldOffset(), f.getFieldId()})) {
            int end = f[0];
            while (text[end] != 0) ++end;
            if (new String(text, f[0], end - f[0], UTF_8).equals(BUYER)) return f[1];
        }
        return fail("the file has no field " + BUYER);
    }

    @Test
    void aNameDeclaredFromUtf8BytesMatchesThePosFileAndTheValueReadsBackAsMueller() throws Exception {
        List<String> learning = new ArrayList<>();
        for (int i = 0; i < 4; ++i) {
            learning.add(posFile("v7_" + i + ".pos", 7, MUELLER, 3 * i));
            learning.add(posFile("v8_" + i + ".pos", 8, SCHAEFER, 2 * i));
        }
        String unseen = posFile("v7_unseen.pos", 7, MUELLER, 5);

        try (FieldDeclaration isoNames = declared(false); PosFileAdapter doc = new PosFileAdapter(unseen, isoNames)) {
            assertEquals(-1, buyerFieldId(doc), "an ISO-8859-1 name is other bytes than the file's UTF-8 name");
        }

        try (FieldDeclaration d = declared(true)) {
            FieldExtractor fx = new FieldExtractor();
            StdStrStream model = new StdStrStream();
            fx.declareFields(d, false);
            List<PosFileAdapter> docs = new ArrayList<>();
            for (String f : learning) docs.add(new PosFileAdapter(f.getBytes(UTF_8), d));
            assertEquals(2, buyerFieldId(docs.get(0)));
            assertEquals(2, fx.learnDocuments(docs, model, false), "both vendors learned");
            for (PosFileAdapter doc : docs) doc.dispose();

            List<ExtractedData> records = new ArrayList<>();
            try (PosFileAdapter doc = new PosFileAdapter(unseen.getBytes(UTF_8), d)) {
                fx.extractDocument(doc, model, false, records);
            }
            String buyer = null;
            for (ExtractedData r : records) {
                if (new String(r.getIdentifierCpp(), UTF_8).equals(BUYER)) {
                    try (DataCell best = r.getDataCpp(0)) {
                        buyer = new String(best.getContentCpp(), UTF_8);
                        assertEquals("M\u00c3\u00bcller", new String(best.getContentCpp(), ISO_8859_1),
                                     "read as ISO-8859-1, the same bytes print wrong");
                    }
                }
                r.dispose();
            }
            assertEquals(MUELLER, buyer);
            fx.dispose();
            model.dispose();
        }
    }
}
