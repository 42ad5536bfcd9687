#include "zndvr_posfile.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <istream>
#include <limits>
#include <map>
#include <new>
#include <vector>

namespace {

// Offsets into the text are 32-bit.
constexpr uint64_t kMaxText = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
// The largest int16_t, the type of the edges in WordLine, so values checked against it survive the
// narrowing casts.
constexpr uint64_t kMaxEdge = 32767;

// Compares directly, so the result does not depend on the locale and bytes that are negative as
// char are fine.
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// Ends a word text or a field value.
inline bool endsText(char c) {
    // A space is not in this set, so a text such as "ACME Corp" stays in one piece.
    return c == '\t' || c == '\n' || c == '\r' || c == '\0';
}
// Around a field name.
inline bool isBlank(char c) {
    return c == ' ' || endsText(c);
}

}  // namespace

PosFileAdapter::PosFileAdapter() = default;
PosFileAdapter::PosFileAdapter(const PosFileAdapter& other) = default;
PosFileAdapter& PosFileAdapter::operator=(const PosFileAdapter& other) = default;
PosFileAdapter::~PosFileAdapter() = default;

// "#Total  12.50 EUR" gives the name "Total" and the value "12.50 EUR": the name ends at the first
// blank, the value may contain spaces. Both are views into `line` and live only as long as its
// buffer. They are set even when the result is false.
bool PosFileAdapter::splitFieldLine(std::string_view line, std::string_view& name,
                                    std::string_view& value) {
    const size_t n = line.size();
    size_t i = !line.empty() && line[0] == '#' ? 1 : 0;
    while (i < n && isBlank(line[i])) ++i;
    const size_t nameStart = i;
    while (i < n && !isBlank(line[i])) ++i;
    name = line.substr(nameStart, i - nameStart);
    while (i < n && isBlank(line[i])) ++i;
    const size_t valueStart = i;
    while (i < n && !endsText(line[i])) ++i;
    value = line.substr(valueStart, i - valueStart);
    return !name.empty() && !value.empty();
}

// "0 2 100 200 50 20 Total" gives page 2, the box 100, 200, 150, 220 and the text "Total". `word`
// is written only on success, so a refused line leaves the previous content in it.
bool PosFileAdapter::parseWordLine(std::string_view line, WordLine& word) {
    const size_t n = line.size();
    size_t i = 0;
    // The first number has to be there for the count to come out right, but its value is not used.
    uint64_t v[6];
    for (uint64_t& x : v) {
        while (i < n && !isDigit(line[i])) ++i;
        if (i == n) return false;
        x = 0;
        constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
        for (; i < n && isDigit(line[i]); ++i) {
            const uint64_t d = static_cast<uint64_t>(line[i] - '0');
            // The test comes before the multiplication, so nothing wraps. With x =
            // 1844674407370955161 a digit 5 still fits and gives exactly 2^64 - 1, a digit 6
            // saturates. Once saturated, x stays there for the remaining digits.
            x = x > (kMax - d) / 10 ? kMax : x * 10 + d;
        }
        // A number must be followed by something: the separator at least.
        if (i == n) return false;
    }
    // Exactly one character is skipped; a second space would become the start of the text.
    ++i;  // the separator
    const size_t start = i;
    while (i < n && !endsText(line[i])) ++i;
    if (i == start) return false;
    // Edges are signed 16-bit.
    if (v[2] > kMaxEdge || v[4] > kMaxEdge - v[2] || v[3] > kMaxEdge || v[5] > kMaxEdge - v[3])
        return false;
    // The range test looked at left and top before subtracting them from the limit, so the
    // subtraction could not wrap, and a saturated width was refused instead of overflowing a sum.
    // Left 32700 with width 67 passes with right edge 32767; width 68 does not.
    word.page = v[1];
    word.left = static_cast<int16_t>(v[2]);
    word.top = static_cast<int16_t>(v[3]);
    word.right = static_cast<int16_t>(v[2] + v[4]);
    word.bottom = static_cast<int16_t>(v[3] + v[5]);
    // A view into the line; the caller has to copy it before that buffer is reused.
    word.text = line.substr(start, i - start);
    return true;
}

