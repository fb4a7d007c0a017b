// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace feldorin::cli {

// Whole numbers as the bytes that go between processes and into checkpoints: the low `bytes`
// bytes of a value, least significant first, the same on every machine.
inline void AppendLittleEndian(std::string& out, std::uint64_t value, int bytes = 8) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>(value >> (8 * i) & 0xff);
    }
}

// The value AppendLittleEndian wrote at `at`; `in` holds at least `at + bytes` bytes.
inline std::uint64_t ReadLittleEndian(std::string_view in, std::size_t at, int bytes = 8) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= std::uint64_t{static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])}
                 << (8 * i);
    }
    return value;
}

}  // namespace feldorin::cli
