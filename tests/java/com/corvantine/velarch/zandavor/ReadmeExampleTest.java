package com.corvantine.velarch.zandavor;

import static java.nio.charset.StandardCharsets.ISO_8859_1;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.corvantine.velarch.zandavor.stdstream.StdFileInputOutputStream;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The Java example of README.md, which quotes the code between the markers
 * below: run on the POS invoices, and compared with README's copy.
 */
class ReadmeExampleTest {
    @TempDir
    Path dir;

    // README java example begin
    // Learns from labelled POS files into a model file, then extracts
    // another POS file and prints every field's best value.
    static void learnAndExtract(FieldDeclaration fields, List<String> labelled, String unseen,
                                String modelPath, PrintStream out) {
        StdFileInputOutputStream model = new StdFileInputOutputStream(modelPath, true);
        FieldExtractor fx = new FieldExtractor();
        fx.declareFields(fields, false);  // one field has the constant "COMPANY"
        List<PosFileAdapter> docs = new ArrayList<>();
        for (String path : labelled) docs.add(new PosFileAdapter(path, fields));
        out.println(fx.learnDocuments(docs, model, false) + " vendors learned");

        PosFileAdapter doc = new PosFileAdapter(unseen, fields);
        List<ExtractedData> records = new ArrayList<>();
        fx.extractDocument(doc, model, false, records);  // a record per field
        for (ExtractedData r : records) {
            // The best candidate; the class record's is the vendor id.
            try (DataCell best = r.getDataCpp(0)) {
                out.println(new String(r.getIdentifierCpp(), ISO_8859_1) + ": "
                            + new String(best.getContentCpp(), ISO_8859_1));
            }
            r.dispose();
        }
        // The extractor holds the model stream: dispose it first, then the
        // documents and the stream.
        fx.dispose();
        doc.dispose();
        for (PosFileAdapter d : docs) d.dispose();
        model.dispose();
    }
    // README java example end

    private static String between(String text, String begin, String end) {
        int from = text.indexOf(begin);
        assertTrue(from >= 0, "marker " + begin);
        int start = text.indexOf('\n', from) + 1;
        int to = text.indexOf(end, start);
        assertTrue(start > 0 && to >= start, "marker " + end);
        return text.substring(start, text.lastIndexOf('\n', to) + 1);
    }

    @Test
    void theExampleRunsAndReadmeQuotesIt() throws Exception {
        Path pos = Paths.get(System.getenv("ZANDAVOR_POS_DIR"));
        List<String> labelled = new ArrayList<>();
        String unseen = null;
        String total = null;
        for (String line : Files.readAllLines(pos.resolve("truth.tsv"), ISO_8859_1)) {
            String[] c = line.split("\t", -1);
            if (c[0].equals("file")) continue;
            String path = pos.resolve(c[0]).toString();
            if (c[1].equals("learn")) {
                if (!labelled.contains(path)) labelled.add(path);
            } else if (unseen == null || unseen.equals(path)) {
                unseen = path;
                if (c[4].equals("Total")) total = c[5];
            }
        }
        assertNotNull(total);
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        try (FieldDeclaration fields = EndToEndTest.invoiceFields(); PrintStream out = new PrintStream(bytes, true, "ISO-8859-1")) {
            learnAndExtract(fields, labelled, unseen, dir.resolve("model.xtr").toString(), out);
        }
        String printed = bytes.toString("ISO-8859-1");
        System.out.print(printed);
        assertTrue(printed.startsWith("6 vendors learned\n"), printed);
        assertTrue(printed.contains("\nTotal: " + total + "\n"), printed);

        String source = Files.readString(Paths.get(System.getenv("ZANDAVOR_SOURCE_DIR"),
            "tests/java/com/corvantine/velarch/zandavor/ReadmeExampleTest.java"), ISO_8859_1);
        String readme = Files.readString(Paths.get(System.getenv("ZANDAVOR_SOURCE_DIR"), "README.md"), ISO_8859_1);
        String example = between(source, "// README java example begin", "// README java example end");
        String quoted = between(readme.substring(Math.max(readme.indexOf("<!-- README java example:"), 0)),
                                "```java", "```");
        StringBuilder unindented = new StringBuilder();
        for (String line : example.split("\n", -1)) {
            if (!unindented.isEmpty() || !line.isEmpty()) unindented.append(line.startsWith("    ") ? line.substring(4) : line).append('\n');
        }
        unindented.setLength(unindented.length() - 1);
        assertEquals(unindented.toString(), quoted,
                     "README.md's Java example differs from ReadmeExampleTest.java; copy it over");
    }
}
