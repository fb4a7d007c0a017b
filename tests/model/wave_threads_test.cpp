// SPDX-License-Identifier: GPL-3.0-or-later
// The waves' passes over the whole grid (the copies from the lattice, the displacement's settling)
// cut into bands on several threads: the same path, displacement grid and generator state for every
// thread count, on lattices large enough to be cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "model/displacement/displacement.h"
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

}  // namespace
}  // namespace feldorin
