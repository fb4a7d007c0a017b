// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/matrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/core/cell_queue.h"
#include "model/core/storage_error.h"
#include "model/core/wave_search.h"

namespace feldorin {
namespace {

// Tests the matrix, the cell queue and the wave search, from raw storage up to the search that
// runs on the queue. Many matrix tests fill a grid with its own positions, so that cell (x, y)
// holds x * cols + y and a value read back tells where it lay. The storage tests compare raw
// pointers taken before and after a hand-over, which shows that a block moved and was not copied.
// The search tests use a visitor that follows a script, so the order of visits and the final start
// cell can be compared with cells written by hand.
Matrix Numbered(std::uint32_t rows, std::uint32_t cols) {
    Matrix m(rows, cols);
    std::iota(m.begin(), m.end(), 0);
    return m;
}

TEST(Matrix, GuardedReadGivesZeroOutsideOnEverySide) {
    const Matrix m = Numbered(50, 50);
    EXPECT_EQ(m.At(-1, 0), 0);
    EXPECT_EQ(m.At(50, 0), 0);
    EXPECT_EQ(m.At(0, -1), 0);
    // Position 0 * 50 + 50 lies inside the storage and holds 50, the value of cell (1, 0): a guard
    // on the position alone would not give 0 here.
    EXPECT_EQ(m.At(0, 50), 0);
    EXPECT_EQ(m.At(49, 49), 2499);
    EXPECT_EQ(m.At(1, 2), 52);
}

TEST(Matrix, StorageIsXMajor) {
    Matrix m = Numbered(3, 5);
    EXPECT_EQ(m.Element(1, 0), 5) << "position cols is cell (1, 0)";
    EXPECT_EQ(m.Row(2)[4], 14);
    EXPECT_EQ(m.Row(1).size(), 5u);
    m.Element(2, 1) = -7;
    EXPECT_EQ(m.data()[2 * 5 + 1], -7);
    // A cell's position is where its value lies, for buffers kept beside the matrix.
    EXPECT_EQ(m.Position(Cell{2, 1}), 2u * 5 + 1);
    EXPECT_EQ(m.Position(0, 4), 4u);
    EXPECT_EQ(m.data()[m.Position(Cell{1, 3})], m.Element(1, 3));
}

TEST(Matrix, CopyIsDeepAndEqual) {
    Matrix source = Numbered(4, 7);
    Matrix copy(source);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), copy.begin()));
    copy.Element(0, 0) = 99;
    EXPECT_EQ(source.Element(0, 0), 0);
    EXPECT_EQ(copy.rows, 4u);
    EXPECT_EQ(copy.cols, 7u);
}

TEST(Matrix, TakesOverLargerStorageWithoutCopying) {
    auto storage = std::make_unique<std::int32_t[]>(4 * 5);
    const std::int32_t* given = storage.get();
    Matrix grid(3, 4, std::move(storage));
    grid.Element(2, 3) = 7;
    EXPECT_EQ(grid.data(), given);
    EXPECT_EQ(grid.Size(), 12u);
    EXPECT_EQ(grid.At(2, 3), 7);
    EXPECT_EQ(grid.Capacity(), 12u);  // not told more
}

TEST(Matrix, HandsOnItsWholeStorage) {
    auto storage = std::make_unique<std::int32_t[]>(4 * 5);
    const std::int32_t* given = storage.get();
    auto grid = std::make_unique<Matrix>(3, 4, std::move(storage), 20);
    EXPECT_EQ(grid->Capacity(), 20u);
    // The hand-over consumes the grid, so its capacity is read before this line.
    EXPECT_EQ(Matrix::TakeStorage(std::move(grid)).get(), given);
    EXPECT_EQ(Matrix(2, 3).Capacity(), 6u);
    const Matrix roomy(2, 3, std::make_unique<std::int32_t[]>(9), 9);
    EXPECT_EQ(Matrix(roomy).Capacity(), 6u);  // a copy holds what it needs
}

