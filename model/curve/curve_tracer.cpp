// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/curve/curve_tracer.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <limits>
#include <new>
#include <numeric>

#include "model/core/memory.h"
#include "model/core/random_source.h"
#include "model/core/storage_error.h"
#include "model/curve/curve_rows.h"
#include "model/labelling/row_runs.h"

namespace feldorin {

// The trace, as three steps over the cells of one seed:
//
// Fill: one draw per cell in storage order from the seeded generator, exactly the fill of
// InitializeLattice (16 generator lanes side by side where the machine has the vectors). Interval
// j holds the draws from threshold j − 1 (0 for j = 0) up to threshold j, and interval m (m
// thresholds) the draws never occupied.
//
// Order: a stable counting sort of the cells of intervals 1 to m − 1 by interval, so each
// interval's cells lie in storage order. The first interval is added straight from the draws and
// the last never, so for a list from P 0.55 to 0.65 only a tenth of the cells are sorted.
// Sweeping each interval one way through memory costs far less than adding the cells in random
// or draw order, whose unpredictable branches and misses dominate.
//
// Grow: the first interval (most of the cells for a list from P 0.55) is added as runs of rows,
// the later ones cell by cell, each cell's neighbours fetched some cells ahead. The cells of each
// interval join a union-find whose root is always the cluster's first cell in storage order (unions
// keep the lower position), so the root order is the label order and the left edge is a root below
// Y. A neighbour is there when its node says so; as the cells of an interval are added one by one,
// the order of additions changes no partition, so after interval j the clusters are exactly those
// of the lattice at threshold j. The largest cluster, the spanning flags, the cluster count and Σs²
// are kept up to date at each union, so a point is read off in constant time.
//
// Nodes: a root p holds p + its size (> p), any other occupied cell an earlier cell of its cluster
// (< p), and an absent cell p itself; so a node is one word with no bit taken from the size, the
// growth reads no draw, and the flags of a root (its edges) live in four bits beside it.
//
// The torus, as Newman and Ziff (Phys. Rev. E 64, 016706, 2001) find wrapping: every node also
// keeps how often the way from its parent to it crosses each seam (x from X − 1 to 0, y from
// Y − 1 to 0, counted with sign), so the sums along a cell's path are its windings in its root's
// frame: where it lies when the cluster is unrolled off the torus. A link between two cells of
// one cluster whose windings disagree by other than its own crossings closes a cycle around the
// torus that way. The first interval is labelled as on the open lattice, whose links cross no seam,
// and the cells that meet across the seams are joined after; later cells join one union at a time.

namespace {

constexpr std::uint32_t kNoCluster = std::numeric_limits<std::uint32_t>::max();
// The find's steps before its loop. With a branch for the loop's first test, more steps paid;
// with the rest of an addition free of branches, 2 to 4 steps measure alike (bench/curve_bench.cpp
// has the figures), and 3 keeps fewer instructions than 4 and fewer walks than 2.
constexpr int kFindSteps = 3;
constexpr std::uint32_t kDraws = RandomSource::kMaxDraw + 1;

template <typename T>
std::unique_ptr<T[]> Obtain(std::uint64_t count, std::uint32_t rows, std::uint32_t cols) {
    if (!MemoryCanHoldArray(count, sizeof(T))) {
        throw StorageError(StorageError::Reason::OutOfMemory, rows, cols);
    }
    // Default-initialised: every trace writes what it reads.
    std::unique_ptr<T[]> block(new (std::nothrow) T[static_cast<std::size_t>(count)]);
    if (!block) {
        throw StorageError(StorageError::Reason::OutOfMemory, rows, cols);
    }
    return block;
}

}  // namespace

// The window generator's draws are 15 bits and kept in 16; the counter-based generator's are 32.
template <typename Draw>
struct DrawRange;
template <>
struct DrawRange<std::uint16_t> {
    static constexpr std::uint64_t kValues = kDraws;
};
template <>
struct DrawRange<std::uint32_t> {
    static constexpr std::uint64_t kValues = std::uint64_t{1} << 32;
    // Interval lookups go through a table by the draw's top 16 bits.
    static constexpr int kTableShift = 16;
};

struct CurveTracer::Storage {
    Storage(std::uint32_t rows_, std::uint32_t cols_, Generator generator_, Boundary boundary_)
        : rows(rows_),
          cols(cols_),
          cells(std::uint64_t{rows_} * cols_),
          generator(generator_),
          boundary(boundary_),
          draws(generator_ == Generator::Window ? Obtain<std::uint16_t>(cells, rows_, cols_)
                                                : nullptr),
          wideDraws(generator_ == Generator::Philox ? Obtain<std::uint32_t>(cells, rows_, cols_)
                                                    : nullptr),
          nodes(Obtain<std::uint32_t>(cells, rows_, cols_)),
          order(Obtain<std::uint32_t>(cells, rows_, cols_)),
          flags(Obtain<std::uint64_t>(cells / 16 + 1, rows_, cols_)),
          windings(boundary_ == Boundary::Periodic ? Obtain<std::uint32_t>(cells, rows_, cols_)
                                                   : nullptr),
          intervalOf(
              Obtain<std::uint32_t>(generator_ == Generator::Window
                                        ? kDraws
                                        : std::size_t{1} << DrawRange<std::uint32_t>::kTableShift,
                                    rows_, cols_)) {}

