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
    head = 0;
    tail = 0;
    *Room() = at;
    tail = 1;
}

// Gives the neighbours of `at` that hold `from` the value `mark` and queues them: left, right,
// above, then below. With OutletRow::Stops the cell lies off the outlet edge, and a neighbour on
// it (only the one below can be) is not taken: the answer is whether it holds 1. The border never
// holds 1, so no neighbour needs a bounds test.
//
// Without branches: every neighbour is written at the queue's tail and the tail moves past it only
// when it is taken, and every neighbour's byte is stored, changed or not. Whether a neighbour of a
// random lattice's cell defends is a coin toss to the branch predictor.
template <PieceSearches::OutletRow rule>
bool PieceSearches::TakeNeighbours(Search& search, std::uint32_t at, std::uint8_t from,
                                   std::uint8_t mark) {
    std::uint8_t* g = grid_.data();
    std::uint32_t* const room = search.Room();
    std::uint32_t* top = room;
    // In arithmetic, which the compiler keeps free of branches (from conditionals it made them).
    const auto visit = [&](std::uint32_t n) {
        const std::uint8_t v = g[n];
        const unsigned take = static_cast<unsigned>(v == from);
        const auto keep = static_cast<std::uint8_t>(take - 1u);  // 0xFF when not taken
        *top = n;
        top += take;
        g[n] = static_cast<std::uint8_t>((v & keep) | (mark & ~keep));
    };
    visit(at - 1);
    visit(at + 1);
    visit(at - stride_);
    if constexpr (rule == OutletRow::Stops) {
        if (at >= lastButOne_) {
            search.tail += static_cast<std::size_t>(top - room);
            return g[at + stride_] == outlet_code::kDefender;
        }
    }
    visit(at + stride_);
    search.tail += static_cast<std::size_t>(top - room);
    return false;
}

// Takes the cell at the head of the search's queue; true when it joins the outlet edge. A search
// starts off the outlet edge and ends when it reaches it, so every cell it takes lies off the edge.
//
// The cell some way ahead in the queue has been read when it was queued, its rows above and below
// not: asking for them now overlaps the waits of several steps, where a depth-first search could
// only know its next cell.
bool PieceSearches::Step(Search& search) {
    const std::uint32_t at = search.cells[search.head++];
    const std::size_t ahead = std::min(search.head + kAhead, search.tail - 1);
    const std::uint8_t* next = grid_.data() + search.cells[ahead];
    __builtin_prefetch(next - stride_);
    __builtin_prefetch(next + stride_);
    return TakeNeighbours<OutletRow::Stops>(search, at, outlet_code::kDefender,
                                            outlet_code::kFound);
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
    for (std::size_t k = 0; k < search.tail; ++k) {
        g[search.cells[k]] = outlet_code::kDefender;
    }
}

// Marks the rest of a dead piece whose search was cut short: the cells still holding 1 that join
// the ones it found.
void PieceSearches::Exhaust(Search& search) {
    while (!search.Empty()) {
        TakeNeighbours<OutletRow::Bounds>(search, search.cells[search.head++],
                                          outlet_code::kDefender, outlet_code::kDeadDefender);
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
        const std::uint32_t at = searches_[p].cells[0];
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
            searches_[p].head = searches_[p].tail = 0;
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
