// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "bench/bench_support.h"
#include "model/curve/curve_rows.h"
#include "model/curve/curve_tracer.h"
#include "model/labelling/fast_lattice.h"
#include "model/labelling/row_runs.h"

// The two generators side by side, per cell, with the counter-based one's target of at most 1.2 ×
// the window generator's cost:
//   Init/<side>/<generator>/<threads>T   InitializeLattice at P 0.5927 (fill, labelling, colours),
//                                         on one thread and on one per processor the process may
//                                         use
//   Curve/<side>/<generator>             CurveTracer::Trace per sample, 101 thresholds of P 0.550,
//                                         0.551, ..., 0.650
//   Kernel/...                           the kernels alone, on one row or one lattice's draws, the
//                                         plain build beside the one the machine runs
// With --benchmark_repetitions the summary takes each case's least time.
//
// Figures measured when the code was written (model/labelling/row_runs.h gives the reasons):
//   Kernel/FillRowPhilox   PhiloxLanes with four sets of eight counters side by side a tenth or
//                          more faster than with two

namespace feldorin::bench {
namespace {

constexpr double kInitP = 0.5927;
constexpr std::uint64_t kSeed = 20261220;

// The processors this process may run on (taskset's core set), so that "all threads" is one
// thread per core given to it.
std::uint32_t AllThreads() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<std::uint32_t>(std::max(1, CPU_COUNT(&set)));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string GeneratorName(Generator generator) {
    return generator == Generator::Window ? "window" : "philox";
}

void MeasureInit(benchmark::State& s, std::uint32_t side, Generator generator,
                 std::uint32_t threads) {
    SetLatticeThreads(threads);
    SimulationState state;
    if (generator == Generator::Window) {
        ReplaceLatticeSeeded(state, side, side, kInitP, static_cast<std::uint32_t>(kSeed));
    } else {
        ReplaceLatticeSample(state, side, side, kInitP, kSeed, 0);
    }
    // The same sample each time, of either generator, as BM_InitializeLattice does.
    for (auto _ : s) {
        InitializeLattice(state);
        benchmark::DoNotOptimize(state.maxLabel);
    }
    SetLatticeThreads(0);
    ReportPerCell(s, double(side) * side);
}

std::vector<double> ListedProbabilities() {
    std::vector<double> ps;
    for (int i = 0; i <= 100; ++i) {
        ps.push_back(0.55 + 0.001 * i);
    }
    return ps;
}

void MeasureCurve(benchmark::State& s, std::uint32_t side, Generator generator) {
    std::vector<std::uint64_t> thresholds;
    for (const double p : ListedProbabilities()) {
        thresholds.push_back(generator == Generator::Window ? OccupationThreshold(p)
                                                            : PhiloxThreshold(p));
    }
    CurveTracer tracer(side, side, generator);
    std::vector<CurvePoint> points;
    std::uint32_t sample = 0;
    for (auto _ : s) {
        if (generator == Generator::Window) {
            tracer.Trace(static_cast<std::uint32_t>(kSeed) + sample, thresholds, points);
        } else {
            tracer.Trace(PhiloxDraws{kSeed, sample}, thresholds, points);
        }
        ++sample;
        benchmark::DoNotOptimize(points.data());
    }
    ReportPerCell(s, double(side) * side);
}

// ---- The kernels alone ----

enum class Kernel {
    FillRow,
    FillRowPlain,
    FillRowPhilox,
    FillRowPhiloxPlain,
    FillDraws,
    FillDrawsPlain,
    FillDrawsPhilox,
    FillDrawsPhiloxPlain,
    BitsBelow,
    BitsBelowPlain,
    BitsBelowWide,
    BitsBelowWidePlain,
    PhiloxColours,
    PhiloxColoursPlain,
};

const std::pair<Kernel, const char*> kKernels[] = {
    {Kernel::FillRow, "FillRow"},
    {Kernel::FillRowPlain, "FillRowPlain"},
    {Kernel::FillRowPhilox, "FillRowPhilox"},
    {Kernel::FillRowPhiloxPlain, "FillRowPhiloxPlain"},
    {Kernel::FillDraws, "FillDraws"},
    {Kernel::FillDrawsPlain, "FillDrawsPlain"},
    {Kernel::FillDrawsPhilox, "FillDrawsPhilox"},
    {Kernel::FillDrawsPhiloxPlain, "FillDrawsPhiloxPlain"},
    {Kernel::BitsBelow, "BitsBelow16"},
    {Kernel::BitsBelowPlain, "BitsBelow16Plain"},
    {Kernel::BitsBelowWide, "BitsBelow32"},
    {Kernel::BitsBelowWidePlain, "BitsBelow32Plain"},
    {Kernel::PhiloxColours, "PhiloxColours"},
    {Kernel::PhiloxColoursPlain, "PhiloxColoursPlain"},
};

// The row fills on rows of 2048 cells in turn (each starting 3 words into a counter, as a row of a
// lattice of odd width may), the draws' fills and bits on one 512² lattice's cells, the colours
// on as many labels as a 512² lattice at P 0.5927 has (about 7000), per label.
void MeasureKernel(benchmark::State& s, Kernel kernel) {
    constexpr std::uint64_t kRow = 2048, kCells = 512 * 512, kLabels = 7000;
    std::vector<std::uint32_t> cells(kCells);
    std::vector<std::uint16_t> narrow(kCells);
    std::vector<std::uint64_t> bits(kCells / 64 + 1);
    FillDraws(narrow.data(), kCells, 1);
    const PhiloxDraws draws{kSeed, 0};
    const PhiloxDraws colours{kSeed, 0, PhiloxStream::Colour};
    FillDrawsPhilox(cells.data(), kCells, draws);
    const auto narrowThreshold = static_cast<std::uint32_t>(OccupationThreshold(kInitP));
    const std::uint64_t wideThreshold = PhiloxThreshold(kInitP);
    std::uint64_t row = 0;
    std::uint32_t state = 1;
    double perIteration = kCells;
    for (auto _ : s) {
        switch (kernel) {
            case Kernel::FillRow:
                state = FillRow(cells.data(), bits.data(), kRow, state, narrowThreshold);
                break;
            case Kernel::FillRowPlain:
                state = FillRowPlain(cells.data(), bits.data(), kRow, state, narrowThreshold);
                break;
            case Kernel::FillRowPhilox:
                FillRowPhilox(cells.data(), bits.data(), kRow, draws, 3 + kRow * row++,
                              wideThreshold);
                break;
            case Kernel::FillRowPhiloxPlain:
                FillRowPhiloxPlain(cells.data(), bits.data(), kRow, draws, 3 + kRow * row++,
                                   wideThreshold);
                break;
            case Kernel::FillDraws:
                state = FillDraws(narrow.data(), kCells, state);
                break;
            case Kernel::FillDrawsPlain:
                state = FillDrawsPlain(narrow.data(), kCells, state);
                break;
            case Kernel::FillDrawsPhilox:
                FillDrawsPhilox(cells.data(), kCells, PhiloxDraws{kSeed, state++});
                break;
            case Kernel::FillDrawsPhiloxPlain:
                FillDrawsPhiloxPlain(cells.data(), kCells, PhiloxDraws{kSeed, state++});
                break;
            case Kernel::BitsBelow:
                BitsBelow(narrow.data(), kCells, narrowThreshold, bits.data());
                break;
            case Kernel::BitsBelowPlain:
                BitsBelowPlain(narrow.data(), kCells, narrowThreshold, bits.data());
                break;
            case Kernel::BitsBelowWide:
                BitsBelow(cells.data(), kCells, wideThreshold, bits.data());
                break;
            case Kernel::BitsBelowWidePlain:
                BitsBelowPlain(cells.data(), kCells, wideThreshold, bits.data());
                break;
            case Kernel::PhiloxColours:
                PhiloxColours(cells.data(), kLabels, colours, 1);
                break;
            case Kernel::PhiloxColoursPlain:
                PhiloxColoursPlain(cells.data(), kLabels, colours, 1);
                break;
        }
        benchmark::DoNotOptimize(cells.data());
        benchmark::DoNotOptimize(narrow.data());
        benchmark::DoNotOptimize(bits.data());
        benchmark::ClobberMemory();
    }
    if (kernel == Kernel::FillRow || kernel == Kernel::FillRowPlain ||
        kernel == Kernel::FillRowPhilox || kernel == Kernel::FillRowPhiloxPlain) {
        perIteration = kRow;
    } else if (kernel == Kernel::PhiloxColours || kernel == Kernel::PhiloxColoursPlain) {
        perIteration = kLabels;
    }
    ReportPerCell(s, perIteration);
}

// ---- Registration and the summary ----

double Least(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

const std::uint32_t kInitSides[] = {2048, 8192};
const std::uint32_t kCurveSides[] = {512, 2048};

std::string InitName(std::uint32_t side, Generator generator, std::uint32_t threads) {
    return "Init/" + std::to_string(side) + "/" + GeneratorName(generator) + "/" +
           std::to_string(threads) + "T";
}

std::string CurveName(std::uint32_t side, Generator generator) {
    return "Curve/" + std::to_string(side) + "/" + GeneratorName(generator);
}

std::vector<std::uint32_t> ThreadCounts() {
    std::vector<std::uint32_t> counts = {1};
    if (AllThreads() > 1) {
        counts.push_back(AllThreads());
    }
    return counts;
}

void Register() {
    for (const std::uint32_t side : kInitSides) {
        for (const std::uint32_t threads : ThreadCounts()) {
            for (const Generator generator : {Generator::Window, Generator::Philox}) {
                benchmark::RegisterBenchmark(InitName(side, generator, threads).c_str(),
                                             MeasureInit, side, generator, threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->ComputeStatistics("min", Least);
            }
        }
    }
    for (const std::uint32_t side : kCurveSides) {
        for (const Generator generator : {Generator::Window, Generator::Philox}) {
            benchmark::RegisterBenchmark(CurveName(side, generator).c_str(), MeasureCurve, side,
                                         generator)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->ComputeStatistics("min", Least);
        }
    }
    for (const auto& [kernel, name] : kKernels) {
        benchmark::RegisterBenchmark((std::string("Kernel/") + name).c_str(), MeasureKernel, kernel)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->ComputeStatistics("min", Least);
    }
}

// The console output, then each case's philox cost against the window's.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto it = run.counters.find("ns_per_cell");
            if (run.error_occurred || it == run.counters.end()) {
                continue;
            }
            // With repetitions the least stands for the case (on a shared machine the other
            // programs only ever add time); without, the one run.
            const bool least = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (run.run_type == Run::RT_Aggregate && !least) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            if (least || !perCell_.contains(name)) {
                perCell_[name] = it->second.value;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nns per cell, philox against window (target: at most 1.2)\n");
        std::printf("%-22s %10s %10s %8s\n", "case", "window", "philox", "ratio");
        for (const std::uint32_t side : kInitSides) {
            for (const std::uint32_t threads : ThreadCounts()) {
                Row("init " + std::to_string(side) + " " + std::to_string(threads) + "T",
                    InitName(side, Generator::Window, threads),
                    InitName(side, Generator::Philox, threads));
            }
        }
        for (const std::uint32_t side : kCurveSides) {
            Row("curve " + std::to_string(side), CurveName(side, Generator::Window),
                CurveName(side, Generator::Philox));
        }
    }

  private:
    void Row(const std::string& label, const std::string& window, const std::string& philox) {
        const auto w = perCell_.find(window), p = perCell_.find(philox);
        if (w == perCell_.end() || p == perCell_.end()) {
            return;
        }
        const double ratio = p->second / w->second;
        std::printf("%-22s %10.3f %10.3f %8.2f %s\n", label.c_str(), w->second, p->second, ratio,
                    ratio <= 1.2 ? "met" : "NOT MET");
    }

    std::map<std::string, double> perCell_;
};

}  // namespace
}  // namespace feldorin::bench

int main(int argc, char** argv) {
    return feldorin::bench::RunWithReporter<feldorin::bench::SummaryReporter>(
        argc, argv, feldorin::bench::Register);
}
