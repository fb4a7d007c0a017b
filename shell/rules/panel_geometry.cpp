// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/panel_geometry.h"

#include <algorithm>
#include <cassert>

namespace feldorin {

namespace {

// The start of a span of `length` within [low, low + room), moved the least from `start`.
int Clamp(int start, int length, int low, int room) {
    // With a start of 1800, a length of 300 and a room of 1920 from 0, the start becomes 1620.
    // Were the span longer than the room, the outer max would hold it at `low`.
    return std::max(low, std::min(start, low + room - length));
}

}  // namespace

PanelRect KeepOnScreen(const PanelRect& panel, const PanelRect& screen) {
    // Cut before the position is worked out, so that Clamp gets a length that fits.
    const int width = std::min(panel.width, screen.width);
    const int height = std::min(panel.height, screen.height);
    return {Clamp(panel.x, width, screen.x, screen.width),
            Clamp(panel.y, height, screen.y, screen.height), width, height};
}

PanelRect PlacePanel(const PanelRect& window, const PanelRect& wanted, const PanelRect& screen) {
    const int width = std::min(wanted.width, screen.width);
    const int right = window.x + window.width + kPanelGap;
    const int left = window.x - kPanelGap - width;
    // The fallback, kept when the panel fits on neither side of the window.
    int x = screen.x + screen.width - width;
    if (right + width <= screen.x + screen.width) {
        x = right;
    } else if (left >= screen.x) {
        x = left;
    }
    return KeepOnScreen({x, window.y, width, wanted.height}, screen);
}

PreviewScale FitPreview(std::uint32_t cellsX, std::uint32_t cellsY, std::uint32_t side) {
    assert(cellsX > 0 && cellsY > 0 && side > 0 && "FitPreview: an empty frame or view");
    const std::uint32_t longer = std::max(cellsX, cellsY);
    PreviewScale scale;
    if (longer <= side) {
        scale.cellPixels = side / longer;
    } else {
        // Rounded up so that the longer side fits: 1000 cells in 300 pixels give step 4 and 250
        // pixels, where step 3 would need 334.
        scale.cellStep = (longer + side - 1) / side;
    }
    const auto shown = [&scale](std::uint32_t cells) {
        // Rounded up because an incomplete last step still shows a cell: 10 cells at step 4 give
        // 3.
        return (cells + scale.cellStep - 1) / scale.cellStep * scale.cellPixels;
    };
    scale.width = shown(cellsX);
    scale.height = shown(cellsY);
    return scale;
}

}  // namespace feldorin
