// Fuzz target of the validator texts and the numeric rules. Each input
// line is a validator text, except lines starting with '#', whose
// blank-separated items are the words of one page. The texts are stripped
// and parsed against a fixed set of field names, every parsed tuple becomes
// a rule with rows in a word score matrix, and every rule runs on every
// page. It traps on a tuple naming an unknown field, a constant outside its
// form's bounds, a kept result whose positions lie outside the page's
// candidates or whose score lies outside (0.25, 1], and a cell raised
// outside the page, lowered, or set outside (0.25, 1].
//
// Pages and texts are kept small (see the limits below): the searches are
// bounded by their step budget, but every step writes log lines, and the
// point here is the parsing, the indexing and the formatting, not the bound.

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "extract/zndvr_3config_parser.h"
#include "extract/zndvr_numrules.h"
#include "fuzz_common.h"
#include "learn/zndvr_word_score_matrix.h"
#include "store/zndvr_infomine_view.h"
#include "zandavor/logger.h"

namespace {

constexpr size_t kMaxPages = 2;
constexpr size_t kMaxWordsPerPage = 12;
constexpr size_t kMaxTexts = 6;
constexpr int32_t kFieldCount = 6;

const FieldNameMap& fieldNames() {
    static const FieldNameMap names{{"Total", 0}, {"Net", 1},  {"Vat", 2},
                                    {"Net2", 3},  {"Vat2", 4}, {"Rate", 5}};
    return names;
}

// Every line is formatted with what the input gave (a bad "%s" argument
// shows under the sanitizers) into a buffer, and nothing is written.
class FormattingLogger : public QkZandavor::Logger {
public:
    static void install() {
        auto* logger = new FormattingLogger();
        setPointer(logger);
        logger->SetLogMessages(true);
        logger->SetLogDebugInfo(true);
        logger->SetLogEpicDebug(true);
    }
    ZANDAVOR_PRINTF(2, 3) void WriteMessage(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        format_(format, args);
        va_end(args);
    }
    ZANDAVOR_PRINTF(2, 3) void WriteDebugInfo(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        format_(format, args);
        va_end(args);
    }
    ZANDAVOR_PRINTF(2, 3) void WriteEpicDebug(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        format_(format, args);
        va_end(args);
    }

private:
    ZANDAVOR_PRINTF(1, 0) static void format_(const char* format, va_list args) {
        char line[256];
        std::vsnprintf(line, sizeof line, format, args);
        zfuzz::sink = zfuzz::sink + static_cast<unsigned char>(line[0]);
    }
};

// The document: its pages' words laid out as the store lays them.
struct Document {
    std::string text;
    std::vector<TabWord> words;
    std::vector<int32_t> pageTable{0};
    TabDocs record{};
    InfoMineView view;

