/*
 * Stores a typed target and tests single words against it, over character tables that are built
 * once and shared. matchWord works on whatever the last setValue stored: the type code picks the
 * matcher, and the integer, amount or text member supplies its target. prepareDocument uses none
 * of that state; it writes a document to an in-memory batch and reads it back with merging
 * switched on, and its caught failures are logged and end in a null result.
 */
#include "extract/extZndvrTargetDet.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <utility>
#include <vector>

#include "model/zndvr_log.h"
#include "store/zdi_streambuf.h"
#include "store/zndvr_infomine.h"
#include "zandavor/batchset.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/image.h"

namespace {

// Ten times the matcher's tolerance: smaller amounts are too easily met by
// chance to be worth looking for.
constexpr double kSmallestAmount = 0.0511111;

// Everything here derives from fold, so fold has to be complete before the other tables are
// filled. A fold of 0 marks a character that is neither letter nor digit to the matcher and equals
// nothing, not even itself; '-' is one.
struct TargetTables {
    uint8_t fold[256];
    uint8_t flags[256];
    uint8_t equivalent[256][256];
    ZNDVR_MatchChars chars;

    TargetTables() {
        std::memset(fold, 0, sizeof fold);
        for (int c = '0'; c <= '9'; ++c) fold[c] = static_cast<uint8_t>(c);
        // The range starts one before 'A', so '@' folds to itself and is equivalent to itself, yet
        // it gets no letter flag below because that test starts at 'A'.
        for (int c = '@'; c <= 'Z'; ++c) fold[c] = static_cast<uint8_t>(c);
        for (int c = 'a'; c <= 'z'; ++c) fold[c] = static_cast<uint8_t>(c - 'a' + 'A');
        struct Range {
            int first;
            int last;
            char base;
        };
        // Latin-1 letters to their base capitals.
        static const Range latin1[] = {
            {192, 198, 'A'}, {224, 230, 'A'}, {199, 199, 'C'}, {231, 231, 'C'},
            {200, 203, 'E'}, {232, 235, 'E'}, {204, 207, 'I'}, {236, 239, 'I'},
            {208, 208, 'D'}, {209, 209, 'N'}, {241, 241, 'N'}, {210, 214, 'O'},
            {216, 216, 'O'}, {240, 240, 'O'}, {242, 246, 'O'}, {248, 248, 'O'},
            {217, 220, 'U'}, {249, 252, 'U'}, {221, 221, 'Y'}, {253, 253, 'Y'},
            {255, 255, 'Y'}, {223, 223, 'S'},
        };
        // Example: 233 lies in 232 to 235 and folds to 'E', which makes it equivalent to 'e', 'E'
        // and 201. Codes in no range, such as 215 and 247, keep fold 0.
        for (const Range& r : latin1)
            for (int c = r.first; c <= r.last; ++c) fold[c] = static_cast<uint8_t>(r.base);

        // The flags test the fold, not the character itself, so accented letters count as letters
        // too.
        for (int c = 0; c < 256; ++c) {
            const uint8_t f = fold[c];
            flags[c] = 0;
            if (f >= 'A' && f <= 'Z') flags[c] |= extZndvrTargetDet::kAlpha;
            if (f >= '0' && f <= '9') flags[c] |= extZndvrTargetDet::kDigit;
        }
        // Without the test for 0, all characters that have no fold would be equivalent to each
        // other.
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 256; ++j)
                equivalent[i][j] = fold[i] != 0 && fold[i] == fold[j] ? 1 : 0;

