// A stored document turned back into the exchange form of the client.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "model/zndvr_log.h"
#include "model/zndvr_text.h"
#include "store/zndvr_infomine.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/image.h"

namespace {

// Copies one selected document of the store into a new adapter for the client, and its page images
// into a list of bitmaps. It works in a fixed order: merge switches, selection, text, pages,
// fields, words, lines and images. Words keep their offsets into the table's text, while field
// names and values are appended behind it, so the text is handed to the adapter only after the
// last field. The small helpers keep the switches temporary, convert edges and counts, and find
// where the word strings end.
const char* const kWhere = "get_doc_adapter";

// Puts the table's merge switches back however the call ends.
class MergeSwitches {
public:
    // Remembers both switches as they are now, so it must be built before either one is changed.
    // The table is held by reference and must outlive this object.
    explicit MergeSwitches(ZNDVR_InfoMine_MTB& mtb)
        : m_mtb(mtb), m_word(mtb.wordMerging()), m_date(mtb.dateMerging()) {}
    // Runs on early returns and exceptions too, so a failed call leaves the switches as it found
    // them.
    ~MergeSwitches() {
        m_mtb.setWordMerging(m_word);
        m_mtb.setDateMerging(m_date);
    }
    // A copy would write the saved values back a second time, possibly over a later change.
    MergeSwitches(const MergeSwitches&) = delete;
    MergeSwitches& operator=(const MergeSwitches&) = delete;

private:
    ZNDVR_InfoMine_MTB& m_mtb;
    bool m_word;
    bool m_date;
};

// Reads a stored 16-bit edge as signed: 65535 becomes -1 and 100 stays 100.
int16_t edge(uint16_t v) { return static_cast<int16_t>(v); }

// Counts are logged with %lu; a negative one is shown as 0 instead of wrapping to a huge number.
unsigned long count(int64_t n) { return n < 0 ? 0ul : static_cast<unsigned long>(n); }

// Offset of the terminator of the word string that ends last in the loaded
// document's text, -1 without words. Every string starting before the last
// one either ends before it or at the same terminator, so one search does.
// The loaded text is NUL-terminated at its length, and the table checked
// every word offset against that length.
int32_t wordStringsEnd(const ZNDVR_InfoMine_MTB& mtb, const TabDocs& e) {
    // Finds the largest word offset. Words need not be in text order, so all of them are looked
    // at.
    int32_t last = -1;
    for (int32_t w = 0; w < e.words; ++w) last = std::max(last, mtb.words()[w].textOffset);
    if (last < 0) return -1;
    const char* text = mtb.text();
    // The extra byte includes the terminator at the text's length: with length 20 and the last
    // word at 15, the six bytes 15 to 20 are searched.
    const size_t searched = static_cast<size_t>(e.textLength - last) + 1;
    const char* end = static_cast<const char*>(std::memchr(text + last, '\0', searched));
    return end != nullptr ? static_cast<int32_t>(end - text) : e.textLength;
}

}  // namespace

