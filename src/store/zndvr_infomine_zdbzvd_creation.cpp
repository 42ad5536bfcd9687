/*
 * Turns the labelled documents of a ZNDVR_InfoMine_MTB into rows of one ZNDVR_InfoMine_ZDB, and
 * the distinct vendors met on the way into rows of a second one. An MtbCollect carries the state
 * between the steps: init makes field 0, Mtb2zdb_Pass1 gathers field names, types and widths, and
 * suck_my_mtb_pass2 fixes the column order, lays out the database and fills it while noting
 * vendors. suck_my_mtb_pass3 then reads those vendors, so it has to come last. Field positions are
 * shared by the collector's arrays, the field list and the row values, and may not move once the
 * layout is made. Running out of memory in a step ends in a log line and a failure result, not in
 * an exception to the caller.
 */
#include "store/zndvr_infomine_zdbzvd_creation.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "model/zndvr_alphatable.h"
#include "model/zndvr_log.h"
#include "model/zndvr_text.h"
#include "store/zndvr_infomine_mtb.h"
#include "store/zndvr_infomine_zdb.h"

namespace {

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value text as the databases hold it: every white-space control
// character (TAB, line feed, ... carriage return) becomes a blank, so a
// value never breaks a line of a list built from it.
void cleanValue(const char* value, std::string& out) {
    out.assign(value);
    for (char& c : out)
        if ((ZNDVR_AlphaTable_Default.classFlags(c) & AlphaTable::kSpace) != 0) c = ' ';
}

// Drops every "." and "," but the last, which becomes the decimal point:
// 1.234,56 and 1,234.56 both give 1234.56.
void normaliseAmount(const std::string& raw, std::string& out) {
    out.clear();
    // A lone separator is also the last one, so it becomes the decimal point whichever sign it is:
    // "1,234" gives 1.234. Without a separator this is npos, which the loop never compares with,
    // and the text is copied unchanged.
    const size_t last = raw.find_last_of(".,");
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '.' || c == ',') {
            if (i == last) out.push_back('.');
        } else {
            out.push_back(c);
        }
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isBlank(std::string_view text) {
    for (const char c : text)
        if (!isCSpace(c)) return false;
    return true;
}

// Characters of `text` that the field database's float reading uses (white
// space, a sign, a decimal number), 0 when it reads no digit.
size_t amountPrefix(std::string_view text) {
    // std::from_chars takes neither leading white space nor a plus sign, so both are stepped over
    // by hand. The parsed value is thrown away; what counts is how far the reading got.
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // from_chars accepts a minus sign of its own, so without this test "+-5" would pass as a
    // number with two signs.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(begin, end, value, std::chars_format::general);
    // A number too large or too small for a double gives result_out_of_range, which is let through
    // on purpose of length: r.ptr still stands behind the digits, so the prefix is known.
    if (r.ec == std::errc::invalid_argument || r.ptr == begin) return 0;
    // "inf" and "nan" are numbers to from_chars, not amounts.
    if (std::find_if(begin, r.ptr, isDigit) == r.ptr) return 0;
    return static_cast<size_t>(r.ptr - text.data());
}

// The amount a normalised label spells, as a text the field database reads
// (see Mtb2zdb_Pass2). False when it spells none.
bool spelledAmount(const std::string& amount, std::string& out) {
    if (isBlank(amount) || amountPrefix(amount) == amount.size()) {
        out = amount;  // read whole (or no label): as it always was
        return true;
    }
    // The text has something in front of or behind the number, so the search starts at the first
    // digit. In "EUR 8.60" that is position 4, and the copy below gives "8.60".
    const size_t digit = static_cast<size_t>(std::find_if(amount.begin(), amount.end(), isDigit) - amount.begin());
    if (digit == amount.size()) return false;
    // A point directly before the first digit belongs to the number: "$.50" starts at the point
    // and gives ".50", not "50".
    size_t start = digit > 0 && amount[digit - 1] == '.' ? digit - 1 : digit;
    // A sign right before the number, blanks between them allowed.
    size_t before = start;
    while (before > 0 && amount[before - 1] == ' ') --before;
    out.clear();
    // The sign is copied without the blanks that followed it, so "EUR - 8.60" gives "-8.60".
    if (before > 0 && (amount[before - 1] == '-' || amount[before - 1] == '+')) out.push_back(amount[before - 1]);
    // Blanks between digit groups go ("1 356.36"); others stay and end the number.
    for (size_t i = start; i < amount.size(); ++i) {
        if (amount[i] == ' ' && !out.empty() && isDigit(out.back())) {
            size_t next = i;
            while (next < amount.size() && amount[next] == ' ') ++next;
            if (next < amount.size() && isDigit(amount[next])) {
                // Leaves i on the last blank of the run, as the loop's own increment then moves it
                // to the digit. For "1 356.36" the blank at 1 is dropped and copying goes on at 2,
                // giving "1356.36".
                i = next - 1;
                continue;
            }
        }
        out.push_back(amount[i]);
    }
    // Text after the number does not matter here: "8.60 EUR" is kept whole and accepted, because
    // its first four characters read as an amount.
    return amountPrefix(out) > 0;
}

// A date label as the date matcher reads it: eight digits, a month and a day.
bool isYyyymmdd(std::string_view text) {
    // The length and digit tests have to come first, as the arithmetic below indexes up to text[7]
    // and takes each character for a digit.
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), isDigit)) return false;
    const int month = (text[4] - '0') * 10 + (text[5] - '0');
    const int day = (text[6] - '0') * 10 + (text[7] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Storage code for a collected field type; types other than 1 and 2, unknown ones included, are
// held as text. Mtb2zdb_GetFieldList overrides the result for the vendor number field.
const char* storageOf(int32_t type) {
    switch (type) {
        case 1: return "F8";
        case 2: return "I8";
        default: return "S1";
    }
}

// An unknown type gets no type word: the field list then gives the field
// the type of the line before it.
const char* typeWordOf(int32_t type) {
    switch (type) {
        case 0: return "string";
        case 1: return "amount";
        case 2: return "integer";
        case 3: return "date";
        case 4: return "phrase";
        default: return "";
    }
}

const char* commentOf(const MtbCollectField& field) {
    if (field.type == 3 && field.dateForm == ZNDVR_DATE_FORM_YYYYMMDD) return "YYYYMMDD";
    if (field.type == 4) return "multi word";
    return "";
}

// Builds one tab-separated line of the field list. A field "Total" of type 1 gives Total, F8,
// amount and "# ". An empty type word still gets its tabs, so the comment stays in the fourth
// column.
std::string fieldLine(const std::string& name, const char* storage, const char* typeWord,
                      const char* comment) {
    std::string line = name;
    line += '\t';
    line += storage;
    line += '\t';
    line += typeWord;
    line += "\t# ";
    line += comment;
    return line;
}

}  // namespace

