// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/curve.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "cli/progress.h"
#include "cli/sweep.h"
#include "cli/table.h"
#include "model/core/memory.h"
#include "model/core/storage_error.h"
#include "model/curve/percolation_curve.h"
#include "model/curve/threshold_steps.h"
#include "model/labelling/fast_lattice.h"

namespace feldorin::cli {

namespace {

// Sums of squares of up to 2^32 cells over up to 2^32 samples.
__extension__ typedef unsigned __int128 Wide;

// Samples summed together before their sums join the total: fixed, so that the order of every
// floating-point addition is fixed too, whatever the threads.
constexpr std::uint32_t kBlockSamples = 16;

// What the samples of a block add up to at one threshold. All but `sizeRatios` are exact
// integers, so they could be summed in any order; the ratios are summed in sample order.
struct Sums {
    std::uint64_t spanning = 0;
    std::uint64_t anySpanning = 0;
    std::uint64_t largestCells = 0;
    Wide largestSquares = 0;
    std::uint64_t clusters = 0;
    double sizeRatios = 0;

    void Add(const CurvePoint& point) {
        spanning += point.largestSpans;
        anySpanning += point.anySpans;
        largestCells += point.largestCells;
        largestSquares += static_cast<Wide>(point.largestCells) * point.largestCells;
        clusters += point.clusters;
        if (point.otherCells != 0) {
            sizeRatios +=
                static_cast<double>(point.otherSquares) / static_cast<double>(point.otherCells);
        }
    }

    void Add(const Sums& block) {
        spanning += block.spanning;
        anySpanning += block.anySpanning;
        largestCells += block.largestCells;
        largestSquares += block.largestSquares;
        clusters += block.clusters;
        sizeRatios += block.sizeRatios;
    }
};

// The blocks of samples as the threads share them. Each thread keeps its own tracer, takes the
// next block, and files its sums; the filed blocks join the total strictly in block order. A
// thread does not run more than a few blocks ahead of the oldest unfinished one, so the blocks
// waiting to join stay few. The first failure stops every thread.
class BlockWork {
  public:
    BlockWork(const CurveSettings& settings, std::vector<std::uint32_t> thresholds,
              unsigned threads)
        : settings_(settings),
          thresholds_(std::move(thresholds)),
          blocks_((settings.samples + kBlockSamples - 1) / kBlockSamples),
          ahead_(4 * threads),
          total_(thresholds_.size()) {}

    // One thread's share; `tracer` is the thread's own.
    void Run(CurveTracer& tracer) {
        std::vector<CurvePoint> points;
        std::vector<Sums> sums(thresholds_.size());
        for (;;) {
            std::uint32_t block = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(
                    lock, [&] { return failure_ || next_ == blocks_ || next_ < joined_ + ahead_; });
                if (failure_ || next_ == blocks_) {
                    return;
                }
                block = next_++;
            }
            try {
                TraceBlock(tracer, block, points, sums);
            } catch (...) {
                Fail(std::current_exception());
                return;
            }
            File(block, sums);
        }
    }

    void Fail(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        if (!failure_) {
            failure_ = failure;
        }
        changed_.notify_all();
    }

    // Waits for the end, showing the progress; rethrows the first failure.
    std::vector<Sums> Wait(const Progress& progress) {
        std::unique_lock lock(mutex_);
        while (joined_ < blocks_ && !failure_) {
            progress.Show(
                std::min<std::uint64_t>(std::uint64_t{joined_} * kBlockSamples, settings_.samples));
            changed_.wait_for(lock, std::chrono::milliseconds(100));
        }
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        progress.Show(settings_.samples);
        return std::move(total_);
    }

    const std::vector<std::uint32_t>& Thresholds() const { return thresholds_; }

