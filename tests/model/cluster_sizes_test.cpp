// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/lattice/cluster_sizes.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "model/lattice/lattice.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

using test::RandomState;
using test::StateFromText;

// The bins counted straight from the labels: each label's cells in a map, each cluster placed by
// walking the bins' bounds up from 1.
ClusterSizes DirectCount(const SimulationState& state) {
    std::map<std::int32_t, std::uint64_t> cells;
    for (const std::int32_t value : *state.lattice) {
        if (value != 0) {
            ++cells[value];
        }
    }
    const auto binOf = [](std::uint64_t size) {
        std::uint32_t k = 0;
        while (size >= std::uint64_t{2} << k) {
            ++k;
        }
        return k;
    };
    ClusterSizes sizes;
    sizes.clusters.assign(binOf(state.lattice->Size()) + 1, 0);
    for (const auto& [label, size] : cells) {
        ++sizes.clusters[binOf(size)];
        if (label == state.maxLabel) {
            sizes.largestBin = binOf(size);
        }
    }
    return sizes;
}

void ExpectSame(const ClusterSizes& counted, const ClusterSizes& expected) {
    EXPECT_EQ(counted.clusters, expected.clusters);
    EXPECT_EQ(counted.largestBin, expected.largestBin);
}

TEST(ClusterSizes, DrawnLatticeByBin) {
    // Clusters of 1, 1, 2, 3, 4 and 7 cells on 8 × 5 = 40 cells: bins 1, 2-3, 4-7, 8-15, 16-31
    // and 32-63.
    const SimulationState s = StateFromText({
        "#.##.###",
        "........",
        "###.####",
        "..#.#..#",
        "....#.#.",
    });
    const ClusterSizes sizes = CountClusterSizes(s);
    EXPECT_EQ(sizes.clusters, (std::vector<std::uint64_t>{2, 2, 2, 0, 0, 0}));
    ASSERT_TRUE(sizes.largestBin.has_value());
    EXPECT_EQ(*sizes.largestBin, 2u) << "the cluster of 7 lies in 4 .. 7";
    ExpectSame(sizes, DirectCount(s));
}

// Without a cluster of two cells there is no largest cluster to leave out.
TEST(ClusterSizes, SingleCellsOnlyHaveNoLargest) {
    const SimulationState s = StateFromText({
        "#.#.#",
        ".#.#.",
        "#.#.#",
    });
    const ClusterSizes sizes = CountClusterSizes(s);
    EXPECT_EQ(sizes.clusters, (std::vector<std::uint64_t>{8, 0, 0, 0}));
    EXPECT_EQ(sizes.largestBin, std::nullopt);

    const SimulationState empty = StateFromText({"...", "..."});
    EXPECT_EQ(CountClusterSizes(empty).clusters, (std::vector<std::uint64_t>{0, 0, 0}));
    EXPECT_EQ(CountClusterSizes(empty).largestBin, std::nullopt);
}

// A full lattice is one cluster of X · Y cells, in the last bin whether or not X · Y is a power
// of two; a single full cell is a cluster but not a largest one.
TEST(ClusterSizes, FullLatticeIsOneClusterInTheLastBin) {
    const struct {
        std::uint32_t x, y;
        std::vector<std::uint64_t> clusters;
        std::optional<std::uint32_t> largestBin;
    } cases[] = {
        {4, 4, {0, 0, 0, 0, 1}, 4},
        {3, 5, {0, 0, 0, 1}, 3},
        {1, 2, {0, 1}, 1},
        {1, 1, {1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "x" + std::to_string(c.y));
        const SimulationState s = RandomState(c.x, c.y, 1.0, 5);
        const ClusterSizes sizes = CountClusterSizes(s);
        EXPECT_EQ(sizes.clusters, c.clusters);
        EXPECT_EQ(sizes.largestBin, c.largestBin);
    }
}

// Lattices of InitializeLattice (with colours) and of LabelClusters alone (without), one
// working store for all of them, large and small in turn, so that nothing of one lattice's
// counts is left to the next.
TEST(ClusterSizes, MatchesTheDirectCountOnRandomLattices) {
    std::vector<std::uint32_t> labelCells;
    std::mt19937 pick(2026);
    for (int n = 0; n < 200; ++n) {
        const auto x = std::uniform_int_distribution<std::uint32_t>(1, n % 2 == 0 ? 90 : 9)(pick);
        const auto y = std::uniform_int_distribution<std::uint32_t>(1, n % 2 == 0 ? 70 : 9)(pick);
        const double p = std::uniform_real_distribution<>(0.0, 1.0)(pick);
        SCOPED_TRACE(std::to_string(x) + "x" + std::to_string(y) + " p " + std::to_string(p));
        SimulationState s = RandomState(x, y, p, static_cast<std::uint32_t>(n));
        ExpectSame(CountClusterSizes(s, labelCells), DirectCount(s));
        s.colours.reset();
        ExpectSame(CountClusterSizes(s, labelCells), DirectCount(s));
    }
}

}  // namespace
}  // namespace feldorin
