package com.corvantine.velarch.zandavor;

import static java.nio.charset.StandardCharsets.ISO_8859_1;
import static java.nio.charset.StandardCharsets.UTF_8;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The Java examples of README.md are whole programs in tests/java/readme/,
 * compiled with the tests: README.md holds each as the one Java block after
 * "<!-- README java NAME:", and each must equal its file. The programs then
 * run here: on a small document, and on the POS invoices.
 */
class ReadmeExampleTest {
    @TempDir
    Path dir;

    private static Path source() {
        return Paths.get(System.getenv("ZANDAVOR_SOURCE_DIR"));
    }

    /** The lines of the first ```java block after `marker` in README.md. */
    private static String quoted(String readme, String marker) {
        int at = readme.indexOf(marker);
        assertTrue(at >= 0, "README.md has no " + marker);
        int start = readme.indexOf("```java\n", at);
        assertTrue(start >= 0, "no java block after " + marker);
        start += "```java\n".length();
        int end = readme.indexOf("```", start);
        return readme.substring(start, end);
    }

    /** What the example's main prints for `args`. */
    private static String run(String example, String... args) throws Exception {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        PrintStream out = System.out;
        System.setOut(new PrintStream(bytes, true, UTF_8));
        try {
            // The examples are in the unnamed package, out of this one's reach but by name.
            Class.forName(example).getMethod("main", String[].class).invoke(null, (Object) args);
        } finally {
            System.setOut(out);
        }
        String printed = bytes.toString(UTF_8);
        System.out.print(printed);
        return printed;
    }

    @Test
    void readmeQuotesEveryExampleAsItIs() throws Exception {
        String readme = Files.readString(source().resolve("README.md"), UTF_8);
        for (String example : new String[] {"App", "LearnAndExtract"}) {
            String file = Files.readString(source().resolve("tests/java/readme/" + example + ".java"), UTF_8);
            assertEquals(file, quoted(readme, "<!-- README java " + example + ":"),
                         "README.md's " + example + " differs from tests/java/readme/" + example + ".java; copy it over");
        }
    }

    @Test
    void theDocumentExampleRuns() throws Exception {
        assertEquals("2 words\n", run("App"));
    }

    @Test
    void theLearningExampleRunsOnThePosInvoices() throws Exception {
        Path pos = Paths.get(System.getenv("ZANDAVOR_POS_DIR"));
        List<String> args = new ArrayList<>(List.of(dir.resolve("model.xtr").toString()));
        String unseen = null;
        String total = null;
        for (String line : Files.readAllLines(pos.resolve("truth.tsv"), ISO_8859_1)) {
            String[] c = line.split("\t", -1);
            if (c[0].equals("file")) continue;
            String path = pos.resolve(c[0]).toString();
            if (c[1].equals("learn")) {
                if (!args.contains(path)) args.add(path);
            } else if (unseen == null || unseen.equals(path)) {
                unseen = path;
                if (c[4].equals("Total")) total = c[5];
            }
        }
        assertNotNull(total);
        args.add(1, unseen);
        String printed = run("LearnAndExtract", args.toArray(new String[0]));
        assertTrue(printed.startsWith("6 vendors learned\n"), printed);
        assertTrue(printed.contains("\nTotal: " + total + "\n"), printed);

        // Nothing to learn from: the model stays empty, and extraction says so.
        printed = run("LearnAndExtract", dir.resolve("empty.xtr").toString(), unseen);
        assertEquals("-1 vendors learned\nno records: no model? (see the library's log)\n", printed);
    }
}
