#ifndef ZNDVR_INFOMINE_EXTRAS_BUILD_H
#define ZNDVR_INFOMINE_EXTRAS_BUILD_H

// Building a store from batches. A batch holds documents in a document
// table (MTB) and their page images (ZBM) but no field or vendor database;
// the builds derive both with the three collector passes, either
// - in memory, inside the store object of one batch stream set that the
//   engine is about to learn from (nothing is written), or
// - on disk, for an InfoMine stream set in create mode: every batch's field
//   database is written as a numbered file, batches are copied to that
//   numbering where their names differ, and one vendor database and one
//   project file complete the file set that the set's Open reads back.
// The class field of a build is the set's declared class field; its name is
// the vendor number field of the collector.

#include <cstdint>
#include <string>
#include <vector>

class ZNDVR_InfoMine_ZDB;

class ZNDVR_FileLocks;

namespace QkZandavor {
class BatchStreamSet;
class InfoMineStreamSet;
}  // namespace QkZandavor

// In memory: builds the field and vendor databases of the set's own store
// from its document table, with the declared types in place of the stored
// ones, and makes file 0 current (DefineConfigInfo then turns the batch into
// a store). Pass 2's document count; the set's own document count when it
// has no class field or none of its documents names one (an extraction-only
// batch, nothing built); 0 when the set has no store or no documents or a
// database cannot be finished.
uint32_t make_infomine(QkZandavor::BatchStreamSet& set);

// On disk: builds the store named by the set's base name from the batches
// (base names of batch stream sets) in list order. Batches that do not open
// or hold no documents get no number. Nothing is written when a batch would
// be destroyed: a copy onto its own files, or onto the files of a batch
// still to be read, is refused first. The total of documents in the written
// field databases; 0 when refused or when a copy or a write fails (the
// files written before then are left, but no project file names them).
// With `locks`, the project file and every file before it is written are
// locked there (see ZNDVR_FileLocks), and a file another writer holds
// refuses the build (0, logged) from that file on.
uint64_t make_infomine(const QkZandavor::InfoMineStreamSet& set,
                       const std::vector<std::string>& batches,
                       ZNDVR_FileLocks* locks = nullptr);

// Writes base name + ".zcf" for the file set base name + "%08d" numbered
// `first` to `final`, with the fields and the vendor field of `zdb`. The
// base name is split at its last "/" (or else its last "\") into MAIN_PATH
// and PREV_NAME; without a separator MAIN_PATH is "./". True when the file
// was written and its stream ended in a good state.
bool make_infomine_zcf(const std::string& baseName, const ZNDVR_InfoMine_ZDB* zdb,
                       int32_t first, int32_t final);

// Copies the file `source` to `destination` (created or truncated). False
// (logged) when either does not open, the two are one file, or a read or
// write fails.
bool copy_file(const std::string& destination, const std::string& source);

#endif
