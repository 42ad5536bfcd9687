// The engine: connection, declarations, learning, finalisation, extraction
// and the result records.

#include "extract/zndvr_apiengine.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <vector>

#include "learn/zndvr_target_detector.h"
#include "model/zndvr_log.h"
#include "model/zndvr_text.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_extras_build.h"
#include "zandavor/batchset.h"
#include "zandavor/infomineset.h"
#include "zandavor/streamset.h"

namespace {

// Matches 64-bit counts to the %lu of the log formats on platforms where uint64_t is not unsigned
// long.
unsigned long ul(uint64_t v) { return static_cast<unsigned long>(v); }

// The comparison is exact, so "Amount" is not a type. DeclareFields merely logs an unknown type,
// while CheckDocumentAdapter turns it into a flag that makes check_da refuse the document.
bool isFieldType(const std::string& type) {
    return type == "string" || type == "amount" || type == "integer" || type == "int" ||
           type == "date" || type == "phrase";
}

// Number of words of the view's document; 0 when it has none.
int32_t viewWords(const InfoMineView& v) {
    if (v.document == nullptr || v.pageWordTable == nullptr || v.words == nullptr ||
        v.document->pages < 1)
        return 0;
    // The entry behind the last page is the end of that page's words and so the count: two pages
    // with the table 0, 120, 200 give 200. A negative entry counts as no words.
    return std::max(0, v.pageWordTable[v.document->pages]);
}

// Both positions of a memory stream back to the start.
void rewind(std::iostream& s) {
    // Cleared first because a seek does nothing on a stream whose fail bit is set, as after
    // reading to the end. The second clear drops an error that a seek itself may have left.
    s.clear();
    s.seekg(0);
    s.seekp(0);
    s.clear();
}

// Words of a document with a box edge past the position grid (the same
// bound as CheckDocument's out-of-bounds bit).
int32_t wordsPastGrid(const TabWord* words, int32_t count) {
    int32_t past = 0;
    for (int32_t w = 0; words != nullptr && w < count; ++w) {
        const TabWord& t = words[w];
        // Taking the largest of the four edges counts a word once however many of its edges lie
        // outside. An edge exactly at kMaxBoxEdge is still inside.
        if (std::max({t.left, t.right, t.top, t.bottom}) > ZNDVR_ApiEngine::kMaxBoxEdge) ++past;
    }
    return past;
}

// One line per document whose words reach past the position grid: the
// spatial model neither learns nor scores positions out there, which a user
// would otherwise only see as fields that are never found.
void logWordsPastGrid(const char* where, const char* what, const char* name, const TabWord* words,
                      int32_t count) {
    const int32_t past = wordsPastGrid(words, count);
    if (past == 0) return;
    ZNDVR_LOG(where,
              "%s <%s>: %d of %d words reach past %d pixels and get no position score (scale "
              "the page down).\n",
              what, name, past, count, static_cast<int>(ZNDVR_ApiEngine::kMaxBoxEdge));
}

// After a class was learned: one line per document of the class whose
// words reach past the position grid, and one per label whose value was
// found on none of the document's pages (learning skips such a label, and
// nothing else would tell the user why a field learned on fewer documents).
void reportClassDocuments(const char* where, ZNDVR_InfoMine& store,
                          const ZNDVR_1_Configuration& config,
                          const QkZandavor::FieldDeclaration& fields) {
    const std::vector<int32_t>& toDocument = store.pageToDocument();
    const std::vector<ZNDVR_TargetDetector*>& detectors = config.targetDetectors();
    std::vector<int32_t> documents;
    for (const int32_t p : store.currentPageList()) {
        if (p < 0 || static_cast<size_t>(p) >= toDocument.size()) continue;
        const int32_t d = toDocument[static_cast<size_t>(p)];
        // Just neighbouring repeats are dropped, so this relies on the pages of one document
        // standing together: pages of documents 3, 3, 5 give 3, 5.
        if (documents.empty() || documents.back() != d) documents.push_back(d);
    }
    char value[ZNDVR_InfoMine::kValueTextSize];
    for (const int32_t d : documents) {
        // This moves the store's selection to document d, and the name, words and field texts read
        // below are those of the selected document. The caller must not count on its own selection
        // afterwards.
        if (store.selectDocument(d) < 0 || store.mtb().currentEntry() == nullptr) continue;
        const std::string name = store.getDocumentName();
        logWordsPastGrid(where, "Learning document", name.c_str(), store.mtb().words(),
                         store.mtb().currentEntry()->words);
        for (size_t i = 0; i < detectors.size(); ++i) {
            const char* field = config.getFieldName(static_cast<int32_t>(i));
            if (detectors[i] == nullptr || field == nullptr ||
                fields.get_field_id(field) == fields.get_company_field_id())
                continue;
            const std::vector<TargetPageEntry>& hits = detectors[i]->hitPages();
            // The hits carry page numbers of the whole store, so each is mapped to its document
            // before it counts as found in d. The range check keeps a stray page number from
            // indexing past the table.
            const bool found = std::any_of(hits.begin(), hits.end(), [&](const TargetPageEntry& e) {
                return e.page >= 0 && static_cast<size_t>(e.page) < toDocument.size() &&
                       toDocument[static_cast<size_t>(e.page)] == d;
            });
            // Emptied for each field, so that the text of the field before cannot be reported as
            // this one's.
            value[0] = '\0';
            if (found || store.getFieldText(static_cast<int32_t>(i), value, sizeof value) < 0 ||
                value[0] == '\0')
                continue;
            ZNDVR_LOG(where,
                      "Learning document <%s>: the value <%s> of field <%s> is on none of its "
                      "pages; the label is skipped.\n",
                      name.c_str(), value, field);
        }
    }
}

// Word and date merging are switched together. The in-memory calls turn both off while documents
// are added and on again once the batch has been reopened, before Connect uses the store.
void setMerging(ZNDVR_InfoMine* store, bool on) {
    if (store == nullptr) return;
    store->mtb().setWordMerging(on);
    store->mtb().setDateMerging(on);
}

// The pages a temporary store is given for one document. An upright page
// (rotation origin 255) is stored as it comes and nothing reads its pixels,
// so it goes in as a 1x1 placeholder instead of being coded and read back;
// a page whose orientation must be found lends the caller's bitmap, which
// the store pads and turns in place as it would the caller's own. Lent
// bitmaps go back when the object ends. When the counts of pages and
// bitmaps differ, the caller's bitmaps go in as they are (the store then
// refuses the document as before).
class StagedPages {
public:
    StagedPages(const DocumentAdapter& document, std::vector<QkZandavor::Bitmap>& pages)
        : m_caller(pages) {
        const std::vector<PageInfo>& infos = document.GetDocumentPages();
        // Leaving here keeps m_active false, so pages() hands out the caller's vector and the
        // destructor has nothing to give back.
        if (infos.size() != pages.size()) return;
        try {
            m_staged.resize(pages.size());
            m_lent.assign(pages.size(), false);
        } catch (const std::bad_alloc&) {
            m_staged.clear();
            return;
        }
        for (size_t j = 0; j < pages.size(); ++j) {
            // When the placeholder cannot be made, the condition fails and the page is lent like
            // one whose orientation is still to be found.
            if (infos[j].GetRotationOrigin() == 255 && m_staged[j].init(1, 1)) continue;
            m_staged[j].swap(pages[j]);
            m_lent[j] = true;
        }
        // Set last, when m_staged and m_lent are complete for all pages, since both pages() and
        // the destructor go by it.
        m_active = true;
    }
    ~StagedPages() {
        // Swapping again returns each lent bitmap to its old index, with any padding or turning
        // the store did to it. Placeholders were not lent and simply go away with m_staged.
        for (size_t j = 0; m_active && j < m_staged.size(); ++j)
            if (m_lent[j]) m_staged[j].swap(m_caller[j]);
    }
    // A copy would swap the same bitmaps back a second time and undo the return.
    StagedPages(const StagedPages&) = delete;
    StagedPages& operator=(const StagedPages&) = delete;

