// The result records the engine builds from the extraction core's
// candidates: cells per field, the class record, boxes, pages, content
// confidences and field ids.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "extract/facade_test_support.h"
#include "extract/zndvr_apiengine.h"
#include "learn/zndvr_formatEngine.h"
#include "store/zndvr_infomine.h"
#include "support/synthetic_invoices.h"
#include "zandavor/zandavor.h"

namespace {

using facade_test::cellText;
using facade_test::newStream;
using synthetic::invoice_field::Vendor;

// Checks result records from two sides. Through the public facade, extract() runs an unseen
// document against the suite's learned extractor and copies the records out, so that runs with
// different limits can be compared. Beneath it, EngineHandRecords connects an engine to a
// one-document batch and passes candidates written by hand, each a learned field index, a first
// word, an end word and a confidence, straight to buildRecords. The closing phrase test learns an
// extractor of its own and lets extendPhrase find the end word before it builds the record.
class EngineRecords : public facade_test::LearnedInvoiceSuite {
protected:
    // Each test starts with its own copy of the learned bytes, so whatever a test does to the
    // stream stays out of the shared extractor.
    void SetUp() override { m_xtr.str(*s_extractor); }

    // The list is a temporary, but it holds pointers to the suite's documents, so the reference
    // outlives it. The index is not checked here.
    static const synthetic::SyntheticDocument& unseen(size_t i) {
        return *synthetic::unseenDocuments(docs())[i];
    }

    // Extracts one document in memory with a facade set up by `setup`.
    template <typename F>
    std::vector<ExtractedData> extract(const synthetic::SyntheticDocument& d, F&& setup) {
        QkZandavor::FieldExtractor fx;
        fx.DeclareFields(synthetic::invoiceDeclaration());
        // The limits have to be set between declaring the fields and extracting, and each call
        // uses a new facade, so no setting leaks from one run into the next.
        setup(fx);
        DocumentAdapter doc = d.document;
        std::vector<QkZandavor::Bitmap> pages = d.pages;
        const ExtractedData* first = fx.Extract(&doc, pages, &m_xtr);
        if (first == nullptr) return {};
        // The facade ends with this call, so its records are copied out first. A failed extraction
        // gives an empty vector, which the callers notice by their checks on size.
        return std::vector<ExtractedData>(first, first + fx.GetExtractedDataCount());
    }

    std::stringstream m_xtr = newStream();
};

// Gives the first record with this id, or null. The pointer leads into the vector passed in and is
// good only as long as that vector is.
const ExtractedData* byId(const std::vector<ExtractedData>& records, int16_t id) {
    for (const ExtractedData& r : records)
        if (r.getFieldId() == id) return &r;
    return nullptr;
}

TEST_F(EngineRecords, FieldResultsLimitTheCellsOfEveryField) {
    const auto all = extract(unseen(3), [](QkZandavor::FieldExtractor& fx) {
        fx.SetNumberOfExtractedFieldResults(-1);
    });
    // One class record and five field records. This run with -1 is the uncapped yardstick for the
    // limited runs below.
    ASSERT_EQ(all.size(), 6u);
    struct Case {
        int n;
        int expectedAtMost;
    };
    for (const Case c : {Case{2, 2}, Case{5, 5}, Case{1, 1}}) {
        SCOPED_TRACE(c.n);
        const auto limited = extract(unseen(3), [&](QkZandavor::FieldExtractor& fx) {
            fx.SetNumberOfExtractedFieldResults(c.n);
        });
        ASSERT_EQ(limited.size(), all.size());
        for (int16_t id = 2; id <= 6; ++id) {
            const ExtractedData* r = byId(limited, id);
            const ExtractedData* u = byId(all, id);
            ASSERT_NE(r, nullptr);
            ASSERT_NE(u, nullptr);
            // A limit is an upper bound and never pads. A field with three cells in the uncapped
            // run must show 2, 3 and 1 cells under the limits 2, 5 and 1.
            EXPECT_EQ(r->getCount(), std::min(c.expectedAtMost, u->getCount()));
            EXPECT_EQ(r->getConfidence(), r->getData(0).getConfidence());
            EXPECT_EQ(r->getExtractType(), ExtractedData::EXTRACT_TYPE_ENGINE);
            for (int k = 0; k < r->getCount(); ++k) {
                EXPECT_EQ(r->getKey(k), k);
                // Limiting must cut the tail only: cell k has the same text and page as cell k of
                // the uncapped run, and confidences never rise along the list. That is why the
                // record's own confidence can be that of cell 0.
                EXPECT_EQ(cellText(r->getData(k)), cellText(u->getData(k)));
                EXPECT_EQ(r->getPage(k), u->getPage(k));
                if (k > 0) {
                    EXPECT_GE(r->getData(k - 1).getConfidence(), r->getData(k).getConfidence());
                }
            }
        }
    }
    // With no cells per field only the class record is left.
    const auto none = extract(unseen(3), [](QkZandavor::FieldExtractor& fx) {
        fx.SetNumberOfExtractedFieldResults(0);
    });
    // A field without cells gets no record at all, rather than an empty one. The class record
    // stays because its number of results is set by a separate call.
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].getFieldId(), Vendor);
}

