// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/model/lattice_text.h"

#include <stdexcept>
#include <vector>

#include "model/lattice/lattice.h"

namespace feldorin::test {

// Makes lattices for the model's tests and gives plain counterparts to compare against. Text
// becomes a matrix whose first index is the picture's x, and the labelled state is built from that
// matrix; GridText swaps the loops back to print the same picture. Random lattices come either
// through the model's own seeded replacement or as bare 0/1 grids from the caller's generator. The
// flood fill finds clusters with its own stack and calls none of the model's labelling.
Matrix ParseGrid(std::initializer_list<std::string_view> rows) {
    // The first string is read unchecked, so at least one is needed. Its length gives the matrix's
    // rows and the number of strings its columns.
    const auto width = static_cast<std::uint32_t>(rows.begin()->size());
    const auto height = static_cast<std::uint32_t>(rows.size());
    Matrix grid(width, height);
    std::int32_t y = 0;
    for (const std::string_view row : rows) {
        // A shorter string would be read past its end below, and a longer one would silently lose
        // cells.
        if (row.size() != width) {
            throw std::invalid_argument("rows of unequal length");
        }
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(width); ++x) {
            grid.Element(x, y) = row[static_cast<std::size_t>(x)] == '#' ? 1 : 0;
        }
        ++y;
    }
    return grid;
}

SimulationState StateFromText(std::initializer_list<std::string_view> rows) {
    SimulationState state;
    state.lattice = std::make_unique<Matrix>(ParseGrid(rows));
    LabelClusters(state);
    return state;
}

SimulationState RandomState(std::uint32_t rows, std::uint32_t cols, double p, std::uint32_t seed) {
    SimulationState state;
    ReplaceLatticeSeeded(state, rows, cols, p, seed);
    return state;
}

std::string GridText(const Matrix& grid) {
    std::string text;
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(grid.cols); ++y) {
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(grid.rows); ++x) {
            const std::int32_t v = grid.Element(x, y);
            // Only the last digit is shown, so labels 2 and 12 look alike, and 10 prints as 0 but
            // never as an empty cell.
            text += v == 0 ? '.' : static_cast<char>('0' + v % 10);
        }
        text += '\n';
    }
    return text;
}

Matrix RandomBinaryGrid(std::mt19937& pick, std::uint32_t maxSide) {
    // The sides, the probability and then the cells are drawn in this order; changing it changes
    // the grids a given seed yields.
    const auto rows = std::uniform_int_distribution<std::uint32_t>(1, maxSide)(pick);
    const auto cols = std::uniform_int_distribution<std::uint32_t>(1, maxSide)(pick);
    const double p = std::uniform_real_distribution<>(0.3, 1.0)(pick);
    Matrix grid(rows, cols);
    std::bernoulli_distribution occupied(p);
    for (std::int32_t& v : grid) {
        v = occupied(pick) ? 1 : 0;
    }
    return grid;
}

TorusClusters FloodFillTorus(const Matrix& lattice) {
    const std::int64_t rows = lattice.rows, cols = lattice.cols;
    TorusClusters result;
    result.labels.assign(lattice.Size(), 0);
    std::vector<std::int64_t> stack;
    // Starting at 1 keeps single cells from being named largest, and the strict comparison below
    // leaves a tie with the earlier cluster.
    std::uint32_t best = 1;
    for (std::int64_t start = 0; start < rows * cols; ++start) {
        if (lattice.begin()[start] == 0 || result.labels[static_cast<std::size_t>(start)] != 0) {
            continue;
        }
        const auto label = static_cast<std::int32_t>(2 + result.count++);
        // A cell is labelled when pushed, not when popped, so it enters the stack once and is
        // counted once, even if it is its own neighbour.
        result.labels[static_cast<std::size_t>(start)] = label;
        stack.push_back(start);
        std::uint32_t size = 0;
        while (!stack.empty()) {
            const std::int64_t p = stack.back();
            stack.pop_back();
            ++size;
            const std::int64_t x = p / cols, y = p % cols;
            // The side less one is added instead of subtracting 1, which keeps the remainder from
            // going negative. In a 3 x 3 lattice, p = 7 is (2, 1) and its neighbours are 1, 4, 8
            // and 6.
            const std::int64_t around[] = {
                ((x + 1) % rows) * cols + y, ((x + rows - 1) % rows) * cols + y,
                x * cols + (y + 1) % cols, x * cols + (y + cols - 1) % cols};
            for (const std::int64_t n : around) {
                const auto k = static_cast<std::size_t>(n);
                if (lattice.begin()[n] != 0 && result.labels[k] == 0) {
                    result.labels[k] = label;
                    stack.push_back(n);
                }
            }
        }
        if (size > best) {
            best = size;
            result.maxLabel = label;
        }
        // Overwritten by each cluster, so the last one's count stays: four cells leave 3, and an
        // empty lattice leaves 0.
        result.lastCells = size - 1;
    }
    return result;
}

}  // namespace feldorin::test
