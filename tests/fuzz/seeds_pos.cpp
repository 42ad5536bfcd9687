// Seeds of fuzz_pos: synthetic invoices written by the POS writer, pages
// counted from 1 and from 0, CRLF line ends, tabs between the numbers,
// without the class field, with a field the declaration lacks; and a
// learning-cycle document, whose fields the invoice declaration partly
// lacks.

#include <string>
#include <vector>

#include "fuzz/seed_registry.h"
#include "support/pos_writer.h"
#include "support/synthetic_invoices.h"

namespace {

void writePosSeeds(const std::string& dir) {
    synthetic::GeneratorOptions options;
    options.vendors = 2;
    options.learningPerVendor = 1;
    options.unseenPerVendor = 0;
    const std::vector<synthetic::SyntheticDocument> invoices = synthetic::generateInvoices(options);
    const std::vector<synthetic::SyntheticDocument> cycle = synthetic::generateLearningCycle(options);
    if (invoices.empty() || cycle.empty()) seeds::fail("pos: no synthetic documents");
    struct Seed {
        const char* name;
        synthetic::PosOptions options;
    };
    synthetic::PosOptions zeroBased;
    zeroBased.firstPage = 0;
    synthetic::PosOptions crlf;
    crlf.crlf = true;
    synthetic::PosOptions tabs;
    tabs.tabs = true;
    synthetic::PosOptions noClass;
    noClass.omitField = synthetic::invoice_field::Vendor;
    synthetic::PosOptions unknown;
    unknown.unknownField = "Rebate";
    const Seed list[] = {{"one-based", {}}, {"zero-based", zeroBased}, {"crlf", crlf},
                         {"tabs", tabs},    {"no-class", noClass},    {"unknown-field", unknown}};
    for (size_t v = 0; v < invoices.size(); ++v) {
        for (const Seed& s : list) {
            seeds::writeSeed(dir, "invoice" + std::to_string(v) + "-" + s.name + ".pos",
                             synthetic::posText(invoices[v], s.options));
        }
    }
    seeds::writeSeed(dir, "cycle.pos", synthetic::posText(cycle[0]));
}

}  // namespace

ZNDVR_SEEDS(pos, writePosSeeds);
