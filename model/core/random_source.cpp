// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/random_source.h"

namespace feldorin {

namespace {

// Maps the generator's draws to fractions, occupation decisions, colours and columns, each through
// the same multiplication by kDrawScale. The functions that take a RandomSource advance it, so the
// number and order of their draws fix what follows.
double Scale(int draw) {
    return static_cast<double>(draw) * kDrawScale;
}

}  // namespace

double RandomFraction(RandomSource& random) {
    return Scale(random.Next());
}

bool IsOccupied(double p, int draw) {
    double right = Scale(draw) * 999999.0;
    right = right + 1.0;
    const double left = p * 1000000.0;
    // The comparison is strict: draw 32767 makes the right side 1000000, which leaves the cell
    // empty even at P = 1.
    return left > right;
}

bool IsOccupied(RandomSource& random, double p) {
    return IsOccupied(p, random.Next());
}

std::uint32_t RandomColour(RandomSource& random) {
    std::uint32_t channels[3];
    for (auto& channel : channels) {
        double value = RandomFraction(random) * 254.0;
        value = value + 1.0;
        // Truncation gives 255 only for draw 32767.
        channel = static_cast<std::uint32_t>(value);
    }
    const auto [blue, green, red] = channels;
    return blue * 65536u + green * 256u + red;
}

std::uint32_t ColumnOfDraw(int draw, std::uint32_t cols) {
    return static_cast<std::uint32_t>(Scale(draw) * static_cast<double>(cols));
}

std::uint32_t RandomColumn(RandomSource& random, std::uint32_t cols) {
    for (;;) {
        const std::uint32_t index = ColumnOfDraw(random.Next(), cols);
        if (index != cols) {
            return index;
        }
    }
}

}  // namespace feldorin
