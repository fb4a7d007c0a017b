// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "cli/limits.h"

namespace feldorin::cli {

// Bad input, from the command line or from the file system: shown as one line, exit status 2.
class UsageError : public std::runtime_error {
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

// What the window's commands do to a lattice: "path" finds a new path, "disp" runs the
// displacement when the largest cluster spans.
enum class Op { Path, Displacement };

// A comma-separated list of "path" and "disp"; empty for an empty text.
std::vector<Op> ParseOps(std::string_view text);

}  // namespace feldorin::cli
