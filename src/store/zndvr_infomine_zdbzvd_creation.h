#ifndef ZNDVR_INFOMINE_ZDBZVD_CREATION_H
#define ZNDVR_INFOMINE_ZDBZVD_CREATION_H

// Derives the field database (ZDB) and the vendor database (ZVD) of a store
// from the field entries its document tables keep, in three passes over the
// documents with one collector:
//   pass 1 collects the field names, their types and longest values;
//   pass 2 turns the collection into a field list, lays out the ZDB, fills
//          one row per document and gathers the vendors;
//   pass 3 lays out the ZVD and fills one row per vendor.
// A build over several tables runs pass 1 over all of them first, so that
// every table's ZDB gets the same columns, then pass 2 table by table on
// the same collector, then pass 3 once.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ZNDVR_InfoMine_MTB;
class ZNDVR_InfoMine_ZDB;

// Name of column 0: the row's (document's or vendor's) name.
inline constexpr const char* ZNDVR_UNIQUENAME = "UNIQUENAME";
// Name of a vendor row whose vendor number text is empty.
inline constexpr const char* ZNDVR_GENERIC_VENDOR_NAME = "Tyrell Corporation Generic Class";

// Date forms of a collected date field.
constexpr uint8_t ZNDVR_DATE_FORM_NONE = 0;
constexpr uint8_t ZNDVR_DATE_FORM_YYYYMMDD = 4;  // eight characters, year month day

// What the collection knows about one field.
struct MtbCollectField {
    std::string name;
    int32_t type = 0;        // field type code 0..4, 255 none
    uint8_t dateForm = ZNDVR_DATE_FORM_NONE;
    uint8_t nonEmpty = 0;    // some value of the field was not empty
};

// The field collector of one build. Field 0 is always UNIQUENAME, the
// document's base name. Per-field vectors are in field order, which is the
// order of the ZDB's columns once the field list is made.
struct MtbCollect {
    uint32_t fields = 0;
    int32_t vendorNumberField = -1;    // -1 until the field list is made
    int32_t vendorNameField = -1;      // the vendor number field when none matches
    uint32_t acceptedDocuments = 0;    // rows pass 2 has filled
    std::string vendorNumberFieldName;
    std::string vendorNameFieldName;   // empty: vendor names are the numbers
    std::vector<uint64_t> longest;     // longest value text per field
    std::map<std::string, uint32_t> fieldIndex;
    std::vector<MtbCollectField> fieldInfo;
    // Vendor number text -> first vendor name text seen for it.
    std::map<std::string, std::string> vendors;

    MtbCollect() = default;
    ~MtbCollect() = default;

    // Starts a build: empties everything (the vendor number field keeps its
    // value), stores the two names and makes UNIQUENAME field 0. False (and
    // logged) when that fails.
    bool init(const std::string& vendorNumberFieldName, const std::string& vendorNameFieldName);

    // Index of the field named `name` (exactly), or -1.
    int32_t find(const std::string& name) const;
};

namespace zndvr_zdbzvd {

// Base name of a document: its table name without the directory part (up
// to the last "\" or "/"), cut at the first ".tif", or else at the first
// ".TIF".
std::string baseName(const char* tableName);

// Reads a vendor number text as an unsigned decimal the way strtoul with a
// 32-bit result does (white space and a sign first), in the C locale, into
// `value`. True when the number uses up the whole text; an empty text does.
bool vendorNumber(const char* text, uint32_t& value);

}  // namespace zndvr_zdbzvd

// Pass 1: collects the fields of every document of the open table `mtb`
// into `collect`. 0; -1 when the collector was not initialised or memory
// runs out (logged).
int32_t Mtb2zdb_Pass1(MtbCollect& collect, ZNDVR_InfoMine_MTB& mtb);

// One field-list line per collected field (the ZDB layout Plain_Direct
// reads). The vendor number field is moved to field 1, right after
// UNIQUENAME, first in the collector itself so that columns and collected
// fields keep one order. Returns the vendor number field index, or -1 when
// no field carries the vendor number field's name.
int32_t Mtb2zdb_GetFieldList(MtbCollect& collect, std::vector<std::string>& lines);

// Pass 2: fills one ZDB row per document of `mtb` (row = document number)
// and gathers the vendors. Returns the number of documents that had field
// entries; -1 when the collector was not initialised or memory runs out.
int32_t Mtb2zdb_Pass2(MtbCollect& collect, ZNDVR_InfoMine_ZDB& zdb, ZNDVR_InfoMine_MTB& mtb);

// Makes the field list, lays `zdb` out with one row per document of `mtb`
// and runs pass 2. Pass 2's count; the negative vendor field index when no
// field is the vendor number field; -1 when the layout is refused.
int32_t suck_my_mtb_pass2(ZNDVR_InfoMine_ZDB& zdb, ZNDVR_InfoMine_MTB& mtb, MtbCollect& collect);

// The two-line field list of the ZVD (vendor name, vendor number) and the
// widths of `zvdCollect`, taken from the vendors of `collect`.
void Mtb2zvd_GetFieldList(MtbCollect& zvdCollect, const MtbCollect& collect,
                          std::vector<std::string>& lines);

// Pass 3: lays `zvd` out and fills one row per vendor of `collect`, in
// ascending (byte-wise) order of the vendor number text. The number of
// vendors; -1 when the layout is refused or memory runs out.
int32_t suck_my_mtb_pass3(ZNDVR_InfoMine_ZDB& zvd, const MtbCollect& collect);

#endif
