#ifndef ZNDVR_1CONFIG_H
#define ZNDVR_1CONFIG_H

// The learned extractor in memory and the driver of learning and of the
// extraction core. The configuration owns, per learned field, a target
// detector (while learning), a format part, a DVN part and a score mixer
// (while extracting); it embeds the classifier and the word score matrix,
// and it is the only reader and writer of the extractor (EGG) stream, which
// the caller hands to every operation and keeps owning.
//
// EGG stream (writer's byte order; a reader that finds the magic reversed
// converts every stored 16- and 32-bit value):
//   0                 header, 16 x u32 (egg_header_t)
//   64                field information, egg_field_storage_t per field
//   64 + 8 x fields   field names, each followed by a NUL
//   behind the names  class records (egg_class_head_t, then per field the
//                     format stream and the DVN stream, then, relearnable,
//                     the class's wrd_frq_t entries) and free space
//   classifier seek   classifier section: classifier stream, class seeks
//                     (u32 x classes), vendor ids (u32 x classes) and,
//                     relearnable, disk_block_t x classes and the free list
//   end offset        behind the classifier section
//
// Writing: a fresh extractor starts with a placeholder header (magic
// 0xBADE6600 | configuration id), which readers refuse; the real header is
// written last, by writeClassifier, once the section and its tables are
// written and flushed. Once a stream holds a real header (read, or written
// here) that header is the commit point: later passes write class records
// only into free blocks or behind the end offset and never over the live
// classifier section or a live block, and blocks given up during a pass
// become free only in the section that pass writes. An interrupted pass
// therefore leaves the previous extractor readable as it was. The one
// exception is a rebuild (a learning run that starts on a stored extractor
// without relearning data): it gives the old extractor up and writes a new
// one from offset 0 behind a placeholder header, so an interrupted rebuild
// reads as no extractor, never as a damaged one.
//
// Every stream operation clears the stream's error state and seeks before
// it reads or writes (a file stream has one position for both).

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "learn/zndvr_classifier.h"
#include "learn/zndvr_word_score_matrix.h"
#include "model/zndvr_alphatable.h"
#include "model/zndvr_endian.h"

class ZNDVR_InfoMine;
class ZNDVR_TargetDetector;
class ZNDVR_FormatEngine;
class ZNDVR_Dvn;
struct InfoMineView;

// ---- stored records ------------------------------------------------------------

// The 64-byte stream header.
struct egg_header_t {
    uint32_t magic;
    uint32_t configurationId;
    uint32_t classifierSeek;
    uint32_t classes;
    uint32_t classSeeksOffset;
    uint32_t fields;
    uint32_t nameTextLength;
    uint32_t relearnable;
    uint32_t classBlocks;
    uint32_t freeListEntries;
    uint32_t endOffset;          // 0 in a placeholder header
    uint32_t reserved[5];
};
static_assert(sizeof(egg_header_t) == 64);
static_assert(offsetof(egg_header_t, classifierSeek) == 8);
static_assert(offsetof(egg_header_t, classSeeksOffset) == 16);
static_assert(offsetof(egg_header_t, relearnable) == 28);
static_assert(offsetof(egg_header_t, endOffset) == 40);
static_assert(offsetof(egg_header_t, reserved) == 44);

inline void ZNDVR_SwapRecord(egg_header_t& h) {
    using zndvr_endian::convert;
    convert(h.magic); convert(h.configurationId); convert(h.classifierSeek); convert(h.classes);
    convert(h.classSeeksOffset); convert(h.fields); convert(h.nameTextLength);
    convert(h.relearnable); convert(h.classBlocks); convert(h.freeListEntries);
    convert(h.endOffset);
    for (uint32_t& r : h.reserved) convert(r);
}

// One learned field.
struct egg_field_storage_t {
    uint16_t fieldNumber;   // the store's number of the field
    uint8_t type;           // 0 string, 1 amount, 2 integer, 3 date, 4 phrase
    uint8_t zero;
    uint32_t nameOffset;    // into the name text
};
static_assert(sizeof(egg_field_storage_t) == 8);
static_assert(offsetof(egg_field_storage_t, type) == 2);
static_assert(offsetof(egg_field_storage_t, nameOffset) == 4);

inline void ZNDVR_SwapRecord(egg_field_storage_t& f) {
    zndvr_endian::convert(f.fieldNumber);
    zndvr_endian::convert(f.nameOffset);
}

// The block of a relearnable class record; its position is the class seek.
struct disk_block_t {
    uint32_t size;   // bytes reserved
    uint32_t used;   // bytes of the record now in it
};
static_assert(sizeof(disk_block_t) == 8);
static_assert(offsetof(disk_block_t, used) == 4);

