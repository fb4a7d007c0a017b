// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/byte_grid.h"

#include <cstring>
#include <new>

#include "model/core/memory.h"
#include "model/core/row_bands.h"
#include "model/core/storage_error.h"

namespace feldorin {

namespace {

// Builds a byte mask of one label over a lattice. Storage is taken only after a memory check and
// is left unfilled, so a new grid must go through FillFromLattice before it is read. That method
// clears the two outer border rows itself, then hands the rest to bands of rows, which write their
// own cells and side borders.
std::unique_ptr<std::uint8_t[]> ObtainBytes(std::uint32_t rows, std::uint32_t cols) {
    // Both sides are widened before the border is added, so the + 2 cannot wrap in 32 bits. A 3 ×
    // 4 grid asks for 5 × 6 = 30 bytes.
    if (!MemoryCanHoldArray((std::uint64_t{rows} + 2) * (std::uint64_t{cols} + 2), 1)) {
        throw StorageError(StorageError::Reason::OutOfMemory, rows, cols);
    }
    const std::size_t count = (std::size_t{rows} + 2) * (std::size_t{cols} + 2);
    std::unique_ptr<std::uint8_t[]> storage(new (std::nothrow) std::uint8_t[count]);
    if (!storage) {
        throw StorageError(StorageError::Reason::OutOfMemory, rows, cols);
    }
    AdviseLargePages(storage.get(), count);
    return storage;
}

}  // namespace

ByteGrid::ByteGrid(std::uint32_t rows_, std::uint32_t cols_)
    : rows(rows_), cols(cols_), bytes_(ObtainBytes(rows_, cols_)) {}

void ByteGrid::FillFromLattice(const Matrix& lattice, std::int32_t label, std::uint32_t threads) {
    std::uint8_t* const bytes = data();
    const std::size_t stride = Stride();
    // The bands cover only rows 0 to rows − 1, so border rows −1 and rows must be zeroed here.
    std::memset(bytes, 0, stride);
    std::memset(bytes + RowBegin(static_cast<std::int32_t>(rows)), 0, stride);
    ForRowBands(rows, cols, threads, [&](std::uint32_t first, std::uint32_t last) {
        // Everything the rows need in locals: the byte stores may alias whatever a reference
        // reaches, and reloading it after every store kept the loop scalar (a nanosecond a cell).
        const std::uint32_t n = cols;
        const std::int32_t wanted = label;
        const std::int32_t* const cells = lattice.Row(static_cast<std::int32_t>(first)).data();
        std::uint8_t* const grid = bytes + RowBegin(static_cast<std::int32_t>(first));
        for (std::size_t k = 0; k < last - first; ++k) {
            const std::int32_t* const in = cells + k * n;
            std::uint8_t* const out = grid + k * stride;
            out[0] = 0;
            for (std::uint32_t y = 0; y < n; ++y) {
                // With label 7, the cells 7 3 7 become 0 1 0 1 0, side borders included.
                out[y + 1] = static_cast<std::uint8_t>(in[y] == wanted);
            }
            out[n + 1] = 0;
        }
    });
}

}  // namespace feldorin
