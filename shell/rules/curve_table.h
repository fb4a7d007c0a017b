// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feldorin {

// The columns of `feldorin-cli curve --format csv` that the plot reads, the start of the header
// the tool writes (which goes on with the standard errors and the occupation), and the header of
// the plot's saved table, which puts the lattice's size (`XxY`) before them.
inline constexpr std::string_view kCurveHeader =
    "p,threshold,samples,spanning,spanning_low,spanning_high,any_spanning,any_spanning_low,"
    "any_spanning_high,largest_fraction,largest_fraction_sq,clusters_per_cell,mean_cluster_size";
inline constexpr std::string_view kSizedCurveHeader =
    "size,p,threshold,samples,spanning,spanning_low,spanning_high,any_spanning,any_spanning_low,"
    "any_spanning_high,largest_fraction,largest_fraction_sq,clusters_per_cell,mean_cluster_size";

// One row of the tool's table, its columns of kCurveHeader. `line` is their text as the tool
// wrote it, so that a saved table repeats the tool's digits rather than a reformatting of them.
struct CurveTablePoint {
    double p = 0;
    // A cell is occupied when its 32-bit draw is below it: 2^32 at P = 1.
    std::uint64_t threshold = 0;
    std::uint32_t samples = 0;
    double spanning = 0;
    double spanningLow = 0;
    double spanningHigh = 0;
    double anySpanning = 0;
    double anySpanningLow = 0;
    double anySpanningHigh = 0;
    double largestFraction = 0;
    double largestFractionSq = 0;
    double clustersPerCell = 0;
    // Empty in the tool's table where no sample has a cluster besides the largest.
    std::optional<double> meanClusterSize;
    // The text of the thirteen fields.
    std::string line;

    bool operator==(const CurveTablePoint&) const = default;
};

// The curve of one lattice size.
struct SizedCurve {
    std::uint32_t sizeX = 0;
    std::uint32_t sizeY = 0;
    std::vector<CurveTablePoint> points;

    bool operator==(const SizedCurve&) const = default;
};

// A parse's outcome: on failure `message` says, in Russian, which line was wrong and how.
template <class T>
struct CurveParse {
    bool ok = false;
    std::string message;
    T value;
};

// The tool's CSV output: its header (kCurveHeader, then any columns after them), then one row per
// P (line ends "\n" or "\r\n") of as many fields. Every field must be a whole number or a finite
// decimal as the tool writes them, all thirteen of kCurveHeader present but mean_cluster_size;
// a field after them may be empty too.
CurveParse<std::vector<CurveTablePoint>> ParseCurveCsv(std::string_view text);

// The saved table of several sizes, each row the tool's row after its size; rows of one size
// stay together and in order. Round-trips with SizedCurveCsv.
CurveParse<std::vector<SizedCurve>> ParseSizedCurveCsv(std::string_view text);
std::string SizedCurveCsv(const std::vector<SizedCurve>& curves);

// The sizes typed for a plot: a comma-separated list of sides (`64`, a square) or `XxY`, each side
// from kMinCurveSide to kMaxCurveSide, at most kMaxCurveSizes of them, no size twice.
inline constexpr std::uint32_t kMinCurveSide = 2;
inline constexpr std::uint32_t kMaxCurveSide = 8192;
inline constexpr std::size_t kMaxCurveSizes = 16;
struct CurveSize {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool operator==(const CurveSize&) const = default;
};
CurveParse<std::vector<CurveSize>> ParseCurveSizes(std::string_view text);

}  // namespace feldorin
