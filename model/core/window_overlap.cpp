// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/window_overlap.h"

#include <algorithm>
#include <array>
#include <vector>

#include "model/core/random_jump.h"

namespace feldorin {

namespace {

constexpr std::uint64_t kCycle = std::uint64_t{1} << 32;

// The jumps of 2^t steps.
constexpr std::array<RandomJump, 32> kPowerJumps = [] {
    std::array<RandomJump, 32> jumps{};
    for (int t = 0; t < 32; ++t) {
        jumps[static_cast<std::size_t>(t)] = RandomJump::Steps(std::uint64_t{1} << t);
    }
    return jumps;
}();

}  // namespace

// The recurrence taken modulo 2^t is itself a full-period generator of 2^t states, so the low t
// bits of the state after k steps from 0 depend only on k mod 2^t, and the states after k and
// k + 2^t steps agree in their low t bits but differ in bit t (else the low t + 1 bits would
// repeat after 2^t steps). Knowing k mod 2^t, bit t of k is thus 1 exactly when bit t of the state
// after k mod 2^t steps differs from the target's.
std::uint32_t CyclePosition(std::uint32_t state) {
    std::uint32_t position = 0;
    std::uint32_t reached = 0;  // StateAfter(0, position)
    for (int t = 0; t < 32; ++t) {
        if (((reached ^ state) >> t & 1u) != 0) {
            reached = kPowerJumps[static_cast<std::size_t>(t)].Apply(reached);
            position |= std::uint32_t{1} << t;
        }
    }
    return position;
}

// Two arcs of `cells` states whose starts lie d steps apart (0 < d < 2^32) meet when d < cells or
// 2^32 − d < cells. Up to half the cycle at most one of the two holds, so counting for each arc
// the arcs that start less than `cells` steps after it counts each meeting pair once. Longer arcs
// make every pair meet (d < cells or 2^32 − d < cells always holds), some counted from both ends,
// so the pairs are simply all of them. Samples below 2^32 have distinct seeds, and distinct seeds
// distinct positions.
WindowOverlap CountWindowOverlap(std::uint32_t seed, std::uint32_t samples, std::uint64_t cells) {
    WindowOverlap overlap;
    if (samples < 2 || cells < 2) {
        return overlap;
    }
    std::vector<std::uint32_t> positions(samples);
    for (std::uint32_t i = 0; i < samples; ++i) {
        positions[i] = CyclePosition(seed + i);
    }
    std::sort(positions.begin(), positions.end());
    // `end` runs ahead of `i`, round the cycle, to the first start not less than `cells` after
    // positions[i]; `ahead` counts the starts between them.
    std::uint64_t end = 1;  // an index into the positions repeated twice, one cycle later
    const auto at = [&](std::uint64_t k) {
        const auto index = static_cast<std::size_t>(k < samples ? k : k - samples);
        return positions[index] + (k < samples ? 0 : kCycle);
    };
    for (std::uint64_t i = 0; i < samples; ++i) {
        end = std::max(end, i + 1);
        while (end < i + samples && at(end) - at(i) < cells) {
            ++end;
        }
        const std::uint64_t ahead = end - i - 1;
        overlap.pairs += ahead;
        overlap.entered += ahead != 0 ? 1 : 0;
    }
    if (cells > kCycle / 2) {
        overlap.pairs = std::uint64_t{samples} * (samples - 1) / 2;
    }
    return overlap;
}

}  // namespace feldorin
