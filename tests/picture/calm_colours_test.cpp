// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/calm_colours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "picture/compose_image.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

struct ScaleCase {
    double t;
    std::uint32_t word;
};

class Viridis : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Viridis, GivesTheScalesStopsAndBlendsBetweenThem) {
    EXPECT_EQ(ViridisColour(GetParam().t), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, Viridis,
    ::testing::Values(ScaleCase{0.0, 0x00540144}, ScaleCase{-1.0, 0x00540144},
                      ScaleCase{0.5, 0x008D9021}, ScaleCase{1.0, 0x0025E7FD},
                      ScaleCase{2.0, 0x0025E7FD},
                      // Halfway between the last two stops (170,220,50) and (253,231,37).
                      ScaleCase{0.9375, (44u << 16) | (226u << 8) | 212u}));

// The lattice of the picture: a cluster of 4 cells and the largest of 5, 18 cells in all.
SimulationState Fixture() {
    SimulationState s = test::StateFromText({
        "##...#",
        "#..###",
        "#..#..",
    });
    s.colours = std::make_unique<ColourTable>(3);
    for (std::uint32_t& c : *s.colours) {
        c = 0x00123456;  // the program's own colours, never seen in the calm picture
    }
    return s;
}

TEST(CalmColours, PixelsFollowTheClustersSizesAndTheLargestIsWhite) {
    const SimulationState s = Fixture();
    const std::vector<std::uint32_t> table = CalmColours(s);
    std::vector<std::uint32_t> p(6 * 3);
    ComposeImageWith(s, {}, table.data(), p.data(), 6);
    const auto at = [&](int x, int y) { return p[std::size_t(y) * 6 + std::size_t(x)]; };
    EXPECT_EQ(at(5, 0), kCalmLargestColour);
    EXPECT_EQ(at(3, 2), kCalmLargestColour);
    const std::uint32_t four = ViridisColour(std::log(4.0) / std::log(18.0));
    EXPECT_EQ(at(0, 0), four);
    EXPECT_EQ(at(0, 2), four);
    EXPECT_EQ(at(2, 0), kEmptyColour);
    EXPECT_EQ(CalmColour(1, 18), ViridisColour(0.0));
    // The displacement and the path still lie on top: only the base layer changes.
    std::vector<std::uint32_t> green(6 * 3);
    ComposeImageWith(s, {true, false, false}, table.data(), green.data(), 6);
    EXPECT_EQ(green[5], kMaxClusterColour);
}

TEST(CalmColours, TheLargestClusterKeepsItsColourAsPRises) {
    for (const double p : {0.55, 0.6, 0.65, 0.7}) {
        const SimulationState s = test::RandomState(40, 30, p, 7);
        const std::vector<std::uint32_t> table = CalmColours(s);
        ASSERT_GE(s.maxLabel, 2);
        EXPECT_EQ(table[std::size_t(s.maxLabel - 2)], kCalmLargestColour) << p;
        EXPECT_EQ(table.size(), s.colours->Size());
    }
}

}  // namespace
}  // namespace feldorin
