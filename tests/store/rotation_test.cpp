/*
 * Checks how the rotation repair brings a scanned page and its word boxes back into agreement,
 * once from the ink alone and once from an angle in the page record. Most tests draw a page of
 * words from a seed, turn or skew the bitmap, put the upright boxes into a DocumentFixture and run
 * one repair on its view. Whole quarter turns are undone on the bitmap, while the small remaining
 * angle is undone by moving the words in place, so both arguments are input and output. The origin
 * has to be set before a single page is repaired; the getters and the per-page lists then hold the
 * outcome. Further groups cover refused views, ignored origins, whole documents and the growth of
 * the lists.
 */
#include "store/zndvr_infomine_rotation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "store/rotation_test_pages.h"
#include "test_support.h"
#include "zandavor/image.h"

using rotation_test::Box;
using rotation_test::DocumentFixture;
using rotation_test::TextPage;
using test_support::LogCapture;
using test_support::sameBitmap;

namespace {

// The store object derives from the repair; so do the tests.
class Repair : public ZNDVR_RotationRepair {};

// The arc cosine of -1 is pi; standard C++ of this age has no guaranteed M_PI to use instead.
const double kPi = std::acos(-1.0);

// Turns a copy, so that the page passed in stays available as the reference the repaired bitmap is
// compared with.
QkZandavor::Bitmap turned(const QkZandavor::Bitmap& bitmap, int turns) {
    QkZandavor::Bitmap copy = bitmap;
    copy.rotate(turns);
    return copy;
}

// Share of each word's ink (as drawn upright) that lies under its box on
// the page: the worst word and the mean over all words.
struct Agreement {
    // Starts at 1.0 and is only ever lowered: a box that catches a neighbour's ink and reaches a
    // share above 1 cannot raise it, though it does raise the mean.
    double worst = 1.0;
    double mean = 0.0;
};

// Pairs words[i] with upright.words[i], so the list must keep the order of the upright page and
// must not be longer than it. A word drawn with 200 ink pixels of which 160 lie under its box now
// counts 0.8.
Agreement agreement(const QkZandavor::Bitmap& page, const std::vector<TabWord>& words,
                    const TextPage& upright) {
    Agreement a;
    double sum = 0.0;
    for (size_t i = 0; i < words.size(); ++i) {
        const double expected =
            static_cast<double>(rotation_test::inkIn(upright.bitmap, upright.words[i]));
        const double found =
            static_cast<double>(rotation_test::inkIn(page, rotation_test::boxOf(words[i])));
        // A word without ink on the upright page has nothing to lose and counts as fully covered;
        // this also avoids a division by zero.
        const double share = expected > 0 ? found / expected : 1.0;
        a.worst = std::min(a.worst, share);
        sum += share;
    }
    // An empty list counts as full agreement instead of giving 0 / 0, which would be NaN and fail
    // every comparison.
    a.mean = words.empty() ? 1.0 : sum / static_cast<double>(words.size());
    return a;
}

// ---- reconstruction from the ink: quarter turns ---------------------------

class QuarterTurnTest : public testing::TestWithParam<int> {};

// Turns the page k times while the boxes stay upright; the repair has to find the turns that
// complete the circle from the ink alone.
TEST_P(QuarterTurnTest, BitmapIsTurnedBackToItsWords) {
    const int k = GetParam();
    const TextPage upright = rotation_test::makeTextPage(800, 1100, 3);
    QkZandavor::Bitmap bitmap = turned(upright.bitmap, k);

    // The fixture itself: the turned ink lies under the turned boxes.
    for (const Box& b : upright.words)
        ASSERT_EQ(rotation_test::inkIn(bitmap, rotation_test::turnBox(b, k, 800, 1100)),
                  rotation_test::inkIn(upright.bitmap, b));

    DocumentFixture doc;
    doc.addPage(upright.words, 0);
    Repair repair;
    // Origin 0 asks for the search. The same value is overwritten by the result: afterwards
    // getRotationOrigin() gives the origin the search settled on, so it has to be set again before
    // another page is searched.
    repair.setRotationOrigin(0);
    EXPECT_EQ(repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap), 0);

    // A page turned once needs 3 more turns, one turned three times needs 1. The outer % 4 keeps
    // the unturned page at 0 instead of 4.
    const int n = (4 - k) % 4;
    EXPECT_EQ(repair.getRotationN(), n);
    EXPECT_EQ(repair.getRotationFailed(), 0);
    // Quarter turns only move whole pixels, so the bitmap must come back identical, not merely
    // similar.
    EXPECT_TRUE(sameBitmap(bitmap, upright.bitmap));
    // The stored angle counts 180 units to the degree: three turns are 270 degrees or 48600 units,
    // and the tolerance of one degree is 180 units.
    EXPECT_NEAR(repair.getStoredAngle() / 180.0, 90.0 * n, 1.0);
    // The residual is in radians. At 0.005 a word 1100 pixels from the origin would move by 5.5
    // pixels, so an unskewed page may be shifted slightly but not visibly skewed.
    EXPECT_LT(std::fabs(repair.getRotationResidual()), 0.005);
    const Agreement a = agreement(bitmap, doc.words, upright);
    EXPECT_GT(a.worst, 0.8);
    EXPECT_GT(a.mean, 0.95);

    // The lists are indexed by the view's page index. This view is on its only page, so one entry
    // must exist and repeat what the getters say.
    ASSERT_EQ(repair.getPageRotationTurns().size(), 1u);
    EXPECT_EQ(repair.getPageRotationTurns()[0], n);
    EXPECT_EQ(repair.getPageRotationOrigins()[0], repair.getRotationOrigin());
    EXPECT_EQ(repair.getPageRotationResiduals()[0], repair.getRotationResidual());
}

