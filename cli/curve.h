// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/spanning_columns.h"

namespace feldorin::cli {

struct CurveSettings {
    LatticeSize size;
    // The probabilities in the order asked; with `every`, one per threshold some P in [0, 1]
    // gives, each the smallest such P.
    std::vector<double> probabilities;
    bool every = false;
    // With a step, the curve by occupied count in place of the probabilities: a row at every
    // step-th count n = 0, step, 2·step, … and X·Y last (CurveTracer::TraceCounts).
    std::uint64_t countStep = 0;
    Boundary boundary = Boundary::Open;
    std::uint32_t samples = 1;
    // Sample i of the seed's samples (ReplaceWithSample): with the window generator the seed is
    // below 2^32 and sample i is seeded with seed + i (modulo 2^32).
    Generator generator = Generator::Philox;
    std::uint64_t seed = 0;
    unsigned threads = 1;
    bool progress = false;  // a progress bar on standard error
    // Where finished blocks are kept, so that a run started again skips them; empty for none.
    std::string checkpoint;
};

// The statistics of one P over every sample.
struct CurveRow {
    double p = 0;
    // By count: the occupied cells, n.
    std::uint64_t count = 0;
    // The occupation threshold of P: a draw below it occupies (0 to 32768 for the window
    // generator, 0 to 2^32 for philox).
    std::uint64_t threshold = 0;
    std::uint32_t samples = 0;
    double spanning = 0;  // the largest cluster joins the left and right edges
    double spanningLow = 0;
    double spanningHigh = 0;
    double anySpanning = 0;  // some cluster does
    double anySpanningLow = 0;
    double anySpanningHigh = 0;
    double largestFraction = 0;
    double largestFractionSq = 0;  // the mean of its square
    double clustersPerCell = 0;
    // The mean of Σs² / Σs over the clusters other than the largest, over the samples that have
    // one; absent where none has.
    std::optional<double> meanClusterSize;
    // The standard errors of the means above, over the samples each is the mean of: absent below
    // two of them. Blocks an older feldorin-cli recorded in the checkpoint lack the sums of
    // largestFractionSqSe, clustersPerCellSe, meanClusterSize and its error, which are then
    // absent too.
    std::optional<double> spanningSe;
    std::optional<double> anySpanningSe;
    std::optional<double> largestFractionSe;
    std::optional<double> largestFractionSqSe;
    std::optional<double> clustersPerCellSe;
    std::optional<double> meanClusterSizeSe;
    // The probability that a cell is occupied: the threshold over 2^15 or 2^32; by count, n over
    // the cells.
    double occupation = 0;
    // The samples spanning each way (on the torus, `spanning` and `any_spanning` are wrapping in
    // x); absent where blocks of an older feldorin-cli are in.
    std::optional<SpanningCounts> spanningCounts;
};

// What a tracer keeps per cell, with room to spare.
std::uint64_t TracerBytesPerCell(Generator generator, Boundary boundary);

// The probabilities of every threshold, for `--p all`.
std::vector<double> EveryThresholdProbability();

// The settings with no more threads than the memory holds tracers for (each thread traces one
// sample: its tracer, and its points and sums of every row), nor than the samples. Throws
// UsageError when not even one fits (ThreadsThatFit).
CurveSettings PlanCurve(const CurveSettings& settings);

// Traces every sample once over all the probabilities at once (CurveTracer), with the settings
// PlanCurve gives, on settings.threads threads of every process of the ProcessGroup (a collective
// call; the rows are those of the first process, the others' are not meant to be used). Samples are
// summed in blocks of a fixed size in sample order and the blocks in block order, so every figure
// depends on the settings alone, not on the processes or threads, nor on how often the run was
// stopped and taken up again from its checkpoint. `spanning`, its interval and `largestFraction`
// are exactly a sweep's at the same P. When blocks of an older checkpoint are in, says on standard
// error which columns they leave empty. Throws StorageError when a tracer cannot be had on even one
// thread.
std::vector<CurveRow> RunCurve(const CurveSettings& settings);

// The columns depend on the boundary (crossing or wrapping) and on whether the curve is by count
// (`n` in place of `p` and `threshold`).
std::string CurveCsv(const std::vector<CurveRow>& rows, const CurveSettings& settings);
std::string CurveJson(const std::vector<CurveRow>& rows, const CurveSettings& settings);

}  // namespace feldorin::cli
