// Labels and declarations as clients outside the project write them, through
// the public facade: credit notes with negative amounts, amount labels
// copied as printed (currency in front, thousands gaps), and type names the
// library does not know.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "document_text.h"
#include "extract/facade_test_support.h"
#include "model/zndvr_text.h"
#include "store/mtb_test_util.h"
#include "support/synthetic_invoices.h"
#include "test_support.h"
#include "zandavor/zandavor.h"

namespace {

using facade_test::Outcome;
using synthetic::FieldTruth;
using synthetic::SyntheticDocument;
namespace field = synthetic::invoice_field;

bool isAmountField(int16_t id) { return id == field::Net || id == field::Vat || id == field::Total; }

bool inside(const BoundingBox& word, const BoundingBox& box) {
    return word.GetLeftEdge() >= box.GetLeftEdge() && word.GetRightEdge() <= box.GetRightEdge() &&
           word.GetTopEdge() >= box.GetTopEdge() && word.GetBottomEdge() <= box.GetBottomEdge();
}

// A generated invoice as another client hands it in: every label without a
// position (so learning has to find the value among the words), its value
// given by `label`. As a credit note, every amount field is printed with a
// minus before its first piece and `label` sees the negative truth.
struct Rewritten {
    DocumentAdapter document;
    std::vector<QkZandavor::Bitmap> pages;
    std::map<int16_t, std::string> printed;  // field id -> printed token
};

Rewritten rewrite(const SyntheticDocument& d, bool creditNote,
                  const std::function<std::string(const FieldTruth&)>& label) {
    std::vector<FieldTruth> truth = d.truth;
    const std::string& oldText = d.document.GetDocumentText();
    std::vector<WordInfo> words = d.document.GetDocumentWords();
    std::vector<std::string> texts;
    for (const WordInfo& w : words) texts.emplace_back(zndvr_text::at(oldText, w.GetTextOffset()));
    for (FieldTruth& t : truth) {
        if (!creditNote || !isAmountField(t.id)) continue;
        for (size_t i = 0; i < words.size(); ++i) {
            if (words[i].GetPageNumber() != t.page || !inside(words[i].GetBoundingBox(), t.box)) continue;
            texts[i] = "-" + texts[i];
            break;
        }
        t.printed = "-" + t.printed;
        t.label = "-" + t.label;
    }

    Rewritten out;
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) words[i].SetTextOffset(test_support::appendText(text, texts[i]));
    std::vector<FieldInfo> fields;
    for (const FieldTruth& t : truth) {
        fields.push_back(test_support::labelledField(text, -1, t.id, t.name, label(t)));
        out.printed[t.id] = t.printed;
    }
    out.document.SetDocumentFileName(d.document.GetDocumentFileName());
    out.document.SetDocumentText(text);
    out.document.SetDocumentWords(words);
    out.document.SetDocumentPages(d.document.GetDocumentPages());
    out.document.SetDocumentFields(fields);
    out.pages = d.pages;
    return out;
}

std::string generatorLabel(const FieldTruth& t) { return t.label; }

// Learns the learning documents in memory; the extractor's bytes.
std::string learn(const std::vector<Rewritten>& docs, const QkZandavor::FieldDeclaration& decl,
                  int& classes) {
    std::vector<DocumentAdapter> copies;
    std::vector<std::vector<QkZandavor::Bitmap>> pages;
    for (const Rewritten& r : docs) {
        copies.push_back(r.document);
        pages.push_back(r.pages);
    }
    std::vector<DocumentAdapter*> pointers;
    for (DocumentAdapter& c : copies) pointers.push_back(&c);
    std::stringstream xtr = facade_test::newStream();
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl);
    classes = fx.Learn(pointers, pages, &xtr, false);
    return xtr.str();
}

// The best text per field of every unseen document.
std::vector<Outcome> extract(const std::string& extractor, const std::vector<Rewritten>& docs,
                             const QkZandavor::FieldDeclaration& decl) {
    std::vector<Outcome> out;
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl);
    for (const Rewritten& r : docs) {
        std::stringstream xtr(extractor, std::ios::in | std::ios::out | std::ios::binary);
        DocumentAdapter doc = r.document;
        std::vector<QkZandavor::Bitmap> pages = r.pages;
        const ExtractedData* first = fx.Extract(&doc, pages, &xtr);
        out.push_back(facade_test::read(first, fx.GetExtractedDataCount(), field::Vendor));
    }
    return out;
}

// Unseen documents whose field `id` came back as printed.
int rightFields(const std::vector<Outcome>& outcomes, const std::vector<Rewritten>& docs, int16_t id) {
    int right = 0;
    for (size_t i = 0; i < docs.size(); ++i) {
        const auto it = outcomes[i].best.find(id);
        if (it != outcomes[i].best.end() &&
            facade_test::withoutBlanks(it->second) == facade_test::withoutBlanks(docs[i].printed.at(id)))
            ++right;
    }
    return right;
}

