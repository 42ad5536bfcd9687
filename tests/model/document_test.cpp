/*
 * Pins down the document model: the values its elements start with, how boxes merge, and whether
 * copies, moves and setters leave each object with its own data. Boxes are compared edge by edge
 * through a plain struct. The document cases share a small sample that one helper builds and
 * another reads back after copies, edits to a copy and self-assignment. Words and fields refer to
 * the document text by byte offset, and that text is a row of NUL-terminated strings.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zandavor/document.h"

namespace {

// Plain edges in the order of the box constructor, so tables can be written with braces and
// expected values do not rest on BoundingBox itself.
struct Edges {
    int16_t left, top, right, bottom;
};

BoundingBox boxOf(const Edges& e) { return BoundingBox(e.left, e.top, e.right, e.bottom); }

// The checks are non-fatal, so a failing case reports each wrong edge and not just the first.
void expectEdges(const BoundingBox& b, const Edges& e) {
    EXPECT_EQ(b.GetLeftEdge(), e.left);
    EXPECT_EQ(b.GetTopEdge(), e.top);
    EXPECT_EQ(b.GetRightEdge(), e.right);
    EXPECT_EQ(b.GetBottomEdge(), e.bottom);
}

// -1 marks an edge as unset. 0 is a real coordinate and takes part in merging.
constexpr Edges kUnset{-1, -1, -1, -1};

}  // namespace

TEST(BoundingBox, DefaultIsUnsetAndConstructorTakesLeftTopRightBottom) {
    expectEdges(BoundingBox(), kUnset);
    expectEdges(BoundingBox(1, 2, 3, 4), {1, 2, 3, 4});
    // A single argument sets the left edge and leaves the other three unset.
    expectEdges(BoundingBox(7), {7, -1, -1, -1});

    BoundingBox b;
    b.set(10, 20, 30, 40);
    expectEdges(b, {10, 20, 30, 40});
}

// Each edge is merged on its own. Left and top take the smaller value, right and bottom the
// larger, with negative edges of the other box left out. So {10, 10, 20, 20} merged with {5, 15,
// 25, 18} gives {5, 10, 25, 20}. A negative own edge takes the other's value if that is not
// negative; if both are negative, the own value stays.
TEST(BoundingBox, MergeTakesOuterEdgesAndIgnoresNegativeOnes) {
    struct Case {
        const char* what;
        Edges self, other, expected;
    };
    // A negative left or top is the telling case, since a plain minimum would let -1 beat 10.
    // Where both sides are negative even a plain maximum fails: right stays -5 against -1.
    const Case cases[] = {
        {"into unset copies the other", kUnset, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"unset changes nothing", {10, 20, 30, 40}, kUnset, {10, 20, 30, 40}},
        {"unset into unset", kUnset, kUnset, kUnset},
        {"outer edges win", {10, 10, 20, 20}, {5, 15, 25, 18}, {5, 10, 25, 20}},
        {"inner box changes nothing", {10, 10, 20, 20}, {12, 12, 18, 18}, {10, 10, 20, 20}},
        {"negative other edges are ignored", {10, 10, 20, 20}, {-1, 5, -7, 30}, {10, 5, 20, 30}},
        {"very negative other left is ignored", {10, 10, 20, 20}, {-32768, -2, 15, 15},
         {10, 10, 20, 20}},
        {"negative own edges take the other's", {-1, 10, -1, 20}, {5, 15, 25, 18},
         {5, 10, 25, 20}},
        {"negative own right takes a smaller other", {10, 10, -3, -3}, {12, 12, 11, 11},
         {10, 10, 11, 11}},
        {"zero is a set edge", {10, 10, 20, 20}, {0, 0, 0, 0}, {0, 0, 20, 20}},
        {"own zero stays against larger", {0, 0, 20, 20}, {5, 5, 10, 10}, {0, 0, 20, 20}},
        {"negative on both sides keeps own", {-3, -1, -5, -1}, {-1, -2, -1, -9},
         {-3, -1, -5, -1}},
        {"largest edges", {0, 0, 1, 1}, {0, 0, 32767, 32767}, {0, 0, 32767, 32767}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoundingBox self = boxOf(c.self);
        const BoundingBox other = boxOf(c.other);
        self.merge(other);
        expectEdges(self, c.expected);
        expectEdges(other, c.other);
    }
}

// Source and target are one object, so an edge may be read after it was written. The result must
// still be the same box.
TEST(BoundingBox, MergeWithItselfKeepsIt) {
    BoundingBox b(3, 4, 5, 6);
    b.merge(b);
    expectEdges(b, {3, 4, 5, 6});
}

// The starting values differ by kind. Offsets and ids of fields, words and lines start at -1,
// while a character's offsets start at 0, so a test for -1 does not detect an untouched CharInfo.
// Rotation and confidence start at 0 too.
TEST(DocumentElements, Defaults) {
    const PageInfo page;
    EXPECT_EQ(page.GetWordOffset(), -1);
    expectEdges(page.GetBoundingBox(), kUnset);
    EXPECT_EQ(page.GetRotationAngle(), 0.0f);
    EXPECT_EQ(page.GetRotationOrigin(), 0);

    // All five integers unset, so the field is looked up by its name.
    const FieldInfo field;
    EXPECT_EQ(field.GetPageNumber(), -1);
    EXPECT_EQ(field.GetFieldId(), -1);
    EXPECT_EQ(field.GetFieldOffset(), -1);
    EXPECT_EQ(field.GetTextOffset(), -1);
    EXPECT_EQ(field.GetLocationOffset(), -1);
    expectEdges(field.GetBoundingBox(), kUnset);

    const WordInfo word;
    EXPECT_EQ(word.GetPageNumber(), -1);
    EXPECT_EQ(word.GetLineNumber(), -1);
    EXPECT_EQ(word.GetTextOffset(), -1);
    EXPECT_EQ(word.GetConfidenceBits(), 0);
    expectEdges(word.GetBoundingBox(), kUnset);

    const LineInfo line;
    EXPECT_EQ(line.GetWordOffset(), -1);
    EXPECT_EQ(line.GetPageNumber(), -1);
    EXPECT_TRUE(line.GetWordIds().empty());

    const CharInfo ch;
    EXPECT_EQ(ch.GetWordOffset(), 0);
    EXPECT_EQ(ch.GetCharOffset(), 0);
    EXPECT_EQ(ch.GetModifiedCharacter(), 0);
    EXPECT_EQ(ch.GetScore(), 0.0f);
    expectEdges(ch.GetBoundingBox(), kUnset);
}

// These values need the full width of their fields: 255 kept in a signed 8-bit member would read
// back as -1.
TEST(DocumentElements, FullRangeValuesSurviveTheirSetters) {
    PageInfo page;
    page.SetRotationOrigin(255);
    page.SetRotationAngle(-1.5f);
    EXPECT_EQ(page.GetRotationOrigin(), 255);
    EXPECT_EQ(page.GetRotationAngle(), -1.5f);

    CharInfo ch;
    ch.SetCharOffset(255);
    // 0xE9 is outside the range of a signed char, and whether plain char is signed depends on the
    // platform. Hence the cast on the way in and the comparison as unsigned char.
    ch.SetModifiedCharacter(static_cast<char>(0xE9));
    EXPECT_EQ(ch.GetCharOffset(), 255);
    EXPECT_EQ(static_cast<unsigned char>(ch.GetModifiedCharacter()), 0xE9);

    WordInfo word;
    // Both the highest and the lowest bit are set, so a detour through float, which rounds away
    // the lowest, would be noticed.
    word.SetConfidenceBits(static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(static_cast<uint32_t>(word.GetConfidenceBits()), 0x80000001u);
}

TEST(LineInfo, CopyIsDeep) {
    LineInfo a;
    a.SetWordOffset(4);
    a.SetPageNumber(1);
    a.SetWordIds({4, 5, 6});

    LineInfo b(a);
    // The non-const getter hands out the stored vector itself, so this push_back changes b. It
    // must not reach a.
    b.GetWordIds().push_back(7);
    EXPECT_EQ(a.GetWordIds(), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(b.GetWordIds(), (std::vector<int32_t>{4, 5, 6, 7}));
    EXPECT_EQ(b.GetWordOffset(), 4);
    EXPECT_EQ(b.GetPageNumber(), 1);

    LineInfo c;
    // c starts with an id of its own, which the assignment has to replace and not extend.
    c.SetWordIds({1});
    c = a;
    a.GetWordIds().clear();
    EXPECT_EQ(c.GetWordIds(), (std::vector<int32_t>{4, 5, 6}));
}

// The source's list has to be empty after the move, by construction and by assignment alike. That
// is stricter than the valid but unspecified state the standard library generally promises for
// moved-from objects.
TEST(LineInfo, MoveTakesOverWordIdsAndEmptiesSource) {
    LineInfo a;
    a.SetWordOffset(2);
    a.SetPageNumber(3);
    a.SetWordIds({2, 3});

    LineInfo b(std::move(a));
    EXPECT_EQ(b.GetWordIds(), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(b.GetWordOffset(), 2);
    EXPECT_EQ(b.GetPageNumber(), 3);
    EXPECT_TRUE(a.GetWordIds().empty());  // NOLINT(bugprone-use-after-move)

    LineInfo c;
    // c holds more ids than it is about to receive, so leftovers would show.
    c.SetWordIds({9, 9, 9});
    c = std::move(b);
    EXPECT_EQ(c.GetWordIds(), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(c.GetWordOffset(), 2);
    EXPECT_EQ(c.GetPageNumber(), 3);
    EXPECT_TRUE(b.GetWordIds().empty());  // NOLINT(bugprone-use-after-move)
}

// Moving a line onto itself is the hard case. Taking over the list and then emptying the source
// would lose everything, and std::vector does not promise to keep its contents on self-move, so
// LineInfo has to hold here by its own means.
TEST(LineInfo, SelfAssignmentKeepsEverything) {
    LineInfo a;
    a.SetWordOffset(8);
    a.SetWordIds({8, 9});
    LineInfo& alias = a;
    a = alias;
    EXPECT_EQ(a.GetWordIds(), (std::vector<int32_t>{8, 9}));
    a = std::move(alias);
    EXPECT_EQ(a.GetWordIds(), (std::vector<int32_t>{8, 9}));
    EXPECT_EQ(a.GetWordOffset(), 8);
    // The argument is the very member being set, so clearing the member before reading the
    // argument would lose the ids.
    a.SetWordIds(a.GetWordIds());
    EXPECT_EQ(a.GetWordIds(), (std::vector<int32_t>{8, 9}));
}

namespace {

// "inv\0no\0Total\0" "12.50\0": two words and one field.
DocumentAdapter sampleDocument() {
    DocumentAdapter doc;
    doc.SetDocumentId(17);
    doc.SetDocumentFileName("scan.tif");
    doc.SetDocumentClassName("42");
    // The length must be passed, since a string built from the bare literal would end at the first
    // NUL and hold just "inv". The pieces take 4 + 3 + 6 + 6 = 19 bytes and start at 0, 4, 7 and
    // 13. The literal is split before 12.50 because \0 followed by 12 would be read as the single
    // octal escape \012.
    doc.SetDocumentText(std::string("inv\0no\0Total\0" "12.50\0", 19));

    PageInfo page;
    page.SetWordOffset(0);
    page.SetBoundingBox(BoundingBox(0, 0, 2479, 3507));
    page.SetRotationOrigin(255);
    doc.SetDocumentPages({page});

    WordInfo w0;
    w0.SetPageNumber(0);
    w0.SetLineNumber(0);
    w0.SetTextOffset(0);
    w0.SetBoundingBox(BoundingBox(10, 10, 40, 20));
    // Starting from w0 gives w1 the same page and line number; its text offset and box are then
    // replaced.
    WordInfo w1 = w0;
    w1.SetTextOffset(4);
    w1.SetBoundingBox(BoundingBox(50, 10, 70, 20));
    doc.SetDocumentWords({w0, w1});

    FieldInfo field;
    field.SetPageNumber(0);
    // The field id stays at -1. Offset 7 leads to the name "Total" and offset 13 to the value
    // "12.50".
    field.SetFieldOffset(7);
    field.SetTextOffset(13);
    doc.SetDocumentFields({field});

    LineInfo line;
    line.SetWordOffset(0);
    line.SetPageNumber(0);
    line.SetWordIds({0, 1});
    doc.SetDocumentLines({line});

    CharInfo ch;
    ch.SetModifiedCharacter('i');
    doc.SetDocumentChars({ch});
    return doc;
}

// The expected values repeat those set in sampleDocument(), so the two helpers have to be changed
// together.
void expectSample(const DocumentAdapter& doc) {
    EXPECT_EQ(doc.GetDocumentId(), 17);
    EXPECT_EQ(doc.GetDocumentFileName(), "scan.tif");
    EXPECT_EQ(doc.GetDocumentClassName(), "42");
    EXPECT_EQ(doc.GetDocumentText().size(), 19u);
    // The fatal form stops before an element of an empty vector is indexed. It leaves this helper
    // only; the calling test carries on.
    ASSERT_EQ(doc.GetDocumentPages().size(), 1u);
    EXPECT_EQ(doc.GetDocumentPages()[0].GetRotationOrigin(), 255);
    EXPECT_EQ(doc.GetDocumentPages()[0].GetBoundingBox().GetBottomEdge(), 3507);
    ASSERT_EQ(doc.GetDocumentWords().size(), 2u);
    EXPECT_EQ(doc.GetDocumentWords()[1].GetTextOffset(), 4);
    ASSERT_EQ(doc.GetDocumentFields().size(), 1u);
    EXPECT_EQ(doc.GetDocumentFields()[0].GetTextOffset(), 13);
    ASSERT_EQ(doc.GetDocumentLines().size(), 1u);
    EXPECT_EQ(doc.GetDocumentLines()[0].GetWordIds(), (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(doc.GetDocumentChars().size(), 1u);
    EXPECT_EQ(doc.GetDocumentChars()[0].GetModifiedCharacter(), 'i');
}

}  // namespace

TEST(DocumentAdapter, Defaults) {
    const DocumentAdapter doc;
    EXPECT_EQ(doc.GetDocumentId(), -1);
    EXPECT_TRUE(doc.GetDocumentFileName().empty());
    EXPECT_TRUE(doc.GetDocumentClassName().empty());
    EXPECT_TRUE(doc.GetDocumentText().empty());
    EXPECT_TRUE(doc.GetDocumentPages().empty());
    EXPECT_TRUE(doc.GetDocumentFields().empty());
    EXPECT_TRUE(doc.GetDocumentWords().empty());
    EXPECT_TRUE(doc.GetDocumentLines().empty());
    EXPECT_TRUE(doc.GetDocumentChars().empty());
}

// An offset added to the start of the text gives a C string that ends at its own NUL, so no length
// has to be stored. Offset 4, for instance, yields "no". This holds only while the text keeps each
// NUL in place.
TEST(DocumentAdapter, TextKeepsEmbeddedNuls) {
    const DocumentAdapter doc = sampleDocument();
    const std::string& text = doc.GetDocumentText();
    EXPECT_STREQ(text.c_str() + doc.GetDocumentWords()[1].GetTextOffset(), "no");
    EXPECT_STREQ(text.c_str() + doc.GetDocumentFields()[0].GetFieldOffset(), "Total");
    EXPECT_STREQ(text.c_str() + doc.GetDocumentFields()[0].GetTextOffset(), "12.50");
}

TEST(DocumentAdapter, CopyIsDeep) {
    const DocumentAdapter original = sampleDocument();
    DocumentAdapter copy(original);
    expectSample(copy);

    copy.SetDocumentId(1);
    copy.SetDocumentText("x");
    copy.GetDocumentWords()[1].SetTextOffset(99);
    // This reaches two levels down, into a vector held by an element of another vector. If only
    // the outer level were copied, the 5 would turn up in the original.
    copy.GetDocumentLines()[0].GetWordIds().push_back(5);
    copy.GetDocumentPages().clear();
    copy.GetDocumentFields()[0].SetFieldId(3);
    copy.GetDocumentChars()[0].SetModifiedCharacter('j');
    expectSample(original);

    DocumentAdapter assigned;
    assigned.SetDocumentText("old");
    // The target begins with five words, so the assignment has to shrink the vector to two as well
    // as overwrite it.
    assigned.GetDocumentWords().resize(5);
    assigned = original;
    expectSample(assigned);
    // The second edit and check show that assignment, like copy construction, shares no word ids
    // with its source.
    assigned.GetDocumentLines()[0].GetWordIds().clear();
    expectSample(original);
}

TEST(DocumentAdapter, SelfAssignmentAndSettersGivenOwnMembersKeepEverything) {
    DocumentAdapter doc = sampleDocument();
    DocumentAdapter& alias = doc;
    doc = alias;
    expectSample(doc);

    // Each setter is given the document's own value. One that emptied its member before copying
    // the argument would lose the content here.
    doc.SetDocumentFileName(doc.GetDocumentFileName());
    doc.SetDocumentClassName(doc.GetDocumentClassName());
    doc.SetDocumentText(doc.GetDocumentText());
    doc.SetDocumentPages(doc.GetDocumentPages());
    doc.SetDocumentFields(doc.GetDocumentFields());
    doc.SetDocumentWords(doc.GetDocumentWords());
    doc.SetDocumentLines(doc.GetDocumentLines());
    doc.SetDocumentChars(doc.GetDocumentChars());
    expectSample(doc);
}

// The caller empties its own objects after each call, so a document that merely kept a reference
// to them would be left without ids or text.
TEST(DocumentAdapter, SettersCopyTheirArgument) {
    DocumentAdapter doc;
    std::vector<LineInfo> lines(1);
    lines[0].SetWordIds({1, 2});
    doc.SetDocumentLines(lines);
    lines[0].GetWordIds().clear();
    EXPECT_EQ(doc.GetDocumentLines()[0].GetWordIds(), (std::vector<int32_t>{1, 2}));

    std::string text("a\0b\0", 4);
    doc.SetDocumentText(text);
    text.clear();
    EXPECT_EQ(doc.GetDocumentText().size(), 4u);
}

namespace {

// Counts its own destruction in an int owned by the test, which has to outlive the object.
class CountingDocument : public DocumentAdapter {
public:
    explicit CountingDocument(int* destroyed) : m_destroyed(destroyed) {}
    // The override compiles only if the base destructor is virtual, so that property is also
    // checked at build time.
    ~CountingDocument() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

}  // namespace

TEST(DocumentAdapter, DerivedDocumentIsDestroyedThroughBase) {
    int destroyed = 0;
    {
        // The pointer is to the base type, so deletion goes through the base destructor. The inner
        // scope ends its life before the counter is read, and a count of 1 shows that the derived
        // destructor ran exactly once.
        std::unique_ptr<DocumentAdapter> doc = std::make_unique<CountingDocument>(&destroyed);
        doc->SetDocumentText(std::string("w\0", 2));
    }
    EXPECT_EQ(destroyed, 1);
}
