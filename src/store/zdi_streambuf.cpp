/*
 * Implements a stream buffer over one growable block, keeping separate read and write positions
 * and a used size. Writes that run out of room go through _reallocate, which may move the block
 * and therefore rebuilds both stream areas from saved offsets. Reads stop at the end of the get
 * area, and underflow extends that area to whatever has been written since. As sputc can advance
 * the write pointer without calling into the class, catchUp folds that pointer into the used size
 * before the size is relied on.
 */
#include "store/zdi_streambuf.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "model/zndvr_log.h"

namespace QkZandavor {

namespace {

// The argument type of "%zd".
using zd_t = std::make_signed_t<std::size_t>;

constexpr uint64_t kGrowUnit = 4096;
// Offsets inside the buffer must fit pointer differences.
constexpr uint64_t kMaxSize = static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());

}  // namespace

rangebuf::rangebuf(uint64_t initialSize) {
    if (initialSize > 0) {
        void* memory = initialSize <= kMaxSize ? std::calloc(initialSize, 1) : nullptr;
        if (memory == nullptr) {
            // The initial size is only a hint of what will be written;
            // writing still works, growing as it goes.
            ZNDVR_LOG("QkZandavor::rangebuf::rangebuf", "failed to reallocate!\n");
        } else {
            m_memory = static_cast<char*>(memory);
            m_size = initialSize;
            m_allocated = initialSize;
        }
    }
    // If no memory was obtained, all pointers are null and both areas are empty, so the first
    // write goes straight to the growth path.
    setg(m_memory, m_memory, m_memory + m_size);
    setPut(0, 0);
}

rangebuf::~rangebuf() { std::free(m_memory); }

void rangebuf::clear() {
    // Bytes put through sputc may not be counted yet; without this call they would survive the
    // memset below.
    catchUp();
    char* b = base();
    // Everything beyond the used size is zero already.
    if (m_used > 0) std::memset(b, 0, m_used);
    m_used = 0;
    // Nothing is readable until something is written again.
    setg(b, b, b);
    setPut(0, 0);
}

void rangebuf::swap(rangebuf& other) {
    catchUp();
    other.catchUp();
    // The base class exchanges the area pointers, which lead into m_memory, so the block and its
    // sizes have to change hands along with them.
    std::streambuf::swap(other);
    std::swap(m_used, other.m_used);
    std::swap(m_memory, other.m_memory);
    std::swap(m_size, other.m_size);
    std::swap(m_allocated, other.m_allocated);
    std::swap(m_quantum, other.m_quantum);
}

// A const method cannot store the caught-up size, so the larger of the two values is worked out on
// each call.
uint64_t rangebuf::size() const { return std::max(m_used, writeOffset()); }

void rangebuf::catchUp() {
    const uint64_t w = writeOffset();
    if (w > m_used) m_used = w;
}

// Needs start <= pos <= m_size. setp places the write position at start, and the steps below carry
// it on to pos: a distance of 3000000000 takes one step of 2147483647 and a last one of 852516353.
void rangebuf::setPut(uint64_t start, uint64_t pos) {
    char* b = base();
    setp(b + start, b + m_size);
    // pbump takes an int; a buffer may be larger than that.
    uint64_t ahead = pos - start;
    while (ahead > static_cast<uint64_t>(INT_MAX)) {
        pbump(INT_MAX);
        ahead -= INT_MAX;
    }
    pbump(static_cast<int>(ahead));
}

