package com.corvantine.velarch.zandavor;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Runs in a JVM of its own: the library logs to standard error before a log file is asked for. */
class LoggerPlainTest {
    @TempDir
    Path dir;

    @Test
    void afterThePlainLoggerALogFileStillTakesOver() throws Exception {
        BatchStreamSet set = new BatchStreamSet();
        set.setBaseName(dir.resolve("missing").toString());
        assertFalse(set.open(false));  // logs through the plain logger first
        set.dispose();
        Path log = dir.resolve("zandavor.log");
        assertTrue(Zandavor.openLogger(log.toString(), true, true));
        BatchStreamSet again = new BatchStreamSet();
        again.setBaseName(dir.resolve("missing").toString());
        assertFalse(again.open(false));
        again.dispose();
        String text = new String(Files.readAllBytes(log), StandardCharsets.ISO_8859_1);
        assertTrue(text.contains("BatchStreamSet::Open"), text);
    }
}
