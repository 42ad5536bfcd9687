package com.corvantine.velarch.zandavor;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.corvantine.velarch.zandavor.stdstream.StdFileInputOutputStream;
import com.corvantine.velarch.zandavor.stdstream.StdStrStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The whole cycle with the Java classes alone, on the synthetic invoices
 * written as POS files (pages from 1) by the generator's POS writer: learn
 * from the documents, extract every unseen one, and the same through a
 * batch; plus the extractor's other natives on the learned model.
 */
class EndToEndTest {
    // The demo's bars.
    static final double CLASS_BAR = 100.0;
    static final double FIELD_BAR = 95.0;
    static final short VENDOR = 1;

    @TempDir
    static Path dir;

    /** One line of truth.tsv. */
    record Truth(String file, boolean learning, String vendor, short field, String name, String printed, int page) {}

    static Map<String, List<Truth>> truth = new LinkedHashMap<>();
    static StdFileInputOutputStream model;

    static Path posDir() {
        String d = System.getenv("ZANDAVOR_POS_DIR");
        assertNotNull(d, "ZANDAVOR_POS_DIR names the POS files' folder");
        return Paths.get(d);
    }

    static FieldDeclaration invoiceFields() {
        FieldDeclaration d = new FieldDeclaration();
        String[][] fields = {{"Vendor", "int", "COMPANY"}, {"InvoiceNumber", "integer", ""},
                             {"InvoiceDate", "date", ""}, {"Net", "amount", ""},
                             {"Vat", "amount", ""}, {"Total", "amount", ""}};
        for (int i = 0; i < fields.length; ++i)
            assertTrue(d.declareField((short) (i + 1), fields[i][0], fields[i][1], "", fields[i][2], true));
        return d;
    }

    static List<String> files(boolean learning) {
        List<String> out = new ArrayList<>();
        for (Map.Entry<String, List<Truth>> e : truth.entrySet())
            if (e.getValue().get(0).learning() == learning) out.add(e.getKey());
        return out;
    }

    static List<PosFileAdapter> read(List<String> names, FieldDeclaration d) {
        List<PosFileAdapter> docs = new ArrayList<>();
        for (String n : names) {
            PosFileAdapter doc = new PosFileAdapter(posDir().resolve(n).toString(), d);
            assertTrue(doc.isLoaded(), n);
            docs.add(doc);
        }
        return docs;
    }

    @BeforeAll
    static void learnFromPosFiles() throws Exception {
        for (String line : Files.readAllLines(posDir().resolve("truth.tsv"), StandardCharsets.ISO_8859_1)) {
            String[] c = line.split("\t", -1);
            if (c[0].equals("file")) continue;
            Truth t = new Truth(c[0], c[1].equals("learn"), c[2], Short.parseShort(c[3]), c[4], c[5],
                                Integer.parseInt(c[6]));
            truth.computeIfAbsent(t.file(), k -> new ArrayList<>()).add(t);
        }
        assertFalse(truth.isEmpty());
        model = new StdFileInputOutputStream(dir.resolve("model.xtr").toString(), true);
        try (FieldDeclaration d = invoiceFields(); FieldExtractor fx = new FieldExtractor()) {
            assertTrue(fx.declareFields(d, false));
            List<PosFileAdapter> docs = read(files(true), d);
            assertEquals(6, fx.learnDocuments(docs, model, false), "one class per vendor");
            assertThrows(IllegalStateException.class, model::dispose, "the extractor remembers its stream");
            for (PosFileAdapter doc : docs) doc.dispose();
        }
    }

    @AfterAll
    static void freeModel() {
        model.dispose();
    }

    static String cell(ExtractedData r, int i) {
        try (DataCell c = r.getDataCpp(i)) {
            return new String(c.getContentCpp(), StandardCharsets.ISO_8859_1);
        }
    }

