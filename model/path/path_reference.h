// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "model/core/cell.h"
#include "model/core/matrix.h"
#include "model/core/sequences.h"

namespace feldorin {

// The literal path wave over a 0/1 grid of 32-bit words, kept as the oracle of ShortestPath: each
// cell it pushes holds its steps from `inlet` plus one, the inlet keeps its 1, and the walk back
// takes at each step the first neighbour (right, left, below, above) holding one less, a step
// towards 1 only onto the inlet. Requires `inlet` to hold 1. When the wave runs dry the path is
// the inlet alone.
std::unique_ptr<CellPath> ShortestPathReference(Matrix& grid, Cell inlet);

}  // namespace feldorin
