// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/sweep.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>

#include "cli/commands.h"
#include "model/core/memory.h"
#include "model/displacement/displacement.h"
#include "model/lattice/lattice.h"
#include "model/path/path.h"

namespace feldorin::cli {

namespace {

// What one sample contributes. Counts are kept as integers so that their sums do not depend on
// the order of addition.
struct Sample {
    bool spans = false;
    std::uint64_t largestCells = 0;
    std::uint64_t pathLength = 0;
    double displacedFraction = 0;
};

// A sample does what "path,disp" does in a dump: the path, then the displacement, from one
// generator that flows on.
Sample RunSample(SimulationState& state, LatticeSize size, double p, std::uint32_t seed) {
    ReplaceLatticeSeeded(state, size.x, size.y, p, seed);
    Sample sample;
    if (state.maxLabel != 0) {
        sample.largestCells = static_cast<std::uint64_t>(
            std::count(state.lattice->begin(), state.lattice->end(), state.maxLabel));
    }
    sample.spans = ApplyOp(state, Op::Path);
    if (sample.spans) {
        sample.pathLength = state.path->Size();
        ApplyOp(state, Op::Displacement);
        const auto displaced =
            std::count(state.displacement->begin(), state.displacement->end(), 2);
        sample.displacedFraction =
            static_cast<double>(displaced) / static_cast<double>(sample.largestCells);
    }
    return sample;
}

SweepRow Summarise(double p, const std::vector<Sample>& samples, LatticeSize size) {
    SweepRow row;
    row.p = p;
    row.samples = static_cast<std::uint32_t>(samples.size());
    std::uint64_t largest = 0, pathLength = 0;
    double displaced = 0;
    for (const Sample& s : samples) {  // in sample order, whatever order they finished in
        largest += s.largestCells;
        if (s.spans) {
            ++row.spanningSamples;
            pathLength += s.pathLength;
            displaced += s.displacedFraction;
        }
    }
    const double n = row.samples;
    row.spanning = row.spanningSamples / n;
    const Interval interval = WilsonInterval(row.spanningSamples, row.samples);
    row.spanningLow = interval.low;
    row.spanningHigh = interval.high;
    row.largestFraction =
        static_cast<double>(largest) / (n * static_cast<double>(std::uint64_t{size.x} * size.y));
    if (row.spanningSamples > 0) {
        row.pathLength = static_cast<double>(pathLength) / row.spanningSamples;
        row.displacedFraction = displaced / row.spanningSamples;
    }
    return row;
}

class Progress {
  public:
    Progress(bool shown, std::uint64_t total) : shown_(shown), total_(total) {}

    void Show(std::uint64_t done, double p) {
        if (!shown_) {
            return;
        }
        constexpr int kWidth = 40;
        const int filled =
            static_cast<int>(static_cast<double>(done) / static_cast<double>(total_) * kWidth);
        char bar[kWidth + 1];
        for (int i = 0; i < kWidth; ++i) {
            bar[i] = i < filled ? '#' : '.';
        }
        bar[kWidth] = '\0';
        std::fprintf(stderr, "\r[%s] %llu/%llu samples, p = %g", bar,
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                     p);
        std::fflush(stderr);
    }

    ~Progress() {
        if (shown_) {
            std::fputs("\r\033[2K", stderr);  // leave the terminal line clean
            std::fflush(stderr);
        }
    }

  private:
    bool shown_;
    std::uint64_t total_;
};

// The samples of one P as the threads share them: each thread keeps its own state and takes the
// next sample index when it is free, writing its result to that index. The first failure stops
// them all.
struct SampleWork {
    SampleWork(const SweepSettings& sweep, double probability)
        : settings(sweep), p(probability), samples(sweep.samples) {}

    // One thread's share, until no index is left or a sample has failed. Nothing escapes: an
    // exception leaving a thread would end the program.
    void Run() {
        try {
            SimulationState state;
            for (;;) {
                {
                    std::lock_guard lock(mutex);
                    if (failure) {
                        return;
                    }
                }
                const std::uint32_t i = next.fetch_add(1);
                if (i >= samples.size()) {
                    return;
                }
                samples[i] = RunSample(state, settings.size, p, settings.seed + i);
                std::lock_guard lock(mutex);
                ++done;
                changed.notify_all();
            }
        } catch (...) {
            Fail(std::current_exception());
        }
    }

    // Records the first failure and stops the other threads at their next sample.
    void Fail(std::exception_ptr error) {
        std::lock_guard lock(mutex);
        if (!failure) {
            failure = error;
        }
        changed.notify_all();
    }

    const SweepSettings& settings;
    const double p;
    std::vector<Sample> samples;
    std::atomic<std::uint32_t> next{0};
    std::uint32_t done = 0;  // the rest under mutex
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable changed;
};

// Runs the samples of one P on up to `threads` threads, showing the progress as they finish.
std::vector<Sample> RunSamples(const SweepSettings& settings, double p, Progress& progress,
                               std::uint64_t doneBefore) {
    const std::uint32_t count = settings.samples;
    SampleWork work(settings, p);
    const unsigned workers = std::max(1u, std::min<unsigned>(settings.threads, count));
    std::vector<std::thread> threads;
    threads.reserve(workers);
    // When a thread cannot start, those started stop at their next sample and are joined below.
    bool starting = true;
    for (unsigned t = 0; t < workers && starting; ++t) {
        try {
            threads.emplace_back([&work] { work.Run(); });
        } catch (const std::system_error& e) {
            starting = false;
            work.Fail(std::make_exception_ptr(
                UsageError(std::string("cannot start a thread: ") + e.code().message())));
        } catch (...) {
            starting = false;
            work.Fail(std::current_exception());
        }
    }
    {
        std::unique_lock lock(work.mutex);
        while (work.done < count && !work.failure) {
            progress.Show(doneBefore + work.done, p);
            work.changed.wait_for(lock, std::chrono::milliseconds(100),
                                  [&] { return work.done == count || work.failure; });
        }
    }
    for (std::thread& t : threads) {
        t.join();
    }
    if (work.failure) {
        std::rethrow_exception(work.failure);
    }
    progress.Show(doneBefore + count, p);
    return std::move(work.samples);
}

std::string Number(double v) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, v);
    return std::string(text, result.ptr);
}

