// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/curve/curve_rows.h"

#include <algorithm>

#include "model/core/random_jump.h"
#include "model/core/random_source.h"
#include "model/labelling/cpu_dispatch.h"
#include "model/labelling/row_runs.h"

#ifdef FELDORIN_X86
#include <immintrin.h>
#endif

namespace feldorin {

namespace {

// Makes a row's random draws, compares them with a threshold into bits packed 64 to a word, lowest
// bit first, and turns a row's bits into node numbers. Draws are either 16-bit, from a sequential
// generator whose state is passed in and handed back, or 32-bit, computed from a block counter.
// Each step has a plain form and, on x86, an AVX2 form that leaves its tail to scalar code where a
// vector would overrun. The functions at the end choose between them by NewerX86() on each call.
inline bool Bit(const std::uint64_t* bits, std::uint64_t y) {
    return (bits[y / 64] >> (y % 64)) & 1u;
}

// Either kind of draw, one bit a draw.
template <typename Draw>
void BitsOfDrawsBelow(const Draw* draws, std::uint64_t length, std::uint64_t threshold,
                      std::uint64_t* bits) {
    // A word is built whole before it is stored, so the bits past `length` in the last one are 0:
    // 70 draws give two words, the second with count = 6 and bits 6 to 63 clear.
    for (std::uint64_t w = 0; w * 64 < length; ++w) {
        const std::uint64_t count = std::min<std::uint64_t>(64, length - w * 64);
        std::uint64_t word = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            word |= std::uint64_t{draws[w * 64 + i] < threshold} << i;
        }
        bits[w] = word;
    }
}

}  // namespace

std::uint32_t FillDrawsPlain(std::uint16_t* draws, std::uint64_t count, std::uint32_t state) {
    RandomSource random;
    random.Seed(state);
    for (std::uint64_t k = 0; k < count; ++k) {
        draws[k] = static_cast<std::uint16_t>(random.Next());
    }
    // The state after `count` draws, so that a call seeded with it goes on with the sequence where
    // this one stopped.
    return random.state;
}

void BitsBelowPlain(const std::uint16_t* draws, std::uint64_t length, std::uint32_t threshold,
                    std::uint64_t* bits) {
    BitsOfDrawsBelow(draws, length, threshold, bits);
}

void FillDrawsPhiloxPlain(std::uint32_t* out, std::uint64_t count, const PhiloxDraws& draws) {
    std::uint64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const PhiloxWords block = draws.Block(static_cast<std::uint32_t>(k / 4));
        for (int j = 0; j < 4; ++j) {
            out[k + static_cast<std::uint64_t>(j)] = block[static_cast<std::size_t>(j)];
        }
    }
    // A partial block: with count = 10 the loop fills draws 0 to 7, and block 2 gives draws 8 and
    // 9, its other two words being dropped.
    if (k < count) {
        const PhiloxWords block = draws.Block(static_cast<std::uint32_t>(k / 4));
        for (std::uint64_t j = 0; k + j < count; ++j) {
            out[k + j] = block[static_cast<std::size_t>(j)];
        }
    }
}

void BitsBelowPlain(const std::uint32_t* draws, std::uint64_t length, std::uint64_t threshold,
                    std::uint64_t* bits) {
    BitsOfDrawsBelow(draws, length, threshold, bits);
}

void RowNodesPlain(const std::uint64_t* bits, const std::uint64_t* starts, std::uint32_t length,
                   std::uint32_t base, std::uint32_t* nodes) {
    // `starts` must mark the first cell of each run, or the run takes the number of the one
    // before. With base 10, cells 1, 2 and 4 occupied and starts at 1 and 4, the nodes are 10, 11,
    // 11, 13, 14: an empty cell gets its own number.
    std::uint32_t head = base;
    for (std::uint32_t y = 0; y < length; ++y) {
        head = Bit(starts, y) ? base + y : head;
        nodes[y] = Bit(bits, y) ? head : base + y;
    }
}

#ifdef FELDORIN_X86

namespace {

FELDORIN_NEWER_X86 std::uint32_t FillDrawsAvx2(std::uint16_t* draws, std::uint64_t count,
                                               std::uint32_t state) {
    constexpr int kLanes = GeneratorLanes::kLanes;
    if (count < kLanes) {
        return FillDrawsPlain(draws, count, state);
    }
    GeneratorLanes lanes(state);
    std::uint64_t k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        // The pack interleaves the vectors' halves; the permutation puts them back in order.
        const __m256i packed = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(lanes.DrawsLow(), lanes.DrawsHigh()), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(draws + k), packed);
        // Only after the store: the lanes begin on the first draws, and advancing sooner would
        // skip them.
        lanes.Advance();
    }
    // The tail from the state after k draws.
    const std::uint32_t before = RandomJump::Steps(k).Apply(state);
    // Called even when k == count: it then writes no draw and just returns the jumped state, which
    // the caller needs.
    return FillDrawsPlain(draws + k, count - k, before);
}

