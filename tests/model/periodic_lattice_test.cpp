// SPDX-License-Identifier: GPL-3.0-or-later
// The torus's labelling: the reference against lattices drawn as text and a flood fill written
// here, and the banded labelling against the reference on many random tori and thread counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/labelling/fast_lattice.h"
#include "model/lattice/lattice.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

// ---- The torus's clusters, found the plain way ----

// What the labelling must give: labels in storage order from 2, the first cluster of the greatest
// size of two or more, and the cells of the last cluster less one (its wave's count).
struct TorusClusters {
    std::vector<std::int32_t> labels;
    std::uint32_t count = 0;
    std::int32_t maxLabel = 0;
    std::uint32_t lastCells = 0;
};

// A depth-first fill of every occupied cell (any value but 0) of `lattice`, its neighbours taken
// modulo the sides.
TorusClusters FloodFillTorus(const Matrix& lattice) {
    const std::int64_t rows = lattice.rows, cols = lattice.cols;
    TorusClusters result;
    result.labels.assign(lattice.Size(), 0);
    std::vector<std::int64_t> stack;
    std::uint32_t best = 1;
    for (std::int64_t start = 0; start < rows * cols; ++start) {
        if (lattice.begin()[start] == 0 || result.labels[static_cast<std::size_t>(start)] != 0) {
            continue;
        }
        const auto label = static_cast<std::int32_t>(2 + result.count++);
        result.labels[static_cast<std::size_t>(start)] = label;
        stack.push_back(start);
        std::uint32_t size = 0;
        while (!stack.empty()) {
            const std::int64_t p = stack.back();
            stack.pop_back();
            ++size;
            const std::int64_t x = p / cols, y = p % cols;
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
        result.lastCells = size - 1;
    }
    return result;
}

std::string Where(const Matrix& lattice) {
    return std::to_string(lattice.rows) + " x " + std::to_string(lattice.cols) + "\n" +
           test::GridText(lattice);
}

// The state's labels, maxLabel and counter against the flood fill of its occupied cells, and its
// number of labels (the colours', or what LabelClusters returned).
void ExpectTorusClusters(const SimulationState& state, std::uint32_t labelCount) {
    const TorusClusters expected = FloodFillTorus(*state.lattice);
    const std::vector<std::int32_t> labels(state.lattice->begin(), state.lattice->end());
    ASSERT_EQ(labels, expected.labels) << Where(*state.lattice);
    EXPECT_EQ(state.maxLabel, expected.maxLabel) << Where(*state.lattice);
    if (expected.count > 0) {  // with no cluster the counter keeps what it held
        EXPECT_EQ(state.clusterCells, expected.lastCells) << Where(*state.lattice);
    }
    EXPECT_EQ(labelCount, expected.count) << Where(*state.lattice);
}

// ---- Lattices drawn as text ----

// The lattice as test::ParseGrid draws it ('#' occupied), and its torus labels in the same
// picture: '.' for 0, a digit for a label.
struct Drawn {
    const char* name;
    std::vector<std::string_view> grid;
    std::vector<std::string_view> labels;
    std::int32_t maxLabel;
};

void PrintTo(const Drawn& d, std::ostream* os) {
    *os << d.name;
}

Matrix FromText(const std::vector<std::string_view>& rows) {
    const auto width = static_cast<std::uint32_t>(rows.front().size());
    Matrix grid(width, static_cast<std::uint32_t>(rows.size()));
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(rows.size()); ++y) {
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(width); ++x) {
            const char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            grid.Element(x, y) = c == '#' ? 1 : c == '.' ? 0 : c - '0';
        }
    }
    return grid;
}

class DrawnTorus : public testing::TestWithParam<Drawn> {};

TEST_P(DrawnTorus, LabelsAsDrawnAndAsTheFloodFill) {
    const Drawn& d = GetParam();
    SimulationState state;
    state.boundary = Boundary::Periodic;
    state.lattice = std::make_unique<Matrix>(FromText(d.grid));
    const Matrix expected = FromText(d.labels);
    ASSERT_EQ(expected.rows, state.lattice->rows);
    ASSERT_EQ(expected.cols, state.lattice->cols);
    const std::uint32_t count = LabelClusters(state);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), state.lattice->begin()))
        << "got\n"
        << test::GridText(*state.lattice) << "expected\n"
        << test::GridText(expected);
    EXPECT_EQ(state.maxLabel, d.maxLabel);
    const std::int32_t top = *std::max_element(expected.begin(), expected.end());
    EXPECT_EQ(count, top == 0 ? 0u : static_cast<std::uint32_t>(top - 1));
    ExpectTorusClusters(state, count);
}

