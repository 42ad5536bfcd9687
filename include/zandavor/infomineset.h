#ifndef ZANDAVOR_INFOMINESET_H
#define ZANDAVOR_INFOMINESET_H

// The stream set over a finished document store on disk: it opens the store
// through its project configuration file, or builds a store on disk from
// batches written earlier by batch stream sets. A set opened this way can be
// connected to the engine for learning.

#include <memory>
#include <string>
#include <vector>

#include "zandavor/export.h"
#include "zandavor/streamset.h"

class ZNDVR_FileLocks;

namespace QkZandavor {

class ZANDAVOR_API InfoMineStreamSet : public StreamSetBase {
public:
    InfoMineStreamSet();
    ~InfoMineStreamSet() override;

    // Puts the set in create mode; nothing is written until AddBatches.
    // False (logged) when the set is open already.
    bool Create();

    // In create mode, builds the store named by the base name from the
    // batches (base names of batch stream sets): numbered document tables,
    // page stores and field databases, one vendor database and the project
    // file base name + ".zcf". Batches are copied to the numbered names
    // where theirs differ; a batch is never overwritten. False (logged)
    // outside create mode, when the build is refused, or when no store was
    // written.
    //
    // The set holds an exclusive advisory lock (flock) on the project file
    // and on every file it writes until Close: a second build of the same
    // store, or a batch set writing one of those files, in this process or
    // another, is refused with a logged line naming the file. Where the file
    // system takes no locks, the build goes on unguarded and logs it. Open
    // only reads and takes no lock.
    bool AddBatches(const std::vector<std::string>& batches);

    // Opens the store named by the project file (config file name). True
    // when it holds documents; GetTermDocumentNumber is their number, 0
    // after a failure. False (logged) when the set is open already.
    bool Open() override;

    // Leaves create or read mode and releases the locks AddBatches took;
    // the store object stays for the next use. Always true (the set writes
    // nothing at close).
    bool Close() override;

    const std::string& GetConfigFileName() const { return m_configFileName; }
    void SetConfigFileName(const std::string& fileName) { m_configFileName = fileName; }
    // Path prefix of the store files that AddBatches writes.
    const std::string& GetBaseName() const { return m_baseName; }
    void SetBaseName(const std::string& baseName) { m_baseName = baseName; }

private:
    bool m_opened = false;
    bool m_createMode = false;
    std::string m_configFileName;
    std::string m_baseName;
    std::unique_ptr<ZNDVR_FileLocks> m_locks;  // the written files' locks
};

}  // namespace QkZandavor

#endif
