// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/curve/curve_table.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "model/stats/wilson_interval.h"

namespace feldorin {

// Turns the sums gathered at one threshold into a row of means, intervals and standard errors, and
// lists the columns that print such a row as table cells. A figure whose sums are lacking stays an
// empty optional in the row and reaches the table through OptionalCell. The two threshold helpers
// work as a pair: the lookup needs the ascending list that the other one makes.
CurveRow SummariseCurve(double p, std::uint64_t threshold, const CurveSums& s,
                        std::uint32_t samples, double cells) {
    CurveRow row;
    row.p = p;
    row.threshold = threshold;
    row.samples = samples;
    // A double, so that the divisions below keep their fractions: 3 spanning samples of 4 give
    // 0.75.
    const double n = samples;
    // As a sweep computes its columns, so that they are the same to the last bit.
    row.spanning = static_cast<std::uint32_t>(s.spanning) / n;
    const Interval spanning = WilsonInterval(static_cast<std::uint32_t>(s.spanning), row.samples);
    row.spanningLow = spanning.low;
    row.spanningHigh = spanning.high;
    row.largestFraction = static_cast<double>(s.largestCells) / (n * cells);
    row.anySpanning = static_cast<std::uint32_t>(s.anySpanning) / n;
    const Interval any = WilsonInterval(static_cast<std::uint32_t>(s.anySpanning), row.samples);
    row.anySpanningLow = any.low;
    row.anySpanningHigh = any.high;
    // The mean of the squares, not the square of the mean: largest clusters of 30 and 50 in 100
    // cells give 3400 / 20000 = 0.17, while the mean fraction 0.4 squared is 0.16.
    row.largestFractionSq = static_cast<double>(s.largestSquares) / (n * cells * cells);
    row.clustersPerCell = static_cast<double>(s.clusters) / (n * cells);
    // A 0 or 1 is its own square.
    row.spanningSe = IntegerStandardError(row.samples, s.spanning, s.spanning);
    row.anySpanningSe = IntegerStandardError(row.samples, s.anySpanning, s.anySpanning);
    // The error comes out in cells, so one division by `cells` makes it a fraction; the squared
    // size below needs two.
    if (const auto se = IntegerStandardError(row.samples, s.largestCells, s.largestSquares)) {
        row.largestFractionSe = *se / cells;
    }
    // Leaves every later optional empty, the mean cluster size too: `sizeRatios` is there, but its
    // divisor, the count in `ratioSpread`, is not.
    if (!s.complete) {
        return row;
    }
    if (const auto se = s.squareSpread.StandardError()) {
        row.largestFractionSqSe = *se / (cells * cells);
    }
    if (const auto se = IntegerStandardError(row.samples, s.clusters, s.clusterSquares)) {
        row.clustersPerCellSe = *se / cells;
    }
    // Only samples with a second cluster count: ratios summing to 24 over 8 such samples of 10
    // give 3, not 2.4. With none, the mean stays absent instead of being 0 / 0.
    if (s.ratioSpread.count != 0) {
        row.meanClusterSize = s.sizeRatios / static_cast<double>(s.ratioSpread.count);
    }
    row.meanClusterSizeSe = s.ratioSpread.StandardError();
    if (s.spanningKnown) {
        // The x count is that of any spanning cluster, not of the largest one as in
        // `row.spanning`.
        row.spanningCounts = SpanningCounts{s.anySpanning, s.spanningY, s.spanningBoth};
    }
    return row;
}

namespace {

TableCell Decimal(double v) {
    return TableCell(v);
}

constexpr TableColumn<CurveRow> kColumns[] = {
    {"p", [](const CurveRow& r, bool) { return Decimal(r.p); }},
    {"threshold", [](const CurveRow& r, bool) { return TableCell(r.threshold); }},
    {"samples", [](const CurveRow& r, bool) { return TableCell(std::uint64_t{r.samples}); }},
    {"spanning", [](const CurveRow& r, bool) { return Decimal(r.spanning); }},
    {"spanning_low", [](const CurveRow& r, bool) { return Decimal(r.spanningLow); }},
    {"spanning_high", [](const CurveRow& r, bool) { return Decimal(r.spanningHigh); }},
    {"any_spanning", [](const CurveRow& r, bool) { return Decimal(r.anySpanning); }},
    {"any_spanning_low", [](const CurveRow& r, bool) { return Decimal(r.anySpanningLow); }},
    {"any_spanning_high", [](const CurveRow& r, bool) { return Decimal(r.anySpanningHigh); }},
    {"largest_fraction", [](const CurveRow& r, bool) { return Decimal(r.largestFraction); }},
    {"largest_fraction_sq", [](const CurveRow& r, bool) { return Decimal(r.largestFractionSq); }},
    {"clusters_per_cell", [](const CurveRow& r, bool) { return Decimal(r.clustersPerCell); }},
    {"mean_cluster_size", [](const CurveRow& r, bool) { return OptionalCell(r.meanClusterSize); }},
    // Added after the columns above, so that their places stay.
    {"spanning_se", [](const CurveRow& r, bool) { return OptionalCell(r.spanningSe); }},
    {"any_spanning_se", [](const CurveRow& r, bool) { return OptionalCell(r.anySpanningSe); }},
    {"largest_fraction_se",
     [](const CurveRow& r, bool) { return OptionalCell(r.largestFractionSe); }},
    {"largest_fraction_sq_se",
     [](const CurveRow& r, bool) { return OptionalCell(r.largestFractionSqSe); }},
    {"clusters_per_cell_se",
     [](const CurveRow& r, bool) { return OptionalCell(r.clustersPerCellSe); }},
    {"mean_cluster_size_se",
     [](const CurveRow& r, bool) { return OptionalCell(r.meanClusterSizeSe); }},
    {"occupation", [](const CurveRow& r, bool) { return Decimal(r.occupation); }},
};

// Index 12 is the thirteenth column, so adding or removing one before it stops the build. The
// string_view compares the characters, not the pointers.
static_assert(std::string_view(kColumns[kCurvePlotColumns - 1].name) == "mean_cluster_size");

}  // namespace

// The span views a constant array of static storage, so it stays valid and the caller owns
// nothing.
std::span<const TableColumn<CurveRow>> CurveColumns() {
    return kColumns;
}

// Works on its own copy. The sort must come first, as std::unique drops only adjacent equals: {5,
// 2, 5} becomes {2, 5}.
std::vector<std::uint64_t> DistinctThresholds(std::vector<std::uint64_t> asked) {
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    return asked;
}

// A binary search for the first threshold not below `asked`, so the list must ascend. In {2, 5}, 5
// gives 1; an absent 3 also gives 1, and 9 gives 2, one past the end.
std::size_t ThresholdIndex(const std::vector<std::uint64_t>& thresholds, std::uint64_t asked) {
    return static_cast<std::size_t>(std::lower_bound(thresholds.begin(), thresholds.end(), asked) -
                                    thresholds.begin());
}

}  // namespace feldorin
