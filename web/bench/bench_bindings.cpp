// SPDX-License-Identifier: GPL-3.0-or-later
// The web benchmark's rounds for the benchmark page (web/bench/), in the module's own heap and
// threads.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include "web/bench/rounds.h"

namespace feldorin {

namespace {

using emscripten::val;

val BenchRoundsValue(std::uint32_t rounds) {
    const BenchRun run = RunBenchRounds(rounds);
    val v = val::object();
    v.set("seed", run.seed);
    v.set("threads", run.threads);
    val list = val::array();
    for (const BenchRound& r : run.rounds) {
        val round = val::object();
        round.set("initialise", r.initialise);
        round.set("path", r.path);
        round.set("displacement", r.displacement);
        list.call<void>("push", round);
    }
    v.set("rounds", list);
    return v;
}

}  // namespace

EMSCRIPTEN_BINDINGS(feldorin_bench) {
    emscripten::function("benchRounds", &BenchRoundsValue);
}

}  // namespace feldorin
