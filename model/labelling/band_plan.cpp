// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/labelling/band_plan.h"

#include "model/core/random_jump.h"

namespace feldorin {

// Each band fills from the generator state the sequential fill would have at its first cell: the
// generator is affine, so that state is one jump from the seed.
BandPlan PlanBands(std::uint32_t rows, std::uint32_t cols, std::uint32_t bandCount,
                   std::uint32_t seed) {
    BandPlan plan;
    plan.rows = rows;
    plan.cols = cols;
    plan.bands.resize(bandCount);
    for (std::uint32_t k = 0; k < bandCount; ++k) {
        Band& band = plan.bands[k];
        band.firstRow = static_cast<std::uint32_t>(std::uint64_t{rows} * k / bandCount);
        band.endRow = static_cast<std::uint32_t>(std::uint64_t{rows} * (k + 1) / bandCount);
        band.start = band.firstRow * cols;
        band.startState = StateAfter(seed, band.start);
        band.rows.resize(4 * WordsFor(cols));
    }
    return plan;
}

}  // namespace feldorin
