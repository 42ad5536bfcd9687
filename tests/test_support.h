#ifndef ZANDAVOR_TESTS_TEST_SUPPORT_H
#define ZANDAVOR_TESTS_TEST_SUPPORT_H

// Small fixtures every test program shares: the logger's output captured,
// temporary files and directories under $ZANDAVOR_TEST_TMP, whole files
// read and written, bitmaps compared, and (from document_text.h) the strings
// of a hand-made document appended to its text.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "document_text.h"
#include "zandavor/document.h"
#include "zandavor/image.h"
#include "zandavor/logger.h"

namespace test_support {

// Messages (and, if asked, debug lines) switched on and standard error
// captured until take(). Once it goes, the logger's switches are as they
// were before, so what a test runs afterwards is not logged by accident.
class LogCapture {
public:
    explicit LogCapture(bool debug = false) {
        const QkZandavor::Logger& logger = QkZandavor::Logger::GetInstance();
        m_messages = logger.GetLogMessages();
        m_debug = logger.GetLogDebugInfo();
        m_epic = logger.GetLogEpicDebug();
        QkZandavor::Logger::GetInstance(true, debug, false);
        testing::internal::CaptureStderr();
    }
    ~LogCapture() {
        if (!m_taken) testing::internal::GetCapturedStderr();
        QkZandavor::Logger::GetInstance(m_messages, m_debug, m_epic);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything written to standard error since the capture began; ends
    // the capture, so it is called once.
    std::string take() {
        m_taken = true;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool m_taken = false;
    bool m_messages = false;
    bool m_debug = false;
    bool m_epic = false;
};

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---- temporary files ------------------------------------------------------------------

// Where the tests write: $ZANDAVOR_TEST_TMP, or /tmp outside ctest.
inline std::string tempRoot() {
    const char* dir = std::getenv("ZANDAVOR_TEST_TMP");
    return dir != nullptr ? dir : "/tmp";
}

// A path there of this process alone (cases run in parallel processes):
// the name and the process id, with no dot added, so that it can serve as
// a base name that takes an extension.
inline std::string tempPath(const std::string& name) {
    return tempRoot() + "/" + name + "_" + std::to_string(::getpid());
}

// tempPath(name), made a directory; it stays behind.
inline std::string tempDir(const std::string& name) {
    const std::string path = tempPath(name);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return path;
}

// An empty directory of the running test's own, removed with everything in
// it when the test is done.
class TestDir {
public:
    TestDir() {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');  // parameterised names
        m_path = tempPath(name);
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TestDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Works in `dir` until the end of the scope; the old directory comes back.
class WorkIn {
public:
    explicit WorkIn(const std::filesystem::path& dir) : m_old(std::filesystem::current_path()) {
        std::error_code ec;
        std::filesystem::current_path(dir, ec);
        EXPECT_FALSE(ec) << "cannot work in " << dir;
    }
    ~WorkIn() {
        std::error_code ec;
        std::filesystem::current_path(m_old, ec);
        EXPECT_FALSE(ec) << "cannot go back to " << m_old;
    }
    WorkIn(const WorkIn&) = delete;
    WorkIn& operator=(const WorkIn&) = delete;

private:
    std::filesystem::path m_old;
};

// The whole file, byte for byte; empty when it does not open.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---- documents and pages --------------------------------------------------------------

inline bool sameBitmap(const QkZandavor::Bitmap& a, const QkZandavor::Bitmap& b) {
    return a.get_width() == b.get_width() && a.get_height() == b.get_height() &&
           a.get_data() == b.get_data();
}

}  // namespace test_support

#endif
