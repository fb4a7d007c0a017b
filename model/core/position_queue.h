// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>

namespace feldorin {

// The storage of a wave's first-in first-out queue of grid positions: one ring whose size is a
// power of two, doubled when full. A breadth-first wave holds only its front, so the ring stays
// small and in cache where a deque of cells walks through new blocks.
//
// The wave keeps the head and tail counters in its own locals (entry k at data()[k & Mask()]):
// the grids it writes are bytes, and a byte store may alias any member, so counters kept here
// would be reloaded from memory after every store of the loop.
class PositionRing {
  public:
    explicit PositionRing(std::size_t capacity = 1 << 12)
        : mask_(RoundUp(capacity) - 1), ring_(new std::size_t[mask_ + 1]) {}

    std::size_t* data() { return ring_.get(); }
    std::size_t Mask() const { return mask_; }

    // Doubles the ring, the entries head to tail − 1 moved to 0 onwards; returns their count, the
    // new tail (the new head is 0). Throws std::bad_alloc, the ring then as it was.
    std::size_t Grow(std::size_t head, std::size_t tail) {
        const std::size_t size = mask_ + 1;
        std::unique_ptr<std::size_t[]> bigger(new std::size_t[2 * size]);
        for (std::size_t k = head; k < tail; ++k) {
            bigger[k - head] = ring_[k & mask_];
        }
        ring_ = std::move(bigger);
        mask_ = 2 * size - 1;
        return tail - head;
    }

  private:
    static std::size_t RoundUp(std::size_t n) {
        std::size_t c = 1;
        while (c < n) {
            c <<= 1;
        }
        return c;
    }

    std::size_t mask_;
    std::unique_ptr<std::size_t[]> ring_;
};

}  // namespace feldorin
