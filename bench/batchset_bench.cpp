// A batch of 200 one-page documents (A4 at 300 dpi, 2480 x 3508, 1 bit per
// pixel; about 300 words and 10 labelled fields each) built through
// BatchStreamSet on two files in a temporary directory, then every document
// read back with GetDocumentAdapter, against libtiff alone encoding the same
// bitmaps into memory TIFFs and decoding them again with the calls the page
// store makes (one Group 4 strip written, rows read one by one), in the same
// process. The pages carry rotation origin 0, so building runs the rotation
// repair on every page. Goals: building within 1.3 times libtiff's encoding
// time, reading within 1.2 times its decoding time.
//
// The batch builder changes the caller's documents and bitmaps (lines
// replaced, pages padded in place), so every build works on fresh copies,
// made before its clock starts.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench_common.h"
#include "zandavor/batchset.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/image.h"

namespace {

using namespace zandavor_bench;

constexpr int kDocuments = 200;
constexpr size_t kWordsPerDocument = 300;

// ---- the documents ------------------------------------------------------------

struct Box {
    int32_t left, top, right, bottom;  // inclusive
};

// One word of `glyphs` glyphs starting at (x, top), 4 pixels apart.
// Returns the word's tight box.
template <class Next>
Box drawWord(uint8_t* data, uint32_t x, uint32_t top, uint32_t glyphs, Next& next) {
    Box box{static_cast<int32_t>(x), INT32_MAX, 0, 0};
    for (uint32_t g = 0; g < glyphs; ++g) {
        const auto [w, y0, y1] = drawGlyph(data, x, top, next);
        box.top = std::min(box.top, static_cast<int32_t>(y0));
        box.bottom = std::max(box.bottom, static_cast<int32_t>(y1 - 1));
        box.right = static_cast<int32_t>(x + w - 1);
        x += w + 4;
    }
    return box;
}

struct FieldSpec {
    int16_t id;
    const char* name;
    const char* type;
    const char* constant;
    bool required;
};

// The class field, required fields of each kind and a few optional ones.
const FieldSpec kFields[] = {
    {1, "Vendor", "int", "COMPANY", true},      {2, "Total", "amount", "", true},
    {3, "InvoiceDate", "date", "", true},       {4, "InvoiceNumber", "integer", "", true},
    {5, "Net", "amount", "", false},            {6, "Tax", "amount", "", false},
    {7, "OrderNumber", "string", "", false},    {8, "Customer", "phrase", "", false},
    {9, "DueDate", "date", "", false},          {10, "Reference", "string", "", false},
};
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];

QkZandavor::FieldDeclaration declaration() {
    QkZandavor::FieldDeclaration d;
    for (const FieldSpec& f : kFields) d.declare_field(f.id, f.name, f.type, "", f.constant, f.required);
    return d;
}

struct SourceDocument {
    DocumentAdapter document;
    QkZandavor::Bitmap page;
};

