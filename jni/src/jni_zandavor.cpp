// Natives of the Zandavor class: the version and the log file. Neither
// reads a peer.

#include "com_corvantine_velarch_zandavor_Zandavor.h"
#include "jni_glue.h"

#include <zandavor/logger.h>
#include <zandavor/version.h>

using namespace zndvr_jni;

#define ZNDVR_JNI_Z(method) Java_com_corvantine_velarch_zandavor_Zandavor_##method

extern "C" {

JNIEXPORT jstring JNICALL ZNDVR_JNI_Z(Version)(JNIEnv* env, jclass) {
    return run(env, jstring{nullptr}, [&] {
        // Plain ASCII, which is also modified UTF-8.
        jstring out = env->NewStringUTF(QkZandavor::ZANDAVOR_Version().c_str());
        check(env);
        return out;
    });
}

// Epic debug stays off. False when no log file is open afterwards. The file
// logger takes the plain one's place if something logged before.
JNIEXPORT jboolean JNICALL ZNDVR_JNI_Z(openLoggerCpp)(JNIEnv* env, jclass, jbyteArray path, jboolean messages,
                                                      jboolean debugInfo) {
    return run(env, jboolean{JNI_FALSE}, [&] {
        const std::string name = byteArrayToChars(env, path);
        QkZandavor::FileLogger& file = QkZandavor::FileLogger::GetFileInstance();
        return file.Open(name, messages != JNI_FALSE, debugInfo != JNI_FALSE, false) ? jboolean{JNI_TRUE}
                                                                                       : jboolean{JNI_FALSE};
    });
}

}  // extern "C"
