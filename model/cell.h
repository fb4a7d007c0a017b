#pragma once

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

}  // namespace feldorin
