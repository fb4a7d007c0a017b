// SPDX-License-Identifier: GPL-3.0-or-later
// The trace on both boundaries, by threshold and by count, against a breadth-first labelling of
// the same cells written here from the definitions: on the torus each cluster is searched with
// unrolled coordinates, and a neighbour reached again at other coordinates closes a cycle around
// the torus, in x when they differ in x and in y when they differ in y.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "model/core/philox.h"
#include "model/core/storage_error.h"
#include "model/curve/curve_rows.h"
#include "model/curve/curve_tracer.h"

namespace feldorin {

void PrintTo(const CurvePoint& p, std::ostream* out) {
    *out << "{threshold " << p.threshold << ", largest " << p.largestCells << ", largest spans "
         << p.largestSpans << ", any spans " << p.anySpans << ", in y " << p.anySpansY
         << ", clusters " << p.clusters << ", Σs " << p.otherCells << ", Σs² " << p.otherSquares
         << "}";
}

namespace {

struct Shape {
    std::uint32_t rows;
    std::uint32_t cols;
};

// What the search found of one lattice, beside its point: which kinds of wrapping clusters it
// holds, so that the tests can tell they met every kind.
struct Kinds {
    bool xOnly = false;
    bool yOnly = false;
    bool both = false;
    // Wraps both ways, yet no cycle it closed wound one way alone: a diagonal cluster.
    bool diagonal = false;
};

CurvePoint Direct(Shape shape, const std::vector<bool>& occupied, Boundary boundary,
                  std::uint64_t threshold, Kinds* kinds = nullptr) {
    const auto rows = static_cast<std::int64_t>(shape.rows);
    const auto cols = static_cast<std::int64_t>(shape.cols);
    const bool torus = boundary == Boundary::Periodic;
    std::vector<bool> seen(occupied.size());
    std::vector<std::int64_t> ux(occupied.size()), uy(occupied.size());
    CurvePoint point;
    point.threshold = threshold;
    std::uint64_t largest = 1, squares = 0, occupiedCells = 0;
    bool found = false, largestSpans = false;
    for (std::int64_t start = 0; start < rows * cols; ++start) {
        if (!occupied[static_cast<std::size_t>(start)] || seen[static_cast<std::size_t>(start)]) {
            continue;
        }
        std::vector<std::int64_t> queue = {start};
        seen[static_cast<std::size_t>(start)] = true;
        ux[static_cast<std::size_t>(start)] = start / cols;
        uy[static_cast<std::size_t>(start)] = start % cols;
        bool left = false, right = false, top = false, bottom = false;
        bool wrapX = false, wrapY = false, alone = false;
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::int64_t k = queue[head], x = k / cols, y = k % cols;
            left |= x == 0;
            right |= x == rows - 1;
            top |= y == 0;
            bottom |= y == cols - 1;
            const std::int64_t steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (const auto& step : steps) {
                std::int64_t nx = x + step[0], ny = y + step[1];
                if (!torus && (nx < 0 || nx >= rows || ny < 0 || ny >= cols)) {
                    continue;
                }
                nx = (nx + rows) % rows;
                ny = (ny + cols) % cols;
                const auto n = static_cast<std::size_t>(nx * cols + ny);
                if (!occupied[n]) {
                    continue;
                }
                const std::int64_t wantX = ux[static_cast<std::size_t>(k)] + step[0];
                const std::int64_t wantY = uy[static_cast<std::size_t>(k)] + step[1];
                if (!seen[n]) {
                    seen[n] = true;
                    ux[n] = wantX;
                    uy[n] = wantY;
                    queue.push_back(static_cast<std::int64_t>(n));
                } else if (ux[n] != wantX || uy[n] != wantY) {
                    wrapX |= ux[n] != wantX;
                    wrapY |= uy[n] != wantY;
                    alone |= (ux[n] != wantX) != (uy[n] != wantY);
                }
            }
        }
        const std::uint64_t size = queue.size();
        occupiedCells += size;
        squares += size * size;
        ++point.clusters;
        const bool spansX = torus ? wrapX : left && right;
        const bool spansY = torus ? wrapY : top && bottom;
        point.anySpans |= spansX;
        point.anySpansY |= spansY;
        if (size > largest) {
            largest = size;
            found = true;
            largestSpans = spansX;
        }
        if (kinds != nullptr && torus) {
            kinds->xOnly |= wrapX && !wrapY;
            kinds->yOnly |= wrapY && !wrapX;
            kinds->both |= wrapX && wrapY;
            kinds->diagonal |= wrapX && wrapY && !alone;
        }
    }
    const std::uint64_t largestCells = found ? largest : 0;
    point.largestCells = largestCells;
    point.largestSpans = found && largestSpans;
    point.otherCells = occupiedCells - largestCells;
    point.otherSquares = squares - largestCells * largestCells;
    return point;
}

// The draws of a sample, the window's (seeded with `seed`) or the counter-based generator's.
struct Sample {
    Generator generator;
    std::uint64_t seed;

