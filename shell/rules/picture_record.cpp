// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/picture_record.h"

#include <algorithm>
#include <charconv>

#include "model/core/compat.h"

namespace feldorin {

namespace {

// Describes how a picture was made, either as a command line that draws it again or as text fields
// to save with it. RenderCommandLine and PictureTextFields both work from a PictureRecord and
// share the helpers for zoom, probability and calm colouring, so the two descriptions agree.
// ShownOps decides which operations the command repeats. ParseSeed stands apart and reads a typed
// seed by way of ParseUnsigned.
bool CalmClustersShown(const PictureRecord& record) {
    return record.calmColours && !record.flags.maxCluster;
}

std::string LayerNames(const PictureRecord& record) {
    const DisplayFlags flags = record.flags;
    // The largest cluster's layer takes precedence, so calm colouring is named only when that
    // layer is off.
    std::string names = flags.maxCluster            ? "max-cluster"
                        : CalmClustersShown(record) ? "calm-clusters"
                                                    : "clusters";
    if (flags.displacement) {
        names += ",displacement";
    }
    if (flags.path) {
        names += ",path";
    }
    return names;
}

// The zoom as render's --scale takes it and the Scale field says it: "3", or "1/8".
std::string ScaleText(const PictureRecord& record) {
    if (record.reduction > 1) {
        return "1/" + std::to_string(record.reduction);
    }
    return std::to_string(record.scale);
}

}  // namespace

std::vector<RecordedOp> ShownOps(const PictureRecord& record) {
    // One past the last op whose result is shown. Hidden ops before it stay, since they drew from
    // the generator ahead of it. For path, displacement, path with only the displacement shown,
    // `end` is 2 and the first path remains.
    std::size_t end = 0;
    for (std::size_t k = 0; k < record.ops.size(); ++k) {
        const bool shown =
            record.ops[k] == RecordedOp::Path ? record.flags.path : record.flags.displacement;
        if (shown) {
            end = k + 1;
        }
    }
    return {record.ops.begin(), record.ops.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::string_view OpName(RecordedOp op) {
    return op == RecordedOp::Path ? "path" : "disp";
}

std::string ExactProbability(double p) {
    char text[32];
    // No precision is given here, unlike in FormatProbability, whose 15 digits can lose the last
    // bits of a double and so describe another probability.
    const auto result = ToChars(text, text + sizeof text, p);
    return std::string(text, result.ptr);
}

RenderCommand RenderCommandLine(const PictureRecord& record) {
    const std::vector<RecordedOp> ops = ShownOps(record);
    const auto first = ops.begin();
    const auto last = ops.end();
    const bool anyPath = std::find(first, last, RecordedOp::Path) != last;
    const bool anyDisp = std::find(first, last, RecordedOp::Displacement) != last;

    RenderCommand command;
    // Each kind must be among the kept ops exactly when its layer is on. Path then displacement
    // with the path hidden gives false, and so does a layer shown with no op of its kind.
    command.exact = anyPath == record.flags.path && anyDisp == record.flags.displacement;
    std::string& text = command.text;
    text = "feldorin-cli render --size " + std::to_string(record.params.sizeX) + "x" +
           std::to_string(record.params.sizeY) + " --p " +
           ExactProbability(record.params.probability) + " --seed " + std::to_string(record.seed);
    if (!ops.empty()) {
        text += " --ops ";
        for (auto op = first; op != last; ++op) {
            text += (op == first ? "" : ",");
            text += OpName(*op);
        }
    }
    if (record.flags.maxCluster) {
        text += " --max-cluster";
    }
    if (CalmClustersShown(record)) {
        text += " --colours calm";
    }
    // A zoom of one pixel a cell is left out of the command, while PictureTextFields writes its
    // Scale in any case.
    if (record.scale != 1 || record.reduction != 1) {
        text += " --scale " + ScaleText(record);
    }
    text += " -o picture.png";
    return command;
}

std::vector<std::pair<std::string, std::string>> PictureTextFields(const PictureRecord& record) {
    return {
        {"Size", std::to_string(record.params.sizeX) + "x" + std::to_string(record.params.sizeY)},
        {"P", ExactProbability(record.params.probability)},
        {"Seed", std::to_string(record.seed)},
        {"Layers", LayerNames(record)},
        {"Scale", ScaleText(record)},
        {"Software", "Фельдорин"},
    };
}

std::optional<std::uint32_t> ParseSeed(std::string_view text) {
    const UnsignedText parsed = ParseUnsigned(text);
    // ParseUnsigned gives 4294967295 for larger numbers, so without the tooLarge test a mistyped
    // seed would quietly become that one.
    if (!parsed.valid || parsed.tooLarge) {
        return std::nullopt;
    }
    return parsed.value;
}

}  // namespace feldorin
