// SPDX-License-Identifier: GPL-3.0-or-later
// What the page's panel sees of the C++: the figures of the present state, the replays' frames
// (class Panel, which a Lattice owns and hands out), the window's check of the P field and the
// colours its legend names.
// A frame's pixels are a view of the wasm heap, valid until the next call into the module.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <string>

#include "picture/calm_colours.h"
#include "picture/compose_image.h"

#include "shell/rules/lattice_params.h"
#include "web/src/web_panel.h"

namespace feldorin {

namespace {

using emscripten::val;

CWebPanel::Replay ReplayKind(const std::string& kind) {
    return kind == "pathWave" ? CWebPanel::Replay::PathWave : CWebPanel::Replay::Invasion;
}

// [[name, value], ...] in the window's order; empty without a lattice.
val FiguresValue(CWebPanel& panel) {
    val lines = val::array();
    for (const auto& [name, value] : panel.Figures()) {
        val line = val::array();
        line.call<void>("push", name);
        line.call<void>("push", value);
        lines.call<void>("push", line);
    }
    return lines;
}

// {invasion, pathWave}: which replays there are to show.
val CanReplayValue(const CWebPanel& panel) {
    val v = val::object();
    v.set("invasion", panel.CanReplay(CWebPanel::Replay::Invasion));
    v.set("pathWave", panel.CanReplay(CWebPanel::Replay::PathWave));
    return v;
}

// {status: "none" | "memory" | "shown", frame, frames, width, height, bytes}: `bytes` the
// preview's R, G, B, A a pixel (an ImageData's), null unless shown.
val FrameValue(CWebPanel& panel, const std::string& kind, double frame, std::uint32_t side) {
    const CWebPanel::PreviewFrame& f =
        panel.Frame(ReplayKind(kind), static_cast<std::size_t>(frame), side);
    val v = val::object();
    constexpr const char* kStatus[] = {"none", "memory", "shown"};
    v.set("status", std::string(kStatus[static_cast<int>(f.status)]));
    v.set("frame", static_cast<double>(f.frame));
    v.set("frames", static_cast<double>(f.frames));
    v.set("width", f.scale.width);
    v.set("height", f.scale.height);
    v.set("bytes",
          f.status != CWebPanel::FrameStatus::Shown
              ? val::null()
              : val(emscripten::typed_memory_view(
                    4 * f.pixels.size(), reinterpret_cast<const std::uint8_t*>(f.pixels.data()))));
    return v;
}

// {accepted, value} or {accepted, message}: the P field, checked as the window's panel does.
val CheckProbabilityValue(const std::string& text) {
    const ProbabilityCheck check = CheckProbability(text);
    val v = val::object();
    v.set("accepted", check.accepted);
    if (check.accepted) {
        v.set("value", check.value);
    } else {
        v.set("message", check.message);
    }
    return v;
}

// A picture word, 0x00BBGGRR, as CSS writes it: "#rrggbb".
std::string CssColour(std::uint32_t word) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "#";
    for (const int shift : {0, 8, 16}) {
        const std::uint32_t byte = (word >> shift) & 0xFF;
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

// {path, displacement, largest, calmLargest, calmScale: [`width` colours from t = 0 to 1]}.
val LegendColoursValue(std::uint32_t width) {
    val v = val::object();
    v.set("path", CssColour(kPathColour));
    v.set("displacement", CssColour(kDisplacedColour));
    v.set("largest", CssColour(kMaxClusterColour));
    v.set("calmLargest", CssColour(kCalmLargestColour));
    val scale = val::array();
    for (std::uint32_t x = 0; x < width; ++x) {
        scale.call<void>("push", CssColour(CalmScaleColour(double(x) / double(width - 1))));
    }
    v.set("calmScale", scale);
    return v;
}

}  // namespace

EMSCRIPTEN_BINDINGS(feldorin_panel) {
    emscripten::class_<CWebPanel>("Panel")
        .function("calmColours", &CWebPanel::CalmColours)
        .function("figures", &FiguresValue)
        .function("canReplay", &CanReplayValue)
        .function("frame", &FrameValue);
    emscripten::function("checkProbability", &CheckProbabilityValue);
    emscripten::function("legendColours", &LegendColoursValue);
}

}  // namespace feldorin