inline void ZNDVR_SwapRecord(disk_block_t& b) {
    zndvr_endian::convert(b.size);
    zndvr_endian::convert(b.used);
}

// An abandoned block; the free list is ordered by size, ascending.
struct free_list_t {
    uint32_t size;
    uint32_t seek;
};
static_assert(sizeof(free_list_t) == 8);
static_assert(offsetof(free_list_t, seek) == 4);

inline void ZNDVR_SwapRecord(free_list_t& b) {
    zndvr_endian::convert(b.size);
    zndvr_endian::convert(b.seek);
}

// Head of a class record.
struct egg_class_head_t {
    uint32_t magic;          // 0xC1A54EAD
    uint32_t classIndex;
    uint32_t frequencies;    // wrd_frq_t entries behind the fields; 0 when not relearnable
    uint32_t reserved[13];
};
static_assert(sizeof(egg_class_head_t) == 64);
static_assert(offsetof(egg_class_head_t, frequencies) == 8);

inline void ZNDVR_SwapRecord(egg_class_head_t& h) {
    zndvr_endian::convert(h.magic);
    zndvr_endian::convert(h.classIndex);
    zndvr_endian::convert(h.frequencies);
    for (uint32_t& r : h.reserved) zndvr_endian::convert(r);
}

// One candidate of the extraction core: words [firstWord, endWord) of the
// document for learned field `field`, with the mixer's score.
struct ExtractionResult {
    int32_t field;
    int32_t firstWord;
    int32_t endWord;
    float score;
};
static_assert(sizeof(ExtractionResult) == 16);
static_assert(offsetof(ExtractionResult, score) == 12);

// ---- the configuration -----------------------------------------------------------

class ZNDVR_1_Configuration {
public:
    static constexpr uint32_t kMagic = 0x20100302u;
    static constexpr uint32_t kPlaceholderMagic = 0xBADE6600u;
    static constexpr uint32_t kClassMagic = 0xC1A54EADu;
    static constexpr uint64_t kRecordBufferSize = 65536;

    // Write modes chosen by fu.
    static constexpr int32_t kInitialMode = 0;
    static constexpr int32_t kAppendMode = 1;
    static constexpr int32_t kRelearnMode = 2;

    // The derived configuration of the engine passes 3.
    explicit ZNDVR_1_Configuration(uint32_t configurationId = 1);
    virtual ~ZNDVR_1_Configuration();
    ZNDVR_1_Configuration(const ZNDVR_1_Configuration&) = delete;
    ZNDVR_1_Configuration& operator=(const ZNDVR_1_Configuration&) = delete;

    // ---- learning (one class: fu, InitLearn, LearnCore, writeClass) ----

    // Prepares a learning run: keeps a stored extractor that carries
    // relearning data, else starts a fresh one from the store's required
    // fields. Once a run is prepared, later calls (one before every class)
    // only check the store's fields. False when the parts do not fit the
    // field count, or when the extractor kept already has fields that
    // differ from the store's in number, name or type.
    virtual bool InitLearn();
    // Learns class row `row` of the store as class `classIndex`; the
    // documents learned go to `documents`. The number of documents; 0 when
    // nothing was learned (the class is then to be skipped).
    virtual int32_t LearnCore(int32_t classIndex, int32_t row, std::vector<int32_t>& documents);
    // Builds the classifier's final model. True.
    bool FinalizeLearn();
    // Undoes what LearnCore added for class `classIndex` when its record
    // could not be written: the vendor id it appended and, for a new class,
    // the classifier's class.
    void abandonClass(int32_t classIndex);

    // ---- extraction ----

    // Prepares the parts and the word score matrix. `firstField` := the
    // store number of learned field 0 (-1 without fields). False when the
    // parts do not fit the field count.
    virtual bool InitExtract(int16_t& firstField);
    // Classifies the view's document and ranks candidates for every field
    // (results()). The class index; -1 no document, no pages or unknown
    // class; -2 the class record cannot be read or the parts do not fit
    // (results empty).
    virtual int32_t ExtractCore(InfoMineView* view, std::istream& egg);
    // The best classes of the last classification, best first: vendor ids
    // and scores, at most `n` (all for n < 0). Outputs untouched when there
    // are no scores. 0.
    int32_t getClassCandidates(std::vector<int32_t>& ids, std::vector<float>& scores,
                               int32_t n);
    // End word (exclusive, at least word + 1) of the phrase that starts at
    // `word` for field `field`.
    int32_t extendPhrase(const InfoMineView* view, int32_t field, int32_t word) const;
    const std::vector<ExtractionResult>& results() const { return m_results; }
    // Candidates ExtractCore keeps per field, the best first: all of them
    // when negative (the default), else at most n. The engine asks for as
    // many as its records show.
    void setCandidateLimit(int32_t n) { m_candidateLimit = n; }
    int32_t candidateLimit() const { return m_candidateLimit; }

