#ifndef ZNDVR_TEXT_H
#define ZNDVR_TEXT_H

// The text convention of documents: a text is NUL-terminated strings laid
// end to end, and an offset that is negative or at or beyond the text's
// length stands for the empty string.

#include <cstdint>
#include <string>

namespace zndvr_text {

// `text` must hold a NUL at or before text[length] (std::string and the
// store's text buffers always do).
inline const char* at(const char* text, int64_t length, int64_t offset) {
    if (text == nullptr || offset < 0 || offset >= length) return "";
    return text + offset;
}

inline const char* at(const std::string& text, int64_t offset) {
    return at(text.c_str(), static_cast<int64_t>(text.size()), offset);
}

}  // namespace zndvr_text

#endif
