// What a user with documents of their own finds out first: how a document
// and its labels go in, what learning takes from them, what the answers
// mean, and where the limits are. Each case checks what the README says.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "extract/facade_test_support.h"
#include "support/synthetic_invoices.h"
#include "test_support.h"
#include "zandavor/zandavor.h"

namespace {

using facade_test::newStream;
using synthetic::SyntheticDocument;
using synthetic::invoice_field::Vendor;

// ---- a small vendor of hand-made documents ----------------------------------------

// Fields of the hand-made vendor, one of each type.
enum Own : int16_t { kVendor = 1, kDate, kTotal, kNumber, kCode, kTerms };

QkZandavor::FieldDeclaration ownDeclaration(const std::string& termsType = "phrase") {
    QkZandavor::FieldDeclaration d;
    d.declare_field(kVendor, "Vendor", "int", "", "COMPANY", true);
    d.declare_field(kDate, "Date", "date", "", "", true);
    d.declare_field(kTotal, "Total", "amount", "", "", true);
    d.declare_field(kNumber, "Number", "integer", "", "", true);
    d.declare_field(kCode, "Code", "string", "", "", true);
    d.declare_field(kTerms, "Terms", termsType, "", "", true);
    return d;
}

struct Label {
    int16_t id;
    std::string name;
    std::string value;
};

// One page of lines of words, 30 pixels high, a blank of 20 pixels between
// words (each 18 pixels a character), the lines 60 pixels apart; labels
// without boxes, so learning looks for their values in the words.
struct Hand {
    DocumentAdapter document;
    std::vector<QkZandavor::Bitmap> pages;
};

Hand handDocument(const std::string& name, const std::vector<std::vector<std::string>>& lines,
                  const std::vector<Label>& labels) {
    Hand h;
    std::string text;
    std::vector<WordInfo> words;
    int16_t y = 200;
    for (const std::vector<std::string>& line : lines) {
        int16_t x = 150;
        for (const std::string& w : line) {
            WordInfo word;
            word.SetTextOffset(test_support::appendText(text, w));
            word.SetPageNumber(0);
            const auto right = static_cast<int16_t>(x + 18 * static_cast<int>(w.size()) - 1);
            word.SetBoundingBox(BoundingBox(x, y, right, static_cast<int16_t>(y + 29)));
            words.push_back(word);
            x = static_cast<int16_t>(right + 21);
        }
        y = static_cast<int16_t>(y + 60);
    }
    std::vector<FieldInfo> fields;
    for (const Label& l : labels)
        fields.push_back(test_support::labelledField(text, -1, l.id, l.name, l.value));
    PageInfo page;
    page.SetWordOffset(0);
    page.SetBoundingBox(BoundingBox(0, 0, 2479, 3507));
    page.SetRotationOrigin(255);
    h.document.SetDocumentFileName(name);
    h.document.SetDocumentText(text);
    h.document.SetDocumentWords(words);
    h.document.SetDocumentFields(fields);
    h.document.SetDocumentPages({page});
    h.pages.resize(1);
    h.pages[0].init(1, 1);
    return h;
}

// Invoice k of the hand-made vendor 7: every field printed as people print
// it, labelled in the form its type takes.
Hand ownInvoice(int k) {
    const int day = 10 + k;
    const std::string printedDate = std::to_string(day) + ".03.2024";
    const std::string date = "202403" + std::to_string(day);
    const std::string total = std::to_string(1200 + 37 * k) + ",50";
    const std::string printedTotal = "1." + std::to_string(200 + 37 * k) + ",50";
    const std::string number = std::to_string(94015 + 11 * k);
    const std::string code = "KX" + std::to_string(300 + k);
    const std::string terms = k % 2 == 0 ? "Net 30 days" : "Net 14 days";
    std::vector<std::string> termWords;
    for (size_t at = 0, next; at < terms.size(); at = next + 1) {
        next = std::min(terms.find(' ', at), terms.size());
        termWords.push_back(terms.substr(at, next - at));
    }
    std::vector<std::string> termLine{"Terms:"};
    termLine.insert(termLine.end(), termWords.begin(), termWords.end());
    return handDocument("own_" + std::to_string(k) + ".tif",
                        {{"Northwind", "Supplies", "Ltd"},
                         {"Invoice", "INV-" + number},
                         {"Date", printedDate},
                         {"Customer", "code", "(" + code + ")"},
                         {"Item", "Paper", "12", "boxes"},
                         termLine,
                         {"Total", "EUR", printedTotal}},
                        {{kVendor, "Vendor", "7"},
                         {kDate, "Date", date},
                         {kTotal, "Total", total.substr(0, total.size() - 3) + ".50"},
                         {kNumber, "Number", number},
                         {kCode, "Code", code},
                         {kTerms, "Terms", terms}});
}

struct Learned {
    int classes = 0;
    std::map<short, unsigned> trained;
    std::string log;
};

Learned learnHand(std::vector<Hand>& docs, std::iostream& xtr,
                  const QkZandavor::FieldDeclaration& decl, bool relearnable = false) {
    std::vector<DocumentAdapter*> pointers;
    std::vector<std::vector<QkZandavor::Bitmap>> pages;
    for (Hand& h : docs) {
        pointers.push_back(&h.document);
        pages.push_back(h.pages);
    }
    Learned out;
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl);
    test_support::LogCapture log;
    out.classes = fx.Learn(pointers, pages, &xtr, relearnable);
    out.log = log.take();
    fx.IsClassComplete(out.trained);
    return out;
}

