/*
 * Keeps a table of documents by column: one byte vector per field with values of fixed width, plus
 * one text holding the field names and comments, addressed by offsets. To build one, Plain_Direct
 * lays out descriptors, names and zeroed columns for the m_documents rows set beforehand,
 * AddDocFlds_Direct fills rows, and write puts out header, descriptors, columns and names text and
 * then finalizes. Load reads the same order back, checking sizes before it allocates. The names
 * live in m_names while building and in m_frozen afterwards. The value and name getters answer
 * only while m_ready is set, which finalize or Load does. writeZCF describes the table as a
 * project file.
 */
#include "store/zndvr_infomine_zdb.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <system_error>

#include "model/zndvr_io.h"
#include "model/zndvr_log.h"
#include "model/zndvr_text.h"

namespace {

// Column offsets are counted from the start of the header with these two sizes, so a change to
// either structure moves the columns and makes tables written before unreadable.
constexpr uint64_t kHeaderSize = sizeof(zdb_header_t);
constexpr uint64_t kDescSize = sizeof(t_fieldDesc);
// Lies outside the type codes 0 to 4 and marks a field for which no type is known.
constexpr uint8_t kNoType = 255;
// A string slot is sized by one byte: the longest value it holds.
constexpr uint64_t kLongestString = 254;

// The white space of the C locale, whatever locale is set.
bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Strings and one-byte integers have no byte order and stay as they are when a table is swapped.
bool isSwappedWidth(uint8_t kind, uint8_t size) {
    if (kind == ZDB_KIND_INTEGER) return size == 2 || size == 4 || size == 8;
    if (kind == ZDB_KIND_FLOAT) return size == 4 || size == 8;
    return false;
}

// Turns each value round in place: with width 4 the bytes 1 2 3 4 become 4 3 2 1. `width` must not
// be 0, or the loop would not advance; Load passes only widths that isSwappedWidth accepts.
void reverseValues(std::vector<uint8_t>& column, size_t width) {
    for (size_t at = 0; at + width <= column.size(); at += width)
        std::reverse(column.begin() + static_cast<std::ptrdiff_t>(at),
                     column.begin() + static_cast<std::ptrdiff_t>(at + width));
}

// One zeroed column per descriptor, `documents` values of its size each.
// False (logged) when memory runs out; `columns` is then untouched.
bool allocateColumns(const std::vector<t_fieldDesc>& descs, uint32_t documents,
                     std::vector<std::vector<uint8_t>>& columns, const char* where) {
    std::vector<std::vector<uint8_t>> made;
    if (!zndvr_io::tryResize(made, descs.size())) {
        ZNDVR_LOG(where, "Failed to allocate %lu columns.\n",
                  static_cast<unsigned long>(descs.size()));
        return false;
    }
    for (size_t i = 0; i < descs.size(); ++i) {
        // Multiplied in 64 bits: 255 bytes for 20000000 documents are 5100000000, more than 32
        // bits hold.
        const uint64_t bytes = static_cast<uint64_t>(descs[i].size) * documents;
        if (!zndvr_io::tryResize(made[i], static_cast<size_t>(bytes))) {
            ZNDVR_LOG(where, "Failed to allocate column %lu of %lu bytes.\n",
                      static_cast<unsigned long>(i), static_cast<unsigned long>(bytes));
            return false;
        }
    }
    columns.swap(made);
    return true;
}

// Copies at most outSize - 1 bytes of `text` and terminates.
void copyBounded(char* out, size_t outSize, const char* text, size_t length) {
    // outSize must be at least 1, since outSize - 1 would wrap at 0. With 4 bytes of room "12345"
    // becomes "123".
    const size_t n = std::min(length, outSize - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

// ---- number conversion -------------------------------------------------------

namespace zndvr_zdb {

// Skips white space, takes one sign and reads digits up to the first other character, so "12abc"
// gives 12 and text without digits gives 0. Values beyond 64 bits are held at the nearest limit.
int64_t parseInteger(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (isCSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // Accumulate towards the sign so that INT64_MIN is reachable.
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        if (negative) {
            // The limit is moved by the digit before it is divided, so the test itself cannot
            // overflow. -922337203685477580 followed by 8 gives exactly the minimum; followed by 9
            // it is held there, and further digits keep it there.
            if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
                value = std::numeric_limits<int64_t>::min();
            } else {
                value = value * 10 - digit;
            }
        } else {
            // The same test upwards: 922337203685477580 followed by 7 is exactly the maximum,
            // followed by 8 it is held.
            if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
                value = std::numeric_limits<int64_t>::max();
            } else {
                value = value * 10 + digit;
            }
        }
    }
    return value;
}

double parseFloat(const char* text) {
    if (text == nullptr) return 0.0;
    const char* p = text;
    while (isCSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // from_chars takes a minus sign of its own, so without this line "--5" would come out as 5.
    if (*p == '+' || *p == '-') return 0.0;
    const char* end = p + std::strlen(p);
    double value = 0.0;
    // from_chars reads the C decimal point in any locale and stops at the first character that
    // does not belong to the number: "12.5kg" gives 12.5. When the number is out of range it
    // leaves `value` alone, so the result has to be chosen below.
    const std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, as strtod.
        bool tiny = false;
        // The sign of the exponent decides: "1e-999" gives 0 and "1e999" infinity. r.ptr is the
        // end of the number, so an "e" in text behind it is not looked at.
        for (const char* q = p; q < r.ptr; ++q) {
            if (*q == 'e' || *q == 'E') {
                tiny = q + 1 < r.ptr && q[1] == '-';
                break;
            }
        }
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

}  // namespace zndvr_zdb

// ---- life ------------------------------------------------------------------------

ZNDVR_InfoMine_ZDB::ZNDVR_InfoMine_ZDB() = default;
ZNDVR_InfoMine_ZDB::~ZNDVR_InfoMine_ZDB() = default;

// Empties the table but leaves m_file and m_input alone, so that the load methods can call it and
// then read from the input that is open.
void ZNDVR_InfoMine_ZDB::resetContents() {
    m_ready = false;
    m_swap = false;
    m_fields = 0;
    m_documents = 0;
    m_columnsEnd = 0;
    m_textLength = 0;
    m_vendorField = -1;
    m_columns.clear();
    m_descs.clear();
    m_types.clear();
    // Swapping with an empty temporary gives the memory back, which clear alone need not do.
    std::string().swap(m_names);
    std::vector<char>().swap(m_frozen);
}

// ---- building ----------------------------------------------------------------------

int ZNDVR_InfoMine_ZDB::Plain_Direct(const std::vector<std::string>& fieldList,
                                     int32_t vendorField, const std::vector<uint64_t>& longest) {
    // Works in two passes. The first splits each line into name, storage, type word and comment
    // and gathers the texts in m_names; the second gives the columns their widths and offsets.
    // m_documents must be set before the call. The table is not ready afterwards: finalize, or
    // write through it, has to follow.
    static const char* const where = "ZNDVR_InfoMine_ZDB::Plain_Direct";
    static const char* const keywords[] = {"string", "amount", "integer", "date", "phrase"};

    m_ready = false;
    m_descs.clear();
    m_types.clear();
    m_columns.clear();
    m_names.clear();
    std::vector<char>().swap(m_frozen);
    m_columnsEnd = 0;

    // The header and descriptors must fit the 32-bit offsets. Dividing the limit keeps the test
    // free of overflow.
    if (fieldList.size() > (std::numeric_limits<uint32_t>::max() - kHeaderSize) / kDescSize) {
        ZNDVR_LOG(where, "Field list of %lu lines is too long.\n",
                  static_cast<unsigned long>(fieldList.size()));
        return -1;
    }
    if (!zndvr_io::tryResize(m_descs, fieldList.size()) ||
        !zndvr_io::tryResize(m_types, fieldList.size())) {
        ZNDVR_LOG(where, "Failed to allocate %lu field descriptors.\n",
                  static_cast<unsigned long>(fieldList.size()));
        m_descs.clear();
        m_types.clear();
        return -1;
    }

    // Storage and type carry over from one line to the next.
    uint8_t kind = ZDB_KIND_STRING;
    // After "A", TAB, "I4", TAB, "integer", a line with just "B" is a four-byte integer of type 2
    // as well.
    uint8_t size = 0;
    uint8_t type = kNoType;
    try {
        for (size_t i = 0; i < fieldList.size(); ++i) {
            const char* s = fieldList[i].c_str();
            // Counts up to the first NUL, so anything behind one in the line is ignored.
            const size_t n = std::strlen(s);
            // A name ends at the first TAB when the line has one, so names
            // with blanks ("Invoice Number") keep their storage and type;
            // only a line without a TAB ends the name at a blank.
            const bool tabbed = std::memchr(s, '\t', n) != nullptr;
            size_t p = 0;
            while (p < n && s[p] != '\t' && (tabbed || s[p] != ' ')) ++p;
            t_fieldDesc& d = m_descs[i];
            d = t_fieldDesc{};
            d.name = static_cast<uint32_t>(m_names.size());
            m_names.append(s, p);
            // The 1 leaves room for the byte that will end the name.
            d.comment = static_cast<uint32_t>(m_names.size() + 1);

            // One TAB introduces a storage part. Two TABs in a row mean that it is left out, and
            // the storage of the line before stays. A TAB at the very end of the line counts as an
            // empty part and gives a string.
            if (p < n && s[p] == '\t' && (p + 1 >= n || s[p + 1] != '\t')) {
                ++p;
                const char c0 = p < n ? s[p] : '\0';
                const char c1 = p + 1 < n ? s[p + 1] : '\0';
                if ((c0 == 'F' || c0 == 'f') && (c1 == '4' || c1 == '8')) {
                    kind = ZDB_KIND_FLOAT;
                    size = static_cast<uint8_t>(c1 - '0');
                } else if ((c0 == 'I' || c0 == 'i') &&
                           (c1 == '1' || c1 == '2' || c1 == '4' || c1 == '8')) {
                    kind = ZDB_KIND_INTEGER;
                    size = static_cast<uint8_t>(c1 - '0');
                } else {
                    kind = ZDB_KIND_STRING;  // width comes from the longest value
                    size = 0;
                }
                while (p < n && s[p] != '\t') ++p;
                if (p < n) ++p;
            }
            while (p < n && isBlankOrTab(s[p])) ++p;
            // A line that goes straight to its "#" keeps the type of the line before.
            if (p < n && s[p] != '#') {
                for (uint8_t k = 0; k < 5; ++k) {
                    const size_t len = std::strlen(keywords[k]);
                    // The index of the keyword is the type code. Keywords are matched in lower
                    // case and at the start of the rest; when none matches, the type carried over
                    // stays.
                    if (std::strncmp(s + p, keywords[k], len) == 0) {
                        type = k;
                        p += len;
                        while (p < n && isBlankOrTab(s[p])) ++p;
                        break;
                    }
                }
            }
            // The comment part's first character (the "#") becomes the
            // name's terminator; one "#" after it ends the field.
            m_names.append(s + p, n - p);
            m_names.push_back('#');
            d.kind = kind;
            d.size = size;
            // The third value tells whether a type word has been seen on this or an earlier line.
            // AddDocFlds_Direct derives a type from the storage only for fields without one.
            m_types[i] = t_fieldType{type, 0, static_cast<uint8_t>(type != kNoType ? 1 : 0), 0};
        }
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG(where, "Failed to allocate the names text.\n");
        m_descs.clear();
        m_types.clear();
        m_names.clear();
        return -1;
    }
    // Descriptors hold offsets into this text as 32-bit numbers.
    if (m_names.size() > std::numeric_limits<uint32_t>::max()) {
        ZNDVR_LOG(where, "Names text of %lu bytes is too long.\n",
                  static_cast<unsigned long>(m_names.size()));
        m_descs.clear();
        m_types.clear();
        m_names.clear();
        return -1;
    }

    m_vendorField = vendorField;
    m_fields = static_cast<uint32_t>(fieldList.size());
    m_textLength = static_cast<uint32_t>(m_names.size());
    // Cuts the joined text into C strings. "Total", TAB, "F8", TAB, "amount # sum" was stored as
    // "Total# sum#" with name at 0 and comment at 6; bytes 5 and 10 become NUL, which leaves
    // "Total" and " sum".
    for (size_t i = 0; i < m_descs.size(); ++i) {
        m_names[m_descs[i].comment - 1] = '\0';
        const size_t end = i + 1 < m_descs.size() ? m_descs[i + 1].name : m_names.size();
        m_names[end - 1] = '\0';
    }

    ZNDVR_DEBUG(where, "Found %d fields\n", static_cast<int>(m_fields));
    for (size_t i = 0; i < m_descs.size(); ++i) {
        const t_fieldDesc& d = m_descs[i];
        ZNDVR_DEBUG(where, "%d <%s> <%s> target type %d (sub %d) storage type %d storage size %d\n",
                    static_cast<int>(i), zndvr_text::at(m_names, d.name),
                    zndvr_text::at(m_names, d.comment), m_types[i].type, m_types[i].subType,
                    d.kind, d.size);
    }

    // Names and descriptors stay in place, but without columns no row can be added.
    if (m_vendorField == -1) {
        ZNDVR_LOG(where, "No vendor field index. bye...\n");
        return -1;
    }

    // `running` is the offset at which the next column starts, with no gaps between columns; Load
    // insists on the same chain. For 10 documents an eight-byte column moves it by 80, a four-byte
    // one by 40.
    uint64_t running = kHeaderSize + kDescSize * m_fields;
    for (size_t i = 0; i < m_descs.size(); ++i) {
        t_fieldDesc& d = m_descs[i];
        // `longest` may be shorter than the field list. A missing entry counts as 0, which gives a
        // string column of one byte, just the terminator.
        const uint64_t longestText = i < longest.size() ? longest[i] : 0;
        // One byte is added for the terminator: a longest value of 12 gives 13 bytes. 300 gives
        // 255, the most a one-byte size can say, and longer values are cut when they are added.
        if (d.kind == ZDB_KIND_STRING)
            d.size = static_cast<uint8_t>(std::min(longestText, kLongestString) + 1);
        d.longest = static_cast<uint8_t>(longestText & 0xFF);
        d.decimals = 0;
        const uint64_t bytes = static_cast<uint64_t>(d.size) * m_documents;
        // Tested while still in 64 bits, before the offset is narrowed.
        if (running + bytes > std::numeric_limits<uint32_t>::max()) {
            ZNDVR_LOG(where, "Columns of %lu rows do not fit a database.\n",
                      static_cast<unsigned long>(m_documents));
            return -1;
        }
        d.column = static_cast<uint32_t>(running);
        running += bytes;
    }
    // The columns start zeroed, so a row that is never added reads as 0 or as empty text.
    if (!allocateColumns(m_descs, m_documents, m_columns, where)) return -1;
    m_columnsEnd = static_cast<uint32_t>(running);
    return 0;
}

// Fills one row. All checks come before the first byte is written, so a refused call changes
// nothing; adding the same row again overwrites it. The strings in `values` may be changed, see
// the float case.
int ZNDVR_InfoMine_ZDB::AddDocFlds_Direct(std::vector<std::string>& values, int64_t row) {
    static const char* const where = "ZNDVR_InfoMine_ZDB::AddDocFlds_Direct";
    if (values.size() != m_fields) {
        ZNDVR_LOG(where, "Mismatch in number of fields: %lu given %lu required.\n",
                  static_cast<unsigned long>(values.size()), static_cast<unsigned long>(m_fields));
        return -1;
    }
    if (row < 0 || row >= static_cast<int64_t>(m_documents)) {
        ZNDVR_LOG(where, "Invalid document number %lu (max is %d).\n",
                  static_cast<unsigned long>(row), static_cast<int>(m_documents));
        return -2;
    }
    // This is the state before Plain_Direct has laid out columns, or after it failed.
    if (m_columns.size() != m_fields || m_descs.size() != m_fields) {
        ZNDVR_LOG(where, "No columns laid out for %lu fields.\n",
                  static_cast<unsigned long>(m_fields));
        return -3;
    }
    const uint64_t r = static_cast<uint64_t>(row);
    for (size_t f = 0; f < m_fields; ++f) {
        // m_documents may differ from the count the columns were laid out for, so the row is also
        // held against the real column size: row 9 of a four-byte column needs 40 bytes.
        if ((r + 1) * m_descs[f].size > m_columns[f].size()) {
            ZNDVR_LOG(where, "Invalid document number %lu (max is %d).\n",
                      static_cast<unsigned long>(row), static_cast<int>(m_documents));
            return -2;
        }
    }

    for (size_t f = 0; f < m_fields; ++f) {
        t_fieldDesc& d = m_descs[f];
        uint8_t* slot = m_columns[f].data() + r * d.size;
        std::string& value = values[f];
        // Load leaves m_types empty, so a loaded table has no type entry to update.
        t_fieldType* type = f < m_types.size() ? &m_types[f] : nullptr;
        switch (d.kind) {
            case ZDB_KIND_INTEGER: {
                // Without a type word the storage decides: integers get code 2, floats code 1
                // below, and strings keep what they have.
                if (type != nullptr && !type->typeGiven) type->type = 2;
                int64_t v = zndvr_zdb::parseInteger(value.c_str());
                // Narrower columns take the value held to the 32-bit range first, so 3000000000
                // goes into a four-byte column as 2147483647.
                if (d.size != 8)
                    v = std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max());
                if (d.size == 1) {
                    const int8_t x = static_cast<int8_t>(v);
                    std::memcpy(slot, &x, 1);
                } else if (d.size == 2) {
                    const int16_t x = static_cast<int16_t>(v);
                    std::memcpy(slot, &x, 2);
                } else if (d.size == 4) {
                    const int32_t x = static_cast<int32_t>(v);
                    std::memcpy(slot, &x, 4);
                } else if (d.size == 8) {
                    std::memcpy(slot, &v, 8);
                }
                break;
            }
            case ZDB_KIND_FLOAT: {
                if (type != nullptr && !type->typeGiven) type->type = 1;
                const size_t length = std::strlen(value.c_str());
                size_t decimals = 0;
                // The last point or comma is taken as the decimal separator. "12,50" becomes
                // "12.50" in the caller's string, with 5 - 2 - 1 = 2 decimals.
                const size_t sep = std::string_view(value.c_str(), length).find_last_of(".,");
                if (sep != std::string_view::npos) {
                    value[sep] = '.';  // files hold the C decimal point whatever the locale
                    decimals = length - sep - 1;
                }
                const double v = zndvr_zdb::parseFloat(value.c_str());
                if (d.size == 4) {
                    const float x = static_cast<float>(v);
                    std::memcpy(slot, &x, 4);
                } else if (d.size == 8) {
                    std::memcpy(slot, &v, 8);
                }
                // Keeps the largest number of decimals seen in the column, at most 255. This
                // changes the descriptor, so rows must be added before write puts the descriptors
                // out.
                d.decimals = static_cast<uint8_t>(
                    std::max<size_t>(d.decimals, std::min<size_t>(decimals, 255)));
                break;
            }
            default: {
                // A column of no width has no room even for a terminator, and d.size - 1 below
                // would not be a length.
                if (d.size == 0) break;
                size_t length = std::strlen(value.c_str());
                // One byte is kept for the terminator: a slot of 5 holds 4 characters.
                if (length >= d.size) {
                    ZNDVR_LOG(where, "Value of %lu bytes in field %lu of row %lu cut to %d bytes.\n",
                              static_cast<unsigned long>(length), static_cast<unsigned long>(f),
                              static_cast<unsigned long>(row), d.size - 1);
                    length = d.size - 1u;
                }
                // Clearing the slot first removes the rest of a longer value stored before and
                // supplies the terminator.
                std::memset(slot, 0, d.size);
                std::memcpy(slot, value.data(), length);
                break;
            }
        }
    }
    return 0;
}

// Gives the names text from wherever it lives now: m_names during a build, m_frozen afterwards,
// without the NUL added there. The pointer holds only until that text is changed, frozen or
// replaced.
const char* ZNDVR_InfoMine_ZDB::namesText(size_t& length) const {
    if (!m_names.empty()) {
        length = m_names.size();
        return m_names.data();
    }
    if (m_frozen.size() > m_textLength) {
        length = m_textLength;
        return m_frozen.data();
    }
    length = 0;
    return "";
}

// Moves the names from the growing string into a buffer one byte longer, whose final NUL ends the
// last text. Pointers handed out by the name getters lead into this buffer, so it is not rebuilt
// without need.
bool ZNDVR_InfoMine_ZDB::finalize() {
    // Only a fresh build string is frozen; finalising again (a second write)
    // keeps the text frozen before.
    if (!m_names.empty() || m_frozen.size() != static_cast<size_t>(m_textLength) + 1) {
        std::vector<char> text;
        if (!zndvr_io::tryResize(text, static_cast<size_t>(m_textLength) + 1)) {
            ZNDVR_LOG("ZNDVR_InfoMine_ZDB::finalize",
                      "Uuuh. Failed to allocate dsc string buffer. Bad idea.\n");
            m_ready = false;
            return false;
        }
        std::memcpy(text.data(), m_names.data(), std::min<size_t>(m_names.size(), m_textLength));
        text[m_textLength] = '\0';
        m_frozen.swap(text);
        std::string().swap(m_names);
    }
    // A table without documents or without a vendor field does not become ready. write then sets
    // failbit, although its bytes have already gone out.
    m_ready = m_documents > 0 && m_vendorField != -1;
    return m_ready;
}

std::ostream& ZNDVR_InfoMine_ZDB::write(std::ostream& out) {
    static const char* const where = "ZNDVR_InfoMine_ZDB::write";
    if (!out.good()) {
        ZNDVR_LOG(where, "ZDB stream not in good state.\n");
        return out;
    }
    // Load keeps just the low 16 bits of the vendor field, so a larger index would come back as
    // another one.
    if (m_vendorField > 65535) {
        ZNDVR_LOG(where, "Uuuh. We have more than 65535 fields ??? Bad idea.\n");
        out.setstate(std::ios::failbit);
        return out;
    }
    // Must be fetched and written before finalize runs, since that frees the m_names buffer `text`
    // may point into.
    size_t textLength = 0;
    const char* text = namesText(textLength);
    zdb_header_t header{};
    header.magic = ZDB_MAGIC;
    header.documents = m_documents;
    header.fields = m_fields;
    header.columnsEnd = m_columnsEnd;
    header.textLength = static_cast<uint32_t>(textLength);
    header.vendorField = static_cast<uint32_t>(m_vendorField);
    zndvr_io::writeRecord(out, header);
    // Load reads in this order, and nothing marks the borders between the parts except the sizes
    // in the header and the descriptors.
    zndvr_io::writeArray(out, m_descs);
    for (const std::vector<uint8_t>& column : m_columns) zndvr_io::writeArray(out, column);
    zndvr_io::writeExact(out, text, textLength);
    if (!finalize()) {
        ZNDVR_LOG(where, "Uuuh. Failed to finalize. Bad idea.\n");
        out.setstate(std::ios::failbit);
    }
    return out;
}

// ---- reading -------------------------------------------------------------------------

bool ZNDVR_InfoMine_ZDB::Open(const std::string& path) {
    // Closing first means that a failed open leaves no input behind instead of the previous one.
    Close();
    auto file = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
    if (!file->is_open()) return false;
    // m_file owns the stream; m_input only points to it and is what the load methods read from.
    m_file = std::move(file);
    m_input = m_file.get();
    return true;
}

// Drops the pointer together with the file behind it. The loaded columns stay in memory, but with
// m_ready cleared the getters refuse them.
int ZNDVR_InfoMine_ZDB::Close() {
    m_input = nullptr;
    m_file.reset();
    m_ready = false;
    m_swap = false;
    return 0;
}

bool ZNDVR_InfoMine_ZDB::readHeader(std::istream& in, zdb_header_t& header, bool& swap) {
    static const char* const where = "ZNDVR_InfoMine_ZDB::LoadHeader";
    swap = false;
    if (!zndvr_io::readRecord(in, header)) {
        ZNDVR_LOG(where, "ZDB stream too short for its header.\n");
        return false;
    }
    // The magic number doubles as the test for byte order: if it matches only after the header is
    // swapped, the stream was written with the other order, and the descriptors and numeric
    // columns need swapping as well.
    if (header.magic != ZDB_MAGIC) {
        ZNDVR_LOG(where, "ZDB stream possibly has header with different endian.\n");
        ZNDVR_Endian<zdb_header_t>.swap(header);
        if (header.magic != ZDB_MAGIC) {
            ZNDVR_LOG(where, "ZDB stream has invalid header.\n");
            return false;
        }
        swap = true;
        ZNDVR_LOG(where, "ZDB stream needs endian swap.\n");
    }
    return true;
}

// Gives the counts without the contents: m_ready stays false, so the getters do not answer. The
// stream is left behind the header, while Load expects to start in front of one.
int ZNDVR_InfoMine_ZDB::LoadHeader() {
    if (m_input == nullptr) return -1;
    resetContents();
    zdb_header_t header{};
    bool swap = false;
    if (!readHeader(*m_input, header, swap)) return -1;
    m_swap = swap;
    m_documents = header.documents;
    m_fields = header.fields;
    m_columnsEnd = header.columnsEnd;
    m_textLength = header.textLength;
    m_vendorField = static_cast<int32_t>(header.vendorField & 0xFFFFu);
    // The header's length in 32-bit words, which a caller can tell from the -1 of a failure.
    return static_cast<int>(sizeof(header) / sizeof(uint32_t));
}

int ZNDVR_InfoMine_ZDB::Load() {
    if (m_input == nullptr) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZDB::Load", "No ZDB input open.\n");
        return -1;
    }
    return Load(*m_input);
}

int ZNDVR_InfoMine_ZDB::Load(std::istream& in) {
    // Reads everything into locals and moves it into the members at the very end, so a failed load
    // leaves an empty table that is not ready.
    static const char* const where = "ZNDVR_InfoMine_ZDB::Load";
    resetContents();

    // Everything read below is checked against what the stream holds before
    // anything is allocated for it.
    const std::streampos start = in.tellg();
    const int64_t size = zndvr_io::streamSize(in);
    if (start == std::streampos(-1) || size < 0) {
        ZNDVR_LOG(where, "ZDB stream cannot tell its size.\n");
        return -2;
    }
    // The table may start anywhere in the stream; offsets count from `start`. At position 200 of
    // 1000 bytes there are 800 available.
    const uint64_t available =
        static_cast<uint64_t>(std::max<int64_t>(0, size - static_cast<int64_t>(start)));

    zdb_header_t header{};
    bool swap = false;
    if (!readHeader(in, header, swap)) return -2;
    if (header.fields == 0) {
        ZNDVR_LOG(where, "ZDB stream has no fields.\n");
        return -3;
    }
    const uint64_t descEnd = kHeaderSize + kDescSize * header.fields;
    // This also bounds the number of fields, because the descriptors must end before columnsEnd,
    // and that must lie within the stream. Only then is memory taken for them.
    if (header.columnsEnd < descEnd ||
        static_cast<uint64_t>(header.columnsEnd) + header.textLength > available) {
        ZNDVR_LOG(where,
                  "ZDB header does not fit its stream: %lu fields, columns end %lu, text %lu, "
                  "stream %lu bytes.\n",
                  static_cast<unsigned long>(header.fields),
                  static_cast<unsigned long>(header.columnsEnd),
                  static_cast<unsigned long>(header.textLength),
                  static_cast<unsigned long>(available));
        return -2;
    }

    std::vector<t_fieldDesc> descs;
    if (!zndvr_io::readArray(in, descs, header.fields)) {
        ZNDVR_LOG(where, "ZDB stream too short for %lu field descriptors.\n",
                  static_cast<unsigned long>(header.fields));
        return -5;
    }
    // Must come before the checks below, which compare the descriptors' numbers with the header's.
    if (swap) ZNDVR_Endian<std::vector<t_fieldDesc>>.swap(descs);

    // A column of no width stores nothing, and would let a stream of a few
    // bytes claim billions of rows for every reader to walk.
    uint64_t running = descEnd;
    for (size_t i = 0; i < descs.size(); ++i) {
        const t_fieldDesc& d = descs[i];
        // Each column has to begin exactly where the one before it ended, which rules out gaps and
        // overlaps. A text offset equal to textLength is accepted: it meets the NUL added behind
        // the text and reads as empty.
        if (d.column != running || d.size == 0 || d.name > header.textLength ||
            d.comment > header.textLength) {
            ZNDVR_LOG(where, "ZDB field descriptor %lu is inconsistent.\n",
                      static_cast<unsigned long>(i));
            return -4;
        }
        running += static_cast<uint64_t>(d.size) * header.documents;
        // Once past the end the sum cannot come back, so the comparison below is sure to refuse
        // the table.
        if (running > header.columnsEnd) break;
    }
    if (running != header.columnsEnd) {
        ZNDVR_LOG(where, "ZDB columns do not end at %lu.\n",
                  static_cast<unsigned long>(header.columnsEnd));
        return -4;
    }

    // The walk above bounded the columns by the stream, so their memory is
    // no larger than what the stream holds.
    std::vector<std::vector<uint8_t>> columns;
    if (!allocateColumns(descs, header.documents, columns, where)) return -5;
    for (size_t i = 0; i < descs.size(); ++i) {
        const t_fieldDesc& d = descs[i];
        if (!zndvr_io::readExact(in, columns[i].data(), columns[i].size())) {
            ZNDVR_LOG(where, "ZDB stream too short for column %lu.\n",
                      static_cast<unsigned long>(i));
            return -5;
        }
        // After this the values are in the machine's own order, and the getters need not know
        // about the swap.
        if (swap && isSwappedWidth(d.kind, d.size)) reverseValues(columns[i], d.size);
    }

    std::vector<char> text;
    if (!zndvr_io::tryResize(text, static_cast<size_t>(header.textLength) + 1) ||
        !zndvr_io::readExact(in, text.data(), header.textLength)) {
        ZNDVR_LOG(where, "ZDB stream too short for its names text.\n");
        return -5;
    }
    text[header.textLength] = '\0';

    m_swap = swap;
    m_documents = header.documents;
    m_fields = header.fields;
    m_columnsEnd = header.columnsEnd;
    m_textLength = header.textLength;
    m_vendorField = static_cast<int32_t>(header.vendorField & 0xFFFFu);
    // From here on nothing can fail. m_types stays empty, because the stream holds no type codes:
    // getFieldType answers -1 for a loaded table, and writeZCF writes "string" for its fields.
    m_descs.swap(descs);
    m_columns.swap(columns);
    m_frozen.swap(text);
    m_ready = true;
    return 0;
}

// ---- access ----------------------------------------------------------------------------

bool ZNDVR_InfoMine_ZDB::haveField(int32_t field, bool needColumn) const {
    // A negative field turns into a huge index here, but the test of `field` itself comes first.
    const size_t f = static_cast<size_t>(field);
    return field >= 0 && f < m_fields && f < m_descs.size() && (!needColumn || f < m_columns.size());
}

// Writes one value as text into `out`. 0; -1 no buffer, no such field, or a storage kind or width
// not handled here; -2 negative field; -3 table not ready; -4 no such row. For a refused field or
// row, or a table that is not ready, `out` is set to the empty string.
int ZNDVR_InfoMine_ZDB::getValueText(int32_t field, int64_t row, char* out, size_t outSize) const {
    if (out == nullptr || outSize == 0) return -1;
    if (!m_ready) {
        out[0] = '\0';
        return -3;
    }
    if (field < 0) {
        out[0] = '\0';
        return -2;
    }
    if (!haveField(field, true)) {
        out[0] = '\0';
        return -1;
    }
    const t_fieldDesc& d = m_descs[static_cast<size_t>(field)];
    const std::vector<uint8_t>& column = m_columns[static_cast<size_t>(field)];
    if (row < 0 || row >= static_cast<int64_t>(m_documents) ||
        (static_cast<uint64_t>(row) + 1) * d.size > column.size()) {
        ZNDVR_LOG("ZNDVR_InfoMine_ZDB::getValueText", "Invalid row %ld (have %lu) for field %d.\n",
                  static_cast<long>(row), static_cast<unsigned long>(m_documents),
                  static_cast<int>(field));
        out[0] = '\0';
        return -4;
    }
    const uint8_t* slot = column.data() + static_cast<uint64_t>(row) * d.size;

    // Large enough for any double with two decimals: up to 309 digits, a sign, the point and 2
    // more.
    char number[512];
    std::to_chars_result r{number, std::errc()};
    switch (d.kind) {
        case ZDB_KIND_STRING:
        case 4: {
            const char* s = reinterpret_cast<const char*>(slot);
            // The search ends at the slot's last byte, so a loaded value that fills its slot
            // without a NUL does not run on into the next row.
            copyBounded(out, outSize, s, static_cast<size_t>(std::find(s, s + d.size, '\0') - s));
            return 0;
        }
        case ZDB_KIND_INTEGER: {
            int64_t v = 0;
            if (d.size == 1) {
                // Read through a signed type of the stored width, so that a negative value keeps
                // its sign when it is widened.
                int8_t x;
                std::memcpy(&x, slot, 1);
                v = x;
            } else if (d.size == 2) {
                int16_t x;
                std::memcpy(&x, slot, 2);
                v = x;
            } else if (d.size == 4) {
                int32_t x;
                std::memcpy(&x, slot, 4);
                v = x;
            } else if (d.size == 8) {
                std::memcpy(&v, slot, 8);
            } else {
                return -1;
            }
            r = std::to_chars(number, number + sizeof(number), v);
            break;
        }
        case ZDB_KIND_FLOAT: {
            // Two decimals whatever the column saw, with the C decimal point.
            double v = 0.0;
            if (d.size == 4) {
                float x;
                std::memcpy(&x, slot, 4);
                v = x;
            } else if (d.size == 8) {
                std::memcpy(&v, slot, 8);
            } else {
                return -1;
            }
            // 2 gives "2.00" and 3.14159 gives "3.14".
            r = std::to_chars(number, number + sizeof(number), v, std::chars_format::fixed, 2);
            break;
        }
        default:
            return -1;
    }
    if (r.ec != std::errc()) return -1;
    // to_chars does not terminate its text; copyBounded does, and cuts what does not fit:
    // "1234.50" in a buffer of 5 becomes "1234".
    copyBounded(out, outSize, number, static_cast<size_t>(r.ptr - number));
    return 0;
}

// Gives 255 when the field is known but its type is not. Negative results are errors: -3 not
// ready, -2 negative field, -1 no type entry.
int ZNDVR_InfoMine_ZDB::getFieldType(int32_t field) const {
    if (!m_ready) return -3;
    if (field < 0) return -2;
    if (static_cast<size_t>(field) >= m_types.size()) return -1;
    return m_types[static_cast<size_t>(field)].type;
}

// Serves both name getters. On failure `text` is null; on success it points into m_frozen and
// holds until the table is built, loaded or destroyed.
int ZNDVR_InfoMine_ZDB::nameAt(int32_t field, bool comment, const char*& text) const {
    text = nullptr;
    if (!m_ready) return -3;
    if (field < 0) return -2;
    if (!haveField(field, false)) return -1;
    const t_fieldDesc& d = m_descs[static_cast<size_t>(field)];
    const uint32_t offset = comment ? d.comment : d.name;
    if (m_frozen.size() <= m_textLength || offset > m_textLength) return -1;
    text = m_frozen.data() + offset;
    return 0;
}

int ZNDVR_InfoMine_ZDB::getFieldName(int32_t field, const char*& name) const {
    return nameAt(field, false, name);
}

int ZNDVR_InfoMine_ZDB::getFieldComment(int32_t field, const char*& comment) const {
    return nameAt(field, true, comment);
}

// Makes the field called `name` the vendor field and returns the index in force afterwards. The
// comparison is exact and the first match wins; without a match the old index stays. The names
// come through getFieldName, so the table must be ready.
int32_t ZNDVR_InfoMine_ZDB::overwriteVendorField(const std::string& name) {
    static const char* const where = "ZNDVR_InfoMine_ZDB::overwriteVendorField";
    if (m_fields < 1) return m_vendorField;
    // After LoadHeader the field count is set while there are no descriptors yet.
    const size_t fields = std::min<size_t>(m_fields, m_descs.size());
    for (size_t i = 0; i < fields; ++i) {
        const char* fieldName = nullptr;
        if (getFieldName(static_cast<int32_t>(i), fieldName) != 0) {
            ZNDVR_LOG(where, "Failed to get field %d...\n", static_cast<int>(i));
            continue;
        }
        if (name != fieldName) continue;
        const int32_t index = static_cast<int32_t>(i);
        if (index != m_vendorField) {
            ZNDVR_LOG(where, "overwriting ZDB vendor field via ZCF from %d to %d -> %s\n",
                      static_cast<int>(m_vendorField), static_cast<int>(index), fieldName);
            m_vendorField = index;
        }
        return m_vendorField;
    }
    return m_vendorField;
}

// ---- project file ------------------------------------------------------------------------

int ZNDVR_InfoMine_ZDB::writeZCF(std::ostream& out, const std::string& mainPath,
                                 const std::string& prevName, int32_t first,
                                 int32_t final) const {
    // The whole text is put together first and written in one go, so running out of memory leaves
    // `out` untouched. 0 means that the text was handed to the stream, whose state tells the rest.
    static const char* const where = "ZNDVR_InfoMine_ZDB::writeZCF";
    static const char* const typeWords[] = {"string\t", "amount\t", "integer\t", "date\t",
                                            "phrase\t"};
    std::string text;
    try {
        // Numbers are formatted here, not by the stream, so that no locale
        // (grouping, digits) reaches the file.
        auto decimal = [](int32_t v) {
            // The longest number, "-2147483648", has 11 characters.
            char buf[16];
            const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), v);
            return std::string(buf, r.ptr);
        };
        text += "#-----------Dravenork-Zandavor-Project-Configuration------------------\n";
        text += "#------------------------------Syntax:--------------------------------\n";
        text += "# *               beginning star (... everything else is ignored ...)\n";
        text += "# *XXX\\t          field XXX is required (\\t=TAB)\n";
        text += "# *<XXX><String>  describes relevant parameter\n";
        text += "#---------------------------------------------------------------------\n";
        text += "*<MAIN_PATH><" + mainPath + ">\n";
        text += "*<PREV_NAME><" + prevName + ">\n";
        text += "*<POST_NAME><>\n";
        text += "*<FIRST_MTB><" + decimal(first) + ">\n";
        text += "*<FINAL_MTB><" + decimal(final) + ">\n";

