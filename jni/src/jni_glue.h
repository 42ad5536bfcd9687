#ifndef ZANDAVOR_JNI_GLUE_H
#define ZANDAVOR_JNI_GLUE_H

// What every native of the Java bridge shares: the guard that keeps C++
// exceptions inside a native, the peer pointer fields, byte strings, int
// arrays and lists of peers.
//
// Inside a guarded body every JNI call that can raise is followed by a
// check; a pending Java exception unwinds the body as JavaPending, so RAII
// releases what the body holds and no further JNI call is made.

#include <jni.h>

#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace zndvr_jni {

// A Java exception is pending; the guard returns the native's neutral value.
struct JavaPending {};

inline void check(JNIEnv* env) {
    if (env->ExceptionCheck()) throw JavaPending{};
}

// Throws the Java exception `className` with `text` and unwinds the body.
[[noreturn]] void throwJava(JNIEnv* env, const char* className, const char* text);
[[noreturn]] inline void throwNullPointerException(JNIEnv* env, const char* text) {
    throwJava(env, "java/lang/NullPointerException", text);
}

// Turns whatever the body threw into the Java exception the caller sees.
void raiseFromCurrentException(JNIEnv* env) noexcept;

// Runs `body` and returns its value, or `neutral` once a Java exception is
// pending; nothing thrown leaves.
template <class R, class F>
R run(JNIEnv* env, R neutral, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        raiseFromCurrentException(env);
    }
    return neutral;
}

template <class F>
void runVoid(JNIEnv* env, F&& body) noexcept {
    try {
        body();
    } catch (...) {
        raiseFromCurrentException(env);
    }
}

// Deletes a local reference when it leaves scope (allowed with an exception
// pending).
class LocalRef {
public:
    LocalRef(JNIEnv* env, jobject ref) : m_env(env), m_ref(ref) {}
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;
    ~LocalRef() {
        if (m_ref != nullptr) m_env->DeleteLocalRef(m_ref);
    }
    jobject get() const { return m_ref; }

private:
    JNIEnv* m_env;
    jobject m_ref;
};

// One local frame per element of a loop, so long lists do not pile up
// local references.
class LocalFrame {
public:
    LocalFrame(JNIEnv* env, jint capacity) : m_env(env) {
        if (env->PushLocalFrame(capacity) < 0) throw JavaPending{};
    }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;
    ~LocalFrame() { m_env->PopLocalFrame(nullptr); }

private:
    JNIEnv* m_env;
};

inline jlong toJlong(const void* p) {
    return static_cast<jlong>(reinterpret_cast<intptr_t>(p));
}
template <class T>
T* fromJlong(jlong value) {
    return reinterpret_cast<T*>(static_cast<intptr_t>(value));
}

inline jboolean toJboolean(bool b) {
    return b ? JNI_TRUE : JNI_FALSE;
}

// A peer class and the long field in which its objects keep a native
// pointer. The field is the one the peer class declares, looked up on that
// class: an object's runtime class may be a subclass declaring a field of
// the same name, which no native must read.
struct PeerField {
    jclass cls;        // a global reference, kept for the process
    jfieldID field;
    const char* text;  // the NullPointerException text of a peer without object
};

PeerField findPeerField(JNIEnv* env, const char* className, const char* fieldName, const char* text);

// The peer field of `Tag` (its className, fieldName and text), found on
// first use. The global reference keeps the class, and so the field id,
// valid; a failed lookup throws and keeps nothing, so a later call tries
// again.
template <class Tag>
const PeerField& peerField(JNIEnv* env) {
    static const PeerField found = findPeerField(env, Tag::className, Tag::fieldName, Tag::text);
    return found;
}

template <class T>
T* pointerIn(JNIEnv* env, jobject obj, const PeerField& pf) {
    return fromJlong<T>(env->GetLongField(obj, pf.field));
}

// ---- byte strings and int arrays ----------------------------------------

// The bytes of the array with every NUL turned into a space; "" for null.
std::string byteArrayToChars(JNIEnv* env, jbyteArray array);
// Every byte of the array unchanged; "" for null.
std::string byteArrayToBytes(JNIEnv* env, jbyteArray array);
// A new byte[] of the string's bytes up to its first NUL.
jbyteArray charsToByteArray(JNIEnv* env, const std::string& s);
// A new byte[] of the `n` bytes at `data` (zeros for null data).
jbyteArray bytesToByteArray(JNIEnv* env, const void* data, int64_t n);

jintArray intVectorToIntArray(JNIEnv* env, const std::vector<int32_t>& v);
// Appends the array's elements; a null array throws NullPointerException.
void intArrayToIntVector(JNIEnv* env, jintArray array, std::vector<int32_t>& v);

// ---- peers ----------------------------------------------------------------

