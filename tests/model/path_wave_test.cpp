// SPDX-License-Identifier: GPL-3.0-or-later
// The compact path wave (bytes, distances modulo 3, a list of positions per level) against the
// literal one (32-bit distances, a deque of cells), cell for cell, from every inlet of many random
// lattices, thin shapes and grids no largest cluster gives, and so is the line straight across
// wherever it is taken; and the inlet drawn on the lattice against the draw on its 0/1 grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model/lattice/lattice.h"
#include "model/path/inlet.h"
#include "model/path/path.h"
#include "model/path/path_reference.h"
#include "model/path/path_wave.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

using test::GridText;
using test::LatticeFamily;
using test::RandomBinaryGrid;
using test::RandomState;

std::vector<Cell> Cells(const CellPath& path) {
    return std::vector<Cell>(path.begin(), path.end());
}

// Both waves from `inlet` over the cells of `grid` holding 1 on `threads` threads for the copy.
testing::AssertionResult SamePathFrom(const Matrix& grid, Cell inlet, std::uint32_t threads) {
    ByteGrid bytes(grid.rows, grid.cols);
    bytes.FillFromLattice(grid, 1, threads);
    Matrix words(grid);
    const std::vector<Cell> fast = Cells(*ShortestPath(bytes, inlet));
    const std::vector<Cell> literal = Cells(*ShortestPathReference(words, inlet));
    const auto straight = StraightPathAcross(grid, 1, inlet);
    if (fast == literal && (!straight || Cells(*straight) == literal)) {
        return testing::AssertionSuccess();
    }
    auto failure = testing::AssertionFailure();
    failure << grid.rows << " x " << grid.cols << " from (" << inlet.x << ", " << inlet.y << ")\n"
            << GridText(grid) << "lengths " << fast.size() << " and " << literal.size();
    if (straight) {
        failure << ", straight across " << straight->Size();
    }
    return failure;
}

// The 0/1 grid of the largest cluster; every one of its left-edge cells as the inlet.
void ExpectSameFromEveryInlet(const SimulationState& state, std::uint32_t threads) {
    const auto grid = MakeMaxClusterGrid(state);
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(grid->cols); ++y) {
        if (grid->Element(0, y) == 1) {
            ASSERT_TRUE(SamePathFrom(*grid, {0, y}, threads));
        }
    }
}

class PathWaveMatchesLiteral : public testing::TestWithParam<LatticeFamily> {};

