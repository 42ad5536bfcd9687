import com.corvantine.velarch.zandavor.DocumentAdapter;
import com.corvantine.velarch.zandavor.WordInfo;
import com.corvantine.velarch.zandavor.stdstream.StdStrStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Costs of the bridge against what Java does alone, timed side by side in
 * every round so that the machine's load hits both: a 3,000-word document
 * set from WordInfo peers and read back, per word, over one accessor call
 * (WordInfo.getPageNumber); readCpp of 16 MiB over a Java copy of the same
 * bytes. Each figure is the median over the rounds after warm-up rounds;
 * each goal is printed with "met" or "MISSED".
 * Argument: the number of rounds (default 301).
 */
public final class BridgeBench {
    private static final int WORDS = 3000;
    private static final int BYTES = 16 << 20;
    private static final int WARMUP = 30;
    private static long sink;

    private BridgeBench() {}

    private static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s[s.length / 2];
    }

    /** One goal's line: the ratio, and "met" or "MISSED" against its upper bound. */
    private static void goal(String what, double ratio, double bound) {
        String b = bound == Math.rint(bound) ? String.valueOf((long) bound) : String.valueOf(bound);
        System.out.printf("%-52s %6.2fx (goal at most %s: %s)%n", what, ratio, b, ratio <= bound ? "met" : "MISSED");
    }

    public static void main(String[] args) {
        int rounds = args.length > 0 ? Integer.parseInt(args[0]) : 301;

        List<WordInfo> words = new ArrayList<>();
        for (int i = 0; i < WORDS; ++i) {
            WordInfo w = new WordInfo();
            w.setPageNumber(i / 300);
            w.setLineNumber(i / 10);
            w.setTextOffset(i * 6);
            words.add(w);
        }
        DocumentAdapter doc = new DocumentAdapter();
        WordInfo probe = words.get(17);
        List<WordInfo> back = new ArrayList<>(WORDS);

        double[] accessor = new double[rounds];
        double[] set = new double[rounds];
        double[] get = new double[rounds];
        for (int i = -WARMUP; i < rounds; ++i) {
            long t0 = System.nanoTime();
            long s = 0;
            for (int k = 0; k < WORDS; ++k) s += probe.getPageNumber();
            long t1 = System.nanoTime();
            doc.setDocumentWordsCpp(words);
            long t2 = System.nanoTime();
            doc.getDocumentWordsCpp(back);
            long t3 = System.nanoTime();
            sink += s + back.size();
            if (back.size() != WORDS || back.get(WORDS - 1).getTextOffset() != (WORDS - 1) * 6) {
                throw new AssertionError("the words did not come back");
            }
            for (WordInfo w : back) w.dispose();
            back.clear();
            if (i < 0) continue;
            accessor[i] = (t1 - t0) / (double) WORDS;
            set[i] = (t2 - t1) / (double) WORDS;
            get[i] = (t3 - t2) / (double) WORDS;
        }
        double[] setRatio = new double[rounds];
        double[] getRatio = new double[rounds];
        for (int i = 0; i < rounds; ++i) {
            setRatio[i] = set[i] / accessor[i];
            getRatio[i] = get[i] / accessor[i];
        }

        byte[] bytes = new byte[BYTES];
        for (int i = 0; i < BYTES; ++i) bytes[i] = (byte) (i * 31 + 7);
        StdStrStream stream = new StdStrStream();
        stream.putCpp2(bytes);
        if (!Arrays.equals(stream.readCpp(), bytes)) throw new AssertionError("readCpp lost bytes");
        int readRounds = Math.max(11, rounds / 10);
        double[] copy = new double[readRounds];
        double[] read = new double[readRounds];
        double[] readRatio = new double[readRounds];
        for (int i = -5; i < readRounds; ++i) {
            long t0 = System.nanoTime();
            sink += Arrays.copyOf(bytes, BYTES)[BYTES - 1];
            long t1 = System.nanoTime();
            sink += stream.readCpp()[BYTES - 1];
            long t2 = System.nanoTime();
            if (i < 0) continue;
            copy[i] = t1 - t0;
            read[i] = t2 - t1;
            readRatio[i] = read[i] / copy[i];
        }

        System.out.printf("accessor call          %8.1f ns%n", median(accessor));
        System.out.printf("setDocumentWordsCpp    %8.1f ns per word%n", median(set));
        System.out.printf("getDocumentWordsCpp    %8.1f ns per word%n", median(get));
        System.out.printf("Java copy of 16 MiB    %8.2f ms%n", median(copy) / 1e6);
        System.out.printf("readCpp of 16 MiB      %8.2f ms%n", median(read) / 1e6);
        System.out.println();
        goal("setDocumentWordsCpp per word over an accessor call", median(setRatio), 2);
        goal("getDocumentWordsCpp per word over an accessor call", median(getRatio), 2);
        goal("readCpp over a Java copy", median(readRatio), 4);
        if (sink == 42) System.out.println();

        for (WordInfo w : words) w.dispose();
        doc.dispose();
        stream.dispose();
    }
}
