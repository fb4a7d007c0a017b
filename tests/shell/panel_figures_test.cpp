// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/panel_figures.h"

#include <gtest/gtest.h>

#include <array>

#include "model/replay/invasion_replay.h"
#include "tests/model/lattice_text.h"
#include "tests/shell/fake_shell.h"

namespace feldorin {
namespace {

struct DrawnCase {
    const char* name;
    std::array<const char*, 3> rows;
    std::uint64_t clusters;
    std::uint64_t largest;
    bool spans;
};

class FiguresOfADrawnLattice : public ::testing::TestWithParam<DrawnCase> {};

TEST_P(FiguresOfADrawnLattice, CountClustersTheLargestAndWhetherItSpans) {
    const DrawnCase& c = GetParam();
    SimulationState s = test::StateFromText({c.rows[0], c.rows[1], c.rows[2]});
    s.probability = 0.5;
    std::int32_t top = 1;
    for (const std::int32_t v : *s.lattice) {
        top = std::max(top, v);
    }
    s.colours = std::make_unique<ColourTable>(std::size_t(top - 1));
    const PanelFigures f = ComputeFigures(s, 42, false, nullptr);
    EXPECT_EQ(f.sizeX, 5u);
    EXPECT_EQ(f.sizeY, 3u);
    EXPECT_EQ(f.seed, 42u);
    EXPECT_EQ(f.clusters, c.clusters);
    EXPECT_EQ(f.largestCells, c.largest);
    EXPECT_DOUBLE_EQ(f.largestFraction, double(c.largest) / 15.0);
    EXPECT_EQ(f.largestSpans, c.spans);
    EXPECT_FALSE(f.pathCells || f.displacedCells || f.trappedCells);
}

INSTANTIATE_TEST_SUITE_P(
    Lattices, FiguresOfADrawnLattice,
    ::testing::Values(DrawnCase{"across", {{"#####", "#....", "..#.#"}}, 3, 6, true},
                      DrawnCase{"short", {{"####.", "....#", "#.#.#"}}, 4, 4, false},
                      DrawnCase{"singles", {{"#.#.#", ".....", "#.#.#"}}, 6, 0, false},
                      DrawnCase{"empty", {{".....", ".....", "....."}}, 0, 0, false}),
    [](const ::testing::TestParamInfo<DrawnCase>& row) { return std::string(row.param.name); });

// A fake window whose figures are read after each command, as the panel reads them.
class FiguresAfterCommands : public ::testing::Test {
  protected:
    test::FakeShell shell;

    PanelFigures Figures() {
        std::optional<InvasionReplay> invasion;
        if (const auto inlet = shell.DisplacementInlet()) {
            invasion = ReplayInvasion(*shell.state.displacement, *inlet);
        }
        return ComputeFigures(shell.state, shell.Seed(), shell.Flags().path,
                              invasion ? &*invasion : nullptr);
    }
};

TEST_F(FiguresAfterCommands, FollowTheLatticeThePathTheDisplacementAndTheSlider) {
    shell.Accept(test::kSpanning);
    PanelFigures f = Figures();
    EXPECT_EQ(f.probability, 0.75);
    EXPECT_EQ(f.seed, shell.Seed());
    EXPECT_TRUE(f.largestSpans);
    EXPECT_FALSE(f.pathCells || f.displacedCells);

    shell.OnPath();
    f = Figures();
    ASSERT_TRUE(f.pathCells);
    EXPECT_EQ(*f.pathCells, shell.state.path->Size());

    shell.OnDisplacement();
    f = Figures();
    ASSERT_TRUE(f.displacedCells && f.trappedCells);
    const auto displaced =
        std::count(shell.state.displacement->begin(), shell.state.displacement->end(), 2);
    EXPECT_EQ(*f.displacedCells, std::uint64_t(displaced));
    EXPECT_LE(*f.trappedCells, std::uint64_t(std::count(shell.state.displacement->begin(),
                                                        shell.state.displacement->end(), 1)));

    // Hiding the path drops its line; the displacement's stay while its grid does.
    shell.OnPath();
    f = Figures();
    EXPECT_FALSE(f.pathCells);
    EXPECT_TRUE(f.displacedCells);

    const std::uint32_t seed = shell.Seed();
    const std::uint64_t largest = f.largestCells;
    shell.OnProbability(0.8);
    f = Figures();
    EXPECT_EQ(f.probability, 0.8);
    EXPECT_EQ(f.seed, seed);
    EXPECT_FALSE(f.pathCells || f.displacedCells || f.trappedCells);
    // The same draws at a higher P: the largest cluster can only grow.
    EXPECT_GE(f.largestCells, largest);
}

TEST(FigureLines, NameEachFigureInRussianAndLeaveOutWhatHasNotRun) {
    PanelFigures f;
    f.sizeX = 300;
    f.sizeY = 200;
    f.probability = 0.5927;
    f.seed = 7;
    f.clusters = 12;
    f.largestCells = 600;
    f.largestFraction = 0.01;
    f.largestSpans = true;
    auto lines = FigureLines(f);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].second, "300 × 200");
    EXPECT_EQ(lines[1].second, "0.5927");
    EXPECT_EQ(lines[5].second, "1.00 %");
    EXPECT_EQ(lines[6].second, "да");
    f.pathCells = 321;
    f.displacedCells = 9;
    f.trappedCells = 2;
    lines = FigureLines(f);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[7], (std::pair<std::string, std::string>{"Длина пути", "321"}));
    EXPECT_EQ(lines[9], (std::pair<std::string, std::string>{"Отрезано от выхода", "2"}));
}

}  // namespace
}  // namespace feldorin
