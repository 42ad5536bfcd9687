#ifndef ROTATION_TEST_PAGES_H
#define ROTATION_TEST_PAGES_H

// Synthetic text pages for the rotation repair tests: lines of words, each
// word a run of glyph-sized outline shapes with gaps between them, so that
// rows and columns through a word carry some ink but never solid ink, as
// real print does. The word boxes are tight around the glyphs.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "store/zndvr_infomine_mtb.h"
#include "store/zndvr_infomine_view.h"
#include "zandavor/image.h"

namespace rotation_test {

struct Box {
    int64_t left;
    int64_t top;
    int64_t right;   // inclusive
    int64_t bottom;  // inclusive
};

struct TextPage {
    QkZandavor::Bitmap bitmap;
    std::vector<Box> words;
};

inline void fillRect(QkZandavor::Bitmap& bitmap, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x)
            bitmap.set_pixel(static_cast<uint64_t>(x), static_cast<uint64_t>(y), true);
}

// Print-like glyphs in a cell of 16 x 28 pixels (about 10 point at 300
// dpi): ascender from row 0, x-height from row 8, baseline at row 27,
// strokes 3 pixels thick.
constexpr int64_t kGlyphWidth = 16;
constexpr int64_t kGlyphHeight = 28;

inline void drawGlyph(QkZandavor::Bitmap& bitmap, int64_t x, int64_t y, unsigned kind) {
    const int64_t xh = y + 8, base = y + 27;
    auto bowl = [&] {
        fillRect(bitmap, x, xh + 2, x + 2, base - 2);
        fillRect(bitmap, x + 13, xh + 2, x + 15, base - 2);
        fillRect(bitmap, x + 2, xh, x + 13, xh + 2);
        fillRect(bitmap, x + 2, base - 2, x + 13, base);
    };
    switch (kind % 6) {
        case 0:  // o
            bowl();
            break;
        case 1:  // l
            fillRect(bitmap, x + 6, y, x + 8, base);
            break;
        case 2:  // n
            fillRect(bitmap, x + 2, xh, x + 12, xh + 2);
            fillRect(bitmap, x, xh, x + 2, base);
            fillRect(bitmap, x + 13, xh + 2, x + 15, base);
            break;
        case 3:  // e
            bowl();
            fillRect(bitmap, x + 2, xh + 8, x + 13, xh + 10);
            break;
        case 4:  // d
            bowl();
            fillRect(bitmap, x + 13, y, x + 15, base);
            break;
        default:  // i
            fillRect(bitmap, x + 6, xh, x + 8, base);
            fillRect(bitmap, x + 6, y + 2, x + 8, y + 4);
            break;
    }
}

// How far the ink of a word is drawn from its box: (dx, dy) for the box.
using InkOffset = void (*)(const Box& box, int64_t width, int64_t height, double s, int64_t& dx,
                           int64_t& dy);

inline void noOffset(const Box&, int64_t, int64_t, double, int64_t& dx, int64_t& dy) {
    dx = 0;
    dy = 0;
}

