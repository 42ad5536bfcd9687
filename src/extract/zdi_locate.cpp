#include "extract/zdi_locate.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "extract/extZndvrTargetDet.h"
#include "model/zndvr_log.h"
#include "model/zndvr_text.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"

namespace {

// The same strings as the facade's own `where` names, so log lines from both levels carry the name
// of the call the client made.
const char* const kLocateTarget = "QkZandavor::FieldExtractor::LocateTarget";
const char* const kLocateTargets = "QkZandavor::FieldExtractor::LocateTargets";
const char* const kPrepare = "QkZandavor::FieldExtractor::prepareDocumentForLimitedLearning";

// A substring test, so a longer type name that contains the word counts as well. It knows
// all-lower and all-upper case only; a type spelled "Phrase" is handled word by word like the
// other types.
bool isPhraseType(const std::string& typeName) {
    return typeName.find("phrase") != std::string::npos ||
           typeName.find("PHRASE") != std::string::npos;
}

// Pieces of a phrase as the matcher cuts it: non-empty runs between blanks.
size_t phrasePieces(std::string_view value) {
    size_t pieces = 0;
    bool inPiece = false;
    for (char c : value) {
        // Only the blank separates; a tab belongs to the piece it stands in. The count rises at
        // the first character of a piece, so " AB  12 " gives 2, and an empty or all-blank value
        // gives 0.
        if (c == ' ') {
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            ++pieces;
        }
    }
    return pieces;
}

// Brings a size_t to the type that %lu expects; the two differ in width on some platforms.
unsigned long count(size_t n) { return static_cast<unsigned long>(n); }

// Indices of the words of `document` that the matcher accepts, in order.
std::vector<uint32_t> matchingWords(extZndvrTargetDet& matcher, const DocumentAdapter& document) {
    const std::string& text = document.GetDocumentText();
    const std::vector<WordInfo>& words = document.GetDocumentWords();
    std::vector<uint32_t> hits;
    int32_t marker = 0;
    // Walks the words in list order, so the indices come out strictly ascending and without
    // duplicates. phraseRuns relies on that.
    for (size_t i = 0; i < words.size(); ++i)
        if (matcher.matchWord(zndvr_text::at(text, words[i].GetTextOffset()), marker))
            hits.push_back(static_cast<uint32_t>(i));
    return hits;
}

// The runs of `pieces` consecutive words among the hits, overlapping runs
// included; a hit outside every run gives nothing.
zndvr_locate::Hits phraseRuns(const std::vector<uint32_t>& hits, size_t pieces) {
    zndvr_locate::Hits runs;
    // A value of blanks only has no pieces, and pieces - 1 would wrap round to the largest size_t.
    if (pieces == 0) return runs;
    const size_t k = pieces - 1;
    // Written as a sum because hits.size() - k would wrap when there are fewer hits than pieces.
    for (size_t n = 0; n + k < hits.size(); ++n) {
        // The hits ascend without duplicates, so k + 1 of them span exactly k only if no index is
        // skipped between them. Hits {3, 4, 5, 9} with 2 pieces give {3, 4} and {4, 5}; the pair 5
        // and 9 differs by 4 and is passed over.
        if (hits[n + k] - hits[n] != k) continue;
        runs.emplace_back(hits.begin() + static_cast<std::ptrdiff_t>(n),
                          hits.begin() + static_cast<std::ptrdiff_t>(n + k + 1));
    }
    return runs;
}

// Wraps each index in a list of its own, so that callers read single words and phrases in the same
// form: {3, 7} becomes {{3}, {7}}.
zndvr_locate::Hits singleHits(const std::vector<uint32_t>& hits) {
    zndvr_locate::Hits out;
    out.reserve(hits.size());
    for (uint32_t i : hits) out.push_back({i});
    return out;
}

// Where a word lies against the client's box: inside it (borders
// included), across its edge, or with no pixel in it.
enum class BoxPlace { kInside, kAcross, kOutside };

BoxPlace placeIn(const BoundingBox& b, const BoundingBox& box) {
    if (b.GetLeftEdge() >= box.GetLeftEdge() && b.GetRightEdge() <= box.GetRightEdge() &&
        b.GetTopEdge() >= box.GetTopEdge() && b.GetBottomEdge() <= box.GetBottomEdge())
        return BoxPlace::kInside;
    if (b.GetRightEdge() < box.GetLeftEdge() || b.GetLeftEdge() > box.GetRightEdge() ||
        b.GetBottomEdge() < box.GetTopEdge() || b.GetTopEdge() > box.GetBottomEdge())
        return BoxPlace::kOutside;
    return BoxPlace::kAcross;
}

void logKept(uint32_t i) { ZNDVR_DEBUG(kPrepare, "LL Target Word id %lu is kept.\n", count(i)); }

void logDropped(uint32_t i) {
    ZNDVR_DEBUG(kPrepare, "LL Target Word id %lu was terminated and it won't be back ;)\n", count(i));
}

// A matching word that does not lie inside the box is dropped. True when
// it lies inside.
bool keepIfInside(uint32_t i, BoxPlace place, std::vector<char>& keep) {
    if (place == BoxPlace::kInside) {
        logKept(i);
        return true;
    }
    logDropped(i);
    keep[i] = 0;
    return false;
}

// A phrase is held by runs of consecutive words, as located; a word that
// only equals one of its pieces ("Net" in "Net amount") is ordinary text
// and stays. A run wholly outside the box is another copy of the value and
// goes; no word touching the box is ever in such a run. True when a run
// has a word inside the box.
bool dropPhraseRunsOutside(const std::vector<uint32_t>& hits, size_t pieces,
                           const std::vector<BoxPlace>& place, std::vector<char>& keep) {
    const auto outside = [&place](uint32_t i) { return place[i] == BoxPlace::kOutside; };
    const auto inside = [&place](uint32_t i) { return place[i] == BoxPlace::kInside; };
    bool anyInside = false;
    for (const std::vector<uint32_t>& run : phraseRuns(hits, pieces)) {
        if (std::all_of(run.begin(), run.end(), outside))
            for (uint32_t i : run) keep[i] = 0;
        else if (std::any_of(run.begin(), run.end(), inside))
            anyInside = true;
    }
    for (uint32_t i : hits) {
        if (keep[i]) {
            logKept(i);
        } else {
            logDropped(i);
        }
    }
    return anyInside;
}

// Appends a NUL-terminated string to a document text and gives its offset.
int32_t appendString(std::string& text, const char* s) {
    // A text whose last string lacks its terminator would run into the new one.
    if (!text.empty() && text.back() != '\0') text.push_back('\0');
    const size_t length = std::strlen(s);
    // Offsets are 32-bit.
    if (text.size() + length >= static_cast<size_t>(INT32_MAX)) throw std::length_error("document text");
    // Taken after the missing terminator has been added, so it points at the first character of
    // `s`. With a text of 3 bytes ending in NUL, appending "Total" gives offset 3 and a text of 9
    // bytes.
    const int32_t offset = static_cast<int32_t>(text.size());
    text.append(s, length);
    text.push_back('\0');
    return offset;
}

// The fields of `from` carried over to `to`: their names and values
// appended to `to`'s text. With `keepPositions` false, every field loses
// its page and location offset, so that a store keeps no position for it.
void carryFields(const DocumentAdapter& from, DocumentAdapter& to, bool keepPositions) {
    const std::string& fromText = from.GetDocumentText();
    // Built up in a local copy, as appendString can throw; `to` is changed only once all fields
    // are done. The text grows only at its end, so the offsets that the words of `to` already hold
    // stay valid.
    std::string text = to.GetDocumentText();
    std::vector<FieldInfo> fields;
    fields.reserve(from.GetDocumentFields().size());
    for (const FieldInfo& field : from.GetDocumentFields()) {
        FieldInfo info = field;
        if (!keepPositions) {
            info.SetPageNumber(-1);
            info.SetLocationOffset(-1);
        }
        // The old offsets point into the text of `from` and mean nothing in the text of `to`, so
        // both strings are copied over and the offsets replaced.
        info.SetFieldOffset(appendString(text, zndvr_text::at(fromText, field.GetFieldOffset())));
        info.SetTextOffset(appendString(text, zndvr_text::at(fromText, field.GetTextOffset())));
        fields.push_back(info);
    }
    to.SetDocumentText(text);
    // Any fields that `to` had before end up in the local list and are dropped with it.
    to.GetDocumentFields().swap(fields);
}

// `target` takes over the merged copy's content. Only the text is copied,
// first, so that a failure leaves `target` as it was; the rest is swapped.
void adopt(DocumentAdapter& target, DocumentAdapter& merged) {
    target.SetDocumentText(merged.GetDocumentText());
    target.SetDocumentId(merged.GetDocumentId());
    // After the swaps `merged` holds the target's old lists beside its own text, so their offsets
    // no longer fit; it is only good for being destroyed.
    target.GetDocumentPages().swap(merged.GetDocumentPages());
    target.GetDocumentFields().swap(merged.GetDocumentFields());
    target.GetDocumentWords().swap(merged.GetDocumentWords());
    target.GetDocumentLines().swap(merged.GetDocumentLines());
    target.GetDocumentChars().swap(merged.GetDocumentChars());
}

// Keeps the words whose flag is set and renumbers what points at words:
// page first words, line word ids and line first words. A line without
// words is removed, and the words' line numbers follow.
void keepWords(DocumentAdapter& document, const std::vector<char>& keep) {
    // `keep` must have one flag per word of the document, in the same order.
    std::vector<WordInfo>& words = document.GetDocumentWords();
    const size_t n = words.size();
    std::vector<int32_t> keptBefore(n + 1, 0);
    // keptBefore[i] is the number of kept words ahead of word i, which is also the new index of
    // word i if it is kept. Flags {1, 0, 1, 1} give {0, 1, 1, 2, 3}: old word 3 becomes word 2,
    // and the last entry is the new word count.
    for (size_t i = 0; i < n; ++i) keptBefore[i + 1] = keptBefore[i] + (keep[i] ? 1 : 0);

    std::vector<WordInfo> kept;
    kept.reserve(static_cast<size_t>(keptBefore[n]));
    for (size_t i = 0; i < n; ++i)
        if (keep[i]) kept.push_back(words[i]);

    for (PageInfo& page : document.GetDocumentPages()) {
        const int32_t first = page.GetWordOffset();
        // If the page's first word was removed, this gives the next kept word: with the flags
        // above, old first word 1 becomes 1, the new index of old word 2. An offset past the end
        // is cut to n and so becomes the new word count; a negative one is left alone.
        if (first >= 0) page.SetWordOffset(keptBefore[std::min<size_t>(static_cast<size_t>(first), n)]);
    }

    std::vector<LineInfo>& lines = document.GetDocumentLines();
    std::vector<LineInfo> keptLines;
    keptLines.reserve(lines.size());
    std::vector<int32_t> lineNumber(lines.size(), -1);
    for (size_t l = 0; l < lines.size(); ++l) {
        // Worked on as a copy; the document's own list stays in place until the swap at the end.
        LineInfo line = lines[l];
        std::vector<int32_t>& ids = line.GetWordIds();
        size_t out = 0;
        for (int32_t id : ids) {
            if (id < 0 || static_cast<size_t>(id) >= n || !keep[static_cast<size_t>(id)]) continue;
            // Compacts the list in place. `out` moves at most one step per id read, so a write
            // never reaches an id that is still to be read. Removed and out-of-range ids drop out;
            // with the flags above, {1, 2} becomes {1}.
            ids[out++] = keptBefore[static_cast<size_t>(id)];
        }
        ids.resize(out);
        if (ids.empty()) continue;
        line.SetWordOffset(ids.front());
        // Maps old line numbers to new ones; a line that was dropped keeps -1.
        lineNumber[l] = static_cast<int32_t>(keptLines.size());
        keptLines.push_back(std::move(line));
    }
    // A first pass by the old line number, for words whose line survived. The loop after it has
    // the last word for each word that a line lists.
    for (WordInfo& word : kept) {
        const int32_t line = word.GetLineNumber();
        if (line >= 0 && static_cast<size_t>(line) < lineNumber.size() &&
            lineNumber[static_cast<size_t>(line)] >= 0)
            word.SetLineNumber(lineNumber[static_cast<size_t>(line)]);
    }
    // A word's line is the one that lists it (the store's date merge can
    // move a word into the next line and leave its own line empty).
    for (size_t l = 0; l < keptLines.size(); ++l)
        for (int32_t id : keptLines[l].GetWordIds())
            kept[static_cast<size_t>(id)].SetLineNumber(static_cast<int32_t>(l));
    words.swap(kept);
    lines.swap(keptLines);
}

}  // namespace