// ---- the collector -------------------------------------------------------------

bool MtbCollect::init(const std::string& numberFieldName, const std::string& nameFieldName) {
    try {
        fields = 0;
        vendorNameField = -1;
        acceptedDocuments = 0;
        vendorNumberFieldName = numberFieldName;
        vendorNameFieldName = nameFieldName;
        longest.clear();
        fieldIndex.clear();
        fieldInfo.clear();
        vendors.clear();

        // Field 0 is the document's base name and exists before a document is read. From here on
        // fieldInfo, longest and fieldIndex describe the same fields under the same positions, and
        // a change to one has to be made in the others.
        MtbCollectField unique;
        unique.name = ZNDVR_UNIQUENAME;
        unique.type = 0;
        unique.dateForm = ZNDVR_DATE_FORM_NONE;
        unique.nonEmpty = 1;
        fieldIndex.emplace(unique.name, 0u);
        fieldInfo.push_back(std::move(unique));
        longest.push_back(0);
        fields = 1;
    } catch (const std::bad_alloc&) {
        // Empties the arrays again so that a half-made field 0 cannot be used: Mtb2zdb_Pass1
        // refuses a collector whose fieldInfo or longest is empty.
        fieldIndex.clear();
        fieldInfo.clear();
        longest.clear();
        fields = 0;
        ZNDVR_LOG("MtbCollect::init", "Failed to insert <UNIQUENAME> as field 0 in init!\n");
        return false;
    }
    return true;
}

int32_t MtbCollect::find(const std::string& name) const {
    const auto it = fieldIndex.find(name);
    // The bound check turns an index entry without a matching fieldInfo element into "not found",
    // so callers may use a result of 0 or more as a subscript of fieldInfo.
    if (it == fieldIndex.end() || it->second >= fieldInfo.size()) return -1;
    return static_cast<int32_t>(it->second);
}

