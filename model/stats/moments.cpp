// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/stats/moments.h"

#include <cmath>

namespace feldorin {

std::optional<double> IntegerStandardError(std::uint64_t n, WideSum sum, WideSum squares) {
    if (n < 2) {
        return std::nullopt;
    }
    const WideSum spread = n * squares - sum * sum;
    const double count = static_cast<double>(n);
    // The spread is n·Σ(x − mean)², so the root divides it by n²(n − 1): figures 1, 2, 4 give 3·21
    // − 7² = 14, and √14 / (3·√2) ≈ 0.88.
    return std::sqrt(static_cast<double>(spread)) / (count * std::sqrt(count - 1));
}

void Moments::Add(const Moments& group) {
    if (group.count == 0) {
        return;
    }
    if (count == 0) {
        *this = group;
        return;
    }
    // Both sizes are read before `count` grows, since the weights need the old ones: {1, 2} joined
    // by {6} has delta 4.5, mean 1.5 + 4.5/3 = 3 and m2 0.5 + 20.25·2/3 = 14.
    const double a = static_cast<double>(count), b = static_cast<double>(group.count);
    const double delta = group.mean - mean;
    count += group.count;
    mean += delta * (b / (a + b));
    m2 += group.m2 + delta * delta * (a * b / (a + b));
}

std::optional<double> Moments::StandardError() const {
    if (count < 2) {
        return std::nullopt;
    }
    const double n = static_cast<double>(count);
    return std::sqrt(m2 / (n - 1) / n);
}

}  // namespace feldorin
