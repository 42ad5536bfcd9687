// Learns an extractor from synthetic invoices of six vendors and extracts
// the invoices it has not seen:
//   1. the learning invoices are written as a batch in a temporary folder;
//   2. a FieldExtractor learns from the batch and finalises the extractor
//      into a file;
//   3. a fresh FieldExtractor extracts every unseen invoice in memory with
//      that file.
// For each unseen invoice it prints the true and the found vendor, and per
// field the best value with its confidence, box and page, right or wrong
// (right: the printed value, blanks aside). Then the accuracy and the
// times. Exit status 1 when fewer than all classes or 95 % of the fields
// come out right.

#include <zandavor/zandavor.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "support/synthetic_invoices.h"

namespace {

// Both bars are percentages tested with "less than" at the end of main, so reaching one exactly
// passes; at 100.0 a single misclassified invoice fails the run.
constexpr double kClassBar = 100.0;
constexpr double kFieldBar = 95.0;

// Cell content has no terminating NUL, so the string is built from pointer and size; a cell
// without content gives an empty string.
std::string text(const DataCell& cell) {
    if (cell.getContent() == nullptr || cell.getContentSize() <= 0) return {};
    return std::string(reinterpret_cast<const char*>(cell.getContent()),
                       static_cast<size_t>(cell.getContentSize()));
}

// Drops only the space character, so "1 234.50" equals "1234.50" while "1,234.50" still differs.
std::string withoutBlanks(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out.push_back(c);
    return out;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Learns from the batch `base` into the file `extractor`; the classes learned.
int learn(const std::string& base, const std::string& extractor,
          const QkZandavor::FieldDeclaration& fields) {
    // With in and out together, trunc is what creates a missing file; it also empties an existing
    // one. Declared first, the stream is destroyed last, after the learner and batch that use it,
    // on the early returns too.
    std::fstream xtr(extractor, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    QkZandavor::BatchStreamSet batch;
    batch.SetBaseName(base);
    batch.DeclareFields(fields);
    if (!xtr || !batch.Open(false)) return 0;
    // The stream has to be attached before Connect, which takes the set together with its
    // extractor stream.
    batch.SetStreamXTR(&xtr);

    QkZandavor::FieldExtractor learner;
    learner.DeclareFields(fields);
    if (!learner.Connect(&batch)) return 0;
    const int classes = learner.Learn(false);
    const bool finalised = learner.Finalize();
    // Passing false makes the learner forget the extractor stream, which is local to this
    // function; this comes before the batch it is connected to is closed.
    learner.Disconnect(false);
    batch.Close();
    return finalised ? classes : 0;
}

}  // namespace

int main() {
    using synthetic::SyntheticDocument;
    // The two pointer lists below are made from this vector, so it must stay alive and unchanged
    // while they are used.
    const std::vector<SyntheticDocument> invoices = synthetic::generateInvoices();
    const std::vector<const SyntheticDocument*> learning = synthetic::learningDocuments(invoices);
    const std::vector<const SyntheticDocument*> unseen = synthetic::unseenDocuments(invoices);
    const QkZandavor::FieldDeclaration fields = synthetic::invoiceDeclaration();
    const short classField = fields.get_company_field_id();

    std::error_code ec;
    // The process id keeps runs going on at the same time in separate folders.
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec) /
                                      ("zandavor_demo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir, ec);
    const std::string base = (dir / "learning").string();
    const std::string extractor = (dir / "invoices.xtr").string();

    std::printf("Learning from %zu invoices of 6 vendors, extracting %zu unseen ones.\n\n",
                learning.size(), unseen.size());
    if (!synthetic::writeBatchFiles(base, fields, learning)) {
        std::fprintf(stderr, "cannot write the learning batch in %s\n", dir.c_str());
        return 1;
    }
    // The clock starts after the batch files are written, so the learning time covers opening,
    // learning, finalising and closing.
    const auto learnStart = std::chrono::steady_clock::now();
    const int classes = learn(base, extractor, fields);
    const double learnMs = msSince(learnStart);
    if (classes <= 0) {
        std::fprintf(stderr, "learning failed\n");
        std::filesystem::remove_all(dir, ec);
        return 1;
    }

    std::fstream xtr(extractor, std::ios::in | std::ios::binary);
    QkZandavor::FieldExtractor fx;
    // The declared ids become the field ids of the result records, which the lookups below rely
    // on.
    fx.DeclareFields(fields);
    int classesRight = 0, fieldsRight = 0, fieldCount = 0, pages = 0;
    double extractMs = 0.0;
    for (const SyntheticDocument* d : unseen) {
        // Extract takes a non-const document and page list, so it gets copies; they are made
        // before the clock starts and do not count as extraction time.
        DocumentAdapter document = d->document;
        std::vector<QkZandavor::Bitmap> images = d->pages;
        pages += static_cast<int>(images.size());
        const auto start = std::chrono::steady_clock::now();
        const ExtractedData* records = fx.Extract(&document, images, &xtr);
        extractMs += msSince(start);
        // The facade's count is that of the last successful extraction, so after a null result it
        // must not be used.
        const int count = records != nullptr ? fx.GetExtractedDataCount() : 0;

        std::map<short, const ExtractedData*> byField;
        // These pointers lead into records owned by fx and valid only until its next extraction,
        // so the map is rebuilt for each invoice.
        for (int i = 0; i < count; ++i) byField[records[i].getFieldId()] = &records[i];
        const ExtractedData* cls = byField.count(classField) ? byField[classField] : nullptr;
        const int vendor = cls != nullptr ? cls->getClass() : -1;
        const bool classRight = vendor == d->vendorId;
        classesRight += classRight;
        std::printf("%s  vendor %d, found %d (score %.3f)  %s\n",
                    d->document.GetDocumentFileName().c_str(), d->vendorId, vendor,
                    cls != nullptr ? cls->getConfidence() : 0.0, classRight ? "right" : "WRONG");

        for (const synthetic::FieldTruth& t : d->truth) {
            if (t.id == classField) continue;
            // Counted before the lookup, so a field that was not found lowers the accuracy: 19
            // right and 1 missing give 95.0 %, which just passes.
            ++fieldCount;
            const ExtractedData* r = byField.count(t.id) ? byField[t.id] : nullptr;
            if (r == nullptr || r->getCount() == 0) {
                std::printf("  %-14s nothing found (printed %s)  WRONG\n", t.name.c_str(),
                            t.printed.c_str());
                continue;
            }
            // Index 0 is in range because an empty record was handled above.
            const DataCell& best = r->getData(0);
            const BoundingBox& b = best.getBoundingBox();
            const bool right = withoutBlanks(text(best)) == withoutBlanks(t.printed);
            fieldsRight += right;
            std::printf("  %-14s %-16s conf %.3f  box (%d,%d,%d,%d)  page %d  %s\n",
                        t.name.c_str(), ("\"" + text(best) + "\"").c_str(), best.getConfidence(),
                        b.GetLeftEdge(), b.GetTopEdge(), b.GetRightEdge(), b.GetBottomEdge(),
                        r->getPage(0), right ? "right" : "WRONG");
        }
    }
    xtr.close();
    std::filesystem::remove_all(dir, ec);

    // Multiplying by 100.0 first avoids integer division: 3 right of 4 give 75.0, not 0. With no
    // unseen invoices the result is 0.0, which fails the bar.
    const double classAccuracy = unseen.empty() ? 0.0 : 100.0 * classesRight / unseen.size();
    const double fieldAccuracy = fieldCount == 0 ? 0.0 : 100.0 * fieldsRight / fieldCount;
    std::printf("\nclasses right: %d/%zu (%.1f %%)\n", classesRight, unseen.size(), classAccuracy);
    std::printf("fields right:  %d/%d (%.1f %%)\n", fieldsRight, fieldCount, fieldAccuracy);
    std::printf("learning:   %.2f ms a document (%d classes from %zu documents)\n",
                learnMs / static_cast<double>(learning.size()), classes, learning.size());
    std::printf("extraction: %.2f ms a page (%d pages, in memory)\n",
                pages > 0 ? extractMs / pages : 0.0, pages);
    if (classAccuracy < kClassBar || fieldAccuracy < kFieldBar) {
        std::printf("below the bar: %.0f %% of classes and %.0f %% of fields must be right\n",
                    kClassBar, kFieldBar);
        return 1;
    }
    return 0;
}
