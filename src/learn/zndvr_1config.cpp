// The configuration: construction, its per-field parts, the settings that
// reach them, and the learn road of one class.

#include <new>

#include "learn/zndvr_1config.h"
#include "learn/zndvr_dvn.h"
#include "learn/zndvr_formatEngine.h"
#include "learn/zndvr_target_detector.h"
#include "model/zndvr_log.h"
#include "store/zndvr_infomine.h"

namespace {

// Creates `n` parts into an empty vector, or checks the number of existing
// ones. False (logged with `name`) when they differ or memory runs out.
template <typename Part>
bool allocParts(std::vector<Part*>& parts, int32_t n, const char* name) {
    // Shared by the part types, so the log names _alloc and `name` tells which vector failed.
    static const char* const where = "ZNDVR_1_Configuration::_alloc";
    if (parts.empty()) {
        try {
            // Reserving first means push_back cannot reallocate in the loop, so a part just
            // created cannot be lost between `new` and its place in the vector.
            parts.reserve(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) parts.push_back(new Part());
        } catch (const std::bad_alloc&) {
            // A failure part way, say at the third of five parts, deletes the two already made.
            // The vector is empty again, which a later call takes as not yet created.
            for (Part* p : parts) delete p;
            parts.clear();
            ZNDVR_LOG(where, "Out of memory for %d %s parts.\n", n, name);
            return false;
        }
        return true;
    }
    // Existing parts are not grown or shrunk: 3 parts against 4 fields is an error, because they
    // may already hold learned data.
    if (parts.size() != static_cast<size_t>(n)) {
        ZNDVR_LOG(where, "%s inconsistency: size %lu fields %lu\n", name,
                  static_cast<unsigned long>(parts.size()), static_cast<unsigned long>(n));
        return false;
    }
    return true;
}

// Tests one part vector against the field count before _connect indexes it. An optional vector may
// be empty, since detectors are absent while extracting and mixers while learning; a partly filled
// one is refused in either case.
template <typename Part>
bool partsFit(const std::vector<Part*>& parts, int32_t n, bool optional, const char* name) {
    if (optional && parts.empty()) return true;
    if (parts.size() == static_cast<size_t>(n)) return true;
    ZNDVR_LOG("ZNDVR_1_Configuration::_connect", "%s inconsistency: size %lu fields %lu\n", name,
              static_cast<unsigned long>(parts.size()), static_cast<unsigned long>(n));
    return false;
}

}  // namespace

// Creates no parts: the vectors stay empty until _alloc knows the field count.
ZNDVR_1_Configuration::ZNDVR_1_Configuration(uint32_t configurationId)
    : m_configurationId(configurationId) {}

// Logs what is left in the free list, then deletes the parts. The store is not deleted, as this
// object merely points to it.
ZNDVR_1_Configuration::~ZNDVR_1_Configuration() {
    static const char* const where = "ZNDVR_1_Configuration::~ZNDVR_1_Configuration";
    for (size_t i = 0; i < m_freeList.size(); ++i)
        ZNDVR_LOG(where, "Free block %lu: size %lu seek %lu\n", static_cast<unsigned long>(i),
                  static_cast<unsigned long>(m_freeList[i].size),
                  static_cast<unsigned long>(m_freeList[i].seek));
    deleteParts();
}

// Clearing after the deletes makes a second call harmless and lets allocParts create new parts,
// which it does for an empty vector.
void ZNDVR_1_Configuration::deleteParts() {
    for (ZNDVR_TargetDetector* p : m_detectors) delete p;
    for (ZNDVR_FormatEngine* p : m_formats) delete p;
    for (ZNDVR_Dvn* p : m_dvns) delete p;
    for (ZNDVR_FieldScoreMixer* p : m_mixers) delete p;
    m_detectors.clear();
    m_formats.clear();
    m_dvns.clear();
    m_mixers.clear();
}

// Brings the part vectors to one part per field. Format and DVN parts are needed in both roles;
// InitLearn asks for detectors but no mixers. Parts that exist are kept with their content, so a
// repeated call with the same field count creates nothing.
bool ZNDVR_1_Configuration::_alloc(bool withDetectors, bool withMixers) {
    // A negative count would turn into a huge size in the casts below.
    if (m_fieldCount < 0) return false;
    // Taken before allocParts fills the vectors; afterwards new parts could not be told from old
    // ones.
    const bool hadFormats = !m_formats.empty();
    const bool hadDetectors = !m_detectors.empty();
    if (!allocParts(m_formats, m_fieldCount, "FZF")) return false;
    if (!allocParts(m_dvns, m_fieldCount, "DVN")) return false;
    if (withDetectors && !allocParts(m_detectors, m_fieldCount, "TD")) return false;
    if (withMixers && !allocParts(m_mixers, m_fieldCount, "XTR")) return false;
    // New parts take the client's UTF-8 setting.
    if (!hadFormats)
        for (ZNDVR_FormatEngine* f : m_formats) f->setUtf8(m_utf8);
    if (!hadDetectors)
        for (ZNDVR_TargetDetector* d : m_detectors) d->setUtf8(m_utf8);
    // Runs on each successful call, so the per-field document counts restart at zero even when the
    // parts were kept.
    m_tdpf.assign(static_cast<size_t>(m_fieldCount), 0);
    return true;
}

