#ifndef ZNDVR_INFOMINE_ZCF_H
#define ZNDVR_INFOMINE_ZCF_H

// Reading the project file (ZCF) that describes a store on disk: the
// directory and name parts of its numbered file set, the range of file
// numbers, the vendor field, the required fields and the validator texts.
// The store object opens its file set from what this gives; the writer of
// the file belongs to the field database (ZNDVR_InfoMine_ZDB::writeZCF).
//
// The file is read line by line. Parameter lines are "*<KEY><value>",
// field lines "*name type alias ..." (TAB or blank between the parts),
// validator lines "*text"; everything else is ignored.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <string>
#include <vector>

// A field the store must offer: found by name among the ZDB columns.
struct ZNDVR_RequiredField {
    int32_t zdbIndex = -1;   // matching ZDB column, -1 until matched
    int32_t type = 0;        // field type code 0..4
    std::string name;
    std::string alias;
};

// What a project file gives. A read changes only the values whose keys the
// file names and replaces both lists; a new store starts as constructed.
struct ZNDVR_ConfigInfo {
    std::string mainPath;    // MAIN_PATH, "~" turned into "." and ending in a separator
    std::string prevName;    // PREV_NAME: file-name part before the number
    std::string postName;    // POST_NAME: file-name part after the number
    std::string vendorField; // VENDOR_FIELD: name of the vendor (class) field
    int32_t first = -1;      // FIRST_MTB
    int32_t final = -1;      // FINAL_MTB
    std::vector<ZNDVR_RequiredField> requiredFields;
    std::vector<std::string> validators;
};

class ZNDVR_ConfigReader {
public:
    // Longest line, without its line break; a longer one is skipped whole.
    static constexpr size_t MAX_LINE = 2047;

    // Key codes of the parameter lines.
    enum Key : int {
        kUnknown = 0,
        kMainPath = 1,
        kPrevName = 2,
        kPostName = 3,
        kFirstMtb = 4,
        kFinalMtb = 5,
        kFieldDefinitionStart = 100,
        kFieldDefinitionEnd = 101,
        kVendorField = 200,
        kValidation = 1000,
        kValidationStart = 1001,
        kValidationEnd = 1002,
    };

    explicit ZNDVR_ConfigReader(std::istream& in);

    // Opens `path` for binary reading, or its form with every "~" turned
    // into ".", or "../default.zcf" beside its directory. False (with its
    // message) when none opens; otherwise the path opened goes to `opened`
    // when given.
    static bool openFile(const std::string& path, std::ifstream& file,
                         std::string* opened = nullptr);

    // Opens the file as openFile does and reads it into `info` (see read).
    // 0, or -1 (logged) when no file opens or the file cannot be read to
    // its end; `info` is then unchanged.
    static int readFile(const std::string& path, ZNDVR_ConfigInfo& info,
                        std::string* opened = nullptr);

    // The directory part of `path`, up to and with its last "/" or "\";
    // empty when it has none.
    static std::string directoryOf(const std::string& path);

    // True when `path` does not depend on the working directory: it starts
    // with "/" or "\", or with a drive letter and ":".
    static bool isAbsolute(const std::string& path);

    // Reads the header, the field definitions and, when the file has one,
    // the validator section; runs the configuration check and lists the
    // required fields. False (logged) when reading the stream failed before
    // its end (the stream's buffer threw); `info` then holds what was read.
    static bool read(std::istream& in, ZNDVR_ConfigInfo& info);

    // 0, -1 missing main path, -2 missing first number, -3 missing final
    // number; writes its message.
    static int check(const ZNDVR_ConfigInfo& info);

    // Header section: until FIELD_DEFINITION_START (0), or the end of the
    // file or a line starting with a NUL byte (-1).
    int readHeader(ZNDVR_ConfigInfo& info);

    // Field definitions: appends one required field per valid field line. Returns the key that ended the section
    // (kValidation, kValidationStart), or kUnknown at the end of the file
    // or a line starting with a NUL byte.
    int readFieldDefinitions(ZNDVR_ConfigInfo& info);

    // Validator section: appends every non-empty validator text until
    // VALIDATION_END, the end of the file or a line starting with a NUL.
    // (read empties both lists before their sections.)
    void readValidators(ZNDVR_ConfigInfo& info);

    // True at the end of the file, and once reading it has failed.
    bool atEnd();

private:
    // The next character (taken when `advance`), or EOF at the end or
    // after a failed read, which is logged once and ends the file.
    int take(bool advance);

    // The next line without its line break (LF, or CR LF). False at the
    // end of the file. Lines longer than MAX_LINE are skipped.
    bool nextLine(std::string& line);

    std::streambuf* m_buf;
    unsigned long m_lineNumber = 0;
    bool m_failed = false;
};

#endif