    // The reference is good while this object lives, so AddDocument has to be called inside its
    // scope.
    std::vector<QkZandavor::Bitmap>& pages() { return m_active ? m_staged : m_caller; }

private:
    // Held by reference: the caller's vector must outlive this object and keep its size, because
    // the destructor writes back by index.
    std::vector<QkZandavor::Bitmap>& m_caller;
    std::vector<QkZandavor::Bitmap> m_staged;
    std::vector<bool> m_lent;
    bool m_active = false;
};

}  // namespace

// ---- construction -------------------------------------------------------------------

ZNDVR_ApiEngine::ZNDVR_ApiEngine() : m_config(std::make_unique<ZNDVR_3_Configuration>()) {}

// If learning is still unsaved, this writes it to the connected stream, so that stream must
// outlive the engine or be disconnected beforehand.
ZNDVR_ApiEngine::~ZNDVR_ApiEngine() { Disconnect(false); }

bool ZNDVR_ApiEngine::initExtract() {
    // Stays -1 when the configuration reports no first field; the class field id taken from the
    // declaration is then kept.
    int16_t first = -1;
    const bool ok = m_config->InitExtract(first);
    if (first >= 0) m_classFieldId = first;
    return ok;
}

// Drops the borrowed pointers and the state of the connection without deleting or closing
// anything. m_previousXtr and m_previousHeldExtractor are left alone, because they carry the
// extractor stream over to the next Connect.
void ZNDVR_ApiEngine::detach() {
    m_xtr = nullptr;
    m_store = nullptr;
    m_set = nullptr;
    m_learningAllowed = false;
    m_modified = false;
    m_ready = false;
    m_connected = false;
    m_storeSet = false;
}

// ---- connection -------------------------------------------------------------------

void ZNDVR_ApiEngine::Disconnect(bool keep) {
    static const char* const where = "ZNDVR_ApiEngine::Disconnect";
    ZNDVR_TRACE(where);
    // Says whether the stream holds a usable extractor. It starts from m_ready and also becomes
    // true when the save below succeeds, as for an extractor learned in this connection but not
    // yet finalised.
    bool held = m_ready;
    if (m_connected && m_modified && m_config && m_xtr != nullptr) {
        ZNDVR_LOG(where, "Saving modified extractor to stream.\n");
        const int32_t r = m_config->writeClassifier(*m_xtr);
        // Flushed before the check, so that an error that shows up as buffered bytes go out is
        // counted too.
        m_xtr->flush();
        if (r != 0 || m_xtr->fail()) {
            ZNDVR_LOG(where, "Failed to save the modified extractor (%d).\n", r);
        } else {
            held = true;
        }
    }
    // With keep false the stream is forgotten and the next Connect takes the one of its set. With
    // keep true but no current stream, an earlier remembered one stays as it is, so calling this
    // twice in a row loses nothing.
    if (!keep) {
        m_previousXtr = nullptr;
        m_previousHeldExtractor = false;
    } else if (m_xtr != nullptr) {
        ZNDVR_DEBUG(where, "Last XTR was at %p.\n", static_cast<void*>(m_xtr));
        m_previousXtr = m_xtr;
        m_previousHeldExtractor = held;
    }
    // Comes last because it clears m_xtr and m_ready, which the lines above still read.
    detach();
}

uint32_t ZNDVR_ApiEngine::convertToInfoMine(QkZandavor::BatchStreamSet& set) {
    // A set that already names its company field keeps its own declaration. Otherwise it gets the
    // engine's, provided a class field is known.
    if (set.GetCompanyFieldId() < 0 && m_classFieldId != -1) set.DeclareFields(m_fields);
    return make_infomine(set);
}

