#ifndef ZNDVR_LOG_H
#define ZNDVR_LOG_H

// The location-prefix convention of every diagnostic: a prefix call with the
// source path, the qualified function name and the line, then the message.
// Formats are always literals; outside text goes in through "%s".

#include "zandavor/logger.h"

#define ZNDVR_LOG(qualifiedName, ...)                                              \
    do {                                                                           \
        ::QkZandavor::Logger::GetInstance().WriteMessage("%s::%s:%d: ", __FILE__,  \
                                                         qualifiedName, __LINE__); \
        ::QkZandavor::Logger::GetInstance().WriteMessage(__VA_ARGS__);             \
    } while (0)

#define ZNDVR_DEBUG(qualifiedName, ...)                                              \
    do {                                                                             \
        ::QkZandavor::Logger::GetInstance().WriteDebugInfo("%s::%s:%d :", __FILE__,  \
                                                           qualifiedName, __LINE__); \
        ::QkZandavor::Logger::GetInstance().WriteDebugInfo(__VA_ARGS__);             \
    } while (0)

// Trace line written first by every public operation of the field extractor.
#define ZNDVR_TRACE(qualifiedName)                                                     \
    ::QkZandavor::Logger::GetInstance().WriteMessage("!TR! %s::%s:%d\n", __FILE__,     \
                                                     qualifiedName, __LINE__)

// Epic-debug output carries no prefix.
#define ZNDVR_EPIC(...) ::QkZandavor::Logger::GetInstance().WriteEpicDebug(__VA_ARGS__)

#endif
