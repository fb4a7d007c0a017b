// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/lattice/lattice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "model/core/storage_error.h"
#include "model/displacement/displacement.h"
#include "model/path/path.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

using test::RandomState;
using test::StateFromText;

// Checks how a lattice is filled, labelled, coloured and replaced. The labelling tests draw small
// grids as text, so that each expected label can be followed by hand, while the others make random
// lattices from fixed seeds and check properties of the result. Labels start at 2 and follow
// storage order, which runs through every y of one x before the next x. Expected labels therefore
// go by columns of the picture, not by its lines.
TEST(Labelling, WorkedThreeByThreeExample) {
    SimulationState s = StateFromText({
        "#.#",
        "#.#",
        ".##",
    });
    // Storage order meets (0, 0) first, which opens label 2, and then (1, 2), which opens label 3.
    // That second cluster has four cells, so clusterCells, which leaves out the first, is 3.
    const Matrix& l = *s.lattice;
    EXPECT_EQ(l.Element(0, 0), 2);
    EXPECT_EQ(l.Element(0, 1), 2);
    EXPECT_EQ(l.Element(1, 2), 3);
    EXPECT_EQ(l.Element(2, 2), 3);
    EXPECT_EQ(l.Element(2, 1), 3);
    EXPECT_EQ(l.Element(2, 0), 3);
    EXPECT_EQ(l.Element(1, 0), 0);
    EXPECT_EQ(s.clusterCells, 3u) << "the last wave added three cells to its first";
    EXPECT_EQ(s.maxLabel, 3);
}

TEST(Labelling, TieGoesToTheClusterMetFirst) {
    SimulationState s = StateFromText({
        "...####.",
        "........",
        "........",
        "........",
        "........",
        "#.......",
        "#.......",
        "#.......",
        "#.......",
    });
    // Both clusters have four cells. The vertical one is lower in the picture but has x = 0, so it
    // is stored first and takes label 2; an equal size met later must not replace it.
    EXPECT_EQ(s.lattice->Element(0, 5), 2);
    EXPECT_EQ(s.lattice->Element(3, 0), 3);
    EXPECT_EQ(s.maxLabel, 2);
}

