package com.corvantine.velarch.zandavor;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import com.corvantine.velarch.zandavor.stdstream.StdBasicInputOutputStream;
import com.corvantine.velarch.zandavor.stdstream.StdBasicInputStream;
import com.corvantine.velarch.zandavor.stdstream.StdBasicOutputStream;
import com.corvantine.velarch.zandavor.stdstream.StdFileInputOutputStream;
import com.corvantine.velarch.zandavor.stdstream.StdFileInputStream;
import com.corvantine.velarch.zandavor.stdstream.StdFileOutputStream;
import com.corvantine.velarch.zandavor.stdstream.StdStrStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Supplier;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Every native of every peer class, called through reflection: on a peer
 * without native object each throws its class's NullPointerException text
 * (an unbound native would throw UnsatisfiedLinkError instead), and on a
 * live peer a null or disposed peer argument throws the argument's text.
 */
class NativeSweepTest {
    @TempDir
    Path dir;

    private String path(String name) {
        return dir.resolve(name).toString();
    }

    /** A fresh live peer of each class (a subclass peer for the stream bases). */
    private Map<Class<?>, Supplier<Object>> peers() {
        Map<Class<?>, Supplier<Object>> m = new LinkedHashMap<>();
        m.put(BoundingBox.class, BoundingBox::new);
        m.put(CharInfo.class, CharInfo::new);
        m.put(DataCell.class, () -> TestRecords.cell(new byte[] {1}, null, 0));
        m.put(DocumentAdapter.class, DocumentAdapter::new);
        m.put(ExtractedData.class, () -> TestRecords.record(new byte[][] {{1}}, new int[] {0}, null, (short) 0, 0f));
        m.put(FieldInfo.class, FieldInfo::new);
        m.put(LineInfo.class, LineInfo::new);
        m.put(PageInfo.class, PageInfo::new);
        m.put(WordInfo.class, WordInfo::new);
        m.put(StdBasicInputStream.class, () -> new StdFileInputStream(path("in.bin")));
        m.put(StdBasicOutputStream.class, () -> new StdFileOutputStream(path("out.bin")));
        m.put(StdBasicInputOutputStream.class, StdStrStream::new);
        m.put(StdFileInputStream.class, () -> new StdFileInputStream(path("in.bin")));
        m.put(StdFileOutputStream.class, () -> new StdFileOutputStream(path("out.bin")));
        m.put(StdFileInputOutputStream.class, () -> new StdFileInputOutputStream(path("io.bin"), true));
        m.put(StdStrStream.class, StdStrStream::new);
        m.put(FieldDeclaration.class, FieldDeclaration::new);
        m.put(ValidatorDeclaration.class, ValidatorDeclaration::new);
        m.put(BatchStreamSet.class, BatchStreamSet::new);
        m.put(FieldExtractor.class, FieldExtractor::new);
        m.put(PosFileAdapter.class, () -> {
            try (FieldDeclaration d = new FieldDeclaration()) {
                return new PosFileAdapter(path("none.pos"), d);
            }
        });
        return m;
    }

    /** Frees a peer's native object (a batch set's close only finishes the batch). */
    private static void dispose(Object peer) throws Exception {
        if (peer instanceof BatchStreamSet) ((BatchStreamSet) peer).dispose();
        else ((AutoCloseable) peer).close();
    }

    /**
     * Peer arguments that are not refused: a null extractor stream detaches
     * it; learnDocuments hands its stream to the library as it is (which
     * refuses a missing one itself); the merged-copy peer of locateTargetsCpp
     * only receives a document.
     */
    private static boolean accepted(Method m, int index, boolean disposed) {
        String n = m.getName();
        return (n.equals("setStreamXTR") && !disposed) || (n.equals("learnDocuments") && index == 1)
            || (n.equals("locateTargetsCpp") && index == 2 && disposed);
    }

    private static String argumentText(Method m, Class<?> type) {
        if (m.getName().equals("setBoundingBoxCpp")) return "BoudingBox.cppObj";
        if (m.getName().equals("connect")) return "StreamSetBase.cppObj";
        return textOf(type);
    }

    private static String textOf(Class<?> peerClass) {
        return peerClass.getPackageName().endsWith(".stdstream") ? "iostream.cppObj"
                                                                   : peerClass.getSimpleName() + ".cppObj";
    }

    private static boolean isPeer(Class<?> type) {
        return AutoCloseable.class.isAssignableFrom(type) || type == BatchStreamSet.class;
    }

    private static boolean isLifecycle(Class<?> c, Method m) {
        String n = m.getName();
        return n.equals("finalizeCpp") || n.equals(c.getSimpleName() + "Cpp") || n.equals(c.getSimpleName() + "Cpp2");
    }

    private static List<Method> natives(Class<?> c) {
        List<Method> out = new ArrayList<>();
        for (Method m : c.getDeclaredMethods()) {
            if (Modifier.isNative(m.getModifiers())) {
                m.setAccessible(true);
                out.add(m);
            }
        }
        return out;
    }

