#ifndef ZNDVR_ALPHATABLE_H
#define ZNDVR_ALPHATABLE_H

// The one description of the byte character set of OCR text (Windows-1252):
// for each byte value its folded character, its character class, a dense
// letter-and-digit code, the set of characters the OCR tends to confuse
// with it, and the classes met in that set.
//
// Every lookup takes its argument modulo 256, so a (signed) char holding
// 0xE9 and the int 233 give the same answer.
//
// Both variants are built once, at compile time, and every table is a copy
// of one of them: constructing a table or making it plain costs a copy, not
// a rebuild. The process-wide tables are constant-initialised: they exist
// before any static initialiser runs.

#include <array>
#include <cstdint>

class AlphaTable {
public:
    // Class bits. A separator (8) is always punctuation (4) as well.
    enum ClassBit : uint8_t {
        kDigit = 1,
        kLetter = 2,
        kPunctuation = 4,
        kSeparator = 8,
        kCurrency = 16,
        kSpace = 32,
    };

    using ByteTable = std::array<uint8_t, 256>;
    // Bit c of word c / 32 stands for character c.
    using CharSet = std::array<uint32_t, 8>;

    // The default table: case and accent folding.
    AlphaTable();

    // Makes the table the plain variant: no case or accent folding, ','
    // and '.' fold to themselves. The dense codes keep their values.
    void resetPlain();

    // Folded character of c, or c's byte itself when it is not folded.
    constexpr unsigned char fold(int c) const {
        const uint8_t f = fold_[byte(c)];
        return f != 0 ? f : byte(c);
    }
    constexpr bool isLetter(int c) const { return (classFlags_[byte(c)] & kLetter) != 0; }
    constexpr bool isAlnum(int c) const {
        return (classFlags_[byte(c)] & (kDigit | kLetter)) != 0;
    }

    // The raw fold map: entry 0 means "not folded" (word keys drop it).
    constexpr const ByteTable& foldMap() const { return fold_; }
    constexpr uint8_t classFlags(int c) const { return classFlags_[byte(c)]; }
    // 0 for a byte that is not folded.
    constexpr uint8_t denseCode(int c) const { return denseCodes_[byte(c)]; }
    // True when b is in a's confusion set (every set holds its own character).
    constexpr bool inConfusionSet(int a, int b) const {
        const uint8_t bb = byte(b);
        return (confusionSets_[byte(a)][bb >> 5] & (uint32_t{1} << (bb & 31))) != 0;
    }
    // c's whole confusion set.
    constexpr const CharSet& confusionSet(int c) const { return confusionSets_[byte(c)]; }
    // OR of the class flags of every member of c's confusion set.
    constexpr uint8_t confusableFlags(int c) const { return confusableFlags_[byte(c)]; }

private:
    // Builds the two variants from their rules, at compile time.
    friend struct ZNDVR_AlphaTableVariants;
    struct Unbuilt {};
    constexpr explicit AlphaTable(Unbuilt) {}

    static constexpr uint8_t byte(int c) { return static_cast<uint8_t>(c); }  // modulo 256

    // The rules; evaluated only in the table's own unit.
    constexpr void buildDefault();
    constexpr void buildPlain();  // all but the dense codes
    constexpr void buildDenseCodes();
    constexpr void buildClassFlags();
    constexpr void buildConfusionSets();
    constexpr void foldRange(int first, int last, int to);  // to < 0: each to itself
    constexpr void addPair(int a, int b);

    ByteTable fold_{};
    ByteTable classFlags_{};
    ByteTable denseCodes_{};
    std::array<CharSet, 256> confusionSets_{};
    ByteTable confusableFlags_{};
};

// The process-wide default tables, constant-initialised. The first is the
// one the field and vendor database build reads; the second is a spare
// default table that nothing reads.
extern const AlphaTable ZNDVR_AlphaTable_Default;
extern const AlphaTable ZNDVR_AlphaTable_Spare;

#endif
