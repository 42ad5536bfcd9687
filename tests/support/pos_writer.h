#ifndef ZANDAVOR_TESTS_SUPPORT_POS_WRITER_H
#define ZANDAVOR_TESTS_SUPPORT_POS_WRITER_H

// Writes a document as a POS text file: one line per word,
//   <word index> <page> <left> <top> <width> <height> <text>
// with pages counted from 1 (the file's page numbers are mapped to pages
// 0, 1, ... in ascending order when it is read), then one line per labelled
// field, "#<name> <value>". The variants serve the reader's tests and
// seeds: pages counted from 0, CRLF line ends, tabs between the numbers, a
// file without the class field, an extra field the declaration lacks.

#include <iosfwd>
#include <string>

#include "synthetic_invoices.h"
#include "zandavor/document.h"

namespace synthetic {

struct PosOptions {
    int firstPage = 1;             // number of the document's first page
    bool crlf = false;             // "\r\n" line ends
    bool tabs = false;             // tabs between the six numbers
    int16_t omitField = -1;        // field id left out (the class field: no class line)
    std::string unknownField;      // when not empty, a field line "#<this> 1" is added
};

// The POS text of a document: its words in document order, then its fields
// in document order. Words or fields whose texts are empty, or hold a tab,
// CR, LF (or, for a name, a blank), cannot be written and are left out.
std::string posText(const DocumentAdapter& document, const PosOptions& options = {});
inline std::string posText(const SyntheticDocument& document, const PosOptions& options = {}) {
    return posText(document.document, options);
}

// Writes posText to a stream or a file; false when the write fails.
bool writePos(std::ostream& out, const DocumentAdapter& document, const PosOptions& options = {});
bool writePosFile(const std::string& path, const DocumentAdapter& document,
                  const PosOptions& options = {});

}  // namespace synthetic

#endif
