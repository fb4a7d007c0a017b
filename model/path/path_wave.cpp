// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/path/path_wave.h"

#include <algorithm>

#include "model/core/cancellation.h"
#include "model/core/compat.h"

namespace feldorin {

namespace {

constexpr std::uint8_t kUnreached = 1;
// Distance d is held as kCodeOfZero + d mod 3.
constexpr std::uint8_t kCodeOfZero = 2;

constexpr std::uint8_t NextCode(std::uint8_t code) {
    return code == kCodeOfZero + 2 ? kCodeOfZero : static_cast<std::uint8_t>(code + 1);
}
constexpr std::uint8_t PreviousCode(std::uint8_t code) {
    return code == kCodeOfZero ? kCodeOfZero + 2 : static_cast<std::uint8_t>(code - 1);
}
static_assert(NextCode(PreviousCode(kCodeOfZero)) == kCodeOfZero);

// The rows a visit reads lie a whole stride away from the front: fetched this many cells ahead in
// the level they are in cache by the time the cell is visited.
constexpr std::size_t kPrefetchAhead = 32;

struct WaveEnd {
    std::size_t position;
    std::size_t distance;
};

// The wave's first-in first-out queue kept as two lists, the level being visited and the next
// one it pushes: the queue's order is the one list after the other. A level is then a counted
// loop, with no ring to wrap, no test for a level's end or a full queue per cell, and the cell to
// prefetch for at a fixed place ahead (each list ends in kPrefetchAhead copies of a harmless
// position), which is markedly faster than a ring (bench/path_bench.cpp has the figure).
class LevelLists {
  public:
    explicit LevelLists(std::size_t start) {
        std::size_t* const first = Grow(current_, capacityCurrent_, 1);
        first[0] = start;
        std::fill_n(first + 1, kPrefetchAhead, start);
    }

    std::size_t* Current() { return current_.get(); }
    // Room for the pushes of a level of `cells`: at most three each (a visited cell's parent is
    // numbered already, and the inlet's left neighbour is the border), and one more slot, since
    // every neighbour is stored before the test decides whether it stays. What the list held is
    // not kept: a level writes it afresh.
    std::size_t* Next(std::size_t cells) { return Grow(next_, capacityNext_, 3 * cells + 1); }
    // The next level, of `cells` cells, becomes the current one; `pad` fills the slots after it.
    void Advance(std::size_t cells, std::size_t pad) {
        std::fill_n(next_.get() + cells, kPrefetchAhead, pad);
        std::swap(current_, next_);
        std::swap(capacityCurrent_, capacityNext_);
    }

  private:
    static std::size_t* Grow(std::unique_ptr<std::size_t[]>& list, std::size_t& capacity,
                             std::size_t needed) {
        if (capacity < needed) {
            capacity = std::max(needed, 2 * capacity);
            list = MakeUniqueForOverwrite<std::size_t[]>(capacity + kPrefetchAhead);
        }
        return list.get();
    }

