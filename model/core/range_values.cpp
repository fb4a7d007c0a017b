// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/range_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "model/core/compat.h"
#include "model/core/split_text.h"

namespace feldorin {

namespace {

// The shortest decimal within `tolerance` of `v`.
double ShortestNear(double v, double tolerance) {
    // Tries 1 to 16 significant digits; a value that needs 17 is returned unchanged.
    for (int digits = 1; digits < 17; ++digits) {
        char text[64];
        const auto written = ToCharsScientific(text, text + sizeof text, v, digits - 1);
        double near = v;
        FromChars(text, written.ptr, near);
        if (std::fabs(near - v) <= tolerance) {
            return near;
        }
    }
    return v;
}

}  // namespace

double RangeValue(double from, double step, std::uint64_t i) {
    const double v = from + static_cast<double>(i) * step;
    const double tolerance = step * 1e-6;
    const double rounded = std::round(v * 1e12) / 1e12;
    // With a step of 1e-14, rounding to 12 decimals could move the value by up to 5e-13, far
    // beyond the tolerance of 1e-20, so the digit search takes over.
    return std::fabs(rounded - v) <= tolerance ? rounded : ShortestNear(v, tolerance);
}

double RangeSteps(double from, double to, double step) {
    // A quotient of 7.9999999 still counts as 8 steps.
    return std::floor((to - from) / step + 1e-6);
}

void AppendRangeValues(double from, double to, double step, std::vector<double>& values) {
    // The cast needs a count that is not negative and fits 64 bits, hence the caller's check.
    const auto last = static_cast<std::uint64_t>(RangeSteps(from, to, step));
    values.push_back(from);
    for (std::uint64_t i = 1; i <= last; ++i) {
        // The allowance in RangeSteps can admit a last value slightly above TO, which the minimum
        // brings back to TO.
        values.push_back(std::min(RangeValue(from, step, i), to));
    }
}

std::vector<double> ProbabilityValues(std::string_view checkedText) {
    const auto number = [](std::string_view t) {
        double v = 0;
        FromChars(t.data(), t.data() + t.size(), v);
        // Adding 0.0 turns −0 into +0 and changes no other value.
        return v + 0.0;
    };
    std::vector<double> values;
    for (const std::string_view item : SplitText(checkedText, ',')) {
        const std::vector<std::string_view> parts = SplitText(item, ':');
        if (parts.size() == 3) {
            AppendRangeValues(number(parts[0]), number(parts[1]), number(parts[2]), values);
        } else {
            values.push_back(number(parts[0]));
        }
    }
    return values;
}

}  // namespace feldorin
