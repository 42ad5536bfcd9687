// The EGG stream's header, field information and classifier section.

#include <algorithm>
#include <cstring>
#include <utility>

#include "learn/zndvr_1config.h"
#include "model/zndvr_io.h"
#include "model/zndvr_log.h"
#include "store/zdi_streambuf.h"
#include "store/zndvr_infomine.h"

namespace {

// Reads and writes the parts of the stream that surround the class records: the header with field
// table and name text from offset 0, and the section holding the classifier and the tables that
// locate the records. Reading starts with readHeaderGlobal, which checks the limits and gives
// m_classBlocks and m_freeList their lengths; readClassifier then relies on those lengths and on
// m_swapped. Writing runs the other way: writeClassifier places the section first and then has
// writeHeaderGlobal point the header at it. Offsets are stored in 32 bits, hence the limit below.
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;

}  // namespace

// Rebuilds the field table and the name text from the store's required fields. Without a store
// both stay empty and the result is still 0. m_fieldCount is not touched here; writeHeaderGlobal
// checks that it fits the table.
int32_t ZNDVR_1_Configuration::createFieldInformation() {
    static const char* const where = "ZNDVR_1_Configuration::createFieldInformation";
    m_fieldInformation.clear();
    m_nameText.clear();
    if (m_store == nullptr) return 0;
    const std::vector<ZNDVR_RequiredField>& fields = m_store->requiredFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        egg_field_storage_t info{};
        // The record has 16 bits for the index and 8 for the type, so higher bits are dropped:
        // index 0x10005 is stored as 5.
        info.fieldNumber = static_cast<uint16_t>(fields[i].zdbIndex & 0xFFFF);
        info.type = static_cast<uint8_t>(fields[i].type & 0xFF);
        info.zero = 0;
        // The offset must be taken before the name is appended. Names "Date" and "Total" get
        // offsets 0 and 5, and the text ends up 11 bytes long with both terminators.
        info.nameOffset = static_cast<uint32_t>(m_nameText.size());
        m_fieldInformation.push_back(info);
        m_nameText.append(fields[i].name.c_str());
        m_nameText.push_back('\0');
        ZNDVR_LOG(where, "Field %lu orig # %d <%s> type %d\n", static_cast<unsigned long>(i),
                  static_cast<int>(info.fieldNumber), fields[i].name.c_str(),
                  static_cast<int>(info.type));
    }
    return 0;
}

// The result points into m_nameText, so it holds just until that text is changed. An index outside
// the table or an offset outside the text gives nullptr, which callers must handle.
const char* ZNDVR_1_Configuration::getFieldName(int32_t i) const {
    if (i < 0 || static_cast<size_t>(i) >= m_fieldInformation.size()) return nullptr;
    const uint32_t offset = m_fieldInformation[static_cast<size_t>(i)].nameOffset;
    if (offset >= m_nameText.size()) return nullptr;
    return m_nameText.c_str() + offset;
}