TEST(Labelling, IsolatedCellsGetLabelsButNoLargestCluster) {
    SimulationState s;
    s.lattice = std::make_unique<Matrix>(test::ParseGrid({
        "#.#.#",
        ".#.#.",
        "#.#.#",
    }));
    // A stale value shows that the scan resets maxLabel even when no cluster qualifies.
    s.maxLabel = 7;  // left from an earlier lattice
    EXPECT_EQ(LabelClusters(s), 8u);
    EXPECT_EQ(s.maxLabel, 0) << "a scan without a cluster of two cells names none";
    std::set<std::int32_t> labels(s.lattice->begin(), s.lattice->end());
    // Eight single cells take the labels 2 to 9; the 0 is the empty cells.
    EXPECT_EQ(labels, (std::set<std::int32_t>{0, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Labelling, TwoCellsBeatAnyNumberOfSingleCells) {
    SimulationState s = StateFromText({
        "#.#.#.#",
        ".......",
        "#.#.##.",
    });
    // The pair is met after five single cells, which take 2 to 6, and before the last one, so it
    // wins by size and not by being first or last.
    EXPECT_EQ(s.maxLabel, s.lattice->Element(4, 2));
    EXPECT_EQ(s.lattice->Element(5, 2), s.maxLabel);
}

TEST(InitializeLattice, ProbabilityZeroOccupiesNothing) {
    SimulationState s = RandomState(60, 70, 0.0, 5);
    EXPECT_TRUE(std::all_of(s.lattice->begin(), s.lattice->end(), [](int v) { return v == 0; }));
    EXPECT_EQ(s.maxLabel, 0);
    // Without clusters the colours are still an array, only an empty one.
    ASSERT_NE(s.colours, nullptr);
    EXPECT_EQ(s.colours->Size(), 0u);
}

TEST(InitializeLattice, FollowsTheDrawOrderOfFillThenColours) {
    const std::uint32_t seed = 1234567;
    SimulationState s = RandomState(53, 61, 0.59, seed);
    RandomSource random;
    random.Seed(seed);
    // Replays the draws: one for each cell in storage order, empty cells included, then one colour
    // for each cluster. The lattice is already labelled, so occupied means any value but 0.
    for (const std::int32_t value : *s.lattice) {
        ASSERT_EQ(value != 0, IsOccupied(random, 0.59));
    }
    for (const std::uint32_t colour : *s.colours) {
        ASSERT_EQ(colour, RandomColour(random));
    }
    // Equal end states show that nothing else was drawn in between or afterwards.
    EXPECT_EQ(s.random.state, random.state);
}

TEST(InitializeLattice, LabelsAreConsecutiveInFirstCellOrderWithOneColourEach) {
    SimulationState s = RandomState(80, 90, 0.45, 77);
    // The lowest label not yet met. For 2, 2, 0, 3 it goes to 3, then to 4, and 4 - 2 gives the
    // two colours expected below.
    std::int32_t next = 2;
    for (const std::int32_t value : *s.lattice) {
        ASSERT_NE(value, 1);
        ASSERT_LE(value, next) << "a label appears before its first cell";
        if (value == next) {
            ++next;
        }
    }
    EXPECT_EQ(s.colours->Size(), static_cast<std::size_t>(next - 2));
    EXPECT_GE(s.maxLabel, 2);
}

TEST(InitializeLattice, SameSeedSameLatticeLabelsAndColours) {
    SimulationState a = RandomState(120, 100, 0.6, 42);
    SimulationState b = RandomState(120, 100, 0.6, 42);
    EXPECT_TRUE(std::equal(a.lattice->begin(), a.lattice->end(), b.lattice->begin()));
    EXPECT_TRUE(std::equal(a.colours->begin(), a.colours->end(), b.colours->begin()));
    EXPECT_EQ(a.maxLabel, b.maxLabel);

    // Re-initialising within the same second reproduces the sample on the same matrix.
    std::vector<std::int32_t> before(a.lattice->begin(), a.lattice->end());
    InitializeLattice(a);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), a.lattice->begin()));
}

TEST(InitializeLattice, ReleasesPathAndDisplacementOfTheOldSample) {
    SimulationState s = RandomState(60, 60, 0.75, 3);
    ASSERT_TRUE(FindNewPath(s));
    InitDisplacement(s);
    // Both must exist here, or the null checks after the replacement would pass without anything
    // being released.
    ASSERT_NE(s.path, nullptr);
    ASSERT_NE(s.displacement, nullptr);
    ReplaceLattice(s, 70, 55, 0.75);
    EXPECT_EQ(s.path, nullptr);
    EXPECT_EQ(s.displacement, nullptr);
    EXPECT_EQ(s.lattice->rows, 70u);
    EXPECT_EQ(s.lattice->cols, 55u);
}

TEST(ReplaceLattice, RefusedSizeKeepsTheOldStateIntact) {
    SimulationState s = RandomState(60, 60, 0.7, 9);
    ASSERT_TRUE(FindNewPath(s));
    // Kept only to compare addresses: the state must still own the same matrix, not an equal copy.
    const Matrix* lattice = s.lattice.get();
    EXPECT_THROW(ReplaceLattice(s, 999999999, 4294967295u, 0.5), StorageError);
    EXPECT_EQ(s.lattice.get(), lattice);
    EXPECT_NE(s.path, nullptr);
    EXPECT_EQ(s.probability, 0.7);
}

TEST(IsMaxClusterCell, OneExactlyForTheLargestLabel) {
    EXPECT_EQ(IsMaxClusterCell(5, 5), 1);
    EXPECT_EQ(IsMaxClusterCell(4, 5), 0);
    EXPECT_EQ(IsMaxClusterCell(0, 5), 0);
}

}  // namespace
}  // namespace feldorin
