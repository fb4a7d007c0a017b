// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "model/core/boundary.h"

namespace feldorin::cli {

struct SizesSettings {
    LatticeSize size;
    std::vector<double> probabilities;
    std::uint32_t samples = 1;
    // Sample i of the seed's samples (ReplaceWithSample): with the window generator the seed is
    // below 2^32 and sample i is seeded with seed + i (modulo 2^32).
    Generator generator = Generator::Philox;
    std::uint64_t seed = 0;
    // The samples' `boundary`, which the labelling honours.
    Boundary boundary = Boundary::Open;
    unsigned threads = 1;
    bool progress = false;  // a progress bar on standard error
    // Where finished units are kept, so that a run started again skips them; empty for none.
    std::string checkpoint;
};

// One bin of the cluster size distribution at one P: the clusters of sLow = 2^k to
// sHigh = 2^(k+1) − 1 cells (ClusterSizes), over the samples.
struct SizesRow {
    double p = 0;
    std::uint64_t sLow = 0;
    std::uint64_t sHigh = 0;
    // The bin's clusters per cell, the mean over the samples, and n_s, the clusters of one size
    // per cell averaged over the bin's sizes: clustersPerCell / 2^k. The standard error is n_s's,
    // over the samples; absent below two.
    double clustersPerCell = 0;
    double ns = 0;
    std::optional<double> nsSe;
    // The same with every sample's largest cluster (maxLabel's) left out.
    double clustersPerCellWithoutLargest = 0;
    double nsWithoutLargest = 0;
    std::optional<double> nsWithoutLargestSe;
};

// The settings with no more threads than the memory holds samples at once (each thread labels
// one lattice and counts its clusters). Throws UsageError when not even one fits.
SizesSettings PlanSizes(const SizesSettings& settings);

// Labels every sample and counts its clusters by size, spread over settings.threads threads of
// every process of the ProcessGroup (a collective call; the rows are those of the first process,
// empty on the others): for each P in the order given, one row for each of the
// ClusterSizeBins(X · Y) bins, empty ones included, so that the table's shape depends on the
// size alone. The counts are summed as exact integers, so every figure depends on the settings
// alone, not on the processes, the threads, nor on how often the run was stopped and taken up
// again from its checkpoint. A thread that cannot be started or a sample that fails on any
// process ends the run once every started thread has finished: RunError, StorageError or
// std::bad_alloc.
std::vector<SizesRow> RunSizes(const SizesSettings& settings);

// The table as CSV with a header line, or as a JSON array of objects with the same keys.
std::string SizesCsv(const std::vector<SizesRow>& rows);
std::string SizesJson(const std::vector<SizesRow>& rows);

}  // namespace feldorin::cli
