#ifndef ZANDAVOR_TESTS_SUPPORT_SYNTHETIC_INVOICES_H
#define ZANDAVOR_TESTS_SUPPORT_SYNTHETIC_INVOICES_H

// Synthetic vendor documents for the learning, extraction, Java and
// benchmark code: invoices of several vendors, each vendor with its own
// layout, words, number, amount and date formats, every document jittered
// and filled with random values. Generation is deterministic: a seed gives
// the same documents, byte for byte, on every platform (the generator draws
// from a random source of its own and formats with fixed C formats).
//
// Two profiles:
// - LearningCycle: 8 vendors (a number of them can be asked for), 6
//   learning and 4 unseen documents each; fields Vendor (class), an
//   integer with a vendor pattern, a date (numeric or with a month name),
//   two amounts (both decimal styles, some with a thousands gap that the
//   store joins), a string, a phrase and a plain integer. One vendor prints
//   two pages (its totals and terms on the second).
// - Invoice: 6 vendors, 5 learning and 5 unseen documents each, 1-2 pages
//   of about 250 words with varying line items and decoy amounts; fields
//   Vendor, InvoiceNumber, InvoiceDate, Net, Vat, Total, where
//   Vat = Net x the vendor's rate (rounded half up to the cent) and
//   Total = Net + Vat.
//
// Every page is a 1x1 bitmap at rotation origin 255 (stored as given).
// A document's words are its OCR pieces; a printed token such as the amount
// "1 234,56" or the date "12 March 2024" may be several pieces, which the
// store's word and date merging join with single blanks into one word. The
// truth of a field is its printed token, in that joined form.

#include <cstdint>
#include <iosfwd>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "store/zdi_streambuf.h"
#include "zandavor/batchset.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/image.h"

namespace synthetic {

// Small, fast and the same everywhere (splitmix64).
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t next();
    // Uniform in [0, n); 0 when n is 0.
    uint32_t below(uint32_t n);
    // Uniform in [lo, hi]; lo when hi < lo.
    int32_t range(int32_t lo, int32_t hi);
    // True with the given chance in percent.
    bool chance(uint32_t percent) { return below(100) < percent; }
    // One element of a non-empty list.
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[below(static_cast<uint32_t>(items.size()))];
    }

private:
    uint64_t m_state;
};

enum class Profile { LearningCycle, Invoice };

// Declared field ids of the two profiles. Vendor is the class field
// (type "int", constant "COMPANY").
namespace cycle_field {
constexpr int16_t Vendor = 1;
constexpr int16_t InvoiceNumber = 2;  // integer, printed in the vendor's pattern
constexpr int16_t InvoiceDate = 3;    // date, labelled YYYYMMDD
constexpr int16_t Net = 4;            // amount
constexpr int16_t Total = 5;          // amount
constexpr int16_t CustomerId = 6;     // string
constexpr int16_t Terms = 7;          // phrase
constexpr int16_t OrderNumber = 8;    // integer, plain digits
}  // namespace cycle_field

namespace invoice_field {
constexpr int16_t Vendor = 1;
constexpr int16_t InvoiceNumber = 2;  // integer
constexpr int16_t InvoiceDate = 3;    // date, labelled YYYYMMDD
constexpr int16_t Net = 4;            // amount
constexpr int16_t Vat = 5;            // amount
constexpr int16_t Total = 6;          // amount
}  // namespace invoice_field

// The declarations: ids from 1, names without blanks, every field required.
QkZandavor::FieldDeclaration learningCycleDeclaration();
QkZandavor::FieldDeclaration invoiceDeclaration();
QkZandavor::FieldDeclaration declarationFor(Profile profile);

// One labelled field of a generated document.
struct FieldTruth {
    int16_t id = -1;
    std::string name;     // declared name
    std::string type;     // declared type name
    // The value in the document's FieldInfo, as a client's records hold it:
    // the vendor id, an integer's digits, a date as YYYYMMDD, an amount as
    // digits with a '.' and two decimals, a string or phrase as printed.
    std::string label;
    // The printed token as the store shows it after merging (pieces joined
    // by single blanks): what a right extraction returns. The class field's
    // is its vendor id, which is not printed.
    std::string printed;
    int32_t page = -1;    // page of the value; -1 for the class field
    BoundingBox box;      // union of the value's words; unset for the class field
};

// One printed token: one word of the store's merged view of the page.
struct Token {
    std::string text;     // the pieces joined by single blanks
    int32_t page = 0;
    BoundingBox box;      // union of the pieces
    int32_t pieces = 1;   // OCR words it is made of
};

struct SyntheticDocument {
    DocumentAdapter document;               // words, pages, fields, text, file name
    std::vector<QkZandavor::Bitmap> pages;  // one 1x1 bitmap per page
    int32_t vendorId = 0;                   // value of the class field
    int32_t vendorIndex = 0;                // 0-based vendor of the profile
    bool learning = true;                   // learning set (else unseen)
    int32_t vatPermille = 0;                // the vendor's VAT rate, in 1/1000
    std::vector<FieldTruth> truth;          // every declared field, in id order
    std::vector<Token> tokens;              // all printed tokens, page by page

