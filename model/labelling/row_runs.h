// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "model/core/philox.h"
#include "model/core/random_jump.h"
#include "model/core/random_source.h"
#include "model/labelling/cpu_dispatch.h"

#ifdef FELDORIN_X86
#include <immintrin.h>
#endif

namespace feldorin {

// One row of a lattice as bits (bit y of the row in word y / 64, bit y % 64; bits past the row's
// end clear), and the runs of set bits in it.

// Bit y of `starts` set when cell y is the first of its run; `words` words of both.
inline void RunStarts(const std::uint64_t* bits, std::uint64_t* starts, std::uint64_t words) {
    std::uint64_t carry = 0;  // the last bit of the word before
    for (std::uint64_t w = 0; w < words; ++w) {
        starts[w] = bits[w] & ~((bits[w] << 1) | carry);
        carry = bits[w] >> 63;
    }
}

// The first column of the run that holds column y (an occupied one), from the run starts.
inline std::uint64_t LastStart(const std::uint64_t* starts, std::uint64_t y) {
    std::uint64_t w = y / 64;
    std::uint64_t m = starts[w] & (~std::uint64_t{0} >> (63 - y % 64));
    while (m == 0) {  // a run from an earlier word: rare for the short runs of a random lattice
        m = starts[--w];
    }
    return w * 64 + 63 - static_cast<std::uint64_t>(std::countl_zero(m));
}

// The bits and run starts of one row, as RunStarts leaves them.
struct RowRuns {
    const std::uint64_t* bits;
    const std::uint64_t* starts;
};

// Calls join(upperHead, lowerHead), the first columns of two runs, once for every pair of a run
// of `upper` and a run of `lower` (rows of `words` words) that share a column, in column order.
// Each such pair shares exactly one stretch of columns occupied in both rows, so the pairs are the
// starts of the stretches of (upper & lower): no walk over the runs.
template <class Join>
[[gnu::always_inline]] inline void ForEachOverlap(RowRuns upper, RowRuns lower, std::uint64_t words,
                                                  Join&& join) {
    std::uint64_t carry = 0;  // the last bit of the word before
    for (std::uint64_t w = 0; w < words; ++w) {
        const std::uint64_t both = upper.bits[w] & lower.bits[w];
        std::uint64_t joins = both & ~((both << 1) | carry);
        carry = both >> 63;
        for (; joins != 0; joins &= joins - 1) {
            const std::uint64_t y = w * 64 + static_cast<std::uint64_t>(std::countr_zero(joins));
            join(LastStart(upper.starts, y), LastStart(lower.starts, y));
        }
    }
}

// Sets bits[y / 64] bit y % 64 for each cell y < length that is not 0; clears the rest of the
// words.
void OccupancyBits(const std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length);

// The occupation fill of one row: `length` draws from generator state `state` (the state before the
// row's first draw), cell y set to 1 when its draw is below `threshold` and to 0 otherwise, with
// its bit in `bits` as OccupancyBits would set it. Returns the state after the row's last draw.
std::uint32_t FillRow(std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length,
                      std::uint32_t state, std::uint32_t threshold);

// The same fill from the counter-based generator: cell y takes word first + y of `draws` and is
// set to 1 when that word is below `threshold` (0 to 2^32).
void FillRowPhilox(std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length,
                   const PhiloxDraws& draws, std::uint64_t first, std::uint64_t threshold);

#ifdef FELDORIN_X86

// The window generator's draws sixteen at a time, for the vector kernels of its users (the row
// fill here, the curve's draws): lane j draws for the cells j, j + 16, j + 32, ... of a stretch,
// starting j + 1 steps after the stretch's state and moving 16 steps at a time, so every cell
// gets exactly the draw the sequential generator gives it. The lanes are two vectors of eight.
class GeneratorLanes {
  public:
    static constexpr int kLanes = 16;

    // The lanes of the stretch whose first draw follows `state`.
    FELDORIN_INLINE FELDORIN_NEWER_X86 explicit GeneratorLanes(std::uint32_t state) {
        alignas(32) std::uint32_t start[kLanes];
        for (int j = 0; j < kLanes; ++j) {
            start[j] = kJumps.first[j].Apply(state);
        }
        low_ = _mm256_load_si256(reinterpret_cast<const __m256i*>(start));
        high_ = _mm256_load_si256(reinterpret_cast<const __m256i*>(start + 8));
    }

    // The present draws (0 to RandomSource::kMaxDraw) of lanes 0 to 7 and of lanes 8 to 15, one
    // to a 32-bit lane.
    FELDORIN_INLINE FELDORIN_NEWER_X86 __m256i DrawsLow() const { return Draws(low_); }
    FELDORIN_INLINE FELDORIN_NEWER_X86 __m256i DrawsHigh() const { return Draws(high_); }