bool rangebuf::_reallocate(uint64_t request) {
    const uint64_t room = static_cast<uint64_t>(epptr() - pptr());
    // With 96 bytes of room, a request for 5000 needs 4904 more, which makes 2 units and a growth
    // of 8192 bytes at a quantum of 4096.
    const uint64_t need = request > room ? request - room : 0;
    const uint64_t units = need / kGrowUnit + (need % kGrowUnit != 0 ? 1 : 0);
    if (units == 0) return true;

    const uint64_t oldSize = m_size;
    // Comparing by division keeps both the product and the sum for newSize from overflowing.
    if (units > (kMaxSize - oldSize) / m_quantum) {
        ZNDVR_LOG("QkZandavor::rangebuf::_reallocate", "failed to reallocate!\n");
        return false;
    }
    const uint64_t newSize = oldSize + units * m_quantum;

    // The positions are saved as offsets because realloc may move the block, after which the old
    // area pointers are no longer usable.
    const uint64_t readAt = readOffset();
    const uint64_t readEnd = static_cast<uint64_t>(egptr() - data());
    const uint64_t putStart = static_cast<uint64_t>(pbase() - data());
    const uint64_t writeAt = writeOffset();

    if (newSize > m_allocated) {
        // Doubling keeps a long run of writes from copying the whole buffer
        // on every growth step.
        uint64_t want = std::max(newSize, m_allocated > kMaxSize / 2 ? kMaxSize : m_allocated * 2);
        void* memory = std::realloc(m_memory, want);
        // A failed realloc leaves the old block intact, so the exact size can still be tried, and
        // m_memory is replaced only after success.
        if (memory == nullptr && want > newSize) {
            want = newSize;
            memory = std::realloc(m_memory, want);
        }
        if (memory == nullptr) {
            ZNDVR_LOG("QkZandavor::rangebuf::_reallocate", "failed to reallocate!\n");
            return false;
        }
        m_memory = static_cast<char*>(memory);
        m_allocated = want;
    }
    // Memory gained from realloc is not initialised. Only the part that joins m_size is zeroed
    // now; the rest of the allocation follows when a later growth takes it in.
    std::memset(m_memory + oldSize, 0, newSize - oldSize);
    m_size = newSize;

    char* b = base();
    setg(b, b + readAt, b + readEnd);
    setPut(putStart, writeAt);
    return true;
}

int rangebuf::sync() {
    catchUp();
    return 0;
}

std::streamsize rangebuf::xsputn(const char* s, std::streamsize n) {
    if (n <= 0) return 0;
    const uint64_t count = static_cast<uint64_t>(n);
    const uint64_t room = static_cast<uint64_t>(epptr() - pptr());
    // Asking for count + room makes the shortfall equal to count, so the buffer grows by the whole
    // write rounded up. With room 96 and count 200 the request is 296 and one unit is added. A
    // failed growth writes nothing and returns 0.
    if (count >= room) {
        if (count > std::numeric_limits<uint64_t>::max() - room || !_reallocate(count + room)) {
            return 0;
        }
    }
    std::memcpy(pptr(), s, count);
    const uint64_t start = static_cast<uint64_t>(pbase() - data());
    setPut(start, writeOffset() + count);
    catchUp();
    return n;
}

rangebuf::int_type rangebuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        catchUp();
        // Anything but eof reports success, so 0 serves here and 1 after a stored character.
        return 0;
    }
    catchUp();
    const uint64_t writeAt = writeOffset();
    ZNDVR_DEBUG("QkZandavor::rangebuf::overflow", "was called! current %lu used %lu char '%c'\n",
                static_cast<unsigned long>(writeAt), static_cast<unsigned long>(m_used), c);
    // A full buffer has no room, so the whole request counts as need: an empty buffer grows to
    // 4096 bytes, and one of 4096 asks for 4097, gets 2 units and ends at 12288.
    if (writeAt >= m_size && !_reallocate(m_size + 1)) {
        return traits_type::eof();
    }
    m_used = std::max(m_used, writeAt + 1);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return 1;
}