// With classes present the put position on entry must be the end of the extractor, because it
// becomes the header's end offset. On success the position is left behind the header or the names,
// so a caller that wants to go on writing must seek again.
int32_t ZNDVR_1_Configuration::writeHeaderGlobal(std::ostream& out) {
    static const char* const where = "ZNDVR_1_Configuration::writeHeaderGlobal";
    // The table may hold more entries than m_fieldCount: the first m_fieldCount are written, but
    // the name text goes out whole, so their offsets stay valid.
    if (m_fieldCount < 0 || static_cast<size_t>(m_fieldCount) > m_fieldInformation.size() ||
        m_nameText.size() > kMaxOffset) {
        ZNDVR_LOG(where, "Field information of %lu entries does not fit %d fields.\n",
                  static_cast<unsigned long>(m_fieldInformation.size()), m_fieldCount);
        return -1;
    }
    // A failure flag left from earlier use would make tellp give -1 and the writes below fail.
    out.clear();
    egg_header_t h{};
    // Without classes there is no section to point at, so the header gets the placeholder magic
    // combined with the configuration id and an end offset of 0. readHeaderGlobal accepts no magic
    // but m_expectedMagic.
    if (m_classCount == 0) {
        h.magic = kPlaceholderMagic | m_configurationId;
        h.endOffset = 0;
    } else {
        // This has to be read before seekp(0) below moves the position away from the end.
        const std::streampos end = out.tellp();
        if (end == std::streampos(-1) || static_cast<uint64_t>(end) > kMaxOffset) {
            ZNDVR_LOG(where, "No end offset for the header.\n");
            return -1;
        }
        h.magic = m_expectedMagic;
        h.endOffset = static_cast<uint32_t>(end);
    }
    h.configurationId = m_configurationId;
    h.classifierSeek = m_classifierSeek;
    h.classes = m_classCount;
    h.classSeeksOffset = m_classSeeksOffset;
    h.fields = static_cast<uint32_t>(m_fieldCount);
    // The text length is 0 when no fields are written, which matches the early return below that
    // writes no names.
    h.nameTextLength = m_fieldCount == 0 ? 0 : static_cast<uint32_t>(m_nameText.size());
    h.relearnable = m_relearnable ? 1 : 0;
    h.classBlocks = static_cast<uint32_t>(m_classBlocks.size());
    h.freeListEntries = static_cast<uint32_t>(m_freeList.size());
    out.seekp(0);
    if (!out || !zndvr_io::writeRecord(out, h)) {
        ZNDVR_LOG(where, "Failed to write the header.\n");
        return -1;
    }
    if (m_fieldCount == 0) return 0;
    // The table follows the header directly and the names follow the table, with no padding;
    // readHeaderGlobal computes the end of the names from the same three sizes.
    if (!zndvr_io::writeExact(out, m_fieldInformation.data(),
                              static_cast<size_t>(m_fieldCount) * sizeof(egg_field_storage_t)) ||
        !zndvr_io::writeExact(out, m_nameText.data(), m_nameText.size())) {
        ZNDVR_LOG(where, "Failed to write the field information.\n");
        return -1;
    }
    for (int32_t i = 0; i < m_fieldCount; ++i) {
        const egg_field_storage_t& f = m_fieldInformation[static_cast<size_t>(i)];
        const char* name = getFieldName(i);
        ZNDVR_LOG(where, "Field %lu orig # %d <%s> type %d\n", static_cast<unsigned long>(i),
                  static_cast<int>(f.fieldNumber), name ? name : "", static_cast<int>(f.type));
    }
    return 0;
}

// Forgets the extractor but keeps the field table, the names, m_fieldCount, m_swapped and the
// classifier's model. Callers that also need the model gone must reset it themselves, as
// readClassifier does.
void ZNDVR_1_Configuration::clearExtractor() {
    m_classCount = 0;
    m_classifierSeek = 0;
    m_classSeeksOffset = 0;
    m_classSeeks.clear();
    m_vendorIds.clear();
    m_classBlocks.clear();
    m_freeList.clear();
    m_pendingFree.clear();
    m_loadedClass = -1;
    m_committed = false;
    m_passOpen = false;
    m_endOffset = 0;
    m_storedLearnData = false;
}

