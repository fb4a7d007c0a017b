#pragma once

#include <cstdint>

#include "cell_queue.h"
#include "simulation_state.h"

namespace feldorin {

// A fresh random sample on the present lattice: releases `path` and `displacement`, seeds the
// generator from `state.clock`, occupies every cell with probability `state.probability` (one draw
// per cell in storage order), labels the clusters 2, 3, ... in the order of their first cell in
// storage order, sets `maxLabel` to the first cluster of the greatest size of two cells or more
// (0 when there is none) and replaces `colours` with three draws per label, label 2 first.
// Requires `lattice`. Throws StorageError when memory runs out; the lattice is then left absent.
void InitializeLattice(SimulationState& state);

// The straightforward initialisation (a breadth-first wave per cluster), kept as the reference
// that every faster one must match member for member.
void InitializeLatticeReference(SimulationState& state);

// The labelling scan of a lattice holding 0 and 1: numbers the clusters from 2 and sets
// `maxLabel` (0 when no cluster has two cells). Returns the number of clusters.
std::uint32_t LabelClusters(SimulationState& state);

// The model's side of accepting new parameters: a size that cannot exist is refused (StorageError)
// before anything is released; otherwise the old lattice is released, a rows × cols one is made,
// `probability` is set and InitializeLattice runs. Should the new storage be refused after the
// release, the lattice and everything that belongs to it are left absent.
void ReplaceLattice(SimulationState& state, std::uint32_t rows, std::uint32_t cols, double p);

// 1 for a lattice value naming the largest cluster, else 0: the cells of the 0/1 grids.
inline std::int32_t IsMaxClusterCell(std::int32_t value, std::int32_t maxLabel) {
    return value == maxLabel ? 1 : 0;
}

// The 0/1 grid of the largest cluster, IsMaxClusterCell of every lattice value in storage order.
// Throws StorageError when it cannot be obtained.
std::unique_ptr<Matrix> MakeMaxClusterGrid(const SimulationState& state);

// The visitor of one labelling wave: relabels and pushes the neighbours that still hold 1,
// counting them in `state.clusterCells`. Never stops the wave.
struct LabelVisitor {
    SimulationState& state;
    Matrix& lattice;
    std::int32_t label;

    bool Visit(Cell front, CellQueue& queue);
};

// Releases `colours` and makes a new table of `labelCount` entries, each one RandomColour.
void BuildColours(SimulationState& state, std::uint32_t labelCount);

// Releases every member that belongs to the lattice, the lattice included.
void ReleaseLattice(SimulationState& state);

}  // namespace feldorin
