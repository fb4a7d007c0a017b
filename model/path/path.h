// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/core/simulation_state.h"

namespace feldorin {

// Does the largest cluster have a cell on the left edge (x = 0) and one on the right edge
// (x = X − 1)? False when there is no largest cluster (maxLabel 0). Reports nothing and changes
// nothing. Reads at most 2 × Y lattice cells. Requires a labelled lattice.
bool MaxClusterReachesBothEdges(const SimulationState& state);

// MaxClusterReachesBothEdges, and when not, reports kPathNotFound exactly once and returns false.
bool MaxClusterSpans(SimulationState& state);

// Runs MaxClusterSpans and, only when it succeeds, replaces `path` with a shortest route through
// the largest cluster from a new random inlet on the left edge to the right edge (the old path is
// released first). On failure nothing changes and a present path stays. Advances the generator by
// the inlet draw. Requires an open lattice (the torus has no edges to join).
//
// The route: a breadth-first wave from the inlet that numbers each cell when it is pushed with its
// steps from the inlet plus one, and stops as soon as it pushes a right-edge cell; then a walk back
// from that cell, at each step to the first neighbour (right, left, below, above) one step nearer.
// Entry 0 is the right-edge cell, the last entry the inlet; consecutive entries are edge
// neighbours. Costs one byte a cell for the work grid (its copy from the lattice runs on
// LatticeThreadsFor threads) and time in proportion to the cells the wave reaches (ShortestPath),
// unless the inlet's column is in the cluster all the way across: the path is then that line
// (StraightPathAcross), and the grid is never written.
// Throws StorageError when the work grid cannot be obtained; `path` is then absent.
bool FindNewPath(SimulationState& state);

}  // namespace feldorin
