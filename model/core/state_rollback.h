// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "model/core/simulation_state.h"

namespace feldorin {

// What an operation that can be cancelled replaces in the state: the path (FindNewPath) or the
// displacement grid (InitDisplacement), and in either case the generator's position.
enum class RollbackOf { Path, Displacement };

// Keeps the member an operation is about to replace, and the generator, so that a cancelled run
// can be undone exactly. Construct it before the operation: the member is moved out of the state
// (the operation then finds nothing to release) and held, a grid's worth of memory for the
// displacement, until the guard ends.
//
// Restore() puts the state back as it was: the held member and the generator, releasing whatever
// the operation left. Without Restore(), the end of the guard keeps the operation's result and,
// where it left none (it failed or ran out of memory), gives the held member back.
class StateRollback {
  public:
    StateRollback(SimulationState& state, RollbackOf what);
    ~StateRollback();
    StateRollback(const StateRollback&) = delete;
    StateRollback& operator=(const StateRollback&) = delete;

    void Restore();

  private:
    SimulationState& state_;
    RollbackOf what_;
    RandomSource random_;
    std::uint64_t inletDraws_;
    std::unique_ptr<CellPath> path_;
    std::unique_ptr<Matrix> displacement_;
};

}  // namespace feldorin
