#include "store/zndvr_infomine_extras_build.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "model/zndvr_log.h"
#include "store/zdi_streamset_internal.h"
#include "store/zndvr_filelocks.h"
#include "store/zndvr_infomine.h"
#include "store/zndvr_infomine_mtb.h"
#include "store/zndvr_infomine_zdb.h"
#include "store/zndvr_infomine_zdbzvd_creation.h"
#include "zandavor/batchset.h"
#include "zandavor/declaration.h"
#include "zandavor/infomineset.h"

namespace {

constexpr const char* kMakeInfomine = "make_infomine";
constexpr const char* kMakeZcf = "make_infomine_zcf";
constexpr const char* kCopyFile = "copy_file";

// The builds read the stored words as they were added: the table's merges
// are off while a build runs and are put back at every exit, forcing a
// reload whenever a switch changes.
class MergesOff {
public:
    explicit MergesOff(ZNDVR_InfoMine_MTB& mtb)
        : m_mtb(mtb), m_word(mtb.wordMerging()), m_date(mtb.dateMerging()) {
        // A document already loaded with merging on holds joined words, and the table would hand
        // it out again from its working arrays. With both switches already off nothing is forced,
        // and a loaded document can be reused.
        if (m_word || m_date) m_mtb.setReloadForced(true);
        m_mtb.setWordMerging(false);
        m_mtb.setDateMerging(false);
    }
    ~MergesOff() {
        m_mtb.setWordMerging(m_word);
        m_mtb.setDateMerging(m_date);
    }
    // A copy would put the switches back when it dies, while the build that made it is still
    // running.
    MergesOff(const MergesOff&) = delete;
    MergesOff& operator=(const MergesOff&) = delete;

private:
    // The guard only refers to the table, so the table has to outlive it.
    ZNDVR_InfoMine_MTB& m_mtb;
    bool m_word;
    bool m_date;
};

// Removes the named file at scope exit when it is still empty (no name:
// nothing to do).
class EmptyFileRemover {
public:
    explicit EmptyFileRemover(std::string path) : m_path(std::move(path)) {}
    ~EmptyFileRemover() {
        std::error_code ec;
        if (!m_path.empty() && std::filesystem::file_size(m_path, ec) == 0 && !ec)
            std::filesystem::remove(m_path, ec);
    }
    EmptyFileRemover(const EmptyFileRemover&) = delete;
    EmptyFileRemover& operator=(const EmptyFileRemover&) = delete;

private:
    std::string m_path;
};

// Code of a declared type word; a word outside the five is a string.
int32_t declaredTypeCode(const std::string& type) {
    // The compare is exact: "int" and "integer" share one code, while "Amount" or an empty word
    // falls through to string.
    if (type == "amount") return ZNDVR_FIELD_AMOUNT;
    if (type == "integer" || type == "int") return ZNDVR_FIELD_INTEGER;
    if (type == "date") return ZNDVR_FIELD_DATE;
    if (type == "phrase") return ZNDVR_FIELD_PHRASE;
    return ZNDVR_FIELD_STRING;
}

// Writes the state a finished stream is in; true when it is good.
bool reportStreamState(const char* where, const std::ios& stream) {
    // The tests run from the gravest state down. fail() is also true for a bad stream, so bad()
    // has to be asked first, and what is left after both is a stream that only reached its end.
    if (stream.good()) {
        ZNDVR_LOG(where, "success!\n");
        return true;
    }
    if (stream.bad())
        ZNDVR_LOG(where, "stream is BAD!\n");
    else if (stream.fail())
        ZNDVR_LOG(where, "stream is FAIL!\n");
    else
        ZNDVR_LOG(where, "stream is EOF!\n");
    return false;
}

// Writes `db` (the vendor database when `vendors`) to `path`, created or
// truncated; true when every byte reached the file.
bool writeDatabase(ZNDVR_InfoMine_ZDB& db, const std::string& path, bool vendors) {
    // The flag picks the wording of the log line and nothing else; what is written, and where,
    // comes from the other two arguments.
    if (vendors)
        ZNDVR_LOG(kMakeInfomine, "Writing ZVD to <%s>...\n", path.c_str());
    else
        ZNDVR_LOG(kMakeInfomine, "Writing ZDB to <%s>...\n", path.c_str());
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    // A failed output call leaves its error bits on the stream and close() does not clear them, so
    // the one report at the end covers opening, writing and flushing.
    if (out.is_open()) db.write(out);
    // Closing flushes, so only the state after the close tells.
    if (out.is_open()) out.close();
    else out.setstate(std::ios::failbit);
    return reportStreamState(kMakeInfomine, out);
}

// Same file on disk, whatever spelling or links lead to it; false when
// either does not exist.
bool sameFile(const std::string& a, const std::string& b) {
    // The overload with an error code reports trouble through it instead of throwing. Any error
    // counts as "not the same file", so a destination that does not exist yet never matches.
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
}

// Pads the number with zeros to eight digits: "store" and 3 give "store00000003". A longer number
// is not cut, the name just grows.
std::string numberedName(const std::string& baseName, uint64_t number) {
    // The largest 64-bit number has 20 digits, so the buffer also has room for the closing NUL.
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%08lu", static_cast<unsigned long>(number));
    return baseName + digits;
}

// The overwrite check and the copy loop both run over this list, so an extension added here is
// checked and copied alike.
constexpr const char* kBatchExtensions[] = {".mtb", ".zbm"};

// True when copying batch `index` to `destination` (its numbered name)
// would overwrite its own files or those of any other batch of the list
// (read before it or still to be read): a build never destroys a batch.
bool copyWouldDestroyBatch(const std::vector<std::string>& batches, size_t index,
                           const std::string& destination) {
    // Targets are also compared across extensions, since a link can make a ".zbm" target lead to
    // some batch's ".mtb". One copy costs at most 2 x batches x 2 lookups, so 400 for 100 batches.
    // Batches that got no number are compared too.
    for (const char* to : kBatchExtensions) {
        for (size_t j = 0; j < batches.size(); ++j) {
            for (const char* from : kBatchExtensions) {
                if (!sameFile(destination + to, batches[j] + from)) continue;
                if (j == index)
                    ZNDVR_LOG(kMakeInfomine,
                              "Copying batch <%s> to <%s> would overwrite the batch itself. "
                              "Refusing to generate InfoMine!\n",
                              batches[index].c_str(), (destination + to).c_str());
                else
                    ZNDVR_LOG(kMakeInfomine,
                              "Copying batch <%s> to <%s> would overwrite batch <%s>. "
                              "Refusing to generate InfoMine!\n",
                              batches[index].c_str(), (destination + to).c_str(),
                              batches[j].c_str());
                return true;
            }
        }
    }
    return false;
}

// The client's declaration decides the types of the fields it names; the
// documents' stored types serve the others. Field 0 (the document's name)
// always stays a string.
void applyDeclaredTypes(MtbCollect& collect, const QkZandavor::FieldDeclaration& declaration) {
    for (size_t i = 1; i < collect.fieldInfo.size(); ++i) {
        MtbCollectField& field = collect.fieldInfo[i];
        const int16_t id = declaration.get_field_id(field.name);
        // A field the client did not declare keeps the type and date form that pass 1 gathered.
        if (id == -1) continue;
        field.type = declaredTypeCode(declaration.get_field_type(id));
        // The gathered date form belonged to the stored type, so it is dropped with it, even when
        // the declared type is a date.
        field.dateForm = ZNDVR_DATE_FORM_NONE;
    }
}

}  // namespace

