// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/displacement.h"

#include <new>

#include "model/core/storage_error.h"
#include "model/core/wave_search.h"
#include "model/displacement/displacement_engine.h"
#include "model/lattice/lattice.h"
#include "model/path/inlet.h"

namespace feldorin {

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
