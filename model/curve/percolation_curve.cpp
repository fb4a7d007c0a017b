// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/curve/percolation_curve.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <limits>
#include <new>

#include "model/core/memory.h"
#include "model/core/random_source.h"
#include "model/core/storage_error.h"
#include "model/labelling/row_runs.h"

namespace feldorin {

// The trace, as three steps over the cells of one seed:
//
// Fill: one draw per cell in storage order from the seeded generator, exactly the fill of
// InitializeLattice, kept as 15 bits with a 16th that marks the last cell of a row (y = Y − 1).
// Each cell's interval is counted: interval j holds the draws from threshold j − 1 (0 for j = 0)
// up to threshold j, and interval m (m thresholds) the draws never occupied.
//
// Order: a stable counting sort of the cells by interval, so each interval's cells lie in storage
// order. Measured before this was written: sweeping each interval one way through memory costs a
// quarter of adding the cells in random or draw order, whose unpredictable branches and misses
// dominate.
//
// Grow: the first interval (most of the cells for a list from P 0.55) is added as runs of rows,
// the later ones cell by cell, each cell's neighbours fetched some cells ahead. The cells of each
// interval join a union-find whose root is always the cluster's first cell in storage order (unions
// keep the lower position), so the root order is the label order and the left edge is a root below
// Y. A neighbour is already there when it is in an earlier interval, or in this one and earlier in
// storage order; the order of additions changes no partition, so after interval j the clusters are
// exactly those of the lattice at threshold j. The largest cluster, the spanning flags, the cluster
// count and Σs² are kept up to date at each union, so a point is read off in constant time.
//
// Nodes: a root p holds p + its size (> p), any other cell an earlier cell of its cluster (< p),
// so a node is one word with no bit taken from the size, and the right-edge flag of a root lives
// in a bit set beside it.

namespace {

constexpr std::uint16_t kRowEnd = 0x8000;
constexpr std::uint16_t kDrawMask = 0x7FFF;
// Before cell 0: never occupied, and a row end so that cell 0 has no left neighbour.
constexpr std::uint16_t kBeforeFirst = 0xFFFF;
constexpr std::uint32_t kNoCluster = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kDraws = RandomSource::kMaxDraw + 1;

template <typename T>
std::unique_ptr<T[]> Obtain(std::size_t count, std::uint32_t rows, std::uint32_t cols) {
    if (!MemoryCanHold(count * sizeof(T))) {
        throw StorageError(StorageError::Reason::OutOfMemory, rows, cols);
    }
    // Default-initialised: every trace writes what it reads.
    std::unique_ptr<T[]> block(new (std::nothrow) T[count]);
    if (!block) {
        throw StorageError(StorageError::Reason::OutOfMemory, rows, cols);
    }
    return block;
}

}  // namespace

struct CurveTracer::Storage {
    Storage(std::uint32_t rows_, std::uint32_t cols_)
        : rows(rows_),
          cols(cols_),
          cells(std::uint64_t{rows_} * cols_),
          draws(Obtain<std::uint16_t>(cells + 1, rows_, cols_)),
          nodes(Obtain<std::uint32_t>(cells, rows_, cols_)),
          order(Obtain<std::uint32_t>(cells, rows_, cols_)),
          rightEdge(Obtain<std::uint64_t>(cells / 64 + 1, rows_, cols_)),
          intervalOf(Obtain<std::uint16_t>(kDraws, rows_, cols_)) {}

    const std::uint32_t rows;
    const std::uint32_t cols;
    const std::uint64_t cells;
    std::unique_ptr<std::uint16_t[]> draws;  // draws[k + 1] is cell k's
    std::unique_ptr<std::uint32_t[]> nodes;
    std::unique_ptr<std::uint32_t[]> order;
    std::unique_ptr<std::uint64_t[]> rightEdge;
    std::unique_ptr<std::uint16_t[]> intervalOf;  // by draw
    std::vector<std::uint32_t> starts;            // interval j's cells: order[starts[j]] on
};

namespace {

// The union-find of one trace and the observables it keeps up to date.
class Clusters {
  public:
    Clusters(std::uint32_t* nodes, std::uint64_t* rightEdge, const std::uint16_t* draws,
             std::uint32_t rows, std::uint32_t cols)
        : nodes_(nodes),
          rightEdge_(rightEdge),
          draws_(draws),
          rows_(rows),
          cols_(cols),
          lastRow_(static_cast<std::uint32_t>(std::uint64_t{rows - 1} * cols)) {}

