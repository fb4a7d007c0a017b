// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/lattice/lattice.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "model/core/memory.h"
#include "model/core/storage_error.h"
#include "model/core/wave_search.h"
#include "model/labelling/fast_lattice.h"

namespace feldorin {

namespace {

// The visitor of one labelling wave: relabels and pushes the neighbours that still hold 1,
// counting them in `state.clusterCells`. Never stops the wave. On the torus a neighbour beyond an
// edge is the cell across; a cell that is its own neighbour, or the same neighbour twice (a side
// of 1 or 2), is labelled by then and not pushed again.
template <Boundary kBoundary>
struct LabelVisitor {
    SimulationState& state;
    Matrix& lattice;
    // The value written over each 1 the wave reaches. It is 2 or more, so a relabelled cell can no
    // longer pass the test for 1.
    std::int32_t label;

    bool Visit(Cell front, CellQueue& queue);
};

// The cell across the torus's seam for a neighbour one step beyond an edge.
Cell Wrapped(Cell c, const Matrix& lattice) {
    // Signed copies, so that a coordinate of −1 compares as less than 0 and not as a huge unsigned
    // number.
    const auto rows = static_cast<std::int32_t>(lattice.rows);
    const auto cols = static_cast<std::int32_t>(lattice.cols);
    // With 5 rows, x = −1 becomes 4, x = 5 becomes 0 and 0 to 4 stay. One step is all this
    // corrects: −2 would also become 4. With a single row both −1 and 1 become 0, the cell itself.
    c.x = c.x < 0 ? rows - 1 : c.x == rows ? 0 : c.x;
    c.y = c.y < 0 ? cols - 1 : c.y == cols ? 0 : c.y;
    return c;
}

// Writes 0 or 1 into every cell. The window generator advances `state.random` draw by draw, so the
// colours made later continue from where this stops; the counter-based one computes each word from
// its index and leaves `state.random` untouched.
void OccupyCells(SimulationState& state) {
    const double p = state.probability;
    if (state.generator == Generator::Philox) {
        // A copy, so choosing the stream here does not alter the state's own draws.
        PhiloxDraws draws = state.philox;
        draws.stream = PhiloxStream::Occupation;
        const std::uint64_t threshold = PhiloxThreshold(p);
        std::uint64_t k = 0;
        for (std::int32_t& value : *state.lattice) {
            // k is the cell's index in storage order, so a cell's word depends on its position and
            // not on the cells drawn before it.
            value = draws.Word(k++) < threshold ? 1 : 0;
        }
        return;
    }
    for (std::int32_t& value : *state.lattice) {
        value = IsOccupied(state.random, p) ? 1 : 0;
    }
}

// Scans in storage order; the first cell of each cluster met is marked before its wave starts,
// so no cell is pushed twice and the labelling costs one visit per occupied cell.
template <Boundary kBoundary>
std::uint32_t LabelClustersWithin(SimulationState& state) {
    Matrix& lattice = *state.lattice;
    // Compared with `clusterCells`, which leaves out the starting cell: a cluster of three cells
    // counts 2 and a single cell counts 0. Starting at 0 with a strict comparison therefore keeps
    // `maxLabel` at 0 when all clusters are single cells.
    std::uint32_t best = 0;
    std::int32_t next = 2;
    state.maxLabel = 0;
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(lattice.rows); ++x) {
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(lattice.cols); ++y) {
            if (lattice.Element(x, y) != 1) {
                continue;
            }
            lattice.Element(x, y) = next;
            // The visitor only adds to this count, so each wave has to start it from 0.
            state.clusterCells = 0;
            Cell start{x, y};
            LabelVisitor<kBoundary> visitor{state, lattice, next};
            WaveSearch(start, visitor);
            // Strictly greater, so that of several clusters of the greatest size the first one met
            // keeps `maxLabel`.
            if (state.clusterCells > best) {
                best = state.clusterCells;
                state.maxLabel = next;
            }
            ++next;
        }
    }
    // `next` is one past the last label given: after labels 2, 3 and 4 it is 5, which makes 3
    // clusters. An empty lattice gives 0.
    return static_cast<std::uint32_t>(next - 2);
}