// ---- in memory ------------------------------------------------------------------

uint32_t make_infomine(QkZandavor::BatchStreamSet& set) {
    const uint32_t n = set.GetTermDocumentNumber();
    const int16_t classFieldId = set.GetCompanyFieldId();
    const QkZandavor::FieldDeclaration declaration = set.GetFieldDeclaration();
    const std::string classFieldName =
        classFieldId == -1 ? std::string() : declaration.get_field_name(classFieldId);
    // This test stands before the one for a missing store, so a set without a class field returns
    // its document count whether or not it has a store. A declared ID with an empty name counts as
    // no class field.
    if (classFieldId == -1 || classFieldName.empty()) {
        ZNDVR_LOG(kMakeInfomine, "Have no class field ID...This batch must be for extraction...\n");
        return n;
    }
    ZNDVR_InfoMine* store = set.GetInfoMine();
    const std::string& baseName = set.GetBaseName();
    if (store == nullptr || n == 0) {
        ZNDVR_LOG(kMakeInfomine, "Failed to access batch <%s> (cf %d %p docs %u).\n",
                  baseName.empty() ? "NO BASENAME" : baseName.c_str(),
                  static_cast<int>(classFieldId), static_cast<void*>(store),
                  static_cast<unsigned>(n));
        return 0;
    }
    ZNDVR_LOG(kMakeInfomine, "Batch <%s> has %lu documents.\n", baseName.c_str(),
              static_cast<unsigned long>(n));
    ZNDVR_LOG(kMakeInfomine, "We have %lu fields declared.\n",
              static_cast<unsigned long>(declaration.get_declarations().size()));
    ZNDVR_LOG(kMakeInfomine, "Using field <%s> with ID %d as COMPANY field.\n",
              classFieldName.c_str(), static_cast<int>(classFieldId));
    if (!baseName.empty())
        ZNDVR_LOG(kMakeInfomine, "Preparing ZDB, ZVD, and ZCF files for base name <%s>...\n",
                  baseName.c_str());
    else
        ZNDVR_LOG(kMakeInfomine, "Preparing temporary ZDB and ZVD at some pointer\n");

    // One collector has to live through the three passes: pass 1 fills it, and passes 2 and 3 work
    // from what it holds.
    MtbCollect collect;
    if (!collect.init(classFieldName, std::string())) return 0;
    ZNDVR_InfoMine_MTB& mtb = store->mtb();
    // Set up before pass 1, so that both passes over the table see the same unmerged words.
    MergesOff merges(mtb);
    if (Mtb2zdb_Pass1(collect, mtb) < 0) {
        ZNDVR_LOG(kMakeInfomine, "Pass 1 failed.\n");
        return 0;
    }
    ZNDVR_LOG(kMakeInfomine, "Imported %d docs from MTB in pass 1.\n",
              static_cast<int>(mtb.documentCount()));

    // This has to happen between the passes: the field list exists only after pass 1, and pass 2
    // is the first to use the corrected types.
    applyDeclaredTypes(collect, declaration);

    // A negative result is read here as a batch whose documents do not name the class field, so
    // the caller gets the plain document count. The on-disk build treats the same result as a
    // failure.
    const int32_t processed = suck_my_mtb_pass2(store->zdb(), mtb, collect);
    if (processed < 0) {
        ZNDVR_LOG(kMakeInfomine, "Have no class field ID...This batch must be for extraction...\n");
        return n;
    }
    ZNDVR_LOG(kMakeInfomine, "Processed %d docs from MTB in pass 2.\n", static_cast<int>(processed));
    if (!store->zdb().finalize()) {
        ZNDVR_LOG(kMakeInfomine, "Failed to finalize ZDB.\n");
        return 0;
    }
    ZNDVR_LOG(kMakeInfomine, "Processing pass 3...\n");
    const int32_t vendors = suck_my_mtb_pass3(store->zvd(), collect);
    ZNDVR_LOG(kMakeInfomine, "%d vendors for ZVD.\n", static_cast<int>(vendors));
    // The vendor database is finalized only when pass 3 did not fail; both cases share one
    // message. Zero vendors is accepted.
    if (vendors < 0 || !store->zvd().finalize()) {
        ZNDVR_LOG(kMakeInfomine, "Failed to finalize ZVD.\n");
        return 0;
    }
    // Reached only once both databases are finalized, so a failed build does not select a file.
    store->setCurrentFile(0);
    // Zero would look like a failure to the caller, so a pass 2 that took no document reports the
    // set's own count: with n = 5, a result of 3 returns 3 and a result of 0 returns 5.
    return processed > 0 ? static_cast<uint32_t>(processed) : n;
}

