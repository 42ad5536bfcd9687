/*
 * Holds a single document as two in-memory databases, one for its converted content and one for
 * its page bitmaps. SetDocument checks the input, writes both databases through the store's MTB
 * and ZBM objects, and swaps the finished buffers in. Open then attaches the same store objects to
 * those buffers for reading and loads document 0. Because the store works on the set's streams by
 * pointer, it has to let go of them before buffers are exchanged or destroyed.
 */
#include "zandavor/singledocset.h"

#include <iostream>
#include <memory>
#include <new>

#include "model/zndvr_log.h"
#include "store/zdi_streambuf.h"
#include "store/zdi_streamset_internal.h"
#include "store/zndvr_infomine.h"

namespace QkZandavor {

namespace {

const char* const kSet = "QkZandavor::SingleDocStreamSet::SetDocument";
const char* const kOpen = "QkZandavor::SingleDocStreamSet::Open";
const char* const kFix = "QkZandavor::SingleDocStreamSet::_fix_garbage";

unsigned long ul(uint64_t value) { return static_cast<unsigned long>(value); }

void rewind(std::iostream& stream) {
    // A stream that has run into its end keeps its fail bit, and seekg does nothing while that bit
    // is set, so the state is cleared before the seeks. The second clear drops whatever the seeks
    // set. Two seeks are needed because rangebuf moves one side at a time.
    stream.clear();
    stream.seekg(0);
    stream.seekp(0);
    stream.clear();
}

}  // namespace

// The two memory buffers and the streams over them.
class SingleDocStreamSet::Memory {
public:
    // Members are built in the order of their declaration, so the buffers must stay declared ahead
    // of the streams that take their addresses.
    Memory() : mtbBuffer(0), zbmBuffer(0), mtb(&mtbBuffer), zbm(&zbmBuffer) {}

