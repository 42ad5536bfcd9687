// Class records of the EGG stream: the write mode, writing a record into
// its place (blocks and free list when relearnable) and reading one back.

#include <algorithm>
#include <utility>

#include "learn/zndvr_1config.h"
#include "learn/zndvr_dvn.h"
#include "learn/zndvr_formatEngine.h"
#include "model/zndvr_io.h"
#include "model/zndvr_log.h"
#include "store/zdi_streambuf.h"

namespace {

// Seeks and block sizes are kept as uint32_t. Sums are formed in uint64_t and compared with this
// limit before they are narrowed, so an offset beyond it is refused and does not wrap round.
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;

// trunc(n x 1.2) in single precision, as the stored block sizes have it.
uint64_t padded(uint64_t n) {
    // A size of 1000 becomes 1200. Sizes below 5 gain nothing, since 4 x 1.2 is cut back to 4.
    // Above 2^24 a float no longer holds each integer, so the result is rounded; an exact integer
    // calculation would give other sizes there.
    return static_cast<uint64_t>(static_cast<float>(n) * 1.2f);
}

}  // namespace

// Keeps the list ordered by ascending size, which the binary search in _get_free_block relies on.
// A block goes in front of others of equal size, so the one freed last is handed out first.
// Neighbouring blocks are not merged.
void ZNDVR_1_Configuration::insertFree(std::vector<free_list_t>& list, free_list_t block) {
    auto at = std::lower_bound(list.begin(), list.end(), block.size,
                               [](const free_list_t& e, uint32_t s) { return e.size < s; });
    list.insert(at, block);
}

void ZNDVR_1_Configuration::logFreeList() const {
    static const char* const where = "ZNDVR_1_Configuration::_get_free_block";
    for (size_t i = 0; i < m_freeList.size(); ++i)
        ZNDVR_LOG(where, "Free block %lu: size %u seek %u\n", static_cast<unsigned long>(i),
                  m_freeList[i].size, m_freeList[i].seek);
}

// Finds a place for a block of the given size, either in the free list or at the end of the class
// area, and takes over the block given up in its place. An old block of size 0 means that nothing
// is given up. The size in the result may be larger than the size asked for.
free_list_t ZNDVR_1_Configuration::_get_free_block(uint32_t size, free_list_t old) {
    static const char* const where = "ZNDVR_1_Configuration::_get_free_block";
    // Default answer: a new block at the current end of the class area. It stands unless a free
    // block replaces it below.
    free_list_t result{size, m_classifierSeek};
    const uint64_t max = padded(size);
    ZNDVR_LOG(where, "Requesting block of size %lu (max %lu).\n", static_cast<unsigned long>(size),
              static_cast<unsigned long>(max));
    if (!m_freeList.empty()) {
        // The list is sorted, so the first block that is large enough is also the smallest; if it
        // reaches max, later ones do too. For a request of 1200 the limit is 1440: a free block of
        // 1300 is taken, one of 1500 is left for larger records.
        auto it = std::lower_bound(m_freeList.begin(), m_freeList.end(), size,
                                   [](const free_list_t& e, uint32_t s) { return e.size < s; });
        // A block that fits exactly is taken too, so that a record of
        // unchanged size goes back into a block freed for it.
        if (it != m_freeList.end() && it->size >= size && it->size < max) {
            result = *it;
            m_freeList.erase(it);
            ZNDVR_LOG(where, "Found block in free list: size %u seek %u for new block size %lu\n",
                      result.size, result.seek, static_cast<unsigned long>(size));
        }
    }
    // The old block is listed only after the search, so this call cannot hand out the very block
    // that is being given up.
    if (old.size != 0) {
        ZNDVR_LOG(where, "Adding block size %lu seek %lu to free list...\n",
                  static_cast<unsigned long>(old.size), static_cast<unsigned long>(old.seek));
        // Over a committed extractor the old block stays live until the
        // pass's header is written.
        insertFree(m_committed ? m_pendingFree : m_freeList, old);
    }
    logFreeList();
    const uint64_t end = static_cast<uint64_t>(result.seek) + result.size;
    // Only a block that reaches past the present end moves the end; one taken from below it leaves
    // the end alone. If the sum exceeds the limit nothing moves here, and writeClass makes the
    // same check and returns -7.
    if (end > m_classifierSeek && end <= kMaxOffset) {
        m_classifierSeek = static_cast<uint32_t>(end);
        ZNDVR_LOG(where, "New seek offset for classifier is %u\n", m_classifierSeek);
    }
    return result;
}

