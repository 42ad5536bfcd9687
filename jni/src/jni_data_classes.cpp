// Natives of the data-class peers: BoundingBox, CharInfo, DataCell,
// ExtractedData, FieldInfo, LineInfo, PageInfo and WordInfo.

#include <cstdint>
#include <limits>

#include "com_corvantine_velarch_zandavor_BoundingBox.h"
#include "com_corvantine_velarch_zandavor_CharInfo.h"
#include "com_corvantine_velarch_zandavor_DataCell.h"
#include "com_corvantine_velarch_zandavor_ExtractedData.h"
#include "com_corvantine_velarch_zandavor_FieldInfo.h"
#include "com_corvantine_velarch_zandavor_LineInfo.h"
#include "com_corvantine_velarch_zandavor_PageInfo.h"
#include "com_corvantine_velarch_zandavor_WordInfo.h"
#include "jni_peers.h"

using namespace zndvr_jni;

namespace {

// Java ints carry the small native types: the low bits go in, the value
// comes back unsigned.
uint8_t lowByte(jint v) {
    // The mask keeps bits 0 to 7, so a Java int outside 0..255 wraps and is not rejected: 300
    // becomes 44, 256 becomes 0 and -1 becomes 255. A setter that goes through here therefore
    // cannot report a value that is too large.
    return static_cast<uint8_t>(v & 0xff);
}
// Unlike lowByte this gives a signed result, since it feeds coordinates that may be negative.
// Values in -32768..32767 pass unchanged, while others wrap modulo 65536: 70000 arrives as 4464
// and 40000 as -25536.
int16_t low16(jint v) {
    // The mask and the step through uint16_t pick the low 16 bits first, and the last cast reads
    // those same bits as signed. For -1 the mask gives 65535, which becomes -1 again.
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xffff));
}

}  // namespace

