// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <tuple>
#include <vector>

#include "model/core/cancellation.h"
#include "model/displacement/displacement.h"
#include "model/lattice/lattice.h"
#include "model/path/inlet.h"
#include "model/path/path.h"
#include "model/replay/invasion_replay.h"
#include "model/replay/path_replay.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

// The literal rule, step by step: each candidate's own wave over the grid as it is, from the
// unmarked candidate, reaching when it pushes a cell of the outlet edge.
bool ReachesOutletLiterally(const Matrix& grid, Cell start) {
    std::vector<std::uint8_t> seen(grid.Size(), 0);
    std::deque<Cell> queue{start};
    const auto outlet = static_cast<std::int32_t>(grid.rows) - 1;
    while (!queue.empty()) {
        const Cell front = queue.front();
        queue.pop_front();
        for (const Cell n : Neighbours(front)) {
            if (grid.At(n.x, n.y) != 1 || seen[grid.Position(n)]) {
                continue;
            }
            if (n.x == outlet) {
                return true;
            }
            seen[grid.Position(n)] = 1;
            queue.push_back(n);
        }
    }
    return false;
}

// Defending cells that connect through defending cells to the outlet edge, by a fresh search.
std::vector<std::uint8_t> ConnectedToOutlet(const Matrix& grid) {
    std::vector<std::uint8_t> reached(grid.Size(), 0);
    std::deque<Cell> queue;
    const auto outlet = static_cast<std::int32_t>(grid.rows) - 1;
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(grid.cols); ++y) {
        if (grid.Element(outlet, y) == 1) {
            reached[grid.Position(outlet, y)] = 1;
            queue.push_back({outlet, y});
        }
    }
    while (!queue.empty()) {
        const Cell front = queue.front();
        queue.pop_front();
        for (const Cell n : Neighbours(front)) {
            if (grid.At(n.x, n.y) == 1 && !reached[grid.Position(n)]) {
                reached[grid.Position(n)] = 1;
                queue.push_back(n);
            }
        }
    }
    return reached;
}

// The forward brute force: the wave run literally, recording the order it takes cells in and,
// after each step, which defending cells can no longer reach the outlet edge.
struct Forward {
    std::vector<Cell> order;
    std::vector<TrappedCell> trapped;
};

Forward RunForward(Matrix& grid, Cell inlet) {
    Forward forward;
    grid.Element(inlet) = 2;
    std::vector<std::uint8_t> cut(grid.Size(), 0);
    const auto step = [&] {
        const std::vector<std::uint8_t> reached = ConnectedToOutlet(grid);
        for (std::size_t at = 0; at < grid.Size(); ++at) {
            if (grid.data()[at] == 1 && !reached[at] && !cut[at]) {
                cut[at] = 1;
                forward.trapped.push_back(
                    {{std::int32_t(at / grid.cols), std::int32_t(at % grid.cols)},
                     std::uint32_t(forward.order.size() - 1)});
            }
        }
    };
    forward.order.push_back(inlet);
    step();
    for (std::size_t next = 0; next < forward.order.size(); ++next) {
        for (const Cell n : Neighbours(forward.order[next])) {
            if (grid.At(n.x, n.y) == 1 && ReachesOutletLiterally(grid, n)) {
                grid.Element(n) = 2;
                forward.order.push_back(n);
                step();
            }
        }
    }
    // Cells cut off at a step but displaced later were never trapped at the end.
    std::erase_if(forward.trapped, [&](const TrappedCell& t) { return grid.Element(t.cell) != 1; });
    return forward;
}

class ReplayOnRandomLattices : public ::testing::TestWithParam<std::tuple<double, std::uint32_t>> {
};

TEST_P(ReplayOnRandomLattices, OrderAndCutsMatchTheLiteralWaveRunForward) {
    const auto [p, sizeSeed] = GetParam();
    int spanning = 0;
    std::size_t trapped = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SimulationState state =
            test::RandomState(8 + sizeSeed % 7, 6 + seed % 9, p, seed * 7919 + sizeSeed);
        if (!MaxClusterSpans(state)) {
            continue;
        }
        ++spanning;
        RandomSource copy = state.random;
        const Cell inlet{0, DrawInlet(copy, *state.lattice, state.maxLabel)};
        InitDisplacement(state);
        ASSERT_EQ(state.displacement->Element(inlet), 2);

        auto literal = MakeMaxClusterGrid(state);
        const Forward forward = RunForward(*literal, inlet);
        ASSERT_TRUE(std::equal(literal->begin(), literal->end(), state.displacement->begin()))
            << test::GridText(*literal) << "\n"
            << test::GridText(*state.displacement);

        const InvasionReplay replay = ReplayInvasion(*state.displacement, inlet);
        EXPECT_EQ(replay.order, forward.order) << "seed " << seed;
        EXPECT_EQ(replay.trapped, forward.trapped) << "seed " << seed << "\n"
                                                   << test::GridText(*state.displacement);
        trapped += replay.trapped.size();
    }
    EXPECT_GT(spanning, 5);
    // Pockets are cut off at every density here, so the moments are really compared.
    EXPECT_GT(trapped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Densities, ReplayOnRandomLattices,
                         ::testing::Combine(::testing::Values(0.6, 0.66, 0.75, 0.9),
                                            ::testing::Values(1u, 2u, 3u, 4u, 5u)));