// One invoice-like page: lines of words at uneven distances, some lines
// split in columns, ragged ends; word texts of letters, numbers, amounts
// and dates; every field labelled on the box of one of the words, whose
// text is the field's value.
SourceDocument makeDocument(uint32_t seed) {
    SourceDocument out;
    QkZandavor::Bitmap& page = out.page;
    page.init(kWidth, kHeight);
    uint8_t* data = page.get_data_pointer();
    uint32_t s = seed * 2654435761u + 7;
    auto next = [&s](uint32_t n) {
        s = s * 1103515245u + 12345u;
        return (s >> 8) % n;
    };

    std::vector<Box> boxes;
    std::vector<std::string> texts;
    boxes.reserve(kWordsPerDocument);
    const uint32_t left = 180 + next(40), right = kWidth - 180 - next(40);
    for (uint32_t top = 220 + next(40); boxes.size() < kWordsPerDocument && top + 60 < kHeight - 200;
         top += 80 + next(40)) {
        const uint32_t lineEnd = next(4) == 0 ? left + (right - left) * (3 + next(5)) / 8 : right;
        uint32_t x = left + (next(5) == 0 ? 80 : 0);
        const uint32_t words = 6 + next(9);
        for (uint32_t k = 0; k < words && boxes.size() < kWordsPerDocument; ++k) {
            const uint32_t glyphs = 2 + next(8);
            if (x + glyphs * 26 > lineEnd) break;
            boxes.push_back(drawWord(data, x, top, glyphs, next));
            std::string text;
            switch (next(8)) {
                case 0: text = std::to_string(next(90000) + 10); break;
                case 1: text = std::to_string(next(9000)) + "." + std::to_string(10 + next(90)); break;
                case 2:
                    text = std::to_string(1 + next(28)) + "/" + std::to_string(1 + next(12)) + "/20" +
                           std::to_string(10 + next(20));
                    break;
                default:
                    for (uint32_t g = 0; g < glyphs; ++g) text.push_back(static_cast<char>('a' + next(26)));
                    break;
            }
            texts.push_back(text);
            x = static_cast<uint32_t>(boxes.back().right) + 20 + next(20) + (next(10) == 0 ? 200 : 0);
        }
    }

    std::string text;
    std::vector<WordInfo> words(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        words[i].SetPageNumber(0);
        words[i].SetTextOffset(static_cast<int32_t>(text.size()));
        words[i].SetConfidenceBits(7);
        words[i].SetBoundingBox(BoundingBox(static_cast<int16_t>(boxes[i].left),
                                            static_cast<int16_t>(boxes[i].top),
                                            static_cast<int16_t>(boxes[i].right),
                                            static_cast<int16_t>(boxes[i].bottom)));
        text += texts[i];
        text.push_back('\0');
    }
    std::vector<FieldInfo> fields(kFieldCount);
    for (size_t f = 0; f < kFieldCount; ++f) {
        const size_t w = (f * 29 + seed) % boxes.size();
        fields[f].SetPageNumber(0);
        fields[f].SetFieldId(kFields[f].id);
        fields[f].SetFieldOffset(static_cast<int32_t>(text.size()));
        text += kFields[f].name;
        text.push_back('\0');
        fields[f].SetTextOffset(static_cast<int32_t>(text.size()));
        text += f == 0 ? std::to_string(100 + seed % 12) : texts[w];
        text.push_back('\0');
        fields[f].SetBoundingBox(words[w].GetBoundingBox());
    }
    PageInfo info;
    info.SetWordOffset(0);
    info.SetBoundingBox(BoundingBox(0, 0, kWidth - 1, kHeight - 1));
    info.SetRotationAngle(0.0f);
    info.SetRotationOrigin(0);  // reconstruct the rotation from the ink

    out.document.SetDocumentFileName("scan" + std::to_string(seed) + ".tif");
    out.document.SetDocumentText(text);
    out.document.SetDocumentWords(words);
    out.document.SetDocumentPages({info});
    out.document.SetDocumentFields(fields);
    return out;
}

const std::vector<SourceDocument>& documents() {
    static const std::vector<SourceDocument> all = [] {
        std::vector<SourceDocument> v;
        v.reserve(kDocuments);
        for (int i = 0; i < kDocuments; ++i) v.push_back(makeDocument(static_cast<uint32_t>(i) + 1));
        return v;
    }();
    return all;
}

// ---- the batch on files --------------------------------------------------------

