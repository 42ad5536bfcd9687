// The classifier stream: the model, and for a relearnable classifier the
// learning data that lets single classes be learned again.

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "learn/zndvr_classifier.h"
#include "model/zndvr_io.h"
#include "model/zndvr_log.h"

namespace {

constexpr uint32_t kHeaderWords = ZNDVR_Classifier::kHeaderBytes / 4;
using SignedSize = std::make_signed_t<size_t>;

// Reads arrays whose counts come from the stream: each is checked against
// the bytes still there before anything is allocated.
class CheckedReader {
public:
    // A stream whose size or position cannot be told leaves m_left at -1. fits() then refuses even
    // a count of 0, so nothing is read from such a stream.
    CheckedReader(std::istream& in, bool swapped) : m_in(in), m_swapped(swapped) {
        const int64_t size = zndvr_io::streamSize(in);
        const std::streampos here = in.tellg();
        m_left = (size < 0 || here == std::streampos(-1)) ? -1 : size - static_cast<int64_t>(here);
    }
    bool sized() const { return m_left >= 0; }
    // Dividing the bytes left, instead of multiplying the count, keeps a huge count from
    // overflowing. With 100 bytes left and 8-byte records, 100 / 8 gives 12, so 12 records fit and
    // 13 do not. bytesEach must not be 0.
    bool fits(uint64_t count, uint64_t bytesEach) const {
        return m_left >= 0 && count <= static_cast<uint64_t>(m_left) / bytesEach;
    }
    template <typename T>
    bool read(std::vector<T>& v, uint64_t count) {
        if (!fits(count, sizeof(T)) || !zndvr_io::readArray(m_in, v, static_cast<size_t>(count)))
            return false;
        // Charged only once the read has succeeded. After a failure m_left no longer matches the
        // stream position, so callers give up at that point.
        m_left -= static_cast<int64_t>(count * sizeof(T));
        if (m_swapped) ZNDVR_Endian<std::vector<T>>.swap(v);
        return true;
    }
    bool readU32(uint32_t& value) {
        if (!fits(1, 4) || !zndvr_io::readRecord(m_in, value)) return false;
        m_left -= 4;
        if (m_swapped) ZNDVR_Endian<uint32_t>.swap(value);
        return true;
    }
    // After a nested stream was read by its own reader.
    void resync() {
        // The nested reader took its bytes straight from the stream, so m_left still counts them.
        // Without a fresh measurement, later counts would be checked against too many bytes.
        const int64_t size = zndvr_io::streamSize(m_in);
        const std::streampos here = m_in.tellg();
        m_left = (size < 0 || here == std::streampos(-1)) ? -1 : size - static_cast<int64_t>(here);
    }

private:
    std::istream& m_in;
    bool m_swapped;
    // Bytes between the read position and the end of the stream, or -1 when that is unknown.
    int64_t m_left = -1;
};

// Serves the log lines alone. The position is cut to 32 bits to suit %u, so a failed tellp() shows
// as 4294967295.
inline uint32_t position(std::ostream& out) { return static_cast<uint32_t>(static_cast<int64_t>(out.tellp())); }
inline SignedSize position(std::istream& in) { return static_cast<SignedSize>(static_cast<int64_t>(in.tellg())); }

}  // namespace

