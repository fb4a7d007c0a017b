// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/limits.h"
#include "model/core/boundary.h"
#include "model/core/philox.h"

namespace feldorin::cli {

// Bad input, from the command line or from the file system (a path that cannot be written, a
// file that is not what it should be, a job too large for the memory): shown as one line, exit
// status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A failure of a run whose input was good (a write that fails, a thread or MPI that cannot start,
// another process that failed): shown as one line, exit status 2, as UsageError.
class RunError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// X cells across (the lattice's rows), Y down (its cols).
struct LatticeSize {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

// "XxY" in decimal, each at least 1, with no more cells than a lattice can have.
LatticeSize ParseSize(std::string_view text);

// A decimal number from 0 to 1.
double ParseProbability(std::string_view text);

// A comma-separated list whose items are P or FROM:TO:STEP (FROM, FROM + STEP, ... up to TO).
std::vector<double> ParseProbabilities(std::string_view text);

// A decimal whole number within `range`; `what` names the option in the message.
std::uint32_t ParseCount(std::string_view text, std::string_view what, CountRange range);

// "philox" or "window".
Generator ParseGenerator(std::string_view text);

// A seed of the generator: 0 to 2^32 − 1 for the window generator, 0 to 2^64 − 1 for philox.
std::uint64_t ParseSeed(std::string_view text, Generator generator);

// The generator's name as the command line gives it.
std::string_view GeneratorName(Generator generator);

// What a checkpoint's job text says of the generator: nothing for the window generator, which
// every checkpoint written before there was a choice was made with, so that they resume.
std::string GeneratorWord(Generator generator);

// "open" or "periodic".
Boundary ParseBoundary(std::string_view text);

// What a checkpoint's job text says of the boundary: nothing for open boundaries, which every
// checkpoint written before there was a choice was made with.
std::string BoundaryWord(Boundary boundary);

// What the window's commands do to a lattice: "path" finds a new path, "disp" runs the
// displacement when the largest cluster spans.
enum class Op { Path, Displacement };

// A comma-separated list of "path" and "disp"; empty for an empty text.
std::vector<Op> ParseOps(std::string_view text);

}  // namespace feldorin::cli
