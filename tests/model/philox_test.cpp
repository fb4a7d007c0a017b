// SPDX-License-Identifier: GPL-3.0-or-later
// The counter-based generator: Philox4x32-10 against Random123's known answers and against a
// Philox written out here from its definition, the occupation of every cell, the colours and the
// inlets of a sample, and the fast initialisation against the reference on every thread count.
#include "model/core/philox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/core/state_rollback.h"
#include "model/labelling/fast_lattice.h"
#include "model/lattice/lattice.h"
#include "model/path/inlet.h"
#include "model/path/path.h"

namespace feldorin {
namespace {

// Philox4x32-10 from its definition (Salmon, Moraes, Dror and Shaw, SC'11), apart from the
// model's use of Random123: ten rounds of two 32 × 32 → 64-bit products, the key bumped by the
// golden ratio and by √3 − 1 between rounds.
PhiloxWords LiteralPhilox(PhiloxWords c, std::array<std::uint32_t, 2> k) {
    for (int round = 0; round < 10; ++round) {
        const std::uint64_t p0 = std::uint64_t{0xD2511F53} * c[0];
        const std::uint64_t p1 = std::uint64_t{0xCD9E8D57} * c[2];
        c = {static_cast<std::uint32_t>(p1 >> 32) ^ c[1] ^ k[0], static_cast<std::uint32_t>(p1),
             static_cast<std::uint32_t>(p0 >> 32) ^ c[3] ^ k[1], static_cast<std::uint32_t>(p0)};
        k = {k[0] + 0x9E3779B9u, k[1] + 0xBB67AE85u};
    }
    return c;
}

// Word `index` of a stream as docs/cli.md gives it: word index mod 4 of the block of counter
// (index div 4, sample, stream, 0) under the key (seed mod 2^32, seed div 2^32).
std::uint32_t LiteralWord(std::uint64_t seed, std::uint32_t sample, std::uint32_t stream,
                          std::uint64_t index) {
    const PhiloxWords block =
        LiteralPhilox({static_cast<std::uint32_t>(index / 4), sample, stream, 0},
                      {static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)});
    return block[index % 4];
}

TEST(Philox, RandomOneTwoThreeKnownAnswers) {
    const struct {
        PhiloxWords counter;
        std::array<std::uint32_t, 2> key;
        PhiloxWords expected;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 0}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
        {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
         {0xffffffff, 0xffffffff},
         {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
        {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344},
         {0xa4093822, 0x299f31d0},
         {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Philox4x32(c.counter, c.key), c.expected);
        EXPECT_EQ(LiteralPhilox(c.counter, c.key), c.expected);
    }
}

TEST(Philox, StreamWordsAreTheDocumentedCounters) {
    for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 32,
                                     std::uint64_t{0xFEDCBA9876543210}}) {
        for (const std::uint32_t sample : {0u, 1u, 4294967295u}) {
            for (const PhiloxStream stream :
                 {PhiloxStream::Occupation, PhiloxStream::Colour, PhiloxStream::Inlet}) {
                const PhiloxDraws draws{seed, sample, stream};
                for (const std::uint64_t index : {0ull, 1ull, 3ull, 4ull, 4294967295ull}) {
                    ASSERT_EQ(draws.Word(index),
                              LiteralWord(seed, sample, static_cast<std::uint32_t>(stream), index))
                        << seed << " " << sample << " " << index;
                }
            }
        }
    }
}

TEST(Philox, ThresholdIsTheCeilingOfPTimes2To32) {
    EXPECT_EQ(PhiloxThreshold(0.0), 0u);
    EXPECT_EQ(PhiloxThreshold(1.0), std::uint64_t{1} << 32);
    EXPECT_EQ(PhiloxThreshold(0.5), std::uint64_t{1} << 31);
    EXPECT_EQ(PhiloxThreshold(0x1p-32), 1u);
    EXPECT_EQ(PhiloxThreshold(std::nextafter(0.0, 1.0)), 1u) << "any P above 0 occupies draw 0";
    EXPECT_EQ(PhiloxThreshold(std::nextafter(1.0, 0.0)), std::uint64_t{1} << 32);
    // One ulp either side of k / 2^32: exactly k at it, k + 1 above, k below.
    for (const std::uint64_t k : {1ull, 2ull, 2545625427ull, 4294967295ull, 1ull << 31}) {
        const double at = std::ldexp(static_cast<double>(k), -32);
        EXPECT_EQ(PhiloxThreshold(at), k);
        EXPECT_EQ(PhiloxThreshold(std::nextafter(at, 2.0)), k + 1);
        EXPECT_EQ(PhiloxThreshold(std::nextafter(at, 0.0)), k);
    }
}