// ---- on disk --------------------------------------------------------------------

uint64_t make_infomine(const QkZandavor::InfoMineStreamSet& set,
                       const std::vector<std::string>& batches, ZNDVR_FileLocks* locks) {
    if (batches.empty()) {
        ZNDVR_LOG(kMakeInfomine, "No batches given. Not generating InfoMine.\n");
        return 0;
    }
    const int16_t classFieldId = set.GetCompanyFieldId();
    const QkZandavor::FieldDeclaration declaration = set.GetFieldDeclaration();
    const std::string classFieldName =
        classFieldId == -1 ? std::string() : declaration.get_field_name(classFieldId);
    if (classFieldId == -1 || classFieldName.empty()) {
        ZNDVR_LOG(kMakeInfomine,
                  "Have no class field in Field Declaration...Refusing to generate InfoMine!\n");
        return 0;
    }
    const std::string& baseName = set.GetBaseName();
    if (baseName.empty()) {
        ZNDVR_LOG(kMakeInfomine, "Have no base name in InfoMineSet...Refusing to generate InfoMine!\n");
        return 0;
    }
    // The project file names the files through the base name; one it cannot
    // hold would give a store that cannot be opened.
    if (!zdi_streamset::storeBaseNameIsValid(baseName, kMakeInfomine)) return 0;

    ZNDVR_DEBUG(kMakeInfomine, "We have %lu fields declared.\n",
                static_cast<unsigned long>(declaration.get_declarations().size()));
    ZNDVR_DEBUG(kMakeInfomine, "Using field <%s> with ID %d as COMPANY field.\n",
                classFieldName.c_str(), static_cast<int>(classFieldId));
    ZNDVR_DEBUG(kMakeInfomine, "Preparing ZDB and ZVD files for base name <%s>...\n",
                baseName.c_str());
    ZNDVR_DEBUG(kMakeInfomine, "We have %lu documents.\n",
                static_cast<unsigned long>(set.GetTermDocumentNumber()));

    QkZandavor::BatchStreamSet batch;
    batch.DeclareFields(declaration);
    ZNDVR_InfoMine* store = batch.GetInfoMine();
    if (store == nullptr) return 0;
    MergesOff merges(store->mtb());
    MtbCollect collect;
    if (!collect.init(classFieldName, std::string())) return 0;

    // Pass 1 over every batch first, so that every field database gets the
    // same columns. It also decides the numbering: only the batches that
    // open with documents get a number, consecutively.
    std::vector<bool> numbered(batches.size(), false);
    size_t planned = 0;
    int64_t pass1Total = 0;
    for (size_t i = 0; i < batches.size(); ++i) {
        batch.SetBaseName(batches[i]);
        if (batch.Open(false) && batch.GetTermDocumentNumber() != 0) {
            const uint32_t m = batch.GetTermDocumentNumber();
            if (Mtb2zdb_Pass1(collect, store->mtb()) < 0) {
                ZNDVR_LOG(kMakeInfomine, "Pass 1 failed on batch <%s>. Not generating InfoMine.\n",
                          batches[i].c_str());
                batch.Close();
                return 0;
            }
            const int32_t t = store->mtb().documentCount();
            ZNDVR_LOG(kMakeInfomine, "Pass1: MTB %lu....%d\n", static_cast<unsigned long>(i),
                      static_cast<int>(t));
            if (static_cast<int64_t>(m) != t)
                ZNDVR_LOG(kMakeInfomine, "WARNING: Rejected %lld documents!\n",
                          static_cast<long long>(static_cast<int64_t>(m) - t));
            pass1Total += t;
            numbered[i] = true;
            ++planned;
        }
        batch.Close();
    }
    ZNDVR_LOG(kMakeInfomine, "Sucked %lld docs from MTB in pass 1.\n",
              static_cast<long long>(pass1Total));

    if (planned == 0) {
        ZNDVR_LOG(kMakeInfomine, "No documents found. Not generating InfoMine.\n");
        ZNDVR_LOG(kMakeInfomine, "Fail. %lu batches no ZCF.\n", 0ul);
        return 0;
    }
    // The project file lists every field; a name it cannot hold would be
    // lost when the store is opened through it.
    for (size_t i = 1; i < collect.fieldInfo.size(); ++i) {
        if (!zdi_streamset::projectFieldNameIsValid(collect.fieldInfo[i].name, kMakeInfomine)) {
            ZNDVR_LOG(kMakeInfomine, "Refusing to generate InfoMine!\n");
            return 0;
        }
    }
    applyDeclaredTypes(collect, declaration);
    // The project file's reader takes at most this many files.
    if (static_cast<int64_t>(planned) - 1 > ZNDVR_InfoMine::kMaxFileSpan) {
        ZNDVR_LOG(kMakeInfomine, "%lu batches are more than one InfoMine holds (%d). Refusing to "
                                 "generate InfoMine!\n",
                  static_cast<unsigned long>(planned),
                  static_cast<int>(ZNDVR_InfoMine::kMaxFileSpan + 1));
        return 0;
    }
    // No batch is destroyed: every copy is checked before anything is written.
    {
        uint64_t k = 0;
        for (size_t i = 0; i < batches.size(); ++i) {
            if (!numbered[i]) continue;
            const std::string destination = numberedName(baseName, k++);
            if (destination != batches[i] && copyWouldDestroyBatch(batches, i, destination))
                return 0;
        }
    }

    // The project file's lock keeps a second build of the same store off
    // until this set closes; each file written is locked before it is
    // truncated. A project file made only for its lock goes again unless
    // the build fills it.
    auto locked = [locks](const std::string& path, bool* created = nullptr) {
        return locks == nullptr || locks->lock(path, true, kMakeInfomine, created);
    };
    bool zcfCreated = false;
    if (!locked(baseName + ".zcf", &zcfCreated)) return 0;
    const EmptyFileRemover zcfIfUnwritten(zcfCreated ? baseName + ".zcf" : std::string());

    uint64_t k = 0;
    int64_t pass2Total = 0;
    for (size_t i = 0; i < batches.size(); ++i) {
        if (!numbered[i]) continue;
        const std::string& source = batches[i];
        batch.SetBaseName(source);
        // The numbering was fixed by pass 1; a batch that no longer opens
        // would shift it.
        if (!batch.Open(false) || batch.GetTermDocumentNumber() == 0) {
            ZNDVR_LOG(kMakeInfomine, "Batch <%s> no longer opens. Not generating InfoMine.\n",
                      source.c_str());
            batch.Close();
            return 0;
        }
        const uint32_t m = batch.GetTermDocumentNumber();
        const int32_t l = suck_my_mtb_pass2(store->zdb(), store->mtb(), collect);
        batch.Close();
        if (l < 0) {
            ZNDVR_LOG(kMakeInfomine, "Pass 2 failed on batch <%s> (%d). Not generating InfoMine.\n",
                      source.c_str(), static_cast<int>(l));
            return 0;
        }
        ZNDVR_LOG(kMakeInfomine, "Pass2: MTB %lu....%d\n", static_cast<unsigned long>(i),
                  static_cast<int>(l));
        if (static_cast<int64_t>(m) != l)
            ZNDVR_LOG(kMakeInfomine, "WARNING: Rejected %lld documents!\n",
                      static_cast<long long>(static_cast<int64_t>(m) - l));
        pass2Total += l;

        const std::string destination = numberedName(baseName, k);
        if (!locked(destination + ".zdb") ||
            !writeDatabase(store->zdb(), destination + ".zdb", false))
            return 0;
        if (destination != source) {
            for (const char* extension : kBatchExtensions)
                if (!locked(destination + extension) ||
                    !copy_file(destination + extension, source + extension))
                    return 0;
        }
        ++k;
    }
    ZNDVR_LOG(kMakeInfomine, "Processed %lld docs from %lu MTBs in pass 2.\n",
              static_cast<long long>(pass2Total), static_cast<unsigned long>(k));
    if (pass1Total != pass2Total)
        ZNDVR_LOG(kMakeInfomine, "WARNING: Number of documents in passes 1 and 2 differ (%lld!=%lld)!\n",
                  static_cast<long long>(pass1Total), static_cast<long long>(pass2Total));

    ZNDVR_LOG(kMakeInfomine, "Processing pass 3...\n");
    const int32_t vendors = suck_my_mtb_pass3(store->zvd(), collect);
    ZNDVR_LOG(kMakeInfomine, "%d vendors for ZVD.\n", static_cast<int>(vendors));
    if (vendors < 0) return 0;
    if (!locked(baseName + ".zvd") || !writeDatabase(store->zvd(), baseName + ".zvd", true))
        return 0;

    if (k == 0 || !make_infomine_zcf(baseName, &store->zdb(), 0, static_cast<int32_t>(k - 1))) {
        ZNDVR_LOG(kMakeInfomine, "Fail. %lu batches no ZCF.\n", static_cast<unsigned long>(k));
        return 0;
    }
    ZNDVR_LOG(kMakeInfomine, "successfully wrote ZCF file for %lu batches.\n",
              static_cast<unsigned long>(k));
    return pass2Total > 0 ? static_cast<uint64_t>(pass2Total) : 0;
}

