// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "model/core/philox.h"

namespace feldorin {

// One row of a lattice as bits (bit y of the row in word y / 64, bit y % 64; bits past the row's
// end clear), and the runs of set bits in it.

// Bit y of `starts` set when cell y is the first of its run; `words` words of both.
inline void RunStarts(const std::uint64_t* bits, std::uint64_t* starts, std::uint64_t words) {
    std::uint64_t carry = 0;  // the last bit of the word before
    for (std::uint64_t w = 0; w < words; ++w) {
        starts[w] = bits[w] & ~((bits[w] << 1) | carry);
        carry = bits[w] >> 63;
    }
}

// The first column of the run that holds column y (an occupied one), from the run starts.
inline std::uint64_t LastStart(const std::uint64_t* starts, std::uint64_t y) {
    std::uint64_t w = y / 64;
    std::uint64_t m = starts[w] & (~std::uint64_t{0} >> (63 - y % 64));
    while (m == 0) {  // a run from an earlier word: rare for the short runs of a random lattice
        m = starts[--w];
    }
    return w * 64 + 63 - static_cast<std::uint64_t>(std::countl_zero(m));
}

// The bits and run starts of one row, as RunStarts leaves them.
struct RowRuns {
    const std::uint64_t* bits;
    const std::uint64_t* starts;
};

// Calls join(upperHead, lowerHead), the first columns of two runs, once for every pair of a run
// of `upper` and a run of `lower` (rows of `words` words) that share a column, in column order.
// Each such pair shares exactly one stretch of columns occupied in both rows, so the pairs are the
// starts of the stretches of (upper & lower): no walk over the runs.
template <class Join>
[[gnu::always_inline]] inline void ForEachOverlap(RowRuns upper, RowRuns lower, std::uint64_t words,
                                                  Join&& join) {
    std::uint64_t carry = 0;  // the last bit of the word before
    for (std::uint64_t w = 0; w < words; ++w) {
        const std::uint64_t both = upper.bits[w] & lower.bits[w];
        std::uint64_t joins = both & ~((both << 1) | carry);
        carry = both >> 63;
        for (; joins != 0; joins &= joins - 1) {
            const std::uint64_t y = w * 64 + static_cast<std::uint64_t>(std::countr_zero(joins));
            join(LastStart(upper.starts, y), LastStart(lower.starts, y));
        }
    }
}

// Sets bits[y / 64] bit y % 64 for each cell y < length that is not 0; clears the rest of the
// words.
void OccupancyBits(const std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length);

// The occupation fill of one row: `length` draws from generator state `state` (the state before the
// row's first draw), cell y set to 1 when its draw is below `threshold` and to 0 otherwise, with
// its bit in `bits` as OccupancyBits would set it. Returns the state after the row's last draw.
std::uint32_t FillRow(std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length,
                      std::uint32_t state, std::uint32_t threshold);

// The same fill from the counter-based generator: cell y takes word first + y of `draws` and is
// set to 1 when that word is below `threshold` (0 to 2^32).
void FillRowPhilox(std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length,
                   const PhiloxDraws& draws, std::uint64_t first, std::uint64_t threshold);

// The last step of labelling a row whose run heads hold their labels (2 or more), the other
// occupied cells 1 and the empty ones 0: every occupied cell takes the label of its run's head.
void CarryLabels(std::uint32_t* cells, std::uint64_t length);

// The same without the vector instructions the machine may offer: what FillRow and
// OccupancyBits do where those are absent.
void OccupancyBitsPlain(const std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length);
void CarryLabelsPlain(std::uint32_t* cells, std::uint64_t length);
std::uint32_t FillRowPlain(std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length,
                           std::uint32_t state, std::uint32_t threshold);
void FillRowPhiloxPlain(std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length,
                        const PhiloxDraws& draws, std::uint64_t first, std::uint64_t threshold);

}  // namespace feldorin
