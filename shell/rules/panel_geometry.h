// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace feldorin {

// A rectangle of the desktop, in device-independent pixels: the main window's frame, the panel's
// or a screen's available area.
struct PanelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const PanelRect&) const = default;
};

// The room left between the main window and the panel beside it.
inline constexpr int kPanelGap = 8;

// Where the panel opens: wholly within `screen` (the available area of the screen the main
// window is on), never larger than it (a panel that wants more gets the screen's width or height
// and scrolls), beside the main window's frame `window`: to its right where there is room, else to
// its left, else at the screen's right edge over the window. Its top is level with the window's
// where its height allows, else as high as it must be. `wanted` gives only a width and a height.
PanelRect PlacePanel(const PanelRect& window, const PanelRect& wanted, const PanelRect& screen);

// `panel` shrunk to `screen` where larger and moved the least to lie wholly within it: where a
// panel goes when its screen or its wanted size changes.
PanelRect KeepOnScreen(const PanelRect& panel, const PanelRect& screen);

// How the replay view shows a cellsX × cellsY frame in a square of `side` device pixels, as the
// window does: every cell a square of `cellPixels` whole device pixels, the largest that fits;
// a frame larger than the view shows every `cellStep`-th cell of each line, one device pixel
// each. Requires cellsX, cellsY and side of 1 or more.
struct PreviewScale {
    std::uint32_t cellPixels = 1;
    std::uint32_t cellStep = 1;
    // The picture's size in device pixels.
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const PreviewScale&) const = default;
};
PreviewScale FitPreview(std::uint32_t cellsX, std::uint32_t cellsY, std::uint32_t side);

}  // namespace feldorin
