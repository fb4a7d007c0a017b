// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/sizes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string_view>

#include "cli/commands.h"
#include "cli/limits.h"
#include "cli/little_endian.h"
#include "cli/sweep.h"
#include "cli/table.h"
#include "cli/work_farm.h"
#include "model/lattice/cluster_sizes.h"
#include "model/lattice/lattice.h"

namespace feldorin::cli {

namespace {

// What the samples of a unit, or all of a P's, add up to in one bin: the clusters and their
// squares, with and without each sample's largest cluster. Whole numbers, exact in any order.
struct BinSums {
    std::uint64_t clusters = 0;
    WideSum squares = 0;  // of up to 2^31 clusters over up to 2^32 samples
    std::uint64_t clustersWithout = 0;
    WideSum squaresWithout = 0;

    void Add(std::uint64_t count, std::uint64_t without) {
        clusters += count;
        squares += static_cast<WideSum>(count) * count;
        clustersWithout += without;
        squaresWithout += static_cast<WideSum>(without) * without;
    }

    void Add(const BinSums& unit) {
        clusters += unit.clusters;
        squares += unit.squares;
        clustersWithout += unit.clustersWithout;
        squaresWithout += unit.squaresWithout;
    }
};

void Add(std::vector<BinSums>& sums, const ClusterSizes& sizes) {
    for (std::size_t k = 0; k < sums.size(); ++k) {
        const std::uint64_t count = sizes.clusters[k];
        sums[k].Add(count, count - (sizes.largestBin == k ? 1 : 0));
    }
}

// A unit's sums as bytes, every field in full, so that the sums folded on the first process are
// exactly those made on any other.
constexpr std::size_t kBinBytes = 2 * (8 + 16);

std::string Encode(const std::vector<BinSums>& sums) {
    std::string bytes;
    bytes.reserve(sums.size() * kBinBytes);
    for (const BinSums& s : sums) {
        AppendLittleEndian(bytes, s.clusters);
        AppendWide(bytes, s.squares);
        AppendLittleEndian(bytes, s.clustersWithout);
        AppendWide(bytes, s.squaresWithout);
    }
    return bytes;
}

void Fold(std::vector<BinSums>& total, std::string_view bytes) {
    for (std::size_t k = 0; k < total.size(); ++k) {
        const std::size_t at = k * kBinBytes;
        BinSums unit;
        unit.clusters = ReadLittleEndian(bytes, at);
        unit.squares = ReadWide(bytes, at + 8);
        unit.clustersWithout = ReadLittleEndian(bytes, at + 24);
        unit.squaresWithout = ReadWide(bytes, at + 32);
        total[k].Add(unit);
    }
}

// The units, with the settings their samples are made by and the bins of their sums.
struct UnitLayout : SampleUnits {
    explicit UnitLayout(const SizesSettings& s)
        : SampleUnits{s.samples, s.probabilities},
          settings(s),
          bins(ClusterSizeBins(std::uint64_t{s.size.x} * s.size.y)) {}
    const SizesSettings& settings;
    std::uint32_t bins;
};

// A thread's state and label counts, kept from sample to sample, and the samples of a unit made
// in them; a unit gives up between samples when the job stops.
FarmPlan::Runner UnitRunner(const UnitLayout& layout) {
    struct Worker {
        SimulationState state;
        std::vector<std::uint32_t> labelCells;
    };
    auto worker = std::make_shared<Worker>();
    worker->state.boundary = layout.settings.boundary;
    return [&layout, worker](std::uint64_t unit,
                             const std::atomic<bool>& stop) -> std::optional<std::string> {
        const SizesSettings& settings = layout.settings;
        std::vector<BinSums> sums(layout.bins);
        for (std::uint32_t i = layout.First(unit); i < layout.First(unit) + layout.Count(unit);
             ++i) {
            if (stop.load()) {
                return std::nullopt;
            }
            ReplaceWithSample(worker->state, settings.size, layout.P(unit), settings.generator,
                              settings.seed, i);
            Add(sums, CountClusterSizes(worker->state, worker->labelCells));
        }
        return Encode(sums);
    };
}

// A P's rows, one a bin: the means per cell over the samples, and n_s the mean over the bin's
// 2^k sizes (a division by 2^k, exact).
void Summarise(double p, const std::vector<BinSums>& sums, const SizesSettings& settings,
               std::vector<SizesRow>& rows) {
    const double n = settings.samples;
    const double cells = static_cast<double>(std::uint64_t{settings.size.x} * settings.size.y);
    for (std::size_t k = 0; k < sums.size(); ++k) {
        const BinSums& s = sums[k];
        const int bin = static_cast<int>(k);
        SizesRow row;
        row.p = p;
        row.sLow = std::uint64_t{1} << k;
        row.sHigh = (std::uint64_t{2} << k) - 1;
        row.clustersPerCell = static_cast<double>(s.clusters) / (n * cells);
        row.ns = std::ldexp(row.clustersPerCell, -bin);
        if (const auto se = IntegerStandardError(settings.samples, s.clusters, s.squares)) {
            row.nsSe = std::ldexp(*se / cells, -bin);
        }
        row.clustersPerCellWithoutLargest = static_cast<double>(s.clustersWithout) / (n * cells);
        row.nsWithoutLargest = std::ldexp(row.clustersPerCellWithoutLargest, -bin);
        if (const auto se =
                IntegerStandardError(settings.samples, s.clustersWithout, s.squaresWithout)) {
            row.nsWithoutLargestSe = std::ldexp(*se / cells, -bin);
        }
        rows.push_back(row);
    }
}

TableCell Decimal(double v) {
    return TableCell(v);
}

constexpr TableColumn<SizesRow> kColumns[] = {
    {"p", [](const SizesRow& r, bool) { return Decimal(r.p); }},
    {"s_low", [](const SizesRow& r, bool) { return TableCell(r.sLow); }},
    {"s_high", [](const SizesRow& r, bool) { return TableCell(r.sHigh); }},
    {"clusters_per_cell", [](const SizesRow& r, bool) { return Decimal(r.clustersPerCell); }},
    {"n_s", [](const SizesRow& r, bool) { return Decimal(r.ns); }},
    {"n_s_se", [](const SizesRow& r, bool) { return OptionalCell(r.nsSe); }},
    {"clusters_per_cell_without_largest",
     [](const SizesRow& r, bool) { return Decimal(r.clustersPerCellWithoutLargest); }},
    {"n_s_without_largest", [](const SizesRow& r, bool) { return Decimal(r.nsWithoutLargest); }},
    {"n_s_without_largest_se",
     [](const SizesRow& r, bool) { return OptionalCell(r.nsWithoutLargestSe); }},
};

}  // namespace

// A thread holds its lattice with the labelling's needs (LatticeJobBytesPerCell without ops) and,
// beside them from one sample to the next, its label counts: four bytes for each label, at most
// one label per two cells (and one). Once, the table: a row for every bin of every P, with its
// text (a large lattice has 32 bins, and --p up to 100000 values).
SizesSettings PlanSizes(const SizesSettings& settings) {
    constexpr std::uint64_t kLabelCountBytesPerCell = sizeof(std::uint32_t) / 2;
    constexpr std::uint64_t kRowBytes = sizeof(SizesRow) + 512;
    const std::uint64_t bytesPerCell = LatticeJobBytesPerCell({}) + kLabelCountBytesPerCell;
    const std::uint64_t rows =
        settings.probabilities.size() *
        std::uint64_t{ClusterSizeBins(std::uint64_t{settings.size.x} * settings.size.y)};
    SizesSettings planned = settings;
    planned.threads =
        ThreadsThatFit(settings.size, {bytesPerCell, kThreadAddressSpace, rows * kRowBytes},
                       settings.threads, "each sample");
    return planned;
}

// The units are spread over the threads of every process (RunFarm) and come back to the first in
// unit order, where each P's sums are folded and, after its last unit, written out as its rows.
std::vector<SizesRow> RunSizes(const SizesSettings& settings) {
    const UnitLayout layout{settings};
    std::vector<SizesRow> rows;
    std::vector<BinSums> total(layout.bins);
    FarmPlan plan;
    plan.units = layout.Units();
    plan.threads = static_cast<unsigned>(std::min<std::uint64_t>(settings.threads, plan.units));
    plan.makeRunner = [&layout] { return UnitRunner(layout); };
    plan.resultFits = [&](std::uint64_t, std::size_t size) {
        return size == layout.bins * kBinBytes;
    };
    plan.accept = [&](std::uint64_t unit, std::string_view bytes) {
        Fold(total, bytes);
        if (layout.LastOfItsP(unit)) {
            Summarise(layout.P(unit), total, settings, rows);
            total.assign(layout.bins, BinSums{});
        }
    };
    plan.samplesOf = [&](std::uint64_t unit) { return layout.Count(unit); };
    plan.samples = std::uint64_t{settings.samples} * settings.probabilities.size();
    plan.probabilityOf = [&](std::uint64_t unit) { return layout.P(unit); };
    plan.progress = settings.progress;
    plan.checkpoint = settings.checkpoint;
    plan.job = SampledJobText("sizes", settings.size, settings.samples, settings.seed, kUnitSamples,
                              settings.generator, settings.boundary, settings.probabilities);
    RunFarm(plan);
    return rows;
}

std::string SizesCsv(const std::vector<SizesRow>& rows) {
    return TableCsv<SizesRow>(kColumns, rows, false);
}

std::string SizesJson(const std::vector<SizesRow>& rows) {
    return TableJson<SizesRow>(kColumns, rows, false);
}

}  // namespace feldorin::cli
