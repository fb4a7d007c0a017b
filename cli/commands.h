// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "model/core/simulation_state.h"

namespace feldorin::cli {

// One lattice and what is done to it, as the window would do it.
struct RunSettings {
    LatticeSize size;
    double p = 0;
    std::uint32_t seed = 0;
    std::vector<Op> ops;
};

// Applies one op; true when the largest cluster spans (and the path or displacement was made).
bool ApplyOp(SimulationState& state, Op op);

// The dump command: the lattice, its colours and every op's result as one line of JSON.
std::string DumpText(const RunSettings& run);

// The render command: the window's picture, written to `output` as PNG.
void Render(const RunSettings& run, bool maxCluster, std::uint32_t scale,
            const std::string& output);

}  // namespace feldorin::cli
