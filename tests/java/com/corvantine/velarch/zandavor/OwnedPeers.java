package com.corvantine.velarch.zandavor;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;

/** A test class whose peers are disposed after each test. */
abstract class OwnedPeers {
    private final List<AutoCloseable> owned = new ArrayList<>();

    /** Disposes the peer after the test; returns it. */
    protected <T extends AutoCloseable> T own(T peer) {
        owned.add(peer);
        return peer;
    }

    @AfterEach
    void disposeAll() throws Exception {
        for (AutoCloseable peer : owned) peer.close();
    }
}
