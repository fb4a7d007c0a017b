// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/curve/threshold_steps.h"

#include "model/core/compat.h"
#include "model/core/random_source.h"
#include "model/labelling/fast_lattice.h"

namespace feldorin {

// OccupationThreshold(p) ≥ t exactly when draw t − 1 is occupied at p, and that test is monotone
// in p (p × 1000000 rounds monotonically), so the first p passing it is a lower bound found by
// bisection.
double FirstProbabilityOf(std::uint32_t threshold) {
    if (threshold == 0) {
        return 0.0;
    }
    const int draw = static_cast<int>(threshold) - 1;
    std::uint64_t low = 0, high = BitCast<std::uint64_t>(2.0);
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (IsOccupied(BitCast<double>(middle), draw)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return BitCast<double>(low);
}

std::vector<ThresholdStep> ThresholdSteps() {
    std::vector<ThresholdStep> steps;
    const std::uint32_t last = OccupationThreshold(1.0);
    steps.reserve(last + 1);
    for (std::uint32_t t = 0; t <= last; ++t) {
        const double p = FirstProbabilityOf(t);
        // A value the rounding skips would show here as a p that already gives more.
        if (OccupationThreshold(p) == t) {
            steps.push_back({t, p});
        }
    }
    return steps;
}

}  // namespace feldorin
