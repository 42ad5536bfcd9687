#ifndef ZNDVR_INFOMINE_ZDB_H
#define ZNDVR_INFOMINE_ZDB_H

// The field database (ZDB) and the vendor database (ZVD), which share one
// format and one class: a column store with one row per document (or
// vendor) and one column per field, column 0 holding the row's name.
// A database is either laid out from a field list and filled row by row,
// or loaded from a stream. The class also writes the project file that
// describes a store built around it.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "model/zndvr_endian.h"

struct MtbCollect;

// ---- stored records (members in stored order) ------------------------------

constexpr uint32_t ZDB_MAGIC = 0xDB281009u;

struct zdb_header_t {
    uint32_t magic;
    uint32_t documents;      // rows
    uint32_t fields;         // columns
    uint32_t columnsEnd;     // offset of the names text: 32 + 16 * fields + all columns
    uint32_t textLength;     // bytes of the names text
    uint32_t vendorField;    // column naming the vendor; a reader keeps the low 16 bits
    uint32_t reserved0;
    uint32_t reserved1;
};
static_assert(sizeof(zdb_header_t) == 32);
static_assert(offsetof(zdb_header_t, documents) == 4);
static_assert(offsetof(zdb_header_t, columnsEnd) == 12);
static_assert(offsetof(zdb_header_t, vendorField) == 20);
static_assert(offsetof(zdb_header_t, reserved1) == 28);

inline void ZNDVR_SwapRecord(zdb_header_t& r) {
    using zndvr_endian::convert;
    convert(r.magic); convert(r.documents); convert(r.fields); convert(r.columnsEnd);
    convert(r.textLength); convert(r.vendorField); convert(r.reserved0); convert(r.reserved1);
}

// Storage kinds of a column.
constexpr uint8_t ZDB_KIND_STRING = 1;
constexpr uint8_t ZDB_KIND_INTEGER = 2;
constexpr uint8_t ZDB_KIND_FLOAT = 3;

struct t_fieldDesc {
    uint32_t column;         // byte offset of the field's column in the stream
    uint32_t name;           // offset of the name in the names text
    uint32_t comment;        // offset of the comment in the names text
    uint8_t kind;            // ZDB_KIND_*
    uint8_t size;            // bytes per value
    uint8_t longest;         // longest raw value text seen while building (low 8 bits)
    uint8_t decimals;        // most digits after the separator in a float column
};
static_assert(sizeof(t_fieldDesc) == 16);
static_assert(offsetof(t_fieldDesc, name) == 4);
static_assert(offsetof(t_fieldDesc, comment) == 8);
static_assert(offsetof(t_fieldDesc, kind) == 12);
static_assert(offsetof(t_fieldDesc, decimals) == 15);

inline void ZNDVR_SwapRecord(t_fieldDesc& r) {
    using zndvr_endian::convert;
    convert(r.column); convert(r.name); convert(r.comment);
}

// What a field list said about a field's type; kept in memory only, so a
// database read from a stream has none.
struct t_fieldType {
    uint8_t type;            // field type code 0..4, 255 when unknown
    uint8_t subType;         // always 0
    uint8_t typeGiven;       // 1 when the field list named the type
    uint8_t reserved;
};
static_assert(sizeof(t_fieldType) == 4);

namespace zndvr_zdb {

// A decimal integer read the way the C library reads one (leading white
// space and a sign, stop at the first other character, 0 without digits),
// in the C locale and saturating at the 64-bit range instead of wrapping.
int64_t parseInteger(const char* text);

// A decimal floating-point number read in the C locale, whatever the
// process locale says; 0 when the text holds none.
double parseFloat(const char* text);

}  // namespace zndvr_zdb

// ---- the database ------------------------------------------------------------

class ZNDVR_InfoMine_ZDB {
public:
    // Size of the value buffer the store hands to getValueText.
    static constexpr size_t VALUE_TEXT_SIZE = 1024;

    ZNDVR_InfoMine_ZDB();
    ~ZNDVR_InfoMine_ZDB();
    ZNDVR_InfoMine_ZDB(const ZNDVR_InfoMine_ZDB&) = delete;
    ZNDVR_InfoMine_ZDB& operator=(const ZNDVR_InfoMine_ZDB&) = delete;

    // ---- building ----

    // Number of rows; set before Plain_Direct lays the columns out.
    uint32_t setDocuments(uint32_t documents) { return m_documents = documents; }

    // Lays the database out from one line per field
    //     name TAB storage TAB type TAB "#" comment
    // `longest` holds, per field in list order, the longest value text the
    // build will store (it sizes the string columns). 0, or -1 when the
    // vendor field is -1 (descriptors and names are made, no columns) or the
    // layout cannot be held.
    int Plain_Direct(const std::vector<std::string>& fieldList, int32_t vendorField,
                     const std::vector<uint64_t>& longest);
    // The same with the widths of the build's field collector.
    int Plain_Direct(const std::vector<std::string>& fieldList, int32_t vendorField,
                     const MtbCollect& collect);