TEST(InvasionReplay, TakesCellsInWaveOrderAndCutsOffThePocketWhenItsNeckGoes) {
    // The stalk (2, 0), (2, 1) hangs off (2, 2): taking (2, 2) cuts it off from the outlet.
    SimulationState state = test::StateFromText({
        "..#..",
        "..#..",
        "#####",
        "#...#",
        "#####",
    });
    ASSERT_TRUE(MaxClusterSpans(state));
    auto grid = MakeMaxClusterGrid(state);
    const Cell inlet{0, 2};
    auto copy = std::make_unique<Matrix>(*grid);
    const Forward forward = RunForward(*copy, inlet);
    copy->Element(inlet) = 2;
    const InvasionReplay replay = ReplayInvasion(*copy, inlet);
    EXPECT_EQ(replay.order, forward.order);
    EXPECT_EQ(replay.trapped, forward.trapped);
    ASSERT_FALSE(replay.order.empty());
    EXPECT_EQ(replay.order.front(), inlet);
    // The first neighbour taken is the inlet's right one: the model's order.
    ASSERT_GT(replay.order.size(), 1u);
    EXPECT_EQ(replay.order[1], (Cell{1, 2}));
    EXPECT_TRUE(std::any_of(replay.trapped.begin(), replay.trapped.end(), [](const TrappedCell& t) {
        return t.cell == Cell{2, 0};
    }));
}

TEST(PathWaveReplay, FrontsAreTheDistancesAndTheShortestPathCrossesOneCellOfEach) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SimulationState state = test::RandomState(20, 15, 0.65, seed);
        if (!MaxClusterSpans(state)) {
            continue;
        }
        ASSERT_TRUE(FindNewPath(state));
        const CellPath& path = *state.path;
        const Cell inlet = path[path.Size() - 1];
        const PathWaveReplay wave = ReplayPathWave(*state.lattice, state.maxLabel, inlet);
        ASSERT_EQ(wave.Fronts(), path.Size()) << "seed " << seed;
        for (std::size_t k = 0; k < path.Size(); ++k) {
            const Cell on = path[path.Size() - 1 - k];
            const auto first = wave.cells.begin() + std::ptrdiff_t(wave.frontStart[k]);
            const auto last = wave.cells.begin() + std::ptrdiff_t(wave.frontStart[k + 1]);
            EXPECT_NE(std::find(first, last, on), last) << "seed " << seed << " front " << k;
        }
        // Only the last front touches the right edge.
        const auto beforeLast =
            wave.cells.begin() + std::ptrdiff_t(wave.frontStart[wave.Fronts() - 1]);
        EXPECT_TRUE(std::none_of(wave.cells.begin(), beforeLast, [&](Cell c) {
            return c.x == static_cast<std::int32_t>(state.lattice->rows) - 1;
        }));
    }
}

// Steps from `inlet` to every cell holding `label` (−1 where none lead), by relaxing every cell
// against its neighbours until nothing changes: slow, and with nothing of a queue's order in it.
std::vector<int> RelaxedDistances(const Matrix& lattice, std::int32_t label, Cell inlet) {
    std::vector<int> d(lattice.Size(), -1);
    d[lattice.Position(inlet)] = 0;
    for (bool changed = true; changed;) {
        changed = false;
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(lattice.rows); ++x) {
            for (std::int32_t y = 0; y < static_cast<std::int32_t>(lattice.cols); ++y) {
                int& at = d[lattice.Position(x, y)];
                if (lattice.Element(x, y) != label) {
                    continue;
                }
                for (const Cell n : Neighbours({x, y})) {
                    const int via = lattice.Inside(n.x, n.y) ? d[lattice.Position(n)] : -1;
                    if (via >= 0 && (at < 0 || via + 1 < at)) {
                        at = via + 1;
                        changed = true;
                    }
                }
            }
        }
    }
    return d;
}

