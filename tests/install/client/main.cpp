/*
 * Exercises the installed library as a client program would, first its data classes and
 * declarations, then a round trip of one document through memory-backed stream sets. Each check
 * prints a short message and returns 1 at its first mismatch, and main stops there, so the exit
 * status is 0 only when both checks pass and the major version is 1. The document and its page
 * bitmap are built once and serve as the expected values for both the batch and the
 * single-document reads.
 */
#include <zandavor/zandavor.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Uses a piece of every exported data class, so an install that lacks
// their symbols fails to link or gives wrong values.
static int checkDataClasses() {
    DocumentAdapter doc;
    // The explicit length 6 keeps the NUL after the five characters, which a plain C string
    // conversion would drop.
    doc.SetDocumentText(std::string("12.50\0", 6));
    WordInfo word;
    word.SetTextOffset(0);
    word.SetBoundingBox(BoundingBox(1, 2, 3, 4));
    // The word is added through the returned reference, so the copy below has one word only if
    // that reference reaches the document's own list.
    doc.GetDocumentWords().push_back(word);
    const DocumentAdapter copy(doc);
    if (copy.GetDocumentWords().size() != 1 ||
        copy.GetDocumentWords()[0].GetBoundingBox().GetRightEdge() != 3) {
        std::printf("document mismatch\n");
        return 1;
    }

    ExtractedData record;
    DataCell cell;
    const unsigned char content[] = {'4', '2'};
    cell.copyContent(content, nullptr, 2, 7);
    cell.setBoundingBox(BoundingBox(5, 6, 7, 8));
    record.insert(0, cell);
    // The content has no terminator, hence memcmp over 2 bytes. Index 1 is past the only cell and
    // must give the content pointer of s_invalidCell. This also uses both static members, not just
    // functions.
    if (record.getCount() != 1 || record.getData(0).getContentSize() != 2 ||
        std::memcmp(record.getData(0).getContent(), "42", 2) != 0 ||
        record.getBoundingBox().GetBottomEdge() != 8 ||
        record.getData(1).getContent() != ExtractedData::s_invalidCell.getContent() ||
        ExtractedData::s_objectCount < 1) {
        std::printf("result mismatch\n");
        return 1;
    }

    QkZandavor::FieldDeclaration fields;
    if (!fields.declare_field(2, "Vendor", "int", "", "COMPANY", true) ||
        fields.get_company_field_id() != 2 || fields.get_field_id("Vendor") != 2) {
        std::printf("declaration mismatch\n");
        return 1;
    }
    QkZandavor::ValidatorDeclaration validators;
    if (!validators.declare_validator(1, "RANGE(2, 0, 9)") ||
        validators.get_validator(1) != "RANGE(2, 0, 9)") {
        std::printf("validator mismatch\n");
        return 1;
    }
    return 0;
}

// A one-page document with two words, as a client builds it.
static DocumentAdapter makeDocument(QkZandavor::Bitmap& page) {
    // Fills the caller's bitmap too, which later serves as the reference for pixel comparison; the
    // drawn row keeps it from being blank.
    page.init(64, 32);
    for (uint64_t x = 8; x < 40; ++x) page.set_pixel(x, 10, true);
    DocumentAdapter doc;
    // Offsets below count bytes in this text, NULs included: hello at 0, world at 6, Vendor at 12,
    // 7 at 19, 21 in total. The literal is split because \07 would be read as one octal escape.
    doc.SetDocumentText(std::string("hello\0world\0Vendor\0" "7\0", 21));
    std::vector<WordInfo> words(2);
    words[0].SetPageNumber(0);
    words[0].SetTextOffset(0);
    words[0].SetBoundingBox(BoundingBox(8, 6, 20, 14));
    words[1].SetPageNumber(0);
    words[1].SetTextOffset(6);
    words[1].SetBoundingBox(BoundingBox(26, 6, 40, 14));
    doc.SetDocumentWords(words);
    PageInfo info;
    info.SetWordOffset(0);
    info.SetRotationOrigin(255);
    doc.SetDocumentPages(std::vector<PageInfo>{info});
    FieldInfo vendor;
    vendor.SetFieldId(1);
    vendor.SetFieldOffset(12);
    vendor.SetTextOffset(19);
    doc.SetDocumentFields(std::vector<FieldInfo>{vendor});
    doc.SetDocumentFileName("client.tif");
    return doc;
}

// Writes a batch in memory, closes it, reopens it and reads the document
// back; then the same document through a single-document set.
static int checkStreamSets() {
    QkZandavor::FieldDeclaration fields;
    fields.declare_field(1, "Vendor", "int", "", "COMPANY", true);
    std::stringstream mtb(std::ios::in | std::ios::out | std::ios::binary);
    std::stringstream zbm(std::ios::in | std::ios::out | std::ios::binary);
    QkZandavor::Bitmap page;
    DocumentAdapter doc = makeDocument(page);
    {
        // The inner scope destroys the writing set before the streams are reopened; the streams
        // are declared outside it because both sets use them.
        QkZandavor::BatchStreamSet batch;
        std::vector<QkZandavor::Bitmap> pages{page};
        if (!batch.DeclareFields(fields) || !batch.Create(&mtb, &zbm) ||
            !batch.AddDocument(&doc, pages, nullptr) || batch.GetTermDocumentNumber() != 1 ||
            !batch.Close()) {
            std::printf("batch write failed\n");
            return 1;
        }
    }
    QkZandavor::BatchStreamSet batch;
    batch.DeclareFields(fields);
    if (!batch.Open(&mtb, &zbm, false) || batch.GetTermDocumentNumber() != 1) {
        std::printf("batch open failed\n");
        return 1;
    }
    std::vector<QkZandavor::Bitmap> back;
    const std::unique_ptr<DocumentAdapter> read = batch.GetDocumentAdapter(0, back);
    // The second word's offset, 6, must lead to NUL-terminated text for strcmp to match.
    if (!read || read->GetDocumentWords().size() != 2 || back.size() != 1 ||
        back[0].get_data() != page.get_data() ||
        std::strcmp(read->GetDocumentText().c_str() + read->GetDocumentWords()[1].GetTextOffset(),
                    "world") != 0) {
        std::printf("batch read mismatch\n");
        return 1;
    }

    QkZandavor::SingleDocStreamSet single;
    std::vector<QkZandavor::Bitmap> pages{page};
    // back still holds the batch's page, so a size of 1 also requires this read to replace the
    // vector's contents, not append to them.
    if (!single.SetDocument(&doc, pages, nullptr) || !single.Open() ||
        !single.GetDocumentAdapter(0, back) || back.size() != 1 ||
        back[0].get_data() != page.get_data()) {
        std::printf("single document mismatch\n");
        return 1;
    }
    return 0;
}

int main() {
    // The install check reads the language level the client was built with.
    std::printf("%s C++ %ld\n", QkZandavor::ZANDAVOR_Version().c_str(),
                static_cast<long>(__cplusplus));
    if (checkDataClasses() != 0) return 1;
    if (checkStreamSets() != 0) return 1;
    return QkZandavor::ZANDAVOR_VersionMajor() == 1 ? 0 : 1;
}
