// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "model/labelling/fast_lattice.h"

#ifdef FELDORIN_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace feldorin::bench {
namespace {

// The initialisation as the program runs it, at its default thread setting.
void BM_InitializeLattice(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    // The second argument is P × 10000, so 5927 becomes 0.5927. The state is built before the
    // loop, which keeps that cost out of the timing.
    SimulationState state = MakeState(side, side, static_cast<double>(s.range(1)) / 10000.0);
    for (auto _ : s) {
        InitializeLattice(state);
        benchmark::DoNotOptimize(state.maxLabel);
    }
    // Widening one factor first makes the product a double, so it cannot wrap at 32 bits however
    // large the side.
    ReportPerCell(s, double(side) * side);
}
BENCHMARK(BM_InitializeLattice)->Apply([](auto* b) {
    Sizes(b, {{300, 5927}, {2048, 5927}, {8192, 5927}});
});

// The same on the torus: the seams' joins between the two scans are all it adds.
void BM_InitializeLatticePeriodic(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    SimulationState state = MakeState(side, side, static_cast<double>(s.range(1)) / 10000.0);
    // Set before the loop, so that each timed initialisation already joins the seams.
    state.boundary = Boundary::Periodic;
    for (auto _ : s) {
        InitializeLattice(state);
        benchmark::DoNotOptimize(state.maxLabel);
    }
    ReportPerCell(s, double(side) * side);
}
BENCHMARK(BM_InitializeLatticePeriodic)->Apply([](auto* b) {
    Sizes(b, {{300, 5927}, {2048, 5927}, {8192, 5927}});
});

// ---- The comparison: every method on the same lattice, one (side, P) after another ----

std::uint32_t AllThreads() {
    // hardware_concurrency() may return 0 when the count is unknown; the floor of 1 keeps the
    // thread counts and names usable.
    return std::max(1u, std::thread::hardware_concurrency());
}

enum class Method { Reference, Fast, OpenCv };

// One column of the comparison. The thread count has no effect for the reference, and its label
// leaves it out.
struct Entry {
    Method method;
    std::uint32_t threads;
};

// The last part of a benchmark's name: {Fast, 8} gives "fast 8T". The summary looks results up by
// the same text, so registration and lookup must both go through here.
std::string Label(const Entry& e) {
    switch (e.method) {
        case Method::Reference:
            return "reference";
        case Method::Fast:
            return "fast " + std::to_string(e.threads) + "T";
        case Method::OpenCv:
            return "opencv " + std::to_string(e.threads) + "T";
    }
    return "";
}

// The whole initialisation (fill, labelling and colours) for the model's methods; the labelling
// alone of the same occupied grid for OpenCV's, with 4-connectivity.
void Measure(benchmark::State& s, std::uint32_t side, double p, Entry e) {
    SimulationState state = MakeState(side, side, p);
    switch (e.method) {
        case Method::Reference:
            for (auto _ : s) {
                InitializeLatticeReference(state);
                benchmark::DoNotOptimize(state.maxLabel);
            }
            break;
        case Method::Fast:
            for (auto _ : s) {
                InitializeLatticeFast(state, e.threads);
                benchmark::DoNotOptimize(state.maxLabel);
            }
            break;
        case Method::OpenCv: {
#ifdef FELDORIN_HAVE_OPENCV
            // Storage order row-major in both: x is the image row.
            cv::Mat occupied(static_cast<int>(side), static_cast<int>(side), CV_8U);
            // Walks the lattice's storage once from start to end, so it counts on side × side
            // values lying in row-major order.
            const std::int32_t* value = state.lattice->begin();
            for (int x = 0; x < occupied.rows; ++x) {
                auto* row = occupied.ptr<std::uint8_t>(x);
                for (int y = 0; y < occupied.cols; ++y) {
                    // Any label becomes 1, so OpenCV gets plain occupancy with 0 as its background
                    // and has to find the clusters itself.
                    row[y] = *value++ != 0 ? 1 : 0;
                }
            }
            // The lattice is no longer needed once copied, and `value` must not be used after
            // this.
            state.lattice.reset();
            // This setting holds for the whole process, so each OpenCV entry sets its own count
            // before it is timed.
            cv::setNumThreads(static_cast<int>(e.threads));
            // Allocated ahead with the size and type asked for below, so that connectedComponents
            // reuses the buffer and its allocation stays out of the timing.
            cv::Mat labels(occupied.rows, occupied.cols, CV_32S);
            int count = 0;
            for (auto _ : s) {
                count = cv::connectedComponents(occupied, labels, 4, CV_32S);
                benchmark::DoNotOptimize(count);
            }
            // OpenCV counts the background as a label too: a count of 5 means 4 clusters.
            s.counters["labels"] = count - 1;
#else
            // RegisterComparison adds no OpenCV entries in such a build; an entry added by hand
            // would end here and be dropped by the summary as a failed run.
            s.SkipWithError("built without OpenCV");
#endif
            break;
        }
    }
    if (state.colours) {
        s.counters["labels"] = static_cast<double>(state.colours->Size());
    }
    ReportPerCell(s, double(side) * side);
}

struct Case {
    std::uint32_t side;
    int p;  // P × 10000
};

// Both the registration and the summary walk this list, so a case added here is measured and gets
// its row. 0.5927 lies next to the square lattice's site percolation threshold, 0.7 well above it.
const Case kCases[] = {{2048, 5927}, {2048, 7000}, {8192, 5927}, {8192, 7000}};

// The full name, such as "Compare/2048/P5927/fast 8T". P stays a whole number in Case so that this
// text is exact and can serve as a key.
std::string Name(const Case& c, const Entry& e) {
    return "Compare/" + std::to_string(c.side) + "/P" + std::to_string(c.p) + "/" + Label(e);
}

// The console output, then the comparison side by side with the two targets: on one thread the
// whole fast initialisation within 0.6 × OpenCV's labelling, on all threads at least twice as fast.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto it = run.counters.find("ns_per_cell");
            // A failed run, or one without the counter, stores nothing; a column left without a
            // value prints "-".
            if (run.error_occurred || it == run.counters.end()) {
                continue;
            }
            // With repetitions the median stands for the case; without, the one run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) {
                continue;
            }
            // function_name is the name as registered, without the suffix the library adds for
            // real time, so it matches what Name() builds.
            std::string name = run.run_name.function_name;
            // The first plain run is kept until a median replaces it: repetitions of 3.2, 2.8 and
            // 3.0 store 3.2, then the median 3.0.
            if (median || !perCell_.contains(name)) {
                perCell_[name] = it->second.value;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::uint32_t all = AllThreads();
        // The order fixes the indices used below: v[1] and v[3] are the one-thread pair, v[2] and
        // v[4] the all-thread pair. With one hardware thread both pairs find the same names and
        // show the same figures.
        const Entry entries[] = {{Method::Reference, 1},
                                 {Method::Fast, 1},
                                 {Method::Fast, all},
                                 {Method::OpenCv, 1},
                                 {Method::OpenCv, all}};
        std::printf("\nns per cell (fast: fill, labelling and colours; opencv: labelling alone)\n");
        std::printf("%-12s %10s %10s %10s %10s %10s   %-16s %-16s\n", "lattice", "reference",
                    "fast 1T", ("fast " + std::to_string(all) + "T").c_str(), "opencv 1T",
                    ("opencv " + std::to_string(all) + "T").c_str(), "fast/cv 1T<=0.6",
                    "cv/fast allT>=2");
        for (const Case& c : kCases) {
            double v[5];
            bool any = false;
            for (int k = 0; k < 5; ++k) {
                const auto it = perCell_.find(Name(c, entries[k]));
                // -1 marks a column that was not measured, for example because the filter left it
                // out.
                v[k] = it == perCell_.end() ? -1 : it->second;
                any = any || v[k] >= 0;
            }
            if (!any) {
                continue;
            }
            const std::string size = std::to_string(c.side) + " P" + std::to_string(c.p);
            std::printf("%-12s", size.c_str());
            for (const double value : v) {
                if (value >= 0) {
                    std::printf(" %10.3f", value);
                } else {
                    std::printf(" %10s", "-");
                }
            }
            // Both figures must be there, which also keeps the division from a zero. Fast 1.2
            // against OpenCV 2.5 gives 0.48, and 1.2 <= 1.5 is "met".
            if (v[1] > 0 && v[3] > 0) {
                std::printf("   %5.2f %-10s", v[1] / v[3], v[1] <= 0.6 * v[3] ? "met" : "NOT MET");
            } else {
                std::printf("   %-16s", "-");
            }
            // The ratio is turned round here, so larger is better: OpenCV 1.0 over fast 0.4 gives
            // 2.50, and 1.0 >= 0.8 is "met".
            if (v[2] > 0 && v[4] > 0) {
                std::printf(" %5.2f %-10s", v[4] / v[2], v[4] >= 2 * v[2] ? "met" : "NOT MET");
            }
            std::printf("\n");
        }
    }

  private:
    // Nanoseconds per cell by benchmark name, gathered in ReportRuns and read in Finalize.
    std::map<std::string, double> perCell_;
};

