// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/image_origin.h"

namespace feldorin {

namespace {

std::int32_t Centre(std::int32_t extent, std::uint32_t picture) {
    if (static_cast<std::uint32_t>(extent) > picture) {
        // picture < extent ≤ INT32_MAX here, so both halves are representable.
        return extent / 2 - static_cast<std::int32_t>(picture / 2);
    }
    return 0;
}

}  // namespace

ImageOrigin GetImageOrigin(std::int32_t width, std::int32_t height, std::uint32_t pictureX,
                           std::uint32_t pictureY) {
    return {Centre(width, pictureX), Centre(height, pictureY)};
}

}  // namespace feldorin