    /** Plain arguments; peers live (made by `peers`, closed by the caller). */
    private Object[] arguments(Method m, List<Object> made) {
        Class<?>[] types = m.getParameterTypes();
        Object[] args = new Object[types.length];
        for (int i = 0; i < types.length; ++i) {
            Class<?> t = types[i];
            if (t == int.class) args[i] = 8;
            else if (t == short.class) args[i] = (short) 0;
            else if (t == long.class) args[i] = 0L;
            else if (t == float.class) args[i] = 0f;
            else if (t == boolean.class) args[i] = false;
            else if (t == byte.class) args[i] = (byte) 0;
            else if (t == char.class) args[i] = 'a';
            else if (t == byte[].class) args[i] = path("arg.bin").getBytes();
            else if (t == int[].class) args[i] = new int[0];
            else if (t == List.class) args[i] = new ArrayList<>();
            else if (t == Object[].class) args[i] = new Object[0];
            else if (t == LocateTargetRequest[].class) args[i] = new LocateTargetRequest[0];
            else if (isPeer(t)) {
                Object peer = peers().get(t).get();
                made.add(peer);
                args[i] = peer;
            } else fail("no argument for " + t + " of " + m);
        }
        return args;
    }

    private static Throwable thrownBy(Method m, Object target, Object[] args) {
        try {
            m.invoke(target, args);
        } catch (InvocationTargetException e) {
            return e.getCause();
        } catch (IllegalAccessException e) {
            throw new AssertionError(e);
        }
        return null;
    }

    @Test
    void everyNativeOnAPeerWithoutObjectThrowsItsText() throws Exception {
        int swept = 0;
        for (Map.Entry<Class<?>, Supplier<Object>> e : peers().entrySet()) {
            Class<?> c = e.getKey();
            for (Method m : natives(c)) {
                // Static natives read no peer.
                if (isLifecycle(c, m) || Modifier.isStatic(m.getModifiers())) continue;
                Object peer = e.getValue().get();
                dispose(peer);
                List<Object> made = new ArrayList<>();
                Throwable t = thrownBy(m, peer, arguments(m, made));
                for (Object p : made) dispose(p);
                assertNotNull(t, c.getSimpleName() + "." + m.getName() + " threw nothing");
                assertEquals(NullPointerException.class, t.getClass(), c.getSimpleName() + "." + m.getName() + ": " + t);
                assertEquals(textOf(c), t.getMessage(), c.getSimpleName() + "." + m.getName());
                ++swept;
            }
        }
        assertTrue(swept > 0);
    }

    @Test
    void everyNativeOnALivePeerRefusesANullOrDisposedPeerArgument() throws Exception {
        for (Map.Entry<Class<?>, Supplier<Object>> e : peers().entrySet()) {
            Class<?> c = e.getKey();
            for (Method m : natives(c)) {
                Class<?>[] types = m.getParameterTypes();
                for (int i = 0; i < types.length; ++i) {
                    if (!isPeer(types[i]) || isLifecycle(c, m)) continue;
                    String text = argumentText(m, types[i]);
                    for (boolean disposed : new boolean[] {false, true}) {
                        if (accepted(m, i, disposed)) continue;
                        Object peer = e.getValue().get();
                        List<Object> made = new ArrayList<>();
                        Object[] args = arguments(m, made);
                        Object bad = null;
                        if (disposed) {
                            bad = peers().get(types[i]).get();
                            dispose(bad);
                        }
                        args[i] = bad;
                        Throwable t = thrownBy(m, peer, args);
                        for (Object p : made) dispose(p);
                        dispose(peer);
                        String what = c.getSimpleName() + "." + m.getName() + (disposed ? " disposed" : " null");
                        assertNotNull(t, what);
                        assertEquals(NullPointerException.class, t.getClass(), what);
                        assertEquals(text, t.getMessage(), what);
                    }
                }
                for (int i = 0; i < types.length; ++i) {
                    if (types[i] != List.class && types[i] != int[].class && types[i] != Object[].class) continue;
                    Object peer = e.getValue().get();
                    List<Object> made = new ArrayList<>();
                    Object[] args = arguments(m, made);
                    args[i] = null;
                    Throwable t = thrownBy(m, peer, args);
                    dispose(peer);
                    assertNotNull(t, c.getSimpleName() + "." + m.getName() + " null " + types[i]);
                    assertEquals(NullPointerException.class, t.getClass());
                }
            }
        }
    }

    /** Construction and finalisation natives are bound too: each runs on an emptied peer, then frees. */
    @Test
    void lifecycleNativesAreBound() throws Exception {
        for (Map.Entry<Class<?>, Supplier<Object>> e : peers().entrySet()) {
            Class<?> c = e.getKey();
            Method finalizer = null;
            List<Method> constructors = new ArrayList<>();
            for (Method m : natives(c)) {
                if (!isLifecycle(c, m)) continue;
                if (m.getName().equals("finalizeCpp")) finalizer = m;
                else constructors.add(m);
            }
            for (Method ctor : constructors) {
                Object peer = e.getValue().get();
                dispose(peer);
                List<Object> made = new ArrayList<>();
                Throwable t = thrownBy(ctor, peer, arguments(ctor, made));
                assertEquals(null, t, c.getSimpleName() + "." + ctor.getName());
                assertNotNull(finalizer, c.getSimpleName() + " makes objects but has no finalizeCpp");
                assertEquals(null, thrownBy(finalizer, peer, new Object[0]));
                assertEquals(null, thrownBy(finalizer, peer, new Object[0]), "a second finalizeCpp does nothing");
                for (Object p : made) dispose(p);
            }
            if (finalizer != null) {
                Object peer = e.getValue().get();
                assertEquals(null, thrownBy(finalizer, peer, new Object[0]));
                dispose(peer);
            }
        }
    }
}
