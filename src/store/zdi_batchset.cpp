#include "zandavor/batchset.h"

#include <limits>
#include <map>

#include "model/zndvr_log.h"
#include "model/zndvr_text.h"
#include "store/zdi_streamset_internal.h"
#include "store/zndvr_filelocks.h"
#include "store/zndvr_infomine.h"

namespace QkZandavor {

namespace {

const char* const kCreate = "QkZandavor::BatchStreamSet::Create";
const char* const kOpen = "QkZandavor::BatchStreamSet::Open";
const char* const kClose = "QkZandavor::BatchStreamSet::Close";
const char* const kAdd = "QkZandavor::BatchStreamSet::AddDocument";
const char* const kCheck = "QkZandavor::BatchStreamSet::_check_required_fields";
const char* const kFix = "QkZandavor::BatchStreamSet::_fix_garbage";

// Stored as the type of a field whose declared type has no entry in m_fieldTypes; it is not an
// error.
constexpr uint8_t kUntyped = 255;
// Compared with a page's rotation origin. It shares the value 255 with kUntyped, but the two are
// unrelated.
constexpr uint8_t kUpright = 255;
// Highest end the table stream may reach: 2147483647, the largest signed 32-bit offset.
constexpr int64_t kMaxTableOffset = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxPageStoreOffset = ZBM_OFFSET_MASK;

unsigned long ul(uint64_t value) { return static_cast<unsigned long>(value); }

// Where the stream ends now, an upper bound of where its writer appends
// next; -1 when it cannot be told.
int64_t streamEnd(std::iostream& stream) {
    // A bad stream is reported before clear() would hide that state. The first clear() removes a
    // leftover end-of-file or fail bit that would make the seek fail, the second removes what the
    // seek itself may have set. Callers skip their room check when they get -1.
    if (stream.bad()) return -1;
    stream.clear();
    stream.seekp(0, std::ios::end);
    const std::streampos end = stream.tellp();
    stream.clear();
    return end == std::streampos(-1) ? -1 : static_cast<int64_t>(end);
}

// Upper bound of the bytes a page takes in the page store: its head and
// its rows, or for a Group 4 page a bound well above what the coder can
// produce (a few bits per pixel at worst) plus the TIFF's own records.
int64_t pageStoreBound(const Bitmap& page, uint32_t format) {
    // For 1000 bytes of rows this gives 8 + 1000 = 1008 in the fast format and 8 + 16000 + 4096 =
    // 20104 otherwise. Too high a bound refuses a page early, too low a one would let the offset
    // limit be passed.
    const int64_t raw = static_cast<int64_t>(page.get_data_size());
    return 8 + (format == ZBM_FORMAT_FAST ? raw : 16 * raw + 4096);
}

// Bytes the converted document adds to the document table when appended:
// its block, one more index entry and its name.
int64_t tableGrowth(const ZNDVR_InfoMine_MTB& mtb, const TabDocs& e, size_t nameLength) {
    // Each count is widened to 64 bits before it is multiplied, so a large document cannot
    // overflow the sum and slip under the limit.
    int64_t block = int64_t{e.pages} * static_cast<int64_t>(sizeof(TabPage)) +
                    int64_t{e.lines} * static_cast<int64_t>(sizeof(TabLine)) +
                    int64_t{e.words} * static_cast<int64_t>(sizeof(TabWord)) + e.textLength;
    // The per-page field records are counted only when the document has fields, one for each page.
    if (e.fields > 0)
        block += int64_t{e.fields} * static_cast<int64_t>(sizeof(TabField)) +
                 int64_t{e.pages} * static_cast<int64_t>(sizeof(TabField_PageInfo));
    // The index is counted whole, not just its new entry: with 9 documents stored, 10 entries are
    // added. The names stored so far are counted too, then the new name and one byte more.
    return block + (int64_t{mtb.documentCount()} + 1) * static_cast<int64_t>(sizeof(TabDocs)) +
           int64_t{mtb.header().namesLength} + static_cast<int64_t>(nameLength) + 1;
}

}  // namespace

BatchStreamSet::BatchStreamSet() : m_locks(std::make_unique<ZNDVR_FileLocks>()) {}

// The result of Close() is dropped here, so a caller who must know whether the batch was finished
// calls Close() itself first.
BatchStreamSet::~BatchStreamSet() { Close(); }

// ---- creating and opening ---------------------------------------------------------

bool BatchStreamSet::Create() {
    if (m_opened) {
        ZNDVR_LOG(kCreate, "Call Close first.\n");
        return false;
    }
    const std::ios_base::openmode mode =
        std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary;
    if (!openFiles(mode, true, true, kCreate)) return false;
    const bool ok = Create(&m_mtbFile, &m_zbmFile);
    m_ownsFiles = true;
    if (!ok) m_locks->releaseAll();
    return ok;
}

bool BatchStreamSet::Create(std::iostream* mtb, std::iostream* zbm) {
    if (m_opened) {
        ZNDVR_LOG(kCreate, "Call Close first.\n");
        return false;
    }
    m_streamMTB = nullptr;
    m_streamZBM = nullptr;
    m_ownsFiles = false;
    m_pageStoreBroken = false;
    if (mtb == nullptr) {
        ZNDVR_LOG(kCreate, "Bad MTB stream!\n");
        return false;
    }
    // Both streams are checked before either is written, and a failure
    // leaves the set attached to neither: the caller may free them.
    if (zbm == nullptr || zbm->fail()) {
        ZNDVR_LOG(kCreate, "Bad ZBM database stream!\n");
        return false;
    }
    int r = m_store->mtb().OpenNewDatabase(mtb);
    if (r != 0) {
        ZNDVR_LOG(kCreate, "Failed to open new MTB database (returned %d).\n", r);
        m_store->mtb().detach();
        return false;
    }
    ZNDVR_InfoMine_ZBM& store = m_store->zbm();
    r = store.Open(zbm);
    if (r == 0) r = store.WriteHeader(0, 0, ZBM_FORMAT_TIFF);
    if (r != 0) {
        ZNDVR_LOG(kCreate, "Failed to open new ZBM database (returned %d).\n", r);
        // The table was already opened on its stream by now, so both stores are detached, not just
        // the one that failed.
        store.detach();
        m_store->mtb().detach();
        return false;
    }
    m_streamMTB = mtb;
    m_streamZBM = zbm;
    // Set only once both stores have accepted their streams; until then AddDocument refuses to
    // write.
    m_opened = true;
    m_createMode = true;
    setTermDocumentNumber(0);
    return true;
}

bool BatchStreamSet::Open(bool writable) {
    if (m_opened) {
        ZNDVR_LOG(kOpen, "Call Close first.\n");
        return false;
    }
    const std::ios_base::openmode mode =
        writable ? std::ios::in | std::ios::out | std::ios::binary : std::ios::in | std::ios::binary;
    if (!openFiles(mode, writable, false, kOpen)) return false;
    const bool ok = Open(&m_mtbFile, &m_zbmFile, writable);
    m_ownsFiles = true;
    // Only an open set keeps others from writing its files.
    if (!ok) m_locks->releaseAll();
    ZNDVR_DEBUG(kOpen, "MTB stream at %p and ZBM stream at %p.\n",
                static_cast<void*>(m_streamMTB), static_cast<void*>(m_streamZBM));
    return ok;
}

bool BatchStreamSet::Open(std::iostream* mtb, std::iostream* zbm, bool writable) {
    if (m_opened) {
        ZNDVR_LOG(kOpen, "Call Close first.\n");
        return false;
    }
    m_pageStoreBroken = false;
    if (mtb == nullptr) {
        ZNDVR_LOG(kOpen, "Bad MTB stream!\n");
        return false;
    }
    const int32_t n = m_store->mtb().Open_MoravinDatabase(mtb);
    // A table with no documents is refused just like one that cannot be read.
    if (n < 1) {
        ZNDVR_LOG(kOpen, "Failed to open MTB stream (returned %d).\n", n);
        setTermDocumentNumber(0);
        return false;
    }
    ZNDVR_LOG(kOpen, "Opened MTB stream for reading. Found %d documents inside.\n", n);
    // Counting goes on from the documents already stored: after opening 12, the next successful
    // AddDocument makes it 13.
    setTermDocumentNumber(static_cast<uint32_t>(n));
    ZNDVR_InfoMine_ZBM& pages = m_store->zbm();
    int r = pages.Open(zbm);
    if (r == 0) r = pages.Load();
    if (r != 0) {
        ZNDVR_LOG(kOpen, "Failed to open ZBM stream (returned %d).\n", r);
        // A batch without its pages is not open: the table is let go too.
        m_store->mtb().Close_MoravinDatabase();
        pages.Close();
        setTermDocumentNumber(0);
        return false;
    }
    m_streamMTB = mtb;
    m_streamZBM = zbm;
    // Both streams are rewound with clean state bits. The clear() before the seeks is needed
    // because a seek on a failed stream does nothing, the one after them drops any bit the seeks
    // set.
    for (std::iostream* stream : {mtb, zbm}) {
        stream->clear();
        stream->seekg(0);
        stream->seekp(0);
        stream->clear();
    }
    m_opened = true;
    // A batch opened read-only can be read back, but AddDocument refuses it.
    m_createMode = writable;

    // The store serves the batch as one plain table, so that its documents
    // can be read back (GetDocumentAdapter) before any conversion.
    m_store->setAccessMode(ZNDVR_InfoMine::kPlainBatch);
    m_store->setCurrentFile(0);
    m_store->setCurrentDocument(0);
    // The single file covers documents 0 to n - 1, so 12 documents give the bounds {0, 12}.
    m_store->setFirstDocumentOfFile({0, n});
    return true;
}

bool BatchStreamSet::openFiles(std::ios_base::openmode mode, bool lock, bool create,
                               const char* where) {
    const std::string mtb = m_baseName + ".mtb", zbm = m_baseName + ".zbm";
    // Both locks come before either file is opened, so a refused Create
    // truncates nothing.
    if (lock && (!m_locks->lock(mtb, create, where) || !m_locks->lock(zbm, create, where))) {
        m_locks->releaseAll();
        return false;
    }
    m_mtbFile.open(mtb, mode);
    if (!m_mtbFile.is_open()) {
        m_mtbFile.clear();
        m_locks->releaseAll();
        ZNDVR_LOG(where, "Bad MTB database stream!\n");
        return false;
    }
    m_zbmFile.open(zbm, mode);
    if (!m_zbmFile.is_open()) {
        m_zbmFile.clear();
        // Nothing owns the table file yet: it is closed here, or no later
        // call could open it again.
        m_mtbFile.close();
        m_mtbFile.clear();
        m_locks->releaseAll();
        ZNDVR_LOG(where, "Bad ZBM database stream!\n");
        return false;
    }
    return true;
}

// ---- closing ------------------------------------------------------------------------

bool BatchStreamSet::Close() {
    bool ok = true;
    const int pages = m_store->zbm().Close();
    if (pages != 0) {
        ZNDVR_LOG(kClose, "Failed to finish the ZBM database (returned %d).\n", pages);
        ok = false;
    }
    ZNDVR_InfoMine_MTB& table = m_store->mtb();
    const bool tableOpen = table.isOpen();
    const int32_t documents = table.Close_MoravinDatabase();
    if (tableOpen && documents != 0) {
        ZNDVR_LOG(kClose, "Failed to finish the MTB database (returned %d).\n", documents);
        ok = false;
    }
    if (m_ownsFiles) {
        m_mtbFile.close();
        m_mtbFile.clear();
        m_zbmFile.close();
        m_zbmFile.clear();
    }
    // Only once both files are written and closed may another writer come.
    m_locks->releaseAll();
    m_streamMTB = nullptr;
    m_streamZBM = nullptr;
    m_opened = false;
    m_createMode = false;
    m_ownsFiles = false;
    m_pageStoreBroken = false;
    StreamSetBase::Close();
    return ok;
}

// ---- adding documents ------------------------------------------------------------

bool BatchStreamSet::AddDocument(DocumentAdapter* document, std::vector<Bitmap>& pages,
                                 bool* lineOverflow) {
    // Exactly one of the two page arguments is non-null, and addDocument() tells the two forms
    // apart by that. In this form the caller's bitmaps may be replaced by their prepared versions
    // on success; the other form only reads its records.
    return addDocument(document, &pages, nullptr, lineOverflow);
}

bool BatchStreamSet::AddDocument(DocumentAdapter* document,
                                 const std::vector<const BITMAP*>& pages, bool* lineOverflow) {
    return addDocument(document, nullptr, &pages, lineOverflow);
}

// Matches each field with its declaration and looks up its type code, then demands that each
// required field occurs exactly once. `types` is filled only on success, with one code per field
// in field order, and is left untouched on failure.
bool BatchStreamSet::checkRequiredFields(const DocumentAdapter& document,
                                         std::vector<uint8_t>& types) const {
    const std::vector<FieldInfo>& fields = document.GetDocumentFields();
    const std::string& text = document.GetDocumentText();
    const int64_t textLength = static_cast<int64_t>(text.size());
    const auto& declared = m_declaration.get_declarations();
    const auto& byName = m_declaration.get_inverse_declarations();

    std::vector<uint8_t> list(fields.size(), kUntyped);
    // Holds required fields only, starting at 0, so that one which never turns up is still found
    // by the final loop.
    std::map<int16_t, int> seen;
    for (const auto& [id, field] : declared)
        if (field.required) seen[id] = 0;

    for (size_t k = 0; k < fields.size(); ++k) {
        const FieldInfo& field = fields[k];
        const int32_t offset = field.GetFieldOffset();
        const bool inside = offset >= 0 && offset < textLength;
        // An offset outside the text gives the empty name, which then has to match a declared name
        // like any other.
        const char* name = zndvr_text::at(text, offset);
        // An id outside the declaration's 16-bit range is no id at all.
        int32_t id = field.GetFieldId();
        // Such a field is looked up by name instead: with id -1 and a name declared under 7, it is
        // treated as field 7. Checking the range first also keeps the cast to int16_t below from
        // wrapping a large id onto a declared one.
        if (id < 0 || id > std::numeric_limits<int16_t>::max()) {
            const auto found = byName.find(name);
            id = found != byName.end() ? found->second : -1;
        }
        const auto decl = id >= 0 ? declared.find(static_cast<int16_t>(id)) : declared.end();
        // The name is compared even when the field brought a valid id, so an id paired with
        // another field's name is rejected.
        if (decl == declared.end() || decl->second.name != name) {
            ZNDVR_LOG(kCheck, "Inconsistent field %d: <%s> vs. declared <%s>.\n", id,
                      inside ? name : "EMPTY!",
                      decl != declared.end() ? decl->second.name.c_str() : "DOES NOT EXIST!");
            return false;
        }
        const auto code = m_fieldTypes.find(decl->second.type);
        list[k] = code != m_fieldTypes.end() ? code->second : kUntyped;
        // Optional fields are not counted, so they may be absent or repeated.
        if (decl->second.required) ++seen[decl->first];
        ZNDVR_DEBUG(kCheck, "Checked field %d <%s>...\n", id, name);
    }
    for (const auto& [id, count] : seen) {
        if (count == 0) {
            ZNDVR_LOG(kCheck, "Required field %d not present!\n", id);
            return false;
        }
        if (count > 1) {
            ZNDVR_LOG(kCheck, "Required field %d occurs more than once?\n", id);
            return false;
        }
    }
    // Done last, so a failed check leaves the caller's list as it was.
    types.swap(list);
    return true;
}

bool BatchStreamSet::addDocument(DocumentAdapter* document, std::vector<Bitmap>* bitmaps,
                                 const std::vector<const BITMAP*>* records, bool* lineOverflow) {
    if (!m_createMode) {
        ZNDVR_LOG(kAdd, "Database not opened in create mode. Cannot add document.\n");
        return false;
    }
    if (document == nullptr) {
        ZNDVR_LOG(kAdd, "No document to add.\n");
        return false;
    }
    if (m_pageStoreBroken) {
        ZNDVR_LOG(kAdd, "The ZBM database failed in the middle of a document. Close the set.\n");
        return false;
    }
    // Everything is checked and converted before anything is stored.
    if (!zdi_streamset::checkDocumentPages(*document, bitmaps, records, true, kAdd)) return false;
    // A class value that is no vendor number would join vendor 0 unnoticed.
    if (!zdi_streamset::classValueIsVendorNumber(
            *document, m_companyFieldId,
            m_companyFieldId >= 0 ? m_declaration.get_field_name(m_companyFieldId) : std::string(),
            kAdd))
        return false;
    const std::vector<PageInfo>& pageInfos = document->GetDocumentPages();
    const size_t pageCount = pageInfos.size();

    std::vector<uint8_t> types;
    bool typed = false;
    // Without a company field the declaration is not consulted at all and the document is stored
    // untyped.
    if (m_companyFieldId >= 0) {
        // A mismatch is only reported: the document is stored untyped.
        typed = checkRequiredFields(*document, types);
    }
    // Only the bitmap form refuses a document without words or text; the record form lets it
    // through.
    if (bitmaps != nullptr) {
        if (document->GetDocumentWords().empty()) {
            ZNDVR_LOG(kAdd, "No Words in Document! Discarding.\n");
            return false;
        }
        if (document->GetDocumentText().empty()) {
            ZNDVR_LOG(kAdd, "No Text in Document! Discarding.\n");
            return false;
        }
    }

    ZNDVR_InfoMine_MTB& table = m_store->mtb();
    ZNDVR_InfoMine_ZBM& store = m_store->zbm();
    // A call that was refused after its conversion can leave its document here, so it is cleared
    // before the new one is converted.
    table.clearCurrentDocument();
    bool overflow = false;
    const int32_t d = table.Workdoc2Database(document, typed ? &types : nullptr, overflow);
    if (d < 0) {
        ZNDVR_LOG(kAdd, "Workdoc2Database to database failed.\n");
        return false;
    }
    // Reported as soon as the conversion is done, so the flag can be set even if the document is
    // refused further down.
    if (lineOverflow != nullptr) *lineOverflow = overflow;
    const std::string& fileName = document->GetDocumentFileName();
    const unsigned long fieldCount = ul(document->GetDocumentFields().size());
    if (!fileName.empty())
        ZNDVR_LOG(kAdd, "Set document %s with ID %d (%lu field types for %lu fields)\n",
                  fileName.c_str(), d, ul(types.size()), fieldCount);
    else
        ZNDVR_LOG(kAdd, "Set document with ID %d (%lu field types for %lu fields)\n", d,
                  ul(types.size()), fieldCount);

    // Pages are prepared on copies: the caller's bitmaps change only once
    // the document is stored.
    std::vector<Bitmap> prepared(pageCount);
    // Points at the caller's bitmap or at the prepared copy of each page. `prepared` gets its full
    // size beforehand and is not resized, which keeps these pointers valid.
    std::vector<const Bitmap*> stored(pageCount, nullptr);
    for (size_t j = 0; j < pageCount; ++j) {
        const int32_t index = static_cast<int32_t>(j);
        if (bitmaps != nullptr) {
            // Such a page is stored straight from the caller's bitmap, without padding or
            // preparation.
            if (pageInfos[j].GetRotationOrigin() == kUpright) {
                stored[j] = &(*bitmaps)[j];
                continue;
            }
            if (!zdi_streamset::padToBytes((*bitmaps)[j], prepared[j], kFix)) return false;
        } else if (!zdi_streamset::bitmapFromRecord(*(*records)[j], prepared[j], kFix)) {
            return false;
        }
        if (!zdi_streamset::preparePage(*m_store, index, prepared[j], kFix)) return false;
        stored[j] = &prepared[j];
    }

    // Both stores must have room for the whole document, so that no page of
    // it is stored unless all of them and the document can be.
    const TabDocs* entry = table.currentEntry();
    if (entry == nullptr) {
        ZNDVR_LOG(kAdd, "Workdoc2Database to database failed.\n");
        return false;
    }
    const int64_t tableEnd = streamEnd(*m_streamMTB);
    // An unknown end (-1) skips this check, and the append itself then has to report a full
    // stream.
    if (tableEnd >= 0 && tableEnd + tableGrowth(table, *entry, fileName.size()) > kMaxTableOffset) {
        ZNDVR_LOG(kAdd, "The MTB database has no room for document %d.\n", d);
        return false;
    }
    // For a variant of 2 or more no page is measured, stored or taken back; the document goes into
    // the table alone.
    const bool takesPages = store.getVariant() < 2;
    if (takesPages) {
        int64_t pageBytes = 0;
        // The bounds of all pages are summed before the first is written, so a document whose last
        // page would not fit is refused while the store is still unchanged.
        for (const Bitmap* page : stored) pageBytes += pageStoreBound(*page, store.getFormat());
        const int64_t pagesEnd = streamEnd(*m_streamZBM);
        if (pagesEnd >= 0 && pagesEnd + pageBytes > kMaxPageStoreOffset) {
            ZNDVR_LOG(kAdd, "The ZBM database has no room for the pages of document %d.\n", d);
            return false;
        }
    }

    // Pages of a document that cannot be finished are taken back, so the
    // page store never counts part of a refused document.
    const ZNDVR_InfoMine_ZBM::AppendMark mark = store.markAppend();
    auto takeBackPages = [&] {
        if (!store.rollbackAppend(mark)) abandonPageStore();
    };
    for (size_t j = 0; takesPages && j < pageCount; ++j) {
        // The second argument is true for the first page alone and so marks where a new document
        // starts.
        const int r = store.AppendPage(*stored[j], j == 0);
        if (r == 0) continue;
        ZNDVR_LOG(kAdd, "Failed to store page %lu of document %d (returned %d).\n", ul(j), d, r);
        // If page 3 fails, pages 0 to 2 are taken back; if page 0 fails, no page of this document
        // has been accepted yet.
        if (j > 0) takeBackPages();
        return false;
    }
    // The table entry comes after the pages, so the table does not list a document whose pages
    // failed to be stored.
    const int32_t appended = table.appendDocument(fileName.empty() ? nullptr : fileName.c_str());
    if (appended != 0) {
        ZNDVR_LOG(kAdd, "Failed to append document %d to the MTB database (returned %d).\n", d,
                  appended);
        if (takesPages && pageCount > 0) takeBackPages();
        return false;
    }
    if (d + 1 != table.documentCount()) return false;

    // The caller gets the prepared pages only now that the document is stored. Pages stored
    // directly from the caller's bitmaps need no swap.
    if (bitmaps != nullptr)
        for (size_t j = 0; j < pageCount; ++j)
            if (stored[j] == &prepared[j]) (*bitmaps)[j].swap(prepared[j]);
    setTermDocumentNumber(GetTermDocumentNumber() + 1);
    return true;
}

// Called when a rollback fails. The flag makes further AddDocument calls fail until Close() resets
// it.
void BatchStreamSet::abandonPageStore() {
    // The page store cannot take pages back. Breaking its stream keeps it
    // from ever writing the seek table and header that would count the
    // partial document; Close then reports the failure.
    m_pageStoreBroken = true;
    if (m_streamZBM != nullptr) m_streamZBM->setstate(std::ios::badbit);
    ZNDVR_LOG(kAdd, "The ZBM database holds part of a refused document and will not be finished.\n");
}

}  // namespace QkZandavor
