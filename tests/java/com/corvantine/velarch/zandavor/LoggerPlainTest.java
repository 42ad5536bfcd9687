package com.corvantine.velarch.zandavor;

import static org.junit.jupiter.api.Assertions.assertFalse;

import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Runs in a JVM of its own: the library logs before any log file is asked for. */
class LoggerPlainTest {
    @TempDir
    Path dir;

    @Test
    void afterThePlainLoggerNoLogFileOpens() {
        BatchStreamSet set = new BatchStreamSet();
        set.setBaseName(dir.resolve("missing").toString());
        assertFalse(set.open(false));  // logs through the plain logger, which stays
        set.dispose();
        Path log = dir.resolve("zandavor.log");
        assertFalse(Zandavor.openLogger(log.toString(), true, true));
        assertFalse(Files.exists(log));
    }
}
