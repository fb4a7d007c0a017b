// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "model/core/cell.h"

namespace feldorin {

// The eight cells around a cell, in turn: right, right-below, below, left-below, left, left-above,
// above, right-above. Even positions share an edge with the centre ("slots"); odd ones are the
// corners between two slots. A ring mask has bit k set when the cell at position k defends.
inline constexpr std::int32_t kRingDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
inline constexpr std::int32_t kRingDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

constexpr Cell RingNeighbour(Cell c, unsigned position) {
    return {c.x + kRingDx[position], c.y + kRingDy[position]};
}

// How the defenders around a cell fall apart when the cell itself is taken away. Two defending
// slots stay joined around the cell when the corner between them defends too. `groups` such
// groups of slots, in turn around the ring; gap j lies between group j and group j + 1 (mod the
// count) and holds at least one hole. The holes of one gap touch one another, so one of them
// stands for the gap (gapCell[j]); gapCells[j] has bit k set for every hole of the gap. When
// gaps ≥ 2, gaps == groups.
struct RingShape {
    std::uint8_t groups = 0;
    std::uint8_t gaps = 0;
    std::uint8_t groupSlot[4] = {};
    std::uint8_t gapCell[4] = {};
    std::uint8_t gapCells[4] = {};
};

constexpr RingShape ShapeOf(unsigned mask) {
    const auto defends = [mask](unsigned p) { return ((mask >> (p & 7u)) & 1u) != 0; };
    const auto holesIn = [&](unsigned from, unsigned to) {
        unsigned bits = 0;
        for (unsigned p = from; p < to; ++p) {
            if (!defends(p)) {
                bits |= 1u << (p & 7u);
            }
        }
        return static_cast<std::uint8_t>(bits);
    };
    const auto firstHole = [&](unsigned from, unsigned to) {
        for (unsigned p = from; p < to; ++p) {
            if (!defends(p)) {
                return static_cast<std::uint8_t>(p & 7u);
            }
        }
        return std::uint8_t{0xFF};
    };
    RingShape shape;
    // A slot that begins a group: it defends and is not joined to the slot before it.
    unsigned first = 8;
    for (unsigned q = 0; q < 8; q += 2) {
        if (defends(q) && !(defends(q + 6) && defends(q + 7))) {
            first = q;
            break;
        }
    }
    if (first == 8) {
        if (mask == 0xFF) {
            // Defenders all round: one group, and the cell becomes a hole of its own.
            shape.groups = 1;
            return shape;
        }
        // No slot defends: all four are holes and touch one another.
        shape.gaps = 1;
        shape.gapCell[0] = 0;
        shape.gapCells[0] = static_cast<std::uint8_t>(~mask);
        return shape;
    }
    unsigned count = 0;
    unsigned last = first;
    shape.groupSlot[count++] = static_cast<std::uint8_t>(first);
    for (unsigned q = first + 2; q < first + 8; q += 2) {
        if (!defends(q)) {
            continue;
        }
        if (!(defends(q - 2) && defends(q - 1))) {
            shape.gapCell[count - 1] = firstHole(last + 1, q);
            shape.gapCells[count - 1] = holesIn(last + 1, q);
            shape.groupSlot[count++] = static_cast<std::uint8_t>(q & 7u);
        }
        last = q;
    }
    shape.gapCell[count - 1] = firstHole(last + 1, first + 8);
    shape.gapCells[count - 1] = holesIn(last + 1, first + 8);
    shape.groups = static_cast<std::uint8_t>(count);
    shape.gaps = static_cast<std::uint8_t>(count);
    return shape;
}

constexpr std::array<RingShape, 256> MakeRingShapes() {
    std::array<RingShape, 256> shapes{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        shapes[mask] = ShapeOf(mask);
    }
    return shapes;
}

inline constexpr std::array<RingShape, 256> kRingShapes = MakeRingShapes();

// The pieces of the defending region around a displaced cell: `pieces` of them (1 when nothing is
// cut, 0 when no slot defends), group a of the ring shape in piece pieceOf[a], and piece p to be
// searched from the slot startSlot[p], the slot of its first group. Pieces are numbered in the
// order of their first groups.
struct RingCut {
    std::uint8_t pieces = 0;
    std::uint8_t pieceOf[4] = {};
    std::uint8_t startSlot[4] = {};
};

// The pieces a cut leaves, from the ring mask and which of its gaps belong to one hole: gap i and
// gap j share a hole exactly when holeOfGap[i] == holeOfGap[j] (entries from `gaps` on are not
// read). Two gaps in one hole make a chord across the ring: the groups on its two sides can no
// longer meet. Groups on the same side of every chord stay joined, as the holes of different
// chords never cross in the plane; a sharing in which they would cross is not a precondition's
// breach but gives no meaningful answer.
constexpr RingCut CutOf(unsigned mask, const std::array<std::uint32_t, 4>& holeOfGap) {
    const RingShape& shape = kRingShapes[mask & 0xFFu];
    RingCut cut;
    if (shape.gaps < 2) {
        cut.pieces = shape.groups;
        cut.startSlot[0] = shape.groupSlot[0];
        return cut;
    }
    const unsigned k = shape.groups;
    // side[a]: the chords that have group a on their far side, one bit each.
    unsigned side[4] = {};
    unsigned chord = 0;
    for (unsigned i = 0; i < k; ++i) {
        for (unsigned j = i + 1; j < k; ++j, ++chord) {
            if (holeOfGap[i] == holeOfGap[j]) {
                for (unsigned a = i + 1; a <= j; ++a) {
                    side[a] |= 1u << chord;
                }
            }
        }
    }
    unsigned pieceSide[4] = {};
    unsigned count = 0;
    for (unsigned a = 0; a < k; ++a) {
        unsigned p = 0;
        while (p < count && pieceSide[p] != side[a]) {
            ++p;
        }
        if (p == count) {
            pieceSide[count] = side[a];
            cut.startSlot[count++] = shape.groupSlot[a];
        }
        cut.pieceOf[a] = static_cast<std::uint8_t>(p);
    }
    cut.pieces = static_cast<std::uint8_t>(count);
    return cut;
}

namespace ring_checks {

constexpr bool EveryGapHasAHole() {
    for (const RingShape& s : kRingShapes) {
        for (unsigned j = 0; j < s.gaps; ++j) {
            if (s.gapCell[j] > 7) {
                return false;
            }
        }
    }
    return true;
}
static_assert(EveryGapHasAHole());
// Right and left only; right, corner and below; four slots and no corner; all round.
static_assert(kRingShapes[0x11].groups == 2 && kRingShapes[0x11].gaps == 2);
static_assert(kRingShapes[0x07].groups == 1 && kRingShapes[0x07].gaps == 1);
static_assert(kRingShapes[0x55].groups == 4);
static_assert(kRingShapes[0xFF].groups == 1 && kRingShapes[0xFF].gaps == 0);
// Right and left with the gaps above and below in one hole: cut in two.
static_assert(CutOf(0x11, {7, 7, 0, 0}).pieces == 2);
static_assert(CutOf(0x11, {7, 8, 0, 0}).pieces == 1);

}  // namespace ring_checks

}  // namespace feldorin
