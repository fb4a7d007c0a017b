// SPDX-License-Identifier: GPL-3.0-or-later
// What the page's JavaScript sees of the C++: the window's commands (class Lattice, which the
// worker holds), its view (ZoomView), its rules for the dialogs' fields, the record's line,
// fields and address, and its texts. Plain values cross as JavaScript objects; the picture and
// the model's grids as views of the wasm heap, valid until the next call into the module.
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
#include "shell/rules/zoom_view.h"
#include "web/src/page_address.h"
#include "web/src/web_commands.h"
#include "web/src/web_panel.h"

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

// A record as the page keeps it: sizeX, sizeY, probability, seed, ops ("path,disp"), the flags
// maxCluster, path and displacement, scale (1 when absent) and calmColours (false when absent).
// False when its ops cannot be read.
bool ReadRecord(const val& v, PictureRecord& record) {
    record.params = {v["sizeX"].as<std::uint32_t>(), v["sizeY"].as<std::uint32_t>(),
                     v["probability"].as<double>()};
    record.seed = v["seed"].as<std::uint32_t>();
    record.ops.clear();
    if (!ReadOps(v["ops"].as<std::string>(), record.ops)) {
        return false;
    }
    record.flags = {v["maxCluster"].as<bool>(), v["path"].as<bool>(), v["displacement"].as<bool>()};
    const val scale = v["scale"];
    record.scale = scale.isUndefined() ? 1 : scale.as<std::uint32_t>();
    const val calm = v["calmColours"];
    record.calmColours = !calm.isUndefined() && calm.as<bool>();
    return true;
}

val RecordValue(const PictureRecord& record) {
    val v = ParamsValue(record.params);
    v.set("seed", record.seed);
    v.set("ops", OpsText(record.ops));
    v.set("maxCluster", record.flags.maxCluster);
    v.set("path", record.flags.path);
    v.set("displacement", record.flags.displacement);
    v.set("scale", record.scale);
    v.set("calmColours", record.calmColours);
    return v;
}

template <class T>
val View(const T* data, std::size_t count) {
    return val(emscripten::typed_memory_view(count, data));
}

// The worker's handle on one CWebCommands.
class Lattice {
  public:
    val Command(int id) { return OutcomeValue(m_web.Command(id)); }
    val AcceptParams(std::uint32_t x, std::uint32_t y, double p) {
        return OutcomeValue(m_web.AcceptParams({x, y, p}));
    }
    val SeedDialog() { return OutcomeValue(m_web.SeedDialog()); }
    val AcceptSeed(std::uint32_t seed) { return OutcomeValue(m_web.AcceptSeed(seed)); }
    // Null when the record's ops cannot be read. The colouring is the record's too.
    val Restore(const val& record) {
        PictureRecord r;
        if (!ReadRecord(record, r)) {
            return val::null();
        }
        m_panel.SetCalmColours(r.calmColours);
        return OutcomeValue(m_web.Restore(r));
    }
    // The panel's: P from the slider, and the colouring, which draws the picture again.
    val Probability(double p) { return OutcomeValue(m_web.Probability(p)); }
    val SetCalmColours(bool on) {
        m_panel.SetCalmColours(on);
        WebOutcome outcome;
        outcome.pictureChanged = HasLattice();
        return OutcomeValue(outcome);
    }
    // The panel's figures and frames (bindings_panel.cpp); owned by this Lattice.
    CWebPanel* Panel() { return &m_panel; }

    bool HasLattice() const { return m_web.State().lattice != nullptr; }
    // The record of the picture on show at scale 1; null without a lattice.
    val Record() const { return HasLattice() ? RecordValue(m_panel.Record()) : val::null(); }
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

    std::uint32_t PictureX() const { return m_web.PictureX(); }
    std::uint32_t PictureY() const { return m_web.PictureY(); }
    // The picture's bytes, R, G, B, A a pixel: an ImageData's; in the panel's colouring.
    val Picture() {
        const std::vector<std::uint32_t>& words = m_panel.Picture();
        return View(reinterpret_cast<const std::uint8_t*>(words.data()), 4 * words.size());
    }

