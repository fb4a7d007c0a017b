// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace feldorin::cli {

// A job cut into units 0 .. units - 1 whose results depend on the arguments alone, run on the
// threads of every process of the ProcessGroup, with the results handed to the first process
// in unit order, so that whatever folds them does the same arithmetic in the same order for any
// number of processes and threads.
//
// The first process hands the units out in order as processes ask (each holds up to two per
// thread, asking for one more with every result), so a process with dear units simply asks less
// often; it runs units on its own threads too, and never lets a unit get more than four per
// thread of the whole job ahead of the first one not yet folded, which bounds the results that
// wait. With a checkpoint it records every result as it arrives and, started again, skips the
// units the file holds.
struct FarmPlan {
    std::uint64_t units = 0;
    unsigned threads = 1;  // this process's
    // A thread's means of running units: `stop` is set when the job ends early, and a unit may
    // give up between its samples by returning nothing. Failures are thrown.
    using Runner = std::function<std::optional<std::string>(std::uint64_t unit,
                                                            const std::atomic<bool>& stop)>;
    // Called once on each thread, before its first unit.
    std::function<Runner()> makeRunner;

    // The rest is used by the first process only.
    // Whether a result of `size` bytes, read back from a checkpoint, can be the unit's: its
    // size, or one an older version wrote that `accept` still takes.
    std::function<bool(std::uint64_t unit, std::size_t size)> resultFits;
    // Every unit's result, once, in unit order.
    std::function<void(std::uint64_t unit, std::string_view result)> accept;
    // For the progress bar: each unit's samples, and the sum over all of them, which the plan
    // knows without a walk over units that may number 2^44.
    std::function<std::uint64_t(std::uint64_t unit)> samplesOf;
    std::uint64_t samples = 0;
    std::function<double(std::uint64_t unit)> probabilityOf;  // shown on it, or negative
    bool progress = false;
    std::string checkpoint;  // the file, or empty for none
    std::string job;         // every argument the results depend on, for the checkpoint
};

// Runs the plan on every process of the group (a collective call). Throws the first failure of
// a unit, a thread or the checkpoint on this process; on the first process, the first failure
// reported by any process (RunError naming it); elsewhere, RunError when the first process
// stopped the job. Every process has stopped its threads by then.
void RunFarm(const FarmPlan& plan);

}  // namespace feldorin::cli
