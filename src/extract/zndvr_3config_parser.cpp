/*
 * Recognises each validator form by cutting the text at its delimiters from left to right, and
 * collects the constants of accepted texts under their field tuple. The position returned by one
 * nextToken call feeds the next; after a missing item it is -1, every later token comes out empty,
 * and a lookup or comparison further on rejects the text, so the parsers never test positions
 * themselves. Constants are entered only after a text's last check, which keeps rejected texts out
 * of the map. parseValidators runs the form parsers over the same list and uses their marks to
 * find texts that fit no form.
 */
#include "extract/zndvr_3config_parser.h"

#include <clocale>
#include <cstdlib>

#include "model/zndvr_log.h"

namespace {

constexpr const char* kRangeName = "ZNDVR_3_Configuration::_prepare_range";
constexpr const char* kBnmsName = "ZNDVR_3_Configuration::_prepare_bnms";
constexpr const char* kBnms5Name = "ZNDVR_3_Configuration::_prepare_bnms5";
constexpr const char* kPrepareName = "ZNDVR_3_Configuration::prepare_validators";

// The empty name never resolves, whatever the map holds.
bool resolve(const FieldNameMap& names, const std::string& name, int32_t& index) {
    if (name.empty()) return false;
    const auto it = names.find(name);
    if (it == names.end()) return false;
    index = it->second;
    return true;
}

// The last item of a form: everything behind the previous delimiter, or
// nothing when an earlier item was missing.
std::string restAfter(const std::string& text, int64_t pos) {
    // `pos` may equal the size, as when a text ends right behind its last delimiter; substr then
    // gives an empty string.
    if (pos < 0 || static_cast<uint64_t>(pos) > text.size()) return std::string();
    return text.substr(static_cast<size_t>(pos));
}

unsigned long asLu(int32_t index) { return static_cast<unsigned long>(index); }

// The " %d" continuation of a new rule's field list.
void writeIndex(int32_t index) {
    QkZandavor::Logger::GetInstance().WriteMessage(" %d", static_cast<int>(index));
}

// Formats stay literals, so each place has its own line.
void logBnms5Field(int k, const std::string& name, int32_t index) {
    switch (k) {
        case 0:
            ZNDVR_LOG(kBnms5Name, "BNMS5: 1st field <%s> #%lu\n", name.c_str(), asLu(index));
            break;
        case 1:
            ZNDVR_LOG(kBnms5Name, "BNMS5: 2nd field <%s> #%lu\n", name.c_str(), asLu(index));
            break;
        case 2:
            ZNDVR_LOG(kBnms5Name, "BNMS5: 3rd field <%s> #%lu\n", name.c_str(), asLu(index));
            break;
        case 3:
            ZNDVR_LOG(kBnms5Name, "BNMS5: 4th field <%s> #%lu\n", name.c_str(), asLu(index));
            break;
        default:
            ZNDVR_LOG(kBnms5Name, "BNMS5: 5th field <%s> #%lu\n", name.c_str(), asLu(index));
            break;
    }
}

}  // namespace

std::string ZNDVR_ValidatorParser::stripWhiteSpace(const std::string& expression,
                                                   const AlphaTable& table) {
    std::string out;
    out.reserve(expression.size());
    for (const char c : expression) {
        // The cast keeps bytes above 127 from turning negative where char is signed, before they
        // are looked up in the table.
        if ((table.classFlags(static_cast<unsigned char>(c)) & AlphaTable::kSpace) == 0) {
            out.push_back(c);
        }
    }
    return out;
}

int64_t ZNDVR_ValidatorParser::nextToken(std::string& out, const std::string& text, int64_t start,
                                         const std::string& delimiter) {
    out.clear();
    if (start < 0 || static_cast<uint64_t>(start) > text.size() || delimiter.empty()) return -1;
    const size_t from = static_cast<size_t>(start);
    const size_t at = text.find(delimiter, from);
    // An empty item counts as missing: in "5<<9" the search from position 2 finds "<" at once and
    // fails.
    if (at == std::string::npos || at == from) return -1;
    out.assign(text, from, at - from);
    // With "0<net<9" and "<", start 0 gives "0" and position 2, and start 2 gives "net" and
    // position 6. A longer delimiter such as "&&" is skipped as a whole.
    return static_cast<int64_t>(at + delimiter.size());
}

