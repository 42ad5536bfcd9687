#ifndef ZANDAVOR_STREAMSET_H
#define ZANDAVOR_STREAMSET_H

// The common base of the stream sets: the objects through which a client
// hands the engine a document store. A set owns one store object, keeps the
// client's field declaration with the vocabulary of field types, holds the
// extractor (XTR) stream the engine reads and writes, and says which
// document-table (MTB) and page-image (ZBM) streams it stands on.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zandavor/declaration.h"
#include "zandavor/document.h"
#include "zandavor/export.h"
#include "zandavor/image.h"

class ZNDVR_InfoMine;

namespace QkZandavor {

class ZANDAVOR_API StreamSetBase {
public:
    // Creates the set's store object.
    StreamSetBase();
    // Deletes the store object.
    virtual ~StreamSetBase();

    // A set owns its store; exactly one object may delete it.
    StreamSetBase(const StreamSetBase&) = delete;
    StreamSetBase& operator=(const StreamSetBase&) = delete;

    // True in the base.
    virtual bool Open();
    // Resets the current document and the document count; true in the
    // base. Derived sets return false when their stores could not be
    // finished (indexes or headers not written).
    virtual bool Close();

    // The extractor stream; the set does not own it. Streams a caller hands
    // in are the caller's to guard: the library locks only files it opens
    // itself for writing, so keeping two writers off one stream (or off the
    // file behind it) is up to the caller.
    virtual void SetStreamXTR(std::iostream* stream);
    virtual std::iostream* GetStreamXTR() const;
    // The set's document-table and page-image streams; null in the base.
    virtual std::iostream* GetStreamMTB();
    virtual std::iostream* GetStreamZBM();

    // Takes a copy of the declaration. The field whose constant is exactly
    // "COMPANY" becomes the class field (the highest such id when several
    // are declared): required, and of type "int" unless it is an integer
    // type already; those changes are made in the set's copy only. True
    // exactly when a class field was found.
    bool DeclareFields(const FieldDeclaration& declaration);
    // A copy of the set's declaration (with the class field adjusted).
    FieldDeclaration GetFieldDeclaration() const;

    // -1 when no class field is declared.
    int16_t GetCompanyFieldId() const { return m_companyFieldId; }
    uint32_t GetCurrentDocument() const { return m_currentDocument; }
    void SetCurrentDocument(uint32_t document) { m_currentDocument = document; }
    // Number of documents in the set.
    uint32_t GetTermDocumentNumber() const { return m_termDocumentNumber; }

    // The store; it stays owned by the set.
    ZNDVR_InfoMine* GetInfoMine() { return m_store.get(); }
    const ZNDVR_InfoMine* GetInfoMine() const { return m_store.get(); }

    // Document `document` of the set as a new adapter that the caller owns,
    // with its page bitmaps in `pages` (emptied first); null when there is
    // no store or the document cannot be read. The fields given back are
    // those of the store's field database: a plain batch, which has none
    // until a store is built from it, gives its documents without fields.
    std::unique_ptr<DocumentAdapter> GetDocumentAdapter(uint32_t document,
                                                        std::vector<Bitmap>& pages);

protected:
    // Type name to stored type code.
    const std::map<std::string, uint8_t>& fieldTypeCodes() const { return m_fieldTypes; }
    const FieldDeclaration& declaration() const { return m_declaration; }
    void setTermDocumentNumber(uint32_t count) { m_termDocumentNumber = count; }

    int16_t m_companyFieldId = -1;
    uint32_t m_currentDocument = 0;
    uint32_t m_termDocumentNumber = 0;
    std::map<std::string, uint8_t> m_fieldTypes;
    FieldDeclaration m_declaration;
    std::iostream* m_streamXTR = nullptr;
    std::unique_ptr<ZNDVR_InfoMine> m_store;
};

}  // namespace QkZandavor

#endif
