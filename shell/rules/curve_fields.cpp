// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/curve_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "model/core/compat.h"
#include "model/core/range_values.h"
#include "model/core/split_text.h"
#include "shell/rules/lattice_params.h"
#include "shell/rules/picture_record.h"

namespace feldorin {

namespace {

// Checks the texts of the curve form and turns them into a CurveRun. CheckCurveFields takes the
// fields one after another and stops at the first failure, naming the field and its message. The
// probabilities are parsed item by item, with ParseRange handling those that contain a colon, and
// are then written back as text rather than kept as numbers. Every parser reports failure through
// its result, and a value counts only when that result says so.
std::string Quoted(std::string_view text) {
    return "«" + std::string(text) + "»";
}

std::string Shortest(double v) {
    char text[64];
    // -0 is written as 0: the tool reads either, but the shorter text is the one it echoes.
    const auto written = ToChars(text, text + sizeof text, v + 0.0);
    return {text, written.ptr};
}

// NaN fails both comparisons and so is refused without a test of its own.
bool IsProbability(double p) {
    return p >= 0.0 && p <= 1.0;
}

// Begins with a colon because it is appended straight after the complaint about an item.
const std::string kHint =
    ": ожидались значения от 0 до 1 или диапазоны от:до:шаг через запятую, например "
    "0.55:0.65:0.002 или 0.5,0.6 (десятичный разделитель — точка).";

// One FROM:TO:STEP item, as the tool's text, or the message.
CurveParse<std::string> ParseRange(std::string_view item) {
    CurveParse<std::string> out;
    const std::vector<std::string_view> parts = SplitText(item, ':');
    const std::string range = "P: в диапазоне " + Quoted(item);
    // Exactly two colons are required: 0.55:0.65 gives two parts and is refused, since there is no
    // default step.
    if (parts.size() != 3) {
        out.message = range + " ожидались от:до:шаг, например 0.55:0.65:0.002.";
        return out;
    }
    const std::optional<double> from = ParseReal(parts[0]);
    const std::optional<double> to = ParseReal(parts[1]);
    const std::optional<double> step = ParseReal(parts[2]);
    if (!from || !to || !step) {
        out.message = range + " от, до и шаг должны быть числами (десятичный разделитель — точка).";
        return out;
    }
    if (!IsProbability(*from) || !IsProbability(*to)) {
        out.message = range + " от и до должны лежать от 0 до 1.";
        return out;
    }
    if (*from > *to) {
        out.message = range + " начало больше конца.";
        return out;
    }
    // Written as a negation so that NaN is refused along with 0 and negative steps; an infinite
    // step needs the second test.
    if (!(*step > 0.0) || !std::isfinite(*step)) {
        out.message = range + " шаг должен быть больше 0.";
        return out;
    }
    // Tested before the list is built, so that a tiny step cannot fill the memory. The comparison
    // is >= because a range has one value more than it has steps: 100000 steps would give 100001
    // values. It is made in double, so a huge count needs no conversion to an integer.
    if (RangeSteps(*from, *to, *step) >= static_cast<double>(kMaxCurveRangeValues)) {
        out.message =
            range + " больше " + std::to_string(kMaxCurveRangeValues) + " значений: шаг мал.";
        return out;
    }
    std::vector<double> values;
    AppendRangeValues(*from, *to, *step, values);
    // Finds a value that does not exceed the one before it. Doubles near 0.5 lie about 1.1e-16
    // apart, so a step of 1e-17 there would repeat values. The list serves only this check and is
    // then dropped.
    if (std::adjacent_find(values.begin(), values.end(), std::greater_equal<>()) != values.end()) {
        out.message = range + " шаг так мал, что значения не различить.";
        return out;
    }
    // The range is passed on as a range, not as its values, and the tool expands it again.
    out.value = Shortest(*from) + ':' + Shortest(*to) + ':' + Shortest(*step);
    out.ok = true;
    return out;
}

}  // namespace

CurveParse<std::string> ParseCurveProbabilities(std::string_view text) {
    CurveParse<std::string> out;
    std::string tool;
    for (const std::string_view item : SplitText(text, ',')) {
        std::string itemText;
        // A colon makes the item a range, even a malformed one, so its message speaks of ranges
        // and not of a bad number.
        if (item.find(':') != std::string_view::npos) {
            CurveParse<std::string> range = ParseRange(item);
            if (!range.ok) {
                out.message = std::move(range.message);
                return out;
            }
            itemText = std::move(range.value);
        } else {
            const std::optional<double> p = ParseReal(item);
            if (!p) {
                out.message = "P: " + Quoted(item) + " — не число" + kHint;
                return out;
            }
            if (!IsProbability(*p)) {
                out.message = "P: " + Quoted(item) + " — не от 0 до 1" + kHint;
                return out;
            }
            itemText = Shortest(*p);
        }
        // Puts commas only between items: 0.50,0.55:0.650:0.002 becomes 0.5,0.55:0.65:0.002.
        if (!tool.empty()) {
            tool += ',';
        }
        tool += itemText;
    }
    out.value = std::move(tool);
    out.ok = true;
    return out;
}

std::string CurveSamplesMessage() {
    return "Образцов на P: введите целое число от " + std::to_string(kMinCurveSamples) + " до " +
           std::to_string(kMaxCurveSamples) + ".";
}

CurveCheck CheckCurveFields(const CurveTexts& texts) {
    CurveCheck check;
    CurveParse<std::vector<CurveSize>> sizes = ParseCurveSizes(texts.sizes);
    if (!sizes.ok) {
        check.failed = CurveField::Sizes;
        check.message = std::move(sizes.message);
        return check;
    }
    const UnsignedText samples = ParseUnsigned(texts.samples);
    // The flags are tested before the value, which is compared with the limits only when the text
    // was a number that fits. Both 0 and 1000001 are refused here.
    if (!samples.valid || samples.tooLarge || samples.value < kMinCurveSamples ||
        samples.value > kMaxCurveSamples) {
        check.failed = CurveField::Samples;
        check.message = CurveSamplesMessage();
        return check;
    }
    CurveParse<std::string> probabilities = ParseCurveProbabilities(texts.probabilities);
    if (!probabilities.ok) {
        check.failed = CurveField::Probabilities;
        check.message = std::move(probabilities.message);
        return check;
    }
    const std::optional<std::uint32_t> seed = ParseSeed(texts.seed);
    if (!seed) {
        check.failed = CurveField::Seed;
        check.message = kSeedMessage;
        return check;
    }
    check.accepted = true;
    // Filled only after all four fields have passed; after a failure `run` keeps its defaults and
    // must not be used.
    check.run = {std::move(sizes.value), samples.value, std::move(probabilities.value), *seed};
    return check;
}

}  // namespace feldorin
