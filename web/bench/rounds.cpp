// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/bench/rounds.h"

#include <chrono>

#include "model/displacement/displacement.h"
#include "model/labelling/fast_lattice.h"
#include "model/lattice/lattice.h"
#include "model/path/path.h"

namespace feldorin {

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double Milliseconds(F&& run) {
    const Clock::time_point start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

BenchRun RunBenchRounds(std::uint32_t rounds) {
    BenchRun run;
    SimulationState state;
    for (run.seed = kBenchFirstSeed;; ++run.seed) {
        ReplaceLatticeSeeded(state, kBenchSide, kBenchSide, kBenchProbability, run.seed);
        if (MaxClusterReachesBothEdges(state)) {
            break;
        }
    }
    run.threads = LatticeThreads();
    // One round more than asked, the first left out: it pays for the first touches of the
    // memory (and in the browser for the heap's growth), which no later command pays again.
    for (std::uint32_t k = 0; k <= rounds; ++k) {
        BenchRound round;
        round.initialise = Milliseconds([&] { InitializeLattice(state); });
        round.path = Milliseconds([&] { FindNewPath(state); });
        round.displacement = Milliseconds([&] { InitDisplacement(state); });
        if (k > 0) {
            run.rounds.push_back(round);
        }
    }
    return run;
}

}  // namespace feldorin
