#ifndef ZANDAVOR_SRC_LEARN_ZNDVR_PAGE_WORDS_H
#define ZANDAVOR_SRC_LEARN_ZNDVR_PAGE_WORDS_H

// The words of a page view as the learning models walk them: the range
// kept within the view's document (and a score row), and a word's text
// kept within the document text.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "model/zndvr_text.h"
#include "store/zndvr_infomine_view.h"

namespace zndvr_page_words {

// The view's word range [first, end), within its document and below
// `limit`; false when the view has no words there.
inline bool range(const InfoMineView* view, int32_t& first, int32_t& end,
                  int32_t limit = std::numeric_limits<int32_t>::max()) {
    if (view == nullptr || view->words == nullptr || view->document == nullptr) return false;
    first = std::max(view->firstWord, 0);
    end = std::min({view->endWord, view->document->words, limit});
    return first < end;
}

// Word w of a range given by range(); "" when its offset leaves the text.
inline const char* wordText(const InfoMineView* view, int32_t w) {
    return zndvr_text::at(view->text, view->document->textLength, view->words[w].textOffset);
}

}  // namespace zndvr_page_words

#endif