// Checks the model's tables against each other first, so an inconsistent model is refused before a
// byte is written. The order of the writes is the format: readModel reads the same sequence back,
// and the blocks carry no tags, so both must change together.
int32_t ZNDVR_Classifier::Save(std::ostream& out) const {
    static constexpr const char* kWhere = "ZNDVR_Classifier::Save";
    const uint32_t finalWords = m_finalDictionary.words();
    // Refuse to write what Load would refuse to read.
    bool consistent = finalWords > 0 ? m_wordWeightSeeks.size() == size_t{finalWords} + 1 &&
                                           m_wordWeightSeeks.back() == m_weights.size()
                                     : m_weights.empty();
    // The header has one count for averages and thresholds together, so their lengths must agree.
    // They may be longer than the number of classes, but not shorter.
    consistent = consistent && m_classAverages.size() == m_classThresholds.size() &&
                 m_classAverages.size() >= m_classes;
    if (m_relearnable != 0)
        consistent = consistent && m_pagesPerClass.size() == m_classes &&
                     m_wordInfosPerClass.size() == m_classes &&
                     m_wordStatistics.size() <= m_learningDictionary.words();
    if (!consistent) {
        ZNDVR_LOG(kWhere, "Classifier model is incomplete (%u classes, %u final words, %lu weights); not saved.\n",
                  m_classes, finalWords, static_cast<unsigned long>(m_weights.size()));
        return kInconsistent;
    }

    uint32_t header[kHeaderWords] = {};
    header[0] = m_magic;
    // Holds the number of seeks, not of words. An empty final dictionary gives 1, and readModel
    // refuses 0.
    header[1] = finalWords + 1;
    header[2] = static_cast<uint32_t>(m_weights.size());
    header[3] = m_classes;
    header[4] = static_cast<uint32_t>(m_classAverages.size());
    // Without relearning data these three counts stay 0. A relearnable classifier that has classes
    // then refuses the stream, because it expects header[5] and header[7] to equal the class
    // count.
    if (m_relearnable != 0) {
        header[5] = static_cast<uint32_t>(m_pagesPerClass.size());
        header[6] = static_cast<uint32_t>(m_wordStatistics.size());
        header[7] = static_cast<uint32_t>(m_wordInfosPerClass.size());
    }
    header[8] = m_bUsePositionalInformation != 0 ? 1 : 0;

    ZNDVR_LOG(kWhere, "header at %u\n", position(out));
    bool ok = zndvr_io::writeExact(out, header, sizeof header);
    ZNDVR_LOG(kWhere, "ww seeks at %u\n", position(out));
    // With no words the seeks are left out although the header says 1; readModel supplies the
    // single 0 itself.
    if (finalWords > 0) ok = ok && zndvr_io::writeArray(out, m_wordWeightSeeks);
    ok = ok && zndvr_io::writeArray(out, m_weights) && zndvr_io::writeArray(out, m_classAverages) &&
         zndvr_io::writeArray(out, m_classThresholds);
    ZNDVR_LOG(kWhere, "2nd DCT at %u\n", position(out));
    // The dictionary goes back to complete its own header after writing its data, so the output
    // stream must be seekable.
    ok = ok && m_finalDictionary.save(out) == 0;

    // The map is flattened to class, group, class, group. The count written ahead of it is of
    // values, not pairs: three collisions give n = 6.
    std::vector<int32_t> values;
    values.reserve(m_collisionMap.size() * 2);
    for (const auto& [cls, group] : m_collisionMap) {
        values.push_back(cls);
        values.push_back(group);
    }
    const auto n = static_cast<uint32_t>(values.size());
    ZNDVR_LOG(kWhere, "coll at %u\n", position(out));
    ok = ok && zndvr_io::writeRecord(out, n);
    ZNDVR_LOG(kWhere, "coll vect size %u at %u\n", n, position(out));
    ok = ok && zndvr_io::writeArray(out, values);
    ZNDVR_LOG(kWhere, "end at %u\n", position(out));
    // The relearning data comes last, so a classifier that is not relearnable can stop reading
    // after the collision map.
    if (ok && m_relearnable != 0) ok = SaveForRelearn(out) == 0;
    if (!ok) {
        ZNDVR_LOG(kWhere, "Writing the classifier stream failed.\n");
        return kShortRead;
    }
    return 0;
}

