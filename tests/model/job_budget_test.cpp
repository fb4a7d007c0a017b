// SPDX-License-Identifier: GPL-3.0-or-later
// What a lattice's job costs with its ops, against what the model really allocates for the worst
// lattices: a single column, whose path passes every cell.
#include <gtest/gtest.h>

#include <limits>

#include "model/core/memory.h"
#include "model/lattice/lattice.h"
#include "tests/support/address_space.h"
#include "tests/support/sanitized.h"

namespace feldorin {
namespace {

TEST(JobBudget, BytesPerCellOfEachKindOfJob) {
    // Lattice 4 and colours 2, and the costliest op: the labelling's grid (4); a path op's grid
    // and path (4 + 8) beside a kept displacement grid (4); the displacement's grid and tracker
    // (4 + 4) beside a kept path (8).
    const struct {
        LatticeOps ops;
        std::uint64_t bytes;
    } cases[] = {
        {{false, false}, 10}, {{true, false}, 18}, {{false, true}, 14}, {{true, true}, 22}};
    for (const auto& c : cases) {
        EXPECT_EQ(LatticeJobBytesPerCell(c.ops), c.bytes) << c.ops.path << c.ops.displacement;
    }
}

TEST(JobBudget, LatticesWithin) {
    EXPECT_EQ(LatticesWithin(10, 10, 22, 0, 2200), 1u);
    EXPECT_EQ(LatticesWithin(10, 10, 22, 0, 2199), 0u);
    EXPECT_EQ(LatticesWithin(10, 10, 22, 100, 23 * 100 * 3 - 1), 2u);
    // The largest lattice does not overflow the count.
    EXPECT_EQ(LatticesWithin(4294967295u, 1, 22, 0, std::numeric_limits<std::uint64_t>::max()),
              std::numeric_limits<std::uint64_t>::max() / (std::uint64_t{4294967295u} * 22));
}

// A job's threads each hold a lattice and their own bytes; the shared bytes come once. Figures
// beyond 64 bits saturate, so that a job too large is never measured as a small one.
TEST(JobBudget, JobThreadsWithin) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::uint64_t cells;
        JobFootprint job;
        std::uint64_t available;
        std::uint64_t bytesOfOne;
        std::uint64_t threads;
    } cases[] = {
        {100, {22, 0, 0}, 2200, 2200, 1},
        {100, {22, 0, 0}, 2199, 2200, 0},
        {100, {22, 100, 0}, 2300 * 3 - 1, 2300, 2},
        {100, {22, 100, 500}, 2300 * 3 + 500, 2800, 3},
        {100, {22, 100, 500}, 2799, 2800, 0},
        {0, {0, 0, 0}, 0, 0, kMost},
        {4294967295u, {std::uint64_t{1} << 40, 0, 0}, kMost, kMost, 0},
        {1, {1, kMost, 0}, kMost, kMost, 0},
        {1, {1, 0, kMost}, kMost, kMost, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cells) + " cells, " + std::to_string(c.available));
        EXPECT_EQ(JobBytes(c.cells, c.job, 1), c.bytesOfOne);
        EXPECT_EQ(JobThreadsWithin(c.cells, c.job, c.available), c.threads);
    }
    EXPECT_EQ(JobBytes(100, {22, 100, 500}, 3), 2300 * 3 + 500u);
    EXPECT_EQ(JobBytes(1, {1, 0, 0}, kMost), kMost);
}

TEST(JobBudget, AddressSpaceLeftFollowsTheLimit) {
    if (!test::kAddressSpaceLimits) {
        GTEST_SKIP() << test::kNoAddressSpaceLimits;
    }
#ifndef _WIN32
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    if (saved.rlim_cur == RLIM_INFINITY) {
        EXPECT_EQ(AddressSpaceLeft(), std::numeric_limits<std::uint64_t>::max());
    }
    if (test::kSanitized) {
        GTEST_SKIP() << "the sanitizer reserves more address space than any limit leaves";
    }
    constexpr std::uint64_t kHeadroom = std::uint64_t{64} << 20;
    const test::AddressSpaceLimit limit(test::AddressSpaceLimit::InUsePlus(kHeadroom));
    EXPECT_LE(AddressSpaceLeft(), kHeadroom);
    EXPECT_GT(AddressSpaceLeft(), kHeadroom / 2);
#endif
}

}  // namespace
}  // namespace feldorin
