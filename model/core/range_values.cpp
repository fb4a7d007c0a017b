// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/range_values.h"

#include <charconv>
#include <cmath>

#include "model/core/compat.h"

namespace feldorin {

namespace {

// The shortest decimal within `tolerance` of `v`.
double ShortestNear(double v, double tolerance) {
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
    return std::fabs(rounded - v) <= tolerance ? rounded : ShortestNear(v, tolerance);
}

}  // namespace feldorin
