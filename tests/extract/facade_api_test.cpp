// The facade's calls around learning and extraction: extraction before a
// connection or out of range, declarations, documents read back from the
// store, and the numeric validators that pick the consistent amounts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "extract/facade_test_support.h"
#include "extract/zndvr_apiengine.h"
#include "support/synthetic_invoices.h"
#include "test_support.h"
#include "zandavor/zandavor.h"

namespace {

using facade_test::cellText;
using facade_test::newStream;
using synthetic::invoice_field::Net;
using synthetic::invoice_field::Total;
using synthetic::invoice_field::Vat;
using synthetic::invoice_field::Vendor;

using FacadeApi = facade_test::LearnedInvoiceSuite;

TEST_F(FacadeApi, ExtractByIndexNeedsAConnectionAndAStoredDocument) {
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(synthetic::invoiceDeclaration());
    {
        // The capture is set up before the call so that the message Extract logs without a
        // connection lands in it.
        test_support::LogCapture log;
        EXPECT_EQ(fx.Extract(0), nullptr);
        EXPECT_TRUE(test_support::contains(log.take(), "We have no extractor, sorry.\n"));
    }
    std::stringstream xtr = newStream();
    // The stream already holds a learned extractor when Connect sees it, so documents can be
    // extracted without a Learn call.
    xtr.str(*s_extractor);
    const auto unseen = synthetic::unseenDocuments(docs());
    synthetic::MemoryBatch batch;
    ASSERT_TRUE(batch.write(synthetic::invoiceDeclaration(), unseen));
    batch.set().SetStreamXTR(&xtr);
    ASSERT_TRUE(fx.Connect(&batch.set()));
    const ExtractedData* first = fx.Extract(2);
    ASSERT_NE(first, nullptr);
    const int count = fx.GetExtractedDataCount();
    // The text is copied into a string here, so the checks below compare the records with a value
    // that no later Extract call can touch.
    const std::string total = cellText(facade_test::read(first, count, Vendor).records[Total]->getData(0));
    // A failed extraction keeps the records of the last one.
    for (int bad : {-1, static_cast<int>(unseen.size()), 1 << 30}) {
        // The indexes tried are one below the range, the first one past the stored documents, and
        // one far beyond.
        SCOPED_TRACE(bad);
        EXPECT_EQ(fx.Extract(bad), nullptr);
        // This is an ASSERT because the next line indexes the old pointer with count - 1. That
        // line also expects the last record's first cell to carry the same text as Total's.
        ASSERT_EQ(fx.GetExtractedDataCount(), count);
        EXPECT_EQ(cellText(first[count - 1].getData(0)), total);
    }
}

TEST_F(FacadeApi, DeclarationsAreKeptAsGiven) {
    QkZandavor::FieldExtractor fx;
    QkZandavor::FieldDeclaration noClass;
    // Total is the only field and no company field is declared, so DeclareFields refuses the
    // declaration. The full one is still accepted afterwards on the same object.
    noClass.declare_field(2, "Total", "amount", "", "", true);
    EXPECT_FALSE(fx.DeclareFields(noClass));
    EXPECT_TRUE(fx.DeclareFields(synthetic::invoiceDeclaration()));
    for (short any : {short(0), short(-7), short(6), short(32767)}) {
        // The argument selects nothing: whatever id is passed, the whole declaration of six fields
        // comes back.
        const QkZandavor::FieldDeclaration got = fx.GetFieldDeclaration(any);
        EXPECT_EQ(got.get_declarations().size(), 6u);
        EXPECT_EQ(got.get_company_field_id(), Vendor);
        EXPECT_EQ(got.get_field_name(Total), "Total");
    }
    QkZandavor::ValidatorDeclaration v;
    v.declare_validator(4, "0 < Total < 1 000 000");
    EXPECT_TRUE(fx.DeclareValidators(v));
    // The text comes back with its spaces, unlike the texts the configuration collects in the next
    // test.
    EXPECT_EQ(fx.GetValidatorDeclaration().get_validator(4), "0 < Total < 1 000 000");
}

// Validator texts accumulate over declarations, the same one twice included.
TEST_F(FacadeApi, ValidatorTextsAccumulateEachOnce) {
    ZNDVR_ApiEngine engine;
    QkZandavor::ValidatorDeclaration v;
    v.declare_validator(1, "0 < Total < 1 000 000");
    v.declare_validator(2, "Total=Net+Vat&&Total=Net*1.19");
    EXPECT_TRUE(engine.DeclareValidators(v));
    EXPECT_TRUE(engine.DeclareValidators(v));
    QkZandavor::ValidatorDeclaration w;
    // Without its spaces this equals the first text of v, so it adds no entry. Of the six texts
    // declared over three calls, three remain, in order of first appearance.
    w.declare_validator(1, "0<Total<1000000");
    // Id 2 is reused with another text. The configuration's list gains an entry and keeps the old
    // one, while the engine's kept declaration has only this text under 2.
    w.declare_validator(2, "0 < Vat < 5000");
    EXPECT_TRUE(engine.DeclareValidators(w));
    EXPECT_EQ(engine.configuration()->validatorTexts(),
              (std::vector<std::string>{"0<Total<1000000", "Total=Net+Vat&&Total=Net*1.19",
                                        "0<Vat<5000"}));
    // The declaration kept is the last one given.
    EXPECT_EQ(engine.GetValidatorDeclaration().get_declarations().size(), 2u);
    EXPECT_EQ(engine.GetValidatorDeclaration().get_declarations().at(2), "0 < Vat < 5000");
}

TEST_F(FacadeApi, DocumentsOfTheConnectedStore) {
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(synthetic::invoiceDeclaration());
    // Three pages are put in beforehand so that the failed call can be seen to empty the vector.
    std::vector<QkZandavor::Bitmap> pages(3);
    EXPECT_EQ(fx.GetDocumentAdapterFromInfomine(0, pages), nullptr);
    EXPECT_TRUE(pages.empty());

    const auto learning = synthetic::learningDocuments(docs());
    synthetic::MemoryBatch batch;
    ASSERT_TRUE(batch.write(synthetic::invoiceDeclaration(), learning));
    // Nothing is written into this stream: connecting and reading stored documents back work
    // without a learned extractor.
    std::stringstream xtr = newStream();
    batch.set().SetStreamXTR(&xtr);
    ASSERT_TRUE(fx.Connect(&batch.set()));
    const auto doc = fx.GetDocumentAdapterFromInfomine(4, pages);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(pages.size(), learning[4]->pages.size());
    // The stored fields come back with their values.
    const std::string& text = doc->GetDocumentText();
    bool sawTotal = false;
    for (const FieldInfo& f : doc->GetDocumentFields()) {
        // Offsets point into one text holding many zero-terminated strings, so c_str() plus an
        // offset reads exactly one of them.
        if (std::string(text.c_str() + f.GetFieldOffset()) != "Total") continue;
        sawTotal = true;
        EXPECT_EQ(std::string(text.c_str() + f.GetTextOffset()), learning[4]->field(Total)->label);
    }
    // Without this flag the test would pass even if no field named Total came back.
    EXPECT_TRUE(sawTotal);
    EXPECT_EQ(fx.GetDocumentAdapterFromInfomine(1000, pages), nullptr);
}

// One unseen invoice whose printed Total (one word) has changed places with
// a line-item amount: the position learned for Total now shows a wrong
// amount, and only Net + Vat = Total, Total = Net x (1 + rate) point at the
// right one.
struct Decoy {
    DocumentAdapter document;
    std::vector<QkZandavor::Bitmap> pages;
    std::string total;   // the printed total
    std::string decoy;   // what now stands where the total stood
    // The VAT rate in thousandths: 190 means a factor of 1.190 from net to total.
    int vatPermille = 0;
};

// Accepts digits and separators with a separator third from the end: "1.234,56" passes, "12,5"
// does not. The length test comes first, since n - 3 would wrap around for shorter strings.
bool isAmount(const char* s) {
    const size_t n = std::strlen(s);
    if (n < 4 || (s[n - 3] != ',' && s[n - 3] != '.')) return false;
    for (size_t i = 0; i < n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])) && s[i] != ',' && s[i] != '.') return false;
    return true;
}

