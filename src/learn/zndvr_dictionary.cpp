/*
 * Stores words as NUL-terminated keys in one text buffer and numbers them from 0 in order of first
 * insertion, with a count for each. A hash index answers lookups, while a binary tree ordered by
 * compareKeys decides where a new word is linked. add and lookup first turn a word into a key
 * through makeKey; addKey and lookupKey take a finished key. The stream holds the text and the
 * counts but neither tree nor index: load rebuilds both by adding the words again in id order,
 * which also restores the ids.
 */
#include "learn/zndvr_dictionary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "model/zndvr_alphatable.h"
#include "model/zndvr_endian.h"
#include "model/zndvr_io.h"
#include "model/zndvr_log.h"
#include "model/zndvr_scramble.h"

namespace {

constexpr uint32_t kHeaderWords = ZNDVR_Dictionary::kHeaderBytes / 4;

// FNV-1a over the key bytes; only the hash index uses it.
inline uint32_t hashKey(const uint8_t* key, uint32_t length) {
    // The arithmetic wraps modulo 2^32, as FNV-1a expects. Hashes are not saved, so streams do not
    // depend on this function.
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < length; ++i) h = (h ^ key[i]) * 16777619u;
    return h;
}

}  // namespace

// The extra byte leaves room for the NUL after a key of full length.
ZNDVR_Dictionary::ZNDVR_Dictionary() : m_key(kMaxKey + 1, 0) {}

ZNDVR_Dictionary::~ZNDVR_Dictionary() { clear(); }

// Only pointers are kept, so the table must outlive its use here. Words already stored are not
// folded again, so a table set later can make them unreachable through lookup.
int32_t ZNDVR_Dictionary::setAlphaTable(const AlphaTable* table) {
    if (table == nullptr) return -1;
    m_table = table;
    m_fold = table->foldMap().data();
    return 0;
}

// Builds the key in the shared m_key buffer even though the method is const, so the next call
// overwrites it and concurrent lookups on one dictionary would disturb each other. Input is cut at
// kMaxKey bytes. A null word, or folding without a table, gives an empty key, which addKey and
// lookupKey refuse.
uint32_t ZNDVR_Dictionary::makeKey(const char* word) const {
    uint8_t* out = m_key.data();
    uint32_t n = 0;
    if (word != nullptr) {
        const auto* in = reinterpret_cast<const uint8_t*>(word);
        if (m_rawMode == 1) {
            while (n < kMaxKey && in[n] != 0) {
                out[n] = in[n];
                ++n;
            }
        } else if (m_fold != nullptr) {
            for (; *in != 0 && n < kMaxKey; ++in) {
                // A byte that folds to 0 is dropped, not treated as the end, so words differing
                // only in such bytes share one key.
                const uint8_t f = m_fold[*in];
                if (f != 0) out[n++] = f;
            }
        }
    }
    out[n] = 0;
    return n;
}

// The pointer leads into m_text and is valid until the next insertion that grows the text, or
// until clear().
const char* ZNDVR_Dictionary::word(uint32_t id) const {
    if (id >= m_words) return nullptr;
    return reinterpret_cast<const char*>(m_text.data()) + m_nodes[id].textOffset;
}

// Lengths are not stored but follow from the next word's offset, less the NUL. If word 0 starts at
// 0 and word 1 at 4, word 0 has 4 - 0 - 1 = 3 bytes. This relies on the text lying in id order
// without gaps.
uint32_t ZNDVR_Dictionary::wordLength(uint32_t id) const {
    if (id >= m_words) return 0;
    const uint32_t end = id + 1 < m_words ? m_nodes[id + 1].textOffset : m_textBytes;
    return end - m_nodes[id].textOffset - 1;
}

ZNDVR_Dictionary::Node ZNDVR_Dictionary::node(uint32_t id) const {
    if (id >= m_words) return {kNoWord, kNoWord, kNoWord};
    return m_nodes[id];
}

// Compares from the last byte backwards, by the Gray code of each byte. When one word is the
// ending of the other, the shorter sorts first: "ing" comes before "king".
int32_t ZNDVR_Dictionary::compareKeys(const uint8_t* key, uint32_t keyLength, const uint8_t* word,
                                      uint32_t wordLength) {
    uint32_t a = keyLength;
    uint32_t b = wordLength;
    while (a > 0 && b > 0) {
        --a;
        --b;
        const uint8_t k = grayCode(key[a]);
        const uint8_t w = grayCode(word[b]);
        if (k < w) return -1;
        if (k > w) return 1;
    }
    if (a == 0 && b == 0) return 0;
    return a == 0 ? -1 : 1;
}

