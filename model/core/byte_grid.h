// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/core/cell.h"
#include "model/core/matrix.h"

namespace feldorin {

// A rows × cols grid of bytes with a border of one cell all round, for the waves: cell (x, y) lies
// at position (x + 1) × Stride() + y + 1, so that the four edge neighbours of every cell of the
// grid are at ±Stride() and ±1 without a bounds test, and its eight ring neighbours too. One byte
// a cell puts four times as much of a wave's front in cache as the lattice's 32-bit words.
//
// A new grid's values are unset; FillFromLattice writes every one of them.
class ByteGrid {
  public:
    // Throws StorageError when the storage cannot be obtained.
    ByteGrid(std::uint32_t rows, std::uint32_t cols);

    const std::uint32_t rows;
    const std::uint32_t cols;

    std::size_t Stride() const { return std::size_t{cols} + 2; }
    // Positions of the whole grid, border included.
    std::size_t Size() const { return (std::size_t{rows} + 2) * Stride(); }
    std::size_t Position(Cell c) const {
        return (static_cast<std::size_t>(c.x) + 1) * Stride() + static_cast<std::size_t>(c.y) + 1;
    }
    // The cell at a position inside the border.
    Cell CellAt(std::size_t position) const {
        const std::size_t x = position / Stride();
        return {static_cast<std::int32_t>(x) - 1,
                static_cast<std::int32_t>(position - x * Stride()) - 1};
    }
    // The position of the border cell (x, −1): every position from RowBegin(x) on lies on row x
    // or beyond it.
    std::size_t RowBegin(std::int32_t x) const {
        return (static_cast<std::size_t>(x) + 1) * Stride();
    }

    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }

    // Every cell 1 where the lattice holds `label`, else 0; the border 0. Runs on up to `threads`
    // threads of the work pool, in bands of rows.
    void FillFromLattice(const Matrix& lattice, std::int32_t label, std::uint32_t threads);

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
};

}  // namespace feldorin
