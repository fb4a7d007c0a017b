// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/core/cell.h"
#include "model/core/matrix.h"

namespace feldorin {

// The literal displacement: every candidate is tested on a fresh copy of the whole grid with its
// own outlet wave, about (X × Y)² work on a full lattice. Kept as the oracle that the fast engine
// must match grid for grid; far too slow for the window.
void RunDisplacementReference(Cell start, Matrix& grid);

}  // namespace feldorin