    std::vector<std::uint64_t> Draws(std::uint64_t cells) const {
        std::vector<std::uint64_t> draws(cells);
        if (generator == Generator::Window) {
            std::vector<std::uint16_t> narrow(cells);
            FillDrawsPlain(narrow.data(), cells, static_cast<std::uint32_t>(seed));
            std::copy(narrow.begin(), narrow.end(), draws.begin());
        } else {
            std::vector<std::uint32_t> wide(cells);
            FillDrawsPhiloxPlain(wide.data(), cells, PhiloxDraws{seed, 3});
            std::copy(wide.begin(), wide.end(), draws.begin());
        }
        return draws;
    }

    std::vector<CurvePoint> Trace(Shape shape, Boundary boundary,
                                  const std::vector<std::uint64_t>& thresholds) const {
        CurveTracer tracer(shape.rows, shape.cols, generator, boundary);
        std::vector<CurvePoint> points;
        if (generator == Generator::Window) {
            tracer.Trace(static_cast<std::uint32_t>(seed), thresholds, points);
        } else {
            tracer.Trace(PhiloxDraws{seed, 3}, thresholds, points);
        }
        return points;
    }

    std::vector<CurvePoint> TraceCounts(Shape shape, Boundary boundary, std::uint64_t step) const {
        CurveTracer tracer(shape.rows, shape.cols, generator, boundary);
        std::vector<CurvePoint> points;
        if (generator == Generator::Window) {
            tracer.TraceCounts(static_cast<std::uint32_t>(seed), step, points);
        } else {
            tracer.TraceCounts(PhiloxDraws{seed, 3}, step, points);
        }
        return points;
    }

    // Thresholds at P 0 to 1 in tenths and a close run around the percolation point.
    std::vector<std::uint64_t> Thresholds() const {
        const std::uint64_t range =
            generator == Generator::Window ? std::uint64_t{1} << 15 : std::uint64_t{1} << 32;
        std::vector<std::uint64_t> thresholds;
        for (std::uint64_t tenth = 0; tenth <= 10; ++tenth) {
            thresholds.push_back(range * tenth / 10);
        }
        for (std::uint64_t i = 1; i < 40; ++i) {
            thresholds.push_back(range * 5700 / 10000 + range * i / 2000);
        }
        std::sort(thresholds.begin(), thresholds.end());
        thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
        return thresholds;
    }
};

std::string Describe(Shape shape, Boundary boundary, const Sample& sample) {
    return std::to_string(shape.rows) + " x " + std::to_string(shape.cols) +
           (boundary == Boundary::Periodic ? " torus" : " open") +
           (sample.generator == Generator::Window ? ", window seed " : ", philox seed ") +
           std::to_string(sample.seed);
}

// Thin shapes, where a cluster meets itself across one seam (one cell wide) or meets a neighbour
// twice (two wide), small squares where diagonal clusters are common, and larger oblongs.
const Shape kShapes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2},  {2, 11},  {11, 2},  {3, 3},   {4, 4},
                         {5, 5}, {3, 8}, {8, 3}, {6, 10}, {16, 16}, {13, 29}, {29, 13}, {40, 40}};

