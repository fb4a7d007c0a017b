// SPDX-License-Identifier: GPL-3.0-or-later
// The fast displacement against the literal one (a scratch copy and an outlet wave per candidate),
// grid for grid, on many random lattices from every inlet. The literal engine costs about
// (cells)² per run, so the lattices stay small; the thin and full shapes hit the edges of the
// acceptance rule, the arbitrary grids the inputs a largest cluster never gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "model/displacement/displacement.h"
#include "model/displacement/displacement_reference.h"
#include "model/lattice/lattice.h"
#include "model/path/path.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

using test::GridText;
using test::LatticeFamily;
using test::RandomBinaryGrid;
using test::RandomState;

// Both engines from `inlet` on copies of `grid`; true when they agree. On a mismatch, reports the
// grid and both results.
testing::AssertionResult SameFrom(const Matrix& grid, Cell inlet) {
    Matrix fast(grid);
    Matrix literal(grid);
    fast.Element(inlet) = 2;
    literal.Element(inlet) = 2;
    RunDisplacement(inlet, fast);
    RunDisplacementReference(inlet, literal);
    if (std::equal(fast.begin(), fast.end(), literal.begin())) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << grid.rows << " x " << grid.cols << " from (" << inlet.x << ", " << inlet.y << ")\n"
           << GridText(grid) << "fast:\n"
           << GridText(fast) << "literal:\n"
           << GridText(literal);
}

// Every inlet of the largest cluster's left edge, on `count` random lattices.
class DisplacementMatchesLiteral : public testing::TestWithParam<LatticeFamily> {};

TEST_P(DisplacementMatchesLiteral, FromEveryInletOfTheLargestCluster) {
    const LatticeFamily& family = GetParam();
    std::mt19937 pick(20261220u + static_cast<unsigned>(family.count));
    const auto between = [&pick](std::uint32_t lo, std::uint32_t hi) {
        return std::uniform_int_distribution<std::uint32_t>(lo, hi)(pick);
    };
    int spanning = 0;
    for (int n = 0; n < family.count; ++n) {
        const std::uint32_t rows = between(family.minRows, family.maxRows);
        const std::uint32_t cols = between(family.minCols, family.maxCols);
        const double p =
            family.minP + (family.maxP - family.minP) * std::uniform_real_distribution<>()(pick);
        SimulationState state = RandomState(rows, cols, p, static_cast<std::uint32_t>(n + 1));
        if (!MaxClusterSpans(state)) {
            continue;
        }
        ++spanning;
        const auto grid = MakeMaxClusterGrid(state);
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(cols); ++y) {
            if (grid->Element(0, y) == 1) {
                ASSERT_TRUE(SameFrom(*grid, {0, y})) << "P = " << p << ", seed " << n + 1;
            }
        }
    }
    // The family must actually exercise the engines.
    EXPECT_GE(spanning, family.count / 4);
}

INSTANTIATE_TEST_SUITE_P(Lattices, DisplacementMatchesLiteral,
                         testing::Values(LatticeFamily{"Small", 2, 12, 2, 12, 0.55, 1.0, 300},
                                         LatticeFamily{"Medium", 13, 24, 13, 24, 0.55, 1.0, 16},
                                         LatticeFamily{"Large", 33, 64, 33, 64, 0.55, 0.65, 3},
                                         LatticeFamily{"NearlyFull", 16, 24, 16, 24, 0.9, 1.0, 4},
                                         LatticeFamily{"OneOrTwoAcross", 1, 2, 2, 64, 0.7, 1.0,
                                                       120},
                                         LatticeFamily{"OneOrTwoDown", 2, 64, 1, 2, 0.8, 1.0, 120},
                                         LatticeFamily{"ThreeAcross", 3, 3, 2, 64, 0.6, 1.0, 60},
                                         LatticeFamily{"ThreeDown", 2, 64, 3, 3, 0.6, 1.0, 120},
                                         LatticeFamily{"LongAndNarrow", 40, 64, 4, 8, 0.6, 1.0, 12},
                                         LatticeFamily{"ShortAndWide", 4, 8, 40, 64, 0.6, 1.0, 12}),
                         [](const auto& p) { return std::string(p.param.name); });

// Every cell in the cluster: the outlet corners, the first and last columns and both edges are
// where the literal wave's quirks show.
TEST(DisplacementMatchesLiteralOnFullLattices, FromEveryInlet) {
    for (std::uint32_t rows = 1; rows <= 12; ++rows) {
        for (std::uint32_t cols = 1; cols <= 12; ++cols) {
            Matrix grid(rows, cols);
            std::fill(grid.begin(), grid.end(), 1);
            for (std::int32_t y = 0; y < static_cast<std::int32_t>(cols); ++y) {
                ASSERT_TRUE(SameFrom(grid, {0, y}));
            }
        }
    }
}

// Grids no largest cluster gives: several clusters, a start anywhere, regions that never reached
// the outlet edge in the first place.
TEST(DisplacementMatchesLiteralOnArbitraryGrids, FromAnyDefendingCell) {
    std::mt19937 pick(7u);
    for (int n = 0; n < 100; ++n) {
        const Matrix grid = RandomBinaryGrid(pick, 12);
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(grid.rows); ++x) {
            for (std::int32_t y = 0; y < static_cast<std::int32_t>(grid.cols); ++y) {
                if (grid.Element(x, y) == 1) {
                    ASSERT_TRUE(SameFrom(grid, {x, y})) << "grid " << n;
                }
            }
        }
    }
}

}  // namespace
}  // namespace feldorin
