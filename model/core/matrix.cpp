// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/matrix.h"

#include <algorithm>
#include <new>
#include <utility>

#include "model/core/memory.h"
#include "model/core/storage_error.h"

namespace feldorin {

namespace {

// Gives a matrix its storage, either newly allocated or adopted from the caller. New storage
// passes the grid size check first, then the memory check, then a non-throwing new, so a refusal
// by either of the last two surfaces as the same StorageError. Of the constructors, only the copy
// writes values.
std::unique_ptr<std::int32_t[]> ObtainStorage(std::uint32_t rows, std::uint32_t cols) {
    CheckGridSize(rows, cols);
    if (!MemoryCanHoldArray(std::uint64_t{rows} * cols, sizeof(std::int32_t))) {
        throw StorageError(StorageError::Reason::OutOfMemory, rows, cols);
    }
    const std::size_t count = std::size_t{rows} * cols;
    // Default-initialised, so the pages are not touched until the maker fills them.
    std::unique_ptr<std::int32_t[]> storage(new (std::nothrow) std::int32_t[count]);
    if (!storage) {
        throw StorageError(StorageError::Reason::OutOfMemory, rows, cols);
    }
    AdviseLargePages(storage.get(), count * sizeof(std::int32_t));
    return storage;
}

}  // namespace

// The max raises the default capacity of 0 to the grid's own size: 3 × 4 records 12, or 20 if 20
// is given. Should the size check in the body throw, the storage is already owned and is freed.
Matrix::Matrix(std::uint32_t rows_, std::uint32_t cols_, std::unique_ptr<std::int32_t[]> storage,
               std::size_t capacity)
    : rows(rows_),
      cols(cols_),
      elements_(std::move(storage)),
      capacity_(std::max(capacity, std::size_t{rows_} * cols_)) {
    CheckGridSize(rows_, cols_);
}

Matrix::Matrix(std::uint32_t rows_, std::uint32_t cols_)
    : rows(rows_),
      cols(cols_),
      elements_(ObtainStorage(rows_, cols_)),
      capacity_(std::size_t{rows_} * cols_) {}

Matrix::Matrix(const Matrix& source)
    : rows(source.rows),
      cols(source.cols),
      elements_(ObtainStorage(source.rows, source.cols)),
      capacity_(source.Size()) {
    std::copy(source.begin(), source.end(), begin());
}

}  // namespace feldorin
