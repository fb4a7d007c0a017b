// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace feldorin {

// Value i of the range FROM:TO:STEP of probabilities, FROM + i × STEP with the error of the
// product and the sum taken off, so that 0.55:0.63:0.01 gives 0.58 rather than
// 0.5800000000000001: rounded to 12 decimals, or where that would move the value by more than a
// millionth of a step (a step of 1e-14, say), the shortest decimal that does not. The command-line
// tool's ranges and the curve dialog's checks of them both take their values from here.
double RangeValue(double from, double step, std::uint64_t i);

// How many values the range FROM:TO:STEP (FROM ≤ TO, STEP > 0) has after FROM: a millionth of a
// step keeps TO in when FROM + n × STEP misses it by rounding. A double, so that a caller can
// refuse a range of too many values before it is expanded.
double RangeSteps(double from, double to, double step);

// Appends FROM and the range's RangeSteps values after it, value i RangeValue's but never above
// TO. The caller has checked the range and its count.
void AppendRangeValues(double from, double to, double step, std::vector<double>& values);

// The values of a P text that the tool's --p or the curve dialog has accepted: probabilities and
// FROM:TO:STEP ranges separated by commas, in order, duplicates kept, each range as
// AppendRangeValues expands it. -0 reads as 0.
std::vector<double> ProbabilityValues(std::string_view checkedText);

}  // namespace feldorin