TEST_P(PathWaveMatchesLiteral, FromEveryInletOfTheLargestCluster) {
    const LatticeFamily& f = GetParam();
    std::mt19937 pick(20261220u);
    for (int n = 0; n < f.count; ++n) {
        const auto rows = std::uniform_int_distribution<std::uint32_t>(f.minRows, f.maxRows)(pick);
        const auto cols = std::uniform_int_distribution<std::uint32_t>(f.minCols, f.maxCols)(pick);
        const double p = std::uniform_real_distribution<>(f.minP, f.maxP)(pick);
        const SimulationState state =
            RandomState(rows, cols, p, static_cast<std::uint32_t>(pick()));
        if (state.maxLabel != 0) {
            ExpectSameFromEveryInlet(state, 1 + n % 4);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lattices, PathWaveMatchesLiteral,
    testing::Values(LatticeFamily{"Small", 1, 12, 1, 12, 0.5, 1.0, 400},
                    LatticeFamily{"Medium", 13, 64, 13, 64, 0.55, 1.0, 60},
                    LatticeFamily{"Large", 200, 400, 200, 400, 0.59, 0.75, 6},
                    LatticeFamily{"OneOrTwoAcross", 1, 2, 2, 200, 0.7, 1.0, 150},
                    LatticeFamily{"OneOrTwoDown", 2, 200, 1, 2, 0.8, 1.0, 150},
                    LatticeFamily{"ThreeAcross", 3, 3, 2, 200, 0.6, 1.0, 80},
                    LatticeFamily{"ThreeDown", 2, 200, 3, 3, 0.6, 1.0, 80},
                    LatticeFamily{"LongAndNarrow", 100, 300, 4, 8, 0.6, 1.0, 20},
                    LatticeFamily{"ShortAndWide", 4, 8, 100, 300, 0.6, 1.0, 20}),
    [](const auto& p) { return std::string(p.param.name); });

// Full lattices: from every inlet the line straight across is the path (one row excepted, where
// the wave ends beside the inlet), the same as the wave's; a single gap in that column, anywhere
// on it, and the line is refused.
TEST(StraightPathAcross, OnFullLatticesFromEveryInlet) {
    const struct {
        std::uint32_t rows, cols;
    } shapes[] = {{1, 1}, {1, 9},  {2, 1}, {2, 2},  {2, 17},
                  {9, 1}, {17, 2}, {3, 3}, {7, 13}, {40, 40}};
    for (const auto& shape : shapes) {
        Matrix grid(shape.rows, shape.cols);
        std::fill(grid.begin(), grid.end(), 1);
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(shape.cols); ++y) {
            EXPECT_EQ(StraightPathAcross(grid, 1, {0, y}) != nullptr, shape.rows >= 2);
            ASSERT_TRUE(SamePathFrom(grid, {0, y}, 1));
            for (std::int32_t x = 1; x < static_cast<std::int32_t>(shape.rows); ++x) {
                Matrix gap(grid);
                gap.Element(x, y) = 0;
                EXPECT_EQ(StraightPathAcross(gap, 1, {0, y}), nullptr)
                    << shape.rows << " x " << shape.cols << " gap at (" << x << ", " << y << ")";
                ASSERT_TRUE(SamePathFrom(gap, {0, y}, 1));
            }
        }
    }
}

// The whole of FindNewPath against the literal wave from the inlet it drew, on lattices dense
// enough for the line straight across to be open from many inlets: that line is read on the
// lattice's own labels, not on a 0/1 grid.
TEST(FindNewPathMatchesLiteral, OnDenseLatticesOfManyShapes) {
    std::mt19937 pick(5u);
    for (int n = 0; n < 400; ++n) {
        const auto rows = std::uniform_int_distribution<std::uint32_t>(1, 30)(pick);
        const auto cols = std::uniform_int_distribution<std::uint32_t>(1, 30)(pick);
        const double p = std::uniform_real_distribution<>(0.9, 1.0)(pick);
        SimulationState state = RandomState(rows, cols, p, static_cast<std::uint32_t>(pick()));
        if (!FindNewPath(state)) {
            continue;
        }
        const std::vector<Cell> path = Cells(*state.path);
        Matrix grid(*MakeMaxClusterGrid(state));
        ASSERT_EQ(path, Cells(*ShortestPathReference(grid, path.back())))
            << rows << " x " << cols << ", P = " << p;
    }
}

// Several clusters, an inlet anywhere on the left edge, waves that run dry before the outlet edge.
TEST(PathWaveMatchesLiteralOnArbitraryGrids, FromAnyLeftEdgeCell) {
    std::mt19937 pick(7u);
    for (int n = 0; n < 300; ++n) {
        const Matrix grid = RandomBinaryGrid(pick, 16);
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(grid.cols); ++y) {
            if (grid.Element(0, y) == 1) {
                ASSERT_TRUE(SamePathFrom(grid, {0, y}, 2)) << "grid " << n;
            }
        }
    }
}

TEST(DrawInlet, OnTheLatticeDrawsAsOnItsZeroOneGrid) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SimulationState state = RandomState(24, 5 + seed * 7, 0.62, seed);
        if (state.maxLabel == 0 ||
            std::none_of(state.lattice->Row(0).begin(), state.lattice->Row(0).end(),
                         [&](std::int32_t v) { return v == state.maxLabel; })) {
            continue;
        }
        const auto grid = MakeMaxClusterGrid(state);
        RandomSource onGrid = state.random;
        RandomSource onLattice = state.random;
        for (int draw = 0; draw < 5; ++draw) {
            ASSERT_EQ(DrawInlet(onLattice, *state.lattice, state.maxLabel),
                      DrawInlet(onGrid, *grid));
            ASSERT_EQ(onLattice.state, onGrid.state);
        }
    }
}

}  // namespace
}  // namespace feldorin
