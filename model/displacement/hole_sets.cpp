// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/hole_sets.h"

#include <algorithm>

#include "model/core/memory.h"
#include "model/core/row_bands.h"
#include "model/core/work_pool.h"

namespace feldorin {

namespace {

// Before the wave the grid holds only 0, 1 and 2, and the border 0 or the band.
bool IsHole(outlet_code::Code value) {
    return (value & 1u) == 0;
}

std::unique_ptr<std::int32_t[]> ObtainWords(std::size_t count) {
    std::unique_ptr<std::int32_t[]> words(new std::int32_t[count]);
    AdviseLargePages(words.get(), count * sizeof(std::int32_t));
    return words;
}

}  // namespace

HoleSets::HoleSets(ByteGrid& grid)
    : grid_(grid),
      storage_(ObtainWords(grid.Size())),
      work_(reinterpret_cast<std::uint32_t*>(storage_.get())) {
    const auto stride = static_cast<std::uint32_t>(grid.Stride());
    for (unsigned k = 0; k < 8; ++k) {
        // Wrapping arithmetic: a step back is a large unsigned step.
        ringStep_[k] = static_cast<std::uint32_t>(kRingDx[k]) * stride +
                       static_cast<std::uint32_t>(kRingDy[k]);
    }
}

// Before the wave every parent lies in work_.
std::uint32_t HoleSets::FindBefore(std::uint32_t i) {
    std::uint32_t* w = work_;
    while (w[i] != i) {
        w[i] = w[w[i]];
        i = w[i];
    }
    return i;
}

void HoleSets::UniteBefore(std::uint32_t a, std::uint32_t b) {
    a = FindBefore(a);
    b = FindBefore(b);
    if (a < b) {
        work_[b] = a;
    } else if (b < a) {
        work_[a] = b;
    }
}

// One raster pass over rows [first, last): every hole joins the holes among its eight neighbours
// that come before it in storage order, the border's frame cells included, but none of row
// first − 1 (another band's, joined by JoinSeam). The words written are the band's own, and the
// frame's root word is never written, so bands run side by side.
void HoleSets::BuildRows(std::uint32_t first, std::uint32_t last) {
    const std::uint8_t* g = grid_.data();
    std::uint32_t* w = work_;
    const auto s = static_cast<std::uint32_t>(grid_.Stride());
    const std::uint32_t cols = grid_.cols;
    for (std::uint32_t x = first; x < last; ++x) {
        const auto row = static_cast<std::uint32_t>(grid_.RowBegin(static_cast<std::int32_t>(x)));
        // The border cells of the row belong to the frame.
        w[row] = Frame();
        w[row + cols + 1] = Frame();
        const bool upper = x > first;
        for (std::uint32_t i = row + 1; i <= row + cols; ++i) {
            if (!IsHole(g[i])) {
                continue;
            }
            // A new hole takes the parent of a neighbouring hole (no find: that is as good a
            // parent as the root, and a raster pass keeps such trees flat). The cell above
            // touches the other three earlier neighbours, so when it is a hole they already
            // share its set; otherwise only the left or upper-left one and the upper-right one
            // can be apart.
            const bool leftHole = IsHole(g[i - 1]);
            if (upper && IsHole(g[i - s])) {
                w[i] = w[i - s];
                continue;
            }
            const bool upLeftHole = upper && !leftHole && IsHole(g[i - s - 1]);
            const bool upRightHole = upper && IsHole(g[i - s + 1]);
            if (leftHole || upLeftHole) {
                w[i] = w[leftHole ? i - 1 : i - s - 1];
                if (upRightHole) {
                    UniteBefore(i, i - s + 1);
                }
            } else {
                w[i] = upRightHole ? w[i - s + 1] : i;
            }
        }
    }
}

// Joins the holes of row x to those of row x − 1 around them (and to the frame through the
// border cells of row x − 1).
void HoleSets::JoinSeam(std::uint32_t x) {
    const std::uint8_t* g = grid_.data();
    const auto s = static_cast<std::uint32_t>(grid_.Stride());
    const auto row = static_cast<std::uint32_t>(grid_.RowBegin(static_cast<std::int32_t>(x)));
    for (std::uint32_t i = row + 1; i <= row + grid_.cols; ++i) {
        if (!IsHole(g[i])) {
            continue;
        }
        for (const std::uint32_t up : {i - s - 1, i - s, i - s + 1}) {
            if (IsHole(g[up])) {
                UniteBefore(i, up);
            }
        }
    }
}

void HoleSets::Build(std::uint32_t threads) {
    const std::uint64_t byCells =
        std::max<std::uint64_t>(1, std::uint64_t{grid_.rows} * grid_.cols / kMinBandCells);
    const auto bands = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({grid_.rows, byCells, std::uint64_t{threads} * 8}));
    BuildInBands(threads <= 1 ? 1 : bands, threads);
}

void HoleSets::BuildInBands(std::uint32_t bands, std::uint32_t threads) {
    std::uint32_t* w = work_;
    // The row above the grid: the frame.
    std::fill(w, w + grid_.Stride(), Frame());
    const std::uint32_t rows = grid_.rows;
    bands = std::clamp<std::uint32_t>(bands, 1, std::max<std::uint32_t>(rows, 1));
    const auto bandFirst = [rows, bands](std::uint32_t k) {
        return static_cast<std::uint32_t>(std::uint64_t{rows} * k / bands);
    };
    if (bands == 1) {
        BuildRows(0, rows);
    } else {
        WorkPool::Shared().Run(bands, threads,
                               [&](std::uint32_t k) { BuildRows(bandFirst(k), bandFirst(k + 1)); });
    }
    // Row 0 joins the frame above it; every other band its neighbour above.
    for (std::uint32_t k = 0; k < bands; ++k) {
        JoinSeam(bandFirst(k));
    }
}

// Path halving: every node on the way ends up pointing at its grandparent through work_, in the
// one pass that finds the root (a node that pointed at a neighbour through its grid value holds a
// plain 2 again). Full compression walked the way twice and wrote a word even where the parent
// already was the root; halving took about 2 % off the displacement at 2048², P 0.7.
std::uint32_t HoleSets::Find(std::uint32_t i) {
    std::uint8_t* g = grid_.data();
    for (;;) {
        const std::uint32_t parent = Parent(i);
        if (parent == i) {
            return i;
        }
        const std::uint32_t grandparent = Parent(parent);
        if (grandparent == parent) {
            return parent;
        }
        if (outlet_code::NamesParent(g[i])) {
            g[i] = outlet_code::kDisplaced;
        }
        work_[i] = grandparent;
        i = grandparent;
    }
}

void HoleSets::JoinRoots(std::uint32_t i, const std::array<std::uint32_t, 4>& roots,
                         unsigned count) {
    const std::uint32_t root = *std::min_element(roots.begin(), roots.begin() + count);
    work_[i] = root;
    for (unsigned j = 0; j < count; ++j) {
        work_[roots[j]] = root;
    }
}

}  // namespace feldorin
