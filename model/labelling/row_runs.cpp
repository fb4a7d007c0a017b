// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/labelling/row_runs.h"

#include <algorithm>

#include "model/core/random_jump.h"
#include "model/labelling/cpu_dispatch.h"

#ifdef FELDORIN_X86
#include <immintrin.h>
#endif

namespace feldorin {

namespace {

using Word = std::uint64_t;

// The fill runs kLanes generator states side by side, lane j drawing for the cells j, j + kLanes,
// j + 2 kLanes, ... of the row: lane j starts j + 1 steps ahead and moves kLanes steps at a time,
// so every cell gets exactly the draw the sequential generator gives it, and the lanes have no
// dependency on each other for the compiler's vector units.
constexpr int kLanes = 8;

constexpr auto kJumps = LaneJumps<kLanes>::Make();

// The inverse of one step's multiplier mod 2^32 (it is odd), by Newton's iteration.
constexpr std::uint32_t InverseMultiplier() {
    std::uint32_t inverse = RandomSource::kMultiplier;  // right in the lowest 3 bits
    for (int k = 0; k < 5; ++k) {
        inverse *= 2u - RandomSource::kMultiplier * inverse;
    }
    return inverse;
}
static_assert(InverseMultiplier() * RandomSource::kMultiplier == 1u);

// The state one step before `state`.
[[maybe_unused]] constexpr std::uint32_t StepBack(std::uint32_t state) {
    return InverseMultiplier() * (state - RandomSource::kIncrement);
}

inline std::uint32_t Occupied(std::uint32_t state, std::uint32_t threshold) {
    return ((state >> 16) & 0x7FFFu) < threshold ? 1u : 0u;
}

}  // namespace

void OccupancyBitsPlain(const std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length) {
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

void CarryLabelsPlain(std::uint32_t* cells, std::uint64_t length) {
    std::uint32_t carried = 0;
    for (std::uint64_t y = 0; y < length; ++y) {
        const std::uint32_t v = cells[y];
        carried = v > 1 ? v : carried;
        cells[y] = v != 0 ? carried : 0;
    }
}

std::uint32_t FillRowPlain(std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length,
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

void FillRowPhiloxPlain(std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length,
                        const PhiloxDraws& draws, std::uint64_t first, std::uint64_t threshold) {
    Word m = 0;
    PhiloxWords block = draws.Block(static_cast<std::uint32_t>(first / 4));
    for (std::uint64_t y = 0; y < length; ++y) {
        const std::uint64_t k = first + y;
        if (k % 4 == 0) {
            block = draws.Block(static_cast<std::uint32_t>(k / 4));
        }
        const std::uint32_t c = block[k % 4] < threshold ? 1u : 0u;
        cells[y] = c;
        m |= Word{c} << (y % 64);
        if (y % 64 == 63 || y + 1 == length) {
            bits[y / 64] = m;
            m = 0;
        }
    }
}

void PhiloxColoursPlain(std::uint32_t* colours, std::uint64_t count, const PhiloxDraws& draws,
                        std::uint64_t first) {
    for (std::uint64_t k = 0; k < count; ++k) {
        colours[k] = PhiloxColourOf(draws, first + k);
    }
}

#ifdef FELDORIN_X86

namespace {

FELDORIN_NEWER_X86 void OccupancyBitsAvx2(const std::uint32_t* cells, std::uint64_t* bits,
                                          std::uint64_t length) {
    const __m256i zero = _mm256_setzero_si256();
    std::uint64_t y = 0;
    for (; y + 64 <= length; y += 64) {
        Word m = 0;
        for (int g = 0; g < 8; ++g) {
            const __m256i v =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + y + 8 * g));
            const __m256i empty = _mm256_cmpeq_epi32(v, zero);
            const auto lanes =
                static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(empty)));
            m |= Word{~lanes & 0xFFu} << (8 * g);
        }
        bits[y / 64] = m;
    }
    if (y < length) {
        OccupancyBitsPlain(cells + y, bits + y / 64, length - y);
    }
}

FELDORIN_NEWER_X86 std::uint32_t FillRowAvx2(std::uint32_t* cells, std::uint64_t* bits,
                                             std::uint64_t length, std::uint32_t state,
                                             std::uint32_t threshold) {
    if (length < 64) {
        return FillRowPlain(cells, bits, length, state, threshold);
    }
    GeneratorLanes lanes(state);
    const __m256i limit = _mm256_set1_epi32(static_cast<int>(threshold));
    const __m256i one = _mm256_set1_epi32(1);
    std::uint64_t y = 0;
    for (; y + 64 <= length; y += 64) {
        Word m = 0;
        for (int g = 0; g < 4; ++g) {
            // Draws and the threshold are below 2^31, so the signed comparison is exact.
            const __m256i occLow = _mm256_cmpgt_epi32(limit, lanes.DrawsLow());
            const __m256i occHigh = _mm256_cmpgt_epi32(limit, lanes.DrawsHigh());
            std::uint32_t* out = cells + y + 16 * g;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_and_si256(occLow, one));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8),
                                _mm256_and_si256(occHigh, one));
            const auto l =
                static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(occLow)));
            const auto h =
                static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(occHigh)));
            m |= Word{l | (h << 8)} << (16 * g);
            lanes.Advance();
        }
        bits[y / 64] = m;
    }
    // Lane 0 holds the state after y + 1 steps; one step back is the state before cell y.
    const std::uint32_t before = StepBack(lanes.FirstLaneState());
    if (y < length) {
        return FillRowPlain(cells + y, bits + y / 64, length - y, before, threshold);
    }
    return before;
}

