#include "compose_image.h"

#include <algorithm>
#include <cassert>

namespace feldorin {

namespace {

// The lattice is stored x-major and the picture row-major, so every layer over the whole grid is
// a transpose; it goes in square tiles so that both sides stay in cache.
constexpr std::uint32_t kTile = 64;

template <class PixelOf>
void TransposeInto(const Matrix& grid, std::uint32_t* pixels, std::size_t stride, PixelOf pixelOf) {
    for (std::uint32_t x0 = 0; x0 < grid.rows; x0 += kTile) {
        const std::uint32_t x1 = std::min(grid.rows, x0 + kTile);
        for (std::uint32_t y0 = 0; y0 < grid.cols; y0 += kTile) {
            const std::uint32_t y1 = std::min(grid.cols, y0 + kTile);
            for (std::uint32_t x = x0; x < x1; ++x) {
                const std::int32_t* column = grid.data() + std::size_t{x} * grid.cols;
                for (std::uint32_t y = y0; y < y1; ++y) {
                    std::uint32_t& pixel = pixels[std::size_t{y} * stride + x];
                    pixel = pixelOf(column[y], pixel);
                }
            }
        }
    }
}

}  // namespace

void ComposeImage(const SimulationState& state, DisplayFlags flags, std::uint32_t* pixels,
                  std::size_t stride, std::uint32_t fill) {
    const Matrix& lattice = *state.lattice;
    assert(stride >= lattice.rows);
    if (flags.maxCluster) {
        // A maxLabel of 0 names no cluster: without it every empty cell would match.
        const std::int32_t label = state.maxLabel == 0 ? -1 : state.maxLabel;
        TransposeInto(lattice, pixels, stride, [=](std::int32_t v, std::uint32_t) {
            return (v == label ? kMaxClusterColour : kEmptyColour) | fill;
        });
    } else {
        const std::uint32_t* colours = state.colours->begin();
        TransposeInto(lattice, pixels, stride, [=](std::int32_t v, std::uint32_t) {
            return (v == 0 ? kEmptyColour : colours[v - 2]) | fill;
        });
    }
    if (flags.displacement) {
        TransposeInto(*state.displacement, pixels, stride, [=](std::int32_t v, std::uint32_t old) {
            return v == 2 ? kDisplacedColour | fill : old;
        });
    }
    if (flags.path) {
        for (const Cell c : *state.path) {
            pixels[std::size_t(c.y) * stride + std::size_t(c.x)] = kPathColour | fill;
        }
    }
}

}  // namespace feldorin
