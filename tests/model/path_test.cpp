// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/path/path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "model/lattice/lattice.h"
#include "model/path/inlet.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

using test::RandomState;
using test::StateFromText;

// Records every report, so a test can count them.
struct Recorder {
    std::vector<std::string> messages;
    void Install(SimulationState& s) {
        // The handler holds a pointer to this recorder, so the recorder must stay where it is for
        // as long as the state may report.
        s.messageHandler = [this](std::string_view text, ReportKind) {
            messages.emplace_back(text);
        };
    }
};

// Needs a path to be present, since s.path is dereferenced unchecked. The copy keeps the stored
// order: outlet first, inlet last.
std::vector<Cell> PathCells(const SimulationState& s) {
    return std::vector<Cell>(s.path->begin(), s.path->end());
}

// Steps from `from` to every cell of the largest cluster, by an independent breadth-first search.
std::vector<int> Distances(const SimulationState& s, Cell from) {
    const Matrix& l = *s.lattice;
    // -1 marks a cell not reached yet, and stays on cells outside the cluster or cut off from
    // `from`.
    std::vector<int> d(l.Size(), -1);
    auto at = [&](Cell c) -> int& { return d[l.Position(c)]; };
    std::deque<Cell> q{from};
    at(from) = 0;
    while (!q.empty()) {
        const Cell c = q.front();
        q.pop_front();
        for (const Cell n :
             {Cell{c.x + 1, c.y}, Cell{c.x - 1, c.y}, Cell{c.x, c.y + 1}, Cell{c.x, c.y - 1}}) {
            // At gives 0 outside the lattice, so neighbours beyond an edge drop out here as long
            // as maxLabel is not 0. The second condition lets a cell in once, and as the queue is
            // first in, first out, that first distance is the shortest.
            if (l.At(n.x, n.y) == s.maxLabel && at(n) < 0) {
                at(n) = at(c) + 1;
                q.push_back(n);
            }
        }
    }
    return d;
}

// What every path must be: from the outlet edge back to its inlet, one step at a time, as short as
// the shortest route from that inlet to the outlet edge.
void ExpectShortestPath(const SimulationState& s) {
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_NE(s.path, nullptr);
    const std::vector<Cell> p = PathCells(s);
    const Matrix& l = *s.lattice;
    const auto X = static_cast<std::int32_t>(l.rows);
    const std::size_t L = p.size();
    // The path crosses from x = X - 1 to x = 0 in single steps, so it has at least one cell for
    // each x.
    ASSERT_GE(L, l.rows);
    EXPECT_EQ(p.front().x, X - 1);
    const Cell inlet = p.back();
    ASSERT_EQ(inlet.x, 0);
    const std::vector<int> d = Distances(s, inlet);
    int shortest = -1;
    for (std::uint32_t y = 0; y < l.cols; ++y) {
        const int dy = d[std::size_t(X - 1) * l.cols + y];
        if (dy >= 0 && (shortest < 0 || dy < shortest)) {
            shortest = dy;
        }
    }
    // `shortest` counts steps and L counts cells: 6 steps make 7 cells. Had no outlet cell been
    // reached, -1 + 1 = 0 could not equal L either.
    EXPECT_EQ(static_cast<int>(L), shortest + 1);
    for (std::size_t k = 0; k < L; ++k) {
        const Cell c = p[k];
        ASSERT_EQ(l.At(c.x, c.y), s.maxLabel) << "entry " << k << " leaves the cluster";
        // Distances run down to the inlet: with 7 cells, entry 0 must be 6 steps away and entry 6
        // none. This rules out detours and repeated cells.
        ASSERT_EQ(d[l.Position(c)], static_cast<int>(L - k - 1)) << "entry " << k;
        if (k + 1 < L) {
            ASSERT_EQ(std::abs(c.x - p[k + 1].x) + std::abs(c.y - p[k + 1].y), 1);
        }
    }
}