INSTANTIATE_TEST_SUITE_P(
    Lattices, DrawnTorus,
    testing::Values(
        // A cell that is its own neighbour on every side, and the same alone: no cluster of two.
        Drawn{"OneCellOccupied", {"#"}, {"2"}, 0}, Drawn{"OneCellEmpty", {"."}, {"."}, 0},
        // One cell across (X = 1) or down (Y = 1): the ends touch.
        Drawn{"OneAcross", {"#", ".", "#", "#"}, {"2", ".", "2", "2"}, 2},
        Drawn{"OneDown", {"##.#"}, {"22.2"}, 2},
        Drawn{"OneAcrossFull", {"#", "#", "#"}, {"2", "2", "2"}, 2},
        // Two across or down: each cell touches the same neighbour twice, and the ends touch.
        Drawn{"TwoAcross", {"#.", ".#", "#."}, {"2.", ".3", "2."}, 2},
        Drawn{"TwoDown", {"#..#", ".##."}, {"2..2", ".33."}, 2},
        Drawn{"TwoByTwoDiagonal", {"#.", ".#"}, {"2.", ".3"}, 0},
        Drawn{"TwoByTwoFull", {"##", "##"}, {"22", "22"}, 2},
        // The four corners are one cluster; the open lattice has four.
        Drawn{"Corners", {"#..#", "....", "....", "#..#"}, {"2..2", "....", "....", "2..2"}, 2},
        // Labels 3 and 5 of the open lattice join 2: the cluster after them becomes 3.
        Drawn{"LaterLabelsMoveUp", {"#.#.", "..#.", "#..#"}, {"2.3.", "..3.", "2..2"}, 2},
        // Ties: the first cluster of the greatest size, whether or not it was joined at a seam.
        Drawn{"JoinedClusterFirst",
              {"#..#", "....", ".##.", "...."},
              {"2..2", "....", ".33.", "...."},
              2},
        Drawn{"JoinedClusterSecond",
              {"...#", ".#..", ".#..", "...#"},
              {"...3", ".2..", ".2..", "...3"},
              2},
        Drawn{"JoinedClusterLarger",
              {"...#", ".#..", ".#.#", "...#"},
              {"...3", ".2..", ".2.3", "...3"},
              3},
        // A cluster that meets itself around the torus, and one joined across both seams.
        Drawn{"RingAcross", {"....", "####", "....", "..#."}, {"....", "2222", "....", "..3."}, 2},
        Drawn{"AcrossBothSeams",
              {"#...#", "##..#", ".#...", ".####", "#..#."},
              {"2...2", "22..2", ".2...", ".2222", "2..2."},
              2}),
    [](const testing::TestParamInfo<Drawn>& d) { return std::string(d.param.name); });

// The open lattice is labelled as before on the same grid: the corners stay four clusters.
TEST(DrawnTorus, OpenBoundaryKeepsTheEdges) {
    SimulationState state;
    state.lattice = std::make_unique<Matrix>(FromText({"#..#", "....", "....", "#..#"}));
    EXPECT_EQ(LabelClusters(state), 4u);
    EXPECT_EQ(state.maxLabel, 0);
}

// ---- The banded labelling against the reference ----

struct Torus {
    std::uint32_t rows;
    std::uint32_t cols;
    double p;
    Generator generator;
    std::uint64_t seed;
    std::uint32_t sample;
};

std::string Describe(const Torus& t) {
    return std::to_string(t.rows) + " x " + std::to_string(t.cols) + ", P " + std::to_string(t.p) +
           (t.generator == Generator::Philox ? ", philox seed " : ", seed ") +
           std::to_string(t.seed) + " sample " + std::to_string(t.sample);
}

// A periodic state whose every initialisation draws the torus's sample.
SimulationState Made(const Torus& t) {
    SimulationState state;
    state.boundary = Boundary::Periodic;
    if (t.generator == Generator::Philox) {
        ReplaceLatticeSample(state, t.rows, t.cols, t.p, t.seed, t.sample);
    } else {
        ReplaceLatticeSeeded(state, t.rows, t.cols, t.p, static_cast<std::uint32_t>(t.seed));
    }
    return state;
}

