#ifndef ZDI_STREAMSET_INTERNAL_H
#define ZDI_STREAMSET_INTERNAL_H

// Pieces the stream sets share that are not part of the exported interface:
// the input checks of a document and its pages, and the preparation of a
// page image before it is stored.

#include <cstdint>
#include <string>
#include <vector>

#include "zandavor/batchset.h"
#include "zandavor/document.h"
#include "zandavor/image.h"

class ZNDVR_InfoMine;

namespace zdi_streamset {

// True when a project file can name files under `baseName`: it holds none
// of "<", ">", CR, LF or "~" (the project file's own delimiters, and "~",
// which its reader turns into "."). A refused name is logged under the
// caller's qualified name `where`.
bool storeBaseNameIsValid(const std::string& baseName, const char* where);

// True when a project file's field line can hold the field name `name`: it
// is not empty, holds no blank, TAB or line break (the name ends at the
// first blank or TAB), does not start with "<" (a parameter line) and is
// short enough for its line, which holds it twice. A refused name is
// logged under `where`.
bool projectFieldNameIsValid(const std::string& name, const char* where);

// True unless a field of `document` that is its class field (its id is
// `classId`, or it has no id and its name is `className`) holds a text that
// is not a vendor number (an unsigned decimal, as the vendor database reads
// it). An empty value passes. A refused value is logged under `where`.
bool classValueIsVendorNumber(const DocumentAdapter& document, int32_t classId,
                              const std::string& className, const char* where);

// Largest side of a stored page image.
constexpr uint64_t kMaxStoredSide = 0xFFFF;

// `value` raised to the next multiple of `step` (a power of two).
constexpr uint64_t padded(uint64_t value, uint64_t step) { return (value + step - 1) & ~(step - 1); }

// Checks the caller's document and pages before anything is stored: the
// pages are either `bitmaps` or page `records` (exactly one of them is
// given), one per page of the document; every word lies on one of them.
// The first fault is logged under `where` and fails the check.
//
// A page bitmap needs a size, rows of exactly its row length, and sides a
// stored page can hold once padded: it is padded to whole bytes when
// `padUnlessOrigin255` is set and the page's rotation origin is not 255,
// and stored as given otherwise. A page record is always padded to whole
// 16-bit words: it needs bits, a positive size, one plane of one bit per
// pixel and rows of exactly (width + 15) / 16 * 2 bytes.
bool checkDocumentPages(const DocumentAdapter& document,
                        const std::vector<QkZandavor::Bitmap>* bitmaps,
                        const std::vector<const QkZandavor::BITMAP*>* records,
                        bool padUnlessOrigin255, const char* where);

// A checked page record as a bitmap padded to whole 16-bit words in both
// directions: the source rows in order, the pad bits of every row cleared,
// zero rows below. False (logged) when the memory cannot be had.
bool bitmapFromRecord(const QkZandavor::BITMAP& record, QkZandavor::Bitmap& out,
                      const char* where);

// `source` padded to whole bytes in both directions into `out`: the rows
// unchanged apart from their unused last bits, which are cleared so that
// they never turn into ink when the width grows, and zero rows below.
// False (logged) when the memory cannot be had.
bool padToBytes(const QkZandavor::Bitmap& source, QkZandavor::Bitmap& out, const char* where);

// Brings page `pageIndex` of the document just converted into the store's
// document table and its padded bitmap into one orientation, then marks the
// page record as upright (origin 255, angle 0). False (logged) when the
// page cannot be repaired.
bool preparePage(ZNDVR_InfoMine& store, int32_t pageIndex, QkZandavor::Bitmap& bitmap,
                 const char* where);

}  // namespace zdi_streamset

#endif
