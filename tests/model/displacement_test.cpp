// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/displacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "model/displacement/displacement_reference.h"
#include "model/labelling/fast_lattice.h"
#include "model/lattice/lattice.h"
#include "model/path/inlet.h"
#include "model/path/path.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

using test::GridText;
using test::ParseGrid;
using test::RandomState;
using test::StateFromText;

using Engine = void (*)(Cell, Matrix&);

struct NamedEngine {
    const char* name;
    Engine run;
};

class Displacement : public testing::TestWithParam<NamedEngine> {
  protected:
    // Displaces the cluster drawn in `rows` from `inlet` and draws the grid back as text.
    std::string Run(std::initializer_list<std::string_view> rows, Cell inlet) {
        Matrix grid = ParseGrid(rows);
        grid.Element(inlet) = 2;
        GetParam().run(inlet, grid);
        return GridText(grid);
    }
};

TEST_P(Displacement, StraightRowStopsOneShortOfTheOutlet) {
    EXPECT_EQ(Run({".......", "#######", "......."}, {0, 1}),
              ".......\n"
              "2222221\n"
              ".......\n");
}

TEST_P(Displacement, OutletCellWithAnotherOutletNeighbourIsTaken) {
    EXPECT_EQ(Run({"......#", "#######"}, {0, 1}),
              "......1\n"
              "2222222\n");
}

TEST_P(Displacement, SideBranchIsCutOffBehindTheFront) {
    EXPECT_EQ(Run({"...#...", "...#...", "#######"}, {0, 2}),
              "...1...\n"
              "...1...\n"
              "2222221\n");
}

TEST_P(Displacement, CellTestedAfterItsOnlyExitWasTakenStays) {
    EXPECT_EQ(Run({".##....", "#######"}, {0, 1}),
              ".11....\n"
              "2222221\n");
}

TEST_P(Displacement, OutletCellAcceptedThroughAWaveThatStepsBackOntoIt) {
    EXPECT_EQ(Run({".......", "#######", "......#", ".....##"}, {0, 1}),
              ".......\n"
              "2222222\n"
              "......2\n"
              ".....12\n");
}

TEST_P(Displacement, FullLatticeKeepsTheOutletCornersTheInletLeaves) {
    const std::initializer_list<std::string_view> full = {"######", "######", "######", "######",
                                                          "######"};
    EXPECT_EQ(Run(full, {0, 0}), "222222\n222222\n222222\n222222\n222221\n");
    EXPECT_EQ(Run(full, {0, 4}), "222221\n222222\n222222\n222222\n222222\n");
    EXPECT_EQ(Run(full, {0, 2}), "222221\n222222\n222222\n222222\n222221\n");
}

TEST_P(Displacement, LeftEdgeCellsOtherThanTheInletAreTested) {
    EXPECT_EQ(Run({"#....", "#####", "#...."}, {0, 1}),
              "1....\n"
              "22221\n"
              "1....\n");
}

TEST_P(Displacement, CutThroughACrossingLeavesBothArms) {
    EXPECT_EQ(Run({"..#..", "..#..", "#####", "..#..", "..#.."}, {0, 2}),
              "..1..\n"
              "..1..\n"
              "22221\n"
              "..1..\n"
              "..1..\n");
}

TEST_P(Displacement, SingleColumnIsAllOutletEdge) {
    // X = 1: every candidate lies on the outlet edge and needs a neighbour holding 1.
    EXPECT_EQ(Run({"#", "#", "#", "#"}, {0, 1}), "1\n2\n2\n1\n");
}

