// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/curve.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "cli/commands.h"
#include "cli/distributed.h"
#include "cli/limits.h"
#include "cli/little_endian.h"
#include "cli/sweep.h"
#include "cli/table.h"
#include "cli/work_farm.h"
#include "model/core/memory.h"
#include "model/core/storage_error.h"
#include "model/curve/curve_tracer.h"
#include "model/curve/threshold_steps.h"
#include "model/lattice/lattice.h"

namespace feldorin::cli {

namespace {

// A block's sums at every threshold (CurveSums) as bytes, every field in full (the decimals'
// bits), so that the sums folded on the first process are exactly those made on any other; the
// count of the squares' spread is every sample, which the block's size gives, so its bytes leave
// it out. The record is three parts: first every threshold's six fields up to `sizeRatios`
// (kBaseBytes each), the whole of what the oldest feldorin-cli wrote for a block, then every
// threshold's fields up to `squareSpread` (kMoreBytes each), then the spanning counts
// (kSpanningBytes each). So an older record is the first part or two of a record of today, and
// reads back as one without the rest.
constexpr std::size_t kBaseBytes = 7 * 8;
constexpr std::size_t kMoreBytes = 7 * 8;
constexpr std::size_t kSpanningBytes = 2 * 8;
constexpr std::size_t kSumsBytes = kBaseBytes + kMoreBytes + kSpanningBytes;

void AppendDecimal(std::string& bytes, double v) {
    AppendLittleEndian(bytes, std::bit_cast<std::uint64_t>(v));
}

double ReadDecimal(std::string_view bytes, std::size_t at) {
    return std::bit_cast<double>(ReadLittleEndian(bytes, at));
}

std::string Encode(const std::vector<CurveSums>& sums) {
    std::string bytes;
    bytes.reserve(sums.size() * kSumsBytes);
    for (const CurveSums& s : sums) {
        AppendLittleEndian(bytes, s.spanning);
        AppendLittleEndian(bytes, s.anySpanning);
        AppendLittleEndian(bytes, s.largestCells);
        AppendWide(bytes, s.largestSquares);
        AppendLittleEndian(bytes, s.clusters);
        AppendDecimal(bytes, s.sizeRatios);
    }
    for (const CurveSums& s : sums) {
        AppendWide(bytes, s.clusterSquares);
        AppendLittleEndian(bytes, s.ratioSpread.count);
        AppendDecimal(bytes, s.ratioSpread.mean);
        AppendDecimal(bytes, s.ratioSpread.m2);
        AppendDecimal(bytes, s.squareSpread.mean);
        AppendDecimal(bytes, s.squareSpread.m2);
    }
    for (const CurveSums& s : sums) {
        AppendLittleEndian(bytes, s.spanningY);
        AppendLittleEndian(bytes, s.spanningBoth);
    }
    return bytes;
}

// Threshold t of a block of `samples` samples whose record holds `thresholds` of them, in either
// layout.
CurveSums Decode(std::string_view bytes, std::size_t t, std::size_t thresholds,
                 std::uint32_t samples) {
    std::size_t at = t * kBaseBytes;
    CurveSums s;
    s.spanning = ReadLittleEndian(bytes, at);
    s.anySpanning = ReadLittleEndian(bytes, at + 8);
    s.largestCells = ReadLittleEndian(bytes, at + 16);
    s.largestSquares = ReadWide(bytes, at + 24);
    s.clusters = ReadLittleEndian(bytes, at + 40);
    s.sizeRatios = ReadDecimal(bytes, at + 48);
    if (bytes.size() == thresholds * kBaseBytes) {
        s.complete = false;
        s.spanningKnown = false;
        return s;
    }
    at = thresholds * kBaseBytes + t * kMoreBytes;
    s.clusterSquares = ReadWide(bytes, at);
    s.ratioSpread = {ReadLittleEndian(bytes, at + 16), ReadDecimal(bytes, at + 24),
                     ReadDecimal(bytes, at + 32)};
    s.squareSpread = {samples, ReadDecimal(bytes, at + 40), ReadDecimal(bytes, at + 48)};
    if (bytes.size() == thresholds * (kBaseBytes + kMoreBytes)) {
        s.spanningKnown = false;
        return s;
    }
    at = thresholds * (kBaseBytes + kMoreBytes) + t * kSpanningBytes;
    s.spanningY = ReadLittleEndian(bytes, at);
    s.spanningBoth = ReadLittleEndian(bytes, at + 8);
    return s;
}

// A checkpoint's record of a block at `thresholds` thresholds: of today's layout, or of an older
// one for a job whose text still reads as it did when older checkpoints were written: by P on the
// open lattice, and for the oldest with the window generator.
bool RecordFits(const CurveSettings& settings, std::size_t thresholds, std::size_t size) {
    const bool older = settings.countStep == 0 && settings.boundary == Boundary::Open;
    return size == thresholds * kSumsBytes ||
           (older && size == thresholds * (kBaseBytes + kMoreBytes)) ||
           (older && settings.generator == Generator::Window && size == thresholds * kBaseBytes);
}

// In 64 bits: up to 2^32 − 1 samples, whose round-up to whole blocks does not fit 32.
std::uint64_t Blocks(const CurveSettings& settings) {
    return (std::uint64_t{settings.samples} + kCurveBlockSamples - 1) / kCurveBlockSamples;
}

std::uint32_t BlockSamples(const CurveSettings& settings, std::uint64_t block) {
    return std::min(settings.samples - static_cast<std::uint32_t>(block) * kCurveBlockSamples,
                    kCurveBlockSamples);
}

// Blocks handed out together, as one unit of work, on lattices of fewer than 2^16 cells: there a
// block takes microseconds, and handing out, gathering and folding one each kept most threads
// waiting (a 32² torus ran on under two of fifteen). The sums are still a block's each, so the
// figures are those of single blocks. A run with a checkpoint keeps a block a unit, so that the
// checkpoints written before there were groups go on.
constexpr std::uint64_t kUnitCells = std::uint64_t{1} << 20;

// At least this many units for each thread of every process, so that a short job still spreads.
constexpr std::uint64_t kUnitsPerThread = 4;

std::uint32_t GroupOf(const CurveSettings& settings) {
    if (!settings.checkpoint.empty()) {
        return 1;
    }
    const std::uint64_t cells = std::uint64_t{settings.size.x} * settings.size.y;
    const std::uint64_t threads =
        std::uint64_t{settings.threads} * static_cast<std::uint64_t>(ProcessGroup::Get().Size());
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(std::min(kUnitCells / (kCurveBlockSamples * cells),
                                           Blocks(settings) / (kUnitsPerThread * threads)),
                                  1, Blocks(settings)));
}

struct UnitLayout {
    const CurveSettings& settings;
    std::uint32_t group = GroupOf(settings);