bool ZNDVR_1_Configuration::holdsRow(int32_t row, int32_t kind, int32_t field) const {
    const ScoreSourceRow* r = m_matrix.row(row);
    return r != nullptr && r->kind == kind && r->field == field;
}

bool ZNDVR_1_Configuration::_connect() {
    if (!partsFit(m_formats, m_fieldCount, false, "FZF") ||
        !partsFit(m_dvns, m_fieldCount, false, "DVN") ||
        !partsFit(m_detectors, m_fieldCount, true, "TD") ||
        !partsFit(m_mixers, m_fieldCount, true, "XTR"))
        return false;
    m_classifier.setAlphaTable(&m_fullTable);
    if (m_store != nullptr) {
        m_classifier.setInfoMine(m_store);
        m_store->setBuildClassPages(true);
    }
    m_plainTable.resetPlain();
    for (int32_t i = 0; i < m_fieldCount; ++i) {
        const size_t f = static_cast<size_t>(i);
        ZNDVR_TargetDetector* detector = m_detectors.empty() ? nullptr : m_detectors[f];
        if (detector != nullptr) {
            detector->setAlphaTable(&m_fullTable);
            detector->setStore(m_store);
        }
        ZNDVR_FormatEngine* format = m_formats[f];
        format->setAlphaTable(&m_fullTable);
        format->setStore(m_store);
        if (!holdsRow(format->rowIndex(), WordScoreMatrix::kKindFormat, i))
            format->connect(&m_matrix, i);
        format->setDetector(detector);
        ZNDVR_Dvn* dvn = m_dvns[f];
        dvn->setAlphaTable(&m_plainTable);
        dvn->setStore(m_store);
        if (!holdsRow(dvn->rowIndex(), WordScoreMatrix::kKindDvn, i)) dvn->connect(&m_matrix, i);
        dvn->setDetector(detector);
        if (!m_mixers.empty()) m_mixers[f]->connect(&m_matrix, i);
    }
    return true;
}

// The store is kept even when connecting fails, for instance when the field count is set but no
// parts exist yet. InitLearn connects again once it has allocated them.
void ZNDVR_1_Configuration::ConnectInfoMine(ZNDVR_InfoMine* store) {
    m_store = store;
    if (!_connect())
        ZNDVR_LOG("ZNDVR_1_Configuration::ConnectInfoMine", "Ohoh...failed to reconnect InfoMine!?\n");
}

// Returns true even when the request is turned down, so a caller that must know reads
// relearnable() afterwards.
bool ZNDVR_1_Configuration::setRelearnable(bool on) {
    // Classes written without blocks cannot be given relearning data later;
    // a run that rebuilds them (fu) may switch it on.
    if (on && m_learningInitialised && m_classCount > 0 && !classesRelearnable()) {
        ZNDVR_LOG("ZNDVR_1_Configuration::setRelearnable",
                  "Extractor of %u classes was learned without relearning data; it stays so.\n",
                  m_classCount);
        on = false;
    }
    m_relearnable = on;
    m_classifier.setRelearnable(on);
    // Set once, the buffer size stays when relearning is switched off again.
    if (on && m_recordBufferSize == 0) m_recordBufferSize = kRecordBufferSize;
    return true;
}

// The flag is remembered as well as passed on, because _alloc gives it to parts created later.
void ZNDVR_1_Configuration::SetUseUTF8(bool on) {
    m_utf8 = on;
    for (ZNDVR_TargetDetector* d : m_detectors) d->setUtf8(on);
    for (ZNDVR_FormatEngine* f : m_formats) f->setUtf8(on);
    m_classifier.setRawMode(on ? 1 : 0);
}

// Reaches the mixers that exist now and stores nothing here, so call it after they are created.
void ZNDVR_1_Configuration::SetUseGeometricFieldScoring(bool on) {
    for (ZNDVR_FieldScoreMixer* m : m_mixers) m->setGeometric(on);
}

