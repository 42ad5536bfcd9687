// Fuzz target of a whole batch as a client reads it: the input split into a
// document table and a page-image store, opened on memory streams through
// BatchStreamSet::Open, and every document turned into an adapter with its
// pages, once with the merges as a batch has them (off) and once with them
// on. Every adapter handed out must only point inside itself. The store's
// own document views are read too, which repairs the rotation of pages
// stored with origin 0 from their ink.
//
// Input: a 4-byte little-endian length n, n bytes of document table, then
// the page-image store (the rest). A length past the end gives the rest to
// the table and leaves the page store empty.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_common.h"
#include "store/zndvr_infomine.h"
#include "zandavor/batchset.h"
#include "zandavor/document.h"
#include "zandavor/image.h"

namespace {

bool sameBytes(const QkZandavor::rangebuf& buf, const uint8_t* data, size_t size) {
    return buf.size() == size && (size == 0 || std::memcmp(buf.data(), data, size) == 0);
}

void checkBitmap(const QkZandavor::Bitmap& page) {
    const uint64_t width = page.get_width();
    const uint64_t height = page.get_height();
    zfuzz::expect(width > 0 && height > 0 && width <= 0xFFFF && height <= 0xFFFF);
    zfuzz::expect(page.get_data_size() == height * ((width + 7) / 8));
}

bool inText(int32_t offset, const std::string& text) {
    return offset >= 0 && static_cast<size_t>(offset) <= text.size();
}

// What a client indexes with: word, line and page numbers among the
// adapter's own, every text offset inside its text.
void checkAdapter(const DocumentAdapter& doc, const std::vector<QkZandavor::Bitmap>& pages) {
    const std::string& text = doc.GetDocumentText();
    const std::vector<PageInfo>& pageInfos = doc.GetDocumentPages();
    const std::vector<WordInfo>& words = doc.GetDocumentWords();
    const std::vector<LineInfo>& lines = doc.GetDocumentLines();
    const int64_t pageCount = static_cast<int64_t>(pageInfos.size());
    const int64_t wordCount = static_cast<int64_t>(words.size());
    const int64_t lineCount = static_cast<int64_t>(lines.size());
    zfuzz::touch(doc.GetDocumentFileName().c_str());

    for (const PageInfo& page : pageInfos)
        zfuzz::expect(page.GetWordOffset() >= 0 && page.GetWordOffset() <= wordCount);
    for (const WordInfo& word : words) {
        zfuzz::expect(word.GetPageNumber() >= 0 && word.GetPageNumber() < pageCount);
        zfuzz::expect(word.GetLineNumber() >= 0 && word.GetLineNumber() < lineCount);
        zfuzz::expect(inText(word.GetTextOffset(), text));
        zfuzz::touch(text.c_str() + word.GetTextOffset());
    }
    for (const LineInfo& line : lines) {
        zfuzz::expect(line.GetPageNumber() >= -1 && line.GetPageNumber() < pageCount);
        for (const int32_t id : line.GetWordIds()) zfuzz::expect(id >= 0 && id < wordCount);
    }
    for (const FieldInfo& field : doc.GetDocumentFields()) {
        zfuzz::expect(inText(field.GetFieldOffset(), text) && inText(field.GetTextOffset(), text));
        zfuzz::touch(text.c_str() + field.GetFieldOffset());
        zfuzz::touch(text.c_str() + field.GetTextOffset());
    }
    // Pages that cannot be read are left out, never added.
    zfuzz::expect(static_cast<int64_t>(pages.size()) <= pageCount);
    for (const QkZandavor::Bitmap& page : pages) checkBitmap(page);
}

// The store's own view, as learning and extraction take it: its pages read
// and, where a page was stored with rotation origin 0 (or a corner), turned
// and its words moved by the rotation repair.
void viewAll(QkZandavor::BatchStreamSet& set) {
    ZNDVR_InfoMine& store = *set.GetInfoMine();
    const uint32_t count = set.GetTermDocumentNumber();
    for (uint32_t n = 0; n < count; ++n) {
        const InfoMineView* view = store.getDocument(static_cast<int32_t>(n));
        if (view == nullptr) continue;
        zfuzz::expect(view->document != nullptr && view->words != nullptr);
        const int32_t words = view->document->words;
        const int32_t pages = view->document->pages;
        zfuzz::expect(view->firstWord >= 0 && view->firstWord <= view->endWord &&
                      view->endWord <= words);
        zfuzz::expect(view->pageWordTable != nullptr);
        for (int32_t p = 0; p < pages; ++p)
            zfuzz::expect(view->pageWordTable[p] <= view->pageWordTable[p + 1] &&
                          view->pageWordTable[p + 1] <= words);
        for (int32_t w = 0; w < words; ++w) {
            const int32_t offset = view->words[w].textOffset;
            zfuzz::expect(offset >= 0 && offset <= view->document->textLength);
            zfuzz::touch(view->text + offset);
        }
        zfuzz::expect(view->pageImages.bitmaps.size() <= static_cast<size_t>(pages));
        for (const QkZandavor::Bitmap& page : view->pageImages.bitmaps) checkBitmap(page);
    }
}

void readAll(QkZandavor::BatchStreamSet& set) {
    const uint32_t count = set.GetTermDocumentNumber();
    std::vector<QkZandavor::Bitmap> pages;
    for (uint32_t n = 0; n < count; ++n) {
        const std::unique_ptr<DocumentAdapter> doc = set.GetDocumentAdapter(n, pages);
        if (doc != nullptr)
            checkAdapter(*doc, pages);
        else
            zfuzz::expect(pages.empty());
    }
    zfuzz::expect(set.GetDocumentAdapter(count, pages) == nullptr && pages.empty());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::logToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t declared = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                              uint32_t{data[3]} << 24;
    const size_t rest = size - 4;
    const size_t tableSize = declared < rest ? declared : rest;
    const uint8_t* table = data + 4;
    const uint8_t* store = table + tableSize;
    const size_t storeSize = rest - tableSize;

    zfuzz::MemoryStream mtb(table, tableSize);
    zfuzz::MemoryStream zbm(store, storeSize);
    QkZandavor::BatchStreamSet set;
    if (!set.Open(&mtb.stream, &zbm.stream, false)) {
        zfuzz::expect(set.GetStreamMTB() == nullptr && set.GetStreamZBM() == nullptr);
        return 0;
    }
    zfuzz::expect(set.GetTermDocumentNumber() > 0);

    readAll(set);
    // The merged view, then the plain one again (the stored word counts put
    // back in between).
    set.GetInfoMine()->mtb().setMergeOption(1);
    readAll(set);
    viewAll(set);
    set.GetInfoMine()->mtb().setMergeOption(0);
    readAll(set);

    // Nothing was added, so closing writes nothing into the input.
    zfuzz::expect(set.Close());
    zfuzz::expect(sameBytes(mtb.buf, table, tableSize) && sameBytes(zbm.buf, store, storeSize));
    return 0;
}