TEST_P(Displacement, TwoColumnsKeepTheCornerFarthestFromTheInlet) {
    EXPECT_EQ(Run({"##", "##", "##"}, {0, 0}), "22\n22\n21\n");
    EXPECT_EQ(Run({"##"}, {0, 0}), "21\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, Displacement,
                         testing::Values(NamedEngine{"Fast", RunDisplacement},
                                         NamedEngine{"Reference", RunDisplacementReference}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(InitDisplacement, GridHoldsOnlyTheClusterWithSomeDefendersLeft) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SimulationState s =
            RandomState(20 + seed % 30, 10 + seed % 37, 0.6 + (seed % 5) * 0.08, seed);
        if (!MaxClusterSpans(s)) {
            continue;
        }
        InitDisplacement(s);
        const Matrix& grid = *s.displacement;
        ASSERT_EQ(grid.rows, s.lattice->rows);
        ASSERT_EQ(grid.cols, s.lattice->cols);
        std::size_t defending = 0;
        for (std::size_t i = 0; i < grid.Size(); ++i) {
            const std::int32_t v = grid.data()[i];
            ASSERT_TRUE(v == 0 || v == 1 || v == 2);
            ASSERT_EQ(v == 0, s.lattice->data()[i] != s.maxLabel);
            defending += v == 1;
        }
        EXPECT_GE(defending, 1u);
    }
}

TEST(InitDisplacement, ClusterTouchingTheLeftEdgeOnceAlwaysStartsThere) {
    SimulationState s = StateFromText({"....#", "#####", ".#...", ".####"});
    s.random.Seed(12345);
    for (int run = 0; run < 3; ++run) {
        InitDisplacement(s);
        EXPECT_EQ(s.displacement->Element(0, 1), 2);
    }
}

TEST(InitDisplacement, SecondRunStartsAfreshFromItsOwnInlet) {
    SimulationState s = RandomState(60, 60, 0.7, 8);
    ASSERT_TRUE(MaxClusterSpans(s));
    InitDisplacement(s);
    RandomSource replay = s.random;
    const std::int32_t* first = s.displacement->data();
    InitDisplacement(s);
    // The first grid's storage, whose values are stale, served as the second run's working words.
    EXPECT_EQ(s.displacement->data(), first);

    // The second grid is exactly a run from the cluster's 0/1 grid and the inlet drawn next.
    auto expected = MakeMaxClusterGrid(s);
    const Cell inlet{0, DrawInlet(replay, *expected)};
    expected->Element(inlet) = 2;
    RunDisplacementReference(inlet, *expected);
    EXPECT_EQ(GridText(*s.displacement), GridText(*expected));
    EXPECT_EQ(s.random.state, replay.state);
}

// A new sample of a large lattice sets its displacement grid aside, and the next displacement
// takes it over as working storage (stale values and all) and gives what a displacement on fresh
// storage gives; a new size releases it. A small lattice's grid is released at once.
TEST(InitDisplacement, NewSampleOfALargeLatticeLeavesItsGridToTheNextDisplacement) {
    const auto cols = static_cast<std::uint32_t>(kSpareDisplacementCells / 8);
    SimulationState kept = RandomState(8, cols, 0.75, 5);
    SimulationState fresh = RandomState(8, cols, 0.75, 5);
    InitDisplacement(kept);
    const std::int32_t* storage = kept.displacement->data();
    for (int sample = 0; sample < 2; ++sample) {
        InitializeLattice(kept);
        InitializeLattice(fresh);
        ASSERT_FALSE(kept.displacement);
        ASSERT_TRUE(kept.spareDisplacement);
        fresh.spareDisplacement.reset();
        InitDisplacement(kept);
        InitDisplacement(fresh);
        EXPECT_FALSE(kept.spareDisplacement);
        EXPECT_EQ(kept.displacement->data(), storage);
        EXPECT_TRUE(std::equal(kept.displacement->begin(), kept.displacement->end(),
                               fresh.displacement->begin()))
            << "sample " << sample;
        EXPECT_EQ(kept.random.state, fresh.random.state);
    }
    InitializeLattice(kept);
    ASSERT_TRUE(kept.spareDisplacement);
    RemakeLattice(kept, 30, 20);
    EXPECT_FALSE(kept.spareDisplacement);

    SimulationState small = RandomState(64, 48, 0.65, 3);
    InitDisplacement(small);
    InitializeLattice(small);
    EXPECT_FALSE(small.displacement);
    EXPECT_FALSE(small.spareDisplacement);
}

// The wave starts only when the largest cluster reaches the outlet edge, which InitDisplacement
// reads from the cluster's cells on that edge: clusters that stop short of it, thin shapes and
// the lattice of one row (the inlet on the outlet edge itself) against the reference run.
TEST(InitDisplacement, MatchesTheReferenceWhetherTheClusterReachesTheOutletEdgeOrNot) {
    struct Shape {
        std::uint32_t rows, cols;
        double p;
    };
    const Shape shapes[] = {{1, 9, 0.8},  {9, 1, 0.8},   {2, 12, 0.6},  {12, 2, 0.7},
                            {3, 15, 0.6}, {15, 15, 0.5}, {24, 17, 0.6}, {40, 40, 0.59}};
    int reaching = 0;
    int stopping = 0;
    for (const Shape& shape : shapes) {
        for (std::uint32_t seed = 1; seed <= 30; ++seed) {
            SimulationState s = RandomState(shape.rows, shape.cols, shape.p, seed);
            auto expected = MakeMaxClusterGrid(s);
            const auto firstRow = expected->Row(0);
            if (s.maxLabel == 0 || std::none_of(firstRow.begin(), firstRow.end(),
                                                [](std::int32_t v) { return v != 0; })) {
                continue;
            }
            const auto lastRow = expected->Row(static_cast<std::int32_t>(shape.rows) - 1);
            const bool reaches =
                std::any_of(lastRow.begin(), lastRow.end(), [](std::int32_t v) { return v != 0; });
            (reaches ? reaching : stopping) += 1;
            RandomSource replay = s.random;
            InitDisplacement(s);
            const Cell inlet{0, DrawInlet(replay, *expected)};
            expected->Element(inlet) = 2;
            RunDisplacementReference(inlet, *expected);
            ASSERT_EQ(GridText(*s.displacement), GridText(*expected))
                << shape.rows << " x " << shape.cols << ", P " << shape.p << ", seed " << seed;
        }
    }
    // Both ways of the start are taken.
    EXPECT_GT(reaching, 0);
    EXPECT_GT(stopping, 0);
}

}  // namespace
}  // namespace feldorin
