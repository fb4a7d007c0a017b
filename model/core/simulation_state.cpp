// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/simulation_state.h"

#include <ctime>

namespace feldorin {

// Supplies the default seed clock, cut to 32 bits, and passes reports to the state's handler if
// one is set.
std::uint32_t SystemClock() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

void ReportMessage(SimulationState& state, std::string_view text, ReportKind kind) {
    if (state.messageHandler) {
        state.messageHandler(text, kind);
    }
}

}  // namespace feldorin
