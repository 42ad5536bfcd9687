/*
 * Turns the text of a project file into a ZNDVR_ConfigInfo. Control runs from readFile through
 * openFile to read, which takes the header, the field definitions and the validators in that order
 * from one reader. The sections share the reader's buffer position, line count and failure flag,
 * so each one starts where the one before it stopped. Lines come from nextLine, whose characters
 * come from take, where a throwing buffer is turned into an end of file. The helpers at the top
 * split single lines and keep no state, and readFile hands its result over only after a complete
 * read.
 */
#include "store/zndvr_infomine_zcf.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <string_view>
#include <utility>

#include "model/zndvr_log.h"
#include "store/zndvr_infomine_zdb.h"
#include "zandavor/logger.h"

namespace {

// Messages of the sections carry the store's reading operation as their place.
const char* const kWhere = "ZNDVR_InfoMine::ReadConfigInfo";

struct KeyName {
    const char* name;
    int code;
};

// Names are compared whole and with case, so VALIDATION does not match VALIDATION_START and the
// order of the rows is free. A key that is not listed stays kUnknown.
constexpr KeyName kKeys[] = {
    {"MAIN_PATH", ZNDVR_ConfigReader::kMainPath},
    {"PREV_NAME", ZNDVR_ConfigReader::kPrevName},
    {"POST_NAME", ZNDVR_ConfigReader::kPostName},
    {"FIRST_MTB", ZNDVR_ConfigReader::kFirstMtb},
    {"FINAL_MTB", ZNDVR_ConfigReader::kFinalMtb},
    {"FIELD_DEFINITION_START", ZNDVR_ConfigReader::kFieldDefinitionStart},
    {"FIELD_DEFINITION_END", ZNDVR_ConfigReader::kFieldDefinitionEnd},
    {"VENDOR_FIELD", ZNDVR_ConfigReader::kVendorField},
    {"VALIDATION", ZNDVR_ConfigReader::kValidation},
    {"VALIDATION_START", ZNDVR_ConfigReader::kValidationStart},
    {"VALIDATION_END", ZNDVR_ConfigReader::kValidationEnd},
};

// The position in this table is the type code stored in the field, so reordering the words changes
// the codes. The loop in parseField has the length 5 written out and must follow any change here.
constexpr const char* kTypeWords[] = {"string", "amount", "integer", "date", "phrase"};

struct Param {
    int key = ZNDVR_ConfigReader::kUnknown;
    bool hasValue = false;
    // Points into the line it was parsed from, so it must be copied before the next line is read
    // into that string.
    std::string_view value;
};

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// A line is looked at as C text: up to its first NUL byte.
std::string_view asText(const std::string& line) { return std::string_view(line.c_str()); }

// Tells a line that begins with NUL from a blank one, since asText makes both look empty. The
// first ends a section, the second is skipped.
bool startsWithNul(const std::string& line) { return !line.empty() && line[0] == '\0'; }

// "*<KEY>" followed by "<value>". False when the line is not one, or its key
// or value has no closing ">" on the line.
bool parseParam(std::string_view text, Param& param) {
    if (text.size() < 2 || text[0] != '*' || text[1] != '<') return false;
    const size_t keyEnd = text.find('>', 2);
    if (keyEnd == std::string_view::npos) return false;
    const std::string_view key = text.substr(2, keyEnd - 2);
    param.key = ZNDVR_ConfigReader::kUnknown;
    for (const KeyName& k : kKeys) {
        if (key == k.name) {
            param.key = k.code;
            break;
        }
    }
    param.hasValue = false;
    param.value = {};
    // The value must follow the key at once; a blank between them means no value. An empty "<>"
    // does count as a value, so a key can set its text to empty.
    if (keyEnd + 1 < text.size() && text[keyEnd + 1] == '<') {
        const size_t valueEnd = text.find('>', keyEnd + 2);
        if (valueEnd != std::string_view::npos) {
            param.hasValue = true;
            // In "*<FIRST_MTB><12>" keyEnd is 11 and valueEnd is 15, so the value starts at 13 and
            // has 15 - 11 - 2 = 2 characters. It ends at the first ">", so it cannot contain one.
            param.value = text.substr(keyEnd + 2, valueEnd - keyEnd - 2);
            return true;
        }
    }
    // Only the start of the field definitions counts without a value part.
    return param.key == ZNDVR_ConfigReader::kFieldDefinitionStart;
}

// The file number, read as a wide integer and held to the 32-bit range so
// that no later arithmetic on the range can wrap.
int32_t fileNumber(std::string_view value) {
    // parseInteger wants C text, and a view into the line has no NUL where the value ends.
    const std::string text(value);
    const int64_t wide = zndvr_zdb::parseInteger(text.c_str());
    // The clamp has to come before the cast: 3000000000 becomes 2147483647 here, where the cast
    // alone would give a negative number.
    return static_cast<int32_t>(std::clamp<int64_t>(wide, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::string mainPath(std::string_view value) {
    std::string path(value);
    // Replaces every "~", not just a leading one: "~/data" becomes "./data" and then, with its
    // separator added, "./data/".
    std::replace(path.begin(), path.end(), '~', '.');
    // An empty path stays empty: the check reports it instead of turning
    // it into the root directory.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
    return path;
}

// One word of a field line starting at `p`, which must be followed by a
// TAB or blank; `p` moves past that one separator.
bool fieldWord(std::string_view text, size_t& p, std::string& word) {
    const size_t begin = p;
    while (p < text.size() && !isBlankOrTab(text[p])) ++p;
    word.assign(text.substr(begin, p - begin));
    // A word that runs to the end of the line is refused, though `word` is already set by then. A
    // field line that stops right after its alias is therefore no field.
    if (p >= text.size()) return false;
    ++p;
    return true;
}

// "*" name, separators, type word, separator, alias, separator, anything.
bool parseField(std::string_view text, ZNDVR_RequiredField& field) {
    // Starts behind the "*", which the caller has checked. "*Name  String Nm x" gives name "Name",
    // type code 0 and alias "Nm". Several separators may stand between name and type, but a second
    // one after the type word makes the alias empty.
    size_t p = 1;
    std::string name, typeWord, alias;
    if (!fieldWord(text, p, name)) return false;
    while (p < text.size() && isBlankOrTab(text[p])) ++p;
    if (!fieldWord(text, p, typeWord)) return false;
    if (!fieldWord(text, p, alias)) return false;
    for (char& c : typeWord)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (int code = 0; code < 5; ++code) {
        if (typeWord == kTypeWords[code]) {
            // The field is written only once the type word is known, so a refused line leaves it
            // untouched.
            field.zdbIndex = -1;
            field.type = code;
            field.name = std::move(name);
            field.alias = std::move(alias);
            return true;
        }
    }
    return false;
}

}  // namespace

// Only the buffer is kept: the stream must outlive the reader, and its state flags are neither
// looked at nor set.
ZNDVR_ConfigReader::ZNDVR_ConfigReader(std::istream& in) : m_buf(in.rdbuf()) {}

// The file's buffer is read directly, so nothing turns its failures into a
// stream state: a file buffer throws when the read itself fails (a
// directory, an I/O error). Such a failure ends the file, and is reported.
int ZNDVR_ConfigReader::take(bool advance) {
    using traits = std::char_traits<char>;
    // Once a read has failed the buffer is not touched again, which keeps the failure to one
    // message and makes every later call report the end.
    if (m_buf == nullptr || m_failed) return traits::eof();
    try {
        // The result stays an int so that a 0xFF byte (255) is not mistaken for EOF.
        return advance ? m_buf->sbumpc() : m_buf->sgetc();
    } catch (const std::exception& e) {
        m_failed = true;
        ZNDVR_LOG(kWhere, "Cannot read the project file after line %lu: %s\n", m_lineNumber,
                  e.what());
        return traits::eof();
    }
}

bool ZNDVR_ConfigReader::atEnd() { return take(false) == std::char_traits<char>::eof(); }

bool ZNDVR_ConfigReader::nextLine(std::string& line) {
    using traits = std::char_traits<char>;
    if (m_buf == nullptr) return false;
    for (;;) {
        line.clear();
        // Taking one character before counting keeps a final LF from producing an extra empty
        // line: "a\n" is one line, and so is "a".
        int c = take(true);
        if (c == traits::eof()) return false;
        // Skipped lines are counted too, so the numbers in the messages match the file.
        ++m_lineNumber;
        // Keep one character more than fits, for a CR before the LF.
        bool overlong = false;
        for (; c != traits::eof() && c != '\n'; c = take(true)) {
            if (line.size() <= MAX_LINE)
                line.push_back(static_cast<char>(c));
            else
                overlong = true;
        }
        // With 2047 characters and a CR, 2048 are kept, the CR goes and the line fits. With 2048
        // characters and no CR nothing is removed, and the size test below rejects the line. In an
        // overlong line a CR in the last kept place is not the line's end, so it stays.
        if (!line.empty() && line.back() == '\r' && !overlong) line.pop_back();
        if (!overlong && line.size() <= MAX_LINE) return true;
        // A long line is dropped whole rather than read as two.
        ZNDVR_LOG(kWhere, "Skipping line %lu of the project file: longer than %lu characters.\n",
                  m_lineNumber, static_cast<unsigned long>(MAX_LINE));
    }
}

int ZNDVR_ConfigReader::readHeader(ZNDVR_ConfigInfo& info) {
    std::string line;
    while (nextLine(line)) {
        if (startsWithNul(line)) return -1;
        Param param;
        if (!parseParam(asText(line), param)) continue;
        // Tested before the value check because this key is accepted without a value.
        if (param.key == kFieldDefinitionStart) return 0;
        if (!param.hasValue) continue;
        // A key that appears twice keeps its last value. Keys of the later sections have no effect
        // in the header.
        switch (param.key) {
            case kMainPath: info.mainPath = mainPath(param.value); break;
            case kPrevName: info.prevName.assign(param.value); break;
            case kPostName: info.postName.assign(param.value); break;
            case kFirstMtb: info.first = fileNumber(param.value); break;
            case kFinalMtb: info.final = fileNumber(param.value); break;
            case kVendorField: info.vendorField.assign(param.value); break;
            default: break;
        }
    }
    return -1;
}

int ZNDVR_ConfigReader::readFieldDefinitions(ZNDVR_ConfigInfo& info) {
    std::string line;
    while (nextLine(line)) {
        if (startsWithNul(line)) return kUnknown;
        const std::string_view text = asText(line);
        // Anything starting with "*<" is taken as a parameter line, so a field name cannot begin
        // with "<".
        if (text.size() >= 2 && text[0] == '*' && text[1] == '<') {
            Param param;
            // The validation keys need a value part to end the section, even an empty one:
            // "*<VALIDATION_START><>" does, "*<VALIDATION_START>" does not.
            if (!parseParam(text, param) || !param.hasValue) continue;
            if (param.key == kValidation) {
                ZNDVR_LOG(kWhere, "Old style ZCF w/o validation strings!\n");
                return kValidation;
            }
            if (param.key == kValidationStart) {
                ZNDVR_LOG(kWhere, "Hit validation start!\n");
                return kValidationStart;
            }
            // FIELD_DEFINITION_END lands here as well. It does not end the section, so a
            // validation key behind it is still found.
            continue;
        }
        if (text.empty() || text[0] != '*') continue;
        ZNDVR_RequiredField field;
        if (parseField(text, field)) info.requiredFields.push_back(std::move(field));
    }
    return kUnknown;
}

void ZNDVR_ConfigReader::readValidators(ZNDVR_ConfigInfo& info) {
    std::string line;
    while (nextLine(line)) {
        if (startsWithNul(line)) return;
        const std::string_view text = asText(line);
        if (text.size() >= 2 && text[0] == '*' && text[1] == '<') {
            Param param;
            // As with the start key, the end key counts only with a value part. Other "*<" lines
            // are dropped, so a validator text cannot begin with "<".
            if (parseParam(text, param) && param.hasValue && param.key == kValidationEnd) return;
            continue;
        }
        if (text.empty() || text[0] != '*') continue;
        // The text is kept exactly as it stands behind the "*", blanks included.
        const std::string_view validator = text.substr(1);
        if (validator.empty()) continue;
        info.validators.emplace_back(validator);
        ZNDVR_LOG(kWhere, "ZCF has validator %d: <%s>\n", static_cast<int>(info.validators.size()),
                  info.validators.back().c_str());
    }
}

// Reports only the first missing value. As -1 marks a number that was not set, a file that gives
// -1 counts as missing it. read does not use the result, so an incomplete configuration can still
// come back from readFile with 0.
int ZNDVR_ConfigReader::check(const ZNDVR_ConfigInfo& info) {
    QkZandavor::Logger& log = QkZandavor::Logger::GetInstance();
    if (info.mainPath.empty()) {
        log.WriteMessage("Config error: missing main path\n");
        return -1;
    }
    if (info.first == -1) {
        log.WriteMessage("Config error: missing first mtb\n");
        return -2;
    }
    if (info.final == -1) {
        log.WriteMessage("Config error: missing final mtb\n");
        return -3;
    }
    return 0;
}

bool ZNDVR_ConfigReader::read(std::istream& in, ZNDVR_ConfigInfo& info) {
    ZNDVR_ConfigReader reader(in);
    // The result is not needed: if the header ran to the end of the file, the next section finds
    // no line and returns kUnknown.
    reader.readHeader(info);
    info.requiredFields.clear();
    const int end = reader.readFieldDefinitions(info);
    info.validators.clear();
    // Only VALIDATION_START leads to validators; after the old VALIDATION key the list stays
    // empty.
    if (end == kValidationStart && !reader.atEnd()) reader.readValidators(info);
    check(info);
    QkZandavor::Logger& log = QkZandavor::Logger::GetInstance();
    for (size_t i = 0; i < info.requiredFields.size(); ++i) {
        const ZNDVR_RequiredField& f = info.requiredFields[i];
        log.WriteMessage("***required %d***<%s> aka <%s> type %d\n", static_cast<int>(i),
                         f.name.c_str(), f.alias.c_str(), static_cast<int>(f.type));
    }
    // Asked last because a failure in any section looks like a normal end of file there.
    return !reader.m_failed;
}

std::string ZNDVR_ConfigReader::directoryOf(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    // Keeps the separator so that a name can be appended directly: "cfg/a.zcf" gives "cfg/", and
    // "a.zcf" gives an empty string.
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool ZNDVR_ConfigReader::isAbsolute(const std::string& path) {
    if (path.empty()) return false;
    if (path[0] == '/' || path[0] == '\\') return true;
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool ZNDVR_ConfigReader::openFile(const std::string& path, std::ifstream& file,
                                  std::string* opened) {
    QkZandavor::Logger& log = QkZandavor::Logger::GetInstance();
    const std::ios::openmode mode = std::ios::in | std::ios::binary;
    auto found = [&](const std::string& name) {
        if (opened != nullptr) *opened = name;
        return true;
    };
    file.open(path, mode);
    if (file.is_open()) {
        log.WriteMessage("... using <%s>-configuration-file...!\n", path.c_str());
        return found(path);
    }
    std::string dotted = path;
    std::replace(dotted.begin(), dotted.end(), '~', '.');
    // A failed open leaves the fail state set, so it is cleared before each further try.
    file.clear();
    file.open(dotted, mode);
    if (file.is_open()) return found(dotted);
    // The fallback lies beside the project file's directory, wherever the
    // process runs.
    const std::string fallback = directoryOf(path) + "../default.zcf";
    file.clear();
    file.open(fallback, mode);
    if (file.is_open()) {
        log.WriteMessage("... using <%s>-configuration-file...!\n", fallback.c_str());
        return found(fallback);
    }
    // The stream goes back closed but with clean flags, so callers must go by the return value and
    // not by the stream's state.
    file.clear();
    log.WriteMessage("... can't open configuration-file <%s>...!\n", path.c_str());
    return false;
}

int ZNDVR_ConfigReader::readFile(const std::string& path, ZNDVR_ConfigInfo& info,
                                 std::string* opened) {
    std::ifstream file;
    // `opened` is set as soon as a file opens, so it can name a file whose reading then fails.
    if (!openFile(path, file, opened)) return -1;
    // A file that fails halfway gives no store: what it would have named
    // is unknown.
    ZNDVR_ConfigInfo readInfo = info;
    // Works on a copy of the caller's values, so keys the file does not name keep them and a
    // failed read changes nothing.
    if (!read(file, readInfo)) {
        QkZandavor::Logger::GetInstance().WriteMessage(
            "... can't read configuration-file <%s>...!\n", path.c_str());
        return -1;
    }
    info = std::move(readInfo);
    return 0;
}
