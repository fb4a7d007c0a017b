// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/core/cell.h"
#include "model/core/matrix.h"

namespace feldorin {

// The searches through the defenders of an OutletTracker's grid (cells holding 1, joined through
// shared edges): whether a region reaches the outlet edge x = outlet, and the marking of the
// pieces a cut leaves. A search gives the cells it finds outlet_code::kFound while it runs and
// leaves each cell holding 1 or outlet_code::kDeadDefender when it ends. Its stacks are no longer
// than the pieces it searches; std::bad_alloc may escape from them.
class PieceSearches {
  public:
    PieceSearches(Matrix& grid, std::int32_t outlet);

    // Whether the defenders joined to `start`, which holds 1, reach the outlet edge. The grid is
    // as it was afterwards.
    bool Reaches(Cell start);

    // The `count` (2 to 4) pieces of a cut, searched from starts[p] each: every one but the live
    // one is marked dead. `live` is the piece known to touch the outlet edge or the band beyond
    // it, or −1 when none is known; its start is then found by a race. Every start but the live
    // one holds 1.
    void KillAllBut(const Cell starts[4], unsigned count, int live);

  private:
    // One search of a piece: the cells still to take, and every cell it has marked kFound.
    struct Search {
        std::vector<std::uint32_t> stack;
        std::vector<std::uint32_t> found;

        void Begin(std::uint32_t at);
        void Clear();
    };

    // Whether a search may step onto the outlet edge: a search for it stops in front of it
    // (Stops), the marking of a dead piece just stays inside the grid (Bounds).
    enum class OutletRow { Stops, Bounds };

    std::size_t Index(Cell c) const {
        return static_cast<std::size_t>(c.x) * grid_.cols + static_cast<std::size_t>(c.y);
    }
    template <OutletRow rule, class Take>
    bool TakeNeighbours(std::uint32_t at, std::int32_t mark, Take take);
    bool Step(Search& search);
    int Race(unsigned count, bool dry[4]);
    void Release(Search& search, std::int32_t value);
    void Exhaust(Search& search);

    Matrix& grid_;
    const std::int32_t outlet_;
    Search searches_[4];
};

}  // namespace feldorin