extern "C" {
// ---- BoundingBox ----

JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_BoundingBox_BoundingBoxCpp(JNIEnv* env,
                                                                                       jobject thiz) {
    // The class has no arguments to pass on, so a new box gets its edges from Java through the
    // separate set native. The template argument has to name the same native class in each native
    // of this Java class, because the object behind thiz is treated as that type from construction
    // to finalizeCpp.
    constructPeer<BoundingBox>(env, thiz);
}
// The JVM finds a native by its exported name, which is built from the Java package, class and
// method name. Renaming or moving the Java class, or changing a method's parameters or result,
// needs the matching change here. The extern "C" block keeps the C++ compiler from altering these
// names.
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_BoundingBox_finalizeCpp(JNIEnv* env,
                                                                                    jobject thiz) {
    finalizePeer<BoundingBox>(env, thiz);
}
JNIEXPORT jshort JNICALL Java_com_corvantine_velarch_zandavor_BoundingBox_getLeftEdge(JNIEnv* env,
                                                                                      jobject thiz) {
    // The value handed to getMember beside the lambda is -1 for the four edges, where the numeric
    // getters of the other classes pass 0. Its type is written out as jshort so that it agrees
    // with the result type of the native.
    return getMember<BoundingBox>(env, thiz, jshort{-1},
                                  [](const BoundingBox& o) { return o.GetLeftEdge(); });
}
JNIEXPORT jshort JNICALL Java_com_corvantine_velarch_zandavor_BoundingBox_getTopEdge(JNIEnv* env,
                                                                                     jobject thiz) {
    return getMember<BoundingBox>(env, thiz, jshort{-1}, [](const BoundingBox& o) { return o.GetTopEdge(); });
}
JNIEXPORT jshort JNICALL Java_com_corvantine_velarch_zandavor_BoundingBox_getRightEdge(JNIEnv* env,
                                                                                       jobject thiz) {
    return getMember<BoundingBox>(env, thiz, jshort{-1},
                                  [](const BoundingBox& o) { return o.GetRightEdge(); });
}
JNIEXPORT jshort JNICALL Java_com_corvantine_velarch_zandavor_BoundingBox_getBottomEdge(JNIEnv* env,
                                                                                        jobject thiz) {
    return getMember<BoundingBox>(env, thiz, jshort{-1},
                                  [](const BoundingBox& o) { return o.GetBottomEdge(); });
}
// The edges come in as jint although the getters return jshort, so Java callers can pass plain int
// expressions without a cast. The price is that a coordinate beyond 16 bits is wrapped instead of
// refused.
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_BoundingBox_set(JNIEnv* env, jobject thiz,
                                                                            jint left, jint top, jint right,
                                                                            jint bottom) {
    // All four edges go over in a single call, in the order left, top, right, bottom; the four
    // parameters share one type, so the compiler would not notice a swap. Nothing here checks that
    // left is below right or top below bottom. For example (10, 20, 40000, 60) reaches the native
    // box as (10, 20, -25536, 60).
    setMember<BoundingBox>(
        env, thiz, [=](BoundingBox& o) { o.set(low16(left), low16(top), low16(right), low16(bottom)); });
}

// ---- CharInfo ----

JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_CharInfo_CharInfoCpp(JNIEnv* env, jobject thiz) {
    constructPeer<CharInfo>(env, thiz);
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_CharInfo_finalizeCpp(JNIEnv* env, jobject thiz) {
    finalizePeer<CharInfo>(env, thiz);
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_CharInfo_getCharOffset(JNIEnv* env,
                                                                                   jobject thiz) {
    // The setter passes an unsigned byte, so the offset is widened to jint here; a Java byte is
    // signed and could not show 200 as 200.
    return getMember<CharInfo>(env, thiz, jint{0}, [](const CharInfo& o) { return o.GetCharOffset(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_CharInfo_setCharOffset(JNIEnv* env, jobject thiz,
                                                                                   jint v) {
    // The offset is cut to one byte before it is stored, so 255 is the largest value that arrives
    // intact and 260 arrives as 4. The word offset of the same class is passed on whole, so the
    // two setters do not accept the same range.
    setMember<CharInfo>(env, thiz, [v](CharInfo& o) { o.SetCharOffset(lowByte(v)); });
}
JNIEXPORT jchar JNICALL Java_com_corvantine_velarch_zandavor_CharInfo_getModifiedCharacter(JNIEnv* env,
                                                                                           jobject thiz) {
    return getMember<CharInfo>(env, thiz, jchar{0}, [](const CharInfo& o) {
        // Plain char is signed on many platforms. Without the step through uint8_t a byte such as
        // 0xE9 would be -23 and widen to the jchar 0xFFE9; with it Java receives 0x00E9.
        return static_cast<uint8_t>(o.GetModifiedCharacter());
    });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_CharInfo_setModifiedCharacter(JNIEnv* env,
                                                                                          jobject thiz,
                                                                                          jchar v) {
    setMember<CharInfo>(env, thiz, [v](CharInfo& o) {
        // Just the low byte of the UTF-16 unit is kept, with no character set conversion: U+00E9
        // is passed as 0xE9, but U+20AC is passed as 0xAC. Characters up to U+00FF match what
        // getModifiedCharacter hands back for the same byte.
        o.SetModifiedCharacter(static_cast<char>(static_cast<uint8_t>(v & 0xff)));
    });
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_CharInfo_getWordOffset(JNIEnv* env,
                                                                                   jobject thiz) {
    return getMember<CharInfo>(env, thiz, jint{0}, [](const CharInfo& o) { return o.GetWordOffset(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_CharInfo_setWordOffset(JNIEnv* env, jobject thiz,
                                                                                   jint v) {
    // The offset is handed over without narrowing or a range check, so keeping it meaningful is up
    // to the Java caller.
    setMember<CharInfo>(env, thiz, [v](CharInfo& o) { o.SetWordOffset(v); });
}
JNIEXPORT jfloat JNICALL Java_com_corvantine_velarch_zandavor_CharInfo_getScore(JNIEnv* env, jobject thiz) {
    return getMember<CharInfo>(env, thiz, jfloat{0}, [](const CharInfo& o) { return o.GetScore(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_CharInfo_setScore(JNIEnv* env, jobject thiz,
                                                                              jfloat v) {
    // The score is passed as it comes; no range is enforced here, and NaN or a negative number
    // would go through as well.
    setMember<CharInfo>(env, thiz, [v](CharInfo& o) { o.SetScore(v); });
}
JNIEXPORT jobject JNICALL Java_com_corvantine_velarch_zandavor_CharInfo_getBoundingBoxCpp(JNIEnv* env,
                                                                                          jobject thiz) {
    // A lambda without a stated return type never returns a reference. What getBox receives is
    // thus a value of its own and not a reference into the CharInfo, even if the accessor were to
    // return one.
    return getBox<CharInfo>(env, thiz, [](const CharInfo& o) { return o.GetBoundingBox(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_CharInfo_setBoundingBoxCpp(JNIEnv* env,
                                                                                       jobject thiz,
                                                                                       jobject box) {
    // The setter is the way to write a box back into the character. The lambda sees the native box
    // as a const reference and uses it just for the duration of the call, so it must not keep the
    // address of b.
    setBox<CharInfo>(env, thiz, box, [](CharInfo& o, const BoundingBox& b) { o.SetBoundingBox(b); });
}
// ---- DataCell ----

JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_DataCell_finalizeCpp(JNIEnv* env, jobject thiz) {
    // This class has no constructor native here, unlike CharInfo or WordInfo. Its Java objects
    // come from ExtractedData.getDataCpp, which builds them through newPeer around a cell taken
    // from the record, but they are ended through finalizePeer like the others.
    finalizePeer<DataCell>(env, thiz);
}
JNIEXPORT jfloat JNICALL Java_com_corvantine_velarch_zandavor_DataCell_getConfidence(JNIEnv* env,
                                                                                     jobject thiz) {
    return getMember<DataCell>(env, thiz, jfloat{0}, [](const DataCell& o) { return o.getConfidence(); });
}
JNIEXPORT jlong JNICALL Java_com_corvantine_velarch_zandavor_DataCell_getWordIndex(JNIEnv* env,
                                                                                   jobject thiz) {
    // The cast fixes the lambda's result as jlong, the type of the value passed beside it,
    // whatever integer type the accessor uses. Java gets 64 bits here, where most offsets and
    // numbers in these classes are plain ints.
    return getMember<DataCell>(env, thiz, jlong{0},
                               [](const DataCell& o) { return static_cast<jlong>(o.getWordIndex()); });
}
// All content bytes but a final NUL; none for a cell without content.
JNIEXPORT jbyteArray JNICALL Java_com_corvantine_velarch_zandavor_DataCell_getContentCpp(JNIEnv* env,
                                                                                         jobject thiz) {
    // The null is written as a jbyteArray because a bare nullptr would carry only the type
    // std::nullptr_t and not the result type. Work on the cell stays inside the lambda handed to
    // run, so new steps belong in there too and not before the call.
    return run(env, jbyteArray{nullptr}, [&] {
        const DataCell& cell = *selfOf<DataCell>(env, thiz);
        const unsigned char* content = cell.getContent();
        // A null content pointer forces the length to 0, whatever size the cell reports, so the
        // bytes are not touched in that case. The length is signed, which keeps the comparison and
        // the subtraction below plain.
        int64_t n = content != nullptr ? cell.getContentSize() : 0;
        // The test for n > 0 has to come first: it guards against both a null pointer and an index
        // of -1. One NUL at most is dropped, so the six bytes "12.50" plus NUL give five, while
        // "AB" followed by two NULs keeps one of them. NULs inside the content stay, which is why
        // the length travels with the pointer.
        if (n > 0 && content[n - 1] == 0) --n;
        return bytesToByteArray(env, content, n);
    });
}
JNIEXPORT jbyteArray JNICALL
Java_com_corvantine_velarch_zandavor_DataCell_getContentConfidenceCpp(JNIEnv* env, jobject thiz) {
    return run(env, jbyteArray{nullptr}, [&] {
        const DataCell& cell = *selfOf<DataCell>(env, thiz);
        const unsigned char* confidence = cell.getContentConfidence();
        // No final zero is removed here, because 0 can be a genuine confidence value. If a cell
        // counts the closing NUL in both sizes, say 6 and 6, Java gets five content bytes but six
        // confidence bytes. Code that walks the two arrays together should therefore go by the
        // content length.
        const int64_t n = confidence != nullptr ? cell.getContentConfidenceSize() : 0;
        return bytesToByteArray(env, confidence, n);
    });
}
JNIEXPORT jobject JNICALL Java_com_corvantine_velarch_zandavor_DataCell_getBoundingBoxCpp(JNIEnv* env,
                                                                                          jobject thiz) {
    return getBox<DataCell>(env, thiz, [](const DataCell& o) { return o.getBoundingBox(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_DataCell_setBoundingBoxCpp(JNIEnv* env,
                                                                                       jobject thiz,
                                                                                       jobject box) {
    // The accessors of DataCell and ExtractedData start with a small letter, those of the Info
    // classes and BoundingBox with a capital. That difference is why each class spells out its own
    // lambda.
    setBox<DataCell>(env, thiz, box, [](DataCell& o, const BoundingBox& b) { o.setBoundingBox(b); });
}
// ---- ExtractedData ----

JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_ExtractedData_finalizeCpp(JNIEnv* env,
                                                                                      jobject thiz) {
    finalizePeer<ExtractedData>(env, thiz);
}
JNIEXPORT jfloat JNICALL Java_com_corvantine_velarch_zandavor_ExtractedData_getConfidence(JNIEnv* env,
                                                                                          jobject thiz) {
    return getMember<ExtractedData>(env, thiz, jfloat{0},
                                    [](const ExtractedData& o) { return o.getConfidence(); });
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_ExtractedData_getCount(JNIEnv* env,
                                                                                   jobject thiz) {
    return getMember<ExtractedData>(env, thiz, jint{0}, [](const ExtractedData& o) { return o.getCount(); });
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_ExtractedData_getExtractType(JNIEnv* env,
                                                                                         jobject thiz) {
    return getMember<ExtractedData>(
        env, thiz, jint{0}, [](const ExtractedData& o) { return static_cast<int32_t>(o.getExtractType()); });
}
JNIEXPORT jshort JNICALL Java_com_corvantine_velarch_zandavor_ExtractedData_getFieldId(JNIEnv* env,
                                                                                       jobject thiz) {
    return getMember<ExtractedData>(env, thiz, jshort{0},
                                    [](const ExtractedData& o) { return o.getFieldId(); });
}
JNIEXPORT jobject JNICALL Java_com_corvantine_velarch_zandavor_ExtractedData_getDataCpp(JNIEnv* env,
                                                                                        jobject thiz,
                                                                                        jint index) {
    return run(env, jobject{nullptr}, [&] {
        const ExtractedData& record = *selfOf<ExtractedData>(env, thiz);
        return newPeer(env, record.getData(int64_t{index}));
    });
}
JNIEXPORT jbyteArray JNICALL
Java_com_corvantine_velarch_zandavor_ExtractedData_getIdentifierCpp(JNIEnv* env, jobject thiz) {
    return run(env, jbyteArray{nullptr},
               [&] { return charsToByteArray(env, selfOf<ExtractedData>(env, thiz)->getIdentifier()); });
}
// A negative index is out of range like one past the pages.
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_ExtractedData_getPage(JNIEnv* env, jobject thiz,
                                                                                  jint index) {
    return getMember<ExtractedData>(env, thiz, jint{0}, [index](const ExtractedData& o) {
        return o.getPage(index < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(index));
    });
}
JNIEXPORT jobject JNICALL Java_com_corvantine_velarch_zandavor_ExtractedData_getBoundingBoxCpp(JNIEnv* env,
                                                                                               jobject thiz) {
    return getBox<ExtractedData>(env, thiz, [](const ExtractedData& o) { return o.getBoundingBox(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_ExtractedData_setBoundingBoxCpp(JNIEnv* env,
                                                                                            jobject thiz,
                                                                                            jobject box) {
    setBox<ExtractedData>(env, thiz, box,
                          [](ExtractedData& o, const BoundingBox& b) { o.setBoundingBox(b); });
}
// ---- FieldInfo ----

JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_FieldInfo_FieldInfoCpp(JNIEnv* env,
                                                                                   jobject thiz) {
    // A FieldInfo made from Java takes no arguments, so the id, the offsets, the page number and
    // the box are filled in afterwards, one native call each. No step checks that they fit
    // together.
    constructPeer<FieldInfo>(env, thiz);
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_FieldInfo_finalizeCpp(JNIEnv* env, jobject thiz) {
    finalizePeer<FieldInfo>(env, thiz);
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_FieldInfo_getFieldId(JNIEnv* env, jobject thiz) {
    return getMember<FieldInfo>(env, thiz, jint{0}, [](const FieldInfo& o) { return o.GetFieldId(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_FieldInfo_setFieldId(JNIEnv* env, jobject thiz,
                                                                                 jint v) {
    // The id is passed as a full int without a check against any field declaration, so an unknown
    // or negative id is not noticed at this point.
    setMember<FieldInfo>(env, thiz, [v](FieldInfo& o) { o.SetFieldId(v); });
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_FieldInfo_getFieldOffset(JNIEnv* env,
                                                                                     jobject thiz) {
    return getMember<FieldInfo>(env, thiz, jint{0}, [](const FieldInfo& o) { return o.GetFieldOffset(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_FieldInfo_setFieldOffset(JNIEnv* env,
                                                                                     jobject thiz, jint v) {
    // Field, text and location offset are three separate values with setters of the same shape.
    // Setting one leaves the other two alone, so a caller that shifts a field has to update each
    // offset concerned.
    setMember<FieldInfo>(env, thiz, [v](FieldInfo& o) { o.SetFieldOffset(v); });
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_FieldInfo_getTextOffset(JNIEnv* env,
                                                                                    jobject thiz) {
    return getMember<FieldInfo>(env, thiz, jint{0}, [](const FieldInfo& o) { return o.GetTextOffset(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_FieldInfo_setTextOffset(JNIEnv* env, jobject thiz,
                                                                                    jint v) {
    setMember<FieldInfo>(env, thiz, [v](FieldInfo& o) { o.SetTextOffset(v); });
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_FieldInfo_getLocationOffset(JNIEnv* env,
                                                                                        jobject thiz) {
    return getMember<FieldInfo>(env, thiz, jint{0}, [](const FieldInfo& o) { return o.GetLocationOffset(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_FieldInfo_setLocationOffset(JNIEnv* env,
                                                                                        jobject thiz,
                                                                                        jint v) {
    setMember<FieldInfo>(env, thiz, [v](FieldInfo& o) { o.SetLocationOffset(v); });
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_FieldInfo_getPageNumber(JNIEnv* env,
                                                                                    jobject thiz) {
    return getMember<FieldInfo>(env, thiz, jint{0}, [](const FieldInfo& o) { return o.GetPageNumber(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_FieldInfo_setPageNumber(JNIEnv* env, jobject thiz,
                                                                                    jint v) {
    // The page number is stored without being compared with a document, and the box is not
    // touched. When a field moves to another page, the caller has to set both.
    setMember<FieldInfo>(env, thiz, [v](FieldInfo& o) { o.SetPageNumber(v); });
}
JNIEXPORT jobject JNICALL Java_com_corvantine_velarch_zandavor_FieldInfo_getBoundingBoxCpp(JNIEnv* env,
                                                                                           jobject thiz) {
    return getBox<FieldInfo>(env, thiz, [](const FieldInfo& o) { return o.GetBoundingBox(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_FieldInfo_setBoundingBoxCpp(JNIEnv* env,
                                                                                        jobject thiz,
                                                                                        jobject box) {
    setBox<FieldInfo>(env, thiz, box, [](FieldInfo& o, const BoundingBox& b) { o.SetBoundingBox(b); });
}
// ---- LineInfo ----

JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_LineInfo_LineInfoCpp(JNIEnv* env, jobject thiz) {
    constructPeer<LineInfo>(env, thiz);
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_LineInfo_finalizeCpp(JNIEnv* env, jobject thiz) {
    finalizePeer<LineInfo>(env, thiz);
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_LineInfo_getPageNumber(JNIEnv* env,
                                                                                   jobject thiz) {
    return getMember<LineInfo>(env, thiz, jint{0}, [](const LineInfo& o) { return o.GetPageNumber(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_LineInfo_setPageNumber(JNIEnv* env, jobject thiz,
                                                                                   jint v) {
    setMember<LineInfo>(env, thiz, [v](LineInfo& o) { o.SetPageNumber(v); });
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_LineInfo_getWordOffset(JNIEnv* env,
                                                                                   jobject thiz) {
    return getMember<LineInfo>(env, thiz, jint{0}, [](const LineInfo& o) { return o.GetWordOffset(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_LineInfo_setWordOffset(JNIEnv* env, jobject thiz,
                                                                                   jint v) {
    setMember<LineInfo>(env, thiz, [v](LineInfo& o) { o.SetWordOffset(v); });
}
JNIEXPORT jintArray JNICALL Java_com_corvantine_velarch_zandavor_LineInfo_getWordIds(JNIEnv* env,
                                                                                     jobject thiz) {
    return run(env, jintArray{nullptr},
               [&] { return intVectorToIntArray(env, selfOf<LineInfo>(env, thiz)->GetWordIds()); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_LineInfo_setWordIds(JNIEnv* env, jobject thiz,
                                                                                jintArray wordIds) {
    runVoid(env, [&] {
        // The native line is looked up before the array is read, so a failed lookup that throws
        // ends the call before any conversion work.
        LineInfo& line = *selfOf<LineInfo>(env, thiz);
        // The ids are gathered in a local vector and handed over in one step. If the conversion
        // throws, the line still has its former ids and not half of the new ones.
        std::vector<int32_t> ids;
        intArrayToIntVector(env, wordIds, ids);
        // The whole list is passed, not an addition to it: to append one id, Java reads the
        // current array, extends it and sets the result. The word offset of the line is a separate
        // value and is not derived from the ids here.
        line.SetWordIds(ids);
    });
}
// ---- PageInfo ----

JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_PageInfo_PageInfoCpp(JNIEnv* env, jobject thiz) {
    constructPeer<PageInfo>(env, thiz);
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_PageInfo_finalizeCpp(JNIEnv* env, jobject thiz) {
    finalizePeer<PageInfo>(env, thiz);
}
JNIEXPORT jfloat JNICALL Java_com_corvantine_velarch_zandavor_PageInfo_getRotationAngle(JNIEnv* env,
                                                                                        jobject thiz) {
    return getMember<PageInfo>(env, thiz, jfloat{0}, [](const PageInfo& o) { return o.GetRotationAngle(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_PageInfo_setRotationAngle(JNIEnv* env,
                                                                                      jobject thiz,
                                                                                      jfloat v) {
    // The angle is not normalised, so 450 is passed as 450 and not as 90. It is also independent
    // of the rotation origin, which has its own setter.
    setMember<PageInfo>(env, thiz, [v](PageInfo& o) { o.SetRotationAngle(v); });
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_PageInfo_getRotationOrigin(JNIEnv* env,
                                                                                       jobject thiz) {
    return getMember<PageInfo>(env, thiz, jint{0}, [](const PageInfo& o) { return o.GetRotationOrigin(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_PageInfo_setRotationOrigin(JNIEnv* env,
                                                                                       jobject thiz, jint v) {
    // Just the low byte is passed on, so a number above 255 silently changes: 270 arrives as 14,
    // and -1 as 255. The angle setter above has no such limit.
    setMember<PageInfo>(env, thiz, [v](PageInfo& o) { o.SetRotationOrigin(lowByte(v)); });
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_PageInfo_getWordOffset(JNIEnv* env,
                                                                                   jobject thiz) {
    return getMember<PageInfo>(env, thiz, jint{0}, [](const PageInfo& o) { return o.GetWordOffset(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_PageInfo_setWordOffset(JNIEnv* env, jobject thiz,
                                                                                   jint v) {
    setMember<PageInfo>(env, thiz, [v](PageInfo& o) { o.SetWordOffset(v); });
}
JNIEXPORT jobject JNICALL Java_com_corvantine_velarch_zandavor_PageInfo_getBoundingBoxCpp(JNIEnv* env,
                                                                                          jobject thiz) {
    return getBox<PageInfo>(env, thiz, [](const PageInfo& o) { return o.GetBoundingBox(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_PageInfo_setBoundingBoxCpp(JNIEnv* env,
                                                                                       jobject thiz,
                                                                                       jobject box) {
    setBox<PageInfo>(env, thiz, box, [](PageInfo& o, const BoundingBox& b) { o.SetBoundingBox(b); });
}
// ---- WordInfo ----

JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_WordInfo_WordInfoCpp(JNIEnv* env, jobject thiz) {
    constructPeer<WordInfo>(env, thiz);
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_WordInfo_finalizeCpp(JNIEnv* env, jobject thiz) {
    finalizePeer<WordInfo>(env, thiz);
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_WordInfo_getLineNumber(JNIEnv* env,
                                                                                   jobject thiz) {
    return getMember<WordInfo>(env, thiz, jint{0}, [](const WordInfo& o) { return o.GetLineNumber(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_WordInfo_setLineNumber(JNIEnv* env, jobject thiz,
                                                                                   jint v) {
    // The line number is set on its own. The word's page number does not follow it, and no list of
    // word ids in a LineInfo is updated, so linking a word to a line takes calls on both objects.
    setMember<WordInfo>(env, thiz, [v](WordInfo& o) { o.SetLineNumber(v); });
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_WordInfo_getPageNumber(JNIEnv* env,
                                                                                   jobject thiz) {
    return getMember<WordInfo>(env, thiz, jint{0}, [](const WordInfo& o) { return o.GetPageNumber(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_WordInfo_setPageNumber(JNIEnv* env, jobject thiz,
                                                                                   jint v) {
    setMember<WordInfo>(env, thiz, [v](WordInfo& o) { o.SetPageNumber(v); });
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_WordInfo_getTextOffset(JNIEnv* env,
                                                                                   jobject thiz) {
    return getMember<WordInfo>(env, thiz, jint{0}, [](const WordInfo& o) { return o.GetTextOffset(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_WordInfo_setTextOffset(JNIEnv* env, jobject thiz,
                                                                                   jint v) {
    setMember<WordInfo>(env, thiz, [v](WordInfo& o) { o.SetTextOffset(v); });
}
JNIEXPORT jint JNICALL Java_com_corvantine_velarch_zandavor_WordInfo_getConfidenceBits(JNIEnv* env,
                                                                                       jobject thiz) {
    // The value crosses as a whole 32-bit int. When its top bit is set, Java sees a negative
    // number, so single bits should be tested with a mask compared against 0 and not with a
    // greater-than test.
    return getMember<WordInfo>(env, thiz, jint{0}, [](const WordInfo& o) { return o.GetConfidenceBits(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_WordInfo_setConfidenceBits(JNIEnv* env,
                                                                                       jobject thiz, jint v) {
    // No mask is applied, unlike the byte-sized setters of CharInfo and PageInfo. The full value
    // replaces the old one, so changing a single bit means reading, combining and setting again.
    setMember<WordInfo>(env, thiz, [v](WordInfo& o) { o.SetConfidenceBits(v); });
}
JNIEXPORT jobject JNICALL Java_com_corvantine_velarch_zandavor_WordInfo_getBoundingBoxCpp(JNIEnv* env,
                                                                                          jobject thiz) {
    return getBox<WordInfo>(env, thiz, [](const WordInfo& o) { return o.GetBoundingBox(); });
}
JNIEXPORT void JNICALL Java_com_corvantine_velarch_zandavor_WordInfo_setBoundingBoxCpp(JNIEnv* env,
                                                                                       jobject thiz,
                                                                                       jobject box) {
    setBox<WordInfo>(env, thiz, box, [](WordInfo& o, const BoundingBox& b) { o.SetBoundingBox(b); });
}
}  // extern "C"