double ZNDVR_ValidatorParser::parseNumber(const std::string& text) {
    std::string copy = text;
    const size_t mark = copy.find_last_of(",.");
    if (mark != std::string::npos) {
        // strtod expects the decimal point of the current locale, so the mark is replaced by that
        // one. "0,19" and "0.19" therefore both read as 0.19, whichever locale is set.
        const std::lconv* conv = std::localeconv();
        char point = '.';
        if (conv != nullptr && conv->decimal_point != nullptr && conv->decimal_point[0] != '\0') {
            point = conv->decimal_point[0];
        }
        copy[mark] = point;
    }
    // strtod stops at the first character it cannot use, so only the leading number counts; a text
    // without one gives 0.0, which callers have to tell apart from a real zero by other means.
    return std::strtod(copy.c_str(), nullptr);
}

uint64_t ZNDVR_ValidatorParser::_prepare_range(const std::vector<std::string>& texts,
                                               RuleConstantMap& rules, const FieldNameMap& names,
                                               std::vector<uint8_t>* accepted) {
    uint64_t count = 0;
    std::string c1Text;
    std::string field;
    for (size_t t = 0; t < texts.size(); ++t) {
        const std::string& text = texts[t];
        ZNDVR_LOG(kRangeName, "RANGE: <%s>\n", text.c_str());

        const int64_t afterC1 = nextToken(c1Text, text, 0, "<");
        const double c1 = parseNumber(c1Text);
        // Written as a negation so that NaN, which strtod reads from "nan", is rejected too. A
        // missing constant gives 0.0 and passes here, but then afterC1 is -1 and the field lookup
        // below fails.
        if (!(c1 >= 0.0)) continue;
        ZNDVR_LOG(kRangeName, "RANGE: 1st constant <%s> value %5.3f\n", c1Text.c_str(), c1);

        const int64_t afterField = nextToken(field, text, afterC1, "<");
        int32_t index = -1;
        if (!resolve(names, field, index)) continue;
        ZNDVR_LOG(kRangeName, "RANGE: Field <%s> #%lu\n", field.c_str(), asLu(index));

        const std::string c2Text = restAfter(text, afterField);
        const double c2 = parseNumber(c2Text);
        // The bounds must differ: "5<net<5" is rejected. A missing upper bound reads as 0.0, which
        // can't exceed a lower bound of at least zero.
        if (!(c2 > c1)) continue;
        ZNDVR_LOG(kRangeName, "RANGE: 2nd constant <%s> value %5.3f\n", c2Text.c_str(), c2);

        // Ranges on the same field share one entry. With "net" at index 3, "10<net<20" and
        // "30<net<40" leave {10, 20, 30, 40} under {3}, so the two bounds must always be appended
        // together and in this order.
        const std::vector<int32_t> key{index};
        auto it = rules.find(key);
        if (it == rules.end()) {
            rules.emplace(key, std::vector<double>{c1, c2});
            ZNDVR_LOG(kRangeName, "New RANGE:\n");
            writeIndex(index);
            QkZandavor::Logger::GetInstance().WriteMessage(
                "%5.2f < %s (%d) < %5.2f\n", c1, field.c_str(), static_cast<int>(index), c2);
        } else {
            it->second.push_back(c1);
            it->second.push_back(c2);
            ZNDVR_LOG(kRangeName,
                      "Appending new const pair (%5.2f,%5.2f) to existing FastNumEval.\n", c1, c2);
        }
        ++count;
        // A flag vector shorter than the texts is tolerated: texts beyond its end are counted but
        // not marked.
        if (accepted != nullptr && t < accepted->size()) (*accepted)[t] = 1;
    }
    ZNDVR_LOG(kRangeName, "\nWe have %lu FastNumEval RANGE constant pair(s).\n",
              static_cast<unsigned long>(count));
    return count;
}

