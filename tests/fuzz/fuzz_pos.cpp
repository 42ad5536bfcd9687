// Fuzz target of the POS file reader: the input is a POS text read through
// the stream form with the invoice declaration. The document must hold
// together as a client indexes it (pages in order, each page's words
// together, offsets on non-empty strings inside the text, boxes within the
// 16-bit page), and a batch must store it and give it back.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "support/synthetic_invoices.h"
#include "zandavor/batchset.h"
#include "zandavor/image.h"
#include "zndvr_posfile.h"

namespace {

// Built on the first call and shared from then on, so loading, the batch and the id checks below
// all work from the same field ids.
const QkZandavor::FieldDeclaration& declaration() {
    static const QkZandavor::FieldDeclaration d = synthetic::invoiceDeclaration();
    return d;
}

// The sign is tested before the cast, since a negative offset would turn into a huge size_t. An
// offset equal to the size is refused: a text of 10 bytes accepts 0 to 9.
bool inText(int32_t offset, const std::string& text) {
    return offset >= 0 && static_cast<size_t>(offset) < text.size();
}

// The NUL-terminated string at an offset checked by inText; it must end
// inside the text.
std::string at(const std::string& text, int32_t offset) {
    const size_t end = text.find('\0', static_cast<size_t>(offset));
    zfuzz::expect(end != std::string::npos);
    return text.substr(static_cast<size_t>(offset), end - static_cast<size_t>(offset));
}

// A blank is not counted here, so words and values may contain one; field names are tested for it
// separately.
bool hasSeparator(const std::string& s) {
    return s.find_first_of("\t\r\n") != std::string::npos;
}

// Pages go first because their checks establish the word ranges; words and fields then have each
// offset tested with inText before at() reads through it.
void checkDocument(const PosFileAdapter& doc) {
    const std::string& text = doc.GetDocumentText();
    const std::vector<PageInfo>& pages = doc.GetDocumentPages();
    const std::vector<WordInfo>& words = doc.GetDocumentWords();
    const int64_t wordCount = static_cast<int64_t>(words.size());
    zfuzz::expect(!pages.empty());
    // With the first page at 0 and each page ending where the next begins, the pages cover the
    // word list without gaps: offsets 0 and 3 with 5 words give [0, 3) and [3, 5).
    zfuzz::expect(pages[0].GetWordOffset() == 0);
    for (size_t p = 0; p < pages.size(); ++p) {
        const int64_t first = pages[p].GetWordOffset();
        const int64_t end = p + 1 < pages.size() ? pages[p + 1].GetWordOffset() : wordCount;
        // Every page but that of a file without words has words of its own.
        zfuzz::expect(first < end || (wordCount == 0 && pages.size() == 1));
        // Must hold before the loop below indexes words with i; the lower bound follows from page
        // 0 starting at 0 and the offsets rising.
        zfuzz::expect(end <= wordCount);
        BoundingBox merged;
        for (int64_t i = first; i < end; ++i) {
            const WordInfo& w = words[static_cast<size_t>(i)];
            zfuzz::expect(w.GetPageNumber() == static_cast<int32_t>(p));
            merged.merge(w.GetBoundingBox());
        }
        const BoundingBox& box = pages[p].GetBoundingBox();
        // The page box has to be exactly the union of its word boxes. For the single page of a
        // document without words nothing is merged, so it must equal a default-constructed box.
        zfuzz::expect(box.GetLeftEdge() == merged.GetLeftEdge() && box.GetTopEdge() == merged.GetTopEdge() &&
                      box.GetRightEdge() == merged.GetRightEdge() &&
                      box.GetBottomEdge() == merged.GetBottomEdge());
    }
    for (const WordInfo& w : words) {
        zfuzz::expect(inText(w.GetTextOffset(), text));
        const std::string word = at(text, w.GetTextOffset());
        zfuzz::expect(!word.empty() && !hasSeparator(word));
        const BoundingBox& b = w.GetBoundingBox();
        zfuzz::expect(b.GetLeftEdge() >= 0 && b.GetTopEdge() >= 0);
        // Equal edges pass, so a box may have zero width or height.
        zfuzz::expect(b.GetRightEdge() >= b.GetLeftEdge() && b.GetBottomEdge() >= b.GetTopEdge());
    }
    int companyFields = 0;
    for (const FieldInfo& f : doc.GetDocumentFields()) {
        zfuzz::expect(inText(f.GetFieldOffset(), text) && inText(f.GetTextOffset(), text));
        const std::string name = at(text, f.GetFieldOffset());
        const std::string value = at(text, f.GetTextOffset());
        zfuzz::expect(!name.empty() && !value.empty() && !hasSeparator(value));
        zfuzz::expect(name.find(' ') == std::string::npos && !hasSeparator(name));
        zfuzz::expect(f.GetPageNumber() == -1);
        // The id is looked up again by the stored name, so the result for a name that is not
        // declared has to match as well.
        zfuzz::expect(f.GetFieldId() == declaration().get_field_id(name));
        if (f.GetFieldId() == declaration().get_company_field_id()) ++companyFields;
    }
    // Required of every input, even an empty one.
    zfuzz::expect(companyFields >= 1);
}

// Stored in a memory batch and read back: the same pages and words.
void storeAndReadBack(PosFileAdapter doc) {
    zfuzz::MemoryStream mtb(nullptr, 0);
    zfuzz::MemoryStream zbm(nullptr, 0);
    // The expected values are taken before AddDocument, which receives a non-const pointer to doc.
    const size_t pageCount = doc.GetDocumentPages().size();
    const std::vector<WordInfo> words = doc.GetDocumentWords();
    const std::string text = doc.GetDocumentText();
    {
        QkZandavor::BatchStreamSet set;
        zfuzz::expect(set.DeclareFields(declaration()));
        zfuzz::expect(set.Create(&mtb.stream, &zbm.stream));
        std::vector<QkZandavor::Bitmap> pages(pageCount);
        for (QkZandavor::Bitmap& p : pages) zfuzz::expect(p.init(1, 1));
        // The result is kept and acted on only after Close, so closing is also exercised when the
        // batch refuses the document. A refusal is accepted and ends the check.
        const bool added = set.AddDocument(&doc, pages, nullptr);
        zfuzz::expect(set.Close());
        if (!added) return;
    }
    QkZandavor::BatchStreamSet set;
    zfuzz::expect(set.DeclareFields(declaration()));
    zfuzz::expect(set.Open(&mtb.stream, &zbm.stream, false));
    zfuzz::expect(set.GetTermDocumentNumber() == 1);
    std::vector<QkZandavor::Bitmap> pages;
    const std::unique_ptr<DocumentAdapter> back = set.GetDocumentAdapter(0, pages);
    zfuzz::expect(back != nullptr);
    zfuzz::expect(back->GetDocumentPages().size() == pageCount && pages.size() == pageCount);
    const std::vector<WordInfo>& stored = back->GetDocumentWords();
    // Guards the loop below, which indexes both lists with the same i.
    zfuzz::expect(stored.size() == words.size());
    const std::string& storedText = back->GetDocumentText();
    for (size_t i = 0; i < words.size(); ++i) {
        zfuzz::expect(stored[i].GetPageNumber() == words[i].GetPageNumber());
        // Offsets need not equal the original ones, as the stored text may be laid out
        // differently; they only have to fall inside it.
        zfuzz::expect(inText(stored[i].GetTextOffset(), storedText));
        zfuzz::touch(storedText.c_str() + stored[i].GetTextOffset());
    }
    static_cast<void>(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::logToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    PosFileAdapter doc;
    // Load has to succeed whatever the bytes are; no input is skipped as malformed.
    zfuzz::expect(doc.Load(in, "fuzz.pos", declaration()));
    checkDocument(doc);
    storeAndReadBack(doc);
    return 0;
}
