// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/calm_colours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "picture/compose_image.h"
#include "picture/replay_frame.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

struct ScaleCase {
    double t;
    std::uint32_t word;
};

class CalmScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(CalmScale, GivesTheScalesStopsAndBlendsBetweenThem) {
    EXPECT_EQ(CalmScaleColour(GetParam().t), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, CalmScale,
    ::testing::Values(ScaleCase{0.0, 0x00C88C96}, ScaleCase{-1.0, 0x00C88C96},
                      ScaleCase{0.2, 0x00C88CBE}, ScaleCase{1.0, 0x00A0EBF5},
                      ScaleCase{2.0, 0x00A0EBF5},
                      // Halfway between the middle stops (225,150,180) and (240,175,150), and
                      // between the last two (245,205,140) and (245,235,160).
                      ScaleCase{0.5, (165u << 16) | (163u << 8) | 233u},
                      ScaleCase{0.9, (150u << 16) | (220u << 8) | 245u}));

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
    const std::uint32_t four = CalmScaleColour(std::log(4.0) / std::log(18.0));
    EXPECT_EQ(at(0, 0), four);
    EXPECT_EQ(at(0, 2), four);
    EXPECT_EQ(at(2, 0), kEmptyColour);
    EXPECT_EQ(CalmColour(1, 18), CalmScaleColour(0.0));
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

// Colours are compared in CIE L*a*b* (sRGB, D65 white), where the straight distance (CIE76 ΔE)
// follows what the eye sees: about 2.3 is the least difference noticed, and colours more than 50
// apart have different names. L* alone is the lightness, which is what sets a colour off black.
struct Lab {
    double l, a, b;
};

Lab ToLab(std::uint32_t word) {
    const auto linear = [word](int shift) {
        const double c = double((word >> shift) & 0xFF) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(0), g = linear(8), b = linear(16);
    const auto f = [](double t) {
        constexpr double kDelta = 6.0 / 29.0;
        return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0;
    };
    const double fx = f((0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047);
    const double fy = f(0.2126729 * r + 0.7151522 * g + 0.0721750 * b);
    const double fz = f((0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double DeltaE(std::uint32_t one, std::uint32_t other) {
    const Lab p = ToLab(one), q = ToLab(other);
    return std::hypot(p.l - q.l, p.a - q.a, p.b - q.b);
}

// Every colour the scale gives: its blends between stops are finer than one step of a channel.
std::vector<std::uint32_t> WholeScale() {
    constexpr int kSteps = 4096;
    std::vector<std::uint32_t> words;
    for (int k = 0; k <= kSteps; ++k) {
        words.push_back(CalmScaleColour(double(k) / kSteps));
    }
    return words;
}

TEST(CalmScaleDistances, TheLabConversionGivesKnownValues) {
    const Lab red = ToLab(kPathColour);
    EXPECT_NEAR(red.l, 53.24, 0.01);
    EXPECT_NEAR(red.a, 80.09, 0.01);
    EXPECT_NEAR(red.b, 67.20, 0.01);
    EXPECT_NEAR(ToLab(0x00FFFFFF).l, 100.0, 1e-3);
    EXPECT_NEAR(DeltaE(kEmptyColour, 0x00FFFFFF), 100.0, 1e-3);
}

struct Neighbour {
    const char* name;
    std::uint32_t word;
    double least;  // ΔE every colour of the scale keeps from it
};

void PrintTo(const Neighbour& n, std::ostream* os) {
    *os << n.name;
}

class CalmScaleKeepsAway : public ::testing::TestWithParam<Neighbour> {};

TEST_P(CalmScaleKeepsAway, FromWhatIsDrawnOverOrAroundTheClusters) {
    const Neighbour& n = GetParam();
    double nearest = 1e9;
    std::uint32_t at = 0;
    for (const std::uint32_t word : WholeScale()) {
        if (DeltaE(word, n.word) < nearest) {
            nearest = DeltaE(word, n.word);
            at = word;
        }
    }
    EXPECT_GE(nearest, n.least) << "nearest 0x" << std::hex << at;
}

INSTANTIATE_TEST_SUITE_P(
    Overlays, CalmScaleKeepsAway,
    ::testing::Values(Neighbour{"the path's red", kPathColour, 60},
                      Neighbour{"the displacement's dark blue", kDisplacedColour, 60},
                      Neighbour{"the largest cluster's green", kMaxClusterColour, 60},
                      Neighbour{"the empty cells' black", kEmptyColour, 60},
                      // The largest cluster in calm colours: a large cluster still looks apart.
                      Neighbour{"the calm largest cluster's white", kCalmLargestColour, 30},
                      Neighbour{"the replay's cut-off cells", kTrappedColour, 30},
                      Neighbour{"the replay's wave", kWaveColour, 30},
                      Neighbour{"the replay's front", kCalmFrontColour, 60}));

// Lightness is what lets a cluster of one cell be seen on black, whatever its hue.
TEST(CalmScaleDistances, EveryColourIsLightEnoughToStandOutFromBlack) {
    double darkest = 100;
    for (const std::uint32_t word : WholeScale()) {
        darkest = std::min(darkest, ToLab(word).l);
    }
    EXPECT_GE(darkest, 60.0);
}

// The scale still tells sizes apart: its lightness rises all the way, so a larger cluster is
// never drawn darker than a smaller one.
TEST(CalmScaleDistances, LightnessRisesWithTheClustersSize) {
    const std::vector<std::uint32_t> scale = WholeScale();
    for (std::size_t k = 1; k < scale.size(); ++k) {
        ASSERT_GE(ToLab(scale[k]).l + 0.3, ToLab(scale[k - 1]).l) << k;
    }
    EXPECT_GE(DeltaE(scale.front(), scale.back()), 50.0);
}

}  // namespace
}  // namespace feldorin
