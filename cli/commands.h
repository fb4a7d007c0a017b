// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/output_file.h"
#include "model/core/memory.h"
#include "model/core/simulation_state.h"
#include "model/lattice/lattice.h"

namespace feldorin::cli {

// One lattice and what is done to it, as the window would do it.
struct RunSettings {
    LatticeSize size;
    double p = 0;
    Generator generator = Generator::Window;
    std::uint64_t seed = 0;
    // The sample of a sweep or curve with the same seed: with the window generator, the lattice
    // seeded with seed + sample (modulo 2^32).
    std::uint32_t sample = 0;
    std::vector<Op> ops;
    // The torus labels across the edges; its ops are none (the command line refuses path and
    // disp on it).
    Boundary boundary = Boundary::Open;
};

// Makes `state`'s lattice sample `sample` of `seed` from `generator`, as sweeps and curves number
// their samples: the window generator seeded with seed + sample (modulo 2^32), or the
// counter-based generator's sample of that seed.
void ReplaceWithSample(SimulationState& state, LatticeSize size, double p, Generator generator,
                       std::uint64_t seed, std::uint32_t sample, CallerStorage caller = {});

// Applies one op; true when the largest cluster spans (and the path or displacement was made).
bool ApplyOp(SimulationState& state, Op op);

// The kinds of op in `ops`.
LatticeOps OpsOf(const std::vector<Op>& ops);

// Bytes as whole MiB, rounded up, for a message.
std::string Megabytes(std::uint64_t bytes);

// The one rule by which every command measures its whole job against the memory the machine can
// give (UsableMemory) before any work, the kernel being apt to kill a program that takes more
// instead of refusing it: how many of `threads` (at least one) fit, each with a lattice of `size`
// and what `job` puts beside it. When not even one does, the job is refused (UsageError) with one
// message for every command: "not enough memory for a lattice of X x Y: WHAT needs N MiB, M MiB
// can be had", and "; REMEDY" when there is one.
unsigned ThreadsThatFit(LatticeSize size, const JobFootprint& job, unsigned threads,
                        std::string_view what, std::string_view remedy = {});

// ThreadsThatFit of a job on one thread: refuses it, or lets it be.
void CheckJobMemory(LatticeSize size, const JobFootprint& job, std::string_view what);

// The dump command: the lattice, its colours and every op's result as one line of JSON, written
// to `output` ("-" for standard output) as it is made.
void Dump(const RunSettings& run, const std::string& output);

// The render command: the window's picture, written to `output` as PNG: `scale` pixels a cell, or
// one pixel for `reduction` × `reduction` cells when that is above 1; with the clusters in the
// calm colouring when `calmColours`, and a progress bar of its rows on standard error when
// `progress`. A picture larger than PNG allows, or of more than kMaxScaledPixels pixels, is
// refused (UsageError) before anything is made.
void Render(const RunSettings& run, bool maxCluster, bool calmColours, std::uint32_t scale,
            std::uint32_t reduction, bool progress, const std::string& output);

}  // namespace feldorin::cli