namespace zndvr_zdbzvd {

// Reduces a path to the name that identifies a document: "in\0001.tif" and "in/0001.tif" both give
// "0001". The cut is at the first ".tif", whatever follows it, and ".TIF" is looked for only when
// there is no lower-case one. A null pointer gives an empty name.
std::string baseName(const char* tableName) {
    if (tableName == nullptr) return std::string();
    std::string_view s(tableName);
    const size_t slash = s.find_last_of("\\/");
    if (slash != std::string_view::npos) s.remove_prefix(slash + 1);
    size_t cut = s.find(".tif");
    if (cut == std::string_view::npos) cut = s.find(".TIF");
    if (cut != std::string_view::npos) s = s.substr(0, cut);
    return std::string(s);
}

// Converts the leading number of a text and tells whether the whole text was used. value is set in
// both cases: "12a" returns false, while its digits have been scanned up to the "a".
bool vendorNumber(const char* text, uint32_t& value) {
    const char* p = text;
    while (isCSpace(*p)) ++p;
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    // Without digits the reading counts as not begun, as with strtoul. Blanks alone therefore
    // return false, but an empty text returns true, which is why Mtb2zdb_Pass2 tests for a missing
    // number separately.
    const char* end = p == digits ? text : p;
    const int64_t v = zndvr_zdb::parseInteger(text);
    constexpr int64_t kMax = std::numeric_limits<uint32_t>::max();
    // Magnitudes beyond 32 bits are held at 4294967295 in both directions. Within the range a
    // parsed -5 becomes 4294967291.
    if (v > kMax || v < -kMax)
        value = std::numeric_limits<uint32_t>::max();
    else
        value = static_cast<uint32_t>(v);  // a negative number wraps, as strtoul's does
    return *end == '\0';
}

}  // namespace zndvr_zdbzvd

// The database keeps its layout step free of the collector's type; the
// build hands it the collected widths.
int ZNDVR_InfoMine_ZDB::Plain_Direct(const std::vector<std::string>& fieldList,
                                     int32_t vendorField, const MtbCollect& collect) {
    return Plain_Direct(fieldList, vendorField, collect.longest);
}

// ---- pass 1 ------------------------------------------------------------------------

