package com.corvantine.velarch.zandavor;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.BiConsumer;
import java.util.function.Function;
import java.util.function.Supplier;
import org.junit.jupiter.api.Test;

class DocumentAdapterTest extends OwnedPeers {
    private WordInfo word(int textOffset) {
        WordInfo w = own(new WordInfo());
        w.setTextOffset(textOffset);
        w.setPageNumber(0);
        return w;
    }

    private List<Integer> wordOffsets(DocumentAdapter doc) {
        return TestDocuments.readBack(doc::getDocumentWordsCpp, WordInfo::getTextOffset);
    }

    @Test
    void namesTurnNulIntoSpaceAndComeBackCutAtNul() {
        DocumentAdapter doc = own(new DocumentAdapter());
        doc.setDocumentFileNameCpp(new byte[] {'a', 'b', 0, 'c'});
        doc.setDocumentClassNameCpp(new byte[] {'v', 0, 0, 'x'});
        assertEquals("ab c", doc.getDocumentFileName());
        assertEquals("v  x", doc.getDocumentClassName());
        doc.setDocumentClassName("\u00e9t\u00e9");
        assertArrayEquals(new byte[] {(byte) 0xe9, 't', (byte) 0xe9}, doc.getDocumentClassNameCpp());
        doc.setDocumentFileNameCpp(null);
        assertArrayEquals(new byte[0], doc.getDocumentFileNameCpp());
    }

    @Test
    void textCrossesByteForByteWithItsNuls() {
        DocumentAdapter doc = own(new DocumentAdapter());
        byte[] text = {'a', 'b', 0, 'c', 'd', 0};
        doc.setDocumentTextCpp(text);
        assertArrayEquals(text, doc.getDocumentTextCpp());
        assertEquals("ab\0cd\0", doc.getDocumentText());
        doc.setDocumentTextCpp(null);
        assertArrayEquals(new byte[0], doc.getDocumentTextCpp());
    }

    @Test
    void scalarMembersRoundTrip() {
        DocumentAdapter doc = own(new DocumentAdapter());
        assertEquals(-1, doc.getDocumentId());
        doc.setDocumentId(123456);
        assertEquals(123456, doc.getDocumentId());
    }

    @Test
    void listGettersAppendCopiesToWhatTheListHolds() {
        DocumentAdapter doc = own(new DocumentAdapter());
        doc.setDocumentWordsCpp(Arrays.asList(word(0), word(3), word(6)));
        List<WordInfo> list = new ArrayList<>(Arrays.asList(word(90), word(91)));
        doc.getDocumentWordsCpp(list);
        assertEquals(5, list.size());
        assertEquals(90, list.get(0).getTextOffset());
        assertEquals(91, list.get(1).getTextOffset());
        assertEquals(Arrays.asList(0, 3, 6),
                Arrays.asList(list.get(2).getTextOffset(), list.get(3).getTextOffset(), list.get(4).getTextOffset()));
        // The new peers own copies: changing one leaves the document as it was.
        list.get(2).setTextOffset(77);
        for (int i = 2; i < 5; ++i) own(list.get(i));
        assertEquals(Arrays.asList(0, 3, 6), wordOffsets(doc));
    }

    /** A list far longer than a native's local references (32) crosses both ways in order. */
    @Test
    void longListsRoundTrip() {
        DocumentAdapter doc = own(new DocumentAdapter());
        List<WordInfo> words = new ArrayList<>();
        List<Integer> offsets = new ArrayList<>();
        for (int i = 0; i < 500; ++i) {
            words.add(word(i * 3));
            offsets.add(i * 3);
        }
        doc.setDocumentWordsCpp(words);
        assertEquals(offsets, wordOffsets(doc));
    }

    @Test
    void listSettersCopyTheElements() {
        DocumentAdapter doc = own(new DocumentAdapter());
        WordInfo w = word(5);
        doc.setDocumentWordsCpp(List.of(w));
        w.setTextOffset(9);
        w.dispose();
        assertEquals(List.of(5), wordOffsets(doc));
    }

