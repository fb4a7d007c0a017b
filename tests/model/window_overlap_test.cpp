// SPDX-License-Identifier: GPL-3.0-or-later
// The window generator's overlap count: positions on the cycle against stepping, and the count
// against the arcs walked state by state and against every pair of positions found another way.
#include "model/core/window_overlap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/core/random_jump.h"

namespace feldorin {
namespace {

constexpr std::uint64_t kCycle = std::uint64_t{1} << 32;

TEST(CyclePosition, IsTheStepsFromStateZero) {
    std::mt19937_64 random(20261221);
    std::vector<std::uint64_t> steps = {0, 1, 2, 0x7FFFFFFF, 0x80000000, kCycle - 2, kCycle - 1};
    for (int k = 0; k < 2000; ++k) {
        steps.push_back(random() % kCycle);
    }
    for (const std::uint64_t k : steps) {
        EXPECT_EQ(CyclePosition(StateAfter(0, k)), k);
    }
}

struct Case {
    std::uint32_t seed;
    std::uint32_t samples;
    std::uint64_t cells;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << "seed " << c.seed << ", " << c.samples << " samples of " << c.cells << " cells";
}

// The definition itself: every sample's draws made one by one, each looked up among the first
// draws of all the samples. Two arcs of the same length meet exactly when one begins inside the
// other.
WindowOverlap WalkedOverlap(const Case& c) {
    std::unordered_map<std::uint32_t, std::uint32_t> firstDraws;  // the state, the sample
    std::vector<bool> maybe(std::size_t{1} << 22);                // by the state's top 22 bits
    for (std::uint32_t i = 0; i < c.samples; ++i) {
        const std::uint32_t first = StateAfter(c.seed + i, 1);
        firstDraws[first] = i;
        maybe[first >> 10] = true;
    }
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::set<std::uint32_t> entered;
    for (std::uint32_t i = 0; i < c.samples; ++i) {
        RandomSource random;
        random.Seed(c.seed + i);
        for (std::uint64_t cell = 0; cell < c.cells; ++cell) {
            random.Next();
            if (!maybe[random.state >> 10]) {
                continue;
            }
            const auto found = firstDraws.find(random.state);
            if (found != firstDraws.end() && found->second != i) {
                pairs.insert(std::minmax(i, found->second));
                entered.insert(i);
            }
        }
    }
    return {pairs.size(), entered.size()};
}

class WalkedArcs : public testing::TestWithParam<Case> {};

TEST_P(WalkedArcs, CountTheSamePairsAndSamples) {
    const WindowOverlap walked = WalkedOverlap(GetParam());
    const WindowOverlap counted =
        CountWindowOverlap(GetParam().seed, GetParam().samples, GetParam().cells);
    EXPECT_EQ(counted.pairs, walked.pairs);
    EXPECT_EQ(counted.entered, walked.entered);
}

// Lattices of 512 × 512 and smaller; the seeds of the second pass through 0.
INSTANTIATE_TEST_SUITE_P(Cases, WalkedArcs,
                         testing::Values(Case{1, 500, 512 * 512}, Case{0xFFFFFF00u, 400, 512 * 512},
                                         Case{99, 300, 300000}, Case{12345, 300, 1000},
                                         Case{7, 1, 512 * 512}, Case{7, 200, 1}, Case{7, 2, 0}));

// Positions found by baby steps and giant steps, an independent way to the same discrete log:
// state = StateAfter(0, g × 2^16 + b) exactly when StateAfter(state, −g × 2^16) is the state
// after b steps from 0.
class GiantSteps {
  public:
    GiantSteps() {
        std::uint32_t state = 0;
        for (std::uint32_t b = 0; b < kBaby; ++b) {
            baby_[state] = b;
            state = StateAfter(state, 1);
        }
    }

    std::uint64_t Position(std::uint32_t state) const {
        const RandomJump back = RandomJump::Steps(kCycle - kBaby);
        for (std::uint64_t g = 0; g < kBaby; ++g) {
            const auto found = baby_.find(state);
            if (found != baby_.end()) {
                return g * kBaby + found->second;
            }
            state = back.Apply(state);
        }
        ADD_FAILURE() << "no position for " << state;
        return 0;
    }

