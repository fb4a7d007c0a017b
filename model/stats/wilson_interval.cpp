// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/stats/wilson_interval.h"

#include <algorithm>
#include <cmath>

namespace feldorin {

Interval WilsonInterval(std::uint32_t successes, std::uint32_t trials) {
    constexpr double z = 1.959963984540054;  // the 97.5 % point of the standard normal
    const double n = trials;
    const double phat = successes / n;
    const double z2n = z * z / n;
    const double centre = (phat + z2n / 2) / (1 + z2n);
    const double half = z * std::sqrt(phat * (1 - phat) / n + z2n / (4 * n)) / (1 + z2n);
    // At 0 and n successes one end is exactly 0 or 1; the formula reaches it only up to rounding.
    return {successes == 0 ? 0.0 : std::max(0.0, centre - half),
            successes == trials ? 1.0 : std::min(1.0, centre + half)};
}

}  // namespace feldorin
