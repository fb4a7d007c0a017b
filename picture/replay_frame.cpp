// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/replay_frame.h"

#include <cassert>

namespace feldorin {

namespace {

// Draws single frames of two replays, an invasion and a path's wave, into the caller's pixels.
// Before its last frame, a replay composes a base picture without the replayed layer and writes
// the cells reached so far over it. The last frame is the base picture alone, with that layer on.
// Each frame is built from the start, so frames may be asked for in any order.
void Put(std::uint32_t* pixels, std::size_t stride, Cell c, std::uint32_t word) {
    pixels[std::size_t(c.y) * stride + std::size_t(c.x)] = word;
}

void ComposeBase(const SimulationState& state, DisplayFlags flags, const std::uint32_t* colours,
                 std::uint32_t* pixels, std::size_t stride, std::uint32_t fill) {
    if (colours != nullptr) {
        ComposeImageWith(state, flags, colours, pixels, stride, fill);
    } else {
        ComposeImage(state, flags, pixels, stride, fill);
    }
}

}  // namespace

std::size_t InvasionFrames(const InvasionReplay& replay) {
    return replay.order.size() + 1;
}

void ComposeInvasionFrame(const SimulationState& state, DisplayFlags flags,
                          const InvasionReplay& replay, std::size_t frame, std::uint32_t* pixels,
                          std::size_t stride, std::uint32_t fill, const std::uint32_t* colours) {
    assert(frame < InvasionFrames(replay));
    if (frame == replay.order.size()) {
        ComposeBase(state, {flags.maxCluster, flags.path, true}, colours, pixels, stride, fill);
        return;
    }
    // The path is off here as well: the cells written below would cover it, so it is drawn again
    // after them.
    ComposeBase(state, {flags.maxCluster, false, false}, colours, pixels, stride, fill);
    // The bound is inclusive: with 5 cells in the order, frames 0 to 4 show 1 to 5 of them and
    // frame 5 is the final picture.
    for (std::size_t k = 0; k <= frame; ++k) {
        Put(pixels, stride, replay.order[k], kDisplacedColour | fill);
    }
    for (const TrappedCell& t : replay.trapped) {
        if (t.step > frame) {
            break;  // by ascending step
        }
        Put(pixels, stride, t.cell, kTrappedColour | fill);
    }
    if (flags.path) {
        for (const Cell c : *state.path) {
            Put(pixels, stride, c, kPathColour | fill);
        }
    }
}

std::size_t PathWaveFrames(const PathWaveReplay& wave) {
    return wave.Fronts() + 1;
}

void ComposePathWaveFrame(const SimulationState& state, DisplayFlags flags,
                          const PathWaveReplay& wave, std::size_t frame, std::uint32_t* pixels,
                          std::size_t stride, std::uint32_t fill, const std::uint32_t* colours) {
    assert(frame < PathWaveFrames(wave));
    if (frame == wave.Fronts()) {
        ComposeBase(state, {flags.maxCluster, true, flags.displacement}, colours, pixels, stride,
                    fill);
        return;
    }
    ComposeBase(state, {flags.maxCluster, false, flags.displacement}, colours, pixels, stride,
                fill);
    const std::uint32_t front = colours != nullptr ? kCalmFrontColour : kFrontColour;
    // Front k is cells[frontStart[k]] up to frontStart[k + 1]. With starts 0, 1, 4, frame 1 paints
    // cell 0 as wave and cells 1 to 3 as front.
    for (std::size_t at = 0; at < wave.frontStart[frame + 1]; ++at) {
        const bool onFront = at >= wave.frontStart[frame];
        Put(pixels, stride, wave.cells[at], (onFront ? front : kWaveColour) | fill);
    }
}

}  // namespace feldorin