    const std::uint32_t rows;
    const std::uint32_t cols;
    const std::uint64_t cells;
    const Generator generator;
    const Boundary boundary;
    std::unique_ptr<std::uint16_t[]> draws;      // the window generator's
    std::unique_ptr<std::uint32_t[]> wideDraws;  // the counter-based generator's
    std::unique_ptr<std::uint32_t[]> nodes;
    std::unique_ptr<std::uint32_t[]> order;
    // Four bits by root (kRight, kSideA, kSideB): one load gives every flag of a cluster.
    std::unique_ptr<std::uint64_t[]> flags;
    std::unique_ptr<std::uint32_t[]> windings;  // the torus's, to the parent
    // By draw (window), or by a draw's top 16 bits the first interval it may lie in.
    std::unique_ptr<std::uint32_t[]> intervalOf;
    std::vector<std::uint32_t> starts;   // where each later interval ends in order
    std::vector<std::uint64_t> tableOf;  // the thresholds `intervalOf` holds the table of
};

namespace {

// BitsBelow of either kind of draw, a window threshold being at most 32768.
inline void BitsOf(const std::uint16_t* draws, std::uint64_t length, std::uint64_t threshold,
                   std::uint64_t* bits) {
    BitsBelow(draws, length, static_cast<std::uint32_t>(threshold), bits);
}
inline void BitsOf(const std::uint32_t* draws, std::uint64_t length, std::uint64_t threshold,
                   std::uint64_t* bits) {
    BitsBelow(draws, length, threshold, bits);
}

// The union-find of one trace and the observables it keeps up to date.
class Clusters {
  public:
    Clusters(CurveTracer::Storage& s)
        : nodes_(s.nodes.get()),
          flags_(s.flags.get()),
          windings_(s.windings.get()),
          rows_(s.rows),
          cols_(s.cols),
          lastRow_(static_cast<std::uint32_t>(std::uint64_t{s.rows - 1} * s.cols)),
          rowMagic_(~std::uint64_t{0} / s.cols + 1),
          xMask_(WindingMaskX(s.cols)),
          guard_(xMask_ + 1),
          yMask_(~(xMask_ | guard_)) {
        std::fill_n(flags_, s.cells / 16 + 1, 0);
    }

    // The x field of a packed winding, a guard bit above it, and the y field the rest. The
    // cycle a link closes is simple, so it winds (k, j) times with k and j coprime: k = ±1 when
    // j = 0, and otherwise |k|·X + |j|·Y steps, at most the X·Y cells, leave |k| below Y. So
    // windings modulo 2^bit_width(Y − 1) in x (and X − 1 in y) tell every such cycle from none.
    static std::uint32_t WindingMaskX(std::uint32_t cols) {
        return (std::uint32_t{1} << std::max(1, static_cast<int>(std::bit_width(cols - 1)))) - 1;
    }
    static int WindingBits(std::uint32_t rows, std::uint32_t cols) {
        return std::max(1, static_cast<int>(std::bit_width(rows - 1))) + 1 +
               std::max(1, static_cast<int>(std::bit_width(cols - 1)));
    }

    // The cells whose draws are below `threshold`, the first interval, added row by row as
    // runs, as the fast labelling joins them: every cell of a run links to its first, and the
    // first joins the clusters of the runs above it that it touches. Far fewer unions and
    // unpredictable branches than adding cell by cell. Every node is written, an absent cell's
    // with its own position.
    template <typename Draw>
    void AddFirst(const Draw* draws, std::uint64_t threshold);

    // Cell k joins its neighbours already there, as one union of up to five clusters: every load
    // (the neighbours, their roots and sizes) before any store, and no branch on what was found,
    // as whether a neighbour is there and whether two of them share a cluster are coin tosses
    // near the percolation point. A neighbour off the lattice or absent counts as k itself.
    //
    // With kLoneFirst a cell with no neighbour there is added by a shortcut, which pays where such
    // cells are many, below P 0.5; above (under a twentieth of the cells) the branch costs more
    // than it saves (bench/curve_bench.cpp has the figures).
    template <bool kLoneFirst>
    void Add(std::uint32_t k) {
        nodes_[k] = k + 1;  // a root of one cell, so that a find from k ends at once
        const std::uint32_t n[4] = {
            RowStart(k) ? k : k - 1,
            k >= cols_ ? k - cols_ : k,
            RowStart(k + 1) ? k : k + 1,
            k < lastRow_ ? k + cols_ : k,
        };
        std::uint32_t v[4];
        bool lone = true;
        for (int i = 0; i < 4; ++i) {
            v[i] = nodes_[n[i]];
            lone &= (v[i] == n[i]) | (n[i] == k);
        }
        // A cell with no neighbour there, a fifth of all when every threshold is asked for and
        // most of those below P 0.15, where the branch is nearly always taken; rare above.
        const std::uint64_t own = (k >= lastRow_ ? kRight : 0) | (RowStart(k) ? kSideA : 0) |
                                  (RowStart(k + 1) ? kSideB : 0);
        if (kLoneFirst && lone) {
            ++occupied_;
            ++clusters_;
            ++squares_;
            if (own != 0) [[unlikely]] {  // an edge's cell: no store for most
                SetFlags(k, own);
            }
            anySpans_ |= ((own & kRight) != 0) & (k < cols_);  // a lattice one cell wide
            anySpansY_ |= (own & (kSideA | kSideB)) == (kSideA | kSideB);  // or one high
            return;
        }
        std::uint32_t at[4], root[4], node[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            // By mask: the compiler made a branch of the choice, and it is a coin toss.
            const std::uint32_t absent = 0u - static_cast<std::uint32_t>(v[i] == n[i]);
            at[i] = n[i] ^ ((n[i] ^ k) & absent);
            FindRoot(at[i], v[i] ^ ((v[i] ^ (k + 1)) & absent), root[i], node[i]);
        }
        // The distinct clusters beside k's own.
        std::uint64_t total = 1, squares = 1;
        std::uint32_t distinct = 1, first = k;
        std::uint64_t flags = own;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            // Bitwise, not logical: the compiler made branches of the short circuits.
            std::uint32_t fresh = root[i] != k;
            for (int j = 0; j < i; ++j) {
                fresh &= static_cast<std::uint32_t>(root[i] != root[j]);
            }
            const std::uint64_t size = (node[i] - root[i]) & (0 - std::uint64_t{fresh});
            total += size;
            squares += size * size;
            distinct += fresh;
            first = std::min(first, root[i]);
            flags |= Flags(root[i]);
        }
        // Every cell written here writes the same value whichever order the stores take.
        const std::uint32_t top = first + static_cast<std::uint32_t>(total);
        for (int i = 0; i < 4; ++i) {
            nodes_[at[i]] = at[i] == first ? top : first;
            nodes_[root[i]] = root[i] == first ? top : first;
        }
        nodes_[k] = k == first ? top : first;
        SetFlags(first, flags);
        anySpans_ |= ((flags & kRight) != 0) & (first < cols_);
        anySpansY_ |= (flags & (kSideA | kSideB)) == (kSideA | kSideB);
        Joined(first, total, squares, distinct);
    }

