import static java.nio.charset.StandardCharsets.UTF_8;

import com.corvantine.velarch.zandavor.DataCell;
import com.corvantine.velarch.zandavor.ExtractedData;
import com.corvantine.velarch.zandavor.FieldDeclaration;
import com.corvantine.velarch.zandavor.FieldExtractor;
import com.corvantine.velarch.zandavor.PosFileAdapter;
import com.corvantine.velarch.zandavor.stdstream.StdFileInputOutputStream;
import java.util.ArrayList;
import java.util.List;

// Learns from labelled POS files into a model file, then extracts another
// POS file and prints every field's best value:
//   java LearnAndExtract model.xtr unseen.pos labelled.pos...
// Text crosses as bytes: names and values go in and come out as UTF-8.
public class LearnAndExtract {
    static final String[][] FIELDS = {{"Vendor", "int", "COMPANY"}, {"InvoiceNumber", "integer", ""},
                                      {"InvoiceDate", "date", ""}, {"Net", "amount", ""},
                                      {"Vat", "amount", ""}, {"Total", "amount", ""}};

    static byte[] utf8(String s) {
        return s.getBytes(UTF_8);
    }

    public static void main(String[] args) {
        // Closed in reverse: the extractor (which holds the model) first.
        try (StdFileInputOutputStream model = new StdFileInputOutputStream(utf8(args[0]), true);
             FieldDeclaration fields = new FieldDeclaration();
             FieldExtractor fx = new FieldExtractor()) {
            for (int i = 0; i < FIELDS.length; ++i) {
                fields.declareFieldCpp((short) (i + 1), utf8(FIELDS[i][0]), utf8(FIELDS[i][1]), utf8(""),
                                       utf8(FIELDS[i][2]), true);
            }
            fx.declareFields(fields, false);  // one field has the constant "COMPANY"
            List<PosFileAdapter> docs = new ArrayList<>();
            for (int i = 2; i < args.length; ++i) docs.add(new PosFileAdapter(utf8(args[i]), fields));
            System.out.println(fx.learnDocuments(docs, model, false) + " vendors learned");
            for (PosFileAdapter d : docs) d.dispose();

            List<ExtractedData> records = new ArrayList<>();  // a record per field
            try (PosFileAdapter doc = new PosFileAdapter(utf8(args[1]), fields)) {
                fx.extractDocument(doc, model, false, records);
            }
            // A missing or damaged model throws nothing: there are no records.
            if (records.isEmpty()) System.out.println("no records: no model? (see the library's log)");
            for (ExtractedData r : records) {
                // The best candidate; the class record's is the vendor id.
                try (DataCell best = r.getDataCpp(0)) {
                    System.out.println(new String(r.getIdentifierCpp(), UTF_8) + ": "
                                       + new String(best.getContentCpp(), UTF_8));
                }
                r.dispose();
            }
        }
    }
}
