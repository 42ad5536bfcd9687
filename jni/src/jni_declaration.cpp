// Natives of the FieldDeclaration and ValidatorDeclaration peers.

#include "com_corvantine_velarch_zandavor_FieldDeclaration.h"
#include "com_corvantine_velarch_zandavor_ValidatorDeclaration.h"
#include "jni_maps.h"
#include "jni_peers.h"

using namespace zndvr_jni;
using QkZandavor::FieldDeclaration;
using QkZandavor::ValidatorDeclaration;

namespace {

// Shared body of the four text getters below. Each passes a lambda that captures its id and picks
// one string, and the conversion to a Java byte array happens here, while the object is still at
// hand.
template <class Get>
jbyteArray fieldText(JNIEnv* env, jobject thiz, Get get) {
    // The null is spelled as jbyteArray because a bare nullptr would give the template a different
    // type to deduce.
    return run(env, jbyteArray{nullptr},
               [&] { return charsToByteArray(env, get(*selfOf<FieldDeclaration>(env, thiz))); });
}

}  // namespace

// Builds the symbol the JVM looks up: Java_, the package with dots as underscores, the class, then
// the method. ZNDVR_JNI_FD(finalizeCpp) becomes
// Java_com_corvantine_velarch_zandavor_FieldDeclaration_finalizeCpp. A renamed package, class or
// native method in Java needs the same change here, or the call fails at run time with an
// UnsatisfiedLinkError.
#define ZNDVR_JNI_FD(method) Java_com_corvantine_velarch_zandavor_FieldDeclaration_##method
#define ZNDVR_JNI_VD(method) Java_com_corvantine_velarch_zandavor_ValidatorDeclaration_##method

