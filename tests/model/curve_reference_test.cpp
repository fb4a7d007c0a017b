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
#include <string_view>
#include <vector>

#include "model/core/philox.h"
#include "model/core/random_source.h"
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

// A lattice drawn as on screen, one string per picture row y and one character per x: digit d
// marks a cell that joins in the d-th interval, '.' one that never joins. Storage order is x-major
// (cell x × Y + y), as Direct reads it.
struct DrawnJoins {
    Shape shape;
    std::vector<int> interval;  // per cell in storage order, 0 for never
    int intervals = 0;
};

DrawnJoins ParseJoins(const std::vector<std::string_view>& picture) {
    DrawnJoins drawn;
    drawn.shape = {static_cast<std::uint32_t>(picture.front().size()),
                   static_cast<std::uint32_t>(picture.size())};
    drawn.interval.resize(std::size_t{drawn.shape.rows} * drawn.shape.cols);
    std::uint32_t y = 0;
    for (const std::string_view line : picture) {
        for (std::uint32_t x = 0; x < line.size(); ++x) {
            const int d = line[x] == '.' ? 0 : line[x] - '0';
            drawn.interval[std::size_t{x} * drawn.shape.cols + y] = d;
            drawn.intervals = std::max(drawn.intervals, d);
        }
        ++y;
    }
    return drawn;
}

// The first window seed (of a spread-out run) whose draws order the cells as drawn: every draw of
// interval d below every draw of d + 1, the cells that never join above them all. Its thresholds
// are 0, then one past each interval's largest draw.
struct DrawnSample {
    std::uint32_t seed = 0;
    std::vector<std::uint64_t> draws;
    std::vector<std::uint64_t> thresholds;
};

DrawnSample FindSample(const DrawnJoins& drawn) {
    const std::size_t cells = drawn.interval.size();
    std::vector<std::uint16_t> draws(cells);
    const auto classes = static_cast<std::size_t>(drawn.intervals) + 1;
    for (std::uint32_t k = 1;; ++k) {
        const std::uint32_t seed = k * 2654435761u;
        FillDrawsPlain(draws.data(), cells, seed);
        // Per interval 1 to m, then the cells that never join as m + 1.
        std::vector<int> lowest(classes + 1, 1 << 16), highest(classes + 1, -1);
        for (std::size_t c = 0; c < cells; ++c) {
            const auto d =
                drawn.interval[c] == 0 ? classes : static_cast<std::size_t>(drawn.interval[c]);
            lowest[d] = std::min<int>(lowest[d], draws[c]);
            highest[d] = std::max<int>(highest[d], draws[c]);
        }
        bool ordered = true;
        for (std::size_t d = 1; d < classes; ++d) {
            ordered = ordered && highest[d] < lowest[d + 1];
        }
        if (!ordered) {
            continue;
        }
        DrawnSample sample{seed, std::vector<std::uint64_t>(draws.begin(), draws.end()), {0}};
        for (std::size_t d = 1; d < classes; ++d) {
            sample.thresholds.push_back(static_cast<std::uint64_t>(highest[d]) + 1);
        }
        return sample;
    }
}

struct TieCase {
    const char* name;
    Boundary boundary;
    std::vector<std::string_view> picture;
    // Whether the largest spans after the first interval and after the last, where two clusters
    // of three tie and the one with the earlier first cell must be the largest.
    bool spansFirst;
    bool spansTied;
};

// Two clusters of the greatest size, one spanning and one not: the largest is the one whose first
// cell comes first in storage order, though the other reached that size first. Each list of
// thresholds orders the additions its own way: one draw at a time, each interval in storage
// order, all in one interval, or the first interval labelled by rows (and on the torus joined
// across the seams after), up to the tie or with the tie in it; and the count trace, by draw.
TEST(CurveReference, OfTwoLargestTheFirstInStorageOrderIsTheLargest) {
    // The spanning row's first cell is 0; the other's (0, 2) has its three cells first.
    const std::vector<std::string_view> spanningFirst = {"112", "...", "11.", ".1.", "..."};
    // The spanning row at y = 3 is whole at once; the cluster at cell 0 ties it after.
    const std::vector<std::string_view> spanningLater = {"11.", "2..", "...", "111", "..."};
    // On the torus the corners join across both seams into a cluster of three from cell 0, after
    // the row at y = 2, which the rows' labelling finds whole; on the open lattice they are alone.
    const std::vector<std::string_view> acrossSeams = {"1.1", "...", "111", "...", "..1"};
    const TieCase cases[] = {
        {"spanning one first", Boundary::Open, spanningFirst, false, true},
        {"spanning one first", Boundary::Periodic, spanningFirst, false, true},
        {"spanning one later", Boundary::Open, spanningLater, true, false},
        {"spanning one later", Boundary::Periodic, spanningLater, true, false},
        {"across the seams", Boundary::Open, acrossSeams, true, true},
        {"across the seams", Boundary::Periodic, acrossSeams, false, false},
    };
    for (const TieCase& c : cases) {
        const DrawnJoins drawn = ParseJoins(c.picture);
        const Shape shape = drawn.shape;
        const DrawnSample sample = FindSample(drawn);
        const std::string where = std::string(c.name) + ", " +
                                  Describe(shape, c.boundary, {Generator::Window, sample.seed});
        const auto direct = [&](std::uint64_t threshold) {
            std::vector<bool> occupied(sample.draws.size());
            for (std::size_t k = 0; k < occupied.size(); ++k) {
                occupied[k] = sample.draws[k] < threshold;
            }
            return Direct(shape, occupied, c.boundary, threshold);
        };
        const std::vector<std::uint64_t>& t = sample.thresholds;
        const CurvePoint first = direct(t[1]), tied = direct(t.back());
        ASSERT_EQ(first.largestCells, 3u) << where;
        ASSERT_EQ(first.largestSpans, c.spansFirst) << where;
        ASSERT_EQ(tied.largestCells, 3u) << where;
        ASSERT_EQ(tied.largestSpans, c.spansTied) << where;

        std::vector<std::uint64_t> every(RandomSource::kMaxDraw + 2);
        std::iota(every.begin(), every.end(), 0);
        const std::vector<std::uint64_t> lists[] = {
            every,
            t,
            {0, t.back()},
            std::vector<std::uint64_t>(t.begin() + 1, t.end()),
            {t.back()}};
        CurveTracer tracer(shape.rows, shape.cols, Generator::Window, c.boundary);
        std::vector<CurvePoint> points;
        for (const std::vector<std::uint64_t>& list : lists) {
            tracer.Trace(sample.seed, list, points);
            ASSERT_EQ(points.size(), list.size());
            for (std::size_t j = 0; j < list.size(); ++j) {
                ASSERT_EQ(points[j], direct(list[j]))
                    << where << ", " << list.size() << " thresholds, threshold " << list[j];
            }
        }

        tracer.TraceCounts(sample.seed, 1, points);
        std::vector<std::size_t> order(sample.draws.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](auto a, auto b) { return sample.draws[a] < sample.draws[b]; });
        ASSERT_EQ(points.size(), order.size() + 1);
        for (std::size_t n = 0; n < points.size(); ++n) {
            std::vector<bool> occupied(order.size());
            for (std::size_t i = 0; i < n; ++i) {
                occupied[order[i]] = true;
            }
            ASSERT_EQ(points[n], Direct(shape, occupied, c.boundary, n)) << where << ", n " << n;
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
