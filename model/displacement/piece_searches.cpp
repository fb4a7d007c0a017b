// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/piece_searches.h"

#include <algorithm>
#include <cassert>

#include "model/displacement/outlet_codes.h"

namespace feldorin {

struct PieceSearches::Cursor {
    Search* search;
    std::uint32_t* cells;
    std::size_t head;
    std::size_t tail;
    // Room for four more cells while the tail is no further.
    std::size_t limit;

    explicit Cursor(Search& s)
        : search(&s), cells(s.cells.get()), head(s.head), tail(s.tail), limit(s.size - 4) {
        if (s.size < 4) {
            limit = 0;
            Grow(*this);
        }
    }
    bool Empty() const { return head == tail; }
    void Close() const {
        search->head = head;
        search->tail = tail;
    }
};

struct PieceSearches::Walk {
    std::uint8_t* g;
    std::size_t stride;
    std::size_t lastButOne;
};

PieceSearches::PieceSearches(ByteGrid& grid)
    : grid_(grid),
      stride_(static_cast<std::uint32_t>(grid.Stride())),
      lastButOne_(grid.RowBegin(static_cast<std::int32_t>(grid.rows) - 2)),
      outletRow_(grid.RowBegin(static_cast<std::int32_t>(grid.rows) - 1)) {}

PieceSearches::Walk PieceSearches::WalkOf() const {
    return {grid_.data(), stride_, lastButOne_};
}

void PieceSearches::Search::Begin(std::uint32_t at) {
    if (size == 0) {
        size = 64;
        cells.reset(new std::uint32_t[size]);
    }
    cells[0] = at;
    head = 0;
    tail = 1;
}

// Doubles the queue's storage; the cells still to take and those taken (a live piece's list)
// are kept.
void PieceSearches::Grow(Cursor& cursor) {
    Search& s = *cursor.search;
    const std::size_t size = 2 * s.size + 64;
    std::unique_ptr<std::uint32_t[]> bigger(new std::uint32_t[size]);
    std::copy(cursor.cells, cursor.cells + cursor.tail, bigger.get());
    s.cells = std::move(bigger);
    s.size = size;
    cursor.cells = s.cells.get();
    cursor.limit = size - 4;
}

// Takes the cell at the head of the queue: gives its neighbours that hold 1 the value `mark` and
// queues them, left, right, above, then below. With OutletRow::Stops the cell lies off the outlet
// edge, and a neighbour on it (only the one below can be) is not taken: the answer is whether it
// holds 1. The border never holds 1, so no neighbour needs a bounds test.
//
// Without branches: every neighbour is written at the queue's tail and the tail moves past it only
// when it is taken, and every neighbour's byte is stored, changed or not. Whether a neighbour of a
// random lattice's cell defends is a coin toss to the branch predictor.
//
// The cell some way ahead in the queue has been read when it was queued, its rows above and below
// not: asking for them now overlaps the waits of several steps, where a depth-first search knew
// only its next cell.
template <PieceSearches::OutletRow rule>
inline __attribute__((always_inline)) bool PieceSearches::Take(const Walk& walk, Cursor& c,
                                                               std::uint8_t mark) {
    if (c.tail > c.limit) [[unlikely]] {
        Grow(c);
    }
    std::uint8_t* const g = walk.g;
    const std::size_t at = c.cells[c.head++];
    const std::uint8_t* next = g + c.cells[std::min(c.head + kAhead, c.tail - 1)];
    __builtin_prefetch(next - walk.stride);
    __builtin_prefetch(next + walk.stride);
    std::uint32_t* top = c.cells + c.tail;
    // In arithmetic, which the compiler keeps free of branches (from conditionals it made them):
    // a taken neighbour's 1 becomes the mark by adding their difference, one instruction.
    const unsigned raise = mark - outlet_code::kDefender;
    const auto visit = [&](std::size_t n) {
        const std::uint8_t v = g[n];
        const unsigned take = static_cast<unsigned>(v == outlet_code::kDefender);
        *top = static_cast<std::uint32_t>(n);
        top += take;
        g[n] = static_cast<std::uint8_t>(v + take * raise);
    };
    visit(at - 1);
    visit(at + 1);
    visit(at - walk.stride);
    if constexpr (rule == OutletRow::Stops) {
        if (at >= walk.lastButOne) {
            c.tail = static_cast<std::size_t>(top - c.cells);
            return g[at + walk.stride] == outlet_code::kDefender;
        }
    }
    visit(at + walk.stride);
    c.tail = static_cast<std::size_t>(top - c.cells);
    return false;
}

bool PieceSearches::Reaches(std::uint32_t start) {
    if (start >= outletRow_) {
        return true;
    }
    Search& search = searches_[0];
    search.Begin(start);
    grid_.data()[start] = outlet_code::kFound;
    const Walk walk = WalkOf();
    Cursor c(search);
    bool reached = false;
    while (!reached && !c.Empty()) {
        reached = Take<OutletRow::Stops>(walk, c, outlet_code::kFound);
    }
    c.Close();
    Revive(search);
    return reached;
}

// Gives every cell the search has found 1 again.
void PieceSearches::Revive(const Search& search) {
    std::uint8_t* g = grid_.data();
    // The bounds held apart from the search: the stores to the bytes would reload them.
    const std::uint32_t* const cells = search.cells.get();
    const std::uint32_t* const end = cells + search.tail;
    for (const std::uint32_t* c = cells; c != end; ++c) {
        g[*c] = outlet_code::kDefender;
    }
}

// Marks the rest of a dead piece whose search was cut short: the cells still holding 1 that join
// the ones it found.
void PieceSearches::Exhaust(Search& search) {
    const Walk walk = WalkOf();
    Cursor c(search);
    while (!c.Empty()) {
        Take<OutletRow::Bounds>(walk, c, outlet_code::kDeadDefender);
    }
    c.Close();
}

// The race of the common cut, two pieces, in one loop body: the two searches' waits overlap,
// with no call and no test of which piece is still running.
int PieceSearches::RaceTwo(bool dry[4]) {
    const Walk walk = WalkOf();
    Cursor a(searches_[0]);
    Cursor b(searches_[1]);
    int live;
    for (;;) {
        if (a.Empty()) {
            dry[0] = true;
            live = 1;
            break;
        }
        if (b.Empty()) {
            dry[1] = true;
            live = 0;
            break;
        }
        if (Take<OutletRow::Stops>(walk, a, outlet_code::kFound)) {
            live = 0;
            break;
        }
        if (Take<OutletRow::Stops>(walk, b, outlet_code::kFound)) {
            live = 1;
            break;
        }
    }
    a.Close();
    b.Close();
    return live;
}

// Until a search reaches the outlet edge, or all but one have run dry, they advance one cell each
// in turn: the live piece is searched no further than the largest dead one. `running` pieces have
// not run dry; returns the live piece.
int PieceSearches::Race(unsigned count, unsigned running, bool dry[4]) {
    if (running == 1) {
        return static_cast<int>(std::find(dry, dry + count, false) - dry);
    }
    if (count == 2) {
        return RaceTwo(dry);
    }
    const Walk walk = WalkOf();
    for (;;) {
        // A pass that takes no cell would be followed by the same pass for ever.
        [[maybe_unused]] bool took = false;
        for (unsigned p = 0; p < count; ++p) {
            if (dry[p]) {
                continue;
            }
            took = true;
            Cursor c(searches_[p]);
            const bool reached = !c.Empty() && Take<OutletRow::Stops>(walk, c, outlet_code::kFound);
            c.Close();
            if (reached) {
                return static_cast<int>(p);
            }
            if (c.Empty()) {
                dry[p] = true;
                if (--running == 1) {
                    return static_cast<int>(std::find(dry, dry + count, false) - dry);
                }
            }
        }
        assert(took && "a race keeps two pieces or more running");
    }
}

bool PieceSearches::Alone(std::uint32_t cell) const {
    const std::uint8_t* at = grid_.data() + cell;
    const std::size_t s = stride_;
    return ((at[-1] == outlet_code::kDefender) | (at[1] == outlet_code::kDefender) |
            (at[-s] == outlet_code::kDefender) | (at[s] == outlet_code::kDefender)) == 0;
}

void PieceSearches::KillAllBut(const std::uint32_t starts[4], unsigned count, int live) {
    // A piece of its start alone (no neighbour holds 1) is dead without a search: the most common
    // cut, a cell closed in by the one just displaced. It lies off the outlet edge (a piece with a
    // cell there is live), so none of its neighbours is the band. Pieces of a cut do not touch,
    // so marking one start leaves the others' tests as they were. The tests are without branches:
    // whether a start is alone is a coin toss to the branch predictor (with branches, the tests
    // were a large share of the race's time).
    bool dry[4] = {};
    unsigned running = 0;
    std::uint8_t* g = grid_.data();
    for (unsigned p = 0; p < count; ++p) {
        if (static_cast<int>(p) == live) {
            // Its start may lie in the band beyond the outlet edge; nothing of it is searched.
            searches_[p].head = searches_[p].tail = 0;
            continue;
        }
        const std::uint32_t at = starts[p];
        const bool alone = Alone(at);
        dry[p] = alone;
        running += !alone;
        if (alone) {
            g[at] = outlet_code::kDeadDefender;
        } else {
            searches_[p].Begin(at);
            g[at] = outlet_code::kFound;
        }
    }
    if (live < 0) {
        live = Race(count, running, dry);
        assert(live >= 0 && static_cast<unsigned>(live) < count &&
               "exactly one piece of a cut joins the outlet edge");
        Revive(searches_[live]);
    }
    // Then one test a piece, mostly passed: which of two pieces raced is live is a coin toss.
    dry[live] = true;
    for (unsigned p = 0; p < count; ++p) {
        if (!dry[p]) {
            Exhaust(searches_[p]);
        }
    }
}

}  // namespace feldorin