// Neighbouring seeds and samples start unlike: the first word of 4000 consecutive seeds (and of
// as many samples of one seed) is below one half about half the time, and so is the first word
// of the next sample. Within three standard errors of a fair coin.
TEST(Philox, NeighbouringSeedsAndSamplesStartIndependently) {
    constexpr int kCount = 4000;
    int seedsBelow = 0, samplesBelow = 0, agreeing = 0;
    for (int k = 0; k < kCount; ++k) {
        const bool low = PhiloxDraws{static_cast<std::uint64_t>(k), 0}.Word(0) < 0x80000000u;
        const bool next = PhiloxDraws{static_cast<std::uint64_t>(k) + 1, 0}.Word(0) < 0x80000000u;
        seedsBelow += low;
        agreeing += low == next;
        samplesBelow += PhiloxDraws{1, static_cast<std::uint32_t>(k)}.Word(0) < 0x80000000u;
    }
    const double bound = 3 * std::sqrt(kCount * 0.25);
    EXPECT_NEAR(seedsBelow, kCount / 2, bound);
    EXPECT_NEAR(samplesBelow, kCount / 2, bound);
    EXPECT_NEAR(agreeing, kCount / 2, bound);
}

// ---- A sample: every cell, its colours and its inlets ----

struct Case {
    std::uint32_t rows;
    std::uint32_t cols;
    double p;
    std::uint64_t seed;
    std::uint32_t sample;
};

std::string Describe(const Case& c) {
    return std::to_string(c.rows) + " x " + std::to_string(c.cols) + ", P " + std::to_string(c.p) +
           ", seed " + std::to_string(c.seed) + ", sample " + std::to_string(c.sample);
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    const std::uint32_t shapes[][2] = {{1, 1}, {1, 5},   {5, 1},   {1, 67},  {67, 1},
                                       {3, 7}, {2, 130}, {13, 13}, {61, 33}, {9, 257}};
    const double k = 2545625427.0;  // near the percolation point, as k / 2^32
    const double probabilities[] = {0.0,
                                    1.0,
                                    0.5927,
                                    std::ldexp(k, -32),
                                    std::nextafter(std::ldexp(k, -32), 0.0),
                                    std::nextafter(std::ldexp(k, -32), 1.0),
                                    0.3};
    std::uint64_t seed = 12345;
    for (const auto& shape : shapes) {
        for (const double p : probabilities) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            cases.push_back({shape[0], shape[1], p, seed, static_cast<std::uint32_t>(seed >> 40)});
        }
    }
    return cases;
}

SimulationState PhiloxState(const Case& c) {
    SimulationState state;
    ReplaceLatticeSample(state, c.rows, c.cols, c.p, c.seed, c.sample);
    return state;
}

TEST(PhiloxSample, EveryCellIsOccupiedExactlyWhenItsWordIsBelowTheThreshold) {
    for (const Case& c : Cases()) {
        SimulationState state = PhiloxState(c);
        const std::uint64_t threshold = PhiloxThreshold(c.p);
        const Matrix& lattice = *state.lattice;
        for (std::uint64_t k = 0; k < lattice.Size(); ++k) {
            const bool occupied = LiteralWord(c.seed, c.sample, 0, k) < threshold;
            ASSERT_EQ(lattice.begin()[k] != 0, occupied) << Describe(c) << ", cell " << k;
        }
    }
}

TEST(PhiloxSample, ColoursAreTheColourStreamsWords) {
    for (const Case& c : Cases()) {
        SimulationState state = PhiloxState(c);
        for (std::uint32_t j = 0; j < state.colours->Size(); ++j) {
            const auto channel = [&](std::uint64_t word) {
                return 1 + static_cast<std::uint32_t>(
                               (std::uint64_t{LiteralWord(c.seed, c.sample, 1, word)} * 255) >> 32);
            };
            const std::uint32_t expected =
                channel(3 * j) << 16 | channel(3 * j + 1) << 8 | channel(3 * j + 2);
            ASSERT_EQ((*state.colours)[j], expected) << Describe(c) << ", label " << j + 2;
        }
    }
}

TEST(PhiloxSample, TheWindowGeneratorIsLeftAlone) {
    SimulationState state;
    state.random.Seed(777);
    state.clock = [] { return 5u; };
    state.generator = Generator::Philox;
    state.philox = PhiloxDraws{9, 3};
    state.probability = 0.6;
    state.lattice = std::make_unique<Matrix>(20, 20);
    InitializeLattice(state);
    EXPECT_EQ(state.random.state, 777u);
    SimulationState other;
    ReplaceLatticeSample(other, 20, 20, 0.6, 9, 3);
    EXPECT_TRUE(std::equal(state.lattice->begin(), state.lattice->end(), other.lattice->begin()));
}

