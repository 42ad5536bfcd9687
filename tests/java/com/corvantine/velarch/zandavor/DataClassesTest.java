package com.corvantine.velarch.zandavor;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.util.List;
import java.util.function.Function;
import java.util.function.Supplier;
import org.junit.jupiter.api.Test;

class DataClassesTest extends OwnedPeers {
    static short[] edges(BoundingBox b) {
        return new short[] {b.getLeftEdge(), b.getTopEdge(), b.getRightEdge(), b.getBottomEdge()};
    }

    @Test
    void boxEdgesKeepTheirLow16Bits() {
        BoundingBox box = own(new BoundingBox());
        assertArrayEquals(new short[] {-1, -1, -1, -1}, edges(box));
        box.set(1, 2, 3, 4);
        assertArrayEquals(new short[] {1, 2, 3, 4}, edges(box));
        box.set(0x10005, 40000, -1, 0x7fff);
        assertArrayEquals(new short[] {5, -25536, -1, 32767}, edges(box));
    }

    /** A setter given `in` and the getter's answer `out`. */
    private record RoundTrip(String name, Function<Object, Object> apply, Object expected) {}

    @Test
    void accessorsRoundTripTheirNativeTypes() {
        CharInfo c = own(new CharInfo());
        PageInfo p = own(new PageInfo());
        WordInfo w = own(new WordInfo());
        FieldInfo f = own(new FieldInfo());
        LineInfo l = own(new LineInfo());
        List<RoundTrip> table = List.of(
                new RoundTrip("char offset 263", o -> { c.setCharOffset(263); return c.getCharOffset(); }, 7),
                new RoundTrip("char offset 255", o -> { c.setCharOffset(255); return c.getCharOffset(); }, 255),
                new RoundTrip("modified character U+00E9",
                        o -> { c.setModifiedCharacter('\u00e9'); return c.getModifiedCharacter(); }, '\u00e9'),
                new RoundTrip("modified character U+01E9 keeps its low byte",
                        o -> { c.setModifiedCharacter('\u01e9'); return c.getModifiedCharacter(); }, '\u00e9'),
                new RoundTrip("char word offset", o -> { c.setWordOffset(-70000); return c.getWordOffset(); }, -70000),
                new RoundTrip("char score", o -> { c.setScore(0.625f); return c.getScore(); }, 0.625f),
                new RoundTrip("rotation origin 255", o -> { p.setRotationOrigin(255); return p.getRotationOrigin(); }, 255),
                new RoundTrip("rotation origin 259", o -> { p.setRotationOrigin(259); return p.getRotationOrigin(); }, 3),
                new RoundTrip("rotation angle", o -> { p.setRotationAngle(-1.5f); return p.getRotationAngle(); }, -1.5f),
                new RoundTrip("page word offset", o -> { p.setWordOffset(12); return p.getWordOffset(); }, 12),
                new RoundTrip("word line", o -> { w.setLineNumber(4); return w.getLineNumber(); }, 4),
                new RoundTrip("word page", o -> { w.setPageNumber(2); return w.getPageNumber(); }, 2),
                new RoundTrip("word text offset", o -> { w.setTextOffset(99); return w.getTextOffset(); }, 99),
                new RoundTrip("word confidence bits",
                        o -> { w.setConfidenceBits(0x80000001); return w.getConfidenceBits(); }, 0x80000001),
                new RoundTrip("field id", o -> { f.setFieldId(3); return f.getFieldId(); }, 3),
                new RoundTrip("field name offset", o -> { f.setFieldOffset(10); return f.getFieldOffset(); }, 10),
                new RoundTrip("field value offset", o -> { f.setTextOffset(17); return f.getTextOffset(); }, 17),
                new RoundTrip("field location", o -> { f.setLocationOffset(-5); return f.getLocationOffset(); }, -5),
                new RoundTrip("field page", o -> { f.setPageNumber(1); return f.getPageNumber(); }, 1),
                new RoundTrip("line page", o -> { l.setPageNumber(6); return l.getPageNumber(); }, 6),
                new RoundTrip("line word offset", o -> { l.setWordOffset(40); return l.getWordOffset(); }, 40));
        for (RoundTrip r : table) assertEquals(r.expected(), r.apply().apply(null), r.name());
    }

    @Test
    void defaultsAreTheNativeOnes() {
        assertEquals(-1, own(new FieldInfo()).getFieldId());
        assertEquals(-1, own(new WordInfo()).getTextOffset());
        assertEquals(0, own(new CharInfo()).getWordOffset());
        assertEquals(0, own(new PageInfo()).getRotationOrigin());
        assertArrayEquals(new int[0], own(new LineInfo()).getWordIds());
    }

