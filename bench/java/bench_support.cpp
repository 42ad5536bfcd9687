// The C++ side of ExtractorBench: the facade's Learn and Extract called on
// the native objects of the Java peers, without the bridge's work.

#include <jni.h>
#include <zandavor/zandavor.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

// Reads the peer's long field cppObj and casts it back to a pointer. The cast adjusts no address,
// so T must be the very type the Java side stored. The pointer is borrowed: the peer must stay
// reachable while it is used.
template <class T>
T* native(JNIEnv* env, jobject peer) {
    jclass cls = env->GetObjectClass(peer);
    jfieldID field = env->GetFieldID(cls, "cppObj", "J");
    // The list loop in learn comes through here once per document, so without this the class
    // references would pile up until the native method returns.
    env->DeleteLocalRef(cls);
    return reinterpret_cast<T*>(static_cast<intptr_t>(env->GetLongField(peer, field)));
}

// Gives one 1x1 bitmap for each page, so the list matches the document's page count without real
// images.
std::vector<QkZandavor::Bitmap> placeholders(const DocumentAdapter& d) {
    std::vector<QkZandavor::Bitmap> pages(d.GetDocumentPages().size());
    for (QkZandavor::Bitmap& p : pages) p.init(1, 1);
    return pages;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_ExtractorBenchNatives_learn(JNIEnv* env, jclass, jobject declaration, jobject list,
                                                        jobject stream) {
    jclass listClass = env->FindClass("java/util/List");
    jmethodID size = env->GetMethodID(listClass, "size", "()I");
    jmethodID get = env->GetMethodID(listClass, "get", "(I)Ljava/lang/Object;");
    env->DeleteLocalRef(listClass);
    // The entry references are deleted in the loop, but the pointers collected here still rely on
    // the list keeping its peers alive.
    std::vector<DocumentAdapter*> docs;
    const jint n = env->CallIntMethod(list, size);
    for (jint i = 0; i < n; ++i) {
        jobject entry = env->CallObjectMethod(list, get, i);
        docs.push_back(native<DocumentAdapter>(env, entry));
        env->DeleteLocalRef(entry);
    }
    // Parallel to docs: pages[i] holds the bitmaps of docs[i].
    std::vector<std::vector<QkZandavor::Bitmap>> pages;
    for (const DocumentAdapter* d : docs) pages.push_back(placeholders(*d));
    // A new extractor for each call, unlike extract, which works on the caller's own.
    QkZandavor::FieldExtractor fx;
    fx.DeclareFields(*native<QkZandavor::FieldDeclaration>(env, declaration));
    return fx.Learn(docs, pages, native<std::iostream>(env, stream), false);
}

JNIEXPORT jint JNICALL Java_ExtractorBenchNatives_extract(JNIEnv* env, jclass, jobject extractor, jobject document,
                                                          jobject stream) {
    auto* fx = native<QkZandavor::FieldExtractor>(env, extractor);
    auto* doc = native<DocumentAdapter>(env, document);
    std::vector<QkZandavor::Bitmap> pages = placeholders(*doc);
    const ExtractedData* records = fx->Extract(doc, pages, native<std::iostream>(env, stream));
    // A null result counts as 0 records; otherwise the count is asked of the extractor after
    // Extract has run.
    return records != nullptr ? fx->GetExtractedDataCount() : 0;
}

}  // extern "C"
