// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/compose_reduced.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "model/core/work_pool.h"

namespace feldorin {

namespace {

// What a pixel's cells hold beside their first occupied one: bits that only ever get set, so a
// group of cells is taken by OR-ing, without a branch, in a loop the compiler can vectorise.
enum Layer : std::uint8_t { kLargest = 1, kDisplaced = 2 };

// Cells of one lattice row taken at once: the pixels they fall in keep their bits and first
// labels in the first cache level, and each row is read forwards in runs of this many cells.
constexpr std::uint32_t kChunkCells = 8192;

struct Colours {
    bool maxCluster;
    const std::uint32_t* table;  // null when there is none
    std::int32_t largest;        // −1 when there is no largest cluster
    std::uint32_t fill;

    std::uint32_t Label(std::int32_t v) const {
        return table != nullptr && v != 0 ? table[static_cast<std::uint32_t>(v - 2)] : kEmptyColour;
    }
    std::uint32_t Of(std::uint8_t layers, std::int32_t first) const {
        if (layers & kDisplaced) {
            return kDisplacedColour | fill;
        }
        if (layers & kLargest) {
            return (maxCluster ? kMaxClusterColour : Label(largest)) | fill;
        }
        return (maxCluster ? kEmptyColour : Label(first)) | fill;
    }
};

// Picture column px: lattice rows [px N, px N + N), each read in storage order, so the first
// occupied cell a pixel meets is its first in storage order too. Each run of a row is first turned
// into a byte of layer bits a cell, which vectorises, then OR-ed a pixel at a time.
template <bool kWithDisplacement>
void ComposeColumn(const Matrix& lattice, const Matrix* displacement, const Colours& colours,
                   std::uint32_t n, std::uint32_t px, std::uint32_t* pixels, std::size_t stride) {
    const std::size_t cols = lattice.cols;
    const std::uint32_t side = ReducedSide(lattice.cols, n);
    const std::uint32_t x0 = px * n;
    const std::uint32_t x1 = std::min(x0 + n, lattice.rows);
    const std::int32_t largest = colours.largest;
    const std::uint32_t chunk = kChunkCells / n;  // pixels
    std::uint8_t cellBits[kChunkCells];
    std::uint8_t layers[kChunkCells / 2];
    std::int32_t first[kChunkCells / 2];
    for (std::uint32_t py0 = 0; py0 < side; py0 += chunk) {
        const std::uint32_t count = std::min(chunk, side - py0);
        const std::size_t y0 = std::size_t{py0} * n;
        const std::size_t length = std::min(std::size_t{count} * n, cols - y0);
        std::fill_n(layers, count, std::uint8_t{0});
        std::fill_n(first, count, 0);
        for (std::uint32_t x = x0; x < x1; ++x) {
            const std::int32_t* values = lattice.data() + std::size_t{x} * cols + y0;
            if constexpr (kWithDisplacement) {
                const std::int32_t* displaced = displacement->data() + std::size_t{x} * cols + y0;
                for (std::size_t j = 0; j < length; ++j) {
                    cellBits[j] = static_cast<std::uint8_t>((values[j] == largest) |
                                                            ((displaced[j] == 2) << 1));
                }
            } else {
                for (std::size_t j = 0; j < length; ++j) {
                    cellBits[j] = static_cast<std::uint8_t>(values[j] == largest);
                }
            }
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::size_t j0 = std::size_t{k} * n;
                const std::size_t j1 = std::min(j0 + n, length);
                std::uint8_t bits = 0;
                for (std::size_t j = j0; j < j1; ++j) {
                    bits |= cellBits[j];
                }
                layers[k] |= bits;
                // Once a pixel has its first occupied cell, later rows cannot change it; at any
                // P worth looking at that is so after a row or two.
                for (std::size_t j = j0; first[k] == 0 && j < j1; ++j) {
                    first[k] = values[j];
                }
            }
        }
        for (std::uint32_t k = 0; k < count; ++k) {
            pixels[std::size_t{py0 + k} * stride + px] = colours.Of(layers[k], first[k]);
        }
    }
}

void DrawPath(const SimulationState& state, std::uint32_t n, std::uint32_t* pixels,
              std::size_t stride, std::uint32_t fill) {
    for (const Cell c : *state.path) {
        pixels[std::size_t(std::uint32_t(c.y) / n) * stride + std::uint32_t(c.x) / n] =
            kPathColour | fill;
    }
}

}  // namespace