  private:
    void TraceBlock(CurveTracer& tracer, std::uint32_t block, std::vector<CurvePoint>& points,
                    std::vector<Sums>& sums) const {
        std::fill(sums.begin(), sums.end(), Sums{});
        const std::uint32_t first = block * kBlockSamples;
        const std::uint32_t last = std::min(settings_.samples, first + kBlockSamples);
        for (std::uint32_t i = first; i < last; ++i) {
            tracer.Trace(settings_.seed + i, thresholds_, points);
            for (std::size_t t = 0; t < points.size(); ++t) {
                sums[t].Add(points[t]);
            }
        }
    }

    void File(std::uint32_t block, const std::vector<Sums>& sums) {
        std::lock_guard lock(mutex_);
        waiting_.emplace(block, sums);
        for (auto it = waiting_.find(joined_); it != waiting_.end(); it = waiting_.find(joined_)) {
            for (std::size_t t = 0; t < total_.size(); ++t) {
                total_[t].Add(it->second[t]);
            }
            waiting_.erase(it);
            ++joined_;
        }
        changed_.notify_all();
    }

    const CurveSettings& settings_;
    const std::vector<std::uint32_t> thresholds_;
    const std::uint32_t blocks_;
    const std::uint32_t ahead_;
    std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    std::uint32_t next_ = 0;
    std::uint32_t joined_ = 0;
    std::map<std::uint32_t, std::vector<Sums>> waiting_;
    std::vector<Sums> total_;
    std::exception_ptr failure_;
};

// What a tracer keeps per cell (a 16-bit draw, a 32-bit node, a 32-bit place and a bit), with
// room to spare.
constexpr std::uint64_t kTracerBytesPerCell = 12;

// As many threads as asked for, or as memory holds tracers for; at least one.
unsigned TracerThreads(const CurveSettings& settings) {
    const std::uint64_t perThread =
        std::uint64_t{settings.size.x} * settings.size.y * kTracerBytesPerCell;
    const std::uint64_t fit = perThread == 0 ? settings.threads : UsableMemory() / perThread;
    const std::uint32_t blocks = (settings.samples + kBlockSamples - 1) / kBlockSamples;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(
        std::min<std::uint64_t>({fit, settings.threads, blocks}), 1, settings.threads));
}

std::vector<Sums> TraceAll(const CurveSettings& settings, std::vector<std::uint32_t> thresholds) {
    const unsigned threads = TracerThreads(settings);
    BlockWork work(settings, std::move(thresholds), threads);
    // The first tracer is made here, so that a lattice no memory holds is refused at once.
    std::vector<std::unique_ptr<CurveTracer>> tracers;
    tracers.push_back(std::make_unique<CurveTracer>(settings.size.x, settings.size.y));
    Progress progress(settings.progress, settings.samples);
    std::vector<std::thread> pool;
    pool.reserve(threads);
    try {
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back([&work, &tracers, t, &settings] {
                try {
                    CurveTracer* tracer = tracers[0].get();
                    std::unique_ptr<CurveTracer> own;
                    if (t != 0) {
                        own = std::make_unique<CurveTracer>(settings.size.x, settings.size.y);
                        tracer = own.get();
                    }
                    work.Run(*tracer);
                } catch (...) {
                    work.Fail(std::current_exception());
                }
            });
        }
    } catch (...) {  // a thread that cannot start stops the others
        work.Fail(std::current_exception());
    }
    std::vector<Sums> sums;
    std::exception_ptr failure;
    try {
        sums = work.Wait(progress);
    } catch (...) {
        failure = std::current_exception();
    }
    for (std::thread& t : pool) {
        t.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return sums;
}