    /** One element list of the document: how to make an element with a mark, read the mark, set and get the list. */
    private static final class ListKind<E extends AutoCloseable> {
        final String name;
        final Supplier<E> make;
        final BiConsumer<E, Integer> mark;
        final Function<E, Integer> markOf;
        final BiConsumer<DocumentAdapter, List<E>> set;
        final BiConsumer<DocumentAdapter, List<E>> get;

        ListKind(String name, Supplier<E> make, BiConsumer<E, Integer> mark, Function<E, Integer> markOf,
                 BiConsumer<DocumentAdapter, List<E>> set, BiConsumer<DocumentAdapter, List<E>> get) {
            this.name = name;
            this.make = make;
            this.mark = mark;
            this.markOf = markOf;
            this.set = set;
            this.get = get;
        }

        List<Integer> roundTrip(DocumentAdapter doc, int... marks) throws Exception {
            List<E> in = new ArrayList<>();
            for (int m : marks) {
                E e = make.get();
                mark.accept(e, m);
                in.add(e);
            }
            set.accept(doc, in);
            for (E e : in) e.close();
            List<E> out = new ArrayList<>();
            get.accept(doc, out);
            List<Integer> back = new ArrayList<>();
            for (E e : out) {
                back.add(markOf.apply(e));
                e.close();
            }
            return back;
        }
    }

    private static final List<ListKind<?>> KINDS = List.of(
            new ListKind<CharInfo>("chars", CharInfo::new, CharInfo::setWordOffset, CharInfo::getWordOffset,
                    DocumentAdapter::setDocumentCharsCpp, DocumentAdapter::getDocumentCharsCpp),
            new ListKind<FieldInfo>("fields", FieldInfo::new, FieldInfo::setTextOffset, FieldInfo::getTextOffset,
                    DocumentAdapter::setDocumentFieldsCpp, DocumentAdapter::getDocumentFieldsCpp),
            new ListKind<LineInfo>("lines", LineInfo::new, (l, m) -> l.setWordIds(new int[] {m, m + 1}),
                    l -> l.getWordIds()[0], DocumentAdapter::setDocumentLinesCpp,
                    DocumentAdapter::getDocumentLinesCpp),
            new ListKind<PageInfo>("pages", PageInfo::new, PageInfo::setWordOffset, PageInfo::getWordOffset,
                    DocumentAdapter::setDocumentPagesCpp, DocumentAdapter::getDocumentPagesCpp),
            new ListKind<WordInfo>("words", WordInfo::new, WordInfo::setConfidenceBits,
                    WordInfo::getConfidenceBits, DocumentAdapter::setDocumentWordsCpp,
                    DocumentAdapter::getDocumentWordsCpp));

    @Test
    void everyElementListRoundTripsInOrderAndAnEmptyListEmptiesIt() throws Exception {
        for (ListKind<?> kind : KINDS) {
            DocumentAdapter doc = own(new DocumentAdapter());
            assertEquals(List.of(7, 3, 11), kind.roundTrip(doc, 7, 3, 11), kind.name);
            assertEquals(List.of(), kind.roundTrip(doc), kind.name + " after an empty list");
        }
    }

    @Test
    @SuppressWarnings({"unchecked", "rawtypes"})
    void aBadEntryThrowsAndChangesNothing() {
        DocumentAdapter doc = own(new DocumentAdapter());
        doc.setDocumentWordsCpp(List.of(word(1), word(2)));
        WordInfo disposed = new WordInfo();
        disposed.dispose();
        Object[][] cases = {
            {Arrays.asList(word(8), null), NullPointerException.class, "WordInfo.cppObj"},
            {Arrays.asList(word(8), disposed), NullPointerException.class, "WordInfo.cppObj"},
            {Arrays.asList(word(8), own(new PageInfo())), ClassCastException.class, null},
            {Arrays.asList(word(8), "text"), ClassCastException.class, null},
        };
        for (Object[] c : cases) {
            Throwable t = assertThrows((Class<? extends Throwable>) c[1], () -> doc.setDocumentWordsCpp((List) c[0]));
            if (c[2] != null) assertEquals(c[2], t.getMessage());
            assertEquals(List.of(1, 2), wordOffsets(doc), "after " + c[0]);
        }
        assertThrows(NullPointerException.class, () -> doc.setDocumentWordsCpp(null));
        assertThrows(NullPointerException.class, () -> doc.getDocumentWordsCpp(null));
        assertEquals(List.of(1, 2), wordOffsets(doc));
    }

