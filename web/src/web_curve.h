// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace feldorin {

// The page's curve pass: what `feldorin-cli curve --size XxY --p P --samples N --seed S --format
// csv` computes (the counter-based generator, the open lattice), traced in the caller's thread
// on one CurveTracer, sample after sample. The figures are the tool's to the last bit: the sums,
// their blocks, the rows and the writer of their columns are the tool's own
// (model/curve/curve_table.h). The table holds the kCurvePlotColumns columns the window's plot
// reads (kCurveHeader of shell/rules/curve_table.h), so that ParseCurveCsv reads it as it reads
// the tool's output. The P values come from ProbabilityValues (model/core/range_values.h).

// The table of one size: a header line and one line per value of `probabilities` ("\n" each).
// `onSample(done)` is called after each of the `samples` samples. Throws StorageError (or
// std::bad_alloc) when the tracer's storage cannot be had.
std::string TraceCurveTable(std::uint32_t sizeX, std::uint32_t sizeY,
                            const std::vector<double>& probabilities, std::uint32_t samples,
                            std::uint32_t seed,
                            const std::function<void(std::uint32_t done)>& onSample = {});

}  // namespace feldorin
