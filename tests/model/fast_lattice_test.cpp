// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/labelling/fast_lattice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "model/lattice/lattice.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

// ---- The occupation threshold ----

class Threshold : public testing::TestWithParam<double> {};

// The threshold is the number of draws that occupy a cell, so draws 0 to threshold - 1 do and the
// rest do not. Walking the whole range, kMaxDraw included, shows that one integer comparison can
// stand in for IsOccupied.
TEST_P(Threshold, DecidesEveryDrawAsIsOccupiedDoes) {
    const double p = GetParam();
    const std::uint32_t threshold = OccupationThreshold(p);
    for (int draw = 0; draw <= RandomSource::kMaxDraw; ++draw) {
        ASSERT_EQ(IsOccupied(p, draw), static_cast<std::uint32_t>(draw) < threshold)
            << "p = " << p << ", draw " << draw;
    }
}

// Beyond ordinary probabilities this takes in values below 0, above 1 and a NaN. For those the
// test asks only that the threshold and IsOccupied agree.
INSTANTIATE_TEST_SUITE_P(Probabilities, Threshold,
                         testing::Values(0.0, 0.000001, 0.0000011, 0.3, 0.5, 0.5927, 0.59274621,
                                         0.6, 0.7, 0.999999, 1.0, 1.5, -0.25, 1.0 / 3.0,
                                         0.123456789, 0.987654321, std::nan("")));

TEST(Threshold, KnownValues) {
    EXPECT_EQ(OccupationThreshold(0.5), 16384u);
    // 0.3 of 32768 is 9830.4, so draw 9830 still occupies and draw 9831 does not, which makes 9831
    // occupying draws.
    EXPECT_EQ(OccupationThreshold(0.3), 9831u);
    EXPECT_EQ(OccupationThreshold(1.0), 32767u) << "draw 32767 leaves a cell empty even at P = 1";
    // These two lie on either side of the point where draw 0 starts to occupy: at a threshold of 0
    // no draw does, at 1 only draw 0.
    EXPECT_EQ(OccupationThreshold(0.000001), 0u);
    EXPECT_EQ(OccupationThreshold(0.0000011), 1u);
}

// ---- The whole initialisation against the reference ----

struct Sample {
    std::uint32_t rows;
    std::uint32_t cols;
    double p;
    // What the state's clock returns in Prepared. The Philox cases pass 0 here and carry their own
    // seed in `philox`.
    std::uint32_t seed;
    // The counter-based generator's sample, when it draws.
    Generator generator = Generator::Window;
    // This and the generator come last with defaults, so a window case lists just the first four
    // members.
    PhiloxDraws philox = {};
};

std::string Describe(const Sample& s, std::uint32_t threads) {
    const std::string sample = s.generator == Generator::Window
                                   ? "seed " + std::to_string(s.seed)
                                   : "philox seed " + std::to_string(s.philox.seed) + " sample " +
                                         std::to_string(s.philox.sample);
    return std::to_string(s.rows) + " x " + std::to_string(s.cols) + ", P " + std::to_string(s.p) +
           ", " + sample + ", " + std::to_string(threads) + " threads";
}

// A state as a long session leaves it: an old sample's values in the lattice, an old colour table,
// a path and a displacement grid, and counters an earlier lattice set.
SimulationState Prepared(const Sample& s) {
    SimulationState state;
    // Pinning the clock to the sample's seed makes repeated initialisations repeatable.
    state.clock = [seed = s.seed] { return seed; };
    state.generator = s.generator;
    state.philox = s.philox;
    state.probability = s.p;
    state.lattice = std::make_unique<Matrix>(s.rows, s.cols);
    std::int32_t v = 1;
    for (std::int32_t& value : *state.lattice) {
        value = v;
        // The old values cycle 1, 0, 9, so a cell the fast engine forgets to write holds something
        // that may pass for empty, occupied or labelled, and differs from the reference somewhere.
        v = v == 1 ? 0 : v == 0 ? 9 : 1;
    }
    state.colours = std::make_unique<ColourTable>(3);
    state.path = std::make_unique<CellPath>(2);
    state.displacement = std::make_unique<Matrix>(s.rows, s.cols);
    // Counters no sample here should end with by accident. They matter most at P = 0, where no
    // cluster exists to overwrite them.
    state.maxLabel = 77;
    state.clusterCells = 12345;
    state.random.Seed(99);
    return state;
}

