#ifndef ZANDAVOR_TESTS_LEARN_LEARN_CYCLE_ACCURACY_H
#define ZANDAVOR_TESTS_LEARN_LEARN_CYCLE_ACCURACY_H

// Stores of generated vendor documents, built as the engine's connect
// builds one from a batch, and the class and per-field top-1 accuracy of an
// extractor over them.

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "learn/learn_cycle_driver.h"
#include "store/zndvr_infomine_extras_build.h"
#include "support/synthetic_invoices.h"

namespace cycle {

// A store in memory from generated documents, built as the engine's
// connect builds one from a batch.
class Store {
public:
    Store(const QkZandavor::FieldDeclaration& declaration,
          const std::vector<const synthetic::SyntheticDocument*>& documents) {
        m_ok = m_batch.write(declaration, documents) && make_infomine(m_batch.set()) > 0 &&
               m_batch.set().GetInfoMine()->DefineConfigInfo() ==
                   static_cast<int32_t>(documents.size());
    }
    bool ok() const { return m_ok; }
    ZNDVR_InfoMine* store() { return m_batch.set().GetInfoMine(); }

private:
    synthetic::MemoryBatch m_batch;
    bool m_ok = false;
};

// Accuracy of extracting every document of `store` (in store order, the
// order of `truth`).
struct Accuracy {
    int32_t documents = 0;
    int32_t classesRight = 0;
    int32_t fieldsTotal = 0;
    int32_t fieldsRight = 0;
    std::vector<int32_t> perFieldRight;  // by learned field
    std::vector<int32_t> perFieldTotal;
    std::vector<std::string> misses;     // a line per wrong value
    double classAccuracy() const { return documents ? double(classesRight) / documents : 0.0; }
    double fieldAccuracy() const { return fieldsTotal ? double(fieldsRight) / fieldsTotal : 0.0; }
};

inline Accuracy measure(ZNDVR_1_Configuration& config, ZNDVR_InfoMine* store, std::istream& egg,
                        const std::vector<const synthetic::SyntheticDocument*>& truth) {
    Accuracy a;
    const size_t fields = static_cast<size_t>(config.fieldCount());
    a.perFieldRight.assign(fields, 0);
    a.perFieldTotal.assign(fields, 0);
    for (size_t d = 0; d < truth.size(); ++d) {
        const Extraction e = extract(config, store, static_cast<int32_t>(d), egg);
        ++a.documents;
        if (e.vendor == truth[d]->vendorId) ++a.classesRight;
        // Learned field 0 is the class field, which class accuracy measures.
        for (size_t i = 1; i < fields; ++i) {
            const char* name = config.getFieldName(static_cast<int32_t>(i));
            const synthetic::FieldTruth* t = name ? truth[d]->field(std::string(name)) : nullptr;
            if (t == nullptr) continue;
            ++a.fieldsTotal;
            ++a.perFieldTotal[i];
            const std::string got = i < e.best.size() ? e.best[i] : std::string();
            if (got == t->printed) {
                ++a.fieldsRight;
                ++a.perFieldRight[i];
            } else {
                a.misses.push_back(truth[d]->document.GetDocumentFileName() + " " + name + ": <" +
                                   got + "> want <" + t->printed + ">");
            }
        }
    }
    return a;
}

inline void print(const char* title, const ZNDVR_1_Configuration& config, const Accuracy& a) {
    std::cout << title << ": class accuracy " << a.classAccuracy() << " (" << a.classesRight << "/"
              << a.documents << "), field top-1 accuracy " << a.fieldAccuracy() << " ("
              << a.fieldsRight << "/" << a.fieldsTotal << ")\n";
    for (size_t i = 1; i < a.perFieldTotal.size(); ++i) {
        const char* name = config.getFieldName(static_cast<int32_t>(i));
        std::cout << "  " << (name ? name : "?") << ": " << a.perFieldRight[i] << "/"
                  << a.perFieldTotal[i] << "\n";
    }
}

}  // namespace cycle

#endif