int32_t Mtb2zdb_Pass1(MtbCollect& collect, ZNDVR_InfoMine_MTB& mtb) {
    static const char* const where = "Mtb2zdb_Pass1";
    if (collect.fieldInfo.empty() || collect.longest.empty()) {
        ZNDVR_LOG(where, "Collector has no UNIQUENAME field; init it first.\n");
        return -1;
    }
    try {
        const int32_t documents = mtb.documentCount();
        for (int32_t i = 0; i < documents; ++i) {
            const TabDocs* e = mtb.Load_Document(i);
            // Mtb2zdb_Pass2 skips documents by the same test. The two have to agree, or a document
            // could get a row without its fields and widths having been collected.
            if (e == nullptr || mtb.header().maxFields <= 0 || e->fields == 0 ||
                mtb.fields() == nullptr)
                continue;
            const char* docName = mtb.documentName(i);
            const uint64_t baseLength = zndvr_zdbzvd::baseName(docName).size();
            // Field 0 has no label in the document, so its width comes from the base name, made by
            // the same function that fills the column in pass 2.
            collect.longest[0] = std::max(collect.longest[0], baseLength);

            const char* text = mtb.text();
            const int64_t textLength = e->textLength;
            for (int32_t k = 0; k < e->fields; ++k) {
                const TabField& f = mtb.fields()[k];
                const char* name = zndvr_text::at(text, textLength, f.nameOffset);
                const char* value = zndvr_text::at(text, textLength, f.valueOffset);
                if (std::strchr(value, '\t') != nullptr)
                    ZNDVR_LOG(where, "Great. Found a tabulator in field <%s> text %s. Doc #%d %s\n",
                              name, value, i, docName);
                if (std::strchr(value, '\r') != nullptr)
                    ZNDVR_LOG(where, "Great. Found a \\r in field <%s> text %s. Doc #%d %s\n", name,
                              value, i, docName);
                if (std::strchr(value, '\n') != nullptr)
                    ZNDVR_LOG(where, "Great. Found a \\n in field <%s> text %s. Doc #%d %s\n", name,
                              value, i, docName);
                ZNDVR_DEBUG(where, "Got field %d <%s>\n", k, name);

                // Control characters become blanks, one for one.
                const uint64_t length = std::strlen(value);
                const bool nonEmpty = length > 0;
                const int32_t index = collect.find(name);
                if (index < 0) {
                    MtbCollectField field;
                    field.name = name;
                    // The type comes from the first document that has the field. Later documents
                    // widen the field or mark it non-empty but do not change its type.
                    field.type = f.type;
                    field.dateForm = f.type == ZNDVR_FIELD_DATE ? ZNDVR_DATE_FORM_YYYYMMDD
                                                                : ZNDVR_DATE_FORM_NONE;
                    field.nonEmpty = nonEmpty ? 1 : 0;
                    // The position is taken before the push, so it is that of the new element. The
                    // index entry is made after both arrays have grown, so an allocation failure
                    // in between cannot leave a name pointing past them.
                    const uint32_t next = static_cast<uint32_t>(collect.fieldInfo.size());
                    collect.fieldInfo.push_back(std::move(field));
                    collect.longest.push_back(length);
                    collect.fieldIndex.emplace(name, next);
                    collect.fields = next + 1;
                } else {
                    const size_t at = static_cast<size_t>(index);
                    collect.longest[at] = std::max(collect.longest[at], length);
                    // Once set, the mark stays. A field that was empty in every document keeps 0,
                    // and Mtb2zdb_Pass2 then passes over it.
                    if (nonEmpty) collect.fieldInfo[at].nonEmpty = 1;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG(where, "Out of memory while collecting %lu fields.\n",
                  static_cast<unsigned long>(collect.fieldInfo.size()));
        return -1;
    }
    return 0;
}

// ---- field list --------------------------------------------------------------------

int32_t Mtb2zdb_GetFieldList(MtbCollect& collect, std::vector<std::string>& lines) {
    static const char* const where = "Mtb2zdb_GetFieldList";
    lines.clear();
    collect.vendorNumberField = -1;
    collect.vendorNameField = -1;
    // If collecting broke off between the two pushes, fieldInfo is one longer than longest; the
    // smaller size leaves out the field that has no width.
    const size_t fields = std::min(collect.fieldInfo.size(), collect.longest.size());
    try {
        // The learning and extraction code take learned field 0 (column 1)
        // for the class field, so the vendor number field goes there
        // whatever order the documents listed their fields in.
        int32_t vendor = collect.vendorNumberFieldName.empty()
                             ? -1
                             : collect.find(collect.vendorNumberFieldName);
        if (vendor >= 0 && static_cast<size_t>(vendor) >= fields) vendor = -1;
        if (vendor > 1) {
            const auto first = static_cast<std::ptrdiff_t>(1);
            const auto at = static_cast<std::ptrdiff_t>(vendor);
            // Moves the vendor number field to position 1 and shifts those before it up by one,
            // keeping their order: with the vendor at 3, fields U, A, B, V become U, V, A, B.
            // Field 0 stays, and longest has to be rotated in the same way or the widths would
            // belong to other fields.
            std::rotate(collect.fieldInfo.begin() + first, collect.fieldInfo.begin() + at,
                        collect.fieldInfo.begin() + at + 1);
            std::rotate(collect.longest.begin() + first, collect.longest.begin() + at,
                        collect.longest.begin() + at + 1);
            // The rotation moved several fields, so the positions are written anew by name.
            // Otherwise find would send values to the old columns in pass 2.
            for (size_t i = 0; i < collect.fieldInfo.size(); ++i)
                collect.fieldIndex[collect.fieldInfo[i].name] = static_cast<uint32_t>(i);
            vendor = 1;
        }

        lines.reserve(fields);
        for (size_t i = 0; i < fields; ++i) {
            const MtbCollectField& field = collect.fieldInfo[i];
            const char* storage = storageOf(field.type);
            const char* typeWord = typeWordOf(field.type);
            if (static_cast<int32_t>(i) == vendor) {
                collect.vendorNumberField = vendor;
                // Only the list line is changed. field.type stays as collected, and Mtb2zdb_Pass2
                // goes on preparing the value by that type.
                storage = "I4";
                typeWord = "integer";
                ZNDVR_DEBUG(where, "Found vendor number field at %lu.\n",
                            static_cast<unsigned long>(i));
            } else if (!collect.vendorNameFieldName.empty() &&
                       field.name == collect.vendorNameFieldName) {
                collect.vendorNameField = static_cast<int32_t>(i);
            }
            lines.push_back(fieldLine(field.name, storage, typeWord, commentOf(field)));
            ZNDVR_DEBUG(where, "%s\n", lines.back().c_str());
        }
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG(where, "Out of memory while listing %lu fields.\n",
                  static_cast<unsigned long>(fields));
        // With the number field at -1 the function reports failure, and suck_my_mtb_pass2 stops
        // before laying anything out from a partial list.
        lines.clear();
        collect.vendorNumberField = -1;
    }
    // Without a vendor name field of its own the number serves as the name. This also covers the
    // same field being named for both, since the loop tests for the number first.
    if (collect.vendorNameField == -1) collect.vendorNameField = collect.vendorNumberField;
    return collect.vendorNumberField;
}

// ---- pass 2 ------------------------------------------------------------------------

int32_t Mtb2zdb_Pass2(MtbCollect& collect, ZNDVR_InfoMine_ZDB& zdb, ZNDVR_InfoMine_MTB& mtb) {
    static const char* const where = "Mtb2zdb_Pass2";
    if (collect.fieldInfo.empty()) {
        ZNDVR_LOG(where, "Collector has no UNIQUENAME field; init it first.\n");
        return -1;
    }
    int32_t withFields = 0;
    try {
        zdb.documentNames().clear();
        const size_t fields = collect.fieldInfo.size();
        // One text per column, in field list order, reused for each document.
        std::vector<std::string> values(fields);
        std::string base;
        std::string raw;
        std::string amount;
        const int32_t documents = mtb.documentCount();
        for (int32_t i = 0; i < documents; ++i) {
            const TabDocs* e = mtb.Load_Document(i);
            if (e == nullptr || mtb.header().maxFields <= 0 || e->fields == 0 ||
                mtb.fields() == nullptr) {
                ZNDVR_LOG(where, "FAIL: No fields in doc %d\n", i);
                continue;
            }
            ++withFields;

            const char* docName = mtb.documentName(i);
            // Columns the document does not label have to be empty, not hold the text of the
            // document before.
            for (std::string& v : values) v.clear();
            base = zndvr_zdbzvd::baseName(docName);
            values[0] = base;
            ZNDVR_DEBUG(where, "Document %d: <%s> has %d fields.\n", i, base.c_str(),
                        static_cast<int>(e->fields));

            const char* text = mtb.text();
            const int64_t textLength = e->textLength;
            for (int32_t k = 0; k < e->fields; ++k) {
                const TabField& f = mtb.fields()[k];
                const char* name = zndvr_text::at(text, textLength, f.nameOffset);
                cleanValue(zndvr_text::at(text, textLength, f.valueOffset), raw);
                const int32_t index = collect.find(name);
                if (index < 0 || static_cast<size_t>(index) >= fields) continue;
                const MtbCollectField& field = collect.fieldInfo[static_cast<size_t>(index)];
                if (field.nonEmpty == 0) continue;
                // If a document lists a field twice, both go to the same column and the later one
                // decides.
                std::string& value = values[static_cast<size_t>(index)];
                if (field.type == ZNDVR_FIELD_AMOUNT) {
                    // Labels copied as printed ("$8.20", "EUR 8,60", "1 356,36")
                    // give the number they spell; one that spells none is left
                    // out rather than stored as 0 or as its first digit group.
                    normaliseAmount(raw, amount);
                    if (!spelledAmount(amount, value)) {
                        ZNDVR_LOG(where, "*seufz* broken amount <%s> ? for doc #%d, %s, field <%s>\n",
                                  raw.c_str(), i, docName, name);
                        // spelledAmount can return false without touching its output, so this also
                        // removes what an earlier field of the same name put there.
                        value.clear();
                    }
                } else if (field.type == ZNDVR_FIELD_DATE &&
                           field.dateForm == ZNDVR_DATE_FORM_YYYYMMDD) {
                    if (isYyyymmdd(raw)) {
                        value = raw;
                    } else {
                        if (!raw.empty())
                            ZNDVR_LOG(where, "*seufz* broken date <%s> ? for doc #%d, %s, field <%s>\n",
                                      raw.c_str(), i, docName, name);
                        value.clear();
                    }
                } else {
                    value = raw;
                }
                ZNDVR_DEBUG(where, "%d: Field <%s> = <%s>\n", k, name, value.c_str());
            }

            // These positions are set by Mtb2zdb_GetFieldList, which therefore has to run before
            // this pass.
            const int32_t numberField = collect.vendorNumberField;
            const int32_t nameField =
                collect.vendorNameField >= 0 ? collect.vendorNameField : numberField;
            if (numberField < 0 || static_cast<size_t>(numberField) >= fields ||
                static_cast<size_t>(nameField) >= fields) {
                ZNDVR_LOG(where, "FAIL: What do you want...no vendor number index???\n");
            } else {
                const std::string& number = values[static_cast<size_t>(numberField)];
                const std::string& vendorName = values[static_cast<size_t>(nameField)];
                // The converted number serves the log messages only. An invalid number is
                // reported, but the document still gets its row and its vendor entry.
                uint32_t converted = 0;
                if (!zndvr_zdbzvd::vendorNumber(number.c_str(), converted))
                    ZNDVR_LOG(where, "Invalid Vendor number <%s> (strtoul %u) for doc #%d, %s\n",
                              number.c_str(), static_cast<unsigned>(converted), i, docName);
                if (number.empty())
                    ZNDVR_LOG(where, "Brilliant: no vendor number found for doc #%d <%s>\n", i,
                              docName);
                if (vendorName.empty())
                    ZNDVR_LOG(where, "Brilliant: no vendor name found for doc #%d <%s>\n", i,
                              docName);
                // Vendors are told apart by the text of the number, so "007" and "7" are two
                // entries. The first name seen for a number is kept, and a differing one is only
                // logged.
                const auto known = collect.vendors.find(number);
                if (known == collect.vendors.end()) {
                    ZNDVR_LOG(where, "Inserting VENDOR %d name <%s>.\n", static_cast<int>(converted),
                              vendorName.c_str());
                    collect.vendors.emplace(number, vendorName);
                } else if (known->second != vendorName) {
                    ZNDVR_LOG(where,
                              "Brilliant: vendor <%s> found as <%s> but already known as <%s> for "
                              "doc #%d, %s\n",
                              number.c_str(), vendorName.c_str(), known->second.c_str(), i,
                              docName);
                }
            }

            // A second document of the same base name keeps its row (it is
            // still learned with its own class); the name index keeps the
            // first one.
            const bool fresh = zdb.documentNames().emplace(base, collect.acceptedDocuments).second;
            if (!fresh)
                ZNDVR_LOG(where, "FAIL: <%s> %u\n", base.c_str(),
                          static_cast<unsigned>(collect.acceptedDocuments));
            // The document's position in the MTB is passed, not its row. If document 1 of three
            // has no fields, document 2 is passed as 2 although it is the second one accepted.
            if (zdb.AddDocFlds_Direct(values, i) == 0) ++collect.acceptedDocuments;
        }
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG(where, "Out of memory after %d documents.\n", static_cast<int>(withFields));
        return -1;
    }
    return withFields;
}

int32_t suck_my_mtb_pass2(ZNDVR_InfoMine_ZDB& zdb, ZNDVR_InfoMine_MTB& mtb, MtbCollect& collect) {
    static const char* const where = "ZNDVR_InfoMine::suck_my_mtb_pass2";
    std::vector<std::string> lines;
    // Comes first because it may move the vendor number field; the layout and the row values both
    // depend on the final positions.
    const int32_t vendor = Mtb2zdb_GetFieldList(collect, lines);
    if (vendor < 0) {
        ZNDVR_LOG(where, "Found no vendor number field in field list (%d). bye...\n",
                  static_cast<int>(vendor));
        return vendor;
    }
    const int32_t documents = mtb.documentCount();
    ZNDVR_LOG(where, "Processing %d docs in pass 2...\n", static_cast<int>(documents));
    // The count is clamped before the cast, as a negative one would turn into a huge unsigned
    // number.
    zdb.setDocuments(static_cast<uint32_t>(std::max<int32_t>(documents, 0)));
    if (zdb.Plain_Direct(lines, vendor, collect) != 0) {
        ZNDVR_LOG(where, "Failed to lay out the ZDB for %d docs.\n", static_cast<int>(documents));
        return -1;
    }
    // Counts the documents that had fields, whether or not the database took their row, or is -1
    // when memory ran out. A mismatch is logged and the count still returned.
    const int32_t processed = Mtb2zdb_Pass2(collect, zdb, mtb);
    if (processed != documents)
        ZNDVR_LOG(where,
                  "Ohoh...Mismatch in ZDB processed documents vs. MTB documents counts (%d!=%d)!\n",
                  static_cast<int>(processed), static_cast<int>(documents));
    return processed;
}

// ---- pass 3 ------------------------------------------------------------------------

void Mtb2zvd_GetFieldList(MtbCollect& zvdCollect, const MtbCollect& collect,
                          std::vector<std::string>& lines) {
    lines.clear();
    // On this return and the next one lines stays empty, and suck_my_mtb_pass3 takes anything but
    // two lines as failure.
    if (!zvdCollect.init(std::string(), std::string())) return;
    const int32_t numberField = collect.vendorNumberField;
    if (numberField < 0 || static_cast<size_t>(numberField) >= collect.fieldInfo.size()) return;

    uint64_t numberWidth = 0;
    uint64_t nameWidth = 0;
    for (const auto& [number, name] : collect.vendors) {
        numberWidth = std::max<uint64_t>(numberWidth, number.size());
        // An unnamed vendor is stored under the generic name, so its width has to count here.
        // suck_my_mtb_pass3 makes the same substitution, and the two must stay alike.
        nameWidth = std::max<uint64_t>(nameWidth, name.empty() ? std::strlen(ZNDVR_GENERIC_VENDOR_NAME)
                                                               : name.size());
    }

    // Every build names no vendor name field, so the vendor name field is
    // the vendor number field and the list is these two lines in this order.
    const std::string& numberName = collect.fieldInfo[static_cast<size_t>(numberField)].name;
    lines.push_back(fieldLine(ZNDVR_UNIQUENAME, "S1", "string", " vendor name"));
    lines.push_back(fieldLine(numberName, "I4", "integer", " vendor number"));

    // Here field 0, the unique name, holds the vendor name and field 1 the number. The widths, the
    // two lines above and the row values in suck_my_mtb_pass3 all follow this order.
    zvdCollect.longest[0] = nameWidth;
    MtbCollectField number;
    number.name = numberName;
    number.type = ZNDVR_FIELD_INTEGER;
    number.nonEmpty = 1;
    zvdCollect.fieldInfo.push_back(std::move(number));
    zvdCollect.longest.push_back(numberWidth);
    zvdCollect.fieldIndex.emplace(numberName, 1u);
    zvdCollect.fields = 2;
}

int32_t suck_my_mtb_pass3(ZNDVR_InfoMine_ZDB& zvd, const MtbCollect& collect) {
    static const char* const where = "ZNDVR_InfoMine::suck_my_mtb_pass3";
    try {
        // The vendor count is returned as an int32_t, so a larger map is refused before anything
        // is laid out.
        if (collect.vendors.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            ZNDVR_LOG(where, "Too many vendors (%lu) for a ZVD.\n",
                      static_cast<unsigned long>(collect.vendors.size()));
            return -1;
        }
        MtbCollect zvdCollect;
        std::vector<std::string> lines;
        Mtb2zvd_GetFieldList(zvdCollect, collect, lines);
        if (lines.size() != 2) {
            ZNDVR_LOG(where, "Found no vendor number field for the ZVD.\n");
            return -1;
        }
        zvd.setDocuments(static_cast<uint32_t>(collect.vendors.size()));
        if (zvd.Plain_Direct(lines, 0, zvdCollect) != 0) {
            ZNDVR_LOG(where, "Failed to lay out the ZVD for %lu vendors.\n",
                      static_cast<unsigned long>(collect.vendors.size()));
            return -1;
        }
        std::vector<std::string> values(2);
        int64_t row = 0;
        uint64_t stored = 0;
        for (const auto& [number, name] : collect.vendors) {
            values[0] = name.empty() ? ZNDVR_GENERIC_VENDOR_NAME : name;
            // A missing number is written as "0", so the integer column gets a digit to read.
            values[1] = number.empty() ? "0" : number;
            // The row number advances even when a row is refused, whereas stored counts only the
            // rows taken.
            if (zvd.AddDocFlds_Direct(values, row++) == 0) ++stored;
        }
        ZNDVR_LOG(where, "Processed %lu vendor infos for ZVD.\n", static_cast<unsigned long>(stored));
    } catch (const std::bad_alloc&) {
        ZNDVR_LOG(where, "Out of memory while building the ZVD.\n");
        return -1;
    }
    // Returns the number of vendors collected, which can be higher than the number of rows stored.
    return static_cast<int32_t>(collect.vendors.size());
}