    // What Add reads of cell k, fetched ahead: the sweep knows its cells long before it adds them.
    void Prefetch(std::uint32_t k) const {
        __builtin_prefetch(nodes_ + k);
        if (k >= cols_) {
            __builtin_prefetch(nodes_ + k - cols_);
        }
        if (k < lastRow_) {
            __builtin_prefetch(nodes_ + k + cols_);
        }
        // On the torus the neighbours' windings are read too (and the rows across a seam, rarely
        // enough to be left to the cache).
        if (windings_ != nullptr) {
            __builtin_prefetch(windings_ + k);
            if (k >= cols_) {
                __builtin_prefetch(windings_ + k - cols_);
            }
            if (k < lastRow_) {
                __builtin_prefetch(windings_ + k + cols_);
            }
        }
    }

    // Cell k joins its neighbours already there on the torus, as Add does on the open lattice: one
    // union of up to five clusters, every load before any store and no branch on what was found.
    // A neighbour's windings to its root, with the link's crossings, give k's windings to that
    // root (a neighbour absent counts as k itself, no crossing); two neighbours of one cluster
    // that disagree close a cycle around the torus, and every other root links to the first one
    // with k's windings to it less its own.
    //
    // With kLoneFirst a cell with no neighbour there is added by a shortcut, as Add's.
    template <bool kLoneFirst>
    void AddOnTorus(std::uint32_t k) {
        nodes_[k] = k + 1;  // a root of one cell: a neighbour that is k itself finds it
        windings_[k] = 0;
        const std::uint32_t xMinus = xMask_, yOne = guard_ << 1, yMinus = yMask_;
        const bool top = RowStart(k), bottom = RowStart(k + 1);
        const std::uint32_t n[4] = {
            top ? k + cols_ - 1 : k - 1,
            bottom ? k + 1 - cols_ : k + 1,
            k >= cols_ ? k - cols_ : k + lastRow_,
            k < lastRow_ ? k + cols_ : k - lastRow_,
        };
        const std::uint32_t crossing[4] = {
            top ? yMinus : 0,
            bottom ? yOne : 0,
            k >= cols_ ? 0 : xMinus,
            k < lastRow_ ? 0u : 1u,
        };
        std::uint32_t v[4];
        bool lone = true;
        for (int i = 0; i < 4; ++i) {
            v[i] = nodes_[n[i]];
            lone &= (v[i] == n[i]) & (n[i] != k);
        }
        if (kLoneFirst && lone) {
            ++occupied_;
            ++clusters_;
            ++squares_;
            return;
        }
        std::uint32_t root[4], node[4], toRoot[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t absent = 0u - static_cast<std::uint32_t>(v[i] == n[i]);
            std::uint32_t winding;
            FindOnTorusFrom(n[i] ^ ((n[i] ^ k) & absent), root[i], node[i], winding);
            // k's windings in its neighbour's cluster: the neighbour's, less the link's.
            toRoot[i] = Minus(winding, crossing[i]) & ~absent;
        }
        std::uint32_t first = k, toFirst = 0;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const bool lower = root[i] < first;
            toFirst = lower ? toRoot[i] : toFirst;
            first = lower ? root[i] : first;
        }
        // The distinct clusters beside k's own, and the cycles two ways to one root close.
        std::uint64_t total = 1, squares = 1;
        std::uint32_t distinct = 1, cycles = 0;
        std::uint64_t flags = 0;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            std::uint32_t fresh = root[i] != k;
            // Two windings differ in a field exactly where their bits there differ. k's own
            // windings to itself are none.
            cycles |= (root[i] == k) ? toRoot[i] : 0;
            for (int j = 0; j < i; ++j) {
                const bool same = root[i] == root[j];
                fresh &= static_cast<std::uint32_t>(!same);
                cycles |= same ? toRoot[i] ^ toRoot[j] : 0;
            }
            const std::uint64_t size = (node[i] - root[i]) & (0 - std::uint64_t{fresh});
            total += size;
            squares += size * size;
            distinct += fresh;
            flags |= Flags(root[i]);
        }
        flags |= ((cycles & xMask_) != 0 ? kSideA : 0) | ((cycles & yMask_) != 0 ? kSideB : 0);
        const std::uint32_t rootNode = first + static_cast<std::uint32_t>(total);
        // From the last neighbour to the first, so that a root two neighbours share links with
        // the windings of the first of them.
        for (int i = 3; i >= 0; --i) {
            nodes_[root[i]] = root[i] == first ? rootNode : first;
            windings_[root[i]] = root[i] == first ? 0 : Minus(toFirst, toRoot[i]);
        }
        nodes_[k] = k == first ? rootNode : first;
        windings_[k] = k == first ? 0 : toFirst;
        SetFlags(first, flags);
        anySpans_ |= (flags & kSideA) != 0;
        anySpansY_ |= (flags & kSideB) != 0;
        Joined(first, total, squares, distinct);
    }

    // After AddFirst on the torus: the windings of its links (all zero, as none crosses a seam)
    // and the joins across the seams.
    void JoinSeams() {
        std::fill_n(windings_, std::uint64_t{rows_} * cols_, 0);
        for (std::uint32_t x = 0; x < rows_; ++x) {
            const std::uint32_t first = x * cols_, last = first + cols_ - 1;
            if (Occupied(first) && Occupied(last)) {
                Join(last, first, guard_ << 1);
            }
        }
        for (std::uint32_t y = 0; y < cols_; ++y) {
            if (Occupied(y) && Occupied(lastRow_ + y)) {
                Join(lastRow_ + y, y, 1);
            }
        }
    }

    // Field by field into the caller's point: a point built whole and copied made the compiler
    // store it in pieces and reload it in wider ones, which stalled each of the 32768 of `all`.
    void ReadOff(std::uint64_t threshold, CurvePoint& point) const {
        const bool found = largest_ != kNoCluster;
        const std::uint64_t largest = found ? largestCells_ : 0;
        point.threshold = threshold;
        point.largestCells = largest;
        point.largestSpans =
            found && (windings_ != nullptr ? (Flags(largest_) & kSideA) != 0
                                           : largest_ < cols_ && (Flags(largest_) & kRight) != 0);
        point.anySpans = anySpans_;
        point.anySpansY = anySpansY_;
        point.clusters = clusters_;
        point.otherCells = occupied_ - largest;
        point.otherSquares = squares_ - largest * largest;
    }

  private:
    // The observables of the first interval, counted from its roots.
    void Settle();

    // The counts after a cell joined `distinct` clusters (its own among them) into one of
    // `total` cells whose root is `first`, the joined ones' sizes squared summing to `squares`
    // (its own 1 included).
    void Joined(std::uint32_t first, std::uint64_t total, std::uint64_t squares,
                std::uint32_t distinct) {
        ++occupied_;
        clusters_ = clusters_ + 2 - distinct;
        squares_ += total * total - squares + 1;
        const bool larger =
            (total > largestCells_) |
            ((total == largestCells_) & (largest_ != kNoCluster) & (first < largest_));
        largestCells_ = larger ? total : largestCells_;
        largest_ = larger ? first : largest_;
    }

    bool Occupied(std::uint32_t p) const {
        return nodes_[p] != p;
    }

    // Packed windings, each field modulo its width.
    std::uint32_t Plus(std::uint32_t a, std::uint32_t b) const {
        return (a + b) & ~guard_;  // a carry out of the x field stops in the guard
    }
    std::uint32_t Minus(std::uint32_t a, std::uint32_t b) const {
        return ((a | guard_) - b) & ~guard_;  // and a borrow takes the guard
    }

    // The root of occupied cell x and x's windings to it, halving the path on the way.
    std::uint32_t FindOnTorus(std::uint32_t x, std::uint32_t& winding) {
        winding = 0;
        for (;;) {
            const std::uint32_t parent = nodes_[x];
            if (parent > x) {
                return x;
            }
            const std::uint32_t grand = nodes_[parent];
            if (grand > parent) {
                winding = Plus(winding, windings_[x]);
                return parent;
            }
            windings_[x] = Plus(windings_[x], windings_[parent]);
            nodes_[x] = grand;
            winding = Plus(winding, windings_[x]);
            x = grand;
        }
    }

    // The root of occupied cell x, the root's node and x's windings to it: kFindSteps steps
    // without a branch, as FindRoot; a longer path is walked and its first cells pointed at the
    // root with their windings to it. The node of x is read here, not before: another find may
    // have just pointed x at its root, with its windings to it in place of those to its parent.
    void FindOnTorusFrom(std::uint32_t x, std::uint32_t& root, std::uint32_t& node,
                         std::uint32_t& winding) {
        std::uint32_t path[kFindSteps], before[kFindSteps];
        std::uint32_t w = 0, v = nodes_[x];
        for (int step = 0; step < kFindSteps; ++step) {
            const bool up = v < x;
            path[step] = x;
            before[step] = w;
            w = up ? Plus(w, windings_[x]) : w;
            x = up ? v : x;
            v = nodes_[x];
        }
        if (v < x) {
            do {
                w = Plus(w, windings_[x]);
                x = v;
                v = nodes_[x];
            } while (v < x);
            for (int step = 0; step < kFindSteps; ++step) {
                nodes_[path[step]] = x;
                windings_[path[step]] = Minus(w, before[step]);
            }
        }
        root = x;
        node = v;
        winding = w;
    }

    // The link from occupied cell u to cell v, which crosses the seams `step` times (packed),
    // when v is occupied: a union, or within one cluster a test for a cycle around the torus.
    void Join(std::uint32_t u, std::uint32_t v, std::uint32_t step) {
        if (!Occupied(v)) {
            return;
        }
        std::uint32_t wu, wv;
        const std::uint32_t ru = FindOnTorus(u, wu), rv = FindOnTorus(v, wv);
        // How often the cycle of u's path, the link and v's path back winds each way.
        const std::uint32_t d = Minus(Plus(wu, step), wv);
        if (ru == rv) {
            const bool x = (d & xMask_) != 0, y = (d & yMask_) != 0;
            SetFlags(ru, (x ? kSideA : 0) | (y ? kSideB : 0));
            anySpans_ |= x;
            anySpansY_ |= y;
            return;
        }
        const std::uint32_t low = std::min(ru, rv), high = std::max(ru, rv);
        const std::uint64_t a = nodes_[ru] - ru, b = nodes_[rv] - rv, total = a + b;
        windings_[high] = high == rv ? d : Minus(0, d);
        nodes_[low] = low + static_cast<std::uint32_t>(total);
        nodes_[high] = low;
        SetFlags(low, Flags(high));
        --clusters_;
        squares_ += 2 * a * b;
        if (total > largestCells_ || (total == largestCells_ && low < largest_)) {
            largestCells_ = total;
            largest_ = low;
        }
    }

    // A root's flags: on the open lattice it touches the right edge (x = X − 1), the top (y = 0,
    // side A) and the bottom (y = Y − 1, side B); on the torus it wraps in x (A) and in y (B).
    static constexpr std::uint64_t kRight = 1, kSideA = 2, kSideB = 4;
    std::uint64_t Flags(std::uint32_t p) const {
        return (flags_[p / 16] >> (p % 16 * 4)) & 15u;
    }
    // Adds `flags` to p's, without a branch.
    void SetFlags(std::uint32_t p, std::uint64_t flags) {
        flags_[p / 16] |= flags << (p % 16 * 4);
    }

    // k % cols == 0, as Lemire's divisibility test: one multiplication, no division.
    bool RowStart(std::uint32_t k) const {
        return std::uint64_t{k} * rowMagic_ <= rowMagic_ - 1;
    }

    // The root of cell x (node v) and the root's node. kFindSteps steps without a branch, as
    // nearly all paths end within them and a loop's exit mispredicts often (its branch waiting
    // on the whole chain of loads); a longer path is walked and its first nodes pointed at the
    // root.
    void FindRoot(std::uint32_t x, std::uint32_t v, std::uint32_t& root, std::uint32_t& node) {
        std::uint32_t path[kFindSteps];
        for (int step = 0; step < kFindSteps; ++step) {
            x = v > x ? x : v;
            path[step] = x;
            v = nodes_[x];
        }
        if (v <= x) {
            do {
                x = v;
                v = nodes_[x];
            } while (v <= x);
            for (const std::uint32_t p : path) {
                nodes_[p] = x;
            }
        }
        root = x;
        node = v;
    }

    std::uint32_t* nodes_;
    std::uint64_t* flags_;
    std::uint32_t* windings_;  // the torus's; null on the open lattice
    const std::uint32_t rows_;
    const std::uint32_t cols_;
    // The first cell of the last row: cells before it have a neighbour below.
    const std::uint32_t lastRow_;
    // 2^64 / cols rounded up (0 for one column): RowStart's constant.
    const std::uint64_t rowMagic_;
    const std::uint32_t xMask_;
    const std::uint32_t guard_;
    const std::uint32_t yMask_;
    std::uint64_t occupied_ = 0;
    std::uint64_t clusters_ = 0;
    std::uint64_t squares_ = 0;
    // A cluster of one cell is never the largest.
    std::uint64_t largestCells_ = 1;
    std::uint32_t largest_ = kNoCluster;
    bool anySpans_ = false;
    bool anySpansY_ = false;
};

