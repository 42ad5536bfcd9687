// Natives of the FieldExtractor peer. The native extractor keeps pointers
// to the connected set and to the extractor streams it has used; the peer
// holds their Java peers (field connectedSet, and the list behind
// holdStream/dropStreams) for as long as the extractor may use them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com_corvantine_velarch_zandavor_FieldExtractor.h"
#include "jni_held_peers.h"
#include "jni_peers.h"

using namespace zndvr_jni;
using QkZandavor::BatchStreamSet;
using QkZandavor::FieldDeclaration;
using QkZandavor::FieldExtractor;
using QkZandavor::ValidatorDeclaration;

namespace {

constexpr const char* kSetText = "StreamSetBase.cppObj";
constexpr const char* kExtractorClass = Peer<FieldExtractor>::className;
constexpr const char* kSetClass = Peer<BatchStreamSet>::className;
constexpr HeldField kConnectedSet{kExtractorClass, "connectedSet", "L" ZNDVR_JNI_PACKAGE "BatchStreamSet;",
                                  kSetClass};

// The pointer is read from the peer on every call and is good only until Java code runs that may
// dispose the peer. A native that calls into a caller's list in between has to fetch it again, as
// learnDocuments does.
FieldExtractor& extractorOf(JNIEnv* env, jobject thiz) {
    return *selfOf<FieldExtractor>(env, thiz);
}

// A method of the FieldExtractor class itself (a subclass may declare one
// of the same name).
jmethodID extractorMethod(JNIEnv* env, const LocalRef& cls, const char* name, const char* signature) {
    const jmethodID id = env->GetMethodID(static_cast<jclass>(cls.get()), name, signature);
    check(env);
    return id;
}

// An extractor stream the native extractor may keep using: held until
// disconnect(false) or dispose.
void holdStream(JNIEnv* env, jobject thiz, jobject stream) {
    if (stream == nullptr) return;
    const LocalRef cls(env, env->FindClass(kExtractorClass));
    check(env);
    const jmethodID hold = extractorMethod(env, cls, "holdStream", "(Ljava/lang/Object;)Z");
    const jboolean added = env->CallNonvirtualBooleanMethod(thiz, static_cast<jclass>(cls.get()), hold, stream);
    check(env);
    if (added != JNI_FALSE) acquirePeer(env, stream, kStreamUserClass);
}

void dropStreams(JNIEnv* env, jobject thiz) {
    const LocalRef cls(env, env->FindClass(kExtractorClass));
    check(env);
    const jmethodID drop = extractorMethod(env, cls, "dropStreams", "()[Ljava/lang/Object;");
    const LocalRef held(env, env->CallNonvirtualObjectMethod(thiz, static_cast<jclass>(cls.get()), drop));
    check(env);
    const auto array = static_cast<jobjectArray>(held.get());
    const jsize n = array != nullptr ? env->GetArrayLength(array) : 0;
    for (jsize i = 0; i < n; ++i) {
        const LocalRef stream(env, env->GetObjectArrayElement(array, i));
        check(env);
        if (stream.get() != nullptr) releasePeer(env, stream.get(), kStreamUserClass);
    }
}

void holdSet(JNIEnv* env, jobject thiz, jobject set) {
    holdPeer(env, thiz, kConnectedSet, set);
}

// The documents of a java.util.List of DocumentAdapter peers, in order; a
// null entry or one without document throws "DocumentAdapter.cppObj". The
// library changes them (their lines), so they are used in place.
std::vector<DocumentAdapter*> documentList(JNIEnv* env, jobject list) {
    if (list == nullptr) throwNullPointerException(env, "list");
    const PeerField& pc = peerField<Peer<DocumentAdapter>>(env);
    const ListMethods& m = listMethods(env);
    const jint n = env->CallIntMethod(list, m.size);
    check(env);
    std::vector<DocumentAdapter*> out;
    out.reserve(static_cast<size_t>(n > 0 ? (n < 65536 ? n : 65536) : 0));
    for (jint i = 0; i < n; ++i) {
        const LocalRef entry(env, env->CallObjectMethod(list, m.get, i));
        check(env);
        if (entry.get() == nullptr) throwNullPointerException(env, pc.text);
        if (!env->IsInstanceOf(entry.get(), pc.cls)) {
            const std::string text = "list entry " + std::to_string(i) + " is not a DocumentAdapter";
            throwJava(env, "java/lang/ClassCastException", text.c_str());
        }
        auto* d = fromJlong<DocumentAdapter>(env->GetLongField(entry.get(), pc.field));
        if (d == nullptr) throwNullPointerException(env, pc.text);
        out.push_back(d);
    }
    // Read again after the list's code ran: an entry freed meanwhile throws.
    for (jint i = 0; i < n; ++i) {
        const LocalRef entry(env, env->CallObjectMethod(list, m.get, i));
        check(env);
        if (entry.get() == nullptr ||
            fromJlong<DocumentAdapter>(env->GetLongField(entry.get(), pc.field)) != out[static_cast<size_t>(i)])
            throwNullPointerException(env, pc.text);
    }
    return out;
}

// Copies of the records, as new ExtractedData peers appended to the list.
jint addRecords(JNIEnv* env, const ExtractedData* records, int count, jobject list) {
    if (records == nullptr || count <= 0) return 0;
    // Copied first: the list's add may run code that calls the extractor.
    const std::vector<ExtractedData> copies(records, records + count);
    const PeerField& pc = peerField<Peer<ExtractedData>>(env);
    cppObjsToList(env, copies, list, pc);
    return static_cast<jint>(copies.size());
}

// Converts element by element, because the array helper takes signed values. An index above
// 2147483647 arrives in Java as a negative int, for example 4294967295 as -1.
jintArray indexArray(JNIEnv* env, const std::vector<uint32_t>& indices) {
    const std::vector<int32_t> values(indices.begin(), indices.end());
    return intVectorToIntArray(env, values);
}

void appendArrays(JNIEnv* env, const std::vector<std::vector<uint32_t>>& entries, jobject list) {
    if (list == nullptr) throwNullPointerException(env, "list");
    const ListMethods& m = listMethods(env);
    for (const std::vector<uint32_t>& entry : entries) {
        const LocalFrame frame(env, 2);
        jintArray array = indexArray(env, entry);
        env->CallBooleanMethod(list, m.add, array);
        check(env);
    }
}

// Common body of the two natives prepareDocumentForLimitedLearning and
// prepareDocumentForLimitedLearningCpp.
jint prepare(JNIEnv* env, jobject thiz, jobject document, jshort fieldId, jbyteArray value, jobject box) {
    return run(env, jint{0}, [&] {
        FieldExtractor& ext = extractorOf(env, thiz);
        DocumentAdapter& d = *argument<DocumentAdapter>(env, document, Peer<DocumentAdapter>::text);
        // Copied by value, whereas the document is passed by reference and used in place.
        const BoundingBox b = *argument<BoundingBox>(env, box, Peer<BoundingBox>::text);
        // The value loses its NULs on the way: each becomes a space, and a null array becomes an
        // empty string.
        return static_cast<jint>(ext.prepareDocumentForLimitedLearning(d, fieldId, byteArrayToChars(env, value), b));
    });
}

}  // namespace