// The value 0 is the control: a page that is already upright must be recognised as such and get no
// turn.
INSTANTIATE_TEST_SUITE_P(Turns, QuarterTurnTest, testing::Values(0, 1, 2, 3));

// A page turned an odd number of times must pass the fit test against its
// turned size, not end as a bad orientation.
TEST(RotationReconstruction, OddTurnIsFoundNotFallenBackTo) {
    // Three turns of an 800x1100 page leave a bitmap of 1100x800, with the sides swapped, so one
    // more turn is wanted.
    const TextPage upright = rotation_test::makeTextPage(800, 1100, 5);
    QkZandavor::Bitmap bitmap = turned(upright.bitmap, 3);
    DocumentFixture doc;
    doc.addPage(upright.words, 0);
    Repair repair;
    repair.setRotationOrigin(0);
    LogCapture log;
    repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap);
    const std::string out = log.take();
    // The orientation line gives the number of turns and the size of the bitmap as it came,
    // 1100x800; the closing line below gives the size after the turn, 800x1100.
    EXPECT_NE(out.find("Found good orientation: 1 1100x800\n"), std::string::npos) << out;
    // This line belongs to a search in which no orientation agrees, so it must not appear when one
    // was found, however many others did not fit.
    EXPECT_EQ(out.find("Bad orientation"), std::string::npos);
    EXPECT_NE(out.find("ZNDVR_InfoMine::reconstruct_rotation_angle"), std::string::npos);
    EXPECT_NE(out.find("Finished repair. Bitmap is now 800x1100\n"), std::string::npos);
}

// 2480x3508 is A4 at 300 dots per inch, about ten times the pixels of the 800x1100 pages, so the
// search is also tried at the size of a real scan.
TEST(RotationReconstruction, A4PageTurnedOnce) {
    const TextPage upright = rotation_test::makeTextPage(2480, 3508, 11, 150);
    QkZandavor::Bitmap bitmap = turned(upright.bitmap, 1);
    DocumentFixture doc;
    doc.addPage(upright.words, 0);
    Repair repair;
    repair.setRotationOrigin(0);
    EXPECT_EQ(repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap), 0);
    EXPECT_EQ(repair.getRotationN(), 3);
    EXPECT_EQ(repair.getRotationFailed(), 0);
    EXPECT_TRUE(sameBitmap(bitmap, upright.bitmap));
    EXPECT_GT(agreement(bitmap, doc.words, upright).mean, 0.95);
}

// ---- reconstruction from the ink: small skew ------------------------------

struct SkewCase {
    // Becomes part of the test's name, where googletest accepts letters and digits and requires
    // each name to be unique within the suite.
    const char* name;
    // Serves both as the corner the ink is skewed about, 2 for top right and 4 for bottom left,
    // and as the origin the search must report.
    int origin;
    // Shift in pixels per pixel of distance from the origin: 0.02 moves ink 1000 pixels away by
    // 20. At such small values it equals the angle in radians closely enough to be compared with
    // the residual.
    double slope;
    bool turnPixels;  // turn the ink pixel by pixel, else move it word by word
};

class SkewTest : public testing::TestWithParam<SkewCase> {};

// Skews the ink under upright boxes and expects the boxes to follow it, with no quarter turn and
// no change to the bitmap.
TEST_P(SkewTest, WordsAreMovedOntoTheirInk) {
    const SkewCase c = GetParam();
    const TextPage upright = rotation_test::makeTextPage(800, 1100, 7);
    QkZandavor::Bitmap bitmap;
    if (c.turnPixels) {
        bitmap = rotation_test::skewPage(upright.bitmap, c.origin, c.slope);
    } else {
        // Size and seed repeat those of `upright`, because agreement() compares the two pages word
        // by word and both must hold the same words. The origin is a template argument of
        // skewOffset, so it has to be chosen between two fixed instances; anything but 4 takes the
        // top right one.
        bitmap = rotation_test::makeTextPage(800, 1100, 7, 60,
                                             c.origin == 4 ? rotation_test::skewOffset<4>
                                                           : rotation_test::skewOffset<2>,
                                             c.slope)
                     .bitmap;
    }
    // Kept to show that a skew is answered by moving words alone: the pixels must be the same
    // afterwards.
    const QkZandavor::Bitmap asGiven = bitmap;

    DocumentFixture doc;
    doc.addPage(upright.words, 0);
    // Has to be measured before the repair, which rewrites doc.words in place.
    const Agreement before = agreement(bitmap, doc.words, upright);

    Repair repair;
    repair.setRotationOrigin(0);
    EXPECT_EQ(repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap), 0);
    EXPECT_EQ(repair.getRotationFailed(), 0);
    EXPECT_EQ(repair.getRotationN(), 0);
    EXPECT_EQ(repair.getRotationOrigin(), c.origin);
    // The allowance is a tenth of the slope: for 0.02 the residual may lie between 0.018 and
    // 0.022.
    EXPECT_NEAR(repair.getRotationResidual(), c.slope, 0.1 * c.slope);
    const double degrees = c.slope * 180.0 / kPi;
    // A slope of 0.02 is 1.146 degrees, or about 206 units of the stored angle, with the same
    // tenth allowed.
    EXPECT_NEAR(repair.getStoredAngle() / 180.0, degrees, 0.1 * degrees);
    EXPECT_TRUE(sameBitmap(bitmap, asGiven));
    EXPECT_EQ(repair.getPageWidth(), 800);
    EXPECT_EQ(repair.getPageHeight(), 1100);
    EXPECT_EQ(repair.getPageRotationOrigins()[0], c.origin);
    EXPECT_EQ(repair.getPageRotationResiduals()[0], repair.getRotationResidual());

    const Agreement after = agreement(bitmap, doc.words, upright);
    EXPECT_GT(after.mean, 0.9);
    // Demands a real gain, so a skew too slight to disturb the boxes could not pass as repaired.
    EXPECT_GT(after.mean - before.mean, 0.1);
    // The limit for a single word is looser than for the mean: boxes are shifted, never tilted, so
    // where the ink was skewed pixel by pixel some of a long word can still stick out.
    EXPECT_GT(after.worst, 0.6);
}

