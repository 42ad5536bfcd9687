#ifndef ZANDAVOR_JNI_HELD_PEERS_H
#define ZANDAVOR_JNI_HELD_PEERS_H

// Stream peers handed to the library as arguments, and the peers a native
// object keeps pointers into. Such a peer is "held": its Java object is kept
// in a field of the holder and its acquire() counted, so that disposing it
// meanwhile throws IllegalStateException rather than leave the library a
// dangling pointer.

#include <iosfwd>

#include "jni_glue.h"

#define ZNDVR_JNI_STREAM_CLASS "com/corvantine/velarch/zandavor/stdstream/StdBasicInputOutputStream"

namespace zndvr_jni {

constexpr const char* kStreamText = "iostream.cppObj";
constexpr const char* kStreamSignature = "L" ZNDVR_JNI_STREAM_CLASS ";";

// The stream of a StdBasicInputOutputStream peer argument. Null or without
// stream throws NullPointerException "iostream.cppObj"; a peer of another
// class throws IllegalArgumentException.
std::iostream* streamArgument(JNIEnv* env, jobject peer);

// Calls the peer's acquire() or release() ("()V").
void acquirePeer(JNIEnv* env, jobject peer);
void releasePeer(JNIEnv* env, jobject peer);

// The holder's object field `name` (of JNI type `signature`) takes `peer`
// (null: none): the new peer is acquired, the one held before released.
void holdPeer(JNIEnv* env, jobject holder, const char* name, const char* signature, jobject peer);

}  // namespace zndvr_jni

#endif
