// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/rules/curve_table.h"

namespace feldorin {

// The curve dialog's fields, in the order they are checked (the order of the form).
enum class CurveField { Sizes, Samples, Probabilities, Seed };

struct CurveTexts {
    std::string_view sizes;
    std::string_view samples;
    std::string_view probabilities;
    std::string_view seed;
};

// The samples per P the dialog admits, both limits included.
inline constexpr std::uint32_t kMinCurveSamples = 1;
inline constexpr std::uint32_t kMaxCurveSamples = 1000000;
// The most values one FROM:TO:STEP range may give: the tool's own limit.
inline constexpr std::uint64_t kMaxCurveRangeValues = 100000;

// What a run takes: `probabilities` is the text for the tool's --p, every number in its shortest
// form, so that the tool reads the same values the dialog checked.
struct CurveRun {
    std::vector<CurveSize> sizes;
    std::uint32_t samples = 0;
    std::string probabilities;
    std::uint32_t seed = 0;
};

// The outcome of pressing "Построить": every value, or the first field that failed and the
// warning, in Russian, to show for it.
struct CurveCheck {
    bool accepted = false;
    CurveField failed = CurveField::Sizes;
    std::string message;
    CurveRun run;
};

// The P field: a comma-separated list of values from 0 to 1 and ranges FROM:TO:STEP (FROM not
// above TO, STEP above 0, at most kMaxCurveRangeValues values, each one apart from the last as the
// tool computes them), blanks allowed around each number, a full stop as the decimal separator.
// What it admits is exactly what `feldorin-cli curve --p` admits, so the tool never refuses it.
CurveParse<std::string> ParseCurveProbabilities(std::string_view text);

// Sizes (ParseCurveSizes), samples (kMinCurveSamples to kMaxCurveSamples), P
// (ParseCurveProbabilities), seed (ParseSeed), in that order; the first failure ends the check.
CurveCheck CheckCurveFields(const CurveTexts& texts);

std::string CurveSamplesMessage();

}  // namespace feldorin
