// Natives of the BatchStreamSet peer. The native set keeps pointers to the
// streams it is given; the peer holds their Java peers (fields mtbStream,
// zbmStream, xtrStream) for as long as the set may use them.

#include "com_corvantine_velarch_zandavor_BatchStreamSet.h"
#include "jni_held_peers.h"
#include "jni_peers.h"

using namespace zndvr_jni;
using QkZandavor::BatchStreamSet;
using QkZandavor::FieldDeclaration;

namespace {

constexpr const char* kSetClass = Peer<BatchStreamSet>::className;
constexpr HeldField kMtbStream{kSetClass, "mtbStream", kStreamSignature, kStreamUserClass};
constexpr HeldField kZbmStream{kSetClass, "zbmStream", kStreamSignature, kStreamUserClass};
constexpr HeldField kXtrStream{kSetClass, "xtrStream", kStreamSignature, kStreamUserClass};

BatchStreamSet& setOf(JNIEnv* env, jobject thiz) {
    return *selfOf<BatchStreamSet>(env, thiz);
}

// The table and page-image streams are held from a successful create or
// open until close or dispose.
void holdBatchStreams(JNIEnv* env, jobject thiz, jobject mtb, jobject zbm) {
    holdPeer(env, thiz, kMtbStream, mtb);
    holdPeer(env, thiz, kZbmStream, zbm);
}

// Shared path of createFromStreams and openFromStreams. `start` receives the set and the two
// native streams and tells whether the library accepted them.
template <class Start>
jboolean startOnStreams(JNIEnv* env, jobject thiz, jobject mtb, jobject zbm, Start start) {
    return run(env, jboolean{JNI_FALSE}, [&] {
        BatchStreamSet& set = setOf(env, thiz);
        // Both arguments are checked before the library sees either one, so a wrong second stream
        // leaves the set untouched.
        std::iostream* mtbStream = streamArgument(env, mtb);
        std::iostream* zbmStream = streamArgument(env, zbm);
        if (!start(set, mtbStream, zbmStream)) return jboolean{JNI_FALSE};
        // Reached only on success: after a refusal the fields keep the peers they had. Peers from
        // an earlier start also stay held while `start` runs, and are released only now.
        holdBatchStreams(env, thiz, mtb, zbm);
        return jboolean{JNI_TRUE};
    });
}

}  // namespace

#define ZNDVR_JNI_BSS(method) Java_com_corvantine_velarch_zandavor_BatchStreamSet_##method

