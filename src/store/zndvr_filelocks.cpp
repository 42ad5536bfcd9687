/*
 * Takes flock locks without waiting and keeps one open descriptor per locked file, since the lock
 * lives exactly as long as that descriptor. A request opens or creates the file, looks for it
 * among those already held, and only then asks for the lock. Releasing is just closing the
 * descriptors, which the destructor also does.
 */
#include "store/zndvr_filelocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/zndvr_log.h"

namespace {

ZNDVR_FileLocks::LockCall g_lockCall = ::flock;

int openForLock(const std::string& path, bool create, bool& created) {
    created = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        // O_EXCL lets one opener win the creation, so created is true only for the real maker; the
        // loser opens the existing file. O_CLOEXEC keeps a program started by exec from inheriting
        // the descriptor and prolonging the lock.
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
        if (fd >= 0)
            created = true;
        else if (errno == EEXIST)  // made by someone else meanwhile
            fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    return fd;
}

// Device and inode identify the file, so links match too; a failed fstat counts as different.
bool sameFile(int a, int b) {
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

ZNDVR_FileLocks::~ZNDVR_FileLocks() { releaseAll(); }

void ZNDVR_FileLocks::setLockCall(LockCall call) { g_lockCall = call != nullptr ? call : ::flock; }

bool ZNDVR_FileLocks::lock(const std::string& path, bool create, const char* where,
                           bool* created) {
    if (created != nullptr) *created = false;
    bool made = false;
    const int fd = openForLock(path, create, made);
    if (fd < 0) return true;  // the caller's own open of the file reports why
    // This must precede the lock call: fd has its own open file description, so flock would
    // conflict with the lock this object already holds.
    for (const int held : m_held) {
        if (sameFile(fd, held)) {
            ::close(fd);
            return true;
        }
    }
    if (g_lockCall(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because later calls may overwrite errno.
        const int error = errno;
        if (error == EWOULDBLOCK) {
            ::close(fd);
            ZNDVR_LOG(where, "<%s> is open for writing elsewhere (locked by another set or "
                             "process). Not opening it.\n", path.c_str());
            return false;
        }
        // ENOLCK, EOPNOTSUPP and the like: the file system cannot say.
        ZNDVR_LOG(where, "Cannot lock <%s> (%s). Opening it without a lock.\n", path.c_str(),
                  std::strerror(error));
        ::close(fd);
        if (created != nullptr) *created = made;
        return true;
    }
    m_held.push_back(fd);
    if (created != nullptr) *created = made;
    return true;
}

void ZNDVR_FileLocks::releaseAll() {
    // Closing the last descriptor of the open file description drops its lock.
    for (const int held : m_held) ::close(held);
    m_held.clear();
}
