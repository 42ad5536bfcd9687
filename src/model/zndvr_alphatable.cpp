/*
 * Computes the byte tables by rule during compilation and hands out copies of the results at run
 * time. Everything starts from the fold map: dense codes, class flags and confusion sets are all
 * derived from it, so it must be complete before they are built. The default variant runs every
 * step; the plain one starts from a finished default table and replaces all but the dense codes.
 * Constructing or resetting an AlphaTable then just copies arrays from these constants.
 */
#include "model/zndvr_alphatable.h"

// ---- the rules ---------------------------------------------------------------

constexpr void AlphaTable::foldRange(int first, int last, int to) {
    for (int c = first; c <= last; ++c) fold_[c] = static_cast<uint8_t>(to < 0 ? c : to);
}

constexpr void AlphaTable::buildDefault() {
    fold_.fill(0);
    foldRange('0', '9', -1);
    // '@' folds to itself, so it gets a dense code although it is classed as punctuation.
    foldRange('@', 'Z', -1);
    for (int c = 'a'; c <= 'z'; ++c) fold_[c] = static_cast<uint8_t>(c - 'a' + 'A');
    // Letters of the 128-159 block.
    foldRange(131, 131, 'F');
    foldRange(138, 138, 'S');
    foldRange(154, 154, 'S');
    foldRange(140, 140, 'O');
    foldRange(156, 156, 'O');
    foldRange(142, 142, 'Z');
    foldRange(158, 158, 'Z');
    foldRange(159, 159, 'Y');
    // Latin-1 capitals (215 is the multiplication sign, 222 thorn: not folded).
    foldRange(192, 198, 'A');
    foldRange(199, 199, 'C');
    foldRange(200, 203, 'E');
    foldRange(204, 207, 'I');
    foldRange(208, 208, 'D');
    foldRange(209, 209, 'N');
    foldRange(210, 214, 'O');
    foldRange(216, 216, 'O');
    foldRange(217, 220, 'U');
    foldRange(221, 221, 'Y');
    foldRange(223, 223, 'S');
    // Latin-1 small letters (247 is the division sign, 254 thorn).
    foldRange(224, 230, 'A');
    foldRange(231, 231, 'C');
    foldRange(232, 235, 'E');
    foldRange(236, 239, 'I');
    foldRange(240, 240, 'O');
    foldRange(241, 241, 'N');
    foldRange(242, 246, 'O');
    foldRange(248, 248, 'O');
    foldRange(249, 252, 'U');
    foldRange(253, 253, 'Y');
    foldRange(255, 255, 'Y');

    // Class flags must precede the confusion sets, whose last pass merges the flags of each set's
    // members.
    buildDenseCodes();
    buildClassFlags();
    buildConfusionSets();
}

constexpr void AlphaTable::buildPlain() {
    // The table arrives filled with the default folds; without this, bytes given no rule below,
    // such as 138, would keep theirs.
    fold_.fill(0);
    foldRange(',', ',', -1);
    foldRange('.', '.', -1);
    foldRange('0', '9', -1);
    foldRange('@', 'Z', -1);
    foldRange('a', 'z', -1);
    foldRange(192, 214, -1);
    foldRange(216, 221, -1);
    foldRange(223, 246, -1);
    foldRange(248, 253, -1);
    foldRange(255, 255, -1);

    buildClassFlags();
    buildConfusionSets();
}

// Codes are handed out in byte order, one per distinct folded character.
constexpr void AlphaTable::buildDenseCodes() {
    ByteTable codeOfFolded{};
    uint8_t next = 1;
    for (int c = 0; c < 256; ++c) {
        const uint8_t f = fold_[c];
        if (f == 0) {
            denseCodes_[c] = 0;
            continue;
        }
        // Zero marks a folded character with no code yet, hence the start at 1. In the default
        // table '0' to '9' get 1 to 10, '@' gets 11 and 'A' gets 12; 'a' folds to 'A' and so
        // shares 12.
        if (codeOfFolded[f] == 0) codeOfFolded[f] = next++;
        denseCodes_[c] = codeOfFolded[f];
    }
}