extern "C" {

JNIEXPORT void JNICALL ZNDVR_JNI_BSS(BatchStreamSetCpp)(JNIEnv* env, jobject thiz) {
    constructPeer<BatchStreamSet>(env, thiz);
}

JNIEXPORT void JNICALL ZNDVR_JNI_BSS(finalizeCpp)(JNIEnv* env, jobject thiz) {
    // Closing the batch still writes to its streams.
    finalizePeer<BatchStreamSet>(env, thiz, [&] {
        holdBatchStreams(env, thiz, nullptr, nullptr);
        holdPeer(env, thiz, kXtrStream, nullptr);
    });
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_BSS(create)(JNIEnv* env, jobject thiz) {
    // No stream peers are involved, so the held fields are not changed.
    return run(env, jboolean{JNI_FALSE}, [&] { return toJboolean(setOf(env, thiz).Create()); });
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_BSS(createFromStreams)(JNIEnv* env, jobject thiz, jobject mtb,
                                                            jobject zbm) {
    return startOnStreams(env, thiz, mtb, zbm, [](BatchStreamSet& set, std::iostream* m, std::iostream* z) {
        return set.Create(m, z);
    });
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_BSS(open)(JNIEnv* env, jobject thiz, jboolean writable) {
    return run(env, jboolean{JNI_FALSE},
               [&] { return toJboolean(setOf(env, thiz).Open(writable != JNI_FALSE)); });
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_BSS(openFromStreams)(JNIEnv* env, jobject thiz, jobject mtb, jobject zbm,
                                                          jboolean writable) {
    // Any nonzero jboolean counts as true. The lambda captures the result because startOnStreams()
    // passes on only the set and the streams.
    const bool w = writable != JNI_FALSE;
    return startOnStreams(env, thiz, mtb, zbm, [w](BatchStreamSet& set, std::iostream* m, std::iostream* z) {
        return set.Open(m, z, w);
    });
}

JNIEXPORT void JNICALL ZNDVR_JNI_BSS(close)(JNIEnv* env, jobject thiz) {
    runVoid(env, [&] {
        // Must come before the release: once released, the Java side could dispose a stream the
        // set is still writing to. If Close() throws, both peers stay held.
        setOf(env, thiz).Close();
        holdBatchStreams(env, thiz, nullptr, nullptr);
    });
}

JNIEXPORT jbyteArray JNICALL ZNDVR_JNI_BSS(getBaseNameCpp)(JNIEnv* env, jobject thiz) {
    return run(env, jbyteArray{nullptr}, [&] { return charsToByteArray(env, setOf(env, thiz).GetBaseName()); });
}

JNIEXPORT void JNICALL ZNDVR_JNI_BSS(setBaseNameCpp)(JNIEnv* env, jobject thiz, jbyteArray baseName) {
    runVoid(env, [&] {
        // The set is fetched first, so a peer without an object is reported before the name is
        // converted.
        BatchStreamSet& set = setOf(env, thiz);
        set.SetBaseName(byteArrayToChars(env, baseName));
    });
}

JNIEXPORT jint JNICALL ZNDVR_JNI_BSS(getCurrentDocument)(JNIEnv* env, jobject thiz) {
    // The 0 returned without an object comes with a pending exception, so Java code sees the
    // exception and not the number.
    return getMember<BatchStreamSet>(env, thiz, jint{0},
                                     [](const BatchStreamSet& s) { return s.GetCurrentDocument(); });
}

JNIEXPORT void JNICALL ZNDVR_JNI_BSS(setCurrentDocument)(JNIEnv* env, jobject thiz, jint document) {
    // The number is passed on unsigned and without a range check: -1 arrives as 4,294,967,295.
    setMember<BatchStreamSet>(env, thiz,
                              [document](BatchStreamSet& s) { s.SetCurrentDocument(static_cast<uint32_t>(document)); });
}

JNIEXPORT jint JNICALL ZNDVR_JNI_BSS(getTermDocumentNumber)(JNIEnv* env, jobject thiz) {
    return getMember<BatchStreamSet>(env, thiz, jint{0},
                                     [](const BatchStreamSet& s) { return s.GetTermDocumentNumber(); });
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_BSS(declareFieldsCpp)(JNIEnv* env, jobject thiz, jobject declaration) {
    return run(env, jboolean{JNI_FALSE}, [&] {
        BatchStreamSet& set = setOf(env, thiz);
        // A missing declaration throws here, before the set is changed.
        const FieldDeclaration& d = *argument<FieldDeclaration>(env, declaration, Peer<FieldDeclaration>::text);
        return toJboolean(set.DeclareFields(d));
    });
}

JNIEXPORT jobject JNICALL ZNDVR_JNI_BSS(getFieldDeclarationCpp)(JNIEnv* env, jobject thiz) {
    return run(env, jobject{nullptr}, [&] {
        const FieldDeclaration copy = setOf(env, thiz).GetFieldDeclaration();
        return newPeer(env, copy);
    });
}

JNIEXPORT void JNICALL ZNDVR_JNI_BSS(setStreamXTR)(JNIEnv* env, jobject thiz, jobject xtr) {
    runVoid(env, [&] {
        BatchStreamSet& set = setOf(env, thiz);
        // A null reference detaches the stream.
        std::iostream* stream = xtr != nullptr ? streamArgument(env, xtr) : nullptr;
        set.SetStreamXTR(stream);
        holdPeer(env, thiz, kXtrStream, xtr);
    });
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_BSS(addDocument)(JNIEnv* env, jobject thiz, jobject document) {
    return run(env, jboolean{JNI_FALSE}, [&] {
        BatchStreamSet& set = setOf(env, thiz);
        DocumentAdapter* d = argument<DocumentAdapter>(env, document, Peer<DocumentAdapter>::text);
        // A document with 3 pages gives 3 placeholder bitmaps, one without pages an empty list.
        // The vector is local and is destroyed when this call returns.
        std::vector<QkZandavor::Bitmap> pages = placeholderPages(*d);
        return toJboolean(set.AddDocument(d, pages, nullptr));
    });
}

}  // extern "C"
