// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Internal to the labelling: the cut of a lattice into bands of whole rows.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/core/philox.h"

namespace feldorin {

using Word = std::uint64_t;

constexpr std::uint32_t kWordBits = 64;

inline std::size_t WordsFor(std::uint64_t bits) {
    return static_cast<std::size_t>((bits + kWordBits - 1) / kWordBits);
}

// What the fill draws a cell's occupation from: the window generator, whose draws below
// `threshold` (0 to 32768) occupy, each band starting from its own state; or the counter-based
// generator's occupation stream, whose draws below `philoxThreshold` (0 to 2^32) occupy, cell k
// drawing word k.
struct OccupationFill {
    Generator generator = Generator::Window;
    std::uint32_t threshold = 0;
    std::uint64_t philoxThreshold = 0;
    PhiloxDraws draws;
};

// A band of whole rows, firstRow to endRow − 1, and what its second scan found.
struct Band {
    std::uint32_t firstRow = 0;
    std::uint32_t endRow = 0;
    std::uint32_t start = 0;       // position of the band's first cell
    std::uint32_t startState = 0;  // the generator state before the band's first draw
    std::vector<Word> rows;  // the scans' bits and run starts of two rows (four rows of words)
    std::uint32_t firstLabel = 2;  // the label of the band's first root that stays a root
    // Second scan results.
    std::uint32_t clusters = 0;
    std::uint32_t best = 0;  // cells of the band's first largest cluster less one
    std::uint32_t bestLabel = 0;
    std::uint32_t last = 0;  // cells of the band's last cluster less one
};

// The bands of a lattice of rows × cols cells, top to bottom, covering every row once.
struct BandPlan {
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    std::vector<Band> bands;

    bool Split() const { return bands.size() > 1; }

    // Band k holds rows rows × k / B to rows × (k + 1) / B − 1 (rounded down), so row x lies in
    // band ((x + 1) × B − 1) / rows.
    std::size_t BandIndexOf(std::uint32_t position) const {
        const std::uint64_t x = position / cols;
        const auto k = static_cast<std::size_t>(((x + 1) * bands.size() - 1) / rows);
        assert(bands[k].firstRow <= x && x < bands[k].endRow);
        return k;
    }
};

// `bandCount` bands (1 to rows; none for an empty lattice) of a lattice whose fill starts at
// generator state `seed`, each with its start state and scratch rows. Throws std::bad_alloc.
BandPlan PlanBands(std::uint32_t rows, std::uint32_t cols, std::uint32_t bandCount,
                   std::uint32_t seed);

}  // namespace feldorin