uint32_t ZNDVR_Dictionary::find(const uint8_t* key, uint32_t length, uint32_t hash) const {
    // Without slots the mask would wrap to all ones and the probe would read out of bounds.
    if (m_slots.empty()) return kNoWord;
    const size_t mask = m_slots.size() - 1;
    // Linear probing. A slot holds id + 1, so 0 can mean free. Words are not removed one by one,
    // so a free slot proves the key absent, and growIndex keeps enough slots free for the loop to
    // end.
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        const uint32_t slot = m_slots[s];
        if (slot == 0) return kNoWord;
        const uint32_t id = slot - 1;
        if (m_hashes[id] == hash && wordLength(id) == length &&
            std::memcmp(m_text.data() + m_nodes[id].textOffset, key, length) == 0)
            return id;
    }
}

// Does not look for duplicates and needs a free slot, so growIndex must have succeeded first.
// Masking instead of a modulo requires the slot count to be a power of two.
void ZNDVR_Dictionary::placeInIndex(uint32_t id, uint32_t hash) {
    const size_t mask = m_slots.size() - 1;
    size_t s = hash & mask;
    while (m_slots[s] != 0) s = (s + 1) & mask;
    m_slots[s] = id + 1;
}

// Keeps the index at most half full.
bool ZNDVR_Dictionary::growIndex() {
    // Counts the word about to be added. With 8 slots the fourth word still fits, as 4 * 2 = 8,
    // while the fifth needs 10 and doubles the index.
    if (uint64_t{m_words + 1} * 2 <= m_slots.size()) return true;
    std::vector<uint32_t> bigger;
    if (!zndvr_io::tryResize(bigger, std::max<size_t>(2 * kNodeStep, m_slots.size() * 2)))
        return false;
    m_slots.swap(bigger);
    // A new size changes the mask and so each word's place; the kept hashes spare a pass over the
    // text.
    for (uint32_t id = 0; id < m_words; ++id) placeInIndex(id, m_hashes[id]);
    return true;
}

// Expects a key of 1 to kMaxKey bytes that does not point into m_text, since growing the text
// moves it. Returns the new id, or kNoWord when a limit is reached or memory runs out.
uint32_t ZNDVR_Dictionary::insert(const uint8_t* key, uint32_t length, uint32_t hash) {
    static constexpr const char* kWhere = "ZNDVR_Dictionary::add";
    // Walk the tree to the node and side the new word hangs from.
    uint32_t parent = kNoWord;
    bool leftSide = false;
    uint32_t cur = 0;
    // Word 0 is the root, and a kNoWord link ends the walk because it is not below m_words. In an
    // empty dictionary the loop is skipped and the new word becomes the root.
    while (cur < m_words) {
        const Node& n = m_nodes[cur];
        const int32_t c = compareKeys(key, length, m_text.data() + n.textOffset, wordLength(cur));
        if (c == 0) {  // the index and the tree always agree; keep the tree's answer
            ++m_counts[cur];
            return cur;
        }
        parent = cur;
        leftSide = c < 0;
        cur = leftSide ? n.left : n.right;
    }
    if (m_words == kNoWord || uint64_t{m_textBytes} + length + 1 > 0xFFFFFFFFu) {
        ZNDVR_LOG(kWhere, "Dictionary full (%u words, %u text bytes).\n", m_words, m_textBytes);
        return kNoWord;
    }
    // Every table is grown before anything is linked, so a failed growth
    // leaves the dictionary as it was.
    if (uint64_t{m_textBytes} + length + 1 > m_text.size() &&
        !zndvr_io::tryResize(m_text, m_text.size() + kTextStep)) {
        ZNDVR_LOG(kWhere, "No memory for the word text (%u bytes).\n", m_textBytes);
        return kNoWord;
    }
    // Nodes and counts grow together and must keep equal lengths: save writes both sizes and load
    // refuses a stream where they differ.
    if (m_words == m_nodes.size()) {
        if (!zndvr_io::tryResize(m_nodes, m_nodes.size() + kNodeStep) ||
            !zndvr_io::tryResize(m_counts, m_nodes.size())) {
            m_nodes.resize(m_counts.size());  // shrinking back cannot fail
            ZNDVR_LOG(kWhere, "No memory for the word table (%u words).\n", m_words);
            return kNoWord;
        }
    }
    // Tested separately from the node table: if this growth failed earlier, the nodes are already
    // larger, and the next insertion must still try it again.
    if (m_hashes.size() <= m_words && !zndvr_io::tryResize(m_hashes, m_nodes.size())) {
        ZNDVR_LOG(kWhere, "No memory for the word index (%u words).\n", m_words);
        return kNoWord;
    }
    if (!growIndex()) {
        ZNDVR_LOG(kWhere, "No memory for the word index (%u words).\n", m_words);
        return kNoWord;
    }
    const uint32_t id = m_words;
    if (parent != kNoWord) (leftSide ? m_nodes[parent].left : m_nodes[parent].right) = id;
    // One growth step was enough only because kTextStep is expected to hold the longest key and
    // its NUL.
    std::memcpy(m_text.data() + m_textBytes, key, length);
    m_text[m_textBytes + length] = 0;
    m_counts[id] = 1;
    m_nodes[id] = {kNoWord, kNoWord, m_textBytes};
    m_hashes[id] = hash;
    m_textBytes += length + 1;
    m_words = id + 1;
    placeInIndex(id, hash);
    return id;
}