    // The model's state, for the tests that hold it against feldorin-cli dump; null without a
    // lattice.
    val Labels() const {
        if (!HasLattice()) {
            return val::null();
        }
        const Matrix& lattice = *m_web.State().lattice;
        return View(lattice.data(), static_cast<std::size_t>(lattice.Size()));
    }
    val Colours() const {
        if (!HasLattice()) {
            return val::null();
        }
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
    CWebPanel m_panel{m_web};
    std::vector<std::int32_t> m_cells;
};

// The feldorin-cli render line of a record, and whether it draws exactly its picture.
val RenderLineValue(const val& v) {
    PictureRecord record;
    if (!ReadRecord(v, record)) {
        return val::null();
    }
    const RenderCommand command = RenderCommandLine(record);
    val line = val::object();
    line.set("text", command.text);
    line.set("exact", command.exact);
    return line;
}

// A saved picture's PNG text fields, as [key, value] pairs.
val TextFieldsValue(const val& v) {
    PictureRecord record;
    if (!ReadRecord(v, record)) {
        return val::null();
    }
    val fields = val::array();
    for (const auto& [key, value] : PictureTextFields(record)) {
        val pair = val::array();
        pair.call<void>("push", key);
        pair.call<void>("push", value);
        fields.call<void>("push", pair);
    }
    return fields;
}

val PageAddressValue(const val& v) {
    PictureRecord record;
    return ReadRecord(v, record) ? val(PageAddress(record)) : val::null();
}

// {record} or {message}.
val ReadPageAddressValue(const std::string& fragment) {
    const AddressRead read = ReadPageAddress(fragment);
    val v = val::object();
    if (read.record) {
        v.set("record", RecordValue(*read.record));
    } else {
        v.set("message", read.message);
    }
    return v;
}

// {accepted, values} or {accepted, failed: "probability" | "sizeX" | "sizeY", message}.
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

std::string FormatSizeValue(std::uint32_t n) {
    return FormatSize(n);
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
    v.set("addressMessage", std::string(kAddressMessage));
    v.set("version", std::string(FELDORIN_VERSION_TEXT));
    return v;
}

// The view's positions cross as doubles: JavaScript numbers hold every position of a picture of
// 2^32 cells a side at 64 pixels a cell exactly.
double ZoomOriginX(const ZoomView& view) {
    return static_cast<double>(view.OriginX());
}
double ZoomOriginY(const ZoomView& view) {
    return static_cast<double>(view.OriginY());
}
void ZoomAbout(ZoomView& view, std::uint32_t factor, double anchorX, double anchorY) {
    view.ZoomAbout(factor, static_cast<std::int64_t>(anchorX), static_cast<std::int64_t>(anchorY));
}
void ZoomSteps(ZoomView& view, int steps, double anchorX, double anchorY) {
    view.ZoomSteps(steps, static_cast<std::int64_t>(anchorX), static_cast<std::int64_t>(anchorY));
}
void ZoomPan(ZoomView& view, double dx, double dy) {
    view.Pan(static_cast<std::int64_t>(dx), static_cast<std::int64_t>(dy));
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
        .function("menuItems", &Lattice::MenuItems)
        .function("pictureX", &Lattice::PictureX)
        .function("pictureY", &Lattice::PictureY)
        .function("picture", &Lattice::Picture)
        .function("labels", &Lattice::Labels)
        .function("colours", &Lattice::Colours)
        .function("maxLabel", &Lattice::MaxLabel)
        .function("clusterCells", &Lattice::ClusterCells)
        .function("pathCells", &Lattice::PathCells)
        .function("displacementGrid", &Lattice::DisplacementGrid)
        .function("probability", &Lattice::Probability)
        .function("setCalmColours", &Lattice::SetCalmColours)
        .function("panel", &Lattice::Panel, emscripten::allow_raw_pointers());
    emscripten::class_<ZoomView>("ZoomView")
        .constructor<>()
        .function("factor", &ZoomView::Factor)
        .function("originX", &ZoomOriginX)
        .function("originY", &ZoomOriginY)
        .function("setWindow", &ZoomView::SetWindow)
        .function("setPicture", &ZoomView::SetPicture)
        .function("zoomAbout", &ZoomAbout)
        .function("zoomSteps", &ZoomSteps)
        .function("zoomAtCentre", &ZoomView::ZoomAtCentre)
        .function("zoomToFit", &ZoomView::ZoomToFit)
        .function("pan", &ZoomPan)
        .function("panTenth", &ZoomView::PanTenth);
    emscripten::function("stepZoomFactor", &StepZoomFactor);
    emscripten::function("renderLine", &RenderLineValue);
    emscripten::function("textFields", &TextFieldsValue);
    emscripten::function("pageAddress", &PageAddressValue);
    emscripten::function("readPageAddress", &ReadPageAddressValue);
    emscripten::function("checkParams", &CheckParamsValue);
    emscripten::function("parseSeed", &ParseSeedValue);
    emscripten::function("formatProbability", &FormatProbability);
    emscripten::function("formatSize", &FormatSizeValue);
    emscripten::function("texts", &Texts);
    emscripten::function("heapMax", &HeapMax);
    emscripten::function("heapSize", &HeapSize);
}

}  // namespace feldorin
