// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace feldorin::outlet_code {

// The values a grid cell holds while an OutletTracker lives. Odd values defend, even ones are
// holes, so one bit reads the ring mask whatever the working state of a cell.
inline constexpr std::int32_t kDefender = 1;
inline constexpr std::int32_t kDisplaced = 2;
// A dead defender: refused at every test, and kDefender again once the tracker is gone.
inline constexpr std::int32_t kDeadDefender = 3;
// A cell found by the current search.
inline constexpr std::int32_t kFound = 5;
// A displaced cell whose parent among the holes is the cell at ring position k around it (or the
// frame, when that lies outside) holds kVia × (k + 1) + 2: even, so a hole, and above every
// other code.
inline constexpr std::int32_t kVia = 16;

// A defender, live, dead or found, as a bit for the ring mask.
constexpr unsigned Defends(std::int32_t value) {
    return static_cast<unsigned>(value) & 1u;
}

constexpr std::int32_t DisplacedVia(unsigned position) {
    return kVia * static_cast<std::int32_t>(position + 1) + kDisplaced;
}
constexpr bool NamesParent(std::int32_t value) {
    return value >= kVia;
}
// The ring position of the parent that a NamesParent value names.
constexpr unsigned ParentPosition(std::int32_t value) {
    return static_cast<unsigned>(value / kVia - 1);
}

// The value the cell keeps once the tracker is gone.
constexpr std::int32_t Settled(std::int32_t value) {
    if (value == kDeadDefender) {
        return kDefender;
    }
    return NamesParent(value) ? kDisplaced : value;
}

constexpr bool CodesAreConsistent() {
    for (unsigned k = 0; k < 8; ++k) {
        const std::int32_t via = DisplacedVia(k);
        if (Defends(via) || !NamesParent(via) || ParentPosition(via) != k ||
            Settled(via) != kDisplaced) {
            return false;
        }
    }
    for (const std::int32_t plain : {0, kDefender, kDisplaced, kDeadDefender, kFound}) {
        if (NamesParent(plain)) {
            return false;
        }
    }
    const unsigned defenders = Defends(kDefender) & Defends(kDeadDefender) & Defends(kFound);
    const unsigned holes = Defends(0) | Defends(kDisplaced);
    return defenders == 1u && holes == 0u && Settled(kDeadDefender) == kDefender;
}
static_assert(CodesAreConsistent());

}  // namespace feldorin::outlet_code
