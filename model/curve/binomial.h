// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace feldorin {

// The binomial weights w_n = C(N, n) Pⁿ (1 − P)^(N − n) of n occupied cells out of N when each
// is occupied with probability P. They turn the means Q_n over the lattices of exactly n occupied
// cells into the mean at P, Q(P) = Σₙ w_n Q_n (Newman and Ziff's convolution), and their
// derivatives in P give dQ/dP = Σₙ (dw_n/dP) Q_n.

// A term whose weight is below this fraction of the largest is left out.
inline constexpr double kBinomialCut = 1e-18;

// The weights of the n from `first` on, consecutive; every n outside weighs less than
// kBinomialCut of the largest weight (and, where the derivative is asked for, has a derivative
// weight below kBinomialCut of the largest one too).
struct BinomialWindow {
    std::uint64_t first = 0;
    std::vector<double> weight;      // w_n for n = first, first + 1, ...: they sum to 1
    std::vector<double> derivative;  // dw_n/dP of the same n; empty unless asked for
};

// A sum of many terms whose rounding errors do not pile up (Neumaier's compensated sum): a
// window of a large lattice has hundreds of thousands of terms.
class CompensatedSum {
  public:
    void Add(double x) {
        const double t = sum_ + x;
        lost_ += std::fabs(sum_) >= std::fabs(x) ? (sum_ - t) + x : (x - t) + sum_;
        sum_ = t;
    }
    double Value() const { return sum_ + lost_; }

  private:
    double sum_ = 0;
    double lost_ = 0;
};

// The window of N = `cells` at probability `p` (0 to 1). The terms are worked out in log space,
// walking outward from the mode by the ratio w_{n+1}/w_n = (N − n)/(n + 1) · P/(1 − P) (as
// log1p of ratio − 1 near the mode, where it is close to 1), and the kept ones are normalised to
// sum 1, so no factorial is ever formed and N may be any 64-bit count (n is exact in a double
// up to 2^53). Costs time and storage proportional to the window's width, about 18 standard
// deviations √(N·P(1 − P)) plus one: O(√N), not O(N).
// P = 0 and P = 1 are exact: all the weight on n = 0 or on n = N. There the derivative is the
// one-sided one from within [0, 1] (the weights are polynomials in P): −N and N on n = 0 and 1
// at P = 0, −N and N on n = N − 1 and N at P = 1, and the window holds both of those n.
// The derivative weights are w_n (n − N·P) / (P (1 − P)), with N·P taken as the mean of the
// kept weights, Σ w_n n: the same in exact arithmetic, but then they sum to 0 to the last bits,
// so the derivative of a constant is 0 and not N·P's rounding times 1/(P (1 − P)), which at
// N = 10^9 and P near 1 is 10^-5 and more. Within (0, 1) a term
// whose weight is negligible can still have a derivative weight that is not (at P far below
// 1/N, dw_1/dP is about N while w_1 is about N·P), so with the derivative the window also keeps
// every term whose derivative weight is at least kBinomialCut of the largest.
BinomialWindow BinomialWeights(std::uint64_t cells, double p, bool withDerivative);

// A window's weights on the rows of a table that has only some of the n (every STEP-th, say),
// those rows being `first` to `first` + weight.size() − 1.
struct RowWeights {
    std::size_t first = 0;
    std::vector<double> weight;
    std::vector<double> derivative;  // empty unless the window has one
};

// The weights of the rows whose n (`ns`: ascending, distinct) lie in the window, normalised to
// sum 1 over those rows: v_i = w_{n_i} / W with W = Σ over those rows of w_{n_i}. With every n of
// the window present, W is 1 and they are the window's own weights. The derivative weights are
// those of the normalised sum, d_i = (w'_{n_i} − v_i W') / W with W' = Σ w'_{n_i}: the exact
// derivative in P of Σ v_i Q_i (they sum to 0). Empty when no row in the window has a weight of
// at least kBinomialCut of the window's largest (at P = 0 with the derivative, n = 1 is in the
// window with weight 0): the rows then say nothing of the mean at P.
RowWeights WeightsOfRows(const BinomialWindow& window, std::span<const std::uint64_t> ns);

}  // namespace feldorin
