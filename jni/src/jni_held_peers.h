#ifndef ZANDAVOR_JNI_HELD_PEERS_H
#define ZANDAVOR_JNI_HELD_PEERS_H

// Stream peers handed to the library as arguments, and the peers a native
// object keeps pointers into. Such a peer is "held": its Java object is kept
// in a field of the holder and its acquire() counted, so that disposing it
// meanwhile throws IllegalStateException rather than leave the library a
// dangling pointer. Fields and methods are looked up on the classes that
// declare them, never on a runtime class, where a subclass may declare
// members of the same names.

#include <iosfwd>

#include "jni_peers.h"

#define ZNDVR_JNI_STREAM_CLASS ZNDVR_JNI_STREAM_PACKAGE "StdBasicInputOutputStream"

namespace zndvr_jni {

// The class that counts the users of a stream peer.
constexpr const char* kStreamUserClass = ZNDVR_JNI_STREAM_PACKAGE "StdStreamPeer";
constexpr const char* kStreamSignature = "L" ZNDVR_JNI_STREAM_CLASS ";";

// The stream of a StdBasicInputOutputStream peer argument. A peer of
// another class throws IllegalArgumentException. Required, a null
// reference or a peer without stream throws NullPointerException
// "iostream.cppObj"; optional, both give null.
enum class StreamArgument { required, optional };
std::iostream* streamArgument(JNIEnv* env, jobject peer, StreamArgument kind = StreamArgument::required);

// Calls acquire() or release() ("()V") as `userClass` declares them.
void acquirePeer(JNIEnv* env, jobject peer, const char* userClass);
void releasePeer(JNIEnv* env, jobject peer, const char* userClass);

// An object field in which a holder keeps a held peer.
struct HeldField {
    const char* holderClass;  // declares the field
    const char* name;
    const char* signature;
    const char* userClass;  // declares the held peer's acquire() and release()
};

// The holder's field takes `peer` (null: none): the new peer is acquired,
// the one held before released.
void holdPeer(JNIEnv* env, jobject holder, const HeldField& field, jobject peer);

}  // namespace zndvr_jni

#endif
