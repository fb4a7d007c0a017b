// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "model/core/simulation_state.h"

namespace feldorin {

// The calm colouring: a cluster's colour follows its size alone, so it changes slowly while P
// moves, instead of being drawn anew with every lattice. A cluster of s cells in a lattice of N
// cells takes the calm scale at t = ln s / ln N; the largest cluster (`maxLabel`) is always
// kCalmLargestColour.
//
// The scale runs from lavender through pink and peach to pale yellow, rising in lightness all the
// way. It never comes near what is drawn over the clusters or around them: every colour of it
// lies at least 60 (CIE76 ΔE, in L*a*b*) from the path's red, the displacement's dark blue and the
// largest cluster's green, and is at least as light as L* = 60, so one-cell clusters stand out
// from the black of the empty cells; and at least 30 from the largest cluster's white and the
// replays' colours. (Viridis, dark violet to yellow, hid both: its small
// clusters were near black and its blues took the displacement's in.)
inline constexpr std::uint32_t kCalmLargestColour = 0x00FFFFFF;

// The scale's colour at t in [0, 1] (clamped), 0x00BBGGRR: linear between its six stops.
std::uint32_t CalmScaleColour(double t);
// The colour of a cluster of `size` cells (1 or more) in a lattice of `cells` cells.
std::uint32_t CalmColour(std::uint64_t size, std::uint64_t cells);

// One colour per label of the state's lattice (entry k for label k + 2), by the rule above; empty
// when the lattice has no label. Requires `lattice` and `colours` (for the number of labels).
// Costs one pass over the lattice and one word per label. Throws std::bad_alloc.
std::vector<std::uint32_t> CalmColours(const SimulationState& state);

}  // namespace feldorin
