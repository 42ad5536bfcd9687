// Target location through the public facade, and limited learning end to
// end: the generator's invoices are prepared with a box around one field's
// value, learned in memory, and the unseen invoices extracted.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "extract/extZndvrTargetDet.h"
#include "extract/facade_test_support.h"
#include "model/zndvr_text.h"
#include "support/synthetic_invoices.h"
#include "zandavor/zandavor.h"

namespace {

using synthetic::invoice_field::Total;
using synthetic::invoice_field::Vendor;

constexpr double kClassBar = 100.0;
constexpr double kFieldBar = 95.0;

BoundingBox grown(const BoundingBox& b, int16_t margin) {
    return BoundingBox(static_cast<int16_t>(b.GetLeftEdge() - margin),
                       static_cast<int16_t>(b.GetTopEdge() - margin),
                       static_cast<int16_t>(b.GetRightEdge() + margin),
                       static_cast<int16_t>(b.GetBottomEdge() + margin));
}

bool inside(const BoundingBox& w, const BoundingBox& box) {
    return w.GetLeftEdge() >= box.GetLeftEdge() && w.GetRightEdge() <= box.GetRightEdge() &&
           w.GetTopEdge() >= box.GetTopEdge() && w.GetBottomEdge() <= box.GetBottomEdge();
}

TEST(FacadeTargetLocation, TheThreeCallsWorkThroughTheFacade) {
    const std::vector<synthetic::SyntheticDocument> docs =
        synthetic::generateInvoices({.vendors = 1, .learningPerVendor = 1, .unseenPerVendor = 0});
    ASSERT_EQ(docs.size(), 1u);
    const synthetic::SyntheticDocument& d = docs[0];
    const synthetic::FieldTruth* total = d.field(Total);
    const synthetic::FieldTruth* number = d.field(synthetic::invoice_field::InvoiceNumber);
    ASSERT_NE(total, nullptr);
    ASSERT_NE(number, nullptr);

    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(synthetic::invoiceDeclaration());

    // The printed total is one word of the merged copy, with the truth's box.
    DocumentAdapter doc = d.document;
    const auto hits = fx.LocateTarget(doc, total->label, total->type);
    ASSERT_FALSE(hits.empty());
    bool found = false;
    for (const auto& hit : hits) {
        ASSERT_EQ(hit.size(), 1u);
        ASSERT_LT(hit[0], doc.GetDocumentWords().size());
        const WordInfo& w = doc.GetDocumentWords()[hit[0]];
        if (zndvr_text::at(doc.GetDocumentText(), w.GetTextOffset()) == total->printed) {
            found = true;
            EXPECT_TRUE(inside(w.GetBoundingBox(), total->box));
        }
    }
    EXPECT_TRUE(found) << total->printed;
    EXPECT_EQ(doc.GetDocumentFields().size(), d.document.GetDocumentFields().size());

    std::unique_ptr<DocumentAdapter> merged;
    DocumentAdapter original = d.document;
    const auto all = fx.LocateTargets(original, {total->label, number->label, "x"},
                                      {total->type, number->type, "colour"}, merged);
    ASSERT_TRUE(merged);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], hits);  // the same merged copy
    EXPECT_FALSE(all[1].empty());
    EXPECT_TRUE(all[2].empty());

    DocumentAdapter prepared = d.document;
    EXPECT_EQ(fx.prepareDocumentForLimitedLearning(prepared, 77, total->label, total->box), -6);
    EXPECT_EQ(fx.prepareDocumentForLimitedLearning(prepared, Total, total->label, grown(total->box, 3)),
              0);
}

// Adds a word at the foot of the last page, behind every other word (the
// stores want word texts in word order).
void addFootWord(DocumentAdapter& doc, const std::string& text) {
    std::string all = doc.GetDocumentText();
    WordInfo w;
    w.SetPageNumber(static_cast<int32_t>(doc.GetDocumentPages().size()) - 1);
    w.SetTextOffset(static_cast<int32_t>(all.size()));
    w.SetBoundingBox(BoundingBox(2000, 3400, static_cast<int16_t>(2000 + 18 * text.size()), 3430));
    all += text;
    all.push_back('\0');
    doc.SetDocumentText(all);
    doc.GetDocumentWords().push_back(w);
}

// Another amount of the same print style: the first digit changed.
std::string otherAmount(std::string printed) {
    for (char& c : printed)
        if (c >= '1' && c <= '9') {
            c = c == '9' ? '1' : static_cast<char>(c + 1);
            break;
        }
    return printed;
}

struct LearnedTotals {
    double total = 0.0;
    facade_test::Score all;
};