facade_test::Outcome extractHand(Hand h, std::iostream& xtr,
                                 const QkZandavor::FieldDeclaration& decl) {
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl);
    const ExtractedData* first = fx.Extract(&h.document, h.pages, &xtr);
    return facade_test::read(first, fx.GetExtractedDataCount(), kVendor);
}

// ---- getting documents in ---------------------------------------------------------

// Lines are the store's: it builds them from the word boxes whatever the
// document held. Characters are not stored: a document read back has none.
TEST(OwnDocuments, TheStoreBuildsLinesAndKeepsNoCharacters) {
    Hand h = ownInvoice(0);
    std::vector<CharInfo> chars(3);
    h.document.SetDocumentChars(chars);
    ASSERT_TRUE(h.document.GetDocumentLines().empty());
    QkZandavor::rangebuf mtbBuf, zbmBuf;
    std::iostream mtb(&mtbBuf), zbm(&zbmBuf);
    QkZandavor::BatchStreamSet set;
    set.DeclareFields(ownDeclaration());
    ASSERT_TRUE(set.Create(&mtb, &zbm));
    ASSERT_TRUE(set.AddDocument(&h.document, h.pages, nullptr));
    EXPECT_EQ(h.document.GetDocumentLines().size(), 7u);  // one per printed line
    ASSERT_TRUE(set.Close());
    mtb.seekg(0);
    zbm.seekg(0);
    ASSERT_TRUE(set.Open(&mtb, &zbm, false));
    std::vector<QkZandavor::Bitmap> pages;
    const std::unique_ptr<DocumentAdapter> back = set.GetDocumentAdapter(0, pages);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetDocumentLines().size(), 7u);
    EXPECT_TRUE(back->GetDocumentChars().empty());
}

// A document may carry at most 255 labels.
TEST(OwnDocuments, ADocumentWithMoreThan255LabelsIsRefused) {
    for (const size_t labels : {255u, 256u}) {
        Hand h = ownInvoice(0);
        std::string text = h.document.GetDocumentText();
        std::vector<FieldInfo> fields = h.document.GetDocumentFields();
        while (fields.size() < labels)
            fields.push_back(test_support::labelledField(text, -1, kCode, "Code", "KX300"));
        h.document.SetDocumentText(text);
        h.document.SetDocumentFields(fields);
        QkZandavor::rangebuf mtbBuf, zbmBuf;
        std::iostream mtb(&mtbBuf), zbm(&zbmBuf);
        QkZandavor::BatchStreamSet set;
        set.DeclareFields(ownDeclaration());
        ASSERT_TRUE(set.Create(&mtb, &zbm));
        test_support::LogCapture log;
        EXPECT_EQ(set.AddDocument(&h.document, h.pages, nullptr), labels == 255u) << labels;
        if (labels == 256u) {
            EXPECT_TRUE(test_support::contains(log.take(), "256 fields (at most 255)"));
        }
    }
}