TEST_F(EngineRecords, ClassRecordHoldsTheBestVendors) {
    const synthetic::SyntheticDocument& d = unseen(11);
    const auto none = extract(d, [](QkZandavor::FieldExtractor& fx) {
        fx.SetNumberOfExtractedClassificationResults(0);
    });
    // The mirror case: a class limit of 0 drops the class record and leaves the five field records
    // untouched.
    EXPECT_EQ(byId(none, Vendor), nullptr);
    EXPECT_EQ(none.size(), 5u);

    std::set<std::string> vendors;
    // Many documents share a vendor; the set reduces them to the distinct ids, written as text
    // because that is how the class cells hold them.
    for (const auto& doc : docs()) vendors.insert(std::to_string(doc.vendorId));
    const auto all = extract(d, [](QkZandavor::FieldExtractor& fx) {
        fx.SetNumberOfExtractedClassificationResults(-1);
    });
    const ExtractedData* cls = byId(all, Vendor);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(&all[0], cls);  // in place of learned field 0, the class field
    EXPECT_EQ(cls->getClass(), d.vendorId);
    EXPECT_EQ(cls->getIdentifier(), "Vendor");
    ASSERT_EQ(cls->getCount(), 6);
    std::set<std::string> found;
    for (int k = 0; k < cls->getCount(); ++k) {
        const DataCell& cell = cls->getData(k);
        found.insert(cellText(cell));
        // A vendor cell is a classification result and not a place on the page, so it has neither
        // content confidences nor a box; -1 is the unset edge.
        EXPECT_EQ(cell.getContentConfidence(), nullptr);
        EXPECT_EQ(cell.getBoundingBox().GetLeftEdge(), -1);
        if (k > 0) {
            EXPECT_GE(cls->getData(k - 1).getConfidence(), cell.getConfidence());
        }
    }
    EXPECT_EQ(found, vendors);
    EXPECT_EQ(cellText(cls->getData(0)), std::to_string(d.vendorId));
    EXPECT_EQ(cls->getConfidence(), cls->getData(0).getConfidence());
}

TEST_F(EngineRecords, CellConfidencesAreTheWordsFourBytesThenZeros) {
    synthetic::SyntheticDocument d = unseen(5);
    // Four different bytes make their order visible. The lowest byte comes first, so a
    // six-character cell must read 0x11, 0x22, 0x33, 0x44, 0, 0.
    for (WordInfo& w : d.document.GetDocumentWords()) w.SetConfidenceBits(0x44332211);
    const auto records = extract(d, [](QkZandavor::FieldExtractor&) {});
    ASSERT_FALSE(records.empty());
    bool longContent = false;
    for (const ExtractedData& r : records) {
        if (r.getFieldId() == Vendor) continue;
        for (int k = 0; k < r.getCount(); ++k) {
            const DataCell& cell = r.getData(k);
            ASSERT_NE(cell.getContentConfidence(), nullptr);
            ASSERT_EQ(cell.getContentConfidenceSize(), cell.getContentSize());
            longContent |= cell.getContentSize() > 4;
            // A word the store merged from pieces carries merge marks in
            // its upper confidence bytes; the others are as given.
            const bool merged = cellText(cell).find(' ') != std::string::npos;
            for (int b = 0; b < cell.getContentSize(); ++b) {
                if (merged && (b == 2 || b == 3)) continue;
                EXPECT_EQ(cell.getContentConfidence()[b], b < 4 ? 0x11 * (b + 1) : 0) << b;
            }
        }
    }
    // Without a cell longer than four characters the zeros behind the word's bytes would never
    // have been compared, and the test would pass without showing them.
    EXPECT_TRUE(longContent);
}

