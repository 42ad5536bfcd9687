/*
 * Turns stored validator texts into numeric rules and keeps those rules tied to the learned fields
 * and the score matrix. prepare_validators is the hub: it compares the remembered field names with
 * the current ones, then re-wires the rules in place, parses the texts again, or falls back to the
 * older rules that still fit. m_rules and m_ruleNames run in parallel by index, so they are
 * filtered and replaced together. InitExtract has to come before a document is read, because it
 * wires the rules that afterClassRead then runs page by page.
 */
#include "extract/zndvr_3config.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "model/zndvr_log.h"
#include "store/zndvr_infomine_view.h"

namespace {

constexpr const char* kPrepareName = "ZNDVR_3_Configuration::prepare_validators";

unsigned long asLu(uint64_t n) { return static_cast<unsigned long>(n); }

// The rule type shown through "%p".
const void* typeAsPointer(int32_t type) {
    // Going through intptr_t first widens the number to pointer size; the pointer is printed and
    // not followed.
    return reinterpret_cast<const void*>(static_cast<intptr_t>(type));
}

// The rule type of a field tuple; the parsers make no other lengths.
int32_t typeOfKey(size_t fields) {
    switch (fields) {
        case 1:
            return ZNDVR_FastNumEval::kTypeRange;
        case 3:
            return ZNDVR_FastNumEval::kTypeBnms;
        case 5:
            return ZNDVR_FastNumEval::kTypeBnms5;
        default:
            return ZNDVR_FastNumEval::kTypeNone;
    }
}

}  // namespace

ZNDVR_3_Configuration::ZNDVR_3_Configuration() : ZNDVR_1_Configuration(kConfigurationId) {}

ZNDVR_3_Configuration::~ZNDVR_3_Configuration() = default;

bool ZNDVR_3_Configuration::addValidator(const std::string& expression) {
    // Stripping comes before the duplicate check, so "1 < F < 9" and "1<F<9" are one text and the
    // second call changes nothing.
    std::string text = stripWhiteSpace(expression);
    if (text.empty()) return false;
    // Declared again: a copy would only repeat the rule's constants, and
    // every page would run its searches once more.
    if (std::find(m_texts.begin(), m_texts.end(), text) != m_texts.end()) return true;
    m_texts.push_back(std::move(text));
    // The rules built so far stay in m_rules; clearing the flag makes the next prepare_validators
    // parse the whole list, the new text included.
    m_prepared = false;
    return true;
}

FieldNameMap ZNDVR_3_Configuration::fieldNames() const {
    FieldNameMap names;
    const int32_t n = static_cast<int32_t>(fieldInformation().size());
    for (int32_t i = 0; i < n; ++i) {
        const char* name = getFieldName(i);
        if (name == nullptr || *name == '\0') continue;
        names.emplace(name, i);  // a repeated name keeps its first index
    }
    return names;
}

// A rule built from Total at index 4 matches while names still gives 4 for Total; if Total now
// stands at 2, the rule would read another field. The size check keeps built[k] in range.
bool ZNDVR_3_Configuration::ruleMatches(size_t i, const FieldNameMap& names) const {
    const std::vector<int32_t>& fields = m_rules[i].fields();
    const std::vector<std::string>& built = m_ruleNames[i];
    if (fields.size() != built.size()) return false;
    for (size_t k = 0; k < fields.size(); ++k) {
        const auto it = names.find(built[k]);
        if (it == names.end() || it->second != fields[k]) return false;
    }
    return true;
}

void ZNDVR_3_Configuration::wireRule(size_t i) {
    ZNDVR_FastNumEval& rule = m_rules[i];
    WordScoreMatrix& matrix = scoreMatrix();
    rule.AssignScoreSlots(&matrix);
    const std::vector<ZNDVR_FieldScoreMixer*>& mixers = mixerParts();
    for (const int32_t field : rule.fields()) {
        // Without mixers (extraction not initialised) the rows wait for them.
        if (field < 0 || static_cast<size_t>(field) >= mixers.size()) continue;
        mixers[static_cast<size_t>(field)]->connect(&matrix, field);
    }
}

void ZNDVR_3_Configuration::rewireAll() {
    for (size_t i = 0; i < m_rules.size(); ++i) {
        wireRule(i);
        ZNDVR_LOG(kPrepareName, "Reset FastNumEval %lu (type %p)!\n", asLu(i),
                  typeAsPointer(m_rules[i].type()));
    }
}

