// Learning time against the number of classes already learned: one
// learning run over a store of 1,000 vendors of 20 invoices each (the
// invoice profile, about 250 words a page; vendor layouts from 16 seeds of
// 64 vendors, each vendor with an id of its own), class by class as the
// engine drives it (fu, InitLearn, LearnCore, writeClass), pinned to one
// core. The first 100 classes are the baseline of the last 100: a class
// costs the same whatever came before it.
//
// Goal: learning a class of the last 100 within 1.2x of one of the first
// 100 (mean ms a class).

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "learn/learn_cycle_accuracy.h"
#include "learn/zndvr_1config.h"
#include "support/synthetic_invoices.h"

namespace {

using zandavor_bench::Clock;
using zandavor_bench::ms;

constexpr int32_t kVendors = 1000;
constexpr int32_t kDocsPerVendor = 20;
constexpr int32_t kVendorsPerSeed = 64;
constexpr size_t kWindow = 100;
constexpr double kGoal = 1.2;

// The vendor id of a document's class field set to `id` (the value text
// appended, the field pointed at it) and its file name made unique.
void relabel(synthetic::SyntheticDocument& d, int32_t id, int32_t number) {
    DocumentAdapter& doc = d.document;
    std::string text = doc.GetDocumentText();
    std::vector<FieldInfo> fields = doc.GetDocumentFields();
    for (FieldInfo& f : fields) {
        if (f.GetFieldId() != synthetic::invoice_field::Vendor) continue;
        f.SetTextOffset(static_cast<int32_t>(text.size()));
        text += std::to_string(id);
        text.push_back('\0');
    }
    doc.SetDocumentText(text);
    doc.SetDocumentFields(fields);
    char name[48];
    std::snprintf(name, sizeof name, "scale_v%04d_l%02d.tif", id, number);
    doc.SetDocumentFileName(name);
    d.vendorId = id;
}

std::vector<synthetic::SyntheticDocument> corpus() {
    std::vector<synthetic::SyntheticDocument> all;
    for (int32_t first = 0; first < kVendors; first += kVendorsPerSeed) {
        synthetic::GeneratorOptions options;
        options.vendors = std::min(kVendorsPerSeed, kVendors - first);
        options.learningPerVendor = kDocsPerVendor;
        options.unseenPerVendor = 0;
        options.seed = 1000 + static_cast<uint64_t>(first);
        std::vector<synthetic::SyntheticDocument> part = synthetic::generateInvoices(options);
        for (size_t i = 0; i < part.size(); ++i) {
            const int32_t vendor = first + part[i].vendorIndex;
            relabel(part[i], 1 + vendor, static_cast<int32_t>(i) % kDocsPerVendor);
            all.push_back(std::move(part[i]));
        }
    }
    return all;
}

// Standard error to /dev/null until end(): the store's date merge reports
// every merged word there as documents are loaded.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        m_saved = dup(2);
        const int devNull = open("/dev/null", O_WRONLY);
        if (m_saved >= 0 && devNull >= 0) dup2(devNull, 2);
        if (devNull >= 0) close(devNull);
    }
    ~QuietStderr() { end(); }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;
    void end() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }

private:
    int m_saved = -1;
};

double mean(const std::vector<double>& v, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count && i < v.size(); ++i) sum += v[i];
    return count ? sum / static_cast<double>(count) : 0.0;
}

}  // namespace

int main() {
    // One core: the figures must not depend on what else the machine runs
    // on other cores.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
    sched_setaffinity(0, sizeof one, &one);

    const auto b0 = Clock::now();
    const std::vector<synthetic::SyntheticDocument> docs = corpus();
    QuietStderr quiet;
    cycle::Store store(synthetic::invoiceDeclaration(), synthetic::allDocuments(docs));
    if (!store.ok()) {
        quiet.end();
        std::fprintf(stderr, "the store does not build\n");
        return 1;
    }
    const auto b1 = Clock::now();

    // The engine's learning loop, timed class by class.
    std::stringstream egg = cycle::newStream();
    ZNDVR_1_Configuration config;
    cycle::connect(config, store.store(), egg);
    config.setRelearnable(false);
    std::vector<double> perClass, learnCore;
    const std::vector<ZNDVR_ClassEntry> classes = store.store()->classList();
    for (size_t r = 0; r < classes.size(); ++r) {
        if (classes[r].vendorId == 0) continue;
        const auto t0 = Clock::now();
        const int32_t c = config.fu(&egg, static_cast<uint32_t>(classes[r].vendorId), false);
        config.InitLearn();
        const auto t1 = Clock::now();
        std::vector<int32_t> documents;
        const int32_t d = config.LearnCore(c, static_cast<int32_t>(r), documents);
        const auto t2 = Clock::now();
        if (d <= 0 || config.writeClass(egg) < 0) {
            quiet.end();
            std::fprintf(stderr, "class row %zu was not learned\n", r);
            return 1;
        }
        const auto t3 = Clock::now();
        perClass.push_back(ms(t0, t3));
        learnCore.push_back(ms(t1, t2));
    }
    const auto f0 = Clock::now();
    if (cycle::finalize(config, egg) != 0) {
        quiet.end();
        std::fprintf(stderr, "the extractor was not finalised\n");
        return 1;
    }
    const auto f1 = Clock::now();
    quiet.end();
    if (perClass.size() < 2 * kWindow) {
        std::fprintf(stderr, "only %zu classes learned\n", perClass.size());
        return 1;
    }

    const size_t last = perClass.size() - kWindow;
    const double first100 = mean(perClass, 0, kWindow);
    const double last100 = mean(perClass, last, kWindow);
    const double coreFirst = mean(learnCore, 0, kWindow);
    const double coreLast = mean(learnCore, last, kWindow);
    double total = 0;
    for (double t : perClass) total += t;
    std::printf("%zu vendors x %d documents, %d learned fields, store built in %.0f ms, extractor %zu bytes\n",
                perClass.size(), kDocsPerVendor, config.fieldCount(), ms(b0, b1), egg.str().size());
    std::printf("  learning, all classes            %9.1f ms (%.3f ms a class), finalising %.1f ms\n", total,
                total / static_cast<double>(perClass.size()), ms(f0, f1));
    std::printf("  a class of the first %zu         %9.3f ms (LearnCore %.3f ms)\n", kWindow, first100,
                coreFirst);
    std::printf("  a class of the last %zu          %9.3f ms (LearnCore %.3f ms)\n", kWindow, last100,
                coreLast);
    std::printf("  last / first                     %9.3fx (%s)\n", last100 / first100,
                zandavor_bench::againstGoal(last100 / first100, kGoal).c_str());
    std::printf("  LearnCore last / first           %9.3fx\n", coreLast / coreFirst);
    return 0;
}
