// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/displacement.h"

#include <new>

#include "model/core/cell_queue.h"
#include "model/core/storage_error.h"
#include "model/core/wave_search.h"
#include "model/displacement/displacement_engine.h"
#include "model/lattice/lattice.h"
#include "model/path/inlet.h"

namespace feldorin {

namespace {

// The visitor of the fast displacement wave: the same visits in the same order as
// DisplacementVisitor, with the tracker in place of the wave on a scratch copy.
struct TrackedDisplacementVisitor {
    Matrix& grid;
    OutletTracker& tracker;

    bool Visit(Cell front, CellQueue& queue) {
        // Each neighbour is tested after the one before it has been displaced or refused, exactly
        // as the wave on a scratch copy sees it.
        for (const Cell& n : Neighbours(front)) {
            if (grid.At(n.x, n.y) == 1 && tracker.Accepts(n)) {
                queue.Push(n);
                grid.Element(n) = 2;
                tracker.Displaced(n);
            }
        }
        return false;
    }
};

}  // namespace

void RunDisplacement(Cell start, Matrix& grid) {
    OutletTracker tracker(grid, start);
    if (tracker.StartReaches()) {
        TrackedDisplacementVisitor visitor{grid, tracker};
        WaveSearch(start, visitor);
    }
}

void InitDisplacement(SimulationState& state) {
    state.displacement.reset();
    try {
        auto grid = MakeMaxClusterGrid(state);
        const Cell inlet{0, DrawInlet(state.random, *grid)};
        grid->Element(inlet) = 2;
        RunDisplacement(inlet, *grid);
        state.displacement = std::move(grid);
    } catch (const std::bad_alloc&) {
        throw StorageError(StorageError::Reason::OutOfMemory, state.lattice->rows,
                           state.lattice->cols);
    }
}

}  // namespace feldorin
