// Target location and limited-learning preparation on small documents:
// which words of the merged copy hold a value, what the caller's document
// becomes, and that every failure leaves it as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "extract/extZndvrTargetDet.h"
#include "extract/zdi_locate.h"
#include "model/zndvr_text.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/field_extractor.h"

namespace {

using Hits = zndvr_locate::Hits;

// One input word for makeDocument: its text and its box in page coordinates. A word's index in the
// list is the id by which the tests name it, as long as the store joins nothing in front of it.
struct Word {
    const char* text;
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    // Left out for words of the first page. makeDocument uses it unchecked as an index into its
    // page list, so it has to name a page that was passed in.
    int32_t page = 0;
};

// One labelled value for makeDocument. The tests give a field without a position as page -1, an
// unset box and location -1, and a field with a position real numbers, so that a change to either
// kind shows.
struct Field {
    int32_t id;
    const char* name;
    const char* value;
    int32_t page;
    BoundingBox box;
    int32_t location;
};

// Geometry of one page. The default is an unturned page, so a test that isn't about rotation can
// pass PageSpec{} or nothing at all.
struct PageSpec {
    float angle = 0.0f;
    uint8_t origin = 255;
};

// A client's document: words in reading order, NUL-terminated strings laid
// end to end in the text, fields behind the words.
DocumentAdapter makeDocument(const std::vector<Word>& words, const std::vector<Field>& fields = {},
                             const std::vector<PageSpec>& pages = {PageSpec{}}) {
    DocumentAdapter d;
    d.SetDocumentId(4711);
    d.SetDocumentFileName("scans/invoice_0042.tif");
    d.SetDocumentClassName("vendor-7");
    std::string text;
    std::vector<WordInfo> infos;
    // The loop over the words relies on a new PageInfo reporting a negative word offset. That
    // marks a page whose first word has not come yet, and a page that gets no words keeps it.
    std::vector<PageInfo> pageInfos(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        pageInfos[p].SetBoundingBox(BoundingBox(0, 0, 2400, 3400));
        pageInfos[p].SetRotationAngle(pages[p].angle);
        pageInfos[p].SetRotationOrigin(pages[p].origin);
    }
    for (size_t i = 0; i < words.size(); ++i) {
        WordInfo w;
        w.SetPageNumber(words[i].page);
        // The offset is taken before the text grows. 'Total' at offset 0 fills six bytes with its
        // NUL, so the next word starts at 6.
        w.SetTextOffset(static_cast<int32_t>(text.size()));
        w.SetConfidenceBits(0);
        w.SetBoundingBox(BoundingBox(words[i].left, words[i].top, words[i].right, words[i].bottom));
        text += words[i].text;
        text.push_back('\0');
        infos.push_back(w);
        PageInfo& page = pageInfos[static_cast<size_t>(words[i].page)];
        // The first word met for a page fixes where the page starts, and later ones leave it
        // alone. The words must therefore come grouped by page, in page order.
        if (page.GetWordOffset() < 0) page.SetWordOffset(static_cast<int32_t>(i));
    }
    std::vector<FieldInfo> fieldInfos;
    for (const Field& f : fields) {
        FieldInfo info;
        info.SetFieldId(f.id);
        info.SetPageNumber(f.page);
        info.SetBoundingBox(f.box);
        info.SetLocationOffset(f.location);
        // Each field adds two strings, its name and then its value, and each offset is read just
        // before its string is appended. Swapping an offset with its append would make it point
        // behind the string.
        info.SetFieldOffset(static_cast<int32_t>(text.size()));
        text += f.name;
        text.push_back('\0');
        info.SetTextOffset(static_cast<int32_t>(text.size()));
        text += f.value;
        text.push_back('\0');
        fieldInfos.push_back(info);
    }
    d.SetDocumentText(text);
    d.SetDocumentWords(infos);
    d.SetDocumentPages(pageInfos);
    d.SetDocumentFields(fieldInfos);
    // Two characters are put in so that the list is not empty at the start. A test that finds it
    // empty afterwards then knows that the operation cleared it.
    CharInfo c;
    c.SetWordOffset(0);
    c.SetModifiedCharacter('x');
    d.SetDocumentChars({c, c});
    return d;
}

// Boxes are compared as 'left,top,right,bottom' text, so a failed check prints all four edges of
// both boxes.
std::string boxText(const BoundingBox& b) {
    std::ostringstream s;
    s << b.GetLeftEdge() << ',' << b.GetTopEdge() << ',' << b.GetRightEdge() << ',' << b.GetBottomEdge();
    return s.str();
}

// Everything a document holds, for comparing before and after.
std::string dump(const DocumentAdapter& d) {
    // Two documents count as equal when their dumps are equal, so a property that is not written
    // here can change unnoticed. The text goes in by length, because its strings are separated by
    // NULs and a plain C string would end at the first one.
    std::ostringstream s;
    s << "id " << d.GetDocumentId() << " file " << d.GetDocumentFileName() << " class "
      << d.GetDocumentClassName() << " text " << d.GetDocumentText().size() << ':'
      << std::string(d.GetDocumentText().data(), d.GetDocumentText().size()) << '\n';
    for (const PageInfo& p : d.GetDocumentPages())
        s << "page " << p.GetWordOffset() << ' ' << boxText(p.GetBoundingBox()) << ' '
          << p.GetRotationAngle() << ' ' << int(p.GetRotationOrigin()) << '\n';
    for (const FieldInfo& f : d.GetDocumentFields())
        s << "field " << f.GetFieldId() << ' ' << f.GetPageNumber() << ' ' << f.GetFieldOffset() << ' '
          << f.GetTextOffset() << ' ' << f.GetLocationOffset() << ' ' << boxText(f.GetBoundingBox())
          << '\n';
    for (const WordInfo& w : d.GetDocumentWords())
        s << "word " << w.GetPageNumber() << ' ' << w.GetLineNumber() << ' ' << w.GetTextOffset() << ' '
          << w.GetConfidenceBits() << ' ' << boxText(w.GetBoundingBox()) << '\n';
    // A document from makeDocument has no lines set by it, so lines that show up in a later dump
    // were put there by the operation under test.
    for (const LineInfo& l : d.GetDocumentLines()) {
        s << "line " << l.GetWordOffset() << ' ' << l.GetPageNumber() << ':';
        for (int32_t id : l.GetWordIds()) s << ' ' << id;
        s << '\n';
    }
    s << "chars " << d.GetDocumentChars().size() << '\n';
    return s.str();
}

// Reads each word through its offset into the shared text, so it checks the offsets and the text
// together. A word with no text still gives an entry, which keeps positions equal to word ids.
std::vector<std::string> wordTexts(const DocumentAdapter& d) {
    std::vector<std::string> out;
    for (const WordInfo& w : d.GetDocumentWords())
        out.emplace_back(zndvr_text::at(d.GetDocumentText(), w.GetTextOffset()));
    return out;
}

// Line ids, line first words and page first words all inside the word
// list and in order; each word's line holds it.
void expectConsistent(const DocumentAdapter& d) {
    const auto& words = d.GetDocumentWords();
    const auto& lines = d.GetDocumentLines();
    const int32_t n = static_cast<int32_t>(words.size());
    int32_t previous = -1;
    for (size_t l = 0; l < lines.size(); ++l) {
        const auto& ids = lines[l].GetWordIds();
        // An empty line has to end the check here, because front() below needs an element. The
        // assertion leaves this helper alone; the calling test runs on, already marked as failed.
        ASSERT_FALSE(ids.empty()) << "line " << l;
        EXPECT_EQ(lines[l].GetWordOffset(), ids.front()) << "line " << l;
        for (int32_t id : ids) {
            // The two range checks are assertions, not expectations, because the id is used below
            // as an index into the words.
            ASSERT_GE(id, 0);
            ASSERT_LT(id, n);
            EXPECT_GT(id, previous) << "line " << l;
            previous = id;
            EXPECT_EQ(words[static_cast<size_t>(id)].GetLineNumber(), static_cast<int32_t>(l));
        }
    }
    EXPECT_EQ(previous, n - 1);  // every word lies on a line
    int32_t first = 0;
    for (size_t p = 0; p < d.GetDocumentPages().size(); ++p) {
        // A page may start at n, one past the last word. That is how a page with no words of its
        // own at the end of the document is expressed, for instance start 3 in a list of three
        // words.
        const int32_t f = d.GetDocumentPages()[p].GetWordOffset();
        EXPECT_GE(f, first) << "page " << p;
        EXPECT_LE(f, n) << "page " << p;
        // When the word at f does lie on page p, the word before it must belong to an earlier
        // page, or f would not be the page's first word. A page without words points at a word of
        // another page or at n and skips this check, as does f = 0, which has no word before it.
        if (f < n && words[static_cast<size_t>(f)].GetPageNumber() == static_cast<int32_t>(p) && f > 0) {
            EXPECT_LT(words[static_cast<size_t>(f - 1)].GetPageNumber(), static_cast<int32_t>(p));
        }
        first = f;
    }
}

// 'Invoice' 'ACME' 'Corp' 'ACME' on one line, far enough apart that the
// store never joins them.
DocumentAdapter acmeDocument() {
    // The gaps are 60 units wide (240 to 300, 380 to 440, 520 to 580). With nothing joined, the
    // ids stay 0 to 3 in the order listed, which the expected hits below count on.
    return makeDocument({{"Invoice", 100, 100, 240, 130},
                         {"ACME", 300, 100, 380, 130},
                         {"Corp", 440, 100, 520, 130},
                         {"ACME", 580, 100, 660, 130}});
}

TEST(LocateTarget, PhraseRunsAndSingleHits) {
    struct Case {
        const char* value;
        const char* type;
        Hits hits;
    };
    // Each hit lists word ids, as many as the phrase has pieces. 'ACME Corp' has two pieces, so
    // words 2 and 3, 'Corp' 'ACME', count as a run too. 'ACME Corp Ltd' has three, and words 1 to
    // 3 each equal one of them although 'Ltd' is nowhere. As a string, 'ACME Corp' must sit in a
    // single word, and here none holds it. Extra blanks and the case of value and type make no
    // difference.
    const Case cases[] = {
        // A run needs consecutive matching words, not the pieces in order.
        {"ACME Corp", "phrase", {{1, 2}, {2, 3}}},
        {"ACME  Corp", "phrase", {{1, 2}, {2, 3}}},
        {" ACME Corp ", "PHRASE", {{1, 2}, {2, 3}}},
        {"ACME Corp Ltd", "phrase", {{1, 2, 3}}},
        {"ACME", "phrase", {{1}, {3}}},
        {"Corp", "string", {{2}}},
        {"acme", "string", {{1}, {3}}},
        {"ACME Corp", "string", {}},
        {"Invoice ACME", "phrase", {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.type);
        extZndvrTargetDet matcher;
        DocumentAdapter doc = acmeDocument();
        EXPECT_EQ(zndvr_locate::locateTarget(matcher, doc, c.value, c.type), c.hits);
        // Checks that the ids above refer to the words as they were given, none joined or lost on
        // the way.
        EXPECT_EQ(wordTexts(doc), (std::vector<std::string>{"Invoice", "ACME", "Corp", "ACME"}));
    }
}

TEST(LocateTarget, AmountSplitIntoThreeWordsIsFoundInTheMergedWord) {
    extZndvrTargetDet matcher;
    // The three parts of the amount lie 2 units apart and are joined, while 'Total' is 200 units
    // away and stays alone. The amount thus becomes word 1.
    DocumentAdapter doc = makeDocument({{"Total", 100, 200, 200, 220},
                                        {"1", 400, 200, 410, 220},
                                        {"234", 412, 200, 442, 220},
                                        {",56", 444, 200, 474, 220}});
    const Hits hits = zndvr_locate::locateTarget(matcher, doc, "1234.56", "amount");
    // The value is written '1234.56' and the joined word reads '1 234 ,56': an amount is matched
    // by its worth, whatever its blanks and decimal sign.
    EXPECT_EQ(hits, (Hits{{1}}));
    // The caller's document now holds the merged words.
    EXPECT_EQ(wordTexts(doc), (std::vector<std::string>{"Total", "1 234 ,56"}));
    // The joined box runs from the left edge of '1' (400) to the right edge of ',56' (474).
    EXPECT_EQ(boxText(doc.GetDocumentWords()[1].GetBoundingBox()), "400,200,474,220");
    expectConsistent(doc);
}

TEST(LocateTarget, KeepsTheCallersIdNamesAndFields) {
    const std::vector<Field> fields = {
        {4, "Total", "1234.56", 0, BoundingBox(400, 200, 474, 220), 17},
        {1, "Vendor", "7", -1, BoundingBox(), -1},
    };
    DocumentAdapter doc = makeDocument({{"Total", 100, 200, 200, 220},
                                        {"1", 400, 200, 410, 220},
                                        {"234", 412, 200, 442, 220},
                                        {",56", 444, 200, 474, 220}},
                                       fields);
    // A copy is needed because the call rewrites doc in place; without it the old field values
    // would be gone by the time they are compared.
    const DocumentAdapter before = doc;
    extZndvrTargetDet matcher;
    ASSERT_EQ(zndvr_locate::locateTarget(matcher, doc, "1234.56", "amount"), (Hits{{1}}));

    EXPECT_EQ(doc.GetDocumentId(), 4711);
    EXPECT_EQ(doc.GetDocumentFileName(), "scans/invoice_0042.tif");
    EXPECT_EQ(doc.GetDocumentClassName(), "vendor-7");
    ASSERT_EQ(doc.GetDocumentFields().size(), 2u);
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldInfo& f = doc.GetDocumentFields()[i];
        const FieldInfo& was = before.GetDocumentFields()[i];
        EXPECT_EQ(f.GetFieldId(), was.GetFieldId());
        EXPECT_EQ(f.GetPageNumber(), was.GetPageNumber());
        EXPECT_EQ(f.GetLocationOffset(), was.GetLocationOffset());
        EXPECT_EQ(boxText(f.GetBoundingBox()), boxText(was.GetBoundingBox()));
        // The offsets themselves are not compared with the old ones, since the field texts are
        // appended anew behind the words' texts. What counts is that each offset still leads to
        // the same string.
        EXPECT_STREQ(zndvr_text::at(doc.GetDocumentText(), f.GetFieldOffset()), fields[i].name);
        EXPECT_STREQ(zndvr_text::at(doc.GetDocumentText(), f.GetTextOffset()), fields[i].value);
    }
    // Characters cannot follow merged words.
    EXPECT_TRUE(doc.GetDocumentChars().empty());
    // The words' texts are untouched by the appended field texts.
    EXPECT_EQ(wordTexts(doc), (std::vector<std::string>{"Total", "1 234 ,56"}));
}

TEST(LocateTarget, TurnedOrSkewedPagesKeepTheirWordBoxesAndGeometry) {
    // The first three words drop by 5 units each, like one text line on a skewed page, and 'Date'
    // stands well below them.
    const std::vector<Word> words = {{"Invoice", 100, 100, 240, 130},
                                     {"No", 300, 105, 340, 135},
                                     {"4711", 400, 110, 480, 140},
                                     {"Date", 100, 400, 180, 430}};
    // Angle in degrees and origin: skews measured from a corner or the ink,
    // and quarter turns, which a view applies even at origin 255.
    const PageSpec pages[] = {{3.0f, 1}, {357.0f, 4}, {2.0f, 0}, {90.0f, 1}, {90.0f, 255},
                              {180.0f, 255}, {270.0f, 2}};
    for (const PageSpec& spec : pages) {
        SCOPED_TRACE(std::to_string(spec.angle) + " degrees, origin " + std::to_string(spec.origin));
        DocumentAdapter doc = makeDocument(words, {}, {spec});
        extZndvrTargetDet matcher;
        // Word 2 is found by its original id under every angle and origin, so neither a skew nor a
        // quarter turn changes the order of these words.
        ASSERT_EQ(zndvr_locate::locateTarget(matcher, doc, "4711", "int"), (Hits{{2}}));
        // Has to hold before the loop, which reads the located words by the index of the original
        // ones.
        ASSERT_EQ(doc.GetDocumentWords().size(), words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            const Word& w = words[i];
            // The boxes must come back in the coordinates of the page as the client gave it, equal
            // to the unit, even if the page is turned while words are joined and ordered.
            EXPECT_EQ(boxText(doc.GetDocumentWords()[i].GetBoundingBox()),
                      boxText(BoundingBox(w.left, w.top, w.right, w.bottom)))
                << w.text;
        }
        ASSERT_EQ(doc.GetDocumentPages().size(), 1u);
        EXPECT_FLOAT_EQ(doc.GetDocumentPages()[0].GetRotationAngle(), spec.angle);
        EXPECT_EQ(doc.GetDocumentPages()[0].GetRotationOrigin(), spec.origin);
        EXPECT_EQ(boxText(doc.GetDocumentPages()[0].GetBoundingBox()), "0,0,2400,3400");
    }
}

TEST(LocateTarget, EveryFailureLeavesTheDocumentAsItWas) {
    struct Case {
        const char* what;
        DocumentAdapter doc;
        const char* value;
        const char* type;
    };
    DocumentAdapter badPage = acmeDocument();
    // The page number is changed after the document is built, because makeDocument would use 5 as
    // an index into its one-page list.
    badPage.GetDocumentWords()[2].SetPageNumber(5);  // no such page
    DocumentAdapter noPages = acmeDocument();
    noPages.GetDocumentPages().clear();
    // The first four cases have a usable document and a value or type that the matcher refuses.
    // The last three have a valid value, so there the empty result comes from the document.
    const Case cases[] = {
        {"unknown type", acmeDocument(), "ACME", "colour"},
        {"empty value", acmeDocument(), "", "string"},
        {"amount too small", acmeDocument(), "0.05", "amount"},
        {"integer too long", acmeDocument(), "123456789012345678901", "int"},
        {"word on a missing page", badPage, "ACME", "string"},
        {"no pages", noPages, "ACME", "string"},
        {"no words", makeDocument({}), "ACME", "string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        extZndvrTargetDet matcher;
        DocumentAdapter doc = c.doc;
        // Taken before the call and compared after it. The empty hit list alone would not show
        // whether the words had already been merged or the characters cleared.
        const std::string before = dump(doc);
        const Hits hits = zndvr_locate::locateTarget(matcher, doc, c.value, c.type);
        EXPECT_TRUE(hits.empty());
        EXPECT_EQ(dump(doc), before);
    }
}

TEST(LocateTarget, WordTextPastTheTextIsAnEmptyWord) {
    DocumentAdapter doc = acmeDocument();
    // The whole text is 23 bytes long, so this offset lies far behind its end. The word must stay
    // in the list with an empty text: if it were dropped, the second 'ACME' would become word 2
    // and not 3.
    doc.GetDocumentWords()[1].SetTextOffset(1 << 20);
    extZndvrTargetDet matcher;
    EXPECT_EQ(zndvr_locate::locateTarget(matcher, doc, "ACME", "string"), (Hits{{3}}));
    EXPECT_EQ(wordTexts(doc), (std::vector<std::string>{"Invoice", "", "Corp", "ACME"}));
}

TEST(LocateTargets, OneEntryPerPairOnOneMergedCopy) {
    // 'ACME' 'Corp' far apart on the first line; on the second the store
    // joins 'ACME' and 'Corp' into the one word 'ACME Corp'.
    const DocumentAdapter doc = makeDocument({{"ACME", 300, 100, 380, 130},
                                              {"Corp", 440, 100, 520, 130},
                                              {"12,50", 700, 100, 800, 130},
                                              {"ACME", 300, 400, 380, 430},
                                              {"Corp", 382, 400, 462, 430}},
                                             {{4, "Total", "12.50", 0, BoundingBox(), -1}});
    // The input is const, yet it is dumped to show that the merge worked on the copy handed out
    // through the last argument. locateTarget differs here: it replaces the caller's document.
    const std::string before = dump(doc);
    extZndvrTargetDet matcher;
    std::unique_ptr<DocumentAdapter> merged;
    const std::vector<Hits> result = zndvr_locate::locateTargets(
        matcher, doc, {"ACME Corp", "12.50", "ACME", "Corp"}, {"phrase", "amount", "colour", "string"},
        merged);
    ASSERT_TRUE(merged);
    EXPECT_EQ(wordTexts(*merged), (std::vector<std::string>{"ACME", "Corp", "12,50", "ACME Corp"}));
    // One entry per value, in the order given. The unknown type 'colour' leaves an empty entry in
    // its place, so the result for 'Corp' is still found at index 3.
    ASSERT_EQ(result.size(), 4u);
    // The run first, then the word that holds the whole phrase.
    EXPECT_EQ(result[0], (Hits{{0, 1}, {3}}));
    EXPECT_EQ(result[1], (Hits{{2}}));
    EXPECT_TRUE(result[2].empty());  // unknown type
    // 'Corp' is found as word 1 and also inside word 3, 'ACME Corp', so a string can match a piece
    // of a joined word.
    EXPECT_EQ(result[3], (Hits{{1}, {3}}));
    // The caller's document is not changed; the copy keeps id and names.
    EXPECT_EQ(dump(doc), before);
    EXPECT_EQ(merged->GetDocumentId(), 4711);
    EXPECT_EQ(merged->GetDocumentFileName(), "scans/invoice_0042.tif");
    EXPECT_EQ(merged->GetDocumentClassName(), "vendor-7");
    EXPECT_TRUE(merged->GetDocumentChars().empty());
    expectConsistent(*merged);
}

TEST(LocateTargets, NothingForListsOfDifferentLengthsOrAnUnusableDocument) {
    extZndvrTargetDet matcher;
    // Starts out filled, so the check below proves that a refused call clears the pointer and
    // doesn't just leave it alone. The same is done again before the next refused call.
    std::unique_ptr<DocumentAdapter> merged = std::make_unique<DocumentAdapter>();
    EXPECT_TRUE(zndvr_locate::locateTargets(matcher, acmeDocument(), {"ACME", "Corp"}, {"string"}, merged)
                    .empty());
    EXPECT_FALSE(merged);

    DocumentAdapter noPages = acmeDocument();
    noPages.GetDocumentPages().clear();
    merged = std::make_unique<DocumentAdapter>();
    EXPECT_TRUE(zndvr_locate::locateTargets(matcher, noPages, {"ACME"}, {"string"}, merged).empty());
    EXPECT_FALSE(merged);

    // No pairs at all: the copy is still handed out.
    EXPECT_TRUE(zndvr_locate::locateTargets(matcher, acmeDocument(), {}, {}, merged).empty());
    // The result list is empty here just as in the two failures above, so a caller can tell the
    // cases apart by this pointer alone.
    EXPECT_TRUE(merged);
}

// ---- limited-learning preparation ----

// Two pages: on page 0 'Total 12,50' and '12.50' alone on the next line,
// 'Thanks' below; on page 1 only '12.50'.
DocumentAdapter learningDocument() {
    // The amount stands at ids 1, 2 and 4, in two spellings and on two pages. The 'Total' field
    // comes with a page, a box and a location, so the tests can see which of them the preparation
    // resets.
    return makeDocument({{"Total", 100, 100, 200, 130},
                         {"12,50", 400, 100, 500, 130},
                         {"12.50", 400, 300, 500, 330},
                         {"Thanks", 100, 500, 220, 530},
                         {"12.50", 400, 700, 500, 730, 1}},
                        {{4, "Total", "12.50", 0, BoundingBox(400, 100, 500, 130), 3},
                         {1, "Vendor", "7", -1, BoundingBox(), -1}},
                        {PageSpec{}, PageSpec{}});
}

QkZandavor::FieldDeclaration learningDeclaration() {
    QkZandavor::FieldDeclaration d;
    d.declare_field(1, "Vendor", "int", "", "COMPANY", true);
    d.declare_field(4, "Total", "amount", "", "", true);
    d.declare_field(5, "Note", "string", "", "", false);
    // Gives field 5 a type that the matcher refuses, for the case that expects -1. The type has to
    // be changed after the declaration, which would not have accepted it.
    d.get_declarations()[5].type = "name";  // past declare_field's type check
    return d;
}

TEST(PrepareForLimitedLearning, CodesAndResultingDocuments) {
    struct Case {
        const char* what;
        int16_t field;
        const char* value;
        BoundingBox box;
        int32_t code;
        std::vector<std::string> words;  // after the call; empty: unchanged
    };
    const std::vector<std::string> all = {"Total", "12,50", "12.50", "Thanks", "12.50"};
    // A hit counts when its word lies wholly inside the box, borders included: left edge 400 fits
    // a box from 400 but not one from 410, which gives -4. The box names no page, so the one up to
    // 2000 also keeps the amount on page 1, while the one ending at 400 drops it, since that word
    // runs from 700 to 730. A value or type that the matcher refuses gives -1, and an undeclared
    // field -6.
    const Case cases[] = {
        {"box around the first amount", 4, "12.50", BoundingBox(390, 90, 510, 140), 0,
         {"Total", "12,50", "Thanks"}},
        {"borders included", 4, "12.50", BoundingBox(400, 100, 500, 130), 0,
         {"Total", "12,50", "Thanks"}},
        {"box around both amounts of page 0", 4, "12.50", BoundingBox(0, 0, 600, 400), 0,
         {"Total", "12,50", "12.50", "Thanks"}},
        {"box around everything", 4, "12.50", BoundingBox(0, 0, 2000, 2000), 0, all},
        {"box around no amount", 4, "12.50", BoundingBox(90, 90, 230, 140), -4, {}},
        {"box cutting the amount", 4, "12.50", BoundingBox(410, 90, 510, 140), -4, {}},
        {"unset box", 4, "12.50", BoundingBox(), -4, {}},
        {"value found nowhere", 4, "99.99", BoundingBox(0, 0, 2000, 2000), -4, {}},
        {"invalid amount", 4, "0.01", BoundingBox(0, 0, 2000, 2000), -1, {}},
        {"type the matcher does not know", 5, "12.50", BoundingBox(0, 0, 2000, 2000), -1, {}},
        {"field not declared", 77, "12.50", BoundingBox(0, 0, 2000, 2000), -6, {}},
    };
    const QkZandavor::FieldDeclaration declaration = learningDeclaration();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        extZndvrTargetDet matcher;
        DocumentAdapter doc = learningDocument();
        const std::string before = dump(doc);
        EXPECT_EQ(zndvr_locate::prepareForLimitedLearning(matcher, declaration, doc, c.field, c.value,
                                                          c.box),
                  c.code);
        // With any code but 0 the document must be untouched, and the checks of a prepared
        // document below do not apply.
        if (c.code != 0) {
            EXPECT_EQ(dump(doc), before);
            continue;
        }
        EXPECT_EQ(wordTexts(doc), c.words);
        expectConsistent(doc);
        EXPECT_EQ(doc.GetDocumentId(), 4711);
        EXPECT_EQ(doc.GetDocumentFileName(), "scans/invoice_0042.tif");
        EXPECT_EQ(doc.GetDocumentClassName(), "vendor-7");
        // The fields without positions, their texts behind the words.
        ASSERT_EQ(doc.GetDocumentFields().size(), 2u);
        const FieldInfo& total = doc.GetDocumentFields()[0];
        EXPECT_EQ(total.GetFieldId(), 4);
        // Page and location are reset to -1, but the box stays the one the field came with. It is
        // not replaced by the box passed to the call, which for most of these cases has other
        // edges.
        EXPECT_EQ(total.GetPageNumber(), -1);
        EXPECT_EQ(total.GetLocationOffset(), -1);
        EXPECT_EQ(boxText(total.GetBoundingBox()), "400,100,500,130");
        EXPECT_STREQ(zndvr_text::at(doc.GetDocumentText(), total.GetFieldOffset()), "Total");
        EXPECT_STREQ(zndvr_text::at(doc.GetDocumentText(), total.GetTextOffset()), "12.50");
        EXPECT_STREQ(zndvr_text::at(doc.GetDocumentText(), doc.GetDocumentFields()[1].GetTextOffset()),
                     "7");
        // A page stays in the list even when its last word is dropped, so the page numbers of the
        // other words remain valid.
        EXPECT_EQ(doc.GetDocumentPages().size(), 2u);
    }
}

TEST(PrepareForLimitedLearning, DroppedWordsLeaveAConsistentDocument) {
    extZndvrTargetDet matcher;
    DocumentAdapter doc = learningDocument();
    // The box holds word 2 (400,300 to 500,330). Words 1 and 4 hold the same amount outside it and
    // go, so the three remaining words are numbered anew from 0 to 2.
    ASSERT_EQ(zndvr_locate::prepareForLimitedLearning(matcher, learningDeclaration(), doc, 4, "12.50",
                                                      BoundingBox(390, 290, 510, 340)),
              0);
    EXPECT_EQ(wordTexts(doc), (std::vector<std::string>{"Total", "12.50", "Thanks"}));
    expectConsistent(doc);
    // The second page lost its only word: it starts at the end of the list.
    ASSERT_EQ(doc.GetDocumentPages().size(), 2u);
    EXPECT_EQ(doc.GetDocumentPages()[0].GetWordOffset(), 0);
    EXPECT_EQ(doc.GetDocumentPages()[1].GetWordOffset(), 3);
    for (const WordInfo& w : doc.GetDocumentWords()) EXPECT_EQ(w.GetPageNumber(), 0);
    // 'Total' keeps its line without '12,50'; the second page's line went
    // with its only word.
    ASSERT_EQ(doc.GetDocumentLines().size(), 3u);
    EXPECT_EQ(doc.GetDocumentLines()[0].GetWordIds(), (std::vector<int32_t>{0}));
}

// The store's date merge joins a day on the line above into the date on
// the next line and leaves the day's line without words; the prepared
// document keeps no such line.
TEST(PrepareForLimitedLearning, LineEmptiedByTheDateMergeIsRemoved) {
    const std::vector<Word> words = {{"18", 100, 100, 140, 120},
                                     {"October", 100, 130, 240, 150},
                                     {"2025", 260, 130, 340, 150},
                                     {"Total", 100, 400, 200, 430},
                                     {"12,50", 400, 400, 500, 430}};
    extZndvrTargetDet matcher;
    DocumentAdapter located = makeDocument(words);
    // The first half runs the location alone, to show that this input really produces an empty
    // line. Without that proof the second half could pass on a document that never had one. The
    // date is given as year, month and day in digits, and the joined word is hit 0.
    ASSERT_EQ(zndvr_locate::locateTarget(matcher, located, "20251018", "date"), (Hits{{0}}));
    ASSERT_EQ(wordTexts(located), (std::vector<std::string>{"18 October 2025", "Total", "12,50"}));
    size_t emptyLines = 0;
    for (const LineInfo& l : located.GetDocumentLines()) emptyLines += l.GetWordIds().empty() ? 1 : 0;
    EXPECT_EQ(emptyLines, 1u);  // what the store hands back

    // Built afresh, because the location above has already merged the words of the other document.
    DocumentAdapter doc = makeDocument(words);
    ASSERT_EQ(zndvr_locate::prepareForLimitedLearning(matcher, learningDeclaration(), doc, 4, "12.50",
                                                      BoundingBox(390, 390, 510, 440)),
              0);
    // The one amount lies inside the box, so no word is dropped. The missing line below is thus
    // due to the merge and not to a dropped word.
    EXPECT_EQ(wordTexts(doc), (std::vector<std::string>{"18 October 2025", "Total", "12,50"}));
    EXPECT_EQ(doc.GetDocumentLines().size(), located.GetDocumentLines().size() - 1);
    expectConsistent(doc);
}

// Through the facade: a phrase is held by runs of consecutive words, as
// LocateTarget finds them; only runs wholly outside the box go. Words that merely equal a
// piece of it ("Net" of "Net amount", "30 days" of the delivery line) are
// text the field's position is learned from, and stay.
TEST(PrepareForLimitedLearning, PhraseKeepsWordsThatOnlyEqualAPiece) {
    // The value 'Net 30 days' has three pieces, so a hit needs three matching words in a row.
    // Words 8 to 10 form one. Words 5 and 6, '30' 'days', are followed by 'Terms:', and word 0,
    // 'Net', by 'amount', so neither belongs to a run.
    const std::vector<Word> page = {
        {"Net", 100, 100, 160, 130},      {"amount", 200, 100, 320, 130},
        {"1200.00", 400, 100, 540, 130},  {"Delivery", 100, 200, 260, 230},
        {"in", 300, 200, 340, 230},       {"30", 400, 200, 440, 230},
        {"days", 500, 200, 580, 230},     {"Terms:", 100, 300, 220, 330},
        {"Net", 300, 300, 360, 330},      {"30", 400, 300, 440, 330},
        {"days", 500, 300, 580, 330}};
    std::vector<Word> twice = page;
    for (const Word& w : {Word{"Net", 300, 500, 360, 530}, Word{"30", 400, 500, 440, 530},
                          Word{"days", 500, 500, 580, 530}})
        twice.push_back(w);
    const std::vector<std::string> text = {"Net", "amount", "1200.00", "Delivery", "in", "30",
                                           "days", "Terms:", "Net", "30", "days"};
    const BoundingBox terms(290, 290, 590, 340);  // the last three words of the page
    struct Case {
        const char* what;
        std::vector<Word> words;
        BoundingBox box;
        int32_t code;
        std::vector<std::string> kept;  // empty: unchanged
    };
    // The box up to 540 cuts 'days', which ends at 580, and still gives 0: a phrase needs only
    // part of its run inside, unlike the cut amount above. The box up to 330 holds 'Net' and
    // 'amount' of the first line, but they are in no run, so the result is -4.
    const Case cases[] = {
        {"box on the terms", page, terms, 0, text},
        {"a second copy outside the box", twice, terms, 0, text},
        {"box on the second copy", twice, BoundingBox(290, 490, 590, 540), 0,
         {"Net", "amount", "1200.00", "Delivery", "in", "30", "days", "Terms:", "Net", "30", "days"}},
        {"box across the terms' last word", page, BoundingBox(290, 290, 540, 340), 0, text},
        {"box on pieces only", page, BoundingBox(90, 90, 330, 140), -4, {}},
        {"box on no word", page, BoundingBox(1000, 1000, 1100, 1100), -4, {}},
    };
    QkZandavor::FieldDeclaration declaration;
    declaration.declare_field(1, "Vendor", "int", "", "COMPANY", true);
    declaration.declare_field(6, "Terms", "phrase", "", "", true);
    QkZandavor::FieldExtractor fx;
    // The facade looks up the type of field 6 in the declaration it was given here, so this has to
    // succeed before any document is prepared. One facade then serves all cases.
    ASSERT_TRUE(fx.DeclareFields(declaration));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentAdapter doc = makeDocument(c.words);
        const std::string before = dump(doc);
        ASSERT_EQ(fx.prepareDocumentForLimitedLearning(doc, 6, "Net 30 days", c.box), c.code);
        if (c.code != 0) {
            EXPECT_EQ(dump(doc), before);
            continue;
        }
        EXPECT_EQ(wordTexts(doc), c.kept);
        expectConsistent(doc);
    }
}

