// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/zoom_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "shell/rules/image_origin.h"

namespace feldorin {
namespace {

struct StepCase {
    std::uint32_t factor;
    int steps;
    std::uint32_t result;
};

class ZoomStep : public testing::TestWithParam<StepCase> {};

TEST_P(ZoomStep, WalksTheListAndHoldsAtItsEnds) {
    const StepCase& c = GetParam();
    EXPECT_EQ(StepZoomFactor(c.factor, c.steps), c.result);
}

INSTANTIATE_TEST_SUITE_P(Table, ZoomStep,
                         testing::Values(StepCase{1, 1, 2}, StepCase{2, 1, 3}, StepCase{4, 1, 6},
                                         StepCase{6, -1, 4}, StepCase{48, 1, 64},
                                         StepCase{64, 1, 64}, StepCase{1, -1, 1}, StepCase{1, 3, 4},
                                         StepCase{1, 100, 64}, StepCase{64, -100, 1},
                                         StepCase{5, 1, 6}, StepCase{8, 0, 8}));

TEST(ZoomFactors, AreTheTwelveOfTheWindow) {
    EXPECT_EQ(kZoomFactors,
              (std::array<std::uint32_t, 12>{1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64}));
}

struct FitCase {
    std::int32_t width;
    std::int32_t height;
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t factor;
};

class ZoomFit : public testing::TestWithParam<FitCase> {};

TEST_P(ZoomFit, IsTheLargestListedFactorThatShowsEveryCell) {
    const FitCase& c = GetParam();
    EXPECT_EQ(FitZoomFactor(c.width, c.height, c.x, c.y), c.factor);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ZoomFit,
    testing::Values(FitCase{640, 480, 300, 300, 1}, FitCase{640, 480, 50, 50, 8},
                    FitCase{640, 480, 20, 10, 32}, FitCase{640, 480, 10, 10, 48},
                    FitCase{640, 480, 100, 40, 6}, FitCase{1280, 1024, 8192, 8192, 1},
                    FitCase{100, 100, 1, 1, 64}, FitCase{0, 0, 300, 300, 1},
                    FitCase{600, 600, 300, 300, 2}, FitCase{599, 600, 300, 300, 1},
                    FitCase{2147483647, 2147483647, 4294967295u, 50, 1}));

// A zoomed picture that fits is centred as the picture of that size would be at factor 1.
TEST(ZoomView, CentresAFittingZoomedPictureByTheOriginRule) {
    ZoomView view;
    view.SetWindow(640, 480);
    view.SetPicture(50, 50);
    for (const std::uint32_t f : {1u, 2u, 3u, 4u, 6u, 8u}) {
        view.ZoomAtCentre(f);
        const ImageOrigin o = GetImageOrigin(640, 480, 50 * f, 50 * f);
        EXPECT_EQ(view.OriginX(), o.x) << f;
        EXPECT_EQ(view.OriginY(), o.y) << f;
        EXPECT_EQ(view.Visible(), (ViewSpan{0, 0, 50, 50, o.x, o.y})) << f;
    }
}

// At factor 1 and without a pan the placement is GetImageOrigin's after every resize, also while
// the picture is larger than the window.
TEST(ZoomView, AtFactorOneFollowsTheOriginRuleThroughResizes) {
    ZoomView view;
    view.SetWindow(640, 480);
    view.SetPicture(700, 300);
    const std::int32_t sizes[][2] = {{640, 480}, {800, 200}, {699, 301}, {1000, 1000},
                                     {10, 10},   {701, 299}, {0, 0}};
    for (const auto& s : sizes) {
        view.SetWindow(s[0], s[1]);
        const ImageOrigin o = GetImageOrigin(s[0], s[1], 700, 300);
        EXPECT_EQ(view.OriginX(), o.x) << s[0] << "x" << s[1];
        EXPECT_EQ(view.OriginY(), o.y) << s[0] << "x" << s[1];
    }
}

// The cell under the anchor before a zoom is the cell under it after, for every pair of factors,
// wherever the anchor is, as long as the picture stays larger than the window.
TEST(ZoomView, KeepsTheCellUnderTheAnchor) {
    const std::int64_t anchors[][2] = {{0, 0}, {639, 479}, {320, 240}, {17, 401}, {555, 3}};
    for (const std::uint32_t from : kZoomFactors) {
        for (const std::uint32_t to : kZoomFactors) {
            for (const auto& a : anchors) {
                ZoomView view;
                view.SetWindow(640, 480);
                view.SetPicture(100000, 100000);
                view.ZoomAtCentre(from);
                // Near cell 40000 at every factor, off a cell's edge: away from every clamp.
                view.Pan(-std::int64_t{from} * 40000 - 3, -std::int64_t{from} * 30000 - 5);
                const std::int64_t cellX = (a[0] - view.OriginX()) / from;
                const std::int64_t cellY = (a[1] - view.OriginY()) / from;
                view.ZoomAbout(to, a[0], a[1]);
                ASSERT_EQ(view.Factor(), to);
                EXPECT_EQ((a[0] - view.OriginX()) / to, cellX) << from << "→" << to;
                EXPECT_EQ((a[1] - view.OriginY()) / to, cellY) << from << "→" << to;
            }
        }
    }
}

struct PanCase {
    std::int64_t dx;
    std::int64_t dy;
    std::int64_t originX;
    std::int64_t originY;
};

class ZoomPan : public testing::TestWithParam<PanCase> {};

// A 100 × 100 picture at 16 is 1600 × 1600 in a 640 × 480 window: the origin is held within
// [−960, 0] × [−1120, 0], so the window is always covered.
TEST_P(ZoomPan, NeverLeavesTheWindowUncovered) {
    const PanCase& c = GetParam();
    ZoomView view;
    view.SetWindow(640, 480);
    view.SetPicture(100, 100);
    view.ZoomAbout(16, 0, 0);
    view.Pan(c.dx, c.dy);
    EXPECT_EQ(view.OriginX(), c.originX);
    EXPECT_EQ(view.OriginY(), c.originY);
    const ViewSpan span = view.Visible();
    EXPECT_LE(span.targetX, 0);
    EXPECT_GE(span.targetX + std::int64_t{span.countX} * 16, 640);
    EXPECT_GE(span.targetY + std::int64_t{span.countY} * 16, 480);
}

INSTANTIATE_TEST_SUITE_P(Table, ZoomPan,
                         testing::Values(PanCase{0, 0, 0, 0}, PanCase{50, 50, 0, 0},
                                         PanCase{-100, -37, -100, -37},
                                         PanCase{-5000, -5000, -960, -1120},
                                         PanCase{-960, -1, -960, -1}));

TEST(ZoomView, PansOnlyAlongAnAxisWhereThePictureIsLarger) {
    ZoomView view;
    view.SetWindow(640, 480);
    view.SetPicture(100, 20);
    view.ZoomAtCentre(16);  // 1600 × 320: wider than the window, not taller
    view.Pan(-123, -77);
    view.PanTenth(-1, 1);
    EXPECT_EQ(view.OriginY(), GetImageOrigin(640, 480, 1600, 320).y);
    EXPECT_EQ(view.OriginX(), -(1600 - 640) / 2 - 123 - 64);
}

TEST(ZoomView, ReportsTheCellsInSightAndTheFirstCellsCutOffPart) {
    ZoomView view;
    view.SetWindow(100, 50);
    view.SetPicture(1000, 1000);
    view.ZoomAbout(8, 0, 0);
    view.Pan(-13, -16);
    // Cell 1 starts at −13 + 8 = −5; 105 pixels hold 14 cells from it. Rows: cell 2 at 0, 7 cells.
    EXPECT_EQ(view.Visible(), (ViewSpan{1, 2, 14, 7, -5, 0}));
}

TEST(ZoomView, ANewPictureKeepsTheFactorWhileItFits) {
    ZoomView view;
    view.SetWindow(640, 480);
    view.SetPicture(50, 50);
    view.ZoomAtCentre(8);
    view.SetPicture(60, 50);  // 480 × 400 at 8 still fits
    EXPECT_EQ(view.Factor(), 8u);
    view.SetPicture(100, 100);  // 800 × 800 would not: the largest that fits is 4
    EXPECT_EQ(view.Factor(), 4u);
    view.SetPicture(50, 50);  // fits at 4, and a factor grows only by a command
    EXPECT_EQ(view.Factor(), 4u);
    view.SetPicture(3000, 50);  // fits at no factor: one cell per pixel, from the left
    EXPECT_EQ(view.Factor(), 1u);
    EXPECT_EQ(view.OriginX(), 0);
}

TEST(ZoomView, AResizeKeepsTheCellsInSight) {
    ZoomView view;
    view.SetWindow(640, 480);
    view.SetPicture(1000, 1000);
    view.ZoomAtCentre(12);
    view.Pan(-1000, -2000);
    const ViewSpan before = view.Visible();
    view.SetWindow(800, 600);
    EXPECT_EQ(view.Visible().firstX, before.firstX);
    EXPECT_EQ(view.Visible().firstY, before.firstY);
    EXPECT_EQ(view.Visible().targetX, before.targetX);
}

TEST(ZoomView, FitShowsTheWholePictureCentred) {
    ZoomView view;
    view.SetWindow(640, 480);
    view.SetPicture(70, 30);
    view.ZoomAtCentre(64);
    view.Pan(-999, -999);
    view.ZoomToFit();  // 70 × 6 = 420 ≤ 640, 30 × 6 = 180 ≤ 480; 8 would be 560 × 240, also fits
    EXPECT_EQ(view.Factor(), 8u);
    EXPECT_EQ(view.OriginX(), (640 - 560) / 2);
    EXPECT_EQ(view.OriginY(), (480 - 240) / 2);
}

// Below one cell a pixel: the reductions, and the whole list from 1/64 to 64.
TEST(ZoomReductions, AreTheFactorsTurnedOver) {
    EXPECT_EQ(kZoomReductions,
              (std::array<std::uint32_t, 11>{2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64}));
    EXPECT_EQ(ListedZoom(0), (Zoom{1, 64}));
    EXPECT_EQ(ListedZoom(10), (Zoom{1, 2}));
    EXPECT_EQ(ListedZoom(11), (Zoom{1, 1}));
    EXPECT_EQ(ListedZoom(12), (Zoom{2, 1}));
    EXPECT_EQ(ListedZoom(kZoomCount - 1), (Zoom{64, 1}));
}

struct ZoomStepCase {
    Zoom zoom;
    int steps;
    Zoom smallest;
    Zoom result;
};

class ZoomListStep : public testing::TestWithParam<ZoomStepCase> {};

TEST_P(ZoomListStep, WalksThroughOneAndHoldsAtTheEnds) {
    const ZoomStepCase& c = GetParam();
    EXPECT_EQ(StepZoom(c.zoom, c.steps, c.smallest), c.result);
}

constexpr Zoom kOne{1, 1};
constexpr Zoom kSmallest{1, 64};

INSTANTIATE_TEST_SUITE_P(Table, ZoomListStep,
                         testing::Values(ZoomStepCase{kOne, -1, kSmallest, {1, 2}},
                                         ZoomStepCase{{1, 2}, -1, kSmallest, {1, 3}},
                                         ZoomStepCase{{1, 2}, 1, kSmallest, kOne},
                                         ZoomStepCase{{1, 3}, 3, kSmallest, {2, 1}},
                                         ZoomStepCase{{1, 48}, -1, kSmallest, {1, 64}},
                                         ZoomStepCase{{1, 64}, -1, kSmallest, {1, 64}},
                                         ZoomStepCase{{64, 1}, -100, kSmallest, {1, 64}},
                                         ZoomStepCase{{1, 64}, 100, kSmallest, {64, 1}},
                                         ZoomStepCase{kOne, -1, kOne, kOne},
                                         ZoomStepCase{{4, 1}, -5, kOne, kOne},
                                         ZoomStepCase{kOne, -9, {1, 8}, {1, 8}},
                                         ZoomStepCase{{1, 5}, 0, kSmallest, {1, 6}},
                                         ZoomStepCase{{1, 5}, 1, kSmallest, {1, 4}},
                                         ZoomStepCase{{1, 100}, 0, kSmallest, {1, 64}}));

struct ZoomFitCase {
    std::int32_t width;
    std::int32_t height;
    std::uint32_t x;
    std::uint32_t y;
    Zoom zoom;
};

class ZoomListFit : public testing::TestWithParam<ZoomFitCase> {};

TEST_P(ZoomListFit, IsTheLargestListedZoomThatShowsEveryCell) {
    const ZoomFitCase& c = GetParam();
    EXPECT_EQ(FitZoom(c.width, c.height, c.x, c.y), c.zoom);
}

// A reduced side counts the last, partly covered pixel: 8193 at 1/8 is 1025 pixels.
INSTANTIATE_TEST_SUITE_P(
    Table, ZoomListFit,
    testing::Values(
        ZoomFitCase{640, 480, 50, 50, {8, 1}}, ZoomFitCase{640, 480, 300, 300, kOne},
        ZoomFitCase{1600, 1000, 8192, 8192, {1, 12}}, ZoomFitCase{1280, 1024, 8192, 8192, {1, 8}},
        ZoomFitCase{1280, 1024, 8192, 8193, {1, 12}}, ZoomFitCase{640, 480, 4000, 4000, {1, 12}},
        ZoomFitCase{299, 299, 300, 300, {1, 2}}, ZoomFitCase{320, 480, 641, 50, {1, 3}},
        ZoomFitCase{321, 480, 641, 50, {1, 2}}, ZoomFitCase{100, 100, 100000, 10, {1, 64}},
        ZoomFitCase{0, 0, 300, 300, {1, 64}},
        ZoomFitCase{2147483647, 2147483647, 4294967295u, 50, {1, 3}}));

// At a reduction the reduced picture is placed as a picture of its size at factor 1.
TEST(ZoomView, PlacesTheReducedPictureByTheOriginRule) {
    ZoomView view;
    view.SetWindow(640, 480);
    view.SetPicture(8193, 4000);
    for (const std::uint32_t n : {16u, 24u, 64u}) {
        view.ZoomAbout(Zoom{1, n}, 0, 0);
        const std::uint32_t x = (8193 + n - 1) / n;
        const std::uint32_t y = (4000 + n - 1) / n;
        const ImageOrigin o = GetImageOrigin(640, 480, x, y);
        EXPECT_EQ(view.Factor(), 1u);
        EXPECT_EQ(view.Reduction(), n);
        EXPECT_EQ(view.Visible(), (ViewSpan{0, 0, x, y, o.x, o.y})) << n;
    }
    // 8193 / 8 is 1025 pixels, wider than the window: panned, and held to cover it.
    view.ZoomAbout(Zoom{1, 8}, 0, 0);
    view.Pan(-5000, 0);
    EXPECT_EQ(view.OriginX(), 640 - 1025);
    EXPECT_EQ(view.OriginY(), GetImageOrigin(640, 480, 1025, 500).y);
    EXPECT_EQ(view.Visible(), (ViewSpan{385, 0, 640, 480, 0, 0}));
}

// The cell at the anchor pixel's corner is among the cells of the pixel under the anchor after
// any zoom, through the reductions and the factors.
TEST(ZoomView, KeepsTheCellUnderTheAnchorThroughEveryZoom) {
    const std::int64_t anchors[][2] = {{0, 0}, {639, 479}, {320, 240}, {17, 401}};
    const auto cells = [](std::int64_t offset, Zoom z) {
        const std::int64_t pixel = offset / z.factor;
        return std::pair{pixel * z.reduction, pixel * z.reduction + z.reduction};
    };
    for (std::size_t from = 0; from < kZoomCount; ++from) {
        for (std::size_t to = 0; to < kZoomCount; ++to) {
            const Zoom a = ListedZoom(from);
            const Zoom b = ListedZoom(to);
            for (const auto& anchor : anchors) {
                ZoomView view;
                view.SetWindow(640, 480);
                view.SetPicture(100000, 100000);
                view.ZoomAbout(a, 0, 0);
                // Near cell 50000 at every zoom, off a pixel's edge: away from every clamp.
                view.Pan(-std::int64_t{a.factor} * 50000 / a.reduction - 3,
                         -std::int64_t{a.factor} * 40000 / a.reduction - 5);
                const std::int64_t cellX = (anchor[0] - view.OriginX()) * a.reduction / a.factor;
                const std::int64_t cellY = (anchor[1] - view.OriginY()) * a.reduction / a.factor;
                view.ZoomAbout(b, anchor[0], anchor[1]);
                ASSERT_EQ(view.GetZoom(), b);
                const auto [x0, x1] = cells(anchor[0] - view.OriginX(), b);
                const auto [y0, y1] = cells(anchor[1] - view.OriginY(), b);
                EXPECT_TRUE(x0 <= cellX && cellX < x1) << from << "→" << to;
                EXPECT_TRUE(y0 <= cellY && cellY < y1) << from << "→" << to;
            }
        }
    }
}

// Stepping out goes below one cell a pixel only as far as the whole picture needs.
TEST(ZoomView, StepsBelowOneOnlyUntilThePictureFits) {
    ZoomView view;
    view.SetWindow(640, 480);
    view.SetPicture(50, 50);
    view.ZoomStepsAtCentre(-1);
    EXPECT_EQ(view.GetZoom(), kOne);  // it fits at 1

    view.SetPicture(4000, 4000);
    const Zoom out[] = {{1, 2}, {1, 3}, {1, 4}, {1, 6}, {1, 8}, {1, 12}, {1, 12}};
    for (const Zoom z : out) {
        view.ZoomStepsAtCentre(-1);
        EXPECT_EQ(view.GetZoom(), z);
    }
    const ImageOrigin o = GetImageOrigin(640, 480, 334, 334);
    EXPECT_EQ(view.OriginX(), o.x);
    EXPECT_EQ(view.OriginY(), o.y);
    view.ZoomSteps(2, 100, 100);
    EXPECT_EQ(view.GetZoom(), (Zoom{1, 6}));
    view.ZoomAtCentre(1);
    EXPECT_EQ(view.GetZoom(), kOne);

    // Reached by a command, a reduction below what the picture needs is left only by stepping in.
    view.ZoomAbout(Zoom{1, 64}, 0, 0);
    view.ZoomStepsAtCentre(-1);
    EXPECT_EQ(view.GetZoom(), (Zoom{1, 64}));
    view.ZoomStepsAtCentre(1);
    EXPECT_EQ(view.GetZoom(), (Zoom{1, 48}));
}

// A picture of another size seen zoomed out keeps the reduction while it needs it to be seen
// whole, and is never shown smaller than that, nor larger than one cell a pixel.
TEST(ZoomView, ANewPictureKeepsAReductionOnlyAsFarAsItIsNeeded) {
    ZoomView view;
    view.SetWindow(640, 480);
    view.SetPicture(8000, 8000);
    view.ZoomToFit();
    EXPECT_EQ(view.GetZoom(), (Zoom{1, 24}));
    view.SetPicture(16000, 9000);  // larger: 1/24 stays, though 1/48 would show it whole
    EXPECT_EQ(view.GetZoom(), (Zoom{1, 24}));
    EXPECT_EQ(view.OriginX(), 0);
    view.SetPicture(3000, 1000);  // 1/6 shows it whole
    EXPECT_EQ(view.GetZoom(), (Zoom{1, 6}));
    EXPECT_EQ(view.OriginX(), GetImageOrigin(640, 480, 500, 167).x);
    view.SetPicture(50, 50);  // fits at 8, but a factor grows only by a command
    EXPECT_EQ(view.GetZoom(), kOne);
    EXPECT_EQ(view.OriginX(), GetImageOrigin(640, 480, 50, 50).x);
}

// F shows a picture larger than the window whole; from a factor above one it stops at one cell
// a pixel first.
TEST(ZoomView, FitReachesTheReductionFromOneCellAPixel) {
    ZoomView view;
    view.SetWindow(1600, 1000);
    view.SetPicture(8192, 8192);
    view.ZoomToFit();
    EXPECT_EQ(view.GetZoom(), (Zoom{1, 12}));
    const ImageOrigin o = GetImageOrigin(1600, 1000, 683, 683);
    EXPECT_EQ(view.Visible(), (ViewSpan{0, 0, 683, 683, o.x, o.y}));
    view.ZoomAtCentre(4);
    view.ZoomToFit();
    EXPECT_EQ(view.GetZoom(), kOne);
    view.ZoomToFit();
    EXPECT_EQ(view.GetZoom(), (Zoom{1, 12}));
    view.SetWindow(1280, 1024);
    view.ZoomToFit();
    EXPECT_EQ(view.GetZoom(), (Zoom{1, 8}));
    EXPECT_EQ(view.OriginX(), (1280 - 1024) / 2);
    EXPECT_EQ(view.OriginY(), 0);
}

}  // namespace
}  // namespace feldorin
