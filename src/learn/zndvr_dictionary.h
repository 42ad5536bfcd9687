#ifndef ZNDVR_DICTIONARY_H
#define ZNDVR_DICTIONARY_H

// Dense word ids for the words of documents, with a count per word.
//
// A word is stored as its key: the raw bytes of the word (raw mode, for
// UTF-8 text) or the word folded through the character table, where bytes
// that fold to 0 are dropped. Keys sit end to end in one text buffer, each
// with its NUL, in id order, and are found through an unbalanced binary
// search tree whose nodes are indexed by word id (root = id 0, the first
// word added). A hash index beside the tree finds known keys quickly; it
// never changes ids, the tree or the stream.
//
// The dictionary stream (nested in the classifier and DVN streams):
//   128-byte header of 32 u32, unused words 0:
//     [0] magic 0xC0B0D1C1 (0xC0B0BAD0 while the writer has not finished),
//     [4] text bytes, [8] words, [12] text buffer size (multiple of 65,536),
//     [16] count entries, [20] node entries (multiples of 4,096)
//   then [4] bytes of scrambled word text, then [8] u32 counts.
//
// The stream does not record the key mode: a dictionary is loaded by an
// owner set to the mode it was saved in. Stored keys are re-added byte for
// byte, never folded again, so ids come back exactly as saved.

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

class AlphaTable;

class ZNDVR_Dictionary {
public:
    static constexpr uint32_t kNoWord = 0xFFFFFFFFu;
    static constexpr uint32_t kMagic = 0xC0B0D1C1u;
    static constexpr uint32_t kIncompleteMagic = 0xC0B0BAD0u;
    static constexpr uint32_t kMaxKey = 65535;          // bytes of a key, NUL excluded
    static constexpr uint32_t kTextStep = 65536;        // text buffer growth
    static constexpr uint32_t kNodeStep = 4096;         // node and count table growth
    static constexpr uint32_t kHeaderBytes = 128;

    // Results of load.
    enum LoadResult : int32_t {
        kLoaded = 0,
        kBadMagic = -56,       // wrong in both byte orders, or never completed
        kNodeCountMismatch = -2,
        kAddFailed = -3,       // a stored key is empty or too long
        kNodeTableMismatch = -4,
        kTextMismatch = -5,
        kWordsMismatch = -6,
        kDamaged = -7,         // header beyond its own limits or the data, short read
    };
    // Result of save on a failed stream (0 otherwise).
    static constexpr int32_t kWriteFailed = -1;

    struct Node {
        uint32_t left;    // kNoWord: no child
        uint32_t right;
        uint32_t textOffset;
    };

    ZNDVR_Dictionary();
    ~ZNDVR_Dictionary();
    // Copies are deep; a move copies too (the key buffer always exists).
    ZNDVR_Dictionary(const ZNDVR_Dictionary&) = default;
    ZNDVR_Dictionary& operator=(const ZNDVR_Dictionary&) = default;

    // -1 (nothing changed) for a null table; else the table and its fold map
    // are used for folded keys from now on; 0.
    int32_t setAlphaTable(const AlphaTable* table);
    const AlphaTable* alphaTable() const { return m_table; }
    // 1 = keys are the raw bytes; anything else = folded keys.
    void setRawMode(uint32_t mode) { m_rawMode = mode; }
    uint32_t rawMode() const { return m_rawMode; }

    // Writes the key of a NUL-terminated word into the key buffer (cut at
    // 65,535 bytes) and returns its length; 0 for a null word, and in folded
    // mode without a table.
    uint32_t makeKey(const char* word) const;
    // The key of the last makeKey, add or lookup, NUL-terminated.
    const char* key() const { return reinterpret_cast<const char*>(m_key.data()); }

    // Word id of the word's key, inserted (count 1) when new, else its count
    // is raised. kNoWord for an empty key (or folded mode without a table).
    uint32_t add(const char* word);
    // Word id, or kNoWord when the key is empty or absent; counts unchanged.
    uint32_t lookup(const char* word) const;
    // The same with a ready key taken byte for byte (not folded again):
    // 1 to 65,535 bytes, else kNoWord.
    uint32_t addKey(const char* key, uint32_t length);
    uint32_t lookupKey(const char* key, uint32_t length) const;

    // Words and text released; table, mode and key buffer stay.
    void clear();

    uint32_t words() const { return m_words; }
    uint32_t textBytes() const { return m_textBytes; }
    // Stored key of an id (nullptr past the end) and its length in bytes.
    const char* word(uint32_t id) const;
    uint32_t wordLength(uint32_t id) const;
    uint32_t count(uint32_t id) const { return id < m_words ? m_counts[id] : 0; }
    // Tree node of an id ({kNoWord, kNoWord, kNoWord} past the end).
    Node node(uint32_t id) const;
    // Sizes of the tables (what the stream header records).
    uint32_t textCapacity() const { return static_cast<uint32_t>(m_text.size()); }
    uint32_t nodeCapacity() const { return static_cast<uint32_t>(m_nodes.size()); }
    uint32_t countEntries() const { return static_cast<uint32_t>(m_counts.size()); }

    // Size of the stream's payload: text bytes + 4 x words.
    uint64_t storedSize() const { return uint64_t{m_textBytes} + 4 * uint64_t{m_words}; }

    // Writes the dictionary stream at the put position; 0, or kWriteFailed
    // when the stream failed (also when it cannot seek back to the header).
    int32_t save(std::ostream& out) const;
    // Replaces the content by the dictionary stream at the get position;
    // 0 or a LoadResult. After a failure the dictionary holds what was
    // re-added so far (empty when the header was refused).
    int32_t load(std::istream& in);

    // Tree order of a key against a stored word: compared from the last byte
    // backwards by Gray code; a suffix comes first. -1, 0 or 1.
    static int32_t compareKeys(const uint8_t* key, uint32_t keyLength, const uint8_t* word,
                               uint32_t wordLength);
    static uint8_t grayCode(uint8_t byte) { return static_cast<uint8_t>(byte ^ (byte >> 1)); }

private:
    uint32_t find(const uint8_t* key, uint32_t length, uint32_t hash) const;
    uint32_t insert(const uint8_t* key, uint32_t length, uint32_t hash);
    bool growIndex();
    void placeInIndex(uint32_t id, uint32_t hash);

    uint32_t m_textBytes = 0;
    uint32_t m_words = 0;
    const AlphaTable* m_table = nullptr;
    const uint8_t* m_fold = nullptr;
    mutable std::vector<uint8_t> m_key;  // kMaxKey + 1 bytes; the last key made
    std::vector<uint8_t> m_text;
    std::vector<uint32_t> m_counts;
    std::vector<Node> m_nodes;
    uint32_t m_magic = kMagic;
    uint32_t m_rawMode = 0;
    // Hash index: open addressing, slot = id + 1 (0 free); hash of each id.
    std::vector<uint32_t> m_slots;
    std::vector<uint32_t> m_hashes;
};

#endif