constexpr void AlphaTable::buildClassFlags() {
    for (int c = 0; c < 256; ++c) {
        const uint8_t f = fold_[c];
        // The class follows the folded character: 233 counts as a letter in the default table
        // because it folds to 'E', but not in the plain one, where it folds to itself.
        classFlags_[c] = (f >= '0' && f <= '9') ? kDigit : (f >= 'A' && f <= 'Z') ? kLetter : 0;
    }
    struct Range {
        uint8_t first, last, flags;
    };
    constexpr uint8_t kPunct = kPunctuation;
    constexpr uint8_t kSep = kPunctuation | kSeparator;
    constexpr uint8_t kCurrencyPunct = kCurrency | kPunctuation;
    constexpr Range kFixed[] = {
        {33, 35, kPunct},    {37, 43, kPunct},    {45, 45, kPunct},    {47, 47, kPunct},
        {58, 58, kPunct},    {60, 64, kPunct},    {91, 96, kPunct},    {123, 126, kPunct},
        {136, 137, kPunct},  {139, 139, kPunct},  {145, 148, kPunct},  {150, 152, kPunct},
        {155, 155, kPunct},  {161, 161, kPunct},  {166, 166, kPunct},  {168, 168, kPunct},
        {177, 177, kPunct},  {180, 180, kPunct},  {191, 191, kPunct},
        {',', ',', kSep},    {'.', '.', kSep},    {';', ';', kSep},    {130, 130, kSep},
        {132, 133, kSep},    {149, 149, kSep},    {183, 184, kSep},
        {'$', '$', kCurrencyPunct},
        {128, 128, kCurrency}, {162, 163, kCurrency}, {165, 165, kCurrency},
        {9, 13, kSpace},     {' ', ' ', kSpace},
    };
    // Flags are assigned, not merged. The ranges are disjoint and cover no digit or letter, so
    // nothing is lost; an overlapping range would replace earlier flags.
    for (const Range& r : kFixed)
        for (int c = r.first; c <= r.last; ++c) classFlags_[c] = r.flags;
}

// Sets both directions, keeping the relation symmetric. Both arguments must be 0 to 255, as they
// index unmasked: '8' (56) is bit 24 of word 1.
constexpr void AlphaTable::addPair(int a, int b) {
    confusionSets_[a][b >> 5] |= uint32_t{1} << (b & 31);
    confusionSets_[b][a >> 5] |= uint32_t{1} << (a & 31);
}

// Needs the fold map and the class flags.
constexpr void AlphaTable::buildConfusionSets() {
    for (int a = 0; a < 256; ++a) {
        // Clearing drops the default table's sets when the plain variant is built; otherwise 'a'
        // and 'A' would stay confusable there.
        confusionSets_[a].fill(0);
        confusionSets_[a][a >> 5] |= uint32_t{1} << (a & 31);
    }
    for (int a = 0; a < 256; ++a) {
        // Unfolded bytes share the value 0 and would otherwise all land in one another's sets.
        if (fold_[a] == 0) continue;
        for (int b = a + 1; b < 256; ++b)
            if (fold_[b] == fold_[a]) addPair(a, b);
    }
    // Shapes the OCR mixes up; only between exactly these bytes.
    constexpr char kPairs[][2] = {
        {'-', '_'}, {'-', '/'}, {'_', '/'}, {'.', ','}, {';', ','}, {';', '.'},
        {'^', '.'}, {'`', '.'}, {'B', '8'}, {'I', '1'}, {'O', '0'}, {'S', '5'},
    };
    // Pairs are not chained: '^' goes with '.' and '.' with ',', yet '^' does not go with ','.
    for (const auto& p : kPairs) addPair(p[0], p[1]);

    // Runs after all pairs are in: 'O' holds '0' in its set and gets kLetter | kDigit (3), while
    // 'o' gets only kLetter in the default table.
    for (int a = 0; a < 256; ++a) {
        uint8_t flags = 0;
        for (int b = 0; b < 256; ++b)
            if ((confusionSets_[a][b >> 5] >> (b & 31)) & 1u) flags |= classFlags_[b];
        confusableFlags_[a] = flags;
    }
}

// ---- the two variants, built at compile time -----------------------------

// Each variant is one constant evaluation of its own, within what every
// compiler allows one evaluation to take.
struct ZNDVR_AlphaTableVariants {
    static constexpr AlphaTable defaultTable() {
        // The tag constructor starts from zeroed arrays; the default constructor copies kDefault,
        // the very constant being computed here.
        AlphaTable table{AlphaTable::Unbuilt{}};
        table.buildDefault();
        return table;
    }
    // The plain variant keeps the default table's dense codes.
    static constexpr AlphaTable plainOf(AlphaTable table) {
        table.buildPlain();
        return table;
    }
};

namespace {
constexpr AlphaTable kDefault = ZNDVR_AlphaTableVariants::defaultTable();
constexpr AlphaTable kPlain = ZNDVR_AlphaTableVariants::plainOf(kDefault);
}  // namespace

AlphaTable::AlphaTable() : AlphaTable(kDefault) {}

// The dense codes need no assignment, because kPlain carries the default ones unchanged: 'a' still
// has code 12 afterwards, though it now folds to itself.
void AlphaTable::resetPlain() {
    const AlphaTable& plain = kPlain;
    fold_ = plain.fold_;
    classFlags_ = plain.classFlags_;
    confusionSets_ = plain.confusionSets_;
    confusableFlags_ = plain.confusableFlags_;
}

// Copies made at compile time: no static-initialisation order to get wrong.
constinit const AlphaTable ZNDVR_AlphaTable_Default = kDefault;
constinit const AlphaTable ZNDVR_AlphaTable_Spare = kDefault;