        for (int c = 0; c < 256; ++c) {
            const uint8_t b = static_cast<uint8_t>(c);
            chars.setFold(b, fold[c]);
            // The class bits of ZNDVR_MatchChars are separate constants from kAlpha and kDigit, so
            // they are translated one by one instead of copied.
            uint8_t classes = 0;
            if (flags[c] & extZndvrTargetDet::kAlpha) classes |= ZNDVR_MatchChars::kLetter;
            if (flags[c] & extZndvrTargetDet::kDigit) classes |= ZNDVR_MatchChars::kDigit;
            // The C library's white space in the C locale, whatever the
            // process locale says.
            if (c == ' ' || (c >= '\t' && c <= '\r')) classes |= ZNDVR_MatchChars::kSpace;
            chars.setClasses(b, classes);
            // Each unordered pair is passed once, larger code first; a character is not paired
            // with itself here.
            for (int j = 0; j < c; ++j)
                if (equivalent[c][j]) chars.setSame(b, static_cast<uint8_t>(j));
        }
    }
};

// The local static is constructed on the first call, which the language makes safe across threads;
// later calls return the same constant object.
const TargetTables& tables() {
    static const TargetTables t;
    return t;
}

}  // namespace

extZndvrTargetDet::extZndvrTargetDet() { init_target_tables(); }

extZndvrTargetDet::~extZndvrTargetDet() = default;

void extZndvrTargetDet::init_target_tables() { (void)tables(); }

uint8_t extZndvrTargetDet::fold(uint8_t c) { return tables().fold[c]; }

uint8_t extZndvrTargetDet::classFlags(uint8_t c) { return tables().flags[c]; }

bool extZndvrTargetDet::equivalent(uint8_t a, uint8_t b) { return tables().equivalent[a][b] != 0; }

const ZNDVR_MatchChars& extZndvrTargetDet::matchChars() { return tables().chars; }

// The search is by substring and case-sensitive: "Amount" contains neither "amount" nor "AMOUNT"
// and gives -1.
int32_t extZndvrTargetDet::typeCode(std::string_view typeName) {
    struct Rule {
        const char* lower;
        const char* upper;
        int32_t code;
    };
    // Later rules win.
    static const Rule rules[] = {
        {"string", "STRING", zndvr_target::kString},   {"amount", "AMOUNT", zndvr_target::kAmount},
        {"int", "INT", zndvr_target::kInteger},        {"integer", "INTEGER", zndvr_target::kInteger},
        {"date", "DATE", zndvr_target::kDate},         {"phrase", "PHRASE", zndvr_target::kPhrase},
    };
    int32_t code = -1;
    // There is no early exit, so the last rule that occurs decides: "date string" gives the date
    // code, since that rule stands after the string rule.
    for (const Rule& r : rules)
        if (typeName.find(r.lower) != std::string_view::npos) code = r.code;
    // A lower-case hit ends the search, so "DATE string" is a string.
    if (code >= 0) return code;
    for (const Rule& r : rules)
        if (typeName.find(r.upper) != std::string_view::npos) code = r.code;
    return code;
}

// The old target is cleared before the new one is read, so nothing of it survives a refused value.
// The type -1 is only transitional, as each case assigns a real one; should a copy or rewrite
// throw first, it remains and matchWord accepts no word.
int32_t extZndvrTargetDet::setValue(const std::string& value, const std::string& typeName) {
    const int32_t code = typeCode(typeName);
    m_integer = 0;
    m_amount = 0.0;
    m_type = -1;
    m_text.clear();

    switch (code) {
    case zndvr_target::kAmount: {
        std::string text = value;
        normalize_amount_text(text);
        // The normalised text always uses '.', so it is read without the
        // locale; under a ',' locale the C library would stop at the '.'.
        double amount = 0.0;
        // from_chars reads the longest numeric prefix, so "12.50" gives 12.5. When no number can
        // be read the amount becomes 0, which the threshold below refuses.
        const auto r = std::from_chars(text.data(), text.data() + text.size(), amount);
        m_amount = r.ec == std::errc() ? amount : 0.0;
        m_type = zndvr_target::kAmount;
        // A credit note's negative amount is looked for by its magnitude.
        return std::fabs(m_amount) > kSmallestAmount ? code : -1;
    }
    case zndvr_target::kInteger: {
        std::string text = value;
        normalize_integer_text(text);
        // Only digits are left. More of them than 63 bits hold would wrap
        // into some other number, so such a value is refused.
        int64_t integer = 0;
        // 9223372036854775807 is still accepted; one more is reported as out of range and becomes
        // 0. Text left without digits ends at 0 as well, so the single test for a positive number
        // covers these failures.
        const auto r = std::from_chars(text.data(), text.data() + text.size(), integer);
        m_integer = r.ec == std::errc() ? integer : 0;
        m_type = zndvr_target::kInteger;
        return m_integer > 0 ? code : -1;
    }
    // The text is kept as given and only checked for being non-empty. A date is not interpreted
    // here, so a valid code does not mean that the text is a date.
    case zndvr_target::kDate:
    case zndvr_target::kPhrase:
        m_text = value;
        m_type = static_cast<int16_t>(code);
        return m_text.empty() ? -1 : code;
    // Shared by string and unknown type names: both store a string target, but an unknown name
    // still returns -1.
    default:
        m_text = value;
        m_type = zndvr_target::kString;
        return code < 0 || m_text.empty() ? -1 : code;
    }
}