// The root of head p of the row before, pointing p at it: after the joins of a row most heads
// point straight at their root, so the first step nearly always ends the search.
inline std::uint32_t RootOfHead(std::uint32_t* nodes, std::uint32_t p) {
    const std::uint32_t v = nodes[p];
    std::uint32_t r = v > p ? p : v;  // root or link is a coin toss here
    std::uint32_t w = nodes[r];
    if (w > r) [[likely]] {
        return r;
    }
    do {
        r = w;
        w = nodes[r];
    } while (w <= r);
    nodes[p] = r;
    return r;
}

template <typename Draw>
void Clusters::AddFirst(const Draw* draws, std::uint64_t threshold) {
    if (threshold == 0) {
        // Nothing occupied, as for every threshold from P 0: the rows' passes would only write
        // each node its own position.
        std::iota(nodes_, nodes_ + std::uint64_t{rows_} * cols_, 0u);
        return;
    }
    const std::uint32_t words = (cols_ + 63) / 64;
    // This row's and the row before's occupied cells and run starts.
    std::vector<std::uint64_t> bits(4 * words, 0);
    std::uint64_t* current = bits.data();
    std::uint64_t* currentStarts = current + words;
    std::uint64_t* previous = currentStarts + words;
    std::uint64_t* previousStarts = previous + words;
    for (std::uint32_t x = 0; x < rows_; ++x) {
        const std::uint32_t base = x * cols_;
        std::uint32_t* row = nodes_ + base;
        BitsOf(draws + base, cols_, threshold, current);
        RunStarts(current, currentStarts, words);
        RowNodes(current, currentStarts, cols_, base, row);
        for (std::uint32_t w = 0; w < words; ++w) {
            const std::uint64_t next = w + 1 < words ? current[w + 1] : 0;
            for (std::uint64_t ends = current[w] & ~((current[w] >> 1) | (next << 63)); ends != 0;
                 ends &= ends - 1) {
                const std::uint64_t e = w * 64 + static_cast<std::uint64_t>(std::countr_zero(ends));
                const auto s = static_cast<std::uint32_t>(LastStart(currentStarts, e));
                row[s] = base + static_cast<std::uint32_t>(e) + 1;
            }
        }
        if (x > 0) {
            // The later root becomes a link to the earlier; when both are one, the stores write
            // what was there. Without branches: which is earlier and whether they differ are
            // coin tosses.
            ForEachOverlap(RowRuns{previous, previousStarts}, RowRuns{current, currentStarts},
                           words, [&](std::uint64_t upperHead, std::uint64_t lowerHead) {
                               const std::uint32_t a = RootOfHead(
                                   nodes_, base - cols_ + static_cast<std::uint32_t>(upperHead));
                               const std::uint32_t b =
                                   RootOfHead(nodes_, base + static_cast<std::uint32_t>(lowerHead));
                               const bool differ = a != b;
                               const std::uint32_t low = std::min(a, b), high = std::max(a, b);
                               const std::uint32_t lowNode = nodes_[low], highNode = nodes_[high];
                               nodes_[high] = differ ? low : highNode;
                               nodes_[low] = lowNode + (differ ? highNode - high : 0);
                           });
        }
        std::swap(current, previous);
        std::swap(currentStarts, previousStarts);
    }
    Settle();
}

