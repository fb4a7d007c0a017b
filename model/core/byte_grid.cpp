// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/byte_grid.h"

#include <cstring>
#include <new>

#include "model/core/memory.h"
#include "model/core/row_bands.h"
#include "model/core/storage_error.h"

namespace feldorin {

namespace {

std::unique_ptr<std::uint8_t[]> ObtainBytes(std::uint32_t rows, std::uint32_t cols) {
    const std::size_t count = (std::size_t{rows} + 2) * (std::size_t{cols} + 2);
    if (!MemoryCanHold(count)) {
        throw StorageError(StorageError::Reason::OutOfMemory, rows, cols);
    }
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
    std::memset(bytes, 0, stride);
    std::memset(bytes + RowBegin(static_cast<std::int32_t>(rows)), 0, stride);
    ForRowBands(rows, cols, threads, [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t x = first; x < last; ++x) {
            const std::int32_t* in = lattice.Row(static_cast<std::int32_t>(x)).data();
            std::uint8_t* out = bytes + RowBegin(static_cast<std::int32_t>(x));
            out[0] = 0;
            for (std::uint32_t y = 0; y < cols; ++y) {
                out[y + 1] = in[y] == label ? 1 : 0;
            }
            out[cols + 1] = 0;
        }
    });
}

}  // namespace feldorin
