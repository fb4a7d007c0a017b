// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/path/path_wave.h"

#include "model/core/cancellation.h"
#include "model/core/position_queue.h"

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
// the queue they are in cache by the time the cell is visited.
constexpr std::size_t kPrefetchAhead = 16;

struct WaveEnd {
    std::size_t position;
    std::size_t distance;
};

// The reference's wave: neighbours right, left, below, above; a cell is numbered as it is pushed;
// the wave stops at the first pushed cell of the outlet edge, or runs dry (the inlet is the end).
// The tests of the neighbours are as good as random on a random lattice, so a cell is pushed
// without a branch (its position stored, the tail moved on by the test's outcome): at P = 0.7
// the branches cost more than the whole of the rest.
WaveEnd RunWave(ByteGrid& grid, std::size_t start) {
    std::uint8_t* const g = grid.data();
    const std::size_t s = grid.Stride();
    const std::size_t offsets[4] = {s, 0 - s, 1, 0 - std::size_t{1}};
    const std::size_t outletBegin = grid.RowBegin(static_cast<std::int32_t>(grid.rows) - 1);
    g[start] = kCodeOfZero;
    PositionRing ring;
    std::size_t* queue = ring.data();
    std::size_t mask = ring.Mask();
    std::size_t head = 0;
    std::size_t tail = 0;
    queue[tail++] = start;
    std::size_t level = 0;
    std::size_t levelEnd = tail;  // the queue index after the last cell of the current level
    std::uint8_t next = NextCode(kCodeOfZero);
    std::uint32_t untilPoll = kCancelPollCells;
    while (head != tail) {
        if (--untilPoll == 0) {
            untilPoll = kCancelPollCells;
            ThrowIfCancelled();
        }
        if (head == levelEnd) {
            ++level;
            levelEnd = tail;
            next = NextCode(next);
        }
        if (tail - head + 4 > mask + 1) {
            levelEnd -= head;
            tail = ring.Grow(head, tail);
            head = 0;
            queue = ring.data();
            mask = ring.Mask();
        }
        if (tail - head > kPrefetchAhead) {
            const std::uint8_t* ahead = g + queue[(head + kPrefetchAhead) & mask];
            __builtin_prefetch(ahead + s, 1);
            __builtin_prefetch(ahead - s, 1);
        }
        const std::size_t at = queue[head++ & mask];
        for (const std::size_t offset : offsets) {
            const std::size_t n = at + offset;
            const std::uint8_t value = g[n];
            const std::size_t take = value == kUnreached ? 1 : 0;
            // A taken cell holds kUnreached, so adding next − kUnreached gives it its code.
            g[n] = static_cast<std::uint8_t>(value + take * (next - kUnreached));
            queue[tail & mask] = n;
            tail += take;
            if ((take & static_cast<std::size_t>(n >= outletBegin)) != 0) {
                return {n, level + 1};
            }
        }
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
