#ifndef ZANDAVOR_TESTS_LEARN_CLASSIFIER_PAGES_H
#define ZANDAVOR_TESTS_LEARN_CLASSIFIER_PAGES_H

// Hand-made page views for the classifier, as the store hands them out:
// word records over a document text of NUL-terminated words. Also the
// conversion of a saved dictionary or classifier stream to the other byte
// order, as a writer on a machine of the other order would have made it.

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "learn/hand_page.h"
#include "learn/zndvr_classifier.h"
#include "learn/zndvr_dictionary.h"
#include "model/zndvr_endian.h"
#include "store/zndvr_infomine_view.h"

namespace clsf_test {

class Pages {
public:
    // One word at (left, top) of the given page of the document; its box is
    // 40 x 20 pixels.
    Pages& add(const std::string& word, uint16_t left, uint16_t top, uint16_t page = 0) {
        m_page.add(word, left, static_cast<uint16_t>(left + 40), top, static_cast<uint16_t>(top + 20), page);
        return *this;
    }
    // Words separated by blanks on one line, 100 pixels apart.
    Pages& line(const std::string& words, uint16_t left, uint16_t top, uint16_t page = 0) {
        std::istringstream in(words);
        std::string w;
        for (uint16_t x = left; in >> w; x = static_cast<uint16_t>(x + 100)) add(w, x, top, page);
        return *this;
    }
    size_t size() const { return m_page.size(); }

    // A view over every word, of a one-page document; valid while this
    // object lives and is not changed.
    const InfoMineView* view() { return m_page.view(-1, 1); }

private:
    hand_page::HandPage m_page;
};

// Page k of vendor v: the vendor's own words in stable places (one of them
// only on every other page), words every vendor prints, and numbers that
// change from page to page.
inline Pages vendorPage(int v, int k) {
    Pages p;
    const std::string id = "V" + std::to_string(v);
    p.line(id + "CORP " + id + "STREET " + id + "CITY", 200, 150);
    p.line(id + "PHONE " + id + "TAXID", 1200, 300);
    p.add(id + "PROMO" + std::to_string(k % 2), 600, 2800);
    p.line("INVOICE DATE TOTAL AMOUNT PAGE", 200, 800);
    for (int i = 0; i < 6; ++i)
        p.add(std::to_string(10007 * (v + 1) + 101 * k + 13 * i), static_cast<uint16_t>(300 + 150 * i), 1500);
    return p;
}

inline std::vector<Pages> vendorPages(int v, int first, int count) {
    std::vector<Pages> pages;
    for (int k = first; k < first + count; ++k) pages.push_back(vendorPage(v, k));
    return pages;
}

// ---- the other byte order --------------------------------------------------

// Walks a stream in place, reversing each value as the writer of the other
// byte order would have stored it. Values are read before they are reversed
// when the walk needs them (counts), so `native` says which order the input
// is in now.
class Swapper {
public:
    Swapper(std::string& bytes, bool native) : m_bytes(bytes), m_native(native) {}
    bool ok() const { return m_ok; }
    size_t at() const { return m_at; }

    template <typename T>
    T value() {
        T v{};
        if (m_at + sizeof(T) > m_bytes.size()) {
            m_ok = false;
            return v;
        }
        std::memcpy(&v, m_bytes.data() + m_at, sizeof(T));
        T swapped = v;
        zndvr_endian::convert(swapped);
        std::memcpy(m_bytes.data() + m_at, &swapped, sizeof(T));
        m_at += sizeof(T);
        return m_native ? v : swapped;
    }
    template <typename T>
    void values(uint64_t n) {
        for (uint64_t i = 0; i < n && m_ok; ++i) value<T>();
    }
    void skip(uint64_t n) {
        if (m_at + n > m_bytes.size()) m_ok = false;
        else m_at += n;
    }

    void dictionary() {
        uint32_t h[32];
        for (uint32_t& w : h) w = value<uint32_t>();
        skip(h[1]);
        values<uint32_t>(h[2]);
    }

private:
    std::string& m_bytes;
    bool m_native;
    bool m_ok = true;
    size_t m_at = 0;
};

inline std::string swapDictionaryStream(std::string bytes) {
    Swapper s(bytes, true);
    s.dictionary();
    return s.ok() ? bytes : std::string();
}

// A whole classifier stream; the relearnable tail when the header has one
// (or when `tail` says so).
inline std::string swapClassifierStream(std::string bytes, bool tail) {
    Swapper s(bytes, true);
    uint32_t h[32];
    for (uint32_t& w : h) w = s.value<uint32_t>();
    if (h[1] > 1) s.values<uint32_t>(h[1]);
    for (uint32_t i = 0; i < h[2] && s.ok(); ++i) {
        s.value<int32_t>();
        s.value<int32_t>();
        s.value<uint16_t>();
        s.skip(2);  // x and y bytes
    }
    s.values<double>(2 * uint64_t{h[4]});
    s.dictionary();
    const uint32_t n = s.value<uint32_t>();
    s.values<int32_t>(n);
    if (tail) {
        s.values<int32_t>(h[5]);
        for (uint32_t i = 0; i < h[6] && s.ok(); ++i) {
            s.value<int32_t>();
            s.value<int32_t>();
            s.values<uint16_t>(4);
            s.value<float>();
        }
        for (uint32_t k = 0; k < h[7] && s.ok(); ++k) {
            const uint32_t m = s.value<uint32_t>();
            for (uint32_t i = 0; i < m && s.ok(); ++i) {
                s.value<uint32_t>();
                s.value<uint16_t>();
                s.skip(2);
            }
        }
        s.dictionary();
    }
    return s.ok() ? bytes : std::string();
}

}  // namespace clsf_test

#endif
