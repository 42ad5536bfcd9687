#ifndef ZNDVR_APIENGINE_H
#define ZNDVR_APIENGINE_H

// The engine behind QkZandavor::FieldExtractor, one per facade. It keeps the
// client's declarations, connects a stream set (and through it a store and
// an extractor stream), drives learning class by class, finalises and saves
// the extractor, and turns the extraction core's candidates into the
// exported result records. Learning and extraction from documents held in
// memory go through a temporary batch store on two memory buffers.
//
// The engine owns the configuration, the two buffers and the records of the
// last extraction; it never owns the set, the store or a stream. The last
// extractor stream stays remembered over Disconnect(true) (every Connect
// and every in-memory call performs one) and is used by every later Connect
// in place of the set's stream, until Disconnect(false).

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extract/zndvr_3config.h"
#include "store/zdi_streambuf.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/extracted_data.h"
#include "zandavor/image.h"

class ZNDVR_InfoMine;
struct InfoMineView;

namespace QkZandavor {
class StreamSetBase;
class BatchStreamSet;
}  // namespace QkZandavor

class ZNDVR_ApiEngine {
public:
    // Largest value text of a sound document field.
    static constexpr size_t kMaxValueText = 255;
    // Word box edges a sound document stays within.
    static constexpr int32_t kMaxBoxEdge = 4478;
    // Trained documents each field of a class needs for the class to count
    // as complete.
    static constexpr uint32_t kCompleteClassDocuments = 2;

    ZNDVR_ApiEngine();
    // Disconnects without keeping the stream (a modified extractor is saved).
    ~ZNDVR_ApiEngine();
    ZNDVR_ApiEngine(const ZNDVR_ApiEngine&) = delete;
    ZNDVR_ApiEngine& operator=(const ZNDVR_ApiEngine&) = delete;

    // ---- connection ----

    // True when connected. Ready (able to extract) only when the stream's
    // extractor was read and prepared, or the remembered stream held one.
    bool Connect(QkZandavor::StreamSetBase* set);
    void Disconnect(bool keep);
    // Builds the batch set's in-memory store; its document count.
    uint32_t convertToInfoMine(QkZandavor::BatchStreamSet& set);

    // ---- declarations ----

    // True when the declaration has a class field ("COMPANY").
    bool DeclareFields(const QkZandavor::FieldDeclaration& declaration);
    // Hands every text to the configuration; they accumulate. True.
    bool DeclareValidators(const QkZandavor::ValidatorDeclaration& declaration);

    // ---- learning ----

    // Learns every class of the connected store; the classes written.
    int32_t Learn(bool relearnable, bool accumulate);
    // Learns from documents in memory into `stream` and finalises. The
    // classes written; 0 when nothing could be learned; -1 on bad arguments.
    int32_t Learn(const std::vector<DocumentAdapter*>& documents,
                  std::vector<std::vector<QkZandavor::Bitmap>>& pages, std::iostream* stream,
                  bool relearnable);
    // True when the extractor was written and the stream stayed good.
    bool Finalize();
    // Trained documents per declared field id, in place of the map's
    // entries. After in-memory learning the counts of that call summed over
    // its classes: true. Else those of the last class learned from a store
    // in this connection (the class field left out): true when each is at
    // least kCompleteClassDocuments; false with an empty map when nothing
    // was learned since the last Connect.
    bool IsClassComplete(std::map<int16_t, uint32_t>& trainedDocuments) const;
    const std::map<uint32_t, std::vector<uint32_t>>& GetLastLearnSet() const {
        return m_lastLearnSet;
    }

    // ---- extraction ----

    // Document i of the connected set: the first record, or null.
    ExtractedData* Extract(int32_t i);
    // One document in memory; a null stream uses the attached one.
    ExtractedData* Extract(DocumentAdapter* document, std::vector<QkZandavor::Bitmap>& pages,
                           std::iostream* stream);
    // Extraction core and records for document i; true when records were
    // produced.
    bool real_extract(int32_t i);
    // The records of one document from the core's candidates (in field
    // order) and the class candidates (vendor ids and scores, best first).
    std::vector<ExtractedData> buildRecords(const InfoMineView& view,
                                            const std::vector<ExtractionResult>& candidates,
                                            int32_t classIndex,
                                            const std::vector<int32_t>& classIds,
                                            const std::vector<float>& classScores) const;