// Writes page counts, word statistics, word infos for each class and then the learning dictionary.
// The first two go out without a length because Save has put their sizes in the header, so this
// block cannot be read without that header.
int32_t ZNDVR_Classifier::SaveForRelearn(std::ostream& out) const {
    static constexpr const char* kWhere = "ZNDVR_Classifier::SaveForRelearn";
    bool ok = static_cast<bool>(out);
    if (!m_pagesPerClass.empty()) {
        ok = ok && zndvr_io::writeArray(out, m_pagesPerClass);
        ZNDVR_LOG(kWhere, "SaveForRelearn: Saved %u class counts (%lu bytes).\n",
                  static_cast<uint32_t>(m_pagesPerClass.size()),
                  static_cast<unsigned long>(m_pagesPerClass.size() * sizeof(int32_t)));
    }
    if (!m_wordStatistics.empty()) {
        ok = ok && zndvr_io::writeArray(out, m_wordStatistics);
        ZNDVR_LOG(kWhere, "SaveForRelearn: Saved %u word entropies (%lu bytes).\n",
                  static_cast<uint32_t>(m_wordStatistics.size()),
                  static_cast<unsigned long>(m_wordStatistics.size() * sizeof(entro_t)));
    }
    uint64_t total = 0;
    for (size_t k = 0; k < m_wordInfosPerClass.size(); ++k) {
        const auto m = static_cast<uint32_t>(m_wordInfosPerClass[k].size());
        ZNDVR_LOG(kWhere, "%u: Write %u class word infos.\n", static_cast<uint32_t>(k), m);
        // The header tells only how many vectors there are, so each one is preceded by its own
        // length, which may be 0.
        ok = ok && zndvr_io::writeRecord(out, m) && zndvr_io::writeArray(out, m_wordInfosPerClass[k]);
        total += m;
    }
    ZNDVR_LOG(kWhere, "SaveforRelearn: Saved %u class word infos (%lu bytes).\n", static_cast<uint32_t>(total),
              static_cast<unsigned long>(total * sizeof(cls_wrd_info_t)));
    ok = ok && m_learningDictionary.save(out) == 0;
    return ok ? 0 : kShortRead;
}

// Swapping with an empty temporary gives the memory back, where clear() on a vector would keep its
// capacity. Whether the classifier is relearnable is left as set, so another Load can follow.
void ZNDVR_Classifier::dropModel() {
    m_classes = 0;
    m_collisionGroups = 0;
    std::vector<uint32_t>().swap(m_wordWeightSeeks);
    std::vector<clsf_weight_t>().swap(m_weights);
    std::vector<double>().swap(m_classAverages);
    std::vector<double>().swap(m_classThresholds);
    std::vector<ZNDVR_ScoredId>().swap(m_lastScores);
    m_collisionMap.clear();
    m_finalDictionary.clear();
    // Learning data without its model would not fit the class count.
    std::vector<int32_t>().swap(m_pagesPerClass);
    std::vector<entro_t>().swap(m_wordStatistics);
    std::vector<int32_t>().swap(m_wordTotals);
    std::vector<std::vector<cls_wrd_info_t>>().swap(m_wordInfosPerClass);
    std::vector<wrd_frq_t>().swap(m_classWordFrequencies);
    m_learningDictionary.clear();
    m_lastNewClass = -1;
}

// Finds the byte order from the magic number, keeps it in m_swapped for the readers that follow,
// and leaves the body to readModel.
int32_t ZNDVR_Classifier::Load(std::istream& in) {
    static constexpr const char* kWhere = "ZNDVR_Classifier::Load";
    m_swapped = 0;
    uint32_t header[kHeaderWords];
    if (!zndvr_io::readExact(in, header, sizeof header)) {
        ZNDVR_LOG(kWhere, "Classifier stream too short for its header.\n");
        dropModel();
        return kShortRead;
    }
    if (header[0] != m_magic) {
        ZNDVR_LOG(kWhere, "Classifier stream possibly has header with different endian.\n");
        // The whole header is swapped in place, not just the magic, so readModel gets its counts
        // in native order.
        ZNDVR_Endian<uint32_t*, kHeaderWords>.swap(header);
        if (header[0] != m_magic) {
            ZNDVR_LOG(kWhere, "Invalid classifier stream.\n");
            return kBadMagic;
        }
        m_swapped = 1;
        ZNDVR_LOG(kWhere, "Classifier stream needs endian swap.\n");
    }
    // readModel fills the members as it goes, so a refusal part way through leaves a mix of new
    // and old tables; dropModel empties them.
    const int32_t r = readModel(in, header);
    if (r != 0) {
        ZNDVR_LOG(kWhere, "Classifier stream refused (%d); no model.\n", r);
        dropModel();
    }
    return r;
}

