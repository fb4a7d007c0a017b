// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/sweep.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>
#include <variant>

#include "cli/commands.h"
#include "cli/curve.h"
#include "cli/limits.h"
#include "cli/little_endian.h"
#include "cli/spanning_columns.h"
#include "cli/table.h"
#include "cli/work_farm.h"
#include "model/core/philox.h"
#include "model/curve/curve_tracer.h"
#include "model/displacement/displacement.h"
#include "model/labelling/fast_lattice.h"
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
    // Some cluster spans in x, in y (CurvePoint's anySpans and anySpansY); unknown in a sample
    // an older feldorin-cli recorded.
    bool spanningKnown = true;
    bool anySpans = false;
    bool anySpansY = false;
};

// What a thread keeps from sample to sample: the model's state and, on the torus, a tracer whose
// one point per sample gives the wrapping each way.
struct SampleWork {
    SimulationState state;
    std::unique_ptr<CurveTracer> tracer;
};

// A sample does what "path,disp" does in a dump: the path, then the displacement, from one
// generator that flows on. On the torus, neither.
Sample RunSample(SampleWork& work, const SweepSettings& settings, double p, std::uint32_t i) {
    SimulationState& state = work.state;
    state.boundary = settings.boundary;
    ReplaceWithSample(state, settings.size, p, settings.generator, settings.seed, i);
    Sample sample;
    if (state.maxLabel != 0) {
        sample.largestCells = static_cast<std::uint64_t>(
            std::count(state.lattice->begin(), state.lattice->end(), state.maxLabel));
    }
    if (settings.boundary == Boundary::Open) {
        // The edges' labels tell; only the torus's wrapping needs a trace of its own.
        const EdgeCrossings crossings = AnyClusterCrosses(state);
        sample.anySpans = crossings.x;
        sample.anySpansY = crossings.y;
    } else {
        if (!work.tracer) {
            work.tracer = std::make_unique<CurveTracer>(settings.size.x, settings.size.y,
                                                        settings.generator, settings.boundary);
        }
        const std::uint64_t threshold[] = {GeneratorThreshold(p, settings.generator)};
        std::vector<CurvePoint> points;
        if (settings.generator == Generator::Window) {
            work.tracer->Trace(static_cast<std::uint32_t>(settings.seed + i), threshold, points);
        } else {
            work.tracer->Trace(PhiloxDraws{settings.seed, i}, threshold, points);
        }
        sample.anySpans = points[0].anySpans;
        sample.anySpansY = points[0].anySpansY;
        sample.spans = points[0].largestSpans;
        return sample;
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

// A P's samples summed in sample order, whatever order they finished in, as they come: a P may
// have 2^32 − 1 of them, too many to keep. Whole figures and their squares are summed exactly; the
// displaced fractions' spread is gathered sample by sample.
struct SampleSums {
    std::uint32_t samples = 0;
    std::uint32_t spanningSamples = 0;
    std::uint64_t largest = 0;
    std::uint64_t pathLength = 0;
    WideSum largestSquares = 0;
    WideSum pathSquares = 0;
    double displaced = 0;
    Moments displacedSpread;
    SpanningCounts spanning;
    bool spanningKnown = true;

    void Add(const Sample& s) {
        ++samples;
        spanning.x += s.anySpans;
        spanning.y += s.anySpansY;
        spanning.both += s.anySpans && s.anySpansY;
        spanningKnown = spanningKnown && s.spanningKnown;
        largest += s.largestCells;
        largestSquares += static_cast<WideSum>(s.largestCells) * s.largestCells;
        if (s.spans) {
            ++spanningSamples;
            pathLength += s.pathLength;
            pathSquares += static_cast<WideSum>(s.pathLength) * s.pathLength;
            displaced += s.displacedFraction;
            displacedSpread.Add(s.displacedFraction);
        }
    }
};

SweepRow Summarise(double p, const SampleSums& sums, const SweepSettings& settings) {
    SweepRow row;
    row.p = p;
    row.samples = sums.samples;
    row.spanningSamples = sums.spanningSamples;
    const double n = row.samples;
    const double cells = static_cast<double>(std::uint64_t{settings.size.x} * settings.size.y);
    row.spanning = row.spanningSamples / n;
    const Interval interval = WilsonInterval(row.spanningSamples, row.samples);
    row.spanningLow = interval.low;
    row.spanningHigh = interval.high;
    row.largestFraction = static_cast<double>(sums.largest) / (n * cells);
    if (sums.spanningKnown) {
        row.spanningCounts = sums.spanning;
    }
    const bool torus = settings.boundary == Boundary::Periodic;
    if (row.spanningSamples > 0 && !torus) {
        row.pathLength = static_cast<double>(sums.pathLength) / row.spanningSamples;
        row.displacedFraction = sums.displaced / row.spanningSamples;
    }
    row.spanningSe = IntegerStandardError(row.samples, row.spanningSamples, row.spanningSamples);
    if (const auto se = IntegerStandardError(row.samples, sums.largest, sums.largestSquares)) {
        row.largestFractionSe = *se / cells;
    }
    if (!torus) {
        row.pathLengthSe =
            IntegerStandardError(row.spanningSamples, sums.pathLength, sums.pathSquares);
        row.displacedFractionSe = sums.displacedSpread.StandardError();
    }
    row.occupation =
        OccupationProbability(GeneratorThreshold(p, settings.generator), settings.generator);
    return row;
}

// A sample's figures as bytes, in full (the displaced fraction's bits), so that the samples
// summed on the first process are exactly those made on any other; the last byte, the spanning
// of any cluster, is missing from the samples of an older feldorin-cli.
constexpr std::size_t kOlderSampleBytes = 1 + 3 * 8;
constexpr std::size_t kSampleBytes = kOlderSampleBytes + 1;

void Encode(std::string& out, const Sample& sample) {
    out += static_cast<char>(sample.spans);
    AppendLittleEndian(out, sample.largestCells);
    AppendLittleEndian(out, sample.pathLength);
    AppendLittleEndian(out, std::bit_cast<std::uint64_t>(sample.displacedFraction));
    out += static_cast<char>(sample.anySpans | sample.anySpansY << 1);
}

Sample Decode(std::string_view in, std::size_t at, std::size_t bytes) {
    Sample sample;
    sample.spans = in[at] != 0;
    sample.largestCells = ReadLittleEndian(in, at + 1);
    sample.pathLength = ReadLittleEndian(in, at + 9);
    sample.displacedFraction = std::bit_cast<double>(ReadLittleEndian(in, at + 17));
    sample.spanningKnown = bytes == kSampleBytes;
    if (sample.spanningKnown) {
        const auto flags = static_cast<unsigned char>(in[at + 25]);
        sample.anySpans = (flags & 1) != 0;
        sample.anySpansY = (flags & 2) != 0;
    }
    return sample;
}

// The units, with the settings their samples are made by.
struct UnitLayout : SampleUnits {
    explicit UnitLayout(const SweepSettings& s)
        : SampleUnits{s.samples, s.probabilities}, settings(s) {}
    const SweepSettings& settings;
};

// A thread's state and the samples of a unit made in it; a unit gives up between samples when
// the job stops.
FarmPlan::Runner UnitRunner(const UnitLayout& layout) {
    auto work = std::make_shared<SampleWork>();
    return [&layout, work](std::uint64_t unit,
                           const std::atomic<bool>& stop) -> std::optional<std::string> {
        const SweepSettings& settings = layout.settings;
        std::string bytes;
        for (std::uint32_t i = layout.First(unit); i < layout.First(unit) + layout.Count(unit);
             ++i) {
            if (stop.load()) {
                return std::nullopt;
            }
            Encode(bytes, RunSample(*work, settings, layout.P(unit), i));
        }
        return bytes;
    };
}

// Milliseconds are all a wall-clock time is good for here.
double RoundedSeconds(double seconds) {
    return std::round(seconds * 1000) / 1000;
}

TableCell Seconds(const SweepRow& r, bool timing) {
    return timing ? TableCell(RoundedSeconds(r.seconds)) : TableCell();
}

TableCell Count(std::uint32_t n) {
    return TableCell(std::uint64_t{n});
}

// The columns of both formats, in order: the name (CSV header, JSON key) and the cell of a row.
constexpr TableColumn<SweepRow> kColumns[] = {
    {"p", [](const SweepRow& r, bool) { return TableCell(r.p); }},
    {"samples", [](const SweepRow& r, bool) { return Count(r.samples); }},
    {"spanning", [](const SweepRow& r, bool) { return TableCell(r.spanning); }},
    {"spanning_low", [](const SweepRow& r, bool) { return TableCell(r.spanningLow); }},
    {"spanning_high", [](const SweepRow& r, bool) { return TableCell(r.spanningHigh); }},
    {"largest_fraction", [](const SweepRow& r, bool) { return TableCell(r.largestFraction); }},
    {"path_length", [](const SweepRow& r, bool) { return OptionalCell(r.pathLength); }},
    {"displaced_fraction",
     [](const SweepRow& r, bool) { return OptionalCell(r.displacedFraction); }},
    {"seconds", Seconds},
    // Added after the columns above, so that their places stay.
    {"spanning_se", [](const SweepRow& r, bool) { return OptionalCell(r.spanningSe); }},
    {"largest_fraction_se",
     [](const SweepRow& r, bool) { return OptionalCell(r.largestFractionSe); }},
    {"path_length_se", [](const SweepRow& r, bool) { return OptionalCell(r.pathLengthSe); }},
    {"displaced_fraction_se",
     [](const SweepRow& r, bool) { return OptionalCell(r.displacedFractionSe); }},
    {"occupation", [](const SweepRow& r, bool) { return TableCell(r.occupation); }},
};

}  // namespace

std::string SampledJobText(std::string_view command, LatticeSize size, std::uint32_t samples,
                           std::uint64_t seed, std::uint32_t unitSamples, Generator generator,
                           Boundary boundary, const std::vector<double>& probabilities) {
    std::string text = std::string(command) + " size=" + std::to_string(size.x) + "x" +
                       std::to_string(size.y) + " samples=" + std::to_string(samples) +
                       " seed=" + std::to_string(seed) + " unit=" + std::to_string(unitSamples) +
                       GeneratorWord(generator) + BoundaryWord(boundary) + " p=";
    for (std::size_t k = 0; k < probabilities.size(); ++k) {
        if (k != 0) {
            text += ',';
        }
        char number[64];
        const auto result = std::to_chars(number, number + sizeof number, probabilities[k]);
        text.append(number, result.ptr);
    }
    return text;
}

std::uint64_t GeneratorThreshold(double p, Generator generator) {
    return generator == Generator::Window ? OccupationThreshold(p) : PhiloxThreshold(p);
}

double OccupationProbability(std::uint64_t threshold, Generator generator) {
    constexpr double kWindowDraws = 32768, kPhiloxDraws = 4294967296.0;
    return static_cast<double>(threshold) /
           (generator == Generator::Window ? kWindowDraws : kPhiloxDraws);
}

SweepSettings PlanSweep(const SweepSettings& settings) {
    const std::uint64_t bytesPerCell =
        LatticeJobBytesPerCell({true, true}) +
        (settings.boundary == Boundary::Periodic
             ? TracerBytesPerCell(settings.generator, settings.boundary)
             : 0);
    // Once, the table: a row for every P, with its text.
    constexpr std::uint64_t kRowBytes = sizeof(SweepRow) + 1024;
    SweepSettings planned = settings;
    planned.threads = ThreadsThatFit(
        settings.size,
        {bytesPerCell, kThreadAddressSpace, settings.probabilities.size() * kRowBytes},
        settings.threads, "each sample");
    return planned;
}

// The samples are spread over the threads of every process (RunFarm) and come back to the first
// in sample order, where each P's are summed as one process sums them: the integer figures are
// exact in any order, but the displaced fractions are doubles, whose sum depends on its order.
std::vector<SweepRow> RunSweep(const SweepSettings& settings) {
    const UnitLayout layout{settings};
    std::vector<SweepRow> rows;
    SampleSums sums;
    auto start = std::chrono::steady_clock::now();
    FarmPlan plan;
    plan.units = layout.Units();
    plan.threads = static_cast<unsigned>(std::min<std::uint64_t>(settings.threads, plan.units));
    plan.makeRunner = [&layout] { return UnitRunner(layout); };
    // Samples of an older feldorin-cli are in a checkpoint of a job by its text then.
    const bool older = settings.boundary == Boundary::Open;
    plan.resultFits = [&](std::uint64_t unit, std::size_t size) {
        return size == layout.Count(unit) * kSampleBytes ||
               (older && size == layout.Count(unit) * kOlderSampleBytes);
    };
    plan.accept = [&](std::uint64_t unit, std::string_view bytes) {
        const std::size_t each = bytes.size() / layout.Count(unit);
        for (std::size_t at = 0; at < bytes.size(); at += each) {
            sums.Add(Decode(bytes, at, each));
        }
        if (layout.LastOfItsP(unit)) {
            const auto end = std::chrono::steady_clock::now();
            rows.push_back(Summarise(layout.P(unit), sums, settings));
            rows.back().seconds = std::chrono::duration<double>(end - start).count();
            start = end;
            sums = SampleSums{};
        }
    };
    plan.samplesOf = [&](std::uint64_t unit) { return layout.Count(unit); };
    plan.samples = std::uint64_t{settings.samples} * settings.probabilities.size();
    plan.probabilityOf = [&](std::uint64_t unit) { return layout.P(unit); };
    plan.progress = settings.progress;
    plan.checkpoint = settings.checkpoint;
    plan.job = SampledJobText("sweep", settings.size, settings.samples, settings.seed, kUnitSamples,
                              settings.generator, settings.boundary, settings.probabilities);
    RunFarm(plan);
    if (std::any_of(rows.begin(), rows.end(),
                    [](const SweepRow& r) { return !r.spanningCounts; })) {
        std::fputs(
            "feldorin-cli: note: the checkpoint holds samples of an older feldorin-cli, whose "
            "records leave any_spanning and the crossing columns empty\n",
            stderr);
    }
    return rows;
}

namespace {

std::vector<TableColumn<SweepRow>> Columns(Boundary boundary) {
    std::vector<TableColumn<SweepRow>> columns(std::begin(kColumns), std::end(kColumns));
    // The open lattice's left-right crossing of any cluster, which the sweep did not have before
    // the others came; on the torus wrapping_x says it.
    if (boundary == Boundary::Open) {
        columns.push_back(
            {"any_spanning",
             &spanning_columns::Cell<SweepRow, spanning_columns::kX, spanning_columns::kValue>});
        columns.push_back(
            {"any_spanning_low",
             &spanning_columns::Cell<SweepRow, spanning_columns::kX, spanning_columns::kLow>});
        columns.push_back(
            {"any_spanning_high",
             &spanning_columns::Cell<SweepRow, spanning_columns::kX, spanning_columns::kHigh>});
        columns.push_back(
            {"any_spanning_se",
             &spanning_columns::Cell<SweepRow, spanning_columns::kX, spanning_columns::kSe>});
    }
    AppendSpanningColumns(columns, boundary);
    return columns;
}

}  // namespace

std::string SweepCsv(const std::vector<SweepRow>& rows, bool timing, Boundary boundary) {
    return TableCsv<SweepRow>(Columns(boundary), rows, timing);
}

std::string SweepJson(const std::vector<SweepRow>& rows, bool timing, Boundary boundary) {
    return TableJson<SweepRow>(Columns(boundary), rows, timing);
}

}  // namespace feldorin::cli
