// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/core/simulation_state.h"

namespace feldorin {

// The clusters of a labelled lattice counted by size, in bins that double in width: the
// logarithmic binning of the cluster size distribution n_s.
struct ClusterSizes {
    // clusters[k]: the clusters (single occupied cells included) of 2^k to 2^(k+1) − 1 cells, for
    // k = 0 .. bit_width(X · Y) − 1, so that the largest possible cluster has a bin and the
    // number of bins depends on the size alone.
    std::vector<std::uint64_t> clusters;
    // The bin of `maxLabel`'s cluster, which it counts once; absent when `maxLabel` is 0.
    std::optional<std::uint32_t> largestBin;
};

// The bins of a lattice of `cells` cells: bit_width(cells), 0 for none.
std::uint32_t ClusterSizeBins(std::uint64_t cells);

// The bin of a cluster of `cells` cells (at least 1): bit_width(cells) − 1.
std::uint32_t ClusterSizeBin(std::uint64_t cells);

// Counts the clusters of `state`'s lattice, labelled by InitializeLattice (0 empty, labels from
// 2; `colours`, when present, has one entry per label). One pass over the lattice counts each
// label's cells into `labelCells`, then one over the labels bins them. `labelCells` is the
// caller's working storage, resized to one count per label (at most (X · Y + 1) / 2 labels, four
// bytes each) and kept for the next call, so that a run of samples allocates it once.
// Requires `lattice`. Throws std::bad_alloc when the counts cannot be had.
ClusterSizes CountClusterSizes(const SimulationState& state,
                               std::vector<std::uint32_t>& labelCells);

// The same with storage of its own.
ClusterSizes CountClusterSizes(const SimulationState& state);

}  // namespace feldorin
