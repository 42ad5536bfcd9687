/*
 * Turns a document into POS text and hands it to a stream or a file. posText builds the whole text
 * in memory, words first and fields after them, and skips entries that would break the line
 * format. writePos sends those bytes to a stream, and writePosFile opens a binary file and goes
 * through writePos.
 */
#include "pos_writer.h"

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "model/zndvr_text.h"

namespace synthetic {

namespace {

bool writable(const std::string& s, bool blanksAllowed) {
    if (s.empty()) return false;
    for (char c : s)
        if (c == '\t' || c == '\r' || c == '\n' || (!blanksAllowed && c == ' ')) return false;
    return true;
}

}  // namespace

std::string posText(const DocumentAdapter& document, const PosOptions& options) {
    const std::string& text = document.GetDocumentText();
    const char* end = options.crlf ? "\r\n" : "\n";
    const char sep = options.tabs ? '\t' : ' ';
    std::string out;
    const std::vector<WordInfo>& words = document.GetDocumentWords();
    for (size_t i = 0; i < words.size(); ++i) {
        const WordInfo& w = words[i];
        // Words and fields hold offsets into the document's one text buffer, not strings of their
        // own.
        const std::string word = zndvr_text::at(text, w.GetTextOffset());
        const BoundingBox& b = w.GetBoundingBox();
        if (!writable(word, true) || w.GetPageNumber() < 0 || b.GetLeftEdge() < 0 ||
            b.GetTopEdge() < 0 || b.GetRightEdge() < b.GetLeftEdge() ||
            b.GetBottomEdge() < b.GetTopEdge())
            continue;
        // The index is the word's position in the document, so a skipped word leaves a gap in the
        // numbering. Edges 100 and 170 become left 100 and width 70.
        const long long numbers[6] = {static_cast<long long>(i),
                                      static_cast<long long>(w.GetPageNumber()) + options.firstPage,
                                      b.GetLeftEdge(), b.GetTopEdge(),
                                      b.GetRightEdge() - b.GetLeftEdge(),
                                      b.GetBottomEdge() - b.GetTopEdge()};
        for (int k = 0; k < 6; ++k) {
            if (k > 0) out.push_back(sep);
            out += std::to_string(numbers[k]);
        }
        // Even with tabs between the numbers, a blank precedes the text.
        out.push_back(' ');
        out += word;
        out += end;
    }
    for (const FieldInfo& f : document.GetDocumentFields()) {
        if (options.omitField >= 0 && f.GetFieldId() == options.omitField) continue;
        const std::string name = zndvr_text::at(text, f.GetFieldOffset());
        const std::string value = zndvr_text::at(text, f.GetTextOffset());
        // A value with a leading blank would blur into the separator after the name.
        if (!writable(name, false) || !writable(value, true) || value.front() == ' ') continue;
        out += "#" + name + " " + value + end;
    }
    if (!options.unknownField.empty()) out += "#" + options.unknownField + " 1" + end;
    return out;
}

bool writePos(std::ostream& out, const DocumentAdapter& document, const PosOptions& options) {
    const std::string bytes = posText(document, options);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool writePosFile(const std::string& path, const DocumentAdapter& document,
                  const PosOptions& options) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // Flushing first makes a failure of buffered output show in the result.
    return writePos(out, document, options) && static_cast<bool>(out.flush());
}

}  // namespace synthetic
