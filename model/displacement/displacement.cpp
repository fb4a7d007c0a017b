// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/displacement.h"

#include <new>

#include "model/core/cancellation.h"
#include "model/core/position_queue.h"
#include "model/core/row_bands.h"
#include "model/core/storage_error.h"
#include "model/displacement/displacement_engine.h"
#include "model/labelling/fast_lattice.h"
#include "model/lattice/lattice.h"
#include "model/path/inlet.h"

namespace feldorin {

namespace {

// A queued cell as one word: x in the high half, y in the low.
std::size_t Pack(Cell c) {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(c.x)) << 32 |
           static_cast<std::uint32_t>(c.y);
}
Cell Unpack(std::size_t w) {
    return {static_cast<std::int32_t>(w >> 32), static_cast<std::int32_t>(w & 0xFFFFFFFFu)};
}

// The wave of RunDisplacementReference, with the tracker in place of the wave on a scratch copy
// and a ring of packed cells in place of the deque: the same visits in the same order. Each
// neighbour is tested after the one before it has been displaced or refused, exactly as the wave
// on a scratch copy sees it.
void DisplacementWave(Cell start, Matrix& grid, OutletTracker& tracker) {
    PositionRing ring;
    std::size_t* queue = ring.data();
    std::size_t mask = ring.Mask();
    std::size_t head = 0;
    std::size_t tail = 0;
    queue[tail++] = Pack(start);
    std::uint32_t untilPoll = kCancelPollCells;
    while (head != tail) {
        if (--untilPoll == 0) {
            untilPoll = kCancelPollCells;
            ThrowIfCancelled();
        }
        if (tail - head + 4 > mask + 1) {
            tail = ring.Grow(head, tail);
            head = 0;
            queue = ring.data();
            mask = ring.Mask();
        }
        const Cell front = Unpack(queue[head++ & mask]);
        for (const Cell& n : Neighbours(front)) {
            if (grid.At(n.x, n.y) == outlet_code::kDefender && tracker.Accepts(n)) {
                queue[tail++ & mask] = Pack(n);
                grid.Element(n) = outlet_code::kDisplaced;
                tracker.Displaced(n);
            }
        }
    }
}

// MakeMaxClusterGrid on up to `threads` threads.
std::unique_ptr<Matrix> MaxClusterGrid(const SimulationState& state, std::uint32_t threads) {
    const Matrix& lattice = *state.lattice;
    auto grid = std::make_unique<Matrix>(lattice.rows, lattice.cols);
    Matrix& out = *grid;
    const std::int32_t label = state.maxLabel;
    ForRowBands(lattice.rows, lattice.cols, threads, [&](std::uint32_t first, std::uint32_t last) {
        const std::size_t from = std::size_t{first} * lattice.cols;
        const std::size_t to = std::size_t{last} * lattice.cols;
        const std::int32_t* in = lattice.data();
        std::int32_t* o = out.data();
        for (std::size_t k = from; k < to; ++k) {
            o[k] = IsMaxClusterCell(in[k], label);
        }
    });
    return grid;
}

}  // namespace

void RunDisplacement(Cell start, Matrix& grid) {
    RunDisplacementOn(start, grid, 1);
}

void RunDisplacementOn(Cell start, Matrix& grid, std::uint32_t threads) {
    OutletTracker tracker(grid, start, threads);
    if (tracker.StartReaches()) {
        DisplacementWave(start, grid, tracker);
    }
}

void InitDisplacement(SimulationState& state) {
    state.displacement.reset();
    try {
        const std::uint32_t threads = LatticeThreadsFor(state.lattice->Size());
        auto grid = MaxClusterGrid(state, threads);
        const Cell inlet{0, DrawInlet(state.random, *grid)};
        grid->Element(inlet) = 2;
        RunDisplacementOn(inlet, *grid, threads);
        state.displacement = std::move(grid);
    } catch (const std::bad_alloc&) {
        throw StorageError(StorageError::Reason::OutOfMemory, state.lattice->rows,
                           state.lattice->cols);
    }
}

}  // namespace feldorin