// Returns -1 for a missing header or a wrong magic, -2 for another configuration id, and -3 for
// broken limits or field data. Each failure drops the extractor held so far but leaves the field
// information as it was. On success the tables are sized but not yet filled; readClassifier does
// that.
int32_t ZNDVR_1_Configuration::readHeaderGlobal(std::istream& in) {
    static const char* const where = "ZNDVR_1_Configuration::readHeaderGlobal";
    // Every header read starts a learning run.
    m_learningInitialised = false;
    m_swapped = false;
    in.clear();
    const int64_t size = zndvr_io::streamSize(in);
    in.clear();
    in.seekg(0);
    egg_header_t h{};
    if (size < 0 || !in || !zndvr_io::readRecord(in, h)) {
        ZNDVR_LOG(where, "EGG stream has no header.\n");
        clearExtractor();
        return -1;
    }
    // A stream in the other byte order shows its magic reversed, as 0x44332211 for 0x11223344. The
    // whole header is swapped before the second comparison, so that every check below works on
    // native values.
    if (h.magic != m_expectedMagic) {
        // The value as stored is what a reader compares with the file.
        const uint32_t stored = h.magic;
        ZNDVR_LOG(where, "EGG stream possibly has header with different endian.\n");
        ZNDVR_Endian<egg_header_t>.swap(h);
        if (h.magic != m_expectedMagic) {
            ZNDVR_LOG(where, "Wrong magic number %x != %x.\n", stored, m_expectedMagic);
            clearExtractor();
            return -1;
        }
        m_swapped = true;
        ZNDVR_LOG(where, "EGG stream needs endian swap.\n");
    }
    if (h.configurationId != m_configurationId) {
        ZNDVR_LOG(where, "Wrong configuration id %x != %x.\n", h.configurationId,
                  m_configurationId);
        clearExtractor();
        return -2;
    }

    // Limits: everything the header counts must lie in the stream.
    const uint64_t total = static_cast<uint64_t>(size);
    // Any value other than 1 counts as not relearnable; the block and free list counts are then
    // ignored.
    const bool relearnable = h.relearnable == 1;
    // The sums are made in 64 bits because the 32-bit counts of a damaged header could otherwise
    // wrap round and pass the limits.
    const uint64_t namesEnd = sizeof(egg_header_t) +
                              static_cast<uint64_t>(h.fields) * sizeof(egg_field_storage_t) +
                              (h.fields != 0 ? h.nameTextLength : 0);
    // A class takes 4 bytes of seek and 4 of vendor id; a class block and a free list entry take 8
    // each. With 10 classes, 10 blocks and 3 free entries the tables are 80 + 104 = 184 bytes.
    uint64_t tables = static_cast<uint64_t>(h.classes) * 8;
    if (relearnable)
        tables += (static_cast<uint64_t>(h.classBlocks) + h.freeListEntries) * 8;
    const uint64_t tablesEnd = static_cast<uint64_t>(h.classSeeksOffset) + tables;
    const char* broken = nullptr;
    // Together the tests demand this order: names end, classifier seek, class seeks, tables end,
    // end offset, stream size, where neighbours may be equal. They come before any vector is sized
    // from the header, so a count cannot ask for more than the stream holds.
    if (namesEnd > total) broken = "field information beyond the stream";
    else if (h.classifierSeek < namesEnd) broken = "classifier seek inside the field information";
    else if (h.classSeeksOffset < h.classifierSeek) broken = "class seeks before the classifier";
    else if (tablesEnd > total) broken = "tables beyond the stream";
    else if (h.endOffset < tablesEnd || h.endOffset > total) broken = "end offset outside the stream";
    else if (relearnable && h.classBlocks != h.classes) broken = "class blocks differ from classes";
    if (broken != nullptr) {
        ZNDVR_LOG(where, "EGG header breaks its limits: %s.\n", broken);
        clearExtractor();
        return -3;
    }

    // Both are filled as locals and moved into the members at the end, so a failure halfway cannot
    // leave a table without its names.
    std::vector<egg_field_storage_t> info;
    std::string names;
    if (h.fields != 0) {
        std::string scratch;
        if (!zndvr_io::readArray(in, info, h.fields) ||
            !zndvr_io::tryResize(scratch, h.nameTextLength) ||
            !zndvr_io::readExact(in, scratch.data(), scratch.size())) {
            ZNDVR_LOG(where, "Failed to read the field information.\n");
            clearExtractor();
            return -3;
        }
        if (m_swapped) ZNDVR_Endian<std::vector<egg_field_storage_t>>.swap(info);
        // The names are laid out again in field order, so each offset is set
        // to where its name now stands; for streams written here nothing moves.
        for (egg_field_storage_t& f : info) {
            // The search stops at the end of the text, so an offset outside it and a last name
            // without terminator both end in nullptr and are refused.
            const void* nul = f.nameOffset < scratch.size()
                                  ? std::memchr(scratch.data() + f.nameOffset, '\0',
                                                scratch.size() - f.nameOffset)
                                  : nullptr;
            if (nul == nullptr) {
                ZNDVR_LOG(where, "Field name offset %u outside the names.\n", f.nameOffset);
                clearExtractor();
                return -3;
            }
            // Entries sharing a name would rebuild a longer text, which the
            // header's rewrite in place would lay over the first class record
            // (and many entries on one long name would make a huge one).
            const size_t at = names.size();
            const char* name = scratch.data() + f.nameOffset;
            const size_t length = static_cast<size_t>(static_cast<const char*>(nul) - name);
            // With the text "ab" plus terminator, 3 bytes, and two entries at offset 0, the first
            // fits as 0 + 2 + 1 = 3, while the second would need 3 + 2 + 1 = 6 and is refused.
            if (at + length + 1 > scratch.size()) {
                ZNDVR_LOG(where, "Field names need more than the %u bytes of the name text.\n",
                          h.nameTextLength);
                clearExtractor();
                return -3;
            }
            names.append(name, length);
            names.push_back('\0');
            f.nameOffset = static_cast<uint32_t>(at);
        }
    }

    // This must come before the assignments, since it zeroes several of the members set next.
    clearExtractor();
    m_classifierSeek = h.classifierSeek;
    m_classCount = h.classes;
    m_classSeeksOffset = h.classSeeksOffset;
    m_fieldCount = static_cast<int32_t>(h.fields);
    m_endOffset = h.endOffset;
    m_committed = true;
    if (relearnable) {
        m_relearnable = true;
        m_classifier.setRelearnable(true);
        if (m_recordBufferSize == 0) m_recordBufferSize = kRecordBufferSize;
        // The zero entries are placeholders: their number tells readClassifier how many blocks and
        // free entries to read.
        m_classBlocks.assign(h.classBlocks, disk_block_t{0, 0});
        m_freeList.assign(h.freeListEntries, free_list_t{0, 0});
        m_storedLearnData = true;
    } else {
        m_relearnable = false;
        m_classifier.setRelearnable(false);
    }
    // A header without fields sets m_fieldCount to 0 but leaves the table and names in memory;
    // code that walks the fields has to go by m_fieldCount.
    if (h.fields != 0) {
        m_fieldInformation = std::move(info);
        m_nameText = std::move(names);
    }
    m_loadedClass = -1;
    return 0;
}

