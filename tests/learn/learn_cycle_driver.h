#ifndef ZANDAVOR_TESTS_LEARN_LEARN_CYCLE_DRIVER_H
#define ZANDAVOR_TESTS_LEARN_LEARN_CYCLE_DRIVER_H

// The engine's calls into the configuration, in the engine's order, for the
// tests (and seed writers) that learn an extractor and extract with it
// before the engine exists: connect (store, header, classifier), learn class
// by class, finalise, and extraction with the texts of the best candidates;
// and an extractor stream turned into the other byte order.

#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "learn/zndvr_1config.h"
#include "model/zndvr_endian.h"
#include "model/zndvr_text.h"
#include "store/zndvr_infomine.h"

namespace cycle {

inline std::stringstream newStream() {
    return std::stringstream(std::ios::in | std::ios::out | std::ios::binary);
}

// What a connect gives the configuration: the store, and the extractor if
// the stream holds one. True when an extractor was read.
inline bool connect(ZNDVR_1_Configuration& config, ZNDVR_InfoMine* store, std::iostream& egg) {
    config.ConnectInfoMine(store);
    if (config.readHeaderGlobal(egg) != 0) {
        egg.clear();
        return false;
    }
    int16_t first = -1;
    config.InitExtract(first);
    return config.readClassifier(egg) == 0;
}

// One learning call over the store's class list; the classes learned.
inline int32_t learn(ZNDVR_1_Configuration& config, ZNDVR_InfoMine* store, std::iostream& egg,
                     bool relearnable) {
    config.setRelearnable(relearnable);
    const bool relearn = relearnable && config.classCount() > 0;
    int32_t learned = 0;
    const std::vector<ZNDVR_ClassEntry> classes = store->classList();
    for (size_t r = 0; r < classes.size(); ++r) {
        if (classes[r].vendorId == 0) continue;
        const int32_t c = config.fu(&egg, static_cast<uint32_t>(classes[r].vendorId), relearn);
        config.InitLearn();
        std::vector<int32_t> documents;
        if (config.LearnCore(c, static_cast<int32_t>(r), documents) <= 0) continue;
        ++learned;
        if (config.writeClass(egg) < 0) config.abandonClass(c);
    }
    return learned;
}

// Finalises: the classifier's model, the classifier section and the header.
inline int32_t finalize(ZNDVR_1_Configuration& config, std::iostream& egg) {
    config.FinalizeLearn();
    const int32_t r = config.writeClassifier(egg);
    if (r == 0) {
        int16_t first = -1;
        config.InitExtract(first);
    }
    return r;
}

// The words [first, end) of the view's document joined by single blanks.
inline std::string candidateText(const InfoMineView& v, int32_t first, int32_t end) {
    std::string out;
    const int32_t words = v.pageWordTable ? v.pageWordTable[v.document->pages] : 0;
    for (int32_t w = first; w < end && w < words; ++w) {
        if (w < 0) continue;
        const char* t = zndvr_text::at(v.text, v.document->textLength, v.words[w].textOffset);
        if (!out.empty()) out.push_back(' ');
        out += t ? t : "";
    }
    return out;
}

// The outcome of extracting one document.
struct Extraction {
    int32_t classIndex = -1;
    int32_t vendor = -1;                 // vendor id of the class, -1 when none
    std::vector<std::string> best;       // per learned field the best candidate's text
    std::vector<ExtractionResult> results;
};

inline Extraction extract(ZNDVR_1_Configuration& config, ZNDVR_InfoMine* store, int32_t document,
                          std::istream& egg) {
    Extraction out;
    out.best.assign(static_cast<size_t>(config.fieldCount()), std::string());
    InfoMineView* v = store->getDocument(document);
    if (v == nullptr) return out;
    out.classIndex = config.ExtractCore(v, egg);
    if (out.classIndex < 0) return out;
    if (static_cast<size_t>(out.classIndex) < config.vendorIds().size())
        out.vendor = static_cast<int32_t>(config.vendorIds()[static_cast<size_t>(out.classIndex)]);
    out.results = config.results();
    std::vector<bool> seen(out.best.size(), false);
    for (const ExtractionResult& r : config.results()) {
        if (r.field < 0 || static_cast<size_t>(r.field) >= seen.size() || seen[r.field]) continue;
        seen[r.field] = true;
        out.best[r.field] = candidateText(*v, r.firstWord, r.endWord);
    }
    return out;
}

// The extractor as a machine of the other byte order would have written
// it: every stored 16-, 32- and 64-bit value of the header, the field
// information, the class records with their nested format and DVN streams,
// the classifier stream and the tables reversed. Free blocks and padding
// stay as they are. Empty when the stream does not parse.
class ByteSwapper {
public:
    explicit ByteSwapper(std::string bytes) : m_b(std::move(bytes)) {}

