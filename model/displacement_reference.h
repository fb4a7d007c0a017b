#pragma once

#include "cell_queue.h"
#include "matrix.h"

namespace feldorin {

// The literal displacement: every candidate is tested on a fresh copy of the whole grid with its
// own outlet wave, about (X × Y)² work on a full lattice. Kept as the oracle that the fast engine
// must match grid for grid; far too slow for the window.
void RunDisplacementReference(Cell start, Matrix& grid);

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

}  // namespace feldorin
