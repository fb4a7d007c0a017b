// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/displacement.h"

#include <cassert>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "model/core/byte_grid.h"
#include "model/core/cancellation.h"
#include "model/core/position_queue.h"
#include "model/core/row_bands.h"
#include "model/core/storage_error.h"
#include "model/displacement/outlet_tracker.h"
#include "model/labelling/fast_lattice.h"
#include "model/lattice/lattice.h"
#include "model/path/inlet.h"

namespace feldorin {

namespace {

// The wave of RunDisplacementReference on the tracker's byte grid, with the tracker in place of
// the wave on a scratch copy and a ring of positions in place of the deque: the same visits in
// the same order (right, left, below, above are +stride, −stride, +1, −1). Each neighbour is
// tested after the one before it has been displaced or refused, exactly as the wave on a scratch
// copy sees it. The border never holds 1, so no neighbour needs a bounds test.
// How far ahead in the queue the wave asks for the holes' words around a cell: the front of a
// large lattice's wave outgrows the caches, and the finds of its cuts waited on those words (8
// and 32 measured the same as 16; bench/waves_bench.cpp has the figures). Where the cuts find no
// holes, as in a cluster without holes inside (P 1), the requests are wasted work, a sizeable
// part of the wave; so the wave asks only while the cuts of its last kCancelPollCells cells
// looked holes up.
constexpr std::size_t kPrefetchAhead = 16;

// A cell displaced from its edge neighbour names it as its parent among the holes: the wave's
// neighbours +stride, −stride, +1 and −1 see the front at ring positions 4, 0, 6 and 2 (left,
// right, above and below in ring_shape.h's terms).
template <unsigned position>
using RingPosition = std::integral_constant<unsigned, position>;
constexpr RingPosition<4> kFromLeft;
constexpr RingPosition<0> kFromRight;
constexpr RingPosition<6> kFromAbove;
constexpr RingPosition<2> kFromBelow;

void DisplacementWave(std::uint32_t start, ByteGrid& grid, OutletTracker& tracker) {
    PositionRing ring;
    std::size_t* queue = ring.data();
    std::size_t mask = ring.Mask();
    std::size_t head = 0;
    std::size_t tail = 0;
    queue[tail++] = start;
    std::uint8_t* g = grid.data();
    const std::size_t s = grid.Stride();
    const auto sd = static_cast<std::ptrdiff_t>(s);
    const std::size_t outletRow = tracker.OutletRow();
    std::uint32_t untilPoll = kCancelPollCells;
    bool prefetch = true;
    std::uint64_t finds = tracker.Finds();
    // A cell joins the wave once, as it is displaced, so no more cells than the grid's are taken.
    [[maybe_unused]] std::uint64_t taken = 0;
    while (head != tail) {
        if (--untilPoll == 0) {
            untilPoll = kCancelPollCells;
            taken += kCancelPollCells;
            assert(taken <= grid.Size() && "a cell joins the displacement wave at most once");
            ThrowIfCancelled();
            prefetch = tracker.Finds() != finds;
            finds = tracker.Finds();
        }
        if (tail - head + 4 > mask + 1) {
            tail = ring.Grow(head, tail);
            head = 0;
            queue = ring.data();
            mask = ring.Mask();
        }
        if (prefetch && tail - head > kPrefetchAhead) {
            tracker.Prefetch(static_cast<std::uint32_t>(queue[(head + kPrefetchAhead) & mask]));
        }
        const std::size_t front = queue[head++ & mask];
        // Unrolled, with the front's ring position a constant: over an array of the four steps
        // the compiler built the array anew for every cell and looped over it. The front is a
        // hole of each neighbour's ring, so its byte is not read for the ring mask.
        const auto visit = [&](std::size_t n, auto position) {
            constexpr unsigned from = decltype(position)::value;
            if (g[n] == outlet_code::kDefender &&
                (n < outletRow || OutletTracker::OutletEdgeAccepts(g + n, sd))) {
                queue[tail++ & mask] = n;
                g[n] = outlet_code::DisplacedVia(from);
                tracker.DisplacedFrom(static_cast<std::uint32_t>(n),
                                      OutletTracker::RingMaskAt<from>(g + n, sd));
            }
        };
        visit(front + s, kFromLeft);
        visit(front - s, kFromRight);
        visit(front + 1, kFromAbove);
        visit(front - 1, kFromBelow);
    }
}

// The tracker's positions are 32-bit words.
void RequireWordPositions(const ByteGrid& grid) {
    if constexpr (sizeof(std::size_t) > sizeof(std::uint32_t)) {
        if (grid.Size() > std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1) {
            throw std::bad_alloc();
        }
    }
}

// The displacement on `grid`, its border prepared here; the grid keeps the tracker's working
// values (outlet_code::Settled reads them). Returns the tracker's words, grid.Size() of them.
std::unique_ptr<std::int32_t[]> DisplaceOnBytes(
    ByteGrid& grid, Cell start, std::uint32_t threads,
    std::unique_ptr<std::int32_t[]> words = nullptr,
    OutletTracker::Defenders defenders = OutletTracker::Defenders::AnyShape) {
    RequireWordPositions(grid);
    OutletTracker::PrepareBorder(grid);
    const auto at = static_cast<std::uint32_t>(grid.Position(start));
    OutletTracker tracker(grid, at, threads, std::move(words), defenders);
    if (tracker.StartReaches()) {
        DisplacementWave(at, grid, tracker);
    }
    return tracker.TakeWords();
}

// One row of settled values. The bytes may alias the words as far as the compiler knows, which
// kept the loop scalar and reloading its bound after every store (a sixteenth of a displacement at
// 2048², P 0.7); with the row's pointers restricted and no branch it is vectorised.
void SettleRow(const std::uint8_t* __restrict in, std::int32_t* __restrict out, std::uint32_t n) {
    for (std::uint32_t y = 0; y < n; ++y) {
        out[y] = outlet_code::Settled(in[y]);
    }
}

// Every cell of `out` the settled value of the byte grid's, on up to `threads` threads.
void WriteSettled(const ByteGrid& grid, Matrix& out, std::uint32_t threads) {
    ForRowBands(out.rows, out.cols, threads, [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t x = first; x < last; ++x) {
            SettleRow(grid.data() + grid.RowBegin(static_cast<std::int32_t>(x)) + 1,
                      out.Row(static_cast<std::int32_t>(x)).data(), out.cols);
        }
    });
}

}  // namespace