// Returns false when the total is absent, has several words, or finds no partner to swap with. By
// then `out` may be partly filled, so use it only after true.
bool makeDecoy(const synthetic::SyntheticDocument& d, Decoy& out) {
    const synthetic::FieldTruth* total = d.field(Total);
    if (total == nullptr || total->printed.find(' ') != std::string::npos) return false;
    out.document = d.document;
    out.pages = d.pages;
    out.vatPermille = d.vatPermille;
    const std::string& text = out.document.GetDocumentText();
    std::vector<WordInfo>& words = out.document.GetDocumentWords();
    int totalWord = -1, decoyWord = -1;
    for (size_t w = 0; w < words.size(); ++w) {
        const char* t = text.c_str() + words[w].GetTextOffset();
        // The same amount can be printed more than once, so page and top edge must match as well
        // as the text.
        if (t == total->printed && words[w].GetPageNumber() == total->page &&
            words[w].GetBoundingBox().GetTopEdge() == total->box.GetTopEdge())
            totalWord = static_cast<int>(w);
    }
    // The first other amount above the totals that is none of the three.
    for (size_t w = 0; w < words.size() && totalWord >= 0; ++w) {
        const char* t = text.c_str() + words[w].GetTextOffset();
        if (static_cast<int>(w) == totalWord || !isAmount(t)) continue;
        if (t == d.field(Net)->printed || t == d.field(Vat)->printed) continue;
        decoyWord = static_cast<int>(w);
        break;
    }
    if (totalWord < 0 || decoyWord < 0) return false;
    out.total = total->printed;
    // Must be read before the loop below gives the words offsets into the rebuilt text.
    out.decoy = text.c_str() + words[decoyWord].GetTextOffset();
    // The text again, word by word in order (offsets must ascend), with
    // the two words' texts exchanged; the fields' strings behind them.
    std::string rebuilt;
    // Returns where the string starts and ends it with a zero: "12,50" appended at 100 fills 100
    // to 104, the zero sits at 105 and the next string starts at 106.
    auto append = [&rebuilt](const std::string& s) {
        const auto at = static_cast<int32_t>(rebuilt.size());
        rebuilt += s;
        rebuilt.push_back('\0');
        return at;
    };
    for (size_t w = 0; w < words.size(); ++w) {
        // Only the texts change places; each word keeps its own box and page.
        const int source = static_cast<int>(w) == totalWord   ? decoyWord
                           : static_cast<int>(w) == decoyWord ? totalWord
                                                              : static_cast<int>(w);
        // The source offset comes from the untouched d.document. With words 12 and 40 swapped,
        // word 12 of the copy already has its new offset when word 40 needs the old one.
        words[w].SetTextOffset(append(text.c_str() + d.document.GetDocumentWords()[source].GetTextOffset()));
    }
    for (FieldInfo& f : out.document.GetDocumentFields()) {
        f.SetFieldOffset(append(text.c_str() + f.GetFieldOffset()));
        f.SetTextOffset(append(text.c_str() + f.GetTextOffset()));
    }
    // Replaced last, because `text` refers to the copy's own string and every append above reads
    // from it.
    out.document.SetDocumentText(rebuilt);
    return true;
}