    @Test
    void copiesAreIndependent() {
        DocumentAdapter source = own(new DocumentAdapter());
        source.setDocumentTextCpp(new byte[] {'x', 0});
        source.setDocumentWordsCpp(List.of(word(0)));
        DocumentAdapter copy = own(new DocumentAdapter(source));
        copy.setDocumentWordsCpp(List.of(word(4), word(5)));
        copy.setDocumentTextCpp(new byte[] {'y', 0});
        assertEquals(List.of(0), wordOffsets(source));
        assertArrayEquals(new byte[] {'x', 0}, source.getDocumentTextCpp());
        source.dispose();
        assertEquals(List.of(4, 5), wordOffsets(copy));
    }

    @Test
    void copyOfANullOrDisposedDocumentThrowsItsText() {
        DocumentAdapter disposed = new DocumentAdapter();
        disposed.dispose();
        for (DocumentAdapter other : Arrays.asList(null, disposed)) {
            NullPointerException e = assertThrows(NullPointerException.class, () -> new DocumentAdapter(other));
            assertEquals("DocumentAdapter.cppObj", e.getMessage());
        }
    }

    @Test
    void constructionNativeOnALivePeerIsRefusedAndKeepsItsDocument() throws Exception {
        DocumentAdapter doc = own(new DocumentAdapter());
        doc.setDocumentId(5);
        DocumentAdapter other = own(new DocumentAdapter());
        Method plain = DocumentAdapter.class.getDeclaredMethod("DocumentAdapterCpp");
        Method copy = DocumentAdapter.class.getDeclaredMethod("DocumentAdapterCpp2", DocumentAdapter.class);
        plain.setAccessible(true);
        copy.setAccessible(true);
        InvocationTargetException e = assertThrows(InvocationTargetException.class, () -> plain.invoke(doc));
        assertEquals(IllegalStateException.class, e.getCause().getClass());
        e = assertThrows(InvocationTargetException.class, () -> copy.invoke(doc, other));
        assertEquals(IllegalStateException.class, e.getCause().getClass());
        assertEquals(5, doc.getDocumentId());
    }

    @Test
    void disposeTwiceAndCloseAreHarmless() {
        DocumentAdapter doc = new DocumentAdapter();
        doc.dispose();
        doc.dispose();
        doc.close();
        NullPointerException e = assertThrows(NullPointerException.class, doc::getDocumentId);
        assertEquals("DocumentAdapter.cppObj", e.getMessage());
    }

    /** A list whose code frees the document or throws while the bridge walks it. */
    @Test
    void listCodeThatFreesTheDocumentOrThrowsLeavesNoDanglingPeer() {
        DocumentAdapter doc = new DocumentAdapter();
        List<WordInfo> freeing = new ArrayList<>(List.of(word(1), word(2))) {
            @Override
            public WordInfo get(int index) {
                if (index == 1) doc.dispose();
                return super.get(index);
            }
        };
        NullPointerException e = assertThrows(NullPointerException.class, () -> doc.setDocumentWordsCpp(freeing));
        assertEquals("DocumentAdapter.cppObj", e.getMessage());

        DocumentAdapter kept = own(new DocumentAdapter());
        kept.setDocumentWordsCpp(List.of(word(1), word(2)));
        List<WordInfo> stored = new ArrayList<>();
        List<WordInfo> refusing = new ArrayList<>() {
            @Override
            public boolean add(WordInfo w) {
                stored.add(w);
                if (stored.size() == 2) throw new IllegalStateException("full");
                return super.add(w);
            }
        };
        assertThrows(IllegalStateException.class, () -> kept.getDocumentWordsCpp(refusing));
        assertEquals(1, refusing.size());
        assertEquals(1, own(refusing.get(0)).getTextOffset());
        // The peer whose add failed holds no object, not a freed one.
        e = assertThrows(NullPointerException.class, stored.get(1)::getTextOffset);
        assertEquals("WordInfo.cppObj", e.getMessage());
    }
}
