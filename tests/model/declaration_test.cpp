/*
 * Checks the rules by which fields and validators are declared, looked up and copied. A field
 * declaration keeps two maps, from id to field and from name to id, plus the id of the class
 * field, and a declaring call must either update them together or change nothing. To prove the
 * second, tests take a snapshot of the whole state, make a call that is refused and compare again.
 * Most lookups run against one sample declaration, whose ids have gaps on purpose of the
 * unknown-id checks. Validators follow the same first-one-wins rule with a single map.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"
#include "zandavor/declaration.h"

using QkZandavor::FieldDeclaration;
using QkZandavor::ValidatorDeclaration;

namespace {

// Everything a declaration holds, in a form that compares.
using DeclTuple = std::tuple<std::string, std::string, std::string, std::string, bool>;

// Holds its own copies, so later changes to the declaration cannot reach it. The defaulted
// comparison covers both maps and the class field id, and a new member would be included by
// itself.
struct Snapshot {
    int16_t companyId;
    std::map<int16_t, DeclTuple> byId;
    std::map<std::string, int16_t> byName;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const FieldDeclaration& d) {
    // The values follow the member order; byId starts empty and is filled field by field below.
    Snapshot s{d.get_company_field_id(), {}, d.get_inverse_declarations()};
    for (const auto& [id, decl] : d.get_declarations())
        s.byId[id] = {decl.name, decl.type, decl.format, decl.constant, decl.required};
    return s;
}

// Field 1 is the class field, field 9 has an ordinary constant, and 3 and 4 are plain. EXPECT is
// used rather than ASSERT because an ASSERT can only return from a void function.
FieldDeclaration sampleDeclaration() {
    FieldDeclaration d;
    EXPECT_TRUE(d.declare_field(1, "Vendor", "int", "", "COMPANY", false));
    EXPECT_TRUE(d.declare_field(3, "Total", "amount", "#.##", "", true));
    EXPECT_TRUE(d.declare_field(4, "Date", "date", "dd.mm.yyyy", "", false));
    EXPECT_TRUE(d.declare_field(9, "Currency", "string", "", "EUR", false));
    return d;
}

}  // namespace

TEST(FieldDeclaration, DefaultIsEmpty) {
    const FieldDeclaration d;
    // -1 stands for "no class field" here and for "no such name" in get_field_id.
    EXPECT_EQ(d.get_company_field_id(), -1);
    EXPECT_TRUE(d.get_declarations().empty());
    EXPECT_TRUE(d.get_inverse_declarations().empty());
}

TEST(FieldDeclaration, DeclaredFieldsReadBack) {
    const FieldDeclaration d = sampleDeclaration();
    EXPECT_EQ(d.get_field_id("Total"), 3);
    EXPECT_EQ(d.get_field_name(3), "Total");
    EXPECT_EQ(d.get_field_type(3), "amount");
    EXPECT_EQ(d.get_field_format(3), "#.##");
    EXPECT_EQ(d.get_field_constant(3), "");
    EXPECT_TRUE(d.get_field_is_required(3));
    EXPECT_EQ(d.get_field_constant(9), "EUR");
    EXPECT_FALSE(d.get_field_is_required(4));
    EXPECT_EQ(d.get_company_field_id(), 1);

    // Both maps are ordered: ids ascending, names byte-wise.
    std::vector<int16_t> ids;
    for (const auto& entry : d.get_declarations()) ids.push_back(entry.first);
    EXPECT_EQ(ids, (std::vector<int16_t>{1, 3, 4, 9}));
    std::vector<std::string> names;
    for (const auto& entry : d.get_inverse_declarations()) names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Currency", "Date", "Total", "Vendor"}));
}

TEST(FieldDeclaration, UnknownIdOrNameGivesNeutralValues) {
    const FieldDeclaration d = sampleDeclaration();
    // One id below the declared ones, one in a gap between them, the -1 used for "none", and the
    // largest int16_t.
    for (const int16_t id : {int16_t{0}, int16_t{2}, int16_t{-1}, int16_t{32767}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(d.get_field_name(id), "");
        EXPECT_EQ(d.get_field_type(id), "");
        // An empty text alone does not prove that an id is unknown: field 1 is declared with an
        // empty format. Whether an id exists has to be asked of the map.
        EXPECT_EQ(d.get_field_format(id), "");
        EXPECT_EQ(d.get_field_constant(id), "");
        EXPECT_FALSE(d.get_field_is_required(id));
    }
    // Names match exactly.
    for (const char* name : {"", "total", "Total ", "Tota", "TOTAL"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(d.get_field_id(name), -1);
    }
}

TEST(FieldDeclaration, ClashLeavesDeclarationAsItWas) {
    struct Case {
        const char* what;
        int16_t id;
        const char* name;
        const char* constant;
    };
    // In "id clash with another's name" the id and the name belong to two different fields. The
    // last two rows carry the class constant, so they also show that a refused call does not move
    // the class field id away from 1.
    const Case cases[] = {
        {"id clash", 3, "Net", ""},
        {"name clash", 5, "Total", ""},
        {"id and name clash", 3, "Total", ""},
        {"id clash with another's name", 3, "Date", ""},
        {"id clash of a class field", 3, "Vendor2", "COMPANY"},
        {"name clash of a class field", 7, "Date", "COMPANY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sample for each case, so that one clash cannot influence the next.
        FieldDeclaration d = sampleDeclaration();
        const Snapshot before = snapshot(d);
        // The type is a listed one, so only the clash can cause the refusal. Type, format and the
        // required flag differ from field 3's, so an overwritten entry would show in the snapshot.
        EXPECT_FALSE(d.declare_field(c.id, c.name, "string", "f", c.constant, true));
        EXPECT_EQ(snapshot(d), before);
    }
}

// An ordinary field must have one of the listed type names, spelled
// exactly; the class field and constant fields are not learned by their
// type and keep any name.
TEST(FieldDeclaration, UnknownTypeNameOfAnOrdinaryFieldIsRefused) {
    struct Case {
        const char* type;
        const char* constant;
        bool declared;
    };
    // Case and trailing blanks count. "int" and "integer" are both accepted, and the type is
    // stored as it was written, not turned into one common spelling. The last row shows that any
    // constant lifts the check, not just the class one.
    const Case cases[] = {
        {"money", "", false},   {"Amount", "", false}, {"AMOUNT", "", false}, {"amount ", "", false},
        {"", "", false},        {"integers", "", false},
        {"string", "", true},   {"amount", "", true},  {"integer", "", true}, {"int", "", true},
        {"date", "", true},     {"phrase", "", true},
        {"number", "COMPANY", true}, {"Amount", "COMPANY", true}, {"money", "EUR", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("<") + c.type + "> const <" + c.constant + ">");
        FieldDeclaration d = sampleDeclaration();
        const Snapshot before = snapshot(d);
        // Capturing starts after the sample is built, so the log holds the lines of this one call.
        test_support::LogCapture capture;
        const bool declared = d.declare_field(20, "Extra", c.type, "", c.constant, false);
        const std::string log = capture.take();
        EXPECT_EQ(declared, c.declared);
        if (c.declared) {
            EXPECT_EQ(d.get_field_type(20), c.type);
            EXPECT_EQ(log, "");
        } else {
            // A refusal must leave no trace in the maps, but it must name the field and the type
            // in the log.
            EXPECT_EQ(snapshot(d), before);
            EXPECT_NE(log.find("Field 20 <Extra>: unknown type <" + std::string(c.type) + ">"),
                      std::string::npos)
                << log;
        }
    }
}

TEST(FieldDeclaration, ClashOnNameKeepsFirstIdAndLeavesNewIdUndeclared) {
    FieldDeclaration d;
    EXPECT_TRUE(d.declare_field(3, "Total", "amount", "", "", true));
    EXPECT_FALSE(d.declare_field(4, "Total", "string", "", "", false));
    EXPECT_EQ(d.get_field_id("Total"), 3);
    EXPECT_EQ(d.get_field_name(4), "");
    // get_field_name gives "" for an absent id, so the map itself is asked whether the refused
    // call left an entry behind.
    EXPECT_EQ(d.get_declarations().count(4), 0u);

    // The other way round: the id is taken and the name is free, so the name must not end up in
    // the inverse map.
    EXPECT_FALSE(d.declare_field(3, "Net", "amount", "", "", true));
    EXPECT_EQ(d.get_field_id("Net"), -1);
    EXPECT_EQ(d.get_field_name(3), "Total");
}

TEST(FieldDeclaration, OnlyExactCompanyConstantMakesClassField) {
    struct Case {
        const char* constant;
        bool isClassField;
    };
    const Case cases[] = {
        {"COMPANY", true},    {"company", false}, {"Company", false}, {"COMPANY ", false},
        {" COMPANY", false},  {"COMPAN", false},  {"COMPANYX", false}, {"", false},
        {"EUR", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.constant);
        FieldDeclaration d;
        EXPECT_TRUE(d.declare_field(6, "Vendor", "int", "", c.constant, false));
        EXPECT_EQ(d.get_company_field_id(), c.isClassField ? 6 : -1);
    }

    FieldDeclaration d;
    // The explicit length keeps the zero byte as an eighth character. A comparison by C string
    // would stop there and take the text for the class constant.
    EXPECT_TRUE(d.declare_field(6, "Vendor", "int", "", std::string("COMPANY\0", 8), false));
    EXPECT_EQ(d.get_company_field_id(), -1);
}

TEST(FieldDeclaration, LastDeclaredCompanyFieldIsClassField) {
    FieldDeclaration d;
    EXPECT_TRUE(d.declare_field(5, "Vendor", "int", "", "COMPANY", true));
    // The ids run 5, 2, 8, so neither the lowest nor the highest id would explain each result,
    // only the latest call does.
    EXPECT_TRUE(d.declare_field(2, "Supplier", "int", "", "COMPANY", true));
    EXPECT_EQ(d.get_company_field_id(), 2);
    EXPECT_TRUE(d.declare_field(8, "Payee", "int", "", "COMPANY", false));
    EXPECT_EQ(d.get_company_field_id(), 8);
    // An ordinary field declared after them does not change it.
    EXPECT_TRUE(d.declare_field(1, "Total", "amount", "", "", true));
    EXPECT_EQ(d.get_company_field_id(), 8);
    // Both earlier class fields stay declared.
    EXPECT_EQ(d.get_field_constant(5), "COMPANY");
    EXPECT_EQ(d.get_field_constant(2), "COMPANY");
}

TEST(FieldDeclaration, CopyAndAssignmentCopyEverything) {
    const FieldDeclaration original = sampleDeclaration();
    FieldDeclaration copy(original);
    EXPECT_EQ(snapshot(copy), snapshot(original));

    FieldDeclaration assigned;
    // The target starts with a field and a class field id of its own. Both must be gone after the
    // assignment, which replaces and does not merge.
    EXPECT_TRUE(assigned.declare_field(2, "Other", "int", "", "COMPANY", false));
    assigned = original;
    EXPECT_EQ(snapshot(assigned), snapshot(original));

    const Snapshot before = snapshot(original);
    EXPECT_TRUE(copy.declare_field(12, "Net", "amount", "", "COMPANY", false));
    // get_declarations gives access to the live map. Id 3 exists, so this edits it in place; with
    // an absent id the brackets would add an entry that the name map does not know.
    copy.get_declarations()[3].format = "changed";
    EXPECT_EQ(snapshot(original), before);

    FieldDeclaration& alias = assigned;
    // This is self-assignment: an operator that cleared its maps before copying would lose
    // everything here.
    assigned = alias;
    EXPECT_EQ(snapshot(assigned), before);
}

TEST(ValidatorDeclaration, DuplicateIdKeepsFirstText) {
    ValidatorDeclaration v;
    EXPECT_TRUE(v.declare_validator(1, "RANGE(3, 0, 100000)"));
    EXPECT_FALSE(v.declare_validator(1, "BNMS(3, 4, 5)"));
    EXPECT_EQ(v.get_validator(1), "RANGE(3, 0, 100000)");
    // Negative ids are allowed, and two ids may hold the same text. Being the smaller key, -2
    // comes first in the map.
    EXPECT_TRUE(v.declare_validator(-2, "BNMS(3, 4, 5)"));
    EXPECT_EQ(v.get_declarations().size(), 2u);
    EXPECT_EQ(v.get_declarations().begin()->first, -2);
    EXPECT_EQ(v.get_validator(7), "");
}

TEST(ValidatorDeclaration, CopyAndAssignmentCopyTheMap) {
    ValidatorDeclaration v;
    // The texts are kept as given; "a" is accepted although it has no call form like the
    // validators above.
    EXPECT_TRUE(v.declare_validator(1, "a"));
    EXPECT_TRUE(v.declare_validator(2, "b"));

    ValidatorDeclaration copy(v);
    EXPECT_TRUE(copy.declare_validator(3, "c"));
    EXPECT_EQ(v.get_declarations().size(), 2u);
    EXPECT_EQ(copy.get_validator(2), "b");

    ValidatorDeclaration assigned;
    // Id 1 exists on both sides with different texts. Assignment must take the source's text,
    // whereas declare_validator would keep the old one.
    EXPECT_TRUE(assigned.declare_validator(1, "old"));
    assigned = v;
    EXPECT_EQ(assigned.get_validator(1), "a");
    EXPECT_EQ(assigned.get_declarations(), v.get_declarations());
    ValidatorDeclaration& alias = assigned;
    assigned = alias;
    EXPECT_EQ(assigned.get_declarations(), v.get_declarations());
}
