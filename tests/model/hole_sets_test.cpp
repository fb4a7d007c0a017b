// SPDX-License-Identifier: GPL-3.0-or-later
// The displacement's holes, built one run of holes at a time, in one band or in bands of rows side
// by side on the work pool and joined at the seams, against the literal joining of every pair of
// touching holes: the same sets (which root stands for a set may differ, and nothing reads it), on
// random grids of every shape from one row to many, rows longer than a word of bits included, and
// thin or patterned grids whose runs sit at the borders, run to the row's end (where a run's words
// are written past it) or are longer than the bits a run is read with at once.
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/core/byte_grid.h"
#include "model/displacement/hole_sets.h"
#include "model/displacement/outlet_tracker.h"

namespace feldorin {
namespace {

// The literal sets: every pair of holes among the eight cells around each other joined, over
// the whole bordered grid (the frame's cells are holes, the band's are not).
class LiteralHoles {
  public:
    explicit LiteralHoles(const ByteGrid& grid) : parent_(grid.Size()) {
        std::iota(parent_.begin(), parent_.end(), 0u);
        const std::uint8_t* g = grid.data();
        const auto hole = [g](std::size_t at) { return (g[at] & 1u) == 0; };
        const std::size_t s = grid.Stride();
        const std::size_t rows = grid.Size() / s;
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t y = 0; y < s; ++y) {
                const std::size_t at = r * s + y;
                if (!hole(at)) {
                    continue;
                }
                // Right, and the three below.
                if (y + 1 < s && hole(at + 1)) {
                    Unite(at, at + 1);
                }
                for (std::size_t ny = y > 0 ? y - 1 : 0; r + 1 < rows && ny <= y + 1 && ny < s;
                     ++ny) {
                    if (hole(at + s - y + ny)) {
                        Unite(at, at + s - y + ny);
                    }
                }
            }
        }
    }
    std::uint32_t Find(std::uint32_t i) {
        while (parent_[i] != i) {
            i = parent_[i] = parent_[parent_[i]];
        }
        return i;
    }

  private:
    void Unite(std::size_t a, std::size_t b) {
        parent_[Find(static_cast<std::uint32_t>(a))] = Find(static_cast<std::uint32_t>(b));
    }
    std::vector<std::uint32_t> parent_;
};

// Whether `a` and `b` put the same holes of `grid` (the frame included) into one set.
template <class A, class B>
testing::AssertionResult SameSets(ByteGrid& grid, A& a, B& b) {
    std::map<std::uint32_t, std::uint32_t> aToB;
    std::map<std::uint32_t, std::uint32_t> bToA;
    const auto pair = [&](std::uint32_t at) {
        const std::uint32_t ra = a.Find(at);
        const std::uint32_t rb = b.Find(at);
        return aToB.try_emplace(ra, rb).first->second == rb &&
               bToA.try_emplace(rb, ra).first->second == ra;
    };
    if (!pair(HoleSets::Frame())) {
        return testing::AssertionFailure() << "the frame";
    }
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(grid.rows); ++x) {
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(grid.cols); ++y) {
            const std::size_t at = grid.Position({x, y});
            if ((grid.data()[at] & 1u) == 0 && !pair(static_cast<std::uint32_t>(at))) {
                return testing::AssertionFailure() << "the hole at (" << x << ", " << y << ")";
            }
        }
    }
    return testing::AssertionSuccess();
}

// Whether every set's root is its first hole, as unions that keep the smaller root leave it: the
// frame's root is Frame().
testing::AssertionResult RootsAreFirst(ByteGrid& grid, HoleSets& holes) {
    for (std::uint32_t at = 0; at < grid.Size(); ++at) {
        if ((grid.data()[at] & 1u) == 0 && holes.Find(at) > at) {
            return testing::AssertionFailure() << "the root of " << at << " is after it";
        }
    }
    return testing::AssertionSuccess();
}

// The grid's holes built in one band, and in bands on several threads, against the literal sets.
void ExpectLiteralSets(ByteGrid& grid, const std::string& what) {
    OutletTracker::PrepareBorder(grid);
    LiteralHoles literal(grid);
    HoleSets whole(grid);
    whole.BuildInBands(1, 1);
    ASSERT_TRUE(SameSets(grid, literal, whole)) << what;
    ASSERT_TRUE(RootsAreFirst(grid, whole)) << what;
    for (const std::uint32_t bands : {2u, 3u, 7u, grid.rows}) {
        for (const std::uint32_t threads : {1u, 4u}) {
            HoleSets banded(grid);
            banded.BuildInBands(bands, threads);
            ASSERT_TRUE(SameSets(grid, literal, banded))
                << what << ", " << bands << " bands on " << threads << " threads";
            ASSERT_TRUE(RootsAreFirst(grid, banded)) << what << ", " << bands << " bands";
        }
    }
}

