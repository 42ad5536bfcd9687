// The synthetic vendor documents that learning and extraction are measured
// on: the same seed gives the same bytes, every labelled value is a word (or
// for a phrase a run of words) of the store's merged view, the store's field
// database holds the labels, vendors differ, and the invoice amounts add up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_extras_build.h"
#include "support/pos_writer.h"
#include "support/synthetic_invoices.h"
#include "test_support.h"
#include "zandavor/batchset.h"

namespace {

using synthetic::FieldTruth;
using synthetic::Profile;
using synthetic::SyntheticDocument;

// The result becomes the last part of each parameterised test name, so it has to be made of
// letters, digits or underscores and differ between the profiles that are instantiated.
const char* profileName(Profile p) { return p == Profile::LearningCycle ? "cycle" : "invoice"; }

// Everything a generated document consists of, as one byte string.
std::string serialise(const SyntheticDocument& d) {
    // Numbers are written with a separator after each, so that 1 followed by 23 cannot give the
    // same bytes as 12 followed by 3.
    std::ostringstream out;
    const DocumentAdapter& a = d.document;
    out << a.GetDocumentFileName() << '|' << a.GetDocumentText() << '|' << d.vendorId << '|'
        << d.learning << '|';
    auto box = [&](const BoundingBox& b) {
        out << b.GetLeftEdge() << ',' << b.GetTopEdge() << ',' << b.GetRightEdge() << ','
            << b.GetBottomEdge() << ';';
    };
    for (const WordInfo& w : a.GetDocumentWords()) {
        out << w.GetPageNumber() << ':' << w.GetTextOffset() << ':';
        box(w.GetBoundingBox());
    }
    for (const PageInfo& p : a.GetDocumentPages()) {
        // The cast makes the stream write the rotation origin as a number even if its type is a
        // character type.
        out << p.GetWordOffset() << ':' << int(p.GetRotationOrigin()) << ':';
        box(p.GetBoundingBox());
    }
    for (const FieldInfo& f : a.GetDocumentFields()) {
        out << f.GetPageNumber() << ':' << f.GetFieldId() << ':' << f.GetFieldOffset() << ':'
            << f.GetTextOffset() << ':';
        box(f.GetBoundingBox());
    }
    for (const FieldTruth& t : d.truth) out << t.id << '=' << t.label << '/' << t.printed << ';';
    return out.str();
}

// Finds the field's position by name, because getFieldText takes an index and not a name. No
// document is passed either, so the text belongs to the document the store currently holds: call
// getDocument first.
std::string fieldText(const ZNDVR_InfoMine& store, const std::string& name) {
    const auto& fields = store.requiredFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != name) continue;
        // Zero-filled, so the returned string is empty rather than garbage if nothing is written
        // into the buffer.
        char buffer[ZNDVR_InfoMine::kValueTextSize] = {};
        store.getFieldText(static_cast<int32_t>(i), buffer, sizeof buffer);
        return buffer;
    }
    // A text no label uses, so that an undeclared field shows up in the failure message and is not
    // mistaken for an empty value.
    return "<no such field>";
}

// Drops everything except decimal digits and keeps their order: "1.234,56" and "1 234 ,56" both
// give "123456". This lets amounts be compared whatever separators they are printed with.
std::string digits(const std::string& s) {
    std::string d;
    for (char c : s)
        if (std::isdigit(static_cast<unsigned char>(c))) d.push_back(c);
    return d;
}

// Compares all four edges exactly; a difference of one unit on one edge makes the boxes unequal.
bool sameBox(const BoundingBox& a, const BoundingBox& b) {
    return a.GetLeftEdge() == b.GetLeftEdge() && a.GetTopEdge() == b.GetTopEdge() &&
           a.GetRightEdge() == b.GetRightEdge() && a.GetBottomEdge() == b.GetBottomEdge();
}

// One word of the store's view.
struct StoredWord {
    std::string text;
    int32_t page;
    // Used by findValue to keep a run on one line. Words built from generated tokens carry 0 here.
    int32_t line;
    BoundingBox box;
    // Orders by page, then text, then left and top edge, so equal texts on one page are told apart
    // by position. The line is left out because the expected words have no real one, and the right
    // and bottom edges are compared separately after sorting.
    bool operator<(const StoredWord& o) const {
        return std::make_tuple(page, text, box.GetLeftEdge(), box.GetTopEdge()) <
               std::make_tuple(o.page, o.text, o.box.GetLeftEdge(), o.box.GetTopEdge());
    }
};