// Seeds the generator so that the first column drawn is `column`.
void SeedForInletColumn(SimulationState& s, std::uint32_t column) {
    // The search has no upper bound, so `column` must be one that some draw gives, or this does
    // not return.
    for (std::uint32_t seed = 0;; ++seed) {
        // The trial draw is made on a separate generator, so s.random is left with that draw still
        // to come. Just the first draw is settled: the column's cell at x = 0 must belong to the
        // largest cluster for it to become the inlet.
        RandomSource probe;
        probe.Seed(seed);
        if (RandomColumn(probe, s.lattice->cols) == column) {
            s.random.Seed(seed);
            return;
        }
    }
}

// The question alone: the same answer as MaxClusterSpans gives, and never a message.
TEST(MaxClusterReachesBothEdges, AnswersForTheLargestClusterOnlyAndReportsNothing) {
    struct Case {
        const char* name;
        SimulationState state;
        bool reaches;
    };
    // In these drawings a character's place in its string is x and the string's place in the list
    // is y, so the left edge is x = 0. In the last case the cluster across has 3 cells and the
    // block below it 4.
    Case cases[] = {
        {"across", StateFromText({"..#..", "#####"}), true},
        {"no left edge cell", StateFromText({".####", ".....", "#...."}), false},
        {"no right edge cell", StateFromText({"####.", ".....", "....#"}), false},
        {"no largest cluster", StateFromText({"#.#.#", "....."}), false},
        // The cluster across is smaller than the one that touches the left edge only.
        {"a smaller cluster across", StateFromText({"###", "...", "##.", "##."}), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.Install(c.state);
        const std::int32_t maxLabel = c.state.maxLabel;
        // Asked before MaxClusterSpans, which reports on failure, so that an empty list here
        // speaks for this call alone.
        EXPECT_EQ(MaxClusterReachesBothEdges(c.state), c.reaches);
        EXPECT_TRUE(r.messages.empty());
        EXPECT_EQ(MaxClusterSpans(c.state), c.reaches);
        EXPECT_EQ(r.messages.size(), c.reaches ? 0u : 1u);
        EXPECT_EQ(c.state.maxLabel, maxLabel);
    }
}

TEST(MaxClusterSpans, NoLeftEdgeCellReportsOnceWithoutLookingRight) {
    SimulationState s = StateFromText({
        ".####",
        ".....",
        "#....",
    });
    Recorder r;
    r.Install(s);
    EXPECT_FALSE(MaxClusterSpans(s));
    // The text is Russian for "path not found". Comparing the whole list checks the wording and
    // that it came once.
    EXPECT_EQ(r.messages, std::vector<std::string>{"Путь не найден"});
}

TEST(MaxClusterSpans, NoRightEdgeCellReportsOnce) {
    SimulationState s = StateFromText({
        "####.",
        ".....",
        "....#",
    });
    Recorder r;
    r.Install(s);
    EXPECT_FALSE(FindNewPath(s));
    EXPECT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(s.path, nullptr);
}

TEST(MaxClusterSpans, NoLargestClusterFailsEvenWithEmptyCellsOnBothEdges) {
    SimulationState s = StateFromText({
        "#.#.#",
        ".....",
    });
    // With single cells only, maxLabel is 0, the same value as an empty cell. Comparing edge cells
    // with maxLabel alone would take the empty row for a cluster that reaches both edges.
    ASSERT_EQ(s.maxLabel, 0);
    Recorder r;
    r.Install(s);
    EXPECT_FALSE(MaxClusterSpans(s));
    EXPECT_EQ(r.messages.size(), 1u);
}

TEST(MaxClusterSpans, SpanningClusterSucceedsSilently) {
    SimulationState s = StateFromText({
        "..#..",
        "#####",
    });
    Recorder r;
    r.Install(s);
    EXPECT_TRUE(MaxClusterSpans(s));
    EXPECT_TRUE(r.messages.empty());
}

TEST(FindNewPath, FailureKeepsThePresentPath) {
    SimulationState s = StateFromText({
        "#####",
        ".....",
        "####.",
    });
    ASSERT_TRUE(FindNewPath(s));
    // A plain pointer to the object that the state owns; finding it unchanged later shows that the
    // path was not replaced.
    const CellPath* before = s.path.get();
    // Make the largest cluster stop short of the right edge and ask again.
    s.lattice->Element(4, 0) = 0;
    EXPECT_FALSE(FindNewPath(s));
    EXPECT_EQ(s.path.get(), before);
}

TEST(FindNewPath, StraightRowGivesTheRowBackwards) {
    SimulationState s = StateFromText({
        "#.#.#.#",
        ".......",
        "#######",
        "...#...",
    });
    // The cluster has one cell at x = 0, so the inlet is (0, 2) whatever the generator holds. Cell
    // (3, 3) hangs below the row as a dead end and must not appear in the path.
    ASSERT_TRUE(FindNewPath(s));
    const std::vector<Cell> p = PathCells(s);
    ASSERT_EQ(p.size(), 7u);
    for (std::int32_t k = 0; k < 7; ++k) {
        EXPECT_EQ(p[std::size_t(k)], (Cell{6 - k, 2}));
    }
}

TEST(FindNewPath, SingleLeftEdgeCellIsAlwaysTheInlet) {
    SimulationState s = StateFromText({
        ".######",
        ".#....#",
        "##.####",
        ".#.#...",
        ".###...",
    });
    // The cluster forms a ring with two ways round. The upper one reaches x = 6 at (6, 0) with 9
    // cells, the lower one at (6, 2) with 11, so the path goes over the top.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(FindNewPath(s));
        EXPECT_EQ(PathCells(s).back(), (Cell{0, 2}));
        ExpectShortestPath(s);
    }
}

