#ifndef ZANDAVOR_LOGGER_H
#define ZANDAVOR_LOGGER_H

#include <cstdio>
#include <string>

#include "zandavor/export.h"

namespace QkZandavor {

// Process-wide logger. Three independent switches choose which kinds of
// output are written; all are off until a client turns them on. The plain
// logger writes to standard error.
class ZANDAVOR_API Logger {
public:
    static Logger& GetInstance();
    static Logger& GetInstance(bool logMessages, bool logDebugInfo, bool logEpicDebug);

    virtual void WriteMessage(const char* format, ...) ZANDAVOR_PRINTF(2, 3);
    virtual void WriteDebugInfo(const char* format, ...) ZANDAVOR_PRINTF(2, 3);
    virtual void WriteEpicDebug(const char* format, ...) ZANDAVOR_PRINTF(2, 3);

    void SetLogMessages(bool on) { m_logMessages = on; }
    bool GetLogMessages() const { return m_logMessages; }
    void SetLogDebugInfo(bool on) { m_logDebugInfo = on; }
    bool GetLogDebugInfo() const { return m_logDebugInfo; }
    void SetLogEpicDebug(bool on) { m_logEpicDebug = on; }
    bool GetLogEpicDebug() const { return m_logEpicDebug; }

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

protected:
    // Only the library ends the process-wide logger (when another takes its
    // place), so a client cannot delete the one everyone writes to.
    Logger();
    virtual ~Logger();
    // Destroys the current logger and makes `logger` current.
    static void setPointer(Logger* logger);
    static Logger* getPointer();

    bool m_logMessages = false;
    bool m_logDebugInfo = false;
    bool m_logEpicDebug = false;

    static Logger* s_pInstance;
};

// Logger that writes to a file and flushes after every call; it never falls
// back to standard error.
class ZANDAVOR_API FileLogger : public Logger {
public:
    // Returns the current logger if there is one (of whatever kind);
    // otherwise makes a FileLogger without a file current.
    static Logger& GetInstance();
    // The current logger as a FileLogger, whatever was called before: when
    // the current logger is a plain one (made by Logger::GetInstance or by
    // anything the library logged), a FileLogger without a file takes its
    // place and its switches. The plain logger is not destroyed, so a
    // reference to it stays valid (and still writes to standard error); the
    // library's own lines go to the new logger.
    static FileLogger& GetFileInstance();

    // Sets the switches, closes an open file and opens `fileName` ("w+b").
    // True exactly when a file is open afterwards.
    bool Open(const std::string& fileName, bool logMessages, bool logDebugInfo,
              bool logEpicDebug);
    void Close();

    void WriteMessage(const char* format, ...) override ZANDAVOR_PRINTF(2, 3);
    void WriteDebugInfo(const char* format, ...) override ZANDAVOR_PRINTF(2, 3);
    void WriteEpicDebug(const char* format, ...) override ZANDAVOR_PRINTF(2, 3);

protected:
    FileLogger();
    ~FileLogger() override;

    std::FILE* m_logFile = nullptr;
};

}  // namespace QkZandavor

#endif
