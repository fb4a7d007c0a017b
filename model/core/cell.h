// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace feldorin {

// A lattice coordinate: x is the row index (drawn as the pixel column), y the column index
// (drawn as the pixel row). Signed, so that the neighbours of an edge cell can be formed and then
// found to lie outside.
struct Cell {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const Cell&, const Cell&) = default;
};

// The four edge neighbours of a cell in the one order every wave takes them: right, left, below,
// above in the picture. Labels, paths and the displacement all depend on this order.
inline std::array<Cell, 4> Neighbours(Cell c) {
    return {{{c.x + 1, c.y}, {c.x - 1, c.y}, {c.x, c.y + 1}, {c.x, c.y - 1}}};
}

}  // namespace feldorin
