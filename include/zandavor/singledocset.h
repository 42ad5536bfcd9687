#ifndef ZANDAVOR_SINGLEDOCSET_H
#define ZANDAVOR_SINGLEDOCSET_H

// The stream set that holds exactly one document in memory: a complete
// one-document table (MTB) and page-image store (ZBM) in two memory
// buffers, so that the engine can extract from it without any file. Every
// SetDocument replaces the previous document.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "zandavor/batchset.h"
#include "zandavor/document.h"
#include "zandavor/export.h"
#include "zandavor/image.h"
#include "zandavor/streamset.h"

namespace QkZandavor {

class ZANDAVOR_API SingleDocStreamSet : public StreamSetBase {
public:
    SingleDocStreamSet();
    ~SingleDocStreamSet() override;

    // Replaces the set's contents by one document with one page image per
    // PageInfo. Its fields are stored untyped (type 255). The Bitmap form
    // stores every page exactly as given; the caller's document gets the
    // lines the store built. True when the document was stored.
    bool SetDocument(DocumentAdapter* document, std::vector<Bitmap>& pages, bool* lineOverflow);
    // The same from GDI-style page records: every page is copied, padded to
    // whole 16-bit words and turned into the orientation of its words.
    bool SetDocument(DocumentAdapter* document, const std::vector<const BITMAP*>& pages,
                     bool* lineOverflow);

    // Reads the stored document back so that the store serves it. False
    // (logged) before any successful SetDocument.
    bool Open() override;

    // Pages TIFF-coded (true) or stored as their rows (false, the default).
    void SetCompression(bool compression) { m_compression = compression; }
    bool GetCompression() const { return m_compression; }

    // The set's own memory streams.
    std::iostream* GetStreamMTB() override;
    std::iostream* GetStreamZBM() override;

private:
    class Memory;

    bool setDocument(DocumentAdapter* document, std::vector<Bitmap>* bitmaps,
                     const std::vector<const BITMAP*>* records, bool* lineOverflow);

    bool m_compression = false;
    std::unique_ptr<Memory> m_memory;
};

}  // namespace QkZandavor

#endif
