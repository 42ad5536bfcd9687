// The document classifier on 100 synthetic vendors: each prints its own
// words in stable places, words every vendor prints and numbers that change
// from document to document, about 300 words a page; 10 learning and 10
// unseen one-page documents per vendor.
//
// (a) Classify an unseen document, against the floor of folding each of its
//     words and looking it up in a std::unordered_map of the final keys.
// (b) Learning per document (learn_Post and learn_Post_global amortised over
//     the run), against the floor of counting the same folded words in a
//     std::unordered_map.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_common.h"
#include "learn/zndvr_classifier.h"
#include "model/zndvr_alphatable.h"
#include "store/zndvr_infomine_view.h"

namespace {

using zandavor_bench::SummaryReporter;

// Builds a fixed corpus of synthetic pages, trains one classifier on its learning half, and times
// classifying and learning against plain hash-map work on the same words. Three lazily built
// statics carry the shared state: the key map needs the trained classifier, which in turn needs
// the corpus. main forces all three before the benchmarks run, so none of that construction falls
// inside a measurement. Each benchmark iteration covers a whole half of the corpus, and main
// divides the reported times by the document count to print costs per document and their ratios.
constexpr int kVendors = 100;
constexpr int kLearnDocs = 10;
constexpr int kUnseenDocs = 10;
constexpr int kOwnWords = 15;
constexpr int kSharedPool = 400;
constexpr int kSharedPerPage = 120;
constexpr int kNumbersPerPage = 165;

// One page as the store shows it.
struct Page {
    // Words lie back to back, each ended by a zero byte, so a word's textOffset can be read as a C
    // string. Adding "ab" and then "c" gives offsets 0 and 3 and a text length of 5.
    std::string text;
    std::vector<TabWord> words;
    TabDocs document{};
    InfoMineView view{};

