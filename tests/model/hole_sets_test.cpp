// SPDX-License-Identifier: GPL-3.0-or-later
// The displacement's holes, built one run of holes at a time, in one band or in bands of rows side
// by side on the work pool and joined at the seams, against the literal joining of every pair of
// touching holes: the same sets (which root stands for a set may differ, and nothing reads it), on
// random grids of every shape from one row to many, rows longer than a word of bits included.
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "model/core/byte_grid.h"
#include "model/displacement/displacement_engine.h"
#include "model/displacement/hole_sets.h"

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

TEST(HoleSetsInBands, JoinTheSameHolesAsTheLiteralSets) {
    std::mt19937 pick(20261220u);
    for (int n = 0; n < 300; ++n) {
        const auto rows = std::uniform_int_distribution<std::uint32_t>(1, 40)(pick);
        // Some rows span several words of bits and end anywhere in one.
        const auto cols =
            std::uniform_int_distribution<std::uint32_t>(1, n % 3 == 0 ? 200 : 40)(pick);
        const double p = std::uniform_real_distribution<>(0.3, 1.0)(pick);
        ByteGrid grid(rows, cols);
        std::discrete_distribution<int> value({1 - p, p * 0.8, p * 0.2});
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(rows); ++x) {
            for (std::int32_t y = 0; y < static_cast<std::int32_t>(cols); ++y) {
                grid.data()[grid.Position({x, y})] = static_cast<std::uint8_t>(value(pick));
            }
        }
        OutletTracker::PrepareBorder(grid);
        LiteralHoles literal(grid);
        HoleSets whole(grid);
        whole.BuildInBands(1, 1);
        ASSERT_TRUE(SameSets(grid, literal, whole)) << rows << " x " << cols << ", grid " << n;
        for (const std::uint32_t bands : {2u, 3u, 7u, rows}) {
            HoleSets banded(grid);
            banded.BuildInBands(bands, 4);
            ASSERT_TRUE(SameSets(grid, whole, banded))
                << rows << " x " << cols << ", " << bands << " bands, grid " << n;
        }
    }
}

}  // namespace
}  // namespace feldorin