// The remembered extractor stream goes before the set's own, and the kind of set decides whether
// learning is allowed. True means connected and no more: m_learningAllowed and m_ready say
// separately whether Learn and Extract can work, so a set that cannot be learned from may still
// serve extraction.
bool ZNDVR_ApiEngine::Connect(QkZandavor::StreamSetBase* set) {
    static const char* const where = "ZNDVR_ApiEngine::Connect";
    ZNDVR_TRACE(where);
    Disconnect(true);
    // Nothing is learned in this connection yet.
    m_lastClassCounts.clear();
    m_trainedPerField.clear();
    // With a null set the call amounts to Disconnect(true) and returns false, since detach has
    // cleared m_connected.
    if (!m_config || set == nullptr) return m_connected;

    m_set = set;
    m_store = set->GetInfoMine();
    const bool usePrevious = m_previousXtr != nullptr;
    m_xtr = usePrevious ? m_previousXtr : set->GetStreamXTR();
    if (usePrevious && set->GetStreamXTR() != nullptr && set->GetStreamXTR() != m_previousXtr) {
        // Otherwise a caller who hands a new stream would never learn that
        // the remembered one is read and written instead.
        ZNDVR_LOG(where,
                  "Using the extractor stream %p used before, not the stream %p handed in "
                  "(Disconnect(false) forgets the one used before).\n",
                  static_cast<void*>(m_previousXtr), static_cast<void*>(set->GetStreamXTR()));
    }
    // Both are needed: the store supplies the documents, and the stream is where the extractor is
    // read and written. Connected state set so far is taken back by detach.
    if (m_store == nullptr || m_xtr == nullptr) {
        ZNDVR_LOG(where, "Failed to connect. Set %p im %p xtr %p (prv %p).\n",
                  static_cast<void*>(set), static_cast<void*>(m_store), static_cast<void*>(m_xtr),
                  static_cast<void*>(m_previousXtr));
        detach();
        return false;
    }
    m_connected = true;

    if (dynamic_cast<QkZandavor::InfoMineStreamSet*>(set) != nullptr) {
        m_storeSet = true;
        m_learningAllowed = true;
        ZNDVR_LOG(where, "Great! We have an infomine with %d documents right off the bat!\n",
                  m_store->documentCount());
    } else if (auto* batch = dynamic_cast<QkZandavor::BatchStreamSet*>(set)) {
        m_storeSet = false;
        ZNDVR_LOG(where, "Converting batch stream set to infomine...\n");
        const uint32_t n = convertToInfoMine(*batch);
        // No documents at all refuses the connection, whereas a failed DefineConfigInfo further
        // down just rules out learning and leaves extraction open.
        if (n == 0) {
            ZNDVR_LOG(where, "This set contains no documents. We thus refuse to connect!\n");
            detach();
            return false;
        }
        ZNDVR_LOG(where, "We have %lu documents. Defining config...\n", ul(n));
        const int32_t r = m_store->DefineConfigInfo();
        if (r < 1) {
            ZNDVR_LOG(where,
                      "returns %d. Too bad, we have no infomine and will thus refuse to to learn!\n",
                      r);
            m_learningAllowed = false;
        } else {
            ZNDVR_LOG(where, "returns %d. Good, we have an infomine with %d documents now!\n", r,
                      m_store->documentCount());
            m_learningAllowed = true;
        }
    } else {
        m_storeSet = false;
        ZNDVR_LOG(where,
                  "This is no batch stream set. We cannot convert to an infomine and will refuse "
                  "to learn!\n");
        m_learningAllowed = false;
    }

    // The store is handed over before initExtract and the reading of the extractor, on both roads
    // below.
    m_config->ConnectInfoMine(m_store);

    // The configuration object outlives connections and still holds what it read or learned from
    // this stream, so header and classifier are not read again. Initialisation is repeated, and
    // the extractor counts as ready just when the stream held one before.
    if (usePrevious) {
        const bool init = initExtract();
        m_ready = m_previousHeldExtractor && init;
        ZNDVR_LOG(where, "Keeping previous extractor connected!\n");
        return true;
    }

    const int32_t h = m_config->readHeaderGlobal(*m_xtr);
    ZNDVR_LOG(where, "rhg %d\n", h);
    if (h != 0) {
        ZNDVR_LOG(where, "no xtr\n");
        // A stream without a readable header, such as a new and empty one, is no reason to refuse:
        // the connection stands and Learn can write to it. The error bits must go first, or those
        // writes would fail.
        m_xtr->clear();
        m_ready = false;
    } else {
        const bool init = initExtract();
        ZNDVR_LOG(where, "init ok, class field is %d\n", m_classFieldId);
        const int32_t c = m_config->readClassifier(*m_xtr);
        ZNDVR_LOG(where, "clsf %d\n", c);
        // The classifier is read even when the initialisation failed, but the extractor is ready
        // just when both succeeded.
        m_ready = init && c == 0;
        if (!m_ready) m_xtr->clear();
    }
    return m_connected;
}

// ---- declarations -------------------------------------------------------------------

bool ZNDVR_ApiEngine::DeclareFields(const QkZandavor::FieldDeclaration& declaration) {
    static const char* const where = "ZNDVR_ApiEngine::DeclareFields";
    ZNDVR_TRACE(where);
    m_fields = declaration;
    // Reset so that the class field of an earlier declaration does not survive a new one without a
    // COMPANY field.
    m_classFieldId = -1;
    unsigned long n = 0;
    for (const auto& [id, field] : m_fields.get_declarations()) {
        // Fields with a fixed constant are logged and passed over. COMPANY is the exception,
        // because it marks the class field and has to reach the code below.
        if (!field.constant.empty() && field.constant != "COMPANY") {
            ZNDVR_LOG(where, "%lu: CONSTANT Field <%s> ID %d type <%s> fixed <%s> const <%s>\n", n,
                      field.name.c_str(), id, field.type.c_str(), field.format.c_str(),
                      field.constant.c_str());
            continue;
        }
        ZNDVR_LOG(where, "%lu: Field <%s> ID %d type <%s> fixed <%s> const <%s> %s\n", n,
                  field.name.c_str(), id, field.type.c_str(), field.format.c_str(),
                  field.constant.c_str(), field.required ? "Required!" : "Not required.");
        if (field.constant == "COMPANY") {
            // If several fields are marked COMPANY, the last one visited wins.
            m_classFieldId = id;
            ZNDVR_LOG(where, "Setting class field ID to %d!\n", id);
        }
        if (!isFieldType(field.type)) {
            ZNDVR_LOG(where, "Unknown field type <%s>. Ignoring...\n", field.type.c_str());
            // The field stays in m_fields; what it misses is the running number n, which counts
            // accepted fields for the log.
            continue;
        }
        ++n;
    }
    ZNDVR_DEBUG(where, "ClassFieldID is %d\n", m_classFieldId);
    // False means no class field was found. The declaration is stored all the same, but check_da
    // then refuses its documents.
    return m_classFieldId != -1;
}

bool ZNDVR_ApiEngine::DeclareValidators(const QkZandavor::ValidatorDeclaration& declaration) {
    static const char* const where = "ZNDVR_ApiEngine::DeclareValidators";
    ZNDVR_TRACE(where);
    // This replaces the engine's list, while addValidator appends to the texts the configuration
    // already holds. GetValidatorDeclaration therefore returns the latest declaration, and the
    // rules follow from the accumulated texts.
    m_validators = declaration.get_declarations();
    unsigned long n = 0;
    for (const auto& [id, text] : m_validators) {
        ZNDVR_DEBUG(where, "%lu: Validator (ID %d): <%s>\n", n++, id, text.c_str());
        // Here the text is just stored; it becomes a rule at the next extraction initialisation.
        // Texts that differ in white space alone are held once.
        m_config->addValidator(text);
    }
    return true;
}