    /** What a user reads off the records: the best text per field id (the class record's under VENDOR). */
    static Map<Short, String> best(List<ExtractedData> records, Map<Short, Integer> pages) {
        Map<Short, String> out = new TreeMap<>();
        for (ExtractedData r : records) {
            if (r.getCount() == 0) continue;
            out.put(r.getFieldId(), cell(r, 0));
            if (pages != null) pages.put(r.getFieldId(), r.getPage(0));
        }
        return out;
    }

    /** A file name without its extension, as the store keeps it. */
    static String stem(String name) {
        int dot = name.lastIndexOf('.');
        return dot < 0 ? name : name.substring(0, dot);
    }

    static String noBlanks(String s) {
        return s.replace(" ", "");
    }

    /** Right classes and fields of one document's answers. */
    static int[] score(String file, Map<Short, String> answers) {
        int[] s = new int[4];  // classes right, documents, fields right, fields
        for (Truth t : truth.get(file)) {
            String got = answers.get(t.field());
            if (t.field() == VENDOR) {
                ++s[1];
                if (t.vendor().equals(got)) ++s[0];
            } else {
                ++s[3];
                if (got != null && noBlanks(got).equals(noBlanks(t.printed()))) ++s[2];
            }
        }
        return s;
    }

    @Test
    void unseenPosFilesAreExtractedToTheBarAndTheStoreRoadAgrees() throws Exception {
        Map<String, Map<Short, String>> inMemory = new LinkedHashMap<>();
        int[] total = new int[4];
        try (FieldDeclaration d = invoiceFields(); FieldExtractor fx = new FieldExtractor()) {
            fx.declareFields(d, false);
            for (PosFileAdapter doc : read(files(false), d)) {
                List<ExtractedData> records = new ArrayList<>();
                fx.extractDocument(doc, model, false, records);
                Map<Short, String> answers = best(records, null);
                String file = Paths.get(doc.getDocumentFileName()).getFileName().toString();
                inMemory.put(stem(file), answers);
                int[] s = score(file, answers);
                for (int i = 0; i < 4; ++i) total[i] += s[i];
                for (ExtractedData r : records) r.dispose();
                doc.dispose();
            }
        }
        double classes = 100.0 * total[0] / total[1];
        double fields = 100.0 * total[2] / total[3];
        System.out.printf("Java, unseen POS invoices: classes %d/%d (%.1f %%), fields %d/%d (%.1f %%)%n", total[0],
                          total[1], classes, total[2], total[3], fields);
        assertTrue(classes >= CLASS_BAR, "class accuracy " + classes);
        assertTrue(fields >= FIELD_BAR, "field accuracy " + fields);

        // The store road: a batch of the learning files, learnt through
        // connect; a batch of the unseen files, extracted by number.
        try (FieldDeclaration d = invoiceFields(); StdStrStream mtb = new StdStrStream();
             StdStrStream zbm = new StdStrStream(); StdStrStream umtb = new StdStrStream();
             StdStrStream uzbm = new StdStrStream();
             StdFileInputOutputStream xtr = new StdFileInputOutputStream(dir.resolve("store.xtr").toString(), true)) {
            BatchStreamSet learnSet = batch(d, mtb, zbm, files(true));
            learnSet.setStreamXTR(xtr);
            FieldExtractor fx = new FieldExtractor();
            assertTrue(fx.declareFields(d, false));
            assertTrue(fx.connect(learnSet));
            assertThrows(IllegalStateException.class, learnSet::dispose, "the extractor holds its set");
            assertEquals(6, fx.learn(false));
            assertTrue(fx.finalizeExtractor());
            fx.disconnect(false);
            fx.dispose();
            learnSet.dispose();

            BatchStreamSet unseen = batch(d, umtb, uzbm, files(false));
            unseen.setStreamXTR(xtr);
            FieldExtractor ex = new FieldExtractor();
            ex.declareFields(d, false);
            assertTrue(ex.connect(unseen));
            int n = unseen.getTermDocumentNumber();
            assertEquals(inMemory.size(), n);
            for (int i = 0; i < n; ++i) {
                List<ExtractedData> records = new ArrayList<>();
                int count = ex.extractFromStream(i, false, records);
                assertEquals(count, records.size());
                assertEquals(count, ex.getExtractedDataCount());
                String file = stem(Paths.get(ex.getExtractedFileName()).getFileName().toString());
                assertTrue(inMemory.containsKey(file), file);
                assertEquals(inMemory.get(file), best(records, null), file + ": both roads give the same answers");
                for (ExtractedData r : records) r.dispose();
            }
            ex.dispose();
            unseen.dispose();
        }
    }

