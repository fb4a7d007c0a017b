// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace feldorin::test {

// What sample `sample` of `seed` at P shows, labelled by the model itself: the lattice a sweep or
// curve with that generator ("window" or "philox") makes.
struct Observed {
    bool spans = false;
    bool anySpans = false;
    std::uint64_t largestCells = 0;
    std::uint64_t clusters = 0;
    // Σs and Σs² over the clusters other than the largest.
    std::uint64_t otherCells = 0;
    std::uint64_t otherSquares = 0;
};
Observed Observe(std::uint32_t x, std::uint32_t y, double p, const std::string& generator,
                 std::uint64_t seed, std::uint32_t sample);

// The mean of some figures and its standard error (the sample standard deviation, n − 1 in its
// denominator, over √n), worked out plainly in two passes; absent where they cannot be had.
struct MeanAndError {
    std::optional<double> mean;
    std::optional<double> se;
};
MeanAndError Plain(const std::vector<double>& figures);

// A table's cell as text against the value it should hold: empty for none, else within a
// relative 1e-9.
void ExpectCell(const std::string& text, const std::optional<double>& expected,
                const std::string& column);

}  // namespace feldorin::test
