/*
 * Checks the byte tables behind character comparison: the fold map, the class flags, the dense
 * codes and the sets of bytes that may be confused with one another. The expected values are
 * spelled out in arrays, and the expected confusion sets are derived from them by a small model.
 * One parameterised suite compares all 256 bytes with that model for six ways of obtaining a
 * table, covering the default and the plain variant. The single tests after it repeat telling
 * cases with literal numbers, so they do not depend on the model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "model/zndvr_alphatable.h"

namespace {

// ---- expected data, worked out by hand from the character-set rules ---------

// Default fold map, 16 bytes a row; 0 = not folded.
constexpr unsigned char kDefaultFold[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0, 0, 0, 0,  // 0x30
    '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',  // 0x40
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 0, 0, 0, 0, 0,  // 0x50
    0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',  // 0x60
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 0, 0, 0, 0, 0,  // 0x70
    0, 0, 0, 'F', 0, 0, 0, 0, 0, 0, 'S', 0, 'O', 0, 'Z', 0,  // 0x80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'S', 0, 'O', 0, 'Z', 'Y',  // 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xA0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xB0
    'A', 'A', 'A', 'A', 'A', 'A', 'A', 'C', 'E', 'E', 'E', 'E', 'I', 'I', 'I', 'I',  // 0xC0
    'D', 'N', 'O', 'O', 'O', 'O', 'O', 0, 'O', 'U', 'U', 'U', 'U', 'Y', 0, 'S',  // 0xD0
    'A', 'A', 'A', 'A', 'A', 'A', 'A', 'C', 'E', 'E', 'E', 'E', 'I', 'I', 'I', 'I',  // 0xE0
    'O', 'N', 'O', 'O', 'O', 'O', 'O', 0, 'O', 'U', 'U', 'U', 'U', 'Y', 0, 'Y',  // 0xF0
};

// Default class flags: 1 digit, 2 letter, 4 punctuation, 12 separator,
// 16 currency, 20 currency punctuation, 32 white space.
constexpr uint8_t kDefaultFlags[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 32, 32, 32, 32, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    32, 4, 4, 4, 20, 4, 4, 4, 4, 4, 4, 4, 12, 4, 12, 4,  // 0x20
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 12, 4, 4, 4, 4,  // 0x30
    4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0x40
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4,  // 0x50
    4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0x60
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 0,  // 0x70
    16, 0, 12, 2, 12, 12, 0, 0, 4, 4, 2, 4, 2, 0, 2, 0,  // 0x80
    0, 4, 4, 4, 4, 12, 4, 4, 4, 0, 2, 4, 2, 0, 2, 2,  // 0x90
    0, 4, 16, 16, 0, 16, 4, 0, 4, 0, 0, 0, 0, 0, 0, 0,  // 0xA0
    0, 4, 0, 0, 4, 0, 0, 12, 12, 0, 0, 0, 0, 0, 0, 4,  // 0xB0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xC0
    2, 2, 2, 2, 2, 2, 2, 0, 2, 2, 2, 2, 2, 2, 0, 2,  // 0xD0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xE0
    2, 2, 2, 2, 2, 2, 2, 0, 2, 2, 2, 2, 2, 2, 0, 2,  // 0xF0
};

// Plain class flags: only 'A'-'Z' are letters.
constexpr uint8_t kPlainFlags[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 32, 32, 32, 32, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    32, 4, 4, 4, 20, 4, 4, 4, 4, 4, 4, 4, 12, 4, 12, 4,  // 0x20
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 12, 4, 4, 4, 4,  // 0x30
    4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0x40
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4,  // 0x50
    4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 0,  // 0x70
    16, 0, 12, 0, 12, 12, 0, 0, 4, 4, 0, 4, 0, 0, 0, 0,  // 0x80
    0, 4, 4, 4, 4, 12, 4, 4, 4, 0, 0, 4, 0, 0, 0, 0,  // 0x90
    0, 4, 16, 16, 0, 16, 4, 0, 4, 0, 0, 0, 0, 0, 0, 0,  // 0xA0
    0, 4, 0, 0, 4, 0, 0, 12, 12, 0, 0, 0, 0, 0, 0, 4,  // 0xB0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xC0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xD0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xE0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xF0
};

// Dense codes (the same in both variants): '0'-'9' 1-10, '@' 11, 'A'-'Z'
// 12-37 with everything that folds to them.
constexpr uint8_t kDenseCodes[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0,  // 0x30
    11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,  // 0x40
    27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 0, 0, 0, 0, 0,  // 0x50
    0, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,  // 0x60
    27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 0, 0, 0, 0, 0,  // 0x70
    0, 0, 0, 17, 0, 0, 0, 0, 0, 0, 30, 0, 26, 0, 37, 0,  // 0x80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 0, 26, 0, 37, 36,  // 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xA0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xB0
    12, 12, 12, 12, 12, 12, 12, 14, 16, 16, 16, 16, 20, 20, 20, 20,  // 0xC0
    15, 25, 26, 26, 26, 26, 26, 0, 26, 32, 32, 32, 32, 36, 0, 30,  // 0xD0
    12, 12, 12, 12, 12, 12, 12, 14, 16, 16, 16, 16, 20, 20, 20, 20,  // 0xE0
    26, 25, 26, 26, 26, 26, 26, 0, 26, 32, 32, 32, 32, 36, 0, 36,  // 0xF0
};

// The plain fold map keeps exactly these bytes as themselves.
std::array<unsigned char, 256> plainFold() {
    // Both ends of each range belong to it. The gaps are deliberate: 215, 222, 247 and 254 are not
    // kept. Comma and point are kept here although their default entries are 0; fold() returns the
    // same byte either way, so the difference shows only in the raw map.
    const int kept[][2] = {{',', ','}, {'.', '.'}, {'0', '9'}, {64, 90}, {'a', 'z'},
                           {192, 214}, {216, 221}, {223, 246}, {248, 253}, {255, 255}};
    // The braces set each entry to 0, which means not folded, before the kept ranges are filled
    // in.
    std::array<unsigned char, 256> fold{};
    for (const auto& r : kept)
        for (int c = r[0]; c <= r[1]; ++c) fold[c] = static_cast<unsigned char>(c);
    return fold;
}

// The confusion pairs the OCR is known for, between exactly these bytes.
bool fixedPair(int a, int b) {
    // The relation does not chain: '^' pairs with '.' and '.' with ',', but '^' does not pair with
    // ','. A group of three such as '-', '_' and '/' therefore needs all its pairs listed.
    const char pairs[][2] = {{'-', '_'}, {'-', '/'}, {'_', '/'}, {'.', ','}, {';', ','}, {';', '.'},
                             {'^', '.'}, {'`', '.'}, {'B', '8'}, {'I', '1'}, {'O', '0'}, {'S', '5'}};
    // Each pair is listed once and tried in both orders, which makes the relation symmetric.
    for (const auto& p : pairs)
        if ((a == p[0] && b == p[1]) || (a == p[1] && b == p[0])) return true;
    return false;
}

// The model of one table variant. The confusion sets are not stored but worked out from the fold
// map and the pairs, so a change to either expected input alters the expected sets as well.
struct Expected {
    std::array<unsigned char, 256> fold;
    // Points at one of the constant arrays above, which outlive each test, so copying this struct
    // is harmless.
    const uint8_t* flags;
    bool inSet(int a, int b) const {
        // Equality comes first so that a byte without a fold still belongs to its own set. The
        // test against 0 is needed because unfolded bytes share that entry: without it bytes 1 and
        // 2, both 0 in the map, would count as confusable.
        return a == b || (fold[a] != 0 && fold[a] == fold[b]) || fixedPair(a, b);
    }
};

Expected expectedDefault() {
    Expected e{{}, kDefaultFlags};
    for (int c = 0; c < 256; ++c) e.fold[c] = kDefaultFold[c];
    return e;
}

Expected expectedPlain() { return Expected{plainFold(), kPlainFlags}; }

// ---- whole-table checks, for every way of obtaining a table ------------------

struct Variant {
    // Also becomes part of the test name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    // A function rather than a finished table, so that each test builds its own when it runs.
    AlphaTable (*make)();
    // Chooses the expected data; a wrong value here would compare a good table with the wrong
    // arrays.
    bool plain;
};

// Names the variant in test listings instead of dumping its bytes.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

// GoogleTest makes a new fixture object for each test and variant and sets the parameter before
// constructing it, which is why the member initialisers may call GetParam().
class AlphaTableWhole : public ::testing::TestWithParam<Variant> {
protected:
    AlphaTable table = GetParam().make();
    Expected expected = GetParam().plain ? expectedPlain() : expectedDefault();
};

// Collects the bytes where a check fails, so one failure line shows them all.
template <typename Check>
std::string mismatches(Check check) {
    // The check returns an empty string for a byte that passes. The callers compare the result
    // with "", so a failure prints the whole list at once.
    std::string out;
    for (int c = 0; c < 256; ++c) {
        const std::string what = check(c);
        if (!what.empty()) out += "byte " + std::to_string(c) + ": " + what + "\n";
    }
    return out;
}

TEST_P(AlphaTableWhole, FoldMapAndFold) {
    EXPECT_EQ(mismatches([&](int c) -> std::string {
                  // The raw entry and the result of fold() are checked separately because they
                  // differ for unfolded bytes: '-' has entry 0, but fold('-') must give '-' back
                  // and not 0.
                  const int raw = table.foldMap()[c];
                  const int folded = table.fold(c);
                  const int want = expected.fold[c];
                  if (raw != want) return "entry " + std::to_string(raw) + " want " + std::to_string(want);
                  if (folded != (want != 0 ? want : c)) return "fold " + std::to_string(folded);
                  return "";
              }),
              "");
}

TEST_P(AlphaTableWhole, ClassFlagsAndPredicates) {
    EXPECT_EQ(mismatches([&](int c) -> std::string {
                  const int flags = table.classFlags(c);
                  const int want = expected.flags[c];
                  if (flags != want) return "flags " + std::to_string(flags) + " want " + std::to_string(want);
                  // The flags are bits. Letter is bit 2, and the mask 3 joins it with digit bit 1,
                  // so both predicates must follow from the flags. In the plain variant 'k' has
                  // flags 0 and is neither.
                  if (table.isLetter(c) != ((want & 2) != 0)) return "isLetter";
                  if (table.isAlnum(c) != ((want & 3) != 0)) return "isAlnum";
                  return "";
              }),
              "");
}

TEST_P(AlphaTableWhole, DenseCodesAreThoseOfTheDefaultTable) {
    EXPECT_EQ(mismatches([&](int c) -> std::string {
                  // Plain tables are held to the same codes, although their fold map differs: 'a'
                  // keeps code 12, that of 'A', even where it folds only to itself.
                  const int code = table.denseCode(c);
                  if (code != kDenseCodes[c])
                      return "code " + std::to_string(code) + " want " + std::to_string(kDenseCodes[c]);
                  return "";
              }),
              "");
}

TEST_P(AlphaTableWhole, ConfusionSetsHoldSelfSameFoldAndFixedPairs) {
    EXPECT_EQ(mismatches([&](int a) -> std::string {
                  std::string bad;
                  // Goes through all 256 by 256 ordered pairs, so a pair entered in one direction
                  // only would show up as a difference.
                  for (int b = 0; b < 256; ++b)
                      if (table.inConfusionSet(a, b) != expected.inSet(a, b)) bad += " " + std::to_string(b);
                  return bad.empty() ? "" : "members differ at" + bad;
              }),
              "");
}

TEST_P(AlphaTableWhole, ConfusableFlagsAreTheClassesOfTheSet) {
    EXPECT_EQ(mismatches([&](int a) -> std::string {
                  // The expected value is the union of the flags of each byte in the set, the byte
                  // itself included. For '5' the set brings in 'S', so digit 1 and letter 2 make
                  // 3. It is built from the model and not from the table's own sets, so an error
                  // there cannot hide one here.
                  int want = 0;
                  for (int b = 0; b < 256; ++b)
                      if (expected.inSet(a, b)) want |= expected.flags[b];
                  const int got = table.confusableFlags(a);
                  if (got != want) return "flags " + std::to_string(got) + " want " + std::to_string(want);
                  return "";
              }),
              "");
}

AlphaTable freshDefault() { return AlphaTable(); }
AlphaTable freshPlain() {
    AlphaTable t;
    t.resetPlain();
    return t;
}
// A second reset must change nothing, so it may not build on the default contents that the first
// one replaced.
AlphaTable plainTwice() {
    AlphaTable t;
    t.resetPlain();
    t.resetPlain();
    return t;
}
AlphaTable copyOfPlain() {
    // This source is destroyed when the function returns, so the copy has to hold its own data to
    // pass the checks.
    const AlphaTable plain = freshPlain();
    AlphaTable copy;  // default until assigned: every member must be overwritten
    copy = plain;
    return copy;
}
// Returned by value, so the tests work on a copy and the table shared by the process stays
// untouched.
AlphaTable processDefault() { return ZNDVR_AlphaTable_Default; }
// The spare table is expected to hold the default contents, not the plain ones.
AlphaTable processSpare() { return ZNDVR_AlphaTable_Spare; }

// Runs the five whole-table tests for each of the six variants, 30 tests in all. A new way of
// producing a table is covered by adding one line here.
INSTANTIATE_TEST_SUITE_P(Variants, AlphaTableWhole,
                         ::testing::Values(Variant{"Default", freshDefault, false},
                                           Variant{"Plain", freshPlain, true},
                                           Variant{"PlainTwice", plainTwice, true},
                                           Variant{"CopyOfPlain", copyOfPlain, true},
                                           Variant{"ProcessDefault", processDefault, false},
                                           Variant{"ProcessSpare", processSpare, false}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return info.param.name; });

}  // namespace

// ---- single cases -----------------------------------------------------------

TEST(AlphaTable, FoldTakesTheArgumentModulo256) {
    const AlphaTable t;
    struct Case {
        int in;
        int want;
    };
    // Covers callers that pass a plain char. Where char is signed, byte 0xE9 arrives as -23, and
    // -23 + 256 = 233, which folds to 'E'; 233 + 256 comes down to 233 as well. A byte without a
    // fold returns in the range 0 to 255, so 0xD7 must give 215 and not -41.
    const Case cases[] = {
        {'e', 'E'},        {233, 'E'},       {232, 'E'},  {215, 215}, {'-', '-'},
        {static_cast<char>(0xE9), 'E'},      {233 + 256, 'E'},        {-23, 'E'},
        {static_cast<char>(0xD7), 0xD7},     {static_cast<char>(0xFF), 'Y'},
    };
    for (const Case& c : cases) EXPECT_EQ(t.fold(c.in), c.want) << "input " << c.in;
}

TEST(AlphaTable, ClassFlagsOfTypicalBytes) {
    AlphaTable plain;
    plain.resetPlain();
    const AlphaTable def;
    struct Case {
        int byte, inDefault, inPlain;
    };
    // Combined classes contain the punctuation bit: '$' is currency 16 plus punctuation 4. The two
    // variants part over 'x' and 0xE9, which are letters by default and have no class in the plain
    // table.
    const Case cases[] = {{'$', 20, 20}, {',', 12, 12}, {'@', 4, 4}, {' ', 32, 32},
                          {'x', 2, 0},   {163, 16, 16}, {static_cast<char>(0xE9), 2, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(def.classFlags(c.byte), c.inDefault) << "byte " << c.byte;
        EXPECT_EQ(plain.classFlags(c.byte), c.inPlain) << "byte " << c.byte;
    }
}

TEST(AlphaTable, DenseCodesSurviveResetPlain) {
    AlphaTable t;
    const int bytes[] = {'0', '9', 'A', 'a', 'Z', '-'};
    const int codes[] = {1, 10, 12, 12, 37, 0};
    // The first pass reads the default table and the second the one left by resetPlain(). 'A' and
    // 'a' share code 12 in both, and '-' has none, shown as 0.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 6; ++i) EXPECT_EQ(t.denseCode(bytes[i]), codes[i]) << "pass " << pass;
        t.resetPlain();
    }
}

TEST(AlphaTable, ConfusionSetOfO) {
    // Seventeen bytes that fold to 'O', counting 'O' itself, and '0' from the pair list. Byte 215
    // sits among them in value but has no fold, so it stays out.
    const std::vector<int> defaultMembers = {'O', 'o', 210, 211, 212, 213, 214, 216, 240, 242,
                                             243, 244, 245, 246, 248, 140, 156, '0'};
    AlphaTable t;
    for (int b = 0; b < 256; ++b) {
        const bool want = std::find(defaultMembers.begin(), defaultMembers.end(), b) != defaultMembers.end();
        EXPECT_EQ(t.inConfusionSet('O', b), want) << "default, byte " << b;
    }
    t.resetPlain();
    // In the plain table no other byte folds to 'O'. What remains is the byte itself and its
    // partner '0', since the pairs do not depend on folding.
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(t.inConfusionSet('O', b), b == 'O' || b == '0') << "plain, byte " << b;
}

TEST(AlphaTable, FixedPairsJoinOnlyTheNamedBytes) {
    const AlphaTable t;
    // 'b' and 'B' belong together through their common fold, and 'B' and '8' through the pair, but
    // the two rules are not combined: 'b' and '8' stay apart in both directions.
    EXPECT_TRUE(t.inConfusionSet('b', 'B'));
    EXPECT_TRUE(t.inConfusionSet('B', '8'));
    EXPECT_TRUE(t.inConfusionSet('8', 'B'));
    EXPECT_FALSE(t.inConfusionSet('b', '8'));
    EXPECT_FALSE(t.inConfusionSet('8', 'b'));
    // Signed-char arguments address the same sets.
    EXPECT_TRUE(t.inConfusionSet(static_cast<char>(0xD6), 'o'));
}

TEST(AlphaTable, ConfusableFlagsOfTypicalBytes) {
    const AlphaTable t;
    // Digit 1 and the letter 2 of 'S' give 3.
    EXPECT_EQ(t.confusableFlags('5'), 3);
    // The point is joined by ',' and ';' with flags 12 and by '^' and '`' with 4, whose bit is
    // already part of 12.
    EXPECT_EQ(t.confusableFlags('.'), 12);
    EXPECT_EQ(t.confusableFlags('O'), 3);
    // The partners '_' and '/' are punctuation like '-' itself, so the union adds nothing to 4.
    EXPECT_EQ(t.confusableFlags('-'), 4);
}

TEST(AlphaTable, IsAlnumAndIsLetter) {
    const AlphaTable t;
    EXPECT_TRUE(t.isAlnum('7'));
    EXPECT_TRUE(t.isAlnum('k'));
    EXPECT_FALSE(t.isAlnum('_'));
    EXPECT_FALSE(t.isLetter('7'));
    EXPECT_TRUE(t.isLetter(static_cast<char>(0xE9)));
    AlphaTable plain;
    plain.resetPlain();
    // Lower-case and accented letters lose their class in the plain table, so code that asks
    // isLetter() gets a different answer after a reset.
    EXPECT_FALSE(plain.isLetter('k'));
    EXPECT_TRUE(plain.isLetter('K'));
    EXPECT_FALSE(plain.isAlnum(static_cast<char>(0xE9)));
}

TEST(AlphaTable, CopiesAreIndependent) {
    const AlphaTable original;
    AlphaTable copy(original);
    // Resets the copy only. If the two shared storage, the original would lose its folding and the
    // next two checks would fail.
    copy.resetPlain();
    EXPECT_EQ(original.fold('a'), 'A');
    EXPECT_TRUE(original.inConfusionSet('o', 'O'));
    EXPECT_EQ(copy.fold('a'), 'a');
    // Without folding, 'o' and 'O' have different entries and no pair joins them, so they are no
    // longer confusable.
    EXPECT_FALSE(copy.inConfusionSet('o', 'O'));
}