// The peak resident memory of the process so far, in bytes (0 where the system does not say).
double PeakResidentBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return 0;
    }
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // The result is 1 once the prefix matches and a number follows. If no line matches, kib
        // stays 0 and so does the result.
        if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) {
            break;
        }
    }
    std::fclose(status);
    // The kernel's "kB" here are units of 1024 bytes.
    return kib * 1024;
}

// One very large lattice, only when asked for by name (--benchmark_filter=Huge): its time, the
// process's peak memory against the lattice's own, and a digest of the whole state, the same on
// one thread and on all.
// threads 0: the reference, once.
void MeasureHuge(benchmark::State& s, std::uint32_t side, double p, std::uint32_t threads) {
    SimulationState state = MakeState(side, side, p);
    for (auto _ : s) {
        if (threads == 0) {
            InitializeLatticeReference(state);
        } else {
            InitializeLatticeFast(state, threads);
        }
        benchmark::DoNotOptimize(state.maxLabel);
    }
    std::uint64_t digest = 1469598103934665603u;
    // Exclusive-or, then a multiplication that wraps at 64 bits. The result depends on the order
    // of the values, so the grids are walked in storage order.
    auto mix = [&digest](std::uint64_t v) { digest = (digest ^ v) * 1099511628211u; };
    for (const std::int32_t v : *state.lattice) {
        // Going through 32 unsigned bits keeps a negative value from filling the upper half: -1 is
        // mixed as 4294967295.
        mix(static_cast<std::uint32_t>(v));
    }
    for (const std::uint32_t c : *state.colours) {
        mix(c);
    }
    mix(static_cast<std::uint32_t>(state.maxLabel));
    mix(state.clusterCells);
    mix(state.random.state);
    // Counters are doubles, which hold whole numbers exactly only up to 2^53; the remainder stays
    // far below that, so equal digests print equal.
    s.counters["digest"] = static_cast<double>(digest % 1000000007u);
    s.counters["labels"] = static_cast<double>(state.colours->Size());
    // The peak belongs to the process and never falls, so a later entry shows at least the peak of
    // those before it.
    s.counters["peak_GB"] = PeakResidentBytes() / 1e9;
    // Four bytes a cell: 30000 × 30000 cells make 3.6 GB.
    s.counters["lattice_GB"] = static_cast<double>(state.lattice->Size()) * 4 / 1e9;
    ReportPerCell(s, double(side) * side);
}

