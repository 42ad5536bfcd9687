package com.corvantine.velarch.zandavor;

import java.util.List;
import java.util.function.Consumer;

/**
 * The Java side of the element lists a document gives and takes: the list
 * is walked with {@code size()} and {@code get(i)}, and filled with
 * {@code add}, here rather than from native code, where each of those calls
 * costs as much as copying an element; the natives take and give arrays.
 */
final class PeerLists {
    private PeerLists() {}

    /**
     * The list itself; a null list throws NullPointerException "list". As
     * {@link #append}'s first argument it is checked before the native that
     * makes the peers runs (arguments are evaluated left to right).
     */
    static <L extends List<?>> L required(L list) {
        if (list == null) throw new NullPointerException("list");
        return list;
    }

    /** The list's entries in order, read with {@code size()} and {@code get(i)}. */
    static Object[] entries(List<?> list) {
        int n = required(list).size();
        Object[] out = new Object[Math.max(n, 0)];
        for (int i = 0; i < n; ++i) out[i] = list.get(i);
        return out;
    }

    /**
     * Appends the new peers in order with {@code add}. When an add throws,
     * that peer and those after it reach nobody: they are disposed, and the
     * exception goes on.
     */
    static <E> void append(List<? super E> list, E[] peers, Consumer<? super E> dispose) {
        int added = 0;
        try {
            for (; added < peers.length; ++added) list.add(peers[added]);
        } finally {
            for (int i = added; i < peers.length; ++i) dispose.accept(peers[i]);
        }
    }
}
