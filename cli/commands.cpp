// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include <nlohmann/json.hpp>

#include <new>

#include <vector>

#include "cli/output_file.h"
#include "cli/png_output.h"
#include "model/displacement/displacement.h"
#include "model/lattice/lattice.h"
#include "model/path/path.h"
#include "picture/compose_image.h"

namespace feldorin::cli {

using Json = nlohmann::ordered_json;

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

namespace {

Json Values(const Matrix& grid) {
    return std::vector<std::int32_t>(grid.begin(), grid.end());
}

Json PathCells(const CellPath& path) {
    Json cells = Json::array();
    for (const Cell& c : path) {
        cells.push_back({c.x, c.y});
    }
    return cells;
}

}  // namespace

std::string DumpText(const RunSettings& run) {
    SimulationState state;
    std::uint64_t messages = 0;
    state.messageHandler = [&messages](std::string_view, ReportKind kind) {
        if (kind == ReportKind::PathNotFound) {
            ++messages;
        }
    };
    ReplaceLatticeSeeded(state, run.size.x, run.size.y, run.p, run.seed);
    try {
        Json out;
        out["x"] = run.size.x;
        out["y"] = run.size.y;
        out["p"] = run.p;
        out["seed"] = run.seed;
        out["maxLabel"] = state.maxLabel;
        out["clusters"] = state.colours->Size();
        out["clusterCells"] = state.clusterCells;
        out["labels"] = Values(*state.lattice);
        out["colours"] = std::vector<std::uint32_t>(state.colours->begin(), state.colours->end());
        out["messages"] = 0;  // keeps its place ahead of "ops"; counted once they have run
        Json ops = Json::array();
        for (const Op op : run.ops) {
            const bool spans = ApplyOp(state, op);
            if (op == Op::Path) {
                ops.push_back({{"op", "path"},
                               {"spans", spans},
                               {"path", spans ? PathCells(*state.path) : Json()}});
            } else {
                ops.push_back({{"op", "disp"},
                               {"spans", spans},
                               {"grid", spans ? Values(*state.displacement) : Json()}});
            }
        }
        out["messages"] = messages;
        out["ops"] = std::move(ops);
        return out.dump() + "\n";
    } catch (const std::bad_alloc&) {
        throw UsageError("not enough memory for the dump of a " + std::to_string(run.size.x) +
                         " x " + std::to_string(run.size.y) + " lattice");
    }
}

void Render(const RunSettings& run, bool maxCluster, std::uint32_t scale,
            const std::string& output) {
    const std::string picture = std::to_string(std::uint64_t{run.size.x} * scale) + " x " +
                                std::to_string(std::uint64_t{run.size.y} * scale) + " pixels";
    if (std::uint64_t{run.size.x} * scale > kMaxPngSide ||
        std::uint64_t{run.size.y} * scale > kMaxPngSide) {
        throw UsageError("a picture of " + picture + " is larger than PNG allows");
    }
    OutputFile file(output);

    SimulationState state;
    ReplaceLatticeSeeded(state, run.size.x, run.size.y, run.p, run.seed,
                         {sizeof(std::uint32_t), 0});  // the picture, one word a cell
    // The picture shows the path and the displacement the last op of each kind produced.
    DisplayFlags flags;
    flags.maxCluster = maxCluster;
    for (const Op op : run.ops) {
        const bool spans = ApplyOp(state, op);
        (op == Op::Path ? flags.path : flags.displacement) = spans;
    }
    std::vector<std::uint32_t> pixels;
    try {
        pixels.resize(state.lattice->Size());
    } catch (const std::bad_alloc&) {
        throw UsageError("not enough memory for a picture of " + picture);
    }
    ComposeImage(state, flags, pixels.data(), run.size.x);

    const std::string failure =
        WritePng(file.Stream(), pixels.data(), run.size.x, run.size.y, scale);
    if (!failure.empty()) {
        throw UsageError(file.WriteFailure(failure));
    }
    file.Commit();
}

}  // namespace feldorin::cli
