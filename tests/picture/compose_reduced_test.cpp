// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/compose_reduced.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "model/lattice/lattice.h"
#include "model/path/path.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

using test::StateFromText;

// Label v gets the colour 0x00v0v0v0.
void GiveColours(SimulationState& s, std::int32_t labels) {
    s.colours = std::make_unique<ColourTable>(labels);
    for (std::int32_t k = 0; k < labels; ++k) {
        const auto v = static_cast<std::uint32_t>(k + 2);
        (*s.colours)[std::size_t(k)] = v << 4 | v << 12 | v << 20;
    }
}

std::uint32_t ColourAt(const SimulationState& s, std::int32_t x, std::int32_t y) {
    return (*s.colours)[std::size_t(s.lattice->Element(x, y) - 2)];
}

std::vector<std::uint32_t> Reduced(const SimulationState& s, DisplayFlags flags, std::uint32_t n,
                                   std::size_t stride, std::uint32_t threads = 1) {
    std::vector<std::uint32_t> pixels(stride * ReducedSide(s.lattice->cols, n), 0xDEADBEEF);
    ComposeReduced(s, flags, n, pixels.data(), stride, 0, threads);
    return pixels;
}

TEST(ReducedSide, CountsTheLastPartlyCoveredPixel) {
    static_assert(ReducedSide(8192, 8) == 1024);
    static_assert(ReducedSide(8193, 8) == 1025);
    static_assert(ReducedSide(5, 2) == 3);
    static_assert(ReducedSide(1, 64) == 1);
    static_assert(ReducedSide(63, 64) == 1);
    static_assert(ReducedSide(7, 1) == 7);
    static_assert(ReducedSide(4294967295u, 64) == 67108864);
}

// A 5 × 3 lattice at 1/2 is 3 × 2 pixels; the last column covers x = 4 alone, the last row
// y = 2 alone. The largest cluster is the four cells at the top left.
SimulationState PriorityFixture() {
    SimulationState s = StateFromText({
        "###.#",
        "#....",
        "..#.#",
    });
    GiveColours(s, 8);
    s.displacement = std::make_unique<Matrix>(5, 3);
    for (std::int32_t& v : *s.displacement)
        v = 0;
    s.path = std::make_unique<CellPath>(0);
    return s;
}

TEST(ComposeReduced, EachPixelTakesTheFirstLayerAnyOfItsCellsHas) {
    SimulationState s = PriorityFixture();
    const std::uint32_t largest = ColourAt(s, 0, 0);
    ASSERT_EQ(s.lattice->Element(0, 0), s.maxLabel);
    std::vector<std::uint32_t> p = Reduced(s, {}, 2, 4);
    EXPECT_EQ(p[0], largest);  // three cells of the largest cluster and an empty one
    EXPECT_EQ(p[1], largest);  // (2, 0) of the largest outweighs nothing else
    EXPECT_EQ(p[2], ColourAt(s, 4, 0));
    EXPECT_EQ(p[3], 0xDEADBEEFu);  // the stride's slack is left alone
    EXPECT_EQ(p[4], kEmptyColour);
    EXPECT_EQ(p[5], ColourAt(s, 2, 2));
    EXPECT_EQ(p[6], ColourAt(s, 4, 2));

    s.displacement->Element(4, 2) = 2;  // displaced: over any cluster
    s.displacement->Element(0, 1) = 1;  // defending: no layer of its own
    s.displacement->Element(4, 0) = 2;
    s.path = std::make_unique<CellPath>(2);
    (*s.path)[0] = {4, 1};  // the path over the displacement beside it
    (*s.path)[1] = {3, 2};  // and over the single cell sharing its pixel
    p = Reduced(s, {false, true, true}, 2, 3);
    EXPECT_EQ(p, (std::vector<std::uint32_t>{largest, largest, kPathColour,  //
                                             kEmptyColour, kPathColour, kDisplacedColour}));

    // With the largest cluster alone, other clusters are black and the layers stay.
    p = Reduced(s, {true, false, true}, 2, 3);
    EXPECT_EQ(p, (std::vector<std::uint32_t>{kMaxClusterColour, kMaxClusterColour, kDisplacedColour,
                                             kEmptyColour, kEmptyColour, kDisplacedColour}));
    // One pixel for the whole lattice: the path wins, then the displacement, then the largest.
    EXPECT_EQ(Reduced(s, {false, true, true}, 64, 1)[0], kPathColour);
    EXPECT_EQ(Reduced(s, {false, false, true}, 64, 1)[0], kDisplacedColour);
    EXPECT_EQ(Reduced(s, {}, 64, 1)[0], largest);
    EXPECT_EQ(Reduced(s, {true, false, false}, 3, 2),
              (std::vector<std::uint32_t>{kMaxClusterColour, kEmptyColour}));
}

