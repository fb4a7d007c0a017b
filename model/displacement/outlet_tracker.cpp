// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/outlet_tracker.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "model/displacement/ring_shape.h"

namespace feldorin {

void OutletTracker::PrepareBorder(ByteGrid& grid) {
    std::uint8_t* g = grid.data();
    const std::size_t s = grid.Stride();
    std::memset(g, 0, s);
    for (std::uint32_t x = 0; x < grid.rows; ++x) {
        const std::size_t row = grid.RowBegin(static_cast<std::int32_t>(x));
        g[row] = 0;
        g[row + s - 1] = 0;
    }
    std::memset(g + grid.RowBegin(static_cast<std::int32_t>(grid.rows)), outlet_code::kBand, s);
}

OutletTracker::OutletTracker(ByteGrid& grid, std::uint32_t start, std::uint32_t threads,
                             std::unique_ptr<std::int32_t[]> words, Defenders defenders)
    : grid_(grid),
      stride_(static_cast<std::uint32_t>(grid.Stride())),
      outletRow_(
          static_cast<std::uint32_t>(grid.RowBegin(static_cast<std::int32_t>(grid.rows) - 1))),
      holes_(grid, std::move(words)),
      searches_(grid) {
    // Until its own displacement is taken into account the inlet counts as a defender, so that
    // the cut it makes is found like any other.
    grid_.data()[start] = outlet_code::kDefender;
    holes_.Build(threads);
    reaches_ = defenders == Defenders::OneRegion ? OutletEdgeDefends() : searches_.Reaches(start);
    grid_.data()[start] = outlet_code::kDisplaced;
    if (reaches_) {
        Displaced(start);
        displacedRoot_ = holes_.Find(start);
    }
}

bool OutletTracker::OutletEdgeDefends() const {
    const std::uint8_t* row = grid_.data() + outletRow_ + 1;
    return std::any_of(row, row + grid_.cols,
                       [](std::uint8_t v) { return v == outlet_code::kDefender; });
}

void OutletTracker::Displaced(std::uint32_t at) {
    const unsigned mask = RingMask(at);
    const RingShape& shape = kRingShapes[mask];
    if (shape.gaps == 1) {
        // The common case: one group, so no cut, and one gap to join. Any hole of the gap will do
        // as the parent, and naming it in the cell's own grid value spares a write to the words
        // far from the cells at hand; the finds that come later shorten the way to the root.
        holes_.JoinVia(at, shape.gapCell[0]);
    } else if (shape.gaps == 0) {
        holes_.MakeSet(at);
    } else {
        JoinGaps(at, mask);
    }
}

// Two gaps or more: the cell may cut, and then joins the holes of all its gaps.
void OutletTracker::JoinGaps(std::uint32_t at, unsigned mask) {
    const RingShape& shape = kRingShapes[mask];
    std::array<std::uint32_t, 4> roots{};
    // Displaced cells all lie in one set, displacedRoot_'s, so only a gap of holes that have held
    // 0 all along needs a find. The finds through displaced cells went back along the wave's
    // history, a cache miss a step (a large share of a run); a gap's first hole
    // may have held 0 all along while another of its cells is displaced.
    const unsigned displaced = (~mask & ~ZeroMask(at)) & 0xFFu;
    for (unsigned j = 0; j < shape.gaps; ++j) {
        if ((shape.gapCells[j] & displaced) != 0) {
            roots[j] = displacedRoot_;
        } else {
            roots[j] = holes_.Find(holes_.HoleBeside(at, shape.gapCell[j]));
            ++finds_;
        }
    }
    if (shape.gaps == 2) {
        SplitInTwoIfCut(at, shape, roots);
    } else {
        SplitIfCut(at, mask, roots);
    }
    // The searches leave the holes alone, so the roots still stand.
    holes_.JoinRoots(at, roots, shape.gaps);
    // The cell the wave came from is displaced and lies in one of the gaps, so the displaced
    // cells' set is among those joined, under the smallest root.
    displacedRoot_ = *std::min_element(roots.begin(), roots.begin() + shape.gaps);
}

unsigned OutletTracker::ZeroMask(std::uint32_t at) const {
    const std::uint8_t* p = grid_.data() + at;
    const std::ptrdiff_t s = stride_;
    const auto zero = [](std::uint8_t v) { return static_cast<unsigned>(v == 0); };
    return zero(p[s]) | zero(p[s + 1]) << 1 | zero(p[1]) << 2 | zero(p[-s + 1]) << 3 |
           zero(p[-s]) << 4 | zero(p[-s - 1]) << 5 | zero(p[-1]) << 6 | zero(p[s - 1]) << 7;
}

// Two gaps, the most common ring with more than one: the groups are the pieces when the gaps
// share a hole, with no need of CutOf.
void OutletTracker::SplitInTwoIfCut(std::uint32_t at, const RingShape& shape,
                                    const std::array<std::uint32_t, 4>& roots) {
    if (roots[0] != roots[1]) {
        return;
    }
    const std::uint32_t starts[4] = {Around(at, shape.groupSlot[0]),
                                     Around(at, shape.groupSlot[1])};
    int live = -1;
    if (starts[0] >= outletRow_) {
        live = 0;
    } else if (starts[1] >= outletRow_) {
        live = 1;
    }
    searches_.KillAllBut(starts, 2, live);
}

// The pieces come from the ring alone; the live one is the piece whose slot lies on the outlet
// edge or in the band beyond it, when there is one (otherwise the searches find it).
void OutletTracker::SplitIfCut(std::uint32_t at, unsigned mask,
                               const std::array<std::uint32_t, 4>& roots) {
    const RingCut cut = CutOf(mask, roots);
    if (cut.pieces < 2) {
        return;
    }
    const RingShape& shape = kRingShapes[mask];
    int live = -1;
    for (unsigned a = 0; a < shape.groups; ++a) {
        // A group's slot defends, so it is a cell of the grid or of the band, never of the frame.
        if (Around(at, shape.groupSlot[a]) >= outletRow_) {
            live = cut.pieceOf[a];
        }
    }
    std::uint32_t starts[4];
    for (unsigned p = 0; p < cut.pieces; ++p) {
        starts[p] = Around(at, cut.startSlot[p]);
    }
    searches_.KillAllBut(starts, cut.pieces, live);
}

}  // namespace feldorin
