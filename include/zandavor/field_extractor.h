#ifndef ZANDAVOR_FIELD_EXTRACTOR_H
#define ZANDAVOR_FIELD_EXTRACTOR_H

// The learning and extraction facade: declare the fields (and the numeric
// validators), learn an extractor from a store or from documents held in
// memory, finalise it into an extractor stream, then extract: every learned
// field comes back as one ExtractedData with its best values (text,
// confidence, box, page), and the document's class as one more record whose
// cells are the best vendors with their scores.
//
// Calling order:
// - Learning from a store: DeclareFields (with a class field, constant
//   "COMPANY"), open a stream set and attach the extractor stream with
//   SetStreamXTR, Connect, Learn, Finalize, Disconnect. In one call:
//   Learn(documents, pages, stream, relearnable), which builds a temporary
//   store in memory, learns, finalises and disconnects by itself.
// - Extracting: DeclareFields (their ids become the records' field ids),
//   DeclareValidators, open a set and attach the extractor stream, Connect,
//   then Extract(i) per document, Disconnect. In one call:
//   Extract(document, pages, stream).
// - SetUseUTF8 before Connect (the same way for learning and extraction).
//   Validators take effect at the next Connect with an extractor or the
//   next Finalize.
//
// Streams: the facade keeps the first extractor stream it uses. Every
// later Connect (and every in-memory Learn or Extract, which connect
// internally) uses that remembered stream in place of the set's or the
// call's stream, until Disconnect(false) or the facade's destruction. The
// caller keeps every such stream alive until then. A facade that learned
// into stream A therefore learns into A again on the next call unless
// Disconnect(false) came in between; a call that hands it another stream
// logs which stream is used. An in-memory Learn or Extract connects a
// temporary store of its own, so a set connected before is disconnected
// afterwards (Connect it again before the next Extract(i)).
//
// Learning again on a stream that already holds an extractor, from a new
// facade: an extractor learned without relearnable is rebuilt from scratch
// whatever the flag (its old vendors are gone); one learned relearnable and
// learned again with relearnable true keeps its vendors, learns those of
// the new documents again in place and appends new ones; learned again with
// relearnable false, it is rebuilt from scratch too. Relearnable keeps
// the classifier's per-vendor counts and room for records to grow: the
// extractor is about 1.8 times as large, learning and extraction take
// about the same time. A relearnable extractor also drops a vendor whose
// score falls far below its own documents', so a document of a vendor never
// learned may get no records; a plain one always answers the nearest vendor.
//
// Positions are scored on a grid of 4480 pixels: word boxes past 4478
// pixels get no position score (CHECK_BOX_OUT_OF_BOUNDS), and learning and
// extraction log one line per such document. A 300-dpi A4 page fits; scale
// larger scans down by a whole factor (boxes and page images) first.
//
// Results: the pointer Extract returns points at the first of
// GetExtractedDataCount() records owned by the facade; they stay valid until
// the next extraction call or the facade's destruction.
//
// Failures are logged (see Logger) and reported by the return value; no
// exception leaves the facade. Calls must not run concurrently.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/export.h"
#include "zandavor/extracted_data.h"
#include "zandavor/image.h"
#include "zandavor/streamset.h"

class ZNDVR_ApiEngine;
class extZndvrTargetDet;

namespace QkZandavor {

// Bits of CheckDocument's result.
enum DocumentCheckFlags : unsigned {
    CHECK_FIELD_NOT_DECLARED = 0x01,     // a document field's name is not declared
    CHECK_INVALID_FIELD_TYPE = 0x02,     // a declared type outside the six names
    CHECK_NO_CLASS_FIELD = 0x04,         // no sound class field in the document
    CHECK_CLASS_NOT_COMPANY = 0x08,      // the class field's constant is not "COMPANY"
    CHECK_CLASS_NOT_INTEGER = 0x10,      // the class field's type is not "int"/"integer"
    CHECK_VALUE_TOO_LONG = 0x20,         // a field value longer than 255 bytes
    CHECK_BOX_OUT_OF_BOUNDS = 0x40,      // a word box edge below 0 or above 4478
    CHECK_BOX_INVERTED = 0x80            // a word box with right < left or bottom < top
};

class ZANDAVOR_API FieldExtractor {
public:
    FieldExtractor();
    // Disconnects without keeping the stream; a modified extractor is saved.
    ~FieldExtractor();

    // One facade, one engine: neither copied nor moved.
    FieldExtractor(const FieldExtractor&) = delete;
    FieldExtractor& operator=(const FieldExtractor&) = delete;
    FieldExtractor(FieldExtractor&&) = delete;
    FieldExtractor& operator=(FieldExtractor&&) = delete;

    // Always true.
    static bool Initialize();

    // Connects a stream set (batch, store or single-document set) with its
    // extractor stream. True when connected; a batch without documents is
    // refused. A stream without a finished extractor connects but cannot
    // extract; Learn then writes a new extractor into it.
    bool Connect(StreamSetBase* set);
    // With keep, the extractor stream stays remembered (see above).
    void Disconnect(bool keep);

    // True when the declaration has a class field. The bool is ignored.
    bool DeclareFields(const FieldDeclaration& declaration, bool unused = false);
    // Adds the validator texts (they accumulate over calls). True.
    bool DeclareValidators(const ValidatorDeclaration& declaration, bool unused = false);

