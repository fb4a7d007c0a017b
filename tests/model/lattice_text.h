// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "model/core/simulation_state.h"

namespace feldorin::test {

// A lattice drawn as it appears on screen: one string per picture row y, one character per x,
// '#' occupied and anything else empty. All rows have the same length.
//   "#.#",
//   "###",
// is a 3 × 2 lattice (X = 3, Y = 2).
Matrix ParseGrid(std::initializer_list<std::string_view> rows);

// A state holding that lattice, labelled as InitializeLattice labels it (no draws, no colours).
SimulationState StateFromText(std::initializer_list<std::string_view> rows);

// A state with a fixed clock whose lattice was made by ReplaceLattice.
SimulationState RandomState(std::uint32_t rows, std::uint32_t cols, double p, std::uint32_t seed);

// A 0/1 grid of 1 to maxSide cells each way, each cell 1 with a probability drawn from [0.3, 1):
// several clusters, and regions that never reach an edge.
Matrix RandomBinaryGrid(std::mt19937& pick, std::uint32_t maxSide);

// The grid drawn back as text, '.' for 0 and the value's digit otherwise, for readable failures.
std::string GridText(const Matrix& grid);

// The clusters of the torus, found the plain way: the labels the labelling must give (in storage
// order from 2), their number, the first cluster of the greatest size of two or more (0 for none)
// and the cells of the last cluster less one (its wave's count).
struct TorusClusters {
    std::vector<std::int32_t> labels;
    std::uint32_t count = 0;
    std::int32_t maxLabel = 0;
    std::uint32_t lastCells = 0;
};

// A depth-first fill of every occupied cell (any value but 0) of `lattice`, its neighbours taken
// modulo the sides, so that a cell may be its own neighbour.
TorusClusters FloodFillTorus(const Matrix& lattice);

// A family of random lattices or grids for a differential test: `count` of them, each with rows
// and columns drawn from [minRows, maxRows] and [minCols, maxCols] and P from [minP, maxP];
// `name` names the test case.
struct LatticeFamily {
    const char* name;
    std::uint32_t minRows, maxRows, minCols, maxCols;
    double minP, maxP;
    int count;
};

}  // namespace feldorin::test