uint64_t ZNDVR_ValidatorParser::_prepare_bnms(const std::vector<std::string>& texts,
                                              RuleConstantMap& rules, const FieldNameMap& names,
                                              std::vector<uint8_t>* accepted) {
    uint64_t count = 0;
    std::string f1, f2, f3, again;
    for (size_t t = 0; t < texts.size(); ++t) {
        const std::string& text = texts[t];
        int32_t i1 = -1, i2 = -1, i3 = -1;

        // With total, net and tax at 4, 2 and 3, "total=net+tax&&total=net*1.19" cuts into total,
        // net, tax, total, net and the rest "1.19", and ends as {4, 2, 3} with the constant 1.19.
        int64_t pos = nextToken(f1, text, 0, "=");
        if (!resolve(names, f1, i1)) continue;
        ZNDVR_LOG(kBnmsName, "BNMS: 1st field <%s> #%lu\n", f1.c_str(), asLu(i1));
        pos = nextToken(f2, text, pos, "+");
        if (!resolve(names, f2, i2)) continue;
        ZNDVR_LOG(kBnmsName, "BNMS: 2nd field <%s> #%lu\n", f2.c_str(), asLu(i2));
        // Takes everything up to "&&", which also turns five-field texts away: their token here is
        // the three remaining summands joined by "+", and that has to resolve as a single field
        // name.
        pos = nextToken(f3, text, pos, "&&");
        if (!resolve(names, f3, i3)) continue;
        ZNDVR_LOG(kBnmsName, "BNMS: 3nd field <%s> #%lu\n", f3.c_str(), asLu(i3));
        pos = nextToken(again, text, pos, "=");
        // f1 resolved above and so is not empty; an empty token from a failed cut therefore can't
        // pass for a match.
        if (again != f1) continue;
        ZNDVR_LOG(kBnmsName, "BNMS: 1st field again <%s> #%lu\n", f1.c_str(), asLu(i1));
        pos = nextToken(again, text, pos, "*");
        if (again != f2) continue;
        ZNDVR_LOG(kBnmsName, "BNMS: 2nd field again <%s> #%lu\n", f2.c_str(), asLu(i2));

        const std::string cText = restAfter(text, pos);
        const double c = parseNumber(cText);
        // The third field equals the second times (C - 1), so a ratio of 1 or less would make it
        // zero or negative for a positive second field. With 1.19 and a second field of 100, the
        // first is 119 and the third 19.
        if (!(c > 1.0)) continue;
        ZNDVR_LOG(kBnmsName, "BNMS: Constant <%s> value %5.3f\n", cText.c_str(), c);
        // The third value is sought below the second one, where a ratio
        // above 2 puts it above: such a rule is kept but never fires.
        if (c > 2.0) {
            ZNDVR_LOG(kBnmsName,
                      "Validator <%s> cannot fire: with a ratio of %5.3f its third value would "
                      "exceed its second.\n",
                      text.c_str(), c);
        }

        // The order is part of the key: swapping the two summands in a text gives another tuple
        // and so a separate rule.
        const std::vector<int32_t> key{i1, i2, i3};
        auto it = rules.find(key);
        if (it == rules.end()) {
            rules.emplace(key, std::vector<double>{c});
            ZNDVR_LOG(kBnmsName, "New FastBnms:\n");
            for (const int32_t i : key) writeIndex(i);
            QkZandavor::Logger::GetInstance().WriteMessage(" %5.2f\n", c);
        } else {
            it->second.push_back(c);
            ZNDVR_LOG(kBnmsName, "Appending new const %5.2f to existing FastBnms.\n", c);
        }
        ++count;
        if (accepted != nullptr && t < accepted->size()) (*accepted)[t] = 1;
    }
    ZNDVR_LOG(kBnmsName, "\nWe have %lu FastNumEval BNMS constant(s).\n",
              static_cast<unsigned long>(count));
    return count;
}

