// SPDX-License-Identifier: GPL-3.0-or-later
// The waves against the initialisation, side by side: every iteration initialises one lattice on
// one thread, then finds a path and runs a displacement on it, each timed on its own, so that the
// three share the machine's state of the moment and the ratios compare like with like.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "model/displacement/displacement.h"
#include "model/labelling/fast_lattice.h"
#include "model/path/path.h"

namespace feldorin::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    std::uint32_t side;
    int p;  // P × 10000
};

// Figures of the displacement measured when the code was written, at the sizes of these cases (the
// comments of model/displacement/*, model/core/simulation_state.h and
// model/labelling/fast_lattice.h give the reasons):
//   2048², P 0.7
//     the wave asking for the holes' words 16 cells ahead (kPrefetchAhead), one thread: from
//     about 46 to 40 ns a cell; 8 and 32 measured the same as 16
//     the holes' finds by path halving in place of full compression: about 2 % off
//     the finds through displaced cells, before a gap's root was taken from displacedRoot_: Find
//     was 14 % of a run
//     the piece searches' tests for a lone start, with branches: about a third of the race's
//     samples
//     the holes' build cell by cell, before it went a run at a time: an eighth of a displacement
//   300², P 1
//     the holes' words asked for ahead where the cuts find no holes: a sixth of the wave, wasted
//     the front's byte not read for its neighbours' ring masks: about 5 % off
//     the displacement grid set aside by a new sample: a tenth slower with it (2048² the same)
//   8192²
//     P 0.6: the search from the start for the outlet edge, before one row was looked at: about
//     20 ms of the wave's serial part
//     P 0.6: the displacement grid set aside by a new sample: about a sixth faster with it, after
//     the first sample
//     the kernel's clearing of fresh pages: the largest single cost on all cores; of the words'
//     pages, an eighth to a fifth of a one-thread displacement; of a fresh displacement grid, a
//     fifth of a displacement
const Case kCases[] = {{2048, 5927}, {2048, 6000}, {2048, 7000}, {8192, 5927},
                       {8192, 6000}, {8192, 7000}, {300, 10000}};

// The targets: the path within 1.5 and the displacement within 3 one-thread initialisations.
constexpr double kPathTarget = 1.5;
constexpr double kDisplacementTarget = 3.0;

std::uint32_t AllThreads() {
    return std::max(1u, std::thread::hardware_concurrency());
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

template <class F>
double Nanoseconds(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `threads` is the thread count of the path and the displacement; the initialisation always runs
// on one.
void SideBySide(benchmark::State& s, Case c, std::uint32_t threads) {
    SimulationState state = SpanningState(c.side, c.p / 10000.0);
    const double cells = double(c.side) * c.side;
    std::vector<double> init, path, displacement;
    for (auto _ : s) {
        SetLatticeThreads(1);
        init.push_back(Nanoseconds([&] { InitializeLattice(state); }));
        SetLatticeThreads(threads);
        path.push_back(Nanoseconds([&] { benchmark::DoNotOptimize(FindNewPath(state)); }));
        displacement.push_back(Nanoseconds([&] { InitDisplacement(state); }));
    }
    SetLatticeThreads(0);
    const double i = Median(init), p = Median(path), d = Median(displacement);
    s.counters["init_ns"] = i / cells;
    s.counters["path_ns"] = p / cells;
    s.counters["disp_ns"] = d / cells;
    s.counters["path_ratio"] = p / i;
    s.counters["disp_ratio"] = d / i;
    s.counters["disp_ms"] = d * 1e-6;
}

std::string Name(const Case& c, std::uint32_t threads) {
    return "Waves/" + std::to_string(c.side) + "/P" + std::to_string(c.p) + "/" +
           std::to_string(threads) + "T";
}

// The console output, then one table of the medians with the targets.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && !median)) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            if (median || !rows_.contains(name)) {
                auto& row = rows_[name];
                for (const char* key :
                     {"init_ns", "path_ns", "disp_ns", "path_ratio", "disp_ratio", "disp_ms"}) {
                    const auto it = run.counters.find(key);
                    row[key] = it == run.counters.end() ? -1 : it->second.value;
                }
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %8s %8s %8s %12s %12s %10s\n", "case (waves' threads)", "init 1T",
                    "path", "disp", "path/init", "disp/init", "disp ms");
        for (const auto& [name, row] : rows_) {
            const double pr = row.at("path_ratio"), dr = row.at("disp_ratio");
            std::printf("%-22s %8.2f %8.2f %8.2f %6.2f %-5s %6.2f %-5s %10.1f\n",
                        name.substr(6).c_str(), row.at("init_ns"), row.at("path_ns"),
                        row.at("disp_ns"), pr, pr <= kPathTarget ? "met" : "MISS", dr,
                        dr <= kDisplacementTarget ? "met" : "MISS", row.at("disp_ms"));
        }
        std::printf(
            "(ns per cell; targets: path <= %.1f, displacement <= %.1f one-thread "
            "initialisations)\n",
            kPathTarget, kDisplacementTarget);
    }

  private:
    std::map<std::string, std::map<std::string, double>> rows_;
};

void Register() {
    const std::uint32_t all = AllThreads();
    for (const Case& c : kCases) {
        for (const std::uint32_t threads : {1u, all}) {
            if (threads == all && all == 1) {
                continue;
            }
            benchmark::RegisterBenchmark(Name(c, threads).c_str(), SideBySide, c, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(c.side > 4096 ? 2.0 : 0.5);
        }
    }
}

}  // namespace
}  // namespace feldorin::bench

int main(int argc, char** argv) {
    return feldorin::bench::RunWithReporter<feldorin::bench::SummaryReporter>(
        argc, argv, feldorin::bench::Register);
}
