// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "model/core/byte_grid.h"
#include "model/core/cell.h"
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

}  // namespace feldorin
