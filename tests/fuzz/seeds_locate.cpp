// Seeds of fuzz_locate: generated documents of both profiles, each with the
// parameters of fuzz_locate's input (the box of one field's value, the
// field, and value / type name pairs of its fields) before its encoding.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_document.h"
#include "fuzz/seed_registry.h"
#include "support/synthetic_invoices.h"

namespace {

// fuzz_locate's declared ids: 1 Vendor, 2 amount, 3 integer, 4 date,
// 5 string, 6 phrase, 7 a type the matcher does not know.
int16_t selectorFor(const std::string& type) {
    if (type == "amount") return 2;
    if (type == "integer" || type == "int") return 3;
    if (type == "date") return 4;
    if (type == "string") return 5;
    if (type == "phrase") return 6;
    return 1;
}

std::string parameters(const synthetic::FieldTruth& boxed,
                       const std::vector<const synthetic::FieldTruth*>& pairs) {
    std::string p;
    const BoundingBox& b = boxed.box;
    for (int16_t e : {b.GetLeftEdge(), b.GetTopEdge(), b.GetRightEdge(), b.GetBottomEdge()})
        p.append(reinterpret_cast<const char*>(&e), sizeof e);
    p.push_back(static_cast<char>(selectorFor(boxed.type)));
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0) p.push_back('\n');
        p += pairs[i]->label;
        p.push_back('\n');
        p += pairs[i]->type;
    }
    return p;
}

void writeLocateSeeds(const std::string& dir) {
    synthetic::GeneratorOptions few;
    few.vendors = 3;
    few.learningPerVendor = 1;
    few.unseenPerVendor = 1;
    int n = 0;
    for (synthetic::Profile profile : {synthetic::Profile::Invoice, synthetic::Profile::LearningCycle}) {
        for (const synthetic::SyntheticDocument& d : synthetic::generate(profile, few)) {
            const std::string document = fuzz_document::encode(d.document);
            if (document.empty()) {
                seeds::fail("locate: a document does not encode");
                return;
            }
            // One seed per labelled field with a box: it is the boxed one,
            // and the first pair; the next two fields follow it.
            std::vector<const synthetic::FieldTruth*> placed;
            for (const synthetic::FieldTruth& t : d.truth)
                if (t.page >= 0) placed.push_back(&t);
            for (size_t k = 0; k < placed.size(); ++k) {
                std::vector<const synthetic::FieldTruth*> pairs;
                for (size_t j = 0; j < 3 && j < placed.size(); ++j)
                    pairs.push_back(placed[(k + j) % placed.size()]);
                std::string p = parameters(*placed[k], pairs);
                if (p.size() > 255) p.resize(255);
                std::string bytes;
                bytes.push_back(static_cast<char>(static_cast<uint8_t>(p.size())));
                bytes += p;
                bytes += document;
                seeds::writeSeed(dir, "document-" + std::to_string(n++), bytes);
            }
        }
    }
}

}  // namespace

ZNDVR_SEEDS(locate, writeLocateSeeds);
