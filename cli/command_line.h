// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cli/commands.h"
#include "cli/sweep.h"

namespace feldorin::cli {

// What a command line asks for, parsed and range-checked before any work is done.
struct Invocation {
    enum class Command { Exit, Dump, Render, Sweep };
    Command command = Command::Exit;

    RunSettings run;  // dump and render
    bool maxCluster = false;
    std::uint32_t scale = 1;
    std::string output;  // render's PNG; sweep's table, empty for standard output

    SweepSettings sweep;
    bool json = false;
    bool timing = true;
};

// Parses argv. --help and --version are printed here and give Command::Exit. Throws UsageError
// naming the first bad or missing argument.
Invocation ParseCommandLine(int argc, const char* const* argv);

// Runs a parsed invocation. Throws UsageError, StorageError or std::bad_alloc.
void Execute(const Invocation& invocation);

}  // namespace feldorin::cli