rangebuf::int_type rangebuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    catchUp();
    const uint64_t readAt = readOffset();
    // These two lines carry their own location text, so no prefix call.
    Logger::GetInstance().WriteDebugInfo(
        "rangebuf::%s (%d): was called! current %lu readsize %lu used %lu max %lu\n",
        "QkZandavor::rangebuf::underflow", __LINE__, static_cast<unsigned long>(readAt),
        static_cast<unsigned long>(egptr() - data()), static_cast<unsigned long>(m_used),
        static_cast<unsigned long>(m_size));
    if (readAt >= m_used) return traits_type::eof();
    Logger::GetInstance().WriteMessage(
        "rangebuf::%s (%d): resetting read area current %lu used %lu end %lu\n",
        "QkZandavor::rangebuf::underflow", __LINE__, static_cast<unsigned long>(readAt),
        static_cast<unsigned long>(m_used), static_cast<unsigned long>(m_size));
    char* b = base();
    // The old get area ended at an earlier used size. With the read offset at 100 and 250 bytes
    // used, the new area makes the next 150 bytes readable.
    setg(b, b + readAt, b + m_used);
    return traits_type::to_int_type(*gptr());
}

rangebuf::pos_type rangebuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                     std::ios_base::openmode which) {
    const pos_type invalid(off_type(-1));
    const bool in = (which & std::ios_base::in) != 0;
    const bool out = (which & std::ios_base::out) != 0;
    if (in == out) return invalid;  // exactly one side moves at a time
    catchUp();

    off_type origin = 0;
    if (dir == std::ios_base::cur) {
        origin = static_cast<off_type>(in ? readOffset() : writeOffset());
    } else if (dir == std::ios_base::end) {
        // The end is the used size, not the capacity, so an offset of 0 from the end continues
        // right after the written bytes.
        origin = static_cast<off_type>(m_used);
    } else if (dir != std::ios_base::beg) {
        return invalid;
    }
    off_type target = 0;
    if (__builtin_add_overflow(origin, off, &target)) return invalid;
    return seekpos(pos_type(target), which);
}

rangebuf::pos_type rangebuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    const pos_type invalid(off_type(-1));
    const bool in = (which & std::ios_base::in) != 0;
    const bool out = (which & std::ios_base::out) != 0;
    if (in == out) return invalid;
    // The highest write offset must be recorded before a put seek moves the pointer back, or bytes
    // written by sputc would drop out of the used size.
    catchUp();

    off_type target = static_cast<off_type>(pos);
    if (in) {
        if (target < 0 || static_cast<uint64_t>(target) > m_used) {
            ZNDVR_LOG("QkZandavor::rangebuf::seekpos", "bad get offset %zd (cur %zd used %zd)\n",
                      static_cast<zd_t>(target), static_cast<zd_t>(readOffset()),
                      static_cast<zd_t>(m_used));
            return invalid;
        }
        char* b = base();
        setg(b, b + target, b + m_used);
        return pos_type(target);
    }

    if (target < 0) {
        ZNDVR_LOG("QkZandavor::rangebuf::seekpos",
                  "bad put offset %zd (cur %zd used %zd), using 0 instead.\n",
                  static_cast<zd_t>(target), static_cast<zd_t>(writeOffset()),
                  static_cast<zd_t>(m_used));
        target = 0;
    }
    const uint64_t t = static_cast<uint64_t>(target);
    if (t > m_used) {
        ZNDVR_LOG("QkZandavor::rangebuf::seekpos",
                  "put offset %zd (cur %zd used %zd) beyond eof, resetting used to %zd.\n",
                  static_cast<zd_t>(target), static_cast<zd_t>(writeOffset()),
                  static_cast<zd_t>(m_used), static_cast<zd_t>(target));
        // The request is measured from the write position although t counts from the start of the
        // block, so growth may exceed what t needs but does not fall short. With 4096 bytes, write
        // offset 1000 and t = 6000, the need is 2904 and the new size 8192. The skipped gap reads
        // as zeros.
        if (t > m_size && !_reallocate(t)) return invalid;
        m_used = t;
    }
    setPut(t, t);
    return pos_type(target);
}

}  // namespace QkZandavor