// Copies the words out in the order of the view, which is the order findValue needs to recognise
// neighbours. Each text is read from its offset up to the terminating zero, and the copies do not
// depend on the view afterwards.
std::vector<StoredWord> storedWords(const InfoMineView& view) {
    std::vector<StoredWord> words;
    for (int32_t i = 0; i < view.document->words; ++i) {
        const TabWord& w = view.words[i];
        words.push_back({view.text + w.textOffset, w.page, w.line,
                         BoundingBox(static_cast<int16_t>(w.left), static_cast<int16_t>(w.top),
                                     static_cast<int16_t>(w.right), static_cast<int16_t>(w.bottom))});
    }
    return words;
}

// The value's words in the store's view: one word whose text is the
// printed token, or a run of consecutive words on one line that joined by
// blanks give it. Their union box, or an unset box when there is none.
BoundingBox findValue(const std::vector<StoredWord>& words, const FieldTruth& t) {
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].page != t.page) continue;
        std::string run = words[i].text;
        BoundingBox box = words[i].box;
        // The run grows only while it is shorter than the printed text and stays on one line. For
        // "30 days net" it grows from 2 to 7 to 11 characters and stops there; a run that
        // overshoots simply fails the comparison below.
        for (size_t j = i + 1; run.size() < t.printed.size() && j < words.size() &&
                               words[j].line == words[i].line;
             ++j) {
            run += " " + words[j].text;
            box.merge(words[j].box);
        }
        // Only a phrase may be spread over several words. For every other type the first word
        // alone has to be the whole printed token, so an amount the store left in pieces counts as
        // not found.
        if (run == t.printed && (t.type == "phrase" || words[i].text == t.printed)) return box;
    }
    return BoundingBox();
}

// ---- determinism ---------------------------------------------------------------------------

class GeneratorProfile : public testing::TestWithParam<Profile> {};

TEST_P(GeneratorProfile, SameSeedSameBytesOtherSeedOtherValues) {
    // Two separate calls with the same default options, so that state left behind by the first
    // call would show as a difference in the second.
    const auto a = synthetic::generate(GetParam());
    const auto b = synthetic::generate(GetParam());
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(serialise(a[i]), serialise(b[i])) << i;

    // The stores written from them are the same bytes too.
    synthetic::MemoryBatch ba, bb;
    const auto decl = synthetic::declarationFor(GetParam());
    ASSERT_TRUE(ba.write(decl, synthetic::allDocuments(a), false));
    ASSERT_TRUE(bb.write(decl, synthetic::allDocuments(b), false));
    // Two empty buffers would compare equal and prove nothing, so the first one has to hold
    // something.
    ASSERT_GT(ba.mtbBuffer().size(), 0u);
    // The sizes must agree before the contents are compared, because std::equal with three
    // iterators reads as many bytes from the second buffer as the first one has. The same holds
    // for the other buffer below.
    ASSERT_EQ(ba.mtbBuffer().size(), bb.mtbBuffer().size());
    EXPECT_TRUE(std::equal(ba.mtbBuffer().data(), ba.mtbBuffer().data() + ba.mtbBuffer().size(),
                           bb.mtbBuffer().data()));
    ASSERT_EQ(ba.zbmBuffer().size(), bb.zbmBuffer().size());
    EXPECT_TRUE(std::equal(ba.zbmBuffer().data(), ba.zbmBuffer().data() + ba.zbmBuffer().size(),
                           bb.zbmBuffer().data()));

    // Another seed: the same vendors and layouts with other values.
    synthetic::GeneratorOptions other;
    other.seed = 4242;
    const auto c = synthetic::generate(GetParam(), other);
    // Fatal on a mismatch, since the loop below indexes both sets with the same position.
    ASSERT_EQ(c.size(), a.size());
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].field("InvoiceNumber")->printed != c[i].field("InvoiceNumber")->printed) ++differing;
    // A few numbers may coincide by chance, so not every pair has to differ. With 80 documents, at
    // least 41 must.
    EXPECT_GT(differing, a.size() / 2);
}

// ---- what the store shows ------------------------------------------------------------------

