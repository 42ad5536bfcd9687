// Fuzz target of target location and limited-learning preparation: a
// client's document with values, type names, a field and a box goes through
// LocateTarget, LocateTargets and prepareDocumentForLimitedLearning of the
// facade. Traps on a word index outside the merged copy, on a prepared or
// merged document whose lines or pages point outside its words, and on a
// document changed by a call that failed.
//
// Input: u8 L, then L bytes of parameters, then a document in the byte
// format of fuzz_document.h. Parameters: 4 x i16 box (left, top, right,
// bottom), u8 field selector, then up to three value / type name pairs as
// texts separated by '\n' (value, type, value, type, ...).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "fuzz_document.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/field_extractor.h"

namespace {

QkZandavor::FieldExtractor* g_extractor = nullptr;

// Every kind of declared type, one the matcher does not know, and ids
// around them that are not declared.
QkZandavor::FieldDeclaration declaration() {
    QkZandavor::FieldDeclaration d;
    d.declare_field(1, "Vendor", "int", "", "COMPANY", true);
    d.declare_field(2, "Total", "amount", "", "", true);
    d.declare_field(3, "Number", "integer", "", "", true);
    d.declare_field(4, "Date", "date", "", "", false);
    d.declare_field(5, "Customer", "string", "", "", false);
    d.declare_field(6, "Terms", "phrase", "", "", false);
    d.declare_field(7, "Colour", "string", "", "", false);
    d.get_declarations()[7].type = "colour";  // past declare_field's type check
    return d;
}

bool sameBox(const BoundingBox& a, const BoundingBox& b) {
    return a.GetLeftEdge() == b.GetLeftEdge() && a.GetTopEdge() == b.GetTopEdge() &&
           a.GetRightEdge() == b.GetRightEdge() && a.GetBottomEdge() == b.GetBottomEdge();
}

bool sameDocument(const DocumentAdapter& a, const DocumentAdapter& b) {
    if (a.GetDocumentId() != b.GetDocumentId() || a.GetDocumentFileName() != b.GetDocumentFileName() ||
        a.GetDocumentClassName() != b.GetDocumentClassName() || a.GetDocumentText() != b.GetDocumentText())
        return false;
    const auto& pa = a.GetDocumentPages();
    const auto& pb = b.GetDocumentPages();
    if (pa.size() != pb.size()) return false;
    for (size_t i = 0; i < pa.size(); ++i) {
        // Angles bit for bit, so that a NaN equals itself.
        const float angleA = pa[i].GetRotationAngle();
        const float angleB = pb[i].GetRotationAngle();
        if (pa[i].GetWordOffset() != pb[i].GetWordOffset() ||
            !sameBox(pa[i].GetBoundingBox(), pb[i].GetBoundingBox()) ||
            pa[i].GetRotationOrigin() != pb[i].GetRotationOrigin() ||
            std::memcmp(&angleA, &angleB, sizeof angleA) != 0)
            return false;
    }
    const auto& fa = a.GetDocumentFields();
    const auto& fb = b.GetDocumentFields();
    if (fa.size() != fb.size()) return false;
    for (size_t i = 0; i < fa.size(); ++i)
        if (fa[i].GetPageNumber() != fb[i].GetPageNumber() || fa[i].GetFieldId() != fb[i].GetFieldId() ||
            fa[i].GetFieldOffset() != fb[i].GetFieldOffset() ||
            fa[i].GetTextOffset() != fb[i].GetTextOffset() ||
            fa[i].GetLocationOffset() != fb[i].GetLocationOffset() ||
            !sameBox(fa[i].GetBoundingBox(), fb[i].GetBoundingBox()))
            return false;
    const auto& wa = a.GetDocumentWords();
    const auto& wb = b.GetDocumentWords();
    if (wa.size() != wb.size()) return false;
    for (size_t i = 0; i < wa.size(); ++i)
        if (wa[i].GetPageNumber() != wb[i].GetPageNumber() || wa[i].GetLineNumber() != wb[i].GetLineNumber() ||
            wa[i].GetTextOffset() != wb[i].GetTextOffset() ||
            wa[i].GetConfidenceBits() != wb[i].GetConfidenceBits() ||
            !sameBox(wa[i].GetBoundingBox(), wb[i].GetBoundingBox()))
            return false;
    const auto& la = a.GetDocumentLines();
    const auto& lb = b.GetDocumentLines();
    if (la.size() != lb.size()) return false;
    for (size_t i = 0; i < la.size(); ++i)
        if (la[i].GetWordOffset() != lb[i].GetWordOffset() || la[i].GetPageNumber() != lb[i].GetPageNumber() ||
            la[i].GetWordIds() != lb[i].GetWordIds())
            return false;
    return a.GetDocumentChars().size() == b.GetDocumentChars().size();
}

// A document the library made: its lines' word ids and first words and its
// pages' first words lie inside the word list and run in order, every word
// text offset lies inside the text, and every field's texts do too. The
// store's merged copy may hold a line that its date merge emptied; a
// prepared document holds none, and each of its words names its line.
void expectConsistent(const DocumentAdapter& d, bool prepared) {
    const auto& words = d.GetDocumentWords();
    const auto& lines = d.GetDocumentLines();
    const int64_t n = static_cast<int64_t>(words.size());
    const int64_t textSize = static_cast<int64_t>(d.GetDocumentText().size());
    for (const WordInfo& w : words) zfuzz::expect(w.GetTextOffset() >= 0 && w.GetTextOffset() <= textSize);
    for (const FieldInfo& f : d.GetDocumentFields()) {
        zfuzz::expect(f.GetFieldOffset() >= 0 && f.GetFieldOffset() < textSize);
        zfuzz::expect(f.GetTextOffset() >= 0 && f.GetTextOffset() < textSize);
    }
    int64_t previous = -1;
    for (size_t l = 0; l < lines.size(); ++l) {
        const LineInfo& line = lines[l];
        const std::vector<int32_t>& ids = line.GetWordIds();
        if (ids.empty()) {
            zfuzz::expect(!prepared);
            zfuzz::expect(line.GetWordOffset() >= 0 && line.GetWordOffset() <= n);
            continue;
        }
        zfuzz::expect(line.GetWordOffset() == ids.front());
        for (int32_t id : ids) {
            zfuzz::expect(id >= 0 && id < n && id > previous);
            previous = id;
            if (prepared)
                zfuzz::expect(words[static_cast<size_t>(id)].GetLineNumber() == static_cast<int32_t>(l));
        }
    }
    int64_t first = 0;
    for (const PageInfo& page : d.GetDocumentPages()) {
        zfuzz::expect(page.GetWordOffset() >= first && page.GetWordOffset() <= n);
        first = page.GetWordOffset();
    }
}

void expectHitsInside(const std::vector<std::vector<uint32_t>>& hits, const DocumentAdapter& d) {
    for (const std::vector<uint32_t>& hit : hits) {
        zfuzz::expect(!hit.empty());
        for (uint32_t i : hit) zfuzz::expect(i < d.GetDocumentWords().size());
    }
}

struct Parameters {
    BoundingBox box;
    int16_t field = 0;
    std::vector<std::string> values;
    std::vector<std::string> types;
};

Parameters readParameters(const uint8_t* p, size_t n) {
    Parameters out;
    int16_t e[4] = {-1, -1, -1, -1};
    if (n >= sizeof e) {
        std::memcpy(e, p, sizeof e);
        p += sizeof e;
        n -= sizeof e;
    }
    out.box = BoundingBox(e[0], e[1], e[2], e[3]);
    if (n >= 1) {
        out.field = static_cast<int16_t>(p[0] % 9);
        ++p;
        --n;
    }
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\n') {
            texts.emplace_back();
        } else {
            texts.back().push_back(static_cast<char>(p[i]));
        }
    }
    for (size_t i = 0; i + 1 < texts.size() && out.values.size() < 3; i += 2) {
        out.values.push_back(texts[i]);
        out.types.push_back(texts[i + 1]);
    }
    if (out.values.empty()) {
        out.values.push_back(texts[0]);
        out.types.push_back("string");
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::logToNowhere();
    g_extractor = new QkZandavor::FieldExtractor();
    g_extractor->DeclareFields(declaration());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size - 1 < data[0]) return 0;
    const size_t paramLength = data[0];
    const Parameters params = readParameters(data + 1, paramLength);
    fuzz_document::Decoded decoded;
    if (!fuzz_document::decode(data + 1 + paramLength, size - 1 - paramLength, decoded)) return 0;
    const DocumentAdapter& original = decoded.document;
    QkZandavor::FieldExtractor& fx = *g_extractor;

    {
        DocumentAdapter doc = original;
        const auto hits = fx.LocateTarget(doc, params.values[0], params.types[0]);
        if (sameDocument(doc, original)) {
            // Unchanged: a failure (or a document that merging leaves as it was).
            expectHitsInside(hits, doc);
        } else {
            // Replaced by the merged copy.
            expectConsistent(doc, false);
            expectHitsInside(hits, doc);
            zfuzz::expect(doc.GetDocumentFields().size() == original.GetDocumentFields().size());
            zfuzz::expect(doc.GetDocumentId() == original.GetDocumentId());
        }
    }
    {
        DocumentAdapter doc = original;
        std::unique_ptr<DocumentAdapter> merged;
        const auto all = fx.LocateTargets(doc, params.values, params.types, merged);
        zfuzz::expect(sameDocument(doc, original));
        if (!merged) {
            zfuzz::expect(all.empty());
        } else {
            zfuzz::expect(all.size() == params.values.size());
            expectConsistent(*merged, false);
            for (const auto& entry : all) expectHitsInside(entry, *merged);
        }
    }
    {
        DocumentAdapter doc = original;
        const int code = fx.prepareDocumentForLimitedLearning(doc, params.field, params.values[0], params.box);
        zfuzz::expect(code >= -6 && code <= 0);
        if (code == 0) {
            expectConsistent(doc, true);
            zfuzz::expect(doc.GetDocumentFields().size() == original.GetDocumentFields().size());
        } else {
            zfuzz::expect(sameDocument(doc, original));
        }
    }
    return 0;
}
