// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/path/path.h"

#include <new>

#include "model/core/storage_error.h"
#include "model/core/wave_search.h"
#include "model/lattice/lattice.h"
#include "model/path/inlet.h"

namespace feldorin {

namespace {

// The visitor of the path wave, over the 0/1 work grid of the largest cluster.
struct PathVisitor {
    Matrix& grid;
    Cell inlet;
    std::int32_t distance = 0;
    bool reached = false;

    bool Visit(Cell front, CellQueue& queue);
};

bool RowHoldsLabel(const Matrix& lattice, std::int32_t x, std::int32_t label) {
    for (const std::int32_t value : lattice.Row(x)) {
        if (value == label) {
            return true;
        }
    }
    return false;
}

// The walk back from the end cell. Every reached cell holds its steps from the inlet plus one,
// so each step finds a neighbour holding one less. A step towards value 1 must land on the inlet:
// other cells still holding 1 were never reached. (They can neighbour the walk only when X = 2,
// where the wave stops inside the visit of a left-edge cell before numbering all its neighbours.)
void TraceBack(const Matrix& grid, Cell end, Cell inlet, CellPath& path) {
    Cell current = end;
    for (std::size_t k = 0; k < path.Size(); ++k) {
        path[k] = current;
        const std::int32_t wanted = grid.Element(current) - 1;
        const auto neighbours = Neighbours(current);
        for (const Cell& n : neighbours) {
            if (grid.At(n.x, n.y) == wanted && (wanted != 1 || n == inlet)) {
                current = n;
                break;
            }
        }
    }
}

// Requires that the largest cluster spans (FindNewPath makes sure): the inlet draw relies on a
// left-edge cell, and the wave on a right-edge cell it can reach.
void FindPath(SimulationState& state) {
    state.path.reset();
    const auto work = MakeMaxClusterGrid(state);
    Matrix& grid = *work;

    const Cell inlet{0, DrawInlet(state.random, grid)};
    Cell end = inlet;
    PathVisitor visitor{grid, inlet};
    WaveSearch(end, visitor);

    auto path = std::make_unique<CellPath>(static_cast<std::size_t>(grid.Element(end)));
    TraceBack(grid, end, inlet, *path);
    state.path = std::move(path);
}

}  // namespace

bool PathVisitor::Visit(Cell front, CellQueue& queue) {
    distance = grid.Element(front) + 1;
    const auto neighbours = Neighbours(front);
    const auto outlet = static_cast<std::int32_t>(grid.rows) - 1;
    for (const Cell& n : neighbours) {
        if (grid.Inside(n.x, n.y) && grid.Element(n) == 1 && n != inlet) {
            queue.Push(n);
            grid.Element(n) = distance;
            if (n.x == outlet) {
                reached = true;
            }
        }
        if (reached) {
            return true;
        }
    }
    return false;
}

bool MaxClusterSpans(SimulationState& state) {
    const Matrix& lattice = *state.lattice;
    const bool spans =
        state.maxLabel != 0 && RowHoldsLabel(lattice, 0, state.maxLabel) &&
        RowHoldsLabel(lattice, static_cast<std::int32_t>(lattice.rows) - 1, state.maxLabel);
    if (!spans) {
        ReportMessage(state, kPathNotFound, ReportKind::PathNotFound);
    }
    return spans;
}

bool FindNewPath(SimulationState& state) {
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
