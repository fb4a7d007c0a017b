// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "model/core/cell.h"
#include "model/core/matrix.h"

namespace feldorin {

// The path's wave told again: the breadth-first fronts from the inlet over the largest cluster.
struct PathWaveReplay {
    // The cells in the order the wave reaches them, front after front.
    std::vector<Cell> cells;
    // Front k is cells[frontStart[k] .. frontStart[k + 1]); the last entry is cells.size().
    std::vector<std::size_t> frontStart;

    std::size_t Fronts() const { return frontStart.empty() ? 0 : frontStart.size() - 1; }
};

// The fronts at distance 0, 1, ... from `inlet` (a cell holding `label`) over the cells of the
// lattice holding `label`, neighbours right, left, below, above, up to and including the first
// front with a cell on the right edge x = X − 1 (all of them when none has). A shortest path from
// the inlet has one cell per front. Costs one byte a cell and time in proportion to the cells
// reached. Throws std::bad_alloc, and OperationCancelled when the thread's CancelToken is
// cancelled (polled as the waves poll it).
PathWaveReplay ReplayPathWave(const Matrix& lattice, std::int32_t label, Cell inlet);

}  // namespace feldorin