    // Every lane 16 steps on, to its next cell.
    FELDORIN_INLINE FELDORIN_NEWER_X86 void Advance() {
        const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(kJumps.stride.multiplier));
        const __m256i increment = _mm256_set1_epi32(static_cast<int>(kJumps.stride.increment));
        low_ = _mm256_add_epi32(_mm256_mullo_epi32(low_, multiplier), increment);
        high_ = _mm256_add_epi32(_mm256_mullo_epi32(high_, multiplier), increment);
    }

    // Lane 0's state: after k advances, the state after draw 16 k of the stretch, counting its
    // first as draw 0.
    FELDORIN_INLINE FELDORIN_NEWER_X86 std::uint32_t FirstLaneState() const {
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(low_)));
    }

  private:
    static constexpr LaneJumps<kLanes> kJumps = LaneJumps<kLanes>::Make();

    FELDORIN_INLINE FELDORIN_NEWER_X86 static __m256i Draws(__m256i states) {
        return _mm256_and_si256(_mm256_srli_epi32(states, 16),
                                _mm256_set1_epi32(RandomSource::kMaxDraw));
    }

    __m256i low_;
    __m256i high_;
};

// Philox4x32-10 of consecutive counters eight at a time, for the vector kernels of the
// counter-based generator's users (the row fill here, the curve's draws). A vector holds one word
// of each of eight counters. _mm256_mul_epu32 gives the full products of the even lanes, and of
// the odd ones shifted down, whose high halves a blend puts together; _mm256_mullo_epi32 gives the
// low halves. The words that are the same for every counter (the sample, the stream and the 0)
// make the first rounds' other products constants, computed once. Several sets of eight run side
// by side so that the multiplications' latency is hidden (Kernel/FillRowPhilox of
// bench/generator_bench.cpp: four sets faster than two; four counters a vector, a word in the low
// half of each 64-bit lane, slower still for its spilled registers).
class PhiloxLanes {
  public:
    static constexpr std::uint32_t kSetCounters = 8;
    static constexpr std::uint32_t kSetWords = 4 * kSetCounters;
    // The sets the kernels draw at once (a step), and the words of a step.
    static constexpr int kStepSets = 4;
    static constexpr std::uint32_t kStepWords = kStepSets * kSetWords;
    static constexpr std::uint32_t kStepCounters = kStepSets * kSetCounters;

    FELDORIN_NEWER_X86 explicit PhiloxLanes(const PhiloxDraws& draws) {
        const std::array<std::uint32_t, 2> key = draws.Key();
        std::uint32_t k0[kRounds], k1[kRounds];
        for (int r = 0; r < kRounds; ++r) {
            k0[r] = key[0] + static_cast<std::uint32_t>(r) * kBump0;
            k1[r] = key[1] + static_cast<std::uint32_t>(r) * kBump1;
            key0_[r] = Broadcast(k0[r]);
            key1_[r] = Broadcast(k1[r]);
        }
        const auto stream = static_cast<std::uint32_t>(draws.stream);
        // Round 0 of (c, sample, stream, 0): words 0 and 1 do not depend on c.
        const std::uint32_t a = High(kMultiplier1, stream) ^ draws.sample ^ k0[0];
        const std::uint32_t b = kMultiplier1 * stream;
        // Round 1: word 0 is a, so its product is constant too, and so is word 3 after it.
        const std::uint32_t c = High(kMultiplier0, a), d = kMultiplier0 * a;
        round1Xor0_ = Broadcast(b ^ k0[1]);
        round1Xor2_ = Broadcast(c ^ k1[1]);
        round2Xor2_ = Broadcast(d ^ k1[2]);
    }