uint64_t ZNDVR_ValidatorParser::_prepare_bnms5(const std::vector<std::string>& texts,
                                               RuleConstantMap& rules, const FieldNameMap& names,
                                               std::vector<uint8_t>* accepted) {
    // The delimiter that closes each of the five fields of the sum, by position. In
    // "sum=a+x+b+y&&a*0.19=x&&b*0.07=y" they cut out sum, a, x, b and y.
    static constexpr const char* kFieldDelimiters[5] = {"=", "+", "+", "+", "&&"};

    uint64_t count = 0;
    std::string f[5];
    std::string again, c1Text, c2Text;
    for (size_t t = 0; t < texts.size(); ++t) {
        const std::string& text = texts[t];
        int32_t idx[5] = {-1, -1, -1, -1, -1};

        int64_t pos = 0;
        bool resolved = true;
        // Stops at the first field that does not resolve; the indices behind it stay -1, and the
        // text is skipped before they are used.
        for (int k = 0; k < 5 && resolved; ++k) {
            pos = nextToken(f[k], text, pos, kFieldDelimiters[k]);
            resolved = resolve(names, f[k], idx[k]);
            if (resolved) logBnms5Field(k, f[k], idx[k]);
        }
        if (!resolved) continue;

        pos = nextToken(again, text, pos, "*");
        if (again != f[1]) continue;
        ZNDVR_LOG(kBnms5Name, "BNMS: 2nd field again <%s> #%lu\n", f[1].c_str(), asLu(idx[1]));
        pos = nextToken(c1Text, text, pos, "=");
        const double c1 = parseNumber(c1Text);
        // Both ends are excluded, so the product lies strictly between zero and a positive base
        // field. A missing constant reads as 0.0 and fails here.
        if (!(c1 > 0.0 && c1 < 1.0)) continue;
        ZNDVR_LOG(kBnms5Name, "BNMS5: 1st constant <%s> value %5.3f\n", c1Text.c_str(), c1);
        pos = nextToken(again, text, pos, "&&");
        if (again != f[2]) continue;
        ZNDVR_LOG(kBnms5Name, "BNMS: 3rd field again <%s> #%lu\n", f[2].c_str(), asLu(idx[2]));
        pos = nextToken(again, text, pos, "*");
        if (again != f[3]) continue;
        ZNDVR_LOG(kBnms5Name, "BNMS: 4th field again <%s> #%lu\n", f[3].c_str(), asLu(idx[3]));
        pos = nextToken(c2Text, text, pos, "=");
        const double c2 = parseNumber(c2Text);
        if (!(c2 > 0.0 && c2 < 1.0)) continue;
        ZNDVR_LOG(kBnms5Name, "BNMS5: 2nd constant <%s> value %5.3f\n", c2Text.c_str(), c2);
        // The rest must equal the fifth field exactly, so anything written after it rejects the
        // text.
        if (restAfter(text, pos) != f[4]) continue;
        ZNDVR_LOG(kBnms5Name, "BNMS5: 5th field again <%s> #%lu\n", f[4].c_str(), asLu(idx[4]));

        // The tuple follows the sum, so each product comes right behind its base: base, product,
        // base, product after the total. The constants are stored in the same order, c1 for the
        // first pair and c2 for the second.
        const std::vector<int32_t> key(idx, idx + 5);
        auto it = rules.find(key);
        if (it == rules.end()) {
            rules.emplace(key, std::vector<double>{c1, c2});
            ZNDVR_LOG(kBnms5Name, "New FastBnms:\n");
            for (const int32_t i : key) writeIndex(i);
            QkZandavor::Logger::GetInstance().WriteMessage(" %5.2f %5.2f\n", c1, c2);
        } else {
            it->second.push_back(c1);
            it->second.push_back(c2);
            ZNDVR_LOG(kBnms5Name, "Appending new consts %5.2f and %5.2f to existing FastNumEval.\n",
                      c1, c2);
        }
        ++count;
        if (accepted != nullptr && t < accepted->size()) (*accepted)[t] = 1;
    }
    ZNDVR_LOG(kBnms5Name, "\nWe have %lu FastNumEval BNMS5 constant pair(s).\n",
              static_cast<unsigned long>(count));
    return count;
}

bool ZNDVR_ValidatorParser::parseValidators(const std::vector<std::string>& texts,
                                            const FieldNameMap& names, RuleConstantMap& rules) {
    std::vector<uint8_t> accepted(texts.size(), 0);
    // True for an empty list as well, so parsing no texts succeeds with no rules.
    const auto allAccepted = [&accepted] {
        for (const uint8_t a : accepted) {
            if (a == 0) return false;
        }
        return true;
    };
    using Parser = uint64_t (*)(const std::vector<std::string>&, RuleConstantMap&,
                                const FieldNameMap&, std::vector<uint8_t>*);
    static constexpr Parser kParsers[3] = {&_prepare_range, &_prepare_bnms, &_prepare_bnms5};

    uint64_t count = 0;
    for (size_t k = 0; k < 3; ++k) {
        // The first parser runs in any case. The parsers don't read the marks: each gets the full
        // list, accepted texts included, and the marks only decide whether another form is tried
        // at all.
        if (k > 0 && allAccepted()) break;
        // `count` adds up accepted texts while rules.size() counts distinct tuples: two ranges on
        // one field log as 2 and 1.
        count += kParsers[k](texts, rules, names, &accepted);
        ZNDVR_LOG(kPrepareName, "Prepared %lu FastNumEval handlers (%lu)!\n",
                  static_cast<unsigned long>(count), static_cast<unsigned long>(rules.size()));
    }
    for (size_t t = 0; t < texts.size(); ++t) {
        if (accepted[t] != 0) continue;
        ZNDVR_LOG(kPrepareName,
                  "Validator <%s> is not a RANGE, BNMS or BNMS5 expression over the learned "
                  "fields.\n",
                  texts[t].c_str());
    }
    // On false, `rules` may still hold the constants of the texts that did fit, so a caller
    // wanting all or nothing must discard the map, as prepare_validators does.
    return allAccepted();
}
