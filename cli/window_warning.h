// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cli/arguments.h"

namespace feldorin::cli {

// The line (with its newline) that warns of a window-generator run whose samples share draws:
// sample i is seeded with seed + i, and its lattice takes the states that follow on the
// generator's one cycle, so stretches of different samples can meet (CountWindowOverlap). Empty
// when no two of them meet. `seed` is below 2^32.
std::string WindowOverlapWarning(std::uint64_t seed, std::uint32_t samples, LatticeSize size);

// Writes that line on standard error, on the process that reports errors only, before a sweep or
// a curve with the window generator; nothing for philox, whose samples never share draws. Neither
// the run nor its output changes.
void WarnOfSharedDraws(Generator generator, std::uint64_t seed, std::uint32_t samples,
                       LatticeSize size);

}  // namespace feldorin::cli