std::unique_ptr<DocumentAdapter> get_doc_adapter(ZNDVR_InfoMine* store, uint32_t n,
                                                 std::vector<QkZandavor::Bitmap>& pages,
                                                 const QkZandavor::FieldDeclaration& declaration) {
    // Emptied before the first check, so the early null returns leave no bitmaps of a previous
    // call behind.
    pages.clear();
    if (store == nullptr) return nullptr;
    ZNDVR_InfoMine_MTB& mtb = store->mtb();

    const MergeSwitches restore(mtb);
    // Only the value 1 turns merging on; any other turns both switches off. They are set ahead of
    // selectDocument because that is the step that may load the document.
    const bool merge = mtb.mergeOption() == 1;
    mtb.setWordMerging(merge);
    mtb.setDateMerging(merge);

    // Clamped before the cast so that a large number cannot turn negative: 3000000000 becomes
    // 2147483647.
    const int32_t number = static_cast<int32_t>(std::min<uint32_t>(n, INT32_MAX));
    // Both 0 (selected now) and 1 (already selected) are success.
    if (store->selectDocument(number) < 0) {
        ZNDVR_LOG(kWhere, "No InfoMine connected.\n");
        return nullptr;
    }
    // This entry and the table's arrays are read down to the end of the function, so nothing below
    // may select another document.
    const TabDocs* e = mtb.currentEntry();
    if (e == nullptr || mtb.pages() == nullptr || mtb.words() == nullptr ||
        mtb.lines() == nullptr || mtb.text() == nullptr || store->getDocumentName() == nullptr) {
        ZNDVR_LOG(kWhere, "Invalid pointers in InfoMine.\n");
        return nullptr;
    }

    std::unique_ptr<DocumentAdapter> adapter;
    try {
        adapter = std::make_unique<DocumentAdapter>();

        const char* stored = mtb.text();
        const int32_t textLength = e->textLength;
        const TabField* entries = mtb.fields();
        // Without a field table the count is 0, which skips both the cut of the text and the
        // location search.
        const int32_t fieldEntries = entries != nullptr ? e->fields : 0;
        // Field names and values follow the word texts in the table; they are
        // cut off only where every word's string ends before them, so that no
        // word of the adapter points past its text.
        int32_t textEnd = textLength;
        // The first entry's name offset is taken as the start of the field texts, provided that it
        // lies within the text.
        if (fieldEntries > 0 && entries[0].nameOffset >= 0 && entries[0].nameOffset <= textLength) {
            const int32_t cut = entries[0].nameOffset;
            // The cut must lie past the last word's terminator. With words "AB" at 0 and "CD" at 3
            // the terminator is at 5, so a cut at 6 is accepted and one at 5 is refused.
            if (cut > wordStringsEnd(mtb, *e)) {
                textEnd = cut;
            } else {
                ZNDVR_LOG(kWhere,
                          "Document %u: field texts at %d overlap its word texts; text kept whole.\n",
                          n, cut);
            }
        }
        // Built from an explicit length because the text holds many NUL-terminated strings;
        // stopping at the first NUL would lose all but the first.
        std::string text(stored, static_cast<size_t>(textEnd));

        const std::vector<ZNDVR_RequiredField>& required = store->requiredFields();
        ZNDVR_DEBUG(kWhere,
                    "Preparing adapter for document %u from InfoMine: %lu pages, %lu fields, %lu words and %lu lines\n",
                    n, count(e->pages), static_cast<unsigned long>(required.size()), count(e->words),
                    count(e->lines));

        std::vector<PageInfo> pageInfos(static_cast<size_t>(std::max(e->pages, 0)));
        for (int32_t p = 0; p < e->pages; ++p) {
            const TabPage& page = mtb.pages()[p];
            PageInfo& info = pageInfos[static_cast<size_t>(p)];
            info.SetWordOffset(page.firstWord);
            info.SetBoundingBox(BoundingBox(edge(page.left), edge(page.top), edge(page.right),
                                            edge(page.bottom)));
            // The angle is divided by 180, so 90 becomes 0.5.
            info.SetRotationAngle(static_cast<float>(page.angle) / 180.0f);
            info.SetRotationOrigin(page.origin);
        }
        ZNDVR_DEBUG(kWhere, "Prepared %lu pages.\n", static_cast<unsigned long>(pageInfos.size()));

        const int32_t mode = store->accessMode();
        const std::string& vendorField = store->vendorFieldName();
        std::vector<FieldInfo> fieldInfos;
        fieldInfos.reserve(required.size());
        int32_t classPosition = -1;
        char value[ZNDVR_InfoMine::kValueTextSize];
        for (size_t i = 0; i < required.size(); ++i) {
            const int32_t index = static_cast<int32_t>(i);
            std::string name;
            if (mode == ZNDVR_InfoMine::kFileSet) {
                // The name stays empty outside file-set mode, and also when the required field has
                // no matching column.
                const char* columnName = nullptr;
                if (store->getFieldName(index, columnName) == 0 && columnName != nullptr)
                    name = columnName;
            }
            value[0] = '\0';
            // A failed read may leave anything in the buffer, so it is emptied again and the field
            // is kept with an empty value.
            if (mode >= 0 && store->getFieldText(index, value, sizeof value) < 0) value[0] = '\0';
            std::string fieldValue(value);

            const auto& ids = declaration.get_inverse_declarations();
            const auto id = ids.find(name);
            // A name that the declaration does not list gets id -1; the field is still passed on.
            const int32_t fieldId = id != ids.end() ? id->second : -1;
            // Values are the client's data: debug output only.
            ZNDVR_DEBUG(kWhere, "Field %lu <%s> = <%s>...\n", static_cast<unsigned long>(i),
                        name.c_str(), fieldValue.c_str());
            ZNDVR_DEBUG(kWhere, "non-empty Field %lu fid %d <%s> = <%s>\n",
                        static_cast<unsigned long>(i), fieldId, name.c_str(), fieldValue.c_str());

            FieldInfo info;
            info.SetFieldId(fieldId);
            // Page -1 and a box of -1 mean that no location is known; they remain unless a table
            // entry below has the same name.
            info.SetPageNumber(-1);
            info.SetBoundingBox(BoundingBox(-1, -1, -1, -1));
            for (int32_t f = 0; f < fieldEntries; ++f) {
                const TabField& entry = entries[f];
                // Looked up in the table's own text, not in the adapter's copy, which may have
                // been cut just before these names.
                const char* entryName = zndvr_text::at(stored, textLength, entry.nameOffset);
                if (name != entryName) continue;
                ZNDVR_LOG(kWhere,
                          "Trransfering field # %d (ZDB id: %d - MTB id: %d) from mtb (%s) to current doc\n",
                          f, fieldId, static_cast<int>(entry.fieldId), entryName);
                info.SetPageNumber(entry.page);
                // Entries store width and height, the box needs right and bottom. The sum is
                // reduced to 16 bits before it is read as signed: left 65530 (-6) plus width 10
                // gives 4. The first entry with the name wins.
                info.SetBoundingBox(BoundingBox(
                    edge(entry.left), edge(entry.top), edge(static_cast<uint16_t>(entry.left + entry.width)),
                    edge(static_cast<uint16_t>(entry.top + entry.height))));
                break;
            }

            // Each offset is taken just before its string is appended. With 100 bytes of text, the
            // name "TOTAL" starts at 100 and its value at 106, after the NUL.
            info.SetFieldOffset(static_cast<int32_t>(text.size()));
            text += name;
            text.push_back('\0');
            if (!vendorField.empty() && name == vendorField) {
                // Leading zeros are dropped from the vendor value before it is appended: "00042"
                // becomes "42", and a value of zeros only becomes empty.
                fieldValue.erase(0, fieldValue.find_first_not_of('0'));
                classPosition = index;
            }
            info.SetTextOffset(static_cast<int32_t>(text.size()));
            text += fieldValue;
            text.push_back('\0');
            info.SetLocationOffset(-1);
            fieldInfos.push_back(info);
            ZNDVR_LOG(kWhere, "ok.\n");
        }
        // The class field comes first.
        if (classPosition >= 1) std::swap(fieldInfos[0], fieldInfos[static_cast<size_t>(classPosition)]);
        if (!fieldInfos.empty()) {
            const FieldInfo& head = fieldInfos[0];
            ZNDVR_DEBUG(kWhere, "COMPANY field is %d (was #%d) <%s> content <%s>\n", head.GetFieldId(),
                        classPosition, zndvr_text::at(text, head.GetFieldOffset()),
                        zndvr_text::at(text, head.GetTextOffset()));
        }
        ZNDVR_DEBUG(kWhere, "Prepared %lu fields.\n", static_cast<unsigned long>(fieldInfos.size()));

        // This clamped count also bounds the word numbers of the lines below.
        const int32_t wordCount = std::max(e->words, 0);
        std::vector<WordInfo> wordInfos(static_cast<size_t>(wordCount));
        for (int32_t w = 0; w < wordCount; ++w) {
            const TabWord& word = mtb.words()[w];
            WordInfo& info = wordInfos[static_cast<size_t>(w)];
            info.SetPageNumber(word.page);
            info.SetLineNumber(word.line);
            // Copied unchanged, which holds because the adapter's text begins with the table's
            // text and is never cut inside a word string.
            info.SetTextOffset(word.textOffset);
            info.SetConfidenceBits(word.confidence);
            info.SetBoundingBox(BoundingBox(edge(word.left), edge(word.top), edge(word.right),
                                            edge(word.bottom)));
        }
        ZNDVR_DEBUG(kWhere, "Prepared %lu words.\n", static_cast<unsigned long>(wordInfos.size()));

        std::vector<LineInfo> lineInfos(static_cast<size_t>(std::max(e->lines, 0)));
        for (int32_t l = 0; l < e->lines; ++l) {
            const TabLine& line = mtb.lines()[l];
            LineInfo& info = lineInfos[static_cast<size_t>(l)];
            info.SetWordOffset(line.firstWord);
            // A line has no page of its own here; it takes that of its first word, or -1 when that
            // word is outside the table.
            const bool firstInside = line.firstWord >= 0 && line.firstWord < wordCount;
            info.SetPageNumber(firstInside ? mtb.words()[line.firstWord].page : -1);
            std::vector<int32_t>& ids = info.GetWordIds();
            if (line.firstWord >= 0) {
                // Added in 64 bits so the sum cannot overflow, then limited to the words present:
                // first word 8 with 5 words out of 10 gives ids 8 and 9.
                const int32_t end = static_cast<int32_t>(
                    std::min<int64_t>(int64_t{line.firstWord} + line.words, wordCount));
                for (int32_t w = line.firstWord; w < end; ++w) ids.push_back(w);
            }
        }
        ZNDVR_DEBUG(kWhere, "Prepared %lu lines.\n", static_cast<unsigned long>(lineInfos.size()));

        const std::string name = store->getDocumentName();
        ZNDVR_LOG(kWhere,
                  "Adapter: Doc ID %d name <%s> page count %lu field count %lu word count %lu line count %lu\n",
                  number, name.c_str(), static_cast<unsigned long>(pageInfos.size()),
                  static_cast<unsigned long>(fieldInfos.size()),
                  static_cast<unsigned long>(wordInfos.size()),
                  static_cast<unsigned long>(lineInfos.size()));

        adapter->SetDocumentId(number);
        adapter->SetDocumentFileName(name + ".f");
        adapter->SetDocumentText(text);
        adapter->SetDocumentPages(pageInfos);
        adapter->SetDocumentFields(fieldInfos);
        adapter->SetDocumentWords(wordInfos);
        adapter->SetDocumentLines(lineInfos);

        // The images of the requested document: in a plain batch its number
        // in the table, otherwise its number in the current file.
        int64_t d = number;
        if (mode == ZNDVR_InfoMine::kFileSet) {
            const std::vector<int32_t>& firsts = store->firstDocumentOfFile();
            const int32_t file = store->currentFile();
            // Turns the global number into one within the open file: if file 1 starts at document
            // 100, document 130 is number 30. Without a valid current file it is -1, and no image
            // is read.
            d = file >= 0 && static_cast<size_t>(file) < firsts.size()
                    ? int64_t{store->currentDocument()} - firsts[static_cast<size_t>(file)]
                    : -1;
        }
        const int32_t firstPage = store->firstPageOfCurrentDocument();
        for (int32_t p = 0; p < e->pages; ++p) {
            const unsigned globalPage = static_cast<unsigned>(firstPage + p);
            std::unique_ptr<QkZandavor::Bitmap> bitmap =
                d >= 0 ? store->zbm().getDocumentPage(d, p) : nullptr;
            if (!bitmap) {
                ZNDVR_LOG(kWhere, "Bad bitmap %u page %u?", static_cast<unsigned>(d), globalPage);
                // No placeholder is added, so after a skipped page the positions in the list no
                // longer equal page numbers.
                continue;
            }
            ZNDVR_DEBUG(kWhere, "Good bitmap %u page %u size %ux%u from IM.\n",
                        static_cast<unsigned>(d), globalPage,
                        static_cast<unsigned>(bitmap->get_width()),
                        static_cast<unsigned>(bitmap->get_height()));
            pages.push_back(std::move(*bitmap));
        }
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG(kWhere, "Failed to allocate Adapter!?\n");
        // Bitmaps read before memory ran out are dropped, so a null result never comes with
        // images; the partly filled adapter is freed on return.
        pages.clear();
        return nullptr;
    }
    return adapter;
}