// ---- project file and copies -------------------------------------------------------

bool make_infomine_zcf(const std::string& baseName, const ZNDVR_InfoMine_ZDB* zdb,
                       int32_t first, int32_t final) {
    if (baseName.empty() || zdb == nullptr) {
        ZNDVR_LOG(kMakeZcf, "Have no base name or no ZDB. No ZCF written.\n");
        return false;
    }
    // Checked here as well, since this function can be called without the build.
    if (!zdi_streamset::storeBaseNameIsValid(baseName, kMakeZcf)) return false;
    // A range the reader refuses would give a store that cannot be opened.
    if (final < first || int64_t{final} - first > ZNDVR_InfoMine::kMaxFileSpan) {
        // The difference is taken in 64 bits, so extreme numbers cannot overflow it. Equal numbers
        // are a span of 0, which is one file and valid.
        ZNDVR_LOG(kMakeZcf, "Files %d to %d cannot form one InfoMine. No ZCF written.\n",
                  static_cast<int>(first), static_cast<int>(final));
        return false;
    }
    // A backslash counts as a separator only when the name holds no slash at all.
    size_t cut = baseName.rfind('/');
    if (cut == std::string::npos) cut = baseName.rfind('\\');
    // The files lie beside the project file, and its reader takes a relative
    // MAIN_PATH from the project file's own directory.
    const std::string mainPath = "./";
    // "data/store" gives "store"; a name without a separator is used whole.
    const std::string prevName = cut == std::string::npos ? baseName : baseName.substr(cut + 1);

    std::ofstream out(baseName + ".zcf", std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        out.setstate(std::ios::failbit);
        return reportStreamState(kMakeZcf, out);
    }
    // The stream state is not reported here, because the text could not be prepared even if the
    // stream is good. The file was created or truncated above and stays in whatever state it
    // reached.
    if (zdb->writeZCF(out, mainPath, prevName, first, final) != 0) {
        out.close();
        ZNDVR_LOG(kMakeZcf, "Failed to prepare the ZCF text.\n");
        return false;
    }
    out.close();
    return reportStreamState(kMakeZcf, out);
}

