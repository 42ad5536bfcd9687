#include "jni_held_peers.h"

namespace zndvr_jni {

std::iostream* streamArgument(JNIEnv* env, jobject peer, StreamArgument kind) {
    const bool required = kind == StreamArgument::required;
    if (peer == nullptr) {
        if (required) throwNullPointerException(env, kStreamText);
        return nullptr;
    }
    const PeerField& pf = peerField<Peer<std::iostream>>(env);
    if (!env->IsInstanceOf(peer, pf.cls)) {
        throwJava(env, "java/lang/IllegalArgumentException", "the stream is not a StdBasicInputOutputStream");
    }
    // The pointer type every StdBasicInputOutputStream peer stores.
    std::iostream* stream = pointerIn<std::iostream>(env, peer, pf);
    if (stream == nullptr && required) throwNullPointerException(env, kStreamText);
    return stream;
}

namespace {

void callVoid(JNIEnv* env, jobject peer, const char* className, const char* method) {
    const LocalRef cls(env, env->FindClass(className));
    check(env);
    const jmethodID id = env->GetMethodID(static_cast<jclass>(cls.get()), method, "()V");
    check(env);
    // Not virtual: a subclass's method of the same name is not the count.
    env->CallNonvirtualVoidMethod(peer, static_cast<jclass>(cls.get()), id);
    check(env);
}

}  // namespace

void acquirePeer(JNIEnv* env, jobject peer, const char* userClass) {
    callVoid(env, peer, userClass, "acquire");
}

void releasePeer(JNIEnv* env, jobject peer, const char* userClass) {
    callVoid(env, peer, userClass, "release");
}

void holdPeer(JNIEnv* env, jobject holder, const HeldField& held, jobject peer) {
    const LocalRef cls(env, env->FindClass(held.holderClass));
    check(env);
    const jfieldID field = env->GetFieldID(static_cast<jclass>(cls.get()), held.name, held.signature);
    check(env);
    const LocalRef old(env, env->GetObjectField(holder, field));
    // The new one first: holding the same peer again keeps it held.
    if (peer != nullptr) acquirePeer(env, peer, held.userClass);
    env->SetObjectField(holder, field, peer);
    if (old.get() != nullptr) releasePeer(env, old.get(), held.userClass);
}

}  // namespace zndvr_jni