void Clusters::Settle() {
    const std::uint64_t cells = std::uint64_t{rows_} * cols_;
    std::uint64_t occupied = 0, clusters = 0, squares = 0;
    for (std::uint32_t p = 0; p < cells; ++p) {
        const std::uint32_t up = nodes_[p];
        const bool root = up > p;
        occupied += up != p;
        const std::uint64_t size = root ? up - p : 0;
        clusters += root;
        squares += size * size;
        const bool larger = size > largestCells_;
        largestCells_ = larger ? size : largestCells_;
        largest_ = larger ? p : largest_;
    }
    occupied_ = occupied;
    clusters_ = clusters;
    squares_ = squares;
    if (windings_ != nullptr) {
        return;  // the torus has no edges
    }
    for (std::uint32_t edge = 0; edge < 2; ++edge) {
        for (std::uint32_t x = 0; x < rows_; ++x) {
            const std::uint32_t p = x * cols_ + (edge == 0 ? 0 : cols_ - 1);
            if (nodes_[p] != p) {
                std::uint32_t root, node;
                FindRoot(p, nodes_[p], root, node);
                SetFlags(root, edge == 0 ? kSideA : kSideB);
                anySpansY_ |= edge == 1 && (Flags(root) & kSideA) != 0;
            }
        }
    }
    for (std::uint32_t p = lastRow_; p < cells; ++p) {
        const std::uint32_t up = nodes_[p];
        if (up != p) {
            std::uint32_t root, node;
            FindRoot(p, up, root, node);
            SetFlags(root, kRight);
            anySpans_ |= root < cols_;
        }
    }
}

