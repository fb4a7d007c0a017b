// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace feldorin {

// One value OccupationThreshold takes, with the smallest probability that gives it.
struct ThresholdStep {
    std::uint32_t threshold = 0;
    double p = 0.0;
};

// The smallest double p ≥ 0 with OccupationThreshold(p) ≥ threshold (0 to 32768); exactly
// `threshold` unless no probability gives that value. Threshold 32768 needs a p above 1.
// About 64 occupation tests, a bisection over the doubles in [0, 2] by their bit patterns, which
// order non-negative doubles as their values.
double FirstProbabilityOf(std::uint32_t threshold);

// Every threshold some P in [0, 1] gives, ascending, each with the smallest such P: the list a
// curve over every P traces (32768 entries, 0 to 32767; draw 32767 stays empty even at P = 1).
// Costs about two million occupation tests.
std::vector<ThresholdStep> ThresholdSteps();

}  // namespace feldorin