// Written through a batch on memory streams and turned into a store as the
// engine's connect does it, every document reads back with exactly its
// printed tokens as words (split amounts and month-name dates joined, no
// other word joined), each labelled value where its field says, and the
// labels in the field database.
void expectStoreShowsTokensAndLabels(Profile profile, const synthetic::GeneratorOptions& options) {
    // The ASSERT macros return from this helper only, so a caller carries on after a fatal failure
    // in here.
    const auto docs = synthetic::generate(profile, options);
    const auto decl = synthetic::declarationFor(profile);
    synthetic::MemoryBatch batch;
    ASSERT_TRUE(batch.write(decl, synthetic::allDocuments(docs)));
    // The reference points into the batch, which therefore has to live until the last check.
    ZNDVR_InfoMine& store = *batch.set().GetInfoMine();
    // The order matters: the batch is written, make_infomine turns it into the store, and
    // DefineConfigInfo then has to report the same number of documents before any of them is read.
    ASSERT_EQ(make_infomine(batch.set()), docs.size());
    ASSERT_EQ(store.DefineConfigInfo(), static_cast<int32_t>(docs.size()));

    std::set<int32_t> vendors;
    for (const SyntheticDocument& d : docs) vendors.insert(d.vendorId);
    // The store keeps one class for each distinct vendor, however many documents that vendor has.
    EXPECT_EQ(store.classList().size(), vendors.size());

    size_t joinedTokens = 0;
    for (size_t n = 0; n < docs.size(); ++n) {
        const SyntheticDocument& d = docs[n];
        SCOPED_TRACE(d.document.GetDocumentFileName());
        // Besides returning the view, this makes document n the one that the fieldText calls below
        // read their labels from.
        const InfoMineView* view = store.getDocument(static_cast<int32_t>(n));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(store.documentList()[n].vendorId, d.vendorId);
        const std::vector<StoredWord> words = storedWords(*view);

        // The sorting is done on a copy, because findValue further down needs the words in the
        // order of the view to follow a run.
        std::vector<StoredWord> expected, got = words;
        for (const synthetic::Token& t : d.tokens) {
            expected.push_back({t.text, t.page, 0, t.box});
            // A token with more than one piece was written as several words, and the store has to
            // show it as one.
            if (t.pieces > 1) ++joinedTokens;
        }
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        // With equal counts and both lists sorted alike, position i must hold the same word in
        // both, so a missing, extra or wrongly joined word cannot slip through.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, expected[i].text);
            EXPECT_EQ(got[i].page, expected[i].page) << got[i].text;
            EXPECT_TRUE(sameBox(got[i].box, expected[i].box)) << got[i].text;
        }

        for (const FieldTruth& t : d.truth) {
            EXPECT_EQ(fieldText(store, t.name), t.label) << t.name;
            // The vendor number is a label without a place on the page: its page is -1 and there
            // is no box to look for, so the position checks below are skipped for it.
            if (t.id == decl.get_company_field_id()) {
                EXPECT_EQ(t.page, -1);
                EXPECT_EQ(t.label, std::to_string(d.vendorId));
                continue;
            }
            // An unset box comes back when the value is not found, and the comparison with the
            // labelled box then reports it.
            const BoundingBox box = findValue(words, t);
            EXPECT_TRUE(sameBox(box, t.box))
                << t.name << " <" << t.printed << "> page " << t.page << " not where its field says";
            // A learner searching the words meets the value once: no decoy
            // amount carries the same digits, no other word the same text.
            if (t.type == "phrase") continue;
            // Counts the words a learner could take for the value, the value itself included.
            // Amounts are compared by digits, and only with words that hold a point or comma: for
            // 1234.56, "1.234,56" counts but an invoice number 123456 does not. Other types need
            // the identical text.
            size_t same = 0;
            for (const StoredWord& w : words) {
                if (t.type == "amount")
                    same += digits(w.text) == digits(t.label) &&
                            w.text.find_first_of(".,") != std::string::npos;
                else
                    same += w.text == t.printed;
            }
            EXPECT_EQ(same, 1u) << t.name << " <" << t.printed << ">";
        }
    }
    // The merges were really exercised.
    EXPECT_GT(joinedTokens, docs.size() / 4);
}

TEST_P(GeneratorProfile, StoreShowsEveryPrintedTokenAndLabel) {
    // Empty options leave the generator at its own defaults.
    expectStoreShowsTokensAndLabels(GetParam(), {});
}

