// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <stdexcept>

namespace feldorin {

// A grid that cannot exist: either more cells than a 32-bit element count holds, or storage the
// machine would not give. Carries the size so that each caller can word its own message.
class StorageError : public std::runtime_error {
  public:
    enum class Reason { TooManyCells, OutOfMemory };

    StorageError(Reason reason, std::uint32_t rows, std::uint32_t cols);

    Reason reason() const { return reason_; }
    std::uint32_t rows() const { return rows_; }
    std::uint32_t cols() const { return cols_; }

  private:
    Reason reason_;
    std::uint32_t rows_;
    std::uint32_t cols_;
};

// The largest element count a grid may have.
inline constexpr std::uint64_t kMaxCells = 4294967295u;

// Throws StorageError::TooManyCells when rows × cols exceeds kMaxCells.
void CheckGridSize(std::uint32_t rows, std::uint32_t cols);

}  // namespace feldorin