INSTANTIATE_TEST_SUITE_P(
    Slopes, SkewTest,
    testing::Values(SkewCase{"BottomLeftWords20", 4, 0.02, false},
                    SkewCase{"TopRightWords20", 2, 0.02, false},
                    SkewCase{"BottomLeftWords30", 4, 0.03, false},
                    SkewCase{"TopRightWords12", 2, 0.012, false},
                    SkewCase{"BottomLeftPixels10", 4, 0.01, true},
                    SkewCase{"TopRightPixels10", 2, 0.01, true}),
    [](const testing::TestParamInfo<SkewCase>& info) { return std::string(info.param.name); });

// The skew search's outcome on a range of pages, exactly: every origin,
// residual and word position as the search has always found them. A
// faster search must find the very same (a residual one float step away
// moves words on some page).
struct PinnedCase {
    const char* name;
    int64_t width;
    int64_t height;
    uint32_t seed;
    // Applies to pixel skews too, which use this corner as well; with 0 and turnPixels false the
    // page is left unskewed.
    int skewOrigin;  // 0 none; 2 or 4: words moved by the slope
    double slope;
    bool turnPixels;  // skew pixel by pixel instead
    // Applied after the skew, so n is what completes the circle: 1 here expects n = 3.
    int turns;        // quarter turns of the bitmap as given
    // Unskewed pages expect 4 here with a residual of 0: the search settles on an origin even when
    // nothing has to be moved.
    int origin;       // expected
    int n;
    // The residual the search yields, not the slope that was drawn: BottomLeftWords5 pins about
    // 0.0065 for a slope of 0.005. Written in hexadecimal so that the literal is the exact double.
    double residual;
    uint64_t wordsHash;
};

// Folds all four edges of every word into one number by xor and multiply, so a change of one pixel
// or of the order shows. Unsigned overflow wraps by definition, which makes the result the same on
// each platform. The pinned values depend on both constants and on the order left, top, right,
// bottom; changing any of these means new values for the whole table.
uint64_t hashWords(const std::vector<TabWord>& words) {
    uint64_t h = 1469598103934665603ull;
    for (const TabWord& w : words)
        for (const uint16_t v : {w.left, w.top, w.right, w.bottom}) {
            h ^= v;
            h *= 1099511628211ull;
        }
    return h;
}

class PinnedSkewTest : public testing::TestWithParam<PinnedCase> {};

// Compares without tolerance, where SkewTest allows a tenth: this one notices a search that still
// works but no longer gives identical results.
TEST_P(PinnedSkewTest, SameAngleAndWordsAsEver) {
    const PinnedCase c = GetParam();
    const TextPage upright = rotation_test::makeTextPage(c.width, c.height, c.seed);
    QkZandavor::Bitmap bitmap = upright.bitmap;
    if (c.turnPixels) {
        bitmap = rotation_test::skewPage(upright.bitmap, c.skewOrigin, c.slope);
    } else if (c.skewOrigin != 0) {
        bitmap = rotation_test::makeTextPage(c.width, c.height, c.seed, 60,
                                             c.skewOrigin == 4 ? rotation_test::skewOffset<4>
                                                               : rotation_test::skewOffset<2>,
                                             c.slope)
                     .bitmap;
    }
    // The turn comes last, as when a skewed sheet is also scanned sideways, so the repair has to
    // find the quarter turns before the skew is measured against upright boxes.
    bitmap = turned(bitmap, c.turns);
    DocumentFixture doc;
    doc.addPage(upright.words, 0);
    Repair repair;
    repair.setRotationOrigin(0);
    EXPECT_EQ(repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap), 0);
    EXPECT_EQ(repair.getRotationOrigin(), c.origin);
    EXPECT_EQ(repair.getRotationN(), c.n);
    // Plain equality on doubles is intended. A tolerance would let through the tiny differences
    // that can move a word by a pixel after rounding.
    EXPECT_EQ(repair.getRotationResidual(), c.residual);
    EXPECT_EQ(hashWords(doc.words), c.wordsHash);
}