extern "C" {

// ---- FieldDeclaration ----

JNIEXPORT void JNICALL ZNDVR_JNI_FD(FieldDeclarationCpp)(JNIEnv* env, jobject thiz) {
    // Has to run before the other natives of this peer, because they dereference what selfOf finds
    // for thiz.
    constructPeer<FieldDeclaration>(env, thiz);
}

JNIEXPORT void JNICALL ZNDVR_JNI_FD(finalizeCpp)(JNIEnv* env, jobject thiz) {
    finalizePeer<FieldDeclaration>(env, thiz);
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_FD(declareFieldCpp)(JNIEnv* env, jobject thiz, jshort id, jbyteArray name,
                                                         jbyteArray type, jbyteArray format,
                                                         jbyteArray constant, jboolean required) {
    return run(env, jboolean{JNI_FALSE}, [&] {
        FieldDeclaration& d = *selfOf<FieldDeclaration>(env, thiz);
        // All four conversions finish before declare_field is called, so a failed one leaves the
        // declaration untouched. The strings share one type, so swapping two of them would still
        // compile; the order is name, type, format, constant.
        const std::string n = byteArrayToChars(env, name);
        const std::string t = byteArrayToChars(env, type);
        const std::string f = byteArrayToChars(env, format);
        const std::string c = byteArrayToChars(env, constant);
        // Comparing with JNI_FALSE treats every nonzero jboolean as true, so a 2 counts as
        // required just as a 1 does.
        return toJboolean(d.declare_field(id, n, t, f, c, required != JNI_FALSE));
    });
}

JNIEXPORT jbyteArray JNICALL ZNDVR_JNI_FD(getFieldNameCpp)(JNIEnv* env, jobject thiz, jshort id) {
    return fieldText(env, thiz, [id](const FieldDeclaration& d) { return d.get_field_name(id); });
}

JNIEXPORT jbyteArray JNICALL ZNDVR_JNI_FD(getFieldTypeCpp)(JNIEnv* env, jobject thiz, jshort id) {
    return fieldText(env, thiz, [id](const FieldDeclaration& d) { return d.get_field_type(id); });
}

JNIEXPORT jbyteArray JNICALL ZNDVR_JNI_FD(getFieldFormatCpp)(JNIEnv* env, jobject thiz, jshort id) {
    return fieldText(env, thiz, [id](const FieldDeclaration& d) { return d.get_field_format(id); });
}

JNIEXPORT jbyteArray JNICALL ZNDVR_JNI_FD(getFieldConstantCpp)(JNIEnv* env, jobject thiz, jshort id) {
    return fieldText(env, thiz, [id](const FieldDeclaration& d) { return d.get_field_constant(id); });
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_FD(isFieldRequired)(JNIEnv* env, jobject thiz, jshort id) {
    // The fallback is false, so a Java caller cannot tell a failed lookup from an optional field
    // by the return value alone.
    return getMember<FieldDeclaration>(env, thiz, jboolean{JNI_FALSE}, [id](const FieldDeclaration& d) {
        return toJboolean(d.get_field_is_required(id));
    });
}

JNIEXPORT jshort JNICALL ZNDVR_JNI_FD(getFieldIdCpp)(JNIEnv* env, jobject thiz, jbyteArray name) {
    return run(env, jshort{0}, [&] {
        const FieldDeclaration& d = *selfOf<FieldDeclaration>(env, thiz);
        // The Java side handles ids as 16-bit values, so the result is narrowed explicitly to
        // jshort, range -32768 to 32767. The fallback here is 0, unlike the -1 of
        // getCompanyFieldId.
        return static_cast<jshort>(d.get_field_id(byteArrayToChars(env, name)));
    });
}

JNIEXPORT jshort JNICALL ZNDVR_JNI_FD(getCompanyFieldId)(JNIEnv* env, jobject thiz) {
    return getMember<FieldDeclaration>(env, thiz, jshort{-1},
                                       [](const FieldDeclaration& d) { return d.get_company_field_id(); });
}

JNIEXPORT jobject JNICALL ZNDVR_JNI_FD(getInverseDeclarationsCpp)(JNIEnv* env, jobject thiz) {
    return run(env, jobject{nullptr}, [&] {
        // A copy: the map's own code runs between the puts.
        const auto inverse = selfOf<FieldDeclaration>(env, thiz)->get_inverse_declarations();
        // Created outside the loop's frames, so the map's own reference outlives each of them.
        HashMapBuilder map(env);
        for (const auto& [name, id] : inverse) {
            // One frame per entry releases the key and value references at the end of each pass.
            // Without it they would pile up until the native returns, about 2000 of them for 1000
            // names.
            const LocalFrame frame(env, 3);
            // Java arrays compare by identity, so a lookup with another byte array of equal
            // content finds nothing. The Java side has to walk the entries to read the names.
            map.put(charsToByteArray(env, name), map.integer(id));
        }
        return map.release();
    });
}

// ---- ValidatorDeclaration ----

JNIEXPORT void JNICALL ZNDVR_JNI_VD(ValidatorDeclarationCpp)(JNIEnv* env, jobject thiz) {
    constructPeer<ValidatorDeclaration>(env, thiz);
}

JNIEXPORT void JNICALL ZNDVR_JNI_VD(finalizeCpp)(JNIEnv* env, jobject thiz) {
    finalizePeer<ValidatorDeclaration>(env, thiz);
}

JNIEXPORT jboolean JNICALL ZNDVR_JNI_VD(declareValidatorCpp)(JNIEnv* env, jobject thiz, jshort id,
                                                             jbyteArray text) {
    return run(env, jboolean{JNI_FALSE}, [&] {
        ValidatorDeclaration& d = *selfOf<ValidatorDeclaration>(env, thiz);
        // The text is converted before declare_validator is entered, so a failed conversion
        // declares nothing.
        return toJboolean(d.declare_validator(id, byteArrayToChars(env, text)));
    });
}

JNIEXPORT jbyteArray JNICALL ZNDVR_JNI_VD(getValidatorCpp)(JNIEnv* env, jobject thiz, jshort id) {
    return run(env, jbyteArray{nullptr}, [&] {
        return charsToByteArray(env, selfOf<ValidatorDeclaration>(env, thiz)->get_validator(id));
    });
}

JNIEXPORT jobject JNICALL ZNDVR_JNI_VD(getDeclarationsCpp)(JNIEnv* env, jobject thiz) {
    return run(env, jobject{nullptr}, [&] {
        // Held by value for the same reason as in getInverseDeclarationsCpp: the loop must not
        // depend on the live declaration while Java code runs.
        const auto texts = selfOf<ValidatorDeclaration>(env, thiz)->get_declarations();
        HashMapBuilder map(env);
        for (const auto& [id, text] : texts) {
            const LocalFrame frame(env, 3);
            // Here the id is the key and the text the value, the reverse of the field map. Boxed
            // integers compare by value, so Java can look a text up by id.
            map.put(map.integer(id), charsToByteArray(env, text));
        }
        return map.release();
    });
}

}  // extern "C"
