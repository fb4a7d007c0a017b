// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/panel_geometry.h"

#include <gtest/gtest.h>

#include <ostream>

namespace feldorin {

// GoogleTest finds this overload by argument-dependent lookup, so it must sit in the namespace of
// PanelRect and not in the unnamed one below. With it, a failed comparison prints a rectangle as
// "340×700 at (748, 50)" rather than as raw bytes.
void PrintTo(const PanelRect& r, std::ostream* out) {
    *out << r.width << "×" << r.height << " at (" << r.x << ", " << r.y << ")";
}

namespace {

// One row gives three input rectangles and the exact result. Positions are in one desktop-wide
// coordinate system, so a screen need not start at (0, 0), and a window may have a negative
// coordinate.
struct PlaceCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    PanelRect window;
    PanelRect wanted;  // only its size counts
    PanelRect screen;
    // The x beside the window includes a gap of 8: a window at 100, 640 wide, puts the panel at
    // 100 + 640 + 8 = 748. On the left it is 800 − 8 − 340 = 452. When neither side has room, the
    // panel ends at the screen's right edge: 1024 − 340 = 684.
    PanelRect placed;
};

class PlacePanelAt : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlacePanelAt, OpensBesideTheWindowAndWhollyOnItsScreen) {
    const PlaceCase& c = GetParam();
    const PanelRect placed = PlacePanel(c.window, c.wanted, c.screen);
    EXPECT_EQ(placed, c.placed);
    // These four bounds do not depend on the expected rectangle, so they also catch a row whose
    // own numbers would leave the screen.
    EXPECT_GE(placed.x, c.screen.x);
    EXPECT_GE(placed.y, c.screen.y);
    // The far edges are sums with the screen's offset. A screen at x = 1600, 1024 wide, ends at
    // 2624, so a panel 340 wide may start no further right than 2284.
    EXPECT_LE(placed.x + placed.width, c.screen.x + c.screen.width);
    EXPECT_LE(placed.y + placed.height, c.screen.y + c.screen.height);
}

// A 640 × 480 window and a panel of 340 × 805, the panel's size with every row of figures.
INSTANTIATE_TEST_SUITE_P(Screens, PlacePanelAt,
                         ::testing::Values(PlaceCase{"roomOnTheRight",
                                                     {100, 50, 640, 480},
                                                     {0, 0, 340, 700},
                                                     {0, 0, 1600, 1000},
                                                     {748, 50, 340, 700}},
                                           PlaceCase{"tallPanelMovedUp",
                                                     {480, 247, 640, 480},
                                                     {0, 0, 340, 805},
                                                     {0, 0, 1600, 1000},
                                                     {1128, 195, 340, 805}},
                                           PlaceCase{"tallerThanTheScreen",
                                                     {192, 144, 640, 480},
                                                     {0, 0, 340, 805},
                                                     {0, 0, 1024, 768},
                                                     {684, 0, 340, 768}},
                                           PlaceCase{"noRoomOnTheRightSoLeft",
                                                     {800, 100, 640, 480},
                                                     {0, 0, 340, 600},
                                                     {0, 0, 1600, 1000},
                                                     {452, 100, 340, 600}},
                                           PlaceCase{"noRoomOnEitherSideSoOverTheWindow",
                                                     {200, 100, 640, 480},
                                                     {0, 0, 340, 600},
                                                     {0, 0, 1024, 768},
                                                     {684, 100, 340, 600}},
                                           PlaceCase{"widerThanTheScreen",
                                                     {0, 0, 640, 480},
                                                     {0, 0, 1200, 400},
                                                     {0, 0, 1024, 768},
                                                     {0, 0, 1024, 400}},
                                           PlaceCase{"secondScreenWithAPanelBar",
                                                     {1700, 80, 640, 480},
                                                     {0, 0, 340, 805},
                                                     {1600, 40, 1024, 728},
                                                     {2284, 40, 340, 728}},
                                           PlaceCase{"windowPartlyOffTheTop",
                                                     {50, -100, 640, 480},
                                                     {0, 0, 340, 300},
                                                     {0, 0, 1600, 1000},
                                                     {698, 0, 340, 300}}),
                         [](const ::testing::TestParamInfo<PlaceCase>& row) {
                             // GoogleTest takes the name as a std::string, and failures then name
                             // the row instead of its index.
                             return std::string(row.param.name);
                         });