// The later interval (0 for interval 1) of a draw between the first and the last threshold.
// Window draws: a table entry by draw. Counter-based draws: the table by the top 16 bits gives the
// first interval the draw may lie in, and the thresholds above it that are not above the draw
// (none unless thresholds lie closer than 2^16 apart) move it on.
template <typename Draw>
struct IntervalOf;

template <>
struct IntervalOf<std::uint16_t> {
    const std::uint32_t* table;
    std::span<const std::uint64_t> thresholds;

    static void Build(std::uint32_t* table, std::span<const std::uint64_t> thresholds) {
        const auto intervals = static_cast<std::uint32_t>(thresholds.size());
        for (std::uint32_t draw = 0, j = 0; draw < kDraws; ++draw) {
            while (j < intervals && thresholds[j] <= draw) {
                ++j;
            }
            // Interval j − 1 of the later ones: only draws of 1 to m − 1 are ever looked up.
            table[draw] = j - (j > 0);
        }
    }
    std::uint32_t operator()(std::uint16_t draw) const { return table[draw]; }
};

template <>
struct IntervalOf<std::uint32_t> {
    static constexpr int kShift = DrawRange<std::uint32_t>::kTableShift;
    const std::uint32_t* table;
    std::span<const std::uint64_t> thresholds;

    static void Build(std::uint32_t* table, std::span<const std::uint64_t> thresholds) {
        const auto intervals = static_cast<std::uint32_t>(thresholds.size());
        for (std::uint32_t top = 0, j = 0; top < (1u << (32 - kShift)); ++top) {
            const std::uint64_t lowest = std::uint64_t{top} << kShift;
            while (j < intervals && thresholds[j] <= lowest) {
                ++j;
            }
            table[top] = j;  // the thresholds not above the block's lowest draw
        }
    }
    std::uint32_t operator()(std::uint32_t draw) const {
        std::uint32_t j = table[draw >> kShift];
        while (j < thresholds.size() && thresholds[j] <= draw) {
            ++j;
        }
        return j - (j > 0);
    }
};

// The cells of intervals 1 to m − 1 (draws from the first threshold up to the last), by
// interval and in storage order within each: a stable counting sort, whose two passes visit only
// those cells, picked out 64 at a time by their bits.
template <typename Draw>
void OrderLaterIntervals(const Draw* draws, std::uint64_t cells,
                         std::span<const std::uint64_t> thresholds, std::uint32_t* table,
                         bool tableBuilt, std::vector<std::uint32_t>& starts,
                         std::uint32_t* order) {
    const auto intervals = static_cast<std::uint32_t>(thresholds.size());
    if (!tableBuilt) {
        IntervalOf<Draw>::Build(table, thresholds);
    }
    const IntervalOf<Draw> interval{table, thresholds};
    const std::uint64_t low = thresholds.front(), high = thresholds.back();
    // Counted at starts[j + 1], then summed to where interval j + 1 begins.
    starts.assign(intervals, 0);
    std::uint32_t* counts = starts.data() + 1;
    constexpr std::uint64_t kBlock = 4096;
    std::uint64_t below[kBlock / 64], belowLow[kBlock / 64];
    // When most cells are later ones (as for every threshold) they are visited one by one, and
    // picking them out by their bits would only cost; when few are, the bits skip the rest, and
    // the two intervals that hold most cells never have their counts bumped one after another
    // (each bump waits on the one before through memory).
    const bool dense = high - low > DrawRange<Draw>::kValues / 2;
    const auto forEachLater = [&](auto&& visit) {
        if (dense && high - low == intervals - 1) {
            // Every threshold from low to high: each draw between is an interval of its own.
            for (std::uint64_t k = 0; k < cells; ++k) {
                const std::uint64_t later = std::uint64_t{draws[k]} - low;
                if (later < high - low) {
                    visit(static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(later));
                }
            }
            return;
        }
        if (dense) {
            for (std::uint64_t k = 0; k < cells; ++k) {
                const Draw draw = draws[k];
                if (std::uint64_t{draw} - low < high - low) {
                    visit(static_cast<std::uint32_t>(k), interval(draw));
                }
            }
            return;
        }
        for (std::uint64_t start = 0; start < cells; start += kBlock) {
            const std::uint64_t length = std::min(kBlock, cells - start);
            BitsOf(draws + start, length, high, below);
            BitsOf(draws + start, length, low, belowLow);
            for (std::uint64_t w = 0; w * 64 < length; ++w) {
                for (std::uint64_t m = below[w] & ~belowLow[w]; m != 0; m &= m - 1) {
                    const std::uint64_t k =
                        start + w * 64 + static_cast<std::uint64_t>(std::countr_zero(m));
                    visit(static_cast<std::uint32_t>(k), interval(draws[k]));
                }
            }
        }
    };
    forEachLater([&](std::uint32_t, std::uint32_t j) { ++counts[j]; });
    for (std::uint32_t j = 1; j < intervals; ++j) {
        starts[j] += starts[j - 1];
    }
    std::uint32_t* next = starts.data();
    forEachLater([&](std::uint32_t k, std::uint32_t j) { order[next[j]++] = k; });
    // Now starts[j] is where interval j + 1 ends (interval 1 begins at 0), and the last entry
    // the count of them all.
}