// ---- labelling ----------------------------------------------------------------------

// Each type's label form is learned from the words that print it: a date as
// YYYYMMDD ("15.03.2024" printed), an amount as a number ("1.237,50"
// printed), an integer by its digits (inside "INV-94026"), a string as one
// word (inside "(KX301)"), a phrase as its words on one line. Three
// documents learn every field on all three; a fourth is answered right.
TEST(OwnDocuments, EveryTypeIsLearnedFromItsLabelForm) {
    std::vector<Hand> docs{ownInvoice(0), ownInvoice(1), ownInvoice(2)};
    std::stringstream xtr = newStream();
    const Learned learned = learnHand(docs, xtr, ownDeclaration());
    ASSERT_EQ(learned.classes, 1);
    for (int16_t id = kDate; id <= kTerms; ++id) {
        const auto it = learned.trained.find(id);
        ASSERT_NE(it, learned.trained.end()) << id;
        EXPECT_EQ(it->second, 3u) << "field " << id;
    }
    EXPECT_FALSE(test_support::contains(learned.log, "is on none of its pages"));
    // Logged on every sound run: the class field is never looked for.
    EXPECT_TRUE(test_support::contains(learned.log, "...class:7 ... no learn pages for field:0"));

    const facade_test::Outcome o = extractHand(ownInvoice(5), xtr, ownDeclaration());
    ASSERT_TRUE(o.extracted);
    EXPECT_EQ(o.vendor, 7);
    EXPECT_EQ(o.best.at(kDate), "15.03.2024");
    EXPECT_EQ(o.best.at(kTotal), "1.385,50");
    EXPECT_EQ(o.best.at(kNumber), "INV-94070");
    EXPECT_EQ(o.best.at(kCode), "(KX305)");
    EXPECT_EQ(o.best.at(kTerms), "Net 14 days");
}

// A value that is on none of a document's pages is skipped for that
// document with one line naming it; a string of two words is never found
// in one word, so a value of several words is a phrase.
TEST(OwnDocuments, ALabelFoundOnNoPageIsLoggedAndSkipped) {
    std::vector<Hand> docs{ownInvoice(0), ownInvoice(1), ownInvoice(2)};
    std::string text = docs[1].document.GetDocumentText();
    std::vector<FieldInfo> fields = docs[1].document.GetDocumentFields();
    for (FieldInfo& f : fields)
        if (f.GetFieldId() == kTotal) f.SetTextOffset(test_support::appendText(text, "999.99"));
    docs[1].document.SetDocumentText(text);
    docs[1].document.SetDocumentFields(fields);
    std::stringstream xtr = newStream();
    Learned learned = learnHand(docs, xtr, ownDeclaration());
    EXPECT_TRUE(test_support::contains(
        learned.log,
        "Learning document <own_1>: the value <999.99> of field <Total> is on none of its pages; "
        "the label is skipped."));
    EXPECT_EQ(learned.trained.at(kTotal), 2u);
    EXPECT_EQ(learned.trained.at(kDate), 3u);

    // "Net 30 days" as a string: one word never holds it.
    std::vector<Hand> again{ownInvoice(0), ownInvoice(1), ownInvoice(2)};
    const QkZandavor::FieldDeclaration asString = ownDeclaration("string");
    std::stringstream xtr2 = newStream();
    learned = learnHand(again, xtr2, asString);
    EXPECT_TRUE(test_support::contains(
        learned.log, "the value <Net 30 days> of field <Terms> is on none of its pages"));
    EXPECT_EQ(learned.trained.count(kTerms) ? learned.trained.at(kTerms) : 0u, 0u);
}

