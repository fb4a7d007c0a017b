// SPDX-License-Identifier: GPL-3.0-or-later
// The displacement's holes on their own: the one-run-at-a-time build of the union-find over the
// largest cluster's byte grid, as the tracker starts it, on one thread and on all.
//
// Figures measured when the code was written (model/displacement/hole_sets.cpp gives the reasons):
//   BM_HoleSetsBuild/2048/6000/1   the short runs' parents without a branch and their words
//                                  stored eight at a time: from about 3.4 to 1.1 ns a cell
#include <algorithm>
#include <thread>

#include "bench/bench_support.h"
#include "model/core/byte_grid.h"
#include "model/displacement/hole_sets.h"
#include "model/displacement/outlet_tracker.h"
#include "model/labelling/fast_lattice.h"
#include "model/path/path.h"

namespace feldorin::bench {
namespace {

// The first seed from which the side × side lattice at P spans, as the displacement's benchmarks
// take it.
SimulationState SpanningState(std::uint32_t side, double p) {
    for (std::uint32_t seed = 1;; ++seed) {
        SimulationState state = MakeState(side, side, p, seed);
        if (MaxClusterSpans(state)) {
            return state;
        }
    }
}

// range(2) is the thread count, 0 for all of the machine's.
void BM_HoleSetsBuild(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    SimulationState state = SpanningState(side, static_cast<double>(s.range(1)) / 10000.0);
    const std::uint32_t threads = s.range(2) == 0
                                      ? std::max(1u, std::thread::hardware_concurrency())
                                      : static_cast<std::uint32_t>(s.range(2));
    ByteGrid grid(side, side);
    grid.FillFromLattice(*state.lattice, state.maxLabel, 1);
    OutletTracker::PrepareBorder(grid);
    // The words are reused, as the displacement reuses its grid's, so that no page is cleared
    // within the timing.
    std::unique_ptr<std::int32_t[]> words;
    for (auto _ : s) {
        HoleSets holes(grid, std::move(words));
        holes.Build(threads);
        benchmark::DoNotOptimize(holes.Find(HoleSets::Frame()));
        words = holes.TakeWords();
    }
    ReportPerCell(s, double(side) * side);
}
BENCHMARK(BM_HoleSetsBuild)
    ->ArgsProduct({{2048}, {5927, 6000, 7000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HoleSetsBuild)
    ->ArgsProduct({{8192}, {6000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HoleSetsBuild)
    ->ArgsProduct({{300}, {10000}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace feldorin::bench

BENCHMARK_MAIN();