    // The cells below `threshold`, the first interval, added row by row as runs: every cell of a
    // run links to its first, which joins the clusters of the runs above it that it touches.
    // Far fewer unions and unpredictable branches than adding cell by cell.
    void AddFirst(std::uint32_t threshold);

    // Cell k, of the interval [low, high), joins its neighbours already there.
    void Add(std::uint32_t k, std::uint32_t low, std::uint32_t high) {
        nodes_[k] = k + 1;
        ++occupied_;
        ++clusters_;
        ++squares_;
        if (k >= lastRow_) {
            SetRightEdge(k);
            anySpans_ |= k < cols_;  // a single cell spans a lattice one cell wide
        }
        const std::uint16_t* d = draws_ + 1;  // d[n] is cell n's
        std::uint32_t root = k;
        // Left and above come earlier in storage order: there when below `high`. A row end (or
        // the mark before cell 0) left of k is never below high.
        if (draws_[k] < high) {
            root = Join(root, k - 1);
        }
        if (k >= cols_ && (d[k - cols_] & kDrawMask) < high) {
            root = Join(root, k - cols_);
        }
        // Right and below come later: there only from an earlier interval.
        if (d[k] < kRowEnd && (d[k + 1] & kDrawMask) < low) {
            root = Join(root, k + 1);
        }
        if (k < lastRow_ && (d[k + cols_] & kDrawMask) < low) {
            Join(root, k + cols_);
        }
    }

    // What Add reads of cell k, fetched ahead: the sweep knows its cells long before it adds them.
    void Prefetch(std::uint32_t k) const {
        const std::uint16_t* d = draws_ + 1;
        __builtin_prefetch(d + k);
        __builtin_prefetch(nodes_ + k);
        if (k >= cols_) {
            __builtin_prefetch(d + k - cols_);
            __builtin_prefetch(nodes_ + k - cols_);
        }
        if (k < lastRow_) {
            __builtin_prefetch(d + k + cols_);
            __builtin_prefetch(nodes_ + k + cols_);
        }
    }

    CurvePoint Point(std::uint32_t threshold) const {
        CurvePoint point;
        point.threshold = threshold;
        const bool found = largest_ != kNoCluster;
        point.largestCells = found ? largestCells_ : 0;
        point.largestSpans = found && largest_ < cols_ && RightEdge(largest_);
        point.anySpans = anySpans_;
        point.clusters = clusters_;
        point.otherCells = occupied_ - point.largestCells;
        point.otherSquares = squares_ - point.largestCells * point.largestCells;
        return point;
    }

  private:
    // Path halving: each step links a node to its grandparent.
    std::uint32_t Find(std::uint32_t x) {
        for (;;) {
            const std::uint32_t up = nodes_[x];
            if (up > x) {
                return x;
            }
            const std::uint32_t next = nodes_[up];
            if (next > up) {
                return up;
            }
            nodes_[x] = next;
            x = next;
        }
    }

    bool RightEdge(std::uint32_t root) const { return (rightEdge_[root / 64] >> (root % 64)) & 1u; }
    void SetRightEdge(std::uint32_t root) {
        rightEdge_[root / 64] |= std::uint64_t{1} << (root % 64);
    }

    // A tie goes to the earlier root only between clusters of two cells or more: largestCells_
    // starts at 1 with no cluster, and a lone cell must not take that place.
    void Consider(std::uint64_t size, std::uint32_t root) {
        if (size > largestCells_ ||
            (size == largestCells_ && largest_ != kNoCluster && root < largest_)) {
            largestCells_ = size;
            largest_ = root;
        }
    }

