// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace feldorin {

// What lies beyond a lattice's edges.
//  - Open: nothing; a cluster spans when it touches two opposite edges.
//  - Periodic: the torus. Cell (X − 1, y) touches (0, y) and (x, Y − 1) touches (x, 0), so there
//    are no edges for a path or a displacement to start from, and a cluster percolates when it
//    wraps around the torus.
enum class Boundary : std::uint8_t { Open, Periodic };

}  // namespace feldorin