TEST(CurveReference, EveryThresholdMatchesTheSearchOnBothBoundaries) {
    Kinds kinds;
    for (const Shape shape : kShapes) {
        for (const Boundary boundary : {Boundary::Open, Boundary::Periodic}) {
            for (const Generator generator : {Generator::Window, Generator::Philox}) {
                for (std::uint64_t seed = 1; seed <= 12; ++seed) {
                    const Sample sample{generator, seed * 7919};
                    const std::uint64_t cells = std::uint64_t{shape.rows} * shape.cols;
                    const std::vector<std::uint64_t> draws = sample.Draws(cells);
                    // From P 0, every cell joins one at a time; from P 0.55 on, most join as
                    // the first interval's rows and then across the seams.
                    const std::vector<std::uint64_t> all = sample.Thresholds();
                    const std::vector<std::uint64_t> upper(all.begin() + 6, all.end());
                    for (const std::vector<std::uint64_t>* thresholds : {&all, &upper}) {
                        const std::vector<CurvePoint> points =
                            sample.Trace(shape, boundary, *thresholds);
                        ASSERT_EQ(points.size(), thresholds->size());
                        for (std::size_t t = 0; t < thresholds->size(); ++t) {
                            const std::uint64_t threshold = (*thresholds)[t];
                            std::vector<bool> occupied(cells);
                            for (std::uint64_t k = 0; k < cells; ++k) {
                                occupied[k] = draws[k] < threshold;
                            }
                            ASSERT_EQ(points[t],
                                      Direct(shape, occupied, boundary, threshold, &kinds))
                                << Describe(shape, boundary, sample) << ", threshold " << threshold
                                << (thresholds == &all ? "" : ", from P 0.55");
                        }
                    }
                }
            }
        }
    }
    EXPECT_TRUE(kinds.xOnly);
    EXPECT_TRUE(kinds.yOnly);
    EXPECT_TRUE(kinds.both);
    EXPECT_TRUE(kinds.diagonal);
}

TEST(CurveReference, EveryCountMatchesTheSearchOfItsSmallestDraws) {
    for (const Shape shape : kShapes) {
        for (const Boundary boundary : {Boundary::Open, Boundary::Periodic}) {
            for (const Generator generator : {Generator::Window, Generator::Philox}) {
                for (std::uint64_t seed = 1; seed <= 3; ++seed) {
                    const Sample sample{generator, seed * 104729};
                    const std::uint64_t cells = std::uint64_t{shape.rows} * shape.cols;
                    const std::vector<std::uint64_t> draws = sample.Draws(cells);
                    std::vector<std::uint64_t> order(cells);
                    std::iota(order.begin(), order.end(), 0);
                    std::stable_sort(order.begin(), order.end(),
                                     [&](auto a, auto b) { return draws[a] < draws[b]; });
                    for (const std::uint64_t step : {std::uint64_t{1}, std::uint64_t{7}, cells}) {
                        const std::vector<CurvePoint> points =
                            sample.TraceCounts(shape, boundary, step);
                        ASSERT_EQ(points.size(), (cells + step - 1) / step + 1);
                        for (std::size_t j = 0; j < points.size(); ++j) {
                            const std::uint64_t n = std::min(cells, j * step);
                            std::vector<bool> occupied(cells);
                            for (std::uint64_t i = 0; i < n; ++i) {
                                occupied[order[i]] = true;
                            }
                            ASSERT_EQ(points[j], Direct(shape, occupied, boundary, n))
                                << Describe(shape, boundary, sample) << ", step " << step << ", n "
                                << n;
                        }
                    }
                }
            }
        }
    }
}

// Ties of the window's 15-bit draws are common on a lattice of many more cells than 2^15: they
// join in storage order.
TEST(CurveReference, EqualDrawsJoinInStorageOrder) {
    const Shape shape{300, 300};
    const Sample sample{Generator::Window, 5};
    const std::uint64_t cells = std::uint64_t{shape.rows} * shape.cols;
    const std::vector<std::uint64_t> draws = sample.Draws(cells);
    std::vector<std::uint64_t> order(cells);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](auto a, auto b) { return draws[a] < draws[b]; });
    const std::uint64_t step = 4099;
    for (const Boundary boundary : {Boundary::Open, Boundary::Periodic}) {
        const std::vector<CurvePoint> points = sample.TraceCounts(shape, boundary, step);
        for (std::size_t j = 0; j < points.size(); j += 5) {
            const std::uint64_t n = std::min(cells, j * step);
            std::vector<bool> occupied(cells);
            for (std::uint64_t i = 0; i < n; ++i) {
                occupied[order[i]] = true;
            }
            ASSERT_EQ(points[j], Direct(shape, occupied, boundary, n))
                << Describe(shape, boundary, sample) << ", n " << n;
        }
    }
}

// The two fields of a torus's windings share a word: each wide enough for the cycles a cluster
// can close, which no longer fit when the sides' bit widths add up past 32.
TEST(CurveReference, ATorusTooWideForItsWindingsIsRefused) {
    EXPECT_THROW(CurveTracer(std::uint32_t{1} << 16, 65535, Generator::Philox, Boundary::Periodic),
                 StorageError);
}

}  // namespace
}  // namespace feldorin
