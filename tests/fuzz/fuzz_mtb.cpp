// Fuzz target of the document table reader: open the input as a table,
// load every document with word and date merging on, then once more with
// both off (the stored word counts put back), and check that every loaded
// view only points inside itself.

#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"
#include "store/zndvr_infomine_mtb.h"

namespace {

bool within(int64_t first, int64_t count, int64_t total) {
    return first >= 0 && count >= 0 && first <= total && count <= total - first;
}

// What every caller of a loaded document indexes with.
void checkLoaded(const ZNDVR_InfoMine_MTB& mtb, const TabDocs* e) {
    zfuzz::expect(e != nullptr && e == mtb.currentEntry());
    zfuzz::expect(e->pages >= 0 && e->lines >= 0 && e->words >= 0 && e->textLength >= 0);
    const char* text = mtb.text();
    zfuzz::expect(text[e->textLength] == '\0');
    for (int32_t p = 0; p < e->pages; ++p) {
        const TabPage& page = mtb.pages()[p];
        zfuzz::expect(within(page.firstWord, page.words, e->words));
        zfuzz::expect(within(page.firstLine, page.lines, e->lines));
    }
    for (int32_t l = 0; l < e->lines; ++l) {
        const TabLine& line = mtb.lines()[l];
        zfuzz::expect(within(line.firstWord, line.words, e->words));
    }
    for (int32_t w = 0; w < e->words; ++w) {
        const TabWord& word = mtb.words()[w];
        zfuzz::expect(word.line < e->lines && word.page < e->pages);
        zfuzz::expect(word.textOffset >= 0 && word.textOffset <= e->textLength);
        zfuzz::touch(text + word.textOffset);
    }
    for (int32_t f = 0; f < e->fields; ++f) {
        const TabField& field = mtb.fields()[f];
        for (const int32_t offset : {field.valueOffset, field.nameOffset}) {
            zfuzz::expect(offset == -1 || (offset >= 0 && offset <= e->textLength));
            if (offset >= 0) zfuzz::touch(text + offset);
        }
    }
}

void loadAll(ZNDVR_InfoMine_MTB& mtb, int32_t count) {
    zfuzz::expect(mtb.documentCount() == count);
    for (int32_t i = 0; i < count; ++i) {
        zfuzz::touch(mtb.documentName(i));
        const TabDocs* e = mtb.Load_Document(i);
        if (e != nullptr) checkLoaded(mtb, e);
    }
    mtb.setWordMerging(false);
    mtb.setDateMerging(false);
    for (int32_t i = 0; i < count; ++i) {
        const TabDocs* e = mtb.Load_Document(i);
        if (e != nullptr) checkLoaded(mtb, e);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::logToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One table for the whole run, as a store keeps one: building its
    // character and month-name tables costs more than most inputs. Opening
    // resets everything an input could leave behind.
    static ZNDVR_InfoMine_MTB mtb;
    zfuzz::MemoryStream in(data, size);
    mtb.setWordMerging(true);
    mtb.setDateMerging(true);
    const int32_t count = mtb.Open_MoravinDatabase(&in.stream);
    if (count < 0) return 0;
    loadAll(mtb, count);
    zfuzz::expect(!mtb.isModified());
    // Nothing was appended, so closing writes nothing into the input.
    zfuzz::expect(mtb.Close_MoravinDatabase() == 0 && !mtb.isOpen());
    return 0;
}
