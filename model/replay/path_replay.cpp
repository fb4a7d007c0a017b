// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/replay/path_replay.h"

#include <cassert>

#include "model/core/cancellation.h"

namespace feldorin {

// The list of reached cells doubles as the queue: each pass of the outer loop reads one front and
// appends the next behind it, so a front's bounds are list sizes.
PathWaveReplay ReplayPathWave(const Matrix& lattice, std::int32_t label, Cell inlet) {
    assert(lattice.Inside(inlet.x, inlet.y) && lattice.Element(inlet) == label);
    std::vector<std::uint8_t> seen(lattice.Size(), 0);
    const auto outlet = static_cast<std::int32_t>(lattice.rows) - 1;
    PathWaveReplay wave;
    wave.cells.push_back(inlet);
    wave.frontStart.push_back(0);
    seen[lattice.Position(inlet)] = 1;
    bool touched = inlet.x == outlet;
    std::size_t begin = 0;
    // Tested between fronts, not per cell, so the front that touches the edge is still completed.
    while (!touched) {
        const std::size_t end = wave.cells.size();
        for (std::size_t k = begin; k < end; ++k) {
            if (k % kCancelPollCells == 0) {
                ThrowIfCancelled();
            }
            for (const Cell n : Neighbours(wave.cells[k])) {
                // The label test comes first, so `seen` is indexed only for cells that matched.
                if (lattice.At(n.x, n.y) != label || seen[lattice.Position(n)] != 0) {
                    continue;
                }
                seen[lattice.Position(n)] = 1;
                wave.cells.push_back(n);
                touched = touched || n.x == outlet;
            }
        }
        if (wave.cells.size() == end) {
            break;  // the cluster is used up without touching the edge
        }
        begin = end;
        wave.frontStart.push_back(begin);
    }
    // Closes the last front: an inlet whose two pushed neighbours end the wave gives {0, 1, 3}.
    wave.frontStart.push_back(wave.cells.size());
    return wave;
}

}  // namespace feldorin
