#ifndef ZANDAVOR_TESTS_FUZZ_FUZZ_EGG_STORE_H
#define ZANDAVOR_TESTS_FUZZ_FUZZ_EGG_STORE_H

// The small store over which the extractor-stream fuzz target reads its
// inputs and from which make_seeds learns its extractors: three vendors of
// two one-page documents, built in memory as the engine's connect builds a
// store from a batch (batch set on memory streams, make_infomine,
// DefineConfigInfo). Fields: Vendor (class), Total (amount), Ref (string),
// Date (date) and Terms (phrase), each found by its value on the page.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "learn/memory_store.h"
#include "store/zndvr_infomine.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"

namespace egg_fuzz {

inline QkZandavor::FieldDeclaration declaration() {
    QkZandavor::FieldDeclaration d;
    d.declare_field(1, "Vendor", "integer", "", "COMPANY", true);
    d.declare_field(2, "Total", "amount", "", "", true);
    d.declare_field(3, "Ref", "string", "", "", true);
    d.declare_field(4, "Date", "date", "", "", true);
    d.declare_field(5, "Terms", "phrase", "", "", true);
    return d;
}

using memory_store::appendText;

// Document k (0..5) of vendor 10 + k / 2.
inline DocumentAdapter document(int32_t k) {
    const int32_t v = k / 2;
    static const char* const heads[] = {"ACME Industries Invoice", "Globex Billing Note",
                                        "Initech Statement"};
    static const char* const totals[] = {"12.50", "7.25", "310.00", "48.10", "5.05", "99.99"};
    static const char* const refs[] = {"A-17", "A-29", "GX88", "GX91", "IN-3", "IN-4"};
    static const char* const dates[] = {"20240105", "20240211", "20230930",
                                        "20231102", "20250101", "20250315"};
    static const char* const printed[] = {"05.01.2024", "11.02.2024", "2023-09-30",
                                          "2023-11-02", "01/01/2025", "15/03/2025"};
    std::string text;
    std::vector<WordInfo> words;
    auto word = [&](const std::string& t, int16_t left, int16_t top) {
        WordInfo w;
        w.SetPageNumber(0);
        w.SetTextOffset(appendText(text, t));
        w.SetBoundingBox(BoundingBox(left, top, static_cast<int16_t>(left + 20 * t.size()),
                                     static_cast<int16_t>(top + 30)));
        words.push_back(w);
    };
    const int16_t shift = static_cast<int16_t>(150 * v);
    std::istringstream head(heads[v]);
    int16_t x = static_cast<int16_t>(100 + shift);
    for (std::string t; head >> t; x = static_cast<int16_t>(x + 20 * t.size() + 20)) word(t, x, 100);
    word("Total", static_cast<int16_t>(300 + shift), 600);
    word(totals[k], static_cast<int16_t>(500 + shift), 600);
    word("Ref", 100, static_cast<int16_t>(300 + shift));
    word(refs[k], 200, static_cast<int16_t>(300 + shift));
    word("Date", 900, static_cast<int16_t>(200 + shift));
    word(printed[k], 1000, static_cast<int16_t>(200 + shift));
    word("Net", 100, 900);
    word("30", 200, 900);
    word("days", 260, 900);
    std::vector<FieldInfo> fields;
    auto label = [&](int16_t id, const std::string& name, const std::string& value, int32_t page) {
        fields.push_back(memory_store::labelledField(text, page, id, name, value));
    };
    label(1, "Vendor", std::to_string(10 + v), -1);
    label(2, "Total", totals[k], 0);
    label(3, "Ref", refs[k], 0);
    label(4, "Date", dates[k], 0);
    label(5, "Terms", "Net 30 days", 0);
    return memory_store::onePageDocument(text, words, fields, "egg" + std::to_string(k) + ".tif");
}

constexpr int32_t kDocuments = 6;

// The store, kept alive with its set and streams. Null store when a step
// failed.
class Store {
public:
    Store() { m_store.build(declaration(), kDocuments, document, 1); }
    ZNDVR_InfoMine* store() { return m_store.store(); }

private:
    memory_store::MemoryStore m_store;
};

}  // namespace egg_fuzz

#endif
