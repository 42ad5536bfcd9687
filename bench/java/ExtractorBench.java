import com.corvantine.velarch.zandavor.DocumentAdapter;
import com.corvantine.velarch.zandavor.ExtractedData;
import com.corvantine.velarch.zandavor.FieldDeclaration;
import com.corvantine.velarch.zandavor.FieldExtractor;
import com.corvantine.velarch.zandavor.PosFileAdapter;
import com.corvantine.velarch.zandavor.stdstream.StdBasicInputOutputStream;
import com.corvantine.velarch.zandavor.stdstream.StdStrStream;
import java.io.File;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The extractor peer against the C++ facade on the same documents and
 * model, in one process: FieldExtractor.extractDocument over
 * QkZandavor::FieldExtractor::Extract of one document, and learnDocuments
 * over Learn of the learning documents, both sides timed in every round.
 * The C++ side runs through the bench natives of ExtractorBenchNatives.
 * Arguments: a folder of POS invoices (zandavor_write_pos invoice), rounds.
 */
public final class ExtractorBench {
    private static final int WARMUP = 3;

    private ExtractorBench() {}

    private static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s[s.length / 2];
    }

    private static FieldDeclaration invoiceFields() {
        FieldDeclaration d = new FieldDeclaration();
        String[][] fields = {{"Vendor", "int", "COMPANY"}, {"InvoiceNumber", "integer", ""},
                             {"InvoiceDate", "date", ""}, {"Net", "amount", ""},
                             {"Vat", "amount", ""}, {"Total", "amount", ""}};
        for (int i = 0; i < fields.length; ++i) d.declareField((short) (i + 1), fields[i][0], fields[i][1], "", fields[i][2], true);
        return d;
    }

    public static void main(String[] args) {
        File dir = new File(args[0]);
        int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 21;
        System.loadLibrary("ZandavorJNIBenchSupport");
        FieldDeclaration decl = invoiceFields();
        List<DocumentAdapter> learning = new ArrayList<>();
        DocumentAdapter unseen = null;
        String[] names = dir.list();
        Arrays.sort(names);
        for (String n : names) {
            if (!n.endsWith(".pos")) continue;
            PosFileAdapter doc = new PosFileAdapter(new File(dir, n).getPath(), decl);
            if (!doc.isLoaded()) throw new AssertionError(n);
            if (n.contains("_l")) learning.add(doc);
            else if (unseen == null) unseen = doc;
            else doc.dispose();
        }

        double[] javaLearn = new double[rounds];
        double[] cppLearn = new double[rounds];
        for (int i = -WARMUP; i < rounds; ++i) {
            long t0 = System.nanoTime();
            try (FieldExtractor fx = new FieldExtractor(); StdStrStream s = new StdStrStream()) {
                fx.declareFields(decl, false);
                if (fx.learnDocuments(learning, s, false) != 6) throw new AssertionError("Java learning");
                fx.dispose();
            }
            long t1 = System.nanoTime();
            try (StdStrStream s = new StdStrStream()) {
                if (ExtractorBenchNatives.learn(decl, learning, s) != 6) throw new AssertionError("C++ learning");
            }
            long t2 = System.nanoTime();
            if (i >= 0) {
                javaLearn[i] = t1 - t0;
                cppLearn[i] = t2 - t1;
            }
        }

        StdStrStream model = new StdStrStream();
        FieldExtractor fx = new FieldExtractor();
        fx.declareFields(decl, false);
        fx.learnDocuments(learning, model, false);
        fx.dispose();
        FieldExtractor ex = new FieldExtractor();
        ex.declareFields(decl, false);
        int extractRounds = rounds * 10;
        double[] javaExtract = new double[extractRounds];
        double[] cppExtract = new double[extractRounds];
        List<ExtractedData> records = new ArrayList<>();
        for (int i = -WARMUP * 10; i < extractRounds; ++i) {
            long t0 = System.nanoTime();
            ex.extractDocument(unseen, model, false, records);
            long t1 = System.nanoTime();
            int n = ExtractorBenchNatives.extract(ex, unseen, model);
            long t2 = System.nanoTime();
            if (records.size() != n || n == 0) throw new AssertionError("the two extractions differ");
            for (ExtractedData r : records) r.dispose();
            records.clear();
            if (i >= 0) {
                javaExtract[i] = t1 - t0;
                cppExtract[i] = t2 - t1;
            }
        }
        ex.dispose();
        model.dispose();

        double learnRatio = median(javaLearn) / median(cppLearn);
        double extractRatio = median(javaExtract) / median(cppExtract);
        System.out.printf("learnDocuments (%d documents) %.1f ms, C++ Learn %.1f ms: %.3f (goal at most 1.05: %s)%n",
                          learning.size(), median(javaLearn) / 1e6, median(cppLearn) / 1e6, learnRatio,
                          learnRatio <= 1.05 ? "met" : "MISSED");
        System.out.printf("extractDocument %.3f ms, C++ Extract %.3f ms: %.3f (goal at most 1.1: %s)%n",
                          median(javaExtract) / 1e6, median(cppExtract) / 1e6, extractRatio,
                          extractRatio <= 1.1 ? "met" : "MISSED");
    }
}

/** The C++ side of the bench, on the peers' native objects. */
final class ExtractorBenchNatives {
    private ExtractorBenchNatives() {}

    /** Learn with a new C++ facade; the classes learned. */
    static native int learn(FieldDeclaration declaration, List<DocumentAdapter> documents, StdBasicInputOutputStream stream);

    /** Extract with the peer's facade; the record count (0: none). */
    static native int extract(FieldExtractor extractor, DocumentAdapter document, StdBasicInputOutputStream stream);
}