// Learns the documents in memory and extracts the unseen ones, each with
// a foot amount that differs from its total.
LearnedTotals learnAndExtract(std::vector<DocumentAdapter>& learning,
                              std::vector<std::vector<QkZandavor::Bitmap>>& pages,
                              const std::vector<synthetic::SyntheticDocument>& docs) {
    const QkZandavor::FieldDeclaration decl = synthetic::invoiceDeclaration();
    std::vector<DocumentAdapter*> pointers;
    for (DocumentAdapter& doc : learning) pointers.push_back(&doc);
    std::stringstream xtr = facade_test::newStream();
    {
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(decl);
        EXPECT_EQ(fx.Learn(pointers, pages, &xtr, false), 6);
    }
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl);
    LearnedTotals out;
    int right = 0;
    int count = 0;
    for (const synthetic::SyntheticDocument* d : synthetic::unseenDocuments(docs)) {
        DocumentAdapter doc = d->document;
        addFootWord(doc, otherAmount(d->field(Total)->printed));
        std::vector<QkZandavor::Bitmap> docPages = d->pages;
        const ExtractedData* first = fx.Extract(&doc, docPages, &xtr);
        const facade_test::Outcome o = facade_test::read(first, fx.GetExtractedDataCount(), Vendor);
        out.all.add(*d, o, Vendor);
        ++count;
        const auto it = o.best.find(Total);
        if (it != o.best.end() &&
            facade_test::withoutBlanks(it->second) == facade_test::withoutBlanks(d->field(Total)->printed))
            ++right;
    }
    out.total = count ? 100.0 * right / count : 0.0;
    return out;
}

// Every learning invoice repeats its total at the foot of its last page,
// where the unseen invoices print some other amount. Boxing the real total
// removes the repetition before learning; learning from the values alone
// sees both.
TEST(LimitedLearning, PreparedInvoicesLearnTheBoxedValue) {
    const std::vector<synthetic::SyntheticDocument> docs = synthetic::generateInvoices();
    const QkZandavor::FieldDeclaration decl = synthetic::invoiceDeclaration();

    std::vector<DocumentAdapter> raw;
    std::vector<DocumentAdapter> prepared;
    std::vector<std::vector<QkZandavor::Bitmap>> pages;
    int dropped = 0;
    QkZandavor::FieldExtractor preparer;
    preparer.DeclareFields(decl);
    for (const synthetic::SyntheticDocument* d : synthetic::learningDocuments(docs)) {
        const synthetic::FieldTruth* total = d->field(Total);
        ASSERT_NE(total, nullptr);
        DocumentAdapter doc = d->document;
        addFootWord(doc, total->printed);
        // What a client knows without a box: the values, no positions.
        DocumentAdapter valuesOnly = doc;
        for (FieldInfo& f : valuesOnly.GetDocumentFields()) {
            f.SetPageNumber(-1);
            f.SetBoundingBox(BoundingBox());
        }
        raw.push_back(valuesOnly);
        pages.push_back(d->pages);

        // A box a little larger than the total, as a user draws it.
        const BoundingBox box = grown(total->box, 3);
        DocumentAdapter original = doc;
        std::unique_ptr<DocumentAdapter> merged;
        const auto before = preparer.LocateTargets(original, {total->label}, {total->type}, merged);
        ASSERT_EQ(before.size(), 1u);
        ASSERT_GE(before[0].size(), 2u) << "the total and its repetition";
        ASSERT_EQ(preparer.prepareDocumentForLimitedLearning(doc, Total, total->label, box), 0)
            << d->document.GetDocumentFileName();
        // Every word still holding the total lies inside the box.
        extZndvrTargetDet matcher;
        ASSERT_EQ(matcher.setValue(total->label, total->type), 1);
        int32_t marker = 0;
        int holding = 0;
        for (const WordInfo& w : doc.GetDocumentWords()) {
            if (!matcher.matchWord(zndvr_text::at(doc.GetDocumentText(), w.GetTextOffset()), marker))
                continue;
            ++holding;
            EXPECT_TRUE(inside(w.GetBoundingBox(), box));
        }
        EXPECT_EQ(holding, 1);
        const size_t gone = before[0].size() - static_cast<size_t>(holding);
        EXPECT_EQ(doc.GetDocumentWords().size() + gone, merged->GetDocumentWords().size());
        dropped += static_cast<int>(gone);
        prepared.push_back(doc);
    }

    std::vector<std::vector<QkZandavor::Bitmap>> rawPages = pages;
    const LearnedTotals plain = learnAndExtract(raw, rawPages, docs);
    const LearnedTotals limited = learnAndExtract(prepared, pages, docs);
    std::printf("limited learning: %d repetitions of the total dropped; total right on unseen "
                "invoices %.1f %% (learned unprepared: %.1f %%)\n",
                dropped, limited.total, plain.total);
    limited.all.print("limited learning, unseen invoices");
    plain.all.print("unprepared learning, unseen invoices");
    EXPECT_GE(limited.all.classAccuracy(), kClassBar);
    EXPECT_GE(limited.total, kFieldBar);
}

}  // namespace