    static BatchStreamSet batch(FieldDeclaration d, StdStrStream mtb, StdStrStream zbm, List<String> names) {
        BatchStreamSet set = new BatchStreamSet();
        assertTrue(set.declareFieldsCpp(d));
        assertTrue(set.createFromStreams(mtb, zbm));
        for (PosFileAdapter doc : read(names, d)) {
            assertTrue(set.addDocument(doc));
            doc.dispose();
        }
        set.close();
        assertTrue(set.openFromStreams(mtb, zbm, false));
        return set;
    }

    static FieldDeclaration cycleFields() {
        FieldDeclaration d = new FieldDeclaration();
        String[][] fields = {{"Vendor", "int", "COMPANY"}, {"InvoiceNumber", "integer", ""},
                             {"InvoiceDate", "date", ""}, {"Net", "amount", ""}, {"Total", "amount", ""},
                             {"CustomerId", "string", ""}, {"Terms", "phrase", ""}, {"OrderNumber", "integer", ""}};
        for (int i = 0; i < fields.length; ++i)
            assertTrue(d.declareField((short) (i + 1), fields[i][0], fields[i][1], "", fields[i][2], true));
        return d;
    }

    /**
     * The learning-cycle profile, where one vendor prints its totals and
     * terms on a second page: every such value extracted carries page 1,
     * and a two-page extraction appends one record per learned field.
     */
    @Test
    void secondPageResultsCarryPageOneAndAFailedExtractionAppendsNothing() throws Exception {
        String cycle = System.getenv("ZANDAVOR_POS_CYCLE_DIR");
        assertNotNull(cycle, "ZANDAVOR_POS_CYCLE_DIR names the learning-cycle POS files' folder");
        Path cycleDir = Paths.get(cycle);
        Map<String, List<Truth>> cycleTruth = new LinkedHashMap<>();
        for (String line : Files.readAllLines(cycleDir.resolve("truth.tsv"), StandardCharsets.ISO_8859_1)) {
            String[] c = line.split("\t", -1);
            if (c[0].equals("file")) continue;
            cycleTruth.computeIfAbsent(c[0], k -> new ArrayList<>()).add(
                new Truth(c[0], c[1].equals("learn"), c[2], Short.parseShort(c[3]), c[4], c[5], Integer.parseInt(c[6])));
        }
        try (FieldDeclaration d = cycleFields(); FieldExtractor fx = new FieldExtractor();
             StdStrStream xtr = new StdStrStream(); StdStrStream empty = new StdStrStream();
             ExtractedData earlier = TestRecords.record(new byte[][] {{1}}, new int[] {0}, null, (short) 0, 0f)) {
            assertTrue(fx.declareFields(d, false));
            List<PosFileAdapter> learning = new ArrayList<>();
            for (Map.Entry<String, List<Truth>> e : cycleTruth.entrySet()) {
                if (!e.getValue().get(0).learning()) continue;
                learning.add(new PosFileAdapter(cycleDir.resolve(e.getKey()).toString(), d));
            }
            assertTrue(fx.learnDocuments(learning, xtr, false) > 0);
            for (PosFileAdapter doc : learning) doc.dispose();

            int onSecondPage = 0;
            int twoPageDocuments = 0;
            for (Map.Entry<String, List<Truth>> e : cycleTruth.entrySet()) {
                if (e.getValue().get(0).learning()) continue;
                boolean twoPages = e.getValue().stream().anyMatch(t -> t.page() == 1);
                if (!twoPages) continue;
                ++twoPageDocuments;
                try (PosFileAdapter doc = new PosFileAdapter(cycleDir.resolve(e.getKey()).toString(), d)) {
                    List<PageInfo> pages = new ArrayList<>();
                    doc.getDocumentPagesCpp(pages);
                    assertEquals(2, pages.size(), e.getKey());
                    for (PageInfo p : pages) p.dispose();
                    List<ExtractedData> records = new ArrayList<>();
                    records.add(earlier);
                    fx.extractDocument(doc, xtr, false, records);
                    assertTrue(records.get(0) == earlier, "earlier entries stay");
                    assertEquals(1 + fx.getExtractedDataCount(), records.size(), "one peer per record");
                    assertTrue(fx.getExtractedDataCount() >= 8, "a record per field, the class among them");
                    Map<Short, Integer> pageOf = new TreeMap<>();
                    Map<Short, String> answers = best(records.subList(1, records.size()), pageOf);
                    for (Truth t : e.getValue()) {
                        String got = answers.get(t.field());
                        if (t.page() != 1 || got == null || !noBlanks(got).equals(noBlanks(t.printed()))) continue;
                        assertEquals(1, pageOf.get(t.field()), e.getKey() + " " + t.name() + " is on the second page");
                        ++onSecondPage;
                    }
                    for (ExtractedData r : records.subList(1, records.size())) {
                        assertEquals(32, r.getExtractType());
                        r.dispose();
                    }
                }
            }
            assertTrue(twoPageDocuments > 0, "unseen documents of two pages");
            assertTrue(onSecondPage > 0, "values found on a second page");
            fx.disconnect(false);

            // No extractor in the stream: no records.
            try (PosFileAdapter doc = new PosFileAdapter(cycleDir.resolve(cycleTruth.keySet().iterator().next()).toString(), d)) {
                List<ExtractedData> none = new ArrayList<>();
                fx.extractDocument(doc, empty, false, none);
                assertTrue(none.isEmpty());
            }
            assertEquals(0, fx.extractFromStream(0, false, new ArrayList<>()), "nothing connected");
            assertThrows(IllegalStateException.class, empty::dispose, "the stream used is remembered");
            xtr.dispose();  // let go by the disconnect(false) above
            fx.disconnect(false);
            empty.dispose();
        }
    }