void RegisterHuge() {
    // The reference comes last, so its memory cannot raise the peak shown for the fast entries.
    // The fixed iteration counts keep the library from repeating such long runs to fill its
    // minimum time.
    for (const std::uint32_t threads : {AllThreads(), 1u, 0u}) {
        const std::string name =
            "Huge/30000/P5927/" +
            (threads == 0 ? std::string("reference") : "fast " + std::to_string(threads) + "T");
        benchmark::RegisterBenchmark(name.c_str(), MeasureHuge, 30000u, 0.5927, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(threads == 0 ? 1 : 3);
    }
}

void RegisterComparison() {
    const std::uint32_t all = AllThreads();
    for (const Case& c : kCases) {
        std::vector<Entry> entries = {{Method::Reference, 1}, {Method::Fast, 1}};
        // With one hardware thread these entries would repeat the names of the one-thread ones.
        if (all > 1) {
            entries.push_back({Method::Fast, all});
        }
#ifdef FELDORIN_HAVE_OPENCV
        entries.push_back({Method::OpenCv, 1});
        if (all > 1) {
            entries.push_back({Method::OpenCv, all});
        }
#endif
        for (const Entry& e : entries) {
            benchmark::RegisterBenchmark(Name(c, e).c_str(), Measure, c.side, c.p / 10000.0, e)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

}  // namespace
}  // namespace feldorin::bench

int main(int argc, char** argv) {
    bool huge = false;
    for (int k = 1; k < argc; ++k) {
        // Looked for before Initialize, which takes the library's own flags out of argv. This only
        // decides the registration; the filter still chooses what runs.
        huge = huge || std::string(argv[k]).find("Huge") != std::string::npos;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    feldorin::bench::RegisterComparison();
    if (huge) {
        feldorin::bench::RegisterHuge();
    }
    feldorin::bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