QkZandavor::ValidatorDeclaration ZNDVR_ApiEngine::GetValidatorDeclaration() const {
    QkZandavor::ValidatorDeclaration out;
    for (const auto& [id, text] : m_validators) out.declare_validator(id, text);
    return out;
}

// ---- learning -----------------------------------------------------------------------

int32_t ZNDVR_ApiEngine::Learn(bool relearnable, bool accumulate) {
    static const char* const where = "ZNDVR_ApiEngine::Learn";
    ZNDVR_TRACE(where);
    m_trainedPerField.clear();
    if (!m_connected || !m_learningAllowed || m_store == nullptr || m_xtr == nullptr) return 0;
    m_config->setRelearnable(relearnable);
    m_lastLearnSet.clear();
    // Relearning needs something learned before: with an empty configuration the classes are
    // treated as new even when relearnable is set.
    const bool relearn = relearnable && m_config->classCount() > 0;
    // A copy: learning selects pages of the store, which must not move the rows.
    const std::vector<ZNDVR_ClassEntry> classes = m_store->classList();
    if (classes.empty()) return 0;
    int32_t learned = 0;
    for (size_t r = 0; r < classes.size(); ++r) {
        // Vendor ids are handled as unsigned from here on, and 0 is skipped as not naming a
        // vendor.
        const uint32_t v = static_cast<uint32_t>(classes[r].vendorId);
        if (v == 0) {
            ZNDVR_LOG(where, "class has vendor id 0. skipping.\n");
            continue;
        }
        const int32_t c = m_config->fu(m_xtr, v, relearn);
        ZNDVR_DEBUG(where, "cls %d key <%d> frq %d\n", c, static_cast<int>(v), classes[r].pages);
        // A failure here ends the loop, but classes already written stay counted and the extractor
        // stays marked as modified.
        if (!m_config->InitLearn()) {
            ZNDVR_LOG(where, "InitLearn failed for class %d; learning stops.\n", c);
            break;
        }
        std::vector<int32_t> documents;
        // Gets the class number c and the row r of the class list, and fills documents with the
        // documents learned from.
        const int32_t d = m_config->LearnCore(c, static_cast<int32_t>(r), documents);
        // Only a class whose pages were walked: otherwise the page list and
        // the detectors' hits still belong to the class before. The walk
        // only feeds log lines, so it is skipped while messages are off.
        if (!documents.empty() && QkZandavor::Logger::GetInstance().GetLogMessages())
            reportClassDocuments(where, *m_store, *m_config, m_fields);
        if (d < 0) ZNDVR_LOG(where, "Error: LearnCore() returned %d\n", d);
        ZNDVR_DEBUG(where, "cls %d (internal %d): learned %lu docs\n", c,
                    static_cast<int>(m_config->classCount()), ul(documents.size()));
        if (d <= 0 || documents.empty()) {
            ZNDVR_LOG(where, "no documents learned. skipping class.\n");
            continue;
        }
        // Noted before the write, so that the error branch judges by the mode in which the write
        // was begun.
        const bool relearnWrite = m_config->writeMode() == ZNDVR_1_Configuration::kRelearnMode;
        const int32_t w = m_config->writeClass(*m_xtr);
        if (w < 0) {
            ZNDVR_LOG(where, "Error: writeClass(%d) returned %d\n", static_cast<int>(r), w);
            // The class is taken out of the configuration again when its write failed. In ordinary
            // learning the next class can still be tried; in relearn mode the loop stops.
            m_config->abandonClass(c);
            if (relearnWrite) {
                ZNDVR_LOG(where, "Relearning class %d failed; learning stops.\n", c);
                break;
            }
            continue;
        }
        ++learned;
        // From here on the stream lacks the matching classifier. Finalize writes it, and
        // Disconnect does so if Finalize was not called.
        m_modified = true;
        std::vector<uint32_t> docs;
        docs.reserve(documents.size());
        for (int32_t doc : documents) docs.push_back(static_cast<uint32_t>(doc));
        // emplace keeps the first entry, so a vendor id met a second time does not replace its
        // documents.
        m_lastLearnSet.emplace(v, std::move(docs));
        const std::vector<uint32_t>& tdpf = m_config->trainedDocumentsPerField();
        // Kept here: the configuration's counts start again with the next
        // class and with every extraction initialisation (a Finalize).
        m_lastClassCounts = tdpf;
        if (accumulate && !tdpf.empty()) {
            for (size_t j = 0; j < tdpf.size(); ++j) {
                const char* name = m_config->getFieldName(static_cast<int32_t>(j));
                if (name == nullptr) continue;
                const int16_t e = m_fields.get_field_id(name);
                // Sums over classes by declared field id: 3 documents for a field in one class and
                // 4 in the next give 7. A new id starts at 0. Undeclared names and the class field
                // are left out.
                if (e >= 0 && e != m_fields.get_company_field_id()) m_trainedPerField[e] += tdpf[j];
            }
        }
    }
    return learned;
}

