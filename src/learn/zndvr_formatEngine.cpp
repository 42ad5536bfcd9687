/*
 * Turns words into format patterns through a 256-entry table chosen by field type, keeps the
 * patterns of known values in a set, and rates other words by edit distance to that set. Learning
 * gathers the value's words on a labelled page, first by the field's stored position, else through
 * the detector. Scoring uses the mode and patterns left by learning or load and writes into the
 * connected matrix row. Const methods write the shared edit matrix and pattern buffer, so one
 * engine must not score on two threads at once. The stream carries the set and the width sums.
 */
#include "learn/zndvr_formatEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "learn/zndvr_page_words.h"
#include "learn/zndvr_word_score_matrix.h"
#include "model/zndvr_alphatable.h"
#include "model/zndvr_endian.h"
#include "model/zndvr_io.h"
#include "model/zndvr_log.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_view.h"

namespace {

using Map = std::array<uint8_t, 256>;

// Both ends are included, and a later call overwrites what an earlier one put there.
constexpr void setRange(Map& m, int first, int last, char to) {
    for (int c = first; c <= last; ++c) m[static_cast<size_t>(c)] = static_cast<uint8_t>(to);
}
// The cast to uint8_t matters where char is signed: a byte above 127 would otherwise become a
// negative index.
constexpr void setChars(Map& m, const char* chars, char to) {
    for (; *chars != 0; ++chars) m[static_cast<uint8_t>(*chars)] = static_cast<uint8_t>(to);
}
constexpr void setBytes(Map& m, std::initializer_list<int> bytes, char to) {
    for (int c : bytes) m[static_cast<size_t>(c)] = static_cast<uint8_t>(to);
}
// Starting point of every map, so a byte that no later rule touches stands for itself in the
// pattern.
constexpr Map identity() {
    Map m{};
    for (int c = 0; c < 256; ++c) m[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
    return m;
}

// White space becomes '_', punctuation '.', digits '#', and letters 'C' whatever their case, so
// "AB-12" gives "CC.##". Accented letters are taken as single bytes from 192 up.
constexpr Map makeStringMap() {
    Map m = identity();
    setRange(m, 9, 13, '_');
    m[32] = '_';
    setRange(m, 33, 47, '.');
    setRange(m, 58, 63, '.');
    setRange(m, 91, 96, '.');
    setRange(m, 123, 126, '.');
    setRange(m, 48, 57, '#');
    setRange(m, 64, 90, 'C');
    setRange(m, 97, 122, 'C');
    setRange(m, 192, 214, 'C');
    setRange(m, 216, 221, 'C');
    setRange(m, 223, 246, 'C');
    setRange(m, 248, 253, 'C');
    m[255] = 'C';
    return m;
}

// Amounts and integers: what OCR confuses with a digit counts as one.
constexpr Map makeNumberMap() {
    Map m = identity();
    setRange(m, 9, 13, '_');
    m[32] = '_';
    setRange(m, 48, 57, '#');
    // With these letters counted as digits "1,5O" and "1,50" both give "#.##". The price is that a
    // plain word can look like a number, which is why scoreWord asks for a real digit first.
    setChars(m, "!&()BDGIJLOQSZ[]bdgijlosz{|}", '#');
    setRange(m, 204, 208, '#');
    setRange(m, 210, 214, '#');
    m[216] = '#';
    setRange(m, 236, 239, '#');
    setRange(m, 242, 246, '#');
    m[248] = '#';
    setChars(m, "'*,:;`", '.');
    // '+' stands for itself, so both signs end up as the same symbol.
    m['-'] = '+';
    return m;
}

// Unlike the string map this one keeps letters apart, so that month names stay readable in the
// pattern: "12-Mar-2020" gives "##.MAR.####". Accented letters fall to their base letter, so a
// month name reads the same with or without its accent.
constexpr Map makeDateMap() {
    Map m = identity();
    setRange(m, 9, 13, '_');
    m[32] = '_';
    setChars(m, "',-./:;=P[\\]", '.');
    setRange(m, 48, 57, '#');
    for (int c = 'a'; c <= 'z'; ++c) m[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 'A');
    setChars(m, "{|}~", '*');
    setRange(m, 192, 198, 'A');
    setRange(m, 224, 230, 'A');
    setBytes(m, {199, 231}, 'C');
    setRange(m, 200, 203, 'E');
    setRange(m, 232, 235, 'E');
    setRange(m, 204, 207, 'I');
    setRange(m, 236, 239, 'I');
    m[208] = 'D';
    setBytes(m, {209, 241}, 'N');
    setRange(m, 210, 214, 'O');
    setBytes(m, {216, 240, 248}, 'O');
    setRange(m, 242, 246, 'O');
    setRange(m, 217, 220, 'U');
    setRange(m, 249, 252, 'U');
    setBytes(m, {221, 253, 255}, 'Y');
    m[223] = 'S';
    return m;
}

// Keeps the text itself, lower-cased, instead of character classes: "Total Due" gives "total_due".
// Control bytes map to 0, which patternInto drops; tab is the exception and counts as a space.
constexpr Map makePhraseMap() {
    Map m = identity();
    setRange(m, 1, 8, 0);
    setRange(m, 10, 31, 0);
    m[127] = 0;
    m[9] = '_';
    m[32] = '_';
    for (int c = 'A'; c <= 'Z'; ++c) m[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'A' + 'a');
    return m;
}

// The maps are the same for every engine: built once, constant-initialised.
constexpr Map kStringMap = makeStringMap();
constexpr Map kNumberMap = makeNumberMap();
constexpr Map kDateMap = makeDateMap();
constexpr Map kPhraseMap = makePhraseMap();

constexpr size_t kSide = ZNDVR_FormatEngine::kMatrixSide;

using zndvr_page_words::wordText;

}  // namespace

bool boxesOverlap(const FormatBox& a, const FormatBox& b) {
    const auto inside = [](const FormatBox& x, const FormatBox& y) {
        return x.left >= y.left && x.right <= y.right && x.top >= y.top && x.bottom <= y.bottom;
    };
    // Tested before the areas, so a box without width or height still matches when it lies inside
    // the other one.
    if (inside(a, b) || inside(b, a)) return true;
    // Widened to 64 bits before subtracting, as the difference of two int32_t values can overflow.
    const int64_t w = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const int64_t h = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    // Both extents must be positive: boxes apart in both directions give two negative numbers
    // whose product would look like a real area.
    const int64_t common = (w > 0 && h > 0) ? w * h : 0;
    const int64_t areaA = (int64_t{a.bottom} - a.top) * (int64_t{a.right} - a.left);
    const int64_t areaB = (int64_t{b.bottom} - b.top) * (int64_t{b.right} - b.left);
    if (common <= 0 || areaA <= 0 || areaB <= 0) return false;
    // Boxes of 10 x 10 and 20 x 10 that share 4 x 10 give 40 / 100 = 0.4 and match; sharing 3 x 10
    // gives exactly 0.3, which is not enough.
    return static_cast<double>(common) / static_cast<double>(std::min(areaA, areaB)) > 0.3;
}

// The 200 x 200 cells are allocated once here and used again by every comparison.
ZNDVR_FormatEngine::ZNDVR_FormatEngine() : m_edit(new int64_t[kSide * kSide]()) {}

ZNDVR_FormatEngine::~ZNDVR_FormatEngine() = default;

// A null matrix disconnects the engine, after which scoreWords returns -2. Each call with a matrix
// adds a further row, and the engine then writes only to the newest.
void ZNDVR_FormatEngine::connect(WordScoreMatrix* matrix, int32_t fieldIndex) {
    m_matrix = matrix;
    if (matrix == nullptr) {
        m_rowIndex = -1;
        return;
    }
    matrix->addRow(kKind, fieldIndex);
    // The index is read right after addRow, since it is taken to be the last row; a row added in
    // between would be mistaken for this one.
    m_rowIndex = matrix->rowCount() - 1;
}

// Stores the five values as given, without checking that they agree. Of these, scoring reads only
// the mean, as the width of the window in smoothPhraseRuns.
void ZNDVR_FormatEngine::setWidthStatistics(int32_t count, int32_t mean, int32_t deviation,
                                            int64_t sum, int64_t squareSum) {
    m_widthCount = count;
    m_widthMean = mean;
    m_widthDeviation = deviation;
    m_widthSum = sum;
    m_widthSquareSum = squareSum;
}

void ZNDVR_FormatEngine::reset() {
    m_patterns.clear();
    m_totalLength = 0;
    setWidthStatistics(0, 0, 0, 0, 0);
}

// ---- patterns ---------------------------------------------------------------------

const uint8_t* ZNDVR_FormatEngine::map() const {
    switch (m_mode) {
        case 1:
        case 2: return kNumberMap.data();
        case 3: return kDateMap.data();
        case 4: return kPhraseMap.data();
        default: return kStringMap.data();
    }
}

// Bytes that map to 0 are left out, so a pattern can be shorter than its word or empty. It also
// means no pattern holds a NUL, which save relies on when it ends each pattern with one.
void ZNDVR_FormatEngine::patternInto(std::string_view word, std::string& out) const {
    const uint8_t* m = map();
    out.clear();
    for (char ch : word) {
        const uint8_t p = m[static_cast<uint8_t>(ch)];
        if (p != 0) out.push_back(static_cast<char>(p));
    }
}

std::string ZNDVR_FormatEngine::toPattern(std::string_view word) const {
    std::string p;
    patternInto(word, p);
    return p;
}

bool ZNDVR_FormatEngine::addPattern(std::string_view word) {
    std::string p = toPattern(word);
    if (p.empty()) return false;
    // Taken before the string is moved into the set, as its size can't be relied on afterwards.
    const size_t length = p.size();
    if (m_patterns.insert(std::move(p)).second)
        m_totalLength = static_cast<uint32_t>(m_totalLength + length);
    // A pattern already in the set also counts as success, so a page that only confirms known
    // formats is still reported as learned.
    return true;
}

// The alphabet table decides what a digit is when one is set; without it only '0' to '9' count.
bool ZNDVR_FormatEngine::hasDigit(std::string_view word) const {
    for (char ch : word) {
        const bool digit = m_table != nullptr
                               ? (m_table->classFlags(ch) & AlphaTable::kDigit) != 0
                               : (ch >= '0' && ch <= '9');
        if (digit) return true;
    }
    return false;
}

// With the largest possible bound the early stop for hopeless patterns never applies, so only the
// length and give-up limits can cut the calculation short.
uint64_t ZNDVR_FormatEngine::bounded_edit_distance(std::string_view a, std::string_view b) const {
    return distanceBelow(a, b, std::numeric_limits<uint64_t>::max());
}

uint64_t ZNDVR_FormatEngine::distanceBelow(std::string_view a, std::string_view b,
                                           uint64_t bound) const {
    const int64_t la = static_cast<int64_t>(a.size());
    const int64_t lb = static_cast<int64_t>(b.size());
    const uint64_t giveUp = static_cast<uint64_t>(la);
    // Giving up returns la, which scoreWord turns into a score of 0. The matrix needs one row and
    // column more than the characters, so texts of up to 199 characters fit. This value may lie
    // above the bound, so the caller must still take the minimum.
    if (std::llabs(la - lb) >= kLengthGap || std::max(la, lb) + 1 > kMatrixSide) return giveUp;
    // No pattern comes closer than the length difference.
    if (static_cast<uint64_t>(std::llabs(la - lb)) >= bound) return bound;

    int64_t* m = m_edit.get();  // column j at m + j * kSide, row i within it
    // Column 0 compares with an empty b: getting there from i characters takes i deletions.
    for (int64_t i = 0; i <= la; ++i) m[i] = i;
    for (int64_t j = 0; j < lb; ++j) {
        const int64_t* prev = m + j * static_cast<int64_t>(kSide);
        int64_t* col = m + (j + 1) * static_cast<int64_t>(kSide);
        col[0] = j + 1;
        int64_t best = std::numeric_limits<int64_t>::max();
        for (int64_t i = 0; i < la; ++i) {
            int64_t v;
            if (a[static_cast<size_t>(i)] == b[static_cast<size_t>(j)]) {
                // Equal characters cost nothing, and with unit costs the diagonal is then never
                // worse than the other two ways.
                v = prev[i];
            } else {
                // The three ways are a replacement, dropping a character of a, and inserting one
                // of b. For "##.##" against "##.###" the result is 1, which scoreWord turns into
                // (5 - 1) / 5 = 0.8.
                v = 1 + std::min({prev[i], col[i], prev[i + 1]});
            }
            col[i + 1] = v;
            best = std::min(best, v);
        }
        // With an empty a the inner loop doesn't run and best keeps its huge start value, so both
        // tests have to ask for la > 0.
        if (la > 0 && best > kGiveUp) return giveUp;
        // The best of a column never falls in later columns, so this pattern
        // cannot come below the bound any more.
        if (la > 0 && static_cast<uint64_t>(best) >= bound) return bound;
    }
    return std::min(static_cast<uint64_t>(m[lb * static_cast<int64_t>(kSide) + la]), bound);
}

double ZNDVR_FormatEngine::scoreWord(std::string_view word) const {
    // For number fields the word itself must hold a digit, because "SOLO" maps to "####" and would
    // pass for a four-digit number. The test is skipped when UTF-8 is on.
    if (m_utf8 == 0 && (m_mode == 1 || m_mode == 2) && (word.empty() || !hasDigit(word)))
        return 0.0;
    patternInto(word, m_pattern);
    const uint64_t n = m_pattern.size();
    if (n == 0) return 0.0;
    if (m_patterns.count(m_pattern) != 0) return 1.0;
    // Starting at n makes an empty set score 0 and keeps n - d from wrapping below zero.
    uint64_t d = n;
    for (const std::string& q : m_patterns) {
        // The best distance so far is passed as the bound, so later patterns are dropped as soon
        // as they can't improve on it.
        d = std::min(d, distanceBelow(m_pattern, q, d));
        if (d <= 1) break;  // 0 would have been in the set
    }
    return static_cast<double>(n - d) / static_cast<double>(n);
}

// ---- pages ----------------------------------------------------------------------------

int32_t ZNDVR_FormatEngine::storedPositionHits(const InfoMineView* view, int32_t field) {
    static const char* const where = "ZNDVR_FormatEngine::learn_Main";
    // A return of 0 means the stored position can't be used, and learn_Main then searches the page
    // instead.
    if (m_store->accessMode() != ZNDVR_InfoMine::kFileSet || view->document->fields == 0)
        return 0;
    const char* name = nullptr;
    if (m_store->getFieldName(field, name) != 0 || name == nullptr) return 0;
    const TabField* fields = m_store->mtb().fields();
    if (fields == nullptr || view->text == nullptr) return 0;
    const TabField* entry = nullptr;
    // The first entry with the field's name is taken, and entries whose name offset lies outside
    // the text are passed over.
    for (int32_t f = 0; f < view->document->fields && entry == nullptr; ++f) {
        const int32_t at = fields[f].nameOffset;
        if (at >= 0 && at <= view->document->textLength && std::strcmp(view->text + at, name) == 0)
            entry = &fields[f];
    }
    if (entry == nullptr || entry->page >= ZNDVR_TargetDetector::kNoPosition) return 0;

    // Right and bottom stay in the stored 16-bit range.
    const FormatBox position{entry->left, std::min<int32_t>(entry->left + entry->width, 65535),
                             entry->top, std::min<int32_t>(entry->top + entry->height, 65535)};
    int32_t first = 0, end = 0;
    if (!zndvr_page_words::range(view, first, end)) return 0;
    std::string joined;
    int32_t hits = 0;
    for (int32_t w = first; w < end; ++w) {
        const TabWord& word = view->words[w];
        if (!boxesOverlap(FormatBox{word.left, word.right, word.top, word.bottom}, position))
            continue;
        const char* text = wordText(view, w);
        // Not counted as a hit, so a position that covers only empty words still leads to the
        // search.
        if (*text == 0) {
            ZNDVR_LOG(where, "Found target, but not the string. Is it empty ???\n");
            continue;
        }
        ++hits;
        // A phrase field gives one hit for all its words, joined in page order. The return value
        // still counts words, not entries in m_hits.
        if (m_mode == 4) {
            joined += text;
            joined += ' ';
        } else {
            m_hits.emplace_back(text);
        }
    }
    if (m_mode == 4 && hits > 0) m_hits.push_back(std::move(joined));
    return hits;
}

int32_t ZNDVR_FormatEngine::learn_Main(const InfoMineView* view) {
    static const char* const where = "ZNDVR_FormatEngine::learn_Main";
    if (m_store == nullptr || m_detector == nullptr || view == nullptr || view->document == nullptr)
        return -1;
    const int32_t field = m_detector->fieldIndex();
    // The store's type for the field replaces whatever setMode or load left, and all patterns
    // added below go through that map.
    m_mode = m_store->getFieldType(field);
    m_hits.clear();

    if (storedPositionHits(view, field) > 0) {
        m_detector->load_declared_target();
    } else if (m_mode == 4) {
        // The boxes are only needed for the call; learning goes on with the texts in m_hits.
        m_boxes.clear();
        m_detector->find_phrase_targets(view, m_boxes, &m_hits);
    } else if (m_detector->store() != nullptr) {
        m_detector->collect_matching_words(view, m_hits);
    }

    bool learned = false;
    for (size_t k = 0; k < m_hits.size(); ++k) {
        const std::string& hit = m_hits[k];
        if (m_mode == 4) {
            // Each piece of a phrase becomes a pattern of its own, so one hit can add several.
            const std::vector<std::string> pieces = m_detector->split_at_ignorable(hit);
            ZNDVR_DEBUG(where, "MULTI HIT WORD [%03d](f#%d) %s -> %d particles\n",
                        static_cast<int>(k), field, hit.c_str(), static_cast<int>(pieces.size()));
            // addPattern stands on the left of || on purpose: the other way round, the first
            // success would keep the remaining pieces from being added.
            for (const std::string& piece : pieces) learned = addPattern(piece) || learned;
        } else {
            ZNDVR_DEBUG(where, "Single HIT WORD [%03d](f#%d) %s\n", static_cast<int>(k), field,
                        hit.c_str());
            learned = addPattern(hit) || learned;
        }
    }
    return learned ? 1 : -1;
}

// Replaces a word's score by the mean of the squared scores of the run starting there, so a start
// followed by good words keeps more of its score. Scores 1.0 and 0.5 give (1 + 0.25) / 2 = 0.625.
// Going upwards matters: row[j] is overwritten only after the runs that need its old value are
// done.
void ZNDVR_FormatEngine::smoothPhraseRuns(const InfoMineView* view, int32_t first, int32_t end,
                                          float* row) const {
    for (int32_t j = first; j < end; ++j) {
        // The run may reach one mean target width from the word's left edge: with left 100 and
        // mean 300, words ending at up to 400 belong to it.
        const int64_t limit = int64_t{view->words[j].left} + m_widthMean;
        int32_t run = 0;
        double sum = 0;
        int32_t previousRight = -1;
        for (int32_t k = j; k < end; ++k) {
            const int32_t right = view->words[k].right;
            // A right edge that moves back, as at the start of a new line, ends the run.
            if (right < previousRight || right > limit) break;
            previousRight = right;
            ++run;
            const double s = row[k];
            // A score near zero adds nothing but its word still counts in run, so 1.0 followed by
            // 0 gives 0.5.
            if (s > 0.001) sum += s * s;
        }
        if (run >= 2) row[j] = static_cast<float>(sum / run);
    }
}

int32_t ZNDVR_FormatEngine::scoreWords(const InfoMineView* view) {
    if (m_store == nullptr || view == nullptr) return -1;
    if (m_rowIndex < 0 || m_matrix == nullptr) return -2;
    float* row = m_matrix->rowScores(m_rowIndex);
    if (row == nullptr) return -2;
    int32_t first = 0, end = 0;
    // The matrix's word count caps the range so that no write goes past the row. A page without
    // words is no error and leaves the row as it was.
    if (!zndvr_page_words::range(view, first, end, m_matrix->words())) return 0;
    for (int32_t w = first; w < end; ++w)
        row[w] = static_cast<float>(scoreWord(wordText(view, w)));
    // Runs look ahead, so all words need their own score before the smoothing starts.
    if (m_mode == 4) smoothPhraseRuns(view, first, end, row);
    return 0;
}

// ---- stream -------------------------------------------------------------------------------

bool ZNDVR_FormatEngine::save(std::ostream& out) const {
    // The square sum is split into two halves, which load joins again. Mean and deviation aren't
    // written, as they follow from the sums.
    const uint64_t squares = static_cast<uint64_t>(m_widthSquareSum);
    const uint32_t head[kHeadWords] = {
        m_magic,
        static_cast<uint32_t>(m_mode),
        static_cast<uint32_t>(m_patterns.size()),
        m_totalLength,
        static_cast<uint32_t>(m_widthCount),
        static_cast<uint32_t>(static_cast<uint64_t>(m_widthSum)),
        static_cast<uint32_t>(squares),
        static_cast<uint32_t>(squares >> 32),
    };
    if (!zndvr_io::writeExact(out, head, sizeof(head))) return false;
    // size() + 1 takes in the NUL, so the patterns fill count plus total length bytes: "##" and
    // "#.##" take 2 + 6 = 8.
    for (const std::string& p : m_patterns)
        if (!zndvr_io::writeExact(out, p.c_str(), p.size() + 1)) return false;
    return static_cast<bool>(out);
}

bool ZNDVR_FormatEngine::load(std::istream& in) {
    static const char* const where = "ZNDVR_FormatEngine::load";
    // Done first, so that every failure below leaves an engine without patterns or statistics. The
    // mode changes only once all reads have succeeded.
    reset();
    uint32_t head[kHeadWords];
    if (!zndvr_io::readExact(in, head, sizeof(head))) {
        ZNDVR_LOG(where, "Format stream too short for its head.\n");
        return false;
    }
    if (head[0] != kMagic) {
        ZNDVR_LOG(where, "Format stream possibly has head with different endian.\n");
        // Only the head needs swapping; the patterns are single bytes and read the same in either
        // order.
        ZNDVR_Endian<uint32_t*, static_cast<int>(kHeadWords)>.swap(head);
        if (head[0] != kMagic) return false;
        ZNDVR_LOG(where, "Format stream needs endian swap.\n");
    }

    // The patterns must be in the stream before anything is allocated.
    const uint64_t bytes = uint64_t{head[2]} + head[3];
    const std::streampos here = in.tellg();
    const int64_t size = zndvr_io::streamSize(in);
    // A stream that can't tell its position or size is refused as soon as it announces patterns.
    if (bytes > 0 && (here == std::streampos(-1) || size < 0 ||
                      bytes > static_cast<uint64_t>(
                                  std::max<int64_t>(0, size - static_cast<int64_t>(here))))) {
        ZNDVR_LOG(where, "Format stream too short for its patterns.\n");
        return false;
    }
    std::vector<char> text;
    if (bytes > 0 && !zndvr_io::readArray(in, text, static_cast<size_t>(bytes))) {
        ZNDVR_LOG(where, "Format stream too short for its patterns.\n");
        return false;
    }

    m_mode = static_cast<int32_t>(head[1]);
    m_widthCount = static_cast<int32_t>(head[4]);
    m_widthSum = static_cast<int32_t>(head[5]);
    m_widthSquareSum = static_cast<int64_t>((uint64_t{head[7]} << 32) | head[6]);
    // With a count of 0 mean and deviation keep the zeros from reset, and nothing is divided by
    // zero.
    if (m_widthCount > 0) {
        // Widths 100, 110 and 120 give sum 330 and square sum 36500: mean 110, variance 12166 -
        // 12100 = 66, deviation 8 after cutting the fraction.
        const int64_t mean = m_widthSum / m_widthCount;
        // A negative square sum can only come from a damaged stream.
        const int64_t variance =
            m_widthSquareSum < 0 ? -1 : m_widthSquareSum / m_widthCount - mean * mean;
        m_widthMean = static_cast<int32_t>(mean);
        // The root of a 64-bit variance can reach about 3.04e9, more than int32_t holds, hence the
        // cap before the cast.
        m_widthDeviation =
            variance < 0 ? 0
                         : static_cast<int32_t>(std::min(std::sqrt(static_cast<double>(variance)),
                                                         double{std::numeric_limits<int32_t>::max()}));
    }

    // Each pattern ends at its NUL, none beyond the bytes read; the head
    // then tells the set's own count and length, whatever the stream said.
    size_t at = 0;
    for (uint32_t k = 0; k < head[2] && at < text.size(); ++k) {
        const char* start = text.data() + at;
        const void* nul = std::memchr(start, 0, text.size() - at);
        const size_t length =
            nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - start) : text.size() - at;
        // Empty and repeated patterns are skipped without being counted, but at still moves past
        // them.
        if (length > 0 && m_patterns.emplace(start, length).second)
            m_totalLength = static_cast<uint32_t>(m_totalLength + length);
        at += length + 1;
    }
    return true;
}