// Compares the word byte for byte with each blank-separated piece of the target, without folding:
// for "ACME Corp" the word "Corp" matches and "corp" does not. A hit means only that the word is
// one of the pieces; whether neighbouring words form the whole phrase is for the caller to check,
// as phraseRuns does.
bool extZndvrTargetDet::matchPhrase(const char* word) const {
    const std::string_view w(word);
    const std::string_view t(m_text);
    size_t pos = 0;
    while (pos < t.size()) {
        if (t[pos] == ' ') {
            ++pos;
            continue;
        }
        size_t end = t.find(' ', pos);
        if (end == std::string_view::npos) end = t.size();
        if (t.substr(pos, end - pos) == w) return true;
        // This lands on the blank after the piece or on the end of the text. A piece has at least
        // one character, so the loop always advances.
        pos = end;
    }
    return false;
}

// The matchers report a miss as a negative result, so 0 is already a match.
bool extZndvrTargetDet::matchWord(const char* word, int32_t& count) {
    count = 0;
    if (word == nullptr) return false;
    const ZNDVR_MatchChars& chars = matchChars();
    int32_t result = -1;
    switch (m_type) {
    case zndvr_target::kString:
        result = zndvr_match_string(chars, m_text, word, false);
        break;
    case zndvr_target::kAmount:
        // A value that could not be read leaves the amount at 0 with the amount type still set, so
        // such a target is turned away before the matcher runs.
        if (std::fabs(m_amount) < zndvr_target::kAmountTolerance) return false;
        // Only this matcher receives count; for the other types it stays 0.
        result = zndvr_match_amount(chars, m_amount, word, count);
        break;
    case zndvr_target::kInteger:
        result = zndvr_match_integer(chars, m_integer, word);
        break;
    case zndvr_target::kDate:
        result = zndvr_match_date(chars, m_months, m_text, word);
        break;
    case zndvr_target::kPhrase:
        return matchPhrase(word);
    default:
        return false;
    }
    return result >= 0;
}

// ---- the merged copy ----------------------------------------------------------

