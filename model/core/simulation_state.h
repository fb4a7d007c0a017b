// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "model/core/boundary.h"
#include "model/core/matrix.h"
#include "model/core/philox.h"
#include "model/core/random_source.h"
#include "model/core/sequences.h"

namespace feldorin {

// Seconds since 1970-01-01 UTC, as the seed of a lattice initialisation.
using Clock = std::function<std::uint32_t()>;
// The standard clock, `time`.
std::uint32_t SystemClock();

// What a report is about, so that a handler can tell the kinds apart without reading the text.
enum class ReportKind {
    PathNotFound,  // the largest cluster does not join the left and right edges
    Warning,       // any other report: memory that cannot be had, for one
};

// Shows a text to the user and returns once it has been acknowledged.
using MessageHandler = std::function<void(std::string_view text, ReportKind kind)>;

// Everything the model keeps between commands. The window holds one for the whole program; a
// headless run or a test may hold several, each with its own generator, clock and handler.
//
// Invariants: `path`, `displacement` and `spareDisplacement`, when present, belong to the current
// `lattice` and have its size; `colours` has one entry per label of `lattice`; every member that
// may be absent is absent or owned by this state alone. Replacing a member releases the old object
// before the new one is made.
struct SimulationState {
    double probability = 0.0;
    std::unique_ptr<Matrix> lattice;
    std::unique_ptr<ColourTable> colours;
    // The label of the largest cluster of two cells or more; 0 names no cluster.
    std::int32_t maxLabel = 0;
    // The labelling's working counter: cells its current wave has added, the first not counted.
    std::uint32_t clusterCells = 0;
    std::unique_ptr<CellPath> path;
    std::unique_ptr<Matrix> displacement;
    // The displacement grid of a large lattice's last sample, set aside by the new sample for the
    // next displacement to take over (its values are stale): pages already backed, where a fresh
    // grid's clearing by the kernel is a large part of a displacement on a large lattice
    // (bench/waves_bench.cpp has the figures). Released with the
    // lattice, and counted with it and `displacement` wherever memory is budgeted.
    std::unique_ptr<Matrix> spareDisplacement;

    // The window generator's state; with it, every initialisation seeds it from `clock`.
    RandomSource random;
    Clock clock = SystemClock;
    // With Generator::Philox the clock and `random` are not used: a lattice is sample
    // `philox.sample` of seed `philox.seed` (its occupation and colour streams), and the inlets of
    // its paths and displacements are drawn from its inlet stream, from word `inletDraws` on
    // (set to 0 by every initialisation).
    Generator generator = Generator::Window;
    PhiloxDraws philox;
    std::uint64_t inletDraws = 0;
    // The window's lattices are always open; a headless run may ask for the torus, which labels
    // across the edges and has no path or displacement.
    Boundary boundary = Boundary::Open;
    // Without a handler a report is dropped.
    MessageHandler messageHandler;
};

// The model's one call out: hands `text` to the state's handler.
void ReportMessage(SimulationState& state, std::string_view text,
                   ReportKind kind = ReportKind::Warning);

// The text reported when the largest cluster does not join the left and right edges.
inline constexpr std::string_view kPathNotFound = "Путь не найден";

}  // namespace feldorin
