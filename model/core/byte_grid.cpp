// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/byte_grid.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "model/core/memory.h"
#include "model/core/storage_error.h"
#include "model/core/work_pool.h"

namespace feldorin {

namespace {

// A band of fewer cells than this costs more to hand out than to copy.
constexpr std::uint64_t kMinBandCells = 1 << 16;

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

void ForRowBands(std::uint32_t rows, std::uint32_t cols, std::uint32_t threads,
                 const std::function<void(std::uint32_t, std::uint32_t)>& band) {
    const std::uint64_t cells = std::uint64_t{rows} * cols;
    const std::uint64_t byCells = std::max<std::uint64_t>(1, cells / kMinBandCells);
    const auto bands = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({rows, byCells, std::uint64_t{threads} * 8}));
    if (threads <= 1 || bands <= 1) {
        band(0, rows);
        return;
    }
    WorkPool::Shared().Run(bands, threads, [&](std::uint32_t k) {
        band(static_cast<std::uint32_t>(std::uint64_t{rows} * k / bands),
             static_cast<std::uint32_t>(std::uint64_t{rows} * (k + 1) / bands));
    });
}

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
