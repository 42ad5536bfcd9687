/*
 * Runs the life cycle of a set through two flags: Create or Open marks it opened, AddBatches is
 * accepted only after Create, and Close clears both so the set can be used again. The lock holder
 * made in the constructor serves every batch call until then.
 */
#include "zandavor/infomineset.h"

#include <cstdint>

#include "model/zndvr_log.h"
#include "store/zndvr_filelocks.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_extras_build.h"

namespace QkZandavor {

InfoMineStreamSet::InfoMineStreamSet() : m_locks(std::make_unique<ZNDVR_FileLocks>()) {}

InfoMineStreamSet::~InfoMineStreamSet() = default;

bool InfoMineStreamSet::Create() {
    if (m_opened) {
        ZNDVR_LOG("QkZandavor::InfoMineStreamSet::Create", "Call Close first.\n");
        return false;
    }
    m_opened = true;
    m_createMode = true;
    return true;
}

bool InfoMineStreamSet::AddBatches(const std::vector<std::string>& batches) {
    if (!m_opened || !m_createMode) {
        ZNDVR_LOG("QkZandavor::InfoMineStreamSet::AddBatches",
                  "InfoMine not opened in create mode. Cannot add batch.\n");
        return false;
    }
    // The locks belong to the set, not to this call, so those taken here last until Close or
    // destruction. Zero means failure.
    return make_infomine(*this, batches, m_locks.get()) != 0;
}

bool InfoMineStreamSet::Open() {
    static const char* const where = "QkZandavor::InfoMineStreamSet::Open";
    if (m_opened) {
        ZNDVR_LOG(where, "Call Close first.\n");
        return false;
    }
    // Without a store the count is -1, which takes the same failure path as a negative code or an
    // empty store (0).
    const int32_t documents =
        m_store != nullptr ? m_store->ReadConfigInfo(m_configFileName) : -1;
    if (documents > 0) {
        setTermDocumentNumber(static_cast<uint32_t>(documents));
        m_opened = true;
    } else {
        setTermDocumentNumber(0);
        ZNDVR_LOG(where, "Failed to open InfoMine from <%s> (returned %d).\n",
                  m_configFileName.c_str(), static_cast<int>(documents));
    }
    return m_opened;
}

bool InfoMineStreamSet::Close() {
    m_locks->releaseAll();
    m_opened = false;
    m_createMode = false;
    StreamSetBase::Close();
    return true;
}

}  // namespace QkZandavor