bool copy_file(const std::string& destination, const std::string& source) {
    ZNDVR_LOG(kCopyFile, "Copying <%s> to <%s>\n", source.c_str(), destination.c_str());
    // Opening the destination truncates it, which would empty the source.
    if (sameFile(destination, source)) {
        ZNDVR_LOG(kCopyFile, "<%s> and <%s> are one file. Not copying.\n", source.c_str(),
                  destination.c_str());
        return false;
    }
    // The source is opened first, so a missing source neither creates nor truncates the
    // destination.
    std::ifstream in(source, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        ZNDVR_LOG(kCopyFile, "Cannot open <%s> for reading.\n", source.c_str());
        return false;
    }
    std::ofstream out(destination, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        ZNDVR_LOG(kCopyFile, "Cannot open <%s> for writing.\n", destination.c_str());
        return false;
    }
    std::vector<char> buffer(1 << 16);
    // The last read comes up short and sets the stream's end and fail bits, but gcount() still
    // tells how much arrived. A file of 100000 bytes is copied as 65536 and then 34464; an empty
    // file ends after one read of nothing.
    while (in && out) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got > 0) out.write(buffer.data(), got);
    }
    // The fail bit is set at a normal end too, so it says nothing here. Reaching the end without a
    // bad stream does, and a loop stopped early by a failed write normally has not reached it.
    const bool readAll = in.eof() && !in.bad();
    // The buffered rest is flushed now, so the test below also catches a disk that fills up at the
    // very end. After a failure the partial destination stays.
    out.close();
    if (!readAll || !out) {
        ZNDVR_LOG(kCopyFile, "Failed to copy <%s> to <%s>.\n", source.c_str(), destination.c_str());
        return false;
    }
    return true;
}
