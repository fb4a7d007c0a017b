// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "model/lattice/lattice.h"

namespace feldorin::bench {

// A state with a fixed seed whose rows × cols lattice has been initialised.
inline SimulationState MakeState(std::uint32_t rows, std::uint32_t cols, double p,
                                 std::uint32_t seed = 20261220) {
    SimulationState state;
    ReplaceLatticeSeeded(state, rows, cols, p, seed);
    return state;
}

// Reports the time per lattice cell as the counter "ns_per_cell".
inline void ReportPerCell(benchmark::State& s, double cells) {
    s.counters["ns_per_cell"] =
        benchmark::Counter(cells * static_cast<double>(s.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The sizes and probabilities of a benchmark: side, then P × 10000.
inline void Sizes(benchmark::internal::Benchmark* b,
                  std::initializer_list<std::pair<int, int>> cases) {
    for (const auto& [side, p] : cases) {
        b->Args({side, p});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace feldorin::bench