// BottomLeftWords20 and SkewedAndTurned draw the same slope of 0.02, yet their residuals part
// after the digits 1.58bbfd1e94: neighbouring results lie that close together. When the search or
// the page drawing is changed on purpose, residuals and hashes have to be taken anew together.
INSTANTIATE_TEST_SUITE_P(
    Pages, PinnedSkewTest,
    testing::Values(
        PinnedCase{"Upright", 800, 1100, 3, 0, 0.0, false, 0, 4, 0, 0x0p+0, 0xaa805bb105f857e1ull},
        PinnedCase{"UprightOtherSeed", 800, 1100, 29, 0, 0.0, false, 0, 4, 0, 0x0p+0, 0xea61b6650ea19dc9ull},
        PinnedCase{"Wide", 1400, 700, 13, 0, 0.0, false, 0, 4, 0, 0x0p+0, 0x9152af364b818f44ull},
        PinnedCase{"BottomLeftWords5", 800, 1100, 7, 4, 0.005, false, 0, 4, 0, 0x1.a9c13d53c6cefp-8, 0xef9819809083f642ull},
        PinnedCase{"BottomLeftWords20", 800, 1100, 7, 4, 0.02, false, 0, 4, 0, 0x1.58bbfd1e948ebp-6, 0xe0cba3d80fcc30b8ull},
        PinnedCase{"TopRightWords12", 800, 1100, 7, 2, 0.012, false, 0, 2, 0, 0x1.a693db6fcee07p-7, 0x543b6e008c0dd3beull},
        PinnedCase{"TopRightWords33", 800, 1100, 17, 2, 0.033, false, 0, 2, 0, 0x1.1602f56b3dff7p-5, 0xdced76a8d773161cull},
        PinnedCase{"BottomLeftWords45", 900, 1200, 23, 4, 0.045, false, 0, 4, 0, 0x1.7a1880f83fd65p-5, 0x7a9333e2da0c5a5dull},
        PinnedCase{"TopRightPixels10", 800, 1100, 7, 2, 0.01, true, 0, 2, 0, 0x1.50ca8864a8ba9p-7, 0x93adb74277da7c34ull},
        PinnedCase{"BottomLeftPixels15", 700, 900, 31, 4, 0.015, true, 0, 4, 0, 0x1.e94ce323256fap-7, 0x17ab0b13b032f7b7ull},
        PinnedCase{"SkewedAndTurned", 800, 1100, 41, 4, 0.02, false, 1, 4, 3, 0x1.58bbfd1e94957p-6, 0x242c0d37a8cbf93aull},
        PinnedCase{"UprightTurnedTwice", 800, 1100, 43, 0, 0.0, false, 2, 4, 2, 0x0p+0, 0x209a78d0742a066full},
        PinnedCase{"A4", 2480, 3508, 11, 0, 0.0, false, 0, 4, 0, 0x0p+0, 0x86804e6deaadde53ull},
        PinnedCase{"A4TopRightWords8", 2480, 3508, 12, 2, 0.008, false, 0, 2, 0, 0x1.113ee2954a19dp-7, 0x2bcc41481929dd7aull}),
    [](const testing::TestParamInfo<PinnedCase>& info) { return std::string(info.param.name); });

// Boxes that sit a few pixels above their ink (no skew moves words down)
// pass in no orientation; the best-scoring one, which here needs one turn,
// is taken back.
TEST(RotationReconstruction, BestTryIsRestoredWhenNoneAgrees) {
    const TextPage upright = rotation_test::makeTextPage(800, 1100, 19);
    std::vector<Box> offBoxes = upright.words;
    // Top and bottom move together, so the boxes keep their height and sit 6 pixels too high.
    for (Box& b : offBoxes) {
        b.top -= 6;
        b.bottom -= 6;
    }
    QkZandavor::Bitmap bitmap = turned(upright.bitmap, 3);
    DocumentFixture doc;
    doc.addPage(offBoxes, 0);
    Repair repair;
    repair.setRotationOrigin(0);
    LogCapture log;
    EXPECT_EQ(repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap), 0);
    const std::string out = log.take();
    EXPECT_NE(out.find("Bad orientation: 1 1100x800\n"), std::string::npos) << out;
    // The best try is applied although it failed: the call returns 0, the bitmap is turned, and
    // only this flag tells the caller that the result is a guess.
    EXPECT_EQ(repair.getRotationFailed(), 1);
    EXPECT_EQ(repair.getRotationN(), 1);
    EXPECT_TRUE(sameBitmap(bitmap, upright.bitmap));
}

// With no words there is nothing to compare the ink with, so the search ends without a result: no
// turn, no shift, the origin still 0 and the failed flag set, while the call itself returns 0.
TEST(RotationReconstruction, PageWithoutWordsStaysAsItCame) {
    const TextPage page = rotation_test::makeTextPage(800, 1100, 9);
    QkZandavor::Bitmap bitmap = page.bitmap;
    DocumentFixture doc;
    doc.addPage({}, 0);
    Repair repair;
    repair.setRotationOrigin(0);
    LogCapture log;
    EXPECT_EQ(repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap), 0);
    const std::string out = log.take();
    EXPECT_NE(out.find("Bad orientation: 0 800x1100\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Shifting"), std::string::npos);
    EXPECT_TRUE(sameBitmap(bitmap, page.bitmap));
    EXPECT_EQ(repair.getRotationN(), 0);
    EXPECT_EQ(repair.getRotationOrigin(), 0);
    EXPECT_EQ(repair.getRotationResidual(), 0.0);
    EXPECT_EQ(repair.getStoredAngle(), 0);
    EXPECT_EQ(repair.getRotationFailed(), 1);
}

