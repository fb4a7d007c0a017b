// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <new>
#include <vector>

#include "cli/limits.h"
#include "cli/png_output.h"
#include "cli/progress.h"
#include "model/core/memory.h"
#include "model/displacement/displacement.h"
#include "model/lattice/lattice.h"
#include "model/path/path.h"
#include "picture/calm_colours.h"
#include "picture/compose_image.h"
#include "picture/compose_reduced.h"

namespace feldorin::cli {

using Json = nlohmann::ordered_json;

namespace {

// How often render's progress bar is redrawn.
constexpr auto kRenderRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

bool ApplyOp(SimulationState& state, Op op) {
    if (op == Op::Path) {
        return FindNewPath(state);
    }
    if (!MaxClusterSpans(state)) {
        return false;
    }
    InitDisplacement(state);
    return true;
}

void ReplaceWithSample(SimulationState& state, LatticeSize size, double p, Generator generator,
                       std::uint64_t seed, std::uint32_t sample, CallerStorage caller) {
    if (generator == Generator::Window) {
        ReplaceLatticeSeeded(state, size.x, size.y, p, static_cast<std::uint32_t>(seed + sample),
                             caller);
    } else {
        ReplaceLatticeSample(state, size.x, size.y, p, seed, sample, caller);
    }
}

LatticeOps OpsOf(const std::vector<Op>& ops) {
    LatticeOps kinds;
    for (const Op op : ops) {
        (op == Op::Path ? kinds.path : kinds.displacement) = true;
    }
    return kinds;
}

std::string Megabytes(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    return std::to_string(bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0)) + " MiB";
}

namespace {

// The JSON of a dump, written as it is formatted: a lattice's arrays take several times its own
// storage as text, so they never stand in memory whole. The bytes are those nlohmann::json's
// dump() gives for the same document.
class JsonWriter {
  public:
    explicit JsonWriter(OutputFile& file) : file_(file) { buffer_.reserve(kChunk + 64); }

    void Text(std::string_view text) {
        buffer_ += text;
        if (buffer_.size() >= kChunk) {
            Flush();
        }
    }
    void Integer(std::int64_t value) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        Text(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
    }
    // "name": with the comma before every member but the first.
    void Key(std::string_view name) {
        Text(first_ ? "\"" : ",\"");
        first_ = false;
        Text(name);
        Text("\":");
    }
    void BeginObject() {
        Text("{");
        first_ = true;
    }
    void EndObject() {
        Text("}");
        first_ = false;
    }
    template <class Range>
    void Integers(const Range& values) {
        Text("[");
        bool first = true;
        for (const auto value : values) {
            if (!first) {
                Text(",");
            }
            first = false;
            Integer(value);
        }
        Text("]");
    }
    void Flush() {
        file_.Write(buffer_);
        buffer_.clear();
    }

  private:
    static constexpr std::size_t kChunk = std::size_t{1} << 16;
    OutputFile& file_;
    std::string buffer_;
    bool first_ = true;
};

void WritePath(JsonWriter& out, const CellPath& path) {
    out.Text("[");
    bool first = true;
    for (const Cell& c : path) {
        out.Text(first ? "[" : ",[");
        first = false;
        out.Integer(c.x);
        out.Text(",");
        out.Integer(c.y);
        out.Text("]");
    }
    out.Text("]");
}

void WriteDump(JsonWriter& out, const RunSettings& run) {
    SimulationState state;
    state.boundary = run.boundary;
    ReplaceWithSample(state, run.size, run.p, run.generator, run.seed, run.sample);
    // "messages" comes ahead of the ops' results, which are written as they are made. Every op
    // asks once whether the largest cluster spans, and the answer is the lattice's, so the count
    // is known before they run: each op reports "Путь не найден" when it does not.
    const bool spans = MaxClusterSpans(state);
    out.BeginObject();
    out.Key("x");
    out.Integer(run.size.x);
    out.Key("y");
    out.Integer(run.size.y);
    out.Key("p");
    out.Text(Json(run.p).dump());
    out.Key("seed");
    out.Text(std::to_string(run.seed));
    if (run.generator == Generator::Philox || run.sample != 0) {
        // Absent for the window generator's sample 0, so that every earlier dump keeps its bytes.
        out.Key("generator");
        out.Text(run.generator == Generator::Philox ? "\"philox\"" : "\"window\"");
        out.Key("sample");
        out.Integer(run.sample);
    }
    if (run.boundary == Boundary::Periodic) {
        // Absent for open boundaries, as for every dump made before the torus.
        out.Key("boundary");
        out.Text("\"periodic\"");
    }
    out.Key("maxLabel");
    out.Integer(state.maxLabel);
    out.Key("clusters");
    out.Integer(static_cast<std::int64_t>(state.colours->Size()));
    out.Key("clusterCells");
    out.Integer(state.clusterCells);
    out.Key("labels");
    out.Integers(*state.lattice);
    out.Key("colours");
    out.Integers(*state.colours);
    out.Key("messages");
    out.Integer(spans ? 0 : static_cast<std::int64_t>(run.ops.size()));
    out.Key("ops");
    out.Text("[");
    for (std::size_t k = 0; k < run.ops.size(); ++k) {
        const Op op = run.ops[k];
        const bool made = ApplyOp(state, op);
        out.Text(k == 0 ? "" : ",");
        out.BeginObject();
        out.Key("op");
        out.Text(op == Op::Path ? "\"path\"" : "\"disp\"");
        out.Key("spans");
        out.Text(made ? "true" : "false");
        out.Key(op == Op::Path ? "path" : "grid");
        if (!made) {
            out.Text("null");
        } else if (op == Op::Path) {
            WritePath(out, *state.path);
        } else {
            out.Integers(*state.displacement);
        }
        out.EndObject();
    }
    out.Text("]");
    out.EndObject();
    out.Text("\n");
    out.Flush();
}

}  // namespace

unsigned ThreadsThatFit(LatticeSize size, const JobFootprint& job, unsigned threads,
                        std::string_view what, std::string_view remedy) {
    const std::uint64_t cells = std::uint64_t{size.x} * size.y;
    const std::uint64_t usable = UsableMemory();
    const std::uint64_t fit = JobThreadsWithin(cells, job, usable);
    if (fit == 0) {
        throw UsageError("not enough memory for a lattice of " + std::to_string(size.x) + " x " +
                         std::to_string(size.y) + ": " + std::string(what) + " needs " +
                         Megabytes(JobBytes(cells, job, 1)) + ", " + Megabytes(usable) +
                         " can be had" + (remedy.empty() ? "" : "; " + std::string(remedy)));
    }
    return static_cast<unsigned>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(fit, threads)));
}

