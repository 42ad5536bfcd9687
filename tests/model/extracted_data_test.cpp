/*
 * Checks DataCell and ExtractedData through their public members: what a copy, a move, an
 * assignment or a bad argument leaves behind. Small helpers turn a cell's raw arrays into byte
 * vectors, so a test can compare contents by value and look at the pointers themselves where null
 * or shared memory matters. The record tests build their input with makeCell, so they rely on the
 * cell behaviour tested before them. Two statics outlive the single test: s_invalidCell, which has
 * to stay empty, and s_objectCount, which is measured against a starting value. sampleRecord and
 * expectSampleRecord form a pair, and a change to one needs the matching change in the other.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "zandavor/extracted_data.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes the string's own length rather than stopping at a zero byte, so a three-byte string with a
// NUL in the middle gives three bytes.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A null pointer becomes an empty vector. A comparison through this helper therefore cannot tell
// null from an empty array, and tests that care check the pointer as well.
Bytes contentOf(const DataCell& c) {
    if (c.getContent() == nullptr) return {};
    return Bytes(c.getContent(), c.getContent() + c.getContentSize());
}

// Uses the confidence array's own size, not the content size, so a stale array of another length
// would show up in the comparison.
Bytes confidenceOf(const DataCell& c) {
    if (c.getContentConfidence() == nullptr) return {};
    return Bytes(c.getContentConfidence(), c.getContentConfidence() + c.getContentConfidenceSize());
}

// Builds a cell through the same public calls that are under test. An empty confidence vector is
// passed on as a null pointer, which gives a cell without confidences. With an empty text the word
// index is not taken over either, because copyContent ignores a length of 0.
DataCell makeCell(const std::string& text, const Bytes& confidence, uint64_t wordIndex,
                  float score, const BoundingBox& box) {
    DataCell c;
    const Bytes content = bytesOf(text);
    // One confidence byte per content byte, or none.
    if (!confidence.empty() && confidence.size() != content.size()) {
        // ADD_FAILURE records the failure but does not leave the function, so the return is
        // needed. Going on with too few confidences would let copyContent read past the end of the
        // vector.
        ADD_FAILURE() << "confidences do not match \"" << text << "\"";
        return c;
    }
    c.copyContent(content.data(), confidence.empty() ? nullptr : confidence.data(),
                  static_cast<int32_t>(content.size()), wordIndex);
    c.setConfidence(score);
    c.setBoundingBox(box);
    return c;
}

// Edges come in the order left, top, right, bottom. EXPECT is used rather than ASSERT so that one
// wrong edge does not hide the others.
void expectBox(const BoundingBox& b, int16_t l, int16_t t, int16_t r, int16_t bo) {
    EXPECT_EQ(b.GetLeftEdge(), l);
    EXPECT_EQ(b.GetTopEdge(), t);
    EXPECT_EQ(b.GetRightEdge(), r);
    EXPECT_EQ(b.GetBottomEdge(), bo);
}

// Defines what an empty cell looks like: null arrays, sizes and word index 0, score 0, and a box
// whose four edges are -1, the same as a default BoundingBox.
void expectInvalidCell(const DataCell& c) {
    EXPECT_EQ(c.getContentSize(), 0);
    EXPECT_EQ(c.getContentConfidenceSize(), 0);
    EXPECT_EQ(c.getContent(), nullptr);
    EXPECT_EQ(c.getContentConfidence(), nullptr);
    EXPECT_EQ(c.getWordIndex(), 0u);
    EXPECT_EQ(c.getConfidence(), 0.0f);
    expectBox(c.getBoundingBox(), -1, -1, -1, -1);
}

}  // namespace

// ---- DataCell ---------------------------------------------------------------

TEST(DataCell, DefaultAndInvalidCellAreEmpty) {
    // The temporary cell lives until the call has returned, so the pointers read inside the helper
    // are still valid.
    expectInvalidCell(DataCell());
    expectInvalidCell(ExtractedData::s_invalidCell);
}

// A positive length replaces content, confidences and word index together, and a null confidence
// pointer drops the confidences held before. A length of 0 or less leaves all three as they were.
TEST(DataCell, CopyContent) {
    struct Case {
        const char* what;
        std::string content;
        bool withConfidence;
        int32_t length;
        uint64_t wordIndex;
        Bytes expectedContent;
        Bytes expectedConfidence;
        uint64_t expectedWordIndex;
    };
    // Five values to match the five bytes of "12.50". The prefix case copies two bytes and so
    // expects just 9 and 8.
    const Bytes conf{9, 8, 7, 6, 5};
    // Every case starts from a cell holding "old" with confidences and word
    // index 77.
    const Case cases[] = {
        {"five bytes, null confidence", "12.50", false, 5, 3, bytesOf("12.50"), {}, 3},
        {"five bytes with confidence", "12.50", true, 5, 4, bytesOf("12.50"), conf, 4},
        {"prefix only", "12.50", true, 2, 5, bytesOf("12"), {9, 8}, 5},
        {"embedded NUL kept", std::string("a\0b", 3), false, 3, 6, {'a', 0, 'b'}, {}, 6},
        {"length 0 changes nothing", "12.50", true, 0, 3, bytesOf("old"), {1, 2, 3}, 77},
        {"negative length changes nothing", "12.50", true, -4, 3, bytesOf("old"), {1, 2, 3}, 77},
        {"largest word index", "x", false, 1, std::numeric_limits<uint64_t>::max(),
         bytesOf("x"), {}, std::numeric_limits<uint64_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The score 0.5 and the box 1, 2, 3, 4 differ from the defaults, so a copyContent that
        // reset them would be noticed below.
        DataCell cell = makeCell("old", {1, 2, 3}, 77, 0.5f, BoundingBox(1, 2, 3, 4));
        const Bytes content = bytesOf(c.content);
        cell.copyContent(content.data(), c.withConfidence ? conf.data() : nullptr, c.length,
                         c.wordIndex);
        EXPECT_EQ(contentOf(cell), c.expectedContent);
        EXPECT_EQ(cell.getContentSize(), static_cast<int32_t>(c.expectedContent.size()));
        EXPECT_EQ(confidenceOf(cell), c.expectedConfidence);
        EXPECT_EQ(cell.getContentConfidenceSize(),
                  static_cast<int32_t>(c.expectedConfidence.size()));
        // The size alone would also be 0 for an allocated but empty array. This line demands a
        // null pointer exactly when no confidences are expected.
        EXPECT_EQ(cell.getContentConfidence() == nullptr, c.expectedConfidence.empty());
        EXPECT_EQ(cell.getWordIndex(), c.expectedWordIndex);
        // Confidence and box are not part of the content.
        EXPECT_EQ(cell.getConfidence(), 0.5f);
        expectBox(cell.getBoundingBox(), 1, 2, 3, 4);
    }
}

// A missing content pointer with a positive length is not refused: length 3 gives three zero
// bytes. Confidences stay null, because a null confidence pointer means there are none.
TEST(DataCell, CopyContentWithoutContentPointerGivesZeros) {
    DataCell cell;
    cell.copyContent(nullptr, nullptr, 3, 1);
    EXPECT_EQ(contentOf(cell), (Bytes{0, 0, 0}));
    EXPECT_EQ(cell.getContentConfidence(), nullptr);
}

// The arguments point into the arrays that the call is about to replace. copyContent has to finish
// reading them before it frees or overwrites the old storage, or the result would be garbage.
TEST(DataCell, CopyContentFromItsOwnArrays) {
    DataCell cell = makeCell("amount", {1, 2, 3, 4, 5, 6}, 2, 0.f, BoundingBox());
    cell.copyContent(cell.getContent(), cell.getContentConfidence(), cell.getContentSize(), 8);
    EXPECT_EQ(contentOf(cell), bytesOf("amount"));
    EXPECT_EQ(confidenceOf(cell), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(cell.getWordIndex(), 8u);

    // A source that starts inside the old array: skipping two bytes of "amount" and taking three
    // gives "oun", with confidences 3, 4, 5.
    cell.copyContent(cell.getContent() + 2, cell.getContentConfidence() + 2, 3, 9);
    EXPECT_EQ(contentOf(cell), bytesOf("oun"));
    EXPECT_EQ(confidenceOf(cell), (Bytes{3, 4, 5}));
}

// The pointers must differ while the bytes agree. If two cells shared an array, a write through
// one would change the other. The score 0.75 has an exact float value, so plain equality is
// enough.
TEST(DataCell, CopyIsDeepAndExact) {
    const DataCell source = makeCell("INV-7", {5, 5, 5, 5, 5}, 11, 0.75f, BoundingBox(1, 2, 3, 4));
    DataCell copy(source);
    EXPECT_NE(copy.getContent(), source.getContent());
    EXPECT_NE(copy.getContentConfidence(), source.getContentConfidence());
    EXPECT_EQ(contentOf(copy), bytesOf("INV-7"));
    EXPECT_EQ(confidenceOf(copy), (Bytes{5, 5, 5, 5, 5}));
    EXPECT_EQ(copy.getWordIndex(), 11u);
    EXPECT_EQ(copy.getConfidence(), 0.75f);
    expectBox(copy.getBoundingBox(), 1, 2, 3, 4);

    // The target starts with 16 bytes and no confidences, so the assignment has to shrink the
    // content to 5 bytes and also create a confidence array that was not there.
    DataCell assigned = makeCell("something longer", {}, 1, 0.f, BoundingBox());
    assigned = source;
    EXPECT_EQ(contentOf(assigned), bytesOf("INV-7"));
    EXPECT_EQ(confidenceOf(assigned), (Bytes{5, 5, 5, 5, 5}));
    EXPECT_EQ(assigned.getWordIndex(), 11u);
    EXPECT_EQ(assigned.getConfidence(), 0.75f);
    expectBox(assigned.getBoundingBox(), 1, 2, 3, 4);
}

// The opposite direction: the target owns three confidences and the source has none. Keeping them
// would leave three confidences beside two content bytes.
TEST(DataCell, AssigningCellWithoutConfidencesDropsTargetConfidences) {
    const DataCell source = makeCell("42", {}, 3, 0.f, BoundingBox());
    DataCell target = makeCell("old", {1, 2, 3}, 1, 0.f, BoundingBox());
    target = source;
    EXPECT_EQ(contentOf(target), bytesOf("42"));
    EXPECT_EQ(target.getContentConfidence(), nullptr);
    EXPECT_EQ(target.getContentConfidenceSize(), 0);
}

// Since copyContent does nothing for length 0, an assignment that merely forwarded to it would
// keep "previous" in the target. Assigning an empty cell has to release the arrays and reset the
// word index explicitly.
TEST(DataCell, AssigningEmptyCellEmptiesTarget) {
    DataCell target =
        makeCell("previous", {1, 1, 1, 1, 1, 1, 1, 1}, 40, 0.9f, BoundingBox(1, 1, 9, 9));
    DataCell empty;
    // A score on a cell without content shows that the assignment carries the score over even when
    // there are no bytes to copy.
    empty.setConfidence(0.25f);
    target = empty;
    expectBox(target.getBoundingBox(), -1, -1, -1, -1);
    EXPECT_EQ(target.getContent(), nullptr);
    EXPECT_EQ(target.getContentSize(), 0);
    EXPECT_EQ(target.getContentConfidence(), nullptr);
    EXPECT_EQ(target.getWordIndex(), 0u);
    EXPECT_EQ(target.getConfidence(), 0.25f);

    // The target is filled again first, so the next assignment has something to clear.
    target = makeCell("again", {}, 2, 0.f, BoundingBox());
    target = ExtractedData::s_invalidCell;
    expectInvalidCell(target);
}

// A vector that already has room may assign over its existing elements instead of building new
// ones. Here the default cell lands on the one that held "old" with confidences, and nothing of
// that may remain.
TEST(DataCell, VectorAssignmentKeepsNoOldTexts) {
    std::vector<DataCell> cells{makeCell("first old", {}, 1, 0.f, BoundingBox()),
                                makeCell("old", {7, 7, 7}, 2, 0.f, BoundingBox()),
                                makeCell("third old", {}, 3, 0.f, BoundingBox())};
    const std::vector<DataCell> fresh{makeCell("new", {}, 5, 0.f, BoundingBox()), DataCell()};
    cells = fresh;
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(contentOf(cells[0]), bytesOf("new"));
    EXPECT_EQ(cells[1].getContent(), nullptr);
    EXPECT_EQ(cells[1].getContentSize(), 0);
    EXPECT_EQ(cells[1].getContentConfidence(), nullptr);
    EXPECT_EQ(cells[1].getWordIndex(), 0u);
}

// A move hands over the arrays instead of copying them, so the target must show the very address
// the source had. The source is left with null content and sizes of 0, which keeps its destruction
// from freeing arrays it gave away.
TEST(DataCell, MoveLeavesSourceWithoutContent) {
    DataCell source = makeCell("moved", {1, 2, 3, 4, 5}, 6, 0.5f, BoundingBox(1, 2, 3, 4));
    // The address has to be saved before the move, since the source no longer has it afterwards.
    const unsigned char* bytes = source.getContent();
    DataCell target(std::move(source));
    EXPECT_EQ(target.getContent(), bytes);
    EXPECT_EQ(contentOf(target), bytesOf("moved"));
    EXPECT_EQ(target.getWordIndex(), 6u);
    EXPECT_EQ(source.getContent(), nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.getContentSize(), 0);
    EXPECT_EQ(source.getContentConfidenceSize(), 0);

    // Move assignment differs from move construction in that the target already owns content, here
    // "x", which must be replaced.
    DataCell other = makeCell("x", {}, 0, 0.f, BoundingBox());
    other = std::move(target);
    EXPECT_EQ(contentOf(other), bytesOf("moved"));
    EXPECT_EQ(confidenceOf(other), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(target.getContentSize(), 0);  // NOLINT(bugprone-use-after-move)
}

// Both forms of assignment to itself must change nothing. A copy that freed its arrays first would
// then read freed memory, and a move that cleared its source would empty the cell.
TEST(DataCell, SelfAssignmentKeepsContent) {
    DataCell cell = makeCell("same", {4, 3, 2, 1}, 2, 0.f, BoundingBox());
    DataCell& alias = cell;
    cell = alias;
    cell = std::move(alias);
    EXPECT_EQ(contentOf(cell), bytesOf("same"));
    EXPECT_EQ(confidenceOf(cell), (Bytes{4, 3, 2, 1}));
}

// ---- ExtractedData ----------------------------------------------------------

TEST(ExtractedData, Defaults) {
    const ExtractedData rec;
    EXPECT_EQ(rec.getTableId(), -1);
    EXPECT_EQ(rec.getFieldId(), -1);
    EXPECT_EQ(rec.getLineId(), -1);
    EXPECT_EQ(rec.getClass(), -1);
    EXPECT_EQ(rec.getExtractType(), ExtractedData::EXTRACT_TYPE_DEFAULT);
    EXPECT_EQ(static_cast<int32_t>(rec.getExtractType()), 0);
    EXPECT_EQ(rec.getConfidence(), 0.0f);
    EXPECT_TRUE(rec.getIdentifier().empty());
    EXPECT_EQ(rec.getCount(), 0);
    expectBox(rec.getBoundingBox(), -1, -1, -1, -1);
    // The size and the two enumerator values are checked at compile time, so a change to them
    // stops the build of this test.
    static_assert(sizeof(ExtractedData::ExtractType) == 4);
    static_assert(ExtractedData::EXTRACT_TYPE_ENGINE == 32);
    static_assert(ExtractedData::EXTRACT_TYPE_FIXED_BOX == 64);
}

// Only the exact types 32 and 64 keep the box from growing. The value 96 contains both bits and
// still grows, so the type has to be compared as a whole and not tested bit by bit.
TEST(ExtractedData, InsertGrowsBoxOnlyForOrdinaryRecords) {
    struct Case {
        int32_t type;
        bool grows;
    };
    const Case cases[] = {{0, true}, {32, false}, {64, false}, {1, true}, {96, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ExtractedData rec;
        // The type must be set before the inserts, because the decision to grow is taken during
        // insert. sampleRecord relies on the reverse order.
        rec.setExtractType(static_cast<ExtractedData::ExtractType>(c.type));
        rec.insert(0, makeCell("a", {}, 0, 0.f, BoundingBox(10, 20, 30, 40)));
        // Edges are merged one by one and -1 counts as unset. From 10, 20, 30, 40 the left edge
        // drops to 5, the top stays 20, the right grows to 35, and the bottom stays 40 because the
        // new one is -1.
        rec.insert(1, 9, makeCell("b", {}, 1, 0.f, BoundingBox(5, 25, 35, -1)));
        rec.insert(2, makeCell("c", {}, 2, 0.f, BoundingBox()));
        if (c.grows)
            expectBox(rec.getBoundingBox(), 5, 20, 35, 40);
        else
            expectBox(rec.getBoundingBox(), -1, -1, -1, -1);
        EXPECT_EQ(rec.getCount(), 3);
    }
}

// The cell is changed after the insert and the record must still hold "12.50" and word index 3, so
// insert has to copy the arrays and not just the pointers.
TEST(ExtractedData, InsertedCellsAreCopies) {
    ExtractedData rec;
    DataCell cell = makeCell("12.50", {}, 3, 0.5f, BoundingBox());
    rec.insert(0, cell);
    cell.copyContent(bytesOf("99").data(), nullptr, 2, 9);
    EXPECT_EQ(contentOf(rec.getData(0)), bytesOf("12.50"));
    EXPECT_EQ(rec.getData(0).getWordIndex(), 3u);
    EXPECT_NE(rec.getData(0).getContent(), cell.getContent());
}

// Keys and columns are separate sequences. The two-argument insert appends a key and a cell but no
// column, so position 1 has key 5 while its column type and number read as -1.
TEST(ExtractedData, ColumnsGrowOnlyWithThreeArgumentInsert) {
    ExtractedData rec;
    rec.insert(4, 9, DataCell());
    rec.insert(5, DataCell());
    EXPECT_EQ(rec.getCount(), 2);
    EXPECT_EQ(rec.getKey(0), 4);
    EXPECT_EQ(rec.getColumnType(0), 4);
    EXPECT_EQ(rec.getColumnNumber(0), 9);
    EXPECT_EQ(rec.getKey(1), 5);
    EXPECT_EQ(rec.getColumnType(1), -1);
    EXPECT_EQ(rec.getColumnNumber(1), -1);

    // A later three-argument insert lands at the columns' next position,
    // which is then behind the keys.
    rec.insert(6, 2, DataCell());
    EXPECT_EQ(rec.getColumnType(1), 6);
    EXPECT_EQ(rec.getColumnNumber(1), 2);
    EXPECT_EQ(rec.getColumnType(2), -1);
}

TEST(ExtractedData, GettersAreTolerantOfIndexesOutOfRange) {
    ExtractedData rec;
    rec.insert(10, 20, makeCell("x", {}, 1, 0.f, BoundingBox(1, 1, 2, 2)));
    rec.insert(11, 21, makeCell("y", {}, 2, 0.f, BoundingBox(3, 3, 4, 4)));
    const ExtractedData& crec = rec;

    // With two entries, 2 is the first index past the end. INT64_MIN matters because its low 32
    // bits are 0: if the index were narrowed to 32 bits, it would look like the valid index 0.
    const int64_t bad[] = {-1, -2, 2, 3, 1000, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int64_t>::min(),
                           std::numeric_limits<int64_t>::max()};
    for (const int64_t i : bad) {
        SCOPED_TRACE(i);
        // The const getter returns the shared static cell itself, which is why addresses are
        // compared. For the non-const getter just the values are checked.
        EXPECT_EQ(&crec.getData(i), &ExtractedData::s_invalidCell);
        expectInvalidCell(rec.getData(i));
        EXPECT_EQ(crec.getKey(i), -1);
        EXPECT_EQ(crec.getColumnType(i), -1);
        EXPECT_EQ(crec.getColumnNumber(i), -1);
    }
    // A plain negative int from a caller.
    const int minusOne = -1;
    EXPECT_EQ(&crec.getData(minusOne), &ExtractedData::s_invalidCell);
    EXPECT_EQ(crec.getKey(minusOne), -1);

    EXPECT_EQ(contentOf(crec.getData(1)), bytesOf("y"));
    EXPECT_EQ(crec.getKey(1), 11);
    EXPECT_EQ(crec.getColumnType(1), 11);
    EXPECT_EQ(crec.getColumnNumber(1), 21);
}

// The non-const getter must return something writable even for a bad index. What is written there
// may reach neither s_invalidCell, nor the record's own cells, nor the cell returned by the next
// bad index.
TEST(ExtractedData, WritesThroughOutOfRangeCellReachNothing) {
    ExtractedData rec;
    rec.insert(0, makeCell("x", {}, 1, 0.f, BoundingBox()));
    DataCell& scratch = rec.getData(5);
    scratch.copyContent(bytesOf("junk").data(), nullptr, 4, 3);
    scratch.setConfidence(1.0f);
    expectInvalidCell(ExtractedData::s_invalidCell);
    expectInvalidCell(rec.getData(7));
    EXPECT_EQ(contentOf(rec.getData(0)), bytesOf("x"));

    // In range the non-const getter hands out the record's own cell.
    rec.getData(0).setConfidence(0.5f);
    // The cast picks the const overload, which shows that both getters reach the same stored cell.
    EXPECT_EQ(static_cast<const ExtractedData&>(rec).getData(0).getConfidence(), 0.5f);
}

// An index at or past the end falls back to the first page, and a record without pages gives -1.
// getPage takes an unsigned index, so -1 arrives as a huge number and takes the same path as one
// that is too large.
TEST(ExtractedData, Pages) {
    struct Case {
        const char* what;
        std::vector<int32_t> pages;
        uint64_t index;
        int32_t expected;
    };
    const Case cases[] = {
        {"in range", {7, 8}, 1, 8},
        {"beyond gives first page", {7}, 5, 7},
        {"equal to size gives first page", {7, 8}, 2, 7},
        {"negative int gives first page", {7, 8}, static_cast<uint64_t>(int64_t{-1}), 7},
        {"no pages", {}, 0, -1},
        {"no pages, negative", {}, static_cast<uint64_t>(int64_t{-3}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExtractedData rec;
        for (size_t i = 0; i < c.pages.size(); ++i)
            rec.setPage(c.pages[i], static_cast<int64_t>(i));
        EXPECT_EQ(rec.getPage(c.index), c.expected);
    }

    ExtractedData rec;
    // Setting index 2 on an empty record grows the list to three entries, and the two skipped ones
    // are filled with -1.
    rec.setPage(3, 2);
    EXPECT_EQ(rec.getPage(0), -1);
    EXPECT_EQ(rec.getPage(1), -1);
    EXPECT_EQ(rec.getPage(2), 3);
    rec.setPage(4, 0);
    EXPECT_EQ(rec.getPage(0), 4);
    // Index 9 is past the end and follows the first page, which the line above has just changed
    // from -1 to 4.
    EXPECT_EQ(rec.getPage(9), 4);

    // A negative index is refused rather than growing the vector.
    rec.setPage(5, -1);
    EXPECT_EQ(rec.getPage(0), 4);
    EXPECT_EQ(rec.getPage(2), 3);
    // Index 3 still falls back to the first page, so the refused call did not add an entry.
    EXPECT_EQ(rec.getPage(3), 4);

    // So is an index no vector can reach; nothing escapes the call.
    EXPECT_NO_THROW(rec.setPage(6, INT64_MAX));
    EXPECT_EQ(rec.getPage(2), 3);
    EXPECT_EQ(rec.getPage(3), 4);
}

namespace {

// The extract type is set last on purpose of the box: while the type is still the default, the
// inserts merge 1, 2, 3, 4 and 5, 6, 7, 8 into 1, 2, 7, 8. Setting the engine type first would
// leave the box at -1.
ExtractedData sampleRecord() {
    ExtractedData rec;
    rec.setTableId(2);
    rec.setFieldId(5);
    rec.setLineId(6);
    rec.setClass(42);
    rec.setConfidence(0.875f);
    rec.setIdentifier("Total");
    rec.insert(0, makeCell("12.50", {9, 9, 9, 9, 9}, 3, 0.875f, BoundingBox(1, 2, 3, 4)));
    rec.insert(1, 7, makeCell("12,50", {}, 8, 0.5f, BoundingBox(5, 6, 7, 8)));
    rec.setPage(1, 0);
    rec.setPage(2, 1);
    rec.setExtractType(ExtractedData::EXTRACT_TYPE_ENGINE);
    return rec;
}

// Column 0 holds type 1 and number 7, which come from the second insert, because the first one
// added no column.
void expectSampleRecord(const ExtractedData& rec) {
    EXPECT_EQ(rec.getTableId(), 2);
    EXPECT_EQ(rec.getFieldId(), 5);
    EXPECT_EQ(rec.getLineId(), 6);
    EXPECT_EQ(rec.getClass(), 42);
    EXPECT_EQ(rec.getExtractType(), ExtractedData::EXTRACT_TYPE_ENGINE);
    EXPECT_EQ(rec.getConfidence(), 0.875f);
    EXPECT_EQ(rec.getIdentifier(), "Total");
    // The cell checks below need two cells. ASSERT leaves this helper alone, so the calling test
    // carries on after a failure here.
    ASSERT_EQ(rec.getCount(), 2);
    EXPECT_EQ(rec.getKey(1), 1);
    EXPECT_EQ(rec.getColumnType(0), 1);
    EXPECT_EQ(rec.getColumnNumber(0), 7);
    EXPECT_EQ(rec.getPage(1), 2);
    EXPECT_EQ(contentOf(rec.getData(0)), bytesOf("12.50"));
    EXPECT_EQ(confidenceOf(rec.getData(0)), (Bytes{9, 9, 9, 9, 9}));
    EXPECT_EQ(contentOf(rec.getData(1)), bytesOf("12,50"));
    EXPECT_EQ(rec.getData(1).getWordIndex(), 8u);
    expectBox(rec.getBoundingBox(), 1, 2, 7, 8);
}

}  // namespace

TEST(ExtractedData, CopyAndAssignmentAreDeep) {
    const ExtractedData original = sampleRecord();
    expectSampleRecord(original);

    ExtractedData copy(original);
    expectSampleRecord(copy);
    EXPECT_NE(copy.getData(0).getContent(), original.getData(0).getContent());

    // The target starts with three cells and the sample has two, so a leftover third cell would
    // show in the count.
    ExtractedData assigned;
    assigned.insert(0, makeCell("old", {}, 0, 0.f, BoundingBox()));
    assigned.insert(1, makeCell("old", {}, 0, 0.f, BoundingBox()));
    assigned.insert(2, makeCell("old", {}, 0, 0.f, BoundingBox()));
    assigned = original;
    expectSampleRecord(assigned);

    // One write goes to a cell of the copy and one to the identifier of the assigned record. The
    // original must still match in full after both.
    copy.getData(0).copyContent(bytesOf("x").data(), nullptr, 1, 0);
    assigned.setIdentifier("other");
    expectSampleRecord(original);

    ExtractedData& alias = assigned;
    assigned = original;
    // The line before restores the identifier changed above, so the self-assignment starts from a
    // complete sample record.
    assigned = alias;
    expectSampleRecord(assigned);
}

// The counter rises with each construction, falls with each destruction and is untouched by
// assignment. A record that has been moved from still counts until it is destroyed. Working from
// base keeps the test independent of records that already exist.
TEST(ExtractedData, ObjectCountFollowsLiveRecords) {
    const int32_t base = ExtractedData::s_objectCount;
    {
        ExtractedData a;
        EXPECT_EQ(ExtractedData::s_objectCount, base + 1);
        a.insert(0, makeCell("x", {}, 0, 0.f, BoundingBox()));
        {
            ExtractedData b(a);
            EXPECT_EQ(ExtractedData::s_objectCount, base + 2);
            ExtractedData c(std::move(b));
            EXPECT_EQ(ExtractedData::s_objectCount, base + 3);
            EXPECT_EQ(c.getCount(), 1);

            c = a;
            EXPECT_EQ(ExtractedData::s_objectCount, base + 3);
            c = std::move(a);
            EXPECT_EQ(ExtractedData::s_objectCount, base + 3);
            ExtractedData& alias = c;
            c = alias;
            EXPECT_EQ(ExtractedData::s_objectCount, base + 3);
        }
        EXPECT_EQ(ExtractedData::s_objectCount, base + 1);

        // The inner records are gone, so a and the three new elements make 4.
        std::vector<ExtractedData> records(3);
        EXPECT_EQ(ExtractedData::s_objectCount, base + 4);
        records.reserve(100);  // moves every record
        EXPECT_EQ(ExtractedData::s_objectCount, base + 4);
        records.push_back(records[0]);
        EXPECT_EQ(ExtractedData::s_objectCount, base + 5);
        // Before this line there are a and four elements. Copying the vector adds four more, which
        // gives 9, and shrinking the copy to one element takes away three, which gives 6.
        std::vector<ExtractedData> copies = records;
        EXPECT_EQ(ExtractedData::s_objectCount, base + 9);
        copies.resize(1);
        EXPECT_EQ(ExtractedData::s_objectCount, base + 6);
        // The target goes from four elements to one, so the count falls from 6 to 3: a and one
        // record in each vector.
        records = copies;
        EXPECT_EQ(ExtractedData::s_objectCount, base + 3);
    }
    EXPECT_EQ(ExtractedData::s_objectCount, base);
}
