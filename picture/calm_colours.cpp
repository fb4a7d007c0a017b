// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/calm_colours.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace feldorin {

namespace {

struct Rgb {
    double r, g, b;
};

// The scale at t = 0, 1/5, ..., 1, as R, G, B. Its lightness rises from L* = 61 to 92, so it reads
// in grey too; the steps between stops are about 15 to 30 ΔE, the larger ones where the clusters
// are few and large.
constexpr std::array<Rgb, 6> kCalmScale{{{150, 140, 200},
                                         {190, 140, 200},
                                         {225, 150, 180},
                                         {240, 175, 150},
                                         {245, 205, 140},
                                         {245, 235, 160}}};

std::uint32_t Channel(double v) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

}  // namespace

std::uint32_t CalmScaleColour(double t) {
    const double at = std::clamp(t, 0.0, 1.0) * double(kCalmScale.size() - 1);
    const auto low = std::min(static_cast<std::size_t>(at), kCalmScale.size() - 2);
    const double f = at - double(low);
    const Rgb& a = kCalmScale[low];
    const Rgb& b = kCalmScale[low + 1];
    return Channel(a.r + (b.r - a.r) * f) | Channel(a.g + (b.g - a.g) * f) << 8 |
           Channel(a.b + (b.b - a.b) * f) << 16;
}

std::uint32_t CalmColour(std::uint64_t size, std::uint64_t cells) {
    if (cells < 2 || size < 2) {
        return CalmScaleColour(0.0);
    }
    return CalmScaleColour(std::log(double(size)) / std::log(double(cells)));
}

std::vector<std::uint32_t> CalmColours(const SimulationState& state) {
    const Matrix& lattice = *state.lattice;
    const std::size_t labels = state.colours->Size();
    std::vector<std::uint32_t> sizes(labels, 0);
    for (const std::int32_t v : lattice) {
        if (v >= 2) {
            ++sizes[std::size_t(v - 2)];
        }
    }
    // Most clusters are small: their colours are worked out once per size, not once per label
    // (a logarithm per label was half the cost of a slider step at 2048 × 2048).
    constexpr std::uint32_t kSmall = 4096;
    std::vector<std::uint32_t> bySize(kSmall);
    for (std::uint32_t s = 1; s < kSmall; ++s) {
        bySize[s] = CalmColour(s, lattice.Size());
    }
    std::vector<std::uint32_t> table(labels);
    for (std::size_t k = 0; k < labels; ++k) {
        table[k] = sizes[k] < kSmall ? bySize[sizes[k]] : CalmColour(sizes[k], lattice.Size());
    }
    if (state.maxLabel >= 2) {
        table[std::size_t(state.maxLabel - 2)] = kCalmLargestColour;
    }
    return table;
}

}  // namespace feldorin
