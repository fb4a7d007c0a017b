// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/displacement_reference.h"

#include "model/core/wave_search.h"

namespace feldorin {

namespace {

// The visitor of the displacement wave; `grid` is the displacement grid.
struct DisplacementVisitor {
    Matrix& grid;

    bool Visit(Cell front, CellQueue& queue);
    // Tests (x, y), holding 1, on a scratch copy; when it still reaches the outlet edge, pushes it
    // at the back of `queue` and sets it to 2.
    void ReachesOutlet(std::int32_t x, std::int32_t y, CellQueue& queue);
};

// The visitor of one reachability wave over the scratch copy: steps onto cells holding 1, marks
// them 3, and stops once it has pushed a cell of the outlet edge.
struct OutletVisitor {
    Matrix& grid;
    bool reached = false;

    bool Visit(Cell front, CellQueue& queue);
};

}  // namespace

bool DisplacementVisitor::Visit(Cell front, CellQueue& queue) {
    const auto neighbours = Neighbours(front);
    // Each neighbour is read after the test of the one before has finished: a neighbour accepted
    // earlier in the order already holds 2 and blocks the later ones' waves.
    for (const Cell& n : neighbours) {
        if (grid.At(n.x, n.y) == 1) {
            ReachesOutlet(n.x, n.y, queue);
        }
    }
    return false;
}

void DisplacementVisitor::ReachesOutlet(std::int32_t x, std::int32_t y, CellQueue& queue) {
    Matrix scratch(grid);
    OutletVisitor visitor{scratch};
    // The candidate is not marked before its wave, so the wave may step back onto it.
    Cell start{x, y};
    if (WaveSearch(start, visitor)) {
        queue.Push({x, y});
        grid.Element(x, y) = 2;
    }
}

bool OutletVisitor::Visit(Cell front, CellQueue& queue) {
    const auto neighbours = Neighbours(front);
    const auto outlet = static_cast<std::int32_t>(grid.rows) - 1;
    for (const Cell& n : neighbours) {
        if (grid.Inside(n.x, n.y) && grid.Element(n) == 1) {
            queue.Push(n);
            grid.Element(n) = 3;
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

void RunDisplacementReference(Cell start, Matrix& grid) {
    DisplacementVisitor visitor{grid};
    WaveSearch(start, visitor);
}

}  // namespace feldorin