TEST(FindNewPath, WalkBackTakesTheFirstNeighbourInOrderRightLeftBelowAbove) {
    SimulationState s = StateFromText({
        "......",
        "####..",
        "######",
        "......",
    });
    // Both (0, 1) and (0, 2) could be drawn, and the cells expected below hold for the first
    // alone.
    SeedForInletColumn(s, 1);
    ASSERT_TRUE(FindNewPath(s));
    // From the inlet (0, 1), cell (1, 2) is two steps away through (0, 2) [its left] and through
    // (1, 1) [above it]: the walk takes left.
    const std::vector<Cell> expected{{5, 2}, {4, 2}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    EXPECT_EQ(PathCells(s), expected);
    ExpectShortestPath(s);
}

TEST(FindNewPath, TwoNewPathsOnOneLatticeLeaveItUnchanged) {
    SimulationState s = RandomState(80, 80, 0.7, 11);
    // A copy of the labels, to show that the search leaves no marks of its own in the lattice.
    const std::vector<std::int32_t> before(s.lattice->begin(), s.lattice->end());
    ASSERT_TRUE(FindNewPath(s));
    const std::uint32_t state = s.random.state;
    ASSERT_TRUE(FindNewPath(s));
    EXPECT_NE(s.random.state, state) << "the second path draws its own inlet";
    ExpectShortestPath(s);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), s.lattice->begin()));
}

TEST(FindNewPath, TwoRowLatticeWalksBackToTheInlet) {
    // X = 2: the wave stops inside the visit of (0, 1), before numbering (0, 2), which still
    // holds 1 when the walk back looks for the inlet's value.
    SimulationState s = StateFromText({
        "#.",
        "##",
        "#.",
    });
    // All three cells at x = 0 belong to the cluster; the expected path needs the inlet at the
    // end, (0, 0).
    SeedForInletColumn(s, 0);
    ASSERT_TRUE(FindNewPath(s));
    EXPECT_EQ(PathCells(s), (std::vector<Cell>{{1, 1}, {0, 1}, {0, 0}}));
}