TEST(Matrix, RefusesMoreCellsThanA32BitCountHolds) {
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits; an unchecked product would ask for an
    // empty grid.
    EXPECT_THROW(Matrix(65536, 65536), StorageError);
    try {
        Matrix m(4294967295u, 2);
        FAIL();
    } catch (const StorageError& e) {
        EXPECT_EQ(e.reason(), StorageError::Reason::TooManyCells);
        EXPECT_EQ(e.rows(), 4294967295u);
    }
    // 65537 × 65535 = 4294967295 exactly: allowed by the count, so only memory can refuse it.
    EXPECT_NO_THROW(CheckGridSize(65537, 65535));
    // One column more gives 4295032832, which would wrap to 65536 and look like a small grid.
    EXPECT_THROW(CheckGridSize(65537, 65536), StorageError);
}

#ifdef __linux__
// The flags the kernel holds for the mapping that contains `address` (VmFlags of
// /proc/self/smaps), or "" when none is found.
std::string MappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream fields(line);
        // A mapping's header starts with its range, two hex numbers around a dash. The detail
        // lines below it do not parse so, and leave `inside` as the last header set it until
        // VmFlags comes.
        if (fields >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= at && at < to;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line;
        }
    }
    return "";
}

// A large lattice's storage is advised for large pages (the kernel's "hg" flag), a small one's is
// left alone. Whether the pages are then large is the system's affair.
TEST(Matrix, LargeStorageIsAdvisedForLargePages) {
    const Matrix large(4096, 4096);  // 64 MiB
    // Advice covers whole pages, so the ends of the block may fall outside it; the middle is 32
    // MiB from either end.
    const std::int32_t* middle = large.data() + large.Size() / 2;
    EXPECT_NE(MappingFlags(middle).find(" hg"), std::string::npos) << MappingFlags(middle);
    const Matrix small(100, 100);
    EXPECT_EQ(MappingFlags(small.data()).find(" hg"), std::string::npos)
        << MappingFlags(small.data());
}
#endif

TEST(CellQueue, PushKeepsTheFrontInPlace) {
    CellQueue q;
    q.Push({1, 2});
    const Cell* front = &q.Front();
    // Enough pushes to make the queue grow many times: storage that moved its cells would leave
    // `front` dangling.
    for (int i = 0; i < 100000; ++i)
        q.Push({i, i});
    EXPECT_EQ(front, &q.Front());
    EXPECT_EQ(*front, (Cell{1, 2}));
}

// A visitor that pushes the cells of a script, one list per visit, and stops on request.
struct ScriptedVisitor {
    std::vector<std::vector<Cell>> pushes;
    // Visits are numbered from 0, so -1 matches none and the search runs until the queue is empty.
    int stopOnVisit = -1;
    std::vector<Cell> visited;

    bool Visit(Cell front, CellQueue& queue) {
        const auto k = visited.size();
        visited.push_back(front);
        if (k < pushes.size()) {
            for (const Cell c : pushes[k]) {
                queue.Push(c);
            }
        }
        // The stop is answered after the pushes, so the stopping visit can still change which cell
        // is at the back.
        return static_cast<int>(k) == stopOnVisit;
    }
};

TEST(WaveSearch, VisitsEveryPushInQueueOrderAndKeepsStartWhenItRunsDry) {
    // Visit 0 pushes two cells, visit 1 one, visit 2 none and visit 3 one; visit 4 is past the
    // script and pushes nothing, which makes five visits.
    ScriptedVisitor v{{{{1, 0}, {2, 0}}, {{3, 0}}, {}, {{1, 0}}}, -1, {}};
    Cell start{0, 0};
    EXPECT_FALSE(WaveSearch(start, v));
    EXPECT_EQ(start, (Cell{0, 0}));
    const std::vector<Cell> expected{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1, 0}};
    EXPECT_EQ(v.visited, expected) << "a cell pushed twice is visited twice";
}

TEST(WaveSearch, StopReplacesStartWithTheCellPushedLast) {
    ScriptedVisitor v{{{{4, 5}}}, 0, {}};
    Cell start{0, 0};
    EXPECT_TRUE(WaveSearch(start, v));
    EXPECT_EQ(start, (Cell{4, 5}));
}

TEST(WaveSearch, StopWithoutPushLeavesStartAsTheBackCell) {
    ScriptedVisitor v{{}, 0, {}};
    Cell start{3, 2};
    EXPECT_TRUE(WaveSearch(start, v));
    EXPECT_EQ(start, (Cell{3, 2}));
    EXPECT_EQ(v.visited.size(), 1u);
}

}  // namespace
}  // namespace feldorin
