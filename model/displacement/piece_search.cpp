// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/piece_search.h"

#include "model/displacement/outlet_codes.h"

namespace feldorin {

PieceSearches::PieceSearches(ByteGrid& grid)
    : grid_(grid),
      stride_(static_cast<std::uint32_t>(grid.Stride())),
      lastButOne_(grid.RowBegin(static_cast<std::int32_t>(grid.rows) - 2)),
      outletRow_(grid.RowBegin(static_cast<std::int32_t>(grid.rows) - 1)) {}

void PieceSearches::Search::Begin(std::uint32_t at) {
    stack.clear();
    found.clear();
    stack.push_back(at);
    found.push_back(at);
}

void PieceSearches::Search::Clear() {
    stack.clear();
    found.clear();
}

// Gives the neighbours of `at` that hold 1 the value `mark` and hands each to `take`: left, right,
// above, then below, so that pushed last, the step to the right comes first and a search heads for
// the outlet edge. With OutletRow::Stops the cell lies off the outlet edge, and a neighbour on it
// (only the one below can be) is not taken: the answer is whether it holds 1. The border never
// holds 1, so no neighbour needs a bounds test.
template <PieceSearches::OutletRow rule, class Take>
bool PieceSearches::TakeNeighbours(std::uint32_t at, std::uint8_t mark, Take take) {
    std::uint8_t* g = grid_.data();
    const auto visit = [&](std::uint32_t n) {
        if (g[n] == outlet_code::kDefender) {
            g[n] = mark;
            take(n);
        }
    };
    visit(at - 1);
    visit(at + 1);
    visit(at - stride_);
    if constexpr (rule == OutletRow::Stops) {
        if (at >= lastButOne_) {
            return g[at + stride_] == outlet_code::kDefender;
        }
    }
    visit(at + stride_);
    return false;
}

// Takes the cell on top of the search's stack; true when it joins the outlet edge. A search starts
// off the outlet edge and ends when it reaches it, so every cell it takes lies off the edge.
bool PieceSearches::Step(Search& search) {
    const std::uint32_t at = search.stack.back();
    search.stack.pop_back();
    return TakeNeighbours<OutletRow::Stops>(at, outlet_code::kFound, [&search](std::uint32_t n) {
        search.stack.push_back(n);
        search.found.push_back(n);
    });
}

bool PieceSearches::Reaches(std::uint32_t start) {
    if (start >= outletRow_) {
        return true;
    }
    Search& search = searches_[0];
    search.Begin(start);
    bool reached = false;
    while (!reached && !search.stack.empty()) {
        reached = Step(search);
    }
    Release(search, outlet_code::kDefender);
    return reached;
}

// Gives every cell the search has found the value `value`: 1 for a live piece, kDeadDefender for
// a dead one the search has exhausted.
void PieceSearches::Release(Search& search, std::uint8_t value) {
    std::uint8_t* g = grid_.data();
    for (const std::uint32_t at : search.found) {
        g[at] = value;
    }
}

// Marks the rest of a dead piece whose search was cut short: the cells still holding 1 that join
// the ones it found.
void PieceSearches::Exhaust(Search& search) {
    Release(search, outlet_code::kDeadDefender);
    while (!search.stack.empty()) {
        const std::uint32_t at = search.stack.back();
        search.stack.pop_back();
        TakeNeighbours<OutletRow::Bounds>(
            at, outlet_code::kDeadDefender,
            [&search](std::uint32_t n) { search.stack.push_back(n); });
    }
}

// Until a search reaches the outlet edge, or all but one have run dry, they advance one cell each
// in turn: the live piece is searched no further than the largest dead one. Returns the live piece.
int PieceSearches::Race(unsigned count, bool dry[4]) {
    unsigned running = count;
    for (;;) {
        for (unsigned p = 0; p < count; ++p) {
            if (dry[p]) {
                continue;
            }
            if (searches_[p].stack.empty()) {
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
            // Its start may lie in the band beyond the outlet edge.
            searches_[p].Clear();
        } else {
            const std::uint32_t at = starts[p];
            searches_[p].Begin(at);
            grid_.data()[at] = outlet_code::kFound;
        }
    }
    bool dry[4] = {};
    if (live < 0) {
        live = Race(count, dry);
    }
    for (unsigned p = 0; p < count; ++p) {
        if (static_cast<int>(p) == live) {
            Release(searches_[p], outlet_code::kDefender);
        } else if (dry[p]) {
            Release(searches_[p], outlet_code::kDeadDefender);
        } else {
            Exhaust(searches_[p]);
        }
    }
}

}  // namespace feldorin
