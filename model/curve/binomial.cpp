// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/curve/binomial.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace feldorin {

namespace {

constexpr double kNoLog = -std::numeric_limits<double>::infinity();

// log(w_{n+1} / w_n) for n < N, P strictly between 0 and 1.
class LogRatio {
  public:
    LogRatio(std::uint64_t cells, double p)
        : cells_(cells),
          q_(1.0 - p),
          spread_(p * (static_cast<double>(cells) + 1.0)),
          logOdds_(std::log(p) - std::log1p(-p)) {}

    double operator()(std::uint64_t n) const {
        const double next = static_cast<double>(n) + 1.0;
        // ratio − 1 = (P (N + 1) − (n + 1)) / ((n + 1)(1 − P)): near the mode the ratio is close
        // to 1, and the log of its product form would lose the digits of the small difference.
        const double excess = (spread_ - next) / (next * q_);
        if (std::fabs(excess) < 0.5) {
            return std::log1p(excess);
        }
        return std::log(static_cast<double>(cells_ - n)) - std::log(next) + logOdds_;
    }

  private:
    std::uint64_t cells_;
    double q_;
    double spread_;
    double logOdds_;
};

// The logs of the weights relative to the mode's, from one side's walk: the walk stops at the
// first term that is negligible, which is exact because the weights (and the derivative
// weights on each side of N·P) rise to one peak and fall from it.
struct Walk {
    std::vector<double> logs;      // of the terms beyond the mode, outward
    double largest = 0;            // the largest log weight met so far, the mode's included
    double largestSlope = kNoLog;  // the largest log of w_n |n − N·P| met so far
};

class Walker {
  public:
    Walker(std::uint64_t cells, double p, bool withDerivative)
        : ratio_(cells, p), mean_(static_cast<double>(cells) * p), derivative_(withDerivative) {}

    double LogSlope(std::uint64_t n, double logWeight) const {
        const double distance = std::fabs(static_cast<double>(n) - mean_);
        return distance == 0 ? kNoLog : logWeight + std::log(distance);
    }

    // Whether term n, of log weight `logWeight`, is kept; updates the largest ones when it is.
    bool Keep(std::uint64_t n, double logWeight, Walk& walk) const {
        const double cut = std::log(kBinomialCut);
        const double slope = LogSlope(n, logWeight);
        const bool weighs = logWeight >= walk.largest + cut;
        const bool moves = derivative_ && slope != kNoLog && slope >= walk.largestSlope + cut;
        if (!weighs && !moves) {
            return false;
        }
        walk.largest = std::max(walk.largest, logWeight);
        walk.largestSlope = std::max(walk.largestSlope, slope);
        return true;
    }

    // From the mode up to N, then (continuing `walk`'s largest) from the mode down to 0.
    void Up(std::uint64_t mode, std::uint64_t cells, Walk& walk) const {
        double logWeight = 0;
        for (std::uint64_t n = mode; n < cells; ++n) {
            logWeight += ratio_(n);
            if (!Keep(n + 1, logWeight, walk)) {
                break;
            }
            walk.logs.push_back(logWeight);
        }
    }
    void Down(std::uint64_t mode, Walk& walk) const {
        double logWeight = 0;
        for (std::uint64_t n = mode; n > 0; --n) {
            logWeight -= ratio_(n - 1);
            if (!Keep(n - 1, logWeight, walk)) {
                break;
            }
            walk.logs.push_back(logWeight);
        }
    }

  private:
    LogRatio ratio_;
    double mean_;
    bool derivative_;
};

// All the weight on n = 0 (`atZero`) or on n = N; with the derivative, the one-sided one there.
BinomialWindow AtAnEnd(std::uint64_t cells, bool atZero, bool withDerivative) {
    if (!withDerivative) {
        return {atZero ? 0 : cells, {1.0}, {}};
    }
    if (cells == 0) {
        return {0, {1.0}, {0.0}};
    }
    const double n = static_cast<double>(cells);
    if (atZero) {
        return {0, {1.0, 0.0}, {-n, n}};
    }
    return {cells - 1, {0.0, 1.0}, {-n, n}};
}

}  // namespace