bool ZNDVR_1_Configuration::GetUsePositionalInformation() const {
    return m_classifier.usePositionalInformation();
}

void ZNDVR_1_Configuration::SetUsePositionalInformation(bool on) {
    m_classifier.setUsePositionalInformation(on);
}

// Compares by position, not as a set: the same fields in another order do not match, because part
// i, its stored records and the store's field i must mean the same field.
bool ZNDVR_1_Configuration::storeFieldsMatch() const {
    static const char* const where = "ZNDVR_1_Configuration::InitLearn";
    if (m_store == nullptr) return false;
    const std::vector<ZNDVR_RequiredField>& fields = m_store->requiredFields();
    // Both counts are checked first, as the loop indexes the field information with the store's
    // positions.
    if (fields.size() != static_cast<size_t>(m_fieldCount) ||
        m_fieldInformation.size() != fields.size()) {
        ZNDVR_LOG(where, "The store has %lu learned fields, the extractor %d.\n",
                  static_cast<unsigned long>(fields.size()), m_fieldCount);
        return false;
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        const char* name = getFieldName(static_cast<int32_t>(i));
        // The null test must come first, since comparing a std::string with a null pointer is
        // undefined.
        if (name == nullptr || fields[i].name != name ||
            fields[i].type != static_cast<int32_t>(m_fieldInformation[i].type)) {
            ZNDVR_LOG(where, "Field %lu <%s> type %d of the store is <%s> type %d in the extractor.\n",
                      static_cast<unsigned long>(i), fields[i].name.c_str(), fields[i].type,
                      name ? name : "", static_cast<int>(m_fieldInformation[i].type));
            return false;
        }
    }
    return true;
}

bool ZNDVR_1_Configuration::InitLearn() {
    static const char* const where = "ZNDVR_1_Configuration::InitLearn";
    m_initLearnOk = false;
    if (m_store == nullptr) {
        ZNDVR_LOG(where, "No store to learn from.\n");
        return false;
    }
    if (m_learningInitialised) {
        // The parts were made and wired for this run; a later class or pass
        // only needs the store to give the extractor's fields.
        if (!storeFieldsMatch()) return false;
        m_initLearnOk = true;
        return true;
    }
    if (m_classCount > 0 && m_storedLearnData && !m_rebuild) {
        ZNDVR_LOG(where, "Relearning: Already learned %d classes.\n", static_cast<int>(m_classCount));
        ZNDVR_LOG(where, "Number of fields is %d\n", m_fieldCount);
        if (!storeFieldsMatch()) return false;
        if (!_alloc(true, false) || !_connect()) return false;
    } else {
        m_fieldCount = static_cast<int32_t>(m_store->requiredFields().size());
        ZNDVR_LOG(where, "Initializing learning: %d required fields.\n", m_fieldCount);
        ZNDVR_LOG(where, "Number of fields is %d\n", m_fieldCount);
        if (!_alloc(true, false) || !_connect()) return false;
        m_classifier.resetModel();
        createFieldInformation();
        m_vendorIds.clear();
        m_classSeeks.clear();
        m_classBlocks.clear();
        m_freeList.clear();
        m_pendingFree.clear();
        m_classCount = 0;
        m_loadedClass = -1;
        m_storedLearnData = false;
    }
    ZNDVR_DEBUG(where, "TDPF size is %lu\n", static_cast<unsigned long>(m_tdpf.size()));
    ZNDVR_DEBUG(where, "FZF size is %lu\n", static_cast<unsigned long>(m_formats.size()));
    ZNDVR_DEBUG(where, "DVN size is %lu\n", static_cast<unsigned long>(m_dvns.size()));
    ZNDVR_DEBUG(where, "TD size is %lu\n", static_cast<unsigned long>(m_detectors.size()));
    m_learningInitialised = true;
    m_initLearnOk = true;
    return true;
}

// Lays out three rows of n + 1 slots in one vector: learn counters, page marks and list cursors.
// Slots 0 to n - 1 belong to the fields, slot n to the classifier. With n = 2 there are 9 values:
// counters at 0-2, marks at 3-5, cursors at 6-8. Returns the number of current pages, not of
// slots.
int32_t ZNDVR_1_Configuration::initLearnCounters(int32_t n) {
    const size_t slots = static_cast<size_t>(n < 0 ? 0 : n) + 1;
    m_learnCounters.assign(3 * slots, 0);
    // Points into the vector, so it is valid until the vector is next resized or assigned.
    m_learnMarks = m_learnCounters.data() + slots;
    return m_store ? static_cast<int32_t>(m_store->currentPageList().size()) : 0;
}