FELDORIN_NEWER_X86 void BitsBelowAvx2(const std::uint16_t* draws, std::uint64_t length,
                                      std::uint32_t threshold, std::uint64_t* bits) {
    // Draws are below 2^15, so the signed comparison is exact; draw < threshold is
    // !(draw > threshold − 1), and threshold − 1 (−1 to 32767) fits the lanes.
    const __m256i limit = _mm256_set1_epi16(static_cast<short>(static_cast<int>(threshold) - 1));
    std::uint64_t y = 0;
    for (; y + 64 <= length; y += 64) {
        const auto* at = reinterpret_cast<const __m256i*>(draws + y);
        std::uint64_t word = 0;
        // Each half takes 32 draws in two vectors. The pack narrows the 0 and −1 masks to bytes
        // but works within 128-bit halves, giving quarters a0 b0 a1 b1; 0xD8 reorders them to a0
        // a1 b0 b1, so mask bit i belongs to draw i.
        for (int half = 0; half < 2; ++half) {
            const __m256i a = _mm256_cmpgt_epi16(_mm256_loadu_si256(at + 2 * half), limit);
            const __m256i b = _mm256_cmpgt_epi16(_mm256_loadu_si256(at + 2 * half + 1), limit);
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8);
            const auto above = static_cast<std::uint32_t>(_mm256_movemask_epi8(packed));
            // Inverted while still 32 bits wide; after widening, the inversion would also set bits
            // of the other half. With threshold 0 the limit is −1, every draw is above it and the
            // word stays 0.
            word |= std::uint64_t{~above} << (32 * half);
        }
        bits[y / 64] = word;
    }
    if (y < length) {
        BitsBelowPlain(draws + y, length - y, threshold, bits + y / 64);
    }
}

FELDORIN_NEWER_X86 void FillDrawsPhiloxAvx2(std::uint32_t* out, std::uint64_t count,
                                            const PhiloxDraws& draws) {
    const PhiloxLanes lanes(draws);
    std::uint64_t k = 0;
    std::uint32_t block = 0;
    for (; k + PhiloxLanes::kStepWords <= count; k += PhiloxLanes::kStepWords) {
        lanes.Store(block, out + k);
        // `block` counts counters, not words, and has to equal k / 4 for the draws to match the
        // plain form's.
        block += PhiloxLanes::kStepCounters;
    }
    if (k < count) {
        // Store writes a full step, more than `out` has room for here, so it goes to a buffer and
        // only the draws still wanted are copied.
        alignas(32) std::uint32_t tail[PhiloxLanes::kStepWords];
        lanes.Store(block, tail);
        std::copy_n(tail, count - k, out + k);
    }
}

FELDORIN_NEWER_X86 void BitsBelowAvx2(const std::uint32_t* draws, std::uint64_t length,
                                      std::uint64_t threshold, std::uint64_t* bits) {
    // Taken apart because threshold − 1 would wrap to the largest 32-bit value, and every draw
    // would pass instead of none.
    if (threshold == 0) {
        std::fill_n(bits, (length + 63) / 64, std::uint64_t{0});
        return;
    }
    // draw < threshold as max(draw, threshold − 1) == threshold − 1 in unsigned lanes.
    const __m256i limit = _mm256_set1_epi32(static_cast<int>(threshold - 1));
    std::uint64_t y = 0;
    for (; y + 64 <= length; y += 64) {
        const auto* at = reinterpret_cast<const __m256i*>(draws + y);
        std::uint64_t word = 0;
        // Eight vectors of eight draws, each giving one byte of the word. With threshold 10 the
        // limit is 9: a draw of 7 has maximum 9 and sets its bit, a draw of 10 has maximum 10 and
        // does not.
        for (int g = 0; g < 8; ++g) {
            const __m256i v = _mm256_loadu_si256(at + g);
            const __m256i below = _mm256_cmpeq_epi32(_mm256_max_epu32(v, limit), limit);
            word |= std::uint64_t{static_cast<std::uint32_t>(
                        _mm256_movemask_ps(_mm256_castsi256_ps(below)))}
                    << (8 * g);
        }
        bits[y / 64] = word;
    }
    if (y < length) {
        BitsBelowPlain(draws + y, length - y, threshold, bits + y / 64);
    }
}

