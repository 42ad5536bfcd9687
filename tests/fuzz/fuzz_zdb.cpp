// Fuzz target of the field database reader: load the input as a field (or
// vendor) database, then print every value of every row and read every
// field's name, comment and type, as the store does when it opens one.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "store/zndvr_infomine_zdb.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::logToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zfuzz::MemoryStream in(data, size);
    ZNDVR_InfoMine_ZDB db;
    if (db.Load(in.stream) != 0) return 0;
    zfuzz::expect(db.isReady());

    const int32_t fields = static_cast<int32_t>(db.getFields());
    std::string firstName;
    for (int32_t f = 0; f < fields; ++f) {
        const char* name = nullptr;
        const char* comment = nullptr;
        if (db.getFieldName(f, name) == 0) {
            zfuzz::touch(name);
            if (f == 0) firstName = name;
        }
        if (db.getFieldComment(f, comment) == 0) zfuzz::touch(comment);
        (void)db.getFieldType(f);
    }

    char value[ZNDVR_InfoMine_ZDB::VALUE_TEXT_SIZE];
    const int64_t rows = db.getDocuments();
    for (int64_t row = 0; row < rows; ++row) {
        for (int32_t f = 0; f < fields; ++f) {
            std::memcpy(value, "untouched", 10);
            if (db.getValueText(f, row, value, sizeof value) == 0)
                zfuzz::expect(std::memchr(value, '\0', sizeof value) != nullptr);
        }
    }
    zfuzz::expect(db.getValueText(0, rows, value, sizeof value) != 0);
    (void)db.overwriteVendorField(firstName);
    return 0;
}
