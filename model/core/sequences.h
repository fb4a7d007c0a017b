// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "model/core/cell.h"

namespace feldorin {

// A sequence whose length is fixed when it is made. Entries are unset until the maker writes them
// (a colour table can hold hundreds of millions of entries, so no zero-filling pass).
template <class T>
class FixedSequence {
  public:
    // Throws std::bad_alloc when the storage cannot be obtained.
    explicit FixedSequence(std::size_t length) : length_(length), items_(new T[length]) {}

    std::size_t Size() const { return length_; }
    T& operator[](std::size_t k) { return items_[k]; }
    const T& operator[](std::size_t k) const { return items_[k]; }
    T* begin() { return items_.get(); }
    T* end() { return items_.get() + length_; }
    const T* begin() const { return items_.get(); }
    const T* end() const { return items_.get() + length_; }

  private:
    std::size_t length_;
    std::unique_ptr<T[]> items_;
};

// One colour word 0x00BBGGRR per cluster label: entry k is the colour of label k + 2.
using ColourTable = FixedSequence<std::uint32_t>;

// A path through the largest cluster: entry 0 on the outlet edge, the last entry the inlet.
class CellPath : public FixedSequence<Cell> {
  public:
    // A new path holds `length` cells (0, 0).
    explicit CellPath(std::size_t length) : FixedSequence<Cell>(length) {}
};

}  // namespace feldorin