    // Stores one row: one value text per field. Float values are rewritten
    // in place with "." as their decimal separator. 0; -1 when the number
    // of values differs from the number of fields; -2 when the row is not
    // below the number of rows; -3 when no columns are laid out.
    int AddDocFlds_Direct(std::vector<std::string>& values, int64_t row);

    // Freezes the names text. Ready (and the result) when there are rows
    // and a vendor field.
    bool finalize();

    // Header, descriptors, columns and names text, then finalize. Success
    // or failure is in the stream's state.
    std::ostream& write(std::ostream& out);

    // Writes the project file of a store whose file set is MAIN_PATH +
    // PREV_NAME + eight-digit number, numbers FIRST to FINAL, with this
    // database's fields. 0, or -666 when the text cannot be allocated; the
    // caller judges success by the stream's state.
    int writeZCF(std::ostream& out, const std::string& mainPath, const std::string& prevName,
                 int32_t first, int32_t final) const;

    // ---- reading ----

    // Closes any input and opens `path` for binary reading as the input
    // file. False when it does not open (no input then).
    bool Open(const std::string& path);

    // Reads the header from the input file and takes its counts. 8 (the
    // header words read), or -1. Drops whatever was loaded before.
    int LoadHeader();

    // Reads a whole database from the input file (or from `in`). 0; -1 no
    // input; -2 bad header or sizes that do not fit the stream; -3 no
    // fields; -4 inconsistent field descriptors; -5 short read. A failed
    // load leaves the database empty and not ready.
    int Load();
    int Load(std::istream& in);

    // Closes the input file; clears ready and the swap flag, keeps the data.
    int Close();

    // ---- access ----

    // The value of `field` in `row` as text, into `out` of `outSize` bytes.
    // 0; -1 field index too large or value kind not printable; -2 negative
    // field index; -3 not ready; -4 row outside the rows.
    int getValueText(int32_t field, int64_t row, char* out, size_t outSize) const;

    // Type code 0..4 or 255; -1 index not below the type records; -2
    // negative index; -3 not ready.
    int getFieldType(int32_t field) const;

    // 0 with a pointer into the frozen names text; -1 index not below the
    // fields; -2 negative index; -3 not ready. The pointer is null on error.
    int getFieldName(int32_t field, const char*& name) const;
    int getFieldComment(int32_t field, const char*& comment) const;

    // Makes the first column named `name` (exactly) the vendor field.
    // Returns the vendor field after the call.
    int32_t overwriteVendorField(const std::string& name);

    uint32_t getFields() const { return m_fields; }
    uint32_t getDocuments() const { return m_documents; }
    uint32_t getColumnsEnd() const { return m_columnsEnd; }
    uint32_t getTextLength() const { return m_textLength; }
    int32_t getVendorField() const { return m_vendorField; }
    void setVendorField(int32_t field) { m_vendorField = field; }
    bool isReady() const { return m_ready; }
    bool isSwapped() const { return m_swap; }
    const std::vector<t_fieldDesc>& getDescriptors() const { return m_descs; }

    // Row names accepted so far while filling; the build refuses a second
    // row of the same name through it.
    std::map<std::string, uint32_t>& documentNames() { return m_docNames; }
    const std::map<std::string, uint32_t>& documentNames() const { return m_docNames; }

private:
    // Drops everything a load or a build fills in; leaves the input alone.
    void resetContents();
    // Reads and checks the header record; false on a short read or a bad
    // magic. `swap` tells whether the stream has the other byte order.
    static bool readHeader(std::istream& in, zdb_header_t& header, bool& swap);
    // The names text as it stands: the build string, or the frozen text.
    const char* namesText(size_t& length) const;
    // True when `field` has a descriptor and, if `needColumn`, a column.
    bool haveField(int32_t field, bool needColumn) const;
    int nameAt(int32_t field, bool comment, const char*& text) const;

    uint32_t m_fields = 0;
    std::unique_ptr<std::ifstream> m_file;   // input opened by Open
    std::istream* m_input = nullptr;         // the input file, while one is open
    bool m_ready = false;
    uint32_t m_documents = 0;
    uint32_t m_columnsEnd = 0;
    uint32_t m_textLength = 0;
    int32_t m_vendorField = -1;
    std::vector<std::vector<uint8_t>> m_columns;
    std::map<std::string, uint32_t> m_docNames;
    std::vector<t_fieldDesc> m_descs;
    std::vector<t_fieldType> m_types;
    std::string m_names;                     // names text being built
    std::vector<char> m_frozen;              // frozen names text, textLength + 1 bytes
    bool m_swap = false;
};

#endif
