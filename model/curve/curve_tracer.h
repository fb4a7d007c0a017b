// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/core/boundary.h"
#include "model/core/philox.h"

namespace feldorin {

// What the lattice of one seed shows at one occupation threshold, the lattice InitializeLattice
// makes at any P with OccupationThreshold(P) == threshold (PhiloxThreshold(P) with the
// counter-based generator). On the torus a cluster spans a direction when it wraps around it, as
// Newman and Ziff detect it: some cycle of its cells winds around the torus that way.
struct CurvePoint {
    // A trace by count: the number of occupied cells.
    std::uint64_t threshold = 0;
    // The largest cluster as `maxLabel` names it (the first of the greatest size of two cells or
    // more, by its first cell in storage order); 0 cells when no cluster has two.
    std::uint64_t largestCells = 0;
    // The largest cluster touches the left (x = 0) and right (x = X − 1) edges: MaxClusterSpans.
    // On the torus: it wraps in x.
    bool largestSpans = false;
    // Some cluster, single cells included, touches both edges; on the torus, wraps in x.
    bool anySpans = false;
    // Some cluster touches the top (y = 0) and bottom (y = Y − 1) edges; on the torus, wraps in
    // y. A cluster that spans one way and one that spans the other must share a cell (the lattice
    // is planar, and on the torus two such cycles cross), so both flags name one cluster.
    bool anySpansY = false;
    // Clusters, single cells included.
    std::uint64_t clusters = 0;
    // Σs and Σs² over the clusters other than the largest (all of them when there is none).
    std::uint64_t otherCells = 0;
    std::uint64_t otherSquares = 0;

    bool operator==(const CurvePoint&) const = default;
};

// The lattices of one seed at every P are one growing family: the fill draws one value per cell in
// storage order whatever P is, and a cell is occupied exactly when its draw is below the
// threshold. A trace adds the cells of each interval between two requested thresholds to a
// union-find, in storage order within the interval, and reads the observables off after each one.
//
// Reusable per thread: the storage of one rows × cols lattice is kept from trace to trace, so a
// run of samples pays for it once. Not to be shared between threads while tracing.
class CurveTracer {
  public:
    // A tracer of the samples of one generator on one boundary. Throws StorageError when
    // rows × cols cannot exist or the storage cannot be obtained. On the torus the windings' two
    // fields and a guard bit share a word a cell: bit_width(rows − 1) + bit_width(cols − 1) may be
    // at most 31 (so every torus of up to 32768 × 65536 cells, either way round), or
    // TooManyCells.
    explicit CurveTracer(std::uint32_t rows, std::uint32_t cols,
                         Generator generator = Generator::Window,
                         Boundary boundary = Boundary::Open);
    ~CurveTracer();
    CurveTracer(const CurveTracer&) = delete;
    CurveTracer& operator=(const CurveTracer&) = delete;

    // One point per threshold, in order, for the lattice seeded with `seed`. Requires thresholds
    // ascending, distinct, each 0 to 32768. Costs one generator draw per cell, a labelling of the
    // lattice at the first threshold, two storage-order passes to order the cells between the
    // first and the last threshold by interval, and a near-constant union-find step for each of
    // those; the points cost O(1) each (bench/curve_bench.cpp times it against one
    // InitializeLattice). Memory, kept by the tracer: a 16-bit draw, a 32-bit node and a 32-bit
    // place in the order per cell (2.5 words), four bits per cell, and a 128 KB table; on the
    // torus a 32-bit winding per cell more. The table is kept while the thresholds stay. On the
    // torus the cells added one by one cost more (the windings' sums and their second array), the
    // first interval's rows the same.
    void Trace(std::uint32_t seed, std::span<const std::uint64_t> thresholds,
               std::vector<CurvePoint>& points);

    // The same for a sample of the counter-based generator (its occupation stream), on a tracer
    // made for it: thresholds 0 to 2^32, a 32-bit draw per cell in place of the 16-bit one (3
    // words a cell in all), and an interval table by the draws' top 16 bits (256 KB).
    void Trace(const PhiloxDraws& sample, std::span<const std::uint64_t> thresholds,
               std::vector<CurvePoint>& points);

    // By count, the microcanonical curve of Newman and Ziff: the cells join one at a time in the
    // order of their draws (equal draws in storage order), and a point is read off after every
    // `step`-th, n = 0, step, 2·step, … and n = X·Y last, each with `threshold` the count n. The
    // lattice at n cells is the one of the n smallest draws. Costs a sort of all the draws and a
    // union-find step per cell (no row runs); memory as Trace. Requires step ≥ 1.
    void TraceCounts(std::uint32_t seed, std::uint64_t step, std::vector<CurvePoint>& points);
    void TraceCounts(const PhiloxDraws& sample, std::uint64_t step,
                     std::vector<CurvePoint>& points);

    struct Storage;

  private:
    std::unique_ptr<Storage> storage_;
};

// One trace on a tracer of its own.
std::vector<CurvePoint> TraceCurve(std::uint32_t rows, std::uint32_t cols, std::uint32_t seed,
                                   std::span<const std::uint64_t> thresholds,
                                   Boundary boundary = Boundary::Open);
std::vector<CurvePoint> TraceCurve(std::uint32_t rows, std::uint32_t cols,
                                   const PhiloxDraws& sample,
                                   std::span<const std::uint64_t> thresholds,
                                   Boundary boundary = Boundary::Open);

}  // namespace feldorin
