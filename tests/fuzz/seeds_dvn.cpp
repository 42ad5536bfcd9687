// Seeds of fuzz_dvn: spatial models learned from small stores of invoices
// (one layout over four pages, a value met twice per page, a phrase on one
// page) and saved by the locator itself, plus an empty one, each also in
// the other byte order.

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/seed_registry.h"
#include "learn/classifier_pages.h"
#include "learn/learn_store_fixture.h"
#include "learn/zndvr_dvn.h"
#include "learn/zndvr_target_detector.h"
#include "learn/zndvr_word_score_matrix.h"
#include "model/zndvr_alphatable.h"

namespace {

using learn_fixture::Doc;
using learn_fixture::Word;

// The same stream as a writer of the other byte order makes it.
std::string otherByteOrder(std::string bytes) {
    // The swapper works on this function's own copy of the bytes, which is what is returned at the
    // end. Reads must follow the order in which the model is saved: dictionary, core words, cells,
    // head words, then the trailing 16-bit values.
    clsf_test::Swapper s(bytes, true);
    s.dictionary();
    uint32_t core[12];
    for (uint32_t& w : core) w = s.value<uint32_t>();
    // The values read back serve as counts here, so they must come in the host's order even though
    // the buffer is being swapped. Widening the first factor to 64 bits keeps the product of two
    // 32-bit counts from wrapping.
    const uint64_t cells = uint64_t{core[0]} * core[1];
    // A cell takes 24 bytes: one 32-bit word, four floats and two 16-bit values. Testing ok() on
    // each round ends the loop early when the stream is shorter than its counts claim.
    for (uint64_t c = 0; c < cells && s.ok(); ++c) {
        s.value<uint32_t>();
        s.values<float>(4);
        s.values<uint16_t>(2);
    }
    uint32_t head[8];
    for (uint32_t& w : head) w = s.value<uint32_t>();
    s.values<uint16_t>(head[1]);
    // The walk must end exactly at the last byte. If the saved layout gains or loses a part, the
    // result is an empty string, which the caller reports as a failed swap.
    return s.ok() && s.at() == bytes.size() ? bytes : std::string();
}

// Builds one page whose total moves a little from document to document: x steps by 5 over four
// documents and y by 7 over three. For i = 3 the value is 1.203,50 at x = 415, y = 1000.
Doc invoice(int32_t i, bool twice) {
    char value[32], label[32];
    std::snprintf(value, sizeof value, "1.%03d,50", 200 + i);
    // The label spells the same amount without the thousands separator and with a decimal point,
    // so 1.203,50 on the page belongs to 1203.50 in the store. Finding it takes a comparison of
    // amounts, not of text.
    std::snprintf(label, sizeof label, "1%03d.50", 200 + i);
    const int16_t x = static_cast<int16_t>(400 + 5 * (i % 4));
    const int16_t y = static_cast<int16_t>(1000 + 7 * (i % 3));
    std::vector<Word> words = {
        {"Invoice", 100, 100, 300, 140},
        {"Date", 100, 200, 200, 240},
        {"12.03.2020", 300, 200, 500, 240},
        {"Total", 100, y, 200, static_cast<int16_t>(y + 40)},
        {value, x, y, static_cast<int16_t>(x + 160), static_cast<int16_t>(y + 40)},
        {"EUR", static_cast<int16_t>(x + 220), y, static_cast<int16_t>(x + 300), static_cast<int16_t>(y + 40)},
        {"Thank", 100, 3000, 200, 3040},
    };
    // The second copy sits at the same place in every document, away from the word Total, while
    // the first one moves.
    if (twice) words.push_back({value, 900, 2000, 1060, 2040});
    return Doc{"inv" + std::to_string(i) + ".tif", 1, {words}, {{"Total", label}}};
}

// Learns `pages` pages of the store's field into a locator and saves it.
std::string learned(const std::vector<learn_fixture::FieldDecl>& fields, const std::vector<Doc>& docs,
                    const std::string& field, int32_t pages) {
    // Objects whose addresses are handed over below are declared before the objects that receive
    // them, so they are destroyed later. Keep that order when adding one.
    learn_fixture::LearnStore s(fields, docs);
    if (!s.ok()) seeds::fail("DVN seed store failed");
    ZNDVR_InfoMine* store = s.store();
    AlphaTable detectorTable, table;
    ZNDVR_TargetDetector detector;
    detector.setAlphaTable(&detectorTable);
    detector.setStore(store);
    WordScoreMatrix matrix;
    ZNDVR_Dvn dvn;
    dvn.setAlphaTable(&table);
    dvn.setStore(store);
    dvn.setDetector(&detector);
    // The same index goes to the locator and to the detector, so both work on the same field.
    const int32_t index = s.requiredIndex(field);
    dvn.connect(&matrix, index);
    if (detector.prepare_learnset(1, index) < pages) seeds::fail("DVN seed pages not found");
    dvn.reset();
    // k numbers the learned pages from 0 and also picks the hit, while the page number for the
    // store comes from the hit itself.
    for (int32_t k = 0; k < pages; ++k) {
        InfoMineView* view = store->getPage(detector.hitPages()[static_cast<size_t>(k)].page);
        if (view == nullptr || dvn.learn_Main(view, k) != 1) seeds::fail("DVN seed page not learned");
    }
    // Runs once, after the last page and before saving.
    dvn.learn_Post();
    std::ostringstream out;
    if (dvn.save(out) != 0) seeds::fail("DVN save failed");
    return out.str();
}

void writeDvnSeeds(const std::string& dir) {
    std::vector<Doc> layout, twice;
    for (int32_t i = 0; i < 4; ++i) {
        layout.push_back(invoice(i, false));
        twice.push_back(invoice(i, true));
    }
    // The label covers the third and fourth of the five words, so the value has neighbours on both
    // sides.
    const Doc phrase{"p.tif", 1, {learn_fixture::row({"Bill", "to", "ACME", "Corp", "Ltd"})},
                     {{"Name", "ACME Corp"}}};
    std::ostringstream empty;
    // This locator gets no table, store or detector and is saved just as constructed.
    ZNDVR_Dvn fresh;
    if (fresh.save(empty) != 0) seeds::fail("DVN save failed");

    const std::pair<const char*, std::string> list[] = {
        {"empty", empty.str()},
        {"invoice", learned({{2, "Total", "amount"}}, layout, "Total", 4)},
        {"twice", learned({{2, "Total", "amount"}}, twice, "Total", 3)},
        {"phrase", learned({{2, "Name", "phrase"}}, {phrase}, "Name", 1)},
    };
    for (const auto& [name, bytes] : list) {
        const std::string swapped = otherByteOrder(bytes);
        if (swapped.empty()) seeds::fail("DVN byte swap failed");
        seeds::writeSeed(dir, std::string(name) + ".dvn", bytes);
        seeds::writeSeed(dir, std::string(name) + "-swapped.dvn", swapped);
    }
}

}  // namespace

ZNDVR_SEEDS(dvn, writeDvnSeeds);