    void add(const std::string& w, uint16_t left, uint16_t top) {
        TabWord t{};
        t.left = left;
        t.right = static_cast<uint16_t>(left + 60);
        t.top = top;
        t.bottom = static_cast<uint16_t>(top + 25);
        t.textOffset = static_cast<int32_t>(text.size());
        text += w;
        text.push_back('\0');
        words.push_back(t);
    }
    // Must run after the last add(), because growing text or words may move their storage. It must
    // run again whenever the Page itself has moved, since view.document points at a member of this
    // very object.
    void seal() {
        document.pages = 1;
        document.words = static_cast<int32_t>(words.size());
        document.textLength = static_cast<int32_t>(text.size());
        view.words = words.data();
        view.document = &document;
        view.text = text.c_str();
        view.endWord = document.words;
    }
};

struct Rng {
    uint64_t s;
    uint32_t next(uint32_t n) {
        // Unsigned arithmetic wraps modulo 2^64. The shift drops the low 33 bits, which repeat
        // with short periods in such a generator. n must not be zero; the result is below n.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((s >> 33) % n);
    }
};

const char* const kSyllables[] = {"ka", "ro", "mi", "tes", "lun", "dor", "vi", "sa", "pel", "gro", "an", "ul"};

// Three base-12 digits of x pick the syllables: v = 2, i = 5 gives x = 100, digits 4, 8, 0 and
// "Vlunpelka5x2". Syllables repeat once x differs by 1728, as for (0, 10) and (58, 0), so the
// numeric suffix is what keeps the words of different vendors apart.
std::string vendorWord(int v, int i) {
    std::string w = "V";
    for (int x = v * 31 + i * 7 + 3, k = 0; k < 3; ++k, x /= 12) w += kSyllables[x % 12];
    return w + std::to_string(i) + "x" + std::to_string(v);
}

// Every third word carries no number: i = 0 gives "roroka", i = 1 gives "miroka1".
std::string sharedWord(int i) {
    std::string w;
    for (int x = i + 13, k = 0; k < 3; ++k, x /= 12) w += kSyllables[x % 12];
    return w + (i % 3 == 0 ? "" : std::to_string(i));
}

// Document d of vendor v (d >= kLearnDocs: unseen).
Page makePage(int v, int d) {
    // The seed depends on v and d alone and differs for every pair used here, because d * 7919
    // stays below 1000003 for d under 20.
    Rng rng{static_cast<uint64_t>(v) * 1000003u + static_cast<uint64_t>(d) * 7919u + 17u};
    Page p;
    // A vendor's words sit on a grid of five columns and three rows that is the same on all its
    // pages: word 7 is at left 480, top 210. The grid ends above 600, where the random words
    // start, so the two never overlap.
    for (int i = 0; i < kOwnWords; ++i)
        if (rng.next(10) != 0)  // a word is now and then missing
            p.add(vendorWord(v, i), static_cast<uint16_t>(200 + 140 * (i % 5)), static_cast<uint16_t>(150 + 60 * (i / 5)));
    for (int i = 0; i < kSharedPerPage; ++i)
        p.add(sharedWord(static_cast<int>(rng.next(kSharedPool))), static_cast<uint16_t>(100 + rng.next(2200)),
              static_cast<uint16_t>(600 + rng.next(2600)));
    for (int i = 0; i < kNumbersPerPage; ++i) {
        // n = 123456 prints as "1234,76" in the amount form, as 10 + n % 90 always has two digits.
        const uint32_t n = rng.next(1000000);
        const std::string text = i % 3 == 0 ? std::to_string(n / 100) + "," + std::to_string(10 + n % 90)
                                            : std::to_string(n);
        p.add(text, static_cast<uint16_t>(100 + rng.next(2200)), static_cast<uint16_t>(600 + rng.next(2600)));
    }
    p.seal();
    return p;
}

struct Corpus {
    std::vector<std::vector<Page>> learn;   // per vendor
    std::vector<std::vector<Page>> unseen;  // per vendor
    size_t learnDocs = 0;
    size_t unseenDocs = 0;
};

// Built in place (never moved afterwards), so the views keep pointing at
// their pages.
const Corpus& corpus() {
    static const Corpus* c = [] {
        auto* k = new Corpus;
        k->learn.resize(kVendors);
        k->unseen.resize(kVendors);
        for (int v = 0; v < kVendors; ++v)
            for (int d = 0; d < kLearnDocs + kUnseenDocs; ++d)
                (d < kLearnDocs ? k->learn : k->unseen)[static_cast<size_t>(v)].push_back(makePage(v, d));
        // makePage returns by value and push_back may relocate earlier pages, so pointers set by
        // the first seal() can be stale. Sealing again once all the vectors have their final size
        // makes them valid.
        for (auto* set : {&k->learn, &k->unseen})
            for (auto& docs : *set)
                for (Page& p : docs) p.seal();
        k->learnDocs = kVendors * kLearnDocs;
        k->unseenDocs = kVendors * kUnseenDocs;
        return k;
    }();
    return *c;
}

// The call order is the training protocol: reset once, then per vendor begin a class, feed its
// pages and close it with learn_Post, and finish with one learn_Post_global. The vendor index
// given to learn_Post is the class number that BM_Classify expects back.
void learnAll(ZNDVR_Classifier& c) {
    const Corpus& corp = corpus();
    c.resetModel();
    for (int v = 0; v < kVendors; ++v) {
        c.setClassWordFrequencies({});
        c.beginClass();
        const auto& docs = corp.learn[static_cast<size_t>(v)];
        for (size_t d = 0; d < docs.size(); ++d) c.learn_Main(&docs[d].view, static_cast<int32_t>(d));
        c.learn_Post(v);
    }
    c.learn_Post_global();
}

// A classifier learned once, as extraction uses it.
ZNDVR_Classifier& learned() {
    static ZNDVR_Classifier* c = [] {
        auto* k = new ZNDVR_Classifier;
        k->setAlphaTable(&ZNDVR_AlphaTable_Default);
        k->setRelearnable(true);
        learnAll(*k);
        return k;
    }();
    return *c;
}

// The same word folding the dictionary does, into a std::string.
inline void foldInto(std::string& out, const char* w) {
    const auto& fold = ZNDVR_AlphaTable_Default.foldMap();
    out.clear();
    for (; *w != 0; ++w) {
        // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
        // Bytes that fold to zero are dropped, so a word can come out empty.
        const uint8_t f = fold[static_cast<uint8_t>(*w)];
        if (f != 0) out.push_back(static_cast<char>(f));
    }
}

const std::unordered_map<std::string, uint32_t>& finalKeys() {
    static const std::unordered_map<std::string, uint32_t> keys = [] {
        std::unordered_map<std::string, uint32_t> m;
        const ZNDVR_Dictionary& d = learned().finalDictionary();
        // Strings are built from pointer and length and copied into the map, so lookups do not
        // touch the dictionary.
        for (uint32_t id = 0; id < d.words(); ++id) m.emplace(std::string(d.word(id), d.wordLength(id)), id);
        return m;
    }();
    return keys;
}

void BM_ClassifyFloor(benchmark::State& state) {
    const Corpus& corp = corpus();
    const auto& keys = finalKeys();
    std::string key;
    // The sum of ids has no meaning; it only gives the lookups a result that must be kept.
    uint64_t found = 0;
    for (auto _ : state) {
        for (const auto& docs : corp.unseen) {
            for (const Page& p : docs) {
                for (const TabWord& w : p.words) {
                    foldInto(key, p.text.c_str() + w.textOffset);
                    const auto it = keys.find(key);
                    if (it != keys.end()) found += it->second;
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

void BM_Classify(benchmark::State& state) {
    const Corpus& corp = corpus();
    ZNDVR_Classifier& c = learned();
    int right = 0;
    for (auto _ : state) {
        // Reset in each iteration so that the count covers one pass; otherwise the accuracy would
        // grow with the number of iterations.
        right = 0;
        for (int v = 0; v < kVendors; ++v)
            for (const Page& p : corp.unseen[static_cast<size_t>(v)]) right += c.Classify(&p.view) == v;
        benchmark::DoNotOptimize(right);
    }
    state.counters["accuracy_pct"] = 100.0 * right / static_cast<double>(corp.unseenDocs);
}

void BM_LearnFloor(benchmark::State& state) {
    const Corpus& corp = corpus();
    std::unordered_map<std::string, uint32_t> counts;
    std::string key;
    for (auto _ : state) {
        // Emptied inside the timed loop, so every pass inserts its keys anew, as learning from
        // scratch does.
        counts.clear();
        for (const auto& docs : corp.learn)
            for (const Page& p : docs)
                for (const TabWord& w : p.words) {
                    foldInto(key, p.text.c_str() + w.textOffset);
                    if (!key.empty()) ++counts[key];
                }
        benchmark::DoNotOptimize(counts.size());
    }
}

// A whole learning run from a fresh classifier, divided by its documents.
void BM_Learn(benchmark::State& state) {
    for (auto _ : state) {
        // Constructing and destroying the classifier are part of the measured time.
        ZNDVR_Classifier c;
        c.setAlphaTable(&ZNDVR_AlphaTable_Default);
        c.setRelearnable(true);
        learnAll(c);
        benchmark::DoNotOptimize(c.weights().data());
    }
}

// The unit matters beyond display: main takes the reported times as milliseconds. Without
// repetitions there is no median, so the reporter supplies the best run.
BENCHMARK(BM_ClassifyFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_Classify)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_LearnFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_Learn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    corpus();  // built before anything is timed
    learned();
    finalKeys();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::map<std::string, double> times = reporter.times();
    // Returns -1 for a benchmark that was filtered out or failed, which the checks below use to
    // skip its line. A run of 50 ms over 1000 documents gives 50 us per document.
    auto per = [&](const char* name, double docs) {
        const auto it = times.find(name);
        return it == times.end() ? -1.0 : it->second * 1000.0 / docs;  // ms per run -> us per doc
    };
    const Corpus& corp = corpus();
    const double classify = per("BM_Classify", static_cast<double>(corp.unseenDocs));
    const double classifyFloor = per("BM_ClassifyFloor", static_cast<double>(corp.unseenDocs));
    const double learn = per("BM_Learn", static_cast<double>(corp.learnDocs));
    const double learnFloor = per("BM_LearnFloor", static_cast<double>(corp.learnDocs));
    std::printf("\n%d vendors, %d learning and %d unseen documents each, about %d words a page\n", kVendors,
                kLearnDocs, kUnseenDocs, kOwnWords + kSharedPerPage + kNumbersPerPage);
    if (classify > 0 && classifyFloor > 0)
        std::printf("  Classify  %8.2f us/doc, floor %8.2f us/doc: %.2fx (%s)\n", classify, classifyFloor,
                    classify / classifyFloor, zandavor_bench::againstGoal(classify / classifyFloor, 3).c_str());
    if (learn > 0 && learnFloor > 0)
        std::printf("  Learning  %8.2f us/doc, floor %8.2f us/doc: %.2fx (%s)\n", learn, learnFloor,
                    learn / learnFloor, zandavor_bench::againstGoal(learn / learnFloor, 4).c_str());
    // Present only when BM_Classify has run, as no other benchmark here sets this counter.
    const auto acc = reporter.counters.find("accuracy_pct");
    if (acc != reporter.counters.end()) std::printf("  Accuracy on unseen documents: %.1f%%\n", acc->second);
    return 0;
}