// A label with a page and a box is taken at that place: the words are not
// searched for its value, so a box that names the wrong words teaches the
// wrong place.
TEST(OwnDocuments, ABoxedLabelIsTakenWhereItsBoxIs) {
    std::vector<Hand> docs{ownInvoice(0), ownInvoice(1), ownInvoice(2)};
    for (Hand& h : docs) {
        std::vector<FieldInfo> fields = h.document.GetDocumentFields();
        for (FieldInfo& f : fields) {
            if (f.GetFieldId() != kTotal) continue;
            f.SetPageNumber(0);
            // The box of the item count "12" on the line above the terms.
            const WordInfo& twelve = h.document.GetDocumentWords()[12];
            ASSERT_STREQ(h.document.GetDocumentText().c_str() + twelve.GetTextOffset(), "12");
            f.SetBoundingBox(twelve.GetBoundingBox());
        }
        h.document.SetDocumentFields(fields);
    }
    std::stringstream xtr = newStream();
    const Learned learned = learnHand(docs, xtr, ownDeclaration());
    EXPECT_EQ(learned.trained.at(kTotal), 3u);
    EXPECT_FALSE(test_support::contains(learned.log, "is on none of its pages"));
    const facade_test::Outcome o = extractHand(ownInvoice(5), xtr, ownDeclaration());
    ASSERT_TRUE(o.extracted);
    EXPECT_NE(o.best.at(kTotal), "1.385,50");
}

// An address over two lines, labelled as one phrase, is learned (its runs of
// words are found) but never answered whole: an answer is a run of words on
// one line.
TEST(OwnDocuments, APhraseOverTwoLinesIsNotAnsweredWhole) {
    auto invoice = [](int k) {
        const std::string street = std::to_string(10 + k);
        return handDocument("addr_" + std::to_string(k) + ".tif",
                            {{"Northwind", "Supplies", "Ltd"},
                             {"Ship", "to:", "Acme", "Corp"},
                             {street, "Main", "Street"},
                             {"Total", "EUR", "10" + std::to_string(k) + ".00"}},
                            {{kVendor, "Vendor", "7"},
                             {kTerms, "Terms", "Acme Corp " + street + " Main Street"}});
    };
    QkZandavor::FieldDeclaration decl;
    decl.declare_field(kVendor, "Vendor", "int", "", "COMPANY", true);
    decl.declare_field(kTerms, "Terms", "phrase", "", "", true);
    std::vector<Hand> docs{invoice(0), invoice(1), invoice(2)};
    std::stringstream xtr = newStream();
    ASSERT_EQ(learnHand(docs, xtr, decl).classes, 1);
    const facade_test::Outcome o = extractHand(invoice(5), xtr, decl);
    ASSERT_TRUE(o.extracted);
    ASSERT_EQ(o.best.count(kTerms), 1u);
    EXPECT_NE(o.best.at(kTerms), "Acme Corp 15 Main Street");
    std::printf("two-line address answered as <%s>\n", o.best.at(kTerms).c_str());
}

// ---- how many documents, and what the answers mean -----------------------------------

class OwnInvoices : public facade_test::InvoiceSuite {
protected:
    static QkZandavor::FieldDeclaration decl() { return synthetic::invoiceDeclaration(); }
};

// Fields right on unseen invoices by the number of labelled invoices per
// vendor, and how many documents each field was learned on: the position
// model takes the first four documents that show the value and then only
// those it does not yet answer, so more documents of one layout add none.
TEST(OwnDocumentCounts, TwoDocumentsAVendorAnswerTheSyntheticInvoices) {
    const QkZandavor::FieldDeclaration decl = synthetic::invoiceDeclaration();
    for (const int perVendor : {1, 2, 5, 8}) {
        synthetic::GeneratorOptions options;
        options.learningPerVendor = perVendor;
        options.unseenPerVendor = 5;
        const std::vector<SyntheticDocument> all = synthetic::generateInvoices(options);
        std::stringstream xtr = newStream();
        QkZandavor::FieldExtractor learner;
        ASSERT_EQ(facade_test::learnInMemory(learner, synthetic::learningDocuments(all), xtr, decl),
                  6);
        std::map<short, unsigned> trained;
        EXPECT_TRUE(learner.IsClassComplete(trained));
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(decl);
        const facade_test::Score score =
            facade_test::extractInMemory(fx, synthetic::unseenDocuments(all), &xtr, Vendor);
        std::printf("%d labelled a vendor: Total learned on %u documents of 6 vendors; ",
                    perVendor, trained[synthetic::invoice_field::Total]);
        score.print("unseen");
        // The counts are those of this call, summed over the vendors.
        EXPECT_EQ(trained[synthetic::invoice_field::Total],
                  static_cast<unsigned>(6 * std::min(perVendor, 4)));
        EXPECT_EQ(score.classAccuracy(), 100.0);
        if (perVendor >= 2) {
            EXPECT_EQ(score.fieldAccuracy(), 100.0);
        }
    }
}