// Seeks and blocks are parallel tables indexed by class, so relearning needs one entry in both for
// each class.
bool ZNDVR_1_Configuration::classesRelearnable() const {
    return m_classCount > 0 && m_classBlocks.size() == m_classCount &&
           m_classSeeks.size() == m_classCount;
}

int32_t ZNDVR_1_Configuration::fu(std::istream* in, uint32_t vendorId, bool relearn) {
    static const char* const where = "ZNDVR_1_Configuration::fu";
    m_relearnClass = -1;
    m_skipClass = false;
    // A run that starts on a stored extractor without the classifier's
    // learning data cannot add to it, and one that starts without relearning
    // would append every vendor it holds a second time: InitLearn rebuilds it
    // from scratch.
    m_rebuild = !m_learningInitialised && m_classCount > 0 && (!m_storedLearnData || !relearn);
    if (m_rebuild) {
        m_writeMode = kInitialMode;
        ZNDVR_LOG(where, "Rebuilding the stored extractor of %u classes %s.\n", m_classCount,
                  m_storedLearnData ? "without relearning" : "without relearning data");
        ZNDVR_LOG(where, "Writing in initial mode, class is %d!\n", 0);
        return 0;
    }
    if (m_committed && m_swapped) {
        // Records of this machine's byte order would be misread beside the
        // stored ones: an extractor of the other byte order is only read.
        ZNDVR_LOG(where, "Extractor written in the other byte order: class of vendor %u not learned.\n",
                  vendorId);
        m_writeMode = kAppendMode;
        m_skipClass = true;
        return static_cast<int32_t>(m_classCount);
    }
    uint32_t d = m_classCount;
    if (relearn && m_relearnable && classesRelearnable() && !m_vendorIds.empty()) {
        for (size_t i = 0; i < m_vendorIds.size(); ++i) {
            if (m_vendorIds[i] == vendorId) {
                d = static_cast<uint32_t>(i);
                break;
            }
        }
    }
    if (d < m_vendorIds.size() && d < m_classCount) {
        m_writeMode = kRelearnMode;
        m_relearnClass = static_cast<int32_t>(d);
        const int32_t r = in != nullptr ? readClass(*in, static_cast<int32_t>(d)) : -5;
        ZNDVR_LOG(where, "Writing in relearn mode, class is %d (returned %d)!\n",
                  static_cast<int>(d), r);
        if (r < 0) {
            // Without the old frequencies the classifier cannot take the old
            // class out; it keeps its record as it is.
            ZNDVR_LOG(where, "Class %d cannot be read back and is not relearned.\n",
                      static_cast<int>(d));
            m_classifier.setClassWordFrequencies({});
            m_skipClass = true;
        }
    } else if (m_classCount != 0) {
        m_writeMode = kAppendMode;
        m_classifier.setClassWordFrequencies({});
        ZNDVR_LOG(where, "Writing in append mode, class is %d!\n", static_cast<int>(d));
    } else {
        m_writeMode = kInitialMode;
        ZNDVR_LOG(where, "Writing in initial mode, class is %d!\n", static_cast<int>(d));
    }
    return static_cast<int32_t>(d);
}