// A directory of the process's own under the system's temporary directory
// ($TMPDIR), removed at exit.
class TempDir {
public:
    TempDir() {
        std::error_code ec;
        m_path = std::filesystem::temp_directory_path(ec) /
                 ("zandavor_batchset_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_path, ec);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string base() const { return (m_path / "batch").string(); }

private:
    std::filesystem::path m_path;
};

const TempDir& tempDir() {
    static const TempDir dir;
    return dir;
}

struct Copies {
    std::vector<DocumentAdapter> documents;
    std::vector<std::vector<QkZandavor::Bitmap>> pages;
};

Copies freshCopies() {
    Copies c;
    c.documents.reserve(kDocuments);
    c.pages.reserve(kDocuments);
    for (const SourceDocument& d : documents()) {
        c.documents.push_back(d.document);
        c.pages.push_back({d.page});
    }
    return c;
}

bool buildBatch(Copies& c, const std::string& base) {
    QkZandavor::BatchStreamSet set;
    set.DeclareFields(declaration());
    set.SetBaseName(base);
    if (!set.Create()) return false;
    for (size_t i = 0; i < c.documents.size(); ++i)
        if (!set.AddDocument(&c.documents[i], c.pages[i], nullptr)) return false;
    return set.Close();
}

// Every document with its page, as a client reads them; the number of words
// read, so that nothing is optimised away.
int64_t readBatch(const std::string& base) {
    QkZandavor::BatchStreamSet set;
    set.DeclareFields(declaration());
    set.SetBaseName(base);
    if (!set.Open(false) || set.GetTermDocumentNumber() != static_cast<uint32_t>(kDocuments)) return -1;
    int64_t words = 0;
    std::vector<QkZandavor::Bitmap> pages;
    for (uint32_t n = 0; n < static_cast<uint32_t>(kDocuments); ++n) {
        const std::unique_ptr<DocumentAdapter> d = set.GetDocumentAdapter(n, pages);
        if (d == nullptr || pages.size() != 1) return -1;
        words += static_cast<int64_t>(d->GetDocumentWords().size());
        benchmark::DoNotOptimize(pages[0].get_data_pointer());
    }
    return words;
}

// What was stored reads back as it was: the page padded to whole bytes and
// not turned, every word on it.
bool spotCheck(const std::string& base) {
    QkZandavor::BatchStreamSet set;
    set.DeclareFields(declaration());
    set.SetBaseName(base);
    if (!set.Open(false)) return false;
    for (uint32_t n : {0u, static_cast<uint32_t>(kDocuments / 2), static_cast<uint32_t>(kDocuments - 1)}) {
        std::vector<QkZandavor::Bitmap> pages;
        const std::unique_ptr<DocumentAdapter> d = set.GetDocumentAdapter(n, pages);
        if (d == nullptr || pages.size() != 1) return false;
        const QkZandavor::Bitmap& source = documents()[n].page;
        const QkZandavor::Bitmap& back = pages[0];
        if (back.get_width() != (kWidth + 7) / 8 * 8 || back.get_height() != (kHeight + 7) / 8 * 8)
            return false;
        if (std::memcmp(back.get_data_pointer(), source.get_data_pointer(), source.get_data_size()) != 0)
            return false;
        if (d->GetDocumentWords().size() > documents()[n].document.GetDocumentWords().size() ||
            d->GetDocumentWords().empty())
            return false;
    }
    return true;
}

// ---- libtiff alone on memory TIFFs ----------------------------------------------

bool libtiffEncodeAll(std::vector<MemTiff>& files) {
    files.assign(kDocuments, MemTiff{});
    for (int i = 0; i < kDocuments; ++i)
        if (!libtiffEncode(documents()[static_cast<size_t>(i)].page, files[static_cast<size_t>(i)]))
            return false;
    return true;
}

// ---- benchmarks ------------------------------------------------------------------

void BM_BatchBuild(benchmark::State& state) {
    const std::string base = tempDir().base() + "_build";
    for (auto _ : state) {
        state.PauseTiming();
        Copies c = freshCopies();
        state.ResumeTiming();
        if (!buildBatch(c, base)) state.SkipWithError("building the batch failed");
        state.PauseTiming();
        c = Copies{};  // freed outside the clock
        state.ResumeTiming();
    }
    state.counters["docs_per_s"] =
        benchmark::Counter(kDocuments, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BatchRead(benchmark::State& state) {
    const std::string base = tempDir().base() + "_read";
    Copies c = freshCopies();
    if (!buildBatch(c, base)) {
        state.SkipWithError("building the batch failed");
        return;
    }
    c = Copies{};
    if (!spotCheck(base)) {
        state.SkipWithError("the batch reads back wrong");
        return;
    }
    for (auto _ : state)
        if (readBatch(base) < 0) state.SkipWithError("reading the batch failed");
    state.counters["docs_per_s"] =
        benchmark::Counter(kDocuments, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LibtiffEncode(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<MemTiff> files;
        if (!libtiffEncodeAll(files)) state.SkipWithError("encoding failed");
        benchmark::DoNotOptimize(files.data());
    }
    state.counters["pages_per_s"] =
        benchmark::Counter(kDocuments, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LibtiffDecode(benchmark::State& state) {
    std::vector<MemTiff> files;
    if (!libtiffEncodeAll(files)) {
        state.SkipWithError("encoding failed");
        return;
    }
    std::vector<uint8_t> rows(kRow * kHeight);
    for (auto _ : state)
        if (!libtiffDecodeAll(files, rows)) state.SkipWithError("decoding failed");
    state.counters["pages_per_s"] =
        benchmark::Counter(kDocuments, benchmark::Counter::kIsIterationInvariantRate);
}

// The ratios themselves: rounds that run libtiff and the batch back to back,
// each phase timed on its own, so that a change in the machine's load falls
// on both sides alike. Medians over the rounds.
void BM_BatchOverLibtiff(benchmark::State& state) {
    const std::string base = tempDir().base() + "_rounds";
    std::vector<double> encode, decode, build, read;
    std::vector<uint8_t> rows(kRow * kHeight);
    for (auto _ : state) {
        for (int round = 0; round < state.range(0); ++round) {
            Copies c = freshCopies();
            std::vector<MemTiff> files;
            const auto t0 = Clock::now();
            const bool encoded = libtiffEncodeAll(files);
            const auto t1 = Clock::now();
            const bool decoded = libtiffDecodeAll(files, rows);
            const auto t2 = Clock::now();
            const bool built = buildBatch(c, base);
            const auto t3 = Clock::now();
            const bool readBack = readBatch(base) >= 0;
            const auto t4 = Clock::now();
            if (!encoded || !decoded || !built || !readBack) {
                state.SkipWithError("a round failed");
                return;
            }
            encode.push_back(ms(t0, t1));
            decode.push_back(ms(t1, t2));
            build.push_back(ms(t2, t3));
            read.push_back(ms(t3, t4));
        }
    }
    state.counters["libtiff_encode_ms"] = median(encode);
    state.counters["libtiff_decode_ms"] = median(decode);
    state.counters["build_ms"] = median(build);
    state.counters["read_ms"] = median(read);
}

#define BATCH_BENCH(fn) \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)

BATCH_BENCH(BM_LibtiffEncode);
BATCH_BENCH(BM_BatchBuild);
BATCH_BENCH(BM_LibtiffDecode);
BATCH_BENCH(BM_BatchRead);
BENCHMARK(BM_BatchOverLibtiff)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void printLine(std::FILE* out, const char* what, double ms, double baseMs, double goal) {
    std::fprintf(out, "  %-8s %8.1f ms = %6.1f documents/s; libtiff %8.1f ms; ratio %5.3f (%s)\n",
                 what, ms, kDocuments * 1000.0 / ms, baseMs, ms / baseMs,
                 againstGoal(ms / baseMs, goal).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    documents();  // the input is made before anything is timed
    tempDir();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::FILE* out = reporter.summary();
    std::fprintf(out, "\n%d documents of one %ux%u page, %zu words, %zu fields; batch on files in %s\n",
                 kDocuments, kWidth, kHeight, kWordsPerDocument, kFieldCount,
                 std::filesystem::path(tempDir().base()).parent_path().c_str());
    const auto& c = reporter.counters;
    if (c.count("build_ms") != 0) {
        std::fprintf(out, "interleaved rounds (medians):\n");
        printLine(out, "build", c.at("build_ms"), c.at("libtiff_encode_ms"), 1.3);
        printLine(out, "read", c.at("read_ms"), c.at("libtiff_decode_ms"), 1.2);
    }
    const std::map<std::string, double> t = reporter.times();
    const auto has = [&t](const char* name) { return t.count(name) != 0; };
    if (has("BM_BatchBuild") || has("BM_BatchRead")) std::fprintf(out, "separate benchmarks (medians):\n");
    if (has("BM_BatchBuild") && has("BM_LibtiffEncode"))
        printLine(out, "build", t.at("BM_BatchBuild"), t.at("BM_LibtiffEncode"), 1.3);
    if (has("BM_BatchRead") && has("BM_LibtiffDecode"))
        printLine(out, "read", t.at("BM_BatchRead"), t.at("BM_LibtiffDecode"), 1.2);
    return 0;
}
