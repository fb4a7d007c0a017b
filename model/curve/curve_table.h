// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/core/table_text.h"
#include "model/curve/curve_tracer.h"
#include "model/stats/moments.h"
#include "model/stats/spanning_counts.h"

namespace feldorin {

// The table of a curve by P, as `feldorin-cli curve` writes it and the web page's curve pass
// writes its first columns: the sums of the samples at each threshold, the row they give, and
// the row's columns. Both take theirs from here, so that the page's table is the tool's by
// construction.

// Samples summed together before their sums join the total: fixed, so that the order of every
// floating-point addition is fixed too, whatever the threads. Whoever traces sums the samples of
// each block in sample order (CurveSums::Add of a point) and joins the blocks in block order
// (CurveSums::Add of a block).
inline constexpr std::uint32_t kCurveBlockSamples = 16;

// What the samples of a block, or of every block, add up to at one threshold. The counts and
// their squares are exact integers, so they could be summed in any order; the ratios and the
// spreads of decimals are gathered in sample order and joined in block order.
struct CurveSums {
    std::uint64_t spanning = 0;
    std::uint64_t anySpanning = 0;
    std::uint64_t largestCells = 0;
    WideSum largestSquares = 0;  // of up to 2^32 cells over up to 2^32 samples
    std::uint64_t clusters = 0;
    double sizeRatios = 0;  // over the samples with a cluster besides the largest
    WideSum clusterSquares = 0;
    // The ratios' spread, its count the samples they are summed over; the spread of the
    // largest cluster's squared size, its count every sample.
    Moments ratioSpread;
    Moments squareSpread;
    // The samples with a cluster spanning in y, and in both x and y.
    std::uint64_t spanningY = 0;
    std::uint64_t spanningBoth = 0;
    // False once sums of an older checkpoint record are in, which lack the fields after
    // `sizeRatios`, or those after `squareSpread`.
    bool complete = true;
    bool spanningKnown = true;

    // Inline: a curve adds a point at every threshold of every sample.
    void Add(const CurvePoint& point) {
        spanning += point.largestSpans;
        anySpanning += point.anySpans;
        spanningY += point.anySpansY;
        spanningBoth += point.anySpans && point.anySpansY;
        largestCells += point.largestCells;
        largestSquares += static_cast<WideSum>(point.largestCells) * point.largestCells;
        clusters += point.clusters;
        clusterSquares += static_cast<WideSum>(point.clusters) * point.clusters;
        const double largest = static_cast<double>(point.largestCells);
        squareSpread.Add(largest * largest);
        if (point.otherCells != 0) {
            const double ratio =
                static_cast<double>(point.otherSquares) / static_cast<double>(point.otherCells);
            sizeRatios += ratio;
            ratioSpread.Add(ratio);
        }
    }

    void Add(const CurveSums& block) {
        spanning += block.spanning;
        anySpanning += block.anySpanning;
        largestCells += block.largestCells;
        largestSquares += block.largestSquares;
        clusters += block.clusters;
        sizeRatios += block.sizeRatios;
        clusterSquares += block.clusterSquares;
        ratioSpread.Add(block.ratioSpread);
        squareSpread.Add(block.squareSpread);
        spanningY += block.spanningY;
        spanningBoth += block.spanningBoth;
        complete = complete && block.complete;
        spanningKnown = spanningKnown && block.spanningKnown;
    }
};

// The statistics of one P over every sample.
struct CurveRow {
    double p = 0;
    // By count: the occupied cells, n.
    std::uint64_t count = 0;
    // The occupation threshold of P: a draw below it occupies (0 to 32768 for the window
    // generator, 0 to 2^32 for philox).
    std::uint64_t threshold = 0;
    std::uint32_t samples = 0;
    double spanning = 0;  // the largest cluster joins the left and right edges
    double spanningLow = 0;
    double spanningHigh = 0;
    double anySpanning = 0;  // some cluster does
    double anySpanningLow = 0;
    double anySpanningHigh = 0;
    double largestFraction = 0;
    double largestFractionSq = 0;  // the mean of its square
    double clustersPerCell = 0;
    // The mean of Σs² / Σs over the clusters other than the largest, over the samples that have
    // one; absent where none has.
    std::optional<double> meanClusterSize;
    // The standard errors of the means above, over the samples each is the mean of: absent below
    // two of them. Blocks an older feldorin-cli recorded in the checkpoint lack the sums of
    // largestFractionSqSe, clustersPerCellSe, meanClusterSize and its error, which are then
    // absent too.
    std::optional<double> spanningSe;
    std::optional<double> anySpanningSe;
    std::optional<double> largestFractionSe;
    std::optional<double> largestFractionSqSe;
    std::optional<double> clustersPerCellSe;
    std::optional<double> meanClusterSizeSe;
    // The probability that a cell is occupied: the threshold over 2^15 or 2^32; by count, n over
    // the cells.
    double occupation = 0;
    // The samples spanning each way (on the torus, `spanning` and `any_spanning` are wrapping in
    // x); absent where blocks of an older feldorin-cli are in.
    std::optional<SpanningCounts> spanningCounts;
};

// The row of `samples` samples (≥ 1) of a lattice of `cells` cells whose sums at the threshold
// are `s`: every figure but `count` and `occupation`, which depend on how the curve was asked
// for and are the caller's to set. `spanning`, its interval and `largestFraction` are computed
// as a sweep computes its columns, so that they are the same to the last bit.
CurveRow SummariseCurve(double p, std::uint64_t threshold, const CurveSums& s,
                        std::uint32_t samples, double cells);

// The columns of a curve by P, in their order: p, threshold, samples, the spanning fractions and
// the cluster figures, their standard errors, occupation. A curve by count writes `n` in place
// of the first two; the tool appends the spanning columns of the boundary.
std::span<const TableColumn<CurveRow>> CurveColumns();

// The first columns, those the window's curve plot reads (kCurveHeader of
// shell/rules/curve_table.h), up to mean_cluster_size.
inline constexpr std::size_t kCurvePlotColumns = 13;

// The distinct thresholds of those asked, ascending (each traced once), and where threshold
// `asked` lies among them.
std::vector<std::uint64_t> DistinctThresholds(std::vector<std::uint64_t> asked);
std::size_t ThresholdIndex(const std::vector<std::uint64_t>& thresholds, std::uint64_t asked);

}  // namespace feldorin
