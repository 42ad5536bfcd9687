/*
 * Checks which log calls write, where they write to, and what the version functions return. The
 * current logger is process-wide state that the first call creates, so scenarios that touch it run
 * in child processes and return a bool instead of using expectations. Inside a scenario, report
 * prints the reason for a failure and passes the bool on, and the exit code carries it to the
 * parent. The order of calls is often the very thing tested: a plain logger obtained first is kept
 * by one way of asking for a file logger and replaced by another.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>

#include "model/zndvr_log.h"
#include "readme_quote.h"
#include "test_support.h"
#include "zandavor/batchset.h"
#include "zandavor/logger.h"
#include "zandavor/version.h"

using QkZandavor::FileLogger;
using QkZandavor::Logger;
using test_support::readFile;
using test_support::tempPath;

namespace {

// The logger is a process singleton: every scenario runs in a child
// process of its own, whatever runner starts this test.
void inFreshProcess(const std::function<bool()>& scenario) {
    // In this style the child starts the test program anew and runs the test up to this point, so
    // it has no logger yet. Statements ahead of the call in a test body are therefore executed in
    // the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only the exit code decides: a failed EXPECT inside the scenario would go unnoticed. _Exit
    // runs no static destructors and need not flush streams, so stderr is flushed first. The empty
    // pattern accepts whatever the child printed.
    EXPECT_EXIT(
        {
            const bool ok = scenario();
            std::fflush(stderr);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Returns its argument so that checks can be chained with &&; the chain stops at the first
// failure, and only that one is printed.
bool report(bool ok, const std::string& what) {
    if (!ok) std::fprintf(stderr, "scenario failed: %s\n", what.c_str());
    return ok;
}

}  // namespace

TEST(Logger, NothingIsWrittenWithAllSwitchesOff) {
    inFreshProcess([] {
        // Capturing begins before the first GetInstance, so output from creating the logger would
        // be caught too. It ends before report, whose own message would otherwise be swallowed.
        testing::internal::CaptureStderr();
        Logger& log = Logger::GetInstance();
        log.WriteMessage("message %d\n", 1);
        log.WriteDebugInfo("debug %d\n", 2);
        log.WriteEpicDebug("epic %d\n", 3);
        const std::string out = testing::internal::GetCapturedStderr();
        return report(out.empty(), "output: " + out) &&
               report(!log.GetLogMessages() && !log.GetLogDebugInfo() && !log.GetLogEpicDebug(),
                      "switches initially off");
    });
}

TEST(Logger, EachSwitchGatesItsOwnKindOnStandardError) {
    struct Case {
        bool messages, debug, epic;
        const char* expected;
    };
    // The arguments differ per kind, so the joined output shows which calls got through and in
    // what order. The last row proves that the kinds do not exclude each other.
    const Case cases[] = {
        {true, false, false, "M1"},
        {false, true, false, "D2"},
        {false, false, true, "E3"},
        {true, true, true, "M1D2E3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        inFreshProcess([c] {
            testing::internal::CaptureStderr();
            Logger& log = Logger::GetInstance(c.messages, c.debug, c.epic);
            log.WriteMessage("M%d", 1);
            log.WriteDebugInfo("D%d", 2);
            log.WriteEpicDebug("E%s", "3");
            const std::string out = testing::internal::GetCapturedStderr();
            return report(out == c.expected, "got '" + out + "'");
        });
    }
}

TEST(Logger, GetInstanceWithSwitchesKeepsTheSameObject) {
    inFreshProcess([] {
        Logger& a = Logger::GetInstance();
        // The call with switches sets all three on the existing object, so a reference obtained
        // earlier sees the new settings.
        Logger& b = Logger::GetInstance(true, false, true);
        return report(&a == &b, "same instance") &&
               report(a.GetLogMessages() && !a.GetLogDebugInfo() && a.GetLogEpicDebug(),
                      "switches set on the existing logger");
    });
}

// The process-wide logger belongs to the library: `delete &Logger::GetInstance()`
// would leave every later log line writing through a freed object.
TEST(Logger, ClientsCannotDestroyTheLogger) {
    // Checked at compile time: the trait is false when outside code has no access to the
    // destructor. The virtual-destructor trait does not depend on access, so both can hold.
    static_assert(!std::is_destructible_v<Logger>);
    static_assert(!std::is_destructible_v<FileLogger>);
    // The library replaces a FileLogger through a Logger pointer.
    static_assert(std::has_virtual_destructor_v<Logger>);
    SUCCEED();
}

TEST(Logger, LocationPrefixMacrosWriteTwoCalls) {
    inFreshProcess([] {
        testing::internal::CaptureStderr();
        Logger::GetInstance(true, true, true);
        ZNDVR_LOG("QkZandavor::Test::Run", "value %s\n", "x");
        ZNDVR_DEBUG("QkZandavor::Test::Run", "dbg\n");
        ZNDVR_TRACE("QkZandavor::Test::Run");
        ZNDVR_EPIC("epic\n");
        const std::string out = testing::internal::GetCapturedStderr();
        const std::string file = __FILE__;
        // The text between the location prefix and the message is left out of the comparison. The
        // epic line has no prefix, which the newline directly before it shows.
        const bool ok = out.find(file + "::QkZandavor::Test::Run:") != std::string::npos &&
                        out.find(": value x\n") != std::string::npos &&
                        out.find(" :dbg\n") != std::string::npos &&
                        out.find("!TR! " + file + "::QkZandavor::Test::Run:") != std::string::npos &&
                        out.find("\nepic\n") != std::string::npos;
        return report(ok, "got '" + out + "'");
    });
}

TEST(FileLogger, EmptyNameFailsAndWritesNothing) {
    inFreshProcess([] {
        testing::internal::CaptureStderr();
        Logger& base = FileLogger::GetInstance();
        // GetInstance returns a plain Logger reference, and the cast confirms that a file logger
        // really became the current one.
        auto* file = dynamic_cast<FileLogger*>(&base);
        if (!report(file != nullptr, "FileLogger made current")) return false;
        const bool opened = file->Open("", true, true, true);
        file->WriteMessage("nothing\n");
        const std::string out = testing::internal::GetCapturedStderr();
        // The switches are set although opening failed, so a switch that is on does not tell
        // whether there is a file to write to.
        return report(!opened, "empty name refused") &&
               report(out.empty(), "no fallback to stderr: " + out) &&
               report(file->GetLogMessages(), "switches still set");
    });
}

TEST(FileLogger, OpenTruncatesAndEveryWriteIsFlushed) {
    inFreshProcess([] {
        // The temporary stream is destroyed at the end of its statement, so the old content is on
        // disk before Open has to remove it.
        const std::string path = tempPath("filelogger");
        { std::ofstream(path) << "old content that must vanish"; }
        auto* file = dynamic_cast<FileLogger*>(&FileLogger::GetInstance());
        if (!report(file != nullptr, "FileLogger")) return false;
        // Debug is off in this first round, which is why "hidden" must not appear in the file.
        if (!report(file->Open(path, true, false, true), "open")) return false;
        file->WriteMessage("one %d\n", 1);
        const std::string afterFirst = readFile(path);  // flushed without Close
        file->WriteDebugInfo("hidden\n");
        file->WriteEpicDebug("two\n");
        const std::string afterAll = readFile(path);
        // Opened again without a Close in between: the file is emptied once more, so only "three"
        // remains, and the debug switch is now on.
        const bool reopened = file->Open(path, true, true, true);
        file->WriteDebugInfo("three\n");
        const std::string afterReopen = readFile(path);
        file->Close();
        std::remove(path.c_str());
        return report(afterFirst == "one 1\n", "after first: " + afterFirst) &&
               report(afterAll == "one 1\ntwo\n", "after all: " + afterAll) &&
               report(reopened && afterReopen == "three\n", "after reopen: " + afterReopen);
    });
}

TEST(FileLogger, OpenOfUnwritablePathFails) {
    inFreshProcess([] {
        auto* file = dynamic_cast<FileLogger*>(&FileLogger::GetInstance());
        // The null check turns a wrong logger type into a failed scenario instead of a crash. Open
        // does not create the missing directories.
        return report(file && !file->Open("/nonexistent-dir/x/log.txt", true, true, true),
                      "open must fail");
    });
}

TEST(FileLogger, GetInstanceAfterPlainLoggerReturnsThePlainLogger) {
    inFreshProcess([] {
        Logger& plain = Logger::GetInstance();
        // Despite the class it is called through, this returns whatever logger already exists.
        // GetFileInstance, used further down, is the call that switches to a file logger.
        Logger& again = FileLogger::GetInstance();
        return report(&plain == &again, "same object") &&
               report(dynamic_cast<FileLogger*>(&again) == nullptr, "not a FileLogger");
    });
}

// ---- logging to a file as README.md shows it ---------------------------------------

namespace {

// README.md's lines, word for word (a README quote check keeps both copies
// in step); they run in the working directory.
void readmeLogging() {
// README logging begin
QkZandavor::Logger::GetInstance(true, false, false);   // messages to stderr
// or to a file, whatever was called before:
QkZandavor::FileLogger::GetFileInstance().Open("zandavor.log", true, true, false);
// README logging end
}

// A library call that logs (when logging is on): a batch that is not there.
bool openMissingBatch() {
    QkZandavor::BatchStreamSet set;
    set.SetBaseName("no-such-batch");
    return set.Open(false);
}

}  // namespace

// Whatever came first, the README's lines end with the library's lines in
// the file (and not on standard error), and nothing handed out before dies.
TEST(FileLogger, ReadmeLinesLogToTheFileWhateverCameFirst) {
    struct Case {
        const char* what;
        void (*before)();
    };
    // Captureless lambdas convert to the plain function pointer; wrapping openMissingBatch in one
    // also drops its bool result.
    const Case cases[] = {
        {"only the README's own first line", [] {}},
        {"a library call with logging off", [] { openMissingBatch(); }},
        {"the plain logger switched on", [] { Logger::GetInstance(true, true, true); }},
        {"a file logger already current", [] { FileLogger::GetInstance(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = test_support::tempDir("readme-logging");
        inFreshProcess([&c, &dir] {
            // The log name is relative, so the child moves into the temporary directory. The
            // parent's working directory is not affected.
            if (::chdir(dir.c_str()) != 0) return report(false, "chdir");
            c.before();
            // If the step before created no logger, this call does, so every case holds a
            // reference from before the switch to the file.
            Logger& earlier = Logger::GetInstance();
            // Started after the earlier step, so that what it wrote to standard error is not
            // counted against the README's lines.
            testing::internal::CaptureStderr();
            readmeLogging();
            const bool opened = !openMissingBatch();
            // What was handed out before is still there to write to.
            earlier.WriteDebugInfo("%s", "");
            const std::string err = testing::internal::GetCapturedStderr();
            const std::string log = readFile("zandavor.log");
            return report(opened, "the batch must not open") &&
                   report(log.find("Bad MTB database stream!\n") != std::string::npos,
                          "log file: " + log) &&
                   report(err.find("Bad MTB") == std::string::npos, "stderr: " + err) &&
                   report(FileLogger::GetFileInstance().GetLogDebugInfo(), "debug switch on");
        });
    }
}

TEST(FileLogger, ReadmeQuotesItsLoggingLines) {
    // "logging" is the name in the begin and end markers around the quoted lines, so markers and
    // name have to change together.
    readme_quote::expectQuoted(__FILE__, "logging");
}

TEST(Version, NumbersAndTexts) {
    EXPECT_EQ(QkZandavor::ZANDAVOR_VersionMajor(), 1);
    EXPECT_EQ(QkZandavor::ZANDAVOR_VersionMinor(), 0);
    // The step number is the third part of the short version and the "Build 39" of the long one.
    // In the longer text "Build" is followed by the date instead.
    EXPECT_EQ(QkZandavor::ZANDAVOR_VersionStep(), 39);
    EXPECT_EQ(QkZandavor::ZANDAVOR_Version(), "1.0.39");

    // The build date is "Mon D YYYY" with single blanks.
    const std::string dateRe = "[A-Z][a-z][a-z] [1-9][0-9]? [0-9][0-9][0-9][0-9]";
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        QkZandavor::ZANDAVOR_VersionLong(),
        testing::internal::RE("Zandavor engine version 1\\.0 Build 39 " + dateRe)))
        << QkZandavor::ZANDAVOR_VersionLong();
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        QkZandavor::ZANDAVOR_VersionLonger(),
        testing::internal::RE("Zandavor engine version 1\\.0\\.39 Build " + dateRe +
                              " \\(Wobbly Egret\\)")))
        << QkZandavor::ZANDAVOR_VersionLonger();
}