template <Boundary kBoundary>
bool LabelVisitor<kBoundary>::Visit(Cell front, CellQueue& queue) {
    for (Cell n : Neighbours(front)) {
        if constexpr (kBoundary == Boundary::Periodic) {
            // Wrapping comes before the bounds test, which would otherwise drop the neighbour
            // across the seam. On the open lattice that test alone discards neighbours beyond an
            // edge.
            n = Wrapped(n, lattice);
        }
        // The bounds test stands first because the element may be read only for a cell inside.
        if (lattice.Inside(n.x, n.y) && lattice.Element(n) == 1) {
            queue.Push(n);
            ++state.clusterCells;
            lattice.Element(n) = label;
        }
    }
    return false;
}

}  // namespace

// Picks the boundary once per lattice, so the wave's inner loop carries no test for it.
std::uint32_t LabelClusters(SimulationState& state) {
    return state.boundary == Boundary::Periodic ? LabelClustersWithin<Boundary::Periodic>(state)
                                                : LabelClustersWithin<Boundary::Open>(state);
}

// Entry 0 belongs to label 2. With the window generator the draws go on from `state.random`, so
// this has to follow the occupation and the labelling that yields the count. The old table goes
// first, so the two never take up memory together, and `colours` stays absent if the new one
// cannot be made.
void BuildColours(SimulationState& state, std::uint32_t labelCount) {
    state.colours.reset();
    auto colours = std::make_unique<ColourTable>(labelCount);
    PhiloxDraws draws = state.philox;
    draws.stream = PhiloxStream::Colour;
    std::uint64_t index = 0;
    for (std::uint32_t& colour : *colours) {
        colour = state.generator == Generator::Philox ? PhiloxColourOf(draws, index++)
                                                      : RandomColour(state.random);
    }
    state.colours = std::move(colours);
}

std::unique_ptr<Matrix> MakeMaxClusterGrid(const SimulationState& state) {
    const Matrix& lattice = *state.lattice;
    auto grid = std::make_unique<Matrix>(lattice.rows, lattice.cols);
    std::int32_t* out = grid->begin();
    for (const std::int32_t value : lattice) {
        *out++ = IsMaxClusterCell(value, state.maxLabel);
    }
    return grid;
}

namespace {

// Whether a cluster (a label other than 0) stands in both lists of cells.
bool SharesACluster(std::vector<std::int32_t> one, const std::vector<std::int32_t>& other) {
    // Sorting the function's own copy leaves the caller's list alone and lets each label of the
    // other list be found by binary search.
    std::sort(one.begin(), one.end());
    return std::any_of(other.begin(), other.end(), [&](std::int32_t label) {
        // Empty cells hold 0 on both edges and would otherwise count as a shared cluster.
        return label != 0 && std::binary_search(one.begin(), one.end(), label);
    });
}

}  // namespace

// Relies on labels being final: two edge cells belong to one cluster exactly when their values are
// equal. With a single row the first and last rows are the same cells, so one occupied cell
// already counts as crossing; the same holds for a single column.
EdgeCrossings AnyClusterCrosses(const SimulationState& state) {
    const Matrix& lattice = *state.lattice;
    const auto rows = static_cast<std::int32_t>(lattice.rows);
    const auto first = lattice.Row(0), last = lattice.Row(rows - 1);
    std::vector<std::int32_t> top, bottom;
    top.reserve(lattice.rows);
    bottom.reserve(lattice.rows);
    for (std::int32_t x = 0; x < rows; ++x) {
        top.push_back(lattice.Row(x).front());
        bottom.push_back(lattice.Row(x).back());
    }
    return {SharesACluster({first.begin(), first.end()}, {last.begin(), last.end()}),
            SharesACluster(std::move(top), bottom)};
}

void ReleaseLattice(SimulationState& state) {
    state.path.reset();
    state.displacement.reset();
    state.spareDisplacement.reset();
    state.colours.reset();
    state.lattice.reset();
    state.maxLabel = 0;
}

void InitializeLatticeReference(SimulationState& state) {
    state.path.reset();
    state.displacement.reset();
    if (state.generator == Generator::Window) {
        state.random.Seed(state.clock());
    }
    state.inletDraws = 0;
    try {
        OccupyCells(state);
        // The labelling runs first, as the argument, and its count sizes the table.
        BuildColours(state, LabelClusters(state));
    } catch (const std::bad_alloc&) {
        const Matrix& lattice = *state.lattice;
        // The sizes are copied out because `lattice` refers to storage that the release below
        // destroys.
        const std::uint32_t rows = lattice.rows, cols = lattice.cols;
        ReleaseLattice(state);
        throw StorageError(StorageError::Reason::OutOfMemory, rows, cols);
    }
}

void InitializeLattice(SimulationState& state) {
    InitializeLatticeFast(state, LatticeThreadsFor(state.lattice->Size()));
}

