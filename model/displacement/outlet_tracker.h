// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/core/byte_grid.h"
#include "model/core/cell.h"
#include "model/displacement/hole_sets.h"
#include "model/displacement/outlet_codes.h"
#include "model/displacement/piece_searches.h"
#include "model/displacement/ring_shape.h"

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
// The steps: the holes are a HoleSets; the shape of a ring is a pure function of its mask, and
// the pieces of a cut one of the mask and of which gaps share a hole (ring_shape.h); PieceSearches
// runs the lock-step searches. The working values of the grid are named in outlet_codes.h.
//
// The grid is a ByteGrid whose border stands for what lies beyond the edges: the band (kBand)
// below the outlet edge, the frame of holes (0) elsewhere, so the ring mask and the searches need
// no bounds tests; cells are its positions.
//
// Working memory: one 32-bit word per position (the union-find parents of holes), and the stacks
// of the searches, no longer than the pieces they search. While the tracker lives, and after it,
// the grid holds working values besides 0, 1 and 2 (cells found by a search, dead cells,
// displaced cells that name their parent); outlet_code::Settled turns them into 0, 1 and 2.
//
// Requires a grid of 0 and 1 except `start`, which holds 2 (the inlet, displaced without a test),
// with its border as above (PrepareBorder), and grid.Size() <= 2^32. Should std::bad_alloc
// escape, the grid's values are unspecified.
class OutletTracker {
  public:
    // Gives the border of `grid` the frame and the band.
    static void PrepareBorder(ByteGrid& grid);

    // What is known of the defenders of a new grid (start counted among them). With OneRegion
    // they are joined through shared edges, as the cells of one cluster are, so they reach the
    // outlet edge exactly when one of them lies on it: a look at one row in place of a search
    // from the start, which on a large lattice was a visible part of the wave's serial part.
    enum class Defenders { AnyShape, OneRegion };

    // Builds the holes of `grid`, on up to `threads` threads, and takes the displacement of
    // `start` into account. The holes' words are `words` when given (grid.Size() values).
    // Throws std::bad_alloc when the working memory cannot be obtained.
    OutletTracker(ByteGrid& grid, std::uint32_t start, std::uint32_t threads = 1,
                  std::unique_ptr<std::int32_t[]> words = nullptr,
                  Defenders defenders = Defenders::AnyShape);
    OutletTracker(const OutletTracker&) = delete;
    OutletTracker& operator=(const OutletTracker&) = delete;

    // Whether anything joined to the inlet reaches the outlet edge at all; when not, every test
    // fails and the wave need not run.
    bool StartReaches() const { return reaches_; }

    // Whether the cell, inside the grid and holding 1, is to be displaced now: it still joins the
    // outlet edge, or, lying on the outlet edge itself, has a neighbour holding 1. Only live
    // cells hold 1 (a dead cell holds outlet_code::kDeadDefender or kFound while the tracker
    // lives, so the wave passes it by without a test), and every live cell off the outlet edge
    // reaches it; so only a cell at OutletRow() or after needs this test. On the outlet edge a
    // cell is not taken for lying there: its test needs a first step, onto any neighbour holding
    // 1 (from (X − 2, y) the next step comes back onto the cell). None of these three is the
    // band. `p` points at the cell in a grid of stride `s`.
    static bool OutletEdgeAccepts(const std::uint8_t* p, std::ptrdiff_t s) {
        return ((p[-s] | p[1] | p[-1]) & 1u) != 0;
    }
    // Positions from here on lie on the outlet edge (or beyond it, in the band).
    std::uint32_t OutletRow() const { return outletRow_; }

    // The ring mask of the cell at `p` in a grid of stride `s`: for the wave, which has both in
    // registers (read through the tracker, they were loaded again after every byte store, which
    // may alias them).
    // With `hole` < 8 the cell at that ring position is known to be a hole and is not read.
    // (A word load per row of three in place of the byte loads was slower: the wave has just
    // stored bytes there, and a wider load cannot take them from the store queue.)
    template <unsigned hole = 8>
    static unsigned RingMaskAt(const std::uint8_t* p, std::ptrdiff_t s) {
        const std::ptrdiff_t step[8] = {s, s + 1, 1, -s + 1, -s, -s - 1, -1, s - 1};
        unsigned mask = 0;
        for (unsigned k = 0; k < 8; ++k) {
            if (k != hole) {
                mask |= outlet_code::Defends(p[step[k]]) << k;
            }
        }
        return mask;
    }

    // The cell has just been set from 1 to 2.
    void Displaced(std::uint32_t at);
    // The cell has just been displaced from its edge neighbour at ring position k, and its grid
    // value already names that neighbour as its parent among the holes
    // (outlet_code::DisplacedVia(k)); `mask` is its RingMaskAt. The neighbour is a displaced hole
    // of the cell's ring, so with one gap the cell is joined already. The wave writes the value
    // itself, from the direction it stepped in, so that its store does not wait on this cell's
    // table lookup.
    void DisplacedFrom(std::uint32_t at, unsigned mask) {
        if (kRingShapes[mask].gaps > 1) {
            JoinGaps(at, mask);
        }
    }

    // How many holes the cuts have looked up so far.
    std::uint64_t Finds() const { return finds_; }

    // A hint that the wave will take the neighbours of `at` soon.
    void Prefetch(std::uint32_t at) const { holes_.Prefetch(at); }

    // Gives up the holes' words once the wave is over: storage of grid.Size() 32-bit values,
    // which the final grid can take over in place of fresh pages. No other call may follow.
    std::unique_ptr<std::int32_t[]> TakeWords() { return holes_.TakeWords(); }

  private:
    unsigned RingMask(std::uint32_t at) const { return RingMaskAt(grid_.data() + at, stride_); }
    // The position at ring position `position` around `at` (the holes keep the steps).
    std::uint32_t Around(std::uint32_t at, unsigned position) const {
        return holes_.HoleBeside(at, position);
    }
    // Whether a cell of the outlet edge defends.
    bool OutletEdgeDefends() const;
    void JoinGaps(std::uint32_t at, unsigned mask);
    // Bit k set where the cell at ring position k holds 0.
    unsigned ZeroMask(std::uint32_t at) const;
    void SplitInTwoIfCut(std::uint32_t at, const RingShape& shape,
                         const std::array<std::uint32_t, 4>& roots);
    void SplitIfCut(std::uint32_t at, unsigned mask, const std::array<std::uint32_t, 4>& roots);

    ByteGrid& grid_;
    const std::uint32_t stride_;
    const std::uint32_t outletRow_;  // OutletRow()
    HoleSets holes_;
    PieceSearches searches_;
    // The root of the set of every displaced cell: each cell the wave takes is the edge
    // neighbour of one displaced before it, and joins the holes around it.
    std::uint32_t displacedRoot_ = HoleSets::Frame();
    bool reaches_ = false;
    std::uint64_t finds_ = 0;
};

}  // namespace feldorin
