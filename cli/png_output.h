// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace feldorin::cli {

// The largest picture side PNG allows.
inline constexpr std::uint64_t kMaxPngSide = 0x7FFFFFFF;

// The bytes of the one row of the picture the encoder holds: three a pixel.
inline std::uint64_t PngRowBytes(std::uint64_t width) {
    return width * 3;
}

// Writes a width × height picture of 0x00BBGGRR words (row-major, `width` words per row) to
// `file` as an 8-bit RGB PNG in which every word becomes a block of scale × scale pixels.
// width × scale and height × scale must not exceed kMaxPngSide. `written`, when given, is told
// the rows of the file written so far after each one (height × scale in all), and must not
// throw. Returns an empty string on success, else what went wrong.
std::string WritePng(std::FILE* file, const std::uint32_t* pixels, std::uint32_t width,
                     std::uint32_t height, std::uint32_t scale,
                     const std::function<void(std::uint64_t rows)>& written = {});

}  // namespace feldorin::cli