// More vendors and documents than the profiles' own, as the benchmarks ask.
TEST(SyntheticLearningCycle, LargerSetsKeepTheirValuesFindable) {
    synthetic::GeneratorOptions options;
    // 12 vendors with 20 learning documents and no unseen ones give the 240 documents expected
    // below.
    options.vendors = 12;
    options.learningPerVendor = 20;
    options.unseenPerVendor = 0;
    options.seed = 99;
    options.extraNoteRows = 30;
    options.singlePage = true;
    expectStoreShowsTokensAndLabels(Profile::LearningCycle, options);
    // Generating again with the same options gives the documents the helper has just checked,
    // because equal seeds give equal sets.
    const auto docs = synthetic::generate(Profile::LearningCycle, options);
    ASSERT_EQ(docs.size(), 240u);
    size_t words = 0;
    for (const SyntheticDocument& d : docs) {
        EXPECT_EQ(d.document.GetDocumentPages().size(), 1u) << d.document.GetDocumentFileName();
        words += d.document.GetDocumentWords().size();
    }
    // Both operands are converted first, as an integer division would drop the fraction that is
    // printed and compared.
    const double mean = static_cast<double>(words) / static_cast<double>(docs.size());
    std::printf("12 vendors with 30 note rows: %.1f words a page\n", mean);
    EXPECT_GT(mean, 250.0);
    EXPECT_LT(mean, 350.0);
}

// The labels are what a client's records would hold, and each says the
// same as its printed token.
TEST_P(GeneratorProfile, LabelsAgreeWithThePrintedValues) {
    const auto docs = synthetic::generate(GetParam());
    for (const SyntheticDocument& d : docs) {
        SCOPED_TRACE(d.document.GetDocumentFileName());
        for (const FieldTruth& t : d.truth) {
            ASSERT_FALSE(t.label.empty()) << t.name;
            ASSERT_FALSE(t.printed.empty()) << t.name;
            EXPECT_EQ(t.name.find(' '), std::string::npos);
            if (t.type == "amount") {
                // Digits with a point and two decimals; the printed form
                // carries the same digits whatever its separators.
                ASSERT_GE(t.label.size(), 4u);
                EXPECT_EQ(t.label[t.label.size() - 3], '.') << t.label;
                // Taking out the point must leave nothing but digits, which rules out signs,
                // blanks and grouping: "1234.56" has to give "1234" followed by "56".
                EXPECT_EQ(digits(t.label), t.label.substr(0, t.label.size() - 3) +
                                               t.label.substr(t.label.size() - 2));
                EXPECT_EQ(digits(t.printed), digits(t.label)) << t.printed;
                // The decimal separator is third from the end in each printed style, also in a
                // split amount such as "1 234 ,56".
                const char decimal = t.printed[t.printed.size() - 3];
                EXPECT_TRUE(decimal == '.' || decimal == ',') << t.printed;
            } else if (t.type == "integer" || t.type == "int") {
                EXPECT_EQ(digits(t.label), t.label);
                EXPECT_NE(t.label[0], '0');
                std::string printedDigits = digits(t.printed);
                // The printed number may be padded with zeros while the label may not: "000123" on
                // the page belongs to the label "123".
                printedDigits.erase(0, printedDigits.find_first_not_of('0'));
                EXPECT_EQ(printedDigits, t.label) << t.printed;
            } else if (t.type == "date") {
                // The label is year, month and day without separators, so "20240315" is split at
                // positions 4 and 6. The length has to be right before substr and stoi are used on
                // it.
                ASSERT_EQ(t.label.size(), 8u);
                EXPECT_EQ(digits(t.label), t.label);
                const int month = std::stoi(t.label.substr(4, 2)), day = std::stoi(t.label.substr(6, 2));
                EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31) << t.label;
                // Day and month may be printed in several ways, but the year always stands there
                // with its four digits.
                EXPECT_NE(t.printed.find(t.label.substr(0, 4)), std::string::npos) << t.printed;
            } else {
                // Everything else, phrases and the vendor number among them, is labelled exactly
                // as printed.
                EXPECT_EQ(t.label, t.printed);
            }
        }
    }
}