void RunDisplacement(Cell start, Matrix& grid) {
    RunDisplacementOn(start, grid, 1);
}

void RunDisplacementOn(Cell start, Matrix& grid, std::uint32_t threads) {
    ByteGrid bytes(grid.rows, grid.cols);
    for (std::uint32_t x = 0; x < grid.rows; ++x) {
        const std::int32_t* in = grid.Row(static_cast<std::int32_t>(x)).data();
        std::uint8_t* o = bytes.data() + bytes.RowBegin(static_cast<std::int32_t>(x)) + 1;
        for (std::uint32_t y = 0; y < grid.cols; ++y) {
            o[y] = static_cast<std::uint8_t>(in[y]);
        }
    }
    DisplaceOnBytes(bytes, start, threads);
    WriteSettled(bytes, grid, threads);
}

// Peak working memory: the byte grid and the tracker's words, five bytes a cell. The words, whose
// job is done once the wave is, become the displacement grid's storage: pages already backed in
// place of a fresh grid's, since on a large lattice the kernel's clearing of fresh pages costs a
// displacement on all cores more than any one of its passes. For the same reason the old grid,
// when it came from a displacement of a lattice of this size, gives its storage to the words in
// place of being released: the clearing of the words' fresh pages is a large part of a one-thread
// displacement too (bench/waves_bench.cpp has the figures). So does the grid a new sample of the
// lattice set aside (SimulationState::spareDisplacement).
void InitDisplacement(SimulationState& state) {
    assert(state.boundary == Boundary::Open &&
           "a displacement runs from the left edge to the right, and the torus has none");
    const Matrix& lattice = *state.lattice;
    const std::size_t words = (std::size_t{lattice.rows} + 2) * (std::size_t{lattice.cols} + 2);
    std::unique_ptr<std::int32_t[]> storage;
    for (std::unique_ptr<Matrix>* old : {&state.displacement, &state.spareDisplacement}) {
        if (!storage && *old && (*old)->Capacity() == words) {
            storage = Matrix::TakeStorage(std::move(*old));
        }
        old->reset();
    }
    try {
        const std::uint32_t threads = LatticeThreadsFor(lattice.Size());
        ByteGrid bytes(lattice.rows, lattice.cols);
        bytes.FillFromLattice(lattice, state.maxLabel, threads);
        const Cell inlet{0, DrawInlet(state, state.maxLabel)};
        bytes.data()[bytes.Position(inlet)] = outlet_code::kDisplaced;
        // The defenders are the cells of one cluster.
        auto grid =
            std::make_unique<Matrix>(lattice.rows, lattice.cols,
                                     DisplaceOnBytes(bytes, inlet, threads, std::move(storage),
                                                     OutletTracker::Defenders::OneRegion),
                                     words);
        WriteSettled(bytes, *grid, threads);
        state.displacement = std::move(grid);
    } catch (const std::bad_alloc&) {
        throw StorageError(StorageError::Reason::OutOfMemory, state.lattice->rows,
                           state.lattice->cols);
    }
}

}  // namespace feldorin
