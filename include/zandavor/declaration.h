#ifndef ZANDAVOR_DECLARATION_H
#define ZANDAVOR_DECLARATION_H

// What a client wants learnt and extracted: the declared fields, and the
// numeric rules that must hold between field values.

#include <cstdint>
#include <map>
#include <string>

#include "zandavor/export.h"

namespace QkZandavor {

// Declared fields by id, with a reverse map from name to id. Type names:
// "string", "amount", "integer" or "int", "date", "phrase" (matched
// exactly). The field whose constant is exactly "COMPANY" is the class
// field; any other non-empty constant marks a constant field.
class ZANDAVOR_API FieldDeclaration {
public:
    struct FieldDecl {
        std::string name;
        std::string type;
        std::string format;
        std::string constant;
        bool required = false;
    };

    FieldDeclaration();
    FieldDeclaration(const FieldDeclaration& other);
    FieldDeclaration& operator=(const FieldDeclaration& other);
    ~FieldDeclaration();

    // False, leaving the declaration as it was, when the id or the name is
    // declared already, or when a field without a constant has a type name
    // outside the list above (logged). A later class field replaces an
    // earlier one.
    bool declare_field(int16_t id, const std::string& name, const std::string& type,
                       const std::string& format, const std::string& constant, bool required);

    // -1 when the name is not declared.
    int16_t get_field_id(const std::string& name) const;
    // An empty string when the id is not declared.
    const std::string& get_field_name(int16_t id) const;
    const std::string& get_field_type(int16_t id) const;
    const std::string& get_field_format(int16_t id) const;
    const std::string& get_field_constant(int16_t id) const;
    // False when the id is not declared.
    bool get_field_is_required(int16_t id) const;
    // -1 when there is no class field.
    int16_t get_company_field_id() const { return m_companyFieldId; }

    std::map<int16_t, FieldDecl>& get_declarations() { return m_declarations; }
    const std::map<int16_t, FieldDecl>& get_declarations() const { return m_declarations; }
    const std::map<std::string, int16_t>& get_inverse_declarations() const {
        return m_inverseDeclarations;
    }

private:
    const FieldDecl* find(int16_t id) const;

    int16_t m_companyFieldId = -1;
    std::map<int16_t, FieldDecl> m_declarations;
    std::map<std::string, int16_t> m_inverseDeclarations;
};

// Validator expression texts by id.
class ZANDAVOR_API ValidatorDeclaration {
public:
    ValidatorDeclaration();
    ValidatorDeclaration(const ValidatorDeclaration& other);
    ValidatorDeclaration& operator=(const ValidatorDeclaration& other);
    ~ValidatorDeclaration();

    // False, keeping the first text, when the id is declared already.
    bool declare_validator(int16_t id, const std::string& text);
    // An empty string when the id is not declared.
    const std::string& get_validator(int16_t id) const;
    const std::map<int16_t, std::string>& get_declarations() const { return m_declarations; }

private:
    std::map<int16_t, std::string> m_declarations;
};

}  // namespace QkZandavor

#endif
