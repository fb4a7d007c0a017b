// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/labelling/fast_lattice.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <memory>
#include <new>
#include <thread>

#include "model/core/random_jump.h"
#include "model/core/storage_error.h"
#include "model/core/work_pool.h"
#include "model/labelling/band_plan.h"
#include "model/labelling/border_links.h"
#include "model/labelling/first_scan.h"
#include "model/labelling/second_scan.h"
#include "model/lattice/lattice.h"

namespace feldorin {

// The labelling, in place in the lattice's own storage.
//
// Clusters are unions of runs: maximal stretches of occupied cells within one row. A run joins the
// runs of the row before that share a column with it, so a union-find over runs finds the clusters
// in one scan. Its nodes live in the lattice itself, in the first cell (the head) of each run,
// named by the head's position p (x × cols + y):
//   - a head holding q + 1 with q < p links to the run whose head is q, a run of the same cluster;
//   - a head holding p + size (> p) is a root: the cluster's size in cells is the excess.
// Unions keep the root with the lower position, so a root is always the head of its cluster's
// first cell in storage order, every link points to an earlier head, and size ≤ N − p keeps every
// value within 32 bits. The other occupied cells hold 1 and empty cells 0, so heads are told apart
// by position alone (an occupied cell whose left neighbour is empty or outside).
//
// The second scan goes through the heads in storage order. A root is the first cell of a cluster
// met, so it takes the next label: exactly the breadth-first scan's numbering, label 2 first. A
// link points to an earlier head, which this scan has already rewritten with its final label, so
// one read resolves it. The largest cluster is the first root of the greatest size of two or more.
//
// Several threads: the rows are cut into bands, each filled (from the generator state the
// sequential fill would have there, the generator being affine), joined on its own and its roots
// counted in a per-band bit set. Bands are then joined at their borders in blocks of 2, 4, 8, ...
// bands, each by the thread that finishes a block's second half. The partition into clusters and
// the root of each (its first cell) do not depend on the order of the joins, so neither do the
// labels. Every link a border join makes is also filed, sorted, with the band of the root it
// turns into a link. Those lists and the bit sets are all the second scans read of another band:
// a band's count of roots is its scan's count less its filed links, which gives every band its
// first label; a link that leaves the band (made only at the borders) is followed through the
// lists to its final root, and that root's label is its band's first label plus the roots before
// it. So the second scans follow the joins with no pass between them, each rewriting only its own
// band's cells.
//
// On the torus the seams are joined after every border, into the same trees and with their links
// filed as a border's are (JoinSeams). Unions keep the earlier root, so a root is still its
// cluster's first cell and every link still points to an earlier head: the second scan numbers
// the torus's clusters in the same order, with no pass of its own, and the count of labels (hence
// of colour draws) is the torus's. The open lattice runs the same code without that step.
//
// The steps: 1. plan the bands (band_plan.h); 2. the first scan and the border joins, and on the
// torus the seams' (first_scan.h), 3. filing their links (border_links.h); 4. the second scan and
// the colours (second_scan.h); 5. the commit to the state, here.
//
// Extra memory: two rows of bits per band and, with several bands, one bit per cell and 12 bytes
// per border link.

namespace {

// Below this many cells per band the hand-out costs more than the band's work.
constexpr std::uint64_t kMinBandCells = std::uint64_t{1} << 16;

// With several threads, the lattice is cut into more bands than threads (up to this many per
// thread, of at least kBandCells cells each), so that a thread that starts late, on a machine busy
// with other work, does fewer bands instead of holding up the rest.
constexpr std::uint32_t kBandsPerThread = 8;
constexpr std::uint64_t kBandCells = std::uint64_t{1} << 16;
// More than this is surely a mistake; it also bounds the bands' bookkeeping.
constexpr std::uint32_t kMaxThreads = 1024;

std::atomic<std::uint32_t> latticeThreads{0};

// The lattice's cells as positions: signed and unsigned forms of one type may alias.
std::uint32_t* Cells(Matrix& lattice) {
    return reinterpret_cast<std::uint32_t*>(lattice.data());
}

// Steps 2 to 4 with at most one band, on the calling thread.
std::unique_ptr<ColourTable> LabelOneBand(BandPlan& plan, std::uint32_t* cells,
                                          const OccupationFill& fill, const ColourFill& afterFill,
                                          Boundary boundary) {
    std::uint32_t clusters = 0;
    if (!plan.bands.empty()) {
        FirstScan(cells, plan.cols, fill)(plan.bands[0], nullptr);
        if (boundary == Boundary::Periodic) {
            JoinSeams(cells, plan, nullptr);
        }
        SecondScan(cells, plan.cols, nullptr)(plan.bands[0]);
        clusters = plan.bands[0].clusters;
    }
    auto colours = std::make_unique<ColourTable>(clusters);
    Colour(afterFill, *colours, 0, clusters);
    return colours;
}

// Steps 2 to 4 with several bands, in two passes of the pool. One: every band's scan and count
// of roots, each pair of finished neighbours (blocks of 1, 2, 4, ... bands) joined by the thread
// that finished second. Between them, on the torus, the seams' joins. Two: each band points its
// leaving links, relabels itself and draws its colours.
std::unique_ptr<ColourTable> LabelInBands(BandPlan& plan, std::uint32_t* cells,
                                          const OccupationFill& fill, const ColourFill& afterFill,
                                          Boundary boundary, std::uint32_t threads) {
    const auto bandCount = static_cast<std::uint32_t>(plan.bands.size());
    WorkPool& pool = WorkPool::Shared();
    BorderLinks links(plan);
    JoinTree tree(bandCount);
    const FirstScan firstScan(cells, plan.cols, fill);
    const BorderJoin joinBorder(cells, plan, links);
    pool.Run(bandCount, threads, [&](std::uint32_t k) {
        firstScan(plan.bands[k], links.Roots(k));
        links.CountRoots(k);
        tree.Climb(k, joinBorder);
    });
    if (boundary == Boundary::Periodic) {
        JoinSeams(cells, plan, &links);
    }
    if (links.OutOfMemory()) {
        throw std::bad_alloc();
    }
    std::uint32_t clusters = 0;
    for (std::uint32_t k = 0; k < bandCount; ++k) {
        plan.bands[k].firstLabel = 2 + clusters;
        clusters += links.Clusters(k);
    }
    auto colours = std::make_unique<ColourTable>(clusters);
    const SecondScan secondScan(cells, plan.cols, &links);
    pool.Run(bandCount, threads, [&](std::uint32_t k) {
        Band& band = plan.bands[k];
        links.PointLeavingRoots(k, cells);
        secondScan(band);
        Colour(afterFill, *colours, band.firstLabel - 2, band.clusters);
    });
    for (std::uint32_t k = 0; k < bandCount; ++k) {
        assert(plan.bands[k].clusters == links.Clusters(k));
    }
    return colours;
}

// Step 5: the largest cluster is the first root of the greatest size of two or more; the
// window generator continues after the colours' draws.
void Commit(SimulationState& state, const BandPlan& plan, std::unique_ptr<ColourTable> colours,
            const ColourFill& afterFill) {
    std::uint32_t best = 0;
    state.maxLabel = 0;
    for (const Band& band : plan.bands) {
        if (band.best > best) {
            best = band.best;
            state.maxLabel = static_cast<std::int32_t>(band.bestLabel);
        }
        if (band.clusters > 0) {
            state.clusterCells = band.last;
        }
    }
    const auto clusters = static_cast<std::uint32_t>(colours->Size());
    state.colours = std::move(colours);
    if (afterFill.generator == Generator::Window) {
        state.random.Seed(StateAfter(afterFill.afterFill, std::uint64_t{3} * clusters));
    }
}

void InitializeInBands(SimulationState& state, std::uint32_t bandCount, std::uint32_t threads) {
    state.path.reset();
    if (state.displacement && state.displacement->Size() >= kSpareDisplacementCells) {
        state.spareDisplacement = std::move(state.displacement);
    }
    state.displacement.reset();
    state.colours.reset();
    const Generator generator = state.generator;
    if (generator == Generator::Window) {
        state.random.Seed(state.clock());
    }
    state.inletDraws = 0;
    Matrix& lattice = *state.lattice;
    const std::uint32_t rows = lattice.rows, cols = lattice.cols;
    const std::uint32_t seed = state.random.state;
    const std::uint64_t cellCount = lattice.Size();
    OccupationFill fill{generator, 0, 0, state.philox};
    fill.draws.stream = PhiloxStream::Occupation;
    ColourFill afterFill{generator, StateAfter(seed, cellCount), state.philox};
    afterFill.draws.stream = PhiloxStream::Colour;
    if (generator == Generator::Window) {
        fill.threshold = OccupationThreshold(state.probability);
    } else {
        fill.philoxThreshold = PhiloxThreshold(state.probability);
    }
    try {
        bandCount = cellCount == 0 ? 0 : std::clamp<std::uint32_t>(bandCount, 1, rows);
        BandPlan plan = PlanBands(rows, cols, bandCount, seed);
        std::unique_ptr<ColourTable> colours =
            plan.Split()
                ? LabelInBands(plan, Cells(lattice), fill, afterFill, state.boundary, threads)
                : LabelOneBand(plan, Cells(lattice), fill, afterFill, state.boundary);
        Commit(state, plan, std::move(colours), afterFill);
    } catch (const std::bad_alloc&) {
        ReleaseLattice(state);
        throw StorageError(StorageError::Reason::OutOfMemory, rows, cols);
    }
}

}  // namespace

std::uint32_t OccupationThreshold(double p) {
    std::uint32_t low = 0, high = RandomSource::kMaxDraw + 1;
    while (low < high) {
        const std::uint32_t middle = (low + high) / 2;
        if (IsOccupied(p, static_cast<int>(middle))) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

void InitializeLatticeFast(SimulationState& state, std::uint32_t threads) {
    threads = std::clamp<std::uint32_t>(threads, 1, kMaxThreads);
    std::uint32_t bands = threads;
    if (threads > 1) {
        const std::uint64_t perThread = state.lattice->Size() / threads / kBandCells;
        bands *=
            static_cast<std::uint32_t>(std::clamp<std::uint64_t>(perThread, 1, kBandsPerThread));
    }
    InitializeInBands(state, bands, threads);
}

void SetLatticeThreads(std::uint32_t threads) {
    latticeThreads = threads;
}

std::uint32_t LatticeThreads() {
    const std::uint32_t set = latticeThreads;
    return set != 0 ? set : std::max(1u, std::thread::hardware_concurrency());
}

std::uint32_t LatticeThreadsFor(std::uint64_t cells) {
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(cells / kMinBandCells, 1, LatticeThreads()));
}

}  // namespace feldorin
