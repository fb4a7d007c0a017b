// SPDX-License-Identifier: GPL-3.0-or-later
// What the worker's JavaScript sees of the C++: the window's commands (class Lattice), its rules
// for the dialogs' fields, and its texts. Plain values cross as JavaScript objects; the picture
// and the model's grids as views of the wasm heap, valid until the next call into the module.
#include <emscripten/bind.h>
#include <emscripten/heap.h>
#include <emscripten/val.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/core/simulation_state.h"
#include "shell/rules/context_menu.h"
#include "shell/rules/key_help.h"
#include "shell/rules/lattice_params.h"
#include "shell/rules/picture_record.h"
#include "web/src/web_commands.h"

namespace feldorin {

namespace {

using emscripten::val;

val ParamsValue(const LatticeParams& params) {
    val v = val::object();
    v.set("sizeX", params.sizeX);
    v.set("sizeY", params.sizeY);
    v.set("probability", params.probability);
    return v;
}

val FlagsValue(DisplayFlags flags) {
    val v = val::object();
    v.set("maxCluster", flags.maxCluster);
    v.set("path", flags.path);
    v.set("displacement", flags.displacement);
    return v;
}

val OutcomeValue(const WebOutcome& outcome) {
    val v = val::object();
    val messages = val::array();
    for (const WebReport& report : outcome.messages) {
        val m = val::object();
        m.set("text", report.text);
        m.set("pathNotFound", report.kind == ReportKind::PathNotFound);
        messages.call<void>("push", m);
    }
    v.set("messages", messages);
    v.set("about", outcome.about);
    v.set("paramsPrefill",
          outcome.paramsPrefill ? ParamsValue(*outcome.paramsPrefill) : val::null());
    v.set("seedPrefill", outcome.seedPrefill ? val(*outcome.seedPrefill) : val::null());
    v.set("pictureChanged", outcome.pictureChanged);
    return v;
}

std::string OpsText(const std::vector<RecordedOp>& ops) {
    std::string text;
    for (const RecordedOp op : ops) {
        text += text.empty() ? "" : ",";
        text += op == RecordedOp::Path ? "path" : "disp";
    }
    return text;
}

// "path,disp" as the record's ops; false for any other word.
bool ReadOps(const std::string& text, std::vector<RecordedOp>& ops) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string word = text.substr(at, end - at);
        if (word == "path") {
            ops.push_back(RecordedOp::Path);
        } else if (word == "disp") {
            ops.push_back(RecordedOp::Displacement);
        } else {
            return false;
        }
        at = end + 1;
    }
    return text.empty() || text.back() != ',';
}

template <class T>
val View(const T* data, std::size_t count) {
    return val(emscripten::typed_memory_view(count, data));
}

// The page's handle on one CWebCommands.
class Lattice {
  public:
    val Command(int id) { return OutcomeValue(m_web.Command(id)); }
    val AcceptParams(std::uint32_t x, std::uint32_t y, double p) {
        return OutcomeValue(m_web.AcceptParams({x, y, p}));
    }
    val SeedDialog() { return OutcomeValue(m_web.SeedDialog()); }
    val AcceptSeed(std::uint32_t seed) { return OutcomeValue(m_web.AcceptSeed(seed)); }

    // The record's fields as the page keeps them: sizeX, sizeY, probability, seed, ops
    // ("path,disp") and the three flags. Null when its ops cannot be read.
    val Restore(val record) {
        PictureRecord r;
        r.params = {record["sizeX"].as<std::uint32_t>(), record["sizeY"].as<std::uint32_t>(),
                    record["probability"].as<double>()};
        r.seed = record["seed"].as<std::uint32_t>();
        if (!ReadOps(record["ops"].as<std::string>(), r.ops)) {
            return val::null();
        }
        r.flags = {record["maxCluster"].as<bool>(), record["path"].as<bool>(),
                   record["displacement"].as<bool>()};
        return OutcomeValue(m_web.Restore(r));
    }

    bool HasLattice() const { return m_web.State().lattice != nullptr; }
    // The record of the picture on show; null without a lattice.
    val Record() const {
        if (!HasLattice()) {
            return val::null();
        }
        const PictureRecord r = m_web.Record(1);
        val v = ParamsValue(r.params);
        v.set("seed", r.seed);
        v.set("ops", OpsText(r.ops));
        v.set("maxCluster", r.flags.maxCluster);
        v.set("path", r.flags.path);
        v.set("displacement", r.flags.displacement);
        return v;
    }
    val Flags() const { return FlagsValue(m_web.Flags()); }
    val MenuItems() const {
        val items = val::array();
        for (const MenuItem& item : m_web.MenuItems()) {
            val v = val::object();
            v.set("id", item.id);
            v.set("text", std::string(item.text));
            v.set("checked", item.checked);
            items.call<void>("push", v);
        }
        return items;
    }
    // The feldorin-cli render line at `scale` pixels a cell, and whether it draws exactly this.
    val RenderLine(std::uint32_t scale) const {
        const RenderCommand command = RenderCommandLine(m_web.Record(scale));
        val v = val::object();
        v.set("text", command.text);
        v.set("exact", command.exact);
        return v;
    }
    // The saved picture's PNG text fields, as [key, value] pairs.
    val TextFields(std::uint32_t scale) const {
        val fields = val::array();
        for (const auto& [key, value] : PictureTextFields(m_web.Record(scale))) {
            val pair = val::array();
            pair.call<void>("push", key);
            pair.call<void>("push", value);
            fields.call<void>("push", pair);
        }
        return fields;
    }