    // ---- the EGG stream ----

    // Builds field information and names from the store's required fields.
    int32_t createFieldInformation();
    // Name of learned field i, or null.
    const char* getFieldName(int32_t i) const;
    // 0; -1 the stream failed. Always at offset 0.
    int32_t writeHeaderGlobal(std::ostream& out);
    // 0; -1 wrong magic in both byte orders (a placeholder too); -2 another
    // configuration id; -3 a header beyond its limits or the stream. Any
    // failure leaves no extractor.
    int32_t readHeaderGlobal(std::istream& in);
    // Writes the classifier section and then the header. The header's
    // result; -1 without classes; -6 the stream failed; -7 beyond 4 GiB.
    int32_t writeClassifier(std::ostream& out);
    // 0; negative when a table or the classifier does not read or check
    // (no extractor then).
    int32_t readClassifier(std::istream& in);
    // Chooses the write mode for vendor `vendorId` and returns the class
    // index to learn into.
    int32_t fu(std::istream* in, uint32_t vendorId, bool relearn);
    // Writes the record of the class just learned. 0 or a negative code
    // (-1..-4 relearn state and part failures, -6 stream failure, -7 beyond
    // 4 GiB); a failure changes no table, count or seek.
    int32_t writeClass(std::ostream& out);
    // Loads class record k into the parts. 0; -1 wrong magic; -2 wrong
    // index; -3 a format part fails; -4 a DVN part fails; -5 no such class
    // or damaged frequencies.
    int32_t readClass(std::istream& in, int32_t k);
    // A block of at least `size` bytes for a relearnable record; `old`
    // (size 0: none) is given up.
    free_list_t _get_free_block(uint32_t size, free_list_t old);

    // ---- parts and store ----

    bool _alloc(bool withDetectors, bool withMixers);
    // Wires the parts to the store and the matrix. A part whose row is still
    // in the matrix keeps it (only an emptied matrix gets rows again), so
    // connecting again never leaves stale rows for the mixers to read.
    bool _connect();
    void ConnectInfoMine(ZNDVR_InfoMine* store);

    // ---- settings ----

    bool setRelearnable(bool on);
    void SetUseUTF8(bool on);
    bool GetUseUTF8() const { return m_utf8; }
    void SetUseGeometricFieldScoring(bool on);
    bool GetUsePositionalInformation() const;
    void SetUsePositionalInformation(bool on);

    // ---- state ----

    uint32_t configurationId() const { return m_configurationId; }
    uint32_t classCount() const { return m_classCount; }
    int32_t fieldCount() const { return m_fieldCount; }
    uint32_t classifierSeek() const { return m_classifierSeek; }
    uint32_t classSeeksOffset() const { return m_classSeeksOffset; }
    uint32_t endOffset() const { return m_endOffset; }
    bool relearnable() const { return m_relearnable; }
    bool byteSwapped() const { return m_swapped; }
    int32_t writeMode() const { return m_writeMode; }
    int32_t loadedClass() const { return m_loadedClass; }
    bool learningInitialised() const { return m_learningInitialised; }
    uint64_t recordBufferSize() const { return m_recordBufferSize; }
    const std::vector<egg_field_storage_t>& fieldInformation() const { return m_fieldInformation; }
    const std::string& nameText() const { return m_nameText; }
    const std::vector<uint32_t>& classSeeks() const { return m_classSeeks; }
    const std::vector<uint32_t>& vendorIds() const { return m_vendorIds; }
    const std::vector<disk_block_t>& classBlocks() const { return m_classBlocks; }
    const std::vector<free_list_t>& freeList() const { return m_freeList; }
    const std::vector<uint32_t>& trainedDocumentsPerField() const { return m_tdpf; }
    ZNDVR_Classifier& classifier() { return m_classifier; }
    const ZNDVR_Classifier& classifier() const { return m_classifier; }
    WordScoreMatrix& scoreMatrix() { return m_matrix; }
    ZNDVR_InfoMine* store() const { return m_store; }
    const std::vector<ZNDVR_TargetDetector*>& targetDetectors() const { return m_detectors; }
    const std::vector<ZNDVR_FormatEngine*>& formatParts() const { return m_formats; }
    const std::vector<ZNDVR_Dvn*>& dvnParts() const { return m_dvns; }
    const std::vector<ZNDVR_FieldScoreMixer*>& mixerParts() const { return m_mixers; }

