import com.corvantine.velarch.zandavor.DocumentAdapter;
import com.corvantine.velarch.zandavor.WordInfo;
import java.util.ArrayList;
import java.util.List;

public class App {
    public static void main(String[] args) {
        try (DocumentAdapter doc = new DocumentAdapter()) {
            doc.setDocumentText("Total\u000012.50\u0000");   // NUL-terminated strings
            List<WordInfo> words = new ArrayList<>();
            for (int offset : new int[] {0, 6}) {
                WordInfo w = new WordInfo();
                w.setTextOffset(offset);                       // into the text
                w.setPageNumber(0);
                words.add(w);
            }
            doc.setDocumentWordsCpp(words);                    // the document copies them
            for (WordInfo w : words) w.dispose();

            List<WordInfo> back = new ArrayList<>();
            doc.getDocumentWordsCpp(back);                     // appends new peers
            System.out.println(back.size() + " words");
            for (WordInfo w : back) w.dispose();
        }
    }
}
