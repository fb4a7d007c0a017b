// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace feldorin {

// The 95 % Wilson score interval of `successes` out of `trials` (trials ≥ 1). The tool's sweep
// and curve columns and the web page's curve table all take theirs from here, so that they agree
// to the last bit.
struct Interval {
    double low;
    double high;
};
Interval WilsonInterval(std::uint32_t successes, std::uint32_t trials);

}  // namespace feldorin
