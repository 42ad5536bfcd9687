// The target detector and the field score mixer against floors timed in
// the same run:
// - prepare_learnset over 200 pages of 300 words, one field per type
//   (labelled without boxes, so every page is searched), against getPage
//   over the same pages plus a std::string_view::find of the target in
//   every word (goal 3x, dates 10x);
// - the phrase search on each page against building the page's text and
//   one find (goal 3x);
// - combine of 10 fields x 2 rows x 2000 words against a plain weighted
//   sum (arithmetic) or one powf per element (geometric) (goal 2x).

#include <benchmark/benchmark.h>
#include <math.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench_common.h"
#include "learn/zndvr_target_detector.h"
#include "learn/zndvr_word_score_matrix.h"
#include "learn/memory_store.h"
#include "model/zndvr_alphatable.h"
#include "store/zndvr_infomine.h"
#include "zandavor/declaration.h"
#include "zandavor/document.h"

namespace {

using zandavor_bench::SummaryReporter;
using zandavor_bench::againstGoal;

// Each document has one page and the same vendor, so this is the document count, the page count
// build() insists on and the result BM_Learnset expects from each prepare_learnset call.
constexpr int kPages = 200;
// Must stay above 251, the last position at which document() plants a value; with fewer words some
// fields would be missing from the pages.
constexpr int kWords = 300;

// One row per field type under test. The name links the declaration, the labels on each document
// and the lookup in BenchStore::field.
struct FieldSpec {
    const char* name;
    const char* type;
    const char* value;      // as labelled
    const char* target;     // as the detector holds it (what the floor looks for)
    const char* onPage;     // the word that holds it
};

// The position in this table is the benchmark argument, and the type lists in registerAll() and
// main() follow the same order. The phrase's onPage is not read: document() writes its two words
// itself.
const FieldSpec kSpecs[] = {
    {"Total", "amount", "1.234,50", "1234.50", "1.234,50"},
    {"Number", "integer", "48213", "48213", "Nr.48213"},
    {"Date", "date", "20200315", "20200315", "15.03.2020"},
    {"Name", "string", "ACME", "ACME", "(Acme)"},
    {"Phrase", "phrase", "Acme Corp", "Acme Corp", ""},
};

// Everyday invoice words: text, numbers, amounts and dates.
std::string filler(uint32_t& seed) {
    static const char* const kWordsList[] = {"Invoice", "Total", "EUR", "Qty", "Item", "Delivery",
                                             "Net",     "VAT",   "per", "Customer", "Street", "No."};
    // A linear congruential step on unsigned arithmetic, where wrapping is defined. With a fixed
    // starting seed each run gets the same pages, so timings stay comparable.
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are dropped
    // before the choice is made.
    const uint32_t r = (seed >> 8) % 100;
    // r runs from 0 to 99, which gives about 60% list words, 15% integers, 15% amounts and 10%
    // dates.
    if (r < 60) return kWordsList[(seed >> 16) % 12];
    if (r < 75) return std::to_string((seed >> 12) % 100000);
    // The part after the comma lies between 10 and 99, so it has two digits without padding, as in
    // 407,35.
    if (r < 90) return std::to_string((seed >> 12) % 1000) + "," + std::to_string(10 + (seed >> 4) % 90);
    // Days stop at 28, so the date exists in every month. The year differs from that of the
    // planted date, so no filler date equals it.
    return std::to_string(1 + (seed >> 12) % 28) + "." + std::to_string(1 + (seed >> 7) % 12) + ".2019";
}

// Document d: the values somewhere among filler words.
DocumentAdapter document(int d, uint32_t& seed) {
    // Holds the words first and then the field names and values; words and fields refer to it by
    // offset, so it is handed over only once everything has been appended.
    std::string text;
    std::vector<WordInfo> words;
    for (int k = 0; k < kWords; ++k) {
        // Drawn even where a planted value replaces it, so the seed advances once per word and the
        // filler after a planted word doesn't depend on it.
        std::string w = filler(seed);
        // The values stand somewhere on every page.
        if (k == 40) w = kSpecs[0].onPage;
        if (k == 90) w = kSpecs[1].onPage;
        if (k == 150) w = kSpecs[2].onPage;
        if (k == 200) w = kSpecs[3].onPage;
        // The phrase spans two neighbouring words. Positions 250 and 251 are the first two columns
        // of row 25, so both stand on the same line.
        if (k == 250) w = "Acme";
        if (k == 251) w = "Corp";
        WordInfo wi;
        wi.SetPageNumber(0);
        wi.SetTextOffset(memory_store::appendText(text, w));
        // Ten words to a row, 200 pixels apart, with rows 100 pixels apart. Word 251 gets left
        // 300, top 2600, right 450 and bottom 2640; the last word ends at 2050 by 3040, well
        // within int16_t.
        const int16_t left = static_cast<int16_t>(100 + 200 * (k % 10));
        const int16_t top = static_cast<int16_t>(100 + 100 * (k / 10));
        wi.SetBoundingBox(BoundingBox(left, top, static_cast<int16_t>(left + 150),
                                      static_cast<int16_t>(top + 40)));
        words.push_back(wi);
    }
    std::vector<FieldInfo> fields;
    // The class field has the value 1 on every document, which puts all pages under the vendor
    // that build() and BM_Learnset ask for.
    fields.push_back(memory_store::labelledField(text, -1, 1, "Vendor", "1"));
    int32_t fid = 2;
    // Ids count up from 2 in table order, exactly as build() declares them; a change to one
    // numbering needs the same change in the other.
    for (const FieldSpec& f : kSpecs) fields.push_back(memory_store::labelledField(text, -1, fid++, f.name, f.value));
    return memory_store::onePageDocument(text, words, fields, "doc" + std::to_string(d));
}

struct BenchStore {
    QkZandavor::FieldDeclaration declaration;
    memory_store::MemoryStore built;
    ZNDVR_InfoMine* store = nullptr;
    std::map<std::string, int32_t> field;  // required index by name
    std::vector<int32_t> pages;

