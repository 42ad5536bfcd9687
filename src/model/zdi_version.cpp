/*
 * Formats one set of version constants into integers and three texts, so the getters and the
 * strings agree. Each text is written into a buffer and returned as a std::string copy. The two
 * longer texts also carry the compile date, which is normalised once on the first request and then
 * reused.
 */
#include "zandavor/version.h"

#include <cstdio>

namespace QkZandavor {
namespace {

constexpr int kMajor = 1;
constexpr int kMinor = 0;
constexpr int kStep = 39;
constexpr const char* kReleaseName = "(Wobbly Egret)";

// __DATE__ pads a one-digit day with a blank ("Jul  2 2020"); the version
// texts use single blanks.
const char* buildDate() {
    static char date[sizeof(__DATE__)] = {};
    // A leading NUL means the date has not been built yet.
    if (date[0] == '\0') {
        const char* src = __DATE__;
        size_t out = 0;
        for (size_t i = 0; src[i] != '\0'; ++i) {
            // Skipping a blank after a blank only shortens the text, so it fits an array sized for
            // __DATE__ with its NUL.
            if (src[i] == ' ' && out > 0 && date[out - 1] == ' ') continue;
            date[out++] = src[i];
        }
        date[out] = '\0';
    }
    return date;
}

}  // namespace

int ZANDAVOR_VersionMajor() { return kMajor; }
int ZANDAVOR_VersionMinor() { return kMinor; }
int ZANDAVOR_VersionStep() { return kStep; }

std::string ZANDAVOR_Version() {
    static char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d.%d.%d", kMajor, kMinor, kStep);
    return std::string(buffer);
}

std::string ZANDAVOR_VersionLong() {
    static char buffer[128];
    // The step is shown as the build number here, "1.0 Build 39", while the other two texts give
    // "1.0.39".
    std::snprintf(buffer, sizeof buffer, "Zandavor engine version %d.%d Build %d %s", kMajor,
                  kMinor, kStep, buildDate());
    return std::string(buffer);
}

std::string ZANDAVOR_VersionLonger() {
    static char buffer[256];
    std::snprintf(buffer, sizeof buffer, "Zandavor engine version %d.%d.%d Build %s %s", kMajor,
                  kMinor, kStep, buildDate(), kReleaseName);
    return std::string(buffer);
}

}  // namespace QkZandavor