BinomialWindow BinomialWeights(std::uint64_t cells, double p, bool withDerivative) {
    assert(p >= 0 && p <= 1 && "a probability is 0 to 1");
    if (p == 0 || p == 1 || cells == 0) {
        return AtAnEnd(cells, p != 1, withDerivative);
    }
    // The mode, floor((N + 1) P); a rounding that misses it by one only starts the walk beside
    // it, as the largest weight is tracked as the walk goes.
    const std::uint64_t mode = std::min(
        cells, static_cast<std::uint64_t>(std::floor(p * (static_cast<double>(cells) + 1.0))));
    const Walker walker(cells, p, withDerivative);
    Walk up;
    up.largestSlope = walker.LogSlope(mode, 0);
    walker.Up(mode, cells, up);
    // The downward walk compares with the largest of both sides: the same terms or more.
    Walk down{{}, up.largest, up.largestSlope};
    walker.Down(mode, down);

    std::vector<double> logs(down.logs.rbegin(), down.logs.rend());
    logs.push_back(0);
    logs.insert(logs.end(), up.logs.begin(), up.logs.end());
    const double largest = down.largest;
    std::vector<double> relative;  // the weights over the largest
    relative.reserve(logs.size());
    CompensatedSum total, moment;  // the moment of n − `first`, which keeps the terms small
    for (std::size_t k = 0; k < logs.size(); ++k) {
        relative.push_back(std::exp(logs[k] - largest));
        total.Add(relative.back());
        moment.Add(relative.back() * static_cast<double>(k));
    }
    const double logTotal = largest + std::log(total.Value());
    // Over the same total as the weights, so that Σ w_n (n − mean) is 0 however they round.
    const double offset = moment.Value() / total.Value();

    BinomialWindow window;
    window.first = mode - down.logs.size();
    window.weight.reserve(logs.size());
    for (const double r : relative) {
        window.weight.push_back(r / total.Value());
    }
    if (withDerivative) {
        // w_n (n − mean) / (P (1 − P)), in logs: at P far below 1/N, w_n and P are tiny together.
        const double logScale = logTotal + std::log(p) + std::log1p(-p);
        window.derivative.reserve(logs.size());
        for (std::size_t k = 0; k < logs.size(); ++k) {
            const double distance = static_cast<double>(k) - offset;
            const double size =
                distance == 0 ? 0.0 : std::exp(logs[k] + std::log(std::fabs(distance)) - logScale);
            window.derivative.push_back(distance < 0 ? -size : size);
        }
    }
    return window;
}

RowWeights WeightsOfRows(const BinomialWindow& window, std::span<const std::uint64_t> ns) {
    RowWeights rows;
    const std::uint64_t last = window.first + (window.weight.size() - 1);
    const auto begin = std::lower_bound(ns.begin(), ns.end(), window.first);
    const auto end = std::upper_bound(begin, ns.end(), last);
    rows.first = static_cast<std::size_t>(begin - ns.begin());
    const double largest = *std::max_element(window.weight.begin(), window.weight.end());
    const bool weighs = std::any_of(begin, end, [&](std::uint64_t n) {
        return window.weight[static_cast<std::size_t>(n - window.first)] >= kBinomialCut * largest;
    });
    if (!weighs) {
        return rows;
    }
    const bool withDerivative = !window.derivative.empty();
    CompensatedSum sum, slopes;
    for (auto n = begin; n != end; ++n) {
        const std::size_t k = static_cast<std::size_t>(*n - window.first);
        rows.weight.push_back(window.weight[k]);
        sum.Add(window.weight[k]);
        if (withDerivative) {
            rows.derivative.push_back(window.derivative[k]);
            slopes.Add(window.derivative[k]);
        }
    }
    const double total = sum.Value(), slope = slopes.Value();
    for (std::size_t i = 0; i < rows.weight.size(); ++i) {
        rows.weight[i] /= total;
        if (withDerivative) {
            rows.derivative[i] = (rows.derivative[i] - rows.weight[i] * slope) / total;
        }
    }
    return rows;
}

}  // namespace feldorin
