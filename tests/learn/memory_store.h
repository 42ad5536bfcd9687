#ifndef ZANDAVOR_TESTS_LEARN_MEMORY_STORE_H
#define ZANDAVOR_TESTS_LEARN_MEMORY_STORE_H

// A store built in memory the way the engine builds one for learning: a
// batch stream set on two memory streams, documents added through the
// public interface, then make_infomine and DefineConfigInfo. Free of the
// test framework: the learning tests, the benchmarks and the fuzz targets
// build their stores with it.

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "document_text.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_extras_build.h"
#include "zandavor/batchset.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/image.h"

namespace memory_store {

using test_support::appendText;
using test_support::labelledField;

// The unrotated A4 page (300 dpi) whose words start at `firstWord`.
inline PageInfo a4Page(int32_t firstWord = 0) {
    PageInfo page;
    page.SetWordOffset(firstWord);
    page.SetBoundingBox(BoundingBox(0, 0, 2480, 3508));
    page.SetRotationOrigin(255);
    return page;
}

// A one-page document of the given text, words and fields.
inline DocumentAdapter onePageDocument(const std::string& text, const std::vector<WordInfo>& words,
                                       const std::vector<FieldInfo>& fields, const std::string& name) {
    DocumentAdapter doc;
    doc.SetDocumentText(text);
    doc.SetDocumentWords(words);
    doc.SetDocumentPages({a4Page()});
    doc.SetDocumentFields(fields);
    doc.SetDocumentFileName(name);
    return doc;
}

// The store of a batch of documents, kept alive with its set and streams.
class MemoryStore {
public:
    // Writes documents 0 .. count - 1, made by `document`, each page with
    // a blank image of `imageSide` pixels square, then opens them as a
    // store. "" when it is built, else the step that failed.
    std::string build(const QkZandavor::FieldDeclaration& declaration, int32_t count,
                      const std::function<DocumentAdapter(int32_t)>& document, uint32_t imageSide) {
        m_set.reset();
        {
            QkZandavor::BatchStreamSet writer;
            writer.DeclareFields(declaration);
            if (!writer.Create(&m_mtb, &m_zbm)) return "Create";
            for (int32_t k = 0; k < count; ++k) {
                DocumentAdapter doc = document(k);
                std::vector<QkZandavor::Bitmap> images(doc.GetDocumentPages().size());
                for (QkZandavor::Bitmap& b : images)
                    if (!b.init(imageSide, imageSide)) return "image of " + doc.GetDocumentFileName();
                if (!writer.AddDocument(&doc, images, nullptr)) return "AddDocument " + doc.GetDocumentFileName();
            }
            if (!writer.Close()) return "Close";
        }
        auto set = std::make_unique<QkZandavor::BatchStreamSet>();
        set->DeclareFields(declaration);
        m_mtb.seekg(0);
        m_zbm.seekg(0);
        if (!set->Open(&m_mtb, &m_zbm, false)) return "Open";
        if (make_infomine(*set) == 0) return "make_infomine";
        if (set->GetInfoMine()->DefineConfigInfo() != count) return "DefineConfigInfo";
        m_set = std::move(set);
        return "";
    }

    // Null until build succeeded.
    ZNDVR_InfoMine* store() { return m_set ? m_set->GetInfoMine() : nullptr; }
    QkZandavor::BatchStreamSet& set() { return *m_set; }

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
    std::stringstream m_mtb{std::ios::in | std::ios::out | std::ios::binary};
    std::stringstream m_zbm{std::ios::in | std::ios::out | std::ios::binary};
    std::unique_ptr<QkZandavor::BatchStreamSet> m_set;
};

}  // namespace memory_store

#endif
