// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace feldorin {

// The web benchmark's lattice: 2048², P 0.5927, the first seed from 20261220 whose largest
// cluster spans (so that the path and the displacement run in full).
inline constexpr std::uint32_t kBenchSide = 2048;
inline constexpr double kBenchProbability = 0.5927;
inline constexpr std::uint32_t kBenchFirstSeed = 20261220;

// One round's times, in milliseconds: the initialisation (fill, labelling and colours), a new
// path and a new displacement, each as its command runs it.
struct BenchRound {
    double initialise = 0;
    double path = 0;
    double displacement = 0;
};

struct BenchRun {
    std::uint32_t seed = 0;
    std::uint32_t threads = 0;  // LatticeThreads() while it ran
    std::vector<BenchRound> rounds;
};

// The same code in the browser's module and natively, so that the two are timed alike.
BenchRun RunBenchRounds(std::uint32_t rounds);

}  // namespace feldorin