void ExpectSameState(const SimulationState& fast, const SimulationState& reference,
                     const std::string& where) {
    ASSERT_TRUE(
        std::equal(reference.lattice->begin(), reference.lattice->end(), fast.lattice->begin()))
        << where << "\nreference\n"
        << test::GridText(*reference.lattice) << "fast\n"
        << test::GridText(*fast.lattice);
    ASSERT_EQ(fast.colours->Size(), reference.colours->Size()) << where;
    EXPECT_TRUE(
        std::equal(reference.colours->begin(), reference.colours->end(), fast.colours->begin()))
        << where;
    EXPECT_EQ(fast.maxLabel, reference.maxLabel) << where;
    EXPECT_EQ(fast.clusterCells, reference.clusterCells) << where;
    EXPECT_EQ(fast.random.state, reference.random.state) << where;
}

// The reference on the torus against the flood fill, then the banded labelling on 1, 3 and 8
// threads (and one band per row) against the reference, member for member.
void CompareOnTorus(const Torus& t) {
    SimulationState reference = Made(t);
    InitializeLatticeReference(reference);
    {
        SCOPED_TRACE(Describe(t) + ", reference");
        ExpectTorusClusters(reference, static_cast<std::uint32_t>(reference.colours->Size()));
    }
    SimulationState fast = Made(t);
    for (const std::uint32_t threads : {1u, 3u, 8u, t.rows}) {
        InitializeLatticeFast(fast, threads);
        ExpectSameState(fast, reference, Describe(t) + ", " + std::to_string(threads) + " threads");
    }
}

class SameAsReferenceOnTorus : public testing::TestWithParam<Generator> {};

// Random small tori, thin ones (a side of 1 or 2) a quarter of the time.
TEST_P(SameAsReferenceOnTorus, RandomSmallTori) {
    std::uint32_t r = 2718281u;
    auto next = [&r](std::uint32_t bound) {
        r = r * 1664525u + 1013904223u;
        return (r >> 8) % bound;
    };
    for (std::uint32_t k = 0; k < 300; ++k) {
        const bool thin = next(4) == 0;
        std::uint32_t rows = 1 + next(40), cols = 1 + next(40);
        if (thin) {
            (next(2) == 0 ? rows : cols) = 1 + next(2);
        }
        const double p = next(10) == 0 ? 1.0 : next(10001) / 10000.0;
        CompareOnTorus({rows, cols, p, GetParam(), next(1u << 30), k});
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Lattices whose bands hold many rows, near the threshold (where the seams join the most) and
// full (every row one run, the whole torus one cluster).
TEST_P(SameAsReferenceOnTorus, LargerToriInBands) {
    struct Shape {
        std::uint32_t rows, cols;
    };
    std::uint32_t sample = 0;
    for (const Shape shape : {Shape{200, 150}, Shape{130, 257}, Shape{64, 64}, Shape{300, 7}}) {
        for (const double p : {0.45, 0.5927, 0.65, 0.9, 1.0}) {
            CompareOnTorus({shape.rows, shape.cols, p, GetParam(), 20261221u + sample, sample});
            ++sample;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Generators, SameAsReferenceOnTorus,
                         testing::Values(Generator::Window, Generator::Philox),
                         [](const testing::TestParamInfo<Generator>& g) {
                             return std::string(g.param == Generator::Window ? "Window" : "Philox");
                         });

// InitializeLattice at its default thread setting, on a torus large enough to be cut into bands.
TEST(SameAsReferenceOnTorus, InitializeLatticeAtTheDefaultSetting) {
    const Torus t{600, 500, 0.5927, Generator::Philox, 77, 3};
    SimulationState reference = Made(t);
    InitializeLatticeReference(reference);
    SimulationState fast = Made(t);
    InitializeLattice(fast);
    ExpectSameState(fast, reference, Describe(t));
}

// The seams join: the torus has fewer clusters than the open lattice of the same sample, and so
// fewer colour draws, and the colours it has are the open lattice's first ones.
TEST(SameAsReferenceOnTorus, FewerLabelsFewerColourDraws) {
    SimulationState open, torus;
    ReplaceLatticeSeeded(open, 80, 60, 0.5927, 5);
    torus.boundary = Boundary::Periodic;
    ReplaceLatticeSeeded(torus, 80, 60, 0.5927, 5);
    ASSERT_LT(torus.colours->Size(), open.colours->Size());
    EXPECT_TRUE(std::equal(torus.colours->begin(), torus.colours->end(), open.colours->begin()));
    EXPECT_NE(torus.random.state, open.random.state) << "three draws fewer per label";
    const auto occupied = [](std::int32_t v) { return v != 0; };
    EXPECT_TRUE(
        std::equal(open.lattice->begin(), open.lattice->end(), torus.lattice->begin(),
                   [&](std::int32_t a, std::int32_t b) { return occupied(a) == occupied(b); }))
        << "the same cells occupied";
}

}  // namespace
}  // namespace feldorin