        size_t length = 0;
        // Works before and after finalize, as namesText picks the text in use.
        const char* names = namesText(length);
        const int64_t namesLength = static_cast<int64_t>(length);
        const size_t fields = std::min<size_t>(m_fields, m_descs.size());
        if (m_vendorField >= 0 && static_cast<size_t>(m_vendorField) < fields) {
            text += "*<VENDOR_FIELD><";
            text += zndvr_text::at(names, namesLength, m_descs[static_cast<size_t>(m_vendorField)].name);
            text += ">\n";
        }
        text += "----------------------------------------------------------------------\n";
        text += "# Field\tType\tName\t# Comment...................\n";
        text += "----------------------------------------------------------------------\n";
        // The reader ends its header section here, so the parameters above must stay above this
        // line.
        text += "*<FIELD_DEFINITION_START>\n";

        // The names are padded to the longest one so that the columns line up; the reader skips
        // the blanks between name and type.
        size_t width = 0;
        for (size_t i = 0; i < fields; ++i)
            width = std::max(width, std::strlen(zndvr_text::at(names, namesLength, m_descs[i].name)));
        for (size_t i = 0; i < fields; ++i) {
            const char* name = zndvr_text::at(names, namesLength, m_descs[i].name);
            const char* comment = zndvr_text::at(names, namesLength, m_descs[i].comment);
            // The reader ends a name at its first blank: "Invoice Number" would give the name
            // "Invoice" and the type word "Number", which matches no type, so the line would be
            // dropped.
            if (std::strpbrk(name, " \t") != nullptr)
                ZNDVR_LOG(where, "Field name <%s> holds a blank and cannot be read back.\n", name);
            std::string padded(name);
            padded.resize(std::max(width, padded.size()), ' ');
            const uint8_t type = i < m_types.size() ? m_types[i].type : kNoType;
            // The reader takes only lines beginning with "*" as fields, so the first field's line
            // is not among the required fields it lists.
            if (i != 0) text += '*';
            text += padded;
            text += '\t';
            // A field without a known type is written as "string". The words bring their own TAB.
            // With width 8 and type 1 the line for "Total" is the padded name, TAB, "amount", TAB,
            // the padded name again as alias, TAB and "#" with the comment.
            text += type < 5 ? typeWords[type] : typeWords[0];
            text += padded;
            text += "\t#";
            text += comment;
            text += '\n';
        }
        text += "*<FIELD_DEFINITION_END><>\n";
        // The reader stops at this key and looks for no validators. It reads up to the second ">",
        // so the dashes behind it are just decoration.
        text += "*<VALIDATION><...>----------------------------------------------------\n";
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG(where, "Failed to allocate the project file text.\n");
        return -666;
    }
    zndvr_io::writeExact(out, text.data(), text.size());
    return 0;
}
