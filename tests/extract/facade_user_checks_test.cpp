// What a user sees through the facade where the suite had nothing pinned:
// the document check of a box whose bottom lies above its top, and
// learning from documents that list the class field second.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "extract/facade_test_support.h"
#include "document_text.h"
#include "support/synthetic_invoices.h"
#include "zandavor/zandavor.h"

namespace {

using facade_test::newStream;
using QkZandavor::FieldExtractor;

// One page with a word "Total" at the given box and the two labels.
DocumentAdapter invoiceWithWordBox(const BoundingBox& box) {
    std::string text;
    DocumentAdapter doc;
    WordInfo word;
    word.SetTextOffset(test_support::appendText(text, "Total"));
    word.SetPageNumber(0);
    word.SetBoundingBox(box);
    doc.GetDocumentWords().push_back(word);
    doc.GetDocumentFields().push_back(test_support::labelledField(text, 0, 1, "Vendor", "7"));
    doc.GetDocumentFields().push_back(test_support::labelledField(text, 0, 2, "Total", "12.50"));
    PageInfo page;
    page.SetWordOffset(0);
    page.SetRotationOrigin(255);
    doc.SetDocumentPages({page});
    doc.SetDocumentText(text);
    return doc;
}

// A word whose bottom lies above its top is inverted, like one whose right
// lies left of its left; a flat word (top = bottom) is not.
TEST(FacadeUserChecks, BoxWithItsBottomAboveItsTopIsInverted) {
    QkZandavor::FieldDeclaration declaration;
    declaration.declare_field(1, "Vendor", "int", "", "COMPANY", true);
    declaration.declare_field(2, "Total", "amount", "", "", true);
    struct Case {
        const char* what;
        BoundingBox box;  // left, top, right, bottom
        unsigned flags;
    };
    const Case cases[] = {
        {"upright", BoundingBox(100, 200, 179, 229), 0},
        {"bottom above top", BoundingBox(100, 229, 179, 200), QkZandavor::CHECK_BOX_INVERTED},
        {"bottom one above top", BoundingBox(100, 201, 179, 200),
         QkZandavor::CHECK_BOX_INVERTED},
        {"bottom at top", BoundingBox(100, 200, 179, 200), 0},
    };
    FieldExtractor fx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fx.CheckDocument(invoiceWithWordBox(c.box), declaration), c.flags);
    }
}

// The vendors a learned extractor gives the unseen invoices, by file name.
std::map<std::string, int32_t> vendorsFound(const std::string& extractor,
                                            const std::vector<synthetic::SyntheticDocument>& docs) {
    std::stringstream xtr = newStream();
    xtr << extractor;
    FieldExtractor fx;
    fx.DeclareFields(synthetic::invoiceDeclaration());
    std::map<std::string, int32_t> found;
    for (const synthetic::SyntheticDocument* d : synthetic::unseenDocuments(docs)) {
        DocumentAdapter doc = d->document;
        std::vector<QkZandavor::Bitmap> pages = d->pages;
        const ExtractedData* first = fx.Extract(&doc, pages, &xtr);
        found[d->document.GetDocumentFileName()] =
            facade_test::read(first, fx.GetExtractedDataCount(), synthetic::invoice_field::Vendor)
                .vendor;
    }
    return found;
}

// The class field's place in the documents' field lists does not matter:
// invoices that list it second learn the same classes, and every unseen
// invoice gets the same vendor, as those that list it first.
TEST(FacadeUserChecks, ClassFieldListedSecondLearnsTheSameClasses) {
    const std::vector<synthetic::SyntheticDocument> docs = synthetic::generateInvoices();
    std::vector<synthetic::SyntheticDocument> swapped = docs;
    for (synthetic::SyntheticDocument& d : swapped) {
        std::vector<FieldInfo>& fields = d.document.GetDocumentFields();
        ASSERT_GE(fields.size(), 2u);
        ASSERT_EQ(fields[0].GetFieldId(), synthetic::invoice_field::Vendor);
        std::swap(fields[0], fields[1]);
    }
    std::map<std::string, int32_t> vendors[2];
    int classes[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const auto& set = k == 0 ? docs : swapped;
        std::stringstream xtr = newStream();
        FieldExtractor learner;
        classes[k] = facade_test::learnInMemory(learner, synthetic::learningDocuments(set), xtr,
                                                synthetic::invoiceDeclaration());
        vendors[k] = vendorsFound(xtr.str(), set);
    }
    EXPECT_GT(classes[0], 1);
    EXPECT_EQ(classes[1], classes[0]);
    EXPECT_EQ(vendors[1], vendors[0]);
    // And they are (nearly all) the invoices' own vendors.
    int right = 0, unseen = 0;
    for (const synthetic::SyntheticDocument* d : synthetic::unseenDocuments(docs)) {
        ++unseen;
        right += vendors[0][d->document.GetDocumentFileName()] == d->vendorId ? 1 : 0;
    }
    EXPECT_GE(10 * right, 9 * unseen) << right << " of " << unseen;
}

}  // namespace