class FacadeLabels : public facade_test::InvoiceSuite {
protected:
    static std::vector<Rewritten> rewritten(bool learning, bool creditNote,
                                            const std::function<std::string(const FieldTruth&)>& label) {
        std::vector<Rewritten> out;
        for (const SyntheticDocument& d : docs())
            if (d.learning == learning) out.push_back(rewrite(d, creditNote, label));
        return out;
    }
};

// ---- credit notes --------------------------------------------------------------------------

// Credit notes labelled with their minus: the amounts are learned and found
// on unseen credit notes.
TEST_F(FacadeLabels, UnseenCreditNotesGetTheirAmounts) {
    const QkZandavor::FieldDeclaration decl = synthetic::invoiceDeclaration();
    const std::vector<Rewritten> learning = rewritten(true, true, generatorLabel);
    const std::vector<Rewritten> unseen = rewritten(false, true, generatorLabel);
    int classes = 0;
    const std::string extractor = learn(learning, decl, classes);
    EXPECT_EQ(classes, 6);
    const std::vector<Outcome> outcomes = extract(extractor, unseen, decl);
    for (const int16_t id : {field::Net, field::Vat, field::Total}) {
        const int right = rightFields(outcomes, unseen, id);
        std::printf("credit notes, field %d: %d/%zu unseen right\n", id, right, unseen.size());
        EXPECT_GE(right, static_cast<int>(unseen.size()) * 9 / 10) << "field " << id;
    }
    // The same invoices as printed (positive) read the same way.
    const std::vector<Rewritten> invoices = rewritten(true, false, generatorLabel);
    int invoiceClasses = 0;
    const std::string invoiceExtractor = learn(invoices, decl, invoiceClasses);
    const std::vector<Rewritten> unseenInvoices = rewritten(false, false, generatorLabel);
    const std::vector<Outcome> invoiceOutcomes = extract(invoiceExtractor, unseenInvoices, decl);
    for (const int16_t id : {field::Net, field::Vat, field::Total})
        EXPECT_EQ(rightFields(outcomes, unseen, id), rightFields(invoiceOutcomes, unseenInvoices, id))
            << "field " << id;
}

// ---- amount labels as printed ---------------------------------------------------------------

// A client that copies its amount labels as printed ("$1 234.56",
// "EUR 1.234,56") learns what the generator's plain labels ("1234.56")
// teach: the labels give the numbers they spell.
TEST_F(FacadeLabels, AmountLabelsAsPrintedAreLearnedAsTheirNumbers) {
    const QkZandavor::FieldDeclaration decl = synthetic::invoiceDeclaration();
    const auto asPrinted = [](const FieldTruth& t) {
        if (!isAmountField(t.id)) return t.label;
        return (t.id == field::Vat ? "$" : "EUR ") + t.printed;
    };
    int plainClasses = 0;
    const std::string plain = learn(rewritten(true, false, generatorLabel), decl, plainClasses);
    int printedClasses = 0;
    const std::string printed = learn(rewritten(true, false, asPrinted), decl, printedClasses);
    EXPECT_EQ(printedClasses, plainClasses);
    EXPECT_TRUE(plain == printed) << "the extractors differ";

    const std::vector<Rewritten> unseen = rewritten(false, false, generatorLabel);
    const std::vector<Outcome> plainOutcomes = extract(plain, unseen, decl);
    const std::vector<Outcome> printedOutcomes = extract(printed, unseen, decl);
    for (const int16_t id : {field::Net, field::Vat, field::Total}) {
        const int right = rightFields(printedOutcomes, unseen, id);
        std::printf("labels as printed, field %d: %d/%zu unseen right\n", id, right, unseen.size());
        EXPECT_EQ(right, rightFields(plainOutcomes, unseen, id)) << "field " << id;
        EXPECT_GE(right, static_cast<int>(unseen.size()) * 9 / 10) << "field " << id;
    }
}

// A label that spells no number is left out, and learning says which
// field it found nothing for.
TEST_F(FacadeLabels, LabelWithoutANumberIsLeftOutAndNamedInTheLog) {
    const QkZandavor::FieldDeclaration decl = synthetic::invoiceDeclaration();
    const auto noTotal = [](const FieldTruth& t) { return t.id == field::Total ? std::string("n/a") : t.label; };
    std::vector<Rewritten> learning;
    for (const Rewritten& r : rewritten(true, false, noTotal))
        if (learning.size() < 5) learning.push_back(r);  // the first vendor's
    test_support::LogCapture log;
    int classes = 0;
    learn(learning, decl, classes);
    const std::string text = log.take();
    EXPECT_EQ(classes, 1);
    EXPECT_TRUE(test_support::contains(text, "*seufz* broken amount <n/a> ? for doc #0, ")) << text;
    EXPECT_TRUE(test_support::contains(text, ", field <Total>\n")) << text;
    // Which fields learned nothing: the class field (never learned from
    // the words) and Total.
    std::vector<std::string> named;
    for (size_t at = text.find("no learn pages for field:"); at != std::string::npos;
         at = text.find("no learn pages for field:", at + 1)) {
        const size_t open = text.find(" !!! <", at);
        const size_t end = text.find(">\n", open);
        ASSERT_NE(end, std::string::npos) << text.substr(at, 80);
        named.push_back(text.substr(open + 6, end - open - 6));
    }
    EXPECT_EQ(named, (std::vector<std::string>{"Vendor", "Total"}));
}