// Needs a successful readHeaderGlobal on the same stream. The tables are read into locals, swapped
// and checked, and reach the members after the last check.
int32_t ZNDVR_1_Configuration::readClassifier(std::istream& in) {
    static const char* const where = "ZNDVR_1_Configuration::readClassifier";
    // Load may already have replaced the model when a later table proves bad, so the model is
    // reset along with the extractor and the two cannot disagree.
    auto fail = [&](int32_t code, const char* what) {
        ZNDVR_LOG(where, "Classifier section damaged: %s.\n", what);
        clearExtractor();
        m_classifier.resetModel();
        return code;
    };
    in.clear();
    ZNDVR_LOG(where, "Classifier at %u\n", m_classifierSeek);
    in.seekg(m_classifierSeek);
    if (!in) return fail(-3, "classifier seek outside the stream");
    const int32_t loaded = m_classifier.Load(in);
    if (loaded != 0) return fail(loaded < 0 ? loaded : -1, "classifier stream");
    // A flag left set by Load could make tellg report -1 although the classifier was read in full.
    in.clear();
    const std::streampos behind = in.tellg();
    if (behind == std::streampos(-1) || static_cast<uint64_t>(behind) > m_classSeeksOffset)
        return fail(-2, "classifier stream runs into the class seeks");
    // The classifier may end before the class seeks, so the position is set from the header rather
    // than taken from where Load stopped.
    in.seekg(m_classSeeksOffset);
    ZNDVR_LOG(where, "Read classifier to %u...Class seeks at %u\n",
              static_cast<unsigned>(behind), m_classSeeksOffset);
    std::vector<uint32_t> seeks, vendors;
    std::vector<disk_block_t> blocks;
    std::vector<free_list_t> freeList;
    if (!zndvr_io::readArray(in, seeks, m_classCount)) return fail(-3, "short class seeks");
    ZNDVR_LOG(where, "Vendor IDs at %u\n", static_cast<unsigned>(in.tellg()));
    if (!zndvr_io::readArray(in, vendors, m_classCount)) return fail(-3, "short vendor ids");
    ZNDVR_LOG(where, "Class blocks size %lu at %u\n",
              static_cast<unsigned long>(m_classBlocks.size()), static_cast<unsigned>(in.tellg()));
    if (!zndvr_io::readArray(in, blocks, m_classBlocks.size())) return fail(-3, "short class blocks");
    ZNDVR_LOG(where, "Free list size %lu at %u\n", static_cast<unsigned long>(m_freeList.size()),
              static_cast<unsigned>(in.tellg()));
    if (!zndvr_io::readArray(in, freeList, m_freeList.size())) return fail(-3, "short free list");
    ZNDVR_LOG(where, "End at %u\n", static_cast<unsigned>(in.tellg()));
    if (m_swapped) {
        ZNDVR_Endian<std::vector<uint32_t>>.swap(seeks);
        ZNDVR_Endian<std::vector<uint32_t>>.swap(vendors);
        ZNDVR_Endian<std::vector<disk_block_t>>.swap(blocks);
        ZNDVR_Endian<std::vector<free_list_t>>.swap(freeList);
    }

    // Every record and block lies between the names and the classifier, and
    // (relearnable) no two blocks overlap: a later pass writes into them.
    const uint64_t low = sizeof(egg_header_t) +
                         static_cast<uint64_t>(m_fieldCount) * sizeof(egg_field_storage_t) +
                         (m_fieldCount != 0 ? m_nameText.size() : 0);
    const uint64_t high = m_classifierSeek;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (size_t c = 0; c < seeks.size(); ++c) {
        // Without class blocks the length of a record is not known here, so just its fixed head is
        // required to fit. With low 200 and high 1000, a block of 150 bytes at 900 would end at
        // 1050 and is refused.
        const uint64_t extent = blocks.empty() ? sizeof(egg_class_head_t) : blocks[c].size;
        if (seeks[c] < low || seeks[c] + extent > high)
            return fail(-2, "class seek outside the records");
        if (!blocks.empty()) {
            if (blocks[c].used > blocks[c].size || blocks[c].used < sizeof(egg_class_head_t))
                return fail(-2, "class block smaller than its record");
            // The check above has shown that this end is at most high, which is itself a 32-bit
            // offset.
            spans.emplace_back(seeks[c], seeks[c] + blocks[c].size);
        }
    }
    for (const free_list_t& f : freeList) {
        if (f.seek < low || static_cast<uint64_t>(f.seek) + f.size > high)
            return fail(-2, "free block outside the records");
        spans.emplace_back(f.seek, static_cast<uint64_t>(f.seek) + f.size);
    }
    std::sort(spans.begin(), spans.end());
    // Once sorted by start, comparing neighbours is enough. Blocks may touch: 100 to 200 followed
    // by 200 to 260 passes, while a second block starting at 199 fails.
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return fail(-2, "overlapping blocks");
    // The list is searched by size.
    std::stable_sort(freeList.begin(), freeList.end(),
                     [](const free_list_t& a, const free_list_t& b) { return a.size < b.size; });

    m_classSeeks = std::move(seeks);
    m_vendorIds = std::move(vendors);
    m_classBlocks = std::move(blocks);
    m_freeList = std::move(freeList);
    for (size_t i = 0; i < m_freeList.size(); ++i)
        ZNDVR_LOG(where, "Free block %lu: size %lu seek %lu\n", static_cast<unsigned long>(i),
                  static_cast<unsigned long>(m_freeList[i].size),
                  static_cast<unsigned long>(m_freeList[i].seek));
    return 0;
}