void CheckJobMemory(LatticeSize size, const JobFootprint& job, std::string_view what) {
    ThreadsThatFit(size, job, 1, what);
}

void Dump(const RunSettings& run, const std::string& output) {
    CheckJobMemory(run.size, {LatticeJobBytesPerCell(OpsOf(run.ops))}, "its dump");
    OutputFile file(output);
    JsonWriter out(file);
    try {
        WriteDump(out, run);
    } catch (const std::bad_alloc&) {
        throw UsageError("not enough memory for the dump of a " + std::to_string(run.size.x) +
                         " x " + std::to_string(run.size.y) + " lattice");
    }
    file.Commit();
}

void Render(const RunSettings& run, bool maxCluster, bool calmColours, std::uint32_t scale,
            std::uint32_t reduction, bool progress, const std::string& output) {
    // Zoomed out, one pixel for reduction × reduction cells.
    const std::uint32_t pixelsX = ReducedSide(run.size.x, reduction);
    const std::uint32_t pixelsY = ReducedSide(run.size.y, reduction);
    const std::uint64_t wide = std::uint64_t{pixelsX} * scale;
    const std::uint64_t high = std::uint64_t{pixelsY} * scale;
    const std::string picture = std::to_string(wide) + " x " + std::to_string(high) + " pixels";
    if (wide > kMaxPngSide || high > kMaxPngSide) {
        throw UsageError("a picture of " + picture + " is larger than PNG allows");
    }
    constexpr std::uint64_t kPictureBytesPerCell = sizeof(std::uint32_t);
    // The calm colours: a colour and a size per label, at most one label for every two cells.
    const std::uint64_t calmBytesPerCell = calmColours ? sizeof(std::uint32_t) : 0;
    CheckJobMemory(
        run.size,
        {LatticeJobBytesPerCell(OpsOf(run.ops)) + kPictureBytesPerCell + calmBytesPerCell, 0,
         PngRowBytes(wide)},
        "its picture");
    // A larger picture would take hours to encode, and no viewer opens it whole.
    if (wide * high > kMaxScaledPixels) {
        throw UsageError("a picture of " + picture + " is more than the " +
                         std::to_string(kMaxScaledPixels) +
                         " pixels a rendered picture may have; give a smaller --scale");
    }
    OutputFile file(output);

    SimulationState state;
    state.boundary = run.boundary;
    ReplaceWithSample(state, run.size, run.p, run.generator, run.seed, run.sample,
                      {kPictureBytesPerCell, 0});
    // The picture shows the path and the displacement the last op of each kind produced.
    DisplayFlags flags;
    flags.maxCluster = maxCluster;
    for (const Op op : run.ops) {
        const bool spans = ApplyOp(state, op);
        (op == Op::Path ? flags.path : flags.displacement) = spans;
    }
    std::vector<std::uint32_t> pixels;
    try {
        pixels.resize(std::size_t{pixelsX} * pixelsY);
        if (calmColours) {
            const std::vector<std::uint32_t> calm = CalmColours(state);
            const std::uint32_t* colours = calm.empty() ? nullptr : calm.data();
            if (reduction == 1) {
                ComposeImageWith(state, flags, colours, pixels.data(), pixelsX);
            } else {
                ComposeReducedWith(state, flags, colours, reduction, pixels.data(), pixelsX);
            }
        } else if (reduction == 1) {
            ComposeImage(state, flags, pixels.data(), pixelsX);
        } else {
            ComposeReduced(state, flags, reduction, pixels.data(), pixelsX);
        }
    } catch (const std::bad_alloc&) {
        throw UsageError("not enough memory for a picture of " + picture);
    }

    // Encoding takes the time: the bar counts the file's rows, redrawn as often as the farm's.
    const Progress bar(progress, high, "rows");
    auto redrawn = std::chrono::steady_clock::now();
    const auto written = [&](std::uint64_t rows) {
        const auto now = std::chrono::steady_clock::now();
        if (rows == high || now - redrawn >= kRenderRedrawEvery) {
            bar.Show(rows);
            redrawn = now;
        }
    };
    const std::string failure =
        WritePng(file.Stream(), pixels.data(), pixelsX, pixelsY, scale, written);
    if (!failure.empty()) {
        throw RunError(file.WriteFailure(failure));
    }
    file.Commit();
}

}  // namespace feldorin::cli
