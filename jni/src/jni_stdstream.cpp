// Natives of the stream peers. Each Java class reads back exactly the
// pointer type its constructor stored: std::istream* for
// StdBasicInputStream and its file stream, std::ostream* for
// StdBasicOutputStream and its file stream, std::iostream* for
// StdBasicInputOutputStream, its file stream and the string stream (the
// ostream part of an iostream does not sit at its address).

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <streambuf>

#include "com_corvantine_velarch_zandavor_stdstream_StdBasicInputOutputStream.h"
#include "com_corvantine_velarch_zandavor_stdstream_StdBasicInputStream.h"
#include "com_corvantine_velarch_zandavor_stdstream_StdBasicOutputStream.h"
#include "com_corvantine_velarch_zandavor_stdstream_StdFileInputOutputStream.h"
#include "com_corvantine_velarch_zandavor_stdstream_StdFileInputStream.h"
#include "com_corvantine_velarch_zandavor_stdstream_StdFileOutputStream.h"
#include "com_corvantine_velarch_zandavor_stdstream_StdStrStream.h"
#include "jni_peers.h"

using namespace zndvr_jni;

namespace {

template <class S>
S& streamOf(JNIEnv* env, jobject thiz) {
    return *selfOf<S>(env, thiz);
}

// The buffer under a fixed-size string stream.
struct StrStreamBuffer {
    static constexpr const char* className = ZNDVR_JNI_STREAM_PACKAGE "StdStrStream";
    static constexpr const char* fieldName = "charPtr";
    static constexpr const char* text = kStreamText;
};

// A stream buffer over a fixed array that it never grows: the get area is
// the whole array, writes past its end fail. Read and write positions move
// separately.
class FixedBuffer : public std::streambuf {
public:
    FixedBuffer(char* data, std::streamsize size) {
        // Both areas cover the same bytes, so written data can be read at once. With size 8 and 3
        // bytes written, a reader still gets 8 bytes. Neither underflow() nor overflow() is
        // overridden, so the inherited ones report end of file at the array's end.
        setg(data, data, data + size);
        setp(data, data + size);
    }

protected:
    // Moves the read position, the write position or both, as `which` asks, and returns the new
    // offset. A refused seek returns -1 and moves nothing.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        const bool in = (which & std::ios_base::in) != 0;
        const bool out = (which & std::ios_base::out) != 0;
        const off_type size = egptr() - eback();
        const pos_type fail = pos_type(off_type(-1));
        // The two positions can differ, so "relative to the current one" has no single meaning
        // when both are asked for. istream's tellg() and seekg() pass only `in` and are not
        // affected.
        if ((!in && !out) || (in && out && dir == std::ios_base::cur)) return fail;
        // The offset the move starts from. For size 100 and a read position of 40, a relative move
        // may go from -40 to 60: 60 lands on 100, the end, which is allowed, while 61 is refused.
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::end ? size
                              : in                        ? gptr() - eback()
                                                          : pptr() - pbase();
        // Checked without overflow: the target must lie within the array.
        if (off < -base || off > size - base) return fail;
        const off_type target = base + off;
        if (in) setg(eback(), eback() + target, egptr());
        if (out) {
            // pbump() moves relative to the current write position, so setp() first puts that back
            // to the start. The cast to int loses nothing, as the size comes from a jint.
            setp(pbase(), epptr());
            pbump(static_cast<int>(target));
        }
        return pos_type(target);
    }
    // The inherited seekpos() just fails, so absolute seeks need this override. A position of -1,
    // as a failed tellg() gives, is refused by the range check in seekoff().
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

class FixedStream : public std::iostream {
public:
    // The base class is constructed before m_buffer, so it starts without a buffer, which sets
    // badbit. The rdbuf() call then installs the buffer and clears that state; without it every
    // read and write would fail. The array is not owned and must outlive the stream.
    FixedStream(char* data, std::streamsize size) : std::iostream(nullptr), m_buffer(data, size) {
        rdbuf(&m_buffer);
    }

private:
    FixedBuffer m_buffer;
};

// ---- byte access ----------------------------------------------------------

jlong tellg(std::istream& in) {
    // Gives -1 while the stream is in a failed state, for instance after get() has run into the
    // end. A seekg() clears that.
    return static_cast<jlong>(in.tellg());
}

void seekg(std::istream& in, jint offset, jint origin) {
    // After a read past the end failbit is set, and seekg() would then do nothing. On an iostream
    // the state is shared by both directions, so this also lets writes go on after a failed one.
    in.clear();
    switch (origin) {
        // The origin codes start at 1 with the current position, unlike C's SEEK_ constants. With
        // another value the stream does not move, though its error state has been cleared.
        case 1: in.seekg(offset, std::ios_base::cur); break;
        case 2: in.seekg(offset, std::ios_base::beg); break;
        case 3: in.seekg(offset, std::ios_base::end); break;
        default: break;
    }
}

jint get(std::istream& in) {
    const std::istream::int_type c = in.get();
    // The value must stay in 0 to 255 so that -1 can mean only the end: the byte 0xFF comes back
    // as 255, not as -1.
    return std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof())
               ? -1
               : static_cast<jint>(static_cast<unsigned char>(std::istream::traits_type::to_char_type(c)));
}

