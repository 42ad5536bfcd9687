#ifndef ZNDVR_FILELOCKS_H
#define ZNDVR_FILELOCKS_H

// Exclusive advisory locks (flock) on the files a stream set writes, so that
// two writers of one file, in one process or in two, cannot both go on: the
// second is refused instead of one losing the other's documents.
//
// Each lock is taken on a descriptor of its own, opened here on the file's
// path. flock locks belong to the open file description, so a second set in
// the same process (its own descriptor) is refused just as another process
// is, and the lock does not depend on how the stream that writes the file
// was opened. Readers take no lock and are never refused.

#include <string>
#include <vector>

class ZNDVR_FileLocks {
public:
    ZNDVR_FileLocks() = default;
    // Releases every lock held.
    ~ZNDVR_FileLocks();
    ZNDVR_FileLocks(const ZNDVR_FileLocks&) = delete;
    ZNDVR_FileLocks& operator=(const ZNDVR_FileLocks&) = delete;

    // Locks `path` until release. With `create` a missing file is created
    // (empty; an existing one is never truncated) and `created`, when
    // given, says whether this call made it. A file already held here (by
    // any spelling of its path) passes at once.
    //
    // False, logged under `where` with the file's name, only when another
    // open of the file holds its lock. A file system that takes no locks is
    // logged and passes (unguarded, as before locks existed); so does a file
    // that cannot be opened here, whose own open then reports it.
    bool lock(const std::string& path, bool create, const char* where, bool* created = nullptr);

    // Releases every lock (closing the descriptors).
    void releaseAll();

    bool empty() const { return m_held.empty(); }

    // The call that takes a lock, flock by default; a test stands in a file
    // system without locks with its own. Null puts flock back.
    using LockCall = int (*)(int fd, int operation);
    static void setLockCall(LockCall call);

private:
    std::vector<int> m_held;  // one descriptor per locked file
};

#endif