// A plain extractor answers every document with its nearest learned vendor:
// the class scores of a document add up to 1, and a vendor never learned
// gets a lower best score than the learned ones on these invoices.
TEST_F(OwnInvoices, AnUnknownVendorComesBackAsTheNearestLearnedOne) {
    std::stringstream xtr = newStream();
    {
        QkZandavor::FieldExtractor learner;
        ASSERT_EQ(facade_test::learnInMemory(learner, of({0, 1, 2, 3, 4}, true), xtr, decl()), 5);
    }
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl());
    fx.SetNumberOfExtractedClassificationResults(-1);
    float lowestKnown = 1.0f, highestUnknown = 0.0f;
    for (const SyntheticDocument* d : of({0, 1, 2, 3, 4, 5}, false)) {
        DocumentAdapter doc = d->document;
        std::vector<QkZandavor::Bitmap> pages = d->pages;
        const ExtractedData* first = fx.Extract(&doc, pages, &xtr);
        const facade_test::Outcome o = facade_test::read(first, fx.GetExtractedDataCount(), Vendor);
        ASSERT_TRUE(o.extracted) << d->document.GetDocumentFileName();
        const ExtractedData& cls = *o.records.at(Vendor);
        float sum = 0.0f;
        for (int i = 0; i < cls.getCount(); ++i) sum += cls.getData(i).getConfidence();
        EXPECT_NEAR(sum, 1.0f, 1e-3f);
        for (const auto& [id, record] : o.records)
            for (int i = 0; i < record->getCount(); ++i) {
                EXPECT_GE(record->getData(i).getConfidence(), 0.0f);
                EXPECT_LE(record->getData(i).getConfidence(), 1.0f);
            }
        if (d->vendorIndex == 5) {
            EXPECT_NE(o.vendor, d->vendorId);
            EXPECT_GE(o.vendor, 201);
            highestUnknown = std::max(highestUnknown, cls.getConfidence());
        } else {
            EXPECT_EQ(o.vendor, d->vendorId);
            lowestKnown = std::min(lowestKnown, cls.getConfidence());
        }
    }
    std::printf("class score: learned vendors at least %.3f, the unknown one at most %.3f\n",
                lowestKnown, highestUnknown);
    EXPECT_LT(highestUnknown, lowestKnown);
}

// A relearnable extractor drops a class whose score falls far below what its
// own documents scored: a document of a vendor it never learned may then get
// no records at all.
TEST_F(OwnInvoices, ARelearnableExtractorMayAnswerAnUnknownVendorWithNothing) {
    std::stringstream xtr = newStream();
    {
        QkZandavor::FieldExtractor learner;
        ASSERT_EQ(facade_test::learnInMemory(learner, of({2, 3, 4, 5}, true), xtr, decl(), true), 4);
    }
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl());
    const SyntheticDocument& d = *of({1}, false)[0];
    DocumentAdapter doc = d.document;
    std::vector<QkZandavor::Bitmap> pages = d.pages;
    test_support::LogCapture log;
    EXPECT_EQ(fx.Extract(&doc, pages, &xtr), nullptr);
    EXPECT_TRUE(test_support::contains(log.take(), "Treating class as unknown"));
}

// ---- using an extractor ---------------------------------------------------------------

// An extractor file opened for reading only is all extraction needs, and the
// file stays as it was.
TEST_F(OwnInvoices, ExtractingNeedsTheExtractorFileOnlyForReading) {
    test_support::TestDir dir;
    const std::string path = dir / "invoices.xtr";
    {
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        QkZandavor::FieldExtractor learner;
        ASSERT_EQ(facade_test::learnInMemory(learner, synthetic::learningDocuments(docs()), out,
                                             decl()),
                  6);
    }
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string before = test_support::readFile(path);
    {
        std::fstream in(path, std::ios::in | std::ios::binary);
        ASSERT_TRUE(in.is_open());
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(decl());
        const facade_test::Score score =
            facade_test::extractInMemory(fx, synthetic::unseenDocuments(docs()), &in, Vendor);
        EXPECT_EQ(score.classAccuracy(), 100.0);
        EXPECT_EQ(score.fieldAccuracy(), 100.0);
    }
    EXPECT_EQ(test_support::readFile(path), before);
    ::chmod(path.c_str(), 0644);
}

