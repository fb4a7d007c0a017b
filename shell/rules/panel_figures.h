// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/core/simulation_state.h"
#include "model/replay/invasion_replay.h"

namespace feldorin {

// The figures the panel shows for the present lattice.
struct PanelFigures {
    std::uint32_t sizeX = 0;
    std::uint32_t sizeY = 0;
    double probability = 0.0;
    std::uint32_t seed = 0;
    // Clusters, single cells included (one per label).
    std::uint64_t clusters = 0;
    // The largest cluster of two cells or more (0 cells when there is none).
    std::uint64_t largestCells = 0;
    double largestFraction = 0.0;
    // It has a cell on the left edge and one on the right edge.
    bool largestSpans = false;
    // Cells of the path shown, when one is.
    std::optional<std::uint64_t> pathCells;
    // Once a displacement has run: its displaced cells, and the defending cells cut off from the
    // outlet edge by the end.
    std::optional<std::uint64_t> displacedCells;
    std::optional<std::uint64_t> trappedCells;

    bool operator==(const PanelFigures&) const = default;
};

// The figures of `state`, whose lattice was made from `seed`; `path` tells whether the path is on
// show, `invasion` is the replay of the present displacement (null without one). Requires a
// labelled lattice with its colours. Reads the lattice once and its two side edges.
PanelFigures ComputeFigures(const SimulationState& state, std::uint32_t seed, bool path,
                            const InvasionReplay* invasion);

// What a finished displacement grid (0 outside the cluster, 1 defending, 2 displaced; the
// cluster connected and touching the outlet edge x = X − 1) tells without its replay: the
// displaced cells, and the defending cells cut off from the outlet by the end. These are the sizes
// of ReplayInvasion's order and trapped for the same grid.
struct DisplacementCounts {
    std::uint64_t displaced = 0;
    std::uint64_t trapped = 0;

    bool operator==(const DisplacementCounts&) const = default;
};

// One search from the outlet edge over the defending cells and one pass over the grid, with a
// byte a cell and a queue of the cells reached: far less than the replay. Polls the thread's
// CancelToken (ThrowIfCancelled) as the waves do. Throws std::bad_alloc.
DisplacementCounts CountDisplacement(const Matrix& grid);

// The figures as the panel lists them: a Russian name and its value, in order; the path's and the
// displacement's lines only when they have a value.
std::vector<std::pair<std::string, std::string>> FigureLines(const PanelFigures& figures);

}  // namespace feldorin
