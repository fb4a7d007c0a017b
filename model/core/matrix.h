// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "model/core/cell.h"

namespace feldorin {

// A rows × cols grid of signed 32-bit values stored x-major: cell (x, y) lies at position
// x × cols + y, so the values of one x are contiguous and position cols is cell (1, 0).
// rows is the lattice's X size, cols its Y size; rows × cols never exceeds kMaxCells.
//
// A new matrix's values are unset (its storage is not zero-filled: on a large lattice that would
// cost a whole extra pass); every maker writes every value before anything reads it.
class Matrix {
  public:
    // Throws StorageError when rows × cols exceeds kMaxCells or the storage cannot be obtained.
    Matrix(std::uint32_t rows, std::uint32_t cols);
    // A deep copy; throws StorageError when the storage cannot be obtained.
    Matrix(const Matrix& source);
    // Takes `storage` over, which holds at least rows × cols values (a working buffer whose job
    // is done, so the grid needs no fresh pages); its values are unset as far as the grid goes.
    // `capacity`, when given, is how many values the storage holds (TakeStorage hands it on).
    Matrix(std::uint32_t rows, std::uint32_t cols, std::unique_ptr<std::int32_t[]> storage,
           std::size_t capacity = 0);
    Matrix& operator=(const Matrix&) = delete;

    const std::uint32_t rows;
    const std::uint32_t cols;

    // Where cell (x, y) lies in storage order (an index into data() and of a buffer beside the
    // matrix). No bounds test.
    std::size_t Position(std::int32_t x, std::int32_t y) const {
        return static_cast<std::size_t>(x) * cols + static_cast<std::size_t>(y);
    }
    std::size_t Position(Cell c) const { return Position(c.x, c.y); }

    // The guarded read: 0 for every cell outside the matrix.
    std::int32_t At(std::int32_t x, std::int32_t y) const {
        return Inside(x, y) ? elements_[Position(x, y)] : 0;
    }

    // No bounds test: the caller keeps (x, y) inside.
    std::int32_t& Element(std::int32_t x, std::int32_t y) { return elements_[Position(x, y)]; }
    std::int32_t Element(std::int32_t x, std::int32_t y) const { return elements_[Position(x, y)]; }
    std::int32_t& Element(Cell c) { return Element(c.x, c.y); }
    std::int32_t Element(Cell c) const { return Element(c.x, c.y); }

    // The cols values of row x; element y is cell (x, y). No bounds test on x.
    std::span<std::int32_t> Row(std::int32_t x) { return {elements_.get() + Position(x, 0), cols}; }
    std::span<const std::int32_t> Row(std::int32_t x) const {
        return {elements_.get() + Position(x, 0), cols};
    }

    bool Inside(std::int32_t x, std::int32_t y) const {
        return x >= 0 && y >= 0 && static_cast<std::uint32_t>(x) < rows &&
               static_cast<std::uint32_t>(y) < cols;
    }

    // The whole pass: every value in storage order.
    std::size_t Size() const { return std::size_t{rows} * cols; }
    std::int32_t* begin() { return elements_.get(); }
    std::int32_t* end() { return elements_.get() + Size(); }
    const std::int32_t* begin() const { return elements_.get(); }
    const std::int32_t* end() const { return elements_.get() + Size(); }
    std::int32_t* data() { return elements_.get(); }
    const std::int32_t* data() const { return elements_.get(); }

    // How many values the storage holds: Size() or more.
    std::size_t Capacity() const { return capacity_; }
    // Ends `grid` and gives its storage, Capacity() values, to a maker of another grid or buffer,
    // whose pages are then already backed.
    static std::unique_ptr<std::int32_t[]> TakeStorage(std::unique_ptr<Matrix> grid) {
        return std::move(grid->elements_);
    }

  private:
    std::unique_ptr<std::int32_t[]> elements_;
    std::size_t capacity_;
};

}  // namespace feldorin