// Snapshot for undoing a failed writeClass. m_liveSpans is not part of it: with m_passOpen
// restored, the next openPass clears and refills that list.
ZNDVR_1_Configuration::Tables ZNDVR_1_Configuration::saveTables() const {
    return Tables{m_classCount, m_classifierSeek, m_writeMode, m_classSeeks,
                  m_classBlocks, m_freeList,      m_pendingFree, m_passOpen};
}

// The vectors are moved out of the snapshot, so it can be restored once only.
void ZNDVR_1_Configuration::restoreTables(Tables&& t) {
    m_classCount = t.classCount;
    m_classifierSeek = t.classifierSeek;
    m_writeMode = t.writeMode;
    m_classSeeks = std::move(t.classSeeks);
    m_classBlocks = std::move(t.classBlocks);
    m_freeList = std::move(t.freeList);
    m_pendingFree = std::move(t.pendingFree);
    m_passOpen = t.passOpen;
}

// Prepares the first write over a committed extractor; further calls in the same pass return at
// once. New records then go behind the stored data, so what the committed header refers to is not
// overwritten.
void ZNDVR_1_Configuration::openPass() {
    if (!m_committed || m_passOpen) return;
    m_passOpen = true;
    m_liveSpans.clear();
    if (m_relearnable && m_classBlocks.size() == m_classSeeks.size())
        for (size_t c = 0; c < m_classSeeks.size(); ++c)
            m_liveSpans.push_back(free_list_t{m_classBlocks[c].size, m_classSeeks[c]});
    // The stored classifier section runs from m_classifierSeek to m_endOffset. With 5000 and 8000
    // it is a span of 3000 bytes at 5000, and new records start at 8000.
    if (m_endOffset > m_classifierSeek)
        m_liveSpans.push_back(free_list_t{m_endOffset - m_classifierSeek, m_classifierSeek});
    // The committed classifier section stays live until this pass's header
    // is written; afterwards (relearnable) it is a free block.
    if (m_relearnable && m_endOffset > m_classifierSeek)
        insertFree(m_pendingFree, free_list_t{m_endOffset - m_classifierSeek, m_classifierSeek});
    // Must come last: the spans above are worked out from the old value. The maximum keeps the
    // position from moving backwards.
    m_classifierSeek = std::max(m_classifierSeek, m_endOffset);
}