// Candidate lists made by hand, turned into records by the engine over a
// store's view of a document.
class EngineHandRecords : public EngineRecords {
protected:
    // The order matters: the base fills the stream, the set receives it, and only then does the
    // engine connect and find a finished extractor in it. The last check pins learned field 0 to
    // the class field, on which the candidates written by hand rely.
    void SetUp() override {
        EngineRecords::SetUp();
        m_engine.DeclareFields(synthetic::invoiceDeclaration());
        ASSERT_TRUE(m_batch.write(synthetic::invoiceDeclaration(), {&unseen(0)}));
        m_batch.set().SetStreamXTR(&m_xtr);
        ASSERT_TRUE(m_engine.Connect(&m_batch.set()));
        ASSERT_TRUE(m_engine.ready());
        m_view = m_engine.store()->getDocument(0);
        ASSERT_NE(m_view, nullptr);
        ASSERT_STREQ(m_engine.configuration()->getFieldName(0), "Vendor");
    }
    // The table entry behind the last page is the end of that page's words, and so the number of
    // words in the document.
    int32_t words() const { return m_view->pageWordTable[m_view->document->pages]; }
    std::string wordText(int32_t w) const { return m_view->text + m_view->words[w].textOffset; }

    // Members are destroyed in reverse order, so the engine goes while the set is still there, and
    // the stream in the base class outlives both. Keep the batch ahead of the engine.
    synthetic::MemoryBatch m_batch;
    ZNDVR_ApiEngine m_engine;
    InfoMineView* m_view = nullptr;
};

TEST_F(EngineHandRecords, CellWithoutWordsHasNoContentAndAnUnsetBox) {
    // The end word is exclusive: {7, 7} covers no word and {9, 10} covers word 9 alone. Both
    // candidates name learned field 2, so they become two cells of one record.
    const auto records = m_engine.buildRecords(*m_view, {{2, 7, 7, 0.8f}, {2, 9, 10, 0.5f}}, 0,
                                               {}, {});
    ASSERT_EQ(records.size(), 1u);
    const ExtractedData& r = records[0];
    ASSERT_EQ(r.getCount(), 2);
    const DataCell& empty = r.getData(0);
    EXPECT_EQ(empty.getContent(), nullptr);
    EXPECT_EQ(empty.getContentSize(), 0);
    EXPECT_EQ(empty.getWordIndex(), 0u);
    EXPECT_FLOAT_EQ(empty.getConfidence(), 0.8f);
    for (int16_t e : {empty.getBoundingBox().GetLeftEdge(), empty.getBoundingBox().GetTopEdge(),
                      empty.getBoundingBox().GetRightEdge(), empty.getBoundingBox().GetBottomEdge()})
        EXPECT_EQ(e, -1);
    // The record's box is that of its one cell with words.
    const TabWord& w9 = m_view->words[9];
    EXPECT_EQ(cellText(r.getData(1)), wordText(9));
    EXPECT_EQ(r.getData(1).getWordIndex(), 9u);
    EXPECT_EQ(r.getBoundingBox().GetLeftEdge(), w9.left);
    EXPECT_EQ(r.getBoundingBox().GetBottomEdge(), w9.bottom);
    // The page is still that of word 7, although the range starting there is empty. Likewise the
    // empty cell, being the first, gives the record its confidence.
    EXPECT_EQ(r.getPage(0), m_view->words[7].page);
    EXPECT_FLOAT_EQ(r.getConfidence(), 0.8f);
}

