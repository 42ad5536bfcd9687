#ifndef ZANDAVOR_JNI_MAPS_H
#define ZANDAVOR_JNI_MAPS_H

// java.util.HashMap results: a new map filled entry by entry, integer keys
// or values as new java.lang.Integer objects.

#include "jni_glue.h"

namespace zndvr_jni {

class HashMapBuilder {
public:
    explicit HashMapBuilder(JNIEnv* env);
    HashMapBuilder(const HashMapBuilder&) = delete;
    HashMapBuilder& operator=(const HashMapBuilder&) = delete;

    // A new java.lang.Integer (a local reference).
    jobject integer(jint value) const;
    // Puts the pair (both local references, deleted afterwards).
    void put(jobject key, jobject value) const;
    // The map, handed to the caller.
    jobject release();

private:
    JNIEnv* m_env;
    LocalRef m_mapClass;
    LocalRef m_integerClass;
    jmethodID m_put = nullptr;
    jmethodID m_integerInit = nullptr;
    jobject m_map = nullptr;
};

}  // namespace zndvr_jni

#endif
