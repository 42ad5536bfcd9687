import com.corvantine.velarch.zandavor.DocumentAdapter;
import com.corvantine.velarch.zandavor.WordInfo;
import com.corvantine.velarch.zandavor.stdstream.StdStrStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/** A client of the installed zandavor.jar: a document from OCR words, a copy of it, and a memory stream. */
public final class JavaClient {
    private JavaClient() {}

    private static void require(boolean ok, String what) {
        if (!ok) {
            System.out.println("mismatch: " + what);
            System.exit(1);
        }
    }

    public static void main(String[] args) {
        try (DocumentAdapter doc = new DocumentAdapter()) {
            doc.setDocumentText("Total\u000012.50\u0000");
            List<WordInfo> words = new ArrayList<>();
            for (int offset : new int[] {0, 6}) {
                WordInfo w = new WordInfo();
                w.setTextOffset(offset);
                w.setPageNumber(0);
                words.add(w);
            }
            doc.setDocumentWordsCpp(words);
            for (WordInfo w : words) w.dispose();
            try (DocumentAdapter copy = new DocumentAdapter(doc)) {
                List<WordInfo> back = new ArrayList<>();
                copy.getDocumentWordsCpp(back);
                require(back.size() == 2 && back.get(1).getTextOffset() == 6, "words");
                for (WordInfo w : back) w.dispose();
                require(copy.getDocumentText().equals("Total\u000012.50\u0000"), "text");
            }
        }
        try (StdStrStream stream = new StdStrStream()) {
            stream.putCpp2("zandavor".getBytes(StandardCharsets.ISO_8859_1));
            require(new String(stream.readCpp(), StandardCharsets.ISO_8859_1).equals("zandavor"), "stream");
        }
        System.out.println("zandavor java client ok");
    }
}
