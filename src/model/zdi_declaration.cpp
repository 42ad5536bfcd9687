#include "zandavor/declaration.h"

#include <string_view>

#include "model/zndvr_log.h"

namespace QkZandavor {

namespace {

// Exactly these seven bytes mark the class field.
const char kClassFieldConstant[] = "COMPANY";

// The type names the stores and the engine know, matched exactly.
bool isKnownType(std::string_view type) {
    for (const std::string_view known : {"string", "amount", "integer", "int", "date", "phrase"})
        if (type == known) return true;
    return false;
}

// The text `member` of a declaration, or an empty string without one.
const std::string& textOf(const FieldDeclaration::FieldDecl* decl,
                          std::string FieldDeclaration::FieldDecl::*member) {
    // Callers receive a reference, so the fallback must outlive the call; a local string would
    // dangle.
    static const std::string empty;
    return decl != nullptr ? decl->*member : empty;
}

}  // namespace

// ---- FieldDeclaration -------------------------------------------------------

FieldDeclaration::FieldDeclaration() = default;

FieldDeclaration::FieldDeclaration(const FieldDeclaration& other) = default;

FieldDeclaration& FieldDeclaration::operator=(const FieldDeclaration& other) = default;

FieldDeclaration::~FieldDeclaration() = default;

bool FieldDeclaration::declare_field(int16_t id, const std::string& name, const std::string& type,
                                     const std::string& format, const std::string& constant,
                                     bool required) {
    // An ordinary field of another type would be stored with no type, and
    // every document holding it refused at learning. The class field and
    // constant fields are not learned by their type and keep any name.
    if (constant.empty() && !isKnownType(type)) {
        ZNDVR_LOG("QkZandavor::FieldDeclaration::declare_field",
                  "Field %d <%s>: unknown type <%s> (string, amount, integer, int, date or phrase).\n",
                  static_cast<int>(id), name.c_str(), type.c_str());
        return false;
    }
    const auto byId = m_declarations.emplace(id, FieldDecl{name, type, format, constant, required});
    const auto byName = m_inverseDeclarations.emplace(name, id);
    if (byId.second && byName.second) {
        if (constant == kClassFieldConstant) m_companyFieldId = id;
        return true;
    }
    // A clash on either side: leave the declaration as it was.
    if (byId.second) m_declarations.erase(byId.first);
    if (byName.second) m_inverseDeclarations.erase(byName.first);
    return false;
}

int16_t FieldDeclaration::get_field_id(const std::string& name) const {
    const auto it = m_inverseDeclarations.find(name);
    return it != m_inverseDeclarations.end() ? it->second : static_cast<int16_t>(-1);
}

const FieldDeclaration::FieldDecl* FieldDeclaration::find(int16_t id) const {
    const auto it = m_declarations.find(id);
    return it != m_declarations.end() ? &it->second : nullptr;
}

const std::string& FieldDeclaration::get_field_name(int16_t id) const {
    return textOf(find(id), &FieldDecl::name);
}

const std::string& FieldDeclaration::get_field_type(int16_t id) const {
    return textOf(find(id), &FieldDecl::type);
}

const std::string& FieldDeclaration::get_field_format(int16_t id) const {
    return textOf(find(id), &FieldDecl::format);
}

const std::string& FieldDeclaration::get_field_constant(int16_t id) const {
    return textOf(find(id), &FieldDecl::constant);
}

bool FieldDeclaration::get_field_is_required(int16_t id) const {
    const FieldDecl* decl = find(id);
    return decl ? decl->required : false;
}

// ---- ValidatorDeclaration ---------------------------------------------------

ValidatorDeclaration::ValidatorDeclaration() = default;

ValidatorDeclaration::ValidatorDeclaration(const ValidatorDeclaration& other) = default;

ValidatorDeclaration& ValidatorDeclaration::operator=(const ValidatorDeclaration& other) =
    default;

ValidatorDeclaration::~ValidatorDeclaration() = default;

bool ValidatorDeclaration::declare_validator(int16_t id, const std::string& text) {
    // The first text for an id wins; a repeat returns false and leaves it in place.
    return m_declarations.emplace(id, text).second;
}

const std::string& ValidatorDeclaration::get_validator(int16_t id) const {
    static const std::string empty;
    const auto it = m_declarations.find(id);
    return it != m_declarations.end() ? it->second : empty;
}

}  // namespace QkZandavor