    // Joins root `root` with the cluster of cell n; returns the root of the union.
    std::uint32_t Join(std::uint32_t root, std::uint32_t n) {
        const std::uint32_t other = Find(n);
        if (other == root) {
            return root;
        }
        const std::uint32_t first = std::min(root, other), second = std::max(root, other);
        const std::uint64_t a = nodes_[first] - first, b = nodes_[second] - second;
        nodes_[first] += static_cast<std::uint32_t>(b);
        nodes_[second] = first;
        if (RightEdge(second)) {
            SetRightEdge(first);
            anySpans_ |= first < cols_;
        }
        --clusters_;
        squares_ += 2 * a * b;
        Consider(a + b, first);
        return first;
    }

    // A new cluster of the cells [head, end) of one row.
    void AddRun(std::uint32_t head, std::uint32_t end) {
        const std::uint32_t length = end - head;
        nodes_[head] = end;
        for (std::uint32_t c = head + 1; c < end; ++c) {
            nodes_[c] = head;
        }
        occupied_ += length;
        ++clusters_;
        squares_ += std::uint64_t{length} * length;
        if (head >= lastRow_) {
            SetRightEdge(head);
            anySpans_ |= head < cols_;
        }
        Consider(length, head);
    }

    std::uint32_t* nodes_;
    std::uint64_t* rightEdge_;
    const std::uint16_t* draws_;  // draws_[n + 1] is cell n's
    const std::uint32_t rows_;
    const std::uint32_t cols_;
    // The first cell of the last row: cells before it have a neighbour below.
    const std::uint32_t lastRow_;
    std::uint64_t occupied_ = 0;
    std::uint64_t clusters_ = 0;
    std::uint64_t squares_ = 0;
    // A cluster of one cell is never the largest.
    std::uint64_t largestCells_ = 1;
    std::uint32_t largest_ = kNoCluster;
    bool anySpans_ = false;
};

// The first column at or after y whose bit is clear; the row's words end in a clear one.
std::uint32_t NextClear(const std::uint64_t* bits, std::uint32_t y) {
    std::uint32_t w = y / 64;
    std::uint64_t m = ~bits[w] & (~std::uint64_t{0} << (y % 64));
    while (m == 0) {
        m = ~bits[++w];
    }
    return w * 64 + static_cast<std::uint32_t>(std::countr_zero(m));
}

void Clusters::AddFirst(std::uint32_t threshold) {
    const std::uint32_t words = (cols_ + 63) / 64;
    // This row's and the row before's occupied cells and run starts, each with a clear word after.
    std::vector<std::uint64_t> bits(4 * (words + 1), 0);
    std::uint64_t* current = bits.data();
    std::uint64_t* currentStarts = current + words + 1;
    std::uint64_t* previous = currentStarts + words + 1;
    std::uint64_t* previousStarts = previous + words + 1;
    const std::uint16_t* d = draws_ + 1;
    for (std::uint32_t x = 0; x < rows_; ++x) {
        const std::uint32_t base = x * cols_;
        for (std::uint32_t w = 0; w < words; ++w) {
            const std::uint32_t first = w * 64, count = std::min(64u, cols_ - first);
            std::uint64_t word = 0;
            for (std::uint32_t i = 0; i < count; ++i) {
                word |= std::uint64_t{(d[base + first + i] & kDrawMask) < threshold} << i;
            }
            current[w] = word;
        }
        RunStarts(current, currentStarts, words);
        for (std::uint32_t w = 0; w < words; ++w) {
            for (std::uint64_t m = currentStarts[w]; m != 0; m &= m - 1) {
                const std::uint32_t s = w * 64 + static_cast<std::uint32_t>(std::countr_zero(m));
                const std::uint32_t e = NextClear(current, s);
                AddRun(base + s, base + e);
                if (x == 0) {
                    continue;
                }
                // One union per run above that the run touches: at each start of one within
                // [s, e), and at s when a run above starts before it.
                std::uint32_t root = base + s;
                const std::uint32_t above = base - cols_;
                if (((previous[s / 64] >> (s % 64)) & 1u) &&
                    !((previousStarts[s / 64] >> (s % 64)) & 1u)) {
                    root = Join(root, above + s);
                }
                for (std::uint32_t v = s / 64; v <= (e - 1) / 64; ++v) {
                    std::uint64_t starts = previousStarts[v];
                    if (v == s / 64) {
                        starts &= ~std::uint64_t{0} << (s % 64);
                    }
                    if (v == (e - 1) / 64) {
                        starts &= ~std::uint64_t{0} >> (63 - (e - 1) % 64);
                    }
                    for (; starts != 0; starts &= starts - 1) {
                        const auto y =
                            v * 64 + static_cast<std::uint32_t>(std::countr_zero(starts));
                        root = Join(root, above + y);
                    }
                }
            }
        }
        std::swap(current, previous);
        std::swap(currentStarts, previousStarts);
    }
}

}  // namespace

CurveTracer::CurveTracer(std::uint32_t rows, std::uint32_t cols) {
    CheckGridSize(rows, cols);
    assert(rows > 0 && cols > 0 && "a curve needs at least one cell");
    storage_ = std::make_unique<Storage>(rows, cols);
}

CurveTracer::~CurveTracer() = default;

void CurveTracer::Trace(std::uint32_t seed, std::span<const std::uint32_t> thresholds,
                        std::vector<CurvePoint>& points) {
    assert(std::adjacent_find(thresholds.begin(), thresholds.end(),
                              [](auto a, auto b) { return a >= b; }) == thresholds.end() &&
           "thresholds ascend and are distinct");
    assert((thresholds.empty() || thresholds.back() <= kDraws) && "thresholds are 0 to 32768");
    Storage& s = *storage_;
    const auto intervals = static_cast<std::uint32_t>(thresholds.size());

    // Fill
    std::uint16_t* interval = s.intervalOf.get();
    for (std::uint32_t draw = 0, j = 0; draw < kDraws; ++draw) {
        while (j < intervals && thresholds[j] <= draw) {
            ++j;
        }
        interval[draw] = static_cast<std::uint16_t>(j);
    }
    s.starts.assign(intervals + 2, 0);
    std::uint32_t* counts = s.starts.data() + 1;
    RandomSource random;
    random.Seed(seed);
    std::uint16_t* draws = s.draws.get();
    draws[0] = kBeforeFirst;
    for (std::uint64_t k = 1, x = 0; x < s.rows; ++x) {
        for (std::uint32_t y = 0; y < s.cols; ++y, ++k) {
            const auto draw = static_cast<std::uint16_t>(random.Next());
            ++counts[interval[draw]];
            draws[k] = y + 1 == s.cols ? static_cast<std::uint16_t>(draw | kRowEnd) : draw;
        }
    }

    // Order
    for (std::uint32_t j = 1; j < s.starts.size(); ++j) {
        s.starts[j] += s.starts[j - 1];
    }
    std::vector<std::uint32_t> next(s.starts.begin(), s.starts.end() - 1);
    for (std::uint64_t k = 0; k < s.cells; ++k) {
        s.order[next[interval[draws[k + 1] & kDrawMask]]++] = static_cast<std::uint32_t>(k);
    }

    // Grow
    points.resize(intervals);
    if (intervals == 0) {
        return;
    }
    std::fill_n(s.rightEdge.get(), s.cells / 64 + 1, 0);
    Clusters clusters(s.nodes.get(), s.rightEdge.get(), draws, s.rows, s.cols);
    clusters.AddFirst(thresholds[0]);
    points[0] = clusters.Point(thresholds[0]);
    constexpr std::uint32_t kAhead = 16;
    const std::uint32_t* order = s.order.get();
    const std::uint32_t added = s.starts[intervals];
    for (std::uint32_t j = 1; j < intervals; ++j) {
        const std::uint32_t low = thresholds[j - 1], high = thresholds[j];
        for (std::uint32_t i = s.starts[j]; i < s.starts[j + 1]; ++i) {
            if (i + kAhead < added) {
                clusters.Prefetch(order[i + kAhead]);
            }
            clusters.Add(order[i], low, high);
        }
        points[j] = clusters.Point(high);
    }
}

std::vector<CurvePoint> TraceCurve(std::uint32_t rows, std::uint32_t cols, std::uint32_t seed,
                                   std::span<const std::uint32_t> thresholds) {
    CurveTracer tracer(rows, cols);
    std::vector<CurvePoint> points;
    tracer.Trace(seed, thresholds, points);
    return points;
}

}  // namespace feldorin