    std::string run() {
        egg_header_t h{};
        if (m_b.size() < sizeof h) return {};
        std::memcpy(&h, m_b.data(), sizeof h);
        const bool relearnable = h.relearnable == 1;
        m_pos = 0;
        words(16);
        for (uint32_t i = 0; i < h.fields; ++i) {
            u16();
            skip(2);
            u32();
        }
        std::vector<uint32_t> seeks(h.classes);
        if (!fits(h.classSeeksOffset, 4ull * h.classes)) return {};
        std::memcpy(seeks.data(), m_b.data() + h.classSeeksOffset, 4ull * h.classes);
        for (uint32_t seek : seeks) {
            m_pos = seek;
            egg_class_head_t head{};
            if (!fits(m_pos, sizeof head)) return {};
            std::memcpy(&head, m_b.data() + m_pos, sizeof head);
            words(16);
            for (uint32_t f = 0; f < h.fields; ++f) {
                format();
                dvn();
            }
            if (relearnable) words(2ull * head.frequencies);
        }
        m_pos = h.classifierSeek;
        classifier(relearnable);
        m_pos = h.classSeeksOffset;
        words(2ull * h.classes);
        if (relearnable) words(2ull * (h.classBlocks + h.freeListEntries));
        return m_ok ? m_b : std::string();
    }

private:
    bool fits(uint64_t at, uint64_t n) {
        if (at > m_b.size() || n > m_b.size() - at) m_ok = false;
        return m_ok;
    }
    template <typename T>
    T value() {
        T v{};
        if (!fits(m_pos, sizeof v)) return v;
        std::memcpy(&v, m_b.data() + m_pos, sizeof v);
        T r = v;
        zndvr_endian::reverseInPlace(r);
        std::memcpy(m_b.data() + m_pos, &r, sizeof r);
        m_pos += sizeof v;
        return v;
    }
    uint32_t u32() { return value<uint32_t>(); }
    void u16() { value<uint16_t>(); }
    void f64() { value<double>(); }
    void words(uint64_t n) {
        for (uint64_t i = 0; i < n && m_ok; ++i) u32();
    }
    void skip(uint64_t n) {
        if (fits(m_pos, n)) m_pos += n;
    }
    void dictionary() {
        uint32_t header[32];
        for (uint32_t& w : header) w = u32();
        skip(header[1]);
        words(header[2]);
    }
    void format() {
        uint32_t head[8];
        for (uint32_t& w : head) w = u32();
        skip(uint64_t{head[2]} + head[3]);
    }
    void dvn() {
        dictionary();
        uint32_t core[12];
        for (uint32_t& w : core) w = u32();
        const uint64_t cells = uint64_t{core[0]} * core[1];
        for (uint64_t c = 0; c < cells && m_ok; ++c) {
            words(5);
            u16();
            u16();
        }
        uint32_t head[8];
        for (uint32_t& w : head) w = u32();
        for (uint32_t i = 0; i < head[1] && m_ok; ++i) u16();
    }
    void classifier(bool relearnable) {
        uint32_t h[32];
        for (uint32_t& w : h) w = u32();
        if (h[1] > 1) words(h[1]);
        for (uint32_t i = 0; i < h[2] && m_ok; ++i) {
            words(2);
            u16();
            skip(2);
        }
        for (uint64_t i = 0; i < 2ull * h[4] && m_ok; ++i) f64();
        dictionary();
        words(u32());
        if (!relearnable) return;
        words(h[5]);
        for (uint32_t i = 0; i < h[6] && m_ok; ++i) {
            words(2);
            for (int k = 0; k < 4; ++k) u16();
            u32();
        }
        for (uint32_t c = 0; c < h[7] && m_ok; ++c) {
            const uint32_t m = u32();
            for (uint32_t i = 0; i < m && m_ok; ++i) {
                u32();
                u16();
                skip(2);
            }
        }
        dictionary();
    }

    std::string m_b;
    uint64_t m_pos = 0;
    bool m_ok = true;
};

inline std::string byteSwapped(const std::string& bytes) { return ByteSwapper(bytes).run(); }

}  // namespace cycle

#endif
