#include "zandavor/logger.h"

#include <cstdarg>

namespace QkZandavor {

namespace {

// One entry, flushed at once so that nothing is lost if the host dies.
ZANDAVOR_PRINTF(2, 0) void writeEntry(std::FILE* file, const char* format, va_list args) {
    // No newline is added, so the format must carry its own.
    std::vfprintf(file, format, args);
    std::fflush(file);
}

// The plain logger a FileLogger took the place of (see GetFileInstance).
Logger* g_retired = nullptr;

}  // namespace

Logger* Logger::s_pInstance = nullptr;

Logger::Logger() = default;

// Out of line so that the vtable and typeinfo live in libzandavor and a
// dynamic_cast to FileLogger works from other shared objects.
Logger::~Logger() = default;

Logger& Logger::GetInstance() {
    if (s_pInstance == nullptr) s_pInstance = new Logger();
    return *s_pInstance;
}

Logger& Logger::GetInstance(bool logMessages, bool logDebugInfo, bool logEpicDebug) {
    Logger& logger = GetInstance();
    // Overwrites the flags even on an instance that already existed.
    logger.m_logMessages = logMessages;
    logger.m_logDebugInfo = logDebugInfo;
    logger.m_logEpicDebug = logEpicDebug;
    return logger;
}

void Logger::setPointer(Logger* logger) {
    // Without this check, passing the current logger would delete it and keep a dangling pointer.
    if (logger == s_pInstance) return;
    // The class owns its instance, so a logger passed in must come from new. After a null, the
    // next GetInstance creates a fresh one.
    delete s_pInstance;
    s_pInstance = logger;
}

Logger* Logger::getPointer() { return s_pInstance; }

void Logger::WriteMessage(const char* format, ...) {
    if (!m_logMessages) return;
    va_list args;
    va_start(args, format);
    writeEntry(stderr, format, args);
    va_end(args);
}

void Logger::WriteDebugInfo(const char* format, ...) {
    if (!m_logDebugInfo) return;
    va_list args;
    va_start(args, format);
    writeEntry(stderr, format, args);
    va_end(args);
}

void Logger::WriteEpicDebug(const char* format, ...) {
    if (!m_logEpicDebug) return;
    va_list args;
    va_start(args, format);
    writeEntry(stderr, format, args);
    va_end(args);
}

FileLogger::FileLogger() = default;

FileLogger::~FileLogger() { Close(); }

Logger& FileLogger::GetInstance() {
    // Creates a FileLogger only if no instance exists; otherwise the current one is returned,
    // whatever its type.
    if (s_pInstance == nullptr) s_pInstance = new FileLogger();
    return *s_pInstance;
}

FileLogger& FileLogger::GetFileInstance() {
    if (auto* file = dynamic_cast<FileLogger*>(s_pInstance)) return *file;
    // A plain logger handed out earlier may still be referred to; it is kept
    // (reachable from here) instead of being deleted under its users. At
    // most one is ever retired: a FileLogger, once current, stays current.
    auto* file = new FileLogger();
    if (s_pInstance != nullptr) {
        file->m_logMessages = s_pInstance->GetLogMessages();
        file->m_logDebugInfo = s_pInstance->GetLogDebugInfo();
        file->m_logEpicDebug = s_pInstance->GetLogEpicDebug();
        g_retired = s_pInstance;
    }
    s_pInstance = file;
    return *file;
}

bool FileLogger::Open(const std::string& fileName, bool logMessages, bool logDebugInfo,
                      bool logEpicDebug) {
    m_logMessages = logMessages;
    m_logDebugInfo = logDebugInfo;
    m_logEpicDebug = logEpicDebug;
    // Closing first means an empty name or failed open leaves no file, so later entries are
    // dropped.
    Close();
    if (fileName.empty()) return false;
    // Mode w+b truncates an existing file.
    m_logFile = std::fopen(fileName.c_str(), "w+b");
    return m_logFile != nullptr;
}

void FileLogger::Close() {
    if (m_logFile != nullptr) {
        std::fclose(m_logFile);
        // The reset makes a repeated Close, such as the destructor's, do nothing.
        m_logFile = nullptr;
    }
}

void FileLogger::WriteMessage(const char* format, ...) {
    if (!m_logMessages || m_logFile == nullptr) return;
    va_list args;
    va_start(args, format);
    writeEntry(m_logFile, format, args);
    va_end(args);
}

void FileLogger::WriteDebugInfo(const char* format, ...) {
    if (!m_logDebugInfo || m_logFile == nullptr) return;
    va_list args;
    va_start(args, format);
    writeEntry(m_logFile, format, args);
    va_end(args);
}

void FileLogger::WriteEpicDebug(const char* format, ...) {
    if (!m_logEpicDebug || m_logFile == nullptr) return;
    va_list args;
    va_start(args, format);
    writeEntry(m_logFile, format, args);
    va_end(args);
}

}  // namespace QkZandavor
