// The validating configuration: validator texts become rules in map order,
// every extraction initialisation wires them into the matrix and the
// mixers again, a bad text added later keeps the rules in force, rules
// follow their fields' names, the rules run page by page, and a document
// whose class is unknown or whose class record does not read runs none.
// Learned on generated invoices, the rules raise the true amounts and the
// extraction with validators is measured against the one without.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "extract/numrules_view_fixture.h"
#include "extract/zndvr_apiengine.h"
#include "extract/zndvr_3config.h"
#include "learn/learn_cycle_accuracy.h"
#include "learn/learn_cycle_driver.h"
#include "model/zndvr_text.h"
#include "store/zndvr_infomine.h"
#include "support/synthetic_invoices.h"
#include "test_support.h"

namespace {

using numrules_fixture::ViewFixture;
using test_support::contains;
using test_support::LogCapture;

// The texts carry blanks, while the configuration stores them without, so the expectations below
// spell the same texts blank-free. A sum text gives its numbers as the rule's constants in the
// order written: 1.19 for the three-field form, 0.19 and 0.07 for the five-field form.
constexpr const char* kBnms = "Total = Net + Vat && Total = Net * 1.19";
constexpr const char* kBnms5 = "Total = Net + Vat + Net2 + Vat2 && Net * 0.19 = Vat && Net2 * 0.07 = Vat2";
constexpr const char* kRange = "0 < Total < 100000";

// An extractor stream that holds field information and no class, as a
// stored extractor's header gives the configuration its learned fields.
std::string headerWithFields(const std::vector<std::string>& names) {
    // Layout of the stream: the fixed header, one record per field, then the names, each closed by
    // a zero byte. Offsets count from the start of the name text, so Vendor and Total sit at 0 and
    // 7 in a text of 13 bytes. Field numbers start at 1 although the configuration addresses
    // fields by index from 0.
    std::string nameText;
    std::vector<egg_field_storage_t> info;
    for (size_t i = 0; i < names.size(); ++i) {
        egg_field_storage_t f{};
        f.fieldNumber = static_cast<uint16_t>(i + 1);
        f.type = 1;
        f.nameOffset = static_cast<uint32_t>(nameText.size());
        info.push_back(f);
        nameText += names[i];
        nameText.push_back('\0');
    }
    // The end offset also serves as the classifier seek and the class seek table's offset: with no
    // class in the stream, all three point just past the names. A new block in this layout has to
    // be added to this sum, or these offsets fall inside the names.
    const uint32_t end = static_cast<uint32_t>(sizeof(egg_header_t) +
                                               info.size() * sizeof(egg_field_storage_t) +
                                               nameText.size());
    egg_header_t h{};
    h.magic = ZNDVR_1_Configuration::kMagic;
    h.configurationId = ZNDVR_3_Configuration::kConfigurationId;
    h.classifierSeek = end;
    h.classSeeksOffset = end;
    h.fields = static_cast<uint32_t>(names.size());
    h.nameTextLength = static_cast<uint32_t>(nameText.size());
    h.endOffset = end;
    std::string out(reinterpret_cast<const char*>(&h), sizeof h);
    // Without names there are no field records, and the data pointer of an empty vector must not
    // be relied on.
    if (!info.empty())
        out.append(reinterpret_cast<const char*>(info.data()), info.size() * sizeof(info[0]));
    return out + nameText;
}

// The configuration with its rule hook reachable, on hand-made fields.
class Config : public ZNDVR_3_Configuration {
public:
    using ZNDVR_3_Configuration::afterClassRead;