// Takes the key as it stands, without folding. A known key has its count raised and keeps its id.
// The key must contain no NUL, because load splits the text at NULs.
uint32_t ZNDVR_Dictionary::addKey(const char* key, uint32_t length) {
    if (key == nullptr || length == 0 || length > kMaxKey) return kNoWord;
    const auto* k = reinterpret_cast<const uint8_t*>(key);
    const uint32_t hash = hashKey(k, length);
    const uint32_t id = find(k, length, hash);
    if (id != kNoWord) {
        ++m_counts[id];
        return id;
    }
    return insert(k, length, hash);
}

// Unlike addKey, leaves the counts unchanged.
uint32_t ZNDVR_Dictionary::lookupKey(const char* key, uint32_t length) const {
    if (key == nullptr || length == 0 || length > kMaxKey) return kNoWord;
    const auto* k = reinterpret_cast<const uint8_t*>(key);
    return find(k, length, hashKey(k, length));
}

uint32_t ZNDVR_Dictionary::add(const char* word) {
    const uint32_t length = makeKey(word);
    return addKey(key(), length);
}

uint32_t ZNDVR_Dictionary::lookup(const char* word) const {
    const uint32_t length = makeKey(word);
    return lookupKey(key(), length);
}

void ZNDVR_Dictionary::clear() {
    m_textBytes = 0;
    m_words = 0;
    std::vector<uint8_t>().swap(m_text);
    std::vector<uint32_t>().swap(m_counts);
    std::vector<Node>().swap(m_nodes);
    std::vector<uint32_t>().swap(m_slots);
    std::vector<uint32_t>().swap(m_hashes);
}

// Writes the header twice: first with kIncompleteMagic, then, once text and counts are out, with
// the real magic. A stream broken off in between is thus not taken for a complete dictionary.
int32_t ZNDVR_Dictionary::save(std::ostream& out) const {
    static constexpr const char* kWhere = "ZNDVR_Dictionary::save";
    uint32_t header[kHeaderWords] = {};
    header[0] = kIncompleteMagic;
    header[1] = m_textBytes;
    header[2] = m_words;
    header[3] = static_cast<uint32_t>(m_text.size());
    header[4] = static_cast<uint32_t>(m_counts.size());
    header[5] = static_cast<uint32_t>(m_nodes.size());

    const std::streampos start = out.tellp();
    bool ok = start != std::streampos(-1) && zndvr_io::writeExact(out, header, sizeof header);
    // The text is scrambled through a small buffer; the dictionary keeps its
    // own text plain.
    uint8_t chunk[4096];
    for (uint32_t at = 0; ok && at < m_textBytes; at += sizeof chunk) {
        const uint32_t n = std::min<uint32_t>(sizeof chunk, m_textBytes - at);
        std::memcpy(chunk, m_text.data() + at, n);
        // The offset is passed along so that scrambling in chunks matches the single pass over the
        // whole text in load.
        zndvr_scramble::apply(chunk, n, at);
        ok = zndvr_io::writeExact(out, chunk, n);
    }
    // Just the counts in use are written, though the header also records the larger table size.
    ok = ok && zndvr_io::writeExact(out, m_counts.data(), size_t{4} * m_words);
    const std::streampos end = ok ? out.tellp() : std::streampos(-1);
    if (end != std::streampos(-1)) {
        header[0] = m_magic;
        out.seekp(start);
        ok = zndvr_io::writeExact(out, header, sizeof header);
        // Puts the position back behind the data, so the caller can go on writing after the
        // dictionary.
        out.seekp(end);
        ok = ok && static_cast<bool>(out);
    } else {
        ok = false;
    }
    if (!ok) {
        ZNDVR_LOG(kWhere, "Writing the dictionary stream failed.\n");
        return kWriteFailed;
    }
    return 0;
}

