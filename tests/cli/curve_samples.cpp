// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/cli/curve_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "model/lattice/lattice.h"
#include "model/path/path.h"

namespace feldorin::test {

// Works out expected figures by plain means and compares printed cells with them. Observe builds
// one sample's lattice and tallies its clusters label by label, Plain turns a list of figures into
// a mean and standard error, and ExpectCell checks a cell's text against such a figure.
Observed Observe(std::uint32_t x, std::uint32_t y, double p, const std::string& generator,
                 std::uint64_t seed, std::uint32_t sample) {
    SimulationState state;
    if (generator == "window") {
        // The seed wraps modulo 2^32.
        ReplaceLatticeSeeded(state, x, y, p, static_cast<std::uint32_t>(seed + sample));
    } else {
        ReplaceLatticeSample(state, x, y, p, seed, sample);
    }
    const Matrix& lattice = *state.lattice;
    std::map<std::int32_t, std::uint64_t> sizes;
    std::map<std::int32_t, int> edges;  // bit 0: the left edge, bit 1: the right
    for (std::uint32_t cx = 0; cx < x; ++cx) {
        for (std::uint32_t cy = 0; cy < y; ++cy) {
            const std::int32_t label =
                lattice.Element(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy));
            if (label == 0) {
                continue;
            }
            ++sizes[label];
            // A label seen at both ends reaches 3; when x is 1, a single cell sets both bits.
            edges[label] |= (cx == 0 ? 1 : 0) | (cx == x - 1 ? 2 : 0);
        }
    }
    Observed o;
    o.clusters = sizes.size();
    for (const auto& [label, size] : sizes) {
        o.anySpans = o.anySpans || edges[label] == 3;
        // Sizes 5, 3 and 2 with the 5 as maxLabel give otherCells 5 and otherSquares 13.
        if (label == state.maxLabel) {
            o.largestCells = size;
        } else {
            o.otherCells += size;
            o.otherSquares += size * size;
        }
    }
    o.spans = MaxClusterSpans(state);
    return o;
}

MeanAndError Plain(const std::vector<double>& figures) {
    MeanAndError out;
    if (figures.empty()) {
        return out;
    }
    const auto n = static_cast<long double>(figures.size());
    long double sum = 0;
    for (const double f : figures) {
        sum += f;
    }
    const long double mean = sum / n;
    out.mean = static_cast<double>(mean);
    // One figure has a mean but no spread, and n - 1 would divide by zero below.
    if (figures.size() < 2) {
        return out;
    }
    long double squares = 0;
    for (const double f : figures) {
        squares += (f - mean) * (f - mean);
    }
    // For 1, 2, 3 the squares sum to 2, giving sqrt(2 / 2 / 3), about 0.577.
    out.se = static_cast<double>(std::sqrt(squares / (n - 1) / n));
    return out;
}

// No expected value means the cell must be empty.
void ExpectCell(const std::string& text, const std::optional<double>& expected,
                const std::string& column) {
    if (!expected) {
        EXPECT_EQ(text, "") << column;
        return;
    }
    // Stops here because std::stod throws on empty text.
    ASSERT_FALSE(text.empty()) << column << " should be " << *expected;
    // The tolerance is relative; the floor keeps it above zero when the expected value is 0.
    EXPECT_NEAR(std::stod(text), *expected, 1e-9 * std::max(1e-300, std::abs(*expected))) << column;
}

}  // namespace feldorin::test