    // Learns every class of the connected store; the classes learned. A
    // label whose value is on none of its document's pages is skipped for
    // that document, with one logged line.
    int Learn(bool relearnable);
    // Learns from documents in memory (one page vector per document) into
    // `stream`, and finalises. The classes learned, 0 when nothing could be
    // learned, -1 on bad arguments (no documents, a null stream, or counts
    // that differ). The stores change the documents' lines, and the pages of
    // documents whose rotation origin is not 255.
    int Learn(const std::vector<DocumentAdapter*>& documents,
              std::vector<std::vector<Bitmap>>& pages, std::iostream* stream, bool relearnable);
    // Builds the classifier's final model and writes the extractor. True
    // when it was written and extraction can run.
    bool Finalize();

    // Document `document` of the connected set: the first result record, or
    // null (not connected to an extractor, no such document, unknown class).
    ExtractedData* Extract(int document);
    // One document in memory with its page images. A null stream uses the
    // stream still attached to the facade, if any. The first result record,
    // or null.
    ExtractedData* Extract(DocumentAdapter* document, std::vector<Bitmap>& pages,
                           std::iostream* stream);

    // Records of the last successful extraction.
    int GetExtractedDataCount() const;
    // File name of the document last extracted.
    const std::string& GetExtractedFileName() const;

    // Copies of the declarations; the argument is ignored.
    FieldDeclaration GetFieldDeclaration(short unused = 0) const;
    ValidatorDeclaration GetValidatorDeclaration() const;

    void SetUseUTF8(bool on);
    bool GetUseUTF8() const;
    void SetUsePositionalInformationForClassification(bool on);
    bool GetUsePositionalInformationForClassification() const;
    // Reaches the field scorers that exist (made by a connect with an
    // extractor or a finalise), not later ones.
    void SetUseGeometricFieldScoring(bool on);
    // Candidates kept per field (default 5; negative: no limit) and classes
    // in the class record (default 5; negative: all).
    void SetNumberOfExtractedFieldResults(int n);
    void SetNumberOfExtractedClassificationResults(int n);

    // Document `document` of the connected store with its page images in
    // `pages` (emptied first); null without a store or such a document.
    std::unique_ptr<DocumentAdapter> GetDocumentAdapterFromInfomine(unsigned document,
                                                                    std::vector<Bitmap>& pages);

    // Checks a document against a declaration: a set of DocumentCheckFlags,
    // 0 when sound. Uses no state of the facade.
    unsigned CheckDocument(const DocumentAdapter& document,
                           const FieldDeclaration& declaration) const;

    // How many documents each declared field was learned on; the map's
    // entries are replaced, and the class field never has one.
    // - After in-memory learning: per field the documents of that call,
    //   summed over its classes; true whatever the counts.
    // - After learning from the connected store: per field the documents of
    //   the last class learned in this connection (before and after
    //   Finalize alike); true when each of them is at least 2.
    // - When nothing was learned since the last Connect (an in-memory
    //   Extract connects too): false, with an empty map.
    bool IsClassComplete(std::map<short, unsigned>& trainedDocuments);
    // Documents learned per vendor id in the last Learn call.
    const std::map<unsigned, std::vector<unsigned>>& GetLastLearnSet() const;

    // ---- where given values stand; no extractor is needed ----
    // These calls first make the document's merged copy, in which split
    // numbers and dates are single words as the stores show them; word
    // indices refer to its word list. The copy keeps the document's id,
    // names and page geometry, and has no characters (they cannot follow
    // merged words). Type names are found as substrings: "string", "amount",
    // "int" or "integer", "date" (values as YYYYMMDD), "phrase".

    // The words that hold `value`: one entry per matching word; for a
    // phrase one entry per run of consecutive words holding its pieces (cut
    // at blanks), one word per piece. When the value is valid and the copy
    // has words, the document becomes the merged copy, keeping its fields
    // (texts appended to the merged text), even if no word matches; an
    // empty result otherwise leaves it unchanged.
    std::vector<std::vector<uint32_t>> LocateTarget(DocumentAdapter& document, std::string value,
                                                    std::string typeName);
    // One entry per (value, type name) pair, on one merged copy handed out
    // in `merged` (the caller's; without fields). A pair with an unknown type
    // or an invalid value has an empty entry; for a phrase the runs come
    // first, then the single words that hold the whole value. Empty, with
    // `merged` null, when the lists differ in length or the copy cannot be
    // made or has no words. The document is not changed.
    std::vector<std::vector<std::vector<uint32_t>>> LocateTargets(
        DocumentAdapter& document, std::vector<std::string> values,
        std::vector<std::string> typeNames, std::unique_ptr<DocumentAdapter>& merged);
    // Prepares the document for learning declared field `fieldId`, whose
    // value the client boxed: 0 when at least one word holding `value` lies
    // inside `box` (borders included); the document then becomes the
    // merged copy with its fields (without positions, so learning searches
    // the words) and without the matching words outside the box. Otherwise
    // the document is unchanged and the result is -1 the value is invalid
    // for the field's type, -2 the copy has no words, -3 no text, -4 no
    // matching word inside the box, -5 no merged copy could be made, -6 the
    // field is not declared.
    int prepareDocumentForLimitedLearning(DocumentAdapter& document, short fieldId,
                                          std::string value, BoundingBox box);

private:
    std::unique_ptr<ZNDVR_ApiEngine> m_engine;
    // The target matcher of the target-location calls, owned; null only
    // when it could not be made.
    extZndvrTargetDet* m_matcher = nullptr;
};

}  // namespace QkZandavor

#endif