  private:
    static constexpr std::uint32_t kBaby = 1u << 16;
    std::unordered_map<std::uint32_t, std::uint32_t> baby_;
};

struct PairwiseCount {
    WindowOverlap overlap;
    std::uint64_t wrapping = 0;  // meeting pairs whose nearer start lies past position 2^32 − 1
};

// Every pair of the first `c.samples` arcs, whose seeds lie at `positions`: they meet when
// either starts less than `cells` steps after the other.
PairwiseCount PairwiseOverlap(const Case& c, const std::vector<std::uint64_t>& positions) {
    const auto after = [](std::uint64_t from, std::uint64_t to) {
        return (to + kCycle - from) % kCycle;
    };
    PairwiseCount count;
    for (std::uint32_t i = 0; i < c.samples; ++i) {
        bool entered = false;
        for (std::uint32_t j = 0; j < c.samples; ++j) {
            if (j == i) {
                continue;
            }
            entered = entered || after(positions[i], positions[j]) < c.cells;
            if (j > i && (after(positions[i], positions[j]) < c.cells ||
                          after(positions[j], positions[i]) < c.cells)) {
                ++count.overlap.pairs;
                const bool forward =
                    after(positions[i], positions[j]) <= after(positions[j], positions[i]);
                const bool wraps =
                    forward ? positions[j] < positions[i] : positions[i] < positions[j];
                count.wrapping += wraps ? 1 : 0;
            }
        }
        count.overlap.entered += entered ? 1 : 0;
    }
    return count;
}

TEST(WindowOverlap, EqualsEveryPairOfArcsForAnyLength) {
    const GiantSteps steps;
    std::uint64_t wrapping = 0;
    for (const std::uint32_t seed : {0u, 1u, 2026u, 0xFFFFFFF0u}) {
        std::vector<std::uint64_t> positions;
        for (std::uint32_t i = 0; i < 300; ++i) {
            positions.push_back(steps.Position(seed + i));
        }
        for (const std::uint32_t samples : {1u, 2u, 3u, 17u, 300u}) {
            for (const std::uint64_t cells :
                 {std::uint64_t{1} << 20, std::uint64_t{1} << 26, std::uint64_t{1} << 30,
                  kCycle / 2 - 1, kCycle / 2, kCycle / 2 + 1, kCycle - 1, kCycle, kCycle * 3}) {
                const Case c{seed, samples, cells};
                const PairwiseCount pairwise = PairwiseOverlap(c, positions);
                const WindowOverlap counted = CountWindowOverlap(seed, samples, cells);
                EXPECT_EQ(counted.pairs, pairwise.overlap.pairs) << testing::PrintToString(c);
                EXPECT_EQ(counted.entered, pairwise.overlap.entered) << testing::PrintToString(c);
                wrapping += pairwise.wrapping;
            }
        }
    }
    EXPECT_GT(wrapping, 0u) << "no pair met across position 0";
}

// Two arcs meet exactly when they are longer than the nearer distance between their starts.
TEST(WindowOverlap, MeetExactlyWhenLongerThanTheirDistance) {
    for (const std::uint32_t seed : {1u, 5u, 0xFFFFFFFFu}) {
        const std::uint64_t ahead =
            (CyclePosition(seed + 1) + kCycle - CyclePosition(seed)) % kCycle;
        const std::uint64_t nearer = std::min(ahead, kCycle - ahead);
        EXPECT_EQ(CountWindowOverlap(seed, 2, nearer).pairs, 0u) << seed;
        EXPECT_EQ(CountWindowOverlap(seed, 2, nearer + 1).pairs, 1u) << seed;
        EXPECT_EQ(CountWindowOverlap(seed, 2, nearer + 1).entered, 1u) << seed;
    }
}

// A user's count of 2000 samples of 512 × 512 from seed 1.
TEST(WindowOverlap, ReproducesAMeasuredFigure) {
    const WindowOverlap overlap = CountWindowOverlap(1, 2000, 512 * 512);
    EXPECT_EQ(overlap.entered, 258u);
    EXPECT_EQ(overlap.pairs, 282u);
}

}  // namespace
}  // namespace feldorin