    // Words 4 × block to 4 × (block + 8 × kSets) − 1, in order, eight to a vector.
    template <int kSets>
    FELDORIN_INLINE FELDORIN_NEWER_X86 void Words(std::uint32_t block,
                                                  __m256i (&out)[4 * kSets]) const {
        const __m256i m0 = Broadcast(kMultiplier0), m1 = Broadcast(kMultiplier1);
        const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        __m256i x0[kSets], x1[kSets], x2[kSets], x3[kSets];
        for (int v = 0; v < kSets; ++v) {
            const __m256i counter = _mm256_add_epi32(
                Broadcast(block + kSetCounters * static_cast<std::uint32_t>(v)), steps);
            __m256i hi0, lo0, hi1, lo1;
            MulHiLo(counter, m0, hi0, lo0);  // round 0
            x2[v] = _mm256_xor_si256(hi0, key1_[0]);
            MulHiLo(x2[v], m1, hi1, lo1);  // round 1
            x0[v] = _mm256_xor_si256(hi1, round1Xor0_);
            x1[v] = lo1;
            x2[v] = _mm256_xor_si256(lo0, round1Xor2_);
            MulHiLo(x0[v], m0, hi0, lo0);  // round 2
            MulHiLo(x2[v], m1, hi1, lo1);
            x0[v] = _mm256_xor_si256(hi1, _mm256_xor_si256(x1[v], key0_[2]));
            x1[v] = lo1;
            x2[v] = _mm256_xor_si256(hi0, round2Xor2_);
            x3[v] = lo0;
        }
        for (int r = 3; r < kRounds; ++r) {
            for (int v = 0; v < kSets; ++v) {
                __m256i hi0, lo0, hi1, lo1;
                MulHiLo(x0[v], m0, hi0, lo0);
                MulHiLo(x2[v], m1, hi1, lo1);
                // The key joins the word that is ready early, off the products' path.
                x0[v] = _mm256_xor_si256(hi1, _mm256_xor_si256(x1[v], key0_[r]));
                x2[v] = _mm256_xor_si256(hi0, _mm256_xor_si256(x3[v], key1_[r]));
                x1[v] = lo1;
                x3[v] = lo0;
            }
        }
        for (int v = 0; v < kSets; ++v) {
            // The 4 × 8 words into counter order: pairs of words, then whole counters (two in
            // each 128-bit half), then the halves.
            const __m256i w01 = _mm256_unpacklo_epi32(x0[v], x1[v]);  // counters 0, 1, 4, 5
            const __m256i w01High = _mm256_unpackhi_epi32(x0[v], x1[v]);
            const __m256i w23 = _mm256_unpacklo_epi32(x2[v], x3[v]);
            const __m256i w23High = _mm256_unpackhi_epi32(x2[v], x3[v]);
            const __m256i c04 = _mm256_unpacklo_epi64(w01, w23);
            const __m256i c15 = _mm256_unpackhi_epi64(w01, w23);
            const __m256i c26 = _mm256_unpacklo_epi64(w01High, w23High);
            const __m256i c37 = _mm256_unpackhi_epi64(w01High, w23High);
            out[4 * v] = _mm256_permute2x128_si256(c04, c15, 0x20);
            out[4 * v + 1] = _mm256_permute2x128_si256(c26, c37, 0x20);
            out[4 * v + 2] = _mm256_permute2x128_si256(c04, c15, 0x31);
            out[4 * v + 3] = _mm256_permute2x128_si256(c26, c37, 0x31);
        }
    }

    // A step's words, from counter `block` on, stored in order at `out`.
    FELDORIN_INLINE FELDORIN_NEWER_X86 void Store(std::uint32_t block, std::uint32_t* out) const {
        __m256i words[4 * kStepSets];
        Words<kStepSets>(block, words);
        for (int g = 0; g < 4 * kStepSets; ++g) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g), words[g]);
        }
    }

  private:
    static constexpr int kRounds = 10;
    static constexpr std::uint32_t kMultiplier0 = 0xD2511F53u, kMultiplier1 = 0xCD9E8D57u;
    static constexpr std::uint32_t kBump0 = 0x9E3779B9u, kBump1 = 0xBB67AE85u;

    static std::uint32_t High(std::uint32_t a, std::uint32_t b) {
        return static_cast<std::uint32_t>((std::uint64_t{a} * b) >> 32);
    }
    FELDORIN_INLINE FELDORIN_NEWER_X86 static __m256i Broadcast(std::uint32_t word) {
        return _mm256_set1_epi32(static_cast<int>(word));
    }
    // The high and low halves of each lane's product with m.
    FELDORIN_INLINE FELDORIN_NEWER_X86 static void MulHiLo(__m256i x, __m256i m, __m256i& hi,
                                                           __m256i& lo) {
        const __m256i even = _mm256_mul_epu32(x, m);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), m);
        hi = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
        lo = _mm256_mullo_epi32(x, m);
    }

    __m256i key0_[kRounds], key1_[kRounds];
    __m256i round1Xor0_, round1Xor2_, round2Xor2_;
};

#endif

// Colours first to first + count − 1 of the counter-based generator's colour stream `draws`:
// colours[k] = PhiloxColourOf(draws, first + k), with the stream's words drawn in the vector lanes.
void PhiloxColours(std::uint32_t* colours, std::uint64_t count, const PhiloxDraws& draws,
                   std::uint64_t first);

// The last step of labelling a row whose run heads hold their labels (2 or more), the other
// occupied cells 1 and the empty ones 0: every occupied cell takes the label of its run's head.
void CarryLabels(std::uint32_t* cells, std::uint64_t length);

// The same without the vector instructions the machine may offer: what FillRow and
// OccupancyBits do where those are absent.
void OccupancyBitsPlain(const std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length);
void CarryLabelsPlain(std::uint32_t* cells, std::uint64_t length);
std::uint32_t FillRowPlain(std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length,
                           std::uint32_t state, std::uint32_t threshold);
void FillRowPhiloxPlain(std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length,
                        const PhiloxDraws& draws, std::uint64_t first, std::uint64_t threshold);
void PhiloxColoursPlain(std::uint32_t* colours, std::uint64_t count, const PhiloxDraws& draws,
                        std::uint64_t first);

}  // namespace feldorin
