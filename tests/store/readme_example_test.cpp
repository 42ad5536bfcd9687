// The example of README.md ("Building and reopening a store"), which quotes
// the lines between the two markers below word for word: it is built and
// run here, and the last test fails when the README's copy differs.

// The example's own main, run by the test below under this name.
#define main readmeExampleMain

// README example begin
#include <zandavor/zandavor.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Builds a batch of one document on the files base + ".mtb" (document
// table) and base + ".zbm" (page images), then reopens it: the stored
// document, with its page image in `pages`, or null.
std::unique_ptr<DocumentAdapter> buildAndReopen(const std::string& base,
                                                std::vector<QkZandavor::Bitmap>& pages) {
    // The field whose constant is "COMPANY" is the class field: its value
    // is the vendor (class) of the document.
    QkZandavor::FieldDeclaration fields;
    fields.declare_field(1, "Vendor", "int", "", "COMPANY", true);
    fields.declare_field(2, "Total", "amount", "", "", true);

    // A document as the OCR step hands it over. Every text is NUL-terminated
    // in one string; words and fields point into it by offset.
    std::string text;
    auto append = [&text](const std::string& s) {
        const auto offset = static_cast<int32_t>(text.size());
        text += s;
        text.push_back('\0');
        return offset;
    };
    std::vector<WordInfo> words(2);
    words[0].SetTextOffset(append("Total"));
    words[0].SetBoundingBox(BoundingBox(100, 200, 179, 229));  // left, top, right, bottom
    words[1].SetTextOffset(append("12.50"));
    words[1].SetBoundingBox(BoundingBox(200, 200, 279, 229));
    std::vector<FieldInfo> labels(2);
    labels[0].SetFieldId(1);
    labels[0].SetFieldOffset(append("Vendor"));
    labels[0].SetTextOffset(append("7"));
    labels[1].SetFieldId(2);
    labels[1].SetFieldOffset(append("Total"));
    labels[1].SetTextOffset(append("12.50"));
    labels[1].SetBoundingBox(words[1].GetBoundingBox());
    for (WordInfo& w : words) w.SetPageNumber(0);
    for (FieldInfo& f : labels) f.SetPageNumber(0);
    PageInfo page;
    page.SetWordOffset(0);
    page.SetBoundingBox(BoundingBox(0, 0, 1274, 1650));
    page.SetRotationOrigin(255);  // upright: stored as given (0: found from the ink)
    DocumentAdapter document;
    document.SetDocumentFileName("invoice-0001.tif");
    document.SetDocumentText(text);
    document.SetDocumentWords(words);
    document.SetDocumentFields(labels);
    document.SetDocumentPages({page});

    // One 1-bit image per page: here a blank 1275 x 1651 scan.
    std::vector<QkZandavor::Bitmap> images(1);
    images[0].init(1275, 1651);

    {
        QkZandavor::BatchStreamSet batch;
        batch.DeclareFields(fields);
        batch.SetBaseName(base);
        if (!batch.Create()) return nullptr;  // creates or truncates both files
        if (!batch.AddDocument(&document, images, nullptr)) return nullptr;
        if (!batch.Close()) return nullptr;  // writes the indexes and headers
    }

    QkZandavor::BatchStreamSet batch;
    batch.DeclareFields(fields);
    batch.SetBaseName(base);
    if (!batch.Open(false)) return nullptr;  // read only
    // GetTermDocumentNumber() documents are stored, numbered from 0.
    return batch.GetDocumentAdapter(0, pages);
}

int main() {
    std::vector<QkZandavor::Bitmap> pages;
    const std::unique_ptr<DocumentAdapter> stored = buildAndReopen("batch", pages);
    if (stored == nullptr) {
        std::fprintf(stderr, "the batch could not be built or read\n");
        return 1;
    }
    // The store keeps the file name without its extension; a document read
    // back carries it with ".f": here "invoice-0001.f".
    std::printf("%s: %zu words, %zu page image(s) of %ux%u\n",
                stored->GetDocumentFileName().c_str(), stored->GetDocumentWords().size(),
                pages.size(), static_cast<unsigned>(pages[0].get_width()),
                static_cast<unsigned>(pages[0].get_height()));
    return 0;
}
// README example end
#undef main

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "readme_quote.h"
#include "test_support.h"

namespace {

using test_support::TestDir;

TEST(ReadmeExample, BuildsAndReopensABatch) {
    const TestDir dir;
    const std::string base = dir / "batch";
    std::vector<QkZandavor::Bitmap> pages;
    const std::unique_ptr<DocumentAdapter> stored = buildAndReopen(base, pages);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(std::filesystem::exists(base + ".mtb"));
    EXPECT_TRUE(std::filesystem::exists(base + ".zbm"));

    const std::vector<WordInfo>& words = stored->GetDocumentWords();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_STREQ(stored->GetDocumentText().c_str() + words[0].GetTextOffset(), "Total");
    EXPECT_STREQ(stored->GetDocumentText().c_str() + words[1].GetTextOffset(), "12.50");
    EXPECT_EQ(words[1].GetBoundingBox().GetLeftEdge(), 200);
    EXPECT_EQ(words[1].GetBoundingBox().GetBottomEdge(), 229);
    ASSERT_EQ(stored->GetDocumentPages().size(), 1u);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].get_width(), 1275u);
    EXPECT_EQ(pages[0].get_height(), 1651u);
}

// The example's main, run where a client would run it: it writes
// batch.mtb and batch.zbm into the working directory and names what it read.
TEST(ReadmeExample, MainPrintsTheStoredDocument) {
    const TestDir dir;
    test_support::WorkIn here(dir.path());
    testing::internal::CaptureStdout();
    const int rc = readmeExampleMain();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "invoice-0001.f: 2 words, 1 page image(s) of 1275x1651\n");
    EXPECT_TRUE(std::filesystem::exists("batch.mtb"));
    EXPECT_TRUE(std::filesystem::exists("batch.zbm"));
}

TEST(ReadmeExample, ReadmeQuotesThisExample) {
    readme_quote::expectQuoted(__FILE__, "example");
}

}  // namespace
