// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "model/core/random_source.h"

namespace feldorin {

// k steps of the generator's recurrence as one affine map: state ↦ multiplier × state + increment
// (mod 2^32). Composition of affine maps is affine, so any number of steps folds into one map; this
// lets a stretch of draws start from the state it would have after every draw before it, without
// making those draws.
struct RandomJump {
    std::uint32_t multiplier = 1;
    std::uint32_t increment = 0;

    constexpr std::uint32_t Apply(std::uint32_t state) const {
        return multiplier * state + increment;
    }

    // This map after `first`: first's steps, then these.
    constexpr RandomJump After(RandomJump first) const {
        return {multiplier * first.multiplier, multiplier * first.increment + increment};
    }

    // The map of `steps` draws. The state has period 2^32, so only steps mod 2^32 matters.
    static constexpr RandomJump Steps(std::uint64_t steps) {
        RandomJump result;
        RandomJump power{RandomSource::kMultiplier, RandomSource::kIncrement};
        for (std::uint32_t k = static_cast<std::uint32_t>(steps); k != 0; k >>= 1) {
            if (k & 1u) {
                result = power.After(result);
            }
            power = power.After(power);
        }
        return result;
    }
};

// The jumps of `lanes` generators run side by side, lane j drawing for the cells j, j + lanes,
// j + 2 lanes, ...: lane j's first, j + 1 steps, and the stride of all, `lanes` steps.
template <int lanes>
struct LaneJumps {
    RandomJump first[lanes];
    RandomJump stride;

    static constexpr LaneJumps Make() {
        LaneJumps jumps{};
        for (int j = 0; j < lanes; ++j) {
            jumps.first[j] = RandomJump::Steps(static_cast<std::uint64_t>(j) + 1);
        }
        jumps.stride = RandomJump::Steps(lanes);
        return jumps;
    }
};

// The state `random` would hold after `steps` more draws.
constexpr std::uint32_t StateAfter(std::uint32_t state, std::uint64_t steps) {
    return RandomJump::Steps(steps).Apply(state);
}

}  // namespace feldorin
