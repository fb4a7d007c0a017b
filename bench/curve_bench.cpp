// SPDX-License-Identifier: GPL-3.0-or-later
#include <vector>

#include "bench/bench_support.h"
#include "model/curve/curve_tracer.h"
#include "model/curve/threshold_steps.h"
#include "model/displacement/displacement.h"
#include "model/labelling/fast_lattice.h"
#include "model/path/path.h"

// A curve's pass per sample beside what it replaces, on one thread, per cell of one sample:
//   CurveList        the pass for the 101 thresholds of P 0.550, 0.551, ..., 0.650
//   CurveAll         the pass for every threshold P in [0, 1] gives
//   InitializeOne    one one-thread initialisation of the same lattice (P 0.6)
//   SweepList        the sweep's work for the same 101 P: each an initialisation, the spanning
//                    test and, when it spans, the path and the displacement
//   Boundary         the counter-based generator's pass for the 101 P, open (0) beside the torus
//                    (1), and for the single P 0.5927 (the wrapping estimate of the threshold)
//   Counts           the pass by occupied count, a point every 64 cells, open beside the torus
//
// Figures measured at 512² on one core of a shared machine when the code was written (the
// comments of model/curve/curve_tracer.* give the reasons), in ns a cell:
//   CurveList 7 to 8, CurveAll 32 to 38 (6 to 7 and 25 to 30 before the top and bottom edges were
//     followed too), against InitializeOne 3.3 to 3.5. On the torus the cells added one by one
//     cost 1.3 to 1.8 times as much, the first interval's rows the same.
//   The find's steps before its loop (kFindSteps), with a branch for the loop's first test: 2
//     steps and a loop CurveList 12, CurveAll 61; 4 steps 9 and 44. Without that branch 2 to 4
//     steps measure alike, within the noise of the machine.
//   The lone cells' shortcut (Clusters::Add<kLoneFirst>): CurveList 5.9 to 6.1 without it, 6.3 to
//     7.1 with it; CurveAll 26.2 to 27.6 with it throughout, 25.3 to 26.2 with it below P 0.5
//     only, 27.6 to 29.4 without.

namespace feldorin::bench {
namespace {

std::vector<double> ListedProbabilities() {
    std::vector<double> ps;
    for (int i = 0; i <= 100; ++i) {
        ps.push_back(0.55 + 0.001 * i);
    }
    return ps;
}

std::vector<std::uint64_t> ListedThresholds() {
    std::vector<std::uint64_t> thresholds;
    for (const double p : ListedProbabilities()) {
        thresholds.push_back(OccupationThreshold(p));
    }
    return thresholds;
}

std::vector<std::uint64_t> AllThresholds() {
    std::vector<std::uint64_t> thresholds;
    for (const ThresholdStep& step : ThresholdSteps()) {
        thresholds.push_back(step.threshold);
    }
    return thresholds;
}

// Each iteration a new seed, as a run of samples goes.
void TraceEach(benchmark::State& s, const std::vector<std::uint64_t>& thresholds) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    CurveTracer tracer(side, side);
    std::vector<CurvePoint> points;
    std::uint32_t seed = 20261220;
    for (auto _ : s) {
        tracer.Trace(seed++, thresholds, points);
        benchmark::DoNotOptimize(points.data());
    }
    ReportPerCell(s, double(side) * side);
}

void BM_CurveList(benchmark::State& s) {
    TraceEach(s, ListedThresholds());
}

void BM_CurveAll(benchmark::State& s) {
    TraceEach(s, AllThresholds());
}

void BM_InitializeOne(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    SetLatticeThreads(1);
    SimulationState state = MakeState(side, side, 0.6);
    for (auto _ : s) {
        InitializeLattice(state);
        benchmark::DoNotOptimize(state.maxLabel);
    }
    SetLatticeThreads(0);
    ReportPerCell(s, double(side) * side);
}

void BM_SweepList(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    SetLatticeThreads(1);
    SimulationState state = MakeState(side, side, 0.6);
    const std::vector<double> ps = ListedProbabilities();
    for (auto _ : s) {
        for (const double p : ps) {
            state.probability = p;
            InitializeLattice(state);
            // As a sample of the sweep: the path, then the displacement's own spanning test.
            if (FindNewPath(state) && MaxClusterSpans(state)) {
                InitDisplacement(state);
            }
        }
        benchmark::DoNotOptimize(state.maxLabel);
    }
    SetLatticeThreads(0);
    ReportPerCell(s, double(side) * side);
}

Boundary BoundaryOf(const benchmark::State& s) {
    return s.range(1) == 0 ? Boundary::Open : Boundary::Periodic;
}

void BM_Boundary(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    std::vector<std::uint64_t> thresholds;
    if (s.range(2) == 0) {
        for (const double p : ListedProbabilities()) {
            thresholds.push_back(PhiloxThreshold(p));
        }
    } else {
        thresholds.push_back(PhiloxThreshold(0.5927));
    }
    CurveTracer tracer(side, side, Generator::Philox, BoundaryOf(s));
    std::vector<CurvePoint> points;
    std::uint32_t sample = 0;
    for (auto _ : s) {
        tracer.Trace(PhiloxDraws{20261221, sample++}, thresholds, points);
        benchmark::DoNotOptimize(points.data());
    }
    ReportPerCell(s, double(side) * side);
}

void BM_Counts(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    CurveTracer tracer(side, side, Generator::Philox, BoundaryOf(s));
    std::vector<CurvePoint> points;
    std::uint32_t sample = 0;
    for (auto _ : s) {
        tracer.TraceCounts(PhiloxDraws{20261221, sample++}, 64, points);
        benchmark::DoNotOptimize(points.data());
    }
    ReportPerCell(s, double(side) * side);
}

void SidesAndBoundaries(benchmark::internal::Benchmark* b) {
    for (const int side : {512, 2048}) {
        for (const int list : {0, 1}) {
            for (const int boundary : {0, 1}) {
                b->Args({side, boundary, list});
            }
        }
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void Sides(benchmark::internal::Benchmark* b) {
    b->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Boundary)->Apply(SidesAndBoundaries);
BENCHMARK(BM_Counts)
    ->Args({512, 0})
    ->Args({512, 1})
    ->Args({2048, 0})
    ->Args({2048, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CurveList)->Apply(Sides);
BENCHMARK(BM_CurveAll)->Apply(Sides);
BENCHMARK(BM_InitializeOne)->Apply(Sides);
// A second or more per iteration: one is enough.
BENCHMARK(BM_SweepList)->Apply(Sides)->Iterations(1);

}  // namespace
}  // namespace feldorin::bench

BENCHMARK_MAIN();