int32_t ZNDVR_ApiEngine::Learn(const std::vector<DocumentAdapter*>& documents,
                               std::vector<std::vector<QkZandavor::Bitmap>>& pages,
                               std::iostream* stream, bool relearnable) {
    static const char* const where = "ZNDVR_ApiEngine::Learn";
    ZNDVR_TRACE(where);
    m_trainedPerField.clear();
    // Unusable arguments give -1, while 0 means the arguments were fine but no class was learned.
    if (documents.empty() || stream == nullptr || documents.size() != pages.size()) {
        ZNDVR_LOG(where, "Failed: number of docs %d, number of bitmaps %d, stream pointer %p\n",
                  static_cast<int>(documents.size()), static_cast<int>(pages.size()),
                  static_cast<void*>(stream));
        return -1;
    }
    // The batch is written to memory buffers owned by the engine. They are emptied first so that
    // nothing of an earlier call is read back.
    m_mtbBuffer.clear();
    m_zbmBuffer.clear();
    std::iostream mtb(&m_mtbBuffer);
    std::iostream zbm(&m_zbmBuffer);
    QkZandavor::BatchStreamSet set;
    if (!set.DeclareFields(m_fields)) {
        ZNDVR_LOG(where, "No fields declared. Refusing to learn.\n");
        return 0;
    }
    if (!set.Create(&mtb, &zbm) || set.GetInfoMine() == nullptr) {
        ZNDVR_LOG(where, "Failed to get internal InfoMine. Refusing to learn.\n");
        return 0;
    }
    // Merging is off while documents go in, so their words are stored as given; it is turned on
    // again after the reopening.
    setMerging(set.GetInfoMine(), false);
    unsigned long added = 0;
    for (size_t i = 0; i < documents.size(); ++i) {
        // A document that fails the check is left out and the others are still learned.
        // m_classFieldId must have been set by DeclareFields, otherwise check_da refuses each
        // document.
        if (check_da(documents[i], &pages[i], m_fields, m_classFieldId)) {
            // Lives for this one document, so the lent bitmaps are back with the caller before the
            // next turn of the loop.
            StagedPages staged(*documents[i], pages[i]);
            if (set.AddDocument(documents[i], staged.pages(), nullptr)) ++added;
            ZNDVR_LOG(where, "Document %d: dc=%lu\n", static_cast<int>(i), added);
        } else {
            ZNDVR_LOG(where, "Document %d: did not pass check_da.\n", static_cast<int>(i));
        }
    }
    // The batch is written, closed, rewound and opened again for reading. Without the rewind the
    // reopening would start behind the data just written.
    set.Close();
    if (added == 0) return 0;
    rewind(mtb);
    rewind(zbm);
    if (!set.Open(&mtb, &zbm, false)) {
        ZNDVR_LOG(where, "The learning batch does not open again. Refusing to learn.\n");
        return 0;
    }
    set.SetStreamXTR(stream);
    // The caller's stream may stand anywhere; the header is read from its start.
    rewind(*stream);
    setMerging(set.GetInfoMine(), true);
    int32_t n = 0;
    if (Connect(&set)) {
        // Counts are accumulated here because the caller sees one call for several classes;
        // IsClassComplete then reports the sums.
        n = Learn(relearnable, true);
        // Writes the classifier and clears m_modified, so the Disconnect below has nothing left to
        // save.
        Finalize();
    }
    // Has to come before the local set goes away, since the engine still points to its store. The
    // extractor stream is remembered beyond this call, so the caller must keep it alive until
    // Disconnect(false) or until the engine ends.
    Disconnect(true);
    set.Close();
    return n;
}

bool ZNDVR_ApiEngine::Finalize() {
    static const char* const where = "ZNDVR_ApiEngine::Finalize";
    ZNDVR_TRACE(where);
    // False here also means that there was nothing new to write, so a second call in a row returns
    // false.
    if (!m_connected || !m_modified || m_xtr == nullptr) return false;
    m_config->FinalizeLearn();
    const int32_t r = m_config->writeClassifier(*m_xtr);
    m_xtr->flush();
    const bool written = r == 0 && !m_xtr->fail();
    // Cleared whether or not the write succeeded, so Disconnect does not repeat the same write.
    m_modified = false;
    if (!written) {
        ZNDVR_LOG(where, "Failed to write the extractor (%d).\n", r);
        m_ready = false;
        return false;
    }
    // The learned state is prepared for extraction at once, so Extract can follow without a new
    // connection.
    m_ready = initExtract();
    if (!m_ready) ZNDVR_LOG(where, "The extractor written cannot be prepared for extraction.\n");
    // True says that the extractor was written. Whether it can also be used for extraction is told
    // by m_ready alone.
    return true;
}

bool ZNDVR_ApiEngine::IsClassComplete(std::map<int16_t, uint32_t>& trained) const {
    static const char* const where = "ZNDVR_ApiEngine::IsClassComplete";
    ZNDVR_TRACE(where);
    trained.clear();
    if (!m_config) return false;
    // Sums from in-memory learning are returned as they are and count as complete, without a
    // comparison with kCompleteClassDocuments. The sums span several classes, so the per-class
    // threshold below is not applied to them.
    if (!m_trainedPerField.empty()) {
        trained = m_trainedPerField;
        return true;
    }
    // Without counts from a learned class, or without field information to name them, there is
    // nothing to judge and the answer is false with an empty map.
    if (m_lastClassCounts.empty() || m_config->fieldInformation().empty()) return false;
    bool result = true;
    for (size_t j = 0; j < m_lastClassCounts.size(); ++j) {
        const char* name = m_config->getFieldName(static_cast<int32_t>(j));
        const int16_t id = name != nullptr ? m_fields.get_field_id(name) : -1;
        // The class field's value names the vendor and is not looked for on
        // the pages, so it is never trained; as after in-memory learning, it
        // is left out.
        if (id >= 0 && id == m_fields.get_company_field_id()) continue;
        // One field below the threshold is enough to make the class incomplete. The loop goes on
        // regardless, so that trained still receives the counts of the remaining fields.
        if (m_lastClassCounts[j] < kCompleteClassDocuments) result = false;
        if (id >= 1) {
            trained.emplace(id, m_lastClassCounts[j]);
        } else {
            ZNDVR_LOG(where,
                      "Will only return trained docs by field given proper field declaration for "
                      "field <%s>.\n",
                      name != nullptr ? name : "");
        }
    }
    return result;
}

// ---- extraction ---------------------------------------------------------------------

ExtractedData* ZNDVR_ApiEngine::Extract(int32_t i) {
    static const char* const where = "ZNDVR_ApiEngine::Extract";
    ZNDVR_TRACE(where);
    if (!m_ready || !m_connected || m_store == nullptr || m_xtr == nullptr) {
        ZNDVR_LOG(where, "We have no extractor, sorry.\n");
        return nullptr;
    }
    // Null also covers a document that yields no records, so the caller cannot tell it from an
    // unknown class except through the log.
    if (!real_extract(i)) return nullptr;
    ZNDVR_DEBUG(where, "Setting result pointer. Size is %lu\n", ul(m_results.size()));
    // The pointer leads into m_results, which the engine owns. It becomes invalid when a later
    // extraction replaces the records, so the caller must copy what it wants to keep.
    return m_results.data();
}