    // The truth of a field; null when the profile has no such field.
    const FieldTruth* field(int16_t id) const;
    const FieldTruth* field(const std::string& name) const;
};

struct GeneratorOptions {
    int32_t vendors = -1;            // -1: the profile's (8 or 6)
    int32_t learningPerVendor = -1;  // -1: 6 or 5
    int32_t unseenPerVendor = -1;    // -1: 4 or 5
    uint64_t seed = 0;               // 0: the profile's own (15 or 17)
    // Rows of notes (about 7 words each) added to every document above
    // its foot, for larger pages; they flow onto a further page when the
    // page is full.
    int32_t extraNoteRows = 0;
    // No vendor prints its totals on a second page of their own (the
    // learning-cycle profile's two-page vendor then prints one page).
    bool singlePage = false;
};

// Documents vendor by vendor; within a vendor its learning documents
// first, then its unseen ones. File names are unique ("cycle_v03_l02.tif",
// "invoice_v01_u04.tif"), so a store keys every document apart. Counts
// below 0 take the profile's; a vendor count is capped at 64.
std::vector<SyntheticDocument> generate(Profile profile, const GeneratorOptions& options = {});
inline std::vector<SyntheticDocument> generateLearningCycle(const GeneratorOptions& options = {}) {
    return generate(Profile::LearningCycle, options);
}
inline std::vector<SyntheticDocument> generateInvoices(const GeneratorOptions& options = {}) {
    return generate(Profile::Invoice, options);
}

// The learning or the unseen documents of a set, in order (pointers into
// `documents`).
std::vector<const SyntheticDocument*> learningDocuments(const std::vector<SyntheticDocument>& documents);
std::vector<const SyntheticDocument*> unseenDocuments(const std::vector<SyntheticDocument>& documents);
std::vector<const SyntheticDocument*> allDocuments(const std::vector<SyntheticDocument>& documents);

// Copies of documents and their pages in the shape that the in-memory
// learning and extraction calls take: `pointers[i]` is `&documents[i]` and
// `pages[i]` its bitmaps. Moving keeps the pointers valid; copying is not
// allowed.
struct DocumentCopies {
    DocumentCopies() = default;
    DocumentCopies(DocumentCopies&&) = default;
    DocumentCopies& operator=(DocumentCopies&&) = default;
    DocumentCopies(const DocumentCopies&) = delete;
    DocumentCopies& operator=(const DocumentCopies&) = delete;

    std::vector<DocumentAdapter> documents;
    std::vector<std::vector<QkZandavor::Bitmap>> pages;
    std::vector<DocumentAdapter*> pointers;
};
DocumentCopies copyDocuments(const std::vector<const SyntheticDocument*>& documents);

// Adds copies of the documents and their pages to a set in create mode (the
// set changes the copies' lines; the generated documents stay as they
// are). The number stored.
size_t addDocuments(QkZandavor::BatchStreamSet& set,
                    const std::vector<const SyntheticDocument*>& documents);

// A batch stream set on two memory streams, written from generated
// documents. Members are destroyed set first, so the set never outlives
// its streams.
class MemoryBatch {
public:
    MemoryBatch();
    ~MemoryBatch();
    MemoryBatch(const MemoryBatch&) = delete;
    MemoryBatch& operator=(const MemoryBatch&) = delete;

    // Declares the fields, creates the batch on the memory streams, adds
    // every document, closes the batch and, with `reopen`, opens it again
    // for reading (ready for make_infomine or a Connect). False when any
    // step fails or a document is refused; the set is then closed.
    bool write(const QkZandavor::FieldDeclaration& declaration,
               const std::vector<const SyntheticDocument*>& documents, bool reopen = true);

    QkZandavor::BatchStreamSet& set() { return *m_set; }
    std::iostream& mtbStream() { return m_mtb; }
    std::iostream& zbmStream() { return m_zbm; }
    const QkZandavor::rangebuf& mtbBuffer() const { return m_mtbBuf; }
    const QkZandavor::rangebuf& zbmBuffer() const { return m_zbmBuf; }

private:
    QkZandavor::rangebuf m_mtbBuf;
    QkZandavor::rangebuf m_zbmBuf;
    std::iostream m_mtb;
    std::iostream m_zbm;
    std::unique_ptr<QkZandavor::BatchStreamSet> m_set;
};

// Writes the documents as a batch on base name + ".mtb" and ".zbm"
// (created or truncated) and closes it. False when the batch cannot be
// created or finished, or a document is refused.
bool writeBatchFiles(const std::string& baseName, const QkZandavor::FieldDeclaration& declaration,
                     const std::vector<const SyntheticDocument*>& documents);

}  // namespace synthetic

#endif
