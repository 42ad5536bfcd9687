#ifndef EXTZNDVRTARGETDET_H
#define EXTZNDVRTARGETDET_H

// The typed target matcher of the public API: a client gives a value and a
// type name ('12.50' and "amount", 'ACME Corp' and "phrase"), and the
// matcher then tells, word by word, whether a word holds that value. It
// needs no store and no learned extractor.
//
// The matchers are those of the learning engine's target detector, run over
// this matcher's own character tables: Latin-1 letters fold to their base
// capitals, digits fold to themselves, and two characters are the same only
// when their folds are equal (the engine's fixed confusion pairs, such as
// 'O' with '0', do not apply here). The tables are constant and shared by
// every instance.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "learn/zndvr_target_dates.h"
#include "learn/zndvr_target_matchers.h"

class DocumentAdapter;

class extZndvrTargetDet {
public:
    // Class flags of the character tables.
    static constexpr uint8_t kAlpha = 1;
    static constexpr uint8_t kDigit = 2;

    // Integer and amount 0, type 0 (string), empty text, no month table.
    extZndvrTargetDet();
    ~extZndvrTargetDet();

    extZndvrTargetDet(const extZndvrTargetDet&) = default;
    extZndvrTargetDet& operator=(const extZndvrTargetDet&) = default;

    // Sets the target. The type code is found by substring search in the
    // type name, later rules winning: "string" 0, "amount" 1, "int" or
    // "integer" 2, "date" 3, "phrase" 4; when none occurs, the upper-case
    // names the same way. Amounts and integers are normalised first (the
    // learning engine's rewrites). Returns the code (0 to 4) when the value
    // is valid for its type, -1 for an unknown type name or an invalid
    // value: an empty text; an amount not above 0.0511111 in magnitude (a
    // negative amount is matched by its magnitude); an integer not
    // above 0 or with more digits than 63 bits hold. The target stays set
    // either way (an unknown type name leaves a string target).
    int32_t setValue(const std::string& value, const std::string& typeName);

    // True when the NUL-terminated word holds the target. `count` is set to
    // 0, and for an amount to -1 when the word is an amount whose digits
    // are all zero. A null word never matches.
    bool matchWord(const char* word, int32_t& count);

    // The type code of a type name as setValue finds it, -1 when none.
    static int32_t typeCode(std::string_view typeName);

    // The word- and date-merged copy of a document, as the document store
    // shows it when it reads the document back: split numbers and dates
    // joined into single words. The copy keeps the document's id, file
    // name, class name and page geometry (angles, origins, boxes); it has
    // no fields and no characters (the store reorders and merges words, so
    // characters cannot follow them). Null, with a logged message, when the
    // store refuses the document or cannot read it back.
    static std::unique_ptr<DocumentAdapter> prepareDocument(DocumentAdapter document);

    // Makes sure the shared tables exist. They are built once, on first
    // use, and never written again.
    static void init_target_tables();
    // The shared tables, for tests and callers that fold like the matcher.
    static uint8_t fold(uint8_t c);
    static uint8_t classFlags(uint8_t c);
    static bool equivalent(uint8_t a, uint8_t b);
    // The tables in the form the shared matchers read.
    static const ZNDVR_MatchChars& matchChars();

    int16_t type() const { return m_type; }
    int64_t integerTarget() const { return m_integer; }
    double amountTarget() const { return m_amount; }
    const std::string& targetText() const { return m_text; }

private:
    bool matchPhrase(const char* word) const;

    int64_t m_integer = 0;
    double m_amount = 0.0;
    int16_t m_type = 0;
    std::string m_text;
    ZNDVR_MonthTable m_months;
};

#endif
