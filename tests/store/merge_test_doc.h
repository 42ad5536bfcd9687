#ifndef ZANDAVOR_TESTS_STORE_MERGE_TEST_DOC_H
#define ZANDAVOR_TESTS_STORE_MERGE_TEST_DOC_H

// Hand-made documents for the word and date merge tests: a loaded
// document's working arrays built from a list of words.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "store/zndvr_infomine_mtb.h"

namespace merge_test {

// One word of a hand-made document, given in stored (line) order.
struct W {
    int page;
    int line;
    int left, top, right, bottom;
    std::string text;
    int32_t confidence = 0;
};

// A loaded document's working arrays as the table hands them to the merges:
// word strings back to back from offset 0, then `tail` (field strings),
// then the terminator at text[textLength].
struct Doc {
    TabDocs entry{};
    std::vector<TabPage> pages;
    std::vector<TabLine> lines;
    std::vector<TabWord> words;
    std::vector<char> text;

    std::string wordText(int i) const {
        const int32_t off = words[static_cast<size_t>(i)].textOffset;
        if (off < 0 || off >= entry.textLength) return "";
        return std::string(text.data() + off);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (int i = 0; i < entry.words; ++i) out.push_back(wordText(i));
        return out;
    }
    std::string tail(int32_t from) const {
        return std::string(text.data() + from, text.data() + entry.textLength);
    }
};

inline Doc makeDoc(int pageCount, const std::vector<W>& ws, const std::string& tail = "") {
    Doc d;
    int lineCount = 0;
    for (const W& w : ws) lineCount = std::max(lineCount, w.line + 1);
    d.pages.assign(static_cast<size_t>(pageCount), TabPage{});
    d.lines.assign(static_cast<size_t>(lineCount), TabLine{});
    for (TabPage& p : d.pages) p.firstWord = -1;
    for (TabLine& l : d.lines) l.firstWord = -1;
    for (size_t i = 0; i < ws.size(); ++i) {
        const W& w = ws[i];
        TabWord t{};
        t.page = static_cast<uint16_t>(w.page);
        t.line = static_cast<uint16_t>(w.line);
        t.left = static_cast<uint16_t>(w.left);
        t.top = static_cast<uint16_t>(w.top);
        t.right = static_cast<uint16_t>(w.right);
        t.bottom = static_cast<uint16_t>(w.bottom);
        t.textOffset = static_cast<int32_t>(d.text.size());
        t.confidence = w.confidence;
        d.text.insert(d.text.end(), w.text.begin(), w.text.end());
        d.text.push_back('\0');
        d.words.push_back(t);
        TabPage& page = d.pages[static_cast<size_t>(w.page)];
        if (page.firstWord < 0) page.firstWord = static_cast<int32_t>(i);
        ++page.words;
        TabLine& line = d.lines[static_cast<size_t>(w.line)];
        if (line.firstWord < 0) line.firstWord = static_cast<int32_t>(i);
        ++line.words;
    }
    // A page or line without words starts where the next words go.
    int32_t running = 0;
    for (TabPage& p : d.pages) {
        if (p.firstWord < 0) p.firstWord = running;
        running = p.firstWord + p.words;
    }
    running = 0;
    for (TabLine& l : d.lines) {
        if (l.firstWord < 0) l.firstWord = running;
        running = l.firstWord + l.words;
    }
    d.text.insert(d.text.end(), tail.begin(), tail.end());
    d.entry.pages = pageCount;
    d.entry.lines = lineCount;
    d.entry.words = static_cast<int32_t>(ws.size());
    d.entry.textLength = static_cast<int32_t>(d.text.size());
    d.text.push_back('\0');
    // Exact-size arrays, so the sanitizers see every stray access.
    d.pages.shrink_to_fit();
    d.lines.shrink_to_fit();
    d.words.shrink_to_fit();
    d.text.shrink_to_fit();
    return d;
}

// A word on line `line` (20 px high, lines 40 px apart) from x = `left`,
// 10 px a character.
inline W at(int line, int left, const std::string& text, int32_t confidence = 0) {
    return {0, line, left, 100 + 40 * line, left + 10 * static_cast<int>(text.size()),
            120 + 40 * line, text, confidence};
}

}  // namespace merge_test

#endif
