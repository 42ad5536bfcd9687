#ifndef ZNDVR_3CONFIG_PARSER_H
#define ZNDVR_3CONFIG_PARSER_H

// The validator texts of the extraction configuration and their three forms:
//
//   RANGE  C1<F<C2                                   lower < F < upper
//   BNMS   F1=F2+F3&&F1=F2*C                         F1 = F2 + F3 = F2 x C
//   BNMS5  F1=F2+F3+F4+F5&&F2*C1=F3&&F4*C2=F5        F1 = sum, F3 = F2 x C1, F5 = F4 x C2
//
// Texts are stored without white space. The parsers resolve field names to
// field indices and collect every accepted text's constants under its field
// tuple; the configuration turns each tuple into one numeric rule. All of
// it is static and works on what it is given, so that the configuration,
// the tests and the fuzz target share one copy.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/zndvr_alphatable.h"

// Longer tuples first (five-field, then three-field, then one-field rules);
// equal lengths by the first differing index, the larger first.
struct LongerKeyFirst {
    bool operator()(const std::vector<int32_t>& a, const std::vector<int32_t>& b) const {
        if (a.size() != b.size()) return a.size() > b.size();
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) return a[i] > b[i];
        }
        return false;
    }
};

// Field tuple (in the order of the expression) -> its constants, every
// validator on the same tuple appending its own.
using RuleConstantMap = std::map<std::vector<int32_t>, std::vector<double>, LongerKeyFirst>;

// Field name -> field index; a name resolves only when equal byte for byte.
using FieldNameMap = std::map<std::string, int32_t>;

class ZNDVR_ValidatorParser {
public:
    // `expression` without the bytes of the table's white-space class.
    static std::string stripWhiteSpace(const std::string& expression,
                                       const AlphaTable& table = ZNDVR_AlphaTable_Default);

    // Finds `delimiter` at or after `start`. When it lies after `start`,
    // `out` gets the text in between and the result is the position behind
    // the delimiter; otherwise (not found, found right at `start`, or a start
    // outside the text) `out` is emptied and the result is -1.
    static int64_t nextToken(std::string& out, const std::string& text, int64_t start,
                             const std::string& delimiter);

    // The text as a number: its last ',' or '.' becomes the locale's decimal
    // point, then strtod from the start; 0.0 when it holds no number.
    static double parseNumber(const std::string& text);

    // Each parser tries every text against its own form and enters the
    // accepted ones into `rules`; it returns how many it accepted. When
    // `accepted` is given (one entry per text), the entries of the texts it
    // accepted are set to 1.
    static uint64_t _prepare_range(const std::vector<std::string>& texts, RuleConstantMap& rules,
                                   const FieldNameMap& names,
                                   std::vector<uint8_t>* accepted = nullptr);
    static uint64_t _prepare_bnms(const std::vector<std::string>& texts, RuleConstantMap& rules,
                                  const FieldNameMap& names,
                                  std::vector<uint8_t>* accepted = nullptr);
    static uint64_t _prepare_bnms5(const std::vector<std::string>& texts, RuleConstantMap& rules,
                                   const FieldNameMap& names,
                                   std::vector<uint8_t>* accepted = nullptr);

    // The parse step of the configuration's validator preparation: RANGE,
    // then BNMS, then BNMS5, each only while some text is still unaccepted,
    // every text that no parser accepted named in the log. True when every
    // text was accepted; `rules` then holds one entry per rule to build.
    static bool parseValidators(const std::vector<std::string>& texts, const FieldNameMap& names,
                                RuleConstantMap& rules);
};

#endif
