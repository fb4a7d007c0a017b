// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/compose_image.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace feldorin {

namespace {

// The lattice is stored x-major and the picture row-major, so the composition is a transpose, and
// it is bound by memory, not by arithmetic. It goes through tiles of kStrip lattice rows (picture
// columns) by kSpan lattice columns (picture rows) held in the first-level cache: each source row
// of a tile is read forwards as one run while the next tile's runs are prefetched, then each
// picture row of the tile goes out as one run of kStrip pixels, with streaming stores where the
// rows allow them (a picture is written once and not read back before it is painted). Reading or
// writing the picture with its power-of-two stride directly would keep more lines of one cache set
// alive than the cache has ways. Every layer that covers the whole grid is taken in the same
// pass, and each pixel is computed without a branch, since occupied and empty cells alternate at
// random.
constexpr std::uint32_t kStrip = 16;
constexpr std::uint32_t kSpan = 64;
constexpr std::size_t kLine = 64;

void PrefetchRun(const std::int32_t* run, std::uint32_t length) {
    const char* bytes = reinterpret_cast<const char*>(run);
    for (std::size_t at = 0; at < std::size_t{length} * sizeof(std::int32_t); at += kLine) {
        __builtin_prefetch(bytes + at);
    }
}

// The tile as computed: run dx holds picture column x0 + dx, rows y0 to y0 + kSpan − 1. Computing
// along the runs reads and writes contiguously, so the compiler can use vector instructions.
using Tile = std::uint32_t[kStrip][kSpan];

// Writes the tile's `span` picture rows of `width` pixels each, turned back to picture order.
void StoreTile(const Tile& tile, std::uint32_t width, std::uint32_t span, std::uint32_t* out,
               std::size_t stride, bool streaming) {
#if defined(__SSE2__)
    if (width == kStrip && span % 4 == 0) {
        // Blocks of 4 × 4 words turned by unpacking; a picture row gets its kStrip pixels as four
        // 16-byte stores, streaming when each row's run is one whole cache line (a streaming store
        // to part of a line is far slower than a plain one).
        for (std::uint32_t j = 0; j < span; j += 4) {
            std::uint32_t* row = out + std::size_t{j} * stride;
            for (std::uint32_t dx = 0; dx < kStrip; dx += 4) {
                const auto load = [&](std::uint32_t k) {
                    return _mm_load_si128(reinterpret_cast<const __m128i*>(&tile[dx + k][j]));
                };
                const __m128i a = load(0), b = load(1), c = load(2), d = load(3);
                const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
                const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
                const __m128i lines[4] = {
                    _mm_unpacklo_epi64(ab0, cd0), _mm_unpackhi_epi64(ab0, cd0),
                    _mm_unpacklo_epi64(ab1, cd1), _mm_unpackhi_epi64(ab1, cd1)};
                for (std::size_t k = 0; k < 4; ++k) {
                    auto* target = reinterpret_cast<__m128i*>(row + k * stride + dx);
                    if (streaming) {
                        _mm_stream_si128(target, lines[k]);
                    } else {
                        _mm_storeu_si128(target, lines[k]);
                    }
                }
            }
        }
        return;
    }
#else
    (void)streaming;
#endif
    for (std::uint32_t j = 0; j < span; ++j, out += stride) {
        for (std::uint32_t dx = 0; dx < width; ++dx) {
            out[dx] = tile[dx][j];
        }
    }
}

// pixelOf(lattice value, displacement value or 0) gives the pixel's word.
template <class PixelOf>
void ComposeTiles(const Matrix& lattice, const Matrix* displacement, std::uint32_t* pixels,
                  std::size_t stride, PixelOf pixelOf) {
    const std::size_t cols = lattice.cols;
    const std::uint32_t rows = lattice.rows;
    const bool streaming = reinterpret_cast<std::uintptr_t>(pixels) % kLine == 0 &&
                           (stride * sizeof(std::uint32_t)) % kLine == 0;
    alignas(64) Tile tile;
    for (std::size_t y0 = 0; y0 < cols; y0 += kSpan) {
        const auto span = static_cast<std::uint32_t>(std::min<std::size_t>(kSpan, cols - y0));
        for (std::uint32_t x0 = 0; x0 < rows; x0 += kStrip) {
            const std::uint32_t width = std::min(kStrip, rows - x0);
            for (std::uint32_t dx = 0; dx < width; ++dx) {
                const std::size_t at = (std::size_t{x0} + dx) * cols + y0;
                const std::int32_t* values = lattice.data() + at;
                std::uint32_t* run = tile[dx];
                const bool nextTile = x0 + kStrip + dx < rows;
                if (nextTile) {
                    PrefetchRun(values + kStrip * cols, span);
                }
                if (displacement != nullptr) {
                    const std::int32_t* displaced = displacement->data() + at;
                    if (nextTile) {
                        PrefetchRun(displaced + kStrip * cols, span);
                    }
                    for (std::uint32_t j = 0; j < span; ++j) {
                        run[j] = pixelOf(values[j], displaced[j]);
                    }
                } else {
                    for (std::uint32_t j = 0; j < span; ++j) {
                        run[j] = pixelOf(values[j], 0);
                    }
                }
            }
            StoreTile(tile, width, span, pixels + y0 * stride + x0, stride, streaming);
        }
    }
#if defined(__SSE2__)
    if (streaming) {
        _mm_sfence();
    }
#endif
}

// The base colour of a lattice value without a branch: entry v − 2 for a label, black for 0.
inline std::uint32_t ClusterColour(const std::uint32_t* colours, std::int32_t v) {
    const std::uint32_t occupied = 0u - static_cast<std::uint32_t>(v != 0);
    return colours[static_cast<std::uint32_t>(v - 2) & occupied] & occupied;
}

inline std::uint32_t Select(bool condition, std::uint32_t yes, std::uint32_t no) {
    const std::uint32_t mask = condition ? ~0u : 0u;
    return (yes & mask) | (no & ~mask);
}

}  // namespace

