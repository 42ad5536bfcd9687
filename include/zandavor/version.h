#ifndef ZANDAVOR_VERSION_H
#define ZANDAVOR_VERSION_H

#include <string>

#include "zandavor/export.h"

namespace QkZandavor {

ZANDAVOR_API int ZANDAVOR_VersionMajor();
ZANDAVOR_API int ZANDAVOR_VersionMinor();
ZANDAVOR_API int ZANDAVOR_VersionStep();
// "1.0.39"
ZANDAVOR_API std::string ZANDAVOR_Version();
// "Zandavor engine version 1.0 Build 39 <build date>"
ZANDAVOR_API std::string ZANDAVOR_VersionLong();
// "Zandavor engine version 1.0.39 Build <build date> (Wobbly Egret)"
ZANDAVOR_API std::string ZANDAVOR_VersionLonger();

}  // namespace QkZandavor

#endif
