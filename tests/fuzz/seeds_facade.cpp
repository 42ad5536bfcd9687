// Seeds of fuzz_facade: generated invoices as client documents, the
// unseen ones of every vendor and a few learning ones, with a one-page
// variant.

#include <string>

#include "fuzz/fuzz_document.h"
#include "fuzz/seed_registry.h"
#include "support/synthetic_invoices.h"

namespace {

void writeFacadeSeeds(const std::string& dir) {
    const auto invoices = synthetic::generateInvoices();
    synthetic::GeneratorOptions onePage;
    onePage.vendors = 2;
    onePage.singlePage = true;
    onePage.seed = 5;
    const auto single = synthetic::generateInvoices(onePage);
    int n = 0;
    for (const auto* set : {&invoices, &single}) {
        for (const synthetic::SyntheticDocument& d : *set) {
            // Every unseen document's first copy per vendor, and one learning one.
            if (d.document.GetDocumentFileName().find(d.learning ? "_l00" : "_u0") ==
                std::string::npos)
                continue;
            const std::string bytes = fuzz_document::encode(d.document);
            if (bytes.empty()) {
                seeds::fail("facade: a document does not encode");
                return;
            }
            seeds::writeSeed(dir, "invoice-" + std::to_string(n++), bytes);
        }
    }
}

}  // namespace

ZNDVR_SEEDS(facade, writeFacadeSeeds);
