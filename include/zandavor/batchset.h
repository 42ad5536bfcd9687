#ifndef ZANDAVOR_BATCHSET_H
#define ZANDAVOR_BATCHSET_H

// The stream set through which a client builds a batch: a document table
// (MTB) and a page-image store (ZBM) written side by side, one document at
// a time, on two files named after a base name (base + ".mtb", base +
// ".zbm") or on two streams the caller supplies. The same class reopens a
// finished batch for learning.

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "zandavor/document.h"
#include "zandavor/export.h"
#include "zandavor/image.h"
#include "zandavor/streamset.h"

class ZNDVR_FileLocks;

namespace QkZandavor {

// Description of a caller's one-bit page image in the layout of a device
// independent GDI bitmap: `height` rows from the top down, each row
// `widthBytes` bytes long and padded to a whole 16-bit word, the leftmost
// pixel of each byte in its most significant bit. The record only points at
// the pixels; the caller keeps them alive for the call it is handed to.
struct BITMAP {
    int32_t width = 0;        // pixels per row, above 0
    int32_t height = 0;       // rows, above 0
    int32_t widthBytes = 0;   // bytes per row: (width + 15) / 16 * 2
    uint16_t planes = 1;      // must be 1
    uint16_t bitsPerPixel = 1;  // must be 1
    const void* bits = nullptr;  // height * widthBytes bytes
};

class ZANDAVOR_API BatchStreamSet : public StreamSetBase {
public:
    BatchStreamSet();
    // Closes the set first, so a batch never closed explicitly is finished.
    ~BatchStreamSet() override;

    // Starts a new batch on base name + ".mtb" and ".zbm" (created or
    // truncated). False with a logged message when the set is open already
    // or a file or store cannot be started.
    //
    // A set that writes its own files (Create, Open(true)) holds an exclusive
    // advisory lock (flock) on both until Close, so a second writer of the
    // same batch, another set in this process or in another process, is
    // refused (false, with a logged line naming the file) before anything
    // is truncated or written. Read-only opens take no lock and are never
    // refused. Where the file system takes no locks, the files are opened
    // unguarded and that is logged.
    bool Create();
    // Starts a new batch on the caller's streams, which stay the caller's
    // and must outlive the set's use of them (until Close). The set takes no
    // lock on them: keeping two writers off one stream is the caller's job.
    bool Create(std::iostream* mtb, std::iostream* zbm);

    // Opens the batch on base name + ".mtb" and ".zbm"; writable opens for
    // reading and writing, so documents can be appended behind the stored
    // ones (locked as for Create). False (logged) when a file does not open,
    // holds no batch, or is locked by another writer.
    bool Open(bool writable);
    // The same on the caller's streams (no lock; see Create).
    bool Open(std::iostream* mtb, std::iostream* zbm, bool writable);
    using StreamSetBase::Open;

    // Finishes both stores (writing their indexes and headers when they were
    // written to), closes the set's own files and resets the set. False
    // (logged) when a store could not be finished; the set is closed all the
    // same.
    bool Close() override;

    std::iostream* GetStreamMTB() override { return m_streamMTB; }
    std::iostream* GetStreamZBM() override { return m_streamZBM; }

    // Stores one document with one page image per PageInfo, in page order.
    // Pages whose rotation origin is not 255 are padded to whole bytes and
    // turned into the orientation of their words in place (the caller's
    // bitmaps change); the document's line list is replaced by the lines the
    // store built. `lineOverflow`, when not null, receives the line
    // builder's overflow flag. True when the document was stored; a refused
    // document leaves no trace in the batch.
    bool AddDocument(DocumentAdapter* document, std::vector<Bitmap>& pages, bool* lineOverflow);
    // The same from GDI-style page records; every page is copied, padded to
    // whole 16-bit words and turned into the orientation of its words,
    // whatever its rotation origin. The records are only read.
    bool AddDocument(DocumentAdapter* document, const std::vector<const BITMAP*>& pages,
                     bool* lineOverflow);

    void SetBaseName(const std::string& baseName) { m_baseName = baseName; }
    const std::string& GetBaseName() const { return m_baseName; }

private:
    // Both AddDocument forms; exactly one of the two page lists is given.
    bool addDocument(DocumentAdapter* document, std::vector<Bitmap>* bitmaps,
                     const std::vector<const BITMAP*>* records, bool* lineOverflow);
    // Field check against the declaration: one type code per field of the
    // document, or false (logged) when the fields do not match it.
    bool checkRequiredFields(const DocumentAdapter& document, std::vector<uint8_t>& types) const;
    // Keeps the page store from ever counting a document whose pages were
    // stored only in part.
    void abandonPageStore();
    // Opens both files, or neither (logged under `where`); `lock` first
    // takes both files' locks (creating missing files when `create`).
    bool openFiles(std::ios_base::openmode mode, bool lock, bool create, const char* where);

    bool m_opened = false;
    bool m_createMode = false;
    bool m_ownsFiles = false;
    bool m_pageStoreBroken = false;
    std::string m_baseName;
    std::fstream m_mtbFile;
    std::fstream m_zbmFile;
    std::iostream* m_streamMTB = nullptr;
    std::iostream* m_streamZBM = nullptr;
    std::unique_ptr<ZNDVR_FileLocks> m_locks;  // the own files' write locks
};

}  // namespace QkZandavor

#endif