void ZNDVR_3_Configuration::keepMatchingRules(const FieldNameMap& names) {
    std::vector<ZNDVR_FastNumEval> kept;
    std::vector<std::vector<std::string>> keptNames;
    for (size_t i = 0; i < m_rules.size(); ++i) {
        if (ruleMatches(i, names)) {
            kept.push_back(std::move(m_rules[i]));
            keptNames.push_back(std::move(m_ruleNames[i]));
        } else {
            ZNDVR_LOG(kPrepareName,
                      "Dropping FastNumEval %lu (type %p): its fields are no longer learned.\n",
                      asLu(i), typeAsPointer(m_rules[i].type()));
        }
    }
    m_rules = std::move(kept);
    m_ruleNames = std::move(keptNames);
    rewireAll();
}

bool ZNDVR_3_Configuration::prepare_validators() {
    const FieldNameMap names = fieldNames();

    if (m_prepared) {
        if (m_rules.size() == m_ruleNames.size()) {
            bool match = true;
            for (size_t i = 0; i < m_rules.size() && match; ++i) match = ruleMatches(i, names);
            if (match) {
                rewireAll();
                return true;
            }
        }
        // Built for fields that are gone or moved: the texts decide again.
        ZNDVR_LOG(kPrepareName, "The learned fields changed; parsing the validators again.\n");
        // Cleared before the early returns below, so that a preparation that fails there is tried
        // again from the texts on the next call.
        m_prepared = false;
    }

    if (m_texts.empty()) return false;
    if (names.empty()) {
        // Nothing can be found in an empty map, so this drops the rules built before.
        keepMatchingRules(names);
        return false;
    }

    RuleConstantMap map;
    m_prepared = parseValidators(m_texts, names, map);

    if (!m_prepared) {
        ZNDVR_LOG(kPrepareName, "FAILED to prepare FastNumEval!\n");
        // The map may already hold constants of accepted texts, but it is discarded as a whole.
        keepMatchingRules(names);
        return false;
    }

    std::vector<ZNDVR_FastNumEval> rules;
    std::vector<std::vector<std::string>> ruleNames;
    rules.reserve(map.size());
    ruleNames.reserve(map.size());
    for (const auto& [key, constants] : map) {
        ZNDVR_FastNumEval rule;
        rule.setRule(typeOfKey(key.size()), key, constants);
        std::vector<std::string> keyNames;
        keyNames.reserve(key.size());
        for (const int32_t field : key) {
            const char* name = getFieldName(field);
            // A missing name is kept as empty to hold its place; fieldNames leaves empty names
            // out, so such a rule counts as not matching next time.
            keyNames.emplace_back(name != nullptr ? name : "");
        }
        rules.push_back(std::move(rule));
        ruleNames.push_back(std::move(keyNames));
    }
    m_rules = std::move(rules);
    m_ruleNames = std::move(ruleNames);
    for (size_t i = 0; i < m_rules.size(); ++i) wireRule(i);
    ZNDVR_LOG(kPrepareName, "Prepared %lu FastNumEval handlers!\n", asLu(m_rules.size()));
    return true;
}

bool ZNDVR_3_Configuration::InitExtract(int16_t& firstField) {
    static const char* const where = "ZNDVR_3_Configuration::InitExtract";
    if (!ZNDVR_1_Configuration::InitExtract(firstField)) return false;
    // A failed preparation does not fail the initialisation: extraction goes on with the rules
    // that are left, or with none.
    if (prepare_validators()) {
        ZNDVR_LOG(where, "Prepared FastNumEval!\n");
    } else {
        ZNDVR_LOG(where, "FAILED to prepare FastNumEval!\n");
    }
    return true;
}

void ZNDVR_3_Configuration::afterClassRead(InfoMineView& view) {
    static const char* const where = "ZNDVR_3_Configuration::ExtractCore";
    if (view.document == nullptr || view.pageWordTable == nullptr) return;
    const int32_t pages = view.document->pages;
    view.firstWord = 0;
    for (int32_t p = 0; p < pages; ++p) {
        // With the table 0, 120, 200 page 0 covers words 0 to 119 and page 1 words 120 to 199, so
        // the table needs one entry more than there are pages.
        view.endWord = view.pageWordTable[p + 1];
        ZNDVR_LOG(where, "FastNumEval page %d...", static_cast<int>(p));
        for (ZNDVR_FastNumEval& rule : m_rules) rule.ExtractTargets(&view);
        ZNDVR_LOG(where, "Done!\n");
        view.firstWord = view.endWord;
    }
}