// The store refuses documents without pages, words or text, so no merged
// copy exists for them.
TEST(PrepareForLimitedLearning, UnusableDocumentGivesNoMergedCopy) {
    DocumentAdapter noPages = learningDocument();
    noPages.GetDocumentPages().clear();
    // Built with a text and emptied afterwards, since makeDocument writes a text whenever there is
    // a word. The offset -1 then keeps the word from pointing into it.
    DocumentAdapter noText = makeDocument({{"12.50", 100, 100, 200, 130}});
    noText.SetDocumentText("");
    noText.GetDocumentWords()[0].SetTextOffset(-1);
    const DocumentAdapter cases[] = {noPages, makeDocument({}), noText};
    for (const DocumentAdapter& c : cases) {
        extZndvrTargetDet matcher;
        DocumentAdapter doc = c;
        const std::string before = dump(doc);
        // Field, value and box are ones that succeed on a usable document, so the code returned
        // here can come from the document alone.
        EXPECT_EQ(zndvr_locate::prepareForLimitedLearning(matcher, learningDeclaration(), doc, 4,
                                                          "12.50", BoundingBox(0, 0, 2000, 2000)),
                  zndvr_locate::kNoMergedCopy);
        EXPECT_EQ(dump(doc), before);
    }
}

}  // namespace
