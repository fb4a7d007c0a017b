// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/panel_figures.h"

#include <algorithm>
#include <cstdio>

#include "model/path/path.h"
#include "shell/rules/lattice_params.h"

namespace feldorin {

namespace {

std::string Percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", fraction * 100.0);
    return text;
}

}  // namespace

PanelFigures ComputeFigures(const SimulationState& state, std::uint32_t seed, bool path,
                            const InvasionReplay* invasion) {
    const Matrix& lattice = *state.lattice;
    PanelFigures f;
    f.sizeX = lattice.rows;
    f.sizeY = lattice.cols;
    f.probability = state.probability;
    f.seed = seed;
    f.clusters = state.colours->Size();
    if (state.maxLabel != 0) {
        f.largestCells =
            static_cast<std::uint64_t>(std::count(lattice.begin(), lattice.end(), state.maxLabel));
    }
    f.largestSpans = MaxClusterReachesBothEdges(state);
    f.largestFraction = double(f.largestCells) / double(lattice.Size());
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
    if (f.displacedCells) {
        lines.emplace_back("Вытеснено клеток", std::to_string(*f.displacedCells));
        lines.emplace_back("Отрезано от выхода", std::to_string(*f.trappedCells));
    }
    return lines;
}

}  // namespace feldorin
