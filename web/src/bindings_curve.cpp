// SPDX-License-Identifier: GPL-3.0-or-later
// What the page's curve dialog sees of the C++: the window's checks of its fields, the curve pass
// (which the curve worker runs, a size a call), the window's reading of a size's table and its
// writing of the saved one, and the status lines.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "model/core/range_values.h"
#include "shell/rules/curve_fields.h"
#include "shell/rules/curve_status.h"
#include "shell/rules/curve_table.h"
#include "web/src/web_curve.h"

namespace feldorin {

namespace {

using emscripten::val;

// {accepted, run: {sizes: [{x, y}], samples, probabilities, seed}} or
// {accepted, failed: "sizes" | "samples" | "range" | "seed", message}.
val CheckCurveFieldsValue(const std::string& sizes, const std::string& samples,
                          const std::string& range, const std::string& seed) {
    const CurveCheck check = CheckCurveFields({sizes, samples, range, seed});
    val v = val::object();
    v.set("accepted", check.accepted);
    if (!check.accepted) {
        constexpr const char* kFields[] = {"sizes", "samples", "range", "seed"};
        v.set("failed", std::string(kFields[static_cast<int>(check.failed)]));
        v.set("message", check.message);
        return v;
    }
    val run = val::object();
    val list = val::array();
    for (const CurveSize& size : check.run.sizes) {
        val s = val::object();
        s.set("x", size.x);
        s.set("y", size.y);
        list.call<void>("push", s);
    }
    run.set("sizes", list);
    run.set("samples", check.run.samples);
    run.set("probabilities", check.run.probabilities);
    run.set("seed", check.run.seed);
    v.set("run", run);
    return v;
}

// {table} (the tool's CSV of the size), or {error} when its storage could not be had or P has
// more values than the tool takes.
// `onSample(done)` is called after every sample.
val TraceCurveTableValue(std::uint32_t x, std::uint32_t y, const std::string& probabilities,
                         std::uint32_t samples, std::uint32_t seed, val onSample) {
    val v = val::object();
    const std::vector<double> values = ProbabilityValues(probabilities);
    // The dialog checks each range; the tool refuses too many values in all, and so does this.
    if (values.size() > kMaxCurveRangeValues) {
        v.set("error", "P: больше " + std::to_string(kMaxCurveRangeValues) + " значений в сумме.");
        return v;
    }
    try {
        v.set("table", TraceCurveTable(x, y, values, samples, seed,
                                       [&onSample](std::uint32_t done) { onSample(done); }));
    } catch (const std::exception& e) {
        v.set("error", std::string(e.what()));
    }
    return v;
}

// {ok, points: [{p, spanning, spanningLow, spanningHigh, anySpanning, anySpanningLow,
// anySpanningHigh, line}]} or {ok, message}.
val ParseCurveCsvValue(const std::string& text) {
    const CurveParse<std::vector<CurveTablePoint>> read = ParseCurveCsv(text);
    val v = val::object();
    v.set("ok", read.ok);
    v.set("message", read.message);
    val points = val::array();
    for (const CurveTablePoint& point : read.value) {
        val p = val::object();
        p.set("p", point.p);
        p.set("spanning", point.spanning);
        p.set("spanningLow", point.spanningLow);
        p.set("spanningHigh", point.spanningHigh);
        p.set("anySpanning", point.anySpanning);
        p.set("anySpanningLow", point.anySpanningLow);
        p.set("anySpanningHigh", point.anySpanningHigh);
        p.set("line", point.line);
        points.call<void>("push", p);
    }
    v.set("points", points);
    return v;
}

// The saved table of curves given as [{sizeX, sizeY, points: [{line}]}]: the window's bytes.
std::string SizedCurveCsvValue(const val& curves) {
    std::vector<SizedCurve> list;
    const auto count = curves["length"].as<std::uint32_t>();
    for (std::uint32_t i = 0; i < count; ++i) {
        const val c = curves[i];
        SizedCurve curve{c["sizeX"].as<std::uint32_t>(), c["sizeY"].as<std::uint32_t>(), {}};
        const val points = c["points"];
        const auto n = points["length"].as<std::uint32_t>();
        for (std::uint32_t k = 0; k < n; ++k) {
            CurveTablePoint point;
            point.line = points[k]["line"].as<std::string>();
            curve.points.push_back(std::move(point));
        }
        list.push_back(std::move(curve));
    }
    return SizedCurveCsv(list);
}

std::string StatusRunning(std::uint32_t index, std::uint32_t count, std::uint32_t x,
                          std::uint32_t y) {
    return CurveStatusRunning(index, count, x, y);
}
std::string StatusDone(std::uint32_t count) {
    return CurveStatusDone(count);
}
std::string StatusCancelled(std::uint32_t done, std::uint32_t count) {
    return CurveStatusCancelled(done, count);
}
std::string StatusStopped() {
    return std::string(kCurveStatusStopped);
}

}  // namespace

EMSCRIPTEN_BINDINGS(feldorin_curve) {
    emscripten::function("checkCurveFields", &CheckCurveFieldsValue);
    emscripten::function("traceCurveTable", &TraceCurveTableValue);
    emscripten::function("parseCurveCsv", &ParseCurveCsvValue);
    emscripten::function("sizedCurveCsv", &SizedCurveCsvValue);
    emscripten::function("curveStatusRunning", &StatusRunning);
    emscripten::function("curveStatusDone", &StatusDone);
    emscripten::function("curveStatusCancelled", &StatusCancelled);
    emscripten::function("curveStatusStopped", &StatusStopped);
}

}  // namespace feldorin