    std::uint64_t Units() const { return (Blocks(settings) + std::uint64_t{group} - 1) / group; }
    std::uint32_t FirstBlock(std::uint64_t unit) const {
        return static_cast<std::uint32_t>(unit * group);
    }
    std::uint32_t BlockCount(std::uint64_t unit) const {
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(group, Blocks(settings) - FirstBlock(unit)));
    }
    std::uint32_t Samples(std::uint64_t unit) const {
        std::uint32_t samples = 0;
        for (std::uint32_t k = 0; k < BlockCount(unit); ++k) {
            samples += BlockSamples(settings, FirstBlock(unit) + k);
        }
        return samples;
    }
};

// Joins a block's record to the totals, in block order.
void Fold(std::vector<CurveSums>& total, std::string_view bytes, std::uint32_t samples) {
    for (std::size_t t = 0; t < total.size(); ++t) {
        total[t].Add(Decode(bytes, t, total.size(), samples));
    }
}

// The tracers of one thread of the farm: its own first and, when the blocks are fewer than the
// threads, one for each further thread it traces its block's samples on; a points buffer each.
struct SampleCrew {
    std::vector<std::unique_ptr<CurveTracer>> tracers;
    std::vector<std::vector<CurvePoint>> points;

    // `width` tracers (at least one), fewer when more cannot be had: the sums do not depend on
    // how many trace them. The first must be had (StorageError).
    void Resize(const CurveSettings& settings, unsigned width) {
        tracers.resize(std::min<std::size_t>(tracers.size(), std::max(width, 1u)));
        try {
            while (tracers.size() < std::max(width, 1u)) {
                tracers.push_back(std::make_unique<CurveTracer>(
                    settings.size.x, settings.size.y, settings.generator, settings.boundary));
            }
        } catch (const StorageError&) {
            if (tracers.empty()) {
                throw;
            }
        } catch (const std::bad_alloc&) {
            if (tracers.empty()) {
                throw;
            }
        }
        points.resize(tracers.size());
    }
};