std::string ZNDVR_ApiEngine::cellText(const InfoMineView& v, int32_t first, int32_t end) {
    std::string out;
    const int64_t length = v.document != nullptr ? v.document->textLength : 0;
    for (int32_t w = first; w < end; ++w) {
        if (w > first) out.push_back(' ');
        // The text length is passed along so that an offset outside the document's text can be
        // recognised. Words 4 to 6, given as first 4 and end 7, come out joined by two spaces; an
        // empty range gives an empty string.
        out += zndvr_text::at(v.text, length, v.words[w].textOffset);
    }
    return out;
}

std::vector<ExtractedData> ZNDVR_ApiEngine::buildRecords(
    const InfoMineView& v, const std::vector<ExtractionResult>& candidates, int32_t classIndex,
    const std::vector<int32_t>& classIds, const std::vector<float>& classScores) const {
    static const char* const where = "ZNDVR_ApiEngine::real_extract";
    std::vector<ExtractedData> records;
    std::vector<int32_t> learnedField;  // per record its learned field
    const int32_t words = viewWords(v);

    // Neighbouring candidates of one field become the cells of one record. The candidates must
    // therefore come grouped by field: fields 2, 2, 5 give two records, whereas 2, 5, 2 would give
    // three.
    ExtractedData current;
    int32_t currentField = -1;
    int32_t cells = 0;
    auto finish = [&]() {
        // A field whose candidates were all skipped has no cells and gets no record. Otherwise the
        // record takes its confidence from its first cell, so the order of the candidates matters.
        if (cells > 0) {
            const char* name = m_config->getFieldName(currentField);
            current.setIdentifier(name != nullptr ? name : "");
            current.setConfidence(current.getData(0).getConfidence());
            current.setExtractType(ExtractedData::EXTRACT_TYPE_ENGINE);
            current.setClass(classIndex);
            records.push_back(std::move(current));
            learnedField.push_back(currentField);
        }
        // The record was moved from, so a fresh one is set up for the next field.
        current = ExtractedData();
        cells = 0;
    };

    for (size_t k = 0; k < candidates.size(); ++k) {
        const ExtractionResult& r = candidates[k];
        if (r.field != currentField) {
            finish();
            currentField = r.field;
        }
        // A negative m_fieldResults means no limit. Cells are counted rather than candidates, so a
        // skipped candidate does not use up a place.
        if (m_fieldResults >= 0 && cells >= m_fieldResults) continue;
        if (r.firstWord < 0 || r.firstWord >= words) {
            ZNDVR_LOG(where, "Candidate %lu names word %d of %d. Ignoring.\n", ul(k), r.firstWord,
                      words);
            continue;
        }
        const int32_t first = r.firstWord;
        // Keeps the range within the view: first 10 and endWord 14 with 12 words give end 12. An
        // endWord before first gives an empty range, hence a cell without content or box.
        const int32_t end = std::clamp(r.endWord, first, words);
        DataCell cell;
        const std::string content = cellText(v, first, end);
        if (!content.empty()) {
            // The word's four confidence bytes, low byte first, then zeros.
            std::vector<unsigned char> confidence(content.size(), 0);
            const uint32_t bits = static_cast<uint32_t>(v.words[first].confidence);
            // A value of 0x01020304 gives the bytes 04, 03, 02, 01. Content of two characters
            // takes just the first two, because the confidence array is as long as the content.
            for (size_t b = 0; b < 4 && b < confidence.size(); ++b)
                confidence[b] = static_cast<unsigned char>(bits >> (8 * b));
            cell.copyContent(reinterpret_cast<const unsigned char*>(content.data()),
                             confidence.data(), static_cast<int32_t>(content.size()),
                             static_cast<uint64_t>(first));
        }
        cell.setConfidence(r.score);
        if (end > first) {
            // Starts inverted, so that the first word sets all four edges; further words widen the
            // box to enclose the whole range.
            int32_t left = 999999, top = 999999, right = 0, bottom = 0;
            for (int32_t w = first; w < end; ++w) {
                const TabWord& t = v.words[w];
                left = std::min<int32_t>(left, t.left);
                top = std::min<int32_t>(top, t.top);
                right = std::max<int32_t>(right, t.right);
                bottom = std::max<int32_t>(bottom, t.bottom);
            }
            cell.setBoundingBox(BoundingBox(static_cast<int16_t>(left), static_cast<int16_t>(top),
                                            static_cast<int16_t>(right),
                                            static_cast<int16_t>(bottom)));
        }
        ZNDVR_LOG(where, "%s cand %lu field # %d score %5.3f word %d - %d content <%s> bc 0x%08X\n",
                  r.field == 0 ? "***" : "", ul(k), r.field, static_cast<double>(r.score), first,
                  end - 1, content.c_str(), static_cast<unsigned>(v.words[first].confidence));
        // The record's box grows with every cell until its type is set.
        current.insert(cells, cell);
        // The page comes from the first word of the range, even if the range should run on.
        current.setPage(v.words[first].page, cells);
        ++cells;
    }
    // The loop closes a record when the next field begins, so the last one has to be closed here.
    finish();

    // The class gets a record of its own with one cell per class candidate. The first candidate
    // supplies the record's class and confidence, so the lists must have their preferred class in
    // front.
    if (!classIds.empty() && classIds.size() == classScores.size()) {
        ExtractedData cls;
        const char* name = m_config->getFieldName(0);
        cls.setIdentifier(name != nullptr ? name : "");
        cls.setFieldId(0);
        cls.setClass(classIds[0]);
        cls.setExtractType(ExtractedData::EXTRACT_TYPE_ENGINE);
        cls.setConfidence(classScores[0]);
        for (size_t m = 0; m < classIds.size(); ++m) {
            char digits[16];
            // Printed as unsigned, in line with the vendor ids in Learn. Ten digits and the
            // terminator are the most a 32-bit value needs, which fits the 16 bytes.
            const int len = std::snprintf(digits, sizeof digits, "%u",
                                          static_cast<unsigned>(classIds[m]));
            DataCell cell;
            cell.copyContent(reinterpret_cast<const unsigned char*>(digits), nullptr, len, 0);
            cell.setConfidence(classScores[m]);
            cls.insert(static_cast<int32_t>(m), cell);
        }
        // If the candidates already gave a record for learned field 0, the class record takes its
        // place; otherwise it goes to the front. learnedField matches records by index up to this
        // insertion and is not used after it.
        const auto at = std::find(learnedField.begin(), learnedField.end(), 0);
        if (at != learnedField.end()) {
            records[static_cast<size_t>(at - learnedField.begin())] = std::move(cls);
        } else {
            records.insert(records.begin(), std::move(cls));
        }
    }

    for (size_t i = 0; i < records.size(); ++i) {
        ExtractedData& rec = records[i];
        // Learned field indices are not the client's ids, so the id is looked up by name. This
        // also overwrites the 0 set on the class record above. An undeclared name keeps its
        // record, with a negative id.
        const int16_t id = m_fields.get_field_id(rec.getIdentifier());
        rec.setFieldId(id);
        if (id >= 0) {
            ZNDVR_LOG(where, "Setting ID %d for field #%lu <%s>...\n", id, ul(i),
                      rec.getIdentifier().c_str());
        } else {
            ZNDVR_LOG(where, "No field declaration! Setting ID %d for field #%lu <%s>...\n", id,
                      ul(i), rec.getIdentifier().c_str());
        }
    }
    return records;
}