// Builds the record in memory, picks its place, writes it and only then enters its seek. It
// returns 0 on success and a negative code otherwise. Call fu first, since it sets the mode, the
// class to relearn and the skip flag.
int32_t ZNDVR_1_Configuration::writeClass(std::ostream& out) {
    static const char* const where = "ZNDVR_1_Configuration::writeClass";
    if (m_skipClass) {
        ZNDVR_LOG(where, "Class %d was not relearned; its record stays.\n", m_relearnClass);
        return -2;
    }
    if (m_fieldCount < 0 || m_formats.size() != static_cast<size_t>(m_fieldCount) ||
        m_dvns.size() != static_cast<size_t>(m_fieldCount)) {
        ZNDVR_LOG(where, "Parts do not fit %d fields.\n", m_fieldCount);
        return -3;
    }
    // Error flags left by an earlier operation would make the seeks and writes below fail.
    out.clear();
    // Taken before openPass and any table change, so a failure undoes those as well. Bytes already
    // written to the stream are not taken back.
    Tables saved = saveTables();
    auto fail = [&](int32_t code) {
        restoreTables(std::move(saved));
        return code;
    };

    if (m_writeMode == kInitialMode) {
        // A fresh extractor (or a rebuild) starts behind a placeholder.
        m_committed = false;
        m_swapped = false;
        m_passOpen = false;
        m_endOffset = 0;
        m_pendingFree.clear();
        // The fresh start is not to be undone by a later failure. m_committed is not in the
        // snapshot, so restoring the old pending blocks or an open pass would bring back state of
        // an extractor that no longer counts as committed.
        saved.pendingFree.clear();
        saved.passOpen = false;
        out.seekp(0);
        const int32_t r = writeHeaderGlobal(out);
        if (r < 0) return fail(-6);
        // For the first class the stream position gives the length of the header, and the class
        // area starts right behind it: with a header of 100 bytes the first record goes to offset
        // 100.
        if (m_classCount == 0) {
            const std::streampos behind = out.tellp();
            if (behind == std::streampos(-1)) return fail(-6);
            m_classifierSeek = static_cast<uint32_t>(behind);
            ZNDVR_LOG(where, "Initial classifier seek offset: %u\n", m_classifierSeek);
        }
    } else {
        openPass();
    }

    // From here on c >= 0 means that class c is replaced under its index, and -1 means that a
    // class is added.
    int32_t c = -1;
    if (m_writeMode == kRelearnMode) {
        c = m_relearnClass;
        if (m_classSeeks.empty()) return fail(-1);
        if (c < 0) return fail(-2);
        if (static_cast<size_t>(c) >= m_classSeeks.size()) return fail(-3);
        if (!m_relearnable || static_cast<size_t>(c) >= m_classBlocks.size()) return fail(-4);
        const size_t k = static_cast<size_t>(c);
        // The last class of an uncommitted extractor, lying at the very end, is taken off and
        // appended again, so it can grow without leaving a hole. With seeks 100 and 1300, blocks
        // of 1200 and 600 and the end at 1900, relearning class 1 moves the end back to 1300 and
        // the count to 1, so the class gets index 1 again.
        if (!m_committed && k + 1 == m_classCount &&
            static_cast<uint64_t>(m_classSeeks[k]) + m_classBlocks[k].size == m_classifierSeek) {
            m_classifierSeek = m_classSeeks[k];
            m_classCount -= 1;
            m_classSeeks.pop_back();
            m_classBlocks.pop_back();
            m_writeMode = kAppendMode;
            c = -1;
            ZNDVR_LOG(where, "Reverting from relearn to append mode: class %u!\n",
                      static_cast<unsigned>(k));
        } else {
            ZNDVR_LOG(where, "Relearn mode: class %u!\n", static_cast<unsigned>(k));
        }
    } else if (m_relearnable) {
        ZNDVR_LOG(where, m_writeMode == kAppendMode ? "Append mode, relearnable case!\n"
                                                    : "Initial mode, relearnable case!\n");
    } else {
        ZNDVR_LOG(where, m_writeMode == kAppendMode ? "Append mode, non-relearnable case!\n"
                                                    : "Initial mode, non-relearnable case!\n");
    }
    const uint32_t index = c >= 0 ? static_cast<uint32_t>(c) : m_classCount;

    // The record is put together in memory and written in one piece.
    QkZandavor::rangebuf buffer(m_recordBufferSize);
    std::iostream record(&buffer);
    const std::vector<wrd_frq_t>& frequencies = m_classifier.classWordFrequencies();
    egg_class_head_t head{};
    head.magic = kClassMagic;
    head.classIndex = index;
    // Without relearning no frequencies follow the fields, so the count is 0.
    head.frequencies = m_relearnable ? static_cast<uint32_t>(frequencies.size()) : 0;
    if (!zndvr_io::writeRecord(record, head)) return fail(-6);
    // Format and DVN alternate field by field. readClass loads them in the same order, so a change
    // here has to be made there too.
    for (int32_t i = 0; i < m_fieldCount; ++i) {
        const size_t f = static_cast<size_t>(i);
        ZNDVR_DEBUG(where, "Class %u field %d fzf seek %u\n", index, i,
                    static_cast<unsigned>(buffer.size()));
        if (!m_formats[f]->save(record)) {
            ZNDVR_LOG(where, "FZF write class %d field %d failed\n", static_cast<int>(index), i);
            return fail(-3);
        }
        ZNDVR_DEBUG(where, "Class %u field %d dvn seek %u\n", index, i,
                    static_cast<unsigned>(buffer.size()));
        const int32_t r = m_dvns[f]->save(record);
        if (r < 0) {
            ZNDVR_LOG(where, "DVN write class %d field %d returned %d", static_cast<int>(m_classCount),
                      i, r);
            return fail(-3);
        }
        ZNDVR_DEBUG(where, "Class %u field %d end %u\n", index, i,
                    static_cast<unsigned>(buffer.size()));
    }
    if (m_relearnable) {
        if (frequencies.empty()) {
            ZNDVR_LOG(where, "WTF???no class doc freqs: %u (%lu).\n", index,
                      static_cast<unsigned long>(frequencies.size()));
        } else {
            ZNDVR_LOG(where, "Writing %u class doc freqs.\n",
                      static_cast<unsigned>(frequencies.size()));
            if (!zndvr_io::writeArray(record, frequencies)) return fail(-6);
            // Word ids outside the dictionary are only logged; they stay in the record, and
            // readClass drops them when it reads it.
            const uint32_t words = m_classifier.learningDictionary().words();
            for (size_t i = 0; i < frequencies.size(); ++i)
                if (frequencies[i].word >= words)
                    ZNDVR_LOG(where, "write EFFED!!! %lu wrd ID %d max %d\n",
                              static_cast<unsigned long>(i), static_cast<int>(frequencies[i].word),
                              static_cast<int>(words));
        }
    }
    if (!record) return fail(-6);
    // Measured before the padding is added, so it counts the record alone and can be stored as the
    // used part of the block.
    const uint64_t need = buffer.size();
    if (need > kMaxOffset) return fail(-7);
    // The next record starts with a buffer of the size this one needed.
    m_recordBufferSize = buffer.capacity();

    // Without relearning, the record goes to the end of the class area and takes just the bytes it
    // needs.
    uint32_t b = m_classifierSeek;
    uint64_t bytes = need;
    if (m_relearnable) {
        // A block is rewritten in place only for a relearned class of an uncommitted extractor.
        // Over a committed one the old record has to survive, so even a record that would fit gets
        // another block.
        const bool placeAnew = m_writeMode != kRelearnMode || m_committed;
        if (placeAnew) {
            // New block, padded for later growth; a relearned class over a
            // committed extractor is placed the same way, keeping its index.
            const uint64_t s = padded(need);
            if (s > kMaxOffset) return fail(-7);
            free_list_t old{0, 0};
            if (c >= 0) old = free_list_t{m_classBlocks[static_cast<size_t>(c)].size,
                                          m_classSeeks[static_cast<size_t>(c)]};
            // The padded size is requested, and the free list may give more. A record of 1000
            // bytes asks for 1200; given a free block of 1300, the table holds size 1300 and used
            // 1000, while 1200 bytes are written and the last 100 keep their old contents.
            const free_list_t got = _get_free_block(static_cast<uint32_t>(s), old);
            if (static_cast<uint64_t>(got.seek) + got.size > kMaxOffset) return fail(-7);
            const disk_block_t block{got.size, static_cast<uint32_t>(need)};
            if (c >= 0) {
                m_classBlocks[static_cast<size_t>(c)] = block;
                ZNDVR_LOG(where, "Class %d needs new block size %u need %u got %u\n", c,
                          static_cast<unsigned>(s), static_cast<unsigned>(need), got.size);
            } else {
                m_classBlocks.push_back(block);
                ZNDVR_LOG(where, "Class %d (%d) appends new block size %u need %u\n",
                          static_cast<int>(m_classBlocks.size() - 1), c, got.size,
                          static_cast<unsigned>(need));
            }
            b = got.seek;
            bytes = s;
        } else {
            disk_block_t& block = m_classBlocks[static_cast<size_t>(c)];
            // The block keeps its full size and only the used part changes, so a later, longer
            // record can still fit. A record of 1100 bytes in a block of 1200 writes 1100 and
            // leaves the rest untouched.
            if (need <= block.size) {
                block.used = static_cast<uint32_t>(need);
                b = m_classSeeks[static_cast<size_t>(c)];
                ZNDVR_LOG(where, "Class %d reusing block size %u need %u\n", c, block.size,
                          static_cast<unsigned>(need));
            } else {
                // Asks for the bare size without padding. The extractor is uncommitted on this
                // path, so the old block goes straight into the free list. The reference to the
                // table entry stays valid because _get_free_block does not change m_classBlocks.
                const free_list_t got = _get_free_block(
                    static_cast<uint32_t>(need),
                    free_list_t{block.size, m_classSeeks[static_cast<size_t>(c)]});
                if (static_cast<uint64_t>(got.seek) + got.size > kMaxOffset) return fail(-7);
                ZNDVR_LOG(where, "Class %d needs new block size %u need %u got %u\n", c,
                          block.size, static_cast<unsigned>(need), got.size);
                block = disk_block_t{got.size, static_cast<uint32_t>(need)};
                b = got.seek;
            }
        }
        if (bytes > need) {
            // Padding of a new block: zero bytes behind the record.
            static const char zeros[256] = {};
            for (uint64_t left = bytes - need; left > 0;) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(left, sizeof zeros));
                if (!zndvr_io::writeExact(record, zeros, n)) return fail(-6);
                left -= n;
            }
        }
    }
    // For the non-relearnable case this is the first check of the end offset; it must come before
    // the narrowing of b + need below.
    if (static_cast<uint64_t>(b) + bytes > kMaxOffset) return fail(-7);

    out.seekp(b);
    if (!out) {
        ZNDVR_LOG(where, "Ohoh...inconsistent class seeks in writeClass, mode=%d!?\n", m_writeMode);
        return fail(-6);
    }
    if (!zndvr_io::writeExact(out, buffer.data(), static_cast<size_t>(bytes)) || !out) {
        ZNDVR_LOG(where, "Failed to write class record of %lu bytes at %u.\n",
                  static_cast<unsigned long>(bytes), b);
        return fail(-6);
    }
    // In the relearnable case _get_free_block has already moved the end. Here it moves only after
    // the write has succeeded.
    if (!m_relearnable) m_classifierSeek = static_cast<uint32_t>(b + need);

    const uint64_t e = static_cast<uint64_t>(b) + bytes;
    if (c < 0) {
        // A relearnable class got its block entry above, so both tables grow by one and stay
        // parallel. The count is raised last because the messages use it as the index of the new
        // class.
        m_classSeeks.push_back(b);
        ZNDVR_LOG(where, "APPEND Class %d seek is %u (size %lu)\n", static_cast<int>(m_classCount),
                  b, static_cast<unsigned long>(need));
        ZNDVR_LOG(where, "Class %d begin %u end %u size %u\n", static_cast<int>(m_classCount), b,
                  static_cast<unsigned>(e), static_cast<unsigned>(e - b));
        m_classCount += 1;
    } else {
        m_classSeeks[static_cast<size_t>(c)] = b;
        ZNDVR_LOG(where, "RELEARN Class %d seek is %u (size %lu)\n", c, b,
                  static_cast<unsigned long>(need));
        ZNDVR_LOG(where, "Class %d begin %u end %u size %u\n", c, b, static_cast<unsigned>(e),
                  static_cast<unsigned>(e - b));
    }
    // The stored record may now differ from what was loaded, so readClass must not take its
    // shortcut for the same class.
    m_loadedClass = -1;
    return 0;
}