void ComposeReduced(const SimulationState& state, DisplayFlags flags, std::uint32_t reduction,
                    std::uint32_t* pixels, std::size_t stride, std::uint32_t fill,
                    std::uint32_t threads) {
    const std::uint32_t* table = nullptr;
    if (!flags.maxCluster && state.colours->Size() != 0) {
        table = state.colours->begin();
    }
    ComposeReducedWith(state, flags, table, reduction, pixels, stride, fill, threads);
}

void ComposeReducedWith(const SimulationState& state, DisplayFlags flags,
                        const std::uint32_t* table, std::uint32_t reduction, std::uint32_t* pixels,
                        std::size_t stride, std::uint32_t fill, std::uint32_t threads) {
    assert(reduction >= 1 && reduction <= kMaxReduction && "a reduction of 1 to 64");
    if (reduction == 1) {
        ComposeImageWith(state, flags, table, pixels, stride, fill);
        return;
    }
    const Matrix& lattice = *state.lattice;
    const std::uint32_t n = reduction;
    assert(stride >= ReducedSide(lattice.rows, n));
    const Colours colours{flags.maxCluster, flags.maxCluster ? nullptr : table,
                          state.maxLabel == 0 ? -1 : state.maxLabel, fill};
    const Matrix* displacement = flags.displacement ? state.displacement.get() : nullptr;
    assert(displacement == nullptr ||
           (displacement->rows == lattice.rows && displacement->cols == lattice.cols));
    // Each task composes picture columns of its own, so the threads never share a word.
    const std::uint32_t columns = ReducedSide(lattice.rows, n);
    const std::uint32_t tasks = std::min(columns, std::max(threads, 1u) * 4);
    WorkPool::Shared().Run(tasks, std::max(threads, 1u), [&](std::uint32_t task) {
        const auto begin = static_cast<std::uint32_t>(std::uint64_t{columns} * task / tasks);
        const auto end = static_cast<std::uint32_t>(std::uint64_t{columns} * (task + 1) / tasks);
        for (std::uint32_t px = begin; px < end; ++px) {
            if (displacement != nullptr) {
                ComposeColumn<true>(lattice, displacement, colours, n, px, pixels, stride);
            } else {
                ComposeColumn<false>(lattice, nullptr, colours, n, px, pixels, stride);
            }
        }
    });
    if (flags.path) {
        DrawPath(state, n, pixels, stride, fill);
    }
}

void ComposeReducedReference(const SimulationState& state, DisplayFlags flags,
                             std::uint32_t reduction, std::uint32_t* pixels, std::size_t stride,
                             std::uint32_t fill) {
    const Matrix& lattice = *state.lattice;
    const std::uint32_t n = reduction;
    const auto X = static_cast<std::int32_t>(lattice.rows);
    const auto Y = static_cast<std::int32_t>(lattice.cols);
    const auto N = static_cast<std::int32_t>(n);
    // Which cells the path takes, cell by cell.
    std::vector<bool> onPath(lattice.Size(), false);
    if (flags.path) {
        for (const Cell c : *state.path) {
            onPath[std::size_t(c.x) * lattice.cols + std::size_t(c.y)] = true;
        }
    }
    for (std::int32_t px = 0; px * N < X; ++px) {
        for (std::int32_t py = 0; py * N < Y; ++py) {
            bool path = false;
            bool displaced = false;
            bool largest = false;
            std::int32_t firstOccupied = 0;
            for (std::int32_t x = px * N; x < std::min(px * N + N, X); ++x) {
                for (std::int32_t y = py * N; y < std::min(py * N + N, Y); ++y) {
                    const std::int32_t v = lattice.Element(x, y);
                    path = path || onPath[std::size_t(x) * lattice.cols + std::size_t(y)];
                    displaced =
                        displaced || (flags.displacement && state.displacement->Element(x, y) == 2);
                    largest = largest || (state.maxLabel != 0 && v == state.maxLabel);
                    if (firstOccupied == 0) {
                        firstOccupied = v;
                    }
                }
            }
            std::uint32_t word = kEmptyColour;
            if (path) {
                word = kPathColour;
            } else if (displaced) {
                word = kDisplacedColour;
            } else if (largest) {
                word = flags.maxCluster ? kMaxClusterColour
                                        : (*state.colours)[std::size_t(state.maxLabel - 2)];
            } else if (firstOccupied != 0 && !flags.maxCluster) {
                word = (*state.colours)[std::size_t(firstOccupied - 2)];
            }
            pixels[std::size_t(py) * stride + std::size_t(px)] = word | fill;
        }
    }
}

}  // namespace feldorin
