// SPDX-License-Identifier: GPL-3.0-or-later
// Every command of the window's logic with each of its allocations failing in turn, from states
// with and without a path and a displacement. After every failure the state must be sound, the
// picture the picture rule's for that state, and the failure told in one message.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "picture/compose_image.h"
#include "res/resource_ids.h"
#include "tests/shell/fake_shell.h"
#include "tests/support/allocation_failure.h"

namespace feldorin {
namespace {

using FakeShell = test::FakeShellOf<test::AllocationFailurePause>;

// The invariants a command must leave, whether it succeeded or failed.
void ExpectSound(const FakeShell& shell, const std::string& where) {
    const SimulationState& s = shell.state;
    const DisplayFlags flags = shell.Flags();
    EXPECT_EQ(flags.path, s.path != nullptr) << where;
    if (flags.displacement) {
        EXPECT_NE(s.displacement, nullptr) << where;
    }
    if (!s.lattice) {
        EXPECT_EQ(s.colours, nullptr) << where;
        EXPECT_EQ(s.path, nullptr) << where;
        EXPECT_EQ(s.displacement, nullptr) << where;
        EXPECT_FALSE(flags.path || flags.displacement) << where;
        EXPECT_TRUE(shell.picture.empty()) << where;
        EXPECT_EQ(shell.MenuItems().size(), 3u) << where;
        return;
    }
    const Matrix& lattice = *s.lattice;
    ASSERT_NE(s.colours, nullptr) << where;
    std::int32_t top = 1;
    for (const std::int32_t v : lattice) {
        top = std::max(top, v);
    }
    EXPECT_EQ(s.colours->Size(), static_cast<std::size_t>(top - 1)) << where;
    if (s.displacement) {
        EXPECT_EQ(s.displacement->rows, lattice.rows) << where;
        EXPECT_EQ(s.displacement->cols, lattice.cols) << where;
    }
    if (s.path) {
        for (const Cell& c : *s.path) {
            EXPECT_EQ(lattice.At(c.x, c.y), s.maxLabel) << where;
        }
    }
    std::vector<std::uint32_t> expected(lattice.Size(), 0);
    ComposeImage(s, flags, expected.data(), lattice.rows);
    EXPECT_EQ(shell.picture, expected) << where << ": the picture is not the state's";
}

struct Start {
    const char* name;
    LatticeParams lattice;
    bool path = false;
    bool displacement = false;
};

struct Command {
    const char* name;
    int id;
};

// The panel's slider, which has no menu id: P to 0.6 over the same seed.
constexpr int kSliderProbability = -1;

class AllocationFailures : public testing::TestWithParam<std::tuple<Start, Command>> {};

TEST_P(AllocationFailures, LeaveASoundStateThePictureAndOneMessage) {
    const auto [start, command] = GetParam();
    std::unique_ptr<FakeShell> shell;
    std::size_t messagesBefore = 0;
    std::string escaped;
    // Each run starts from the same state: the fake's clock gives the same seeds every time.
    const auto prepare = [&] {
        escaped.clear();
        shell = std::make_unique<FakeShell>();
        shell->Accept(start.lattice);
        if (start.path) {
            shell->OnPath();
        }
        if (start.displacement) {
            shell->OnDisplacement();
        }
        if (command.id == ID_LATTICE_PARAMS) {
            shell->answers.push_back(start.lattice);
        }
        shell->messages.reserve(16);
        messagesBefore = shell->messages.size();
    };
    const auto run = [&] {
        try {
            if (command.id == kSliderProbability) {
                shell->OnProbability(0.6);
            } else {
                shell->OnCommand(command.id);
            }
        } catch (const std::exception& e) {
            escaped = e.what();
        }
    };
    const auto check = [&](std::uint64_t k) {
        const std::string where = std::string(command.name) + " from " + start.name +
                                  ", allocation " + std::to_string(k) + " failing";
        ASSERT_EQ(escaped, "") << where << ": the failure escaped the command";
        ExpectSound(*shell, where);
        EXPECT_EQ(shell->messages.size(), messagesBefore + 1) << where;
    };
    const std::uint64_t points = test::FailEachAllocation(prepare, run, check);
    // The run that failed nothing is the plain command.
    ExpectSound(*shell, std::string(command.name) + " from " + start.name);
    RecordProperty("failure_points", std::to_string(points));
    std::cout << command.name << " from " << start.name << ": " << points << " failure points\n";
}

constexpr Command kCommands[] = {
    {"new lattice", ID_LATTICE_PARAMS},  {"initialise", ID_LATTICE_INIT},
    {"largest cluster", ID_MAX_CLUSTER}, {"path", ID_PATH},
    {"new path", ID_NEW_PATH},           {"displacement", ID_DISPLACEMENT},
    {"slider", kSliderProbability},
};

INSTANTIATE_TEST_SUITE_P(
    Commands, AllocationFailures,
    testing::Combine(testing::Values(Start{"a lattice", test::kSpanning},
                                     Start{"a path", test::kSpanning, true},
                                     Start{"a displacement", test::kSpanning, false, true},
                                     Start{"both", test::kSpanning, true, true}),
                     testing::ValuesIn(kCommands)));

// A lattice large enough to be labelled in bands on several threads, each with its own
// allocations. Its path and displacement only add more blocks of the same queue.
INSTANTIATE_TEST_SUITE_P(Bands, AllocationFailures,
                         testing::Combine(testing::Values(Start{"a lattice in bands",
                                                                {400, 330, 0.75}}),
                                          testing::Values(kCommands[0], kCommands[1])));

}  // namespace
}  // namespace feldorin
