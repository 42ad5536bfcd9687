#ifndef ZANDAVOR_TESTS_FUZZ_FUZZ_DOCUMENT_H
#define ZANDAVOR_TESTS_FUZZ_FUZZ_DOCUMENT_H

// A client's document as bytes, for the fuzz targets that hand documents to
// the public calls: decode() turns an input into a DocumentAdapter with one
// 1x1 page image per page, encode() (used by make_seeds) writes a document
// in the same form. All numbers in the writer's byte order:
//
//   header   u8 pages, u8 fields, u16 words, u32 text length
//   text     that many bytes (a NUL is added behind them)
//   pages    per page: i32 first word, 4 x i16 box, u8 rotation origin
//   words    per word: i32 page, i32 line, i32 text offset, i32 confidence
//            bits, 4 x i16 box
//   fields   per field: i32 page, i32 id, i32 name offset, i32 value
//            offset, 4 x i16 box
//
// Every count is taken as given within the format's limits; offsets and
// indices are not checked here, since the library must check them. An
// input too short for what its header announces is refused.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zandavor/document.h"
#include "zandavor/image.h"

namespace fuzz_document {

constexpr uint32_t kMaxText = 1u << 16;

struct Decoded {
    DocumentAdapter document;
    std::vector<QkZandavor::Bitmap> pages;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    template <typename T>
    bool get(T& v) {
        if (m_size - m_pos < sizeof v) return false;
        std::memcpy(&v, m_data + m_pos, sizeof v);
        m_pos += sizeof v;
        return true;
    }
    bool bytes(std::string& out, size_t n) {
        if (m_size - m_pos < n) return false;
        out.assign(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return true;
    }
    bool box(BoundingBox& b) {
        int16_t e[4];
        for (int16_t& x : e)
            if (!get(x)) return false;
        b = BoundingBox(e[0], e[1], e[2], e[3]);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

inline bool decode(const uint8_t* data, size_t size, Decoded& out) {
    Reader r(data, size);
    uint8_t pages = 0, fields = 0;
    uint16_t words = 0;
    uint32_t textLength = 0;
    if (!r.get(pages) || !r.get(fields) || !r.get(words) || !r.get(textLength)) return false;
    if (textLength > kMaxText) return false;
    std::string text;
    if (!r.bytes(text, textLength)) return false;
    out.document.SetDocumentText(text);
    std::vector<PageInfo>& pageInfos = out.document.GetDocumentPages();
    for (uint8_t p = 0; p < pages; ++p) {
        int32_t first = 0;
        uint8_t origin = 0;
        BoundingBox box;
        if (!r.get(first) || !r.box(box) || !r.get(origin)) return false;
        PageInfo info;
        info.SetWordOffset(first);
        info.SetBoundingBox(box);
        info.SetRotationOrigin(origin);
        pageInfos.push_back(info);
        QkZandavor::Bitmap image;
        image.init(1, 1);
        out.pages.push_back(image);
    }
    std::vector<WordInfo>& wordInfos = out.document.GetDocumentWords();
    for (uint16_t w = 0; w < words; ++w) {
        int32_t page = 0, line = 0, offset = 0, confidence = 0;
        BoundingBox box;
        if (!r.get(page) || !r.get(line) || !r.get(offset) || !r.get(confidence) || !r.box(box))
            return false;
        WordInfo info;
        info.SetPageNumber(page);
        info.SetLineNumber(line);
        info.SetTextOffset(offset);
        info.SetConfidenceBits(confidence);
        info.SetBoundingBox(box);
        wordInfos.push_back(info);
    }
    std::vector<FieldInfo>& fieldInfos = out.document.GetDocumentFields();
    for (uint8_t f = 0; f < fields; ++f) {
        int32_t page = 0, id = 0, name = 0, value = 0;
        BoundingBox box;
        if (!r.get(page) || !r.get(id) || !r.get(name) || !r.get(value) || !r.box(box))
            return false;
        FieldInfo info;
        info.SetPageNumber(page);
        info.SetFieldId(id);
        info.SetFieldOffset(name);
        info.SetTextOffset(value);
        info.SetBoundingBox(box);
        fieldInfos.push_back(info);
    }
    return true;
}

template <typename T>
void put(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

inline void putBox(std::string& out, const BoundingBox& b) {
    put(out, b.GetLeftEdge());
    put(out, b.GetTopEdge());
    put(out, b.GetRightEdge());
    put(out, b.GetBottomEdge());
}

// Empty when the document exceeds the format's limits.
inline std::string encode(const DocumentAdapter& d) {
    const std::string& text = d.GetDocumentText();
    if (d.GetDocumentPages().size() > 255 || d.GetDocumentFields().size() > 255 ||
        d.GetDocumentWords().size() > 65535 || text.size() > kMaxText)
        return {};
    std::string out;
    put(out, static_cast<uint8_t>(d.GetDocumentPages().size()));
    put(out, static_cast<uint8_t>(d.GetDocumentFields().size()));
    put(out, static_cast<uint16_t>(d.GetDocumentWords().size()));
    put(out, static_cast<uint32_t>(text.size()));
    out += text;
    for (const PageInfo& p : d.GetDocumentPages()) {
        put(out, p.GetWordOffset());
        putBox(out, p.GetBoundingBox());
        put(out, p.GetRotationOrigin());
    }
    for (const WordInfo& w : d.GetDocumentWords()) {
        put(out, w.GetPageNumber());
        put(out, w.GetLineNumber());
        put(out, w.GetTextOffset());
        put(out, w.GetConfidenceBits());
        putBox(out, w.GetBoundingBox());
    }
    for (const FieldInfo& f : d.GetDocumentFields()) {
        put(out, f.GetPageNumber());
        put(out, f.GetFieldId());
        put(out, f.GetFieldOffset());
        put(out, f.GetTextOffset());
        putBox(out, f.GetBoundingBox());
    }
    return out;
}

}  // namespace fuzz_document

#endif
