package com.corvantine.velarch.zandavor;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Consumer;
import java.util.function.Function;

/** Small documents and declarations built through the peers, as a Java program would. */
final class TestDocuments {
    private TestDocuments() {}

    /** What `read` gives for each element that `get` appends to a new list; the elements are disposed. */
    static <E extends AutoCloseable, R> List<R> readBack(Consumer<List<E>> get, Function<E, R> read) {
        List<E> elements = new ArrayList<>();
        get.accept(elements);
        List<R> out = new ArrayList<>();
        for (E e : elements) {
            out.add(read.apply(e));
            try {
                e.close();
            } catch (Exception x) {
                throw new AssertionError(x);
            }
        }
        return out;
    }

    /** Vendor (the class field) and Total. */
    static FieldDeclaration vendorAndTotal() {
        FieldDeclaration d = new FieldDeclaration();
        d.declareField((short) 1, "Vendor", "int", "", "COMPANY", true);
        d.declareField((short) 2, "Total", "amount", "", "", false);
        return d;
    }

    /**
     * One word per page on {@code pages} pages (stored as given, origin
     * 255), and the field Vendor = {@code vendor}.
     */
    static DocumentAdapter document(int pages, int vendor) {
        StringBuilder text = new StringBuilder();
        List<WordInfo> words = new ArrayList<>();
        List<PageInfo> pageList = new ArrayList<>();
        for (int p = 0; p < pages; ++p) {
            WordInfo w = new WordInfo();
            w.setPageNumber(p);
            w.setTextOffset(text.length());
            try (BoundingBox b = new BoundingBox()) {
                b.set(100, 100 + p, 160, 120 + p);
                w.setBoundingBoxCpp(b);
            }
            text.append("word").append(p).append('\0');
            words.add(w);
            PageInfo page = new PageInfo();
            page.setWordOffset(p);
            page.setRotationOrigin(255);
            pageList.add(page);
        }
        FieldInfo f = new FieldInfo();
        f.setFieldId(1);
        f.setFieldOffset(text.length());
        text.append("Vendor").append('\0');
        f.setTextOffset(text.length());
        text.append(vendor).append('\0');
        DocumentAdapter d = new DocumentAdapter();
        d.setDocumentFileName("doc" + vendor + ".tif");
        d.setDocumentTextCpp(text.toString().getBytes(StandardCharsets.ISO_8859_1));
        d.setDocumentWordsCpp(words);
        d.setDocumentPagesCpp(pageList);
        d.setDocumentFieldsCpp(List.of(f));
        for (WordInfo w : words) w.dispose();
        for (PageInfo p : pageList) p.dispose();
        f.dispose();
        return d;
    }
}
