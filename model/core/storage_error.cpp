// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/storage_error.h"

#include <string>

namespace feldorin {

namespace {

// Builds the error for a grid that cannot be stored, with a message that depends on the reason,
// and refuses grids of too many cells.
std::string Describe(StorageError::Reason reason, std::uint32_t rows, std::uint32_t cols) {
    const std::string size = std::to_string(rows) + " x " + std::to_string(cols);
    if (reason == StorageError::Reason::TooManyCells) {
        return "lattice " + size + " has more than " + std::to_string(kMaxCells) + " cells";
    }
    return "not enough memory for a lattice of " + size;
}

}  // namespace

StorageError::StorageError(Reason reason, std::uint32_t rows, std::uint32_t cols)
    : std::runtime_error(Describe(reason, rows, cols)), reason_(reason), rows_(rows), cols_(cols) {}

void CheckGridSize(std::uint32_t rows, std::uint32_t cols) {
    // The product is taken in 64 bits: 65536 × 65536 would wrap to 0 in 32 and pass the check.
    if (std::uint64_t{rows} * cols > kMaxCells) {
        throw StorageError(StorageError::Reason::TooManyCells, rows, cols);
    }
}

}  // namespace feldorin
