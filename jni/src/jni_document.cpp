// Natives of the DocumentAdapter peer: construction, copy, scalar members,
// the text byte for byte, and the five element lists as copies.

#include "com_corvantine_velarch_zandavor_DocumentAdapter.h"
#include "jni_peers.h"

using namespace zndvr_jni;

namespace {

// The exact member type lets the compiler check each setter passed in. One that takes its vector
// by value would not match and would fail to compile.
template <class E>
using ListSetter = void (DocumentAdapter::*)(const std::vector<E>&);
template <class E>
using ListGetter = const std::vector<E>& (DocumentAdapter::*)() const;

// setDocument<X>ArrayCpp: every entry checked and copied before the
// document's list is replaced.
template <class E>
void setElements(JNIEnv* env, jobject thiz, jobjectArray entries, ListSetter<E> setter) {
    runVoid(env, [&] {
        DocumentAdapter& doc = *selfOf<DocumentAdapter>(env, thiz);
        (doc.*setter)(arrayToCppObjs<E>(env, entries, peerField<Peer<E>>(env)));
    });
}

// getDocument<X>ArrayCpp: a new peer per element (no Java code runs while
// they are made, so the document stays).
template <class E>
jobjectArray getElements(JNIEnv* env, jobject thiz, ListGetter<E> getter) {
    return run(env, jobjectArray{nullptr}, [&] {
        const DocumentAdapter& doc = *selfOf<DocumentAdapter>(env, thiz);
        return cppObjsToArray(env, (doc.*getter)(), peerField<Peer<E>>(env));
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
    // The fallback of -1 is also a possible jint id, as setDocumentId passes its argument on
    // without a range check here.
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
        // The name is converted in full before the setter is entered, so a failed conversion keeps
        // the old file name.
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
        // Pointer and length travel together, so zero bytes inside the text survive: a, zero, b is
        // passed on with length 3. The size goes over as 64 bits because a jint ends at 2147483647
        // and a larger text would be misreported.
        return bytesToByteArray(env, text.data(), static_cast<int64_t>(text.size()));
    });
}

JNIEXPORT void JNICALL ZNDVR_JNI_DOC(setDocumentTextCpp)(JNIEnv* env, jobject thiz, jbyteArray text) {
    runVoid(env, [&] {
        DocumentAdapter& doc = *selfOf<DocumentAdapter>(env, thiz);
        doc.SetDocumentText(byteArrayToBytes(env, text));
    });
}

#define ZNDVR_JNI_DOC_LIST(X, Element)                                                                  \
    JNIEXPORT void JNICALL ZNDVR_JNI_DOC(setDocument##X##ArrayCpp)(JNIEnv * env, jobject thiz,          \
                                                                   jobjectArray entries) {              \
        setElements<Element>(env, thiz, entries, &DocumentAdapter::SetDocument##X);                     \
    }                                                                                                   \
    JNIEXPORT jobjectArray JNICALL ZNDVR_JNI_DOC(getDocument##X##ArrayCpp)(JNIEnv * env, jobject thiz) { \
        return getElements<Element>(env, thiz, &DocumentAdapter::GetDocument##X);                       \
    }

// Each use expands to complete function definitions, so no semicolon follows. A further list needs
// a Peer specialization with className and text for its element, plus a DocumentAdapter setter and
// getter of the ListSetter and ListGetter types.
ZNDVR_JNI_DOC_LIST(Chars, CharInfo)
ZNDVR_JNI_DOC_LIST(Fields, FieldInfo)
ZNDVR_JNI_DOC_LIST(Lines, LineInfo)
ZNDVR_JNI_DOC_LIST(Pages, PageInfo)
ZNDVR_JNI_DOC_LIST(Words, WordInfo)

}  // extern "C"
