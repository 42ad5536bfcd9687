#include <zandavor/zandavor.h>

#include <cstdio>
#include <cstring>
#include <string>

// Uses a piece of every exported data class, so an install that lacks
// their symbols fails to link or gives wrong values.
static int checkDataClasses() {
    DocumentAdapter doc;
    doc.SetDocumentText(std::string("12.50\0", 6));
    WordInfo word;
    word.SetTextOffset(0);
    word.SetBoundingBox(BoundingBox(1, 2, 3, 4));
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

int main() {
    std::printf("%s\n", QkZandavor::ZANDAVOR_Version().c_str());
    if (checkDataClasses() != 0) return 1;
    return QkZandavor::ZANDAVOR_VersionMajor() == 1 ? 0 : 1;
}
