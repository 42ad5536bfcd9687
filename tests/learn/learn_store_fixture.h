#ifndef ZANDAVOR_TESTS_LEARN_LEARN_STORE_FIXTURE_H
#define ZANDAVOR_TESTS_LEARN_LEARN_STORE_FIXTURE_H

// A store built in memory the way the engine builds one for learning: a
// batch stream set on two memory streams, documents added through the
// public interface, then make_infomine and DefineConfigInfo. The learning
// tests describe documents as pages of words and labelled fields and read
// the store back through the same object the engine uses.
//
// The class field is "Vendor" (integer, id 1, constant "COMPANY"); every
// document gets it, labelled without a position. The test declares the
// other fields (not required, so a document may leave one out).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "learn/memory_store.h"
#include "store/zndvr_infomine.h"
#include "test_support.h"
#include "zandavor/batchset.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"

namespace learn_fixture {

struct Word {
    std::string text;
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
};

// A labelled value. page -1: no position; a page with the default box:
// a page but no box.
struct Label {
    std::string name;
    std::string value;
    int32_t page = -1;
    BoundingBox box = BoundingBox();
};

struct Doc {
    std::string name;                     // stored name (file name)
    int32_t vendor = 1;
    std::vector<std::vector<Word>> pages; // words page by page
    std::vector<Label> labels;            // besides the class field
};

struct FieldDecl {
    int16_t id;
    std::string name;
    std::string type;  // "string", "amount", "integer", "date", "phrase"
};

constexpr int16_t kVendorId = 1;
constexpr const char* kVendorName = "Vendor";

// One line of words from `left`, each `width` wide and 40 high.
inline std::vector<Word> row(const std::vector<std::string>& texts, int16_t top = 100,
                             int16_t left = 100, int16_t width = 100, int16_t gap = 20) {
    std::vector<Word> words;
    int16_t x = left;
    for (const std::string& t : texts) {
        words.push_back({t, x, top, static_cast<int16_t>(x + width), static_cast<int16_t>(top + 40)});
        x = static_cast<int16_t>(x + width + gap);
    }
    return words;
}

inline DocumentAdapter toAdapter(const Doc& d) {
    DocumentAdapter doc;
    std::string text;
    std::vector<WordInfo> words;
    std::vector<PageInfo> pages;
    for (size_t p = 0; p < d.pages.size(); ++p) {
        pages.push_back(memory_store::a4Page(static_cast<int32_t>(words.size())));
        for (const Word& w : d.pages[p]) {
            WordInfo wi;
            wi.SetPageNumber(static_cast<int32_t>(p));
            wi.SetTextOffset(test_support::appendText(text, w.text));
            wi.SetBoundingBox(BoundingBox(w.left, w.top, w.right, w.bottom));
            words.push_back(wi);
        }
    }
    std::vector<FieldInfo> fields;
    fields.push_back(test_support::labelledField(text, -1, kVendorId, kVendorName, std::to_string(d.vendor)));
    for (const Label& l : d.labels) {
        FieldInfo f = test_support::labelledField(text, l.page, 0, l.name, l.value, l.box);
        fields.push_back(f);
    }
    doc.SetDocumentText(text);
    doc.SetDocumentWords(words);
    doc.SetDocumentPages(pages);
    doc.SetDocumentFields(fields);
    doc.SetDocumentFileName(d.name);
    return doc;
}

// The store of a batch of documents, kept alive with its set and streams.
class LearnStore {
public:
    LearnStore(const std::vector<FieldDecl>& fields, const std::vector<Doc>& docs) {
        m_declaration.declare_field(kVendorId, kVendorName, "integer", "", "COMPANY", true);
        for (const FieldDecl& f : fields) m_declaration.declare_field(f.id, f.name, f.type, "", "", false);
        build(docs);
    }

    bool ok() const { return m_ok; }
    ZNDVR_InfoMine* store() { return m_store.store(); }
    QkZandavor::BatchStreamSet& set() { return m_store.set(); }
    const QkZandavor::FieldDeclaration& declaration() const { return m_declaration; }

    // Index of a field among the store's required fields, -1 when absent.
    int32_t requiredIndex(const std::string& name) { return m_store.requiredIndex(name); }

private:
    void build(const std::vector<Doc>& docs) {
        const std::string failed = m_store.build(
            m_declaration, static_cast<int32_t>(docs.size()),
            [&docs](int32_t k) { return toAdapter(docs[static_cast<size_t>(k)]); }, 16);
        ASSERT_EQ(failed, "") << "the store was not built";
        m_ok = true;
    }

    QkZandavor::FieldDeclaration m_declaration;
    memory_store::MemoryStore m_store;
    bool m_ok = false;
};

}  // namespace learn_fixture

#endif
