// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/core/cell.h"
#include "model/core/cell_queue.h"
#include "model/core/matrix.h"

namespace feldorin {

// Answers the displacement's acceptance question, "does this defending cell still reach the outlet
// edge x = X − 1 through cells holding 1?", without a wave per candidate.
//
// The idea. Put a solid band of defending cells just beyond the outlet edge (x ≥ X) and call
// everything else that does not hold 1 a hole: cells holding 0 or 2, and the frame beyond the
// other three edges. Defending cells join through shared edges, holes through the eight cells
// around each; in the plane these two kinds of connection are dual. A cell that turns from 1 to 2
// can only split its region where two gaps between its defending neighbours already belong to the
// same hole: the hole and the cell then close a loop that no edge-path of defenders crosses. Holes
// only ever merge, so one union-find keeps them. The pieces a cut leaves are searched in lock-step
// from one neighbour each; the piece that touches the outlet edge is the one still joined to the
// band, and every other piece is marked dead. Values only go from 1 to 2, so a dead cell stays dead
// and is marked once; a live piece is searched no further than the largest dead piece beside it.
// A whole run therefore costs a few passes' worth per cell, plus the union-find's finds (path
// compression: a logarithmic factor at worst, close to constant in practice).
//
// Working memory: one 32-bit word per cell plus one (the union-find parents of holes), and the
// stacks of the searches, no longer than the pieces they search. While the tracker lives the grid
// holds working values besides 0, 1 and 2 (cells found by a search, dead cells, displaced cells
// that name their parent); the destructor turns them back into 1 and 2.
//
// Requires a grid of 0 and 1 except `start`, which holds 2 (the inlet, displaced without a test).
// Should std::bad_alloc escape, the grid's values are unspecified.
class OutletTracker {
  public:
    // Builds the holes of `grid` and takes the displacement of `start` into account.
    // Throws std::bad_alloc when the working memory cannot be obtained.
    OutletTracker(Matrix& grid, Cell start);
    // Gives the dead cells their 1 back, and every displaced cell its plain 2.
    ~OutletTracker();
    OutletTracker(const OutletTracker&) = delete;
    OutletTracker& operator=(const OutletTracker&) = delete;

    // Whether anything joined to the inlet reaches the outlet edge at all; when not, every test
    // fails and the wave need not run.
    bool StartReaches() const { return reaches_; }

    // Whether the cell, inside the grid and holding 1, is to be displaced now: it still joins the
    // outlet edge, or, lying on the outlet edge itself, has a neighbour holding 1.
    // A dead cell holds kDeadDefender in place of its 1 while the tracker lives, so the wave
    // passes it by without a test, as every test would refuse it.
    bool Accepts(Cell cell) const;

    // The cell has just been set from 1 to 2.
    void Displaced(Cell cell);

  private:
    // A dead defender: refused at every test, and 1 again once the tracker is gone.
    static constexpr std::int32_t kDeadDefender = 3;
    // Marks a cell found by the current search (odd, so a defender for the ring mask).
    static constexpr std::int32_t kFound = 5;
    // A displaced cell whose parent among the holes is the cell at ring position k around it (or
    // the frame, when that lies outside) holds kDisplacedVia × (k + 1) + 2: even, so a hole.
    static constexpr std::int32_t kDisplacedVia = 16;

    // A defender, live (1), dead (kDeadDefender) or found (kFound), as a bit for the ring mask.
    static unsigned Defends(std::int32_t value) { return static_cast<unsigned>(value) & 1u; }

    // One search of a piece: the cells still to take, and every cell it has marked kFound.
    struct Search {
        std::vector<std::uint32_t> stack;
        std::vector<std::uint32_t> found;

        void Begin(std::uint32_t at);
    };

    std::size_t Index(Cell c) const {
        return static_cast<std::size_t>(c.x) * grid_.cols + static_cast<std::size_t>(c.y);
    }
    std::uint32_t FindBefore(std::uint32_t i);
    void UniteBefore(std::uint32_t a, std::uint32_t b);
    std::uint32_t Parent(std::uint32_t i) const;
    std::uint32_t Find(std::uint32_t i);
    void BuildHoles();
    bool StartReachesOutlet(Cell start);
    unsigned RingMask(Cell c) const;
    std::uint32_t HoleOf(Cell c, unsigned position) const;
    void SplitIfCut(Cell c, unsigned mask, const std::uint32_t roots[4]);
    bool Step(Search& search);
    void Release(Search& search, std::int32_t value);
    void Exhaust(Search& search);

    Matrix& grid_;
    const std::int32_t outlet_;
    const std::uint32_t frame_;
    // The parents of the holes: for a cell not holding 1 (unless its grid value names the parent),
    // and for the frame (the last entry). The entries of defenders are never read.
    std::unique_ptr<std::uint32_t[]> work_;
    bool reaches_ = false;
    Search searches_[4];
};

// The visitor of the fast displacement wave: the same visits in the same order as
// DisplacementVisitor, with the tracker in place of the wave on a scratch copy.
struct TrackedDisplacementVisitor {
    Matrix& grid;
    OutletTracker& tracker;

    bool Visit(Cell front, CellQueue& queue);
};

}  // namespace feldorin
