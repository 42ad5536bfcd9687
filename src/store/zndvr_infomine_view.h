#ifndef ZNDVR_INFOMINE_VIEW_H
#define ZNDVR_INFOMINE_VIEW_H

// The store's view of one document or one page: what the learning and
// extraction code, and the page rotation repair, work on. The pointers go
// into the document table's working arrays and stay valid until the next
// call on the store.

#include <cstdint>

#include "store/zndvr_infomine_mtb.h"
#include "store/zndvr_infomine_zbm.h"

struct InfoMineView {
    TabWord* words = nullptr;          // all words of the document (changed in place by repair)
    TabPage* page = nullptr;           // document view: the page table; page view: the viewed page
    const TabDocs* document = nullptr;
    const TabLine* lines = nullptr;
    const char* text = nullptr;
    const int32_t* pageWordTable = nullptr;  // first word of every page, then the word count
    int32_t globalPage = -1;           // document view: its first global page
    int32_t pageIndex = 0;             // index of the page within its document
    int32_t firstWord = 0;
    int32_t endWord = 0;               // exclusive
    PageRun pageImages;                // the document's page bitmaps
};

#endif
