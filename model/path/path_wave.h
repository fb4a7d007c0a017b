// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "model/core/byte_grid.h"
#include "model/core/cell.h"
#include "model/core/matrix.h"
#include "model/core/sequences.h"

namespace feldorin {

// The path's wave and walk back over a ByteGrid of the largest cluster (1) and the rest (0), from
// `inlet`, which holds 1: the same path, cell for cell, as ShortestPathReference on the same cells.
//
// Why a byte and a distance modulo 3 are enough: every cell the wave numbers is numbered when
// first pushed, so its number is its exact distance from the inlet, and two neighbours' distances
// differ by at most one. Among the numbered neighbours of a cell at distance d, those at d − 1, d
// and d + 1 therefore differ modulo 3, and cells the wave never reached hold 1, which no distance
// code equals. The inlet carries the code of distance 0, so a step towards it lands on it alone, as
// the reference's step towards value 1 does. The path's length is counted by levels of the queue.
//
// Polls the thread's CancelToken every kCancelPollCells cells taken from the queue. The grid
// holds distance codes afterwards. Throws std::bad_alloc when the queue or the path cannot grow.
std::unique_ptr<CellPath> ShortestPath(ByteGrid& grid, Cell inlet);

// The same path without a wave when every cell of the inlet's column, from the inlet straight
// across to the outlet edge, holds `label` and the grid has two rows or more; otherwise null.
// The outlet cell straight across lies X − 1 steps away and every other outlet cell farther, so
// it is the first the wave pushes; walking back, the cell to the right is a step farther and the
// one to the left a step nearer, so the walk follows the line onto the inlet. (On one row the
// wave ends at the inlet's first neighbour instead.) Reads at most X cells, one per row, which at
// P = 1 replaces a wave over most of the lattice. Throws std::bad_alloc when the path cannot be
// obtained.
std::unique_ptr<CellPath> StraightPathAcross(const Matrix& grid, std::int32_t label, Cell inlet);

}  // namespace feldorin