// A rows × cols grid whose cell (x, y) is value(x, y).
template <class Value>
ByteGrid GridOf(std::uint32_t rows, std::uint32_t cols, Value value) {
    ByteGrid grid(rows, cols);
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(rows); ++x) {
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(cols); ++y) {
            grid.data()[grid.Position({x, y})] = static_cast<std::uint8_t>(value(x, y));
        }
    }
    return grid;
}

TEST(HoleSetsInBands, JoinTheSameHolesAsTheLiteralSets) {
    std::mt19937 pick(20261220u);
    for (int n = 0; n < 300; ++n) {
        const auto rows = std::uniform_int_distribution<std::uint32_t>(1, 40)(pick);
        // Some rows span several words of bits and end anywhere in one.
        const auto cols =
            std::uniform_int_distribution<std::uint32_t>(1, n % 3 == 0 ? 200 : 40)(pick);
        const double p = std::uniform_real_distribution<>(0.3, 1.0)(pick);
        std::discrete_distribution<int> value({1 - p, p * 0.8, p * 0.2});
        ByteGrid grid = GridOf(rows, cols, [&](std::int32_t, std::int32_t) { return value(pick); });
        ExpectLiteralSets(grid, std::to_string(rows) + " x " + std::to_string(cols) + ", grid " +
                                    std::to_string(n));
    }
}

// One or two rows or columns, of lengths about a vector store of words and a word of bits, each
// random at several densities, all holes (one run the row long) and in stripes: the runs start at
// the left border, end at the right one, are written past the row's end or are too long to be read
// at once.
TEST(HoleSetsInBands, ThinGridsJoinTheLiteralSets) {
    std::mt19937 pick(20261221u);
    for (const std::uint32_t n : {1u,  2u,  3u,  6u,  7u,  8u,  9u,   10u,  15u,  16u,  17u, 60u,
                                  61u, 62u, 63u, 64u, 65u, 66u, 126u, 127u, 128u, 129u, 200u}) {
        for (const auto& [rows, cols] : {std::pair{1u, n}, std::pair{n, 1u}, std::pair{2u, n},
                                         std::pair{n, 2u}, std::pair{3u, n}}) {
            const std::string shape = std::to_string(rows) + " x " + std::to_string(cols);
            for (const double p : {0.3, 0.6, 0.8}) {
                std::bernoulli_distribution defends(p);
                ByteGrid grid = GridOf(
                    rows, cols, [&](std::int32_t, std::int32_t) { return defends(pick) ? 1 : 0; });
                ExpectLiteralSets(grid, shape + " at " + std::to_string(p));
            }
            ByteGrid holes = GridOf(rows, cols, [](std::int32_t, std::int32_t) { return 0; });
            ExpectLiteralSets(holes, shape + ", all holes");
            ByteGrid defenders = GridOf(rows, cols, [](std::int32_t, std::int32_t) { return 1; });
            ExpectLiteralSets(defenders, shape + ", all defenders");
            for (const int period : {2, 3, 9}) {
                ByteGrid stripes = GridOf(rows, cols, [period](std::int32_t x, std::int32_t y) {
                    return (x + y) % period == 0 ? 1 : 0;
                });
                ExpectLiteralSets(stripes, shape + ", stripes of " + std::to_string(period));
            }
        }
    }
}

// A run from every column, of every length up to a few vector stores and about a word of bits,
// between rows of defenders with gaps: its words are written past the row's end into the next
// row, which must still join its own holes (and must not be written at all when it is another
// band's), and a run too long to be read at once must still join every hole above it.
TEST(HoleSetsInBands, RunsAnywhereJoinTheLiteralSets) {
    const std::uint32_t lengths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,  12,
                                     16, 17, 61, 62, 63, 64, 65, 66, 126, 127, 128, 129};
    for (const std::uint32_t cols : {5u, 9u, 12u, 20u, 70u, 135u}) {
        for (std::uint32_t from = 0; from < cols; ++from) {
            for (const std::uint32_t length : lengths) {
                if (from + length > cols) {
                    continue;
                }
                ByteGrid grid = GridOf(5, cols, [&](std::int32_t x, std::int32_t y) {
                    const auto c = static_cast<std::uint32_t>(y);
                    if (x % 2 == 1) {
                        return c >= from && c < from + length ? 0 : 1;
                    }
                    // Holes at the row's start and now and then after it, below and above the run.
                    return c == 0 || c % 4 == 3 ? 0 : 1;
                });
                ExpectLiteralSets(grid, std::to_string(cols) + " columns, a run of " +
                                            std::to_string(length) + " from " +
                                            std::to_string(from));
            }
        }
    }
}

}  // namespace
}  // namespace feldorin