// A peer whose hand-out failed with a Java exception pending: its copy is
// freed and its field cleared (the exception is set aside meanwhile), so
// whoever still holds the peer finds no object rather than a freed one.
template <class T>
void dropPeerCopy(JNIEnv* env, jobject peer, jfieldID field) {
    jthrowable pending = env->ExceptionOccurred();
    env->ExceptionClear();
    T* copy = fromJlong<T>(env->GetLongField(peer, field));
    env->SetLongField(peer, field, 0);
    delete copy;
    env->Throw(pending);
    env->DeleteLocalRef(pending);
}

// A new peer of the class (no Java constructor runs) holding a copy of
// `value`; the peer owns the copy.
template <class T>
jobject newPeer(JNIEnv* env, const PeerField& pc, const T& value) {
    jobject peer = env->AllocObject(pc.cls);
    // Null exactly when it failed, with its exception pending.
    if (peer == nullptr) throwJava(env, "java/lang/OutOfMemoryError", pc.text);
    T* copy = new T(value);
    env->SetLongField(peer, pc.field, toJlong(copy));
    return peer;
}

// The java.util.List methods, found on first use and kept.
struct ListMethods {
    jmethodID size;
    jmethodID get;
    jmethodID add;
};
const ListMethods& listMethods(JNIEnv* env);

// Copies of the native elements of every entry of an array of peers of
// class `pc`, in order. A null array throws NullPointerException "list", a
// null entry or one without object pc.text, an entry of another class
// ClassCastException. No Java code runs meanwhile, so no entry can be freed
// while it is read.
template <class T>
std::vector<T> arrayToCppObjs(JNIEnv* env, jobjectArray array, const PeerField& pc) {
    if (array == nullptr) throwNullPointerException(env, "list");
    const jsize n = env->GetArrayLength(array);
    std::vector<T> out;
    out.reserve(static_cast<size_t>(n));
    for (jsize i = 0; i < n; ++i) {
        // Within the bounds, so nothing to check.
        const LocalRef entry(env, env->GetObjectArrayElement(array, i));
        if (entry.get() == nullptr) throwNullPointerException(env, pc.text);
        if (!env->IsInstanceOf(entry.get(), pc.cls)) {
            const std::string text = "list entry " + std::to_string(i) + " is not of its peer class";
            throwJava(env, "java/lang/ClassCastException", text.c_str());
        }
        const T* p = pointerIn<T>(env, entry.get(), pc);
        if (p == nullptr) throwNullPointerException(env, pc.text);
        out.push_back(*p);
    }
    return out;
}

// Frees the copies held by the first `count` peers of the array, whose
// hand-out failed (a Java exception may be pending; it stays).
template <class T>
void dropArrayCopies(JNIEnv* env, jobjectArray array, jsize count, const PeerField& pc) {
    jthrowable pending = env->ExceptionOccurred();
    env->ExceptionClear();
    for (jsize i = 0; i < count; ++i) {
        jobject peer = env->GetObjectArrayElement(array, i);
        delete pointerIn<T>(env, peer, pc);
        env->SetLongField(peer, pc.field, 0);
        env->DeleteLocalRef(peer);
    }
    if (pending != nullptr) {
        env->Throw(pending);
        env->DeleteLocalRef(pending);
    }
}

// A new array of class `pc` holding a new peer per element, in order.
template <class T>
jobjectArray cppObjsToArray(JNIEnv* env, const std::vector<T>& items, const PeerField& pc) {
    if (items.size() > static_cast<size_t>(std::numeric_limits<jsize>::max())) {
        throwJava(env, "java/lang/OutOfMemoryError", "too many elements for a Java array");
    }
    const auto n = static_cast<jsize>(items.size());
    jobjectArray out = env->NewObjectArray(n, pc.cls, nullptr);
    check(env);
    if (out == nullptr) throwJava(env, "java/lang/OutOfMemoryError", pc.text);
    jsize made = 0;
    try {
        for (; made < n; ++made) {
            const LocalRef peer(env, newPeer(env, pc, items[static_cast<size_t>(made)]));
            env->SetObjectArrayElement(out, made, peer.get());
        }
    } catch (...) {
        dropArrayCopies<T>(env, out, made, pc);
        throw;
    }
    return out;
}

// Appends a new peer of class `pc` per element, in order, to a
// java.util.List; a null list throws NullPointerException.
template <class T>
void cppObjsToList(JNIEnv* env, const std::vector<T>& items, jobject list, const PeerField& pc) {
    if (list == nullptr) throwNullPointerException(env, "list");
    const ListMethods& m = listMethods(env);
    for (const T& item : items) {
        const LocalFrame frame(env, 2);
        jobject peer = newPeer(env, pc, item);
        env->CallBooleanMethod(list, m.add, peer);
        if (env->ExceptionCheck()) {
            dropPeerCopy<T>(env, peer, pc.field);
            throw JavaPending{};
        }
    }
}

}  // namespace zndvr_jni

#endif
