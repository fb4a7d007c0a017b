// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/spanning_columns.h"
#include "model/curve/curve_table.h"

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

// A row of the table is a CurveRow (model/curve/curve_table.h), the web page's too.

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