std::unique_ptr<DocumentAdapter> extZndvrTargetDet::prepareDocument(DocumentAdapter document) {
    static const char* const kWhere = "extZndvrTargetDet::prepareDocument";
    static const char* const kSetName = "temporaryBatchStreamSetForWordMerging";
    try {
        // The store is told to leave every page as it is, so that the words
        // come back in the caller's frame; the caller's page geometry is put
        // back on the copy afterwards.
        const std::vector<PageInfo> callerPages = document.GetDocumentPages();
        // callerPages has to be taken before this loop, which overwrites the angles and origins on
        // the document about to be written.
        for (PageInfo& page : document.GetDocumentPages()) {
            page.SetRotationAngle(0.0f);
            page.SetRotationOrigin(255);
        }

        // The buffers are declared before the streams that point to them, and outside the writer's
        // block, because the reader needs the written bytes after the writer is gone.
        QkZandavor::rangebuf mtbBuffer;
        QkZandavor::rangebuf zbmBuffer;
        std::iostream mtb(&mtbBuffer);
        std::iostream zbm(&zbmBuffer);
        {
            QkZandavor::BatchStreamSet writer;
            writer.SetBaseName(kSetName);
            if (!writer.Create(&mtb, &zbm)) {
                ZNDVR_LOG(kWhere, "The temporary batch could not be created.\n");
                return nullptr;
            }
            QkZandavor::Bitmap blank;
            blank.init(1, 1);
            blank.clear(0);
            // One blank 1 by 1 bitmap per page stands in for the page images; only the document's
            // content matters to the merge.
            std::vector<QkZandavor::Bitmap> pages(document.GetDocumentPages().size(), blank);
            const bool added = writer.AddDocument(&document, pages, nullptr);
            // The batch is closed before either result is tested, so a refused document does not
            // leave it open.
            const bool closed = writer.Close();
            if (!added || !closed) {
                ZNDVR_LOG(kWhere, "The temporary batch refused the document.\n");
                return nullptr;
            }
        }

        for (std::iostream* stream : {&mtb, &zbm}) {
            // The state is cleared first because a seek has no effect on a stream whose fail bit
            // is set. Reading then starts at the first byte written.
            stream->clear();
            stream->seekg(0);
            stream->seekp(0);
        }
        QkZandavor::BatchStreamSet reader;
        reader.SetBaseName(kSetName);
        if (!reader.Open(&mtb, &zbm, false)) {
            ZNDVR_LOG(kWhere, "The temporary batch could not be read back.\n");
            return nullptr;
        }
        ZNDVR_InfoMine* store = reader.GetInfoMine();
        // These settings must be in place before get_doc_adapter reads through the store. The
        // batch holds just the one document added above, hence file 0 and document 0.
        store->setAccessMode(ZNDVR_InfoMine::kPlainBatch);
        store->setCurrentFile(0);
        store->setCurrentDocument(0);
        store->setFirstDocumentOfFile({0, 1});
        store->mtb().setReloadForced(true);
        store->mtb().setMergeOption(1);

        std::vector<QkZandavor::Bitmap> bitmaps;
        std::unique_ptr<DocumentAdapter> merged =
            get_doc_adapter(store, 0, bitmaps, reader.GetFieldDeclaration());
        // Closing comes after the read but before the null test, so both outcomes close the
        // reader.
        reader.Close();
        if (!merged) {
            ZNDVR_DEBUG(kWhere,
                        "Sorry, we got a NULL pointer for the Document adapter... thats a shame.\n");
            return nullptr;
        }

        merged->SetDocumentId(document.GetDocumentId());
        merged->SetDocumentFileName(document.GetDocumentFileName());
        merged->SetDocumentClassName(document.GetDocumentClassName());
        std::vector<PageInfo>& pages = merged->GetDocumentPages();
        // The geometry is put back by page index, which only makes sense when both documents have
        // the same number of pages; a different count gives up the copy.
        if (pages.size() == callerPages.size()) {
            for (size_t p = 0; p < pages.size(); ++p) {
                pages[p].SetRotationAngle(callerPages[p].GetRotationAngle());
                pages[p].SetRotationOrigin(callerPages[p].GetRotationOrigin());
                pages[p].SetBoundingBox(callerPages[p].GetBoundingBox());
            }
        } else {
            ZNDVR_LOG(kWhere, "The merged copy has %lu pages, the document %lu.\n",
                      static_cast<unsigned long>(pages.size()),
                      static_cast<unsigned long>(callerPages.size()));
            return nullptr;
        }
        merged->GetDocumentChars().clear();
        return merged;
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler has to come first to be
        // reached.
        ZNDVR_LOG(kWhere, "Out of memory while merging the document's words.\n");
    } catch (const std::exception& e) {
        ZNDVR_LOG(kWhere, "Merging the document's words failed: %s\n", e.what());
    }
    return nullptr;
}