// Labels are compared cell by cell, so the fast engine must number the clusters as the reference
// does, not merely group the same cells. An ASSERT returns from this helper alone, and the caller
// goes on to its next thread count.
void ExpectSameAsReference(const Sample& s, const SimulationState& reference,
                           std::uint32_t threads) {
    SimulationState fast = Prepared(s);
    InitializeLatticeFast(fast, threads);
    const std::string where = Describe(s, threads);
    const Matrix& a = *reference.lattice;
    const Matrix& b = *fast.lattice;
    // The three-iterator form needs the second lattice to be at least as long as the first, which
    // holds because both come from the same rows and cols. The message below dereferences the
    // iterators only on failure, when they point at real cells.
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin());
    ASSERT_EQ(mismatch.first, a.end())
        << where << ": first difference at position " << (mismatch.first - a.begin()) << ", "
        << *mismatch.first << " against " << *mismatch.second;
    ASSERT_NE(fast.colours, nullptr) << where;
    // The sizes must match before the comparison below, which would otherwise read past the end of
    // a shorter fast table.
    ASSERT_EQ(fast.colours->Size(), reference.colours->Size()) << where;
    EXPECT_TRUE(
        std::equal(reference.colours->begin(), reference.colours->end(), fast.colours->begin()))
        << where;
    EXPECT_EQ(fast.maxLabel, reference.maxLabel) << where;
    EXPECT_EQ(fast.clusterCells, reference.clusterCells) << where;
    // Equal generator states mean that whatever is drawn next, such as an inlet, is the same for
    // every thread count.
    EXPECT_EQ(fast.random.state, reference.random.state) << where;
    EXPECT_EQ(fast.path, nullptr) << where;
    EXPECT_EQ(fast.displacement, nullptr) << where;
    EXPECT_EQ(fast.probability, reference.probability) << where;
}

void CompareAtThreadCounts(const Sample& s, std::initializer_list<std::uint32_t> threads) {
    // The reference runs once per sample, while each thread count gets a freshly prepared state,
    // so no run can lean on the result of another.
    SimulationState reference = Prepared(s);
    InitializeLatticeReference(reference);
    for (const std::uint32_t t : threads) {
        ExpectSameAsReference(s, reference, t);
    }
}

struct Shape {
    std::uint32_t rows;
    std::uint32_t cols;
};

class SameAsReference : public testing::TestWithParam<Shape> {};

