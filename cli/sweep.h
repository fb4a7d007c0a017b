// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "model/stats/spanning_counts.h"
#include "model/stats/wilson_interval.h"

namespace feldorin::cli {

struct SweepSettings {
    LatticeSize size;
    std::vector<double> probabilities;
    std::uint32_t samples = 1;
    // Sample i of the seed's samples (ReplaceWithSample): with the window generator the seed is
    // below 2^32 and sample i is seeded with seed + i (modulo 2^32).
    Generator generator = Generator::Philox;
    std::uint64_t seed = 0;
    // On the torus a sample has no path nor displacement, and spanning is wrapping in x.
    Boundary boundary = Boundary::Open;
    unsigned threads = 1;
    // Draw a progress bar on standard error.
    bool progress = false;
    // Where finished samples are kept, so that a run started again skips them; empty for none.
    std::string checkpoint;
};

// The statistics of one P.
struct SweepRow {
    double p = 0;
    std::uint32_t samples = 0;
    std::uint32_t spanningSamples = 0;
    double spanning = 0;
    double spanningLow = 0;
    double spanningHigh = 0;
    double largestFraction = 0;
    // Means over the spanning samples; absent when no sample spans.
    std::optional<double> pathLength;
    std::optional<double> displacedFraction;
    // Wall-clock time of the P's samples.
    double seconds = 0;
    // The standard errors of the means above, over the samples each is the mean of; absent
    // below two of them.
    std::optional<double> spanningSe;
    std::optional<double> largestFractionSe;
    std::optional<double> pathLengthSe;
    std::optional<double> displacedFractionSe;
    // The probability that a cell is occupied, as the generator draws at P.
    double occupation = 0;
    // The samples with a cluster spanning each way (SpanningCounts, written by
    // cli/spanning_columns.h); absent where samples an older feldorin-cli recorded are in.
    std::optional<SpanningCounts> spanningCounts;
};

// The occupation threshold of P for the generator (OccupationThreshold, PhiloxThreshold), and
// the probability that a cell is occupied at it: the threshold over the draws' range, 2^15 or
// 2^32.
std::uint64_t GeneratorThreshold(double p, Generator generator);
double OccupationProbability(std::uint64_t threshold, Generator generator);

// A unit of work of a run of many samples of each P (sweep's and sizes'): up to this many
// consecutive samples of one P, as a curve's blocks. Small enough that the last units leave no
// thread idle for long; large enough that handing one out and recording it cost nothing beside
// its samples.
inline constexpr std::uint32_t kUnitSamples = 16;

// Where such units lie: those of each P in turn, each P's in sample order.
struct SampleUnits {
    std::uint32_t samples;
    const std::vector<double>& probabilities;
    std::uint64_t perP = (samples + std::uint64_t{kUnitSamples} - 1) / kUnitSamples;

    std::uint64_t Units() const { return perP * probabilities.size(); }
    double P(std::uint64_t unit) const {
        return probabilities[static_cast<std::size_t>(unit / perP)];
    }
    bool LastOfItsP(std::uint64_t unit) const { return unit % perP == perP - 1; }
    std::uint32_t First(std::uint64_t unit) const {
        return static_cast<std::uint32_t>(unit % perP * kUnitSamples);
    }
    std::uint32_t Count(std::uint64_t unit) const {
        return std::min(samples - First(unit), kUnitSamples);
    }
};

// The text a checkpoint of `command` keeps of its job, runs of many samples of each P cut into
// units of `unitSamples` (sweep's and sizes'): every argument the samples depend on, the
// probabilities as the shortest decimals that read back as the same doubles.
std::string SampledJobText(std::string_view command, LatticeSize size, std::uint32_t samples,
                           std::uint64_t seed, std::uint32_t unitSamples, Generator generator,
                           Boundary boundary, const std::vector<double>& probabilities);

// The settings with no more threads than the memory holds samples at once (each thread works on
// one sample: its lattice, path and displacement). Throws UsageError when not even one fits.
SweepSettings PlanSweep(const SweepSettings& settings);

// Runs every sample, spread over settings.threads threads of every process of the ProcessGroup
// (a collective call; the rows are those of the first process, empty on the others). Every
// figure but `seconds` depends only on the settings, not on the processes, the threads, the order
// in which samples finish, nor on how often the run was stopped and taken up again from its
// checkpoint. `seconds` is the wall-clock time from the end of the previous P's samples to the
// end of this P's (P's samples are handed out in order, a few overlapping at the change), and
// counts only the samples this run made. A thread that cannot be started or a sample that fails
// on any process ends the run once every started thread has finished: RunError, StorageError
// or std::bad_alloc.
std::vector<SweepRow> RunSweep(const SweepSettings& settings);

// The table as CSV with a header line, or as a JSON array of objects with the same keys.
// Without timing the seconds are left empty (null in JSON), so equal settings give equal bytes.
// The spanning columns after the others depend on the boundary (cli/spanning_columns.h).
std::string SweepCsv(const std::vector<SweepRow>& rows, bool timing, Boundary boundary);
std::string SweepJson(const std::vector<SweepRow>& rows, bool timing, Boundary boundary);

}  // namespace feldorin::cli
