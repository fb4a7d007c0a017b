// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/cancellation.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "model/core/state_rollback.h"
#include "model/core/wave_search.h"
#include "model/displacement/displacement.h"
#include "model/path/path.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

// Floods an all-open grid and counts its visits; cancels `token` itself at visit `cancelAt`.
struct FloodVisitor {
    Matrix& grid;
    CancelToken* token = nullptr;
    std::uint64_t cancelAt = 0;
    std::uint64_t visits = 0;

    bool Visit(Cell front, CellQueue& queue) {
        if (++visits == cancelAt) {
            token->Cancel();
        }
        for (const Cell& n : Neighbours(front)) {
            if (grid.Inside(n.x, n.y) && grid.Element(n) == 0) {
                grid.Element(n) = 1;
                queue.Push(n);
            }
        }
        return false;
    }
};

TEST(Cancellation, AWaveWithoutATokenOfItsThreadRunsToItsEnd) {
    CancelToken token;
    token.Cancel();  // never installed on this thread
    Matrix grid(200, 200);
    std::fill(grid.begin(), grid.end(), 0);
    FloodVisitor visitor{grid};
    Cell start{0, 0};
    grid.Element(start) = 1;
    EXPECT_FALSE(WaveSearch(start, visitor));
    EXPECT_EQ(visitor.visits, 200u * 200u);
}

// Cancelled before it starts, the wave stops at its first poll; cancelled while it runs, at the
// next poll after the request.
TEST(Cancellation, AWaveStopsAtThePollAfterTheRequest) {
    for (const std::uint64_t cancelAt : {std::uint64_t{0}, std::uint64_t{10000}}) {
        CancelToken token;
        if (cancelAt == 0) {
            token.Cancel();
        }
        const CancelScope scope(token);
        Matrix grid(200, 200);
        std::fill(grid.begin(), grid.end(), 0);
        FloodVisitor visitor{grid, &token, cancelAt};
        Cell start{0, 0};
        grid.Element(start) = 1;
        EXPECT_THROW(WaveSearch(start, visitor), OperationCancelled);
        const std::uint64_t polls = cancelAt / kCancelPollCells + 1;
        EXPECT_EQ(visitor.visits, polls * kCancelPollCells - 1) << cancelAt;
        EXPECT_EQ(start, (Cell{0, 0}));
    }
}

TEST(Cancellation, TheScopeRestoresThePreviousToken) {
    CancelToken outer;
    CancelToken inner;
    inner.Cancel();
    const CancelScope a(outer);
    {
        const CancelScope b(inner);
        EXPECT_THROW(ThrowIfCancelled(), OperationCancelled);
    }
    EXPECT_NO_THROW(ThrowIfCancelled());
}

struct Snapshot {
    std::uint32_t random;
    std::vector<Cell> path;
    std::vector<std::int32_t> displacement;
    std::vector<std::int32_t> lattice;

    explicit Snapshot(const SimulationState& s)
        : random(s.random.state), lattice(s.lattice->begin(), s.lattice->end()) {
        if (s.path) {
            path.assign(s.path->begin(), s.path->end());
        }
        if (s.displacement) {
            displacement.assign(s.displacement->begin(), s.displacement->end());
        }
    }
    bool operator==(const Snapshot&) const = default;
};

struct OperationCase {
    const char* name;
    RollbackOf what;
    std::function<void(SimulationState&)> run;
};

class CancelledOperation : public testing::TestWithParam<OperationCase> {};

// A spanning 300 × 300 lattice with a path and a displacement from earlier commands: the path or
// displacement cancelled in its wave, and rolled back, leaves every member as it was.
TEST_P(CancelledOperation, LeavesTheStateAsBefore) {
    SimulationState state = test::RandomState(300, 300, 0.65, 5);
    ASSERT_TRUE(FindNewPath(state));
    InitDisplacement(state);
    const Snapshot before(state);
    CancelToken token;
    token.Cancel();
    {
        const CancelScope scope(token);
        StateRollback rollback(state, GetParam().what);
        EXPECT_THROW(GetParam().run(state), OperationCancelled);
        rollback.Restore();
    }
    EXPECT_TRUE(Snapshot(state) == before);

    // The same operation run to its end afterwards is the one it would have been.
    SimulationState fresh = test::RandomState(300, 300, 0.65, 5);
    ASSERT_TRUE(FindNewPath(fresh));
    InitDisplacement(fresh);
    {
        StateRollback rollback(state, GetParam().what);
        GetParam().run(state);
    }
    GetParam().run(fresh);
    EXPECT_TRUE(Snapshot(state) == Snapshot(fresh));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CancelledOperation,
    testing::Values(OperationCase{"Path", RollbackOf::Path,
                                  [](SimulationState& s) { FindNewPath(s); }},
                    OperationCase{"Displacement", RollbackOf::Displacement,
                                  [](SimulationState& s) { InitDisplacement(s); }}),
    [](const testing::TestParamInfo<OperationCase>& param) { return param.param.name; });

// A guard that is not restored keeps the old path where the operation made none.
TEST(StateRollback, GivesTheOldPathBackWhenTheOperationFailed) {
    SimulationState state = test::StateFromText({
        "###.",
        "#...",
    });
    state.path = std::make_unique<CellPath>(1);
    (*state.path)[0] = Cell{1, 0};
    {
        StateRollback rollback(state, RollbackOf::Path);
        EXPECT_FALSE(FindNewPath(state));
    }
    ASSERT_TRUE(state.path);
    EXPECT_EQ((*state.path)[0], (Cell{1, 0}));
}

}  // namespace
}  // namespace feldorin