TEST_F(EngineHandRecords, NineByteContentConfidences) {
    // Find a run of words whose joined text is nine bytes long.
    int32_t first = -1, end = -1;
    for (int32_t w = 0; w < words() && first < 0; ++w) {
        std::string text;
        // Tries one, two, then three neighbouring words from each start, joined by single blanks
        // as in a cell. "Net 19.00" would fit, with 3 + 1 + 5 bytes.
        for (int32_t e = w; e < std::min(words(), w + 3); ++e) {
            text += (e > w ? " " : "") + wordText(e);
            if (text.size() == 9) {
                first = w;
                end = e + 1;
                break;
            }
        }
    }
    ASSERT_GE(first, 0);
    // Only the first word of the run is marked. Its bytes appear lowest first, and the remaining
    // five positions must be zero even where they belong to a second or third word.
    m_view->words[first].confidence = static_cast<int32_t>(0xA4A3A2A1u);
    const auto records = m_engine.buildRecords(*m_view, {{3, first, end, 0.7f}}, 0, {}, {});
    ASSERT_EQ(records.size(), 1u);
    const DataCell& cell = records[0].getData(0);
    ASSERT_EQ(cell.getContentSize(), 9);
    ASSERT_EQ(cell.getContentConfidenceSize(), 9);
    const unsigned char expected[9] = {0xA1, 0xA2, 0xA3, 0xA4, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(expected, expected + 9, cell.getContentConfidence()));
}

TEST_F(EngineHandRecords, ClassRecordPlacement) {
    const std::vector<int32_t> ids{101, 202};
    const std::vector<float> scores{0.9f, 0.4f};
    struct Case {
        const char* name;
        std::vector<ExtractionResult> candidates;
        std::vector<int16_t> expectedIds;
    };
    // With this declaration a field id is the learned index plus one, so candidates for fields 1
    // and 4 give ids 2 and 5. The class record comes first in all cases and takes the place of a
    // record for learned field 0 instead of standing beside it.
    const Case cases[] = {
        {"learned field 0 has candidates", {{0, 1, 2, 0.6f}, {2, 3, 4, 0.5f}}, {Vendor, 3}},
        {"learned field 0 has none", {{1, 1, 2, 0.6f}, {4, 3, 4, 0.5f}}, {Vendor, 2, 5}},
        {"no candidates at all", {}, {Vendor}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 3 is the class given to the field records, while the class record takes the first
        // entry of ids, 101. Ids and scores run in parallel, one cell for each pair.
        const auto records = m_engine.buildRecords(*m_view, c.candidates, 3, ids, scores);
        ASSERT_EQ(records.size(), c.expectedIds.size());
        for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].getFieldId(), c.expectedIds[i]);
        EXPECT_EQ(records[0].getClass(), 101);
        EXPECT_EQ(cellText(records[0].getData(1)), "202");
        for (size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].getClass(), 3);
    }
}

TEST_F(EngineHandRecords, UndeclaredIdentifierGetsFieldIdMinusOne) {
    QkZandavor::FieldDeclaration decl;
    decl.declare_field(1, "Vendor", "int", "", "COMPANY", true);
    decl.declare_field(9, "Total", "amount", "", "", true);
    // Declaring again after connecting leaves the learned names as they are. A record takes its
    // identifier from the learned field and looks up the id by that name, so Total now gets 9 and
    // the names missing from the new declaration get -1.
    m_engine.DeclareFields(decl);
    const auto records = m_engine.buildRecords(
        *m_view, {{2, 1, 2, 0.5f}, {5, 3, 4, 0.5f}, {4, 5, 6, 0.5f}}, 0, {}, {});
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].getIdentifier(), "InvoiceDate");
    EXPECT_EQ(records[0].getFieldId(), -1);
    EXPECT_EQ(records[1].getIdentifier(), "Total");
    EXPECT_EQ(records[1].getFieldId(), 9);
    EXPECT_EQ(records[2].getFieldId(), -1);
}

}  // namespace