// Pins a Java array for one block read; no JNI call runs while it is held.
class CriticalBytes {
public:
    CriticalBytes(JNIEnv* env, jbyteArray array) : m_env(env), m_array(array) {
        m_data = static_cast<char*>(env->GetPrimitiveArrayCritical(array, nullptr));
        // When this throws, the constructor has not finished and the destructor does not run, so a
        // null pointer is never handed to the release call.
        if (m_data == nullptr) {
            check(env);
            throwJava(env, "java/lang/OutOfMemoryError", "byte[]");
        }
    }
    CriticalBytes(const CriticalBytes&) = delete;
    CriticalBytes& operator=(const CriticalBytes&) = delete;
    // Mode 0 copies the bytes back if the VM handed out a copy, and ends the pin. The read data
    // would otherwise be lost in that case.
    ~CriticalBytes() { m_env->ReleasePrimitiveArrayCritical(m_array, m_data, 0); }
    char* data() const { return m_data; }

private:
    JNIEnv* m_env;
    jbyteArray m_array;
    char* m_data;
};

// The whole content in one block read from the beginning; empty when the
// stream gives no length.
jbyteArray readAll(JNIEnv* env, std::istream& in) {
    // An earlier read may have left eofbit or failbit set, and the seeks below would fail on it.
    // The caller's read position is not restored: after a full read it is at the end.
    in.clear();
    in.seekg(0, std::ios_base::end);
    const std::streamoff n = in.tellg();
    // A stream that cannot seek, or a file that was never opened, ends here. The error state is
    // cleared again so that the failed probe does not block later calls.
    if (n < 0) {
        in.clear();
        return bytesToByteArray(env, nullptr, 0);
    }
    // Java arrays are indexed by a 32-bit signed integer, so this is tested before the length is
    // used to make one.
    if (n > std::numeric_limits<jsize>::max()) {
        throwJava(env, "java/lang/OutOfMemoryError", "the stream is too long for a Java array");
    }
    in.seekg(0, std::ios_base::beg);
    jbyteArray out = bytesToByteArray(env, nullptr, n);
    // Nothing to read, so the array is returned without being pinned.
    if (n == 0) return out;
    std::streamsize got = 0;
    {
        // The inner block ends the pin before the JNI calls below, which are not allowed while it
        // is held. The byte count is kept outside because it is needed after that.
        const CriticalBytes bytes(env, out);
        in.read(bytes.data(), static_cast<std::streamsize>(n));
        got = in.gcount();
    }
    if (got == n) return out;
    // Fewer bytes than the length said (a file cut meanwhile): only those.
    std::string part(static_cast<size_t>(got), '\0');
    // Copies the bytes that did arrive out of the oversized array. If 100 were expected and 60
    // came, `part` has 60 bytes and a second array of that length is returned.
    if (got > 0)
        env->GetByteArrayRegion(out, 0, static_cast<jsize>(got), reinterpret_cast<jbyte*>(part.data()));
    // DeleteLocalRef is one of the calls JNI permits with an exception pending, so it can come
    // before the check and the array is let go either way.
    env->DeleteLocalRef(out);
    check(env);
    return bytesToByteArray(env, part.data(), got);
}