    // Steps of LearnCore.
    int32_t initLearnCounters(int32_t n);
    int32_t markLearnPage(int32_t row, int32_t page, int32_t n);
    int32_t collectLearnedDocuments(const std::vector<int32_t>& pages,
                                    std::vector<int32_t>& out) const;

protected:
    // Called by ExtractCore once the class record is read and before the
    // fields are scored; the derived configuration evaluates its rules here.
    virtual void afterClassRead(InfoMineView& view);

    // Number of words of the view's document (the page word table's last
    // entry), 0 when it has none.
    static int32_t documentWords(const InfoMineView& view);

private:
    // State that a failed writeClass puts back.
    struct Tables {
        uint32_t classCount;
        uint32_t classifierSeek;
        int32_t writeMode;
        std::vector<uint32_t> classSeeks;
        std::vector<disk_block_t> classBlocks;
        std::vector<free_list_t> freeList;
        std::vector<free_list_t> pendingFree;
        bool passOpen;
    };
    Tables saveTables() const;
    void restoreTables(Tables&& t);

    // Forgets the stored extractor (counts, tables, seeks).
    void clearExtractor();
    // Inserts before the first entry whose size is not below the block's.
    static void insertFree(std::vector<free_list_t>& list, free_list_t block);
    // First write of a pass over a committed extractor: new records go
    // behind its end, and (relearnable) its classifier section is given up.
    void openPass();
    // True when the store's required fields match the field information.
    bool storeFieldsMatch() const;
    // True when `row` of the matrix is a row of that kind and field (a
    // part's row that is still there).
    bool holdsRow(int32_t row, int32_t kind, int32_t field) const;
    // True when the classes carry relearning data (a block each).
    bool classesRelearnable() const;
    void logFreeList() const;
    // Where writeClassifier puts a section of `sectionBytes` (classifier
    // stream) and the tables, and which free blocks it lists.
    uint32_t sectionPlace(uint64_t sectionBytes, std::vector<free_list_t>& freeList) const;
    void deleteParts();

    uint32_t m_configurationId;
    uint32_t m_expectedMagic = kMagic;
    uint32_t m_classCount = 0;
    int32_t m_fieldCount = 0;
    uint32_t m_classifierSeek = 0;
    uint32_t m_classSeeksOffset = 0;
    AlphaTable m_fullTable;
    AlphaTable m_plainTable;
    ZNDVR_InfoMine* m_store = nullptr;
    WordScoreMatrix m_matrix;
    ZNDVR_Classifier m_classifier;
    std::vector<ZNDVR_TargetDetector*> m_detectors;
    std::vector<ZNDVR_FormatEngine*> m_formats;
    std::vector<ZNDVR_Dvn*> m_dvns;
    std::vector<ZNDVR_FieldScoreMixer*> m_mixers;
    int32_t* m_learnMarks = nullptr;
    std::vector<int32_t> m_learnCounters;
    std::vector<uint32_t> m_classSeeks;
    std::vector<disk_block_t> m_classBlocks;
    std::vector<free_list_t> m_freeList;
    std::vector<uint32_t> m_vendorIds;
    int32_t m_loadedClass = -1;
    std::vector<ExtractionResult> m_results;
    int32_t m_candidateLimit = -1;
    std::vector<egg_field_storage_t> m_fieldInformation;
    std::string m_nameText;
    bool m_learningInitialised = false;
    std::vector<uint32_t> m_tdpf;
    bool m_relearnable = false;
    int32_t m_writeMode = kInitialMode;
    uint64_t m_recordBufferSize = 0;
    bool m_swapped = false;
    bool m_utf8 = false;

    // Commit state of the stream (see the header comment).
    bool m_committed = false;          // the stream holds a real header
    uint32_t m_endOffset = 0;          // its end offset
    bool m_passOpen = false;           // a pass writes over the committed extractor
    std::vector<free_list_t> m_pendingFree;  // given up during the pass
    // What the committed extractor uses ({seek, size}: its blocks and its
    // classifier section) while a pass writes over it.
    std::vector<free_list_t> m_liveSpans;
    // The stored extractor keeps the classifier's learning data (its header
    // said relearnable); without it a run starting on it rebuilds.
    bool m_storedLearnData = false;
    // fu's choice for the class being learned.
    int32_t m_relearnClass = -1;       // class rewritten in relearn mode
    bool m_skipClass = false;          // its preload failed: learn nothing
    bool m_rebuild = false;            // this run gives the stored extractor up
    bool m_initLearnOk = false;        // the last InitLearn succeeded
    bool m_vendorAppended = false;     // LearnCore appended a vendor id
    bool m_newClassLearned = false;    // ... for a new class
};

#endif
