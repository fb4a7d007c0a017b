// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/random_jump.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace feldorin {
namespace {

// ---- Jumping the generator ahead ----

TEST(RandomJump, EqualsThatManyDraws) {
    for (const std::uint32_t seed : {0u, 1u, 20261220u, 0xFFFFFFFFu}) {
        RandomSource random;
        random.Seed(seed);
        for (std::uint64_t steps = 0; steps < 2000; ++steps) {
            // Compared before drawing, so the pass with steps = 0 checks that a jump of nothing
            // returns the seed, and each later pass has exactly `steps` draws behind it.
            ASSERT_EQ(StateAfter(seed, steps), random.state) << "seed " << seed << ", " << steps;
            random.Next();
        }
    }
}

TEST(RandomJump, ComposesAndHasPeriodTwoToThe32) {
    const std::uint32_t seed = 987654321u;
    // The sum, 3600000123, is above 2^31 yet below 2^32, so the composed jump stays within one
    // period.
    const std::uint64_t a = 900000000, b = 2700000123u;
    EXPECT_EQ(StateAfter(StateAfter(seed, a), b), StateAfter(seed, a + b));
    EXPECT_EQ(StateAfter(seed, std::uint64_t{1} << 32), seed);
    EXPECT_EQ(StateAfter(seed, (std::uint64_t{1} << 32) + 5), StateAfter(seed, 5));
}

}  // namespace
}  // namespace feldorin