// How later cells join: on the open lattice with the lone cells' shortcut or without, or on the
// torus.
enum class Adding { LoneFirst, Plain, TorusLoneFirst, Torus };

template <Adding kAdding>
inline void AddCell(Clusters& clusters, std::uint32_t k) {
    if constexpr (kAdding == Adding::Torus || kAdding == Adding::TorusLoneFirst) {
        clusters.AddOnTorus<kAdding == Adding::TorusLoneFirst>(k);
    } else {
        clusters.Add<kAdding == Adding::LoneFirst>(k);
    }
}

constexpr std::uint32_t kAhead = 16;

// Cells order[i .. end) added, each one's neighbours fetched kAhead cells before it (`added`
// cells in the whole order).
template <Adding kAdding>
inline void AddRun(Clusters& clusters, const std::uint32_t* order, std::uint64_t added,
                   std::uint64_t end, std::uint64_t& i) {
    for (const std::uint64_t ahead = std::min(end, added - std::min<std::uint64_t>(added, kAhead));
         i < ahead; ++i) {
        clusters.Prefetch(order[i + kAhead]);
        AddCell<kAdding>(clusters, order[i]);
    }
    for (; i < end; ++i) {
        AddCell<kAdding>(clusters, order[i]);
    }
}

// The later intervals added cell by cell from the order, each point read off at its interval's
// end. The growth keeps its place in the order from one call to the next, so the intervals can be
// added in stretches that join their cells in different ways.
class Growth {
  public:
    Growth(Clusters& clusters, const std::uint32_t* order, const std::uint32_t* starts,
           std::span<const std::uint64_t> thresholds, std::vector<CurvePoint>& points)
        : clusters_(clusters),
          order_(order),
          starts_(starts),
          thresholds_(thresholds),
          points_(points),
          added_(starts[thresholds.size() - 1]) {}

    // Intervals `from` to `to` − 1, from the cell after the last one added. Out of line: one copy
    // serves both kinds of draw.
    template <Adding kAdding>
    [[gnu::noinline]] void Grow(std::uint32_t from, std::uint32_t to) {
        // The cursor in a local: the stores to the nodes and the sums might, for all the compiler
        // knows, change a member.
        std::uint64_t i = next_;
        for (std::uint32_t j = from; j < to; ++j) {
            // Read once, for the same reason.
            const std::uint32_t end = starts_[j - 1];
            AddRun<kAdding>(clusters_, order_, added_, end, i);
            clusters_.ReadOff(thresholds_[j], points_[j]);
        }
        next_ = i;
    }

  private:
    Clusters& clusters_;
    const std::uint32_t* order_;
    // Where each interval ends in the order (interval j + 1 at starts_[j]).
    const std::uint32_t* starts_;
    std::span<const std::uint64_t> thresholds_;
    std::vector<CurvePoint>& points_;
    // The cells in the whole order.
    std::uint32_t added_;
    // The order's next cell to add.
    std::uint64_t next_ = 0;
};

}  // namespace

CurveTracer::CurveTracer(std::uint32_t rows, std::uint32_t cols, Generator generator,
                         Boundary boundary) {
    CheckGridSize(rows, cols);
    assert(rows > 0 && cols > 0 && "a curve needs at least one cell");
    if (boundary == Boundary::Periodic && Clusters::WindingBits(rows, cols) > 32) {
        throw StorageError(StorageError::Reason::TooManyCells, rows, cols);
    }
    storage_ = std::make_unique<Storage>(rows, cols, generator, boundary);
}

CurveTracer::~CurveTracer() = default;

namespace {

template <typename Draw>
void TraceDraws(CurveTracer::Storage& s, const Draw* draws,
                std::span<const std::uint64_t> thresholds, std::vector<CurvePoint>& points) {
    const auto intervals = static_cast<std::uint32_t>(thresholds.size());
    // A run of samples asks for the same thresholds each time: the table, whose 2^15 or 2^16
    // entries cost more than all the cells of a lattice of a few thousand, is built once.
    const bool built =
        std::equal(thresholds.begin(), thresholds.end(), s.tableOf.begin(), s.tableOf.end());
    OrderLaterIntervals(draws, s.cells, thresholds, s.intervalOf.get(), built, s.starts,
                        s.order.get());
    s.tableOf.assign(thresholds.begin(), thresholds.end());

    Clusters clusters(s);
    clusters.AddFirst(draws, thresholds[0]);
    const bool torus = s.boundary == Boundary::Periodic;
    if (torus) {
        clusters.JoinSeams();
    }
    clusters.ReadOff(thresholds[0], points[0]);
    Growth growth(clusters, s.order.get(), s.starts.data(), thresholds, points);
    // The intervals from P 0.5 on go without the lone cells' shortcut.
    const auto half = static_cast<std::uint32_t>(
        std::lower_bound(thresholds.begin() + 1, thresholds.end(), DrawRange<Draw>::kValues / 2) -
        thresholds.begin());
    if (torus) {
        growth.Grow<Adding::TorusLoneFirst>(1, half);
        growth.Grow<Adding::Torus>(half, intervals);
        return;
    }
    growth.Grow<Adding::LoneFirst>(1, half);
    growth.Grow<Adding::Plain>(half, intervals);
}

// Every cell by its draw, equal draws in storage order: a stable counting sort for the window's
// 15-bit draws, two of 16 bits each (the low half first) for the counter-based ones, through
// `spare`, a cell's word of scratch.
void OrderByDraw(const std::uint16_t* draws, std::uint64_t cells, std::uint32_t* counts,
                 std::uint32_t*, std::uint32_t* order) {
    std::fill_n(counts, kDraws, 0);
    for (std::uint64_t k = 0; k < cells; ++k) {
        ++counts[draws[k]];
    }
    std::exclusive_scan(counts, counts + kDraws, counts, 0u);
    for (std::uint64_t k = 0; k < cells; ++k) {
        order[counts[draws[k]]++] = static_cast<std::uint32_t>(k);
    }
}

void OrderByDraw(const std::uint32_t* draws, std::uint64_t cells, std::uint32_t* counts,
                 std::uint32_t* spare, std::uint32_t* order) {
    constexpr std::uint32_t kBuckets = 1u << 16;
    std::fill_n(counts, kBuckets, 0);
    for (std::uint64_t k = 0; k < cells; ++k) {
        ++counts[draws[k] & (kBuckets - 1)];
    }
    std::exclusive_scan(counts, counts + kBuckets, counts, 0u);
    for (std::uint64_t k = 0; k < cells; ++k) {
        spare[counts[draws[k] & (kBuckets - 1)]++] = static_cast<std::uint32_t>(k);
    }
    std::fill_n(counts, kBuckets, 0);
    for (std::uint64_t k = 0; k < cells; ++k) {
        ++counts[draws[k] >> 16];
    }
    std::exclusive_scan(counts, counts + kBuckets, counts, 0u);
    for (std::uint64_t i = 0; i < cells; ++i) {
        const std::uint32_t k = spare[i];
        order[counts[draws[k] >> 16]++] = k;
    }
}

template <typename Draw>
void TraceDrawCounts(CurveTracer::Storage& s, const Draw* draws, std::uint64_t step,
                     std::vector<CurvePoint>& points) {
    s.tableOf.clear();  // its storage becomes the sort's counts
    OrderByDraw(draws, s.cells, s.intervalOf.get(), s.nodes.get(), s.order.get());
    std::iota(s.nodes.get(), s.nodes.get() + s.cells, 0u);
    Clusters clusters(s);
    points.resize(static_cast<std::size_t>(s.cells / step + 1 + (s.cells % step != 0)));
    clusters.ReadOff(0, points[0]);
    const std::uint32_t* order = s.order.get();
    std::uint64_t i = 0;
    for (std::size_t j = 1; j < points.size(); ++j) {
        const std::uint64_t end = std::min(s.cells, j * step);
        // The lone cells' shortcut below half the cells, as by threshold below P 0.5.
        const std::uint64_t half = std::max(i, std::min(end, s.cells / 2));
        if (s.boundary == Boundary::Periodic) {
            AddRun<Adding::TorusLoneFirst>(clusters, order, s.cells, half, i);
            AddRun<Adding::Torus>(clusters, order, s.cells, end, i);
        } else {
            AddRun<Adding::LoneFirst>(clusters, order, s.cells, half, i);
            AddRun<Adding::Plain>(clusters, order, s.cells, end, i);
        }
        clusters.ReadOff(end, points[j]);
    }
}

}  // namespace