void ComposeImage(const SimulationState& state, DisplayFlags flags, std::uint32_t* pixels,
                  std::size_t stride, std::uint32_t fill) {
    const std::uint32_t* table = nullptr;
    if (!flags.maxCluster && state.colours->Size() != 0) {
        table = state.colours->begin();
    }
    ComposeImageWith(state, flags, table, pixels, stride, fill);
}

void ComposeImageWith(const SimulationState& state, DisplayFlags flags, const std::uint32_t* table,
                      std::uint32_t* pixels, std::size_t stride, std::uint32_t fill) {
    const Matrix& lattice = *state.lattice;
    assert(stride >= lattice.rows);
    // A maxLabel of 0 names no cluster: without this every empty cell would match.
    const std::int32_t label = state.maxLabel == 0 ? -1 : state.maxLabel;
    const std::uint32_t green = kMaxClusterColour | fill;
    const std::uint32_t black = kEmptyColour | fill;
    const std::uint32_t blue = kDisplacedColour | fill;
    // Empty cells read entry 0 and mask it off, so an empty table needs a stand-in entry.
    static constexpr std::uint32_t kNoColours[1] = {kEmptyColour};
    const std::uint32_t* colours = kNoColours;
    if (!flags.maxCluster && table != nullptr) {
        colours = table;
    }
    const Matrix* displacement = nullptr;
    if (flags.displacement) {
        displacement = state.displacement.get();
        assert(displacement->rows == lattice.rows && displacement->cols == lattice.cols);
    }
    // The displacement value is 0 when that layer is off, so one rule serves both cases.
    if (flags.maxCluster) {
        ComposeTiles(lattice, displacement, pixels, stride, [=](std::int32_t v, std::int32_t d) {
            return Select(d == 2, blue, Select(v == label, green, black));
        });
    } else {
        ComposeTiles(lattice, displacement, pixels, stride, [=](std::int32_t v, std::int32_t d) {
            return Select(d == 2, blue, ClusterColour(colours, v) | fill);
        });
    }
    if (flags.path) {
        for (const Cell c : *state.path) {
            pixels[std::size_t(c.y) * stride + std::size_t(c.x)] = kPathColour | fill;
        }
    }
}

void ComposeImageReference(const SimulationState& state, DisplayFlags flags, std::uint32_t* pixels,
                           std::size_t stride, std::uint32_t fill) {
    const Matrix& lattice = *state.lattice;
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(lattice.rows); ++x) {
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(lattice.cols); ++y) {
            const std::int32_t v = lattice.Element(x, y);
            std::uint32_t& pixel = pixels[std::size_t(y) * stride + std::size_t(x)];
            if (flags.maxCluster) {
                pixel =
                    state.maxLabel != 0 && v == state.maxLabel ? kMaxClusterColour : kEmptyColour;
            } else {
                pixel = v == 0 ? kEmptyColour : (*state.colours)[std::size_t(v - 2)];
            }
            pixel |= fill;
        }
    }
    if (flags.displacement) {
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(lattice.rows); ++x) {
            for (std::int32_t y = 0; y < static_cast<std::int32_t>(lattice.cols); ++y) {
                if (state.displacement->Element(x, y) == 2) {
                    pixels[std::size_t(y) * stride + std::size_t(x)] = kDisplacedColour | fill;
                }
            }
        }
    }
    if (flags.path) {
        for (const Cell c : *state.path) {
            pixels[std::size_t(c.y) * stride + std::size_t(c.x)] = kPathColour | fill;
        }
    }
}

}  // namespace feldorin