    void addPage(const std::vector<std::string>& page) {
        for (const std::string& w : page) {
            TabWord word{};
            word.page = static_cast<uint16_t>(pageTable.size() - 1);
            word.textOffset = static_cast<int32_t>(text.size());
            text += w;
            text.push_back('\0');
            words.push_back(word);
        }
        pageTable.push_back(static_cast<int32_t>(words.size()));
    }
    void finish() {
        record.pages = static_cast<int32_t>(pageTable.size() - 1);
        record.words = static_cast<int32_t>(words.size());
        record.textLength = static_cast<int32_t>(text.size());
        view.words = words.empty() ? nullptr : words.data();
        view.document = &record;
        view.text = text.c_str();
        view.pageWordTable = pageTable.data();
    }
};

std::vector<std::string> splitPage(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 1;  // behind the '#'
    while (at <= line.size() && out.size() < kMaxWordsPerPage) {
        const size_t blank = line.find(' ', at);
        const size_t end = blank == std::string::npos ? line.size() : blank;
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The bounds each form promises for its constants.
void checkRuleEntry(const std::vector<int32_t>& key, const std::vector<double>& c) {
    for (const int32_t f : key) zfuzz::expect(f >= 0 && f < kFieldCount);
    if (key.size() == 1) {
        zfuzz::expect(!c.empty() && c.size() % 2 == 0);
        for (size_t k = 0; k + 1 < c.size(); k += 2) zfuzz::expect(c[k] >= 0.0 && c[k + 1] > c[k]);
    } else if (key.size() == 3) {
        zfuzz::expect(!c.empty());
        for (const double v : c) zfuzz::expect(v > 1.0);
    } else {
        zfuzz::expect(key.size() == 5 && !c.empty() && c.size() % 2 == 0);
        for (const double v : c) zfuzz::expect(v > 0.0 && v < 1.0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FormattingLogger::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> texts;
    Document doc;
    size_t at = 0;
    while (at <= input.size()) {
        const size_t nl = input.find('\n', at);
        const size_t end = nl == std::string::npos ? input.size() : nl;
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] == '#') {
            if (doc.pageTable.size() - 1 < kMaxPages) doc.addPage(splitPage(line));
        } else if (texts.size() < kMaxTexts) {
            const std::string stripped = ZNDVR_ValidatorParser::stripWhiteSpace(line);
            for (const char ch : stripped) {
                zfuzz::expect((ZNDVR_AlphaTable_Default.classFlags(static_cast<unsigned char>(ch)) &
                               AlphaTable::kSpace) == 0);
            }
            if (!stripped.empty()) texts.push_back(stripped);
        }
    }
    doc.finish();

    RuleConstantMap entries;
    ZNDVR_ValidatorParser::parseValidators(texts, fieldNames(), entries);

    WordScoreMatrix matrix;
    std::vector<ZNDVR_FastNumEval> rules(entries.size());
    size_t r = 0;
    for (const auto& [key, constants] : entries) {
        checkRuleEntry(key, constants);
        const int32_t type = key.size() == 1   ? ZNDVR_FastNumEval::kTypeRange
                             : key.size() == 3 ? ZNDVR_FastNumEval::kTypeBnms
                                               : ZNDVR_FastNumEval::kTypeBnms5;
        rules[r].setRule(type, key, constants);
        rules[r].AssignScoreSlots(&matrix);
        zfuzz::expect(rules[r].slots().size() == key.size());
        for (size_t k = 0; k < key.size(); ++k) {
            const ScoreSourceRow* row = matrix.row(rules[r].slots()[k]);
            zfuzz::expect(row != nullptr && row->kind == WordScoreMatrix::kKindRule &&
                          row->field == key[k]);
        }
        ++r;
    }
    if (rules.empty() || matrix.prepareForDocument(&doc.view) != 0) return 0;

    const size_t cells =
        static_cast<size_t>(matrix.rowCount()) * static_cast<size_t>(doc.record.words);
    std::vector<float> before(cells);
    const auto cellAt = [&](size_t i) {
        return matrix.rowScores(static_cast<int32_t>(i / doc.record.words))[i % doc.record.words];
    };
    for (size_t p = 0; p + 1 < doc.pageTable.size(); ++p) {
        const int32_t first = doc.pageTable[p];
        const int32_t end = doc.pageTable[p + 1];
        doc.view.firstWord = first;
        doc.view.endWord = end;
        uint64_t candidates = 0;
        for (int32_t w = first; w < end; ++w) {
            if (ZNDVR_ScanWordNumber(doc.text.c_str() + doc.words[w].textOffset).candidate()) {
                ++candidates;
            }
        }
        for (size_t i = 0; i < cells; ++i) before[i] = cellAt(i);

        for (ZNDVR_FastNumEval& rule : rules) {
            zfuzz::expect(rule.ExtractTargets(&doc.view) == 0);
            for (const ScoreTuple& t : rule.results()) {
                zfuzz::expect(t.positions.size() == rule.fields().size());
                for (const uint64_t pos : t.positions) zfuzz::expect(pos < candidates);
                zfuzz::expect(t.score > 0.25f && t.score <= 1.0f);
            }
        }
        for (size_t i = 0; i < cells; ++i) {
            const float now = cellAt(i);
            if (now == before[i]) continue;
            const auto w = static_cast<int32_t>(i % doc.record.words);
            zfuzz::expect(w >= first && w < end);
            zfuzz::expect(now > before[i] && now > 0.25f && now <= 1.0f);
        }
    }
    zfuzz::expect(rules[0].ExtractTargets(nullptr) == -2);
    return 0;
}
