// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"

namespace feldorin::cli {

struct SweepSettings {
    LatticeSize size;
    std::vector<double> probabilities;
    std::uint32_t samples = 1;
    // Sample i of every P is seeded with seed + i (modulo 2^32).
    std::uint32_t seed = 0;
    unsigned threads = 1;
    // Draw a progress bar on standard error.
    bool progress = false;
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
};

// The 95 % Wilson score interval of `successes` out of `trials` (trials ≥ 1).
struct Interval {
    double low;
    double high;
};
Interval WilsonInterval(std::uint32_t successes, std::uint32_t trials);

// The settings with no more threads than the memory holds samples at once (each thread works on
// one sample: its lattice, path and displacement). Throws UsageError when not even one fits.
SweepSettings PlanSweep(const SweepSettings& settings);

// Runs every sample, spread over settings.threads threads. Every figure but `seconds` depends
// only on the settings, not on the threads or the order in which samples finish. A thread that
// cannot be started or a sample that fails ends the run once every started thread has finished:
// UsageError, StorageError or std::bad_alloc.
std::vector<SweepRow> RunSweep(const SweepSettings& settings);

// The table as CSV with a header line, or as a JSON array of objects with the same keys.
// Without timing the seconds are left empty (null in JSON), so equal settings give equal bytes.
std::string SweepCsv(const std::vector<SweepRow>& rows, bool timing);
std::string SweepJson(const std::vector<SweepRow>& rows, bool timing);

}  // namespace feldorin::cli
