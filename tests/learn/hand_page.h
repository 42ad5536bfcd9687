#ifndef ZANDAVOR_TESTS_LEARN_HAND_PAGE_H
#define ZANDAVOR_TESTS_LEARN_HAND_PAGE_H

// A page made by hand, as the store's view shows one: word records with
// boxes over a document text of NUL-terminated words, and a view over all
// of them. Free of the test framework, so the fuzz targets' seed writers
// can use it too.

#include <cstdint>
#include <string>
#include <vector>

#include "store/zndvr_infomine_view.h"

namespace hand_page {

class HandPage {
public:
    void add(const std::string& word, uint16_t left, uint16_t right, uint16_t top = 100,
             uint16_t bottom = 140, uint16_t page = 0) {
        TabWord w{};
        w.page = page;
        w.left = left;
        w.right = right;
        w.top = top;
        w.bottom = bottom;
        w.textOffset = static_cast<int32_t>(m_text.size());
        m_text.append(word);
        m_text.push_back('\0');
        m_words.push_back(w);
    }
    size_t size() const { return m_words.size(); }

    // A view over every word, of the given global page and document page
    // count; valid while this object lives and is not changed.
    InfoMineView* view(int32_t globalPage = 0, int32_t pages = 0) {
        m_doc = TabDocs{};
        m_doc.pages = pages;
        m_doc.words = static_cast<int32_t>(m_words.size());
        m_doc.textLength = static_cast<int32_t>(m_text.size());
        m_view = InfoMineView{};
        m_view.words = m_words.data();
        m_view.text = m_text.c_str();
        m_view.document = &m_doc;
        m_view.globalPage = globalPage;
        m_view.firstWord = 0;
        m_view.endWord = static_cast<int32_t>(m_words.size());
        return &m_view;
    }

private:
    std::string m_text;
    std::vector<TabWord> m_words;
    TabDocs m_doc{};
    InfoMineView m_view{};
};

}  // namespace hand_page

#endif
