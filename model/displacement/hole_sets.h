// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "model/core/byte_grid.h"
#include "model/displacement/outlet_codes.h"
#include "model/displacement/ring_shape.h"

namespace feldorin {

// The union-find of an OutletTracker's holes, indexed by ByteGrid position: every cell of the
// grid not holding a defender, and the frame, the border beyond the left, top and bottom edges
// (all in one set with the corner position Frame() = 0, which stays its root: a union keeps the
// smaller root). Holes join through the eight cells around each. Sets only ever merge; which
// holes share a set is all that is read, never which one is the root.
//
// The parent of a hole lies in one 32-bit word per position, except for a displaced cell whose
// grid value names a ring position (outlet_code::DisplacedVia): its parent is the cell there, and
// the first find through it writes the root to its word and gives it a plain 2. The words of
// defenders are never read.
class HoleSets {
  public:
    // Throws std::bad_alloc when the words cannot be obtained; the grid is left alone. The words
    // are `storage` when given, which must hold grid.Size() values (a finished grid's, whose
    // pages are backed). Requires grid.Size() <= 2^32.
    explicit HoleSets(ByteGrid& grid, std::unique_ptr<std::int32_t[]> storage = nullptr);

    // Joins the holes of the grid, which holds only 0, 1 and 2 and its border; once, before any
    // other call. Bands of rows are joined on up to `threads` threads, then across their seams.
    void Build(std::uint32_t threads);
    // The same with exactly `bands` bands (at most one per row), for the tests.
    void BuildInBands(std::uint32_t bands, std::uint32_t threads);

    static constexpr std::uint32_t Frame() { return 0; }
    // The hole at ring position `position` around position `at`.
    std::uint32_t HoleBeside(std::uint32_t at, unsigned position) const {
        return at + ringStep_[position];
    }
    // The root of the set of hole `i`; halves the way there.
    std::uint32_t Find(std::uint32_t i);

    // The displaced cell at `i` joins the set of the hole at ring position `position` around it;
    // the common case, so it writes only the cell's own grid value, next to the cells at hand.
    void JoinVia(std::uint32_t i, unsigned position) {
        grid_.data()[i] = outlet_code::DisplacedVia(position);
    }
    // The displaced cell `i` becomes a set of its own (defenders all round it).
    void MakeSet(std::uint32_t i) { work_[i] = i; }
    // The displaced cell `i` and the first `count` roots join under the smallest of the roots.
    void JoinRoots(std::uint32_t i, const std::array<std::uint32_t, 4>& roots, unsigned count);

    // Asks for the words of the holes that the rings of `at`'s edge neighbours reach (rows two
    // above to two below) to be brought into cache.
    void Prefetch(std::uint32_t at) const {
        const std::uint32_t s = ringStep_[0];  // one row down
        for (std::uint32_t row = at - 2 * s, k = 0; k < 5; ++k, row += s) {
            __builtin_prefetch(work_ + row - 2);
        }
    }

    // Gives up the words, as storage of at least grid.Size() 32-bit values for a grid of the
    // caller's; no other call may follow.
    std::unique_ptr<std::int32_t[]> TakeWords() { return std::move(storage_); }

  private:
    // Words of one row's bits, border included, with at least one bit to spare, and a word more,
    // so that 64 bits can be read from any bit of the row or the one after it.
    std::uint32_t BitWords() const { return static_cast<std::uint32_t>(grid_.Stride() / 64 + 2); }
    class ShortRuns;  // the steps of BuildRows for most runs, in the .cpp
    void BuildRows(std::uint32_t first, std::uint32_t last, std::uint64_t* bits);
    void JoinRun(std::uint32_t row, std::uint32_t a, std::uint32_t end, const std::uint64_t* above,
                 bool upper);
    void JoinSeam(std::uint32_t x);
    std::uint32_t FindBefore(std::uint32_t i);
    void UniteBefore(std::uint32_t a, std::uint32_t b);
    std::uint32_t Parent(std::uint32_t i) const {
        const outlet_code::Code v = grid_.data()[i];
        return outlet_code::NamesParent(v) ? i + ringStep_[outlet_code::ParentPosition(v)]
                                           : work_[i];
    }

    ByteGrid& grid_;
    // Signed words, so that the final grid can take them over (TakeWords); work_ reads them as
    // unsigned, which the aliasing rules allow.
    std::unique_ptr<std::int32_t[]> storage_;
    std::uint32_t* work_;
    std::uint32_t ringStep_[8] = {};  // position of ring neighbour k minus the cell's own
};

}  // namespace feldorin
