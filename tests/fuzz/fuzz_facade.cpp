// Fuzz target of the public facade: with an extractor learned in memory at
// start-up from the synthetic invoices, every input is a client's document
// (fuzz_document.h) that goes through CheckDocument and the in-memory
// Extract of a fresh facade. What Extract hands out must name only words
// and pages the document has, and only vendors the extractor knows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_document.h"
#include "fuzz_common.h"
#include "support/synthetic_invoices.h"
#include "zandavor/zandavor.h"

namespace {

std::string* g_extractor = nullptr;
std::set<std::string>* g_vendors = nullptr;
QkZandavor::FieldDeclaration* g_fields = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::logToNowhere();
    g_fields = new QkZandavor::FieldDeclaration(synthetic::invoiceDeclaration());
    const auto invoices = synthetic::generateInvoices();
    synthetic::DocumentCopies copies = synthetic::copyDocuments(synthetic::learningDocuments(invoices));
    std::stringstream xtr(std::ios::in | std::ios::out | std::ios::binary);
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(*g_fields);
    if (fx.Learn(copies.pointers, copies.pages, &xtr, false) <= 0) std::abort();
    fx.Disconnect(false);
    g_extractor = new std::string(xtr.str());
    g_vendors = new std::set<std::string>();
    for (const auto& d : invoices) g_vendors->insert(std::to_string(d.vendorId));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_document::Decoded in;
    if (!fuzz_document::decode(data, size, in)) return 0;
    const size_t words = in.document.GetDocumentWords().size();
    const size_t pages = in.document.GetDocumentPages().size();

    QkZandavor::FieldExtractor fx;
    const unsigned flags = fx.CheckDocument(in.document, *g_fields);
    zfuzz::expect(flags <= 0xFFu);

    fx.DeclareFields(*g_fields);
    std::stringstream xtr(std::ios::in | std::ios::out | std::ios::binary);
    xtr.str(*g_extractor);
    const ExtractedData* records = fx.Extract(&in.document, in.pages, &xtr);
    if (records == nullptr) return 0;
    const int count = fx.GetExtractedDataCount();
    zfuzz::expect(count > 0);
    for (int i = 0; i < count; ++i) {
        const ExtractedData& r = records[i];
        zfuzz::touch(r.getIdentifier().c_str());
        const bool classRecord = r.getFieldId() == g_fields->get_company_field_id();
        for (int k = 0; k < r.getCount(); ++k) {
            const DataCell& cell = r.getData(k);
            zfuzz::expect(cell.getContentSize() >= 0);
            zfuzz::expect((cell.getContentSize() > 0) == (cell.getContent() != nullptr));
            zfuzz::expect(cell.getContentConfidenceSize() == 0 ||
                          cell.getContentConfidenceSize() == cell.getContentSize());
            const std::string content(reinterpret_cast<const char*>(cell.getContent()),
                                      static_cast<size_t>(cell.getContentSize()));
            if (classRecord) {
                zfuzz::expect(g_vendors->count(content) == 1);
                continue;
            }
            // A cell's word is a word of the document (merging only joins
            // words), and so is its page.
            zfuzz::expect(cell.getWordIndex() < words);
            zfuzz::expect(r.getPage(k) >= 0 && static_cast<size_t>(r.getPage(k)) < pages);
        }
    }
    return 0;
}