    // ---- document checks ----

    // The DocumentCheckFlags of a document against a declaration.
    static uint32_t CheckDocumentAdapter(const DocumentAdapter& document,
                                         const QkZandavor::FieldDeclaration& declaration);
    // Whether a document may be learned: a class field is declared and the
    // checks find nothing but box faults.
    static bool check_da(const DocumentAdapter* document,
                         const std::vector<QkZandavor::Bitmap>* pages,
                         const QkZandavor::FieldDeclaration& declaration, int16_t classFieldId);

    // ---- accessors and settings ----

    QkZandavor::FieldDeclaration GetFieldDeclaration() const { return m_fields; }
    QkZandavor::ValidatorDeclaration GetValidatorDeclaration() const;
    const std::string& GetLastDocumentFileName() const { return m_lastFileName; }
    int32_t GetResultCount() const { return static_cast<int32_t>(m_results.size()); }
    const std::vector<ExtractedData>& results() const { return m_results; }
    // Document i of the store with its pages (emptied first); null without
    // a store.
    std::unique_ptr<DocumentAdapter> GetDocumentAdapter(uint32_t i,
                                                        std::vector<QkZandavor::Bitmap>& pages);

    void SetUseUTF8(bool on);
    bool GetUseUTF8() const;
    void SetUsePositionalInformation(bool on);
    bool GetUsePositionalInformation() const;
    void SetUseGeometricFieldScoring(bool on);
    void SetFieldResults(int32_t n) { m_fieldResults = n; }
    int32_t GetFieldResults() const { return m_fieldResults; }
    void SetClassResults(int32_t n) { m_classResults = n; }
    int32_t GetClassResults() const { return m_classResults; }

    bool connected() const { return m_connected; }
    bool ready() const { return m_ready; }
    bool modified() const { return m_modified; }
    bool learningAllowed() const { return m_learningAllowed; }
    int16_t classFieldId() const { return m_classFieldId; }
    std::iostream* xtrStream() const { return m_xtr; }
    std::iostream* previousXtrStream() const { return m_previousXtr; }
    ZNDVR_InfoMine* store() const { return m_store; }
    ZNDVR_3_Configuration* configuration() const { return m_config.get(); }

private:
    // InitExtract with a local first-field number, copied into the class
    // field id only when it names a field.
    bool initExtract();
    // Forgets set, store and stream and clears the flags.
    void detach();
    // The texts of words [first, end) joined by single blanks.
    static std::string cellText(const InfoMineView& view, int32_t first, int32_t end);

    int16_t m_classFieldId = -1;
    QkZandavor::FieldDeclaration m_fields;
    std::map<int16_t, std::string> m_validators;
    QkZandavor::rangebuf m_mtbBuffer;
    QkZandavor::rangebuf m_zbmBuffer;
    bool m_connected = false;
    bool m_modified = false;
    bool m_ready = false;
    bool m_storeSet = false;
    bool m_learningAllowed = false;
    std::map<uint32_t, std::vector<uint32_t>> m_lastLearnSet;
    ZNDVR_InfoMine* m_store = nullptr;
    QkZandavor::StreamSetBase* m_set = nullptr;
    std::iostream* m_xtr = nullptr;
    std::iostream* m_previousXtr = nullptr;
    // The remembered stream held an extractor when it was let go.
    bool m_previousHeldExtractor = false;
    std::string m_lastFileName;
    std::vector<ExtractedData> m_results;
    std::map<int16_t, uint32_t> m_trainedPerField;
    // Trained documents per learned field of the last class written from a
    // store in this connection.
    std::vector<uint32_t> m_lastClassCounts;
    int32_t m_classResults = 5;
    int32_t m_fieldResults = 5;
    std::unique_ptr<ZNDVR_3_Configuration> m_config;
};

#endif