// ---- type names ----------------------------------------------------------------------------

// A type name outside the list is refused when it is declared, so the
// client hears of it at once; accepted, it was only logged, and every
// document was then refused at learning. The class field keeps any type
// name. The documents here carry the other fields only.
TEST_F(FacadeLabels, UnknownTypeNameIsRefusedAtDeclaration) {
    std::vector<Rewritten> learning = rewritten(true, false, generatorLabel);
    for (Rewritten& r : learning) {
        std::vector<FieldInfo>& fields = r.document.GetDocumentFields();
        std::erase_if(fields, [](const FieldInfo& f) { return f.GetFieldId() == field::Total; });
    }
    for (const char* type : {"money", "Amount"}) {
        SCOPED_TRACE(type);
        QkZandavor::FieldDeclaration decl;
        EXPECT_TRUE(decl.declare_field(field::Vendor, "Vendor", "int", "", "COMPANY", true));
        EXPECT_TRUE(decl.declare_field(field::InvoiceNumber, "InvoiceNumber", "integer", "", "", true));
        EXPECT_TRUE(decl.declare_field(field::InvoiceDate, "InvoiceDate", "date", "", "", true));
        EXPECT_TRUE(decl.declare_field(field::Net, "Net", "amount", "", "", true));
        EXPECT_TRUE(decl.declare_field(field::Vat, "Vat", "amount", "", "", true));
        EXPECT_FALSE(decl.declare_field(field::Total, "Total", type, "", "", false));
        EXPECT_EQ(decl.get_field_id("Total"), -1);
        EXPECT_EQ(decl.get_field_name(field::Total), "");
        int classes = 0;
        const std::string extractor = learn(learning, decl, classes);
        EXPECT_EQ(classes, 6);
        const std::vector<Rewritten> unseen = rewritten(false, false, generatorLabel);
        const std::vector<Outcome> outcomes = extract(extractor, unseen, decl);
        EXPECT_EQ(rightFields(outcomes, unseen, field::Net), static_cast<int>(unseen.size()));
        for (const Outcome& o : outcomes) EXPECT_EQ(o.records.count(field::Total), 0u);
    }
}

// The class field is not learned by its type: one declared "number" is
// accepted and a store learns its classes as before.
TEST_F(FacadeLabels, ClassFieldOfAnyTypeNameStillLearnsFromAStore) {
    QkZandavor::FieldDeclaration decl;
    EXPECT_TRUE(decl.declare_field(field::Vendor, "Vendor", "number", "", "COMPANY", true));
    const QkZandavor::FieldDeclaration full = synthetic::invoiceDeclaration();
    for (const auto& [id, f] : full.get_declarations()) {
        if (id != field::Vendor) {
            EXPECT_TRUE(decl.declare_field(id, f.name, f.type, f.format, f.constant, f.required));
        }
    }
    // In the order the facade's header gives.
    QkZandavor::FieldExtractor fx;
    EXPECT_TRUE(fx.DeclareFields(decl));
    synthetic::MemoryBatch batch;
    ASSERT_TRUE(batch.write(decl, synthetic::learningDocuments(docs())));
    std::stringstream xtr = facade_test::newStream();
    batch.set().SetStreamXTR(&xtr);
    ASSERT_TRUE(fx.Connect(&batch.set()));
    EXPECT_EQ(fx.Learn(false), 6);
    EXPECT_TRUE(fx.Finalize());
    fx.Disconnect(false);
}

// One line of words, 100 px wide and 80 px apart, on one page.
DocumentAdapter lineDocument(const std::vector<std::string>& texts) {
    std::vector<mtbtest::Word> words;
    int16_t x = 100;
    for (const std::string& t : texts) {
        words.push_back(mtbtest::Word{0, x, 300, static_cast<int16_t>(x + 100), 330, t});
        x = static_cast<int16_t>(x + 180);
    }
    return mtbtest::makeDocument({mtbtest::Page{}}, words);
}

TEST(FacadeLocate, NegativeAmountIsLocatedByItsMagnitude) {
    QkZandavor::FieldExtractor fx;
    using Hits = std::vector<std::vector<uint32_t>>;
    for (const char* value : {"-12.50", "12.50-", "12.50"}) {
        SCOPED_TRACE(value);
        DocumentAdapter doc = lineDocument({"Credit", "note", "Total", "-12.50", "12.50-", "EUR"});
        EXPECT_EQ(fx.LocateTarget(doc, value, "amount"), (Hits{{3}, {4}}));
    }
    DocumentAdapter doc = lineDocument({"Credit", "note", "Total", "-12.50", "12.50-", "EUR"});
    EXPECT_EQ(fx.LocateTarget(doc, "-0.05", "amount"), Hits{}) << "too small, whatever its sign";
}

}  // namespace