// A damaged table can give one page 65,535 page-sized word boxes: the ink
// tests read a bounded multiple of the page, so the repair takes about as
// long as an ordinary page instead of minutes, and says where it stopped.
TEST(RotationReconstruction, PageOfPageSizedBoxesIsRepairedQuickly) {
    const TextPage page = rotation_test::makeTextPage(2480, 3508, 12, 150);
    // Takes the bitmap by value because the repair may turn it, and both runs must start from the
    // same page.
    auto timeRepair = [](const std::vector<Box>& boxes, QkZandavor::Bitmap bitmap,
                         std::string& out) {
        DocumentFixture doc;
        doc.addPage(boxes, 0);
        Repair repair;
        repair.setRotationOrigin(0);
        LogCapture log;
        // Started after the fixture and the log capture are set up, so that building 65,535 words
        // is not counted as repair time.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap), 0);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        out = log.take();
        return took.count();
    };
    std::string ordinaryLog;
    const double ordinary = timeRepair(page.words, page.bitmap, ordinaryLog);
    // The control for the bound: it has to be wide enough that a normal page is read in full.
    EXPECT_EQ(ordinaryLog.find("stopped"), std::string::npos) << "an ordinary page is not cut short";

    // One box covers about 8.7 million pixels, so reading all of them once would take some 570
    // billion pixel reads.
    const std::vector<Box> damaged(65535, Box{1, 1, 2478, 3506});
    std::string damagedLog;
    const double took = timeRepair(damaged, page.bitmap, damagedLog);
    EXPECT_NE(damagedLog.find("Ink test stopped at word "), std::string::npos);
    std::printf("ordinary page %.3f s, page of 65535 page-sized boxes %.3f s\n", ordinary, took);
    // A fixed limit rather than a multiple of the ordinary time, which may be too short to compare
    // with reliably; the printed line shows both.
    EXPECT_LT(took, 10.0);  // minutes before the reads were bounded
}

// A bitmap that was never given a size is reported by its own return code, with the words
// untouched and the page size 0x0.
TEST(RotationReconstruction, EmptyBitmap) {
    DocumentFixture doc;
    doc.addPage({{100, 100, 200, 120}}, 0);
    const std::vector<TabWord> words = doc.words;
    QkZandavor::Bitmap bitmap;
    Repair repair;
    repair.setRotationOrigin(0);
    EXPECT_EQ(repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap),
              ZNDVR_RotationRepair::kEmptyBitmap);
    EXPECT_EQ(repair.getRotationFailed(), 1);
    EXPECT_EQ(repair.getRotationOrigin(), 0);
    EXPECT_EQ(repair.getRotationN(), 0);
    EXPECT_EQ(repair.getRotationResidual(), 0.0);
    EXPECT_EQ(repair.getPageWidth(), 0);
    EXPECT_EQ(repair.getPageHeight(), 0);
    EXPECT_EQ(doc.words[0].left, words[0].left);
    EXPECT_EQ(doc.words[0].top, words[0].top);
    // The page still gets its list entry, with origin 0 as it was set and not the 255 of a fresh
    // entry. A refused view, by contrast, leaves the lists empty.
    ASSERT_EQ(repair.getPageRotationOrigins().size(), 1u);
    EXPECT_EQ(repair.getPageRotationOrigins()[0], 0);
}

// ---- angles from the page record ------------------------------------------

struct StoredAngleCase {
    const char* name;
    // 1 and 5 measure from the top left, 2 from the top right, 3 from the bottom right, 4 from the
    // bottom left; 255 allows quarter turns only and leaves the words alone.
    int origin;
    // In 180ths of a degree: 900 is 5 degrees, 16200 is 90, 64620 is 359.
    uint16_t angle;
    // Bit 0 comes back as getRotationFailed() when the angle is taken from the page record.
    uint8_t flags;
    Box word;
    // The angle rounded to the nearest quarter turn, with 45 degrees going up to one turn and 359
    // degrees wrapping round to none.
    int n;
    // What is left after the quarter turns, from -45 up to just under 45 degrees: 95 leaves 5, 359
    // leaves -1.
    double residualDegrees;
    Box expected;
};

class StoredAngleTest : public testing::TestWithParam<StoredAngleCase> {};

TEST_P(StoredAngleTest, TurnsAndShifts) {
    const StoredAngleCase c = GetParam();
    const TextPage page = rotation_test::makeTextPage(800, 1100, 13);
    QkZandavor::Bitmap bitmap = page.bitmap;
    DocumentFixture doc;
    doc.addPage({c.word}, static_cast<uint8_t>(c.origin), c.angle);
    doc.pages[0].flags = c.flags;
    Repair repair;
    repair.setRotationOrigin(c.origin);
    EXPECT_EQ(repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap), 0);

    EXPECT_EQ(repair.getRotationN(), c.n);
    EXPECT_EQ(repair.getStoredAngle(), c.angle);
    // The bitmap gets the quarter turns and nothing else; a residual never touches pixels.
    EXPECT_TRUE(sameBitmap(bitmap, turned(page.bitmap, c.n)));
    const TabWord& w = doc.words[0];
    EXPECT_EQ(w.left, c.expected.left);
    EXPECT_EQ(w.top, c.expected.top);
    EXPECT_EQ(w.right, c.expected.right);
    EXPECT_EQ(w.bottom, c.expected.bottom);
    // For 255 the lists keep the values of a fresh entry even when the bitmap was turned:
    // QuarterOnly90 has getRotationN() 1 but a listed turn count of 0.
    if (c.origin == 255) {
        EXPECT_EQ(repair.getPageRotationOrigins()[0], 255);
        EXPECT_EQ(repair.getPageRotationTurns()[0], 0);
        EXPECT_EQ(repair.getPageRotationResiduals()[0], 0.0);
    } else {
        EXPECT_NEAR(repair.getRotationResidual(), c.residualDegrees * kPi / 180.0, 1e-12);
        EXPECT_EQ(repair.getRotationFailed(), c.flags & 1);
        EXPECT_EQ(repair.getPageRotationOrigins()[0], c.origin);
        EXPECT_EQ(repair.getPageRotationTurns()[0], c.n);
        EXPECT_EQ(repair.getPageRotationResiduals()[0], repair.getRotationResidual());
    }
}

// Shifts by hand: centre cx = (l + r) / 2, cy = (t + b) / 2, mirrored by
// the origin against the page as it lies after the turns; left and right
// move by (int)(cy * residual + 0.5), top and bottom by (int)(cx * residual
// + 0.5). 5 degrees = 0.0872665 rad. The word is kWord unless given.
constexpr Box kWord{100, 300, 200, 320};

