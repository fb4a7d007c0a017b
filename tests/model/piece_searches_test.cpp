// SPDX-License-Identifier: GPL-3.0-or-later
// The displacement's piece searches on their own: drawn cuts whose outcome a reader can check, and
// random grids of every working value against a literal labelling of the defenders (which pieces
// reach the outlet edge), on shapes from one cell across to pieces far larger than a search's first
// storage.
#include "model/displacement/piece_searches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "model/core/byte_grid.h"
#include "model/displacement/outlet_codes.h"
#include "model/displacement/outlet_tracker.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

using test::LatticeFamily;

namespace code = outlet_code;

// A grid drawn one string per row x, the last string the outlet edge: '.' 0, 'o' displaced,
// 'x' dead, '#' 1, and 'a' to 'd' the starts of pieces 0 to 3, which hold 1. The border is
// prepared.
struct Drawn {
    ByteGrid grid;
    std::uint32_t starts[4] = {};
    unsigned count = 0;
};

Drawn Draw(const std::vector<std::string_view>& rows) {
    Drawn d{ByteGrid(static_cast<std::uint32_t>(rows.size()),
                     static_cast<std::uint32_t>(rows[0].size()))};
    OutletTracker::PrepareBorder(d.grid);
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(rows.size()); ++x) {
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(rows[0].size()); ++y) {
            const char c = rows[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
            const auto at = static_cast<std::uint32_t>(d.grid.Position({x, y}));
            d.grid.data()[at] = c == '.'   ? 0
                                : c == 'o' ? code::kDisplaced
                                : c == 'x' ? code::kDeadDefender
                                           : code::kDefender;
            if (c >= 'a' && c <= 'd') {
                const auto p = static_cast<unsigned>(c - 'a');
                d.starts[p] = at;
                d.count = std::max(d.count, p + 1);
            }
        }
    }
    return d;
}

// The grid drawn back: '.' 0, 'o' displaced, '#' 1, 'x' dead (found or marked), '?' any other.
std::string Text(const ByteGrid& grid) {
    std::string text;
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(grid.rows); ++x) {
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(grid.cols); ++y) {
            const std::uint8_t v = grid.data()[grid.Position({x, y})];
            text += v == 0                                          ? '.'
                    : v == code::kDisplaced                         ? 'o'
                    : v == code::kDefender                          ? '#'
                    : v == code::kFound || v == code::kDeadDefender ? 'x'
                                                                    : '?';
        }
        text += '\n';
    }
    return text;
}

std::string Joined(const std::vector<std::string_view>& rows) {
    std::string text;
    for (const std::string_view row : rows) {
        text += row;
        text += '\n';
    }
    return text;
}

struct CutCase {
    const char* name;
    std::vector<std::string_view> before;
    // The live piece when known, its start then in the band below the first column unless drawn;
    // −1 for a race.
    int live;
    std::vector<std::string_view> after;
};

class DrawnCut : public testing::TestWithParam<CutCase> {};

