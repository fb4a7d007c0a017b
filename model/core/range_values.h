// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace feldorin {

// Value i of the range FROM:TO:STEP of probabilities, FROM + i × STEP with the error of the
// product and the sum taken off, so that 0.55:0.63:0.01 gives 0.58 rather than
// 0.5800000000000001: rounded to 12 decimals, or where that would move the value by more than a
// millionth of a step (a step of 1e-14, say), the shortest decimal that does not. The command-line
// tool's ranges and the curve dialog's checks of them both take their values from here.
double RangeValue(double from, double step, std::uint64_t i);

}  // namespace feldorin
