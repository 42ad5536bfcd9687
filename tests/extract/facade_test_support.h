#ifndef ZANDAVOR_TESTS_EXTRACT_FACADE_TEST_SUPPORT_H
#define ZANDAVOR_TESTS_EXTRACT_FACADE_TEST_SUPPORT_H

// What the engine and facade tests share: memory streams, the generator's
// documents learned through the facade, and the user's view of an
// extraction (the best text per declared field id, the class found) scored
// against the printed truth.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/synthetic_invoices.h"
#include "zandavor/field_extractor.h"

namespace facade_test {

inline std::stringstream newStream() {
    return std::stringstream(std::ios::in | std::ios::out | std::ios::binary);
}

inline std::string cellText(const DataCell& cell) {
    if (cell.getContent() == nullptr || cell.getContentSize() <= 0) return {};
    return std::string(reinterpret_cast<const char*>(cell.getContent()),
                       static_cast<size_t>(cell.getContentSize()));
}

// Blanks aside: "1 234,56" and "1234,56" are one value.
inline std::string withoutBlanks(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out.push_back(c);
    return out;
}

// The records of one extraction as a user reads them.
struct Outcome {
    bool extracted = false;
    int32_t vendor = -1;                    // the class record's best vendor
    std::map<int16_t, std::string> best;    // declared field id -> best cell's text
    std::map<int16_t, const ExtractedData*> records;
};

inline Outcome read(const ExtractedData* first, int count, int16_t classFieldId) {
    Outcome out;
    if (first == nullptr) return out;
    out.extracted = true;
    for (int i = 0; i < count; ++i) {
        const ExtractedData& r = first[i];
        out.records[r.getFieldId()] = &r;
        if (r.getFieldId() == classFieldId) {
            out.vendor = r.getClass();
        } else if (r.getCount() > 0) {
            out.best[r.getFieldId()] = cellText(r.getData(0));
        }
    }
    return out;
}

// Right and wrong over a set of documents.
struct Score {
    int classesRight = 0;
    int documents = 0;
    int fieldsRight = 0;
    int fields = 0;

    void add(const synthetic::SyntheticDocument& doc, const Outcome& o, int16_t classFieldId) {
        ++documents;
        if (o.vendor == doc.vendorId) ++classesRight;
        for (const synthetic::FieldTruth& t : doc.truth) {
            if (t.id == classFieldId) continue;
            ++fields;
            const auto it = o.best.find(t.id);
            if (it != o.best.end() && withoutBlanks(it->second) == withoutBlanks(t.printed))
                ++fieldsRight;
        }
    }
    double classAccuracy() const { return documents ? 100.0 * classesRight / documents : 0.0; }
    double fieldAccuracy() const { return fields ? 100.0 * fieldsRight / fields : 0.0; }
    void print(const char* what) const {
        std::printf("%s: classes %d/%d (%.1f %%), fields %d/%d (%.1f %%)\n", what, classesRight,
                    documents, classAccuracy(), fieldsRight, fields, fieldAccuracy());
    }
};

// Learns the documents in memory through a facade into `stream`.
inline int learnInMemory(QkZandavor::FieldExtractor& fx,
                         const std::vector<const synthetic::SyntheticDocument*>& docs,
                         std::iostream& stream, const QkZandavor::FieldDeclaration& decl,
                         bool relearnable = false) {
    fx.DeclareFields(decl);
    synthetic::DocumentCopies copies = synthetic::copyDocuments(docs);
    return fx.Learn(copies.pointers, copies.pages, &stream, relearnable);
}

// Extracts every document in memory with the facade and scores it.
inline Score extractInMemory(QkZandavor::FieldExtractor& fx,
                             const std::vector<const synthetic::SyntheticDocument*>& docs,
                             std::iostream* stream, int16_t classFieldId) {
    Score score;
    for (const synthetic::SyntheticDocument* d : docs) {
        DocumentAdapter doc = d->document;
        std::vector<QkZandavor::Bitmap> pages = d->pages;
        const ExtractedData* first = fx.Extract(&doc, pages, stream);
        score.add(*d, read(first, fx.GetExtractedDataCount(), classFieldId), classFieldId);
    }
    return score;
}

// A suite over the generator's invoices, made once for the suite.
class InvoiceSuite : public testing::Test {
protected:
    static void SetUpTestSuite() { s_docs = new std::vector(synthetic::generateInvoices()); }
    static void TearDownTestSuite() {
        delete s_docs;
        s_docs = nullptr;
    }
    static const std::vector<synthetic::SyntheticDocument>& docs() { return *s_docs; }
    // The learning or unseen documents of the given vendors (0-based).
    static std::vector<const synthetic::SyntheticDocument*> of(const std::vector<int>& vendors,
                                                               bool learning) {
        std::vector<const synthetic::SyntheticDocument*> out;
        for (const auto& d : docs())
            for (int v : vendors)
                if (d.vendorIndex == v && d.learning == learning) out.push_back(&d);
        return out;
    }
    static inline std::vector<synthetic::SyntheticDocument>* s_docs = nullptr;
};

// The same, with the extractor learned in memory from their learning
// documents (kept as the stream's bytes, so each test starts from it).
class LearnedInvoiceSuite : public InvoiceSuite {
protected:
    static void SetUpTestSuite() {
        InvoiceSuite::SetUpTestSuite();
        std::stringstream xtr = newStream();
        QkZandavor::FieldExtractor fx;
        learnInMemory(fx, synthetic::learningDocuments(docs()), xtr,
                      synthetic::invoiceDeclaration());
        s_extractor = new std::string(xtr.str());
    }
    static void TearDownTestSuite() {
        delete s_extractor;
        s_extractor = nullptr;
        InvoiceSuite::TearDownTestSuite();
    }
    static inline std::string* s_extractor = nullptr;
};

}  // namespace facade_test

#endif
