// SPDX-License-Identifier: GPL-3.0-or-later
// Sizes at the edge of what a lattice may be and of what the machine holds. Each test runs in a
// process of its own (CTest runs every test alone), so a memory limit set here ends with it.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "model/core/memory.h"
#include "model/core/storage_error.h"
#include "model/lattice/lattice.h"
#include "model/path/path.h"
#include "tests/model/lattice_text.h"
#include "tests/support/address_space.h"
#include "tests/support/sanitized.h"

namespace feldorin {
namespace {

// Limits the address space so that a large block really cannot be obtained, for the rest of the
// process.
void LimitAddressSpace(std::uint64_t bytes) {
    static std::optional<test::AddressSpaceLimit> limit;
    limit.emplace(bytes);
}

TEST(Limits, OneCellOverTheCountIsRefusedBeforeTheOldLatticeIsReleased) {
    SimulationState s = test::RandomState(60, 60, 0.7, 4);
    ASSERT_TRUE(FindNewPath(s));
    const Matrix* old = s.lattice.get();
    for (const auto& [rows, cols] : {std::pair<std::uint32_t, std::uint32_t>{65537, 65536},
                                     {65536, 65537},
                                     {999999999, 4294967295u},
                                     {2, 2147483648u}}) {
        try {
            ReplaceLattice(s, rows, cols, 0.5);
            FAIL() << rows << " x " << cols;
        } catch (const StorageError& e) {
            EXPECT_EQ(e.reason(), StorageError::Reason::TooManyCells);
        }
        EXPECT_EQ(s.lattice.get(), old);
        EXPECT_NE(s.path, nullptr);
    }
}

TEST(Limits, LatticeTheMachineCannotHoldIsRefusedWithTheOldLatticeIntact) {
    // 65537 × 65535 is exactly the largest count; 16 GiB more than this limit allows.
    if (test::kSanitized) {
        GTEST_SKIP() << "the sanitizer reserves more address space than any limit leaves";
    }
    if (!test::kAddressSpaceLimits) {
        GTEST_SKIP() << test::kNoAddressSpaceLimits;
    }
    SimulationState s = test::RandomState(60, 60, 0.7, 4);
    LimitAddressSpace(std::uint64_t{2} << 30);
    const Matrix* old = s.lattice.get();
    try {
        ReplaceLattice(s, 65537, 65535, 0.5);
        FAIL();
    } catch (const StorageError& e) {
        EXPECT_EQ(e.reason(), StorageError::Reason::OutOfMemory);
        EXPECT_EQ(e.rows(), 65537u);
    }
    // Either refused up front (the machine's memory) with the old lattice intact, or refused by
    // the allocation after the release, with nothing left that belonged to the old lattice.
    if (s.lattice) {
        EXPECT_EQ(s.lattice.get(), old);
        EXPECT_NE(s.colours, nullptr);
    } else {
        EXPECT_EQ(s.colours, nullptr);
        EXPECT_EQ(s.path, nullptr);
        EXPECT_EQ(s.displacement, nullptr);
        EXPECT_EQ(s.maxLabel, 0);
    }
    // The state stays usable.
    ReplaceLattice(s, 50, 50, 0.6);
    EXPECT_EQ(s.lattice->rows, 50u);
}

TEST(Limits, MemoryCheckGrantsSmallBlocksAndRefusesImpossibleOnes) {
    EXPECT_TRUE(MemoryCanHold(1 << 20));
    EXPECT_FALSE(MemoryCanHold(std::uint64_t{1} << 60));
    // What the system reports: more than a mebibyte, and a real figure.
    EXPECT_GT(AvailableMemory(), std::uint64_t{1} << 20);
    EXPECT_LT(AvailableMemory(), std::numeric_limits<std::uint64_t>::max());
}

// An array whose bytes a std::size_t cannot count is refused, even where the product wraps to a
// block small enough to be granted (here 2^61 × 8 to 0; in WebAssembly 2^30 × 4 does).
TEST(Limits, ArraysBeyondTheAddressableAreRefused) {
    constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
    EXPECT_TRUE(MemoryCanHoldArray(1 << 18, 4));
    EXPECT_TRUE(MemoryCanHoldArray(0, 8));
    EXPECT_FALSE(MemoryCanHoldArray(std::uint64_t{kMost / 8} + 1, 8));
}

// The one budget of a replacement, at its edges: the new lattice costs its own and a work grid's
// four bytes a cell plus the caller's, and the old lattice, its displacement grid (or the one a new
// sample set aside) and the caller's held storage count as given back.
struct Budget {
    const char* what;
    bool displacement;  // whether the old 10 x 10 lattice has its displacement grid
    CallerStorage caller;
    std::uint64_t available;
    bool fits;
    bool spare = false;  // whether it has the grid a new sample set aside
};

class LatticeBudget : public testing::TestWithParam<Budget> {};

TEST_P(LatticeBudget, RefusesExactlyWhatExceedsTheMemoryLeft) {
    const Budget b = GetParam();
    SimulationState s = test::RandomState(10, 10, 1.0, 3);
    if (b.displacement) {
        s.displacement = std::make_unique<Matrix>(10, 10);
    }
    if (b.spare) {
        s.spareDisplacement = std::make_unique<Matrix>(10, 10);
    }
    try {
        CheckLatticeBudget(s, 20, 10, b.available, b.caller);
        EXPECT_TRUE(b.fits) << b.what;
    } catch (const StorageError& e) {
        EXPECT_FALSE(b.fits) << b.what;
        EXPECT_EQ(e.reason(), StorageError::Reason::OutOfMemory);
        EXPECT_EQ(e.rows(), 20u);
    }
}

// 20 x 10 cells at 8 bytes are 1600; the old lattice gives back 400, its displacement 400 more.
INSTANTIATE_TEST_SUITE_P(
    Edges, LatticeBudget,
    testing::Values(Budget{"exactly enough", false, {}, 1200, true},
                    Budget{"a byte short", false, {}, 1199, false},
                    Budget{"the displacement given back", true, {}, 800, true},
                    Budget{"a byte short with it", true, {}, 799, false},
                    Budget{"the set-aside grid given back", false, {}, 800, true, true},
                    Budget{"a byte short with that", false, {}, 799, false, true},
                    Budget{"a picture word a cell", false, {4, 0}, 2000, true},
                    Budget{"a byte short of the picture", false, {4, 0}, 1999, false},
                    Budget{"the old picture given back", false, {4, 400}, 1600, true},
                    Budget{"nothing needed beyond what is given back", true, {4, 1600}, 0, true}));

TEST(Limits, BudgetRefusesACountThatCannotExistWhateverTheMemory) {
    SimulationState s = test::RandomState(10, 10, 0.5, 3);
    try {
        CheckLatticeBudget(s, 65537, 65536, std::numeric_limits<std::uint64_t>::max());
        FAIL();
    } catch (const StorageError& e) {
        EXPECT_EQ(e.reason(), StorageError::Reason::TooManyCells);
    }
}

}  // namespace
}  // namespace feldorin
