// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace feldorin::outlet_code {

// The values a cell of an OutletTracker's ByteGrid holds while the tracker lives, each a byte.
// Odd values defend, even ones are holes, so one bit reads the ring mask whatever the working
// state of a cell. The border holds 0 (the frame of holes) except beyond the outlet edge, where it
// holds kBand.
using Code = std::uint8_t;
inline constexpr Code kDefender = 1;
inline constexpr Code kDisplaced = 2;
// A dead defender: refused at every test, and kDefender again once the tracker is gone.
inline constexpr Code kDeadDefender = 3;
// A cell found by the current search; left so, once the search is over, in a dead piece, so it
// counts as a dead defender too.
inline constexpr Code kFound = 5;
// The band of defenders beyond the outlet edge: it defends in every ring mask, but no wave or
// search steps onto it.
inline constexpr Code kBand = 7;
// A displaced cell whose parent among the holes is the cell at ring position k around it (a
// border cell of the frame included) holds kVia × (k + 1) + 2: even, so a hole, and above every
// other code.
inline constexpr Code kVia = 16;

// A defender, live, dead or found, as a bit for the ring mask.
constexpr unsigned Defends(Code value) {
    return value & 1u;
}

constexpr Code DisplacedVia(unsigned position) {
    return static_cast<Code>(kVia * (position + 1) + kDisplaced);
}
constexpr bool NamesParent(Code value) {
    return value >= kVia;
}
// The ring position of the parent that a NamesParent value names.
constexpr unsigned ParentPosition(Code value) {
    return value / kVia - 1u;
}

// The value the cell keeps once the tracker is gone: 0, 1 or 2. Every defender is 1 again, every
// hole but 0 displaced. Written without branches, so that the pass that settles a whole grid is
// vectorised.
constexpr std::int32_t Settled(Code value) {
    const std::int32_t hole = value == 0 ? 0 : kDisplaced;
    return Defends(value) != 0 ? kDefender : hole;
}

constexpr bool CodesAreConsistent() {
    for (unsigned k = 0; k < 8; ++k) {
        const Code via = DisplacedVia(k);
        if (Defends(via) || !NamesParent(via) || ParentPosition(via) != k ||
            Settled(via) != kDisplaced) {
            return false;
        }
    }
    for (const Code plain : {Code{0}, kDefender, kDisplaced, kDeadDefender, kFound, kBand}) {
        if (NamesParent(plain)) {
            return false;
        }
    }
    const unsigned defenders =
        Defends(kDefender) & Defends(kDeadDefender) & Defends(kFound) & Defends(kBand);
    const unsigned holes = Defends(0) | Defends(kDisplaced);
    return defenders == 1u && holes == 0u && Settled(kDeadDefender) == kDefender &&
           Settled(kFound) == kDefender && kVia * 8u + kDisplaced <= 0xFFu;
}
static_assert(CodesAreConsistent());

}  // namespace feldorin::outlet_code