int32_t ZNDVR_Classifier::readModel(std::istream& in, const uint32_t* header) {
    static constexpr const char* kWhere = "ZNDVR_Classifier::Load";
    const uint32_t seekEntries = header[1];
    const uint32_t weights = header[2];
    const uint32_t classes = header[3];
    const uint32_t averages = header[4];
    m_lastNewClass = -1;
    // The last scores name the classes of the model being replaced.
    std::vector<ZNDVR_ScoredId>().swap(m_lastScores);
    m_bUsePositionalInformation = header[8] != 0 ? 1 : 0;
    ZNDVR_LOG(kWhere, "ZNDVR CLASSIFIER LOAD: m_bUsePositionalInformation=%u\n", header[8]);
    if (classes > averages || seekEntries == 0) {
        ZNDVR_LOG(kWhere, "Inconsistent classifier header: %u classes, %u averages, %u seeks.\n", classes,
                  averages, seekEntries);
        return kInconsistent;
    }
    CheckedReader reader(in, m_swapped != 0);
    ZNDVR_LOG(kWhere, "ww seeks at %zd.\n", position(in));
    m_wordWeightSeeks.assign(1, 0);
    const bool read = (seekEntries <= 1 || reader.read(m_wordWeightSeeks, seekEntries)) &&
                      reader.read(m_weights, weights) && reader.read(m_classAverages, averages) &&
                      reader.read(m_classThresholds, averages);
    if (!read) {
        ZNDVR_LOG(kWhere, "Classifier stream ends inside its model (%u seeks, %u weights, %u averages).\n",
                  seekEntries, weights, averages);
        return kShortRead;
    }
    // The seeks index the weights: they never descend and end at the last.
    for (size_t i = 1; i < m_wordWeightSeeks.size(); ++i)
        if (m_wordWeightSeeks[i] < m_wordWeightSeeks[i - 1]) return kInconsistent;
    if (m_wordWeightSeeks.back() != weights) {
        ZNDVR_LOG(kWhere, "Word weight seeks end at %u for %u weights.\n", m_wordWeightSeeks.back(), weights);
        return kInconsistent;
    }
    for (const clsf_weight_t& w : m_weights) {
        if (w.cls < 0 || static_cast<uint32_t>(w.cls) >= classes || w.word < 0 ||
            static_cast<uint32_t>(w.word) + 1 >= seekEntries) {
            ZNDVR_LOG(kWhere, "Weight of class %d, word %d out of range.\n", w.cls, w.word);
            return kInconsistent;
        }
    }

    ZNDVR_LOG(kWhere, "2nd DCT at %zd.\n", position(in));
    const int32_t dct = m_finalDictionary.load(in);
    ZNDVR_LOG(kWhere, "2nd DCT load returns %d.\n", dct);
    if (dct != 0) return kDictionary;
    if (uint64_t{m_finalDictionary.words()} + 1 != seekEntries) {
        ZNDVR_LOG(kWhere, "Final dictionary holds %u words for %u seeks.\n", m_finalDictionary.words(),
                  seekEntries);
        return kInconsistent;
    }

    reader.resync();
    uint32_t n = 0;
    std::vector<int32_t> values;
    if (!reader.readU32(n)) return kShortRead;
    if (n % 2 != 0) {
        ZNDVR_LOG(kWhere, "Odd number of collision values %u.\n", n);
        return kInconsistent;
    }
    if (!reader.read(values, n)) return kShortRead;
    if (n > 0) {
        ZNDVR_LOG(kWhere, "Reading collision map...%u\n", n);
        m_collisionGroups = 0;
        m_collisionMap.clear();
        int32_t largest = 0;
        for (uint32_t i = 0; i < n; i += 2) {
            m_collisionMap.emplace(values[i], values[i + 1]);  // a repeated class keeps its first group
            largest = std::max(largest, values[i + 1]);
        }
        m_collisionGroups = static_cast<uint32_t>(largest);
    }
    ZNDVR_DEBUG(kWhere, "We have %u class collisions.\n", n);
    m_classes = classes;

    if (m_relearnable == 0) return 0;
    if (header[5] != classes || header[7] != classes) {
        ZNDVR_LOG(kWhere, "No relearning data for %u classes (%u class counts, %u word info vectors).\n", classes,
                  header[5], header[7]);
        return kInconsistent;
    }
    if (!reader.fits(header[5], 4) || !reader.fits(header[6], sizeof(entro_t)) || !reader.fits(header[7], 4)) {
        ZNDVR_LOG(kWhere, "Classifier stream ends before its relearning data.\n");
        return kShortRead;
    }
    m_pagesPerClass.assign(header[5], 0);
    m_wordStatistics.assign(header[6], entro_t{});
    m_wordInfosPerClass.assign(header[7], {});
    return LoadForRelearn(in);
}

