#include "bench_support.h"

namespace feldorin::bench {
namespace {

void BM_InitializeLattice(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    SimulationState state = MakeState(side, side, static_cast<double>(s.range(1)) / 10000.0);
    for (auto _ : s) {
        InitializeLattice(state);
        benchmark::DoNotOptimize(state.maxLabel);
    }
    ReportPerCell(s, double(side) * side);
}
BENCHMARK(BM_InitializeLattice)->Apply([](auto* b) {
    Sizes(b, {{300, 5927}, {2048, 5927}, {8192, 5927}});
});

}  // namespace
}  // namespace feldorin::bench

BENCHMARK_MAIN();
