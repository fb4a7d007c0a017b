// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/path/path.h"

#include <cassert>
#include <new>

#include "model/core/byte_grid.h"
#include "model/core/storage_error.h"
#include "model/labelling/fast_lattice.h"
#include "model/path/inlet.h"
#include "model/path/path_wave.h"

namespace feldorin {

namespace {

bool RowHoldsLabel(const Matrix& lattice, std::int32_t x, std::int32_t label) {
    for (const std::int32_t value : lattice.Row(x)) {
        if (value == label) {
            return true;
        }
    }
    return false;
}

// Requires that the largest cluster spans (FindNewPath makes sure): the inlet draw relies on a
// left-edge cell, and the wave on a right-edge cell it can reach. The grid is obtained before the
// draw, so that a refused grid leaves the generator alone, even when the path then needs no wave
// (an untouched grid costs no pages).
void FindPath(SimulationState& state) {
    state.path.reset();
    const Matrix& lattice = *state.lattice;
    ByteGrid grid(lattice.rows, lattice.cols);
    const Cell inlet{0, DrawInlet(state, state.maxLabel)};
    state.path = StraightPathAcross(lattice, state.maxLabel, inlet);
    if (!state.path) {
        grid.FillFromLattice(lattice, state.maxLabel, LatticeThreadsFor(lattice.Size()));
        state.path = ShortestPath(grid, inlet);
    }
}

}  // namespace

bool MaxClusterReachesBothEdges(const SimulationState& state) {
    const Matrix& lattice = *state.lattice;
    return state.maxLabel != 0 && RowHoldsLabel(lattice, 0, state.maxLabel) &&
           RowHoldsLabel(lattice, static_cast<std::int32_t>(lattice.rows) - 1, state.maxLabel);
}

bool MaxClusterSpans(SimulationState& state) {
    const bool spans = MaxClusterReachesBothEdges(state);
    if (!spans) {
        ReportMessage(state, kPathNotFound, ReportKind::PathNotFound);
    }
    return spans;
}

bool FindNewPath(SimulationState& state) {
    assert(state.boundary == Boundary::Open && "a path joins the edges, and the torus has none");
    if (!MaxClusterSpans(state)) {
        return false;
    }
    try {
        FindPath(state);
    } catch (const std::bad_alloc&) {
        state.path.reset();
        throw StorageError(StorageError::Reason::OutOfMemory, state.lattice->rows,
                           state.lattice->cols);
    }
    return true;
}

}  // namespace feldorin
