/*
 * Fills a java.util.HashMap from native code. The constructor looks up classes and method ids
 * once, so that integer() and put() need no lookup per entry. A caller makes the entries, passes
 * each pair to put() and takes the map last with release(), after which the builder has no map to
 * put into.
 */
#include "jni_maps.h"

namespace zndvr_jni {

HashMapBuilder::HashMapBuilder(JNIEnv* env)
    : m_env(env),
      m_mapClass(env, env->FindClass("java/util/HashMap")),
      // No JNI call but the checks once an exception is pending.
      m_integerClass(env, env->ExceptionCheck() ? nullptr : env->FindClass("java/lang/Integer")) {
    check(env);
    const jclass mapClass = static_cast<jclass>(m_mapClass.get());
    const jmethodID init = env->GetMethodID(mapClass, "<init>", "()V");
    check(env);
    m_put = env->GetMethodID(mapClass, "put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
    check(env);
    m_integerInit = env->GetMethodID(static_cast<jclass>(m_integerClass.get()), "<init>", "(I)V");
    check(env);
    m_map = env->NewObject(mapClass, init);
    check(env);
    if (m_map == nullptr) throwJava(env, "java/lang/OutOfMemoryError", "java.util.HashMap");
}

jobject HashMapBuilder::integer(jint value) const {
    jobject out = m_env->NewObject(static_cast<jclass>(m_integerClass.get()), m_integerInit, value);
    check(m_env);
    if (out == nullptr) throwJava(m_env, "java/lang/OutOfMemoryError", "java.lang.Integer");
    return out;
}

void HashMapBuilder::put(jobject key, jobject value) const {
    // The references go at every entry, so a large map does not fill the local reference table.
    // The previous value that HashMap.put returns is a reference too.
    const LocalRef k(m_env, key);
    const LocalRef v(m_env, value);
    const LocalRef previous(m_env, m_env->CallObjectMethod(m_map, m_put, key, value));
    check(m_env);
}

jobject HashMapBuilder::release() {
    jobject out = m_map;
    m_map = nullptr;
    return out;
}

}  // namespace zndvr_jni
