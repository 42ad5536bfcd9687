#ifndef ZNDVR_3CONFIG_H
#define ZNDVR_3CONFIG_H

// The configuration the engine extracts with: the learning configuration
// plus numeric validators. Validator texts accumulate (addValidator), each
// text once; every extraction initialisation turns them into numeric
// rules, or re-wires the rules built before, and gives the rules' kind-5
// rows to the fields' mixers; during extraction every rule runs on every
// page of the document once its class record is read. Learning is the
// base's.
//
// A rule holds field indices only, so the configuration keeps beside each
// rule the field names it was built from: a rule is re-wired only while the
// learned fields still carry those names at those indices, and otherwise
// the texts are parsed again. When a preparation fails (one text fits no
// form), the rules built before stay in force, re-wired, except those whose
// names no longer match the learned fields, which are dropped.

#include <cstdint>
#include <string>
#include <vector>

#include "extract/zndvr_3config_parser.h"
#include "extract/zndvr_numrules.h"
#include "learn/zndvr_1config.h"

class ZNDVR_3_Configuration : public ZNDVR_1_Configuration {
public:
    static constexpr uint32_t kConfigurationId = 3;

    ZNDVR_3_Configuration();
    ~ZNDVR_3_Configuration() override;

    // Stores the expression without white space. True, with nothing
    // changed, when that text is held already; false (nothing changes)
    // when nothing is left.
    bool addValidator(const std::string& expression);

    // Builds the rules from the texts, or re-wires the rules built before
    // into the matrix and the mixers; meant to run after the base has made
    // the matrix rows anew (InitExtract). True when the rules are ready.
    bool prepare_validators();

    // The base's initialisation, then the rules. The base's result.
    bool InitExtract(int16_t& firstField) override;

    const std::vector<std::string>& validatorTexts() const { return m_texts; }
    // In map order: five-field, then three-field, then one-field rules.
    const std::vector<ZNDVR_FastNumEval>& rules() const { return m_rules; }
    // Per rule, the names of its fields, in the rule's field order.
    const std::vector<std::vector<std::string>>& ruleFieldNames() const { return m_ruleNames; }
    bool prepared() const { return m_prepared; }

    // The validator parsers (see zndvr_3config_parser.h); they need no
    // configuration.
    static std::string stripWhiteSpace(const std::string& expression,
                                       const AlphaTable& table = ZNDVR_AlphaTable_Default) {
        return ZNDVR_ValidatorParser::stripWhiteSpace(expression, table);
    }
    static int64_t nextToken(std::string& out, const std::string& text, int64_t start,
                             const std::string& delimiter) {
        return ZNDVR_ValidatorParser::nextToken(out, text, start, delimiter);
    }
    static double parseNumber(const std::string& text) {
        return ZNDVR_ValidatorParser::parseNumber(text);
    }
    static uint64_t _prepare_range(const std::vector<std::string>& texts, RuleConstantMap& rules,
                                   const FieldNameMap& names,
                                   std::vector<uint8_t>* accepted = nullptr) {
        return ZNDVR_ValidatorParser::_prepare_range(texts, rules, names, accepted);
    }
    static uint64_t _prepare_bnms(const std::vector<std::string>& texts, RuleConstantMap& rules,
                                  const FieldNameMap& names,
                                  std::vector<uint8_t>* accepted = nullptr) {
        return ZNDVR_ValidatorParser::_prepare_bnms(texts, rules, names, accepted);
    }
    static uint64_t _prepare_bnms5(const std::vector<std::string>& texts, RuleConstantMap& rules,
                                   const FieldNameMap& names,
                                   std::vector<uint8_t>* accepted = nullptr) {
        return ZNDVR_ValidatorParser::_prepare_bnms5(texts, rules, names, accepted);
    }
    static bool parseValidators(const std::vector<std::string>& texts, const FieldNameMap& names,
                                RuleConstantMap& rules) {
        return ZNDVR_ValidatorParser::parseValidators(texts, names, rules);
    }

protected:
    // Runs every rule on every page of the view's document.
    void afterClassRead(InfoMineView& view) override;

private:
    // Learned field name -> its first index; fields without a name enter none.
    FieldNameMap fieldNames() const;
    // True when every field of rule `i` still resolves to the index it has.
    bool ruleMatches(size_t i, const FieldNameMap& names) const;
    // Gives rule `i` its rows and connects the mixers of its fields.
    void wireRule(size_t i);
    // The re-wiring road over all rules.
    void rewireAll();
    // The failure road: drops the rules whose fields no longer match and
    // re-wires the others.
    void keepMatchingRules(const FieldNameMap& names);

    bool m_prepared = false;
    // Declared before the rules, so that the rules go first.
    std::vector<std::string> m_texts;
    std::vector<ZNDVR_FastNumEval> m_rules;
    std::vector<std::vector<std::string>> m_ruleNames;
};

#endif
