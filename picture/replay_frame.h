// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/core/simulation_state.h"
#include "model/replay/invasion_replay.h"
#include "model/replay/path_replay.h"
#include "picture/compose_image.h"

namespace feldorin {

// The colours of the replays, 0x00BBGGRR: defending cells once cut off from the outlet (amber),
// the cells the path's wave has reached (sky blue) and its present front (white).
inline constexpr std::uint32_t kTrappedColour = 0x0000C8FF;
inline constexpr std::uint32_t kWaveColour = 0x00FFC864;
inline constexpr std::uint32_t kFrontColour = 0x00FFFFFF;
// The front over clusters in other colours: the calm colouring paints the largest cluster, where
// the wave runs, white like kFrontColour.
inline constexpr std::uint32_t kCalmFrontColour = 0x00FF00FF;

// The invasion has order.size() + 1 frames. Frame k < order.size(): the picture with `flags` but
// without the displacement, then the cells order[0..k] displaced and the defending cells cut off
// by step k in kTrappedColour, then the path when flags.path is on. The last frame is the picture
// with the displacement on: ComposeImage with flags.displacement set, pixel for pixel.
//
// Both replays draw the clusters as the window does: in `state.colours`, or in `colours` when it
// is given (one word per label, as ComposeImageWith takes it: the calm colouring), and then the
// last frame is ComposeImageWith with those colours and the path's front is kCalmFrontColour.
std::size_t InvasionFrames(const InvasionReplay& replay);
// Requires what ComposeImage requires with the displacement on; frame ≤ InvasionFrames − 1.
void ComposeInvasionFrame(const SimulationState& state, DisplayFlags flags,
                          const InvasionReplay& replay, std::size_t frame, std::uint32_t* pixels,
                          std::size_t stride, std::uint32_t fill = 0,
                          const std::uint32_t* colours = nullptr);

// The path's wave has Fronts() + 1 frames. Frame k < Fronts(): the picture with `flags` but
// without the path, the fronts before k in kWaveColour and front k in kFrontColour. The last
// frame is the picture with the path on: ComposeImage with flags.path set, pixel for pixel.
std::size_t PathWaveFrames(const PathWaveReplay& wave);
// Requires what ComposeImage requires with the path on; frame ≤ PathWaveFrames − 1.
void ComposePathWaveFrame(const SimulationState& state, DisplayFlags flags,
                          const PathWaveReplay& wave, std::size_t frame, std::uint32_t* pixels,
                          std::size_t stride, std::uint32_t fill = 0,
                          const std::uint32_t* colours = nullptr);

}  // namespace feldorin