// Each validator form is prepared; the tuple forms leave the right answers
// right, a range lifts the amounts inside it among a field's candidates
// (and a true value outside it may lose to one of them). Without any
// validator, "FAILED to prepare FastNumEval!" is logged on a sound run.
TEST_F(OwnInvoices, EveryValidatorFormIsPreparedAndKeepsRightAnswers) {
    std::stringstream learned = newStream();
    {
        QkZandavor::FieldExtractor learner;
        ASSERT_EQ(facade_test::learnInMemory(learner, synthetic::learningDocuments(docs()), learned,
                                             decl()),
                  6);
    }
    struct Case {
        const char* validator;
        const char* prepared;
    };
    const Case cases[] = {
        {"", "FAILED to prepare FastNumEval!"},
        {"1000 < Total < 2000", "Prepared 1 FastNumEval handlers!"},
        {"Total = Net + Vat && Total = Net * 1.19", "Prepared 1 FastNumEval handlers!"},
        {"Total = Net + Vat + Net + Vat && Net * 0.19 = Vat && Net * 0.19 = Vat",
         "Prepared 1 FastNumEval handlers!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.validator);
        std::stringstream xtr = newStream();
        xtr.str(learned.str());
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(decl());
        QkZandavor::ValidatorDeclaration v;
        if (*c.validator != '\0') v.declare_validator(1, c.validator);
        fx.DeclareValidators(v);
        facade_test::Score score;
        int inRange = 0;
        std::string logged;
        for (const SyntheticDocument* d : synthetic::unseenDocuments(docs())) {
            DocumentAdapter doc = d->document;
            std::vector<QkZandavor::Bitmap> pages = d->pages;
            test_support::LogCapture log;
            const ExtractedData* first = fx.Extract(&doc, pages, &xtr);
            logged += log.take();
            const facade_test::Outcome o =
                facade_test::read(first, fx.GetExtractedDataCount(), Vendor);
            score.add(*d, o, Vendor);
            const ExtractedData& total = *o.records.at(synthetic::invoice_field::Total);
            for (int i = 1; i < total.getCount(); ++i) {
                const std::string t = facade_test::withoutBlanks(facade_test::cellText(total.getData(i)));
                std::string number;
                for (char ch : t) number.push_back(ch == ',' ? '.' : ch);
                const double value = std::atof(number.c_str());
                if (value > 1000 && value < 2000) ++inRange;
            }
        }
        EXPECT_TRUE(test_support::contains(logged, c.prepared));
        // Written to standard error whatever the logger's switches.
        EXPECT_TRUE(test_support::contains(logged, "MERGEWORDS: "));
        std::printf("[%s] runner-up totals between 1000 and 2000: %d; ", c.validator, inRange);
        score.print("unseen");
        if (std::string(c.validator).find('<') != std::string::npos) {
            // The range lifts the amounts inside it; a true total outside
            // the range may lose to one of them.
            EXPECT_GT(inRange, 20);
            EXPECT_GE(score.fieldAccuracy(), 95.0);
        } else {
            EXPECT_EQ(score.fieldAccuracy(), 100.0);
        }
    }
}

// Cents as an amount printed with a decimal comma: 12345 -> "123,45".
std::string amountText(long cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld,%02ld", cents / 100, cents % 100);
    return text;
}

// The README's BNMS5 text on invoices with goods at 19 % and books at 7 %.
TEST(OwnValidators, TheFiveFieldFormIsPreparedOnTwoRateInvoices) {
    auto invoice = [](int k) {
        const long netA = 10000 + 1000 * k, vatA = netA * 19 / 100;
        const long netB = 5000 + 500 * k, vatB = netB * 7 / 100;
        const long total = netA + vatA + netB + vatB;
        auto label = [](long cents) {
            char text[32];
            std::snprintf(text, sizeof text, "%ld.%02ld", cents / 100, cents % 100);
            return std::string(text);
        };
        return handDocument("rates_" + std::to_string(k) + ".tif",
                            {{"Northwind", "Supplies", "Ltd"},
                             {"Goods", amountText(netA)},
                             {"VAT", "19%", amountText(vatA)},
                             {"Books", amountText(netB)},
                             {"VAT", "7%", amountText(vatB)},
                             {"Total", amountText(total)}},
                            {{1, "Vendor", "7"},
                             {2, "NetA", label(netA)},
                             {3, "VatA", label(vatA)},
                             {4, "NetB", label(netB)},
                             {5, "VatB", label(vatB)},
                             {6, "Total", label(total)}});
    };
    QkZandavor::FieldDeclaration decl;
    decl.declare_field(1, "Vendor", "int", "", "COMPANY", true);
    int16_t id = 2;
    for (const char* name : {"NetA", "VatA", "NetB", "VatB", "Total"})
        decl.declare_field(id++, name, "amount", "", "", true);
    std::vector<Hand> docs{invoice(0), invoice(1), invoice(2)};
    std::stringstream xtr = newStream();
    ASSERT_EQ(learnHand(docs, xtr, decl).classes, 1);

    Hand unseen = invoice(6);
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(decl);
    QkZandavor::ValidatorDeclaration v;
    v.declare_validator(1, "Total = NetA + VatA + NetB + VatB && NetA * 0.19 = VatA && NetB * 0.07 = VatB");
    fx.DeclareValidators(v);
    test_support::LogCapture log;
    const ExtractedData* first = fx.Extract(&unseen.document, unseen.pages, &xtr);
    EXPECT_TRUE(test_support::contains(log.take(), "Prepared 1 FastNumEval handlers!"));
    const facade_test::Outcome o = facade_test::read(first, fx.GetExtractedDataCount(), 1);
    ASSERT_TRUE(o.extracted);
    EXPECT_EQ(o.best.at(2), "160,00");
    EXPECT_EQ(o.best.at(3), "30,40");
    EXPECT_EQ(o.best.at(4), "80,00");
    EXPECT_EQ(o.best.at(5), "5,60");
    EXPECT_EQ(o.best.at(6), "276,00");
}

// The switches, set the same way for learning and extraction, keep the
// synthetic invoices right.
TEST_F(OwnInvoices, SwitchesSetAlikeOnBothSidesKeepTheAnswers) {
    enum Switch { kUtf8, kPositional, kGeometric };
    for (const Switch s : {kUtf8, kPositional, kGeometric}) {
        SCOPED_TRACE(s);
        auto set = [s](QkZandavor::FieldExtractor& fx) {
            if (s == kUtf8) fx.SetUseUTF8(true);
            if (s == kPositional) fx.SetUsePositionalInformationForClassification(true);
        };
        std::stringstream xtr = newStream();
        {
            QkZandavor::FieldExtractor learner;
            set(learner);
            ASSERT_EQ(facade_test::learnInMemory(learner, synthetic::learningDocuments(docs()), xtr,
                                                 decl()),
                      6);
        }
        synthetic::MemoryBatch batch;
        ASSERT_TRUE(batch.write(decl(), synthetic::unseenDocuments(docs())));
        batch.set().SetStreamXTR(&xtr);
        QkZandavor::FieldExtractor fx;
        set(fx);
        fx.DeclareFields(decl());
        ASSERT_TRUE(fx.Connect(&batch.set()));
        // Geometric mixing reaches the scorers made by the connect.
        if (s == kGeometric) fx.SetUseGeometricFieldScoring(true);
        facade_test::Score score;
        const std::vector<const SyntheticDocument*> unseen = synthetic::unseenDocuments(docs());
        for (size_t i = 0; i < unseen.size(); ++i) {
            const ExtractedData* first = fx.Extract(static_cast<int>(i));
            score.add(*unseen[i], facade_test::read(first, fx.GetExtractedDataCount(), Vendor),
                      Vendor);
        }
        EXPECT_EQ(score.classAccuracy(), 100.0);
        EXPECT_GE(score.fieldAccuracy(), 95.0);
    }
}

}  // namespace
