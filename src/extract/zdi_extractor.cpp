// The exported facade: every call goes to the engine (or, for settings, to
// its configuration). No exception leaves it: one that escapes the engine is
// logged and the call returns its failure value.

#include <exception>
#include <new>

#include "extract/extZndvrTargetDet.h"
#include "extract/zdi_locate.h"
#include "extract/zndvr_apiengine.h"
#include "model/zndvr_log.h"
#include "zandavor/field_extractor.h"

namespace QkZandavor {

namespace {

// Both guards report through this one format. The exception text goes in as an argument of %s and
// not as the format, so a percent sign in it is printed as it stands.
void logException(const char* where, const char* what) {
    ZNDVR_LOG(where, "Failed: %s\n", what);
}

// Runs `body` and returns its value; on an exception logs it and returns
// `failure`.
template <typename R, typename F>
R guarded(const char* where, R failure, F&& body) {
    // R is deduced from `failure` alone and the body's result is converted to it, so the type of
    // the failure value fixes what the call returns. `failure` is held by value, which lets a
    // move-only type such as unique_ptr pass through.
    try {
        return body();
    } catch (const std::exception& e) {
        logException(where, e.what());
    } catch (...) {
        logException(where, "unknown exception");
    }
    return failure;
}

template <typename F>
void guardedVoid(const char* where, F&& body) {
    // A separate template because guarded needs a failure value to hand back, and there is no
    // value of type void. The body may have done part of its work when the exception stops it;
    // nothing is undone here.
    try {
        body();
    } catch (const std::exception& e) {
        logException(where, e.what());
    } catch (...) {
        logException(where, "unknown exception");
    }
}

const std::string kNoFileName;
const std::map<unsigned, std::vector<unsigned>> kNoLearnSet;

}  // namespace

// Engine and matcher are made under separate guards, so the failure of one does not stop the
// other: without an engine LocateTarget and LocateTargets can still work, and without a matcher
// learning and extraction can. As the exceptions are caught, construction completes either way,
// and each later call has to test the pointer it uses.
FieldExtractor::FieldExtractor() {
    static const char* const where = "QkZandavor::FieldExtractor::FieldExtractor";
    guardedVoid(where, [&] { m_engine = std::make_unique<ZNDVR_ApiEngine>(); });
    if (!m_engine) ZNDVR_LOG(where, "No engine: every call will fail.\n");
    guardedVoid(where, [&] { m_matcher = new extZndvrTargetDet(); });
    if (m_matcher == nullptr) ZNDVR_LOG(where, "No target matcher: target location will fail.\n");
}

// The engine goes first, then the matcher. Deleting a null matcher does nothing, so one that could
// not be made needs no test here.
FieldExtractor::~FieldExtractor() {
    guardedVoid("QkZandavor::FieldExtractor::~FieldExtractor", [&] { m_engine.reset(); });
    delete m_matcher;
}

// Does no work and reports success even when the constructor could make no engine; that shows only
// in the failure values of the later calls.
bool FieldExtractor::Initialize() { return true; }

bool FieldExtractor::Connect(StreamSetBase* set) {
    static const char* const where = "QkZandavor::FieldExtractor::Connect";
    ZNDVR_TRACE(where);
    // The test of m_engine short-circuits: without an engine the call is false and `set` is not
    // touched. The other bool calls use the same form.
    return guarded(where, false, [&] { return m_engine && m_engine->Connect(set); });
}

void FieldExtractor::Disconnect(bool keep) {
    static const char* const where = "QkZandavor::FieldExtractor::Disconnect";
    ZNDVR_TRACE(where);
    guardedVoid(where, [&] {
        if (m_engine) m_engine->Disconnect(keep);
    });
}

// The unnamed second parameter is accepted but has no effect; the engine receives the declaration
// alone.
bool FieldExtractor::DeclareFields(const FieldDeclaration& declaration, bool) {
    static const char* const where = "QkZandavor::FieldExtractor::DeclareFields";
    ZNDVR_TRACE(where);
    return guarded(where, false, [&] { return m_engine && m_engine->DeclareFields(declaration); });
}

bool FieldExtractor::DeclareValidators(const ValidatorDeclaration& declaration, bool) {
    static const char* const where = "QkZandavor::FieldExtractor::DeclareValidators";
    ZNDVR_TRACE(where);
    return guarded(where, false,
                   [&] { return m_engine && m_engine->DeclareValidators(declaration); });
}

int FieldExtractor::Learn(bool relearnable) {
    static const char* const where = "QkZandavor::FieldExtractor::Learn";
    ZNDVR_TRACE(where);
    // Here 0 stands for a missing engine and for an exception, whereas the overload taking
    // documents gives -1 for both. A caller that uses both overloads cannot test them for the same
    // failure value.
    return guarded(where, 0, [&] { return m_engine ? m_engine->Learn(relearnable, false) : 0; });
}

int FieldExtractor::Learn(const std::vector<DocumentAdapter*>& documents,
                          std::vector<std::vector<Bitmap>>& pages, std::iostream* stream,
                          bool relearnable) {
    static const char* const where = "QkZandavor::FieldExtractor::Learn";
    ZNDVR_TRACE(where);
    // -1 is used for the missing engine as well as for an exception, so the caller cannot tell the
    // two apart; only an exception leaves a "Failed" line in the log.
    return guarded(where, -1, [&] {
        return m_engine ? m_engine->Learn(documents, pages, stream, relearnable) : -1;
    });
}

bool FieldExtractor::Finalize() {
    static const char* const where = "QkZandavor::FieldExtractor::Finalize";
    ZNDVR_TRACE(where);
    return guarded(where, false, [&] { return m_engine && m_engine->Finalize(); });
}

ExtractedData* FieldExtractor::Extract(int document) {
    static const char* const where = "QkZandavor::FieldExtractor::Extract";
    ZNDVR_TRACE(where);
    // The cast is needed: from a bare nullptr, R would be deduced as std::nullptr_t and the
    // engine's pointer could not be returned through it.
    return guarded(where, static_cast<ExtractedData*>(nullptr), [&]() -> ExtractedData* {
        return m_engine ? m_engine->Extract(document) : nullptr;
    });
}

ExtractedData* FieldExtractor::Extract(DocumentAdapter* document, std::vector<Bitmap>& pages,
                                       std::iostream* stream) {
    static const char* const where = "QkZandavor::FieldExtractor::Extract";
    ZNDVR_TRACE(where);
    return guarded(where, static_cast<ExtractedData*>(nullptr), [&]() -> ExtractedData* {
        return m_engine ? m_engine->Extract(document, pages, stream) : nullptr;
    });
}

int FieldExtractor::GetExtractedDataCount() const {
    // Without an engine this is 0, the same as for an engine that holds no results.
    return m_engine ? m_engine->GetResultCount() : 0;
}

const std::string& FieldExtractor::GetExtractedFileName() const {
    return m_engine ? m_engine->GetLastDocumentFileName() : kNoFileName;
}

// The parameter is ignored: whatever number is passed, the engine's one declaration comes back, or
// a default-built one if there is no engine.
FieldDeclaration FieldExtractor::GetFieldDeclaration(short) const {
    return guarded("QkZandavor::FieldExtractor::GetFieldDeclaration", FieldDeclaration(),
                   [&] { return m_engine ? m_engine->GetFieldDeclaration() : FieldDeclaration(); });
}

ValidatorDeclaration FieldExtractor::GetValidatorDeclaration() const {
    return guarded("QkZandavor::FieldExtractor::GetValidatorDeclaration", ValidatorDeclaration(),
                   [&] {
                       return m_engine ? m_engine->GetValidatorDeclaration()
                                       : ValidatorDeclaration();
                   });
}

void FieldExtractor::SetUseUTF8(bool on) {
    static const char* const where = "QkZandavor::FieldExtractor::SetUseUTF8";
    ZNDVR_TRACE(where);
    // Without an engine the setting is dropped without a message, and GetUseUTF8 goes on answering
    // false even after a call with true.
    guardedVoid(where, [&] {
        if (m_engine) m_engine->SetUseUTF8(on);
    });
}

bool FieldExtractor::GetUseUTF8() const { return m_engine && m_engine->GetUseUTF8(); }

void FieldExtractor::SetUsePositionalInformationForClassification(bool on) {
    static const char* const where =
        "QkZandavor::FieldExtractor::SetUsePositionalInformationForClassification";
    ZNDVR_TRACE(where);
    guardedVoid(where, [&] {
        if (m_engine) m_engine->SetUsePositionalInformation(on);
    });
}

bool FieldExtractor::GetUsePositionalInformationForClassification() const {
    return m_engine && m_engine->GetUsePositionalInformation();
}

void FieldExtractor::SetUseGeometricFieldScoring(bool on) {
    static const char* const where = "QkZandavor::FieldExtractor::SetUseGeometricFieldScoring";
    ZNDVR_TRACE(where);
    guardedVoid(where, [&] {
        if (m_engine) m_engine->SetUseGeometricFieldScoring(on);
    });
}

void FieldExtractor::SetNumberOfExtractedFieldResults(int n) {
    // The number is passed on as it is; no range is checked at this level.
    if (m_engine) m_engine->SetFieldResults(n);
}

void FieldExtractor::SetNumberOfExtractedClassificationResults(int n) {
    if (m_engine) m_engine->SetClassResults(n);
}

std::unique_ptr<DocumentAdapter> FieldExtractor::GetDocumentAdapterFromInfomine(
    unsigned document, std::vector<Bitmap>& pages) {
    static const char* const where = "QkZandavor::FieldExtractor::GetDocumentAdapterFromInfomine";
    ZNDVR_TRACE(where);
    return guarded(where, std::unique_ptr<DocumentAdapter>(), [&] {
        // Cleared before the engine is tested, so that pages from an earlier call do not stay in
        // the list when there is no engine to fill it.
        pages.clear();
        return m_engine ? m_engine->GetDocumentAdapter(document, pages)
                        : std::unique_ptr<DocumentAdapter>();
    });
}

unsigned FieldExtractor::CheckDocument(const DocumentAdapter& document,
                                       const FieldDeclaration& declaration) const {
    static const char* const where = "QkZandavor::FieldExtractor::CheckDocument";
    ZNDVR_TRACE(where);
    // An exception (memory) leaves nothing checked: every bit then says so.
    return guarded(where, 0xFFu, [&] {
        // A static function of the engine class, so this check works even when no engine could be
        // made.
        return static_cast<unsigned>(ZNDVR_ApiEngine::CheckDocumentAdapter(document, declaration));
    });
}

bool FieldExtractor::IsClassComplete(std::map<short, unsigned>& trainedDocuments) {
    static const char* const where = "QkZandavor::FieldExtractor::IsClassComplete";
    ZNDVR_TRACE(where);
    return guarded(where, false,
                   [&] { return m_engine && m_engine->IsClassComplete(trainedDocuments); });
}

const std::map<unsigned, std::vector<unsigned>>& FieldExtractor::GetLastLearnSet() const {
    static const char* const where = "QkZandavor::FieldExtractor::GetLastLearnSet";
    ZNDVR_TRACE(where);
    // Not wrapped in guarded, which returns by value: the reference would then be bound to a
    // temporary that is gone when the call ends.
    return m_engine ? m_engine->GetLastLearnSet() : kNoLearnSet;
}

std::vector<std::vector<uint32_t>> FieldExtractor::LocateTarget(DocumentAdapter& document,
                                                                std::string value,
                                                                std::string typeName) {
    static const char* const where = "QkZandavor::FieldExtractor::LocateTarget";
    ZNDVR_TRACE(where);
    // Only the matcher is needed, not the engine, so values can be located before anything is
    // declared or learned. An empty result can mean no matcher, a failure or simply no match.
    return guarded(where, std::vector<std::vector<uint32_t>>(), [&] {
        return m_matcher ? zndvr_locate::locateTarget(*m_matcher, document, value, typeName)
                         : zndvr_locate::Hits();
    });
}

std::vector<std::vector<std::vector<uint32_t>>> FieldExtractor::LocateTargets(
    DocumentAdapter& document, std::vector<std::string> values, std::vector<std::string> typeNames,
    std::unique_ptr<DocumentAdapter>& merged) {
    static const char* const where = "QkZandavor::FieldExtractor::LocateTargets";
    ZNDVR_TRACE(where);
    // Done ahead of the matcher test, so that the caller's old copy is gone and `merged` is null
    // even when there is no matcher.
    merged.reset();
    return guarded(where, std::vector<zndvr_locate::Hits>(), [&] {
        return m_matcher ? zndvr_locate::locateTargets(*m_matcher, document, values, typeNames, merged)
                         : std::vector<zndvr_locate::Hits>();
    });
}

int FieldExtractor::prepareDocumentForLimitedLearning(DocumentAdapter& document, short fieldId,
                                                      std::string value, BoundingBox box) {
    static const char* const where = "QkZandavor::FieldExtractor::prepareDocumentForLimitedLearning";
    ZNDVR_TRACE(where);
    return guarded(where, static_cast<int>(zndvr_locate::kNoMergedCopy), [&]() -> int {
        // Unlike the two locate calls this one needs the engine too, because the field's type is
        // looked up in the engine's declaration. A missing matcher or engine gives the same code
        // as a merged copy that could not be made.
        if (!m_matcher || !m_engine) return zndvr_locate::kNoMergedCopy;
        const FieldDeclaration declaration = m_engine->GetFieldDeclaration();
        return zndvr_locate::prepareForLimitedLearning(*m_matcher, declaration, document, fieldId,
                                                       value, box);
    });
}

}  // namespace QkZandavor
