// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/output_file.h"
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

// Refuses a job before it starts when a lattice of `size` at `bytesPerCell` is more than the
// machine can give (UsableMemory): the kernel would kill the program instead of refusing it.
// `what` names the job in the message.
void CheckJobMemory(LatticeSize size, std::uint64_t bytesPerCell, std::string_view what);

// How many of `threads` (at least one), each with a lattice of `size` at `bytesPerCell` and a
// thread's stack, fit in the memory the machine can give; CheckJobMemory's refusal, naming
// `what`, when not even one does.
unsigned ThreadsThatFit(LatticeSize size, std::uint64_t bytesPerCell, unsigned threads,
                        std::string_view what);

// The dump command: the lattice, its colours and every op's result as one line of JSON, written
// to `output` ("-" for standard output) as it is made.
void Dump(const RunSettings& run, const std::string& output);

// The render command: the window's picture, written to `output` as PNG.
void Render(const RunSettings& run, bool maxCluster, std::uint32_t scale, std::uint32_t reduction,
            const std::string& output);

}  // namespace feldorin::cli
