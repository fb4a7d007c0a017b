// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "model/core/cell.h"
#include "model/core/matrix.h"

namespace feldorin {

// A defending cell and the invasion step that cut it off from the outlet edge: after the cells
// order[0..step] were displaced it no longer connects through defending cells to x = X − 1.
struct TrappedCell {
    Cell cell;
    std::uint32_t step = 0;

    friend bool operator==(const TrappedCell&, const TrappedCell&) = default;
};

// The finished displacement told again step by step, recovered from its grid alone.
struct InvasionReplay {
    // Every displaced cell in the order the wave took it; entry 0 is the inlet.
    std::vector<Cell> order;
    // The defending cells that end cut off from the outlet, by ascending step, cells of one step
    // in storage order.
    std::vector<TrappedCell> trapped;
};

// The invasion of a finished displacement grid (0 outside the cluster, 1 defending, 2 displaced)
// whose wave started at `inlet` (which holds 2).
//
// The order is the breadth-first order over the displaced cells from the inlet, neighbours right,
// left, below, above. It is the wave's own: a candidate the wave refuses can never be taken later,
// since reaching the outlet only gets harder as cells are displaced, so every displaced cell was
// taken the first time a displaced neighbour looked at it, which is when this search first meets
// it.
//
// The moments: the steps are undone last to first over a union-find of the defending cells, each
// undone cell joining its defending neighbours; a component that joins one touching the outlet
// edge while step k is undone was cut off, forward, when step k was taken. Components that never
// join one are of no account (none, when the cluster was connected to begin with).
//
// Costs a few words per cell and time in proportion to the grid. Throws std::bad_alloc, and
// OperationCancelled when the thread's CancelToken is cancelled (polled as the waves poll it).
InvasionReplay ReplayInvasion(const Matrix& grid, Cell inlet);

}  // namespace feldorin
