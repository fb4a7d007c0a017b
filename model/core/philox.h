// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Random123/philox.h>

#include <array>
#include <cstdint>

namespace feldorin {

// Which generator a lattice's draws come from.
//  - Window: the model's own generator (RandomSource), the one the window uses; its lattices are
//    fixed by it. One cycle of 2^32 states, so the samples of a batch overlap on it.
//  - Philox: the counter-based Philox4x32-10 (Salmon et al., SC'11), as Random123 computes it.
//    Every draw is a function of (seed, sample, stream, index) alone, so samples never overlap,
//    any sample is made without the ones before, and any stretch of cells without the cells
//    before it.
enum class Generator : std::uint8_t { Window, Philox };

// Philox4x32-10 of one counter under one key: four 32-bit words.
using PhiloxWords = std::array<std::uint32_t, 4>;
inline PhiloxWords Philox4x32(PhiloxWords counter, std::array<std::uint32_t, 2> key) {
    const r123::Philox4x32::ctr_type c = {{counter[0], counter[1], counter[2], counter[3]}};
    const r123::Philox4x32::key_type k = {{key[0], key[1]}};
    const r123::Philox4x32::ctr_type r = r123::Philox4x32()(c, k);
    return {r[0], r[1], r[2], r[3]};
}

// The streams of one sample, the counter's third word.
enum class PhiloxStream : std::uint32_t { Occupation = 0, Colour = 1, Inlet = 2 };

// The draws of one stream of one sample: word `index` is word index mod 4 of
// Philox4x32-10(counter (index div 4, sample, stream, 0), key (seed mod 2^32, seed div 2^32)).
struct PhiloxDraws {
    std::uint64_t seed = 0;
    std::uint32_t sample = 0;
    PhiloxStream stream = PhiloxStream::Occupation;

    std::array<std::uint32_t, 2> Key() const {
        return {static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
    }
    // The four words index 4 × block to 4 × block + 3.
    PhiloxWords Block(std::uint32_t block) const {
        return Philox4x32({block, sample, static_cast<std::uint32_t>(stream), 0}, Key());
    }
    std::uint32_t Word(std::uint64_t index) const {
        return Block(static_cast<std::uint32_t>(index / 4))[index % 4];
    }
};

// The occupation threshold of P for the counter-based generator, ⌈P × 2^32⌉ (0 to 2^32): a cell
// is occupied exactly when its draw is below it, so P = 0 occupies no cell and P = 1 every cell.
// P × 2^32 is exact in double precision (a power of two), so only the ceiling rounds. Requires
// P in [0, 1].
std::uint64_t PhiloxThreshold(double p);

// A cluster's colour from its three words of the colour stream (3 × index to 3 × index + 2,
// where index is the label less 2): channel = 1 + ⌊word × 255 / 2^32⌋ (1 to 255, uniform), the
// first word blue, then green, then red; the word is 0x00BBGGRR as RandomColour's.
std::uint32_t PhiloxColour(std::uint32_t blue, std::uint32_t green, std::uint32_t red);
std::uint32_t PhiloxColourOf(const PhiloxDraws& colours, std::uint64_t index);

// A column 0 to cols − 1 (cols at least 1), exactly uniform, from the inlet stream's words from
// `next` on, advancing `next` past the words it took: ⌊word × cols / 2^32⌋, except that a word
// whose low half of word × cols is below 2^32 mod cols is passed over (Lemire's method: the
// remaining words map onto every column equally often).
std::uint32_t PhiloxColumn(const PhiloxDraws& inlets, std::uint64_t& next, std::uint32_t cols);

}  // namespace feldorin
