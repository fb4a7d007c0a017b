// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/path/path_reference.h"

#include "model/core/wave_search.h"

namespace feldorin {

namespace {

struct PathVisitor {
    Matrix& grid;
    Cell inlet;
    std::int32_t distance = 0;
    bool reached = false;

    bool Visit(Cell front, CellQueue& queue) {
        distance = grid.Element(front) + 1;
        const auto outlet = static_cast<std::int32_t>(grid.rows) - 1;
        for (const Cell& n : Neighbours(front)) {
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
};

// Other cells still holding 1 were never reached; they can neighbour the walk only when X = 2,
// where the wave stops inside the visit of a left-edge cell before numbering all its neighbours.
void TraceBack(const Matrix& grid, Cell end, Cell inlet, CellPath& path) {
    Cell current = end;
    for (std::size_t k = 0; k < path.Size(); ++k) {
        path[k] = current;
        const std::int32_t wanted = grid.Element(current) - 1;
        for (const Cell& n : Neighbours(current)) {
            if (grid.At(n.x, n.y) == wanted && (wanted != 1 || n == inlet)) {
                current = n;
                break;
            }
        }
    }
}

}  // namespace

std::unique_ptr<CellPath> ShortestPathReference(Matrix& grid, Cell inlet) {
    Cell end = inlet;
    PathVisitor visitor{grid, inlet};
    WaveSearch(end, visitor);
    auto path = std::make_unique<CellPath>(static_cast<std::size_t>(grid.Element(end)));
    TraceBack(grid, end, inlet, *path);
    return path;
}

}  // namespace feldorin
