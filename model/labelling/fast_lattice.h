// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "model/core/simulation_state.h"

namespace feldorin {

// The number of draws that occupy a cell at probability p: IsOccupied(p, draw) holds exactly for
// draw < OccupationThreshold(p), a value 0 to 32768. The test is monotone in the draw (every step
// of its arithmetic rounds monotonically), so one threshold found by bisection decides every cell.
std::uint32_t OccupationThreshold(double p);

// InitializeLattice with the lattice cut into `threads` bands of whole rows (at most one band per
// row, at least one), labelled on as many threads. The state it leaves (lattice, labels, colours,
// maxLabel, clusterCells and the generator) is the same for every band count and the same as
// InitializeLatticeReference's, on the open lattice and on the torus. Throws StorageError as
// InitializeLattice does.
void InitializeLatticeFast(SimulationState& state, std::uint32_t threads);

// InitializeLattice sets the displacement grid aside for the next displacement
// (SimulationState::spareDisplacement) only from this many cells on. The allocator hands a
// smaller grid's storage out again from memory just freed and warm in cache, which a set-aside
// grid is not; a larger one comes as fresh pages, whose clearing the set-aside grid saves, after
// the first sample (bench/waves_bench.cpp has the figures).
inline constexpr std::uint64_t kSpareDisplacementCells = std::uint64_t{1} << 23;

// The threads InitializeLattice may use; 0, the default, means one per hardware thread. Small
// lattices use fewer: a band of a few thousand cells costs more to hand out than to label.
void SetLatticeThreads(std::uint32_t threads);
std::uint32_t LatticeThreads();
// The threads InitializeLattice uses on a lattice of `cells` cells.
std::uint32_t LatticeThreadsFor(std::uint64_t cells);

}  // namespace feldorin