CurveRow Summarise(double p, std::uint32_t threshold, const Sums& s,
                   const CurveSettings& settings) {
    CurveRow row;
    row.p = p;
    row.threshold = threshold;
    row.samples = settings.samples;
    const double n = settings.samples;
    const double cells = static_cast<double>(std::uint64_t{settings.size.x} * settings.size.y);
    // As a sweep computes its columns, so that they are the same to the last bit.
    row.spanning = static_cast<std::uint32_t>(s.spanning) / n;
    const Interval spanning = WilsonInterval(static_cast<std::uint32_t>(s.spanning), row.samples);
    row.spanningLow = spanning.low;
    row.spanningHigh = spanning.high;
    row.largestFraction = static_cast<double>(s.largestCells) / (n * cells);
    row.anySpanning = static_cast<std::uint32_t>(s.anySpanning) / n;
    const Interval any = WilsonInterval(static_cast<std::uint32_t>(s.anySpanning), row.samples);
    row.anySpanningLow = any.low;
    row.anySpanningHigh = any.high;
    row.largestFractionSq = static_cast<double>(s.largestSquares) / (n * cells * cells);
    row.clustersPerCell = static_cast<double>(s.clusters) / (n * cells);
    row.meanClusterSize = s.sizeRatios / n;
    return row;
}

TableCell Decimal(double v) {
    return TableCell(v);
}

constexpr TableColumn<CurveRow> kColumns[] = {
    {"p", [](const CurveRow& r, bool) { return Decimal(r.p); }},
    {"threshold", [](const CurveRow& r, bool) { return TableCell(std::uint64_t{r.threshold}); }},
    {"samples", [](const CurveRow& r, bool) { return TableCell(std::uint64_t{r.samples}); }},
    {"spanning", [](const CurveRow& r, bool) { return Decimal(r.spanning); }},
    {"spanning_low", [](const CurveRow& r, bool) { return Decimal(r.spanningLow); }},
    {"spanning_high", [](const CurveRow& r, bool) { return Decimal(r.spanningHigh); }},
    {"any_spanning", [](const CurveRow& r, bool) { return Decimal(r.anySpanning); }},
    {"any_spanning_low", [](const CurveRow& r, bool) { return Decimal(r.anySpanningLow); }},
    {"any_spanning_high", [](const CurveRow& r, bool) { return Decimal(r.anySpanningHigh); }},
    {"largest_fraction", [](const CurveRow& r, bool) { return Decimal(r.largestFraction); }},
    {"largest_fraction_sq", [](const CurveRow& r, bool) { return Decimal(r.largestFractionSq); }},
    {"clusters_per_cell", [](const CurveRow& r, bool) { return Decimal(r.clustersPerCell); }},
    {"mean_cluster_size", [](const CurveRow& r, bool) { return Decimal(r.meanClusterSize); }},
};

}  // namespace

std::vector<double> EveryThresholdProbability() {
    std::vector<double> probabilities;
    for (const ThresholdStep& step : ThresholdSteps()) {
        probabilities.push_back(step.p);
    }
    return probabilities;
}

std::vector<CurveRow> RunCurve(const CurveSettings& settings) {
    std::vector<std::uint32_t> asked;
    asked.reserve(settings.probabilities.size());
    for (const double p : settings.probabilities) {
        asked.push_back(OccupationThreshold(p));
    }
    std::vector<std::uint32_t> thresholds = asked;
    std::sort(thresholds.begin(), thresholds.end());
    thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
    const std::vector<Sums> sums = TraceAll(settings, thresholds);
    std::vector<CurveRow> rows;
    rows.reserve(asked.size());
    for (std::size_t k = 0; k < asked.size(); ++k) {
        const auto at = std::lower_bound(thresholds.begin(), thresholds.end(), asked[k]);
        rows.push_back(Summarise(settings.probabilities[k], asked[k],
                                 sums[static_cast<std::size_t>(at - thresholds.begin())],
                                 settings));
    }
    return rows;
}

std::string CurveCsv(const std::vector<CurveRow>& rows) {
    return TableCsv<CurveRow>(kColumns, rows, false);
}

std::string CurveJson(const std::vector<CurveRow>& rows) {
    return TableJson<CurveRow>(kColumns, rows, false);
}

}  // namespace feldorin::cli
