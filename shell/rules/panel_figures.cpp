// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/panel_figures.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "model/core/cancellation.h"

#include "model/path/path.h"
#include "shell/rules/lattice_params.h"

namespace feldorin {

namespace {

// Gathers the figures the panel shows about a lattice and lays them out as named lines.
// ComputeFigures reads them from the simulation state and, when given one, from the replay of a
// displacement; FigureLines then turns them into text. CountDisplacement is a separate way to the
// displaced and trapped counts: it works from the finished grid alone, using the search in
// DefendingReach.
std::string Percent(double fraction) {
    char text[32];
    // snprintf takes its decimal separator from the C locale in force, unlike FormatProbability. A
    // fraction of 0.5 gives 50 with two decimals.
    std::snprintf(text, sizeof text, "%.2f %%", fraction * 100.0);
    return text;
}

// Marks every defending cell joined to the outlet edge through defending cells.
std::vector<std::uint8_t> DefendingReach(const Matrix& grid) {
    const std::size_t cols = grid.cols;
    const std::size_t size = grid.Size();
    const std::int32_t* cells = grid.begin();
    std::vector<std::uint8_t> reached(size, 0);
    std::vector<std::size_t> queue;
    const auto visit = [&](std::size_t at) {
        // Cells are marked when queued, not when taken out, so a cell enters the queue at most
        // once and the search ends.
        if (reached[at] == 0 && cells[at] == 1) {
            reached[at] = 1;
            queue.push_back(at);
        }
    };
    // Cells are stored row by row, so the last `cols` of them are the outlet edge: 8 to 11 in a
    // grid of 3 rows by 4. The grid must not be empty, or the subtraction would wrap.
    for (std::size_t at = size - cols; at < size; ++at) {
        visit(at);
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        if (head % kCancelPollCells == 0) {
            ThrowIfCancelled();
        }
        // Copied out, because visit may grow the queue and move its storage.
        const std::size_t at = queue[head];
        const std::size_t y = at % cols;
        if (at + cols < size) {
            visit(at + cols);
        }
        if (at >= cols) {
            visit(at - cols);
        }
        // Neighbours in storage are not always neighbours in the grid: with 4 columns, cell 3 ends
        // one row and cell 4 starts the next. The column tests keep the search from crossing over.
        if (y + 1 < cols) {
            visit(at + 1);
        }
        if (y > 0) {
            visit(at - 1);
        }
    }
    return reached;
}

}  // namespace

DisplacementCounts CountDisplacement(const Matrix& grid) {
    DisplacementCounts counts;
    if (grid.Size() == 0) {
        return counts;
    }
    // The cluster is connected and touches the outlet: every defending cell the search from the
    // outlet does not reach was cut off by the wave.
    const std::vector<std::uint8_t> reached = DefendingReach(grid);
    for (std::size_t at = 0; at < grid.Size(); ++at) {
        const std::int32_t v = grid.begin()[at];
        counts.displaced += v == 2 ? 1 : 0;
        counts.trapped += v == 1 && reached[at] == 0 ? 1 : 0;
    }
    return counts;
}

PanelFigures ComputeFigures(const SimulationState& state, std::uint32_t seed, bool path,
                            const InvasionReplay* invasion) {
    const Matrix& lattice = *state.lattice;
    PanelFigures f;
    f.sizeX = lattice.rows;
    f.sizeY = lattice.cols;
    f.probability = state.probability;
    f.seed = seed;
    f.clusters = state.colours->Size();
    // With label 0 the count would take in the cells that hold 0, so largestCells stays 0 instead.
    if (state.maxLabel != 0) {
        f.largestCells =
            static_cast<std::uint64_t>(std::count(lattice.begin(), lattice.end(), state.maxLabel));
    }
    f.largestSpans = MaxClusterReachesBothEdges(state);
    f.largestFraction = double(f.largestCells) / double(lattice.Size());
    // Left without a value when the path is hidden or absent, which makes FigureLines omit the
    // line rather than show 0.
    if (path && state.path) {
        f.pathCells = state.path->Size();
    }
    if (invasion != nullptr) {
        f.displacedCells = invasion->order.size();
        f.trappedCells = invasion->trapped.size();
    }
    return f;
}

std::vector<std::pair<std::string, std::string>> FigureLines(const PanelFigures& f) {
    std::vector<std::pair<std::string, std::string>> lines{
        {"X × Y", std::to_string(f.sizeX) + " × " + std::to_string(f.sizeY)},
        {"P", FormatProbability(f.probability)},
        {"Зерно", std::to_string(f.seed)},
        {"Кластеров", std::to_string(f.clusters)},
        {"Клеток в наибольшем", std::to_string(f.largestCells)},
        {"Доля наибольшего", Percent(f.largestFraction)},
        {"Соединяет левый и правый края", f.largestSpans ? "да" : "нет"},
    };
    if (f.pathCells) {
        lines.emplace_back("Длина пути", std::to_string(*f.pathCells));
    }
    // ComputeFigures sets both displacement figures together, so testing one covers the other.
    // Code that fills PanelFigures itself must keep them paired.
    if (f.displacedCells) {
        lines.emplace_back("Вытеснено клеток", std::to_string(*f.displacedCells));
        lines.emplace_back("Отрезано от выхода", std::to_string(*f.trappedCells));
    }
    return lines;
}

}  // namespace feldorin
