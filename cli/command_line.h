// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands.h"
#include "cli/curve.h"
#include "cli/sizes.h"
#include "cli/sweep.h"

namespace feldorin::cli {

// What a command line asks for, parsed and range-checked before any work is done.

// --help or --version: the text is printed already, and nothing more is to be done.
struct Printed {};

struct DumpJob {
    RunSettings run;
};

struct RenderJob {
    RunSettings run;
    bool maxCluster = false;
    bool calmColours = false;  // the clusters by size (picture/calm_colours.h)
    std::uint32_t scale = 1;
    bool progress = false;        // a progress bar of the rows on standard error
    std::uint32_t reduction = 1;  // --scale 1/N: one pixel for N × N cells (scale is 1)
    std::string output;           // the PNG file
};

struct SweepJob {
    SweepSettings sweep;
    bool json = false;
    bool timing = true;
    std::string output;  // the table's file; empty for standard output
};

struct CurveJob {
    CurveSettings curve;
    bool json = false;
    std::string output;  // the table's file; empty for standard output
};

struct SizesJob {
    SizesSettings sizes;
    bool json = false;
    std::string output;  // the table's file; empty for standard output
};

struct ConvolveJob {
    std::vector<double> probabilities;
    std::string input;  // the table by occupied count; "-" for standard input
    bool derivative = false;
    bool json = false;
    std::string output;  // the table's file; empty for standard output
};

using Invocation =
    std::variant<Printed, DumpJob, RenderJob, SweepJob, CurveJob, SizesJob, ConvolveJob>;

// Parses argv. --help and --version are printed here and give Printed. Throws UsageError naming
// the first bad or missing argument.
Invocation ParseCommandLine(int argc, const char* const* argv);

// Runs a parsed invocation. Throws UsageError, RunError, StorageError or std::bad_alloc.
void Execute(const Invocation& invocation);

}  // namespace feldorin::cli