// Expects the stream just behind the collision map, the three vectors already sized, and m_classes
// and m_swapped set. A failure leaves partly read data for Load to drop.
int32_t ZNDVR_Classifier::LoadForRelearn(std::istream& in) {
    static constexpr const char* kWhere = "ZNDVR_Classifier::LoadForRelearn";
    if (m_relearnable == 0) return 0;
    CheckedReader reader(in, m_swapped != 0);
    const size_t pages = m_pagesPerClass.size();
    const size_t stats = m_wordStatistics.size();
    const size_t vectors = m_wordInfosPerClass.size();
    if (pages > 0) {
        if (!reader.read(m_pagesPerClass, pages)) return kShortRead;
        ZNDVR_LOG(kWhere, "LoadPrimaryDct: Loaded %u class counts (%lu bytes).\n", static_cast<uint32_t>(pages),
                  static_cast<unsigned long>(pages * sizeof(int32_t)));
    } else {
        ZNDVR_LOG(kWhere, "LoadForRelearn: No class counts!\n");
    }
    if (stats > 0) {
        if (!reader.read(m_wordStatistics, stats)) return kShortRead;
        ZNDVR_LOG(kWhere, "LoadPrimaryDct: Loaded %u word entropies (%lu bytes).\n", static_cast<uint32_t>(stats),
                  static_cast<unsigned long>(stats * sizeof(entro_t)));
    } else {
        ZNDVR_LOG(kWhere, "LoadPrimaryDct: No word entropies!\n");
    }
    for (const entro_t& e : m_wordStatistics) {
        // At most three class entries are examined, whatever classCount says: a count of 5 still
        // checks entries 0 to 2, and a count of 1 just entry 0.
        for (uint16_t s = 0; s < std::min<uint16_t>(e.classCount, 3); ++s) {
            if (e.cls[s] >= m_classes) {
                ZNDVR_LOG(kWhere, "Word statistics name class %u of %u.\n", static_cast<unsigned>(e.cls[s]),
                          m_classes);
                return kInconsistent;
            }
        }
    }
    uint64_t total = 0;
    for (size_t k = 0; k < vectors; ++k) {
        uint32_t m = 0;
        if (!reader.readU32(m)) return kShortRead;
        ZNDVR_LOG(kWhere, "%u: Read %u class word infos.\n", static_cast<uint32_t>(k), m);
        if (!reader.read(m_wordInfosPerClass[k], m)) return kShortRead;
        for (const cls_wrd_info_t& info : m_wordInfosPerClass[k]) {
            // Word infos refer to the word statistics by index, so a word number equal to stats is
            // already out of range.
            if (info.word >= stats) {
                ZNDVR_LOG(kWhere, "Class word info of word %u beyond %lu word statistics.\n", info.word,
                          static_cast<unsigned long>(stats));
                return kInconsistent;
            }
        }
        total += m;
    }
    if (total > 0)
        ZNDVR_LOG(kWhere, "LoadForRelearn: Loaded %u class word infos (%lu bytes).\n", static_cast<uint32_t>(total),
                  static_cast<unsigned long>(total * sizeof(cls_wrd_info_t)));
    else
        ZNDVR_LOG(kWhere, "LoadForRelearn: No class word vectors (%u, %lu bytes).\n", 0u, 0ul);
    const int32_t dct = m_learningDictionary.load(in);
    if (dct != 0) {
        ZNDVR_LOG(kWhere, "Learning dictionary load returns %d.\n", dct);
        return kDictionary;
    }
    // Checked last, since the word count is known only after the dictionary is loaded. Fewer
    // statistics than words are accepted, as in Save.
    if (stats > m_learningDictionary.words()) {
        ZNDVR_LOG(kWhere, "%lu word statistics for %u learned words.\n", static_cast<unsigned long>(stats),
                  m_learningDictionary.words());
        return kInconsistent;
    }
    return 0;
}