// The bits of a row in order, a few at a time, into its words.
class BitWriter {
  public:
    explicit BitWriter(Word* bits) : bits_(bits) {}

    // The lowest `count` bits of `value` (1 to 64; the rest clear).
    void Push(Word value, int count) {
        pending_ |= value << filled_;
        filled_ += count;
        if (filled_ >= 64) {
            *bits_++ = pending_;
            filled_ -= 64;
            pending_ = filled_ > 0 ? value >> (count - filled_) : 0;
        }
    }
    void Flush() {
        if (filled_ > 0) {
            *bits_ = pending_;
        }
    }

  private:
    Word* bits_;
    Word pending_ = 0;
    int filled_ = 0;
};

// A step's cells of `cells` from the words of counter `block` on, each set when its word is at
// most `last` (in every lane); their bits go to `writer`.
FELDORIN_INLINE FELDORIN_NEWER_X86 void FillFromCounter(const PhiloxLanes& lanes,
                                                        std::uint32_t block, std::uint32_t* cells,
                                                        __m256i last, BitWriter& writer) {
    __m256i words[4 * PhiloxLanes::kStepSets];
    lanes.Words<PhiloxLanes::kStepSets>(block, words);
    const __m256i one = _mm256_set1_epi32(1);
    Word m = 0;
    for (int g = 0; g < 4 * PhiloxLanes::kStepSets; ++g) {
        // draw < threshold as draw <= threshold − 1: max(draw, last) == last, unsigned.
        const __m256i occupied = _mm256_cmpeq_epi32(_mm256_max_epu32(words[g], last), last);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells + 8 * g),
                            _mm256_and_si256(occupied, one));
        const auto lanes8 =
            static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(occupied)));
        m |= Word{lanes8} << (8 * (g % 8));
        if (g % 8 == 7) {
            writer.Push(m, 64);
            m = 0;
        }
    }
}

// A row's cells from a counter's first word on in the vector lanes, the few before it from their
// counter and those after the last whole step from one more step's words. A row's start need not be
// a counter's, so its bits are written through a BitWriter.
FELDORIN_NEWER_X86 void FillRowPhiloxAvx2(std::uint32_t* cells, std::uint64_t* bits,
                                          std::uint64_t length, const PhiloxDraws& draws,
                                          std::uint64_t first, std::uint64_t threshold) {
    if (threshold == 0 || length == 0) {
        std::fill_n(cells, length, 0u);
        std::fill_n(bits, (length + 63) / 64, Word{0});
        return;
    }
    const auto last = static_cast<std::uint32_t>(threshold - 1);  // below 2^32
    BitWriter writer(bits);
    std::uint64_t y = std::min<std::uint64_t>(length, (4 - first % 4) % 4);
    if (y > 0) {
        const PhiloxWords block = draws.Block(static_cast<std::uint32_t>(first / 4));
        Word m = 0;
        for (std::uint64_t i = 0; i < y; ++i) {
            const std::uint32_t c = block[first % 4 + i] <= last ? 1u : 0u;
            cells[i] = c;
            m |= Word{c} << i;
        }
        writer.Push(m, static_cast<int>(y));
    }
    const PhiloxLanes lanes(draws);
    const __m256i limit = _mm256_set1_epi32(static_cast<int>(last));
    auto block = static_cast<std::uint32_t>((first + y) / 4);
    for (; y + PhiloxLanes::kStepWords <= length; y += PhiloxLanes::kStepWords) {
        FillFromCounter(lanes, block, cells + y, limit, writer);
        block += PhiloxLanes::kStepCounters;
    }
    if (y < length) {
        // The rest, fewer than a step's words, from one more step.
        alignas(32) std::uint32_t tail[PhiloxLanes::kStepWords];
        lanes.Store(block, tail);
        const __m256i one = _mm256_set1_epi32(1);
        const std::uint32_t* from = tail;
        for (; y + 8 <= length; y += 8, from += 8) {
            const __m256i draw = _mm256_load_si256(reinterpret_cast<const __m256i*>(from));
            const __m256i occupied = _mm256_cmpeq_epi32(_mm256_max_epu32(draw, limit), limit);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells + y),
                                _mm256_and_si256(occupied, one));
            writer.Push(
                static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(occupied))), 8);
        }
        Word m = 0;
        for (std::uint64_t i = 0; y + i < length; ++i) {
            const std::uint32_t c = from[i] <= last ? 1u : 0u;
            cells[y + i] = c;
            m |= Word{c} << i;
        }
        if (y < length) {
            writer.Push(m, static_cast<int>(length - y));
        }
    }
    writer.Flush();
}