// Returns the offset for a section of sectionBytes plus its tables. The free list is shortened
// just when the earlier place is chosen; when the classifier seek is returned it is unchanged.
// Example: blocks end at 5000 and the classifier seek is 9000. With 800 bytes, 10 classes, 10
// blocks and 1 kept free entry the section would end at 5000 + 800 + 8 * 21 = 5968. A live span
// from 5900 to 6500 forces 9000; one starting at 6000 allows 5000.
uint32_t ZNDVR_1_Configuration::sectionPlace(uint64_t sectionBytes,
                                             std::vector<free_list_t>& freeList) const {
    // By default the section goes behind every block, at the classifier seek.
    const uint32_t behind = m_classifierSeek;
    if (!m_committed || !m_passOpen || !m_relearnable || m_classBlocks.size() != m_classSeeks.size())
        return behind;
    // Over a committed extractor that is behind its end offset, so each
    // pass would grow the stream by a section. The section may instead
    // follow the last block of this pass where nothing of the committed
    // extractor lies: the free blocks behind that place are then dropped
    // (they lie beyond the new end offset, where later passes write).
    uint64_t low = sizeof(egg_header_t) +
                   static_cast<uint64_t>(m_fieldCount) * sizeof(egg_field_storage_t) +
                   (m_fieldCount != 0 ? m_nameText.size() : 0);
    // The highest end of any class block wins, whatever the order of the classes.
    for (size_t c = 0; c < m_classSeeks.size(); ++c)
        low = std::max<uint64_t>(low, static_cast<uint64_t>(m_classSeeks[c]) + m_classBlocks[c].size);
    if (low >= behind) return behind;
    std::vector<free_list_t> kept;
    for (const free_list_t& f : freeList)
        if (static_cast<uint64_t>(f.seek) + f.size <= low) kept.push_back(f);
    // The end depends on how many free entries survive, so it can be worked out only after the
    // list has been filtered.
    const uint64_t end = low + sectionBytes +
                         8 * (static_cast<uint64_t>(m_classCount) + m_classBlocks.size() + kept.size());
    // Spans are half open: a live one that starts exactly at the end or stops exactly at low does
    // not block the place.
    for (const free_list_t& live : m_liveSpans)
        if (live.seek < end && static_cast<uint64_t>(live.seek) + live.size > low) return behind;
    freeList = std::move(kept);
    return static_cast<uint32_t>(low);
}