    std::unique_ptr<std::size_t[]> current_, next_;
    std::size_t capacityCurrent_ = 0, capacityNext_ = 0;
};

// On one row the inlet lies on the outlet edge itself, and the wave ends at the first neighbour it
// pushes, below or above it (right and left are the border).
WaveEnd OneRowWave(ByteGrid& grid, std::size_t start) {
    std::uint8_t* const g = grid.data();
    g[start] = kCodeOfZero;
    for (const std::size_t n : {start + 1, start - 1}) {
        if (g[n] == kUnreached) {
            g[n] = NextCode(kCodeOfZero);
            return {n, 1};
        }
    }
    return {start, 0};
}

// The reference's wave: neighbours right, left, below, above; a cell is numbered as it is pushed;
// the wave stops at the first pushed cell of the outlet edge, or runs dry (the inlet is the end).
// The tests of the neighbours are as good as random on a random lattice, so a cell is pushed
// without a branch (its position stored, the tail moved on by the test's outcome): at P = 0.7
// the branches cost more than the whole of the rest. With two rows or more no visited cell lies on
// the outlet edge (the wave ends on pushing the first), so only the right neighbour can.
WaveEnd RunWave(ByteGrid& grid, std::size_t start) {
    if (grid.rows == 1) {
        return OneRowWave(grid, start);
    }
    std::uint8_t* const g = grid.data();
    const std::size_t s = grid.Stride();
    const std::size_t outletBegin = grid.RowBegin(static_cast<std::int32_t>(grid.rows) - 1);
    g[start] = kCodeOfZero;
    LevelLists lists(start);
    std::size_t cells = 1;
    std::size_t level = 0;
    std::uint8_t next = NextCode(kCodeOfZero);
    std::uint32_t untilPoll = kCancelPollCells;
    while (cells != 0) {
        const std::size_t* const current = lists.Current();
        std::size_t* const pushed = lists.Next(cells);
        std::size_t tail = 0;
        for (std::size_t i = 0; i < cells;) {
            // The level in runs of at most untilPoll cells, so that the poll is no test per cell.
            const std::size_t runEnd = i + std::min<std::size_t>(cells - i, untilPoll);
            untilPoll -= static_cast<std::uint32_t>(runEnd - i);
            for (; i < runEnd; ++i) {
                const std::uint8_t* ahead = g + current[i + kPrefetchAhead];
                __builtin_prefetch(ahead + s, 1);
                __builtin_prefetch(ahead - s, 1);
                const std::size_t at = current[i];
                std::size_t take = 0;
                // A taken cell holds kUnreached, so adding next − kUnreached gives it its code.
                const auto push = [&](std::size_t n) {
                    const std::uint8_t value = g[n];
                    take = value == kUnreached ? 1 : 0;
                    g[n] = static_cast<std::uint8_t>(value + take * (next - kUnreached));
                    pushed[tail] = n;
                    tail += take;
                };
                push(at + s);
                if ((take & static_cast<std::size_t>(at + s >= outletBegin)) != 0) {
                    return {at + s, level + 1};
                }
                push(at - s);
                push(at + 1);
                push(at - 1);
            }
            if (untilPoll == 0) {
                untilPoll = kCancelPollCells;
                ThrowIfCancelled();
            }
        }
        lists.Advance(tail, start);
        cells = tail;
        ++level;
        next = NextCode(next);
    }
    return {start, 0};
}

}  // namespace

std::unique_ptr<CellPath> ShortestPath(ByteGrid& grid, Cell inlet) {
    const WaveEnd end = RunWave(grid, grid.Position(inlet));
    auto path = std::make_unique<CellPath>(end.distance + 1);
    const std::uint8_t* const g = grid.data();
    const std::size_t s = grid.Stride();
    const std::size_t offsets[4] = {s, 0 - s, 1, 0 - std::size_t{1}};
    std::size_t at = end.position;
    for (std::size_t k = 0;; ++k) {
        (*path)[k] = grid.CellAt(at);
        if (k == end.distance) {
            break;
        }
        const std::uint8_t wanted = PreviousCode(g[at]);
        for (const std::size_t offset : offsets) {
            if (g[at + offset] == wanted) {
                at += offset;
                break;
            }
        }
    }
    return path;
}

std::unique_ptr<CellPath> StraightPathAcross(const Matrix& grid, std::int32_t label, Cell inlet) {
    if (grid.rows < 2) {
        return nullptr;
    }
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(grid.rows); ++x) {
        if (grid.Element(x, inlet.y) != label) {
            return nullptr;
        }
    }
    auto path = std::make_unique<CellPath>(grid.rows);
    for (std::size_t k = 0; k < grid.rows; ++k) {
        (*path)[k] = {static_cast<std::int32_t>(grid.rows - 1 - k), inlet.y};
    }
    return path;
}

}  // namespace feldorin
