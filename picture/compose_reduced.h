// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/core/simulation_state.h"
#include "picture/compose_image.h"

namespace feldorin {

// The largest number of cells along a side that one pixel of a reduced picture covers.
inline constexpr std::uint32_t kMaxReduction = 64;

// The pixels along a side of `cells` cells when one pixel covers `reduction` of them: the last
// pixel covers the cells left over. reduction ≥ 1.
constexpr std::uint32_t ReducedSide(std::uint32_t cells, std::uint32_t reduction) {
    return cells / reduction + (cells % reduction != 0 ? 1 : 0);
}

// Composes the picture of the X × Y state at one pixel for N × N cells (N = `reduction`, 1 to
// kMaxReduction): ReducedSide(X, N) × ReducedSide(Y, N) pixels, pixel (px, py) written to
// pixels[py × stride + px] and covering the cells x in [px N, min(px N + N, X)), y in
// [py N, min(py N + N, Y)). A pixel takes the first of these that any of its cells has: a cell of
// the path (flags.path), a displaced cell (flags.displacement), a cell of the largest cluster
// (green with flags.maxCluster, else its colour), then the colour of its first occupied cell in
// storage order (x-major: least x, then least y; black with flags.maxCluster), then black; so the
// path and the displacement stay in sight at any reduction. At N = 1 it is ComposeImage's picture.
// Every word is OR-ed with `fill`.
//
// Requires what ComposeImage does, and stride ≥ ReducedSide(X, N). Runs on up to `threads`
// threads of the shared work pool; the picture does not depend on their number. Costs one pass
// over the lattice (and the displacement grid when shown) and a word per pixel.
void ComposeReduced(const SimulationState& state, DisplayFlags flags, std::uint32_t reduction,
                    std::uint32_t* pixels, std::size_t stride, std::uint32_t fill = 0,
                    std::uint32_t threads = 1);

// The same with `colours` in place of `state.colours`, as ComposeImageWith takes them.
void ComposeReducedWith(const SimulationState& state, DisplayFlags flags,
                        const std::uint32_t* colours, std::uint32_t reduction,
                        std::uint32_t* pixels, std::size_t stride, std::uint32_t fill = 0,
                        std::uint32_t threads = 1);

// The same picture by the rule read literally, pixel by pixel over the cells each covers: the
// reference ComposeReduced must match word for word. Same requirements (one thread); takes a
// flag a cell for the path, and throws std::bad_alloc.
void ComposeReducedReference(const SimulationState& state, DisplayFlags flags,
                             std::uint32_t reduction, std::uint32_t* pixels, std::size_t stride,
                             std::uint32_t fill = 0);

}  // namespace feldorin