    // Returns false when the store reports a problem or when the vendor's page list doesn't hold
    // all kPages pages, so no benchmark runs on a partial set.
    bool build() {
        declaration.declare_field(1, "Vendor", "integer", "", "COMPANY", true);
        int16_t id = 2;
        for (const FieldSpec& f : kSpecs) declaration.declare_field(id++, f.name, f.type, "", "", false);
        uint32_t seed = 7;
        // The seed is captured by reference and runs on from one document to the next, so pages
        // differ from each other and each depends on those made before it.
        if (!built.build(declaration, kPages, [&seed](int32_t d) { return document(d, seed); }, 16).empty())
            return false;
        store = built.store();
        // The detector is addressed by position in requiredFields(), not by declared id, so the
        // positions are collected here by name.
        for (size_t i = 0; i < store->requiredFields().size(); ++i)
            field[store->requiredFields()[i].name] = static_cast<int32_t>(i);
        // Selects the vendor's pages; the list is then read through currentPageList(), so this
        // call has to come first.
        store->getVendorPages(1);
        pages = store->currentPageList();
        return static_cast<int>(pages.size()) == kPages;
    }
};

// Built on the first call and shared by all learnset benchmarks and heldPages(). The two statics
// initialise in order, so the build runs once, on a finished object; a failure ends the program
// before any figure is printed.
BenchStore& benchStore() {
    static BenchStore s;
    static const bool ok = s.build();
    if (!ok) {
        std::fprintf(stderr, "target_detector_bench: the store could not be built\n");
        std::exit(1);
    }
    return s;
}

void BM_LearnsetFloor(benchmark::State& state) {
    BenchStore& s = benchStore();
    // Made before the loop, so measuring the target's length is not part of the timed work.
    const std::string_view target = kSpecs[state.range(0)].target;
    for (auto _ : state) {
        int64_t hits = 0;
        for (int32_t p : s.pages) {
            const InfoMineView* v = s.store->getPage(p);
            if (v == nullptr) continue;
            for (int32_t w = v->firstWord; w < v->endWord; ++w) {
                // Building the view scans the word up to its terminating NUL, so the floor pays
                // for the word's length as well as for the find.
                const std::string_view text = v->text + v->words[w].textOffset;
                // The count only keeps the search from being optimised away. A plain find has no
                // notion of formats or case: 20200315 does not occur in 15.03.2020, yet the miss
                // still costs the scan the floor is meant to measure.
                hits += text.find(target) != std::string_view::npos;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(kSpecs[state.range(0)].type);
}

void BM_Learnset(benchmark::State& state) {
    BenchStore& s = benchStore();
    const FieldSpec& spec = kSpecs[state.range(0)];
    // One detector serves all iterations, with its setup outside the timed loop, so only
    // prepare_learnset is measured.
    ZNDVR_TargetDetector td;
    td.setAlphaTable(&ZNDVR_AlphaTable_Default);
    td.setStore(s.store);
    const int32_t field = s.field.at(spec.name);
    for (auto _ : state) {
        const int32_t pages = td.prepare_learnset(1, field);
        // A search that misses pages could look fast, so a wrong page count turns the result into
        // an error instead of a timing.
        if (pages != kPages) state.SkipWithError("a page without its value");
        benchmark::DoNotOptimize(pages);
    }
    state.SetLabel(spec.type);
}

// The pages' words and texts held in memory, so the phrase timings see
// only the search.
struct HeldPage {
    // The view points into the other three members, so a HeldPage that is copied or moved on its
    // own would need its view set again.
    std::vector<TabWord> words;
    std::string text;
    TabDocs doc{};
    InfoMineView view;
};

std::vector<HeldPage>& heldPages() {
    // Filled once and kept for the whole run, so both phrase benchmarks read identical data.
    static std::vector<HeldPage> held = [] {
        BenchStore& s = benchStore();
        std::vector<HeldPage> out(s.pages.size());
        for (size_t i = 0; i < s.pages.size(); ++i) {
            const InfoMineView* v = s.store->getPage(s.pages[i]);
            HeldPage& h = out[i];
            // Only this page's words are copied, so they are numbered from 0 here. Their text
            // offsets still count from the start of the document text, which is why that text is
            // kept whole.
            h.words.assign(v->words + v->firstWord, v->words + v->endWord);
            // The length is passed explicitly because the text holds many NUL-terminated strings;
            // a plain C string copy would stop after the first word.
            h.text.assign(v->text, static_cast<size_t>(v->document->textLength));
            h.doc.words = static_cast<int32_t>(h.words.size());
            h.doc.textLength = v->document->textLength;
        }
        // Pointers are set in a second pass, when the contents are final. Returning the vector
        // hands over its buffer without moving the elements, so the pointers stay valid.
        for (HeldPage& h : out) {
            h.view.words = h.words.data();
            h.view.document = &h.doc;
            h.view.text = h.text.c_str();
            h.view.firstWord = 0;
            h.view.endWord = h.doc.words;
        }
        return out;
    }();
    return held;
}

void BM_PhraseFloor(benchmark::State& state) {
    std::vector<HeldPage>& pages = heldPages();
    // Words are joined with a space after each, so the trailing space makes the match end at a
    // word's end: "Acme Corp " would not be found in "Acme Corporation ".
    const std::string pattern = std::string(kSpecs[4].target) + " ";
    // Declared outside the loop so that its buffer is reused and the floor isn't inflated by an
    // allocation for every page.
    std::string text;
    for (auto _ : state) {
        int64_t hits = 0;
        for (HeldPage& h : pages) {
            text.clear();
            for (const TabWord& w : h.words) {
                text += h.text.c_str() + w.textOffset;
                text += ' ';
            }
            hits += text.find(pattern) != std::string::npos;
        }
        benchmark::DoNotOptimize(hits);
    }
}

void BM_PhraseSearch(benchmark::State& state) {
    std::vector<HeldPage>& pages = heldPages();
    ZNDVR_TargetDetector td;
    td.setAlphaTable(&ZNDVR_AlphaTable_Default);
    // The whole phrase is passed as a single piece, although it lies in two words on the page.
    const std::vector<std::string> pieces{kSpecs[4].target};
    std::vector<ZNDVR_PhraseMatch> matches;
    for (auto _ : state) {
        int64_t hits = 0;
        for (HeldPage& h : pages) {
            td.find_phrase(&h.view, 0, true, pieces, matches, false);
            hits += static_cast<int64_t>(matches.size());
        }
        // The filler list holds neither word of the phrase, so one match per page is expected, 200
        // in all.
        if (hits != static_cast<int64_t>(pages.size())) state.SkipWithError("phrase not found");
        benchmark::DoNotOptimize(hits);
    }
}

// ---- combine ----

constexpr int kFields = 10;
constexpr int kMixWords = 2000;
// Candidates an extraction ranks per field: as many as the engine's records
// show by default.
constexpr int kEngineResults = 5;

// The view points to doc and the mixers are connected to matrix, so each benchmark builds its own
// setup in place and doesn't copy it.
struct MixSetup {
    WordScoreMatrix matrix;
    TabDocs doc{};
    InfoMineView view;
    std::vector<ZNDVR_FieldScoreMixer> mixers = std::vector<ZNDVR_FieldScoreMixer>(kFields);
    // dense: every word scores; sparse: one word in fifty does, as a page's
    // spatial and format scores mostly are.
    explicit MixSetup(bool dense) {
        // Two rows per field, added in field order, put field f at rows 2f and 2f + 1, for example
        // field 3 at rows 6 and 7. BM_CombineFloorArithmetic relies on this layout.
        for (int f = 0; f < kFields; ++f) {
            matrix.addRow(WordScoreMatrix::kKindFormat, f);
            matrix.addRow(WordScoreMatrix::kKindDvn, f);
        }
        // The matrix is prepared only after the rows are added and the word count is set; the
        // scores are written after that.
        doc.words = kMixWords;
        view.document = &doc;
        matrix.prepareForDocument(&view);
        // The fixed seed gives a floor and the combine it is compared with the same scores.
        uint32_t seed = 3;
        for (int r = 0; r < matrix.rowCount(); ++r) {
            float* s = matrix.rowScores(r);
            for (int j = 0; j < kMixWords; ++j) {
                seed = seed * 1103515245u + 12345u;
                // In the sparse case about 40 of a row's 2000 words get a score.
                const bool scores = dense || (seed >> 10) % 50 == 0;
                // Scores run from 0.05 to 1.049, so a word chosen to score is clearly above zero,
                // and zero stands for no score.
                s[j] = scores ? 0.05f + static_cast<float>((seed >> 16) % 1000) / 1000.0f : 0.0f;
            }
        }
        for (int f = 0; f < kFields; ++f) mixers[static_cast<size_t>(f)].connect(&matrix, f);
        for (ZNDVR_FieldScoreMixer& m : mixers) m.combine();  // rows normalised once
    }
};

void BM_CombineFloorArithmetic(benchmark::State& state) {
    MixSetup mix(state.range(0) != 0);
    for (auto _ : state) {
        int64_t best = 0;
        for (int f = 0; f < kFields; ++f) {
            const float* a = mix.matrix.rowScores(2 * f);
            const float* b = mix.matrix.rowScores(2 * f + 1);
            double top = 0;
            for (int j = 0; j < kMixWords; ++j) {
                // The weights add up to 1: scores of 0.6 and 0.9 give 0.2 + 0.6 = 0.8.
                const double c = static_cast<double>(a[j] * (1.0f / 3)) + static_cast<double>(b[j] * (2.0f / 3));
                // The strict comparison keeps the first of equal words; tracking the best word
                // gives the floor a result to use, as a ranking would.
                if (c > top) {
                    top = c;
                    best = j;
                }
            }
        }
        benchmark::DoNotOptimize(best);
    }
}

void BM_CombineFloorGeometric(benchmark::State& state) {
    MixSetup mix(state.range(0) != 0);
    for (auto _ : state) {
        double sum = 0;
        for (int r = 0; r < mix.matrix.rowCount(); ++r) {
            const float* a = mix.matrix.rowScores(r);
            // Zeros go through powf as well, so the floor makes 20 x 2000 = 40000 calls in the
            // sparse case just as in the dense one.
            for (int j = 0; j < kMixWords; ++j) sum += powf(a[j], 0.5f);
        }
        benchmark::DoNotOptimize(sum);
    }
}

// Args: geometric, dense, candidates kept (-1: all).
void BM_Combine(benchmark::State& state) {
    // Density is the second argument here but the first in the two floors, so the argument lists
    // in registerAll() differ between them.
    MixSetup mix(state.range(1) != 0);
    // Set after MixSetup has run its first combine and before the loop, so neither the first
    // combine nor the switch is timed.
    for (ZNDVR_FieldScoreMixer& m : mix.mixers) m.setGeometric(state.range(0) != 0);
    const int32_t limit = static_cast<int32_t>(state.range(2));
    for (auto _ : state) {
        int64_t best = 0;
        // Adding up the return values only keeps the calls alive; the sum has no meaning of its
        // own.
        for (ZNDVR_FieldScoreMixer& m : mix.mixers) best += m.combine(limit);
        benchmark::DoNotOptimize(best);
    }
}

// Registered by name, one per case, so the summary finds each one.
void registerAll() {
    const char* const types[] = {"amount", "integer", "date", "string", "phrase"};
    for (int k = 0; k < 5; ++k) {
        // The phrase gets no learnset floor of its own; main() sets it against the string floor
        // instead.
        if (k < 4)
            benchmark::RegisterBenchmark((std::string("BM_LearnsetFloor_") + types[k]).c_str(), BM_LearnsetFloor)
                ->Arg(k)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_Learnset_") + types[k]).c_str(), BM_Learnset)
            ->Arg(k)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    // Both sides of a ratio are registered with the same unit and with wall-clock time, so the
    // quotient compares like with like.
    benchmark::RegisterBenchmark("BM_PhraseFloor", BM_PhraseFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_PhraseSearch", BM_PhraseSearch)->Unit(benchmark::kMicrosecond)->UseRealTime();
    // The suffix becomes part of the name because main() looks times up by bare name, without
    // arguments; the sparse and dense cases would otherwise share one.
    for (int dense = 0; dense < 2; ++dense) {
        const std::string d = dense ? "_dense" : "_sparse";
        benchmark::RegisterBenchmark(("BM_CombineFloorArithmetic" + d).c_str(), BM_CombineFloorArithmetic)
            ->Arg(dense)->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark(("BM_CombineFloorGeometric" + d).c_str(), BM_CombineFloorGeometric)
            ->Arg(dense)->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark(("BM_CombineArithmetic" + d).c_str(), BM_Combine)
            ->Args({0, dense, kEngineResults})->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark(("BM_CombineGeometric" + d).c_str(), BM_Combine)
            ->Args({1, dense, kEngineResults})->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark(("BM_CombineArithmeticAll" + d).c_str(), BM_Combine)
            ->Args({0, dense, -1})->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark(("BM_CombineGeometricAll" + d).c_str(), BM_Combine)
            ->Args({1, dense, -1})->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchStore();  // built before anything is timed
    // Depends on the store, and is called here so that the copying doesn't fall into the first
    // phrase benchmark.
    heldPages();
    registerAll();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::map<std::string, double> t = reporter.times();
    // A benchmark that didn't run, for example because a filter left it out, has no entry and
    // counts as 0.
    auto get = [&t](const std::string& name) {
        const auto it = t.find(name);
        return it == t.end() ? 0.0 : it->second;
    };
    // A missing or zero floor gives 0 instead of a division by zero, so a printed 0.00 can mean
    // that one side was not measured.
    auto ratio = [&get](const std::string& a, const std::string& b) {
        const double d = get(b);
        return d > 0 ? get(a) / d : 0.0;
    };
    const char* const types[] = {"amount", "integer", "date", "string", "phrase"};
    std::printf("\nprepare_learnset over %d pages of %d words, time / (getPage + find per word):\n", kPages,
                kWords);
    for (int k = 0; k < 4; ++k) {
        const double r = ratio(std::string("BM_Learnset_") + types[k], std::string("BM_LearnsetFloor_") + types[k]);
        // Index 2 is the date row, which has the wider goal of 10; the other three use 3.
        std::printf("  %-8s %6.2f  (%s)\n", types[k], r, againstGoal(r, k == 2 ? 10 : 3).c_str());
    }
    std::printf("  %-8s %6.2f  (over the string floor)\n", "phrase", ratio("BM_Learnset_phrase", "BM_LearnsetFloor_string"));
    const double phrase = ratio("BM_PhraseSearch", "BM_PhraseFloor");
    std::printf("phrase search / (page text + find): %.2f (%s)\n", phrase, againstGoal(phrase, 3).c_str());
    std::printf("combine of %d fields x 2 rows x %d words, %d candidates ranked (the engine's default):\n",
                kFields, kMixWords, kEngineResults);
    for (const char* d : {"_sparse", "_dense"}) {
        const double arithmetic =
            ratio(std::string("BM_CombineArithmetic") + d, std::string("BM_CombineFloorArithmetic") + d);
        const double geometric =
            ratio(std::string("BM_CombineGeometric") + d, std::string("BM_CombineFloorGeometric") + d);
        // d + 1 skips the leading underscore, so "_sparse" prints as "sparse". The temporary
        // strings behind c_str() live until the printf call has finished.
        std::printf("  %-7s arithmetic / weighted sum %6.2f (%s), geometric / powf %6.2f (%s)\n", d + 1,
                    arithmetic, againstGoal(arithmetic, 2).c_str(), geometric, againstGoal(geometric, 2).c_str());
    }
    std::printf("the same with every candidate ranked (no goal):\n");
    for (const char* d : {"_sparse", "_dense"})
        std::printf("  %-7s arithmetic / weighted sum %6.2f, geometric / powf %6.2f\n", d + 1,
                    ratio(std::string("BM_CombineArithmeticAll") + d, std::string("BM_CombineFloorArithmetic") + d),
                    ratio(std::string("BM_CombineGeometricAll") + d, std::string("BM_CombineFloorGeometric") + d));
    // The goals affect only the printed text; a ratio above its goal doesn't change the exit code.
    return 0;
}
