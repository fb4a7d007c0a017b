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

// A benchmark program's main with a reporter of its own: the library's flags, then every
// benchmark registered (by `registerAll`, called after the flags are read), reported through
// `reporter`. Returns main's exit status.
template <class Reporter>
int RunWithReporter(int argc, char** argv, void (*registerAll)()) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    registerAll();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace feldorin::bench
