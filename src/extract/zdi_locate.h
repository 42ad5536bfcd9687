#ifndef ZDI_LOCATE_H
#define ZDI_LOCATE_H

// Where given values stand in one document, and a document made ready for
// learning one field that the client points at with a box. The field
// extractor's target-location calls are these functions with the facade's
// matcher and declaration; they need no learned extractor.
//
// Every operation first makes the word- and date-merged copy of the
// document (extZndvrTargetDet::prepareDocument); word indices in the
// results are indices into that copy's word list. No exception leaves
// them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BoundingBox;
class DocumentAdapter;
class extZndvrTargetDet;

namespace QkZandavor {
class FieldDeclaration;
}

namespace zndvr_locate {

// One entry per hit: a single word index, or for a phrase the indices of
// the consecutive words that hold its pieces.
using Hits = std::vector<std::vector<uint32_t>>;

// Results of prepareForLimitedLearning.
constexpr int32_t kPrepared = 0;
constexpr int32_t kInvalidValue = -1;      // the value is invalid for the field's type
constexpr int32_t kNoWords = -2;           // the merged copy has no words
constexpr int32_t kNoText = -3;            // the merged copy has no text
constexpr int32_t kNothingInBox = -4;      // no matching word inside the box
constexpr int32_t kNoMergedCopy = -5;      // the merged copy could not be made
constexpr int32_t kNoFieldType = -6;       // the field id has no declared type

// The words of the merged copy that hold `value` of type `typeName`. On
// success (a valid value and a copy with words and text) `document` becomes
// the merged copy, keeping its id, names and fields (their texts appended
// to the merged text); it has no characters. Otherwise the result is empty
// and `document` unchanged. A phrase gives one entry per run of
// consecutive matching words, one word per piece; other types one entry
// per matching word.
Hits locateTarget(extZndvrTargetDet& matcher, DocumentAdapter& document, const std::string& value,
                  const std::string& typeName);

// One entry per (value, type name) pair, on one merged copy, which goes to
// `merged` (the caller's; it keeps the document's id and names and has no
// fields and no characters). A pair with an unknown type or an invalid
// value has an empty entry. For a phrase the runs come first, then every
// word outside the runs that holds the whole value as a string. The result
// is empty and `merged` null when the copy cannot be made or has no words
// or text, or when the two lists differ in length. `document` is not
// changed.
std::vector<Hits> locateTargets(extZndvrTargetDet& matcher, const DocumentAdapter& document,
                                const std::vector<std::string>& values,
                                const std::vector<std::string>& typeNames,
                                std::unique_ptr<DocumentAdapter>& merged);

// Prepares `document` for learning field `fieldId` of `declaration`, whose
// value `value` the client has boxed: the merged copy, whose fields are the
// document's (without positions, so learning finds the value among the
// words) and from which the other copies of the value are removed: every
// matching word not inside `box` (borders included), or for a phrase every
// run of consecutive words holding it (as locateTarget finds them) that
// lies wholly outside `box`; a word that only equals a piece of the phrase
// stays. kPrepared, with `document` replaced, when a matching word (for a
// phrase, a word of a run) lies inside the box; a negative code above,
// with `document` unchanged, otherwise.
int32_t prepareForLimitedLearning(extZndvrTargetDet& matcher,
                                  const QkZandavor::FieldDeclaration& declaration,
                                  DocumentAdapter& document, int16_t fieldId,
                                  const std::string& value, const BoundingBox& box);

}  // namespace zndvr_locate

#endif
