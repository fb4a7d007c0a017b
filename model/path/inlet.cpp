// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/path/inlet.h"

#include <algorithm>
#include <stdexcept>

namespace feldorin {

namespace {

// Below this width every column is the image of some draw, so any qualifying cell ends the loop.
constexpr std::uint32_t kAllColumnsReachable = 32767;

// `qualifies(y)`: whether column y of row 0 may be the inlet.
template <class Qualifies>
bool SomeDrawQualifies(std::uint32_t cols, Qualifies qualifies) {
    for (int draw = 0; draw < RandomSource::kMaxDraw; ++draw) {
        if (qualifies(ColumnOfDraw(draw, cols))) {
            return true;
        }
    }
    return false;
}

template <class Qualifies>
std::int32_t DrawInletWhere(RandomSource& random, std::uint32_t cols, Qualifies qualifies) {
    std::int32_t first = -1;
    for (std::uint32_t y = 0; y < cols && first < 0; ++y) {
        if (qualifies(y)) {
            first = static_cast<std::int32_t>(y);
        }
    }
    if (first < 0) {
        throw std::logic_error("inlet draw on a grid without a cell on the left edge");
    }
    // Every 15-bit draw value recurs within the generator's period of 2^32, so the loop below
    // ends as soon as one draw value leads to a qualifying column.
    if (cols >= kAllColumnsReachable && !SomeDrawQualifies(cols, qualifies)) {
        return first;
    }
    for (;;) {
        const std::uint32_t y = RandomColumn(random, cols);
        if (qualifies(y)) {
            return static_cast<std::int32_t>(y);
        }
    }
}

}  // namespace

std::int32_t DrawInlet(RandomSource& random, const Matrix& grid) {
    const auto row = grid.Row(0);
    return DrawInletWhere(random, grid.cols, [row](std::uint32_t y) { return row[y] != 0; });
}

std::int32_t DrawInlet(RandomSource& random, const Matrix& lattice, std::int32_t label) {
    const auto row = lattice.Row(0);
    return DrawInletWhere(random, lattice.cols,
                          [row, label](std::uint32_t y) { return row[y] == label; });
}

std::int32_t DrawInlet(SimulationState& state, std::int32_t label) {
    const Matrix& lattice = *state.lattice;
    if (state.generator == Generator::Window) {
        return DrawInlet(state.random, lattice, label);
    }
    const auto row = lattice.Row(0);
    if (std::find(row.begin(), row.end(), label) == row.end()) {
        throw std::logic_error("inlet draw on a grid without a cell on the left edge");
    }
    PhiloxDraws inlets = state.philox;
    inlets.stream = PhiloxStream::Inlet;
    for (;;) {
        const std::uint32_t y = PhiloxColumn(inlets, state.inletDraws, lattice.cols);
        if (row[y] == label) {
            return static_cast<std::int32_t>(y);
        }
    }
}

}  // namespace feldorin
