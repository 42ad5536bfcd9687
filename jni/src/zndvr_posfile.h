#ifndef ZANDAVOR_JNI_POSFILE_H
#define ZANDAVOR_JNI_POSFILE_H

// A document read from a POS text file: one line per OCR word,
//   <unused> <page> <left> <top> <width> <height> <text>
// (six unsigned decimal numbers, anything but digits before each one is
// skipped, the text starts one character after the sixth number), and lines
// "#<name> <value>" giving labelled field values. Lines end at LF; CR, tab
// and NUL end a word text or a field value. Empty lines are ignored.
//
// What the document gets:
// - words: every valid word line, grouped by page (file order within a
//   page); the file's distinct page numbers, ascending, become pages 0, 1,
//   ...; boxes (left, top, left + width, top + height);
// - pages: one per such page, first word and the merge of its word boxes;
//   a file without words gets one page without words or box;
// - fields: every field line with a name and a value, without position
//   (page -1); a name the declaration does not know is kept (id -1) with a
//   warning on standard error. Without the class field the document gets
//   one with the value "42";
// - text: the word texts in word order, then each field's name and value,
//   all NUL-terminated; file name: the path (or name) given.
// Only the exported interface of libzandavor is used.

#include <zandavor/declaration.h>
#include <zandavor/document.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

class PosFileAdapter : public DocumentAdapter {
public:
    PosFileAdapter();
    PosFileAdapter(const PosFileAdapter& other);
    PosFileAdapter& operator=(const PosFileAdapter& other);
    ~PosFileAdapter() override;

    // Fills the document from the file at `path`. False, leaving the
    // document as it was, when the declaration has no class field (id 0 or
    // less), the file cannot be opened or read, or the text (or a single
    // line) would pass 2^31 - 1 bytes. A successful load replaces the words, pages, fields,
    // text and file name, and drops the lines and characters of any earlier
    // content; the id and class name stay.
    bool Load(const std::string& path, const QkZandavor::FieldDeclaration& declaration);
    // The same from a stream read to its end; `name` becomes the file name
    // and names the file in warnings.
    bool Load(std::istream& in, const std::string& name,
              const QkZandavor::FieldDeclaration& declaration);

    // A field line (starting with '#'): its name and value; false when
    // either is empty.
    static bool splitFieldLine(std::string_view line, std::string_view& name,
                               std::string_view& value);

    // A word line, its numbers saturating at 2^64 - 1. False when the line
    // ends before the sixth number is complete or right after it, when the
    // text is empty, or when left + width or top + height passes 32767.
    struct WordLine {
        uint64_t page = 0;
        int16_t left = 0, top = 0, right = 0, bottom = 0;
        std::string_view text;
    };
    static bool parseWordLine(std::string_view line, WordLine& word);
};

#endif
