// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace feldorin {

// How many samples have a cluster that spans each way: on the open lattice, touching the left
// and right edges (x), the top and bottom ones (y); on the torus, wrapping around x and y. A
// cluster spanning one way and one spanning the other share a cell (the lattice is planar, and
// two such cycles on the torus cross), so `both` is the samples with one cluster doing both.
struct SpanningCounts {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t both = 0;
};

}  // namespace feldorin
