// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/core/byte_grid.h"
#include "model/core/cell.h"

namespace feldorin {

// The searches through the defenders of an OutletTracker's grid (cells holding 1, joined through
// shared edges): whether a region reaches the outlet edge, the grid's last row, and the marking of
// the pieces a cut leaves. Cells are ByteGrid positions; the border never holds 1, so a search
// needs no bounds test. A search gives the cells it finds outlet_code::kFound while it runs; when
// it ends, the cells of a live piece hold 1 again and those of a dead one kFound or
// outlet_code::kDeadDefender (both dead, so a dry search leaves its cells as they are). Its
// queues are no longer than the pieces it searches; std::bad_alloc may escape from them.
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
    // One search of a piece, breadth first: cells[0, tail) is every cell it has found, its start
    // first, and cells[head, tail) those still to take. The queue is never wrapped, so it is the
    // list a live piece is revived from, and the cells taken soon are known far enough ahead to
    // ask for their rows. Past `size` the storage is left unwritten (a vector's resize would
    // write it, and so back pages the search may never use).
    struct Search {
        std::unique_ptr<std::uint32_t[]> cells;
        std::size_t size = 0;
        std::size_t head = 0;
        std::size_t tail = 0;

        void Begin(std::uint32_t at);
        bool Empty() const { return head == tail; }
    };

    // A search as its loops hold it, in registers, with the grid (Search's fields and the
    // searches' own are behind stores to the grid's bytes, which may alias anything, and were
    // reloaded a step).
    struct Cursor;
    struct Walk;

    // Whether a search may step onto the outlet edge: a search for it stops in front of it
    // (Stops), the marking of a dead piece never comes near it (Bounds).
    enum class OutletRow { Stops, Bounds };

    template <OutletRow rule>
    static bool Take(const Walk& walk, Cursor& cursor, std::uint8_t mark);
    static void Grow(Cursor& cursor);
    // How far ahead in its queue a search asks for the rows around a cell.
    static constexpr std::size_t kAhead = 8;

    Walk WalkOf() const;
    int Race(unsigned count, unsigned running, bool dry[4]);
    // Whether no edge neighbour of the cell holds 1.
    bool Alone(std::uint32_t cell) const;
    int RaceTwo(bool dry[4]);
    void Revive(const Search& search);
    void Exhaust(Search& search);

    ByteGrid& grid_;
    const std::uint32_t stride_;
    // The positions of the row just before the outlet edge, and of the outlet edge, begin here.
    const std::size_t lastButOne_;
    const std::size_t outletRow_;
    Search searches_[4];
};

}  // namespace feldorin