namespace {

// A phrase field: its candidate runs over the following words of its line
// within the width learned for the field; a first word that reaches beyond
// that width makes a cell of that one word.
TEST(EnginePhraseRecords, FirstWordBeyondTheLearnedWidthGivesAOneWordCell) {
    const auto docs = synthetic::generateLearningCycle();
    const QkZandavor::FieldDeclaration decl = synthetic::learningCycleDeclaration();
    std::stringstream xtr = newStream();
    {
        QkZandavor::FieldExtractor fx;
        ASSERT_GT(facade_test::learnInMemory(fx, synthetic::learningDocuments(docs), xtr, decl), 0);
    }
    const synthetic::SyntheticDocument& d = *synthetic::unseenDocuments(docs)[0];
    const synthetic::FieldTruth* terms = d.field(synthetic::cycle_field::Terms);
    ASSERT_NE(terms, nullptr);
    ASSERT_NE(terms->printed.find(' '), std::string::npos);  // several words

    synthetic::MemoryBatch batch;
    ASSERT_TRUE(batch.write(decl, {&d}));
    batch.set().SetStreamXTR(&xtr);
    ZNDVR_ApiEngine engine;
    engine.DeclareFields(decl);
    ASSERT_TRUE(engine.Connect(&batch.set()));
    ASSERT_TRUE(engine.ready());
    ZNDVR_3_Configuration& config = *engine.configuration();
    int32_t field = -1;
    for (int32_t j = 0; j < config.fieldCount(); ++j)
        if (std::string(config.getFieldName(j)) == "Terms") field = j;
    ASSERT_GE(field, 0);
    // An extraction loads the class record, with the widths learned for it.
    ASSERT_TRUE(engine.real_extract(0));
    InfoMineView* v = engine.store()->getDocument(0);
    ASSERT_NE(v, nullptr);
    const int32_t words = v->pageWordTable[v->document->pages];
    int32_t w = -1;
    // Finds the first printed word of the phrase by geometry: its left edge is that of the true
    // box, and its top and bottom lie within the box.
    for (int32_t k = 0; k < words && w < 0; ++k)
        if (v->words[k].left == terms->box.GetLeftEdge() && v->words[k].top >= terms->box.GetTopEdge() &&
            v->words[k].bottom <= terms->box.GetBottomEdge())
            w = k;
    ASSERT_GE(w, 0);
    // A word must follow, since at the very end of the document a one-word cell would be the only
    // possible result and prove nothing.
    ASSERT_LT(w + 1, words);
    const ZNDVR_FormatEngine& format = *config.formatParts()[static_cast<size_t>(field)];
    ASSERT_GT(format.widthMean(), 0);
    v->firstWord = 0;
    v->endWord = words;

    // As printed, the phrase's words make the cell.
    int32_t end = config.extendPhrase(v, field, w);
    auto records = engine.buildRecords(*v, {{field, w, end, 0.9f}}, 0, {}, {});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(facade_test::withoutBlanks(cellText(records[0].getData(0))),
              facade_test::withoutBlanks(terms->printed));

    // A first word reaching beyond the learned width is a cell of its own.
    v->words[w].right = static_cast<uint16_t>(v->words[w].left + 2 * format.widthDeviation() +
                                              format.widthMean() + 1);
    // The word was made one unit wider than the learned mean plus twice the deviation. With a mean
    // of 200 and a deviation of 15 that is 231 against a limit of 230, so the phrase must stop
    // after its first word.
    end = config.extendPhrase(v, field, w);
    EXPECT_EQ(end, w + 1);
    records = engine.buildRecords(*v, {{field, w, end, 0.9f}}, 0, {}, {});
    ASSERT_EQ(records.size(), 1u);
    const DataCell& cell = records[0].getData(0);
    EXPECT_EQ(cellText(cell), std::string(v->text + v->words[w].textOffset));
    EXPECT_EQ(cell.getWordIndex(), static_cast<uint64_t>(w));
    EXPECT_EQ(cell.getBoundingBox().GetLeftEdge(), v->words[w].left);
    EXPECT_EQ(cell.getBoundingBox().GetRightEdge(), v->words[w].right);
    EXPECT_EQ(records[0].getIdentifier(), "Terms");
    EXPECT_EQ(records[0].getFieldId(), synthetic::cycle_field::Terms);
}

}  // namespace
