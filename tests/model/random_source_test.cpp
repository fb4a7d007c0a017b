// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/random_source.h"

#include <gtest/gtest.h>

#include <vector>

namespace feldorin {
namespace {

// Pins the generator and the functions built on its draws to exact values, so a change in rounding
// or draw order shows up. Sequence tests seed a source and then draw, since each draw moves its
// state on. Threshold tests pass draw numbers straight in and need no source.
std::vector<int> Draws(std::uint32_t seed, int n) {
    RandomSource random;
    random.Seed(seed);
    std::vector<int> draws;
    for (int i = 0; i < n; ++i) {
        draws.push_back(random.Next());
    }
    return draws;
}

TEST(RandomSource, KnownSequences) {
    EXPECT_EQ(Draws(1, 5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));
    EXPECT_EQ(Draws(0, 5), (std::vector<int>{38, 7719, 21238, 2437, 8855}));
}

TEST(RandomSource, UnseededStateIsOne) {
    RandomSource random;
    EXPECT_EQ(random.Next(), 41);
}

TEST(RandomSource, ScaleIsTheDoubleNearestToOneOver32767) {
    EXPECT_EQ(kDrawScale, 1.0 / 32767.0);
    EXPECT_EQ(32767 * kDrawScale, 1.0);
}

TEST(RandomColour, FirstColourAfterSeedOne) {
    RandomSource random;
    random.Seed(1);
    EXPECT_EQ(RandomColour(random), 0x00019032u);
}

struct OccupiedCase {
    double p;
    int lastOccupiedDraw;  // -1: no draw occupies
};

class IsOccupiedThreshold : public testing::TestWithParam<OccupiedCase> {};

TEST_P(IsOccupiedThreshold, OccupiesExactlyTheDrawsBelowItsThreshold) {
    const auto [p, last] = GetParam();
    for (int draw = 0; draw <= RandomSource::kMaxDraw; ++draw) {
        ASSERT_EQ(IsOccupied(p, draw), draw <= last) << "P " << p << " draw " << draw;
    }
}

// 0.3 × 32767 is 9830.1, so 9830 is the last draw to occupy. P = 1 still leaves out 32767, and
// 0.000001 rejects even draw 0.
INSTANTIATE_TEST_SUITE_P(Table, IsOccupiedThreshold,
                         testing::Values(OccupiedCase{0.5, 16383}, OccupiedCase{0.3, 9830},
                                         OccupiedCase{1.0, 32766}, OccupiedCase{0.0, -1},
                                         OccupiedCase{0.000001, -1}, OccupiedCase{0.0000011, 0}));

TEST(RandomColumn, ThresholdsForThreeHundredColumns) {
    EXPECT_EQ(ColumnOfDraw(0, 300), 0u);
    EXPECT_EQ(ColumnOfDraw(109, 300), 0u);
    // 110 × 300 / 32767 is about 1.007, while 109 gives 0.998 and stays in column 0.
    EXPECT_EQ(ColumnOfDraw(110, 300), 1u);
    EXPECT_EQ(ColumnOfDraw(32766, 300), 299u);
    // One past the last column, 299, which is why RandomColumn must draw again on 32767.
    EXPECT_EQ(ColumnOfDraw(32767, 300), 300u);
}

TEST(RandomColumn, DrawOfTheTopValueIsDrawnAgain) {
    // Find a state whose next draw is 32767, then check that RandomColumn takes the draw after it.
    RandomSource random;
    random.Seed(0);
    std::uint32_t seed = 0;
    for (;; ++seed) {
        random.Seed(seed);
        if (random.Next() == 32767) {
            break;
        }
    }
    // The search already used up the 32767, so the same seed is set again to put it next.
    random.Seed(seed);
    RandomSource reference;
    reference.Seed(seed);
    reference.Next();
    const auto expected = ColumnOfDraw(reference.Next(), 300);
    EXPECT_EQ(RandomColumn(random, 300), expected);
    // Equal states show that exactly two draws were taken.
    EXPECT_EQ(random.state, reference.state);
}

TEST(RandomColumn, SomeColumnsOfAVeryWideRowAreNeverDrawn) {
    std::vector<bool> seen(32767);
    // Stops short of 32767, whose column would lie past the end of `seen`.
    for (int draw = 0; draw < RandomSource::kMaxDraw; ++draw) {
        seen[ColumnOfDraw(draw, 32767)] = true;
    }
    EXPECT_FALSE(seen[257]) << "draw 257 gives 256";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 448);
}

}  // namespace
}  // namespace feldorin