// The stream's words a step at a time into a buffer, three to a colour; the one or two words of
// a colour that a step leaves over move to the buffer's front before the next.
FELDORIN_NEWER_X86 void PhiloxColoursAvx2(std::uint32_t* colours, std::uint64_t count,
                                          const PhiloxDraws& draws, std::uint64_t first) {
    if (count == 0) {
        return;
    }
    const PhiloxLanes lanes(draws);
    alignas(32) std::uint32_t buffer[PhiloxLanes::kStepWords + 8];
    const std::uint64_t word = 3 * first;
    auto block = static_cast<std::uint32_t>(word / 4);
    lanes.Store(block, buffer);
    std::uint32_t at = static_cast<std::uint32_t>(word % 4), end = PhiloxLanes::kStepWords;
    for (std::uint64_t k = 0; k < count; ++k) {
        if (at + 3 > end) {
            const std::uint32_t left = end - at;
            std::copy(buffer + at, buffer + end, buffer);
            block += PhiloxLanes::kStepCounters;
            lanes.Store(block, buffer + left);
            at = 0;
            end = left + PhiloxLanes::kStepWords;
        }
        colours[k] = PhiloxColour(buffer[at], buffer[at + 1], buffer[at + 2]);
        at += 3;
    }
}

// Eight cells at a time: a cell holding 1 takes the value on its left, in three doubling steps
// (1, 2, 4 lanes), so after them each cell of a run holds the value of the run's head if that lies
// in the vector; the cells still holding 1 take the value of the cell before the vector. Heads
// and empty cells never change.
FELDORIN_NEWER_X86 void CarryLabelsAvx2(std::uint32_t* cells, std::uint64_t length) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i shift1 = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    const __m256i shift2 = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5);
    const __m256i shift4 = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 3);
    const __m256i lastLane = _mm256_set1_epi32(7);
    __m256i carried = _mm256_setzero_si256();  // the value before the vector, in every lane
    std::uint64_t y = 0;
    for (; y + 8 <= length; y += 8) {
        auto* at = reinterpret_cast<__m256i*>(cells + y);
        __m256i x = _mm256_loadu_si256(at);
        __m256i left = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(x, shift1), carried, 0x01);
        x = _mm256_blendv_epi8(x, left, _mm256_cmpeq_epi32(x, one));
        left = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(x, shift2), carried, 0x03);
        x = _mm256_blendv_epi8(x, left, _mm256_cmpeq_epi32(x, one));
        left = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(x, shift4), carried, 0x0F);
        x = _mm256_blendv_epi8(x, left, _mm256_cmpeq_epi32(x, one));
        // Still 1: the whole vector up to here is one run that began before it.
        x = _mm256_blendv_epi8(x, carried, _mm256_cmpeq_epi32(x, one));
        _mm256_storeu_si256(at, x);
        carried = _mm256_permutevar8x32_epi32(x, lastLane);
    }
    if (y < length) {
        // The tail continues from the last cell written, which is its left neighbour.
        std::uint32_t before = y > 0 ? cells[y - 1] : 0;
        for (; y < length; ++y) {
            const std::uint32_t v = cells[y];
            before = v == 1 ? before : v;
            cells[y] = before;
        }
    }
}

}  // namespace

#endif

void OccupancyBits(const std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length) {
#ifdef FELDORIN_X86
    if (NewerX86()) {
        OccupancyBitsAvx2(cells, bits, length);
        return;
    }
#endif
    OccupancyBitsPlain(cells, bits, length);
}

void CarryLabels(std::uint32_t* cells, std::uint64_t length) {
#ifdef FELDORIN_X86
    if (NewerX86()) {
        CarryLabelsAvx2(cells, length);
        return;
    }
#endif
    CarryLabelsPlain(cells, length);
}

std::uint32_t FillRow(std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length,
                      std::uint32_t state, std::uint32_t threshold) {
#ifdef FELDORIN_X86
    if (NewerX86()) {
        return FillRowAvx2(cells, bits, length, state, threshold);
    }
#endif
    return FillRowPlain(cells, bits, length, state, threshold);
}

void FillRowPhilox(std::uint32_t* cells, std::uint64_t* bits, std::uint64_t length,
                   const PhiloxDraws& draws, std::uint64_t first, std::uint64_t threshold) {
#ifdef FELDORIN_X86
    if (NewerX86()) {
        FillRowPhiloxAvx2(cells, bits, length, draws, first, threshold);
        return;
    }
#endif
    FillRowPhiloxPlain(cells, bits, length, draws, first, threshold);
}

void PhiloxColours(std::uint32_t* colours, std::uint64_t count, const PhiloxDraws& draws,
                   std::uint64_t first) {
#ifdef FELDORIN_X86
    if (NewerX86()) {
        PhiloxColoursAvx2(colours, count, draws, first);
        return;
    }
#endif
    PhiloxColoursPlain(colours, count, draws, first);
}

}  // namespace feldorin
