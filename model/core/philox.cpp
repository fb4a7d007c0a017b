// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/philox.h"

#include <cassert>
#include <cmath>

namespace feldorin {

// Turns 32-bit words of the counter-based streams into an occupation threshold, cluster colours
// and inlet columns. A colour depends only on its index, so colours can be made in any order.
// Columns instead move the caller's word counter forward, as one may take several words.
std::uint64_t PhiloxThreshold(double p) {
    assert(p >= 0.0 && p <= 1.0 && "a probability");
    return static_cast<std::uint64_t>(std::ceil(std::ldexp(p, 32)));
}

namespace {

std::uint32_t Channel(std::uint32_t word) {
    return 1 + static_cast<std::uint32_t>((std::uint64_t{word} * 255) >> 32);
}

}  // namespace

std::uint32_t PhiloxColour(std::uint32_t blue, std::uint32_t green, std::uint32_t red) {
    return Channel(blue) << 16 | Channel(green) << 8 | Channel(red);
}

std::uint32_t PhiloxColourOf(const PhiloxDraws& colours, std::uint64_t index) {
    const std::uint64_t first = 3 * index;
    return PhiloxColour(colours.Word(first), colours.Word(first + 1), colours.Word(first + 2));
}

std::uint32_t PhiloxColumn(const PhiloxDraws& inlets, std::uint64_t& next, std::uint32_t cols) {
    assert(cols > 0);
    // The 32-bit −cols is 2^32 − cols, which leaves the same remainder. With 3 columns it is 1, so
    // only word 0 is passed over.
    const std::uint32_t passOver = static_cast<std::uint32_t>(-cols) % cols;  // 2^32 mod cols
    for (;;) {
        const std::uint64_t product = std::uint64_t{inlets.Word(next++)} * cols;
        if (static_cast<std::uint32_t>(product) >= passOver) {
            return static_cast<std::uint32_t>(product >> 32);
        }
    }
}

}  // namespace feldorin
