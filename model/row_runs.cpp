#include "row_runs.h"

#include "random_jump.h"

namespace feldorin {

namespace {

using Word = std::uint64_t;

// The fill runs kLanes generator states side by side, lane j drawing for the cells j, j + kLanes,
// j + 2 kLanes, ... of the row: lane j starts j + 1 steps ahead and moves kLanes steps at a time, so
// every cell gets exactly the draw the sequential generator gives it, and the lanes have no
// dependency on each other for the compiler's vector units.
constexpr int kLanes = 8;

struct LaneJumps {
    RandomJump first[kLanes];
    RandomJump stride;
};

constexpr LaneJumps MakeLaneJumps() {
    LaneJumps jumps{};
    for (int j = 0; j < kLanes; ++j) {
        jumps.first[j] = RandomJump::Steps(static_cast<std::uint64_t>(j) + 1);
    }
    jumps.stride = RandomJump::Steps(kLanes);
    return jumps;
}

constexpr LaneJumps kJumps = MakeLaneJumps();

inline std::uint32_t Occupied(std::uint32_t state, std::uint32_t threshold) {
    return ((state >> 16) & 0x7FFFu) < threshold ? 1u : 0u;
}

}  // namespace

void OccupancyBits(const std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length) {
    std::uint64_t y = 0;
    for (; y + 64 <= length; y += 64) {
        Word m = 0;
        for (int b = 0; b < 64; ++b) {
            m |= Word{cells[y + b] != 0} << b;
        }
        bits[y / 64] = m;
    }
    if (y < length) {
        Word m = 0;
        for (std::uint64_t b = 0; y + b < length; ++b) {
            m |= Word{cells[y + b] != 0} << b;
        }
        bits[y / 64] = m;
    }
}

std::uint32_t FillRow(std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length,
                      std::uint32_t state, std::uint32_t threshold) {
    std::uint32_t lane[kLanes];
    for (int j = 0; j < kLanes; ++j) {
        lane[j] = kJumps.first[j].Apply(state);
    }
    std::uint32_t last = state;  // the state after the latest draw
    std::uint64_t y = 0;
    for (; y + 64 <= length; y += 64) {
        Word m = 0;
        for (int g = 0; g < 64; g += kLanes) {
            for (int j = 0; j < kLanes; ++j) {
                const std::uint32_t c = Occupied(lane[j], threshold);
                cells[y + g + j] = c;
                m |= Word{c} << (g + j);
            }
            last = lane[kLanes - 1];
            for (int j = 0; j < kLanes; ++j) {
                lane[j] = kJumps.stride.Apply(lane[j]);
            }
        }
        bits[y / 64] = m;
    }
    if (y < length) {
        Word m = 0;
        for (std::uint64_t i = 0; y + i < length; ++i) {
            std::uint32_t& s = lane[i % kLanes];
            last = s;
            const std::uint32_t c = Occupied(s, threshold);
            cells[y + i] = c;
            m |= Word{c} << i;
            s = kJumps.stride.Apply(s);
        }
        bits[y / 64] = m;
    }
    return last;
}

}  // namespace feldorin
