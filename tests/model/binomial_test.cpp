// SPDX-License-Identifier: GPL-3.0-or-later
// The binomial weights of a count of occupied cells: against sums worked out by hand on tiny
// lattices, their moments on a lattice of 10^9 cells, the rule that drops the negligible terms,
// the ends P = 0 and 1, the derivative against finite differences, and their normalisation over
// the rows of a table that has only some n.
#include "model/curve/binomial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace feldorin {
namespace {

constexpr std::uint64_t kGiga = 1000000000;

// w_n, 0 outside the window.
double WeightAt(const BinomialWindow& w, std::uint64_t n) {
    return n < w.first || n - w.first >= w.weight.size() ? 0.0 : w.weight[n - w.first];
}

double DerivativeAt(const BinomialWindow& w, std::uint64_t n) {
    return n < w.first || n - w.first >= w.derivative.size() ? 0.0 : w.derivative[n - w.first];
}

std::vector<double> Scaled(std::vector<double> v, double by) {
    for (double& x : v) {
        x *= by;
    }
    return v;
}

// C(10, n) 0.3^n 0.7^(10 − n), written out.
std::vector<double> TenAtThreeTenths() {
    const double choose[] = {1, 10, 45, 120, 210, 252, 210, 120, 45, 10, 1};
    std::vector<double> w;
    for (int n = 0; n <= 10; ++n) {
        w.push_back(choose[n] * std::pow(0.3, n) * std::pow(0.7, 10 - n));
    }
    return w;
}

TEST(BinomialWeights, AreTheBinomialTermsOnTinyLattices) {
    const struct {
        std::uint64_t cells;
        double p;
        std::vector<double> weights;
    } cases[] = {
        {4, 0.5, Scaled({1, 4, 6, 4, 1}, 1.0 / 16)},
        {4, 0.25, Scaled({81, 108, 54, 12, 1}, 1.0 / 256)},
        {4, 0.75, Scaled({1, 12, 54, 108, 81}, 1.0 / 256)},
        {10, 0.3, TenAtThreeTenths()},
        {1, 0.2, {0.8, 0.2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "N = " << c.cells << ", P = " << c.p);
        const BinomialWindow w = BinomialWeights(c.cells, c.p, true);
        EXPECT_EQ(w.first, 0u);
        ASSERT_EQ(w.weight.size(), c.weights.size());
        ASSERT_EQ(w.derivative.size(), c.weights.size());
        double sum = 0;
        for (std::size_t n = 0; n < c.weights.size(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_NEAR(w.weight[n], c.weights[n], 1e-15);
            const double mean = static_cast<double>(c.cells) * c.p;
            EXPECT_NEAR(w.derivative[n],
                        c.weights[n] * (static_cast<double>(n) - mean) / (c.p * (1 - c.p)), 1e-14);
            sum += w.weight[n];
        }
        EXPECT_NEAR(sum, 1.0, 1e-15);
    }
}

TEST(BinomialWeights, WithoutTheDerivativeTheSameWeights) {
    for (const double p : {0.3, 0.01, 0.5927}) {
        const BinomialWindow with = BinomialWeights(kGiga, p, true);
        const BinomialWindow without = BinomialWeights(kGiga, p, false);
        EXPECT_TRUE(without.derivative.empty());
        // The same terms, give or take a few the derivative needs more of at the edges.
        ASSERT_LE(with.first, without.first);
        ASSERT_LE(without.weight.size(), with.weight.size());
        for (std::size_t k = 0; k < without.weight.size(); k += 997) {
            EXPECT_NEAR(without.weight[k], WeightAt(with, without.first + k),
                        1e-15 * without.weight[k]);
        }
    }
}

// On 10^9 cells the window is about 18 standard deviations wide, not 10^9 terms, and its
// weights have the binomial's moments.
TEST(BinomialWeights, HaveTheMomentsOfTheBinomialOnAGigaCellLattice) {
    for (const double p : {0.5, 0.5927, 0.1, 1e-6, 0.999}) {
        SCOPED_TRACE(p);
        const BinomialWindow w = BinomialWeights(kGiga, p, true);
        const double n = static_cast<double>(kGiga);
        const double mean = n * p, variance = n * p * (1 - p);
        EXPECT_LE(static_cast<double>(w.weight.size()), 20 * std::sqrt(variance) + 3);
        long double sum = 0, first = 0;
        for (std::size_t k = 0; k < w.weight.size(); ++k) {
            sum += w.weight[k];
            first += w.weight[k] * static_cast<long double>(w.first + k);
        }
        long double second = 0, slope = 0, size = 0, slopeOfFraction = 0, slopeOfSquare = 0;
        for (std::size_t k = 0; k < w.weight.size(); ++k) {
            const long double at = static_cast<long double>(w.first + k);
            second += w.weight[k] * (at - first) * (at - first);
            slope += w.derivative[k];
            size += std::fabs(w.derivative[k]);
            slopeOfFraction += w.derivative[k] * (at / n);
            slopeOfSquare += w.derivative[k] * (at / n) * (at / n);
        }
        EXPECT_NEAR(static_cast<double>(sum), 1.0, 1e-14);
        EXPECT_NEAR(static_cast<double>(first), mean, 1e-13 * mean);
        EXPECT_NEAR(static_cast<double>(second), variance, 1e-12 * variance);
        // d/dP of 1, of E[n/N] = P and of E[(n/N)²] = P² + P(1 − P)/N.
        EXPECT_LE(std::fabs(static_cast<double>(slope)), 1e-12 * static_cast<double>(size));
        EXPECT_NEAR(static_cast<double>(slopeOfFraction), 1.0, 1e-9);
        const double square = 2 * p + (1 - 2 * p) / n;
        EXPECT_NEAR(static_cast<double>(slopeOfSquare), square, 1e-9 * square);
    }
}

// log w_n from the factorials (lgamma), for a check apart from the walk.
double LogWeight(std::uint64_t cells, double p, std::uint64_t n) {
    const double c = static_cast<double>(cells), k = static_cast<double>(n);
    return std::lgamma(c + 1) - std::lgamma(k + 1) - std::lgamma(c - k + 1) + k * std::log(p) +
           (c - k) * std::log1p(-p);
}

TEST(BinomialWeights, DropTheTermsBelowTheCutOfTheLargest) {
    // N = 10 at P = 0.01: w_9 ≈ 9.8·10^-18 stays, w_10 = 10^-20 goes (the largest is w_0 = 0.904).
    const BinomialWindow ten = BinomialWeights(10, 0.01, false);
    EXPECT_EQ(ten.first, 0u);
    ASSERT_EQ(ten.weight.size(), 10u);
    EXPECT_NEAR(ten.weight[9], 10 * std::pow(0.01, 9) * 0.99, 1e-12 * ten.weight[9]);
    // Its mirror image.
    const BinomialWindow mirror = BinomialWeights(10, 0.99, false);
    EXPECT_EQ(mirror.first, 1u);
    EXPECT_EQ(mirror.weight.size(), 10u);
    // With the derivative, w_10 stays: dw_10/dP = w_10 · 9.9 / 0.0099 = 10^-17 is more than
    // 10^-18 of the largest derivative weight, |dw_0/dP| = 9.13.
    const BinomialWindow slopes = BinomialWeights(10, 0.01, true);
    EXPECT_EQ(slopes.first, 0u);
    ASSERT_EQ(slopes.weight.size(), 11u);
    EXPECT_NEAR(slopes.derivative[10], 1e-17, 1e-27);

    // On 10^9 cells the terms just outside the window are below the cut, the edges above it.
    for (const double p : {0.5, 0.07}) {
        SCOPED_TRACE(p);
        const BinomialWindow w = BinomialWeights(kGiga, p, false);
        const std::uint64_t last = w.first + w.weight.size() - 1;
        const std::uint64_t mode = static_cast<std::uint64_t>(p * (kGiga + 1.0));
        const double top = LogWeight(kGiga, p, mode), cut = std::log(kBinomialCut);
        EXPECT_LT(LogWeight(kGiga, p, w.first - 1) - top, cut);
        EXPECT_LT(LogWeight(kGiga, p, last + 1) - top, cut);
        EXPECT_GE(LogWeight(kGiga, p, w.first) - top, cut);
        EXPECT_GE(LogWeight(kGiga, p, last) - top, cut);
    }
}

TEST(BinomialWeights, PutAllTheWeightOnAnEndAtZeroAndOne) {
    for (const std::uint64_t cells : {std::uint64_t{4}, kGiga}) {
        SCOPED_TRACE(cells);
        const double n = static_cast<double>(cells);
        const BinomialWindow zero = BinomialWeights(cells, 0, false);
        EXPECT_EQ(zero.first, 0u);
        EXPECT_EQ(zero.weight, std::vector<double>{1.0});
        const BinomialWindow one = BinomialWeights(cells, 1, false);
        EXPECT_EQ(one.first, cells);
        EXPECT_EQ(one.weight, std::vector<double>{1.0});
        // The one-sided derivatives: w_0 = (1 − P)^N and w_1 = N P (1 − P)^(N − 1) at P = 0.
        const BinomialWindow zeroSlope = BinomialWeights(cells, 0, true);
        EXPECT_EQ(zeroSlope.first, 0u);
        EXPECT_EQ(zeroSlope.weight, (std::vector<double>{1.0, 0.0}));
        EXPECT_EQ(zeroSlope.derivative, (std::vector<double>{-n, n}));
        const BinomialWindow oneSlope = BinomialWeights(cells, 1, true);
        EXPECT_EQ(oneSlope.first, cells - 1);
        EXPECT_EQ(oneSlope.weight, (std::vector<double>{0.0, 1.0}));
        EXPECT_EQ(oneSlope.derivative, (std::vector<double>{-n, n}));
    }
    // No cells: n = 0 whatever P.
    for (const double p : {0.0, 0.4, 1.0}) {
        const BinomialWindow none = BinomialWeights(0, p, true);
        EXPECT_EQ(none.first, 0u);
        EXPECT_EQ(none.weight, std::vector<double>{1.0});
        EXPECT_EQ(none.derivative, std::vector<double>{0.0});
    }
}

TEST(BinomialWeights, DerivativeIsTheFiniteDifferenceOfTheWeights) {
    const struct {
        std::uint64_t cells;
        double p;
    } cases[] = {{4, 0.5},
                 {4, 0.2},
                 {10, 0.3},
                 {10, 0.05},
                 {10, 0.93},
                 {1000, 0.6},
                 // One-sided at the ends.
                 {4, 0.0},
                 {10, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "N = " << c.cells << ", P = " << c.p);
        const double h = 1e-6;
        const double below = c.p == 0 ? c.p : c.p - h, above = c.p == 1 ? c.p : c.p + h;
        const BinomialWindow at = BinomialWeights(c.cells, c.p, true);
        const BinomialWindow low = BinomialWeights(c.cells, below, false);
        const BinomialWindow high = BinomialWeights(c.cells, above, false);
        double largest = 0;
        for (const double d : at.derivative) {
            largest = std::max(largest, std::fabs(d));
        }
        for (std::uint64_t n = 0; n <= c.cells; ++n) {
            const double difference = (WeightAt(high, n) - WeightAt(low, n)) / (above - below);
            EXPECT_NEAR(DerivativeAt(at, n), difference, 1e-5 * largest) << "n = " << n;
        }
    }
}

// At P far below 1/N, w_1 ≈ N·P is far below the cut but dw_1/dP ≈ N is not: without it the
// derivative of Σ w_n Q_n would miss N (Q_1 − Q_0).
TEST(BinomialWeights, KeepATermOfNegligibleWeightWhoseDerivativeIsNot) {
    const BinomialWindow weights = BinomialWeights(kGiga, 1e-30, false);
    EXPECT_EQ(weights.first, 0u);
    EXPECT_EQ(weights.weight.size(), 1u);
    const BinomialWindow w = BinomialWeights(kGiga, 1e-30, true);
    EXPECT_EQ(w.first, 0u);
    ASSERT_EQ(w.weight.size(), 2u);
    const double n = static_cast<double>(kGiga);
    EXPECT_NEAR(w.weight[1], n * 1e-30, 1e-12 * n * 1e-30);
    EXPECT_NEAR(w.derivative[0], -n, 1e-12 * n);
    EXPECT_NEAR(w.derivative[1], n, 1e-12 * n);
}

TEST(WeightsOfRows, AreTheWindowsWeightsWhenEveryRowIsThere) {
    const BinomialWindow w = BinomialWeights(10, 0.3, true);
    const std::vector<std::uint64_t> ns = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const RowWeights rows = WeightsOfRows(w, ns);
    EXPECT_EQ(rows.first, 0u);
    ASSERT_EQ(rows.weight.size(), 11u);
    for (std::size_t i = 0; i < ns.size(); ++i) {
        EXPECT_NEAR(rows.weight[i], w.weight[i], 1e-16);
        EXPECT_NEAR(rows.derivative[i], w.derivative[i], 1e-14);
    }
}

// Thousands of rows in the window of 10^6 cells: their normalisation keeps the last digits of
// the mean, P = Σ v_i n_i / N, and of its derivative, 1.
TEST(WeightsOfRows, KeepTheDigitsOfAWideWindow) {
    const std::uint64_t cells = 1000000;
    std::vector<std::uint64_t> ns(cells + 1);
    for (std::uint64_t n = 0; n <= cells; ++n) {
        ns[n] = n;
    }
    for (const double p : {0.5, 0.5927}) {
        SCOPED_TRACE(p);
        const RowWeights rows = WeightsOfRows(BinomialWeights(cells, p, true), ns);
        ASSERT_GT(rows.weight.size(), 8000u);
        long double mean = 0, slope = 0;
        for (std::size_t i = 0; i < rows.weight.size(); ++i) {
            const long double at = static_cast<long double>(ns[rows.first + i]) / cells;
            mean += rows.weight[i] * at;
            slope += rows.derivative[i] * at;
        }
        EXPECT_NEAR(static_cast<double>(mean), p, 4e-16);
        EXPECT_NEAR(static_cast<double>(slope), 1.0, 1e-13);
    }
}

TEST(WeightsOfRows, OfEveryOtherRowSumToOne) {
    // N = 4 at P = 1/2, rows 0, 2, 4: weights 1, 6, 1 over 8. The full derivative weights there,
    // −1/2, 0, 1/2, already sum to 0, so they are only divided by the rows' weight, 1/2.
    const std::vector<std::uint64_t> ns = {0, 2, 4};
    const RowWeights rows = WeightsOfRows(BinomialWeights(4, 0.5, true), ns);
    EXPECT_EQ(rows.first, 0u);
    ASSERT_EQ(rows.weight.size(), 3u);
    EXPECT_NEAR(rows.weight[0], 1.0 / 8, 1e-16);
    EXPECT_NEAR(rows.weight[1], 6.0 / 8, 1e-16);
    EXPECT_NEAR(rows.weight[2], 1.0 / 8, 1e-16);
    EXPECT_NEAR(rows.derivative[0], -1.0, 1e-15);
    EXPECT_NEAR(rows.derivative[1], 0.0, 1e-15);
    EXPECT_NEAR(rows.derivative[2], 1.0, 1e-15);
}

// The normalised sum Σ v_i Q_i over rows of every third n: its derivative weights give its
// derivative in P, the one a finite difference of it gives.
TEST(WeightsOfRows, DerivativeIsThatOfTheNormalisedSum) {
    const std::vector<std::uint64_t> ns = {0, 3, 6, 9, 10};
    const std::vector<double> q = {0.0, 0.1, 0.7, 0.95, 1.0};
    const auto sum = [&](double p) {
        const RowWeights rows = WeightsOfRows(BinomialWeights(10, p, false), ns);
        double s = 0;
        for (std::size_t i = 0; i < rows.weight.size(); ++i) {
            s += rows.weight[i] * q[rows.first + i];
        }
        return s;
    };
    for (const double p : {0.2, 0.5, 0.8}) {
        SCOPED_TRACE(p);
        const RowWeights rows = WeightsOfRows(BinomialWeights(10, p, true), ns);
        ASSERT_EQ(rows.weight.size(), ns.size());
        double slope = 0, weights = 0, derivatives = 0;
        for (std::size_t i = 0; i < rows.weight.size(); ++i) {
            slope += rows.derivative[i] * q[i];
            weights += rows.weight[i];
            derivatives += rows.derivative[i];
        }
        EXPECT_NEAR(weights, 1.0, 1e-15);
        EXPECT_NEAR(derivatives, 0.0, 1e-13);
        const double h = 1e-6;
        EXPECT_NEAR(slope, (sum(p + h) - sum(p - h)) / (2 * h), 1e-7);
    }
}

TEST(WeightsOfRows, LeaveOutTheRowsBeyondTheWindow) {
    // N = 10 at P = 0.01: the window is n = 0 to 9, so row 10 is not among the weights.
    const std::vector<std::uint64_t> ns = {0, 5, 10};
    const RowWeights rows = WeightsOfRows(BinomialWeights(10, 0.01, false), ns);
    EXPECT_EQ(rows.first, 0u);
    ASSERT_EQ(rows.weight.size(), 2u);
    const double w0 = std::pow(0.99, 10), w5 = 252 * std::pow(0.01, 5) * std::pow(0.99, 5);
    EXPECT_NEAR(rows.weight[0], w0 / (w0 + w5), 1e-15);
    EXPECT_NEAR(rows.weight[1], w5 / (w0 + w5), 1e-20);
    // At P = 0.999 the window starts above n = 0 (w_0 = 10^-30): `first` counts the table's rows.
    const std::vector<std::uint64_t> top = {0, 9, 10};
    const RowWeights high = WeightsOfRows(BinomialWeights(10, 0.999, false), top);
    EXPECT_EQ(high.first, 1u);
    EXPECT_EQ(high.weight.size(), 2u);
}

TEST(WeightsOfRows, AreNoneWhereNoRowWeighs) {
    // Rows a million cells apart, and the weights of P = 1/2 within a few thousand of N / 2.
    const std::vector<std::uint64_t> sparse = {0, 1000000};
    EXPECT_TRUE(WeightsOfRows(BinomialWeights(1000000, 0.5, true), sparse).weight.empty());
    // At P = 0 with the derivative, n = 1 is in the window, with weight 0.
    const std::vector<std::uint64_t> fromOne = {1, 2, 3, 4};
    EXPECT_TRUE(WeightsOfRows(BinomialWeights(4, 0.0, true), fromOne).weight.empty());
}

}  // namespace
}  // namespace feldorin