// Marks which fields, and whether the classifier, use this page, and returns how many do. Each
// list has a cursor that moves on when its entry equals the page, so pages must come in the order
// of those lists; an entry passed over would block its list for the rest of the class.
int32_t ZNDVR_1_Configuration::markLearnPage(int32_t row, int32_t page, int32_t n) {
    // The size test proves that the vector was laid out for this same n, so the row offsets below
    // are right.
    if (n < 1 || m_learnMarks == nullptr ||
        m_learnCounters.size() != 3 * (static_cast<size_t>(n) + 1))
        return 0;
    int32_t* marks = m_learnMarks;
    int32_t* cursors = m_learnMarks + n + 1;
    for (int32_t i = 0; i <= n; ++i) marks[i] = 0;
    int32_t h = 0;
    for (int32_t i = 0; i < n && static_cast<size_t>(i) < m_detectors.size(); ++i) {
        const ZNDVR_TargetDetector* d = m_detectors[static_cast<size_t>(i)];
        const size_t e = static_cast<size_t>(cursors[i]);
        if (e < d->hitPages().size() && d->hitPages()[e].page == page) {
            // Hits beyond the length of the learn page list get 2. With hit pages 4, 7, 9 and two
            // learn pages, pages 4 and 7 are marked 1, page 9 is marked 2, and page 5 stays 0
            // without moving the cursor.
            marks[i] = e < d->learnPages().size() ? 1 : 2;
            cursors[i] += 1;
            h += 1;
        }
    }
    if (m_store != nullptr && row >= 0 &&
        static_cast<size_t>(row) < m_store->classifierPages().size()) {
        const std::vector<int32_t>& pages = m_store->classifierPages()[static_cast<size_t>(row)];
        const size_t e = static_cast<size_t>(cursors[n]);
        if (e < pages.size() && pages[e] == page) {
            marks[n] = 1;
            cursors[n] += 1;
            return h + 1;
        }
    }
    return h;
}

// Appends the document of each page, dropping repeats that follow each other: documents 3, 3, 5
// give 3, 5, but 3, 5, 3 gives three entries. The result is the whole size of `out`, so callers
// clear it first to get a count.
int32_t ZNDVR_1_Configuration::collectLearnedDocuments(const std::vector<int32_t>& pages,
                                                       std::vector<int32_t>& out) const {
    if (m_store == nullptr) return static_cast<int32_t>(out.size());
    const std::vector<int32_t>& toDocument = m_store->pageToDocument();
    int32_t previous = -1;
    for (int32_t p : pages) {
        if (p < 0 || static_cast<size_t>(p) >= toDocument.size()) continue;
        const int32_t d = toDocument[static_cast<size_t>(p)];
        if (d != previous) out.push_back(d);
        previous = d;
    }
    return static_cast<int32_t>(out.size());
}

