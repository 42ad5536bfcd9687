// Fuzz target of the target matchers: the input is a target value and a
// list of words (see seeds_matchers.cpp for the layout). The target is
// normalised and read for every type, every word goes through every
// matcher with the engine's character table, and the phrase search runs
// over the words as one page.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "learn/zndvr_target_dates.h"
#include "learn/zndvr_target_detector.h"
#include "learn/zndvr_target_matchers.h"
#include "model/zndvr_alphatable.h"
#include "store/zndvr_infomine_view.h"

namespace {

const ZNDVR_MatchChars& engineChars() {
    static const ZNDVR_MatchChars chars = ZNDVR_MatchChars::fromAlphaTable(ZNDVR_AlphaTable_Default);
    return chars;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::logToNowhere();
    QkZandavor::Logger::GetInstance().SetLogDebugInfo(true);
    return 0;
}

// Byte 0: bit 7 the UTF-8 mode; byte 1: the target's length; then the
// target; the rest: words, each ended by a NUL (the last one by the end).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool utf8 = (data[0] & 0x80) != 0;
    const size_t targetLength = std::min<size_t>(data[1], size - 2);
    const std::string rawTarget(reinterpret_cast<const char*>(data + 2), targetLength);

    // The page: word texts laid end to end, NUL-terminated, as the store keeps them.
    std::string text(reinterpret_cast<const char*>(data + 2 + targetLength), size - 2 - targetLength);
    text.push_back('\0');
    std::vector<TabWord> words;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\0', start);
        TabWord w{};
        w.left = static_cast<uint16_t>(words.size() * 10);
        w.right = static_cast<uint16_t>(w.left + 8);
        w.textOffset = static_cast<int32_t>(start);
        words.push_back(w);
        start = end + 1;
    }
    TabDocs doc{};
    doc.words = static_cast<int32_t>(words.size());
    doc.textLength = static_cast<int32_t>(text.size());
    InfoMineView view;
    view.words = words.data();
    view.document = &doc;
    view.text = text.c_str();
    view.firstWord = 0;
    view.endWord = doc.words;

    const ZNDVR_MatchChars& chars = engineChars();
    ZNDVR_TargetDetector td;
    td.setAlphaTable(&ZNDVR_AlphaTable_Default);
    td.setUtf8(utf8);
    ZNDVR_MonthTable months;

    for (int32_t type = zndvr_target::kString; type <= zndvr_target::kPhrase; ++type) {
        std::string target = rawTarget;
        td.normalize_target(target, type);
        if (type == zndvr_target::kInteger)
            for (char c : target) zfuzz::expect(c >= '0' && c <= '9');
        const double amount = amount_from_text(target.c_str());
        const int64_t integer = integer_from_text(target.c_str());
        for (const TabWord& w : words) {
            const char* word = text.c_str() + w.textOffset;
            int32_t count = 0;
            const int32_t a = zndvr_match_amount(chars, amount, word, count);
            zfuzz::expect(a == -1 || a == 1);
            const int32_t i = zndvr_match_integer(chars, integer, word);
            zfuzz::expect(i == -1 || i == 2);
            const int32_t s = zndvr_match_string(chars, target, word, utf8);
            zfuzz::expect(s >= -5 && s <= 1);
            const int32_t d = zndvr_match_date(chars, months, target, word);
            zfuzz::expect(d == -1 || d == 3);
            const size_t pos = find_month_name(chars, word, target);
            zfuzz::expect(pos == std::string::npos || pos + target.size() <= std::strlen(word));
        }
    }

    // The phrase search over the page, from every word, as the spatial
    // model's check and the learn set use it.
    const std::vector<std::string> pieces = td.split_at_ignorable(rawTarget);
    for (const std::string& p : pieces) zfuzz::expect(!p.empty());
    std::vector<ZNDVR_PhraseMatch> matches;
    td.find_phrase(&view, 0, true, pieces, matches, false);
    for (const ZNDVR_PhraseMatch& m : matches) {
        zfuzz::expect(m.firstWord >= 0 && m.firstWord < m.endWord && m.endWord <= doc.words);
        zfuzz::expect(!m.text.empty());
    }
    for (int32_t k = 0; k < doc.words && k < 64; ++k) {
        const int32_t n = td.phrase_word_count(&view, k, pieces);
        zfuzz::expect(n == -1 || (n >= 1 && k + n <= doc.words));
    }
    td.find_phrase(&view, 0, true, std::vector<std::string>{rawTarget}, matches, true);
    return 0;
}