// Storage is x-major: of two single cells the one of lesser x comes first, though the other lies
// on the upper screen row.
TEST(ComposeReduced, WithoutALargerLayerTheFirstOccupiedCellInStorageOrderGivesTheColour) {
    SimulationState s = StateFromText({
        "..#",
        ".#.",
        "...",
    });
    GiveColours(s, 4);
    ASSERT_EQ(s.maxLabel, 0);
    ASSERT_NE(ColourAt(s, 1, 1), ColourAt(s, 2, 0));
    EXPECT_EQ(Reduced(s, {}, 3, 1)[0], ColourAt(s, 1, 1));
    EXPECT_EQ(Reduced(s, {true, false, false}, 3, 1)[0], kEmptyColour);
}

// The fast composition against the rule read literally, pixel by pixel, on random lattices of
// sides that are and are not multiples of the reduction, at every reduction, with every layer
// switched on and off, and on one thread and several.
TEST(ComposeReduced, MatchesTheRuleOnRandomStatesAtEveryReduction) {
    std::mt19937 draw(11);
    const std::uint32_t sides[][2] = {{1, 1}, {5, 3}, {64, 64}, {65, 130}, {97, 61}, {200, 33}};
    std::uint32_t seed = 1;
    for (const auto& side : sides) {
        for (const double p : {0.0, 0.35, 0.6, 1.0}) {
            SimulationState s = test::RandomState(side[0], side[1], p, seed++);
            const bool spans = s.maxLabel != 0 && FindNewPath(s);
            s.displacement = std::make_unique<Matrix>(side[0], side[1]);
            for (std::int32_t& v : *s.displacement)
                v = draw() % 16 == 0 ? 2 : std::int32_t(draw() % 2);
            for (std::uint32_t n = 1; n <= kMaxReduction; ++n) {
                const std::size_t stride = ReducedSide(side[0], n) + n % 3;
                for (int bits = 0; bits < 8; ++bits) {
                    const DisplayFlags flags{(bits & 1) != 0, (bits & 2) != 0 && spans,
                                             (bits & 4) != 0};
                    std::vector<std::uint32_t> reference(stride * ReducedSide(side[1], n),
                                                         0xDEADBEEF);
                    ComposeReducedReference(s, flags, n, reference.data(), stride, 0xFF000000u);
                    for (const std::uint32_t threads : {1u, 3u}) {
                        std::vector<std::uint32_t> fast(reference.size(), 0xDEADBEEF);
                        ComposeReduced(s, flags, n, fast.data(), stride, 0xFF000000u, threads);
                        ASSERT_EQ(fast, reference)
                            << side[0] << " x " << side[1] << " p " << p << " at 1/" << n
                            << " flags " << bits << " threads " << threads;
                    }
                }
            }
        }
    }
}

// At 1/1 the picture is ComposeImage's, word for word.
TEST(ComposeReduced, AtOneIsThePictureOfEveryCell) {
    SimulationState s = test::RandomState(40, 30, 0.75, 5);
    ASSERT_TRUE(FindNewPath(s));
    for (const DisplayFlags flags : {DisplayFlags{}, DisplayFlags{true, true, false}}) {
        std::vector<std::uint32_t> whole(40 * 30);
        ComposeImage(s, flags, whole.data(), 40);
        EXPECT_EQ(Reduced(s, flags, 1, 40), whole);
    }
}

// Another colour table (the calm colouring's) goes through the same rule.
TEST(ComposeReduced, TakesAnotherColourTableByTheSameRule) {
    SimulationState s = test::RandomState(50, 45, 0.55, 9);
    std::vector<std::uint32_t> table(s.colours->Size());
    for (std::size_t k = 0; k < table.size(); ++k) {
        table[k] = 0x00123456u + std::uint32_t(k) * 7919u % 0x00FFFFFFu;
    }
    for (const std::uint32_t n : {2u, 5u, 16u}) {
        std::vector<std::uint32_t> with(ReducedSide(50, n) * ReducedSide(45, n));
        ComposeReducedWith(s, {}, table.data(), n, with.data(), ReducedSide(50, n));
        for (std::size_t k = 0; k < table.size(); ++k) {
            (*s.colours)[k] = table[k];
        }
        std::vector<std::uint32_t> reference(with.size());
        ComposeReducedReference(s, {}, n, reference.data(), ReducedSide(50, n));
        EXPECT_EQ(with, reference) << "1/" << n;
    }
}

}  // namespace
}  // namespace feldorin
