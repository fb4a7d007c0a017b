// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/core/byte_grid.h"
#include "model/core/cell.h"

namespace feldorin {

// The searches through the defenders of an OutletTracker's grid (cells holding 1, joined through
// shared edges): whether a region reaches the outlet edge, the grid's last row, and the marking of
// the pieces a cut leaves. Cells are ByteGrid positions; the border never holds 1, so a search
// needs no bounds test. A search gives the cells it finds outlet_code::kFound while it runs and
// leaves each cell holding 1 or outlet_code::kDeadDefender when it ends. Its stacks are no longer
// than the pieces it searches; std::bad_alloc may escape from them.
class PieceSearches {
  public:
    explicit PieceSearches(ByteGrid& grid);

    // Whether the defenders joined to `start`, which holds 1, reach the outlet edge. The grid is
    // as it was afterwards.
    bool Reaches(std::uint32_t start);

    // The `count` (2 to 4) pieces of a cut, searched from starts[p] each: every one but the live
    // one is marked dead. `live` is the piece known to touch the outlet edge or the band beyond
    // it, or −1 when none is known; its start is then found by a race. Every start but the live
    // one holds 1.
    void KillAllBut(const std::uint32_t starts[4], unsigned count, int live);

  private:
    // One search of a piece: the cells still to take, and every cell it has marked kFound.
    struct Search {
        std::vector<std::uint32_t> stack;
        std::vector<std::uint32_t> found;

        void Begin(std::uint32_t at);
        void Clear();
    };

    // Whether a search may step onto the outlet edge: a search for it stops in front of it
    // (Stops), the marking of a dead piece never comes near it (Bounds).
    enum class OutletRow { Stops, Bounds };

    template <OutletRow rule, class Take>
    bool TakeNeighbours(std::uint32_t at, std::uint8_t mark, Take take);
    bool Step(Search& search);
    int Race(unsigned count, bool dry[4]);
    void Release(Search& search, std::uint8_t value);
    void Exhaust(Search& search);

    ByteGrid& grid_;
    const std::uint32_t stride_;
    // The positions of the row just before the outlet edge, and of the outlet edge, begin here.
    const std::size_t lastButOne_;
    const std::size_t outletRow_;
    Search searches_[4];
};

}  // namespace feldorin
