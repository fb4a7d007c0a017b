// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/displacement_engine.h"

#include "model/core/row_bands.h"
#include "model/displacement/ring_shape.h"

namespace feldorin {

OutletTracker::OutletTracker(Matrix& grid, Cell start, std::uint32_t threads)
    : grid_(grid),
      outlet_(static_cast<std::int32_t>(grid.rows) - 1),
      holes_(grid),
      searches_(grid, outlet_),
      threads_(threads) {
    // Until its own displacement is taken into account the inlet counts as a defender, so that
    // the cut it makes is found like any other.
    grid_.Element(start) = outlet_code::kDefender;
    holes_.Build();
    reaches_ = searches_.Reaches(start);
    grid_.Element(start) = outlet_code::kDisplaced;
    if (reaches_) {
        Displaced(start);
    }
}

OutletTracker::~OutletTracker() {
    std::int32_t* g = grid_.data();
    const std::size_t cols = grid_.cols;
    ForRowBands(grid_.rows, grid_.cols, threads_,
                [g, cols](std::uint32_t first, std::uint32_t last) {
                    for (std::size_t k = first * cols; k < last * cols; ++k) {
                        g[k] = outlet_code::Settled(g[k]);
                    }
                });
}

unsigned OutletTracker::RingMask(Cell c) const {
    using outlet_code::Defends;
    const auto rows = static_cast<std::int32_t>(grid_.rows);
    const auto cols = static_cast<std::int32_t>(grid_.cols);
    const std::int32_t* p = grid_.data() + Index(c);
    const std::ptrdiff_t s = cols;
    if (c.x >= 1 && c.x + 1 < rows && c.y >= 1 && c.y + 1 < cols) {
        return Defends(p[s]) | Defends(p[s + 1]) << 1 | Defends(p[1]) << 2 |
               Defends(p[-s + 1]) << 3 | Defends(p[-s]) << 4 | Defends(p[-s - 1]) << 5 |
               Defends(p[-1]) << 6 | Defends(p[s - 1]) << 7;
    }
    // Beyond the outlet edge lies the band of defenders, whatever y; beyond the other edges, the
    // frame of holes.
    const bool right = c.x + 1 < rows;
    const bool left = c.x > 0;
    const bool up = c.y > 0;
    const bool down = c.y + 1 < cols;
    const auto read = [p](bool inside, std::ptrdiff_t offset) {
        return inside ? Defends(p[offset]) : 0u;
    };
    const unsigned band = right ? 0u : 1u;
    return (band | read(right, s)) | (band | read(right && down, s + 1)) << 1 | read(down, 1) << 2 |
           read(left && down, -s + 1) << 3 | read(left, -s) << 4 | read(left && up, -s - 1) << 5 |
           read(up, -1) << 6 | (band | read(right && up, s - 1)) << 7;
}

void OutletTracker::Displaced(Cell cell) {
    const unsigned mask = RingMask(cell);
    const RingShape& shape = kRingShapes[mask];
    if (shape.gaps == 1) {
        // The common case: one group, so no cut, and one gap to join. Any hole of the gap will do
        // as the parent, and naming it in the cell's own grid value spares a write to the words
        // far from the cells at hand; the finds that come later shorten the way to the root.
        holes_.JoinVia(Index(cell), cell, shape.gapCell[0]);
    } else if (shape.gaps == 0) {
        holes_.MakeSet(Index(cell));
    } else {
        JoinGaps(cell, mask);
    }
}

// Two gaps or more: the cell may cut, and then joins the holes of all its gaps.
void OutletTracker::JoinGaps(Cell c, unsigned mask) {
    const RingShape& shape = kRingShapes[mask];
    std::array<std::uint32_t, 4> roots{};
    for (unsigned j = 0; j < shape.gaps; ++j) {
        roots[j] = holes_.Find(holes_.HoleBeside(c, shape.gapCell[j]));
    }
    SplitIfCut(c, mask, roots);
    // The searches leave the holes alone, so the roots still stand.
    holes_.JoinRoots(Index(c), roots, shape.gaps);
}

// The pieces come from the ring alone; the live one is the piece whose slot lies on the outlet
// edge or in the band beyond it, when there is one (otherwise the searches find it).
void OutletTracker::SplitIfCut(Cell c, unsigned mask, const std::array<std::uint32_t, 4>& roots) {
    const RingCut cut = CutOf(mask, roots);
    if (cut.pieces < 2) {
        return;
    }
    const RingShape& shape = kRingShapes[mask];
    int live = -1;
    for (unsigned a = 0; a < shape.groups; ++a) {
        if (RingNeighbour(c, shape.groupSlot[a]).x >= outlet_) {
            live = cut.pieceOf[a];
        }
    }
    Cell starts[4];
    for (unsigned p = 0; p < cut.pieces; ++p) {
        starts[p] = RingNeighbour(c, cut.startSlot[p]);
    }
    searches_.KillAllBut(starts, cut.pieces, live);
}

}  // namespace feldorin
