// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/curve/curve_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/core/random_source.h"
#include "model/labelling/row_runs.h"

namespace feldorin {
namespace {

std::uint32_t Step(std::uint32_t& r) {
    r = r * 1664525u + 1013904223u;
    return r;
}

// The draws of the sequential generator, for lengths around the vectors' widths, from several
// states: the plain and the dispatched fill give them, and the state after the last.
TEST(FillDraws, GivesTheSequentialGeneratorsDraws) {
    std::uint32_t r = 99;
    for (std::uint64_t count = 0; count <= 300; ++count) {
        const std::uint32_t state = Step(r);
        RandomSource random;
        random.Seed(state);
        std::vector<std::uint16_t> expected(count);
        for (std::uint16_t& draw : expected) {
            draw = static_cast<std::uint16_t>(random.Next());
        }
        std::vector<std::uint16_t> plain(count), dispatched(count);
        EXPECT_EQ(FillDrawsPlain(plain.data(), count, state), random.state) << count;
        EXPECT_EQ(FillDraws(dispatched.data(), count, state), random.state) << count;
        ASSERT_EQ(plain, expected) << "count " << count;
        ASSERT_EQ(dispatched, expected) << "count " << count;
    }
}

// The plain and the dispatched bits of either kind of draw against the draws themselves, every
// bit of the last word included (past the length, clear).
template <typename Draw, typename Threshold>
void ExpectBitsBelow(const std::vector<Draw>& draws, Threshold threshold) {
    const std::uint64_t length = draws.size();
    std::vector<std::uint64_t> plain(length / 64 + 1, ~std::uint64_t{0});
    std::vector<std::uint64_t> dispatched = plain;
    BitsBelowPlain(draws.data(), length, threshold, plain.data());
    BitsBelow(draws.data(), length, threshold, dispatched.data());
    for (std::uint64_t y = 0; y < (length + 63) / 64 * 64; ++y) {
        const bool expected = y < length && draws[y] < threshold;
        ASSERT_EQ((plain[y / 64] >> (y % 64)) & 1u, expected)
            << "plain, length " << length << ", threshold " << threshold << ", y " << y;
        ASSERT_EQ((dispatched[y / 64] >> (y % 64)) & 1u, expected)
            << "dispatched, length " << length << ", threshold " << threshold << ", y " << y;
    }
}

// Every threshold's ends (0: nothing, 32768: every draw) and the values beside each draw tested,
// over lengths that leave parts of words and of vectors.
TEST(BitsBelow, SetsTheBitOfEachDrawBelowTheThreshold) {
    std::uint32_t r = 7;
    for (std::uint64_t length = 0; length <= 300; length += 1 + length / 16) {
        std::vector<std::uint16_t> draws(length);
        for (std::uint16_t& draw : draws) {
            draw = static_cast<std::uint16_t>(Step(r) >> 17);
        }
        if (length > 0) {
            draws[0] = 0;
            draws[length - 1] = RandomSource::kMaxDraw;
        }
        for (const std::uint32_t threshold :
             {0u, 1u, 2u, 16384u, 19422u, 32767u, 32768u, Step(r) % 32769u}) {
            ASSERT_NO_FATAL_FAILURE(ExpectBitsBelow(draws, threshold));
        }
    }
}

// Every stream of several samples (seeds past 2^32 too, so that both key words count), for counts
// around a counter's 4 words, a vector's 8 and the vector fill's step of 128: the plain and the
// dispatched fill give PhiloxDraws::Word of each index and write nothing past the count.
TEST(FillDrawsPhilox, GivesEachWordOfTheStream) {
    const PhiloxDraws samples[] = {
        {0, 0, PhiloxStream::Occupation},
        {20261220, 1, PhiloxStream::Occupation},
        {(std::uint64_t{1} << 32) + 20261220, 1, PhiloxStream::Occupation},
        {~std::uint64_t{0}, 0xFFFFFFFFu, PhiloxStream::Colour},
        {987654321987654321u, 42, PhiloxStream::Inlet},
    };
    for (const PhiloxDraws& draws : samples) {
        for (std::uint64_t count = 0; count <= 1000; count += count < 300 ? 1 : 127) {
            std::vector<std::uint32_t> expected(count + 1, 7);
            for (std::uint64_t k = 0; k < count; ++k) {
                expected[k] = draws.Word(k);
            }
            std::vector<std::uint32_t> plain(count + 1, 7), dispatched(count + 1, 7);
            FillDrawsPhiloxPlain(plain.data(), count, draws);
            FillDrawsPhilox(dispatched.data(), count, draws);
            ASSERT_EQ(plain, expected) << "seed " << draws.seed << ", count " << count;
            ASSERT_EQ(dispatched, expected) << "seed " << draws.seed << ", count " << count;
        }
    }
}

// The 32-bit draws' thresholds: the ends (0: nothing, 2^32: every draw), both sides of the sign
// bit, and the values at and beside draws placed at 0, 1, 2^31 − 1, 2^31 and 2^32 − 1, over lengths
// that leave parts of words and of vectors.
TEST(BitsBelow, SetsTheBitOfEachWideDrawBelowTheThreshold) {
    constexpr std::uint64_t kAll = std::uint64_t{1} << 32;
    const std::uint32_t placed[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    std::uint32_t r = 11;
    for (std::uint64_t length = 0; length <= 300; length += 1 + length / 16) {
        std::vector<std::uint32_t> draws(length);
        for (std::uint64_t y = 0; y < length; ++y) {
            draws[y] = y % 3 == 0 ? placed[(y / 3) % 5] : Step(r);
        }
        for (const std::uint64_t threshold :
             {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, kAll / 2 - 1, kAll / 2,
              kAll / 2 + 1, kAll - 1, kAll, PhiloxThreshold(0.5927), std::uint64_t{Step(r)}}) {
            ASSERT_NO_FATAL_FAILURE(ExpectBitsBelow(draws, threshold));
        }
    }
}

// Rows of short runs and of runs across whole vectors and words, empty and full rows: each cell
// of a run holds its first cell's position, each empty cell its own.
TEST(RowNodes, EveryCellOfARunHoldsItsFirstAndEveryEmptyOneItself) {
    std::uint32_t r = 4321;
    for (std::uint32_t length = 0; length <= 300; length += 1 + length / 20) {
        for (const std::uint32_t density : {0u, 3u, 6u, 9u, 10u}) {  // tenths occupied
            const std::uint32_t base = Step(r) % 100000u;
            const std::uint32_t words = (length + 63) / 64;
            std::vector<std::uint64_t> bits(words + 1, 0), starts(words + 1, 0);
            std::vector<std::uint32_t> expected(length);
            std::uint32_t head = 0;
            for (std::uint32_t y = 0; y < length; ++y) {
                const bool occupied = (Step(r) >> 20) % 10 < density;
                const bool continues = y > 0 && ((bits[(y - 1) / 64] >> ((y - 1) % 64)) & 1u);
                if (occupied) {
                    bits[y / 64] |= std::uint64_t{1} << (y % 64);
                    head = continues ? head : base + y;
                }
                expected[y] = occupied ? head : base + y;
            }
            RunStarts(bits.data(), starts.data(), words);
            std::vector<std::uint32_t> plain(length), dispatched(length);
            RowNodesPlain(bits.data(), starts.data(), length, base, plain.data());
            RowNodes(bits.data(), starts.data(), length, base, dispatched.data());
            ASSERT_EQ(plain, expected) << "length " << length << ", density " << density;
            ASSERT_EQ(dispatched, expected) << "length " << length << ", density " << density;
        }
    }
}

}  // namespace
}  // namespace feldorin
