#ifndef ZNDVR_INFOMINE_ROTATION_H
#define ZNDVR_INFOMINE_ROTATION_H

// Page rotation repair: brings a page bitmap and the page's word boxes into
// one orientation. The bitmap is turned by whole quarter turns, the words
// are moved to undo the small skew that is left. The angle comes from the
// page record or is reconstructed from the ink around the word boxes.
//
// The store object derives from this class; the rotation state below is the
// outcome of the last repaired page and is read by the caller right after
// the repair.
//
// Rotation origin: 0 reconstruct from the ink; 1 top left, 2 top right,
// 3 bottom right, 4 bottom left (the corner the skew is measured from), 5 as
// 1; 255 whole quarter turns of the stored angle only; any other value
// leaves the page alone.

#include <cstdint>
#include <vector>

#include "store/zndvr_ink_counter.h"
#include "store/zndvr_infomine_mtb.h"
#include "store/zndvr_infomine_view.h"
#include "store/zndvr_infomine_zbm.h"
#include "zandavor/image.h"

class ZNDVR_RotationRepair {
public:
    virtual ~ZNDVR_RotationRepair() = default;

    // Results of repair_MTB_Page_Rotation_Mismatch.
    // Done (also when there was nothing to do, and for a bad orientation).
    static constexpr int32_t kRepaired = 0;
    // Origin 0 and an empty bitmap: nothing turned or moved.
    static constexpr int32_t kEmptyBitmap = -1;
    // No page record, a negative page index or a word range outside the
    // document: nothing changed.
    static constexpr int32_t kInvalidView = -2;
    // The bitmap could not be turned (no memory); the quarter turns n
    // describe the bitmap as it is.
    static constexpr int32_t kTurnFailed = -3;

    // Repairs one page. The caller sets the rotation origin first; afterwards
    // it reads origin, quarter turns, residual, stored angle and page size.
    // The page's words [first word, end word) are changed in place.
    int32_t repair_MTB_Page_Rotation_Mismatch(InfoMineView& view, QkZandavor::Bitmap& bitmap);

    // Repairs every page of the viewed document with its bitmap of the run
    // (run.bitmaps[i] for page i, turned in place). Nothing happens when the
    // document has no pages or the run holds fewer bitmaps than pages.
    void repairDocumentPages(InfoMineView& view, PageRun& run);

    // One entry per page of a newly viewed document: origin 255, no turns,
    // no residual.
    void resetPageRotations(int32_t pageCount);

    int32_t getPageWidth() const { return m_pageWidth; }
    int32_t getPageHeight() const { return m_pageHeight; }
    uint8_t getRotationFailed() const { return m_rotationFailed; }
    int32_t getRotationOrigin() const { return m_rotationOrigin; }
    int32_t getRotationN() const { return m_rotationN; }
    double getRotationResidual() const { return m_rotationResidual; }  // radians
    uint16_t getStoredAngle() const { return m_storedAngle; }          // 1/180 degree

    // Per page of the current document, by page index.
    const std::vector<int32_t>& getPageRotationOrigins() const { return m_pageOrigins; }
    const std::vector<int32_t>& getPageRotationTurns() const { return m_pageTurns; }
    const std::vector<double>& getPageRotationResiduals() const { return m_pageResiduals; }

    void setRotationOrigin(int32_t origin) { m_rotationOrigin = origin; }
    void setStoredAngle(uint16_t angle) { m_storedAngle = angle; }

protected:
    ZNDVR_RotationRepair() = default;
    ZNDVR_RotationRepair(const ZNDVR_RotationRepair&) = default;
    ZNDVR_RotationRepair& operator=(const ZNDVR_RotationRepair&) = default;

private:
    struct SkewEstimate {
        double slope = 0.0;
        int64_t support = 0;
    };
    struct InkAlignment {
        bool ok = false;
        double ratio = 0.0;
        double score = 0.0;
    };
    // The shifted positions of one sampled word box tried by the skew
    // search along one of its edges, in ascending slope: step k has the
    // slope k / along and moves the box by k across that edge and by
    // (across * k + 0.5) / along along it.
    struct SkewRun {
        TabWord word;
        bool verticalEdge;
        int32_t k;  // next step
        double along;
        double across;
        int32_t strips;  // the word's entry of m_skewStrips, or -1
        double inverse;  // 1 / along
        int32_t lastK;   // the last step whose slope is at most 0.1
    };
    // The columns a sampled word's vertical-edge steps read at small
    // slopes, for all four origins: left of its left edge and of its right
    // edge, from above its top down to its bottom. (The horizontal-edge
    // steps read rows, which lie together on the page already.)
    struct WordStrips {
        int32_t word;  // index into the view's words
        ZNDVR_InkStrip nearEdge;
        ZNDVR_InkStrip farEdge;
    };

    bool viewIsUsable(const InfoMineView& view) const;
    bool turnBitmap(QkZandavor::Bitmap& bitmap, int32_t quarterTurns) const;
    void growPageLists(int32_t pageIndex);

    int32_t applyQuarterTurns(const InfoMineView& view, QkZandavor::Bitmap& bitmap);
    int32_t reconstruct_rotation_angle(const InfoMineView& view, QkZandavor::Bitmap& bitmap);
    // The four estimates of one orientation share the strips of their
    // words; resetSkewStrips() forgets them when the bitmap turns.
    SkewEstimate estimateSkew(const InfoMineView& view, const QkZandavor::Bitmap& bitmap,
                              int32_t origin);
    void resetSkewStrips() { m_skewStripCount = 0; }
    int32_t skewStrips(const ZNDVR_InkCounter& ink, int32_t index, const TabWord& word);
    InkAlignment inkAlignmentTest(const InfoMineView& view, const QkZandavor::Bitmap& bitmap,
                                  double slope, int32_t origin) const;
    int32_t wordsFitPage(const InfoMineView& view, bool turned) const;
    void shiftWordForRotation(TabWord& word) const;

    int32_t m_pageWidth = 0;
    int32_t m_pageHeight = 0;
    uint8_t m_rotationFailed = 1;
    int32_t m_rotationOrigin = 0;
    int32_t m_rotationN = 0;
    double m_rotationResidual = 0.0;
    uint16_t m_storedAngle = 0;
    std::vector<int32_t> m_pageOrigins;
    std::vector<int32_t> m_pageTurns;
    std::vector<double> m_pageResiduals;

    // Scratch of the skew search, kept so that its runs over every page
    // reuse the same buffers.
    std::vector<SkewRun> m_skewRuns;
    std::vector<uint64_t> m_skewSteps;
    std::vector<uint64_t> m_skewOrdered;
    std::vector<uint32_t> m_skewBins;
    std::vector<uint32_t> m_skewStepBins;
    std::vector<WordStrips> m_skewStrips;  // the first m_skewStripCount are current
    size_t m_skewStripCount = 0;
};

#endif