TEST(FindNewPath, RandomLatticesGiveShortestPaths) {
    int spanning = 0;
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        // Sides run from 2 to 41 and from 1 to 45, and P from 0.55 to 0.95; seed 1 gives 3 x 8 at
        // 0.6.
        const std::uint32_t X = 2 + seed % 40, Y = 1 + (seed * 7) % 45;
        SimulationState s = RandomState(X, Y, 0.55 + (seed % 9) * 0.05, seed);
        if (!FindNewPath(s)) {
            continue;
        }
        ++spanning;
        SCOPED_TRACE("seed " + std::to_string(seed));
        ExpectShortestPath(s);
        ASSERT_TRUE(FindNewPath(s));
        ExpectShortestPath(s);
    }
    // Lattices without a path are skipped above, so this keeps the test from passing with hardly a
    // path checked.
    EXPECT_GT(spanning, 50);
}

// A lattice wider than the generator can cover: its largest cluster touches the left edge only in
// columns that no draw gives.
TEST(DrawInlet, UnreachableColumnsEndTheDrawAtTheFirstQualifyingCell) {
    const std::uint32_t cols = 40000;
    Matrix grid(2, cols);
    std::fill(grid.begin(), grid.end(), 0);
    std::vector<bool> reachable(cols);
    for (int draw = 0; draw < RandomSource::kMaxDraw; ++draw) {
        // Goes through each value a draw can take, so a column still false afterwards is one that
        // no draw gives.
        reachable[ColumnOfDraw(draw, cols)] = true;
    }
    std::vector<std::uint32_t> unreachable;
    for (std::uint32_t y = 0; y < cols; ++y) {
        if (!reachable[y]) {
            unreachable.push_back(y);
        }
    }
    ASSERT_GE(unreachable.size(), 2u);
    grid.Element(0, static_cast<std::int32_t>(unreachable[1])) = 1;
    // The two cells at x = 0 are now both out of reach, and drawing until one is hit would not
    // end. The lower column is the one expected.
    grid.Element(0, static_cast<std::int32_t>(unreachable[0])) = 1;
    RandomSource random;
    random.Seed(5);
    EXPECT_EQ(DrawInlet(random, grid), static_cast<std::int32_t>(unreachable[0]));
    EXPECT_EQ(random.state, 5u) << "no draw is taken";

    // Add one reachable column: now the draw loop ends by itself and is followed exactly.
    const std::uint32_t y = ColumnOfDraw(12345, cols);
    grid.Element(0, static_cast<std::int32_t>(y)) = 1;
    random.Seed(5);
    // A copy with the same state repeats the draws by the plain loop below. The two unreachable
    // cells are still set but cannot end it.
    RandomSource replay = random;
    std::uint32_t expected;
    do {
        expected = RandomColumn(replay, cols);
    } while (grid.Element(0, static_cast<std::int32_t>(expected)) == 0);
    EXPECT_EQ(DrawInlet(random, grid), static_cast<std::int32_t>(expected));
    // Equal states show that as many draws were taken, not just that the same column came out.
    EXPECT_EQ(random.state, replay.state);
}

TEST(DrawInlet, GridWithoutALeftEdgeCellIsRefusedLoudly) {
    Matrix grid(3, 3);
    std::fill(grid.begin(), grid.end(), 0);
    // The grid is not empty, but its one cell lies at x = 1, so there is no inlet to draw and the
    // call must throw instead of drawing on.
    grid.Element(1, 1) = 1;
    RandomSource random;
    EXPECT_THROW(DrawInlet(random, grid), std::logic_error);
}

TEST(FindNewPath, WideLatticeWithOnlyUnreachableInletsStillFindsAPath) {
    const std::uint32_t cols = 32767;
    SimulationState s;
    s.lattice = std::make_unique<Matrix>(3, cols);
    std::fill(s.lattice->begin(), s.lattice->end(), 0);
    for (std::int32_t x = 0; x < 3; ++x) {
        s.lattice->Element(x, 257) = 1;
    }
    // The lattice was filled by hand with 0 and 1, so labels and maxLabel must be made before a
    // path can be sought.
    LabelClusters(s);
    ASSERT_TRUE(FindNewPath(s));
    EXPECT_EQ(PathCells(s), (std::vector<Cell>{{2, 257}, {1, 257}, {0, 257}}));
}

}  // namespace
}  // namespace feldorin
