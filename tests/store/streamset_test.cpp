/*
 * Checks the field declaration rules of the stream set base, its streamless state and which store
 * base names are accepted. A test builds a declaration, hands it to a set with no streams of its
 * own, then compares the return value, the class field id, the declaration read back and the
 * captured log text. Rules that vary with the fields run as a table of cases; replacement, type
 * rewriting and the debug listing have tests of their own. The log wording is part of what is
 * checked, so changing a message in the set means changing it here too.
 */
#include "zandavor/streamset.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "store/zdi_streamset_internal.h"
#include "test_support.h"
#include "zandavor/declaration.h"

using QkZandavor::FieldDeclaration;
using QkZandavor::StreamSetBase;

namespace {

using test_support::contains;
using test_support::LogCapture;

// The base is complete on its own; derived sets add their streams.
class PlainSet : public StreamSetBase {};

// One declare_field call as a table row. The constant "COMPANY" marks the class field, another
// non-empty constant makes a constant field, and "" leaves the field without one.
struct Field {
    int16_t id;
    const char* name;
    const char* type;
    const char* constant;
    bool required;
};

// The return value of declare_field is not looked at, so a row with a refused type simply drops
// out of the declaration and the case goes on with the rest.
FieldDeclaration declare(const std::vector<Field>& fields) {
    FieldDeclaration d;
    for (const Field& f : fields) d.declare_field(f.id, f.name, f.type, "", f.constant, f.required);
    return d;
}

struct DeclareCase {
    const char* name;
    std::vector<Field> fields;
    bool result;
    // -1 when no class field is found.
    int16_t classId;
    // Counts the class field but not other constants: Total, Vendor as COMPANY and Currency as EUR
    // give 2, not 3.
    unsigned long engineFields;
    const char* className;  // in the summary line
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DeclareCase; failures then show the case name instead of raw bytes.
void PrintTo(const DeclareCase& c, std::ostream* os) { *os << c.name; }

class DeclareFieldsTest : public testing::TestWithParam<DeclareCase> {};

TEST_P(DeclareFieldsTest, ClassFieldAndEngineFields) {
    const DeclareCase c = GetParam();
    PlainSet set;
    LogCapture log;
    EXPECT_EQ(set.DeclareFields(declare(c.fields)), c.result);
    const std::string out = log.take();
    EXPECT_EQ(set.GetCompanyFieldId(), c.classId);
    // The text around the number and the name pins both exactly: an expected 2 cannot match a
    // logged 12.
    EXPECT_TRUE(contains(out, "Found " + std::to_string(c.engineFields) +
                                  " decls required for engine. Class field is <" + c.className +
                                  ">.\n"))
        << out;
}

// In CapitalisedTypeIsUnknown "Amount" is refused, which leaves Vendor alone and a count of 1.
// Lower-case "company" is an ordinary constant, so that case counts just Total and finds no class
// field. The case names become test names and must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Declarations, DeclareFieldsTest,
    testing::Values(
        DeclareCase{"AmountClassAndConstant",
                    {{1, "Total", "amount", "", false},
                     {2, "Vendor", "integer", "COMPANY", false},
                     {3, "Currency", "string", "EUR", false}},
                    true, 2, 2, "Vendor"},
        DeclareCase{"NoClassField",
                    {{1, "Total", "amount", "", true}, {2, "Date", "date", "", false}},
                    false, -1, 2, "NONE"},
        DeclareCase{"CapitalisedTypeIsUnknown",
                    {{1, "Total", "Amount", "", false}, {2, "Vendor", "int", "COMPANY", true}},
                    true, 2, 1, "Vendor"},
        DeclareCase{"ConstantOnlyLooksLikeTheClassField",
                    {{1, "Vendor", "int", "company", false}, {2, "Total", "amount", "", false}},
                    false, -1, 1, "NONE"},
        DeclareCase{"Empty", {}, false, -1, 0, "NONE"}),
    [](const testing::TestParamInfo<DeclareCase>& info) { return std::string(info.param.name); });

TEST(DeclareFields, ClassFieldIsRequiredAndIntegerInTheSetsCopyOnly) {
    const FieldDeclaration client = declare({{1, "Total", "amount", "", false},
                                             {4, "Vendor", "string", "COMPANY", false}});
    PlainSet set;
    EXPECT_TRUE(set.DeclareFields(client));
    const FieldDeclaration stored = set.GetFieldDeclaration();
    EXPECT_EQ(stored.get_field_type(4), "int");
    EXPECT_TRUE(stored.get_field_is_required(4));
    EXPECT_FALSE(stored.get_field_is_required(1));
    // The caller's declaration must come through unchanged, since the set rewrites its own copy.
    EXPECT_EQ(client.get_field_type(4), "string");
    EXPECT_FALSE(client.get_field_is_required(4));
}

// Counterpart to the "string" class field, which becomes "int": "integer" already names an integer
// type and is not rewritten.
TEST(DeclareFields, IntegerClassFieldKeepsItsTypeName) {
    PlainSet set;
    EXPECT_TRUE(set.DeclareFields(declare({{7, "Vendor", "integer", "COMPANY", false}})));
    EXPECT_EQ(set.GetFieldDeclaration().get_field_type(7), "integer");
}

// Two class fields: the declaration keeps the one declared last, the set
// takes the highest id. Both rules hold side by side.
TEST(DeclareFields, TwoClassFields) {
    FieldDeclaration d;
    // The higher id is declared first so that the two rules give different answers, 3 for the last
    // declared and 9 for the highest.
    d.declare_field(9, "VendorB", "int", "", "COMPANY", false);
    d.declare_field(3, "VendorA", "string", "", "COMPANY", false);
    EXPECT_EQ(d.get_company_field_id(), 3);
    PlainSet set;
    EXPECT_TRUE(set.DeclareFields(d));
    EXPECT_EQ(set.GetCompanyFieldId(), 9);
    // Each was taken as the class field on the way: both are required ints.
    const FieldDeclaration stored = set.GetFieldDeclaration();
    EXPECT_EQ(stored.get_field_type(3), "int");
    EXPECT_TRUE(stored.get_field_is_required(3));
    EXPECT_TRUE(stored.get_field_is_required(9));
}

// declare_field refuses such a type, but the declarations can still be
// changed in place.
TEST(DeclareFields, UnknownTypeStaysDeclared) {
    PlainSet set;
    FieldDeclaration d = declare({{1, "Total", "amount", "", false}, {2, "Vendor", "int", "COMPANY", false}});
    d.get_declarations()[1].type = "Amount";
    LogCapture log;
    EXPECT_TRUE(set.DeclareFields(d));
    EXPECT_TRUE(contains(log.take(), "Unknown field type <Amount>. Ignoring...\n"));
    EXPECT_EQ(set.GetFieldDeclaration().get_field_name(1), "Total");
}

TEST(DeclareFields, DebugListing) {
    PlainSet set;
    LogCapture log(true);
    set.DeclareFields(declare({{1, "Total", "amount", "", true},
                               {2, "Vendor", "integer", "COMPANY", false},
                               {3, "Currency", "string", "EUR", false}}));
    const std::string out = log.take();
    EXPECT_TRUE(contains(out, "0: Field <Total> ID 1 type <amount> fixed <> const <> Required!\n"))
        << out;
    EXPECT_TRUE(contains(out, "Setting class field ID to 2!\n")) << out;
    // Vendor is declared as not required but listed as Required!, so the class field is changed
    // before its line is written. The leading number is the position from 0, not the id.
    EXPECT_TRUE(
        contains(out, "1: Field <Vendor> ID 2 type <integer> fixed <> const <COMPANY> Required!\n"))
        << out;
    EXPECT_TRUE(contains(out, "2: CONSTANT Field <Currency> ID 3 type <string> fixed <> const <EUR>\n"))
        << out;
}

// A later declaration replaces the earlier one whole.
TEST(DeclareFields, RedeclaringForgetsTheClassField) {
    PlainSet set;
    EXPECT_TRUE(set.DeclareFields(declare({{2, "Vendor", "int", "COMPANY", false}})));
    // False reports that there is no class field; the new declaration is stored all the same, as
    // the empty name for id 2 shows.
    EXPECT_FALSE(set.DeclareFields(declare({{1, "Total", "amount", "", false}})));
    EXPECT_EQ(set.GetCompanyFieldId(), -1);
    EXPECT_EQ(set.GetFieldDeclaration().get_field_name(2), "");
}

TEST(StreamSetBase, MembersAndSlots) {
    PlainSet set;
    EXPECT_EQ(set.GetCompanyFieldId(), -1);
    EXPECT_EQ(set.GetCurrentDocument(), 0u);
    EXPECT_EQ(set.GetTermDocumentNumber(), 0u);
    EXPECT_NE(set.GetInfoMine(), nullptr);
    EXPECT_EQ(set.GetStreamXTR(), nullptr);
    EXPECT_EQ(set.GetStreamMTB(), nullptr);
    EXPECT_EQ(set.GetStreamZBM(), nullptr);
    std::stringstream xtr;
    set.SetStreamXTR(&xtr);
    EXPECT_EQ(set.GetStreamXTR(), &xtr);
    // A non-zero value is needed here, or the check for 0 after Close would pass without any
    // reset.
    set.SetCurrentDocument(5);
    EXPECT_EQ(set.GetCurrentDocument(), 5u);
    EXPECT_TRUE(set.Open());
    EXPECT_TRUE(set.Close());
    EXPECT_EQ(set.GetCurrentDocument(), 0u);
    // The store and the stream outlive Close.
    EXPECT_NE(set.GetInfoMine(), nullptr);
    EXPECT_EQ(set.GetStreamXTR(), &xtr);
}

TEST(StreamSetBase, NoDocumentWithoutAStore) {
    PlainSet set;
    // Starts with three pages so that the final check proves the failed call emptied the vector.
    std::vector<QkZandavor::Bitmap> pages(3);
    LogCapture log;
    EXPECT_EQ(set.GetDocumentAdapter(0, pages), nullptr);
    EXPECT_TRUE(pages.empty());
}

TEST(StoreBaseName, CharactersAProjectFileCannotHold) {
    // One capture spans both loops, so the log is searched once at the end for the message about
    // the last bad name.
    LogCapture log;
    for (const char* good : {"out/store", "C:\\data\\store", "./a b.c"})
        EXPECT_TRUE(zdi_streamset::storeBaseNameIsValid(good, "test")) << good;
    for (const char* bad : {"a<b", "a>b", "a\rb", "a\nb", "~/store"})
        EXPECT_FALSE(zdi_streamset::storeBaseNameIsValid(bad, "test")) << bad;
    EXPECT_TRUE(contains(log.take(), "Base name <~/store> cannot be named in a project file"));
}

}  // namespace
