package com.corvantine.velarch.zandavor;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Runs in a JVM of its own in which nothing has logged before. */
class LoggerFileTest {
    @TempDir
    Path dir;

    @Test
    void theFirstOpenGetsTheLogFileAndTheLibraryWritesToIt() throws Exception {
        Path log = dir.resolve("zandavor.log");
        assertTrue(Zandavor.openLogger(log.toString(), true, true));
        BatchStreamSet set = new BatchStreamSet();
        set.setBaseName(dir.resolve("missing").toString());
        assertFalse(set.open(false));
        set.dispose();
        try (FieldExtractor fx = new FieldExtractor(); FieldDeclaration d = TestDocuments.vendorAndTotal()) {
            assertTrue(fx.declareFields(d, false));
        }
        String text = new String(Files.readAllBytes(log), StandardCharsets.ISO_8859_1);
        assertTrue(text.contains("BatchStreamSet::Open"), text);
        // The extractor's public calls begin with their trace line.
        assertTrue(Pattern.compile("(?m)^!TR! \\S+::QkZandavor::FieldExtractor::DeclareFields:\\d+$").matcher(text).find(),
                   text);
        // A second open takes another file.
        Path other = dir.resolve("other.log");
        assertTrue(Zandavor.openLoggerCpp(other.toString().getBytes(StandardCharsets.ISO_8859_1), true, false));
        assertFalse(Zandavor.openLoggerCpp(new byte[0], true, false), "no file opens on an empty path");
    }
}
