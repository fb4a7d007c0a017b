// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace feldorin {

// The model's own generator, fixed by its recurrence: the same seed always gives the same lattice,
// colours and inlets. state ← state × 214013 + 2531011 (mod 2^32); a draw is bits 16 to 30.
class RandomSource {
  public:
    static constexpr std::uint32_t kMultiplier = 214013u;
    static constexpr std::uint32_t kIncrement = 2531011u;
    static constexpr int kMaxDraw = 32767;

    void Seed(std::uint32_t seed) { state = seed; }

    int Next() {
        state = state * kMultiplier + kIncrement;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }

    // Never seeded: 1.
    std::uint32_t state = 1;
};

// The double nearest to 1/32767; every scaling multiplies a draw by it first.
inline constexpr double kDrawScale = 0x1.0002000400080p-15;

// The scalings below are computed in double precision, each step rounded as written (the model
// is built with floating-point contraction off, so no step is fused), and truncated toward zero.

// One draw scaled to [0, 1]; draw 32767 gives exactly 1.0.
double RandomFraction(RandomSource& random);

// The occupation decision for one draw: occupied when P × 1000000 > draw × scale × 999999 + 1.
bool IsOccupied(double p, int draw);
// One draw, then the decision.
bool IsOccupied(RandomSource& random, double p);

// Three draws, blue then green then red, each channel 1 to 255; the word is 0x00BBGGRR.
std::uint32_t RandomColour(RandomSource& random);

// The column one draw would give, cols when the draw is 32767 (which RandomColumn draws again).
std::uint32_t ColumnOfDraw(int draw, std::uint32_t cols);
// A column index 0 to cols − 1 (cols at least 1); draws again while a draw lands on cols.
std::uint32_t RandomColumn(RandomSource& random, std::uint32_t cols);

}  // namespace feldorin