TEST_F(FacadeApi, ValidatorsLetTheConsistentTotalWin) {
    int tried = 0, withoutRight = 0, withRight = 0;
    for (const synthetic::SyntheticDocument* d : synthetic::unseenDocuments(docs())) {
        Decoy decoy;
        if (!makeDecoy(*d, decoy)) continue;
        ++tried;
        for (bool validate : {false, true}) {
            // Stream and extractor are new for each run, so validators declared in one cannot
            // influence the other.
            std::stringstream xtr = newStream();
            xtr.str(*s_extractor);
            QkZandavor::FieldExtractor fx;
            fx.DeclareFields(synthetic::invoiceDeclaration());
            if (validate) {
                char bnms[96];
                // Three decimals hold a rate in thousandths exactly: 190 gives
                // "Total=Net+Vat&&Total=Net*1.190".
                std::snprintf(bnms, sizeof bnms, "Total=Net+Vat&&Total=Net*%.3f",
                              1.0 + decoy.vatPermille / 1000.0);
                QkZandavor::ValidatorDeclaration v;
                v.declare_validator(1, bnms);
                fx.DeclareValidators(v);
            }
            // Extract takes document and pages as modifiable, so each run gets its own copies and
            // both start from the same input.
            DocumentAdapter doc = decoy.document;
            std::vector<QkZandavor::Bitmap> pages = decoy.pages;
            test_support::LogCapture log;
            const ExtractedData* first = fx.Extract(&doc, pages, &xtr);
            const std::string logged = log.take();
            // On failure only the last 3000 characters of the log are shown.
            ASSERT_NE(first, nullptr) << logged.substr(logged.size() > 3000 ? logged.size() - 3000 : 0);
            const facade_test::Outcome o =
                facade_test::read(first, fx.GetExtractedDataCount(), Vendor);
            // The count is checked first because at() throws when no Total was found; such a run
            // counts as not right.
            const bool right = o.best.count(Total) && o.best.at(Total) == decoy.total;
            (validate ? withRight : withoutRight) += right;
        }
    }
    std::printf("decoy totals: right without validators %d/%d, with validators %d/%d\n",
                withoutRight, tried, withRight, tried);
    // If no invoice could be altered, the last check would hold as 0 == 0 and prove nothing.
    ASSERT_GT(tried, 0);
    EXPECT_LT(withoutRight, tried);  // the decoy fools the models alone
    EXPECT_EQ(withRight, tried);
}

}  // namespace