// Unlike PlaceCase there is no window here: the panel already has a position, and only the screen
// may change it.
struct KeepCase {
    const char* name;
    PanelRect panel;
    PanelRect screen;
    // Equal to the panel when it already fits. Otherwise just the offending side changes: 300 ×
    // 400 at (900, 600) on 1024 × 768 goes to x = 1024 − 300 = 724 and y = 768 − 400 = 368.
    PanelRect kept;
};

class KeepPanelOnScreen : public ::testing::TestWithParam<KeepCase> {};

// Exact equality is what tests "the least": a panel moved further than needed would still be on
// the screen but would fail here.
TEST_P(KeepPanelOnScreen, MovesAndShrinksTheLeast) {
    const KeepCase& c = GetParam();
    EXPECT_EQ(KeepOnScreen(c.panel, c.screen), c.kept);
}

// A side is cut only when it exceeds the screen's: a height of 900 becomes 768 and forces y to 0,
// while x stays at 100 because the width fits. On the screen with an offset the panel is pulled to
// (1600, 40), not to the origin.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeepPanelOnScreen,
    ::testing::Values(
        KeepCase{"alreadyOnScreen", {10, 20, 300, 400}, {0, 0, 1024, 768}, {10, 20, 300, 400}},
        KeepCase{
            "offTheRightAndBottom", {900, 600, 300, 400}, {0, 0, 1024, 768}, {724, 368, 300, 400}},
        KeepCase{"offTheLeftAndTop", {-50, -10, 300, 400}, {0, 0, 1024, 768}, {0, 0, 300, 400}},
        KeepCase{"grownTallerThanTheScreen",
                 {100, 100, 340, 900},
                 {0, 0, 1024, 768},
                 {100, 0, 340, 768}},
        KeepCase{"leftOnAScreenThatWentAway",
                 {1700, 300, 340, 700},
                 {0, 0, 1024, 768},
                 {684, 68, 340, 700}},
        KeepCase{"ontoAScreenWithAnOffset",
                 {0, 0, 340, 700},
                 {1600, 40, 1280, 984},
                 {1600, 40, 340, 700}}),
    [](const ::testing::TestParamInfo<KeepCase>& row) { return std::string(row.param.name); });

struct PreviewCase {
    const char* name;
    std::uint32_t cellsX;
    std::uint32_t cellsY;
    // The side of the square view, which bounds width and height alike.
    std::uint32_t side;
    // The first two numbers are pixels a cell and cells a pixel, and at least one of them is 1.
    // The other two are the drawn size.
    PreviewScale scale;
};

class PreviewOfAFrame : public ::testing::TestWithParam<PreviewCase> {};

// The longer side of the lattice decides. For 80 × 60 cells in 300, 300 / 80 = 3.75 is cut to 3
// whole pixels a cell, giving 240 × 180 and leaving the rest of the view unused.
TEST_P(PreviewOfAFrame, WholeDevicePixelsACellThatFitTheView) {
    const PreviewCase& c = GetParam();
    const PreviewScale s = FitPreview(c.cellsX, c.cellsY, c.side);
    EXPECT_EQ(s, c.scale);
    // Rounding the pixels a cell up, or the cells a pixel down, would break one of these two
    // bounds.
    EXPECT_LE(s.width, c.side);
    EXPECT_LE(s.height, c.side);
}

// Past one cell a pixel, both roundings go up. For 8000 cells in 600, 13 cells a pixel would need
// 616 pixels, so 14 is taken, and 8000 / 14 = 571.4 becomes 572 so that the last, partly filled
// pixel is kept. Likewise 301 cells at two a pixel give 151.
INSTANTIATE_TEST_SUITE_P(
    Frames, PreviewOfAFrame,
    ::testing::Values(PreviewCase{"exact", 60, 50, 300, {5, 1, 300, 250}},
                      PreviewCase{"unevenAtOneWouldBeThreeOrFour", 80, 60, 300, {3, 1, 240, 180}},
                      PreviewCase{"scaleTwo", 80, 60, 600, {7, 1, 560, 420}},
                      PreviewCase{"tallFrame", 10, 120, 300, {2, 1, 20, 240}},
                      PreviewCase{"oneCell", 1, 1, 300, {300, 1, 300, 300}},
                      PreviewCase{"asLargeAsTheView", 300, 7, 300, {1, 1, 300, 7}},
                      PreviewCase{"justLarger", 301, 40, 300, {1, 2, 151, 20}},
                      PreviewCase{"large", 8000, 8000, 600, {1, 14, 572, 572}}),
    [](const ::testing::TestParamInfo<PreviewCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace feldorin