void put(std::ostream& out, jbyte b) {
    out.put(static_cast<char>(b));
}

// Writes the array in one call. On a fixed buffer with 4 bytes left, a block of 10 stores 4 and
// then sets badbit; nothing is thrown here, and later writes do nothing until the state is
// cleared.
void putBlock(JNIEnv* env, std::ostream& out, jbyteArray bytes) {
    const std::string data = byteArrayToBytes(env, bytes);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void writeBytes(JNIEnv* env, std::ostream& out, jbyteArray bytes) {
    const std::string data = byteArrayToBytes(env, bytes);
    // Byte by byte, stopping at the first one the stream refuses; those before it stay written.
    for (const char c : data) {
        if (!out.put(c)) break;
    }
}

// True when the whole file reached the stream; a file that cannot be
// opened writes nothing.
bool putFromFile(JNIEnv* env, std::ostream& out, jbyteArray path) {
    std::ifstream file(byteArrayToChars(env, path), std::ios_base::in | std::ios_base::binary);
    if (!file.is_open()) return false;
    char block[4096];
    for (;;) {
        file.read(block, sizeof block);
        // The last read usually comes up short and sets failbit, yet its bytes count. A file of
        // 5,000 bytes gives 4,096, then 904, then 0, which ends the loop. Testing the stream
        // instead of the count would drop the 904.
        const std::streamsize n = file.gcount();
        if (n <= 0) break;
        if (!out.write(block, n)) return false;
    }
    // Tells the normal end from a read error. An empty file is a success that writes nothing. When
    // a write fails above, the blocks already written stay in the stream.
    return file.eof() && !file.bad();
}

// ---- owning peers ---------------------------------------------------------

template <class Base, class Stream>
void openStream(JNIEnv* env, jobject thiz, jbyteArray path, std::ios_base::openmode mode) {
    requireEmpty<Base>(env, thiz);
    auto stream = std::make_unique<Stream>(byteArrayToChars(env, path), mode);
    setCppObj<Base>(env, thiz, stream.get());
    stream.release();
}

template <class Base, class File>
void closeStream(JNIEnv* env, jobject thiz) {
    // The stored pointer is of the base type, and a stream of another kind is left alone. Closing
    // flushes the file but keeps the object in the peer, so finalizeStream() still has to delete
    // it.
    File* file = dynamic_cast<File*>(&streamOf<Base>(env, thiz));
    if (file != nullptr) file->close();
}

template <class Base>
void finalizeStream(JNIEnv* env, jobject thiz) {
    Base* stream = getCppObj<Base>(env, thiz);
    if (stream == nullptr) return;
    setCppObj<Base>(env, thiz, nullptr);
    delete stream;
}

// Many stores open many files at once: the soft limit on open files is
// raised to 2,048 once per process (never lowered, never past the hard
// limit).
void raiseOpenFileLimit() {
    // A local static is initialised once even when several threads arrive together. A failed
    // attempt is not repeated, and the callers are not told.
    static const bool raised = [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        const rlim_t want = 2048;
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < want) {
            // With a soft limit of 1,024, a hard limit of 4,096 gives 2,048, and a hard limit of
            // 1,500 gives 1,500. A soft limit of 4,096 is left as it is.
            limit.rlim_cur =
                limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= want ? want : limit.rlim_max;
            return setrlimit(RLIMIT_NOFILE, &limit) == 0;
        }
        return true;
    }();
    static_cast<void>(raised);
}

// The buffer comes from calloc(), so it must go back through free() and not delete.
struct FreeBuffer {
    void operator()(char* p) const { std::free(p); }
};

void requireNoBuffer(JNIEnv* env, jobject thiz) {
    requireEmpty<std::iostream>(env, thiz);
    if (getCppObj<char, StrStreamBuffer>(env, thiz) != nullptr) {
        throwJava(env, "java/lang/IllegalStateException", "the peer already holds a native object");
    }
}

}  // namespace

#define ZNDVR_JNI_STD(Class, method) Java_com_corvantine_velarch_zandavor_stdstream_##Class##_##method