    /** The POS file at `name` with one more field line, written to the test's folder. */
    static String withFieldLine(String name, String line) throws Exception {
        Path copy = dir.resolve("noted_" + name);
        String text = Files.readString(posDir().resolve(name), StandardCharsets.ISO_8859_1);
        Files.writeString(copy, text + line + "\n", StandardCharsets.ISO_8859_1);
        return copy.toString();
    }

    @Test
    void aPosFileNamingAnUndeclaredFieldIsLeftOutOfLearnDocumentsButStillExtracted() throws Exception {
        List<String> learning = files(true);
        String noted = learning.get(0).substring(0, learning.get(0).lastIndexOf('_'));
        try (FieldDeclaration d = invoiceFields(); FieldExtractor fx = new FieldExtractor();
             StdStrStream s = new StdStrStream()) {
            fx.declareFields(d, false);
            List<PosFileAdapter> docs = new ArrayList<>();
            for (String f : learning) {
                String path = f.startsWith(noted) ? withFieldLine(f, "#Note checked") : posDir().resolve(f).toString();
                docs.add(new PosFileAdapter(path, d));
            }
            assertEquals(5, fx.learnDocuments(docs, s, false), "the vendor whose every file has a #Note line is left out");
            for (PosFileAdapter doc : docs) doc.dispose();
            fx.dispose();
            s.dispose();
        }
        // Extraction reads the words only: a #Note line changes nothing there.
        String unseen = files(false).get(0);
        try (FieldDeclaration d = invoiceFields(); FieldExtractor fx = new FieldExtractor();
             PosFileAdapter plain = new PosFileAdapter(posDir().resolve(unseen).toString(), d);
             PosFileAdapter doc = new PosFileAdapter(withFieldLine(unseen, "#Note checked"), d)) {
            fx.declareFields(d, false);
            List<ExtractedData> want = new ArrayList<>();
            List<ExtractedData> got = new ArrayList<>();
            fx.extractDocument(plain, model, false, want);
            fx.extractDocument(doc, model, false, got);
            assertEquals(best(want, null), best(got, null));
            assertFalse(got.isEmpty());
            for (ExtractedData r : want) r.dispose();
            for (ExtractedData r : got) r.dispose();
        }
    }

