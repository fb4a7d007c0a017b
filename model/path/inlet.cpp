// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/path/inlet.h"

#include <stdexcept>

namespace feldorin {

namespace {

// Below this width every column is the image of some draw, so any qualifying cell ends the loop.
constexpr std::uint32_t kAllColumnsReachable = 32767;

bool SomeDrawQualifies(const Matrix& grid) {
    const auto row = grid.Row(0);
    for (int draw = 0; draw < RandomSource::kMaxDraw; ++draw) {
        if (row[ColumnOfDraw(draw, grid.cols)] != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::int32_t DrawInlet(RandomSource& random, const Matrix& grid) {
    const auto row = grid.Row(0);
    std::int32_t first = -1;
    for (std::uint32_t y = 0; y < grid.cols && first < 0; ++y) {
        if (row[y] != 0) {
            first = static_cast<std::int32_t>(y);
        }
    }
    if (first < 0) {
        throw std::logic_error("inlet draw on a grid without a cell on the left edge");
    }
    // Every 15-bit draw value recurs within the generator's period of 2^32, so the loop below
    // ends as soon as one draw value leads to a qualifying column.
    if (grid.cols >= kAllColumnsReachable && !SomeDrawQualifies(grid)) {
        return first;
    }
    for (;;) {
        const std::uint32_t y = RandomColumn(random, grid.cols);
        if (row[y] != 0) {
            return static_cast<std::int32_t>(y);
        }
    }
}

}  // namespace feldorin
