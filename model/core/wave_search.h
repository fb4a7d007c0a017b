// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/core/cancellation.h"
#include "model/core/cell_queue.h"

namespace feldorin {

// The breadth-first driver shared by every wave of the model. The queue starts with `start`; the
// visitor is called with the front cell and the queue until it returns true or the queue runs dry.
// The visitor pushes and marks cells in its own grid; the driver marks and counts nothing.
//
// Returns true when the visitor stopped the wave; `start` is then overwritten with the back of the
// queue, the cell pushed last (the goal cell, for visitors that stop right after pushing it).
// Returns false, with `start` unchanged, when the queue ran empty.
//
// Every kCancelPollCells cells the wave polls the calling thread's CancelToken (CancelScope) and,
// when it has been cancelled, throws OperationCancelled from between two visits.
//
// Visitor: any type with `bool Visit(Cell front, CellQueue& queue)`; the call is resolved at
// compile time, so a wave costs no indirect call per cell.
template <class Visitor>
bool WaveSearch(Cell& start, Visitor& visitor) {
    CellQueue queue;
    queue.Push(start);
    std::uint32_t untilPoll = kCancelPollCells;
    while (!queue.Empty()) {
        if (--untilPoll == 0) {
            untilPoll = kCancelPollCells;
            ThrowIfCancelled();
        }
        if (visitor.Visit(queue.Front(), queue)) {
            start = queue.Back();
            return true;
        }
        queue.Pop();
    }
    return false;
}

}  // namespace feldorin