    std::uint32_t PictureX() const { return m_web.PictureX(); }
    std::uint32_t PictureY() const { return m_web.PictureY(); }
    // The picture's bytes, R, G, B, A a pixel: an ImageData's.
    val Picture() const {
        const std::vector<std::uint32_t>& words = m_web.Picture();
        return View(reinterpret_cast<const std::uint8_t*>(words.data()), 4 * words.size());
    }

    // The model's state, for the tests that hold it against feldorin-cli dump.
    val Labels() const {
        const Matrix& lattice = *m_web.State().lattice;
        return View(lattice.data(), static_cast<std::size_t>(lattice.Size()));
    }
    val Colours() const {
        const ColourTable& colours = *m_web.State().colours;
        return View(colours.begin(), colours.Size());
    }
    std::int32_t MaxLabel() const { return m_web.State().maxLabel; }
    std::uint32_t ClusterCells() const { return m_web.State().clusterCells; }
    // The path shown as x0, y0, x1, y1, ...; empty without one.
    val PathCells() {
        m_cells.clear();
        if (const CellPath* path = m_web.State().path.get()) {
            for (const Cell& c : *path) {
                m_cells.insert(m_cells.end(), {c.x, c.y});
            }
        }
        return View(m_cells.data(), m_cells.size());
    }
    // The displacement grid shown; null without one.
    val DisplacementGrid() const {
        const Matrix* grid = m_web.State().displacement.get();
        if (!m_web.Flags().displacement || grid == nullptr) {
            return val::null();
        }
        return View(grid->data(), static_cast<std::size_t>(grid->Size()));
    }

  private:
    CWebCommands m_web;
    std::vector<std::int32_t> m_cells;
};

val CheckParamsValue(const std::string& probability, const std::string& sizeX,
                     const std::string& sizeY) {
    const ParamsCheck check = CheckParams({probability, sizeX, sizeY});
    val v = val::object();
    v.set("accepted", check.accepted);
    if (check.accepted) {
        v.set("values", ParamsValue(check.values));
        return v;
    }
    constexpr const char* kFields[] = {"probability", "sizeX", "sizeY"};
    v.set("failed", std::string(kFields[static_cast<int>(check.failed)]));
    v.set("message", check.message);
    return v;
}

val ParseSeedValue(const std::string& text) {
    const std::optional<std::uint32_t> seed = ParseSeed(text);
    return seed ? val(*seed) : val::null();
}

// The texts the page shows that live in the C++.
val Texts() {
    val v = val::object();
    v.set("pathNotFound", std::string(kPathNotFound));
    v.set("seedMessage", std::string(kSeedMessage));
    v.set("keyHelpTitle", std::string(kKeyHelpTitle));
    val keys = val::array();
    for (const KeyHelpLine& line : kKeyHelp) {
        val l = val::object();
        l.set("keys", std::string(line.keys));
        l.set("action", std::string(line.action));
        keys.call<void>("push", l);
    }
    v.set("keyHelp", keys);
    return v;
}

// The heap's limit, and what it holds now, in bytes.
double HeapMax() {
    return static_cast<double>(emscripten_get_heap_max());
}
double HeapSize() {
    return static_cast<double>(emscripten_get_heap_size());
}

}  // namespace

EMSCRIPTEN_BINDINGS(feldorin) {
    emscripten::class_<Lattice>("Lattice")
        .constructor<>()
        .function("command", &Lattice::Command)
        .function("acceptParams", &Lattice::AcceptParams)
        .function("seedDialog", &Lattice::SeedDialog)
        .function("acceptSeed", &Lattice::AcceptSeed)
        .function("restore", &Lattice::Restore)
        .function("hasLattice", &Lattice::HasLattice)
        .function("record", &Lattice::Record)
        .function("flags", &Lattice::Flags)
        .function("menuItems", &Lattice::MenuItems)
        .function("renderLine", &Lattice::RenderLine)
        .function("textFields", &Lattice::TextFields)
        .function("pictureX", &Lattice::PictureX)
        .function("pictureY", &Lattice::PictureY)
        .function("picture", &Lattice::Picture)
        .function("labels", &Lattice::Labels)
        .function("colours", &Lattice::Colours)
        .function("maxLabel", &Lattice::MaxLabel)
        .function("clusterCells", &Lattice::ClusterCells)
        .function("pathCells", &Lattice::PathCells)
        .function("displacementGrid", &Lattice::DisplacementGrid);
    emscripten::function("checkParams", &CheckParamsValue);
    emscripten::function("parseSeed", &ParseSeedValue);
    emscripten::function("formatProbability", &FormatProbability);
    emscripten::function("texts", &Texts);
    emscripten::function("heapMax", &HeapMax);
    emscripten::function("heapSize", &HeapSize);
}

}  // namespace feldorin
