// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace feldorin {

// Where `state` lies on the generator's one cycle of 2^32 states: the k below 2^32 with
// StateAfter(0, k) == state. 32 jumps.
std::uint32_t CyclePosition(std::uint32_t state);

// How the draws of `samples` lattices of `cells` cells each, sample i seeded with seed + i
// (modulo 2^32), meet on the cycle. Sample i draws the `cells` states after its seed, an arc of
// the cycle; two samples share draws when their arcs share a state.
struct WindowOverlap {
    std::uint64_t pairs = 0;  // pairs of samples i < j that share draws
    // Samples whose draws include the first draw of another sample.
    std::uint64_t entered = 0;
};

// Exact, for any cells (every pair shares draws once an arc is longer than half the cycle).
// Costs 32 jumps per sample, a sort of the samples' positions and 4 bytes per sample.
WindowOverlap CountWindowOverlap(std::uint32_t seed, std::uint32_t samples, std::uint64_t cells);

}  // namespace feldorin
