/*
 * Provides what the stream sets share: a base class that owns the store and the field declaration,
 * and helper functions that check a document and bring its pages into stored form. DeclareFields
 * picks the class field, whose id a set later passes to classValueIsVendorNumber. The page checks
 * have to precede the conversions, because bitmapFromRecord and padToBytes rely on the checked
 * sizes and themselves test only for memory. preparePage works on the document currently held by
 * the store's table and changes both the bitmap and its page record.
 */
#include "zandavor/streamset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/zndvr_log.h"
#include "store/zdi_streamset_internal.h"
#include "model/zndvr_text.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_zdbzvd_creation.h"

namespace QkZandavor {

namespace {

const char* const kDeclareFields = "QkZandavor::StreamSetBase::DeclareFields";

// Must equal the code that m_fieldTypes gives to "integer" and "int", since DeclareFields compares
// against it.
constexpr uint8_t kIntegerCode = 2;

}  // namespace

StreamSetBase::StreamSetBase()
    : m_fieldTypes{{"string", 0}, {"amount", 1}, {"integer", 2},
                   {"int", 2},    {"date", 3},   {"phrase", 4}},
      m_store(std::make_unique<ZNDVR_InfoMine>()) {}

StreamSetBase::~StreamSetBase() = default;

bool StreamSetBase::Open() { return true; }

bool StreamSetBase::Close() {
    m_currentDocument = 0;
    m_termDocumentNumber = 0;
    return true;
}

// Only the pointer is kept, so the caller's stream has to live as long as it is used through this
// set.
void StreamSetBase::SetStreamXTR(std::iostream* stream) { m_streamXTR = stream; }

std::iostream* StreamSetBase::GetStreamXTR() const { return m_streamXTR; }

// The base has no database streams to offer; SingleDocStreamSet returns its memory streams
// instead.
std::iostream* StreamSetBase::GetStreamMTB() { return nullptr; }

std::iostream* StreamSetBase::GetStreamZBM() { return nullptr; }

// Copies the declaration and then edits the copy, so the caller's object keeps its own types and
// flags. The result says whether a class field was found. A field of unknown type is left out of
// the count, but it stays in the declaration and does not fail the call.
bool StreamSetBase::DeclareFields(const FieldDeclaration& declaration) {
    m_declaration = declaration;
    m_companyFieldId = -1;
    unsigned long engineFields = 0;

    for (auto& [id, field] : m_declaration.get_declarations()) {
        // Of the fields with a constant, only "COMPANY" goes on; the others are skipped before the
        // type check and are not counted.
        if (!field.constant.empty() && field.constant != "COMPANY") {
            ZNDVR_DEBUG(kDeclareFields,
                        "%lu: CONSTANT Field <%s> ID %d type <%s> fixed <%s> const <%s>\n",
                        engineFields, field.name.c_str(), id, field.type.c_str(),
                        field.format.c_str(), field.constant.c_str());
            continue;
        }
        if (field.constant == "COMPANY") {
            // Ids ascend, so with several class fields the highest one wins.
            m_companyFieldId = id;
            field.required = true;
            const auto type = m_fieldTypes.find(field.type);
            // A type with the integer code keeps its word, while "string" or an unknown word
            // becomes "int". A class field therefore cannot be dropped by the unknown-type test
            // below.
            if (type == m_fieldTypes.end() || type->second != kIntegerCode) field.type = "int";
            ZNDVR_DEBUG(kDeclareFields, "Setting class field ID to %d!\n", id);
        }
        ZNDVR_DEBUG(kDeclareFields, "%lu: Field <%s> ID %d type <%s> fixed <%s> const <%s> %s\n",
                    engineFields, field.name.c_str(), id, field.type.c_str(),
                    field.format.c_str(), field.constant.c_str(),
                    field.required ? "Required!" : "Not required.");
        if (m_fieldTypes.find(field.type) == m_fieldTypes.end()) {
            ZNDVR_LOG(kDeclareFields, "Unknown field type <%s>. Ignoring...\n", field.type.c_str());
            continue;
        }
        ++engineFields;
    }

    // The conditional yields a temporary string, and binding it to a const reference keeps it
    // alive until the end of the function.
    const std::string& className =
        m_companyFieldId >= 0 ? m_declaration.get_field_name(m_companyFieldId) : std::string();
    ZNDVR_LOG(kDeclareFields, "Found %lu decls required for engine. Class field is <%s>.\n",
              engineFields, m_companyFieldId >= 0 ? className.c_str() : "NONE");
    return m_companyFieldId >= 0;
}

FieldDeclaration StreamSetBase::GetFieldDeclaration() const { return m_declaration; }

std::unique_ptr<DocumentAdapter> StreamSetBase::GetDocumentAdapter(uint32_t document,
                                                                   std::vector<Bitmap>& pages) {
    return get_doc_adapter(m_store.get(), document, pages, m_declaration);
}

}  // namespace QkZandavor

