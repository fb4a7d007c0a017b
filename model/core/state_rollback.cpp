// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/state_rollback.h"

namespace feldorin {

// Sets one member of the state aside while an operation replaces it, then either puts it back
// through Restore or lets the destructor fill the gap if the operation left none.
StateRollback::StateRollback(SimulationState& state, RollbackOf what)
    : state_(state), what_(what), random_(state.random), inletDraws_(state.inletDraws) {
    if (what == RollbackOf::Path) {
        path_ = std::move(state.path);
    } else {
        displacement_ = std::move(state.displacement);
    }
}

StateRollback::~StateRollback() {
    if (what_ == RollbackOf::Path && !state_.path) {
        state_.path = std::move(path_);
    } else if (what_ == RollbackOf::Displacement && !state_.displacement) {
        state_.displacement = std::move(displacement_);
    }
}

// Call it once: the held member is moved out, so a second call would empty the state's.
void StateRollback::Restore() {
    state_.random = random_;
    state_.inletDraws = inletDraws_;
    if (what_ == RollbackOf::Path) {
        state_.path = std::move(path_);
    } else {
        state_.displacement = std::move(displacement_);
    }
}

}  // namespace feldorin