// Eight cells at a time: each lane takes its position if it starts a run and 0 if not, and a
// running maximum over the lanes (three doubling steps, then the carry from the vector before)
// gives every cell the latest start at or before it, which for an occupied cell is its run's.
FELDORIN_NEWER_X86 void RowNodesAvx2(const std::uint64_t* bits, const std::uint64_t* starts,
                                     std::uint32_t length, std::uint32_t base,
                                     std::uint32_t* nodes) {
    // Lane i tests bit i of a broadcast byte, which widens the byte to eight full-lane masks:
    // 00000101 selects lanes 0 and 2.
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // These move the lanes up by 1, 2 and 4 places. The indices 0 at the front are fillers, which
    // the blends below overwrite with zeros.
    const __m256i shift1 = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    const __m256i shift2 = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5);
    const __m256i shift4 = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 3);
    const __m256i lastLane = _mm256_set1_epi32(7);
    const __m256i zero = _mm256_setzero_si256();
    __m256i carried = _mm256_set1_epi32(static_cast<int>(base));
    std::uint32_t y = 0;
    for (; y + 8 <= length; y += 8) {
        // y is a multiple of 8, so the eight bits never straddle two words.
        const auto occupiedByte = static_cast<int>((bits[y / 64] >> (y % 64)) & 0xFFu);
        const auto startByte = static_cast<int>((starts[y / 64] >> (y % 64)) & 0xFFu);
        const __m256i occupied = _mm256_cmpeq_epi32(
            _mm256_and_si256(_mm256_set1_epi32(occupiedByte), laneBits), laneBits);
        const __m256i start =
            _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(startByte), laneBits), laneBits);
        const __m256i position =
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(base + y)), steps);
        // With base 10, y = 0 and starts in lanes 1 and 4, head is 0 11 0 0 14 0 0 0, then 0 11 11
        // 0 14 14 0 0, then 0 11 11 11 14 14 14 14; the carry fills lane 0. The maximum finds the
        // latest start only while positions grow along the row, so base + length must not overflow
        // 32 bits.
        __m256i head = _mm256_and_si256(start, position);
        head = _mm256_max_epu32(
            head, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(head, shift1), zero, 0x01));
        head = _mm256_max_epu32(
            head, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(head, shift2), zero, 0x03));
        head = _mm256_max_epu32(
            head, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(head, shift4), zero, 0x0F));
        head = _mm256_max_epu32(head, carried);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(nodes + y),
                            _mm256_blendv_epi8(position, head, occupied));
        // Lane 7 has seen every start so far, so a run crossing into the next vector keeps its
        // number: cells 6 to 9 with a start at 6 all get base + 6.
        carried = _mm256_permutevar8x32_epi32(head, lastLane);
    }
    // All lanes of `carried` are equal, so lane 0 gives the scalar loop the head it needs for a
    // run already under way.
    auto head = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(carried));
    for (; y < length; ++y) {
        head = Bit(starts, y) ? base + y : head;
        nodes[y] = Bit(bits, y) ? head : base + y;
    }
}

}  // namespace

#endif

// Both forms must write the same draws and return the same state, as the processor alone decides
// which one runs.
std::uint32_t FillDraws(std::uint16_t* draws, std::uint64_t count, std::uint32_t state) {
#ifdef FELDORIN_X86
    if (NewerX86()) {
        return FillDrawsAvx2(draws, count, state);
    }
#endif
    return FillDrawsPlain(draws, count, state);
}

// `bits` needs room for length / 64 words, rounded up; the last is overwritten whole, not merged
// with what it held.
void BitsBelow(const std::uint16_t* draws, std::uint64_t length, std::uint32_t threshold,
               std::uint64_t* bits) {
#ifdef FELDORIN_X86
    if (NewerX86()) {
        BitsBelowAvx2(draws, length, threshold, bits);
        return;
    }
#endif
    BitsBelowPlain(draws, length, threshold, bits);
}

// Blocks are counted from 0 on every call, so a repeated call with the same `draws` does not
// continue the sequence.
void FillDrawsPhilox(std::uint32_t* out, std::uint64_t count, const PhiloxDraws& draws) {
#ifdef FELDORIN_X86
    if (NewerX86()) {
        FillDrawsPhiloxAvx2(out, count, draws);
        return;
    }
#endif
    FillDrawsPhiloxPlain(out, count, draws);
}

// The threshold is 64 bits wide so that 2^32, the highest the vector form can take, sets every
// bit.
void BitsBelow(const std::uint32_t* draws, std::uint64_t length, std::uint64_t threshold,
               std::uint64_t* bits) {
#ifdef FELDORIN_X86
    if (NewerX86()) {
        BitsBelowAvx2(draws, length, threshold, bits);
        return;
    }
#endif
    BitsBelowPlain(draws, length, threshold, bits);
}

void RowNodes(const std::uint64_t* bits, const std::uint64_t* starts, std::uint32_t length,
              std::uint32_t base, std::uint32_t* nodes) {
#ifdef FELDORIN_X86
    if (NewerX86()) {
        RowNodesAvx2(bits, starts, length, base, nodes);
        return;
    }
#endif
    RowNodesPlain(bits, starts, length, base, nodes);
}

}  // namespace feldorin