    /**
     * A model file that is missing, empty, or cut short: no records and no
     * exception, only the count (and the library's log) tells.
     */
    @Test
    void aMissingOrDamagedModelGivesNoRecordsAndNoException() throws Exception {
        byte[] learned = model.readCpp();
        model.seekgCpp(0, 2);
        assertTrue(learned.length > 100);
        Path cut = dir.resolve("cut.xtr");
        Files.write(cut, java.util.Arrays.copyOf(learned, learned.length / 2));
        Path garbage = dir.resolve("garbage.xtr");
        Files.write(garbage, "not a model, only some bytes".getBytes(StandardCharsets.ISO_8859_1));
        String unseen = posDir().resolve(files(false).get(0)).toString();
        for (Path file : new Path[] {dir.resolve("missing.xtr"), cut, garbage}) {
            // A fresh extractor each time: one keeps the first stream it used.
            try (FieldDeclaration d = invoiceFields(); FieldExtractor fx = new FieldExtractor();
                 PosFileAdapter doc = new PosFileAdapter(unseen, d)) {
                StdFileInputOutputStream stream = new StdFileInputOutputStream(file.toString(), false);
                fx.declareFields(d, false);
                List<ExtractedData> records = new ArrayList<>();
                fx.extractDocument(doc, stream, false, records);
                assertTrue(records.isEmpty(), file.toString());
                assertEquals(0, fx.getExtractedDataCount(), file.toString());
                fx.dispose();
                stream.dispose();
            }
        }
    }

    @Test
    void threeRequestsFillTheirOwnListsOnTheMergedCopy() {
        String file = files(false).get(0);
        Map<Short, String> printed = new TreeMap<>();
        for (Truth t : truth.get(file)) printed.put(t.field(), t.printed());
        try (FieldDeclaration d = invoiceFields(); FieldExtractor fx = new FieldExtractor();
             PosFileAdapter doc = new PosFileAdapter(posDir().resolve(file).toString(), d);
             DocumentAdapter merged = new DocumentAdapter()) {
            LocateTargetRequest[] requests = {new LocateTargetRequest(printed.get((short) 2), "integer"),
                                              new LocateTargetRequest("987654321987", "integer"),
                                              new LocateTargetRequest(printed.get((short) 6), "amount")};
            fx.locateTargetsCpp(doc, requests, merged);
            assertFalse(requests[0].result.isEmpty(), "the invoice number is found");
            assertTrue(requests[1].result.isEmpty(), "a value not in the document gets no entry");
            assertFalse(requests[2].result.isEmpty(), "the total is found");
            List<WordInfo> words = new ArrayList<>();
            merged.getDocumentWordsCpp(words);
            String text = merged.getDocumentText();
            int word = requests[0].result.get(0)[0];
            int at = words.get(word).getTextOffset();
            assertEquals(noBlanks(printed.get((short) 2)), noBlanks(text.substring(at, text.indexOf('\0', at))),
                         "the indices refer to the merged copy");
            for (WordInfo w : words) w.dispose();

            // The document peer may take the merged copy itself.
            LocateTargetRequest[] one = {new LocateTargetRequest(printed.get((short) 6), "amount")};
            fx.locateTargetsCpp(doc, one, doc);
            assertEquals(requests[2].result.size(), one[0].result.size());
            List<int[]> single = new ArrayList<>();
            fx.locateTargetCpp(doc, printed.get((short) 6).getBytes(StandardCharsets.ISO_8859_1),
                               "amount".getBytes(StandardCharsets.ISO_8859_1), single);
            assertEquals(one[0].result.size(), single.size());

            NullPointerException e = assertThrows(NullPointerException.class,
                                                  () -> fx.locateTargetsCpp(doc, new LocateTargetRequest[] {null}, merged));
            assertEquals("LocateTargetRequest", e.getMessage());
            LocateTargetRequest noList = new LocateTargetRequest("1", "integer");
            noList.result = null;
            assertThrows(NullPointerException.class,
                         () -> fx.locateTargetsCpp(doc, new LocateTargetRequest[] {noList}, merged));
            assertThrows(NullPointerException.class, () -> fx.locateTargetsCpp(doc, null, merged));
            assertThrows(NullPointerException.class, () -> fx.locateTargetsCpp(doc, requests, null));
        }
    }