// The shift is subtracted whatever the origin; only the centre it is computed from is mirrored.
// TopLeft5: 310 * 0.0873 + 0.5 cuts to 27 and 150 * 0.0873 + 0.5 to 13, so left 100 becomes 73 and
// top 300 becomes 287. Each edge is clamped by itself, so a word can lose its width: in
// ClampedAtTop left would be 65000 + 792 = 65792, which in 16 bits would wrap to 256, and both
// sides stop at 65535.
INSTANTIATE_TEST_SUITE_P(
    Angles, StoredAngleTest,
    testing::Values(
        // 90 degrees, quarter turns only: one turn, the word stays.
        StoredAngleCase{"QuarterOnly90", 255, 16200, 0, kWord, 1, 0, kWord},
        StoredAngleCase{"QuarterOnly5", 255, 900, 0, kWord, 0, 0, kWord},
        // 5 degrees: cy 310 -> 27, cx 150 -> 13.
        StoredAngleCase{"TopLeft5", 1, 900, 0, kWord, 0, 5, {73, 287, 173, 307}},
        StoredAngleCase{"Origin5IsTopLeft", 5, 900, 1, kWord, 0, 5, {73, 287, 173, 307}},
        // 95 degrees: one turn, then the same 5 degrees.
        StoredAngleCase{"TopLeft95", 1, 17100, 0, kWord, 1, 5, {73, 287, 173, 307}},
        // Bottom right of 800 x 1100: cy 1100 - 310 = 790 -> 69, cx 650 -> 57.
        StoredAngleCase{"BottomRight5", 3, 900, 0, kWord, 0, 5, {31, 243, 131, 263}},
        // Top right after one turn (1100 x 800): cx 950 -> 83, cy 310 -> 27.
        StoredAngleCase{"TopRight95", 2, 17100, 0, kWord, 1, 5, {73, 217, 173, 237}},
        // Bottom left of 800 x 1100: cy 790 -> 69, cx 150 -> 13.
        StoredAngleCase{"BottomLeft5", 4, 900, 0, kWord, 0, 5, {31, 287, 131, 307}},
        // 45 degrees: one turn and -45 degrees; shifts truncate towards
        // zero: cy 310 -> -242, cx 150 -> -117.
        StoredAngleCase{"Fortyfive", 1, 8100, 0, kWord, 1, -45, {342, 417, 442, 437}},
        // 359 degrees is a skew of -1 degree: cy 310 -> -4, cx 150 -> -2.
        StoredAngleCase{"JustBelowFullTurn", 1, 64620, 0, kWord, 0, -1, {104, 302, 204, 322}},
        // Edges that would leave the 16-bit range stop at 0 and 65535.
        StoredAngleCase{"ClampedAtZero", 1, 900, 0, {10, 1000, 40, 1020}, 0, 5, {0, 998, 0, 1018}},
        StoredAngleCase{"ClampedAtTop", 1, 8100, 0, {65000, 1000, 65530, 1020}, 1, -45,
                        {65535, 52258, 65535, 52278}}),
    [](const testing::TestParamInfo<StoredAngleCase>& info) {
        return std::string(info.param.name);
    });

TEST(RotationStoredAngle, DegreesLineHasNoPrefix) {
    QkZandavor::Bitmap bitmap;
    bitmap.init(64, 64);
    DocumentFixture doc;
    doc.addPage({{10, 10, 30, 20}}, 1, 900);
    Repair repair;
    repair.setRotationOrigin(1);
    LogCapture log;
    repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap);
    const std::string out = log.take();
    // Compared to the letter, with six decimals: 900 units are 5 degrees or 0.087266 radians.
    const std::string line =
        "MTB degrees 5.000000 globrotangle 0.087266 globrotorigin 1 globrotn90 0 flag 0\n";
    const size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << out;
    // The text must begin a line of its own; finding it behind a function name, as other messages
    // have, would not do.
    EXPECT_TRUE(at == 0 || out[at - 1] == '\n') << out;
    EXPECT_NE(out.find("ZNDVR_InfoMine::repair_MTB_Page_Rotation_Mismatch"), std::string::npos);
    EXPECT_NE(out.find("Shifting TabWords for rotation angle 0.087266...\n"), std::string::npos);
    EXPECT_NE(out.find("Finished repair. Bitmap is now 64x64\n"), std::string::npos);
}

// Exactly 90 degrees leaves no residual, so neither the degrees line nor the shift appears,
// although the page is turned. The square bitmap cannot show the turn by its size, hence the check
// of getRotationN().
TEST(RotationStoredAngle, UprightPageWritesNoDegreesLine) {
    QkZandavor::Bitmap bitmap;
    bitmap.init(64, 64);
    DocumentFixture doc;
    doc.addPage({{10, 10, 30, 20}}, 1, 16200);
    Repair repair;
    repair.setRotationOrigin(1);
    LogCapture log;
    repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap);
    const std::string out = log.take();
    EXPECT_EQ(out.find("MTB degrees"), std::string::npos);
    EXPECT_EQ(out.find("Shifting"), std::string::npos);
    EXPECT_EQ(repair.getRotationN(), 1);
    EXPECT_EQ(doc.words[0].left, 10);
}

// Origins other than 0 to 5 and 255 leave everything alone.
class IgnoredOriginTest : public testing::TestWithParam<int> {};

