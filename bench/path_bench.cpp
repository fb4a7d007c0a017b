// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/bench_support.h"
#include "model/path/path.h"

namespace feldorin::bench {
namespace {

// Figures measured when the code was written (model/path/path_wave.cpp gives the reasons):
//   BM_FindPath/2048/7000   the wave's queue as two level lists in place of a ring: about a
//                           quarter off the ring's time

// A new path on a spanning lattice: the spanning test, the work grid, the wave and the walk back.
// Each iteration draws a new inlet, as "Найти новый путь" does. At P = 1 the path is the line
// straight across and no wave runs; at 0.99 the wave mostly does, over most of the lattice.
void BM_FindPath(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    const double p = static_cast<double>(s.range(1)) / 10000.0;
    SimulationState state;
    for (std::uint32_t seed = 1;; ++seed) {
        state = MakeState(side, side, p, seed);
        if (MaxClusterSpans(state)) {
            break;
        }
    }
    for (auto _ : s) {
        benchmark::DoNotOptimize(FindNewPath(state));
    }
    s.counters["path_length"] = static_cast<double>(state.path->Size());
    ReportPerCell(s, double(side) * side);
}
BENCHMARK(BM_FindPath)->Apply([](auto* b) {
    Sizes(b, {{2048, 6000},
              {2048, 5927},
              {2048, 7000},
              {8192, 6000},
              {8192, 5927},
              {8192, 7000},
              {300, 10000},
              {300, 9900}});
});

}  // namespace
}  // namespace feldorin::bench

BENCHMARK_MAIN();