void CurveTracer::Trace(std::uint32_t seed, std::span<const std::uint64_t> thresholds,
                        std::vector<CurvePoint>& points) {
    assert(std::adjacent_find(thresholds.begin(), thresholds.end(),
                              [](auto a, auto b) { return a >= b; }) == thresholds.end() &&
           "thresholds ascend and are distinct");
    assert((thresholds.empty() || thresholds.back() <= kDraws) && "thresholds are 0 to 32768");
    Storage& s = *storage_;
    assert(s.generator == Generator::Window && "a tracer of the window generator");
    points.resize(thresholds.size());
    if (thresholds.empty()) {
        return;
    }
    FillDraws(s.draws.get(), s.cells, seed);
    TraceDraws(s, s.draws.get(), thresholds, points);
}

void CurveTracer::Trace(const PhiloxDraws& sample, std::span<const std::uint64_t> thresholds,
                        std::vector<CurvePoint>& points) {
    assert(std::adjacent_find(thresholds.begin(), thresholds.end(),
                              [](auto a, auto b) { return a >= b; }) == thresholds.end() &&
           "thresholds ascend and are distinct");
    assert((thresholds.empty() || thresholds.back() <= DrawRange<std::uint32_t>::kValues) &&
           "thresholds are 0 to 2^32");
    Storage& s = *storage_;
    assert(s.generator == Generator::Philox && "a tracer of the counter-based generator");
    points.resize(thresholds.size());
    if (thresholds.empty()) {
        return;
    }
    PhiloxDraws occupation = sample;
    occupation.stream = PhiloxStream::Occupation;
    FillDrawsPhilox(s.wideDraws.get(), s.cells, occupation);
    TraceDraws(s, s.wideDraws.get(), thresholds, points);
}

void CurveTracer::TraceCounts(std::uint32_t seed, std::uint64_t step,
                              std::vector<CurvePoint>& points) {
    assert(step >= 1 && "a step of one cell or more");
    Storage& s = *storage_;
    assert(s.generator == Generator::Window && "a tracer of the window generator");
    FillDraws(s.draws.get(), s.cells, seed);
    TraceDrawCounts(s, s.draws.get(), step, points);
}

void CurveTracer::TraceCounts(const PhiloxDraws& sample, std::uint64_t step,
                              std::vector<CurvePoint>& points) {
    assert(step >= 1 && "a step of one cell or more");
    Storage& s = *storage_;
    assert(s.generator == Generator::Philox && "a tracer of the counter-based generator");
    PhiloxDraws occupation = sample;
    occupation.stream = PhiloxStream::Occupation;
    FillDrawsPhilox(s.wideDraws.get(), s.cells, occupation);
    TraceDrawCounts(s, s.wideDraws.get(), step, points);
}

std::vector<CurvePoint> TraceCurve(std::uint32_t rows, std::uint32_t cols, std::uint32_t seed,
                                   std::span<const std::uint64_t> thresholds, Boundary boundary) {
    CurveTracer tracer(rows, cols, Generator::Window, boundary);
    std::vector<CurvePoint> points;
    tracer.Trace(seed, thresholds, points);
    return points;
}

std::vector<CurvePoint> TraceCurve(std::uint32_t rows, std::uint32_t cols,
                                   const PhiloxDraws& sample,
                                   std::span<const std::uint64_t> thresholds, Boundary boundary) {
    CurveTracer tracer(rows, cols, Generator::Philox, boundary);
    std::vector<CurvePoint> points;
    tracer.Trace(sample, thresholds, points);
    return points;
}

}  // namespace feldorin