TEST_P(IgnoredOriginTest, NothingHappens) {
    const TextPage page = rotation_test::makeTextPage(800, 1100, 17);
    QkZandavor::Bitmap bitmap = page.bitmap;
    DocumentFixture doc;
    doc.addPage({{100, 300, 200, 320}}, 1, 17100);
    doc.viewPage(0);
    // The view keeps the words of page 0 but is numbered 2, so the lists have to grow to three
    // entries.
    doc.view.pageIndex = 2;
    Repair repair;
    // The page record says origin 1 and 95 degrees, which would turn and shift the page. That
    // nothing moves shows that a single-page repair goes by the origin set here, not by the one in
    // the record.
    repair.setRotationOrigin(GetParam());
    EXPECT_EQ(repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap), 0);
    EXPECT_TRUE(sameBitmap(bitmap, page.bitmap));
    EXPECT_EQ(doc.words[0].left, 100);
    EXPECT_EQ(doc.words[0].top, 300);
    EXPECT_EQ(repair.getRotationOrigin(), GetParam());
    EXPECT_EQ(repair.getRotationN(), 0);
    EXPECT_EQ(repair.getStoredAngle(), 0);
    EXPECT_EQ(repair.getRotationFailed(), 1);
    // The lists still reach the page, with the values of a fresh document.
    ASSERT_EQ(repair.getPageRotationOrigins().size(), 3u);
    // The ignored origin stays in getRotationOrigin() but is not written to the list, which gets
    // 255.
    EXPECT_EQ(repair.getPageRotationOrigins()[2], 255);
    EXPECT_EQ(repair.getPageRotationTurns()[2], 0);
    EXPECT_EQ(repair.getPageRotationResiduals()[2], 0.0);
}

// 256 and -1 would become 0 and 255 if cut to 8 bits, and both of those are meaningful origins;
// the value has to be tested at its full width.
INSTANTIATE_TEST_SUITE_P(Origins, IgnoredOriginTest, testing::Values(6, 100, 254, 256, -1));

// ---- outside input -----------------------------------------------------------

struct BadViewCase {
    const char* name;
    int32_t firstWord;
    // One past the last word: with the two words of the test, 2 is valid and 3 is not.
    int32_t endWord;
    int32_t pageIndex;
    bool withPage;
    bool withDocument;
};

class BadViewTest : public testing::TestWithParam<BadViewCase> {};

// Each view would be repaired if it were valid, since 95 degrees about the top left turns the
// bitmap and moves the words; a refusal must come before any of that.
TEST_P(BadViewTest, RefusedAndNothingChanged) {
    const BadViewCase c = GetParam();
    QkZandavor::Bitmap bitmap;
    bitmap.init(64, 64);
    // One black pixel away from the centre makes a turn visible; a blank square looks the same
    // however it is turned.
    bitmap.set_pixel(3, 5, true);
    const QkZandavor::Bitmap asGiven = bitmap;
    DocumentFixture doc;
    doc.addPage({{10, 10, 30, 20}, {40, 10, 60, 20}}, 1, 17100);
    doc.view.firstWord = c.firstWord;
    doc.view.endWord = c.endWord;
    doc.view.pageIndex = c.pageIndex;
    if (!c.withPage) doc.view.page = nullptr;
    if (!c.withDocument) doc.view.document = nullptr;
    Repair repair;
    repair.setRotationOrigin(1);
    LogCapture log;
    EXPECT_EQ(repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap),
              ZNDVR_RotationRepair::kInvalidView);
    EXPECT_FALSE(log.take().empty());
    EXPECT_TRUE(sameBitmap(bitmap, asGiven));
    EXPECT_EQ(doc.words[0].left, 10);
    EXPECT_EQ(repair.getRotationN(), 0);
    // Not even an empty entry is added: a refused view leaves the lists as they were.
    EXPECT_TRUE(repair.getPageRotationOrigins().empty());
}

// Each row breaks one thing only. FirstBeyondEnd uses two indexes that are each within the words
// and just in the wrong order; HugeEnd is the largest int32_t, where adding to the end would
// overflow.
INSTANTIATE_TEST_SUITE_P(
    Views, BadViewTest,
    testing::Values(BadViewCase{"EndBeyondWords", 0, 3, 0, true, true},
                    BadViewCase{"FirstBeyondEnd", 2, 1, 0, true, true},
                    BadViewCase{"NegativeFirst", -1, 2, 0, true, true},
                    BadViewCase{"HugeEnd", 1, 0x7FFFFFFF, 0, true, true},
                    BadViewCase{"NoDocument", 0, 2, 0, true, false},
                    BadViewCase{"NoPageRecord", 0, 2, 0, false, true},
                    BadViewCase{"NegativePageIndex", 0, 2, -1, true, true}),
    [](const testing::TestParamInfo<BadViewCase>& info) { return std::string(info.param.name); });

// ---- whole documents ---------------------------------------------------------

