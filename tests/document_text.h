#ifndef ZANDAVOR_TESTS_DOCUMENT_TEXT_H
#define ZANDAVOR_TESTS_DOCUMENT_TEXT_H

// The strings of a hand-made document appended to its text. Free of the
// test framework, so benchmarks and fuzz targets use it too.

#include <cstdint>
#include <string>

#include "zandavor/document.h"

namespace test_support {

// Appends `s` and its NUL to a document text; the offset it starts at.
inline int32_t appendText(std::string& text, const std::string& s) {
    const auto at = static_cast<int32_t>(text.size());
    text += s;
    text.push_back('\0');
    return at;
}

// A labelled field: its name and then its value appended to the document
// text (a field without a box has all edges unset).
inline FieldInfo labelledField(std::string& text, int32_t page, int32_t id,
                               const std::string& name, const std::string& value,
                               const BoundingBox& box = BoundingBox()) {
    FieldInfo field;
    field.SetPageNumber(page);
    field.SetFieldId(id);
    field.SetFieldOffset(appendText(text, name));
    field.SetTextOffset(appendText(text, value));
    field.SetBoundingBox(box);
    return field;
}

}  // namespace test_support

#endif