// Loads class k into the formats and DVNs and, if relearnable, its word frequencies into the
// classifier. After a failure some of these may already be replaced while others are not.
int32_t ZNDVR_1_Configuration::readClass(std::istream& in, int32_t k) {
    static const char* const where = "ZNDVR_1_Configuration::readClass";
    if (k >= 0 && k == m_loadedClass) return 0;
    // Cleared before anything is loaded and set again at the very end, so a half-read class does
    // not count as loaded.
    m_loadedClass = -1;
    if (k < 0 || static_cast<size_t>(k) >= m_classSeeks.size() ||
        static_cast<uint32_t>(k) >= m_classCount) {
        ZNDVR_LOG(where, "No class %d among %u.\n", k, m_classCount);
        return -5;
    }
    if (m_fieldCount < 0 || m_formats.size() != static_cast<size_t>(m_fieldCount) ||
        m_dvns.size() != static_cast<size_t>(m_fieldCount)) {
        ZNDVR_LOG(where, "Parts do not fit %d fields.\n", m_fieldCount);
        return -3;
    }
    in.clear();
    const int64_t size = zndvr_io::streamSize(in);
    const uint32_t seek = m_classSeeks[static_cast<size_t>(k)];
    ZNDVR_LOG(where, "Class %d seek is %u\n", k, seek);
    in.seekg(seek);
    egg_class_head_t head{};
    if (size < 0 || !in || !zndvr_io::readRecord(in, head)) {
        ZNDVR_LOG(where, "Class %d head cannot be read.\n", k);
        return -1;
    }
    // Has to come before the checks, since the magic and the index are compared in this machine's
    // byte order.
    if (m_swapped) ZNDVR_Endian<egg_class_head_t>.swap(head);
    if (head.magic != kClassMagic) return -1;
    // Detects a seek that leads to the record of another class.
    if (head.classIndex != static_cast<uint32_t>(k)) return -2;
    for (int32_t i = 0; i < m_fieldCount; ++i) {
        const size_t f = static_cast<size_t>(i);
        if (!m_formats[f]->load(in)) {
            ZNDVR_LOG(where, "FZF read class %d field %d failed\n", k, i);
            return -3;
        }
        const int32_t r = m_dvns[f]->load(in);
        if (r < 0) {
            ZNDVR_LOG(where, "DVN read class %d field %d returned %d", k, i, r);
            return -4;
        }
    }
    if (m_relearnable) {
        ZNDVR_LOG(where, "Reading %u class doc freqs.\n", head.frequencies);
        // tellg returns -1 on a stream in a failed state, so flags left by the loads are cleared
        // first.
        in.clear();
        const std::streampos at = in.tellg();
        // Checks the stored count against the bytes left before it is passed to readArray. The
        // minimum keeps the subtraction from going below zero. At position 4800 of 5000, 200 bytes
        // are left; if an entry took 8 bytes, 25 entries would pass and 26 would be refused.
        if (at == std::streampos(-1) ||
            static_cast<uint64_t>(head.frequencies) * sizeof(wrd_frq_t) >
                static_cast<uint64_t>(size) - std::min<uint64_t>(static_cast<uint64_t>(at),
                                                                  static_cast<uint64_t>(size))) {
            ZNDVR_LOG(where, "Class %d claims %u doc freqs beyond the stream.\n", k,
                      head.frequencies);
            return -5;
        }
        std::vector<wrd_frq_t> frequencies;
        if (!zndvr_io::readArray(in, frequencies, head.frequencies)) {
            ZNDVR_LOG(where, "Class %d doc freqs cannot be read.\n", k);
            return -5;
        }
        if (m_swapped) ZNDVR_Endian<std::vector<wrd_frq_t>>.swap(frequencies);
        const uint32_t words = m_classifier.learningDictionary().words();
        // Closes the gaps in place, keeping the order; kept never runs ahead of i, so no unread
        // entry is overwritten. With 100 words in the dictionary, ids 5, 130 and 7 become 5 and 7.
        size_t kept = 0;
        for (size_t i = 0; i < frequencies.size(); ++i) {
            if (frequencies[i].word >= words) {
                ZNDVR_LOG(where, "read EFFED!!! %lu wrd ID %d max %d\n", static_cast<unsigned long>(i),
                          static_cast<int>(frequencies[i].word), static_cast<int>(words));
                continue;
            }
            frequencies[kept++] = frequencies[i];
        }
        frequencies.resize(kept);
        m_classifier.setClassWordFrequencies(std::move(frequencies));
    }
    m_loadedClass = k;
    return 0;
}
