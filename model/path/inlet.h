// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "model/core/matrix.h"
#include "model/core/random_source.h"
#include "model/core/simulation_state.h"

namespace feldorin {

// The inlet draw of the path and the displacement: RandomColumn(cols) until the 0/1 grid holds a
// non-zero value at (0, y). Whenever that loop ends, the result and the generator's state are the
// loop's own.
//
// For cols of 32767 and more some columns are never drawn (one column per draw value at most).
// When no column that a draw can give qualifies, the loop would never end: this is detected
// before drawing, and the inlet is then the qualifying cell of row 0 with the smallest y, the
// generator left as it was.
//
// Requires a non-zero cell in row 0; without one it throws std::logic_error instead of looping.
std::int32_t DrawInlet(RandomSource& random, const Matrix& grid);

// The same draw on the lattice itself, a cell qualifying when it holds `label`: the inlet and the
// generator's state are those of DrawInlet on the lattice's 0/1 grid of that label.
std::int32_t DrawInlet(RandomSource& random, const Matrix& lattice, std::int32_t label);

// The inlet of the state's generator on its lattice, a cell qualifying when it holds `label`: the
// window generator's DrawInlet, or with the counter-based one PhiloxColumn from the inlet stream
// until a column qualifies (every column can come out, so any qualifying cell ends the loop).
// Requires a cell holding `label` in row 0.
std::int32_t DrawInlet(SimulationState& state, std::int32_t label);

}  // namespace feldorin