// Milliseconds are all a wall-clock time is good for here.
double RoundedSeconds(double seconds) {
    return std::round(seconds * 1000) / 1000;
}

// A cell of the table: a count, a decimal, or nothing (empty in CSV, null in JSON).
using Value = std::variant<std::monostate, std::uint32_t, double>;

Value Optional(const std::optional<double>& v) {
    return v ? Value(*v) : Value();
}

Value Seconds(const SweepRow& r, bool timing) {
    return timing ? Value(RoundedSeconds(r.seconds)) : Value();
}

// The columns of both formats, in order: the name (CSV header, JSON key) and the cell of a row.
struct Column {
    const char* name;
    Value (*value)(const SweepRow& row, bool timing);
};

constexpr Column kColumns[] = {
    {"p", [](const SweepRow& r, bool) { return Value(r.p); }},
    {"samples", [](const SweepRow& r, bool) { return Value(r.samples); }},
    {"spanning", [](const SweepRow& r, bool) { return Value(r.spanning); }},
    {"spanning_low", [](const SweepRow& r, bool) { return Value(r.spanningLow); }},
    {"spanning_high", [](const SweepRow& r, bool) { return Value(r.spanningHigh); }},
    {"largest_fraction", [](const SweepRow& r, bool) { return Value(r.largestFraction); }},
    {"path_length", [](const SweepRow& r, bool) { return Optional(r.pathLength); }},
    {"displaced_fraction", [](const SweepRow& r, bool) { return Optional(r.displacedFraction); }},
    {"seconds", Seconds},
};

std::string CsvText(const Value& value) {
    struct {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(std::uint32_t count) const { return std::to_string(count); }
        std::string operator()(double v) const { return Number(v); }
    } text;
    return std::visit(text, value);
}

// One CSV line: the text `cell` gives each column, separated by commas.
template <class CellText>
void AppendCsvLine(std::string& text, CellText cell) {
    for (const Column& column : kColumns) {
        text += cell(column);
        text += &column == std::end(kColumns) - 1 ? '\n' : ',';
    }
}

using Json = nlohmann::ordered_json;

Json JsonValue(const Value& value) {
    return std::visit(
        [](auto v) {
            if constexpr (std::is_same_v<decltype(v), std::monostate>) {
                return Json();
            } else {
                return Json(v);
            }
        },
        value);
}

}  // namespace

Interval WilsonInterval(std::uint32_t successes, std::uint32_t trials) {
    constexpr double z = 1.959963984540054;  // the 97.5 % point of the standard normal
    const double n = trials;
    const double phat = successes / n;
    const double z2n = z * z / n;
    const double centre = (phat + z2n / 2) / (1 + z2n);
    const double half = z * std::sqrt(phat * (1 - phat) / n + z2n / (4 * n)) / (1 + z2n);
    // At 0 and n successes one end is exactly 0 or 1; the formula reaches it only up to rounding.
    return {successes == 0 ? 0.0 : std::max(0.0, centre - half),
            successes == trials ? 1.0 : std::min(1.0, centre + half)};
}

SweepSettings PlanSweep(const SweepSettings& settings) {
    // A thread's stack and the allocator's arena it gets (8 and 64 MiB on 64-bit glibc) are
    // address space, which a limit on it counts, though they take little memory.
    constexpr std::uint64_t kThreadStack = std::uint64_t{72} << 20;
    const std::uint64_t bytesPerCell = LatticeJobBytesPerCell({true, true});
    const std::uint64_t fit = LatticesWithin(settings.size.x, settings.size.y, bytesPerCell,
                                             kThreadStack, UsableMemory());
    if (fit == 0) {
        CheckJobMemory(settings.size, bytesPerCell, "each sample");
    }
    SweepSettings planned = settings;
    planned.threads = static_cast<unsigned>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(fit, planned.threads)));
    return planned;
}

std::vector<SweepRow> RunSweep(const SweepSettings& settings) {
    std::vector<SweepRow> rows;
    rows.reserve(settings.probabilities.size());
    Progress progress(settings.progress,
                      std::uint64_t{settings.samples} * settings.probabilities.size());
    std::uint64_t done = 0;
    for (const double p : settings.probabilities) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<Sample> samples = RunSamples(settings, p, progress, done);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        rows.push_back(Summarise(p, samples, settings.size));
        rows.back().seconds = elapsed.count();
        done += settings.samples;
    }
    return rows;
}

std::string SweepCsv(const std::vector<SweepRow>& rows, bool timing) {
    std::string text;
    AppendCsvLine(text, [](const Column& column) { return std::string(column.name); });
    for (const SweepRow& r : rows) {
        AppendCsvLine(text, [&](const Column& column) { return CsvText(column.value(r, timing)); });
    }
    return text;
}

std::string SweepJson(const std::vector<SweepRow>& rows, bool timing) {
    Json table = Json::array();
    for (const SweepRow& r : rows) {
        Json row;
        for (const Column& column : kColumns) {
            row[column.name] = JsonValue(column.value(r, timing));
        }
        table.push_back(std::move(row));
    }
    return table.dump(2) + "\n";
}

}  // namespace feldorin::cli
