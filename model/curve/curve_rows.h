// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "model/core/philox.h"

namespace feldorin {

// The vector kernels of a curve's trace, over the draws of a lattice kept as 16-bit values and
// its rows as bits (bit y of a row in word y / 64, bit y % 64), each beside a plain version that
// any processor runs; the plain and the dispatched ones give the same results.

// `count` draws of the model's generator from state `state` (the state before the first draw),
// as the sequential generator makes them, into draws[0 .. count). Returns the state after the
// last.
std::uint32_t FillDraws(std::uint16_t* draws, std::uint64_t count, std::uint32_t state);
std::uint32_t FillDrawsPlain(std::uint16_t* draws, std::uint64_t count, std::uint32_t state);

// `count` words of `draws` from word 0 on, into draws[0 .. count).
void FillDrawsPhilox(std::uint32_t* out, std::uint64_t count, const PhiloxDraws& draws);
void FillDrawsPhiloxPlain(std::uint32_t* out, std::uint64_t count, const PhiloxDraws& draws);

// Bit y set when draws[y] < threshold (0 to 32768), for y < length; the rest of the last word
// clear.
void BitsBelow(const std::uint16_t* draws, std::uint64_t length, std::uint32_t threshold,
               std::uint64_t* bits);
void BitsBelowPlain(const std::uint16_t* draws, std::uint64_t length, std::uint32_t threshold,
                    std::uint64_t* bits);
// The same for 32-bit draws, threshold 0 to 2^32.
void BitsBelow(const std::uint32_t* draws, std::uint64_t length, std::uint64_t threshold,
               std::uint64_t* bits);
void BitsBelowPlain(const std::uint32_t* draws, std::uint64_t length, std::uint64_t threshold,
                    std::uint64_t* bits);

// The union-find nodes of one row of `length` cells from position `base`, given its occupied
// cells and run starts (RunStarts): an empty cell holds its own position, an occupied one the
// position of its run's first cell.
void RowNodes(const std::uint64_t* bits, const std::uint64_t* starts, std::uint32_t length,
              std::uint32_t base, std::uint32_t* nodes);
void RowNodesPlain(const std::uint64_t* bits, const std::uint64_t* starts, std::uint32_t length,
                   std::uint32_t base, std::uint32_t* nodes);

}  // namespace feldorin
