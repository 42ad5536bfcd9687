#ifndef ZDI_STREAMBUF_H
#define ZDI_STREAMBUF_H

// A stream buffer over a growable block of memory, so that stores and
// extractor streams can be written to and read from memory with the same
// stream code that serves files. Internal to the library.
//
// Reading and writing keep positions of their own, and a seek moves one of
// them (asking for both at once fails). Reading ends at the used size.

#include <cstdint>
#include <ios>
#include <streambuf>

namespace QkZandavor {

class rangebuf : public std::streambuf {
public:
    // `initialSize` zero bytes; reading and writing both start at 0 and the
    // first read may see all of them, although nothing counts as written.
    explicit rangebuf(uint64_t initialSize = 0);
    ~rangebuf() override;

    rangebuf(const rangebuf&) = delete;
    rangebuf& operator=(const rangebuf&) = delete;

    // Empties the buffer: nothing written, both positions at the start, the
    // buffer size kept and every byte zero again. Reading then ends at what
    // is written afterwards, as in a buffer that was never used.
    void clear();

    // Exchanges contents, sizes and both positions with `other`; streams
    // over either buffer stay attached to the same buffer object.
    void swap(rangebuf& other);

    // Bytes written so far: the highest write offset ever reached.
    uint64_t size() const;

    // Size of the buffer; it grows in whole multiples of 4096 bytes.
    uint64_t capacity() const { return m_size; }

    // The buffer's bytes, [0, capacity()); null while the capacity is 0.
    // Bytes beyond size() are zero. Valid until the buffer next grows.
    const char* data() const { return m_memory; }

protected:
    int_type overflow(int_type c) override;
    int_type underflow() override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
    int sync() override;

private:
    // Grows the buffer by the grow quantum times the smallest k with
    // k * 4096 >= request - room left for writing; keeps both positions.
    // False (buffer unchanged) when the memory cannot be had.
    bool _reallocate(uint64_t request);

    char* base() { return m_memory; }
    uint64_t readOffset() const { return static_cast<uint64_t>(gptr() - data()); }
    uint64_t writeOffset() const { return static_cast<uint64_t>(pptr() - data()); }
    // Bytes put through sputc move the write position without a call here;
    // every reader of the used size catches up first.
    void catchUp();
    // Put area [start, end of buffer) with the write position at `pos`.
    void setPut(uint64_t start, uint64_t pos);

    uint64_t m_used = 0;
    // The buffer: m_size bytes (the size the growth rules describe), all
    // initialised, in an allocation of m_allocated bytes. The allocation
    // grows geometrically and through realloc, so a long run of writes
    // copies each byte a bounded number of times, and a large block can be
    // moved by the system without copying at all.
    char* m_memory = nullptr;
    uint64_t m_size = 0;
    uint64_t m_allocated = 0;
    uint64_t m_quantum = 4096;
};

}  // namespace QkZandavor

#endif