    // Can be called again on the same object to swap the learned fields under rules already built;
    // the names test depends on that. Validators need these fields at the next init, since a text
    // is matched against the names learned by then.
    bool learnFields(const std::vector<std::string>& names) {
        std::stringstream egg(headerWithFields(names));
        return readHeaderGlobal(egg) == 0;
    }
    bool init() {
        // InitExtract wants a variable to write to; the tests use only its success flag.
        int16_t first = -1;
        return InitExtract(first);
    }
    // The matrix made ready for the page's document and the rules run on
    // its pages, as the extraction core does once the class record is read.
    void runRules(ViewFixture& page) {
        // The matrix must be sized for the page's words before the hook runs, because the rules
        // write into its rows. An assertion failing here leaves only this helper, and the calling
        // test goes on with its own checks.
        ASSERT_EQ(scoreMatrix().prepareForDocument(page.view()), 0);
        afterClassRead(*page.view());
    }
    // The highest cell at `word` among the field's rule rows.
    float ruleCell(int32_t field, int32_t word) {
        // Starts at zero, so a field without a rule row, a row without cells and a word outside
        // the document all read as 0, the same as a word no rule raised. Taking the highest cell
        // matters because a field can have two rule rows, one for the sums and one for the range.
        float best = 0.0f;
        for (int32_t r = 0; r < scoreMatrix().rowCount(); ++r) {
            const ScoreSourceRow* row = scoreMatrix().row(r);
            const float* cells = scoreMatrix().rowScores(r);
            if (row->kind != WordScoreMatrix::kKindRule || row->field != field || !cells) continue;
            if (word >= 0 && word < scoreMatrix().words()) best = std::max(best, cells[word]);
        }
        return best;
    }
    // Every rule's rows are kind-5 rows of the rule's own fields, and each
    // field's mixer combines them.
    void expectWired() {
        // Slots and fields run in parallel: slot k is the matrix row that rule writes for its
        // field k. The sizes are asserted first because the inner loop indexes both by k. With no
        // rules the check passes without looking at anything, so callers assert the number of
        // rules separately.
        for (size_t i = 0; i < rules().size(); ++i) {
            const ZNDVR_FastNumEval& rule = rules()[i];
            ASSERT_EQ(rule.slots().size(), rule.fields().size()) << "rule " << i;
            for (size_t k = 0; k < rule.fields().size(); ++k) {
                const int32_t field = rule.fields()[k];
                const ScoreSourceRow* row = scoreMatrix().row(rule.slots()[k]);
                ASSERT_NE(row, nullptr) << "rule " << i << " field " << field;
                EXPECT_EQ(row->kind, WordScoreMatrix::kKindRule) << "rule " << i;
                EXPECT_EQ(row->field, field) << "rule " << i;
                // Raising a cell has no effect on a field's result unless its mixer reads that
                // row, so the row number must also appear in the mixer's own list.
                const std::vector<int32_t>& mixed = mixerParts()[static_cast<size_t>(field)]->rows();
                EXPECT_NE(std::find(mixed.begin(), mixed.end(), rule.slots()[k]), mixed.end())
                    << "the mixer of field " << field << " misses rule " << i << "'s row";
            }
        }
    }
};

// The constants below are positions in this list, and the build test expects the five-field rule
// on indexes 1 to 5. Reordering the names or inserting one before Total breaks both.
const std::vector<std::string> kFields{"Vendor", "Total", "Net", "Vat", "Net2", "Vat2"};
constexpr int32_t kTotal = 1, kNet = 2, kVat = 3;

// Steps on by one character after each hit, so overlapping occurrences count separately.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// ---- texts ------------------------------------------------------------------------------

TEST(NumericConfigTexts, WhiteSpaceIsDroppedAndBlankTextsAreRefused) {
    struct Case {
        const char* expression;
        bool stored;
        const char* text;
    };
    // Blanks go from inside a text as well as from its ends, so a number written with a gap, 1
    // 000, becomes 1000. Vertical tab and form feed count as white space too, and a text made only
    // of such characters is refused like an empty one.
    const Case cases[] = {
        {"0 < Total < 1 000", true, "0<Total<1000"},
        {"Total = Net + Vat &&\tTotal = Net * 1.19\r\n", true, "Total=Net+Vat&&Total=Net*1.19"},
        {"\v0<Total<5\f", true, "0<Total<5"},
        {"", false, ""},
        {" \t\r\n\v\f", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        Config config;
        EXPECT_EQ(config.addValidator(c.expression), c.stored);
        if (c.stored) {
            EXPECT_EQ(config.validatorTexts(), std::vector<std::string>{c.text});
        } else {
            EXPECT_TRUE(config.validatorTexts().empty());
        }
    }
}

// Follows the prepared flag through the three outcomes of adding a text: refused and already held
// leave it set, a new text clears it until the next initialisation.
TEST(NumericConfigTexts, NewTextsAccumulateAndEachNeedsANewBuild) {
    Config config;
    ASSERT_TRUE(config.learnFields(kFields));
    ASSERT_TRUE(config.addValidator(kRange));
    ASSERT_TRUE(config.init());
    EXPECT_TRUE(config.prepared());
    EXPECT_FALSE(config.addValidator("   "));
    EXPECT_TRUE(config.prepared());  // a refused text changes nothing
    // The same text again, blanks aside: held already, nothing to build.
    EXPECT_TRUE(config.addValidator(" 0<Total < 100 000\t"));
    EXPECT_TRUE(config.prepared());
    // Same field and same form as the first range but another upper bound, so it is a new text,
    // not a duplicate.
    ASSERT_TRUE(config.addValidator("0 < Total < 5000"));
    EXPECT_FALSE(config.prepared());
    EXPECT_EQ(config.validatorTexts(),
              (std::vector<std::string>{"0<Total<100000", "0<Total<5000"}));
    // The next initialisation builds again: two ranges of one field are one
    // rule with both pairs.
    ASSERT_TRUE(config.init());
    ASSERT_EQ(config.rules().size(), 1u);
    // The pairs lie flat in one list, lower bound before upper, in the order the texts were added.
    EXPECT_EQ(config.rules()[0].constants(), (std::vector<double>{0.0, 100000.0, 0.0, 5000.0}));
}

// A client that declares its validators before every connect: the rules
// stay as one declaration makes them, and a connect only re-wires them.
TEST(NumericConfigTexts, TheSameDeclarationFiftyTimesKeepsOneCopy) {
    Config config;
    ASSERT_TRUE(config.learnFields(kFields));
    for (int i = 0; i < 50; ++i) {
        // From the second round on both texts are duplicates. Adding still answers true, because
        // the text is held, but the list must not grow; otherwise the rules would collect fifty
        // copies of each constant.
        for (const char* t : {kBnms, kRange}) ASSERT_TRUE(config.addValidator(t));
        ASSERT_TRUE(config.init());
        ASSERT_TRUE(config.prepared()) << "declaration " << i;
    }
    EXPECT_EQ(config.validatorTexts(),
              (std::vector<std::string>{"Total=Net+Vat&&Total=Net*1.19", "0<Total<100000"}));
    ASSERT_EQ(config.rules().size(), 2u);
    EXPECT_EQ(config.rules()[0].constants(), std::vector<double>{1.19});
    EXPECT_EQ(config.rules()[1].constants(), (std::vector<double>{0.0, 100000.0}));

    // The engine hands every declaration's texts on.
    ZNDVR_ApiEngine engine;
    // The numbers 1 and 2 put the sum text before the range, the same order in which the
    // configuration above received them, so the two lists can be compared directly.
    QkZandavor::ValidatorDeclaration declaration;
    declaration.declare_validator(1, kBnms);
    declaration.declare_validator(2, kRange);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(engine.DeclareValidators(declaration));
    EXPECT_EQ(engine.configuration()->validatorTexts(), config.validatorTexts());
}

// ---- building and re-wiring --------------------------------------------------------------

TEST(NumericConfigBuild, FiveFieldThenThreeFieldThenRangeRules) {
    Config config;
    ASSERT_TRUE(config.learnFields(kFields));
    // Added in the order range, three fields, five fields, which is the reverse of what the rules
    // must come out as. The order of the rules thus depends on their type and not on when a text
    // was added.
    for (const char* t : {kRange, kBnms, kBnms5}) ASSERT_TRUE(config.addValidator(t));
    // Started after the texts are added, so the captured output is that of the initialisation
    // alone.
    LogCapture log;
    ASSERT_TRUE(config.init());
    const std::string out = log.take();

    ASSERT_EQ(config.rules().size(), 3u);
    const ZNDVR_FastNumEval& five = config.rules()[0];
    const ZNDVR_FastNumEval& three = config.rules()[1];
    const ZNDVR_FastNumEval& range = config.rules()[2];
    EXPECT_EQ(five.type(), ZNDVR_FastNumEval::kTypeBnms5);
    EXPECT_EQ(five.fields(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(five.constants(), (std::vector<double>{0.19, 0.07}));
    EXPECT_EQ(three.type(), ZNDVR_FastNumEval::kTypeBnms);
    EXPECT_EQ(three.fields(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(three.constants(), std::vector<double>{1.19});
    EXPECT_EQ(range.type(), ZNDVR_FastNumEval::kTypeRange);
    EXPECT_EQ(range.fields(), std::vector<int32_t>{1});
    // Names are held beside the rules, in the order of each rule's fields; a later initialisation
    // can compare them with the fields learned by then.
    EXPECT_EQ(config.ruleFieldNames()[1], (std::vector<std::string>{"Total", "Net", "Vat"}));

    // The sum rules share the row of a field, the range has its own.
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(three.slots()[k], five.slots()[k]);
    EXPECT_NE(range.slots()[0], five.slots()[0]);
    config.expectWired();

    EXPECT_TRUE(contains(out, "Prepared 3 FastNumEval handlers!\n"));
    EXPECT_TRUE(contains(out, "ZNDVR_3_Configuration::InitExtract:"));
    EXPECT_TRUE(contains(out, "Prepared FastNumEval!\n"));
    EXPECT_FALSE(contains(out, "FAILED"));
}

TEST(NumericConfigBuild, EveryInitialisationWiresTheRulesAgain) {
    Config config;
    ASSERT_TRUE(config.learnFields(kFields));
    for (const char* t : {kBnms, kRange}) ASSERT_TRUE(config.addValidator(t));
    ASSERT_TRUE(config.init());
    // Taken after the first build. An equal count after further rounds shows that the rule rows
    // replace the earlier ones and do not pile up.
    const int32_t rows = config.scoreMatrix().rowCount();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        LogCapture log;
        ASSERT_TRUE(config.init());
        const std::string out = log.take();
        // Re-wired, not parsed again.
        EXPECT_TRUE(contains(out, "Reset FastNumEval 0 (type "));
        EXPECT_TRUE(contains(out, "Reset FastNumEval 1 (type "));
        // This line is logged while a range text is parsed, so its absence shows that the existing
        // rule objects were used again.
        EXPECT_FALSE(contains(out, "RANGE: <"));
        EXPECT_TRUE(contains(out, "Prepared FastNumEval!\n"));
        EXPECT_EQ(config.scoreMatrix().rowCount(), rows);
        ASSERT_EQ(config.rules().size(), 2u);
        config.expectWired();

        // The rules still raise their words after the base emptied the matrix.
        ViewFixture page({"Net", "200.00", "Vat", "38.00", "Total", "238.00"});
        // Words count from 0, labels included, so 200.00 is word 1, 38.00 word 3 and 238.00 word
        // 5. Both halves of the sum text hold: 200 + 38 = 238 and 200 * 1.19 = 238.
        config.runRules(page);
        EXPECT_FLOAT_EQ(config.ruleCell(kTotal, 5), 1.0f);
        EXPECT_FLOAT_EQ(config.ruleCell(kNet, 1), 1.0f);
        EXPECT_FLOAT_EQ(config.ruleCell(kVat, 3), 1.0f);
    }
}

TEST(NumericConfigBuild, ABadTextAddedLaterLeavesTheRulesRaisingCells) {
    Config config;
    ASSERT_TRUE(config.learnFields(kFields));
    ASSERT_TRUE(config.addValidator(kBnms));
    ASSERT_TRUE(config.init());
    ASSERT_EQ(config.rules().size(), 1u);

    // Tax is not among the learned fields, yet adding succeeds: a text is checked against the
    // fields only when the rules are built, so the error shows at the next initialisation.
    ASSERT_TRUE(config.addValidator("Total = Net + Tax && Total = Net * 1.19"));
    LogCapture log;
    ASSERT_TRUE(config.init());  // a failed preparation fails no initialisation
    const std::string out = log.take();
    // The flag stays false although a rule is in force; it says whether the current texts were
    // built, not whether rules exist.
    EXPECT_FALSE(config.prepared());

    // The message quotes the stored text, without blanks, and must come before the general failure
    // line so that the log names the cause first.
    const size_t named = out.find(
        "Validator <Total=Net+Tax&&Total=Net*1.19> is not a RANGE, BNMS or BNMS5 expression "
        "over the learned fields.\n");
    const size_t failed = out.find("FAILED to prepare FastNumEval!\n");
    ASSERT_NE(named, std::string::npos) << out;
    ASSERT_NE(failed, std::string::npos);
    EXPECT_LT(named, failed);
    EXPECT_EQ(count(out, "FAILED to prepare FastNumEval!\n"), 2u);  // preparation and initialisation

    // A build is taken over as a whole or not at all. The one rule here is the earlier one, wired
    // into the fresh matrix again although the new build failed.
    ASSERT_EQ(config.rules().size(), 1u);
    config.expectWired();
    ViewFixture page({"Net", "200.00", "Vat", "38.00", "Total", "238.00"});
    config.runRules(page);
    EXPECT_FLOAT_EQ(config.ruleCell(kTotal, 5), 1.0f);
    EXPECT_FLOAT_EQ(config.ruleCell(kNet, 1), 1.0f);
    EXPECT_FLOAT_EQ(config.ruleCell(kVat, 3), 1.0f);

    // And so at every later initialisation.
    ASSERT_TRUE(config.init());
    config.runRules(page);
    EXPECT_FLOAT_EQ(config.ruleCell(kTotal, 5), 1.0f);
}

TEST(NumericConfigBuild, WithoutAnEarlierBuildABadTextLeavesNoRule) {
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        std::vector<const char*> texts;
    };
    // In the first case the sum text alone would build, but one bad text fails the whole set and
    // there is no earlier build to fall back on. Having no texts or no fields also counts as a
    // failed preparation, while the initialisation itself still succeeds.
    const Case cases[] = {
        {"one text of two is bad", kFields, {kBnms, "0 < Tota < 5"}},
        {"no texts", kFields, {}},
        {"no learned fields", {}, {kBnms}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        if (!c.fields.empty()) {
            ASSERT_TRUE(config.learnFields(c.fields));
        }
        for (const char* t : c.texts) ASSERT_TRUE(config.addValidator(t));
        LogCapture log;
        ASSERT_TRUE(config.init());
        const std::string out = log.take();
        EXPECT_FALSE(config.prepared());
        EXPECT_TRUE(config.rules().empty());
        EXPECT_TRUE(contains(out, "ZNDVR_3_Configuration::InitExtract:"));
        EXPECT_TRUE(contains(out, "FAILED to prepare FastNumEval!\n"));
        // Without learned fields there is no Total whose cells could be looked at.
        if (c.fields.empty()) continue;
        ViewFixture page({"Net", "200.00", "Vat", "38.00", "Total", "238.00"});
        config.runRules(page);
        for (int32_t w = 0; w < page.wordCount(); ++w) EXPECT_EQ(config.ruleCell(kTotal, w), 0.0f);
    }
}

// ---- rules follow their fields' names ------------------------------------------------------

TEST(NumericConfigNames, RulesFollowTheNamesOfTheFieldsTheyWereBuiltFrom) {
    struct Raised {
        int32_t field;
        int32_t word;  // on the page below
        bool raised;
    };
    // Each case learns a second set of fields over rules built from the first. The cells listed as
    // not raised include those that rules bound to the old indexes would have hit.
    struct Case {
        const char* name;
        std::vector<std::string> fields;  // learned after the first build
        bool prepared;
        bool parsedAgain;
        size_t rules;
        std::vector<Raised> cells;
    };
    // The first build is over Vendor Total Net Vat: Total 1, Net 2, Vat 3.
    const Case cases[] = {
        {"the rules' names at their places", {"Supplier", "Total", "Net", "Vat"}, true, false, 2,
         {{1, 0, true}, {2, 1, true}, {3, 2, true}}},
        {"the fields moved", {"Vendor", "Vat", "Total", "Net"}, true, true, 2,
         {{2, 0, true}, {3, 1, true}, {1, 2, true}, {1, 0, false}, {3, 2, false}}},
        // Vat is gone: the sum text fails, the range on Total still fits.
        {"a field renamed", {"Vendor", "Total", "Net", "Tax"}, false, true, 1,
         {{1, 0, true}, {2, 1, false}, {3, 2, false}}},
        // Nothing fits: the old range would raise the row of Sum.
        {"every field renamed", {"Vendor", "Sum", "Total", "Amount"}, false, true, 0,
         {{1, 0, false}, {2, 0, false}, {2, 1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        ASSERT_TRUE(config.learnFields({"Vendor", "Total", "Net", "Vat"}));
        for (const char* t : {kBnms, "0 < Total < 1000"}) ASSERT_TRUE(config.addValidator(t));
        ASSERT_TRUE(config.init());
        ASSERT_EQ(config.rules().size(), 2u);

        // The texts stay the same here and only the names change, so the initialisation has to
        // notice the difference by comparing names with those the rules were built from.
        ASSERT_TRUE(config.learnFields(c.fields));
        LogCapture log;
        ASSERT_TRUE(config.init());
        const std::string out = log.take();
        EXPECT_EQ(config.prepared(), c.prepared);
        EXPECT_EQ(contains(out, "RANGE: <"), c.parsedAgain);
        // After a failed build an old rule survives only if its fields' names still stand at their
        // old indexes. In the last case Total exists, but at index 2 and not 1, so the range is
        // dropped too.
        ASSERT_EQ(config.rules().size(), c.rules);
        config.expectWired();
        for (size_t i = 0; i < config.rules().size(); ++i) {
            const std::vector<int32_t>& fields = config.rules()[i].fields();
            for (size_t k = 0; k < fields.size(); ++k)
                EXPECT_EQ(config.getFieldName(fields[k]), config.ruleFieldNames()[i][k]);
        }

        ViewFixture page({"238.00", "200.00", "38.00"});
        config.runRules(page);
        for (const Raised& r : c.cells) {
            if (r.raised) {
                // A lower bound than the full 1.0 of the other tests: the point here is which
                // field's row was raised, not by how much.
                EXPECT_GT(config.ruleCell(r.field, r.word), 0.25f)
                    << "field " << r.field << " word " << r.word;
            } else {
                EXPECT_EQ(config.ruleCell(r.field, r.word), 0.0f)
                    << "field " << r.field << " word " << r.word;
            }
        }
    }
}

// ---- running on a document -----------------------------------------------------------------

TEST(NumericConfigRun, ATripleOnPageTwoRaisesOnlyPageTwoWords) {
    Config config;
    ASSERT_TRUE(config.learnFields(kFields));
    ASSERT_TRUE(config.addValidator(kBnms));
    ASSERT_TRUE(config.init());
    // Across the pages 119.00 = 100.00 + 19.00 would be a triple too.
    ViewFixture doc(std::vector<std::vector<std::string>>{
        {"100.00", "19.00"}, {"119.00", "Total", "238.00", "200.00", "38.00"}});
    LogCapture log;
    // Word numbers run on through the document: page 0 holds words 0 and 1, page 1 starts with
    // 119.00 as word 2 and has the true triple at words 4, 5 and 6.
    config.runRules(doc);
    const std::string out = log.take();

    EXPECT_FLOAT_EQ(config.ruleCell(kTotal, 4), 1.0f);
    EXPECT_FLOAT_EQ(config.ruleCell(kNet, 5), 1.0f);
    EXPECT_FLOAT_EQ(config.ruleCell(kVat, 6), 1.0f);
    // These are the three words of the triple split over both pages. A rule that looked at the
    // document as one list would raise them, since 100 * 1.19 = 119 as well.
    for (int32_t w : {0, 1, 2}) {
        for (int32_t f : {kTotal, kNet, kVat})
            EXPECT_EQ(config.ruleCell(f, w), 0.0f) << "field " << f << " word " << w;
    }
    // Page numbers in the log start at 0, and a page without any match is still visited.
    EXPECT_TRUE(contains(out, "FastNumEval page 0..."));
    EXPECT_TRUE(contains(out, "FastNumEval page 1..."));
    EXPECT_TRUE(contains(out, "ZNDVR_3_Configuration::ExtractCore:"));
}

TEST(NumericConfigRun, ADocumentOfUnknownClassRunsNoRule) {
    Config config;  // an extractor without classes knows no class
    ASSERT_TRUE(config.learnFields(kFields));
    ASSERT_TRUE(config.addValidator(kBnms));
    ASSERT_TRUE(config.init());
    ViewFixture doc({"Net", "200.00", "Vat", "38.00", "Total", "238.00"});
    std::stringstream egg(headerWithFields(kFields));
    LogCapture log;
    // The rules are built and the page would fit them, so the unknown class is the only thing that
    // keeps them from running. The absent page line in the log shows this directly, the zero cells
    // only by their effect.
    EXPECT_EQ(config.ExtractCore(doc.view(), egg), -1);
    const std::string out = log.take();
    EXPECT_FALSE(contains(out, "FastNumEval page"));
    for (int32_t w = 0; w < doc.wordCount(); ++w) {
        for (int32_t f : {kTotal, kNet, kVat}) EXPECT_EQ(config.ruleCell(f, w), 0.0f);
    }
    EXPECT_TRUE(config.results().empty());
}

// ---- learned on generated invoices ----------------------------------------------------------

const std::vector<synthetic::SyntheticDocument>& invoices() {
    // Generated once and kept until the process ends, so pointers to its documents, as the lists
    // of unseen ones hold, stay valid across tests.
    static const std::vector<synthetic::SyntheticDocument> docs = synthetic::generateInvoices();
    return docs;
}

// One BNMS text per VAT rate of the vendors.
std::vector<std::string> vatValidators() {
    std::vector<int32_t> rates;
    for (const synthetic::SyntheticDocument& d : invoices()) rates.push_back(d.vatPermille);
    // Sorting has to come first, since unique removes only neighbouring duplicates. One text per
    // rate is enough however many invoices share it.
    std::sort(rates.begin(), rates.end());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    std::vector<std::string> texts;
    for (const int32_t r : rates) {
        char ratio[32];
        // The rate is in thousandths and the text needs the factor from net to total: 190 gives
        // 1.190 and 70 gives 1.070. The padding to three digits matters, because 70 would
        // otherwise print as 1.70.
        std::snprintf(ratio, sizeof ratio, "%d.%03d", 1 + r / 1000, r % 1000);
        texts.push_back(std::string("Total = Net + Vat && Total = Net * ") + ratio);
    }
    return texts;
}

// The extractor learned from the learning invoices by the validating
// configuration (learning is the base's), once per process.
const std::string& learnedInvoiceExtractor() {
    // Any failed step yields an empty string, which the tests assert against before going on. As
    // the value is static, a failure is kept too and learning is not tried again in the same
    // process.
    static const std::string bytes = [] {
        cycle::Store source(synthetic::invoiceDeclaration(),
                            synthetic::learningDocuments(invoices()));
        if (!source.ok()) return std::string();
        std::stringstream egg = cycle::newStream();
        ZNDVR_3_Configuration config;
        cycle::connect(config, source.store(), egg);
        if (cycle::learn(config, source.store(), egg, false) <= 0) return std::string();
        // Finalising follows learning on the same stream, and the bytes are copied out only after
        // it, so the tests get the finished extractor.
        if (cycle::finalize(config, egg) != 0) return std::string();
        return egg.str();
    }();
    return bytes;
}

// The word of the view's document whose text is `text` on page `page`, or -1.
int32_t wordWithText(const InfoMineView& v, int32_t page, const std::string& text) {
    if (page < 0 || page >= v.document->pages) return -1;
    // The table holds the first word of each page plus one closing entry, so page + 1 is valid for
    // the last page as well. The first match wins; a text printed twice on a page gives its
    // earlier word.
    for (int32_t w = v.pageWordTable[page]; w < v.pageWordTable[page + 1]; ++w) {
        const char* t = zndvr_text::at(v.text, v.document->textLength, v.words[w].textOffset);
        if (t != nullptr && text == t) return w;
    }
    return -1;
}

// The learned order comes from the stored extractor and need not match the hand-made list above,
// so fields are looked up by name here. Returns -1 for a name that was not learned.
int32_t learnedIndex(const ZNDVR_1_Configuration& config, const char* name) {
    for (int32_t i = 0; i < config.fieldCount(); ++i) {
        const char* n = config.getFieldName(i);
        if (n != nullptr && std::strcmp(n, name) == 0) return i;
    }
    return -1;
}

TEST(NumericConfigLearned, ValidatorsRaiseTheTrueAmountsAndKeepExtractionRight) {
    const std::string& bytes = learnedInvoiceExtractor();
    ASSERT_FALSE(bytes.empty());
    const std::vector<const synthetic::SyntheticDocument*> unseen =
        synthetic::unseenDocuments(invoices());
    cycle::Store target(synthetic::invoiceDeclaration(), unseen);
    ASSERT_TRUE(target.ok());

    // Without validators, as the baseline.
    std::stringstream plainEgg = cycle::newStream();
    plainEgg << bytes;
    Config plain;
    ASSERT_TRUE(cycle::connect(plain, target.store(), plainEgg));
    const cycle::Accuracy without = cycle::measure(plain, target.store(), plainEgg, unseen);
    cycle::print("invoices without validators", plain, without);

    std::stringstream egg = cycle::newStream();
    egg << bytes;
    Config config;
    // The validators go in before connecting, because connecting initialises the extraction and
    // with it builds the rules; the next lines check that they are ready.
    for (const std::string& t : vatValidators()) ASSERT_TRUE(config.addValidator(t));
    ASSERT_TRUE(cycle::connect(config, target.store(), egg));
    ASSERT_TRUE(config.prepared());
    // Texts of the same form over the same fields join into one rule with several rates, as two
    // ranges of one field do.
    ASSERT_EQ(config.rules().size(), 1u);
    config.expectWired();

    // The rule rows of each document, before the next one empties them.
    const int32_t fields[3] = {learnedIndex(config, "Total"), learnedIndex(config, "Net"),
                               learnedIndex(config, "Vat")};
    const char* names[3] = {"Total", "Net", "Vat"};
    for (const int32_t f : fields) ASSERT_GE(f, 0);
    int32_t rowsRight = 0, rowsTotal = 0, othersRaised = 0;
    for (size_t d = 0; d < unseen.size(); ++d) {
        InfoMineView* v = target.store()->getDocument(static_cast<int32_t>(d));
        ASSERT_NE(v, nullptr);
        // A document whose class is not found ran no rule and is left out of the row count. The
        // class accuracy asserted at the end covers such documents.
        if (config.ExtractCore(v, egg) < 0) continue;
        for (int k = 0; k < 3; ++k) {
            const synthetic::FieldTruth* t = unseen[d]->field(std::string(names[k]));
            ASSERT_NE(t, nullptr);
            // Counted before the word is looked up, so an amount that cannot be found on its page
            // lowers the accuracy.
            ++rowsTotal;
            const int32_t want = wordWithText(*v, t->page, t->printed);
            if (want >= 0 && config.ruleCell(fields[k], want) > 0.25f) ++rowsRight;
            // A second occurrence of the right amount on the page counts as another word here,
            // since only the first one is taken as the wanted word.
            for (int32_t w = 0; w < config.scoreMatrix().words(); ++w)
                if (w != want && config.ruleCell(fields[k], w) > 0.25f) ++othersRaised;
        }
    }
    // With no document counted the accuracy is 0 and the test fails, where a division by zero
    // would give no usable number.
    const double rowAccuracy = rowsTotal ? double(rowsRight) / rowsTotal : 0.0;
    // Small numbers (quantities, line numbers) fit the sums too; the
    // mixer weighs them against the position and format rows.
    std::cout << "rule rows: the true amount raised in " << rowAccuracy << " (" << rowsRight
              << "/" << rowsTotal << "), other words raised per row "
              << (rowsTotal ? double(othersRaised) / rowsTotal : 0.0) << "\n";

    const cycle::Accuracy with = cycle::measure(config, target.store(), egg, unseen);
    cycle::print("invoices with validators", config, with);
    for (const std::string& m : with.misses) std::cout << "    miss " << m << "\n";

    EXPECT_GE(rowAccuracy, 0.9);
    EXPECT_GE(with.classAccuracy(), 1.0);
    EXPECT_GE(with.fieldAccuracy(), 0.9);
    // Checking the sums never costs a right value.
    for (int k = 0; k < 3; ++k) {
        const size_t f = static_cast<size_t>(fields[k]);
        // Both configurations read the same extractor bytes, so a field has the same index in both
        // and the counts can be compared position by position.
        EXPECT_GE(with.perFieldRight[f], without.perFieldRight[f]) << names[k];
    }
}

TEST(NumericConfigLearned, NoRuleRunsWhenTheClassRecordDoesNotRead) {
    const std::string& bytes = learnedInvoiceExtractor();
    ASSERT_FALSE(bytes.empty());
    const std::vector<const synthetic::SyntheticDocument*> unseen =
        synthetic::unseenDocuments(invoices());
    // One document is enough: the cases differ only in the stream handed to the extraction.
    cycle::Store target(synthetic::invoiceDeclaration(), {unseen[0]});
    ASSERT_TRUE(target.ok());
    std::stringstream egg = cycle::newStream();
    egg << bytes;
    Config config;
    for (const std::string& t : vatValidators()) ASSERT_TRUE(config.addValidator(t));
    // Connecting reads the intact stream, so header, fields and rules are in place for every case,
    // and only the later read of the class record can fail.
    ASSERT_TRUE(cycle::connect(config, target.store(), egg));
    const int32_t total = learnedIndex(config, "Total");
    const synthetic::FieldTruth* truth = unseen[0]->field(std::string("Total"));
    ASSERT_NE(truth, nullptr);

    struct Case {
        const char* name;
        std::string stream;  // what ExtractCore reads the class record from
        bool runs;
    };
    // The first stream ends right after the header, so a read of the class record finds no data.
    // The second has the full length but one repeated byte everywhere, so the read gets bytes that
    // form no valid record.
    const Case cases[] = {
        // The failures first: a class read once stays loaded.
        {"no class record", bytes.substr(0, sizeof(egg_header_t)), false},
        {"the record overwritten", std::string(bytes.size(), '\x5a'), false},
        {"class record read", bytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::stringstream in(c.stream);
        InfoMineView* v = target.store()->getDocument(0);
        ASSERT_NE(v, nullptr);
        const int32_t want = wordWithText(*v, truth->page, truth->printed);
        ASSERT_GE(want, 0);
        LogCapture log;
        const int32_t k = config.ExtractCore(v, in);
        const std::string out = log.take();
        // The result is negative when extraction fails, and the same flag must then decide whether
        // the log shows any page being run.
        EXPECT_EQ(k >= 0, c.runs) << k;
        EXPECT_EQ(contains(out, "FastNumEval page 0..."), c.runs);
        if (c.runs) {
            EXPECT_FLOAT_EQ(config.ruleCell(total, want), 1.0f);
        } else {
            // Checks the whole row, not only the true amount, so a rule raising some other word
            // after a failed read would show as well.
            for (int32_t w = 0; w < config.scoreMatrix().words(); ++w)
                EXPECT_EQ(config.ruleCell(total, w), 0.0f) << "word " << w;
        }
    }
}

}  // namespace
