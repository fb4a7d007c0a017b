// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/piece_search.h"

#include <algorithm>

#include "model/displacement/outlet_codes.h"

namespace feldorin {

PieceSearches::PieceSearches(ByteGrid& grid)
    : grid_(grid),
      stride_(static_cast<std::uint32_t>(grid.Stride())),
      lastButOne_(grid.RowBegin(static_cast<std::int32_t>(grid.rows) - 2)),
      outletRow_(grid.RowBegin(static_cast<std::int32_t>(grid.rows) - 1)) {}

void PieceSearches::Search::Begin(std::uint32_t at) {
    top = 0;
    foundCount = 0;
    *Room() = at;
    top = 1;
    start = at;
}

// Gives the neighbours of `at` that hold `from` the value `mark` and pushes them on the search's
// stack: left, right, above, then below, so that pushed last, the step to the right comes first
// and a search heads for the outlet edge. With OutletRow::Stops the cell lies off the outlet edge,
// and a neighbour on it (only the one below can be) is not taken: the answer is whether it holds
// 1. The border never holds 1, so no neighbour needs a bounds test.
//
// Without branches: every neighbour is written on the stack and the top moves past it only when
// it is taken, and every neighbour's byte is stored, changed or not. Whether a neighbour of a
// random lattice's cell defends is a coin toss to the branch predictor. (With the list of found
// cells kept only for a live piece, this took the displacement at 2048², P 0.6, one thread, from
// about 25 to 21 ns a cell.)
template <PieceSearches::OutletRow rule>
bool PieceSearches::TakeNeighbours(Search& search, std::uint32_t at, std::uint8_t from,
                                   std::uint8_t mark) {
    std::uint8_t* g = grid_.data();
    std::uint32_t* const room = search.Room();
    std::uint32_t* top = room;
    // A search's steps note what they find, for Revive.
    constexpr bool note = rule == OutletRow::Stops;
    std::uint32_t* const foundRoom = note ? search.FoundRoom() : nullptr;
    std::uint32_t* found = foundRoom;
    // In arithmetic, which the compiler keeps free of branches (from conditionals it made them).
    const auto visit = [&](std::uint32_t n) {
        const std::uint8_t v = g[n];
        const unsigned take = static_cast<unsigned>(v == from);
        const auto keep = static_cast<std::uint8_t>(take - 1u);  // 0xFF when not taken
        *top = n;
        top += take;
        if constexpr (note) {
            *found = n;
            found += take;
        }
        g[n] = static_cast<std::uint8_t>((v & keep) | (mark & ~keep));
    };
    visit(at - 1);
    visit(at + 1);
    visit(at - stride_);
    if constexpr (rule == OutletRow::Stops) {
        if (at >= lastButOne_) {
            search.top += static_cast<std::size_t>(top - room);
            search.foundCount += static_cast<std::size_t>(found - foundRoom);
            return g[at + stride_] == outlet_code::kDefender;
        }
    }
    visit(at + stride_);
    search.top += static_cast<std::size_t>(top - room);
    if constexpr (note) {
        search.foundCount += static_cast<std::size_t>(found - foundRoom);
    }
    return false;
}

// Takes the cell on top of the search's stack; true when it joins the outlet edge. A search starts
// off the outlet edge and ends when it reaches it, so every cell it takes lies off the edge.
bool PieceSearches::Step(Search& search) {
    const bool reached = TakeNeighbours<OutletRow::Stops>(
        search, search.Pop(), outlet_code::kDefender, outlet_code::kFound);
    // The next cell to take is known now: ask for the rows above and below it, which a search
    // through a large piece seldom finds in cache, and for the two rows after that: a search heads
    // down, so its steps after the next often need them. (At 8192², P 0.6, all cores, the first
    // of them took the displacement from about 1030 to 960 ms, medians of five runs each,
    // alternated; the second took about 3 % off at 2048², P 0.6, one thread, and a third none.)
    if (!search.Empty()) {
        const std::uint8_t* next = grid_.data() + search.cells[search.top - 1];
        __builtin_prefetch(next - stride_);
        __builtin_prefetch(next + stride_);
        __builtin_prefetch(next + 2 * stride_);
        __builtin_prefetch(next + 3 * stride_);
    }
    return reached;
}

bool PieceSearches::Reaches(std::uint32_t start) {
    if (start >= outletRow_) {
        return true;
    }
    Search& search = searches_[0];
    search.Begin(start);
    bool reached = false;
    while (!reached && !search.Empty()) {
        reached = Step(search);
    }
    Revive(search);
    return reached;
}

// Gives every cell the search has found 1 again.
void PieceSearches::Revive(Search& search) {
    std::uint8_t* g = grid_.data();
    g[search.start] = outlet_code::kDefender;
    for (std::size_t k = 0; k < search.foundCount; ++k) {
        g[search.found[k]] = outlet_code::kDefender;
    }
}

// Marks the rest of a dead piece whose search was cut short: the cells still holding 1 that join
// the ones it found.
void PieceSearches::Exhaust(Search& search) {
    while (!search.Empty()) {
        TakeNeighbours<OutletRow::Bounds>(search, search.Pop(), outlet_code::kDefender,
                                          outlet_code::kDeadDefender);
    }
}

// Until a search reaches the outlet edge, or all but one have run dry, they advance one cell each
// in turn: the live piece is searched no further than the largest dead one. Returns the live piece.
int PieceSearches::Race(unsigned count, bool dry[4]) {
    // A piece of its start alone (no neighbour holds 1) is dead without a step: the most common
    // cut, a cell closed in by the one just displaced.
    const std::uint8_t* g = grid_.data();
    unsigned running = count;
    for (unsigned p = 0; p < count; ++p) {
        const std::uint32_t at = searches_[p].start;
        if (g[at - 1] != outlet_code::kDefender && g[at + 1] != outlet_code::kDefender &&
            g[at - stride_] != outlet_code::kDefender &&
            g[at + stride_] != outlet_code::kDefender) {
            dry[p] = true;
            --running;
        }
    }
    if (running == 1) {
        return static_cast<int>(std::find(dry, dry + count, false) - dry);
    }
    for (;;) {
        for (unsigned p = 0; p < count; ++p) {
            if (dry[p]) {
                continue;
            }
            if (searches_[p].Empty()) {
                dry[p] = true;
                if (--running == 1) {
                    int live = -1;
                    for (unsigned q = 0; q < count; ++q) {
                        if (!dry[q]) {
                            live = static_cast<int>(q);
                        }
                    }
                    return live;
                }
            } else if (Step(searches_[p])) {
                return static_cast<int>(p);
            }
        }
    }
}

void PieceSearches::KillAllBut(const std::uint32_t starts[4], unsigned count, int live) {
    for (unsigned p = 0; p < count; ++p) {
        if (static_cast<int>(p) == live) {
            // Its start may lie in the band beyond the outlet edge; nothing of it is searched.
            searches_[p].top = 0;
        } else {
            const std::uint32_t at = starts[p];
            searches_[p].Begin(at);
            grid_.data()[at] = outlet_code::kFound;
        }
    }
    bool dry[4] = {};
    bool raced = false;
    if (live < 0) {
        live = Race(count, dry);
        raced = true;
    }
    for (unsigned p = 0; p < count; ++p) {
        if (static_cast<int>(p) == live) {
            if (raced) {
                Revive(searches_[p]);
            }
        } else if (!dry[p]) {
            Exhaust(searches_[p]);
        }
    }
}

}  // namespace feldorin
