// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>

#include "model/core/work_pool.h"

namespace feldorin {

// Runs band(first, last) over the rows [0, rows) of a rows × cols grid cut into bands of whole
// rows, on up to `threads` threads of the shared work pool; `band` must not throw. The bands are
// several per thread, so that a thread slowed by other work on the machine holds up little, and
// no smaller than kMinBandCells cells, below which handing a band out costs more than the pass.
//
// Allocates nothing (the task handed to the pool holds one pointer), so it may run in a
// destructor.
inline constexpr std::uint64_t kMinBandCells = 1 << 16;

template <class Band>
void ForRowBands(std::uint32_t rows, std::uint32_t cols, std::uint32_t threads, const Band& band) {
    const std::uint64_t byCells =
        std::max<std::uint64_t>(1, std::uint64_t{rows} * cols / kMinBandCells);
    const auto bands = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({rows, byCells, std::uint64_t{threads} * 8}));
    if (threads <= 1 || bands <= 1) {
        band(std::uint32_t{0}, rows);
        return;
    }
    struct Job {
        std::uint32_t rows;
        std::uint32_t bands;
        const Band* band;
    } job{rows, bands, &band};
    WorkPool::Shared().Run(bands, threads, [p = &job](std::uint32_t k) {
        (*p->band)(static_cast<std::uint32_t>(std::uint64_t{p->rows} * k / p->bands),
                   static_cast<std::uint32_t>(std::uint64_t{p->rows} * (k + 1) / p->bands));
    });
}

}  // namespace feldorin