    @Test
    void bothLimitedLearningNativesGiveTheSameResult() {
        String file = files(false).get(0);
        String total = null;
        for (Truth t : truth.get(file)) if (t.field() == 6) total = t.printed();
        try (FieldDeclaration d = invoiceFields(); FieldExtractor fx = new FieldExtractor();
             BoundingBox everywhere = new BoundingBox(); BoundingBox nowhere = new BoundingBox()) {
            fx.declareFields(d, false);
            everywhere.set(0, 0, 32767, 32767);
            nowhere.set(0, 0, 1, 1);
            byte[] value = total.getBytes(StandardCharsets.ISO_8859_1);
            for (BoundingBox box : new BoundingBox[] {everywhere, nowhere}) {
                try (PosFileAdapter a = new PosFileAdapter(posDir().resolve(file).toString(), d);
                     PosFileAdapter b = new PosFileAdapter(posDir().resolve(file).toString(), d)) {
                    int r1 = fx.prepareDocumentForLimitedLearning(a, (short) 6, value, box);
                    int r2 = fx.prepareDocumentForLimitedLearningCpp(b, (short) 6, value, box);
                    assertEquals(r1, r2);
                    assertEquals(box == everywhere ? 0 : -4, r1);
                    assertEquals(a.getDocumentText(), b.getDocumentText());
                }
            }
            NullPointerException e = assertThrows(NullPointerException.class,
                () -> fx.prepareDocumentForLimitedLearning(null, (short) 6, value, everywhere));
            assertEquals("DocumentAdapter.cppObj", e.getMessage());
        }
    }

    @Test
    void learnDocumentsRefusesABadEntryBeforeLearning() {
        try (FieldDeclaration d = invoiceFields(); FieldExtractor fx = new FieldExtractor();
             StdStrStream s = new StdStrStream(); DocumentAdapter dead = new DocumentAdapter()) {
            fx.declareFields(d, false);
            dead.dispose();
            List<DocumentAdapter> withNull = new ArrayList<>();
            withNull.add(null);
            for (List<DocumentAdapter> bad : List.of(withNull, List.of(dead))) {
                NullPointerException e = assertThrows(NullPointerException.class, () -> fx.learnDocuments(bad, s, false));
                assertEquals("DocumentAdapter.cppObj", e.getMessage());
            }
            s.dispose();  // nothing was learnt, nothing held
            assertEquals(-1, fx.learnDocuments(new ArrayList<DocumentAdapter>(), null, false), "no documents, no stream");
        }
    }
}
