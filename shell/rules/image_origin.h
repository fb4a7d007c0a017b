// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace feldorin {

struct ImageOrigin {
    std::int32_t x = 0;
    std::int32_t y = 0;

    bool operator==(const ImageOrigin&) const = default;
};

// Where the X × Y picture starts in a client area of width × height (device pixels, never
// negative): centred along an axis where the area is larger than the picture, else at the edge,
// with the rest cut off. Both halves drop their remainder, so a 301-wide area shows a 300-wide
// picture at 0. The comparisons are unsigned, as the sizes are.
ImageOrigin GetImageOrigin(std::int32_t width, std::int32_t height, std::uint32_t pictureX,
                           std::uint32_t pictureY);

}  // namespace feldorin
