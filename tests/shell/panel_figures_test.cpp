// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/panel_figures.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string_view>
#include <vector>

#include "model/core/cancellation.h"
#include "model/displacement/displacement.h"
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

// The defending cells (1) of a finished displacement grid that no path of defending cells joins to
// the outlet edge x = X − 1, by a flood fill from that edge.
std::uint64_t CutOffFromOutlet(const Matrix& grid) {
    std::vector<std::uint8_t> reached(grid.Size(), 0);
    std::deque<Cell> queue;
    const auto outlet = static_cast<std::int32_t>(grid.rows) - 1;
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(grid.cols); ++y) {
        if (grid.Element(outlet, y) == 1) {
            reached[grid.Position(outlet, y)] = 1;
            queue.push_back({outlet, y});
        }
    }
    while (!queue.empty()) {
        const Cell c = queue.front();
        queue.pop_front();
        for (const Cell n : Neighbours(c)) {
            if (grid.At(n.x, n.y) == 1 && reached[grid.Position(n)] == 0) {
                reached[grid.Position(n)] = 1;
                queue.push_back(n);
            }
        }
    }
    std::uint64_t cut = 0;
    for (std::size_t at = 0; at < grid.Size(); ++at) {
        cut += grid.data()[at] == 1 && reached[at] == 0 ? 1 : 0;
    }
    return cut;
}

TEST(FiguresOfADisplacement, CountTheDisplacedCellsAndThePocketCutOffFromTheOutlet) {
    // The only left-edge cell (0, 0) is the inlet. The wave takes the top row up to (3, 0); the
    // outlet-edge cell (4, 0) stays, having no defending neighbour once (3, 0) goes. Taking (2, 0)
    // cuts the pocket (2, 1), (2, 2), (3, 2) off from the outlet, so three of the four defending
    // cells are trapped.
    SimulationState s = test::StateFromText({
        "#####",
        "..#..",
        "..##.",
    });
    s.colours = std::make_unique<ColourTable>(1);
    InitDisplacement(s);
    ASSERT_EQ(test::GridText(*s.displacement),
              "22221\n"
              "..1..\n"
              "..11.\n");
    const InvasionReplay invasion = ReplayInvasion(*s.displacement, {0, 0});
    const PanelFigures f = ComputeFigures(s, 1, false, &invasion);
    ASSERT_TRUE(f.displacedCells && f.trappedCells);
    EXPECT_EQ(*f.displacedCells, 4u);
    EXPECT_EQ(*f.trappedCells, 3u);
    EXPECT_EQ(f.largestCells, 8u);
    EXPECT_TRUE(f.largestSpans);
}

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
    EXPECT_EQ(*f.trappedCells, CutOffFromOutlet(*shell.state.displacement));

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

// A displacement grid drawn as text, one line per y, one digit per x: 0 outside the cluster,
// 1 defending, 2 displaced. The outlet edge is the last column.
Matrix GridFromText(const std::vector<std::string_view>& lines) {
    Matrix grid(std::uint32_t(lines[0].size()), std::uint32_t(lines.size()));
    for (std::size_t y = 0; y < lines.size(); ++y) {
        for (std::size_t x = 0; x < lines[y].size(); ++x) {
            grid.Element(std::int32_t(x), std::int32_t(y)) = lines[y][x] - '0';
        }
    }
    return grid;
}

TEST(CountDisplacement, CountsThePocketsCutOffFromTheOutlet) {
    // The pocket at the top left was cut off by the wave; the 1s along the last column, which the
    // wave never takes, still reach the outlet.
    const Matrix grid = GridFromText({
        "11221",
        "12221",
        "02221",
        "00021",
    });
    EXPECT_EQ(CountDisplacement(grid), (DisplacementCounts{9, 3}));
    const InvasionReplay replay = ReplayInvasion(grid, {2, 0});
    EXPECT_EQ(replay.order.size(), 9u);
    EXPECT_EQ(replay.trapped.size(), 3u);
}

TEST(CountDisplacement, AgreesWithTheReplayOnRandomDisplacements) {
    int displacements = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        test::FakeShell shell;
        shell.seed = seed;
        shell.Accept({std::uint32_t(20 + seed % 7), std::uint32_t(15 + seed % 5), 0.62});
        shell.OnDisplacement();
        const auto inlet = shell.DisplacementInlet();
        if (!inlet) {
            continue;  // no spanning cluster at this seed
        }
        ++displacements;
        const Matrix& grid = *shell.state.displacement;
        const InvasionReplay replay = ReplayInvasion(grid, *inlet);
        EXPECT_EQ(CountDisplacement(grid),
                  (DisplacementCounts{replay.order.size(), replay.trapped.size()}))
            << "seed " << seed;
    }
    // The seeds must exercise the comparison, not skip it.
    EXPECT_GT(displacements, 10);
}

TEST(CountDisplacement, StopsWhenCancelled) {
    const Matrix grid = GridFromText({"1111", "1221", "1111"});
    CancelToken token;
    token.Cancel();
    const CancelScope scope(token);
    EXPECT_THROW(CountDisplacement(grid), OperationCancelled);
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