TEST(RotationDocument, EachPageIsRepairedWithItsOwnBitmap) {
    // Different seeds give the pages different words, so a page repaired with the other's bitmap
    // or words would not agree.
    const TextPage first = rotation_test::makeTextPage(800, 1100, 21);
    const TextPage second = rotation_test::makeTextPage(800, 1100, 22);
    DocumentFixture doc;
    doc.addPage(first.words, 0);
    doc.addPage(second.words, 0);
    doc.refresh();
    // The number of the first page of the document; the log counts on from it, 40 and then 41.
    doc.view.globalPage = 40;

    PageRun run;
    run.pageCount = 2;
    run.bitmaps.push_back(turned(first.bitmap, 1));
    run.bitmaps.push_back(turned(second.bitmap, 2));

    Repair repair;
    repair.resetPageRotations(2);
    LogCapture log;
    repair.repairDocumentPages(doc.view, run);
    const std::string out = log.take();

    EXPECT_TRUE(sameBitmap(run.bitmaps[0], first.bitmap));
    EXPECT_TRUE(sameBitmap(run.bitmaps[1], second.bitmap));
    ASSERT_EQ(repair.getPageRotationTurns().size(), 2u);
    EXPECT_EQ(repair.getPageRotationTurns()[0], 3);
    EXPECT_EQ(repair.getPageRotationTurns()[1], 2);
    EXPECT_NE(repair.getPageRotationOrigins()[0], 255);
    EXPECT_NE(repair.getPageRotationOrigins()[1], 255);
    EXPECT_NE(out.find("globPage     40"), std::string::npos) << out;
    EXPECT_NE(out.find("globPage     41"), std::string::npos);

    // Each page's words were taken as its own.
    const std::vector<TabWord> firstWords(doc.words.begin(),
                                          doc.words.begin() + doc.pages[1].firstWord);
    // The words of all pages lie in one vector, and a page's words end where the next page's
    // firstWord begins.
    const std::vector<TabWord> secondWords(doc.words.begin() + doc.pages[1].firstWord,
                                           doc.words.end());
    EXPECT_GT(agreement(run.bitmaps[0], firstWords, first).mean, 0.95);
    EXPECT_GT(agreement(run.bitmaps[1], secondWords, second).mean, 0.95);
}

// The repair of a document takes the origin from each page record, here 255 and then 1, without a
// call to setRotationOrigin().
TEST(RotationDocument, UprightPagesKeepTheirLists) {
    DocumentFixture doc;
    doc.addPage({{100, 300, 200, 320}}, 255, 16200);
    doc.addPage({{100, 300, 200, 320}}, 1, 900);
    doc.refresh();
    PageRun run;
    run.bitmaps.resize(2);
    // Unequal sides let the width alone show the turn: 80x40 becomes 40x80.
    run.bitmaps[0].init(80, 40);
    run.bitmaps[1].init(800, 1100);
    Repair repair;
    repair.resetPageRotations(2);
    repair.repairDocumentPages(doc.view, run);
    EXPECT_EQ(run.bitmaps[0].get_width(), 40u);  // turned once
    EXPECT_EQ(run.bitmaps[1].get_width(), 800u);
    EXPECT_EQ(repair.getPageRotationOrigins(), (std::vector<int32_t>{255, 1}));
    EXPECT_EQ(repair.getPageRotationTurns(), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(doc.words[0].left, 100);  // quarter turns only
    EXPECT_EQ(doc.words[1].left, 73);   // 5 degrees from the top left
}

// One bitmap for two pages stops the whole document, including the first page, whose bitmap is
// there; the lists keep their reset values.
TEST(RotationDocument, TooFewBitmapsDoNothing) {
    const TextPage first = rotation_test::makeTextPage(800, 1100, 23);
    DocumentFixture doc;
    doc.addPage(first.words, 1, 900);
    doc.addPage(first.words, 1, 900);
    doc.refresh();
    const std::vector<TabWord> words = doc.words;
    PageRun run;
    run.bitmaps.push_back(first.bitmap);
    Repair repair;
    repair.resetPageRotations(2);
    repair.repairDocumentPages(doc.view, run);
    EXPECT_TRUE(sameBitmap(run.bitmaps[0], first.bitmap));
    EXPECT_EQ(doc.words[0].left, words[0].left);
    EXPECT_EQ(repair.getPageRotationOrigins(), (std::vector<int32_t>{255, 255}));

    doc.document.pages = 0;  // and a document without pages
    // Now there are enough bitmaps for both pages, so the page count of 0 is the only reason left
    // for doing nothing.
    run.bitmaps.push_back(first.bitmap);
    repair.repairDocumentPages(doc.view, run);
    EXPECT_TRUE(sameBitmap(run.bitmaps[0], first.bitmap));
    EXPECT_EQ(doc.words[0].left, words[0].left);
}

TEST(RotationLists, ResetAndGrow) {
    Repair repair;
    // The failed flag starts set, so an object that has repaired nothing does not report success.
    EXPECT_EQ(repair.getRotationFailed(), 1);
    EXPECT_EQ(repair.getRotationOrigin(), 0);
    repair.resetPageRotations(3);
    EXPECT_EQ(repair.getPageRotationOrigins(), (std::vector<int32_t>{255, 255, 255}));
    EXPECT_EQ(repair.getPageRotationTurns(), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(repair.getPageRotationResiduals(), (std::vector<double>{0.0, 0.0, 0.0}));
    // A negative count empties the lists; passed on unchecked it would turn into a huge unsigned
    // size.
    repair.resetPageRotations(-4);
    EXPECT_TRUE(repair.getPageRotationOrigins().empty());

    QkZandavor::Bitmap bitmap;
    bitmap.init(64, 64);
    DocumentFixture doc;
    doc.addPage({{10, 10, 30, 20}}, 1, 900);
    // The lists are empty at this point, so page 4 makes them grow to five, with the skipped pages
    // 0 to 3 filled as after a reset.
    doc.view.pageIndex = 4;
    repair.setRotationOrigin(1);
    repair.repair_MTB_Page_Rotation_Mismatch(doc.view, bitmap);
    EXPECT_EQ(repair.getPageRotationOrigins(), (std::vector<int32_t>{255, 255, 255, 255, 1}));
    EXPECT_EQ(repair.getPageRotationTurns(), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_NEAR(repair.getPageRotationResiduals()[4], 5 * kPi / 180.0, 1e-12);
}

}  // namespace