namespace zndvr_locate {

Hits locateTarget(extZndvrTargetDet& matcher, DocumentAdapter& document, const std::string& value,
                  const std::string& typeName) {
    try {
        std::unique_ptr<DocumentAdapter> merged = extZndvrTargetDet::prepareDocument(document);
        if (!merged) return {};
        ZNDVR_DEBUG(kLocateTarget, "Temp MergedDoc Created with %lu words, org had %lu\n",
                    count(merged->GetDocumentWords().size()),
                    count(document.GetDocumentWords().size()));
        // A negative result means that the matcher refuses the value or type; the copy is then
        // thrown away and the document keeps its unmerged words.
        if (matcher.setValue(value, typeName) < 0) return {};
        if (merged->GetDocumentWords().empty() || merged->GetDocumentText().empty()) return {};

        const std::vector<uint32_t> hits = matchingWords(matcher, *merged);
        Hits result = isPhraseType(typeName) ? phraseRuns(hits, phrasePieces(value)) : singleHits(hits);

        // Must come before adopt, which swaps the fields: the document's own would otherwise be
        // lost, and their strings with the old text. A valid value without a hit gets here too, so
        // an empty result does not prove that the document is unchanged.
        carryFields(document, *merged, true);
        adopt(document, *merged);
        return result;
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG(kLocateTarget, "Out of memory; the document is unchanged.\n");
    } catch (const std::exception& e) {
        ZNDVR_LOG(kLocateTarget, "Failed (%s); the document is unchanged.\n", e.what());
    }
    return {};
}

std::vector<Hits> locateTargets(extZndvrTargetDet& matcher, const DocumentAdapter& document,
                                const std::vector<std::string>& values,
                                const std::vector<std::string>& typeNames,
                                std::unique_ptr<DocumentAdapter>& merged) {
    merged.reset();
    try {
        std::unique_ptr<DocumentAdapter> copy = extZndvrTargetDet::prepareDocument(document);
        if (!copy) return {};
        ZNDVR_DEBUG(kLocateTargets, "Temp MergedDoc created with %lu words, org had %lu\n",
                    count(copy->GetDocumentWords().size()),
                    count(document.GetDocumentWords().size()));
        if (copy->GetDocumentWords().empty() || copy->GetDocumentText().empty() ||
            values.size() != typeNames.size())
            return {};

        std::vector<Hits> result;
        // One entry is added per pair, in order, so result[p] belongs to values[p]. No pairs at
        // all give an empty result as well, but with `merged` set, which tells that case from a
        // failure.
        result.reserve(values.size());
        for (size_t p = 0; p < values.size(); ++p) {
            const std::string& value = values[p];
            const std::string& typeName = typeNames[p];
            ZNDVR_DEBUG(kLocateTargets, "EXTTD -  [%lu] <%s> <%s>\n", count(p), value.c_str(),
                        typeName.c_str());
            if (matcher.setValue(value, typeName) < 0) {
                ZNDVR_DEBUG(kLocateTargets, "Error within Ext TD - unknown field or invalid value\n");
                // The empty entry holds the place: of three pairs with a bad second one, the third
                // is still found at index 2.
                result.emplace_back();
                continue;
            }
            const std::vector<uint32_t> hits = matchingWords(matcher, *copy);
            if (!isPhraseType(typeName)) {
                result.push_back(singleHits(hits));
                continue;
            }
            Hits entry = phraseRuns(hits, phrasePieces(value));
            // Marks the words already reported in a run, so that the string search below does not
            // report them again. With run {4, 5} and string hits 5 and 9, only {9} is added. A
            // phrase of one piece would otherwise list the same word twice.
            std::vector<char> inRun(copy->GetDocumentWords().size(), 0);
            for (const std::vector<uint32_t>& run : entry)
                for (uint32_t i : run) inRun[i] = 1;
            // Words that hold the whole phrase by themselves, such as a
            // value the store merged into one word.
            if (matcher.setValue(value, "string") >= 0)
                for (uint32_t i : matchingWords(matcher, *copy))
                    if (!inRun[i]) entry.push_back({i});
            // The matcher may now be loaded with the value as a string; the next round calls
            // setValue before it scans, so this does not carry over.
            result.push_back(std::move(entry));
        }
        // Handed over only when all pairs are done, so the caller never gets a copy without its
        // results.
        merged = std::move(copy);
        return result;
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG(kLocateTargets, "Out of memory; no result.\n");
    } catch (const std::exception& e) {
        ZNDVR_LOG(kLocateTargets, "Failed (%s); no result.\n", e.what());
    }
    merged.reset();
    return {};
}

int32_t prepareForLimitedLearning(extZndvrTargetDet& matcher,
                                  const QkZandavor::FieldDeclaration& declaration,
                                  DocumentAdapter& document, int16_t fieldId,
                                  const std::string& value, const BoundingBox& box) {
    try {
        ZNDVR_DEBUG(kPrepare,
                    "Call to prepareDocumentForLimitedLearning (LL prep)  Field ID %d Value %s bbox(TBLR) %d %d %d %d \n",
                    fieldId, value.c_str(), box.GetTopEdge(), box.GetBottomEdge(),
                    box.GetLeftEdge(), box.GetRightEdge());
        const std::string typeName = declaration.get_field_type(fieldId);
        ZNDVR_DEBUG(kPrepare, "LL FieldValue is %s\n", value.c_str());
        ZNDVR_DEBUG(kPrepare, "LL FieldType is %s\n", typeName.c_str());
        if (typeName.empty()) {
            ZNDVR_DEBUG(kPrepare, "LL FieldType is %s -> this is invalid. bye\n", typeName.c_str());
            return kNoFieldType;
        }

        std::unique_ptr<DocumentAdapter> merged = extZndvrTargetDet::prepareDocument(document);
        if (!merged) {
            ZNDVR_DEBUG(kPrepare, "LL NO MergedDoc - bye\n");
            return kNoMergedCopy;
        }
        ZNDVR_DEBUG(kPrepare, "LL Temp MergedDoc created with %lu words, org had %lu\n",
                    count(merged->GetDocumentWords().size()),
                    count(document.GetDocumentWords().size()));

        // No positions: learning finds the value by searching the words.
        carryFields(document, *merged, false);

        if (matcher.setValue(value, typeName) < 0) {
            ZNDVR_DEBUG(kPrepare, "LL NO Target Found- bye\n");
            return kInvalidValue;
        }
        if (merged->GetDocumentWords().empty()) {
            ZNDVR_DEBUG(kPrepare, "LL NO DocumentWords Found- bye\n");
            return kNoWords;
        }
        const std::string& text = merged->GetDocumentText();
        if (text.empty()) {
            ZNDVR_DEBUG(kPrepare, "LL NO DocumentText Found- bye\n");
            return kNoText;
        }

        const std::vector<WordInfo>& words = merged->GetDocumentWords();
        const std::vector<uint32_t> hits = matchingWords(matcher, *merged);
        const bool phrase = isPhraseType(typeName);
        std::vector<char> keep(words.size(), 1);
        std::vector<BoxPlace> place(words.size(), BoxPlace::kOutside);
        bool anyKept = false;
        for (uint32_t i : hits) {
            const BoundingBox& b = words[i].GetBoundingBox();
            ZNDVR_DEBUG(kPrepare,
                        "LL Checking Word id %lu with BBOX TBLR %d %d %d %d against limit %d %d %d %d \n",
                        count(i), b.GetTopEdge(), b.GetBottomEdge(), b.GetLeftEdge(),
                        b.GetRightEdge(), box.GetTopEdge(), box.GetBottomEdge(), box.GetLeftEdge(),
                        box.GetRightEdge());
            place[i] = placeIn(b, box);
            if (!phrase && keepIfInside(i, place[i], keep)) anyKept = true;
        }
        if (phrase) anyKept = dropPhraseRunsOutside(hits, phrasePieces(value), place, keep);
        if (!anyKept) {
            ZNDVR_DEBUG(kPrepare,
                        "LL Sorry, you have chosen to eleminate all potential targets. Nothing left to learn. bye.\n");
            return kNothingInBox;
        }
        keepWords(*merged, keep);
        adopt(document, *merged);
        return kPrepared;
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG(kPrepare, "Out of memory; the document is unchanged.\n");
    } catch (const std::exception& e) {
        ZNDVR_LOG(kPrepare, "Failed (%s); the document is unchanged.\n", e.what());
    }
    return kNoMergedCopy;
}

}  // namespace zndvr_locate