int32_t ZNDVR_1_Configuration::LearnCore(int32_t c, int32_t r, std::vector<int32_t>& documents) {
    static const char* const where = "ZNDVR_1_Configuration::LearnCore";
    m_vendorAppended = false;
    m_newClassLearned = false;
    const int32_t n = m_fieldCount;
    if (!m_initLearnOk || m_store == nullptr || n < 0 ||
        m_detectors.size() != static_cast<size_t>(n) ||
        m_formats.size() != static_cast<size_t>(n) || m_dvns.size() != static_cast<size_t>(n)) {
        ZNDVR_LOG(where, "Class %d not learned: learning is not initialised for %d fields.\n", c, n);
        return 0;
    }
    if (m_skipClass) {
        ZNDVR_LOG(where, "Class %d not learned: its old record cannot be read.\n", c);
        return 0;
    }
    if (r < 0 || static_cast<size_t>(r) >= m_store->classList().size()) {
        ZNDVR_LOG(where, "No class row %d in the store.\n", r);
        return 0;
    }
    const ZNDVR_ClassEntry entry = m_store->classList()[static_cast<size_t>(r)];
    if (entry.pages == 0) return 0;
    m_store->getVendorPages(entry.vendorId);
    ZNDVR_LOG(where, "Class %d (im %d) is labeled %d. We have %d fields to learn.\n", c, r,
              entry.vendorId, n);

    // The parts stop holding a stored record from here on.
    m_loadedClass = -1;
    m_classifier.beginClass();
    ZNDVR_DEBUG(where, "Classifier initialized for learning!\n");
    for (int32_t i = 0; i < n; ++i) {
        const size_t f = static_cast<size_t>(i);
        m_detectors[f]->prepare_learnset(entry.vendorId, i);
        m_formats[f]->reset();
        m_dvns[f]->reset();
    }
    ZNDVR_DEBUG(where, "Engines initialized for learning!\n");

    // prepare_learnset walked the same vendor's pages; the list is ours now.
    const std::vector<int32_t> pages = m_store->currentPageList();
    const int32_t count = initLearnCounters(n);
    int32_t* counters = m_learnCounters.data();
    int32_t* marks = m_learnMarks;
    for (uint32_t& t : m_tdpf) t = 0;
    std::vector<std::vector<int32_t>> learnedPages(static_cast<size_t>(n));
    std::vector<int32_t> kept;
    for (int32_t j = 0; j < count && static_cast<size_t>(j) < pages.size(); ++j) {
        const int32_t p = pages[static_cast<size_t>(j)];
        if (markLearnPage(r, p, n) == 0) {
            ZNDVR_LOG(where, "%d: Page %d not usable!\n", j, p);
            continue;
        }
        InfoMineView* v = m_store->getPage(p);
        if (v == nullptr) {
            // The learn indexes stay in step with the detectors' page lists.
            for (int32_t i = 0; i <= n; ++i)
                if (marks[i] >= 1) counters[i] += 1;
            continue;
        }
        bool learned = false;
        for (int32_t i = 0; i < n; ++i) {
            if (marks[i] < 1) continue;
            const int32_t k = counters[i]++;
            const size_t f = static_cast<size_t>(i);
            if (m_dvns[f]->learn_Main(v, k) == 1) {
                learned = true;
                learnedPages[f].push_back(p);
                m_formats[f]->learn_Main(v);
            }
        }
        if (marks[n] >= 1) {
            const int32_t k = counters[n]++;
            m_classifier.learn_Main(v, k);
        } else if (!learned) {
            continue;
        }
        kept.push_back(p);
    }
    if (kept.empty()) return 0;

    documents.clear();
    const int32_t learnedDocuments = collectLearnedDocuments(kept, documents);
    for (int32_t i = 0; i <= n; ++i) {
        if (counters[i] >= 1) continue;
        // Row n is the classifier's.
        const char* name = i < n ? getFieldName(i) : "classifier";
        ZNDVR_LOG(where, "...class:%d ... no learn pages for field:%d !!! <%s>\n", entry.vendorId, i,
                  name != nullptr ? name : "");
    }
    std::vector<int32_t> scratch;
    for (int32_t i = 0; i < n; ++i) {
        scratch.clear();
        m_tdpf[static_cast<size_t>(i)] = static_cast<uint32_t>(
            collectLearnedDocuments(learnedPages[static_cast<size_t>(i)], scratch));
    }
    const int32_t posted = m_classifier.learn_Post(c);
    if (posted < 0) {
        ZNDVR_LOG(where, "Classifier refused class %d (%d).\n", c, posted);
        documents.clear();
        return 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        const size_t f = static_cast<size_t>(i);
        const ZNDVR_TargetDetector* d = m_detectors[f];
        m_formats[f]->setWidthStatistics(d->widthCount(), d->widthMean(), d->widthDeviation(),
                                         d->widthSum(), d->widthSquareSum());
        m_dvns[f]->learn_Post();
    }
    m_newClassLearned = m_writeMode != kRelearnMode;
    if (m_writeMode == kInitialMode || m_writeMode == kAppendMode) {
        m_vendorIds.push_back(static_cast<uint32_t>(entry.vendorId));
        m_vendorAppended = true;
    }
    return learnedDocuments;
}

bool ZNDVR_1_Configuration::FinalizeLearn() {
    m_classifier.learn_Post_global();
    return true;
}

// Takes back what the last LearnCore added, guided by the two flags it left. A class already
// included in m_classCount is kept.
void ZNDVR_1_Configuration::abandonClass(int32_t c) {
    static const char* const where = "ZNDVR_1_Configuration::abandonClass";
    // The id is removed if it is the last one and belongs to an uncounted class: with m_classCount
    // 4 and c = 4, there must be 5 ids, and the fifth goes.
    if (m_vendorAppended && c >= 0 && static_cast<size_t>(c) + 1 == m_vendorIds.size() &&
        static_cast<uint32_t>(c) >= m_classCount) {
        m_vendorIds.pop_back();
        ZNDVR_LOG(where, "Class %d abandoned.\n", c);
    }
    if (m_newClassLearned && static_cast<uint32_t>(c) >= m_classCount) m_classifier.dropLastClass();
    // With the flags down, a second call cannot remove the class before this one.
    m_vendorAppended = false;
    m_newClassLearned = false;
}
