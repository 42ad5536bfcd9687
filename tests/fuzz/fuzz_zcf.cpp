// Fuzz target of the project-file reader: read the input as a project
// file from a memory stream, as the store reads one from disk, and look at
// everything the read gave.

#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"
#include "store/zndvr_infomine_zcf.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::logToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zfuzz::MemoryStream in(data, size);
    ZNDVR_ConfigInfo info;
    ZNDVR_ConfigReader::read(in.stream, info);
    zfuzz::touch(info.mainPath.c_str());
    zfuzz::touch(info.prevName.c_str());
    zfuzz::touch(info.postName.c_str());
    zfuzz::touch(info.vendorField.c_str());
    for (const ZNDVR_RequiredField& f : info.requiredFields) {
        zfuzz::expect(f.zdbIndex == -1 && f.type >= 0 && f.type <= 4);
        zfuzz::touch(f.name.c_str());
        zfuzz::touch(f.alias.c_str());
    }
    for (const std::string& v : info.validators) {
        zfuzz::expect(!v.empty() && v.size() <= ZNDVR_ConfigReader::MAX_LINE);
        zfuzz::touch(v.c_str());
    }
    return 0;
}