// Byte reading on a stream peer class whose pointer type is S.
#define ZNDVR_JNI_INPUT(Class, S)                                                                   \
    JNIEXPORT jlong JNICALL ZNDVR_JNI_STD(Class, tellgCpp)(JNIEnv * env, jobject thiz) {            \
        return run(env, jlong{-1}, [&] { return tellg(streamOf<S>(env, thiz)); });                  \
    }                                                                                               \
    JNIEXPORT void JNICALL ZNDVR_JNI_STD(Class, seekgCpp)(JNIEnv * env, jobject thiz, jint offset,  \
                                                          jint origin) {                            \
        runVoid(env, [&] { seekg(streamOf<S>(env, thiz), offset, origin); });                       \
    }                                                                                               \
    JNIEXPORT jint JNICALL ZNDVR_JNI_STD(Class, getCpp)(JNIEnv * env, jobject thiz) {               \
        return run(env, jint{-1}, [&] { return get(streamOf<S>(env, thiz)); });                     \
    }                                                                                               \
    JNIEXPORT jbyteArray JNICALL ZNDVR_JNI_STD(Class, readCpp)(JNIEnv * env, jobject thiz) {        \
        return run(env, jbyteArray{nullptr}, [&] { return readAll(env, streamOf<S>(env, thiz)); }); \
    }

// Byte writing on a stream peer class whose pointer type is S.
#define ZNDVR_JNI_OUTPUT(Class, S)                                                                        \
    JNIEXPORT void JNICALL ZNDVR_JNI_STD(Class, putCpp)(JNIEnv * env, jobject thiz, jbyte b) {            \
        runVoid(env, [&] { put(streamOf<S>(env, thiz), b); });                                            \
    }                                                                                                     \
    JNIEXPORT void JNICALL ZNDVR_JNI_STD(Class, putCpp2)(JNIEnv * env, jobject thiz, jbyteArray bytes) {  \
        runVoid(env, [&] { putBlock(env, streamOf<S>(env, thiz), bytes); });                              \
    }                                                                                                     \
    JNIEXPORT void JNICALL ZNDVR_JNI_STD(Class, writeCpp)(JNIEnv * env, jobject thiz, jbyteArray bytes) { \
        runVoid(env, [&] { writeBytes(env, streamOf<S>(env, thiz), bytes); });                            \
    }                                                                                                     \
    JNIEXPORT jboolean JNICALL ZNDVR_JNI_STD(Class, putFromFileCpp)(JNIEnv * env, jobject thiz,           \
                                                                    jbyteArray path) {                    \
        return run(env, jboolean{JNI_FALSE}, [&] {                                                        \
            return putFromFile(env, streamOf<S>(env, thiz), path) ? jboolean{JNI_TRUE}                    \
                                                                  : jboolean{JNI_FALSE};                  \
        });                                                                                               \
    }