bool ZNDVR_ApiEngine::real_extract(int32_t i) {
    static const char* const where = "ZNDVR_ApiEngine::real_extract";
    // A negative index is caught here and does not reach the store. The name is read after this
    // call, from the document it selected.
    InfoMineView* v = i >= 0 ? m_store->getDocument(i) : nullptr;
    if (v == nullptr) {
        ZNDVR_LOG(where, "Invalid doc handle %d (%p)!\n", i, static_cast<void*>(v));
        return false;
    }
    const char* name = m_store->getDocumentName();
    m_lastFileName = name != nullptr && *name != '\0' ? name : "NO DOCUMENT FILE NAME!";
    logWordsPastGrid(where, "Extracting document", m_lastFileName.c_str(), v->words, viewWords(*v));
    // Candidates past those the records show are not ranked. A candidate
    // the records skip (a word past the view's page table) would let a
    // later one in, so where that can happen all are ranked.
    const bool allShown = v->document != nullptr && viewWords(*v) >= v->document->words;
    m_config->setCandidateLimit(allShown ? m_fieldResults : -1);
    const int32_t c = m_config->ExtractCore(v, *m_xtr);
    ZNDVR_LOG(where, "3config extraction returned %d!\n", c);
    if (c == -1) {
        ZNDVR_LOG(where, "Unknown class (%d)!\n", c);
        // The failed read may have left error bits on the extractor stream; clearing them lets the
        // next document be tried on the same connection.
        m_xtr->clear();
        return false;
    }
    // An empty candidate list is not yet a failure, because the class candidates can still produce
    // a record.
    const std::vector<ExtractionResult>& candidates = m_config->results();
    if (candidates.empty())
        ZNDVR_LOG(where, "Warning: no results (%lu) for Class (%d) !\n", ul(candidates.size()), c);
    std::vector<int32_t> ids;
    std::vector<float> scores;
    m_config->getClassCandidates(ids, scores, m_classResults);
    std::vector<ExtractedData> records = buildRecords(*v, candidates, c, ids, scores);
    // The records are built aside and then moved in, so m_results changes in one step. This is
    // where pointers from an earlier Extract end.
    m_results = std::move(records);
    ZNDVR_LOG(where, "real_extract produces %lu field results.\n", ul(m_results.size()));
    return !m_results.empty();
}

ExtractedData* ZNDVR_ApiEngine::Extract(DocumentAdapter* document,
                                        std::vector<QkZandavor::Bitmap>& pages,
                                        std::iostream* stream) {
    static const char* const where = "ZNDVR_ApiEngine::Extract";
    ZNDVR_TRACE(where);
    // The caller must pass a stream unless the engine is connected to one at this moment. Connect
    // may still prefer a stream remembered from before.
    if (!m_config || (m_xtr == nullptr && stream == nullptr)) {
        ZNDVR_LOG(where, "We have no extractor, sorry.\n");
        return nullptr;
    }
    if (document == nullptr) {
        ZNDVR_LOG(where, "No document to extract from.\n");
        return nullptr;
    }
    m_mtbBuffer.clear();
    m_zbmBuffer.clear();
    std::iostream mtb(&m_mtbBuffer);
    std::iostream zbm(&m_zbmBuffer);
    QkZandavor::BatchStreamSet set;
    if (!set.Create(&mtb, &zbm) || set.GetInfoMine() == nullptr) {
        ZNDVR_LOG(where, "Failed to get internal InfoMine. Refusing to extract.\n");
        return nullptr;
    }
    // Same order as in learning: merging off while the document is written, on after the
    // reopening.
    setMerging(set.GetInfoMine(), false);
    bool added = false;
    {
        StagedPages staged(*document, pages);
        // The inner block ends the staging here, so the caller has its bitmaps back on each way
        // out below.
        added = set.AddDocument(document, staged.pages(), nullptr);
    }
    if (!added) {
        set.Close();
        return nullptr;
    }
    set.Close();
    rewind(mtb);
    rewind(zbm);
    if (!set.Open(&mtb, &zbm, false)) {
        ZNDVR_LOG(where, "The document's batch does not open again. Refusing to extract.\n");
        return nullptr;
    }
    set.SetStreamXTR(stream);
    setMerging(set.GetInfoMine(), true);
    ExtractedData* result = nullptr;
    // The batch holds just this document, hence index 0. The result points into the engine's
    // m_results and not into the set, so it stays valid after the disconnect and the close below.
    if (Connect(&set)) result = Extract(0);
    // Remembers the extractor stream, so a further document can be extracted without reading
    // header and classifier again.
    Disconnect(true);
    set.Close();
    return result;
}

// ---- document checks --------------------------------------------------------------

