/*
 * Turns Java peers into stream pointers and swaps the peers a holder keeps in its fields. Methods
 * and fields are looked up by name on the object's runtime class, so the Java side must declare
 * acquire() and release() as "()V" and a field matching the given name and signature.
 */
#include "jni_held_peers.h"

namespace zndvr_jni {

std::iostream* streamArgument(JNIEnv* env, jobject peer) {
    if (peer == nullptr) throwNullPointerException(env, kStreamText);
    const LocalRef cls(env, env->FindClass(ZNDVR_JNI_STREAM_CLASS));
    check(env);
    // JNI counts null as an instance of any class, so this test relies on the null check above.
    if (!env->IsInstanceOf(peer, static_cast<jclass>(cls.get()))) {
        throwJava(env, "java/lang/IllegalArgumentException", "the stream is not a StdBasicInputOutputStream");
    }
    // The pointer type every StdBasicInputOutputStream peer stores.
    return self<std::iostream>(env, peer, kStreamText);
}

namespace {

void callVoid(JNIEnv* env, jobject peer, const char* method) {
    const LocalRef cls(env, env->GetObjectClass(peer));
    const jmethodID id = env->GetMethodID(static_cast<jclass>(cls.get()), method, "()V");
    check(env);
    env->CallVoidMethod(peer, id);
    check(env);
}

}  // namespace

void acquirePeer(JNIEnv* env, jobject peer) {
    callVoid(env, peer, "acquire");
}

void releasePeer(JNIEnv* env, jobject peer) {
    callVoid(env, peer, "release");
}

void holdPeer(JNIEnv* env, jobject holder, const char* name, const char* signature, jobject peer) {
    const LocalRef cls(env, env->GetObjectClass(holder));
    const jfieldID field = env->GetFieldID(static_cast<jclass>(cls.get()), name, signature);
    check(env);
    const LocalRef old(env, env->GetObjectField(holder, field));
    // The new one first: holding the same peer again keeps it held.
    if (peer != nullptr) acquirePeer(env, peer);
    // Stored only once acquire() succeeded. Re-holding a peer counted once goes 1, 2, 1, not
    // through 0.
    env->SetObjectField(holder, field, peer);
    if (old.get() != nullptr) releasePeer(env, old.get());
}

}  // namespace zndvr_jni
