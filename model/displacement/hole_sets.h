// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/core/cell.h"
#include "model/core/matrix.h"
#include "model/displacement/outlet_codes.h"
#include "model/displacement/ring_shape.h"

namespace feldorin {

// The union-find of an OutletTracker's holes: every cell of the grid not holding a defender, and
// the frame beyond the left, top and bottom edges (one extra set, index Frame()). Holes join
// through the eight cells around each. Sets only ever merge.
//
// The parent of a hole lies in one 32-bit word per cell plus one, except for a displaced cell
// whose grid value names a ring position (outlet_code::DisplacedVia): its parent is the cell
// there, and the first find through it writes the root to its word and gives it a plain 2.
// The words of defenders are never read.
class HoleSets {
  public:
    // Throws std::bad_alloc when the words cannot be obtained; the grid is left alone.
    explicit HoleSets(Matrix& grid);

    // Joins the holes of the grid, which holds only 0, 1 and 2; once, before any other call.
    void Build();

    std::uint32_t Frame() const { return frame_; }
    // The hole at ring position `position` around `c`, or the frame when that lies outside.
    std::uint32_t HoleBeside(Cell c, unsigned position) const;
    // The root of the set of hole `i`; compresses the whole way.
    std::uint32_t Find(std::uint32_t i);

    // The displaced cell `i` at `c` joins the set of the hole at ring position `position` around
    // it; the common case, so it writes only the cell's own grid value, next to the cells at hand.
    // A hole beyond the edge is the frame, named in the cell's word instead: a named parent is
    // then always the cell a fixed step away, found without a division.
    void JoinVia(std::uint32_t i, Cell c, unsigned position) {
        const Cell n{c.x + kRingDx[position], c.y + kRingDy[position]};
        if (grid_.Inside(n.x, n.y)) {
            grid_.data()[i] = outlet_code::DisplacedVia(position);
        } else {
            work_[i] = frame_;
        }
    }
    // The displaced cell `i` becomes a set of its own (defenders all round it).
    void MakeSet(std::uint32_t i) { work_[i] = i; }
    // The displaced cell `i` and the first `count` roots join under the smallest of the roots.
    void JoinRoots(std::uint32_t i, const std::array<std::uint32_t, 4>& roots, unsigned count);

  private:
    std::uint32_t FindBefore(std::uint32_t i);
    void UniteBefore(std::uint32_t a, std::uint32_t b);
    std::uint32_t Parent(std::uint32_t i) const;

    Matrix& grid_;
    const std::uint32_t frame_;
    std::unique_ptr<std::uint32_t[]> work_;
    std::uint32_t ringStep_[8] = {};  // position of ring neighbour k minus the cell's own
};

}  // namespace feldorin