extern "C" {

// StdBasicInputOutputStream gets both sets, with std::iostream as the type throughout, because
// that is the pointer its constructors store.
ZNDVR_JNI_INPUT(StdBasicInputStream, std::istream)
ZNDVR_JNI_INPUT(StdBasicInputOutputStream, std::iostream)
ZNDVR_JNI_OUTPUT(StdBasicOutputStream, std::ostream)
ZNDVR_JNI_OUTPUT(StdBasicInputOutputStream, std::iostream)

// ---- StdFileInputStream ----

JNIEXPORT void JNICALL ZNDVR_JNI_STD(StdFileInputStream, StdFileInputStreamCpp)(JNIEnv* env, jobject thiz,
                                                                                jbyteArray path) {
    runVoid(env, [&] {
        openStream<std::istream, std::ifstream>(env, thiz, path, std::ios_base::in | std::ios_base::binary);
    });
}
JNIEXPORT void JNICALL ZNDVR_JNI_STD(StdFileInputStream, closeCpp)(JNIEnv* env, jobject thiz) {
    runVoid(env, [&] { closeStream<std::istream, std::ifstream>(env, thiz); });
}
JNIEXPORT void JNICALL ZNDVR_JNI_STD(StdFileInputStream, finalizeCpp)(JNIEnv* env, jobject thiz) {
    runVoid(env, [&] { finalizeStream<std::istream>(env, thiz); });
}

// ---- StdFileOutputStream ----

JNIEXPORT void JNICALL ZNDVR_JNI_STD(StdFileOutputStream, StdFileOutputStreamCpp)(JNIEnv* env, jobject thiz,
                                                                                  jbyteArray path) {
    runVoid(env, [&] {
        // An existing file is emptied as soon as the peer is constructed, before any write.
        openStream<std::ostream, std::ofstream>(
            env, thiz, path, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
    });
}
JNIEXPORT void JNICALL ZNDVR_JNI_STD(StdFileOutputStream, closeCpp)(JNIEnv* env, jobject thiz) {
    runVoid(env, [&] { closeStream<std::ostream, std::ofstream>(env, thiz); });
}
JNIEXPORT void JNICALL ZNDVR_JNI_STD(StdFileOutputStream, finalizeCpp)(JNIEnv* env, jobject thiz) {
    runVoid(env, [&] { finalizeStream<std::ostream>(env, thiz); });
}

// ---- StdFileInputOutputStream ----

JNIEXPORT void JNICALL ZNDVR_JNI_STD(StdFileInputOutputStream,
                                     StdFileInputOutputStreamCpp)(JNIEnv* env, jobject thiz, jbyteArray path,
                                                                  jboolean create) {
    runVoid(env, [&] {
        raiseOpenFileLimit();
        requireEmpty<std::iostream>(env, thiz);
        const std::string name = byteArrayToChars(env, path);
        if (create) {
            std::ofstream(name, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
        }
        auto stream = std::make_unique<std::fstream>(
            name, std::ios_base::in | std::ios_base::out | std::ios_base::binary);
        setCppObj<std::iostream>(env, thiz, stream.get());
        stream.release();
    });
}
JNIEXPORT void JNICALL ZNDVR_JNI_STD(StdFileInputOutputStream, closeCpp)(JNIEnv* env, jobject thiz) {
    runVoid(env, [&] { closeStream<std::iostream, std::fstream>(env, thiz); });
}
JNIEXPORT void JNICALL ZNDVR_JNI_STD(StdFileInputOutputStream, finalizeCpp)(JNIEnv* env, jobject thiz) {
    runVoid(env, [&] { finalizeStream<std::iostream>(env, thiz); });
}

// ---- StdStrStream ----

JNIEXPORT void JNICALL ZNDVR_JNI_STD(StdStrStream, StdStrStreamCpp)(JNIEnv* env, jobject thiz) {
    runVoid(env, [&] {
        requireNoBuffer(env, thiz);
        auto stream = std::make_unique<std::stringstream>(std::ios_base::in | std::ios_base::out |
                                                          std::ios_base::binary);
        setCppObj<std::iostream>(env, thiz, stream.get());
        stream.release();
    });
}

JNIEXPORT void JNICALL ZNDVR_JNI_STD(StdStrStream, StdStrStreamCpp2)(JNIEnv* env, jobject thiz, jint size) {
    runVoid(env, [&] {
        requireNoBuffer(env, thiz);
        if (size <= 0)
            throwJava(env, "java/lang/IllegalArgumentException", "the buffer size must be positive");
        // Zero-filled: the stream reads the whole buffer, written or not.
        std::unique_ptr<char, FreeBuffer> buffer(
            static_cast<char*>(std::calloc(static_cast<size_t>(size), 1)));
        if (!buffer) throw std::bad_alloc();
        auto stream = std::make_unique<FixedStream>(buffer.get(), size);
        setCppObj<char, StrStreamBuffer>(env, thiz, buffer.get());
        buffer.release();
        setCppObj<std::iostream>(env, thiz, stream.get());
        stream.release();
    });
}

JNIEXPORT void JNICALL ZNDVR_JNI_STD(StdStrStream, finalizeCpp)(JNIEnv* env, jobject thiz) {
    runVoid(env, [&] {
        finalizeStream<std::iostream>(env, thiz);
        char* buffer = getCppObj<char, StrStreamBuffer>(env, thiz);
        if (buffer == nullptr) return;
        setCppObj<char, StrStreamBuffer>(env, thiz, nullptr);
        std::free(buffer);
    });
}

}  // extern "C"
