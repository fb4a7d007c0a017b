// SPDX-License-Identifier: GPL-3.0-or-later
// web_bench_rounds [ROUNDS] [THREADS]: the web benchmark's rounds natively (on one thread unless
// told), for scripts/bench to print beside the browser's. Writes one JSON object to stdout.
#include <cstdio>
#include <cstdlib>

#include "model/labelling/fast_lattice.h"
#include "web/bench/rounds.h"

int main(int argc, char** argv) {
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 7;
    const long threads = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1;
    if (rounds < 1 || rounds > 1000 || threads < 0 || threads > 1024) {
        std::fputs("web_bench_rounds: ROUNDS is 1 to 1000, THREADS 0 (all) to 1024\n", stderr);
        return 2;
    }
    feldorin::SetLatticeThreads(static_cast<std::uint32_t>(threads));
    const feldorin::BenchRun run = feldorin::RunBenchRounds(static_cast<std::uint32_t>(rounds));
    std::printf("{\"seed\": %u, \"threads\": %u, \"rounds\": [", run.seed, run.threads);
    const char* comma = "";
    for (const feldorin::BenchRound& r : run.rounds) {
        std::printf("%s{\"initialise\": %.3f, \"path\": %.3f, \"displacement\": %.3f}", comma,
                    r.initialise, r.path, r.displacement);
        comma = ", ";
    }
    std::printf("]}\n");
    return 0;
}