TEST_P(SameAsReference, EveryMemberForManySeedsAndProbabilities) {
    const Shape shape = GetParam();
    std::uint32_t seed = shape.rows * 1000003u + shape.cols;
    for (const double p : {0.0, 0.000001, 0.0000011, 0.25, 0.5, 0.5927, 0.65, 0.8, 1.0}) {
        for (int k = 0; k < 3; ++k) {
            // Unsigned arithmetic wraps at 2^32, so the sequence is the same on every platform,
            // and each shape starts it from its own value.
            seed = seed * 2654435761u + 12345u;
            // One band, a few, one band per row, and more threads than rows.
            CompareAtThreadCounts({shape.rows, shape.cols, p, seed},
                                  {1, 2, 3, 7, shape.rows, shape.rows + 5});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SameAsReference,
    testing::Values(Shape{1, 1}, Shape{1, 2}, Shape{2, 1}, Shape{2, 2}, Shape{3, 3}, Shape{1, 257},
                    Shape{257, 1}, Shape{2, 300}, Shape{300, 2}, Shape{3, 129}, Shape{17, 64},
                    Shape{64, 65}, Shape{50, 50}, Shape{31, 200}, Shape{200, 31}, Shape{127, 128}),
    [](const testing::TestParamInfo<Shape>& shape) {
        return std::to_string(shape.param.rows) + "x" + std::to_string(shape.param.cols);
    });

TEST(SameAsReference, LargerLatticesNearTheThreshold) {
    std::uint32_t seed = 4242;
    for (const Shape shape : {Shape{300, 300}, Shape{256, 320}, Shape{400, 150}, Shape{90, 700}}) {
        // Around 0.5927, the square lattice's percolation point, clusters are large and winding,
        // so many of them cross from one thread's band into another's.
        for (const double p : {0.55, 0.5927, 0.6, 0.7}) {
            seed = seed * 69069u + 1u;
            CompareAtThreadCounts({shape.rows, shape.cols, p, seed}, {1, 4, 15, 64});
        }
    }
}

// The counter-based generator's lattices: rows of widths that are not a multiple of 4 start
// inside a counter's four words, rows of 128 cells or more take the vector fill's whole steps, and
// a seed past 2^32 brings in the key's second word.
TEST(SameAsReference, CounterBasedGenerator) {
    std::uint32_t sample = 0;
    for (const Shape shape : {Shape{1, 1}, Shape{2, 3}, Shape{3, 129}, Shape{64, 65},
                              Shape{31, 200}, Shape{200, 31}, Shape{127, 131}, Shape{260, 257}}) {
        for (const double p : {0.0, 0.25, 0.5927, 0.65, 1.0}) {
            for (const std::uint64_t seed :
                 {std::uint64_t{20261220}, (std::uint64_t{1} << 32) + 5}) {
                // Each combination takes the next sample number, so no two of the 80 cases share
                // their draws.
                const PhiloxDraws philox{seed, sample++, PhiloxStream::Occupation};
                CompareAtThreadCounts({shape.rows, shape.cols, p, 0, Generator::Philox, philox},
                                      {1, 3, 7});
            }
        }
    }
}

// Random probabilities and seeds, so that the table above is not all that is ever checked.
TEST(SameAsReference, RandomShapesProbabilitiesAndSeeds) {
    std::uint32_t r = 31337;
    auto next = [&r](std::uint32_t bound) {
        r = r * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly (the lowest merely alternates), so they
        // are dropped before the remainder. `bound` must not be 0.
        return (r >> 8) % bound;
    };
    for (int k = 0; k < 150; ++k) {
        // The inner draw picks the bound: about one side in four may reach 300 cells, the others
        // stop at 60.
        const std::uint32_t rows = 1 + next(next(4) == 0 ? 300 : 60);
        const std::uint32_t cols = 1 + next(next(4) == 0 ? 300 : 60);
        const double p = next(10001) / 10000.0;
        // From 1 to rows + 3, so some cases ask for more threads than there are rows.
        const std::uint32_t threads = 1 + next(rows + 3);
        CompareAtThreadCounts({rows, cols, p, r}, {1, threads});
    }
}

// The default InitializeLattice, whatever split it picks, matches the reference.
TEST(SameAsReference, InitializeLatticeAtTheDefaultSetting) {
    for (const Sample s : {Sample{600, 500, 0.5927, 7}, Sample{40, 40, 0.6, 8},
                           Sample{1, 70000, 0.9, 9}, Sample{70000, 1, 0.9, 10}}) {
        SimulationState reference = Prepared(s);
        InitializeLatticeReference(reference);
        SimulationState fast = Prepared(s);
        InitializeLattice(fast);
        EXPECT_TRUE(std::equal(reference.lattice->begin(), reference.lattice->end(),
                               fast.lattice->begin()));
        // With both ends given, tables of different lengths compare unequal, so no size check is
        // needed first.
        EXPECT_TRUE(std::equal(reference.colours->begin(), reference.colours->end(),
                               fast.colours->begin(), fast.colours->end()));
        EXPECT_EQ(fast.maxLabel, reference.maxLabel);
        EXPECT_EQ(fast.clusterCells, reference.clusterCells);
        EXPECT_EQ(fast.random.state, reference.random.state);
    }
}

TEST(LatticeThreads, SettingIsKeptAndZeroMeansTheHardware) {
    SetLatticeThreads(3);
    EXPECT_EQ(LatticeThreads(), 3u);
    EXPECT_EQ(LatticeThreadsFor(100), 1u) << "a small lattice is not worth splitting";
    EXPECT_EQ(LatticeThreadsFor(std::uint64_t{1} << 30), 3u);
    // The setting outlasts this test, so ending on 0 keeps the 3 from reaching tests that run
    // later in the process.
    SetLatticeThreads(0);
    // The standard lets hardware_concurrency return 0 when the count is unknown, hence the floor
    // of 1.
    EXPECT_EQ(LatticeThreads(), std::max(1u, std::thread::hardware_concurrency()));
}

// Two states initialised at once from two threads: the second caller finds the workers busy and
// does its bands itself, with the same result.
TEST(SameAsReference, TwoCallersAtOnce) {
    const Sample a{300, 280, 0.5927, 11}, b{260, 300, 0.6, 12};
    SimulationState ra = Prepared(a), rb = Prepared(b);
    // Both references are finished before the second thread starts, so only the fast runs overlap.
    InitializeLatticeReference(ra);
    InitializeLatticeReference(rb);
    SimulationState fa = Prepared(a), fb = Prepared(b);
    std::thread other([&] {
        // Every round starts again from the clock's fixed seed, so twenty rounds must end exactly
        // where the single reference run did, generator state included.
        for (int k = 0; k < 20; ++k) {
            InitializeLatticeFast(fb, 6);
        }
    });
    for (int k = 0; k < 20; ++k) {
        InitializeLatticeFast(fa, 6);
    }
    // Until the join `fb` belongs to the other thread, and reading it earlier would be a data
    // race.
    other.join();
    EXPECT_TRUE(std::equal(ra.lattice->begin(), ra.lattice->end(), fa.lattice->begin()));
    EXPECT_TRUE(std::equal(rb.lattice->begin(), rb.lattice->end(), fb.lattice->begin()));
    EXPECT_EQ(fa.random.state, ra.random.state);
    EXPECT_EQ(fb.random.state, rb.random.state);
}

}  // namespace
}  // namespace feldorin
