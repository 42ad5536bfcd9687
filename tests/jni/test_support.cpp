// Test-only natives of TestRecords: result records as an extraction hands
// them out (the Java side cannot build them), and the live-record count.

#include <jni.h>
#include <zandavor/zandavor.h>

#include <string>
#include <vector>

#include "com_corvantine_velarch_zandavor_TestRecords.h"

namespace {

// Copies a Java byte array into a string, so there is no pinned array to release afterwards. A
// null array and an empty one both give an empty string.
std::string bytes(JNIEnv* env, jbyteArray array) {
    if (array == nullptr) return std::string();
    std::string out(static_cast<size_t>(env->GetArrayLength(array)), '\0');
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte*>(out.data()));
    return out;
}

// A new peer of `className` owning `object`; null (exception pending) when
// the peer cannot be made.
template <class T>
jobject adopt(JNIEnv* env, const char* className, T* object) {
    jclass cls = env->FindClass(className);
    if (cls == nullptr) {
        // Ownership passes to this function on entry, so each path that ends without a peer
        // deletes the object.
        delete object;
        return nullptr;
    }
    jfieldID field = env->GetFieldID(cls, "cppObj", "J");
    // AllocObject runs no Java constructor; the peer's native pointer is set solely by the
    // SetLongField call below.
    jobject peer = field != nullptr ? env->AllocObject(cls) : nullptr;
    env->DeleteLocalRef(cls);
    if (peer == nullptr) {
        delete object;
        return nullptr;
    }
    env->SetLongField(peer, field, static_cast<jlong>(reinterpret_cast<intptr_t>(object)));
    return peer;
}

// An empty confidence is passed on as a null pointer. Only the content's length goes with the two
// pointers, so a confidence that is given must have a byte for each content byte.
DataCell makeCell(const std::string& content, const std::string& confidence, int64_t wordIndex,
                  int16_t edge) {
    DataCell cell;
    const auto* c = reinterpret_cast<const unsigned char*>(content.data());
    const auto* q = confidence.empty() ? nullptr : reinterpret_cast<const unsigned char*>(confidence.data());
    cell.copyContent(c, q, static_cast<int32_t>(content.size()), static_cast<uint64_t>(wordIndex));
    cell.setConfidence(0.5f);
    cell.setBoundingBox(
        BoundingBox(edge, edge, static_cast<int16_t>(edge + 10), static_cast<int16_t>(edge + 10)));
    return cell;
}

}  // namespace

extern "C" {

// Cell i: contents[i] (null: no content), confidence 0.5, word index 100 + i,
// box (i, i, i + 10, i + 10); the record: pages, identifier, field id,
// confidence, extract type 32.
JNIEXPORT jobject JNICALL Java_com_corvantine_velarch_zandavor_TestRecords_record(
    JNIEnv* env, jclass, jobjectArray contents, jintArray pages, jbyteArray identifier, jshort fieldId,
    jfloat confidence) {
    // Owned here until adopt takes it over at the end.
    auto* record = new ExtractedData();
    const jsize n = contents != nullptr ? env->GetArrayLength(contents) : 0;
    for (jsize i = 0; i < n; ++i) {
        auto content = static_cast<jbyteArray>(env->GetObjectArrayElement(contents, i));
        // A null element still yields a cell at index i, with empty content, so the indexes stay
        // in step with the Java array.
        record->insert(i, makeCell(bytes(env, content), std::string(), 100 + i, static_cast<int16_t>(i)));
        // Local references otherwise last until the native method returns and would pile up with
        // the number of cells.
        if (content != nullptr) env->DeleteLocalRef(content);
    }
    const jsize pageCount = pages != nullptr ? env->GetArrayLength(pages) : 0;
    std::vector<jint> pageValues(static_cast<size_t>(pageCount));
    if (pageCount > 0) env->GetIntArrayRegion(pages, 0, pageCount, pageValues.data());
    // The page value comes first and the index second, so pages {4, 7} become setPage(4, 0) and
    // setPage(7, 1).
    for (jsize i = 0; i < pageCount; ++i) record->setPage(pageValues[static_cast<size_t>(i)], i);
    record->setIdentifier(bytes(env, identifier));
    record->setFieldId(fieldId);
    record->setConfidence(confidence);
    record->setExtractType(ExtractedData::EXTRACT_TYPE_ENGINE);
    return adopt(env, "com/corvantine/velarch/zandavor/ExtractedData", record);
}

JNIEXPORT jobject JNICALL Java_com_corvantine_velarch_zandavor_TestRecords_cell(JNIEnv* env, jclass,
                                                                                jbyteArray content,
                                                                                jbyteArray confidence,
                                                                                jlong wordIndex) {
    // The edge 3 gives the box (3, 3, 13, 13). A null confidence arrives as an empty string and so
    // as no confidence at all.
    auto* cell = new DataCell(makeCell(bytes(env, content), bytes(env, confidence), wordIndex, 3));
    return adopt(env, "com/corvantine/velarch/zandavor/DataCell", cell);
}

JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_TestRecords_objectCount(JNIEnv*, jclass) {
    return ExtractedData::s_objectCount;
}

}  // extern "C"
