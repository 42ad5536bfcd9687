#ifndef ZANDAVOR_JNI_PEERS_H
#define ZANDAVOR_JNI_PEERS_H

// The Java peer classes and their pointer fields, and the natives every
// peer family shares: construction, finalisation, accessors and the
// bounding box.

#include <zandavor/zandavor.h>

#include <istream>
#include <memory>
#include <new>
#include <vector>

#include "jni_glue.h"

#define ZNDVR_JNI_PACKAGE "com/corvantine/velarch/zandavor/"
#define ZNDVR_JNI_STREAM_PACKAGE ZNDVR_JNI_PACKAGE "stdstream/"

namespace zndvr_jni {

// Per native class: the Java peer class that declares the pointer field,
// the field's name and the text of a peer without object.
template <class T>
struct Peer;

#define ZNDVR_JNI_PEER(Class)                                              \
    template <>                                                            \
    struct Peer<Class> {                                                   \
        static constexpr const char* className = ZNDVR_JNI_PACKAGE #Class; \
        static constexpr const char* fieldName = "cppObj";                 \
        static constexpr const char* text = #Class ".cppObj";              \
    }

ZNDVR_JNI_PEER(BoundingBox);
ZNDVR_JNI_PEER(CharInfo);
ZNDVR_JNI_PEER(DataCell);
ZNDVR_JNI_PEER(DocumentAdapter);
ZNDVR_JNI_PEER(ExtractedData);
ZNDVR_JNI_PEER(FieldInfo);
ZNDVR_JNI_PEER(LineInfo);
ZNDVR_JNI_PEER(PageInfo);
ZNDVR_JNI_PEER(WordInfo);

// Peers of the library's namespaced classes.
#define ZNDVR_JNI_API_PEER(Class)                                          \
    template <>                                                            \
    struct Peer<QkZandavor::Class> {                                       \
        static constexpr const char* className = ZNDVR_JNI_PACKAGE #Class; \
        static constexpr const char* fieldName = "cppObj";                 \
        static constexpr const char* text = #Class ".cppObj";              \
    }

ZNDVR_JNI_API_PEER(BatchStreamSet);
ZNDVR_JNI_API_PEER(FieldDeclaration);
ZNDVR_JNI_API_PEER(FieldExtractor);
ZNDVR_JNI_API_PEER(ValidatorDeclaration);

// The stream peers: each class stores the pointer type its natives read
// back (the ostream part of an iostream does not sit at its address).
constexpr const char* kStreamText = "iostream.cppObj";

#define ZNDVR_JNI_STREAM_PEER(Stream, Class)                                          \
    template <>                                                                       \
    struct Peer<Stream> {                                                             \
        static constexpr const char* className = ZNDVR_JNI_STREAM_PACKAGE #Class;     \
        static constexpr const char* fieldName = "cppObj";                            \
        static constexpr const char* text = kStreamText;                              \
    }

ZNDVR_JNI_STREAM_PEER(std::istream, StdBasicInputStream);
ZNDVR_JNI_STREAM_PEER(std::ostream, StdBasicOutputStream);
ZNDVR_JNI_STREAM_PEER(std::iostream, StdBasicInputOutputStream);

#undef ZNDVR_JNI_STREAM_PEER
#undef ZNDVR_JNI_API_PEER
#undef ZNDVR_JNI_PEER

// The box argument of every setBoundingBoxCpp has its own text.
constexpr const char* kBoxArgumentText = "BoudingBox.cppObj";

// The native pointer in the peer's field; null for 0.
template <class T, class Tag = Peer<T>>
T* getCppObj(JNIEnv* env, jobject obj) {
    return pointerIn<T>(env, obj, peerField<Tag>(env));
}

template <class T, class Tag = Peer<T>>
void setCppObj(JNIEnv* env, jobject obj, const T* p) {
    env->SetLongField(obj, peerField<Tag>(env).field, toJlong(p));
}

// A peer's own native object; a peer without one throws its class's
// NullPointerException text.
template <class T>
T* selfOf(JNIEnv* env, jobject thiz) {
    T* p = getCppObj<T>(env, thiz);
    if (p == nullptr) throwNullPointerException(env, Peer<T>::text);
    return p;
}

// A peer passed as an argument: null or without native object throws `text`.
template <class T>
T* argument(JNIEnv* env, jobject obj, const char* text) {
    if (obj == nullptr) throwNullPointerException(env, text);
    T* p = getCppObj<T>(env, obj);
    if (p == nullptr) throwNullPointerException(env, text);
    return p;
}

// A new peer of T's class holding a copy of `value`.
template <class T>
jobject newPeer(JNIEnv* env, const T& value) {
    return newPeer(env, peerField<Peer<T>>(env), value);
}

// Constructor natives refuse a peer that already holds an object, so that
// object is neither leaked nor replaced.
template <class T>
void requireEmpty(JNIEnv* env, jobject thiz) {
    if (getCppObj<T>(env, thiz) != nullptr) {
        throwJava(env, "java/lang/IllegalStateException", "the peer already holds a native object");
    }
}

// <Class>Cpp: a default-constructed object into the peer.
template <class T>
void constructPeer(JNIEnv* env, jobject thiz) {
    runVoid(env, [&] {
        requireEmpty<T>(env, thiz);
        auto p = std::make_unique<T>();
        setCppObj(env, thiz, p.get());
        p.release();
    });
}

// finalizeCpp: deletes the object once and clears the field, then runs
// `release` (also when there was no object), which lets go of what the
// peer kept alive for the object: the object may still use it while it is
// deleted.
template <class T, class Release>
void finalizePeer(JNIEnv* env, jobject thiz, Release release) {
    runVoid(env, [&] {
        T* p = getCppObj<T>(env, thiz);
        if (p != nullptr) {
            setCppObj<T>(env, thiz, nullptr);
            delete p;
        }
        release();
    });
}

template <class T>
void finalizePeer(JNIEnv* env, jobject thiz) {
    finalizePeer<T>(env, thiz, [] {});
}

// A getter: `get` of the object, or `neutral` (exception pending) without one.
template <class T, class R, class Get>
R getMember(JNIEnv* env, jobject thiz, R neutral, Get get) {
    return run(env, neutral, [&] { return static_cast<R>(get(*selfOf<T>(env, thiz))); });
}

// A setter: `set` on the object; nothing changes without one.
template <class T, class Set>
void setMember(JNIEnv* env, jobject thiz, Set set) {
    runVoid(env, [&] { set(*selfOf<T>(env, thiz)); });
}

// getBoundingBoxCpp: a new BoundingBox peer holding a copy of the box.
template <class T, class Get>
jobject getBox(JNIEnv* env, jobject thiz, Get get) {
    return run(env, jobject{nullptr}, [&] {
        const BoundingBox box = get(*selfOf<T>(env, thiz));
        return newPeer(env, box);
    });
}

// setBoundingBoxCpp: the box peer's box copied in.
template <class T, class Set>
void setBox(JNIEnv* env, jobject thiz, jobject box, Set set) {
    runVoid(env, [&] {
        T& target = *selfOf<T>(env, thiz);
        const BoundingBox& value = *argument<BoundingBox>(env, box, kBoxArgumentText);
        set(target, value);
    });
}

// Page images never cross the bridge: one 1 x 1 placeholder per entry of
// the document's page list.
inline std::vector<QkZandavor::Bitmap> placeholderPages(const DocumentAdapter& document) {
    std::vector<QkZandavor::Bitmap> pages(document.GetDocumentPages().size());
    for (QkZandavor::Bitmap& page : pages) {
        if (!page.init(1, 1)) throw std::bad_alloc();
    }
    return pages;
}

}  // namespace zndvr_jni

#endif