// Returns -1 when there is nothing consistent to write, -6 when saving or writing fails and -7
// beyond the offset limit; a header failure passes on its own code. Success commits the pass.
int32_t ZNDVR_1_Configuration::writeClassifier(std::ostream& out) {
    static const char* const where = "ZNDVR_1_Configuration::writeClassifier";
    if (m_classCount == 0) {
        ZNDVR_LOG(where, "No classes: no classifier written.\n");
        return -1;
    }
    if (m_classSeeks.size() != m_classCount || m_vendorIds.size() != m_classCount ||
        (m_relearnable && m_classBlocks.size() != m_classCount)) {
        ZNDVR_LOG(where, "Tables of %lu seeks, %lu vendors and %lu blocks for %u classes.\n",
                  static_cast<unsigned long>(m_classSeeks.size()),
                  static_cast<unsigned long>(m_vendorIds.size()),
                  static_cast<unsigned long>(m_classBlocks.size()), m_classCount);
        return -1;
    }
    if (m_swapped) {
        ZNDVR_LOG(where, "Extractor written in the other byte order is not rewritten.\n");
        return -1;
    }
    out.clear();
    // A committed section is never written over, even when no class was.
    openPass();
    m_classifier.setRelearnable(m_relearnable);
    // The classifier is saved to a buffer first because its size decides the place, and because a
    // failed Save then leaves the output stream unwritten.
    QkZandavor::rangebuf buffer(0);
    std::ostream section(&buffer);
    if (m_classifier.Save(section) != 0 || !section) {
        ZNDVR_LOG(where, "Failed to save the classifier.\n");
        return -6;
    }
    // Blocks given up during this pass become free in the section it writes.
    std::vector<free_list_t> freeList = m_freeList;
    // This works on a copy; m_freeList and m_pendingFree stay as they are until the header is
    // written, so a failed attempt does not lose or double a block.
    if (m_relearnable)
        for (const free_list_t& f : m_pendingFree) insertFree(freeList, f);
    else
        freeList.clear();
    const uint32_t seek = sectionPlace(buffer.size(), freeList);
    // Must follow sectionPlace, which may have shortened the list. For 800 bytes at 5000 with 10
    // classes, 10 blocks and 1 free entry, the class seeks lie at 5800, the vendor ids at 5840,
    // the blocks at 5880, the free list at 5960, and the end is 5968.
    const uint64_t end = static_cast<uint64_t>(seek) + buffer.size() +
                         8 * (static_cast<uint64_t>(m_classCount) +
                              (m_relearnable ? m_classBlocks.size() + freeList.size() : 0));
    // Tested on the 64-bit value before the offsets are narrowed to 32 bits below.
    if (end > kMaxOffset) {
        ZNDVR_LOG(where, "Classifier section ends beyond 4 GiB.\n");
        return -7;
    }
    const uint32_t classSeeksOffset = static_cast<uint32_t>(seek + buffer.size());

    ZNDVR_LOG(where, "Classifier at %u\n", seek);
    out.seekp(seek);
    // After the first failure ok stays false and the remaining writes are skipped.
    bool ok = static_cast<bool>(out) &&
              zndvr_io::writeExact(out, buffer.data(), static_cast<size_t>(buffer.size()));
    ZNDVR_LOG(where, "Class seeks at %u\n", classSeeksOffset);
    ok = ok && zndvr_io::writeArray(out, m_classSeeks);
    ZNDVR_LOG(where, "Vendor IDs at %u\n", static_cast<unsigned>(classSeeksOffset + 4 * m_classCount));
    ok = ok && zndvr_io::writeArray(out, m_vendorIds);
    if (m_relearnable) {
        ZNDVR_LOG(where, "Class blocks size %lu at %u\n",
                  static_cast<unsigned long>(m_classBlocks.size()),
                  static_cast<unsigned>(classSeeksOffset + 8 * m_classCount));
        ok = ok && zndvr_io::writeArray(out, m_classBlocks);
        ZNDVR_LOG(where, "Free list size %lu at %u\n", static_cast<unsigned long>(freeList.size()),
                  static_cast<unsigned>(classSeeksOffset + 8 * m_classCount + 8 * m_classBlocks.size()));
        ok = ok && zndvr_io::writeArray(out, freeList);
        for (size_t i = 0; i < freeList.size(); ++i)
            ZNDVR_LOG(where, "Free block %lu: size %lu seek %lu\n", static_cast<unsigned long>(i),
                      static_cast<unsigned long>(freeList[i].size),
                      static_cast<unsigned long>(freeList[i].seek));
    }
    // The section must be in place before the header points at it.
    if (ok) out.flush();
    // The position must match the computed end exactly, also because writeHeaderGlobal takes its
    // end offset from it.
    if (!ok || !out || out.tellp() != std::streampos(static_cast<std::streamoff>(end))) {
        ZNDVR_LOG(where, "Failed to write the classifier section.\n");
        return -6;
    }
    ZNDVR_LOG(where, "End at %u\n", static_cast<unsigned>(end));

    // writeHeaderGlobal reads the members, so they have to change before the header is written;
    // the old values are kept to put back if that fails.
    const uint32_t oldSeek = m_classifierSeek;
    const uint32_t oldSeeksOffset = m_classSeeksOffset;
    std::vector<free_list_t> oldFree = std::move(m_freeList);
    m_classifierSeek = seek;
    m_classSeeksOffset = classSeeksOffset;
    m_freeList = std::move(freeList);
    const int32_t r = writeHeaderGlobal(out);
    if (r == 0) out.flush();
    if (r != 0 || !out) {
        ZNDVR_LOG(where, "Failed to write the header.\n");
        m_classifierSeek = oldSeek;
        m_classSeeksOffset = oldSeeksOffset;
        m_freeList = std::move(oldFree);
        return r != 0 ? r : -6;
    }
    // The blocks given up are now in m_freeList, and the live spans described the extractor that
    // this header has just replaced, so both lists end with the pass.
    m_pendingFree.clear();
    m_liveSpans.clear();
    m_passOpen = false;
    m_committed = true;
    m_endOffset = static_cast<uint32_t>(end);
    // Writing the header left the position near the start of the stream.
    out.seekp(static_cast<std::streamoff>(end));
    return 0;
}
