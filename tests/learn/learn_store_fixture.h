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
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_extras_build.h"
#include "test_support.h"
#include "zandavor/batchset.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/image.h"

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
        PageInfo info;
        info.SetWordOffset(static_cast<int32_t>(words.size()));
        info.SetBoundingBox(BoundingBox(0, 0, 2480, 3508));
        info.SetRotationOrigin(255);
        pages.push_back(info);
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
    ZNDVR_InfoMine* store() { return m_set ? m_set->GetInfoMine() : nullptr; }
    QkZandavor::BatchStreamSet& set() { return *m_set; }
    const QkZandavor::FieldDeclaration& declaration() const { return m_declaration; }

    // Index of a field among the store's required fields, -1 when absent.
    int32_t requiredIndex(const std::string& name) {
        ZNDVR_InfoMine* s = store();
        if (s == nullptr) return -1;
        const auto& required = s->requiredFields();
        for (size_t i = 0; i < required.size(); ++i)
            if (required[i].name == name) return static_cast<int32_t>(i);
        return -1;
    }

private:
    void build(const std::vector<Doc>& docs) {
        {
            QkZandavor::BatchStreamSet writer;
            writer.DeclareFields(m_declaration);
            ASSERT_TRUE(writer.Create(&m_mtb, &m_zbm));
            for (const Doc& d : docs) {
                DocumentAdapter doc = toAdapter(d);
                std::vector<QkZandavor::Bitmap> images(d.pages.size());
                for (QkZandavor::Bitmap& b : images) ASSERT_TRUE(b.init(16, 16));
                ASSERT_TRUE(writer.AddDocument(&doc, images, nullptr)) << d.name;
            }
            ASSERT_TRUE(writer.Close());
        }
        m_set = std::make_unique<QkZandavor::BatchStreamSet>();
        m_set->DeclareFields(m_declaration);
        m_mtb.seekg(0);
        m_zbm.seekg(0);
        ASSERT_TRUE(m_set->Open(&m_mtb, &m_zbm, false));
        ASSERT_GT(make_infomine(*m_set), 0u);
        ASSERT_EQ(m_set->GetInfoMine()->DefineConfigInfo(), static_cast<int32_t>(docs.size()));
        m_ok = true;
    }

    QkZandavor::FieldDeclaration m_declaration;
    std::stringstream m_mtb{std::ios::in | std::ios::out | std::ios::binary};
    std::stringstream m_zbm{std::ios::in | std::ios::out | std::ios::binary};
    std::unique_ptr<QkZandavor::BatchStreamSet> m_set;
    bool m_ok = false;
};

}  // namespace learn_fixture

#endif