// Clears the dictionary, then checks header, sizes and text before adding a word. A refusal during
// or after the re-adding leaves words in place; ZNDVR_Classifier::Load removes them through
// dropModel.
int32_t ZNDVR_Dictionary::load(std::istream& in) {
    static constexpr const char* kWhere = "ZNDVR_Dictionary::load";
    clear();
    uint32_t header[kHeaderWords];
    if (!zndvr_io::readExact(in, header, sizeof header)) {
        ZNDVR_LOG(kWhere, "Dictionary stream too short for its header.\n");
        return kDamaged;
    }
    bool swapped = false;
    if (header[0] != m_magic) {
        ZNDVR_LOG(kWhere, "Dictionary stream possibly has header with different endian.\n");
        ZNDVR_Endian<uint32_t*, kHeaderWords>.swap(header);
        if (header[0] != m_magic) {
            ZNDVR_LOG(kWhere, "Invalid dictionary stream.\n");
            return kBadMagic;
        }
        ZNDVR_LOG(kWhere, "Dictionary stream needs endian swap.\n");
        swapped = true;
    }
    const uint32_t textBytes = header[1];
    const uint32_t words = header[2];
    const uint32_t textSize = header[3];
    const uint32_t countEntries = header[4];
    const uint32_t nodeEntries = header[5];
    if (nodeEntries != countEntries) {
        ZNDVR_LOG(kWhere, "Dictionary stream has %u nodes for %u counts.\n", nodeEntries,
                  countEntries);
        return kNodeCountMismatch;
    }
    // The header's own limits and the bytes that are really there, before
    // anything is allocated.
    const int64_t size = zndvr_io::streamSize(in);
    const std::streampos here = in.tellg();
    const int64_t left = (size < 0 || here == std::streampos(-1))
                             ? -1
                             : size - static_cast<int64_t>(here);
    // Computed in 64 bits, since four times a 32-bit word count can exceed 32 bits.
    const int64_t payload = int64_t{textBytes} + 4 * int64_t{words};
    if (textBytes > textSize || words > countEntries || left < 0 || payload > left) {
        ZNDVR_LOG(kWhere,
                  "Damaged dictionary stream: %u text bytes (buffer %u), %u words (%u counts), "
                  "%lld bytes left.\n",
                  textBytes, textSize, words, countEntries, static_cast<long long>(left));
        return kDamaged;
    }
    std::vector<uint8_t> text;
    std::vector<uint32_t> counts;
    if (!zndvr_io::readArray(in, text, textBytes) || !zndvr_io::readArray(in, counts, words)) {
        ZNDVR_LOG(kWhere, "Dictionary stream ends inside its data.\n");
        return kDamaged;
    }
    zndvr_scramble::apply(text.data(), text.size(), 0);
    // This final NUL is what keeps strlen below from running past the buffer.
    if (textBytes > 0 && text[textBytes - 1] != 0) {
        ZNDVR_LOG(kWhere, "Damaged dictionary stream: the word text does not end with a NUL.\n");
        return kDamaged;
    }
    // The text consists of single bytes, so byte order matters for the counts alone.
    if (swapped) ZNDVR_Endian<std::vector<uint32_t>>.swap(counts);

    for (uint32_t at = 0; at < textBytes;) {
        const char* w = reinterpret_cast<const char*>(text.data()) + at;
        const auto length = static_cast<uint32_t>(std::strlen(w));  // a NUL ends the text
        // The saved text is already in key form, so it bypasses makeKey and needs no alphabet
        // table. An empty word, from two NULs in a row, is refused here.
        if (addKey(w, length) == kNoWord) {
            std::fprintf(stderr, "%u %u %u <%.*s> failed.\n", 4294967295u, m_words, m_textBytes,
                         static_cast<int>(std::min<uint32_t>(length, 256)), w);
            return kAddFailed;
        }
        at += length + 1;
    }
    // The stored counts, over the table the re-adding grew, so the counts
    // stay as long as the nodes.
    std::copy_n(counts.begin(), std::min(words, m_words), m_counts.begin());
    // Catches repeated words, which add no text: "a", "b", "a" take 6 bytes in the stream but only
    // 4 after re-adding.
    if (m_textBytes != textBytes) return kTextMismatch;
    if (m_words != words) return kWordsMismatch;
    // Re-adding from empty grows the node table in the same steps as before, so its size must
    // match the saved one. Changing kNodeStep can therefore make existing streams unreadable.
    if (m_nodes.size() != countEntries) return kNodeTableMismatch;
    return kLoaded;
}