// Every front whole: front k holds exactly the cells at distance k, in the order the wave meets
// them (the cells of front k − 1 in turn, each one's neighbours right, left, below, above); the
// fronts stop at the first that touches the right edge, or run out with the cluster.
TEST(PathWaveReplay, EveryFrontIsTheCellsAtItsDistanceInTheOrderTheWaveMeetsThem) {
    int reachEdge = 0, runOut = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        const double p = 0.55 + 0.05 * (seed % 6);
        SimulationState state = test::RandomState(6 + seed % 11, 5 + seed % 7, p, seed);
        if (state.maxLabel == 0) {
            continue;
        }
        const Matrix& lattice = *state.lattice;
        const std::int32_t outlet = static_cast<std::int32_t>(lattice.rows) - 1;
        // The inlet: the cluster's first left-edge cell if it has one, else its first cell.
        Cell inlet{-1, -1};
        for (std::int32_t x = 0; x <= outlet && inlet.x < 0; ++x) {
            for (std::int32_t y = 0; y < static_cast<std::int32_t>(lattice.cols); ++y) {
                if (lattice.Element(x, y) == state.maxLabel) {
                    inlet = {x, y};
                    break;
                }
            }
        }
        const std::vector<int> d = RelaxedDistances(lattice, state.maxLabel, inlet);
        int nearestOutlet = -1, farthest = 0;
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(lattice.cols); ++y) {
            const int at = d[lattice.Position(outlet, y)];
            if (at >= 0 && (nearestOutlet < 0 || at < nearestOutlet)) {
                nearestOutlet = at;
            }
        }
        for (const int at : d) {
            farthest = std::max(farthest, at);
        }
        (nearestOutlet >= 0 ? reachEdge : runOut) += 1;
        const std::size_t fronts = std::size_t(nearestOutlet >= 0 ? nearestOutlet : farthest) + 1;

        const PathWaveReplay wave = ReplayPathWave(lattice, state.maxLabel, inlet);
        ASSERT_EQ(wave.Fronts(), fronts) << "seed " << seed << "\n" << test::GridText(lattice);
        ASSERT_EQ(wave.frontStart.front(), 0u);
        ASSERT_EQ(wave.frontStart.back(), wave.cells.size());
        std::vector<Cell> expected{inlet};
        std::vector<std::uint8_t> listed(lattice.Size(), 0);
        listed[lattice.Position(inlet)] = 1;
        for (std::size_t k = 0; k < fronts; ++k) {
            const std::vector<Cell> front(
                wave.cells.begin() + std::ptrdiff_t(wave.frontStart[k]),
                wave.cells.begin() + std::ptrdiff_t(wave.frontStart[k + 1]));
            EXPECT_EQ(front, expected) << "seed " << seed << " front " << k;
            std::vector<Cell> next;
            for (const Cell c : expected) {
                for (const Cell n : Neighbours(c)) {
                    if (lattice.Inside(n.x, n.y) && d[lattice.Position(n)] == int(k) + 1 &&
                        listed[lattice.Position(n)] == 0) {
                        listed[lattice.Position(n)] = 1;
                        next.push_back(n);
                    }
                }
            }
            expected = std::move(next);
        }
    }
    // Both ends of the fronts are met: at the right edge, and with the cluster used up.
    EXPECT_GT(reachEdge, 5);
    EXPECT_GT(runOut, 5);
}

TEST(PathWaveReplay, AClusterThatNeverTouchesTheEdgeGivesAllItsFronts) {
    SimulationState state = test::StateFromText({
        "###..",
        "#.#..",
        "###..",
    });
    const PathWaveReplay wave = ReplayPathWave(*state.lattice, state.maxLabel, {0, 0});
    // Distances 0 to 4 around the ring of eight cells.
    EXPECT_EQ(wave.frontStart, (std::vector<std::size_t>{0, 1, 3, 5, 7, 8}));
}

TEST(Replays, StopWhenTheThreadsTokenIsCancelled) {
    SimulationState state = test::StateFromText({
        "#####",
        "#...#",
        "#####",
    });
    ASSERT_TRUE(MaxClusterSpans(state));
    Matrix grid = *MakeMaxClusterGrid(state);
    grid.Element(0, 0) = 2;
    CancelToken token;
    token.Cancel();
    const CancelScope scope(token);
    EXPECT_THROW(ReplayInvasion(grid, {0, 0}), OperationCancelled);
    EXPECT_THROW(ReplayPathWave(*state.lattice, state.maxLabel, {0, 0}), OperationCancelled);
}

}  // namespace
}  // namespace feldorin
