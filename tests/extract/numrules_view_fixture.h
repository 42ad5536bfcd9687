#ifndef ZANDAVOR_TESTS_EXTRACT_NUMRULES_VIEW_FIXTURE_H
#define ZANDAVOR_TESTS_EXTRACT_NUMRULES_VIEW_FIXTURE_H

// A document view over hand-made word records, as the store hands one to
// the numeric rules: word texts laid end to end in one text, one page or
// several, and the current word range set to a page.

#include <cstdint>
#include <string>
#include <vector>

#include "store/zndvr_infomine_view.h"

namespace numrules_fixture {

class ViewFixture {
public:
    // One page per inner vector.
    explicit ViewFixture(const std::vector<std::vector<std::string>>& pages) {
        int32_t wordNumber = 0;
        m_pageTable.push_back(0);
        for (size_t p = 0; p < pages.size(); ++p) {
            for (const std::string& w : pages[p]) {
                TabWord word{};
                word.page = static_cast<uint16_t>(p);
                word.textOffset = static_cast<int32_t>(m_text.size());
                m_text += w;
                m_text.push_back('\0');
                m_words.push_back(word);
                ++wordNumber;
            }
            m_pageTable.push_back(wordNumber);
        }
        m_document.number = 0;
        m_document.pages = static_cast<int32_t>(pages.size());
        m_document.words = wordNumber;
        m_document.textLength = static_cast<int32_t>(m_text.size());
        m_view.words = m_words.empty() ? nullptr : m_words.data();
        m_view.document = &m_document;
        m_view.text = m_text.c_str();
        m_view.pageWordTable = m_pageTable.data();
        setPage(0);
    }
    // A single page.
    explicit ViewFixture(const std::vector<std::string>& words)
        : ViewFixture(std::vector<std::vector<std::string>>{words}) {}

    ViewFixture(const ViewFixture&) = delete;
    ViewFixture& operator=(const ViewFixture&) = delete;

    void setPage(size_t p) {
        m_view.firstWord = p + 1 < m_pageTable.size() ? m_pageTable[p] : 0;
        m_view.endWord = p + 1 < m_pageTable.size() ? m_pageTable[p + 1] : 0;
    }
    void setRange(int32_t first, int32_t end) {
        m_view.firstWord = first;
        m_view.endWord = end;
    }

    InfoMineView* view() { return &m_view; }
    int32_t wordCount() const { return m_document.words; }
    const char* wordText(int32_t w) const {
        return m_text.c_str() + m_words[static_cast<size_t>(w)].textOffset;
    }

private:
    std::string m_text;
    std::vector<TabWord> m_words;
    std::vector<int32_t> m_pageTable;
    TabDocs m_document{};
    InfoMineView m_view;
};

}  // namespace numrules_fixture

#endif
