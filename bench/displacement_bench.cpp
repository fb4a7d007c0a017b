// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>

#include "bench/bench_support.h"
#include "model/displacement/displacement.h"
#include "model/displacement/displacement_reference.h"
#include "model/path/path.h"

namespace feldorin::bench {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The resident set now and at its peak, in MiB (Linux).
double ResidentMiB() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

double PeakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The first seed from which the side × side lattice at P spans.
SimulationState SpanningState(std::uint32_t side, double p) {
    for (std::uint32_t seed = 1;; ++seed) {
        SimulationState state = MakeState(side, side, p, seed);
        if (MaxClusterSpans(state)) {
            return state;
        }
    }
}

// The straightforward lattice initialisation (a breadth-first wave per cluster) on the lattice
// the displacement below runs on, in milliseconds: the median of three.
double LatticeMilliseconds(SimulationState& state) {
    double times[3];
    for (double& t : times) {
        const auto t0 = Clock::now();
        InitializeLatticeReference(state);
        t = Seconds(t0, Clock::now()) * 1e3;
    }
    std::sort(std::begin(times), std::end(times));
    return times[1];
}

// The displacement from a new inlet each iteration, as the command runs it. "lattice_ms" is the
// initialisation of the same lattice and "ratio" the displacement's time over it.
void BM_InitDisplacement(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    const double p = static_cast<double>(s.range(1)) / 10000.0;
    SimulationState state = SpanningState(side, p);
    const double lattice = LatticeMilliseconds(state);
    const double residentBefore = ResidentMiB();
    double displacement = 0.0;
    for (auto _ : s) {
        const auto t0 = Clock::now();
        InitDisplacement(state);
        displacement += Seconds(t0, Clock::now()) * 1e3;
    }
    const auto n = static_cast<double>(s.iterations());
    s.counters["lattice_ms"] = lattice;
    s.counters["ratio"] = displacement / n / lattice;
    s.counters["rss_before_MiB"] = residentBefore;
    s.counters["peak_rss_MiB"] = PeakResidentMiB();
    ReportPerCell(s, double(side) * side);
}
BENCHMARK(BM_InitDisplacement)->Apply([](auto* b) {
    Sizes(b, {{300, 10000}, {2048, 6000}, {2048, 10000}, {8192, 6000}});
});

// The straightforward initialisation on its own, on the same lattices.
void BM_InitializeLatticeReference(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    SimulationState state = SpanningState(side, static_cast<double>(s.range(1)) / 10000.0);
    for (auto _ : s) {
        InitializeLatticeReference(state);
        benchmark::DoNotOptimize(state.maxLabel);
    }
    ReportPerCell(s, double(side) * side);
}
BENCHMARK(BM_InitializeLatticeReference)->Apply([](auto* b) {
    Sizes(b, {{300, 10000}, {2048, 6000}, {2048, 10000}, {8192, 6000}});
});

// The literal engine, a scratch copy and a wave per candidate: for the record only, one run each.
void BM_RunDisplacementReference(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    const SimulationState state = SpanningState(side, static_cast<double>(s.range(1)) / 10000.0);
    for (auto _ : s) {
        s.PauseTiming();
        auto grid = MakeMaxClusterGrid(state);
        const Cell inlet{0, static_cast<std::int32_t>(side / 2)};
        grid->Element(inlet) = 2;
        s.ResumeTiming();
        RunDisplacementReference(inlet, *grid);
        benchmark::DoNotOptimize(grid->data());
    }
    ReportPerCell(s, double(side) * side);
}
BENCHMARK(BM_RunDisplacementReference)
    ->Apply([](auto* b) {
        Sizes(b, {{100, 10000}, {200, 10000}});
    }) -> Iterations(1);

}  // namespace
}  // namespace feldorin::bench

BENCHMARK_MAIN();