// ---- shared pieces of the stream sets -------------------------------------------

namespace zdi_streamset {

// Fails only when a class field holds text that vendorNumber cannot read. With no class field
// declared (a negative classId), or with an empty value, the document passes.
bool classValueIsVendorNumber(const DocumentAdapter& document, int32_t classId,
                              const std::string& className, const char* where) {
    if (classId < 0) return true;
    const std::string& text = document.GetDocumentText();
    for (const FieldInfo& field : document.GetDocumentFields()) {
        const int32_t id = field.GetFieldId();
        // A field that carries an id is matched by that id alone, even if its name equals the
        // class name. The name in the document text decides only when the id is negative.
        const bool isClass = id >= 0 ? id == classId
                                     : className == zndvr_text::at(text, field.GetFieldOffset());
        if (!isClass) continue;
        const char* value = zndvr_text::at(text, field.GetTextOffset());
        uint32_t number = 0;
        if (*value != '\0' && !zndvr_zdbzvd::vendorNumber(value, number)) {
            ZNDVR_LOG(where, "Class field <%s> holds <%s>, which is no vendor number. Discarding.\n",
                      className.c_str(), value);
            return false;
        }
    }
    return true;
}

namespace {

const double kPi = std::acos(-1.0);

// Marks a page that is already upright: checkBitmapPages expects no padding for it, and
// preparePage writes it to each page it has handled.
constexpr int32_t kUpright = 255;

unsigned long ul(uint64_t value) { return static_cast<unsigned long>(value); }

// Rounds up to whole bytes: 16 pixels take 2 bytes and 17 take 3.
uint64_t rowBytes(uint64_t width) { return (width + 7) / 8; }

// Mask of the pixels of a row's last byte for a row of `width` pixels.
uint8_t lastByteMask(uint64_t width) {
    // Pixels fill a byte from its high bit. For a width of 13, used is 5 and 0xFF00 >> 5 is 0x7F8,
    // which is cut to 0xF8. A multiple of 8 needs its own case, because the shift by 0 would give
    // an empty mask for a full byte.
    const unsigned used = static_cast<unsigned>(width % 8);
    return used == 0 ? 0xFF : static_cast<uint8_t>(0xFF00u >> used);
}

bool checkBitmapPages(const std::vector<QkZandavor::Bitmap>& pages,
                      const std::vector<PageInfo>& pageInfos, bool padUnlessOrigin255,
                      const char* where) {
    for (size_t j = 0; j < pages.size(); ++j) {
        const QkZandavor::Bitmap& page = pages[j];
        const uint64_t width = page.get_width();
        const uint64_t height = page.get_height();
        if (width == 0 || height == 0 || page.get_data_size() == 0) {
            ZNDVR_LOG(where, "Invalid bitmap page %lu: %lux%lu.\n", ul(j), ul(width), ul(height));
            return false;
        }
        // The data must be exactly height rows long: 17 by 10 pixels need 30 bytes, and 31 would
        // pass the quotient but fail the remainder. Dividing avoids the overflow that multiplying
        // large sizes could cause. The width is known to be non-zero here.
        if (page.get_data_size() / rowBytes(width) != height ||
            page.get_data_size() % rowBytes(width) != 0) {
            ZNDVR_LOG(where, "Invalid bitmap page %lu: %lux%lu holds %lu bytes.\n", ul(j),
                      ul(width), ul(height), ul(page.get_data_size()));
            return false;
        }
        // A page that will be padded is measured by its padded size, so a width of 1001 counts as
        // 1008 against the limit, and as 1001 otherwise.
        const bool pads = padUnlessOrigin255 && j < pageInfos.size() &&
                          pageInfos[j].GetRotationOrigin() != kUpright;
        const uint64_t step = pads ? 8 : 1;
        if (padded(width, step) > kMaxStoredSide || padded(height, step) > kMaxStoredSide) {
            ZNDVR_LOG(where, "Invalid bitmap page %lu: %lux%lu is larger than a stored page.\n",
                      ul(j), ul(width), ul(height));
            return false;
        }
    }
    return true;
}

bool checkRecordPages(const std::vector<const QkZandavor::BITMAP*>& pages, const char* where) {
    for (size_t j = 0; j < pages.size(); ++j) {
        const QkZandavor::BITMAP* record = pages[j];
        if (record == nullptr || record->bits == nullptr) {
            ZNDVR_LOG(where, "Invalid bitmap page %lu: %p bits %p\n", ul(j),
                      static_cast<const void*>(record),
                      record != nullptr ? record->bits : nullptr);
            return false;
        }
        // The signs are tested before the casts below, which would turn a negative size into a
        // huge unsigned one.
        if (record->width <= 0 || record->height <= 0 || record->planes != 1 ||
            record->bitsPerPixel != 1) {
            // Sizes as the caller gave them: a negative size shows as such.
            ZNDVR_LOG(where, "Invalid bitmap page %lu: %ldx%ld planes %d bpp %d.\n", ul(j),
                      static_cast<long>(record->width), static_cast<long>(record->height),
                      static_cast<int>(record->planes), static_cast<int>(record->bitsPerPixel));
            return false;
        }
        const uint64_t width = static_cast<uint64_t>(record->width);
        const uint64_t height = static_cast<uint64_t>(record->height);
        if (padded(width, 16) > kMaxStoredSide || padded(height, 16) > kMaxStoredSide) {
            ZNDVR_LOG(where, "Invalid bitmap page %lu: %lux%lu is larger than a stored page.\n",
                      ul(j), ul(width), ul(height));
            return false;
        }
        const int64_t rowLength = static_cast<int64_t>(padded(width, 16) / 8);
        // bitmapFromRecord steps through the rows by this computed length and does not look at
        // widthBytes, so any other value has to be refused here. A width of 17 pads to 32 pixels
        // and needs rows of 4 bytes.
        if (record->widthBytes != rowLength) {
            ZNDVR_LOG(where,
                      "Invalid bitmap page %lu: %lux%lu rows of %ld bytes, not the word-aligned %ld.\n",
                      ul(j), ul(width), ul(height), static_cast<long>(record->widthBytes),
                      static_cast<long>(rowLength));
            return false;
        }
    }
    return true;
}

bool checkWordPages(const DocumentAdapter& document, const char* where) {
    const std::vector<WordInfo>& words = document.GetDocumentWords();
    const size_t pageCount = document.GetDocumentPages().size();
    for (size_t i = 0; i < words.size(); ++i) {
        const int32_t page = words[i].GetPageNumber();
        // Page numbers count from 0, so a document of 3 pages accepts 0 to 2. The negative test
        // comes first because the cast would hide the sign.
        if (page < 0 || static_cast<size_t>(page) >= pageCount) {
            ZNDVR_LOG(where, "Word %lu is on page %d; the document has %lu pages.\n", ul(i), page,
                      ul(pageCount));
            return false;
        }
    }
    return true;
}

}  // namespace

bool storeBaseNameIsValid(const std::string& baseName, const char* where) {
    if (baseName.find_first_of("<>\r\n~") == std::string::npos) return true;
    ZNDVR_LOG(where,
              "Base name <%s> cannot be named in a project file (it holds \"<\", \">\", a line break or \"~\").\n",
              baseName.c_str());
    return false;
}

bool projectFieldNameIsValid(const std::string& name, const char* where) {
    // A field line is "*", the name and the alias padded to the longest
    // name, the type word, three TABs and a comment, within a line of 2047.
    constexpr size_t kLongestName = 1000;
    // The empty test has to come before front(), which is undefined on an empty string. A "<" is
    // refused only as the first character, so "a<b" passes.
    if (!name.empty() && name.size() <= kLongestName && name.front() != '<' &&
        name.find_first_of(" \t\r\n") == std::string::npos)
        return true;
    ZNDVR_LOG(where,
              "Field name <%s> cannot be named in a project file (it is empty or too long, starts with \"<\", or holds a blank, a TAB or a line break).\n",
              name.c_str());
    return false;
}

bool checkDocumentPages(const DocumentAdapter& document,
                        const std::vector<QkZandavor::Bitmap>* bitmaps,
                        const std::vector<const QkZandavor::BITMAP*>* records,
                        bool padUnlessOrigin255, const char* where) {
    const std::vector<PageInfo>& pageInfos = document.GetDocumentPages();
    // One of the two page lists must be given. Bitmaps take precedence, and records is
    // dereferenced without a test when bitmaps is null.
    const size_t pageCount = bitmaps != nullptr ? bitmaps->size() : records->size();
    // Equal counts are established first, so that a page index means the same page in the list and
    // in pageInfos.
    if (pageCount != pageInfos.size()) {
        ZNDVR_LOG(where, "Mismatch between document page count and number of bitmaps: %lu != %lu.\n",
                  ul(pageCount), ul(pageInfos.size()));
        return false;
    }
    const bool pagesOk = bitmaps != nullptr
                             ? checkBitmapPages(*bitmaps, pageInfos, padUnlessOrigin255, where)
                             : checkRecordPages(*records, where);
    // The words are checked only if the pages passed, so a refused page list is logged without a
    // second message about words.
    return pagesOk && checkWordPages(document, where);
}

// Expects a record that passed checkRecordPages, since neither bits nor the sizes are tested
// again. The copy is built in a local page and swapped in at the end, so out keeps its contents if
// memory runs out.
bool bitmapFromRecord(const QkZandavor::BITMAP& record, QkZandavor::Bitmap& out,
                      const char* where) {
    const uint64_t width = static_cast<uint64_t>(record.width);
    const uint64_t height = static_cast<uint64_t>(record.height);
    const uint64_t paddedWidth = padded(width, 16);
    QkZandavor::Bitmap page;
    if (!page.init(paddedWidth, padded(height, 16))) {
        ZNDVR_LOG(where, "No memory for a page of %lux%lu.\n", ul(paddedWidth),
                  ul(padded(height, 16)));
        return false;
    }
    const size_t length = static_cast<size_t>(paddedWidth / 8);
    // For a width of 17 a row has 4 bytes, of which 3 are used. The mask 0x80 keeps one pixel in
    // the third byte, and the memset clears the fourth. For a width of 13 both counts are 2 and
    // only the mask 0xF8 has an effect.
    const uint64_t usedBytes = rowBytes(width);
    const uint8_t mask = lastByteMask(width);
    const uint8_t* source = static_cast<const uint8_t*>(record.bits);
    uint8_t* target = page.get_data_pointer();
    for (uint64_t y = 0; y < height; ++y) {
        uint8_t* row = target + y * length;
        std::memcpy(row, source + y * length, length);
        // The row's word padding becomes pixels of the padded page: only
        // what lies within the caller's width may carry ink.
        row[usedBytes - 1] &= mask;
        std::memset(row + usedBytes, 0, length - usedBytes);
    }
    out.swap(page);
    return true;
}

bool padToBytes(const QkZandavor::Bitmap& source, QkZandavor::Bitmap& out, const char* where) {
    const uint64_t width = source.get_width();
    const uint64_t height = source.get_height();
    QkZandavor::Bitmap page;
    if (!page.init(padded(width, 8), padded(height, 8))) {
        ZNDVR_LOG(where, "No memory for a page of %lux%lu.\n", ul(padded(width, 8)),
                  ul(padded(height, 8)));
        return false;
    }
    // A row keeps its length; only its unused last bits become pixels.
    const uint64_t length = rowBytes(width);
    const uint8_t mask = lastByteMask(width);
    const uint8_t* from = source.get_data_pointer();
    uint8_t* to = page.get_data_pointer();
    // Source and target have the same bytes per row, so all rows go over in one copy: 20 bytes for
    // a page of 13 by 10. The source must really hold that many, which checkBitmapPages
    // establishes.
    std::memcpy(to, from, static_cast<size_t>(length * height));
    for (uint64_t y = 0; y < height; ++y) to[y * length + length - 1] &= mask;
    out.swap(page);
    return true;
}

// Brings a bitmap into the orientation of the page's words and marks the page upright. The
// document must already be converted, because its words, lines and page records are taken from the
// table's current entry.
bool preparePage(ZNDVR_InfoMine& store, int32_t pageIndex, QkZandavor::Bitmap& bitmap,
                 const char* where) {
    ZNDVR_InfoMine_MTB& mtb = store.mtb();
    const TabDocs* document = mtb.currentEntry();
    if (document == nullptr || mtb.pages() == nullptr || pageIndex < 0 ||
        pageIndex >= document->pages) {
        ZNDVR_LOG(where, "No converted page %d to prepare.\n", pageIndex);
        return false;
    }
    TabPage& record = mtb.pages()[pageIndex];
    // The previous call left the store's origin at kUpright, so it is reset here, together with
    // the record's, before the repair looks at this page.
    store.setRotationOrigin(0);
    record.origin = 0;

    InfoMineView view;
    view.words = mtb.words();
    view.page = &record;
    view.document = document;
    view.lines = mtb.lines();
    view.text = mtb.text();
    view.globalPage = record.number;
    view.pageIndex = pageIndex;
    view.firstWord = record.firstWord;
    // A page's words end where the next page's begin, and the last page ends at the document's
    // word count. With first words 0, 40 and 90 and 120 words in all, page 1 covers 40 to 89 and
    // page 2 covers 90 to 119.
    view.endWord = pageIndex + 1 < document->pages ? mtb.pages()[pageIndex + 1].firstWord
                                                   : document->words;
    // The size is taken before the repair, which may turn the bitmap, so that the message below
    // can show both sizes.
    const uint64_t width = bitmap.get_width();
    const uint64_t height = bitmap.get_height();
    const int32_t result = store.repair_MTB_Page_Rotation_Mismatch(view, bitmap);

    const int32_t n = store.getRotationN();
    // The logged angle is in degrees: the residual is converted from radians and each quarter turn
    // adds 90, so a residual of 0.1 with n = 1 shows about 95.73.
    ZNDVR_LOG(where, "rot origin %d , rot angle %f rot n %d\n", store.getRotationOrigin(),
              store.getRotationResidual() * 180.0 / kPi + n * 90.0, n);
    if (n >= 1 && n <= 3)
        ZNDVR_LOG(where, "Unrotating for n=%d (%lux%lu) -> (%dx%d)...\n", n, ul(width),
                  ul(height), static_cast<int>(std::min<uint64_t>(bitmap.get_width(), INT32_MAX)),
                  static_cast<int>(std::min<uint64_t>(bitmap.get_height(), INT32_MAX)));

    // The stored page is upright from now on.
    store.setRotationOrigin(kUpright);
    // Store and record are marked before the result is examined, so a refused page leaves them
    // changed as well; setDocument then gives up the whole new database.
    record.origin = kUpright;
    store.setStoredAngle(0);
    record.angle = 0;

    // These two results refuse the page; with any other value the page goes on to be stored.
    if (result == ZNDVR_RotationRepair::kInvalidView || result == ZNDVR_RotationRepair::kTurnFailed) {
        ZNDVR_LOG(where, "Page %d could not be brought into the orientation of its words (%d).\n",
                  pageIndex, result);
        return false;
    }
    return true;
}

}  // namespace zdi_streamset
