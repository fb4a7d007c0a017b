// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>

#include "model/core/simulation_state.h"

namespace feldorin {

// A fresh random sample on the present lattice: releases `path` and `displacement`, seeds the
// window generator from `state.clock` (or, with the counter-based generator, draws the state's
// sample and restarts its inlet stream), occupies every cell with probability `state.probability`
// (one draw per cell in storage order), labels the clusters 2, 3, ... in the order of their first
// cell in storage order, sets `maxLabel` to the first cluster of the greatest size of two cells or
// more (0 when there is none) and replaces `colours` with three draws per label, label 2 first.
// With `state.boundary` periodic the clusters are the torus's: cell (X − 1, y) touches (0, y) and
// (x, Y − 1) touches (x, 0), so clusters that meet across those seams are one, with one label and
// one colour. Requires `lattice`. Throws StorageError when memory runs out; the lattice is then
// left absent.
void InitializeLattice(SimulationState& state);

// The straightforward initialisation (a breadth-first wave per cluster), kept as the reference
// that every faster one must match member for member.
void InitializeLatticeReference(SimulationState& state);

// The labelling scan of a lattice holding 0 and 1: numbers the clusters from 2 (of the torus when
// `state.boundary` is periodic) and sets `maxLabel` (0 when no cluster has two cells). Returns the
// number of clusters.
std::uint32_t LabelClusters(SimulationState& state);

// What a lattice costs while it is worked on: the lattice itself and one work grid beside it (the
// path's 0/1 grid or the displacement's), four bytes a cell each.
inline constexpr std::uint64_t kLatticeBytesPerCell = 8;

// Storage a caller keeps for each cell besides the model's grids (the window's picture, a rendered
// image): bytes per cell of the new lattice, and the bytes of the old one's that the replacement
// gives back.
struct CallerStorage {
    std::uint64_t bytesPerCell = 0;
    std::uint64_t held = 0;
};

// The ops a job runs on one lattice, for what it costs.
struct LatticeOps {
    bool path = false;
    bool displacement = false;
};

// The most one lattice costs at once while `ops` run on it, bytes per cell: the lattice and its
// colours (at most one cluster per two cells), and beside them the costliest op with what the
// other kind leaves: a path op's work grid and its path (which may pass every cell, eight bytes
// each) while a displacement grid is kept, or the displacement's grid and its tracker's word while
// a path is kept. Without ops, the labelling's work grid.
std::uint64_t LatticeJobBytesPerCell(LatticeOps ops);

// How many lattices of rows × cols at `bytesPerCell`, each with `overhead` bytes more (a thread's
// stack, say), fit in `available`.
std::uint64_t LatticesWithin(std::uint32_t rows, std::uint32_t cols, std::uint64_t bytesPerCell,
                             std::uint64_t overhead, std::uint64_t available);

// The one check made before a lattice is replaced, while the old one is still intact. Throws
// StorageError::TooManyCells when rows × cols cannot exist, and StorageError::OutOfMemory when
// the new lattice's cost (kLatticeBytesPerCell and the caller's bytes per cell) exceeds
// `available` plus what the replacement gives back: the old lattice, its displacement grid and
// the caller's held bytes.
void CheckLatticeBudget(const SimulationState& state, std::uint32_t rows, std::uint32_t cols,
                        std::uint64_t available, CallerStorage caller = {});

// Releases everything of the old lattice, then makes an unset rows × cols one. Throws
// StorageError when it cannot be made; the lattice and everything of it are then absent.
void RemakeLattice(SimulationState& state, std::uint32_t rows, std::uint32_t cols);

// The model's side of accepting new parameters: CheckLatticeBudget against the memory the machine
// can give (GrantableMemory), then the old lattice and everything that belongs to it are released,
// a rows × cols one is made, `probability` is set and InitializeLattice runs. Should the new
// storage be refused after the release, the lattice and everything that belongs to it are left
// absent.
void ReplaceLattice(SimulationState& state, std::uint32_t rows, std::uint32_t cols, double p,
                    CallerStorage caller = {});

// ReplaceLattice with the clock fixed to `seed`, so that this and every later initialisation of
// the state draws the sample of that seed: the way a headless run, a test or a benchmark starts.
void ReplaceLatticeSeeded(SimulationState& state, std::uint32_t rows, std::uint32_t cols, double p,
                          std::uint32_t seed, CallerStorage caller = {});

// ReplaceLattice with the counter-based generator: the lattice is sample `sample` of `seed`
// (PhiloxDraws), and so is every later initialisation of the state until its generator changes.
void ReplaceLatticeSample(SimulationState& state, std::uint32_t rows, std::uint32_t cols, double p,
                          std::uint64_t seed, std::uint32_t sample, CallerStorage caller = {});

// 1 for a lattice value naming the largest cluster, else 0: the cells of the 0/1 grids.
inline std::int32_t IsMaxClusterCell(std::int32_t value, std::int32_t maxLabel) {
    return value == maxLabel ? 1 : 0;
}

// The 0/1 grid of the largest cluster, IsMaxClusterCell of every lattice value in storage order.
// Throws StorageError when it cannot be obtained.
std::unique_ptr<Matrix> MakeMaxClusterGrid(const SimulationState& state);

// Whether some cluster of the labelled lattice touches both edges across (x = 0 and X − 1), and
// whether some touches both edges down (y = 0 and Y − 1), read off the edges' cells alone: on the
// open lattice, what a curve's trace reports as anySpans and anySpansY. Requires `lattice`.
struct EdgeCrossings {
    bool x = false;
    bool y = false;
};
EdgeCrossings AnyClusterCrosses(const SimulationState& state);

// Releases `colours` and makes a new table of `labelCount` entries, each one RandomColour.
void BuildColours(SimulationState& state, std::uint32_t labelCount);

// Releases every member that belongs to the lattice, the lattice included.
void ReleaseLattice(SimulationState& state);

}  // namespace feldorin
