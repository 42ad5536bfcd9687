#include "jni_glue.h"

#include <cstring>
#include <limits>

namespace zndvr_jni {

void throwJava(JNIEnv* env, const char* className, const char* text) {
    // An exception already pending is kept as the original cause; FindClass and ThrowNew must not
    // be called while one is pending.
    if (!env->ExceptionCheck()) {
        const LocalRef cls(env, env->FindClass(className));
        // A class that cannot be found leaves its own error pending.
        if (cls.get() != nullptr) env->ThrowNew(static_cast<jclass>(cls.get()), text);
    }
    throw JavaPending{};
}

namespace {

// The message of a C++ exception as plain ASCII, which ThrowNew takes as
// modified UTF-8 whatever bytes the exception carried.
std::string asciiText(const char* what) {
    std::string out = what != nullptr ? what : "";
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
    }
    return out;
}

// Swallows the JavaPending that throwJava ends with, since it is used where no C++ exception may
// leave; the Java exception stays pending.
void raise(JNIEnv* env, const char* className, const std::string& text) noexcept {
    try {
        throwJava(env, className, text.c_str());
    } catch (...) {
    }
}

}  // namespace

void raiseFromCurrentException(JNIEnv* env) noexcept {
    try {
        // Rethrows the exception being handled in order to sort it by type, so this may be called
        // only from within a catch block.
        throw;
    } catch (const JavaPending&) {
    } catch (const std::bad_alloc&) {
        raise(env, "java/lang/OutOfMemoryError", "native memory exhausted");
    } catch (const std::exception& e) {
        try {
            raise(env, "java/lang/RuntimeException", asciiText(e.what()));
        } catch (...) {
            // Reached when building the message failed; an empty string needs no allocation.
            raise(env, "java/lang/RuntimeException", std::string());
        }
    } catch (...) {
        raise(env, "java/lang/RuntimeException", "unknown native failure");
    }
}

PeerField findPeerField(JNIEnv* env, const char* className, const char* fieldName, const char* text) {
    const LocalRef cls(env, env->FindClass(className));
    check(env);
    const jfieldID field = env->GetFieldID(static_cast<jclass>(cls.get()), fieldName, "J");
    check(env);
    const auto global = static_cast<jclass>(env->NewGlobalRef(cls.get()));
    if (global == nullptr) throwJava(env, "java/lang/OutOfMemoryError", "a global reference to a peer class");
    return PeerField{global, field, text};
}

std::string byteArrayToBytes(JNIEnv* env, jbyteArray array) {
    if (array == nullptr) return std::string();
    const jsize n = env->GetArrayLength(array);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0) env->GetByteArrayRegion(array, 0, n, reinterpret_cast<jbyte*>(out.data()));
    check(env);
    return out;
}

std::string byteArrayToChars(JNIEnv* env, jbyteArray array) {
    std::string out = byteArrayToBytes(env, array);
    for (char& c : out) {
        // The length is kept: the bytes of "a", NUL, "b" become "a b".
        if (c == '\0') c = ' ';
    }
    return out;
}

jbyteArray bytesToByteArray(JNIEnv* env, const void* data, int64_t n) {
    if (n < 0) n = 0;
    // Compared as a 64-bit value, before the narrowing to jsize could wrap.
    if (n > std::numeric_limits<jsize>::max()) {
        throwJava(env, "java/lang/OutOfMemoryError", "too many bytes for a Java array");
    }
    jbyteArray out = env->NewByteArray(static_cast<jsize>(n));
    check(env);
    if (out == nullptr) throwJava(env, "java/lang/OutOfMemoryError", "byte[]");
    // Skipped for null data, which leaves the zeros a new Java array starts with.
    if (n > 0 && data != nullptr) {
        env->SetByteArrayRegion(out, 0, static_cast<jsize>(n), static_cast<const jbyte*>(data));
    }
    return out;
}

jbyteArray charsToByteArray(JNIEnv* env, const std::string& s) {
    // For "ab", NUL, "c" the position is 2 and two bytes are copied; without a NUL the whole
    // string is.
    const size_t end = s.find('\0');
    return bytesToByteArray(env, s.data(), static_cast<int64_t>(end == std::string::npos ? s.size() : end));
}

jintArray intVectorToIntArray(JNIEnv* env, const std::vector<int32_t>& v) {
    if (v.size() > static_cast<size_t>(std::numeric_limits<jsize>::max())) {
        throwJava(env, "java/lang/OutOfMemoryError", "too many elements for a Java array");
    }
    const jsize n = static_cast<jsize>(v.size());
    jintArray out = env->NewIntArray(n);
    check(env);
    if (out == nullptr) throwJava(env, "java/lang/OutOfMemoryError", "int[]");
    // The reinterpret_cast below relies on equal sizes.
    static_assert(sizeof(jint) == sizeof(int32_t));
    if (n > 0) env->SetIntArrayRegion(out, 0, n, reinterpret_cast<const jint*>(v.data()));
    return out;
}

void intArrayToIntVector(JNIEnv* env, jintArray array, std::vector<int32_t>& v) {
    if (array == nullptr) throwNullPointerException(env, "int[]");
    const jsize n = env->GetArrayLength(array);
    // Earlier elements stay: with 2 present and an array of 3, v grows to 5 and is written from
    // index 2.
    const size_t start = v.size();
    v.resize(start + static_cast<size_t>(n));
    if (n > 0) env->GetIntArrayRegion(array, 0, n, reinterpret_cast<jint*>(v.data() + start));
    check(env);
}

namespace {

// The ids outlive the class reference deleted on return, because java.util.List is never unloaded.
ListMethods findListMethods(JNIEnv* env) {
    const LocalRef cls(env, env->FindClass("java/util/List"));
    check(env);
    const jclass list = static_cast<jclass>(cls.get());
    ListMethods m{};
    m.size = env->GetMethodID(list, "size", "()I");
    check(env);
    m.get = env->GetMethodID(list, "get", "(I)Ljava/lang/Object;");
    check(env);
    m.add = env->GetMethodID(list, "add", "(Ljava/lang/Object;)Z");
    check(env);
    return m;
}

}  // namespace

// java.util.List is a class of the boot loader, never unloaded: its ids
// stay valid without a reference.
const ListMethods& listMethods(JNIEnv* env) {
    static const ListMethods found = findListMethods(env);
    return found;
}

}  // namespace zndvr_jni