void CheckLatticeBudget(const SimulationState& state, std::uint32_t rows, std::uint32_t cols,
                        std::uint64_t available, CallerStorage caller) {
    CheckGridSize(rows, cols);
    // Widened to 64 bits before multiplying, since rows × cols may exceed 32. For 1000 × 1000
    // cells and 4 caller bytes per cell this is 12,000,000; an old lattice of that size alone
    // frees 4,000,000, so 8,000,000 must be available.
    const std::uint64_t needed =
        std::uint64_t{rows} * cols * (kLatticeBytesPerCell + caller.bytesPerCell);
    std::uint64_t freed = caller.held;
    for (const Matrix* grid :
         {state.lattice.get(), state.displacement.get(), state.spareDisplacement.get()}) {
        freed += grid ? grid->Size() * sizeof(std::int32_t) : 0;
    }
    // The first comparison keeps the unsigned subtraction from wrapping when the old storage
    // covers the new.
    if (needed > freed && needed - freed > available) {
        throw StorageError(StorageError::Reason::OutOfMemory, rows, cols);
    }
}

// With a `Cell` of eight bytes, no ops cost 4 + 2 + 4 = 10 bytes per cell, a path alone 4 + 2 + 12
// = 18, a displacement alone 4 + 2 + 8 = 14, and both 4 + 2 + 16 = 22.
std::uint64_t LatticeJobBytesPerCell(LatticeOps ops) {
    constexpr std::uint64_t kGrid = sizeof(std::int32_t);
    constexpr std::uint64_t kColours = sizeof(std::uint32_t) / 2;
    constexpr std::uint64_t kPath = sizeof(Cell);
    const std::uint64_t pathOp = kGrid + kPath + (ops.displacement ? kGrid : 0);
    const std::uint64_t displacementOp = 2 * kGrid + (ops.path ? kPath : 0);
    std::uint64_t work = kGrid;  // the labelling's
    work = ops.path ? std::max(work, pathOp) : work;
    work = ops.displacement ? std::max(work, displacementOp) : work;
    return kGrid + kColours + work;
}

std::uint64_t LatticesWithin(std::uint32_t rows, std::uint32_t cols, std::uint64_t bytesPerCell,
                             std::uint64_t overhead, std::uint64_t available) {
    const std::uint64_t one = std::uint64_t{rows} * cols * bytesPerCell + overhead;
    // A lattice that costs nothing sets no limit, and the test avoids dividing by zero. Otherwise
    // the division rounds down: 22,000,000 bytes each in 100,000,000 gives 4.
    return one == 0 ? std::numeric_limits<std::uint64_t>::max() : available / one;
}

void RemakeLattice(SimulationState& state, std::uint32_t rows, std::uint32_t cols) {
    // Everything of the old lattice goes before the new one is made, as the budget counted it.
    ReleaseLattice(state);
    try {
        state.lattice = std::make_unique<Matrix>(rows, cols);
    } catch (const std::bad_alloc&) {  // the matrix's own record, not its storage
        throw StorageError(StorageError::Reason::OutOfMemory, rows, cols);
    }
}

void ReplaceLattice(SimulationState& state, std::uint32_t rows, std::uint32_t cols, double p,
                    CallerStorage caller) {
    // Has to precede the remake: a refusal here leaves the old lattice whole.
    CheckLatticeBudget(state, rows, cols, GrantableMemory(), caller);
    RemakeLattice(state, rows, cols);
    // Set only once the new lattice exists, and before the initialisation that draws with it.
    state.probability = p;
    InitializeLattice(state);
}

void ReplaceLatticeSeeded(SimulationState& state, std::uint32_t rows, std::uint32_t cols, double p,
                          std::uint32_t seed, CallerStorage caller) {
    state.generator = Generator::Window;
    // The seed is captured by value, since the clock outlives this call and is read again at each
    // later initialisation.
    state.clock = [seed] { return seed; };
    ReplaceLattice(state, rows, cols, p, caller);
}

void ReplaceLatticeSample(SimulationState& state, std::uint32_t rows, std::uint32_t cols, double p,
                          std::uint64_t seed, std::uint32_t sample, CallerStorage caller) {
    state.generator = Generator::Philox;
    // The stream named here is only a starting value: the occupation and the colouring each set
    // their own on a copy.
    state.philox = PhiloxDraws{seed, sample, PhiloxStream::Occupation};
    ReplaceLattice(state, rows, cols, p, caller);
}

}  // namespace feldorin
