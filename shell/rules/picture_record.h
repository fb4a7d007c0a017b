// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "picture/compose_image.h"
#include "shell/rules/lattice_params.h"

namespace feldorin {

// An operation that drew from the generator after the lattice was made, in the order applied:
// a path found ("Путь" or "Найти новый путь") or a displacement run ("Вытеснение").
enum class RecordedOp { Path, Displacement };

// How the picture on show was made: the lattice, its seed, the ops since it was made, the layers
// shown, the zoom (`scale` pixels a cell, or one pixel for `reduction` × `reduction` cells,
// picture/compose_reduced.h, when that is above 1; scale is 1 then) and the colouring of the
// clusters: the calm one by size (picture/calm_colours.h) or the labels' own. The colouring shows
// only in the clusters' layer, so with flags.maxCluster on neither the command nor the fields name
// it.
struct PictureRecord {
    LatticeParams params;
    std::uint32_t seed = 0;
    std::vector<RecordedOp> ops;
    DisplayFlags flags;
    std::uint32_t scale = 1;
    std::uint32_t reduction = 1;
    bool calmColours = false;
};

// The feldorin-cli command line that draws the same picture. render shows the result of the last
// op of each kind, so the ops are cut after the last one whose result is shown; `exact` is false
// when that still leaves an op of a kind the window hides (a path found before the displacement
// shown, with the path display off), which render would draw too.
struct RenderCommand {
    std::string text;
    bool exact = true;
};
RenderCommand RenderCommandLine(const PictureRecord& record);

// The ops the render line names (and the web page's address): up to the last whose result is
// shown.
std::vector<RecordedOp> ShownOps(const PictureRecord& record);
// An op as the render line's --ops names it: "path" or "disp".
std::string_view OpName(RecordedOp op);

// The PNG text fields of a saved picture, key and value. Layers names the base layer first
// (max-cluster, clusters, or calm-clusters in the calm colouring), then the layers over it.
std::vector<std::pair<std::string, std::string>> PictureTextFields(const PictureRecord& record);

// P written so that reading it back gives the same double: the shortest such decimal.
std::string ExactProbability(double p);

// A seed typed into the seed dialog: an unsigned decimal of at most 4294967295, blanks around it
// allowed. Empty when refused.
std::optional<std::uint32_t> ParseSeed(std::string_view text);
inline constexpr std::string_view kSeedMessage = "Введите целое число от 0 до 4294967295.";

}  // namespace feldorin
