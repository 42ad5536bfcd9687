// Fuzz target of the page-image store reader: load the input as a store,
// read every page by index, every page of every document, and every
// document's pages as one run, and check that each page read holds exactly
// its rows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_common.h"
#include "store/zndvr_infomine_zbm.h"
#include "zandavor/image.h"

namespace {

void checkPage(const QkZandavor::Bitmap& page) {
    const uint64_t width = page.get_width();
    const uint64_t height = page.get_height();
    zfuzz::expect(width > 0 && height > 0 && width <= 0xFFFF && height <= 0xFFFF);
    zfuzz::expect(page.get_data_size() == height * ((width + 7) / 8));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::logToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zfuzz::MemoryStream in(data, size);
    ZNDVR_InfoMine_ZBM zbm;
    if (zbm.Open(&in.stream) != 0 || zbm.Load() != 0) return 0;

    const int64_t pages = zbm.getPageCount();
    for (int64_t i = 0; i < pages; ++i) {
        if (zbm.ReadPage(i) == 0) checkPage(zbm.currentPage());
    }
    zfuzz::expect(zbm.ReadPage(pages) != 0);

    // A document's pages follow each other, so the runs start where the
    // pages of the documents before end. Every document begins on a page of
    // its own, so none past the page count has any.
    int64_t before = 0;
    const int64_t documents = std::min<int64_t>(zbm.getDocumentCount(), pages);
    for (int64_t d = 0; d < documents; ++d) {
        int64_t count = 0;
        for (;; ++count) {
            std::unique_ptr<QkZandavor::Bitmap> page = zbm.getDocumentPage(d, count);
            if (page == nullptr) break;
            checkPage(*page);
        }
        if (count == 0) continue;
        PageRun run{static_cast<int32_t>(before), 0, static_cast<int32_t>(count), {}};
        if (zbm.ReadPages(&run) == 0) {
            zfuzz::expect(run.bitmaps.size() == static_cast<size_t>(count));
            for (const QkZandavor::Bitmap& page : run.bitmaps) checkPage(page);
        }
        before += count;
    }
    return 0;
}