// Every column comes out, each as often as the others over all 2^32 words less those passed over.
TEST(PhiloxColumn, TakesTheTopOfWordTimesColsAndPassesOverTheBiasedWords) {
    for (const std::uint32_t cols : {1u, 2u, 3u, 7u, 300u, 65535u, 4294967295u}) {
        const PhiloxDraws inlets{31, 2, PhiloxStream::Inlet};
        std::uint64_t next = 0;
        for (int draw = 0; draw < 200; ++draw) {
            const std::uint64_t before = next;
            const std::uint32_t column = PhiloxColumn(inlets, next, cols);
            ASSERT_LT(column, cols);
            // The words passed over are exactly those whose low half falls below 2^32 mod cols.
            const std::uint64_t passOver = (std::uint64_t{1} << 32) % cols;
            for (std::uint64_t w = before; w < next; ++w) {
                const std::uint64_t product = std::uint64_t{inlets.Word(w)} * cols;
                const bool taken = (product & 0xFFFFFFFFu) >= passOver;
                ASSERT_EQ(taken, w + 1 == next) << cols << ", word " << w;
                if (taken) {
                    EXPECT_EQ(column, product >> 32);
                }
            }
        }
    }
}

TEST(PhiloxInlet, DrawsFromTheInletStreamUntilTheCellQualifies) {
    SimulationState state;
    ReplaceLatticeSample(state, 30, 40, 0.62, 4, 11);
    ASSERT_TRUE(MaxClusterSpans(state));
    const auto row = state.lattice->Row(0);
    // What the draw must give: columns from the inlet stream until one holds the largest.
    const PhiloxDraws inlets{4, 11, PhiloxStream::Inlet};
    std::uint64_t next = 0;
    std::vector<std::int32_t> expected;
    for (int k = 0; k < 3; ++k) {
        std::uint32_t y;
        do {
            y = PhiloxColumn(inlets, next, 40);
        } while (row[y] != state.maxLabel);
        expected.push_back(static_cast<std::int32_t>(y));
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(DrawInlet(state, state.maxLabel), expected[static_cast<std::size_t>(k)]);
    }
    EXPECT_EQ(state.inletDraws, next);
    // A new sample starts its inlet stream again; a cancelled op gives the draws back.
    InitializeLattice(state);
    EXPECT_EQ(state.inletDraws, 0u);
    {
        StateRollback rollback(state, RollbackOf::Path);
        DrawInlet(state, state.maxLabel);
        rollback.Restore();
    }
    EXPECT_EQ(state.inletDraws, 0u);
    EXPECT_EQ(DrawInlet(state, state.maxLabel), expected[0]);
}

// ---- The fast initialisation against the reference ----

TEST(PhiloxSample, FastInitialisationIsTheReferenceOnEveryThreadCount) {
    std::vector<Case> cases = Cases();
    std::uint64_t seed = 99;
    for (const auto& shape : {std::array<std::uint32_t, 2>{300, 300}, {256, 320}, {90, 700}}) {
        for (const double p : {0.55, 0.5927, 0.7}) {
            seed = seed * 6364136223846793005ull + 1;
            cases.push_back({shape[0], shape[1], p, seed, 7});
        }
    }
    for (const Case& c : cases) {
        SimulationState reference = PhiloxState(c);
        InitializeLatticeReference(reference);
        for (const std::uint32_t threads : {1u, 2u, 3u, 7u, c.rows, c.rows + 5, 64u}) {
            SimulationState fast = PhiloxState(c);
            InitializeLatticeFast(fast, threads);
            const std::string where = Describe(c) + ", " + std::to_string(threads) + " threads";
            ASSERT_TRUE(std::equal(reference.lattice->begin(), reference.lattice->end(),
                                   fast.lattice->begin()))
                << where;
            ASSERT_EQ(fast.colours->Size(), reference.colours->Size()) << where;
            EXPECT_TRUE(std::equal(reference.colours->begin(), reference.colours->end(),
                                   fast.colours->begin()))
                << where;
            EXPECT_EQ(fast.maxLabel, reference.maxLabel) << where;
            EXPECT_EQ(fast.clusterCells, reference.clusterCells) << where;
        }
    }
}

}  // namespace
}  // namespace feldorin
