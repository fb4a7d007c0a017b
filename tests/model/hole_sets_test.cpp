// SPDX-License-Identifier: GPL-3.0-or-later
// The displacement's holes built in bands of rows, side by side on the work pool and joined at the
// seams, against the one raster pass: the same sets (which root stands for a set may differ, and
// nothing reads it), on random grids of every shape from one row to many.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "model/core/byte_grid.h"
#include "model/displacement/displacement_engine.h"
#include "model/displacement/hole_sets.h"

namespace feldorin {
namespace {

// Whether `a` and `b` put the same holes of `grid` (the frame included) into one set.
testing::AssertionResult SameSets(ByteGrid& grid, HoleSets& a, HoleSets& b) {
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

TEST(HoleSetsInBands, JoinTheSameHolesAsOnePass) {
    std::mt19937 pick(20261220u);
    for (int n = 0; n < 200; ++n) {
        const auto rows = std::uniform_int_distribution<std::uint32_t>(1, 40)(pick);
        const auto cols = std::uniform_int_distribution<std::uint32_t>(1, 40)(pick);
        const double p = std::uniform_real_distribution<>(0.3, 1.0)(pick);
        ByteGrid grid(rows, cols);
        std::discrete_distribution<int> value({1 - p, p * 0.8, p * 0.2});
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(rows); ++x) {
            for (std::int32_t y = 0; y < static_cast<std::int32_t>(cols); ++y) {
                grid.data()[grid.Position({x, y})] = static_cast<std::uint8_t>(value(pick));
            }
        }
        OutletTracker::PrepareBorder(grid);
        HoleSets whole(grid);
        whole.BuildInBands(1, 1);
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
