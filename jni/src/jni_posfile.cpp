// Natives of the PosFileAdapter peer, a DocumentAdapter peer whose native
// document is a PosFileAdapter (stored as its DocumentAdapter base, the
// pointer type every DocumentAdapter peer holds).

#include "com_corvantine_velarch_zandavor_PosFileAdapter.h"
#include "jni_peers.h"
#include "zndvr_posfile.h"

using namespace zndvr_jni;

#define ZNDVR_JNI_POS(method) Java_com_corvantine_velarch_zandavor_PosFileAdapter_##method

extern "C" {

// The empty document goes into the peer first; a missing declaration then
// throws and leaves it empty. The result is whether the file was read.
JNIEXPORT jboolean JNICALL ZNDVR_JNI_POS(PosFileAdapterCpp)(JNIEnv* env, jobject thiz, jbyteArray path,
                                                            jobject declaration) {
    return run(env, jboolean{JNI_FALSE}, [&] {
        requireEmpty<DocumentAdapter>(env, thiz);
        auto adapter = std::make_unique<PosFileAdapter>();
        PosFileAdapter* document = adapter.get();
        setCppObj<DocumentAdapter>(env, thiz, document);
        adapter.release();
        const auto& d = *argument<QkZandavor::FieldDeclaration>(env, declaration,
                                                                 Peer<QkZandavor::FieldDeclaration>::text);
        const std::string name = byteArrayToChars(env, path);
        return document->Load(name, d) ? jboolean{JNI_TRUE} : jboolean{JNI_FALSE};
    });
}

JNIEXPORT void JNICALL ZNDVR_JNI_POS(finalizeCpp)(JNIEnv* env, jobject thiz) {
    // Through the virtual destructor.
    finalizePeer<DocumentAdapter>(env, thiz);
}

}  // extern "C"
