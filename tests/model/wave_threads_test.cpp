// SPDX-License-Identifier: GPL-3.0-or-later
// The waves' passes over the whole grid (the copies from the lattice, the displacement's settling)
// cut into bands on several threads: the same path, displacement grid and generator state for every
// thread count, on lattices large enough to be cut; and the displacement's searches side by side
// on threads, against the literal engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "model/displacement/displacement.h"
#include "model/displacement/displacement_reference.h"
#include "model/labelling/fast_lattice.h"
#include "model/lattice/lattice.h"
#include "model/path/path.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

struct Outcome {
    std::vector<Cell> path;
    std::vector<std::int32_t> displacement;
    std::uint32_t generator = 0;
    bool operator==(const Outcome&) const = default;
};

// A path, then a displacement, on a copy of `state` with `threads` threads for their passes.
Outcome RunOn(const SimulationState& state, std::uint32_t threads) {
    SimulationState s;
    s.lattice = std::make_unique<Matrix>(*state.lattice);
    s.maxLabel = state.maxLabel;
    s.random = state.random;
    SetLatticeThreads(threads);
    Outcome o;
    if (FindNewPath(s)) {
        o.path.assign(s.path->begin(), s.path->end());
        InitDisplacement(s);
        o.displacement.assign(s.displacement->begin(), s.displacement->end());
    }
    o.generator = s.random.state;
    SetLatticeThreads(0);
    return o;
}

TEST(WaveThreads, EveryThreadCountGivesTheSamePathAndDisplacement) {
    const struct {
        std::uint32_t rows, cols;
        double p;
    } cases[] = {{700, 700, 0.6}, {1200, 300, 0.65}, {300, 1500, 0.62}, {523, 611, 0.8}};
    std::uint32_t seed = 11;
    for (const auto& c : cases) {
        const SimulationState state = test::RandomState(c.rows, c.cols, c.p, ++seed);
        const Outcome one = RunOn(state, 1);
        for (const std::uint32_t threads : {2u, 3u, 7u, 16u}) {
            EXPECT_TRUE(RunOn(state, threads) == one)
                << c.rows << " x " << c.cols << " on " << threads << " threads";
        }
    }
}

// The searches of every cut side by side from their first step (on small grids the default waits
// far longer than any race lasts), against the literal engine: the dead pieces they mark and the
// live one they find are the same whichever thread gets ahead.
TEST(WaveThreads, SearchesSideBySideDisplaceAsTheLiteralEngine) {
    std::uint32_t seed = 40;
    int compared = 0;
    for (const auto& [rows, cols, p] :
         {std::tuple{24u, 24u, 0.6}, std::tuple{40u, 32u, 0.62}, std::tuple{32u, 48u, 0.7},
          std::tuple{3u, 60u, 0.75}, std::tuple{60u, 2u, 0.9}, std::tuple{1u, 40u, 1.0}}) {
        for (int n = 0; n < 6; ++n) {
            SimulationState state = test::RandomState(rows, cols, p, ++seed);
            if (!MaxClusterSpans(state)) {
                continue;
            }
            const auto grid = MakeMaxClusterGrid(state);
            for (std::int32_t y = 0; y < static_cast<std::int32_t>(cols); y += 3) {
                if (grid->Element(0, y) != 1) {
                    continue;
                }
                Matrix literal(*grid);
                literal.Element(0, y) = 2;
                RunDisplacementReference({0, y}, literal);
                for (const auto& [threads, turns] : {std::pair{2u, 0u}, std::pair{4u, 1u}}) {
                    Matrix fast(*grid);
                    fast.Element(0, y) = 2;
                    RunDisplacementOn({0, y}, fast, threads, turns);
                    ++compared;
                    ASSERT_TRUE(std::equal(fast.begin(), fast.end(), literal.begin()))
                        << rows << " x " << cols << ", seed " << seed << ", inlet " << y << ", "
                        << threads << " threads\n"
                        << test::GridText(*grid) << "fast:\n"
                        << test::GridText(fast) << "literal:\n"
                        << test::GridText(literal);
                }
            }
        }
    }
    EXPECT_GT(compared, 40);
}

}  // namespace
}  // namespace feldorin
