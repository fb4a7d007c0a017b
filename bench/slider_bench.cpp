// SPDX-License-Identifier: GPL-3.0-or-later
// One step of the panel's P slider: the present lattice initialised anew at the next P from its
// own seed, and its picture composed, as the window does for every position it applies.
#include <new>

#include "bench/bench_support.h"
#include "model/lattice/lattice.h"
#include "picture/calm_colours.h"
#include "picture/compose_image.h"

namespace feldorin::bench {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

void SliderStep(benchmark::State& bench, bool calm) {
    const auto side = static_cast<std::uint32_t>(bench.range(0));
    SimulationState state = MakeState(side, side, 0.592, 1);
    state.clock = [] { return 1u; };
    const std::size_t pixels = std::size_t{side} * side;
    auto* words = static_cast<std::uint32_t*>(
        ::operator new[](pixels * sizeof(std::uint32_t), std::align_val_t{64}));
    int step = 0;
    for (auto _ : bench) {
        // Back and forth by one slider step around the threshold.
        state.probability = (++step % 2 == 0) ? 0.592 : 0.593;
        InitializeLattice(state);
        if (calm) {
            const std::vector<std::uint32_t> table = CalmColours(state);
            ComposeImageWith(state, {}, table.data(), words, side, kOpaque);
        } else {
            ComposeImage(state, {}, words, side, kOpaque);
        }
        benchmark::DoNotOptimize(words[0]);
    }
    ::operator delete[](words, std::align_val_t{64});
    ReportPerCell(bench, static_cast<double>(pixels));
}

void BM_SliderStep(benchmark::State& bench) {
    SliderStep(bench, false);
}
void BM_SliderStepCalm(benchmark::State& bench) {
    SliderStep(bench, true);
}

BENCHMARK(BM_SliderStep)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SliderStepCalm)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace feldorin::bench
BENCHMARK_MAIN();