    rangebuf mtbBuffer;
    rangebuf zbmBuffer;
    std::iostream mtb;
    std::iostream zbm;
};

SingleDocStreamSet::SingleDocStreamSet() : m_memory(std::make_unique<Memory>()) {}

SingleDocStreamSet::~SingleDocStreamSet() {
    // The store outlives these streams: it lets go of them first.
    m_store->zbm().Close();
    m_store->mtb().Close_MoravinDatabase();
}

std::iostream* SingleDocStreamSet::GetStreamMTB() { return &m_memory->mtb; }

std::iostream* SingleDocStreamSet::GetStreamZBM() { return &m_memory->zbm; }

bool SingleDocStreamSet::SetDocument(DocumentAdapter* document, std::vector<Bitmap>& pages,
                                     bool* lineOverflow) {
    // Just one of the two page sources is non-null, and setDocument tells them apart by testing
    // the bitmaps pointer.
    return setDocument(document, &pages, nullptr, lineOverflow);
}

bool SingleDocStreamSet::SetDocument(DocumentAdapter* document,
                                     const std::vector<const BITMAP*>& pages, bool* lineOverflow) {
    return setDocument(document, nullptr, &pages, lineOverflow);
}

bool SingleDocStreamSet::setDocument(DocumentAdapter* document, std::vector<Bitmap>* bitmaps,
                                     const std::vector<const BITMAP*>* records,
                                     bool* lineOverflow) {
    if (document == nullptr) {
        ZNDVR_LOG(kSet, "No document to set.\n");
        return false;
    }
    // Both checks run before the store is touched, so a document refused here leaves the open
    // databases as they were.
    if (!zdi_streamset::checkDocumentPages(*document, bitmaps, records, false, kSet)) return false;
    if (!zdi_streamset::classValueIsVendorNumber(
            *document, m_companyFieldId,
            m_companyFieldId >= 0 ? m_declaration.get_field_name(m_companyFieldId) : std::string(),
            kSet))
        return false;
    const size_t pageCount = document->GetDocumentPages().size();

    // The document is built in buffers of its own, which the set's buffers
    // take over only once it is complete: a document refused on the way
    // leaves the previous one in place.
    std::unique_ptr<Memory> fresh;
    try {
        fresh = std::make_unique<Memory>();
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG(kSet, "No memory for the document's databases.\n");
        return false;
    }
    // Both stores let go of the set's buffers (they only ever read them
    // there) and, whatever happens below, of the new ones before these go.
    ZNDVR_InfoMine_MTB& table = m_store->mtb();
    ZNDVR_InfoMine_ZBM& store = m_store->zbm();
    store.Close();
    table.Close_MoravinDatabase();
    m_currentDocument = 0;
    // After a failure the store is detached, while the set's buffers still hold the previous
    // document for a later Open.
    auto fail = [&] {
        store.detach();
        table.detach();
        return false;
    };

    int r = table.OpenNewDatabase(&fresh->mtb);
    if (r != 0) {
        ZNDVR_LOG(kSet, "Failed to open new MTB database (returned %d).\n", r);
        return fail();
    }
    table.clearCurrentDocument();
    bool overflow = false;
    // Without a type list: a single document is only ever extracted from.
    const int32_t d = table.Workdoc2Database(document, nullptr, overflow);
    if (d < 0) {
        ZNDVR_LOG(kSet, "Workdoc2Database to database failed.\n");
        return fail();
    }
    // The caller's flag is written once the conversion has succeeded; an earlier refusal leaves it
    // unchanged.
    if (lineOverflow != nullptr) *lineOverflow = overflow;
    const std::string& fileName = document->GetDocumentFileName();
    if (!fileName.empty())
        ZNDVR_LOG(kSet, "Set document %s with ID %d )\n", fileName.c_str(), d);
    else
        ZNDVR_LOG(kSet, "Set document with ID %d )\n", d);

    r = store.Open(&fresh->zbm);
    if (r == 0)
        r = store.WriteHeader(1, static_cast<uint32_t>(pageCount),
                              m_compression ? ZBM_FORMAT_TIFF : ZBM_FORMAT_FAST);
    if (r != 0) {
        ZNDVR_LOG(kSet, "Failed to open new ZBM database (returned %d).\n", r);
        return fail();
    }
    // From variant 2 on no page is appended, although the header above still carries the page
    // count.
    const bool takesPages = store.getVariant() < 2;
    for (size_t j = 0; takesPages && j < pageCount; ++j) {
        if (bitmaps != nullptr) {
            r = store.AppendPage((*bitmaps)[j], j == 0);
        } else {
            // Records are copied into a padded bitmap and turned to match their words, whereas
            // bitmaps are stored as given.
            Bitmap page;
            if (!zdi_streamset::bitmapFromRecord(*(*records)[j], page, kFix) ||
                !zdi_streamset::preparePage(*m_store, static_cast<int32_t>(j), page, kFix))
                return fail();
            r = store.AppendPage(page, j == 0);
        }
        if (r != 0) {
            ZNDVR_LOG(kSet, "Failed to store page %lu (returned %d).\n", ul(j), r);
            return fail();
        }
    }

    // The append follows the page loop because preparePage still changes origin and angle in the
    // table's page records.
    r = table.appendDocument(fileName.empty() ? nullptr : fileName.c_str());
    if (r != 0) {
        ZNDVR_LOG(kSet, "Failed to append the document to the MTB database (returned %d).\n", r);
        return fail();
    }
    const int32_t documents = table.documentCount();
    r = table.Close_MoravinDatabase();
    ZNDVR_DEBUG(kSet, "Internal Close_MoravinDatabase() returns %d.\n", r);
    const int closed = store.Close();
    if (r != 0 || closed != 0) {
        ZNDVR_LOG(kSet, "Failed to finish the document's databases (MTB %d, ZBM %d).\n", r, closed);
        return fail();
    }
    // The new document has to be the last one counted: with d = 0 the database must have reported
    // 1 document. A mismatch is refused while the previous buffers are still in place.
    if (d + 1 != documents) return fail();
    // Only the buffers trade contents. The stream objects stay where they are, so pointers
    // obtained from GetStreamMTB and GetStreamZBM remain valid and now lead to the new document.
    m_memory->mtbBuffer.swap(fresh->mtbBuffer);
    m_memory->zbmBuffer.swap(fresh->zbmBuffer);
    rewind(m_memory->mtb);
    rewind(m_memory->zbm);
    return true;
}

bool SingleDocStreamSet::Open() {
    rewind(m_memory->mtb);
    rewind(m_memory->zbm);
    ZNDVR_InfoMine_MTB& table = m_store->mtb();
    ZNDVR_InfoMine_ZBM& store = m_store->zbm();
    const int32_t n = table.Open_MoravinDatabase(&m_memory->mtb);
    if (n <= 0) {
        ZNDVR_LOG(kOpen, "Failed to open MTB stream (returned %d).\n", n);
        m_termDocumentNumber = 0;
        return false;
    }
    m_termDocumentNumber = static_cast<uint32_t>(n);
    store.Close();
    int r = store.Open(&m_memory->zbm);
    if (r == 0) r = store.Load();
    if (r != 0) {
        ZNDVR_LOG(kOpen, "Failed to open ZBM stream (returned %d).\n", r);
        return false;
    }
    if (table.Load_Document(0) == nullptr) {
        ZNDVR_LOG(kOpen, "Failed to load the document.\n");
        return false;
    }
    table.setReloadForced(true);
    m_store->setAccessMode(ZNDVR_InfoMine::kPlainBatch);
    // File and document are set to 0 to match the document loaded above.
    m_store->setCurrentFile(0);
    m_store->setCurrentDocument(0);
    m_store->setFirstDocumentOfFile({0, n});
    return true;
}

}  // namespace QkZandavor