uint32_t ZNDVR_ApiEngine::CheckDocumentAdapter(const DocumentAdapter& document,
                                               const QkZandavor::FieldDeclaration& declaration) {
    static const char* const where = "ZNDVR_ApiEngine::CheckDocumentAdapter";
    // Bits: 0x01 undeclared field, 0x02 invalid type, 0x04 no sound class field, 0x08 class field
    // without the COMPANY constant, 0x10 class field not an integer, 0x20 value too long, 0x40 box
    // edge out of range, 0x80 box inverted. Several can be set at once, as the checks do not stop
    // at the first finding.
    uint32_t flags = 0;
    // Becomes true when the document itself carries the class field, not merely the declaration. A
    // class field of type "string" sets 0x10 and, by taking this back, also 0x04, together 0x14.
    bool sound = false;
    const std::string& text = document.GetDocumentText();
    const int16_t classId = declaration.get_company_field_id();
    for (const FieldInfo& field : document.GetDocumentFields()) {
        const char* name = zndvr_text::at(text, field.GetFieldOffset());
        const int16_t id = declaration.get_field_id(name);
        if (id < 0) {
            ZNDVR_LOG(where, "Declaration inconsistency: Field <%s> ID %d not declared!\n", name,
                      field.GetFieldId());
            flags |= 0x01;
            // Without an id there is no type or constant to look up, so the other field checks are
            // skipped.
            continue;
        }
        const std::string& type = declaration.get_field_type(id);
        if (id == classId) {
            sound = true;
            if (type != "int" && type != "integer") {
                ZNDVR_LOG(where, "Declaration inconsistency: Field <%s> ID %d must be type \"int\"!\n",
                          name, id);
                sound = false;
                flags |= 0x10;
            }
            if (declaration.get_field_constant(id) != "COMPANY") {
                ZNDVR_LOG(where,
                          "Declaration inconsistency: Field <%s> ID %d must have constant "
                          "\"COMPANY\"!\n",
                          name, id);
                sound = false;
                flags |= 0x08;
            }
        }
        // An empty type passes here; a type that is given must be one of the known names.
        if (!type.empty() && !isFieldType(type)) {
            ZNDVR_LOG(where, "Declaration inconsistency: Invalid type for Field <%s> ID %d type <%s>!\n",
                      name, id, type.c_str());
            sound = false;
            flags |= 0x02;
        }
        const char* value = zndvr_text::at(text, field.GetTextOffset());
        if (std::strlen(value) > kMaxValueText) {
            ZNDVR_LOG(where, "Field content too long %s\n", value);
            flags |= 0x20;
        }
    }
    if (!sound) {
        ZNDVR_LOG(where, "Declaration inconsistency: No COMPANY field present!\n");
        flags |= 0x04;
    }
    const std::vector<WordInfo>& words = document.GetDocumentWords();
    for (size_t w = 0; w < words.size(); ++w) {
        const BoundingBox& b = words[w].GetBoundingBox();
        const int l = b.GetLeftEdge(), t = b.GetTopEdge(), r = b.GetRightEdge(),
                  bo = b.GetBottomEdge();
        const char* wt = zndvr_text::at(text, words[w].GetTextOffset());
        // The two range checks share one bit, so the log line is what tells a negative edge from
        // one that is too large.
        if (l < 0 || t < 0 || r < 0 || bo < 0) {
            ZNDVR_LOG(where,
                      "Word bounding box out of bounds. Left,top,right or bottom < 0 "
                      "(%d,%d,%d,%d) (word %d <%s>)\n",
                      l, t, r, bo, static_cast<int>(w), wt);
            flags |= 0x40;
        }
        if (l > kMaxBoxEdge || t > kMaxBoxEdge || r > kMaxBoxEdge || bo > kMaxBoxEdge) {
            ZNDVR_LOG(where,
                      "Word bounding box out of bounds. Left,top,right or bottom >= 4479 "
                      "(%d,%d,%d,%d) (word %d <%s>)\n",
                      l, t, r, bo, static_cast<int>(w), wt);
            flags |= 0x40;
        }
        // Equal edges are allowed: a box of zero width or height does not set the bit.
        if (r < l || bo < t) {
            ZNDVR_LOG(where,
                      "Bounding box mess up. right < left or bottom < top (%d, %d) (%d, %d) "
                      "(word %d <%s>)\n",
                      r, l, bo, t, static_cast<int>(w), wt);
            flags |= 0x80;
        }
    }
    ZNDVR_LOG(where, "RESULTS SUMMARY %x\n", flags);
    return flags;
}

bool ZNDVR_ApiEngine::check_da(const DocumentAdapter* document,
                               const std::vector<QkZandavor::Bitmap>* pages,
                               const QkZandavor::FieldDeclaration& declaration,
                               int16_t classFieldId) {
    static const char* const where = "ZNDVR_ApiEngine::check_da";
    if (document == nullptr) {
        ZNDVR_LOG(where, "CHECK_DA Declaration inconsistency: Can't check NULL doc!\n");
        return false;
    }
    const int id = document->GetDocumentId();
    if (classFieldId < 0) {
        ZNDVR_LOG(where,
                  "CHECK_DA Declaration inconsistency: Can't check without declaring COMPANY "
                  "field! (Doc#%d)\n",
                  id);
        return false;
    }
    // A differing page count is logged and does not affect the result. Missing or empty bitmaps
    // are accepted without a message.
    if (pages != nullptr && !pages->empty() &&
        pages->size() != document->GetDocumentPages().size()) {
        ZNDVR_LOG(where,
                  "CHECK_DA Page count inconsistency: Number of document pages must equal number "
                  "of Bitmaps, if the latter are present! (Doc#%d)\n",
                  id);
    }
    const uint32_t flags = CheckDocumentAdapter(*document, declaration);
    // The mask leaves out the two box bits, so a document with odd word boxes is still learned:
    // 0xC0 passes, while 0x44 fails because of 0x04.
    const bool pass = (flags & 0x3f) == 0;
    ZNDVR_LOG(where, "CHECK_DA RESULTS SUMMARY %x => %s (Doc#%d)\n", flags, pass ? "pass" : "fail",
              id);
    return pass;
}

// ---- accessors and settings ---------------------------------------------------------

std::unique_ptr<DocumentAdapter> ZNDVR_ApiEngine::GetDocumentAdapter(
    uint32_t i, std::vector<QkZandavor::Bitmap>& pages) {
    // Emptied before the first return, so the caller does not find bitmaps of an earlier document
    // beside a null result.
    pages.clear();
    if (m_store == nullptr) return nullptr;
    return get_doc_adapter(m_store, i, pages, m_fields);
}

// The engine keeps no copy of these settings: setters and getters go straight to the configuration
// made in the constructor, so they can be used before a connection exists.
void ZNDVR_ApiEngine::SetUseUTF8(bool on) { m_config->SetUseUTF8(on); }
bool ZNDVR_ApiEngine::GetUseUTF8() const { return m_config->GetUseUTF8(); }
void ZNDVR_ApiEngine::SetUsePositionalInformation(bool on) {
    m_config->SetUsePositionalInformation(on);
}
bool ZNDVR_ApiEngine::GetUsePositionalInformation() const {
    return m_config->GetUsePositionalInformation();
}
void ZNDVR_ApiEngine::SetUseGeometricFieldScoring(bool on) {
    m_config->SetUseGeometricFieldScoring(on);
}