TEST_P(GeneratorProfile, VendorsHaveLayoutsOfTheirOwnAndDocumentsJitter) {
    const auto docs = synthetic::generate(GetParam());
    const auto decl = synthetic::declarationFor(GetParam());
    const std::string totalName = "Total";

    // The lists hold pointers into docs, which must stay unchanged while they are in use.
    std::map<int32_t, std::vector<const SyntheticDocument*>> byVendor;
    for (const SyntheticDocument& d : docs) byVendor[d.vendorId].push_back(&d);

    // Per vendor: the words every one of its documents prints, and where
    // the total's column stands.
    struct Vendor {
        std::set<std::string> common;
        double totalRight = 0;
        // Top left corners of the date as "left,top" texts; the size of the set tells how many
        // different positions occurred.
        std::set<std::string> dateBoxes;
    };
    std::map<int32_t, Vendor> vendors;
    for (const auto& [id, list] : byVendor) {
        Vendor v;
        bool first = true;
        for (const SyntheticDocument* d : list) {
            std::set<std::string> words;
            // Tokens that contain a digit, such as amounts and numeric dates, change from document
            // to document. Leaving them out keeps the fixed wording of the layout, which is what
            // tells vendors apart.
            for (const synthetic::Token& t : d->tokens)
                if (std::none_of(t.text.begin(), t.text.end(),
                                 [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                    words.insert(t.text);
            // The first document fills the set, since intersecting with an empty one would leave
            // it empty for good.
            if (first) v.common = words;
            std::set<std::string> keep;
            // The algorithm needs sorted ranges, which std::set provides, and must not write into
            // its own input, so the result is collected in keep and then copied back.
            std::set_intersection(v.common.begin(), v.common.end(), words.begin(), words.end(),
                                  std::inserter(keep, keep.begin()));
            v.common = keep;
            first = false;
            v.totalRight += d->field(totalName)->box.GetRightEdge();
            const BoundingBox& b = d->field("InvoiceDate")->box;
            v.dateBoxes.insert(std::to_string(b.GetLeftEdge()) + "," + std::to_string(b.GetTopEdge()));
            for (const WordInfo& w : d->document.GetDocumentWords()) {
                const BoundingBox& wb = w.GetBoundingBox();
                // No word may stick out of the page of 2480 by 3508, however far the jitter has
                // moved it.
                EXPECT_TRUE(wb.GetLeftEdge() >= 0 && wb.GetTopEdge() >= 0 &&
                            wb.GetRightEdge() <= 2480 && wb.GetBottomEdge() <= 3508)
                    << d->document.GetDocumentFileName();
            }
        }
        // The sum of the right edges becomes their mean, which evens out the jitter of single
        // documents before vendors are compared.
        v.totalRight /= static_cast<double>(list.size());
        // Documents of one vendor are not copies of one page.
        EXPECT_GT(v.dateBoxes.size(), list.size() / 2) << id;
        EXPECT_GE(v.common.size(), 8u) << id;
        vendors[id] = v;
    }
    for (auto a = vendors.begin(); a != vendors.end(); ++a) {
        // Starting after a visits each pair of vendors once and never compares a vendor with
        // itself.
        for (auto b = std::next(a); b != vendors.end(); ++b) {
            EXPECT_NE(a->second.common, b->second.common) << a->first << " " << b->first;
            EXPECT_GT(std::abs(a->second.totalRight - b->second.totalRight), 40.0)
                << a->first << " " << b->first;
        }
    }
}

// Runs each TEST_P above once per profile. The generator at the end names the runs "cycle" and
// "invoice" in place of their index.
INSTANTIATE_TEST_SUITE_P(Profiles, GeneratorProfile,
                         testing::Values(Profile::LearningCycle, Profile::Invoice),
                         [](const testing::TestParamInfo<Profile>& info) {
                             return std::string(profileName(info.param));
                         });

// ---- what each profile promises -------------------------------------------------------

TEST(SyntheticLearningCycle, EightVendorsWithEveryFormat) {
    const auto docs = synthetic::generateLearningCycle();
    ASSERT_EQ(docs.size(), 80u);
    EXPECT_EQ(synthetic::learningDocuments(docs).size(), 48u);
    EXPECT_EQ(synthetic::unseenDocuments(docs).size(), 32u);

    std::set<int32_t> twoPageVendors, onePageVendors;
    bool commaDecimal = false, pointDecimal = false, numericDate = false, monthDate = false;
    bool splitAmount = false;
    for (const SyntheticDocument& d : docs) {
        const size_t pages = d.document.GetDocumentPages().size();
        // There is one bitmap for each page, and each is a single pixel, so tests that use these
        // documents depend on their words and not on an image.
        ASSERT_EQ(d.pages.size(), pages);
        for (const QkZandavor::Bitmap& b : d.pages) {
            EXPECT_EQ(b.get_width(), 1u);
            EXPECT_EQ(b.get_height(), 1u);
        }
        (pages == 2 ? twoPageVendors : onePageVendors).insert(d.vendorId);
        // The character third from the end is the decimal separator, so "1.234,56" counts as comma
        // style and "1,234.56" as point style.
        const std::string& total = d.field("Total")->printed;
        (total[total.size() - 3] == ',' ? commaDecimal : pointDecimal) = true;
        // A blank inside the printed total means that it was written in several pieces.
        splitAmount = splitAmount || total.find(' ') != std::string::npos;
        // A letter in the date gives away a month name; a date without letters is numeric.
        const std::string& date = d.field("InvoiceDate")->printed;
        (std::any_of(date.begin(), date.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })
             ? monthDate : numericDate) = true;
        // The totals of the two-page vendor stand on its second page.
        if (pages == 2) {
            // Pages are counted from 0, so 1 is the second page.
            EXPECT_EQ(d.field("Total")->page, 1);
        }
        // The terms must have several words, otherwise no run of words would be searched for in
        // the store checks.
        EXPECT_NE(d.field("Terms")->printed.find(' '), std::string::npos);
    }
    EXPECT_EQ(twoPageVendors.size(), 1u);
    EXPECT_EQ(onePageVendors.size(), 7u);
    // A vendor keeps its page count: none may appear with both one and two pages.
    for (int32_t v : twoPageVendors) EXPECT_EQ(onePageVendors.count(v), 0u);
    EXPECT_TRUE(commaDecimal && pointDecimal && numericDate && monthDate && splitAmount);

    const auto decl = synthetic::learningCycleDeclaration();
    EXPECT_EQ(decl.get_company_field_id(), synthetic::cycle_field::Vendor);
    EXPECT_EQ(decl.get_declarations().begin()->first, 1);
}

TEST(SyntheticInvoices, SixVendorsWhoseTotalsAddUp) {
    const auto docs = synthetic::generateInvoices();
    ASSERT_EQ(docs.size(), 60u);
    EXPECT_EQ(synthetic::learningDocuments(docs).size(), 30u);
    std::set<int32_t> rates, pageCounts;
    size_t words = 0;
    for (const SyntheticDocument& d : docs) {
        SCOPED_TRACE(d.document.GetDocumentFileName());
        // Turns a label into whole cents, so that sums can be compared exactly without floating
        // point: "1234.56" gives 1234 * 100 + 56 = 123456. It relies on exactly two decimals, as
        // "5.5" would give 505.
        auto cents = [&](const char* name) {
            const std::string& label = d.field(name)->label;
            const size_t point = label.find('.');
            return std::stoll(label.substr(0, point)) * 100 + std::stoll(label.substr(point + 1));
        };
        const long long net = cents("Net"), vat = cents("Vat"), total = cents("Total");
        EXPECT_EQ(total, net + vat);
        // The 500 is half of the divisor. A net of 50 cents at 190 permille gives 9500, which is
        // 9.5 cents; with 500 added the division yields 10.
        EXPECT_EQ(vat, (net * d.vatPermille + 500) / 1000);  // half up to the cent
        EXPECT_GT(vat, 0);
        rates.insert(d.vatPermille);
        pageCounts.insert(static_cast<int32_t>(d.document.GetDocumentPages().size()));
        words += d.document.GetDocumentWords().size();
        for (const PageInfo& p : d.document.GetDocumentPages()) EXPECT_EQ(p.GetRotationOrigin(), 255);
        const std::string& vendor = d.field("Vendor")->label;
        EXPECT_EQ(vendor, std::to_string(d.vendorId));
    }
    // With six vendors, six different rates mean that no two vendors share one.
    EXPECT_EQ(rates.size(), 6u);
    EXPECT_EQ(pageCounts, (std::set<int32_t>{1, 2}));
    const double mean = static_cast<double>(words) / static_cast<double>(docs.size());
    std::printf("invoice profile: %.1f words a document\n", mean);
    EXPECT_GT(mean, 200.0);
    EXPECT_LT(mean, 320.0);
    const auto decl = synthetic::invoiceDeclaration();
    // The order is that of the field ids, which start at 1, so the name at index i must have the
    // id i + 1.
    const std::vector<std::string> names = {"Vendor", "InvoiceNumber", "InvoiceDate", "Net", "Vat", "Total"};
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(decl.get_field_id(names[i]), static_cast<int16_t>(i + 1)) << names[i];
    EXPECT_EQ(decl.get_field_constant(1), "COMPANY");
}

// A batch written on files reopens with every document.
TEST(SyntheticBatch, WrittenOnFilesReopens) {
    test_support::TestDir dir;
    const auto docs = synthetic::generateInvoices();
    const auto learning = synthetic::learningDocuments(docs);
    ASSERT_TRUE(synthetic::writeBatchFiles(dir / "learn", synthetic::invoiceDeclaration(), learning));
    QkZandavor::BatchStreamSet set;
    set.SetBaseName(dir / "learn");
    // The fields are declared before the set is opened, with the same declaration the files were
    // written with.
    set.DeclareFields(synthetic::invoiceDeclaration());
    ASSERT_TRUE(set.Open(false));
    EXPECT_EQ(set.GetTermDocumentNumber(), learning.size());
    // Opening must find every document, and so must the store that is built from the reopened
    // files.
    EXPECT_EQ(make_infomine(set), learning.size());
}

// The in-memory learning and extraction calls take documents and pages
// as vectors of their own.
TEST(SyntheticBatch, CopiesForInMemoryCalls) {
    const auto docs = synthetic::generateLearningCycle();
    const auto unseen = synthetic::unseenDocuments(docs);
    synthetic::DocumentCopies copies = synthetic::copyDocuments(unseen);
    // The pointers refer to elements of the documents vector in the same object. Moving a vector
    // hands over its memory, so the addresses stay valid; copying the elements would leave the
    // pointers on the old ones.
    const synthetic::DocumentCopies moved = std::move(copies);
    ASSERT_EQ(moved.pointers.size(), unseen.size());
    ASSERT_EQ(moved.pages.size(), unseen.size());
    for (size_t i = 0; i < unseen.size(); ++i) {
        EXPECT_EQ(moved.pointers[i], &moved.documents[i]);
        EXPECT_EQ(moved.pointers[i]->GetDocumentText(), unseen[i]->document.GetDocumentText());
        EXPECT_EQ(moved.pages[i].size(), moved.documents[i].GetDocumentPages().size());
    }
}

// ---- POS files -------------------------------------------------------------------------

// A reader of the POS grammar: word lines of six numbers and a text, and
// field lines "#name value".
struct PosWord {
    // These are the second to the sixth number of a word line; the first is read but not kept. The
    // size is given as width and height, not as right and bottom edge.
    long long page, left, top, width, height;
    std::string text;
};
struct PosFile {
    std::vector<PosWord> words;
    std::vector<std::pair<std::string, std::string>> fields;
    // Starts as true and is cleared by the first line that does not end in a carriage return, so
    // it means that all lines ended in CR LF.
    bool crlf = true;
};

PosFile readPos(const std::string& text) {
    PosFile file;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the line feed, so a carriage return is still at the end of the line
        // and can be noticed before it is taken off.
        if (line.empty() || line.back() != '\r') file.crlf = false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '#') {
            // The name ends at the first blank and the rest of the line is the value, so "#Terms
            // 30 days" gives "Terms" and "30 days" with its inner blank kept.
            const size_t blank = line.find(' ');
            file.fields.emplace_back(line.substr(1, blank - 1), line.substr(blank + 1));
            continue;
        }
        long long n[6];
        size_t at = 0;
        // Skips to the next digit and reads digits as long as they last. Blanks and tabs therefore
        // separate the numbers equally well, and a minus sign would be skipped.
        for (long long& v : n) {
            while (at < line.size() && !std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
            v = 0;
            while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
                v = v * 10 + (line[at++] - '0');
        }
        // After the sixth number, at stands on the single separator before the text. Only that one
        // character is skipped, so blanks and digits in the text itself are kept.
        file.words.push_back({n[1], n[2], n[3], n[4], n[5], line.substr(at + 1)});
    }
    return file;
}

TEST(PosWriter, WritesEveryWordAndFieldWithPagesFromOne) {
    const auto docs = synthetic::generateLearningCycle();
    const SyntheticDocument* twoPages = nullptr;
    // A document with two pages is needed to see the page number change; the last one found is
    // used.
    for (const SyntheticDocument& d : docs)
        if (d.document.GetDocumentPages().size() == 2) twoPages = &d;
    ASSERT_NE(twoPages, nullptr);
    const DocumentAdapter& a = twoPages->document;
    const PosFile file = readPos(synthetic::posText(*twoPages));
    EXPECT_FALSE(file.crlf);
    ASSERT_EQ(file.words.size(), a.GetDocumentWords().size());
    for (size_t i = 0; i < file.words.size(); ++i) {
        const WordInfo& w = a.GetDocumentWords()[i];
        const PosWord& p = file.words[i];
        // The adapter counts pages from 0, the file from 1 unless told otherwise.
        EXPECT_EQ(p.page, w.GetPageNumber() + 1);
        EXPECT_EQ(p.text, a.GetDocumentText().c_str() + w.GetTextOffset());
        // The file holds widths and heights, so the edges have to come out again when they are
        // added to left and top.
        EXPECT_EQ(p.left + p.width, w.GetBoundingBox().GetRightEdge());
        EXPECT_EQ(p.top + p.height, w.GetBoundingBox().GetBottomEdge());
    }
    ASSERT_EQ(file.fields.size(), twoPages->truth.size());
    for (size_t i = 0; i < file.fields.size(); ++i) {
        EXPECT_EQ(file.fields[i].first, twoPages->truth[i].name);
        EXPECT_EQ(file.fields[i].second, twoPages->truth[i].label);  // phrases keep their blanks
    }
}

TEST(PosWriter, VariantsForTheReadersSeeds) {
    const auto docs = synthetic::generateInvoices();
    const SyntheticDocument& d = docs.front();
    // One variant of the output and what the reader must find in it; what names the case in
    // failure messages.
    struct Case {
        const char* what;
        synthetic::PosOptions options;
        long long firstPage;
        bool crlf;
        size_t fields;
        std::string lastField;
    };
    // Each of these differs from the defaults in one option, so a failing case points at that
    // option.
    synthetic::PosOptions zero, crlf, noClass, unknown, tabs;
    zero.firstPage = 0;
    crlf.crlf = true;
    noClass.omitField = synthetic::invoice_field::Vendor;
    unknown.unknownField = "Colour";
    tabs.tabs = true;
    // The document has six fields: leaving out the vendor gives five, and an unknown field adds a
    // seventh at the end.
    const std::vector<Case> cases = {
        {"pages from 0", zero, 0, false, 6, "Total"},
        {"CRLF", crlf, 1, true, 6, "Total"},
        {"no class field", noClass, 1, false, 5, "Total"},
        {"unknown field", unknown, 1, false, 7, "Colour"},
        {"tabs", tabs, 1, false, 6, "Total"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = synthetic::posText(d, c.options);
        const PosFile file = readPos(text);
        ASSERT_EQ(file.words.size(), d.document.GetDocumentWords().size());
        EXPECT_EQ(file.words.front().page, c.firstPage);
        EXPECT_EQ(file.crlf, c.crlf);
        ASSERT_EQ(file.fields.size(), c.fields);
        EXPECT_EQ(file.fields.back().first, c.lastField);
        EXPECT_EQ(text.find('\t') != std::string::npos, c.options.tabs);
        const bool hasVendor = std::any_of(file.fields.begin(), file.fields.end(),
                                           [](const auto& f) { return f.first == "Vendor"; });
        // A negative omitField leaves nothing out. The one case that sets it omits the vendor
        // field, so only there may the vendor be absent.
        EXPECT_EQ(hasVendor, c.options.omitField < 0);
    }
    test_support::TestDir dir;
    ASSERT_TRUE(synthetic::writePosFile(dir / "d.pos", d.document));
    // The file is written from the adapter alone, yet it must match the text made from the whole
    // synthetic document, so both ways have to give the same words and fields.
    EXPECT_EQ(test_support::readFile(dir / "d.pos"), synthetic::posText(d));
    // The directory does not exist, and the writer must report the failure by returning false.
    EXPECT_FALSE(synthetic::writePosFile(dir / "missing/d.pos", d.document));
}

}  // namespace