void TraceSample(const CurveSettings& settings, const std::vector<std::uint64_t>& thresholds,
                 std::uint32_t i, CurveTracer& tracer, std::vector<CurvePoint>& points) {
    const bool window = settings.generator == Generator::Window;
    const auto seed = static_cast<std::uint32_t>(settings.seed + i);
    if (settings.countStep != 0) {
        if (window) {
            tracer.TraceCounts(seed, settings.countStep, points);
        } else {
            tracer.TraceCounts(PhiloxDraws{settings.seed, i}, settings.countStep, points);
        }
    } else if (window) {
        tracer.Trace(seed, thresholds, points);
    } else {
        tracer.Trace(PhiloxDraws{settings.seed, i}, thresholds, points);
    }
}

// Samples first .. first + count − 1 (count at most the crew's tracers), sample first + j on
// tracer j, each but the first on a thread of its own; a sample whose thread cannot be made is
// traced by the caller. Rethrows the failure of the first sample that failed.
void TraceRound(const CurveSettings& settings, const std::vector<std::uint64_t>& thresholds,
                std::uint32_t first, std::uint32_t count, SampleCrew& crew) {
    std::vector<std::exception_ptr> failures(count);
    const auto trace = [&](std::uint32_t j) {
        try {
            TraceSample(settings, thresholds, first + j, *crew.tracers[j], crew.points[j]);
        } catch (...) {
            failures[j] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::uint32_t started = 1;
    try {
        threads.reserve(count - 1);
        for (; started < count; ++started) {
            threads.emplace_back(trace, started);
        }
    } catch (...) {
    }
    trace(0);
    for (std::uint32_t j = started; j < count; ++j) {
        trace(j);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

// A thread's crew and what it sums a unit's blocks in: each block's samples in rounds of one per
// tracer (`width` of the unit's, as many as can be had), each round's points added in sample order
// once it is done, so that the sums are those of one tracer whatever the crew. The record is the
// blocks' records one after another. A unit gives up between rounds when the job stops.
FarmPlan::Runner UnitRunner(const UnitLayout& layout, const std::vector<std::uint64_t>& thresholds,
                            std::function<unsigned(std::uint64_t unit)> width) {
    const CurveSettings& settings = layout.settings;
    auto crew = std::make_shared<SampleCrew>();
    crew->Resize(settings, 1);
    return [&layout, &settings, &thresholds, width, crew](
               std::uint64_t unit, const std::atomic<bool>& stop) -> std::optional<std::string> {
        crew->Resize(settings, width(unit));
        std::string record;
        for (std::uint32_t k = 0; k < layout.BlockCount(unit); ++k) {
            const std::uint32_t block = layout.FirstBlock(unit) + k;
            std::vector<CurveSums> sums(thresholds.size());
            // The rounds step in 64 bits: the last block may end at sample 2^32 − 1, and a
            // round of several tracers past it.
            const std::uint64_t first = std::uint64_t{block} * kCurveBlockSamples;
            const std::uint64_t end = first + BlockSamples(settings, block);
            const std::uint64_t tracers = crew->tracers.size();
            for (std::uint64_t i = first; i < end; i += tracers) {
                if (stop.load()) {
                    return std::nullopt;
                }
                const auto count = static_cast<std::uint32_t>(std::min(tracers, end - i));
                TraceRound(settings, thresholds, static_cast<std::uint32_t>(i), count, *crew);
                for (std::uint32_t j = 0; j < count; ++j) {
                    for (std::size_t t = 0; t < crew->points[j].size(); ++t) {
                        sums[t].Add(crew->points[j][t]);
                    }
                }
            }
            record += Encode(sums);
        }
        return record;
    };
}

// Every argument the sums depend on, for a checkpoint.
std::string JobText(const UnitLayout& layout, const std::vector<std::uint64_t>& thresholds) {
    const CurveSettings& settings = layout.settings;
    std::string text =
        "curve size=" + std::to_string(settings.size.x) + "x" + std::to_string(settings.size.y) +
        " samples=" + std::to_string(settings.samples) + " seed=" + std::to_string(settings.seed) +
        " block=" + std::to_string(kCurveBlockSamples) + GeneratorWord(settings.generator) +
        BoundaryWord(settings.boundary);
    if (layout.group > 1) {
        text += " group=" + std::to_string(layout.group);
    }
    if (settings.countStep != 0) {
        return text + " counts=" + std::to_string(settings.countStep);
    }
    text += " thresholds=";
    for (std::size_t t = 0; t < thresholds.size(); ++t) {
        if (t != 0) {
            text += ',';
        }
        text += std::to_string(thresholds[t]);
    }
    return text;
}

// What each row of the table costs besides the lattices: on every thread its points, its unit's
// sums and their record; once, the totals, the rows and their text. A curve by count of a large
// lattice has millions of rows.
constexpr std::uint64_t kRowBytesPerThread = sizeof(CurvePoint) + sizeof(CurveSums) + kSumsBytes;
constexpr std::uint64_t kRowBytesOnce = sizeof(CurveSums) + sizeof(CurveRow) + 2 * 8 + 2048;

// The blocks are spread over the threads of every process (RunFarm) and their sums joined in
// block order on the first, so the total is the same for any processes and threads. With fewer
// blocks than tracers, each thread of the farm traces its block's samples on its share of them.
std::vector<CurveSums> TraceAll(const CurveSettings& settings,
                                const std::vector<std::uint64_t>& thresholds) {
    const unsigned tracers = settings.threads;
    std::vector<CurveSums> total(thresholds.size());
    const UnitLayout layout{settings};
    FarmPlan plan;
    plan.units = layout.Units();
    plan.threads = static_cast<unsigned>(std::min<std::uint64_t>(tracers, plan.units));
    // The units then run at once, one a thread, on tracers that add up to the whole: the short
    // last unit gets the fewest, and none more than a block's samples.
    const auto width = [&layout, tracers, threads = plan.threads](std::uint64_t unit) {
        const unsigned share = tracers / threads + (unit < tracers % threads ? 1 : 0);
        return std::min({share, layout.Samples(unit), kCurveBlockSamples});
    };
    plan.makeRunner = [&] { return UnitRunner(layout, thresholds, width); };
    plan.resultFits = [&](std::uint64_t unit, std::size_t size) {
        const std::uint32_t blocks = layout.BlockCount(unit);
        return size % blocks == 0 && RecordFits(settings, thresholds.size(), size / blocks);
    };
    plan.accept = [&](std::uint64_t unit, std::string_view bytes) {
        const std::size_t each = bytes.size() / layout.BlockCount(unit);
        for (std::uint32_t k = 0; k < layout.BlockCount(unit); ++k) {
            Fold(total, bytes.substr(k * each, each),
                 BlockSamples(settings, layout.FirstBlock(unit) + k));
        }
    };
    plan.samplesOf = [&](std::uint64_t unit) { return layout.Samples(unit); };
    plan.samples = settings.samples;
    plan.probabilityOf = [](std::uint64_t) { return -1.0; };
    plan.progress = settings.progress;
    plan.checkpoint = settings.checkpoint;
    plan.job = JobText(layout, thresholds);
    RunFarm(plan);
    return total;
}

// The row of SummariseCurve, with the occupation as the generator draws it, or by count as the
// count gives it.
CurveRow Summarise(double p, std::uint64_t threshold, const CurveSums& s,
                   const CurveSettings& settings) {
    const double cells = static_cast<double>(std::uint64_t{settings.size.x} * settings.size.y);
    CurveRow row = SummariseCurve(p, threshold, s, settings.samples, cells);
    row.occupation = OccupationProbability(threshold, settings.generator);
    if (settings.countStep != 0) {
        row.count = threshold;
        row.occupation = static_cast<double>(threshold) / cells;
    }
    return row;
}

}  // namespace

// A 16-bit draw, or philox's 32-bit one, a 32-bit node, a 32-bit place, four bits, and on the
// torus a 32-bit winding.
std::uint64_t TracerBytesPerCell(Generator generator, Boundary boundary) {
    return (generator == Generator::Window ? 12 : 13) + (boundary == Boundary::Periodic ? 4 : 0);
}

// The rows of the table: by count, one at every step-th count below the cells and one at the
// cells; by P, one per distinct threshold. Counted, not listed: by count there may be billions.
std::uint64_t CurveRows(const CurveSettings& settings) {
    if (settings.countStep != 0) {
        const std::uint64_t cells = std::uint64_t{settings.size.x} * settings.size.y;
        return (cells - 1) / settings.countStep + 2;
    }
    std::vector<std::uint64_t> thresholds;
    thresholds.reserve(settings.probabilities.size());
    for (const double p : settings.probabilities) {
        thresholds.push_back(GeneratorThreshold(p, settings.generator));
    }
    return DistinctThresholds(std::move(thresholds)).size();
}

// Each tracer on a thread of its own, with its rows' points, sums and record beside it; the rows'
// totals and text once. Where the rows are what does not fit, the message says so.
CurveSettings PlanCurve(const CurveSettings& settings) {
    const std::uint64_t rows = CurveRows(settings);
    const std::uint64_t bytesPerCell = TracerBytesPerCell(settings.generator, settings.boundary);
    const JobFootprint job{bytesPerCell, kThreadAddressSpace + rows * kRowBytesPerThread,
                           rows * kRowBytesOnce};
    const std::uint64_t cells = std::uint64_t{settings.size.x} * settings.size.y;
    const bool rowsMatter =
        JobThreadsWithin(cells, {bytesPerCell, kThreadAddressSpace}, UsableMemory()) != 0;
    const std::string what = rowsMatter
                                 ? "each sample with the curve's " + std::to_string(rows) + " rows"
                                 : std::string("each sample");
    const char* remedy = !rowsMatter               ? ""
                         : settings.countStep != 0 ? "give --by-count a larger STEP"
                                                   : "give fewer P";
    CurveSettings planned = settings;
    planned.threads = std::min(
        ThreadsThatFit(settings.size, job, settings.threads, what, remedy),
        static_cast<unsigned>(std::min<std::uint64_t>(settings.samples, kThreadsRange.most)));
    return planned;
}

std::vector<double> EveryThresholdProbability() {
    std::vector<double> probabilities;
    for (const ThresholdStep& step : ThresholdSteps()) {
        probabilities.push_back(step.p);
    }
    return probabilities;
}

std::vector<CurveRow> RunCurve(const CurveSettings& settings) {
    std::vector<std::uint64_t> asked;
    if (settings.countStep != 0) {
        // The counts a trace by count reads off at, in their place.
        const std::uint64_t cells = std::uint64_t{settings.size.x} * settings.size.y;
        for (std::uint64_t n = 0;; n += settings.countStep) {
            asked.push_back(std::min(n, cells));
            if (n >= cells) {
                break;
            }
        }
    } else {
        asked.reserve(settings.probabilities.size());
        for (const double p : settings.probabilities) {
            asked.push_back(GeneratorThreshold(p, settings.generator));
        }
    }
    const std::vector<std::uint64_t> thresholds = DistinctThresholds(asked);
    const std::vector<CurveSums> sums = TraceAll(settings, thresholds);
    if (!sums.empty() && !sums.front().spanningKnown) {
        std::fprintf(stderr,
                     "feldorin-cli: note: the checkpoint holds blocks of an older feldorin-cli, "
                     "whose sums leave %sthe crossing columns empty\n",
                     sums.front().complete ? ""
                                           : "largest_fraction_sq_se, clusters_per_cell_se, "
                                             "mean_cluster_size, mean_cluster_size_se and ");
    }
    std::vector<CurveRow> rows;
    rows.reserve(asked.size());
    for (std::size_t k = 0; k < asked.size(); ++k) {
        const double p = settings.countStep != 0 ? 0.0 : settings.probabilities[k];
        rows.push_back(
            Summarise(p, asked[k], sums[ThresholdIndex(thresholds, asked[k])], settings));
    }
    return rows;
}

namespace {

// By count, `n` in place of `p` and `threshold`; then the spanning columns of the boundary.
std::vector<TableColumn<CurveRow>> Columns(const CurveSettings& settings) {
    std::vector<TableColumn<CurveRow>> columns;
    if (settings.countStep != 0) {
        columns.push_back(
            {"n", [](const CurveRow& r, bool) { return TableCell(std::uint64_t{r.count}); }});
        columns.insert(columns.end(), CurveColumns().begin() + 2, CurveColumns().end());
    } else {
        columns.assign(CurveColumns().begin(), CurveColumns().end());
    }
    AppendSpanningColumns(columns, settings.boundary);
    return columns;
}

}  // namespace

std::string CurveCsv(const std::vector<CurveRow>& rows, const CurveSettings& settings) {
    return TableCsv<CurveRow>(Columns(settings), rows, false);
}

std::string CurveJson(const std::vector<CurveRow>& rows, const CurveSettings& settings) {
    return TableJson<CurveRow>(Columns(settings), rows, false);
}

}  // namespace feldorin::cli