TEST_P(DrawnCut, KillsEveryPieceButTheOneJoinedToTheOutletEdge) {
    const CutCase& c = GetParam();
    Drawn d = Draw(c.before);
    unsigned count = d.count;
    if (c.live >= 0 && static_cast<unsigned>(c.live) >= count) {
        count = static_cast<unsigned>(c.live) + 1;
    }
    if (c.live >= 0 && d.starts[c.live] == 0) {
        d.starts[c.live] = static_cast<std::uint32_t>(
            d.grid.Position({static_cast<std::int32_t>(d.grid.rows), 0}));
    }
    PieceSearches searches(d.grid);
    searches.KillAllBut(d.starts, count, c.live);
    EXPECT_EQ(Text(d.grid), Joined(c.after));
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, DrawnCut,
    testing::Values(
        // The search of the live piece reaches the edge from the row above it.
        CutCase{"OneColumnDeadAbove", {"a", "#", "o", "b", "#"}, -1, {"x", "x", "o", "#", "#"}},
        CutCase{"OneColumnLiveKnownOnTheEdge", {"#", "a", "o", "b"}, 1, {"x", "x", "o", "#"}},
        // Two rows: the first is the row before the outlet edge, where every search looks down.
        CutCase{"TwoRowsDeadPieceOnTheFirst", {"a#o#b", "..o##"}, -1, {"xxo##", "..o##"}},
        CutCase{"TwoRowsLiveKnownInTheBand", {"a#o##", "..o##"}, 1, {"xxo##", "..o##"}},
        // The dead piece runs along the left and top borders, the live one along the right.
        CutCase{"DeadAlongTwoBorders",
                {"a###o#", "#..ob#", "#..o.#", "o..o.#", "...o.#"},
                -1,
                {"xxxxo#", "x..o##", "x..o.#", "o..o.#", "...o.#"}},
        // A dead piece larger than the live one's way to the edge: the race ends when the live
        // search reaches it, and the dead piece is marked to its end.
        CutCase{
            "LiveReachesFirstAndTheDeadPieceIsMarkedOn",
            {"a#######", "#......#", "#.####.#", "#.#..#.#", "###o.###", "...ob...", "....#..."},
            -1,
            {"xxxxxxxx", "x......x", "x.xxxx.x", "x.x..x.x", "xxxo.xxx", "...o#...", "....#..."}},
        // A dead piece of its start alone and one that is searched, beside the live one.
        CutCase{"ThreePiecesOneOfAStartAlone",
                {"..a..", ".#o#.", "b#o.c", "...##", "....#"},
                -1,
                {"..x..", ".xo#.", "xxo.#", "...##", "....#"}},
        // Four pieces: two run dry, the live one reaches the edge, the fourth is marked on.
        CutCase{"FourPieces",
                {"a#....b", "......#", "c...###", "#......", "....d##", "......#"},
                -1,
                {"xx....x", "......x", "x...xxx", "x......", "....###", "......#"}},
        CutCase{"FourPiecesLiveKnown",
                {"a#....b", "......#", "c...###", "#......", "....###", "......#"},
                3,
                {"xx....x", "......x", "x...xxx", "x......", "....###", "......#"}},
        // Dead and displaced cells of earlier cuts stay as they are.
        CutCase{
            "EarlierDeadCellsStay", {"a#o.b", "x#o.#", "..o##"}, -1, {"xxo.#", "xxo.#", "..o##"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PieceSearchesReaches, AnswersForTheDrawnRegionAndLeavesTheGrid) {
    struct Case {
        std::vector<std::string_view> rows;
        bool reaches;
    };
    const Case cases[] = {
        {{"a##.#"}, true},  // one row: all outlet edge
        {{"a", "#", "#"}, true},
        {{"a", "#", "."}, false},
        {{"a#.", ".#.", "##."}, true},
        {{"a#.", ".#o", "..#"}, false},
        {{"..a", ".##", "o.."}, false},
        {{"#a#", "#o#", "#.#"}, true},  // round the displaced cell to the edge
        {{"o#a", ".o#", "..o"}, false},
    };
    for (const Case& c : cases) {
        Drawn d = Draw(c.rows);
        const std::string before = Text(d.grid);
        PieceSearches searches(d.grid);
        EXPECT_EQ(searches.Reaches(d.starts[0]), c.reaches) << Joined(c.rows);
        EXPECT_EQ(Text(d.grid), before);
    }
}

// The pieces of a random grid, labelled literally: defenders (1) joined through shared edges.
struct Labels {
    std::vector<int> of;  // per position, −1 off the defenders
    std::vector<std::vector<std::uint32_t>> cells;
    std::vector<bool> reaches;  // holds a cell of the outlet edge
};

Labels Label(const ByteGrid& grid) {
    Labels l;
    l.of.assign(grid.Size(), -1);
    const std::uint8_t* g = grid.data();
    const std::size_t s = grid.Stride();
    const std::size_t outlet = grid.RowBegin(static_cast<std::int32_t>(grid.rows) - 1);
    for (std::size_t at = 0; at < grid.Size(); ++at) {
        if (g[at] != code::kDefender || l.of[at] >= 0) {
            continue;
        }
        const int label = static_cast<int>(l.cells.size());
        l.cells.emplace_back();
        l.reaches.push_back(false);
        std::deque<std::size_t> queue{at};
        l.of[at] = label;
        while (!queue.empty()) {
            const std::size_t c = queue.front();
            queue.pop_front();
            l.cells.back().push_back(static_cast<std::uint32_t>(c));
            if (c >= outlet) {
                l.reaches.back() = true;
            }
            for (const std::size_t n : {c - 1, c + 1, c - s, c + s}) {
                if (g[n] == code::kDefender && l.of[n] < 0) {
                    l.of[n] = label;
                    queue.push_back(n);
                }
            }
        }
    }
    return l;
}

// A random grid of every value the searches may meet; the border prepared.
ByteGrid RandomGrid(std::mt19937& pick, std::uint32_t rows, std::uint32_t cols, double p) {
    ByteGrid grid(rows, cols);
    OutletTracker::PrepareBorder(grid);
    std::discrete_distribution<int> kind({1 - p, p * 0.9, p * 0.04, p * 0.03, p * 0.03, 0.02});
    const std::uint8_t values[] = {0,
                                   code::kDefender,
                                   code::kDeadDefender,
                                   code::kFound,
                                   code::kDisplaced,
                                   code::DisplacedVia(3)};
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(rows); ++x) {
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(cols); ++y) {
            grid.data()[grid.Position({x, y})] = values[kind(pick)];
        }
    }
    return grid;
}

class RandomPieces : public testing::TestWithParam<LatticeFamily> {};

// One piece joined to the outlet edge and one to three that are not, from a random cell of each:
// exactly the cells of the others die, whether the live piece is known or raced for, and nothing
// else changes. Reaches answers for every piece and leaves the grid as it was.
TEST_P(RandomPieces, MatchTheLiteralLabelling) {
    const LatticeFamily& shape = GetParam();
    std::mt19937 pick(20261220u + static_cast<unsigned>(shape.count));
    const auto between = [&pick](std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(pick);
    };
    int cuts = 0;
    for (int n = 0; n < shape.count; ++n) {
        const auto rows = static_cast<std::uint32_t>(between(shape.minRows, shape.maxRows));
        const auto cols = static_cast<std::uint32_t>(between(shape.minCols, shape.maxCols));
        const double p = std::uniform_real_distribution<>(shape.minP, shape.maxP)(pick);
        ByteGrid grid = RandomGrid(pick, rows, cols, p);
        const Labels labels = Label(grid);
        const std::size_t outlet = grid.RowBegin(static_cast<std::int32_t>(rows) - 1);
        const std::string context = std::string(shape.name) + " grid " + std::to_string(n) + ", " +
                                    std::to_string(rows) + " x " + std::to_string(cols);
        {
            const std::vector<std::uint8_t> before(grid.data(), grid.data() + grid.Size());
            PieceSearches searches(grid);
            for (std::size_t l = 0; l < labels.cells.size(); ++l) {
                const auto& cells = labels.cells[l];
                ASSERT_EQ(searches.Reaches(cells[between(0, cells.size() - 1)]), labels.reaches[l])
                    << context;
            }
            ASSERT_TRUE(std::equal(before.begin(), before.end(), grid.data())) << context;
        }
        std::vector<int> live, dead;
        for (std::size_t l = 0; l < labels.cells.size(); ++l) {
            (labels.reaches[l] ? live : dead).push_back(static_cast<int>(l));
        }
        if (live.empty() || dead.empty()) {
            continue;
        }
        std::shuffle(dead.begin(), dead.end(), pick);
        const unsigned count =
            1 + static_cast<unsigned>(std::min<std::size_t>(dead.size(), between(1, 3)));
        std::vector<int> pieces(dead.begin(), dead.begin() + count - 1);
        const int livePiece = live[between(0, live.size() - 1)];
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(between(0, count - 1)),
                      livePiece);
        // A race needs the live start off the outlet edge; a known live piece's is never read.
        std::vector<std::uint32_t> offEdge;
        for (const std::uint32_t c : labels.cells[static_cast<std::size_t>(livePiece)]) {
            if (c < outlet) {
                offEdge.push_back(c);
            }
        }
        const bool race = !offEdge.empty() && between(0, 3) != 0;
        std::uint32_t starts[4] = {};
        int liveIndex = -1;
        for (unsigned k = 0; k < count; ++k) {
            const auto& cells = labels.cells[static_cast<std::size_t>(pieces[k])];
            if (pieces[k] == livePiece) {
                liveIndex = race ? -1 : static_cast<int>(k);
                starts[k] = race ? offEdge[between(0, offEdge.size() - 1)]
                                 : static_cast<std::uint32_t>(between(outlet, grid.Size() - 1));
            } else {
                starts[k] = cells[between(0, cells.size() - 1)];
            }
        }
        std::vector<std::uint8_t> expected(grid.data(), grid.data() + grid.Size());
        for (unsigned k = 0; k < count; ++k) {
            if (pieces[k] != livePiece) {
                for (const std::uint32_t c : labels.cells[static_cast<std::size_t>(pieces[k])]) {
                    expected[c] = code::kDeadDefender;
                }
            }
        }
        PieceSearches searches(grid);
        searches.KillAllBut(starts, count, liveIndex);
        ++cuts;
        for (std::size_t at = 0; at < grid.Size(); ++at) {
            const std::uint8_t v = grid.data()[at];
            const bool same = expected[at] == code::kDeadDefender
                                  ? v == code::kDeadDefender || v == code::kFound
                                  : v == expected[at];
            ASSERT_TRUE(same) << context << ", " << count << " pieces"
                              << (race ? ", raced" : ", live known") << ", position " << at
                              << " holds " << int{v} << ", expected " << int{expected[at]};
        }
    }
    // The shapes must actually give cuts to search.
    if (shape.maxRows > 1) {
        EXPECT_GE(cuts, shape.count / 4) << shape.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RandomPieces,
    testing::Values(LatticeFamily{"Small", 2, 12, 2, 12, 0.4, 0.9, 2000},
                    // One row is all outlet edge: no piece dies, and Reaches is tested alone.
                    LatticeFamily{"OneRow", 1, 1, 1, 60, 0.5, 0.9, 100},
                    LatticeFamily{"OneColumn", 2, 60, 1, 1, 0.5, 0.9, 300},
                    LatticeFamily{"TwoColumns", 2, 60, 2, 2, 0.5, 0.9, 300},
                    LatticeFamily{"TwoRows", 2, 2, 2, 60, 0.5, 0.9, 300},
                    LatticeFamily{"ThreeRows", 3, 3, 2, 60, 0.5, 0.9, 300},
                    // Pieces of thousands of cells: queues far past their first storage.
                    LatticeFamily{"Large", 100, 300, 100, 300, 0.55, 0.65, 20},
                    LatticeFamily{"LongAndNarrow", 200, 400, 3, 8, 0.6, 0.95, 30}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace feldorin