// Lines of words at least `margin` pixels inside the edges, each word
// starting with a tall letter. Every word's
// box is tight around its ink as laid out; the ink itself is drawn at the
// box moved by `offset`.
inline TextPage makeTextPage(int64_t width, int64_t height, uint32_t seed, int64_t margin = 60,
                             InkOffset offset = noOffset, double s = 0.0) {
    TextPage page;
    page.bitmap.init(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
    uint32_t state = seed * 2654435761u + 7;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    // Lines at uneven distances with ragged ends, so that no turn of the
    // page puts lines of ink back where the lines were.
    constexpr int64_t glyphGap = 5, wordGap = 24;
    const int64_t firstLine = margin + static_cast<int64_t>(next() % 30);
    for (int64_t y = firstLine; y + kGlyphHeight <= height - margin;
         y += 44 + static_cast<int64_t>(next() % 40)) {
        int64_t x = margin + static_cast<int64_t>(next() % 40);
        const int64_t lineEnd = width - margin - static_cast<int64_t>(next() % (width / 3));
        for (;;) {
            const int64_t glyphs = 2 + static_cast<int64_t>(next() % 6);
            const int64_t cellWidth = glyphs * kGlyphWidth + (glyphs - 1) * glyphGap;
            if (x + cellWidth > lineEnd) break;

            QkZandavor::Bitmap word;
            word.init(static_cast<uint64_t>(cellWidth), kGlyphHeight);
            for (int64_t g = 0; g < glyphs; ++g) {
                const unsigned kind = g == 0 ? (next() % 2 == 0 ? 1u : 4u) : next();
                drawGlyph(word, g * (kGlyphWidth + glyphGap), 0, kind);
            }
            Box box{cellWidth, kGlyphHeight, -1, -1};
            for (int64_t wy = 0; wy < kGlyphHeight; ++wy)
                for (int64_t wx = 0; wx < cellWidth; ++wx)
                    if (word.get_pixel(static_cast<uint64_t>(wx), static_cast<uint64_t>(wy))) {
                        box.left = std::min(box.left, wx);
                        box.right = std::max(box.right, wx);
                        box.top = std::min(box.top, wy);
                        box.bottom = std::max(box.bottom, wy);
                    }
            box = {x + box.left, y + box.top, x + box.right, y + box.bottom};

            int64_t dx = 0, dy = 0;
            offset(box, width, height, s, dx, dy);
            for (int64_t wy = 0; wy < kGlyphHeight; ++wy)
                for (int64_t wx = 0; wx < cellWidth; ++wx)
                    if (word.get_pixel(static_cast<uint64_t>(wx), static_cast<uint64_t>(wy)))
                        page.bitmap.set_pixel(static_cast<uint64_t>(x + wx + dx),
                                              static_cast<uint64_t>(y + wy + dy), true);
            page.words.push_back(box);
            x += cellWidth + wordGap + static_cast<int64_t>(next() % 20);
        }
    }
    return page;
}

// A page laid out upright and then skewed by slope s about the bottom left
// (origin 4) or top right (origin 2) corner, word by word: each word moves
// as its centre does, left by the centre's distance from the corner's
// horizontal edge times s and up by its distance from the vertical edge
// times s.
template <int Origin>
void skewOffset(const Box& b, int64_t width, int64_t height, double s, int64_t& dx, int64_t& dy) {
    int64_t cx = (b.left + b.right) / 2;
    int64_t cy = (b.top + b.bottom) / 2;
    if (Origin == 4) cy = height - cy;
    if (Origin == 2) cx = width - cx;
    dx = -static_cast<int64_t>(static_cast<double>(cy) * s + 0.5);
    dy = -static_cast<int64_t>(static_cast<double>(cx) * s + 0.5);
}

// Where a box of a W x H page lands when the page is turned clockwise by
// `turns` quarter turns (the pixel mapping of Bitmap::rotate).
inline Box turnBox(const Box& b, int turns, int64_t width, int64_t height) {
    switch (((turns % 4) + 4) % 4) {
        case 1: return {height - 1 - b.bottom, b.left, height - 1 - b.top, b.right};
        case 2: return {width - 1 - b.right, height - 1 - b.bottom, width - 1 - b.left,
                        height - 1 - b.top};
        case 3: return {b.top, width - 1 - b.right, b.bottom, width - 1 - b.left};
        default: return b;
    }
}

// The page's ink turned by a small angle, pixel by pixel, the way the
// repair undoes it for origin 2 (top right corner) or 4 (bottom left
// corner) with slope s: upright pixel
// (x, y) lands at (x - y s, y - (W - x) s) for 2 and (x - (H - y) s, y - x s)
// for 4. Each target pixel takes the nearest upright source pixel.
inline QkZandavor::Bitmap skewPage(const QkZandavor::Bitmap& upright, int origin, double s) {
    const int64_t width = static_cast<int64_t>(upright.get_width());
    const int64_t height = static_cast<int64_t>(upright.get_height());
    QkZandavor::Bitmap skewed;
    skewed.init(upright.get_width(), upright.get_height());
    const double d = 1.0 + s * s;
    for (int64_t Y = 0; Y < height; ++Y) {
        for (int64_t X = 0; X < width; ++X) {
            double x, y;
            if (origin == 4) {
                const double a = X + height * s;
                x = (a - s * Y) / d;
                y = (Y + s * a) / d;
            } else {
                const double b = Y + width * s;
                x = (X + s * b) / d;
                y = (b - s * X) / d;
            }
            const int64_t sx = static_cast<int64_t>(std::floor(x + 0.5));
            const int64_t sy = static_cast<int64_t>(std::floor(y + 0.5));
            if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
            if (upright.get_pixel(static_cast<uint64_t>(sx), static_cast<uint64_t>(sy)))
                skewed.set_pixel(static_cast<uint64_t>(X), static_cast<uint64_t>(Y), true);
        }
    }
    return skewed;
}

inline int64_t inkIn(const QkZandavor::Bitmap& bitmap, const Box& b) {
    int64_t count = 0;
    for (int64_t y = b.top; y <= b.bottom; ++y)
        for (int64_t x = b.left; x <= b.right; ++x)
            if (x >= 0 && y >= 0 &&
                bitmap.get_pixel(static_cast<uint64_t>(x), static_cast<uint64_t>(y)))
                ++count;
    return count;
}

inline Box boxOf(const TabWord& w) { return {w.left, w.top, w.right, w.bottom}; }

// One document of one page (or more) as the document table holds it, with a
// view over it. Not copyable: the view points into it.
struct DocumentFixture {
    std::vector<TabWord> words;
    std::vector<TabPage> pages;
    std::string text;
    TabDocs document{};
    InfoMineView view;

    DocumentFixture() = default;
    DocumentFixture(const DocumentFixture&) = delete;
    DocumentFixture& operator=(const DocumentFixture&) = delete;

    // Adds a page of words (every word's text is "ab").
    void addPage(const std::vector<Box>& boxes, uint8_t origin = 0, uint16_t angle = 0) {
        TabPage page{};
        page.words = static_cast<uint16_t>(boxes.size());
        page.angle = angle;
        page.origin = origin;
        page.number = static_cast<int32_t>(pages.size());
        page.firstWord = static_cast<int32_t>(words.size());
        pages.push_back(page);
        for (const Box& b : boxes) {
            TabWord w{};
            w.page = static_cast<uint16_t>(pages.size() - 1);
            w.left = static_cast<uint16_t>(b.left);
            w.right = static_cast<uint16_t>(b.right);
            w.top = static_cast<uint16_t>(b.top);
            w.bottom = static_cast<uint16_t>(b.bottom);
            w.textOffset = static_cast<int32_t>(text.size());
            text.append("ab");
            text.push_back('\0');
            words.push_back(w);
        }
        refresh();
    }

    // A view of the whole document (page 0 as the page record, the page
    // table behind it).
    void refresh() {
        document.pages = static_cast<int32_t>(pages.size());
        document.words = static_cast<int32_t>(words.size());
        document.textLength = static_cast<int32_t>(text.size());
        view.words = words.empty() ? nullptr : words.data();
        view.page = pages.empty() ? nullptr : pages.data();
        view.document = &document;
        view.text = text.c_str();
        view.globalPage = 0;
        view.pageIndex = 0;
        view.firstWord = 0;
        view.endWord = static_cast<int32_t>(words.size());
    }

    // A view of page i alone.
    void viewPage(size_t i) {
        refresh();
        view.page = &pages[i];
        view.globalPage = static_cast<int32_t>(i);
        view.pageIndex = static_cast<int32_t>(i);
        view.firstWord = pages[i].firstWord;
        view.endWord = i + 1 < pages.size() ? pages[i + 1].firstWord
                                            : static_cast<int32_t>(words.size());
    }
};

}  // namespace rotation_test

#endif
