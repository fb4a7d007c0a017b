// SPDX-License-Identifier: GPL-3.0-or-later
// The bounds of feldorin-cli's numeric arguments: the parser checks them and names them in its
// messages, and the fuzz target holds every parsed value to them.
#pragma once

#include <cstdint>
#include <limits>

namespace feldorin::cli {

// The whole numbers a count option accepts, both ends included.
struct CountRange {
    std::uint32_t least;
    std::uint32_t most;
};

inline constexpr CountRange kSeedRange{0, std::numeric_limits<std::uint32_t>::max()};
// A sample of a sweep or curve, for dump and render.
inline constexpr CountRange kSampleRange{0, std::numeric_limits<std::uint32_t>::max()};
inline constexpr CountRange kSamplesRange{1, std::numeric_limits<std::uint32_t>::max()};
// Pixels per cell along each side; the picture must still fit PNG's side, checked apart.
inline constexpr CountRange kScaleRange{1, 65536};
// A curve's step in occupied cells: a lattice has fewer than 2^32 cells.
inline constexpr CountRange kCountStepRange{1, std::numeric_limits<std::uint32_t>::max()};
inline constexpr CountRange kThreadsRange{1, 4096};

// The address space a worker thread takes besides its work: its stack and the allocator's arena
// it gets (8 and 64 MiB on 64-bit glibc), which a limit on address space counts, though they take
// little memory.
inline constexpr std::uint64_t kThreadAddressSpace = std::uint64_t{72} << 20;

// The most values one FROM:TO:STEP range of --p may give, and the whole list.
inline constexpr std::uint64_t kMaxRangeValues = 100000;

}  // namespace feldorin::cli
