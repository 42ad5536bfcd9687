// The document checks: what CheckDocument reports for a document and a
// declaration, and which documents in-memory learning accepts.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "extract/zndvr_apiengine.h"
#include "zandavor/zandavor.h"

namespace {

using QkZandavor::FieldDeclaration;

// The defaults give a declaration that passes every check. The vendor type goes through
// declare_field, while the total type is written over the entry afterwards.
QkZandavor::FieldDeclaration declaration(const std::string& totalType = "amount",
                                         const std::string& vendorType = "int") {
    FieldDeclaration d;
    d.declare_field(1, "Vendor", vendorType, "", "COMPANY", true);
    // declare_field refuses an unknown type, but the declarations can still
    // be changed in place: the checks must see it.
    d.declare_field(2, "Total", "amount", "", "", true);
    d.get_declarations()[2].type = totalType;
    return d;
}

// Builds the text and the document side by side. Fields and words hold byte offsets into the text,
// so strings may only be appended: inserting or removing one would shift the offsets already
// handed out.
struct Doc {
    std::string text;
    DocumentAdapter doc;

    // The NUL ends each string and counts towards the next offset: "Total" added first starts at
    // 0, and "12.50" after it at 6.
    int32_t add(const std::string& s) {
        const auto at = static_cast<int32_t>(text.size());
        text += s;
        text.push_back('\0');
        return at;
    }
    void field(int32_t id, int32_t nameOffset, int32_t valueOffset) {
        FieldInfo f;
        f.SetFieldId(id);
        f.SetFieldOffset(nameOffset);
        f.SetTextOffset(valueOffset);
        f.SetPageNumber(0);
        doc.GetDocumentFields().push_back(f);
    }
    void word(const std::string& s, BoundingBox box) {
        WordInfo w;
        w.SetTextOffset(add(s));
        w.SetPageNumber(0);
        w.SetBoundingBox(box);
        doc.GetDocumentWords().push_back(w);
    }
    // The document gets its text only here, so a string added later would not reach it.
    void finish() { doc.SetDocumentText(text); }
};

// A sound invoice of one page; `change` damages it before the text is set.
DocumentAdapter invoice(const std::function<void(Doc&)>& change) {
    Doc d;
    d.word("Total", BoundingBox(100, 200, 179, 229));
    d.word("12.50", BoundingBox(200, 200, 279, 229));
    // The two add calls may run in either order, so the value can precede the name in the text;
    // each offset is right regardless. The cases rely on Vendor being field entry 0 and Total
    // entry 1.
    d.field(1, d.add("Vendor"), d.add("7"));
    d.field(2, d.add("Total"), d.add("12.50"));
    PageInfo page;
    page.SetWordOffset(0);
    page.SetRotationOrigin(255);
    d.doc.SetDocumentPages({page});
    // Runs once words, fields and page exist, so a change can index them, and before finish, so
    // that strings it adds are included.
    change(d);
    d.finish();
    return d.doc;
}

TEST(EngineChecks, FlagsOfDocumentsAndDeclarations) {
    // The flags are the exact mask expected, not a subset. Learnable is listed separately because
    // a flagged document may still be learned from: the cases with 0x40 or 0x80 alone are
    // accepted, those with other bits set are refused.
    struct Case {
        const char* name;
        std::function<void(Doc&)> change;
        FieldDeclaration declaration;
        unsigned flags;
        bool learnable;
    };
    const auto none = [](Doc&) {};
    // Neighbouring cases pin the limits: a value of 255 bytes passes and one of 256 gives 0x20. A
    // broken name offset gives 0x01 on Total, but adds 0x04 on Vendor, the class field. An
    // inverted box gives 0x80, while an unset one counts as 0x40, like an edge out of range.
    const Case cases[] = {
        {"sound", none, declaration(), 0x00, true},
        {"undeclared field name", [](Doc& d) { d.field(3, d.add("Discount"), d.add("1.00")); },
         declaration(), 0x01, false},
        {"field name offset -1",
         [](Doc& d) { d.doc.GetDocumentFields()[1].SetFieldOffset(-1); }, declaration(), 0x01,
         false},
        {"class field name offset past the text",
         [](Doc& d) { d.doc.GetDocumentFields()[0].SetFieldOffset(100000); }, declaration(),
         0x01 | 0x04, false},
        {"no fields", [](Doc& d) { d.doc.GetDocumentFields().clear(); }, declaration(), 0x04,
         false},
        {"invalid declared type", none, declaration("money"), 0x02 | 0x04, false},
        {"class field of type string", none, declaration("amount", "string"), 0x10 | 0x04, false},
        {"value of 256 bytes",
         [](Doc& d) { d.doc.GetDocumentFields()[1].SetTextOffset(d.add(std::string(256, '9'))); },
         declaration(), 0x20, false},
        {"value of 255 bytes",
         [](Doc& d) { d.doc.GetDocumentFields()[1].SetTextOffset(d.add(std::string(255, '9'))); },
         declaration(), 0x00, true},
        {"value offset past the text",
         [](Doc& d) { d.doc.GetDocumentFields()[1].SetTextOffset(1 << 20); }, declaration(), 0x00,
         true},
        {"word edge 4479", [](Doc& d) { d.word("x", BoundingBox(10, 10, 4479, 20)); },
         declaration(), 0x40, true},
        {"word edge -1", [](Doc& d) { d.word("x", BoundingBox(-1, 10, 20, 20)); }, declaration(),
         0x40, true},
        {"inverted word box", [](Doc& d) { d.word("x", BoundingBox(30, 10, 20, 20)); },
         declaration(), 0x80, true},
        {"unset word box", [](Doc& d) { d.word("x", BoundingBox()); }, declaration(), 0x40, true},
    };
    // One extractor serves all cases; each call is handed its own declaration.
    QkZandavor::FieldExtractor fx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no damage carries over to the next.
        const DocumentAdapter doc = invoice(c.change);
        EXPECT_EQ(fx.CheckDocument(doc, c.declaration), c.flags);
        // The null stands for absent page images, and the class field id comes from the case's own
        // declaration.
        EXPECT_EQ(ZNDVR_ApiEngine::check_da(&doc, nullptr, c.declaration,
                                            c.declaration.get_company_field_id()),
                  c.learnable);
    }
}

TEST(EngineChecks, LearningRefusesWithoutDocumentOrClassField) {
    const DocumentAdapter doc = invoice([](Doc&) {});
    EXPECT_FALSE(ZNDVR_ApiEngine::check_da(nullptr, nullptr, declaration(), 1));
    // The same document and declaration are accepted with class field 1 in the last check, so the
    // refusal here comes from the id -1.
    EXPECT_FALSE(ZNDVR_ApiEngine::check_da(&doc, nullptr, declaration(), -1));
    // Page images that do not match the pages are only reported.
    const std::vector<QkZandavor::Bitmap> twoPages(2);
    EXPECT_TRUE(ZNDVR_ApiEngine::check_da(&doc, &twoPages, declaration(), 1));
}

}  // namespace
