// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/core/simulation_state.h"

namespace feldorin {

// The display flags of the window, which the picture depends on.
struct DisplayFlags {
    bool maxCluster = false;
    bool path = false;
    bool displacement = false;
};

// Fixed colours of the picture, as 0x00BBGGRR words.
inline constexpr std::uint32_t kEmptyColour = 0x00000000;
inline constexpr std::uint32_t kMaxClusterColour = 0x00009600;
inline constexpr std::uint32_t kDisplacedColour = 0x00960000;
inline constexpr std::uint32_t kPathColour = 0x000000FF;

// The most pixels a scaled picture may have (a gibibyte of words): the window saves or copies
// none larger, and feldorin-cli renders none larger, which would take hours to encode.
inline constexpr std::uint64_t kMaxScaledPixels = std::uint64_t{1} << 28;

// Composes the X × Y picture of the state, one pixel per cell: pixel (x, y) is written to
// pixels[y × stride + x], so picture row y holds the cells of lattice column y. Three layers:
// the base (each cluster's colour, or green for the largest cluster and black elsewhere when
// flags.maxCluster is on; all black when there is no cluster of two cells), then the displaced
// cells in blue, then the path in red. Every word is OR-ed with `fill`, so a caller can set the
// top byte its image format wants (0 gives plain 0x00BBGGRR words).
//
// Requires `lattice`; `colours` when flags.maxCluster is off; `displacement` when
// flags.displacement is on; `path` when flags.path is on. stride ≥ X.
void ComposeImage(const SimulationState& state, DisplayFlags flags, std::uint32_t* pixels,
                  std::size_t stride, std::uint32_t fill = 0);

// The same picture with `colours` (one word per label, entry k for label k + 2, at least one
// entry per label of the lattice; null when it has none) in place of `state.colours`: the calm
// colouring's way in.
// Same requirements but `state.colours`.
void ComposeImageWith(const SimulationState& state, DisplayFlags flags,
                      const std::uint32_t* colours, std::uint32_t* pixels, std::size_t stride,
                      std::uint32_t fill = 0);

// The same picture drawn layer by layer, one cell at a time: the reference ComposeImage must match
// word for word. Same requirements.
void ComposeImageReference(const SimulationState& state, DisplayFlags flags, std::uint32_t* pixels,
                           std::size_t stride, std::uint32_t fill = 0);

}  // namespace feldorin
