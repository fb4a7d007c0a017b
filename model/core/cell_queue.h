// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>

#include "model/core/cell.h"

namespace feldorin {

// First-in first-out queue of cells. Push and pop take constant time, and a push never moves the
// cells already queued, so a reference to the front stays valid while a visitor pushes behind it.
class CellQueue {
  public:
    void Push(Cell cell) { cells_.push_back(cell); }
    const Cell& Front() const { return cells_.front(); }
    const Cell& Back() const { return cells_.back(); }
    void Pop() { cells_.pop_front(); }
    bool Empty() const { return cells_.empty(); }

  private:
    std::deque<Cell> cells_;
};

}  // namespace feldorin
