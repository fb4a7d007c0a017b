// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "model/core/cell.h"
#include "model/core/matrix.h"
#include "model/core/simulation_state.h"

namespace feldorin {

// Replaces `displacement` with the finished displacement of the largest cluster's phase from a new
// random inlet on the left edge (the old grid is released first). Its passes over the whole grid
// (the byte copy of the largest cluster, the holes' union-find, the final grid) run on
// LatticeThreadsFor threads. Memory besides the lattice, the new grid included: five bytes a
// cell at most (the holes' words become the grid). The grid holds 0 outside the largest cluster, 1
// for the defending phase and 2 for displaced cells. Requires a lattice whose largest cluster spans
// (MaxClusterSpans returned true) on an open lattice (the torus has no edges to run between);
// without a left-edge cell it throws std::logic_error. Throws StorageError when memory runs out;
// the grid is then absent.
void InitDisplacement(SimulationState& state);

// Runs the displacement wave from `start`, which already holds 2, over a grid of 0 and 1:
// breadth first in the order cells were displaced, neighbours right, left, below, above, each
// neighbour holding 1 displaced exactly when it still connects through cells holding 1 to the
// outlet edge x = X − 1 (a neighbour on the outlet edge: when one of its own neighbours holds 1).
// The grid is the same as RunDisplacementReference's; the test is incremental (OutletTracker, on
// a bordered byte copy of the grid), so a run costs a few times a labelling of the lattice, with
// five extra bytes per cell. Throws StorageError or std::bad_alloc when the working memory cannot
// be obtained (grids of more than 2^32 cells, border included, always).
void RunDisplacement(Cell start, Matrix& grid);
// The same, with the tracker's passes over the whole grid on up to `threads` threads; the grid is
// the same for every count.
void RunDisplacementOn(Cell start, Matrix& grid, std::uint32_t threads);

}  // namespace feldorin