// Pastes the method name onto the mangled class name. Together with extern "C" this gives the
// exact symbol the JVM looks up, so a rename of the Java package, class or method has to be
// repeated here.
#define ZNDVR_JNI_FE(method) Java_com_corvantine_velarch_zandavor_FieldExtractor_##method

extern "C" {

JNIEXPORT void JNICALL ZNDVR_JNI_FE(FieldExtractorCpp)(JNIEnv* env, jobject thiz) {
    constructPeer<FieldExtractor>(env, thiz);
}

JNIEXPORT void JNICALL ZNDVR_JNI_FE(finalizeCpp)(JNIEnv* env, jobject thiz) {
    // Saving a changed extractor still writes to its stream.
    finalizePeer<FieldExtractor>(env, thiz, [&] {
        // Lets go of the same two things as disconnect(false), for a peer disposed without that
        // call.
        holdSet(env, thiz, nullptr);
        dropStreams(env, thiz);
    });
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_FE(initialize)(JNIEnv*, jclass) {
    return toJboolean(FieldExtractor::Initialize());
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_FE(connect)(JNIEnv* env, jobject thiz, jobject set) {
    return run(env, jboolean{JNI_FALSE}, [&] {
        FieldExtractor& ext = extractorOf(env, thiz);
        BatchStreamSet* s = argument<BatchStreamSet>(env, set, kSetText);
        const LocalRef setClass(env, env->FindClass(kSetClass));
        check(env);
        const jfieldID xtrField =
            env->GetFieldID(static_cast<jclass>(setClass.get()), "xtrStream", kStreamSignature);
        check(env);
        const LocalRef xtr(env, env->GetObjectField(set, xtrField));
        const bool ok = ext.Connect(static_cast<QkZandavor::StreamSetBase*>(s));
        // A connect first disconnects whatever was connected.
        holdSet(env, thiz, ok ? set : nullptr);
        if (ok) holdStream(env, thiz, xtr.get());
        return toJboolean(ok);
    });
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_FE(declareFields)(JNIEnv* env, jobject thiz, jobject declaration,
                                                       jboolean unused) {
    return run(env, jboolean{JNI_FALSE}, [&] {
        FieldExtractor& ext = extractorOf(env, thiz);
        const FieldDeclaration& d = *argument<FieldDeclaration>(env, declaration, Peer<FieldDeclaration>::text);
        // Despite its name, the parameter unused is handed on to the library.
        return toJboolean(ext.DeclareFields(d, unused != JNI_FALSE));
    });
}

JNIEXPORT jobject JNICALL ZNDVR_JNI_FE(getFieldDeclaration)(JNIEnv* env, jobject thiz, jshort id) {
    return run(env, jobject{nullptr}, [&] {
        const FieldDeclaration copy = extractorOf(env, thiz).GetFieldDeclaration(id);
        return newPeer(env, copy);
    });
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_FE(declareValidators)(JNIEnv* env, jobject thiz, jobject declaration,
                                                           jboolean unused) {
    return run(env, jboolean{JNI_FALSE}, [&] {
        FieldExtractor& ext = extractorOf(env, thiz);
        // Read in place from the argument's peer, without a copy made here.
        const ValidatorDeclaration& d =
            *argument<ValidatorDeclaration>(env, declaration, Peer<ValidatorDeclaration>::text);
        return toJboolean(ext.DeclareValidators(d, unused != JNI_FALSE));
    });
}

JNIEXPORT jobject JNICALL ZNDVR_JNI_FE(getValidatorDeclarationCpp)(JNIEnv* env, jobject thiz) {
    return run(env, jobject{nullptr}, [&] {
        const ValidatorDeclaration copy = extractorOf(env, thiz).GetValidatorDeclaration();
        return newPeer(env, copy);
    });
}

JNIEXPORT void JNICALL ZNDVR_JNI_FE(disconnect)(JNIEnv* env, jobject thiz, jboolean keep) {
    runVoid(env, [&] {
        // The library goes first, while the set and the streams are still held, because it may use
        // them during the disconnect. If it throws, both holds remain.
        extractorOf(env, thiz).Disconnect(keep != JNI_FALSE);
        holdSet(env, thiz, nullptr);
        // With keep set, the extractor may go on using its streams, so only the set is let go.
        if (keep == JNI_FALSE) dropStreams(env, thiz);
    });
}

// Calls the library's Finalize and leaves the native object and both holds in place; disposing the
// peer is the work of finalizeCpp.
JNIEXPORT jboolean JNICALL ZNDVR_JNI_FE(finalizeExtractor)(JNIEnv* env, jobject thiz) {
    return run(env, jboolean{JNI_FALSE}, [&] { return toJboolean(extractorOf(env, thiz).Finalize()); });
}

JNIEXPORT jint JNICALL ZNDVR_JNI_FE(learn)(JNIEnv* env, jobject thiz, jboolean relearnable) {
    return run(env, jint{0}, [&] { return static_cast<jint>(extractorOf(env, thiz).Learn(relearnable != JNI_FALSE)); });
}

JNIEXPORT jint JNICALL ZNDVR_JNI_FE(learnDocuments)(JNIEnv* env, jobject thiz, jobject documents, jobject stream,
                                                    jboolean relearnable) {
    return run(env, jint{0}, [&] {
        extractorOf(env, thiz);
        std::vector<DocumentAdapter*> docs = documentList(env, documents);
        // Passed as it is: the library refuses a missing stream itself.
        std::iostream* s = streamArgument(env, stream, StreamArgument::optional);
        std::vector<std::vector<QkZandavor::Bitmap>> pages;
        pages.reserve(docs.size());
        for (const DocumentAdapter* d : docs) pages.push_back(placeholderPages(*d));
        // The list's code ran meanwhile and may have freed the extractor.
        FieldExtractor& ext = extractorOf(env, thiz);
        if (s != nullptr) holdStream(env, thiz, stream);
        return static_cast<jint>(ext.Learn(docs, pages, s, relearnable != JNI_FALSE));
    });
}

// The unnamed jboolean is ignored, but has to stay in the list to match the Java declaration.
JNIEXPORT void JNICALL ZNDVR_JNI_FE(extractDocument)(JNIEnv* env, jobject thiz, jobject document, jobject stream,
                                                     jboolean, jobject results) {
    runVoid(env, [&] {
        FieldExtractor& ext = extractorOf(env, thiz);
        DocumentAdapter* d = argument<DocumentAdapter>(env, document, Peer<DocumentAdapter>::text);
        std::iostream* s = streamArgument(env, stream);
        // Tested before the extraction, because addRecords would not notice a null list when there
        // are no records.
        if (results == nullptr) throwNullPointerException(env, "list");
        std::vector<QkZandavor::Bitmap> pages = placeholderPages(*d);
        holdStream(env, thiz, stream);
        // The records are reached through a pointer that the extractor hands out, so they are
        // counted and copied before any Java code runs.
        const ExtractedData* records = ext.Extract(d, pages, s);
        addRecords(env, records, ext.GetExtractedDataCount(), results);
    });
}

// Takes a document number and no stream, so there is nothing new to hold. The unnamed jboolean is
// ignored here as well.
JNIEXPORT jint JNICALL ZNDVR_JNI_FE(extractFromStream)(JNIEnv* env, jobject thiz, jint document, jboolean,
                                                       jobject results) {
    return run(env, jint{0}, [&] {
        FieldExtractor& ext = extractorOf(env, thiz);
        if (results == nullptr) throwNullPointerException(env, "list");
        const ExtractedData* records = ext.Extract(document);
        return addRecords(env, records, ext.GetExtractedDataCount(), results);
    });
}

JNIEXPORT jint JNICALL ZNDVR_JNI_FE(getExtractedDataCount)(JNIEnv* env, jobject thiz) {
    return getMember<FieldExtractor>(env, thiz, jint{0},
                                     [](const FieldExtractor& e) { return e.GetExtractedDataCount(); });
}

JNIEXPORT jbyteArray JNICALL ZNDVR_JNI_FE(getExtractedFileNameCpp)(JNIEnv* env, jobject thiz) {
    // Returned as bytes, cut at the first NUL, which leaves the choice of a character encoding to
    // the Java side.
    return run(env, jbyteArray{nullptr},
               [&] { return charsToByteArray(env, extractorOf(env, thiz).GetExtractedFileName()); });
}

JNIEXPORT void JNICALL ZNDVR_JNI_FE(locateTargetCpp)(JNIEnv* env, jobject thiz, jobject document, jbyteArray value,
                                                     jbyteArray type, jobject result) {
    runVoid(env, [&] {
        FieldExtractor& ext = extractorOf(env, thiz);
        DocumentAdapter& d = *argument<DocumentAdapter>(env, document, Peer<DocumentAdapter>::text);
        // appendArrays would throw for this too, but only after the library had done its work.
        if (result == nullptr) throwNullPointerException(env, "list");
        const std::vector<std::vector<uint32_t>> found =
            ext.LocateTarget(d, byteArrayToChars(env, value), byteArrayToChars(env, type));
        appendArrays(env, found, result);
    });
}

JNIEXPORT void JNICALL ZNDVR_JNI_FE(locateTargetsCpp)(JNIEnv* env, jobject thiz, jobject document,
                                                      jobjectArray requests, jobject merged) {
    runVoid(env, [&] {
        FieldExtractor& ext = extractorOf(env, thiz);
        DocumentAdapter& d = *argument<DocumentAdapter>(env, document, Peer<DocumentAdapter>::text);
        if (requests == nullptr) throwNullPointerException(env, "LocateTargetRequest[]");
        if (merged == nullptr) throwNullPointerException(env, Peer<DocumentAdapter>::text);
        const LocalRef requestClass(env, env->FindClass(ZNDVR_JNI_PACKAGE "LocateTargetRequest"));
        check(env);
        const auto rc = static_cast<jclass>(requestClass.get());
        const jfieldID valueField = env->GetFieldID(rc, "fieldValue", "[B");
        check(env);
        const jfieldID typeField = env->GetFieldID(rc, "fieldType", "[B");
        check(env);
        const jfieldID resultField = env->GetFieldID(rc, "result", "Ljava/util/List;");
        check(env);
        // Every request and result list checked before the library runs.
        const jsize n = env->GetArrayLength(requests);
        std::vector<std::string> values, types;
        for (jsize j = 0; j < n; ++j) {
            const LocalRef request(env, env->GetObjectArrayElement(requests, j));
            check(env);
            if (request.get() == nullptr) throwNullPointerException(env, "LocateTargetRequest");
            if (!env->IsInstanceOf(request.get(), rc))
                throwJava(env, "java/lang/ArrayStoreException", "not a LocateTargetRequest");
            const LocalRef list(env, env->GetObjectField(request.get(), resultField));
            if (list.get() == nullptr) throwNullPointerException(env, "LocateTargetRequest.result");
            const LocalRef value(env, env->GetObjectField(request.get(), valueField));
            const LocalRef type(env, env->GetObjectField(request.get(), typeField));
            values.push_back(byteArrayToChars(env, static_cast<jbyteArray>(value.get())));
            types.push_back(byteArrayToChars(env, static_cast<jbyteArray>(type.get())));
        }
        std::unique_ptr<DocumentAdapter> copy;
        const auto results = ext.LocateTargets(d, values, types, copy);
        // Only now the merged peer's old document goes, so it may be the
        // document peer itself; that one keeps its document when no copy
        // was made.
        if (copy != nullptr || !env->IsSameObject(merged, document)) {
            DocumentAdapter* old = getCppObj<DocumentAdapter>(env, merged);
            setCppObj(env, merged, copy.get());
            copy.release();
            delete old;
        }
        for (jsize j = 0; j < n && static_cast<size_t>(j) < results.size(); ++j) {
            const LocalRef request(env, env->GetObjectArrayElement(requests, j));
            check(env);
            // The caller's List.add of an earlier request may have changed
            // the array or a request meanwhile.
            if (request.get() == nullptr) continue;
            const LocalRef list(env, env->GetObjectField(request.get(), resultField));
            if (list.get() == nullptr) continue;
            appendArrays(env, results[static_cast<size_t>(j)], list.get());
        }
    });
}

JNIEXPORT jint JNICALL ZNDVR_JNI_FE(prepareDocumentForLimitedLearning)(JNIEnv* env, jobject thiz, jobject document,
                                                                       jshort fieldId, jbyteArray value,
                                                                       jobject box) {
    return prepare(env, thiz, document, fieldId, value, box);
}

// Same work as the native above; each Java method name needs a symbol of its own.
JNIEXPORT jint JNICALL ZNDVR_JNI_FE(prepareDocumentForLimitedLearningCpp)(JNIEnv* env, jobject thiz,
                                                                          jobject document, jshort fieldId,
                                                                          jbyteArray value, jobject box) {
    return prepare(env, thiz, document, fieldId, value, box);
}

JNIEXPORT void JNICALL ZNDVR_JNI_FE(setUsePositionalInformationForClassification)(JNIEnv* env, jobject thiz,
                                                                                  jboolean on) {
    setMember<FieldExtractor>(env, thiz,
                              [on](FieldExtractor& e) { e.SetUsePositionalInformationForClassification(on != JNI_FALSE); });
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_FE(getUsePositionalInformationForClassification)(JNIEnv* env, jobject thiz) {
    return getMember<FieldExtractor>(env, thiz, jboolean{JNI_FALSE}, [](const FieldExtractor& e) {
        return toJboolean(e.GetUsePositionalInformationForClassification());
    });
}

JNIEXPORT void JNICALL ZNDVR_JNI_FE(setUseUTF8Cpp)(JNIEnv* env, jobject thiz, jboolean on) {
    setMember<FieldExtractor>(env, thiz, [on](FieldExtractor& e) { e.SetUseUTF8(on != JNI_FALSE); });
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_FE(getUseUTF8Cpp)(JNIEnv* env, jobject thiz) {
    return getMember<FieldExtractor>(env, thiz, jboolean{JNI_FALSE},
                                     [](const FieldExtractor& e) { return toJboolean(e.GetUseUTF8()); });
}

}  // extern "C"