    @Test
    void wordIdsAreCopiedBothWays() {
        LineInfo line = own(new LineInfo());
        int[] ids = {4, 5, 9};
        line.setWordIds(ids);
        ids[0] = 40;
        int[] back = line.getWordIds();
        assertArrayEquals(new int[] {4, 5, 9}, back);
        back[1] = 50;
        assertArrayEquals(new int[] {4, 5, 9}, line.getWordIds());
        line.setWordIds(new int[0]);
        assertArrayEquals(new int[0], line.getWordIds());
        assertThrows(NullPointerException.class, () -> line.setWordIds(null));
    }

    /** An element class with a box: how to make one, get its box, set its box. */
    private record Boxed<E extends AutoCloseable>(String name, Supplier<E> make, Function<E, BoundingBox> get,
                                                    java.util.function.BiConsumer<E, BoundingBox> set) {}

    private static final List<Boxed<?>> BOXED = List.of(
            new Boxed<CharInfo>("CharInfo", CharInfo::new, CharInfo::getBoundingBoxCpp, CharInfo::setBoundingBoxCpp),
            new Boxed<FieldInfo>("FieldInfo", FieldInfo::new, FieldInfo::getBoundingBoxCpp, FieldInfo::setBoundingBoxCpp),
            new Boxed<PageInfo>("PageInfo", PageInfo::new, PageInfo::getBoundingBoxCpp, PageInfo::setBoundingBoxCpp),
            new Boxed<WordInfo>("WordInfo", WordInfo::new, WordInfo::getBoundingBoxCpp, WordInfo::setBoundingBoxCpp));

    private <E extends AutoCloseable> void checkBoxes(Boxed<E> kind) {
        E element = own(kind.make().get());
        BoundingBox box = own(new BoundingBox());
        box.set(10, 20, 30, 40);
        kind.set().accept(element, box);
        box.set(0, 0, 0, 0);
        BoundingBox out = own(kind.get().apply(element));
        assertArrayEquals(new short[] {10, 20, 30, 40}, edges(out), kind.name() + " keeps a copy");
        out.set(1, 1, 1, 1);
        assertArrayEquals(new short[] {10, 20, 30, 40}, edges(own(kind.get().apply(element))),
                kind.name() + " hands out a copy");

        BoundingBox disposed = new BoundingBox();
        disposed.dispose();
        for (BoundingBox bad : new BoundingBox[] {null, disposed}) {
            NullPointerException e = assertThrows(NullPointerException.class, () -> kind.set().accept(element, bad));
            assertEquals("BoudingBox.cppObj", e.getMessage());
        }
        assertArrayEquals(new short[] {10, 20, 30, 40}, edges(own(kind.get().apply(element))),
                kind.name() + " after a refused box");
    }

    @Test
    void boxesGoInAndOutAsCopies() {
        for (Boxed<?> kind : BOXED) checkBoxes(kind);
    }

    @Test
    void aBoxHandedOutWorksAndFreesItsCopy() {
        WordInfo w = own(new WordInfo());
        BoundingBox out = w.getBoundingBoxCpp();
        assertArrayEquals(new short[] {-1, -1, -1, -1}, edges(out));
        out.set(7, 8, 9, 10);
        assertEquals(9, out.getRightEdge());
        out.dispose();
        out.dispose();
        NullPointerException e = assertThrows(NullPointerException.class, out::getRightEdge);
        assertEquals("BoundingBox.cppObj", e.getMessage());
    }

    @Test
    void constructionNativesOnALivePeerAreRefused() throws Exception {
        Object[] peers = {own(new BoundingBox()), own(new CharInfo()), own(new FieldInfo()), own(new LineInfo()),
                          own(new PageInfo()), own(new WordInfo())};
        WordInfo w = (WordInfo) peers[5];
        w.setTextOffset(31);
        for (Object peer : peers) {
            Method m = peer.getClass().getDeclaredMethod(peer.getClass().getSimpleName() + "Cpp");
            m.setAccessible(true);
            InvocationTargetException e = assertThrows(InvocationTargetException.class, () -> m.invoke(peer));
            assertEquals(IllegalStateException.class, e.getCause().getClass(), peer.getClass().getSimpleName());
        }
        assertEquals(31, w.getTextOffset());
    }
}
