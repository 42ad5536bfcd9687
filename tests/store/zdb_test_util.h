#ifndef ZANDAVOR_TESTS_STORE_ZDB_TEST_UTIL_H
#define ZANDAVOR_TESTS_STORE_ZDB_TEST_UTIL_H

// Helpers of the field-database tests: a database's stored bytes and its
// column names and comments as plain strings.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "store/zndvr_infomine_zdb.h"

namespace zdbtest {

// The stream `db` writes.
inline std::string written(ZNDVR_InfoMine_ZDB& db) {
    std::ostringstream out(std::ios::binary);
    db.write(out);
    EXPECT_TRUE(out.good());
    return out.str();
}

// "<error>" where the database has no such column.
inline std::string name(const ZNDVR_InfoMine_ZDB& db, int32_t field) {
    const char* n = nullptr;
    return db.getFieldName(field, n) == 0 ? std::string(n) : std::string("<error>");
}

inline std::string comment(const ZNDVR_InfoMine_ZDB& db, int32_t field) {
    const char* n = nullptr;
    return db.getFieldComment(field, n) == 0 ? std::string(n) : std::string("<error>");
}

}  // namespace zdbtest

#endif
