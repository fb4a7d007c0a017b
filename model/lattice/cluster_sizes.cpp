// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/lattice/cluster_sizes.h"

#include <bit>
#include <cassert>
#include <cstddef>

namespace feldorin {

namespace {

// The first cluster's label: 0 is an empty cell, and 1 an occupied cell while it is labelled.
constexpr std::int32_t kFirstLabel = 2;

}  // namespace

std::uint32_t ClusterSizeBins(std::uint64_t cells) {
    return static_cast<std::uint32_t>(std::bit_width(cells));
}

std::uint32_t ClusterSizeBin(std::uint64_t cells) {
    assert(cells >= 1 && "a cluster has a cell");
    return ClusterSizeBins(cells) - 1;
}

ClusterSizes CountClusterSizes(const SimulationState& state,
                               std::vector<std::uint32_t>& labelCells) {
    assert(state.lattice && "the lattice is labelled");
    const Matrix& lattice = *state.lattice;
    // The colour table names every label, so the counts are sized once; without it (a lattice
    // labelled by LabelClusters alone) they grow as labels appear.
    labelCells.assign(state.colours ? state.colours->Size() : 0, 0);
    for (const std::int32_t value : lattice) {
        if (value >= kFirstLabel) {
            const auto index = static_cast<std::size_t>(value - kFirstLabel);
            if (index >= labelCells.size()) {
                labelCells.resize(index + 1, 0);
            }
            ++labelCells[index];
        }
    }
    ClusterSizes sizes;
    sizes.clusters.assign(ClusterSizeBins(lattice.Size()), 0);
    for (const std::uint32_t cells : labelCells) {
        // A label with no cell is none of this lattice's clusters.
        if (cells != 0) {
            ++sizes.clusters[ClusterSizeBin(cells)];
        }
    }
    if (state.maxLabel != 0) {
        const auto index = static_cast<std::size_t>(state.maxLabel - kFirstLabel);
        assert(index < labelCells.size() && labelCells[index] >= 2 && "maxLabel names a cluster");
        sizes.largestBin = ClusterSizeBin(labelCells[index]);
    }
    return sizes;
}

ClusterSizes CountClusterSizes(const SimulationState& state) {
    std::vector<std::uint32_t> labelCells;
    return CountClusterSizes(state, labelCells);
}

}  // namespace feldorin
