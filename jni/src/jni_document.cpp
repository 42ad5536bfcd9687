// Natives of the DocumentAdapter peer: construction, copy, scalar members,
// the text byte for byte, and the five element lists as copies.

#include "com_corvantine_velarch_zandavor_DocumentAdapter.h"
#include "jni_peers.h"

using namespace zndvr_jni;

namespace {

template <class E>
using ListSetter = void (DocumentAdapter::*)(const std::vector<E>&);
template <class E>
using ListGetter = const std::vector<E>& (DocumentAdapter::*)() const;

// setDocument<X>Cpp: every entry checked and copied before the document's
// list is replaced.
template <class E>
void setElements(JNIEnv* env, jobject thiz, jobject list, ListSetter<E> setter) {
    runVoid(env, [&] {
        selfOf<DocumentAdapter>(env, thiz);
        const PeerField& pc = peerField<Peer<E>>(env);
        const std::vector<E> items = listToCppObjs<E>(env, list, pc);
        // The list's own code ran meanwhile and may have freed the document.
        (selfOf<DocumentAdapter>(env, thiz)->*setter)(items);
    });
}

// getDocument<X>Cpp: a new peer per element appended to the list. The
// elements are copied first, as the list's add may run code that changes
// or frees the document.
template <class E>
void getElements(JNIEnv* env, jobject thiz, jobject list, ListGetter<E> getter) {
    runVoid(env, [&] {
        const std::vector<E> items = (selfOf<DocumentAdapter>(env, thiz)->*getter)();
        const PeerField& pc = peerField<Peer<E>>(env);
        cppObjsToList(env, items, list, pc);
    });
}

}  // namespace

#define ZNDVR_JNI_DOC(method) Java_com_corvantine_velarch_zandavor_DocumentAdapter_##method

extern "C" {

JNIEXPORT void JNICALL ZNDVR_JNI_DOC(DocumentAdapterCpp)(JNIEnv* env, jobject thiz) {
    constructPeer<DocumentAdapter>(env, thiz);
}

JNIEXPORT void JNICALL ZNDVR_JNI_DOC(DocumentAdapterCpp2)(JNIEnv* env, jobject thiz, jobject other) {
    runVoid(env, [&] {
        requireEmpty<DocumentAdapter>(env, thiz);
        const DocumentAdapter& source = *argument<DocumentAdapter>(env, other, Peer<DocumentAdapter>::text);
        auto copy = std::make_unique<DocumentAdapter>(source);
        setCppObj(env, thiz, copy.get());
        copy.release();
    });
}

JNIEXPORT void JNICALL ZNDVR_JNI_DOC(finalizeCpp)(JNIEnv* env, jobject thiz) {
    finalizePeer<DocumentAdapter>(env, thiz);
}

JNIEXPORT jint JNICALL ZNDVR_JNI_DOC(getDocumentId)(JNIEnv* env, jobject thiz) {
    return getMember<DocumentAdapter>(env, thiz, jint{-1},
                                      [](const DocumentAdapter& d) { return d.GetDocumentId(); });
}

JNIEXPORT void JNICALL ZNDVR_JNI_DOC(setDocumentId)(JNIEnv* env, jobject thiz, jint id) {
    setMember<DocumentAdapter>(env, thiz, [id](DocumentAdapter& d) { d.SetDocumentId(id); });
}

JNIEXPORT jbyteArray JNICALL ZNDVR_JNI_DOC(getDocumentFileNameCpp)(JNIEnv* env, jobject thiz) {
    return run(env, jbyteArray{nullptr}, [&] {
        return charsToByteArray(env, selfOf<DocumentAdapter>(env, thiz)->GetDocumentFileName());
    });
}

JNIEXPORT void JNICALL ZNDVR_JNI_DOC(setDocumentFileNameCpp)(JNIEnv* env, jobject thiz, jbyteArray name) {
    runVoid(env, [&] {
        DocumentAdapter& doc = *selfOf<DocumentAdapter>(env, thiz);
        doc.SetDocumentFileName(byteArrayToChars(env, name));
    });
}

JNIEXPORT jbyteArray JNICALL ZNDVR_JNI_DOC(getDocumentClassNameCpp)(JNIEnv* env, jobject thiz) {
    return run(env, jbyteArray{nullptr}, [&] {
        return charsToByteArray(env, selfOf<DocumentAdapter>(env, thiz)->GetDocumentClassName());
    });
}

JNIEXPORT void JNICALL ZNDVR_JNI_DOC(setDocumentClassNameCpp)(JNIEnv* env, jobject thiz, jbyteArray name) {
    runVoid(env, [&] {
        DocumentAdapter& doc = *selfOf<DocumentAdapter>(env, thiz);
        doc.SetDocumentClassName(byteArrayToChars(env, name));
    });
}

JNIEXPORT jbyteArray JNICALL ZNDVR_JNI_DOC(getDocumentTextCpp)(JNIEnv* env, jobject thiz) {
    return run(env, jbyteArray{nullptr}, [&] {
        const std::string& text = selfOf<DocumentAdapter>(env, thiz)->GetDocumentText();
        return bytesToByteArray(env, text.data(), static_cast<int64_t>(text.size()));
    });
}

JNIEXPORT void JNICALL ZNDVR_JNI_DOC(setDocumentTextCpp)(JNIEnv* env, jobject thiz, jbyteArray text) {
    runVoid(env, [&] {
        DocumentAdapter& doc = *selfOf<DocumentAdapter>(env, thiz);
        doc.SetDocumentText(byteArrayToBytes(env, text));
    });
}

#define ZNDVR_JNI_DOC_LIST(X, Element)                                                                    \
    JNIEXPORT void JNICALL ZNDVR_JNI_DOC(setDocument##X##Cpp)(JNIEnv * env, jobject thiz, jobject list) { \
        setElements<Element>(env, thiz, list, &DocumentAdapter::SetDocument##X);                          \
    }                                                                                                     \
    JNIEXPORT void JNICALL ZNDVR_JNI_DOC(getDocument##X##Cpp)(JNIEnv * env, jobject thiz, jobject list) { \
        getElements<Element>(env, thiz, list, &DocumentAdapter::GetDocument##X);                          \
    }

ZNDVR_JNI_DOC_LIST(Chars, CharInfo)
ZNDVR_JNI_DOC_LIST(Fields, FieldInfo)
ZNDVR_JNI_DOC_LIST(Lines, LineInfo)
ZNDVR_JNI_DOC_LIST(Pages, PageInfo)
ZNDVR_JNI_DOC_LIST(Words, WordInfo)

}  // extern "C"
