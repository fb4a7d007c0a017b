// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace feldorin {

// Sums of whole figures, and of their squares, exact whatever the order of addition.
__extension__ typedef unsigned __int128 WideSum;

// The standard error of the mean of n whole figures, the sample standard deviation (n − 1 in
// its denominator) over √n, from their sum and the sum of their squares: n·Σx² − (Σx)² is
// Σ over pairs of (x_i − x_j)², exact and never negative, so no cancellation can make it
// negative or lose its digits. It is worked out modulo 2^128, which gives it exactly whenever it
// is below 2^128, even where n·Σx² is not. Absent below two figures.
std::optional<double> IntegerStandardError(std::uint64_t n, WideSum sum, WideSum squares);

// The count, mean and Σ(x − mean)² of some decimals: Welford's update for one figure, and Chan,
// Golub and LeVeque's for joining two groups, which never subtracts two large sums of squares.
// Joined in a fixed order, so the bits depend only on the figures and that order.
struct Moments {
    std::uint64_t count = 0;
    double mean = 0;
    double m2 = 0;

    // Inline: a curve adds a figure at every threshold of every sample.
    void Add(double x) {
        ++count;
        const double delta = x - mean;
        mean += delta / static_cast<double>(count);
        m2 += delta * (x - mean);
    }
    void Add(const Moments& group);
    // As IntegerStandardError's; absent below two figures.
    std::optional<double> StandardError() const;
};

}  // namespace feldorin