bool PosFileAdapter::Load(const std::string& path, const QkZandavor::FieldDeclaration& declaration) {
    if (declaration.get_company_field_id() <= 0) return false;
    // Binary mode leaves CR in the data; endsText cuts it off the texts later.
    std::ifstream in(path, std::ios_base::in | std::ios_base::binary);
    if (!in.good()) return false;
    return Load(in, path, declaration);
}

bool PosFileAdapter::Load(std::istream& in, const std::string& name,
                          const QkZandavor::FieldDeclaration& declaration) {
    const int16_t company = declaration.get_company_field_id();
    if (company <= 0 || !in.good()) return false;
    try {
        std::string wordText;
        std::string fieldText;
        // Page numbers: the words first carry the index of their file page
        // in the order the pages were first seen.
        std::vector<WordInfo> words;
        std::vector<uint64_t> filePages;
        std::map<uint64_t, int32_t> seen;
        int32_t page = -1;
        std::vector<FieldInfo> fields;
        bool companySeen = false;
        // A seekable input says how much is left: the word text is never
        // longer, and the words are reserved for lines of 24 bytes (one
        // takes 14 at least, about 30 in the files the OCR writes).
        size_t blockSize = size_t{1} << 20;
        const std::istream::pos_type here = in.tellg();
        if (here != std::istream::pos_type(-1)) {
            in.seekg(0, std::ios_base::end);
            const std::istream::pos_type last = in.tellg();
            in.clear();
            in.seekg(here);
            if (!in) return false;
            if (last != std::istream::pos_type(-1) && last > here &&
                static_cast<uint64_t>(last - here) < kMaxText) {
                const size_t left = static_cast<size_t>(last - here);
                wordText.reserve(left + 1);
                words.reserve(left / 24);
                blockSize = std::min(blockSize, left + 1);
            }
        }
        WordLine w;
        // One line without its LF; false when the text grows too long.
        const auto handle = [&](std::string_view line) -> bool {
            if (line.empty()) return true;
            if (line[0] == '#') {
                std::string_view fieldName, value;
                if (!splitFieldLine(line, fieldName, value)) {
                    std::fputs("Skipping useless field line.\n", stderr);
                    return true;
                }
                const std::string key(fieldName);
                const int16_t id = declaration.get_field_id(key);
                if (id < 1) {
                    // The field is kept, so the document fails the engine's
                    // document check, which learning from documents applies.
                    std::fprintf(stderr,
                                 "Warning for file <%s>: Found an unknown field: %s; learnDocuments "
                                 "will leave the document out\n",
                                 name.c_str(), key.c_str());
                }
                if (id == company) companySeen = true;
                if (fieldText.size() + fieldName.size() + value.size() + 2 > kMaxText) return false;
                FieldInfo f;
                f.SetPageNumber(-1);  // no position
                f.SetFieldId(id);
                f.SetFieldOffset(static_cast<int32_t>(fieldText.size()));
                fieldText.append(fieldName).push_back('\0');
                f.SetTextOffset(static_cast<int32_t>(fieldText.size()));
                fieldText.append(value).push_back('\0');
                fields.push_back(f);
            } else if (parseWordLine(line, w)) {
                if (wordText.size() + w.text.size() + 1 > kMaxText) return false;
                if (page < 0 || w.page != filePages[static_cast<size_t>(page)]) {
                    const auto [it, added] =
                        seen.emplace(w.page, static_cast<int32_t>(filePages.size()));
                    if (added) filePages.push_back(w.page);
                    page = it->second;
                }
                WordInfo& word = words.emplace_back();
                word.SetPageNumber(page);
                word.SetTextOffset(static_cast<int32_t>(wordText.size()));
                word.SetBoundingBox(BoundingBox(w.left, w.top, w.right, w.bottom));
                wordText.append(w.text).push_back('\0');
            }
            if (wordText.size() + fieldText.size() > kMaxText) return false;
            return true;
        };
        // The input in blocks, split at LF; a line may span blocks.
        std::vector<char> block(blockSize);
        std::string carry;
        bool ok = true;
        while (ok && in) {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            const size_t n = static_cast<size_t>(in.gcount());
            const char* p = block.data();
            const char* const end = p + n;
            while (ok && p < end) {
                const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
                if (lf == nullptr) {
                    carry.append(p, end);
                    // A line past the text limit fails the load.
                    if (carry.size() > kMaxText) ok = false;
                    break;
                }
                if (carry.empty()) {
                    ok = handle(std::string_view(p, static_cast<size_t>(lf - p)));
                } else {
                    carry.append(p, lf);
                    ok = handle(carry);
                    carry.clear();
                }
                p = lf + 1;
            }
        }
        if (ok && !carry.empty()) ok = handle(carry);
        if (!ok) return false;
        // Only the end of the input ends the read; a read error fails it.
        if (in.bad() || !in.eof()) return false;

        const std::string& companyName = declaration.get_field_name(company);
        const uint64_t extra = companySeen ? 0 : companyName.size() + 1 + 3;
        if (wordText.size() + fieldText.size() + extra > kMaxText) return false;

        // Words grouped by page, the pages ascending, file order within a
        // page. Usually the file is in that order already.
        const auto byPage = [](const WordInfo& a, const WordInfo& b) {
            return a.GetPageNumber() < b.GetPageNumber();
        };
        std::string text;
        if (std::is_sorted(filePages.begin(), filePages.end()) &&
            std::is_sorted(words.begin(), words.end(), byPage)) {
            text = std::move(wordText);
        } else {
            // The map runs through the file pages in ascending order.
            std::vector<int32_t> rank(filePages.size());
            int32_t next = 0;
            for (const auto& entry : seen) rank[static_cast<size_t>(entry.second)] = next++;
            for (WordInfo& word : words)
                word.SetPageNumber(rank[static_cast<size_t>(word.GetPageNumber())]);
            std::stable_sort(words.begin(), words.end(), byPage);
            text.reserve(wordText.size() + fieldText.size() + extra);
            for (WordInfo& word : words) {
                const int32_t offset = static_cast<int32_t>(text.size());
                text.append(wordText.c_str() + word.GetTextOffset()).push_back('\0');
                word.SetTextOffset(offset);
            }
            std::string().swap(wordText);
        }
        const int32_t fieldBase = static_cast<int32_t>(text.size());

        std::vector<PageInfo> pages;
        for (size_t i = 0; i < words.size(); ++i) {
            if (i == 0 || words[i].GetPageNumber() != words[i - 1].GetPageNumber()) {
                PageInfo& p = pages.emplace_back();
                p.SetWordOffset(static_cast<int32_t>(i));
            }
            BoundingBox box = pages.back().GetBoundingBox();
            box.merge(words[i].GetBoundingBox());
            pages.back().SetBoundingBox(box);
        }
        if (pages.empty()) {
            PageInfo& p = pages.emplace_back();
            p.SetWordOffset(0);
        }

        text += fieldText;
        for (FieldInfo& f : fields) {
            f.SetFieldOffset(f.GetFieldOffset() + fieldBase);
            f.SetTextOffset(f.GetTextOffset() + fieldBase);
        }
        if (!companySeen) {
            FieldInfo f;
            f.SetPageNumber(-1);
            f.SetFieldId(company);
            f.SetFieldOffset(static_cast<int32_t>(text.size()));
            text.append(companyName).push_back('\0');
            f.SetTextOffset(static_cast<int32_t>(text.size()));
            text.append("42").push_back('\0');
            fields.push_back(f);
        }

        SetDocumentText(text);
        SetDocumentFileName(name);
        // Swapped in: a long file's lists are not copied again.
        GetDocumentWords().swap(words);
        GetDocumentPages().swap(pages);
        GetDocumentFields().swap(fields);
        // Lines and characters of an earlier content would name words that
        // are gone.
        GetDocumentLines().clear();
        GetDocumentChars().clear();
        return true;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Out of memory reading POS file <%s>.\n", name.c_str());
    } catch (const std::ios_base::failure&) {
        std::fprintf(stderr, "Read error on POS file <%s>.\n", name.c_str());
    }
    return false;
}
